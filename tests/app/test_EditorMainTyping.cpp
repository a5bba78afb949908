// Amounts and texts typed into the grid through the real view, and the
// commands that meet a cell still being edited.
#include "EditorTestUtil.h"

#include "GaebReader.h"
#include "GaebWriter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <functional>
#include <gtest/gtest.h>

using namespace edtest;
using namespace Qt::StringLiterals;

namespace {

// A shown window with the sample document and edit mode switched on by a click.
struct TEditWin : TWin
{
    TEditWin()
    {
        W->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
        Show();
        Click(W->chkEdit);
    }
    TGaebItem *Item(const QString &oz) const { return W->Rows[size_t(Row(oz))]; }
};

// The figures of a position of a written and reopened file.
const TGaebItem *FindPos(const std::vector<std::unique_ptr<TGaebItem>> &items, const QString &oz)
{
    for (const auto &it : items) {
        if (it->OZ == oz)
            return it.get();
        if (const TGaebItem *c = FindPos(it->Children, oz))
            return c;
    }
    return nullptr;
}

} // namespace

TEST(EditorTyping, StructureCommandsTakeTheOpenEdit)
{
    // What the user clicks while the typed price is still in the open cell.
    struct Case { const char *what; std::function<void(TEditWin &)> command; };
    const Case cases[] = {
        {"+ Position", [](TEditWin &w) { TWin::Click(w.Button(u"+ Position"_s)); }},
        {"+ Titel", [](TEditWin &w) { TWin::Click(w.Button(u"+ Titel"_s)); }},
        {"▲", [](TEditWin &w) { TWin::Click(w.Button(u"▲"_s)); }},
        {"▼", [](TEditWin &w) { TWin::Click(w.Button(u"▼"_s)); }},
        {"Löschen, No", [](TEditWin &w) { TWin::Click(w.Button(u"Löschen"_s)); }},
        {"Neue Position", [](TEditWin &w) { w.MenuEntry(u"Bearbeiten"_s, u"Neue Position"_s)->trigger(); }},
        {"Neuer Titel", [](TEditWin &w) { w.MenuEntry(u"Bearbeiten"_s, u"Neuer Titel"_s)->trigger(); }},
        {"Nach oben", [](TEditWin &w) { w.MenuEntry(u"Bearbeiten"_s, u"Nach oben"_s)->trigger(); }},
        {"Nach unten", [](TEditWin &w) { w.MenuEntry(u"Bearbeiten"_s, u"Nach unten"_s)->trigger(); }},
        {"Löschen (menu), No", [](TEditWin &w) { w.MenuEntry(u"Bearbeiten"_s, u"Löschen"_s)->trigger(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TEditWin w;
        ASSERT_TRUE(w->FEditMode);
        TGaebItem *p = w.Item(u"01.02.0020"_s);
        w.Keys(4, w.Row(u"01.02.0020"_s), u"12,5"_s, false);
        ASSERT_NE(w.CellEditor(), nullptr);
        w.Dlg.MessageAnswers.push_back(mrNo); // the delete question, where one comes
        c.command(w);
        EXPECT_DOUBLE_EQ(p->EP, 12.5);
        EXPECT_EQ(w.Cell(4, w.Row(u"01.02.0020"_s)), u"12,50"_s);
        EXPECT_EQ(w->lblNetto->text(), u"Netto: 331,25 €"_s);
        EXPECT_TRUE(w->FModified);
    }
}

TEST(EditorTyping, AmountsWhoseTotalsAreNotFiniteAreRefused)
{
    // Beton: 2,5 m3 at 100; Mauerwerk: 10 m2 without price. Net 550,00.
    struct Case { const char *oz; int col; const char *typed; double ep, menge; const char *net; };
    const Case cases[] = {
        {"01.02.0020", 4, "1e308", 100, 2.5, "550,00"},            // the total overflows
        {"01.02.0020", 2, "1e308", 100, 2.5, "550,00"},            // the same by the quantity
        {"01.02.0020", 4, "1e400", 100, 2.5, "550,00"},            // not even the price is finite
        {"01.02.0010", 4, "1,7e307", 0, 10, "550,00"},             // finite total, but the gross overflows
        {"01.02.0010", 4, "1.000.000.000.000,00", 1e12, 10, "10.000.000.000.550,00"}, // large but fine
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.oz) + " " + c.typed);
        TEditWin w;
        const QString oz = QString::fromUtf8(c.oz);
        TGaebItem *p = w.Item(oz);
        const bool hadEP = p->HasEP;
        w.Keys(c.col, w.Row(oz), QString::fromUtf8(c.typed));
        EXPECT_EQ(p->EP, c.ep);
        EXPECT_EQ(p->HasEP, c.ep != 0 || hadEP);
        EXPECT_EQ(p->Menge, c.menge);
        EXPECT_EQ(w->lblNetto->text(), u"Netto: "_s + QString::fromUtf8(c.net) + u" €"_s);
        EXPECT_FALSE(w->lblBrutto->text().contains(u"inf"_s)) << w->lblBrutto->text().toStdString();
        double gp = 0;
        if (p->PosTotal(gp)) {
            EXPECT_EQ(w.Cell(5, w.Row(oz)), FormatDE(gp, 2));
        }
        EXPECT_TRUE(std::isfinite(GrossTotal(*w->Doc)));
    }
}

TEST(EditorTyping, AmountsStoredWithThreeDecimalsAgreeWithTheirTotal)
{
    // Mauerwerk gets a quantity and a price typed in; the file must say
    // what the grid shows and read back with the same total.
    struct Case { const char *menge; const char *ep; double storedMenge, storedEP; const char *gp; };
    const Case cases[] = {
        {"1000", "0,1234", 1000, 0.123, "123,00"},
        {"1000", "1,0005", 1000, 1.001, "1.001,00"},    // half away from zero on the typed digits
        {"2,34567", "100", 2.346, 100, "234,60"},
        {"-0,0005", "100", -0.001, 100, "-0,10"},
        {"3", "2,0044999", 3, 2.004, "6,01"},
        {"40,65", "12,50", 40.65, 12.5, "508,13"},      // 508,125 exactly, though not in binary
        {"0,15", "12,5", 0.15, 12.5, "1,88"},
    };
    const QString tmp = testsupport::tempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.menge) + " x " + c.ep);
        TEditWin w;
        const int row = w.Row(u"01.02.0010"_s);
        TGaebItem *p = w.Item(u"01.02.0010"_s);
        w.Keys(2, row, QString::fromUtf8(c.menge));
        w.Keys(4, row, QString::fromUtf8(c.ep));
        EXPECT_EQ(p->Menge, c.storedMenge);
        EXPECT_EQ(p->EP, c.storedEP);
        EXPECT_EQ(w.Cell(5, row), QString::fromUtf8(c.gp));
        for (const char *ext : {".x83", ".p83"}) {
            const QString file = tmp + u"/drei"_s + QString::fromLatin1(ext);
            ASSERT_TRUE(w->SaveToFile(file));
            const auto back = OpenGaebFile(file);
            const TGaebItem *b = FindPos(back->Items, u"01.02.0010"_s);
            ASSERT_NE(b, nullptr) << ext;
            EXPECT_EQ(b->EP, c.storedEP) << ext;
            EXPECT_EQ(b->Menge, c.storedMenge) << ext;
            ASSERT_TRUE(b->HasGP) << ext;
            EXPECT_EQ(FormatDE(b->GP, 2), QString::fromUtf8(c.gp)) << ext;
            double total = 0;
            ASSERT_TRUE(b->PosTotal(total));
            EXPECT_EQ(FormatDE(total, 2), QString::fromUtf8(c.gp)) << ext;
        }
    }
}

