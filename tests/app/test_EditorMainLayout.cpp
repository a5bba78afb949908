// The main window's layout against what it shows: order numbers, amounts and
// the header's file line are painted whole, whatever the LV holds.
#include "EditorTestUtil.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace edtest;
using namespace Qt::StringLiterals;

namespace {

// Inked pixels of a cell as the grid paints it into the given width; the
// outermost pixels, where the current cell has its frame, do not count.
int Ink(const TWin &w, int col, int row, int width)
{
    QImage img(width, 26, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    w->GridDrawColumnCell(&p, col, QRect(0, 0, width, 26), row, w.Cell(col, row));
    p.end();
    const QRgb back = img.pixel(1, 1);
    int n = 0;
    for (int y = 1; y < img.height() - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            n += img.pixel(x, y) != back;
    return n;
}

// Cells of the columns OZ, Menge, EP and GP whose text the grid's real
// column width cuts or shortens: painted there, they show less ink than
// painted with room to spare.
QStringList CutCells(const TWin &w)
{
    QStringList cut;
    for (int row = 0; row < int(w->Rows.size()); ++row)
        for (int col : {0, 2, 4, 5}) {
            if (w.Cell(col, row).isEmpty())
                continue;
            const int width = w->Grid->visualRect(w->GridModel->index(row, col)).width();
            if (Ink(w, col, row, width) != Ink(w, col, row, width + 1000))
                cut << w.Cell(col, row);
        }
    return cut;
}

// The text column takes what the others leave of the grid.
int FreeWidth(const TWin &w)
{
    int free = w->Grid->width() - 30;
    for (int col : {0, 2, 3, 4, 5})
        free -= w->Grid->columnWidth(col);
    return free;
}

// 1 Los
//   1.10 Gewerk
//     1.10.10 Titel
//       1.10.10.0010  1000 m3 at EP 1.234.567,89: a total over a billion
//       1.10.10.0020  nur EP
//       1.10.10.0030  12.345.678,012 t, no price
//       1.10.10.0040  1000 t, no price yet
std::unique_ptr<TGaebDoc> DeepDoc()
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->FileFormat = gfXml;
    doc->DP = u"83"_s;
    doc->SourceFormat = u"GAEB DA XML 3.3"_s;
    doc->Lens = {1, 2, 2, 4};
    TGaebItem *los = Add(*doc, nullptr, gkBereich, u"1"_s, u"Los"_s);
    TGaebItem *gewerk = Add(*doc, los, gkBereich, u"1.10"_s, u"Gewerk"_s);
    TGaebItem *titel = Add(*doc, gewerk, gkBereich, u"1.10.10"_s, u"Titel"_s);
    TGaebItem *p1 = Add(*doc, titel, gkPosition, u"1.10.10.0010"_s, u"Beton"_s);
    p1->Menge = 1000;
    p1->HasMenge = true;
    p1->ME = u"m3"_s;
    p1->EP = 1234567.89;
    p1->HasEP = true;
    TGaebItem *p2 = Add(*doc, titel, gkPosition, u"1.10.10.0020"_s, u"Alternative"_s);
    p2->Excluded = true;
    TGaebItem *p3 = Add(*doc, titel, gkPosition, u"1.10.10.0030"_s, u"Stahl"_s);
    p3->Menge = 12345678.012;
    p3->HasMenge = true;
    p3->ME = u"t"_s;
    TGaebItem *p4 = Add(*doc, titel, gkPosition, u"1.10.10.0040"_s, u"Stahl"_s);
    p4->Menge = 1000;
    p4->HasMenge = true;
    p4->ME = u"t"_s;
    return doc;
}

} // namespace

TEST(EditorLayout, OrderNumbersAndAmountsArePaintedWhole)
{
    const QString corpus = testsupport::corpusDir();
    struct Case { const char *name; QString file; };
    const Case cases[] = {
        {"deep order numbers, a total over a billion", QString()},
        {"Musterdatei 2008-003",
         corpus + u"/official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-003.X86"_s},
        {"BVBS AVA X86", corpus + u"/official-restored/bvbs-3.3/BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021.X86"_s},
    };
    ResetSettings();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.isEmpty() && corpus.isEmpty())
            continue;
        TWin w;
        w->show();
        if (c.file.isEmpty())
            w->SetDocument(DeepDoc(), u"/tmp/LV/Tief.x83"_s);
        else
            ASSERT_TRUE(w->LoadFile(c.file));
        QApplication::processEvents();
        EXPECT_EQ(CutCells(w), QStringList());
        // Never narrower than the standard widths; the text column takes the rest.
        EXPECT_GE(w->Grid->columnWidth(0), 96);
        EXPECT_GE(w->Grid->columnWidth(2), 100);
        EXPECT_GE(w->Grid->columnWidth(4), 110);
        EXPECT_GE(w->Grid->columnWidth(5), 120);
        EXPECT_EQ(w->Grid->columnWidth(1), FreeWidth(w));
    }
    ResetSettings();
}