TEST(EditorTyping, OnlyQuantityUnitAndPriceDropTheFileTotal)
{
    // Pauschale carries a total of 300 from the file and neither quantity
    // nor unit price; title 02 and the footer count that total.
    struct Case { int col; const char *typed; const char *cell; bool keepsGP; const char *title, *net; };
    const Case cases[] = {
        {0, "02.0021", "02.0021", true, "300,00", "550,00"},
        {1, "Pauschale neu", "Pauschale neu", true, "300,00", "550,00"},
        {2, "3", "3,000", false, "0,00", "250,00"},
        {3, "psch", "psch", false, "0,00", "250,00"},
        {4, "7", "7,00", false, "0,00", "250,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.col);
        TEditWin w;
        TGaebItem *p = w.Item(u"02.0020"_s);
        const int row = w.Row(u"02.0020"_s);
        w.Keys(c.col, row, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.Cell(c.col, row), QString::fromUtf8(c.cell));
        EXPECT_EQ(p->HasGP, c.keepsGP);
        EXPECT_EQ(w.Cell(5, w.Row(u"02"_s)), QString::fromUtf8(c.title));
        EXPECT_EQ(w->lblNetto->text(), u"Netto: "_s + QString::fromUtf8(c.net) + u" €"_s);
    }
}

TEST(EditorTyping, ThirdDecimalJudgedByThePriceSize)
{
    struct Case { const char *typed; const char *cell; const char *up; };
    const Case cases[] = {
        {"99999999,99", "99.999.999,99", "99999999.99"},
        {"123.456.789.012,34", "123.456.789.012,34", "123456789012.34"},
        {"1234567890,125", "1.234.567.890,125", "1234567890.125"},
        {"12,345", "12,345", "12.345"},
        {"0,125", "0,125", "0.125"},
        {"12,5", "12,50", "12.50"},
        {"12,34", "12,34", "12.34"},
    };
    const QString file = testsupport::tempDir() + u"/preis.x83"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        TEditWin w;
        const int row = w.Row(u"01.02.0020"_s);
        w.Keys(4, row, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.Cell(4, row), QString::fromUtf8(c.cell));
        ASSERT_TRUE(w->SaveToFile(file));
        const QByteArray xml = testsupport::readFile(file);
        EXPECT_TRUE(xml.contains("<UP>" + QByteArray(c.up) + "</UP>")) << c.up;
    }
}