TEST(EditorLayout, TypedPriceWidensTheColumnsItsTotalsNeed)
{
    ResetSettings();
    TWin w;
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.W.get()));
    w->SetDocument(DeepDoc(), u"/tmp/LV/Tief.x83"_s);
    const int gpWidth = w->Grid->columnWidth(5);
    const int steel = w.Row(u"1.10.10.0040"_s);
    w.Keys(4, steel, u"98.765.432,00"_s);
    EXPECT_EQ(w.Cell(4, steel), u"98.765.432,00"_s);
    EXPECT_EQ(w.Cell(5, steel), u"98.765.432.000,00"_s);
    EXPECT_EQ(w.Cell(5, w.Row(u"1"_s)), u"99.999.999.890,00"_s);
    EXPECT_GT(w->Grid->columnWidth(5), gpWidth);
    EXPECT_EQ(CutCells(w), QStringList());
    EXPECT_EQ(w->Grid->columnWidth(1), FreeWidth(w));
    // The footer's sums are whole too, also with a VAT of over a hundred billion.
    w.Keys(4, steel, u"987.654.321,00"_s);
    EXPECT_EQ(CutCells(w), QStringList());
    for (QLabel *l : {w->lblNetto, w->lblUSt, w->lblBrutto})
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();

    // A smaller price leaves the columns as wide as they became.
    const int wide = w->Grid->columnWidth(5);
    w.Keys(4, steel, u"1"_s);
    EXPECT_EQ(w.Cell(5, steel), u"1.000,00"_s);
    EXPECT_EQ(w->Grid->columnWidth(5), wide);

    // The next LV starts again from the standard widths.
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const int standard[] = {96, -1, 100, 64, 110, 120};
    for (int col : {0, 2, 3, 4, 5})
        EXPECT_EQ(w->Grid->columnWidth(col), standard[col]) << col;
    EXPECT_EQ(w->Grid->columnWidth(1), FreeWidth(w));
    ResetSettings();
}

TEST(EditorLayout, FileLineUsesTheWindowWidth)
{
    struct Case { int windowWidth; int lvBezLength; };
    const Case cases[] = {
        {1220, 40},  // longer than the 640 units of the standard line, shorter than the window
        {1900, 100}, // fits only a wide window
    };
    for (const Case &c : cases) {
        TWin w;
        w->resize(c.windowWidth, 820);
        w->show();
        auto doc = SampleDoc();
        doc->LVBez = QString(c.lvBezLength, u'W');
        w->SetDocument(std::move(doc), u"/tmp/LV/Bau.x83"_s);
        QApplication::processEvents();
        const QLabel *line = w->lblFile;
        EXPECT_TRUE(line->text().endsWith(u"DA 83 – Angebotsaufforderung"_s));
        EXPECT_GT(line->fontMetrics().horizontalAdvance(line->text()), 640) << c.windowWidth;
        EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text())) << c.windowWidth;
        EXPECT_LE(line->geometry().right(), line->parentWidget()->width()) << c.windowWidth;
    }
}
