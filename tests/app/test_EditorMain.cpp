/*
 * Tests the main editor window through the TWin wrapper from EditorTestUtil.h, plus free helpers
 * for German number formatting and parsing, rounding to thousandths, the open-dialog mask and
 * long-text flattening. Window tests install a sample or corpus document with SetDocument,
 * OpenClick or a drop, then read grid cells, footer labels, the detail pane and the caption, or
 * drive edits through Type, Select and EditModeClick. The fake behind w.Dlg answers dialogs from
 * queued answers and records requests and messages for the assertions. Tests that touch the shared
 * settings call ResetSettings before and after, and tests needing the corpus skip when corpusDir()
 * is empty.
 */
#include "EditorTestUtil.h"

#include "GaebReader.h"
#include "GaebRtf.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

using namespace edtest;
using namespace Qt::StringLiterals;

// A fresh window has the fixed caption and size, an empty grid, a visible open hint and a logo,
// and close() succeeds because no document is loaded.
TEST(EditorMain, StartsWithTitleAndSizeAndCloses)
{
    TWin w;
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarvik Editor"));
    EXPECT_EQ(w->size(), QSize(1220, 820));
    EXPECT_EQ(w->lblFile->text(), u"Keine Datei geöffnet"_s);
    EXPECT_FALSE(w->lblOpen->isHidden());
    EXPECT_EQ(w->GridModel->rowCount(), 0);
    EXPECT_FALSE(w->imgLogo->pixmap().isNull());
    EXPECT_TRUE(w->close());
}

// FormatDE groups thousands with dots and rounds on the given decimals: 999.995 carries into the
// thousands as 1.000,00, and -0.001 shows as 0,00 with no minus sign.
TEST(EditorMain, NumbersInGermanFormat)
{
    struct Case { double v; int dec; const char *text; };
    const Case cases[] = {
        {1234.5, 2, "1.234,50"},     {0.125, 2, "0,13"},         {1.5, 3, "1,500"},
        {0.0005, 3, "0,001"},        {0, 2, "0,00"},             {-1234567.891, 2, "-1.234.567,89"},
        {999.995, 2, "1.000,00"},    {-0.001, 2, "0,00"},        {123456789012.0, 2, "123.456.789.012,00"},
        {1.005, 2, "1,00"}, // 1.00499999999999989... on 18 digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDE(c.v, c.dec), QString::fromUtf8(c.text)) << c.v;

    // FormatEP shows at least two and at most three decimals (12.5 gives 12,50, 0.1234 gives
    // 0,123), while FormatRate drops trailing zeros and keeps at most two (19 gives 19, 16.256
    // gives 16,26).
    EXPECT_EQ(FormatEP(12.5), u"12,50"_s);
    EXPECT_EQ(FormatEP(12.345), u"12,345"_s);
    EXPECT_EQ(FormatEP(0.1234), u"0,123"_s);
    EXPECT_EQ(FormatEP(1234.567), u"1.234,567"_s);
    EXPECT_EQ(FormatRate(19), u"19"_s);
    EXPECT_EQ(FormatRate(7.5), u"7,5"_s);
    EXPECT_EQ(FormatRate(16.25), u"16,25"_s);
    EXPECT_EQ(FormatRate(16.256), u"16,26"_s);
    EXPECT_EQ(FormatRate(16.255), u"16,25"_s); // 16.2549999... on 18 digits
}

// A comma is the decimal mark, and with a comma the dots and spaces, including a no-break space,
// group thousands; without a comma a dot is the decimal mark, so 1.234 reads as 1.234. A trailing
// € and surrounding whitespace are allowed, but a word after the number, several commas or an
// empty text are refused.
TEST(EditorMain, ParsesTypedAmounts)
{
    struct Case { const char *in; bool ok; double v; };
    const Case cases[] = {
        {"1.234,50", true, 1234.5}, {"1 234,50 €", true, 1234.5}, {"1234,5", true, 1234.5},
        {"12.5", true, 12.5},       {"1.234", true, 1.234},       {"\xC2\xA0" "7,5\t", true, 7.5},
        {"-5", true, -5},           {"1e3", true, 1000},          {"1,2,3", false, 0},
        {"12,5 EUR", false, 0},     {"", false, 0},               {" € ", false, 0},
        {"abc", false, 0},
    };
    for (const Case &c : cases) {
        // Starts at -1 so a successful parse that failed to write v would show; v is only checked
        // when the parse succeeded.
        double v = -1;
        EXPECT_EQ(ParseGermanFloat(QString::fromUtf8(c.in), v), c.ok) << c.in;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.in;
        }
    }
}

namespace {
// Leaves digits in the stack memory the next call of the same depth uses.
[[gnu::noinline]] void DirtyStack()
{
    // volatile keeps the compiler from dropping the writes as dead stores.
    volatile char junk[256];
    for (char &c : const_cast<char (&)[256]>(junk))
        c = '7';
}
} // namespace

// Rounds half away from zero at three decimals: 1.0005 gives 1.001, -0.0005 gives -0.001,
// 2.0044999 gives 2.004, anything below 0.0005 in size gives 0, and 1e20 comes back unchanged.
TEST(EditorMain, TypedAmountsRoundOnTheirDigitsToThousandths)
{
    struct Case { double in, out; };
    const Case cases[] = {
        {2.34567, 2.346}, {1.0005, 1.001}, {-0.0005, -0.001}, {2.0044999, 2.004}, {0.1234, 0.123},
        {999.9995, 1000}, {12345678.9876, 12345678.988}, {0.0004, 0}, {1e-300, 0}, {5, 5}, {1e20, 1e20},
    };
    for (const Case &c : cases) {
        DirtyStack(); // the exponent is read from the digits written, not from what follows them
        EXPECT_EQ(RoundToThousandths(c.in), c.out) << c.in;
    }
}

// The mask holds 26 patterns joined by semicolons, from *.p81 to *.gaeb. LangtextToPlain widens a
// tab to four spaces, appends each run to its paragraph, joins paragraphs with line feeds and
// writes [Bild] for an image paragraph; an empty text gives an empty string.
TEST(EditorMain, OpenDialogMaskAndPlainLongText)
{
    const QStringList parts = OpenDialogMask().split(u';');
    ASSERT_EQ(parts.size(), 26);
    EXPECT_EQ(parts.first(), u"*.p81"_s);
    EXPECT_EQ(parts[6], u"*.x81"_s);
    EXPECT_EQ(parts[23], u"*.b86"_s);
    EXPECT_EQ(parts[24], u"*.xml"_s);
    EXPECT_EQ(parts[25], u"*.gaeb"_s);

    TRichText t = {Para(u"a\tb"_s), TRichPara{}, TRichPara{}};
    t[0].Runs.push_back(MakeRun(u"c"_s, {rsBold}));
    t[2].ImgKind = ikPng;
    EXPECT_EQ(LangtextToPlain(t), u"a    bc\n\n[Bild]"_s);
    EXPECT_TRUE(LangtextHasImage(t));
    EXPECT_EQ(LangtextToPlain({}), QString());
}

// The bar has four menus; each entry is written as text|shortcut, or - for a separator, so one
// list comparison checks labels, order and shortcuts together.
TEST(EditorMain, MenuEntriesAndShortcuts)
{
    TWin w;
    const QList<QAction *> menus = w->menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    QStringList titles;
    for (QAction *m : menus)
        titles << m->text();
    EXPECT_EQ(titles, QStringList({u"Datei"_s, u"Bearbeiten"_s, u"Angebot"_s, u"Hilfe"_s}));
    auto entries = [&](int i) {
        QStringList r;
        for (QAction *a : menus[i]->menu()->actions())
            r << (a->isSeparator() ? u"-"_s : a->text() + u'|' + a->shortcut().toString(QKeySequence::PortableText));
        return r;
    };
    EXPECT_EQ(entries(0), QStringList({u"Öffnen …|Ctrl+O"_s, u"Speichern|Ctrl+S"_s, u"Speichern unter …|"_s, u"-"_s,
                                       u"Angebot exportieren (DA 84) …|Ctrl+E"_s, u"PDF erstellen …|Ctrl+P"_s}));
    EXPECT_EQ(entries(1), QStringList({u"Bearbeitungsmodus|Ctrl+B"_s, u"-"_s, u"Neue Position|"_s, u"Neuer Titel|"_s,
                                       u"Löschen|"_s, u"Nach oben|"_s, u"Nach unten|"_s}));
    EXPECT_EQ(entries(2), QStringList({u"Bieterangaben …|"_s, u"Angebot exportieren (DA 84) …|"_s}));
    EXPECT_EQ(entries(3), QStringList({u"Über Tarvik Editor …|"_s}));

    // The edit-mode entry's check mark follows the mode, not Qt's own toggle.
    w->miEdit->trigger();
    EXPECT_TRUE(w->FEditMode);
    EXPECT_TRUE(w->miEdit->isChecked());
    EXPECT_TRUE(w->chkEdit->isChecked());
    EXPECT_FALSE(w->btnAddPos->isHidden());
    // Unchecking the checkbox leaves edit mode just as the menu entry does, and the buttons shown
    // only in edit mode are hidden again.
    w->chkEdit->setChecked(false);
    EXPECT_FALSE(w->FEditMode);
    EXPECT_FALSE(w->miEdit->isChecked());
    EXPECT_TRUE(w->btnDown->isHidden());

    // The first entry of the last menu opens the about text as one information message.
    menus[3]->menu()->actions().first()->trigger();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    const QStringList about = w.Dlg.Messages[0].Text.split(u'\n');
    ASSERT_EQ(about.size(), 8); // seven lines, each ended by a line feed
    EXPECT_EQ(about[0], u"Tarvik Editor 1.0"_s);
    EXPECT_TRUE(about[2].isEmpty());
    EXPECT_EQ(about[3], u"Kelmor IT Brunnwald GmbH"_s); // the maker the PDF names too
    EXPECT_TRUE(about[6].isEmpty());
    EXPECT_TRUE(about[7].isEmpty());
    EXPECT_EQ(w.Dlg.Messages[0].Type, mtInformation);
}

// Without a command-line file, the start timer asks for a file in LastDir with the GAEB filter
// built from OpenDialogMask. The fake gives no answer, so the dialog counts as cancelled, no
// document is loaded and the timer has stopped.
TEST(EditorMain, StartTimerShowsOpenDialogInLastFolder)
{
    ResetSettings();
    Settings().LastDir = u"/tmp/"_s;
    TWin w;
    w->tmrStartTimer();
    ASSERT_EQ(w.Dlg.OpenRequests.size(), 1u);
    const TOpenDialogRequest &r = w.Dlg.OpenRequests[0];
    EXPECT_EQ(r.Title, u"GAEB-Datei öffnen"_s);
    EXPECT_EQ(r.Filter, u"GAEB-Dateien (P8x, X8x, D8x, B8x, XML)|"_s + OpenDialogMask() + u"|Alle Dateien|*.*"_s);
    EXPECT_EQ(r.InitialDir, u"/tmp/"_s);
    // Cancelled: still no document.
    EXPECT_FALSE(w->Doc);
    EXPECT_EQ(w->windowTitle(), u"Tarvik Editor"_s);
    EXPECT_FALSE(w->tmrStart->isActive());
    ResetSettings();
}

// An existing file named at start-up opens directly; a folder or a missing path falls back to the
// open dialog instead.
TEST(EditorMain, StartTimerOpensFileNamedOnCommandLine)
{
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "corpus absent";
    const QString file = dir + u"/bambamboole__gaeb-php/tests__fixtures__boq.x83"_s;
    struct Case { QString arg; bool opens; };
    const Case cases[] = {
        {file, true},
        {dir, false},                      // a folder is no file
        {dir + u"/no such file.x83"_s, false},
    };
    for (const Case &c : cases) {
        SetFirstArg(&c.arg);
        TWin w;
        w->tmrStart->start();
        // Polls up to 100 times 10 ms, about one second, until the start timer has fired and is no
        // longer active.
        for (int i = 0; i < 100 && w->tmrStart->isActive(); ++i)
        {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        // Cleared before the next round so later windows no longer see a pointer to this
        // iteration's c.arg.
        SetFirstArg(nullptr);
        EXPECT_FALSE(w->tmrStart->isActive());
        EXPECT_EQ(w->FSourceFile, c.opens ? file : QString()) << c.arg.toStdString();
        EXPECT_EQ(w.Dlg.OpenRequests.size(), c.opens ? 0u : 1u) << c.arg.toStdString();
    }
    ResetSettings();
}

// The sample shows nine rows: the remarks row, then titles, positions and a note. Title totals add
// their children (01.02 is 250,00), the alternative gives nur EP instead of a total, net is 250 +
// 300 = 550 and 19 % of that is 104,50. The two positions without a unit price are counted in the
// footer.
TEST(EditorMain, SampleDocumentCellsTotalsAndCaption)
{
    ResetSettings();
    TWin w;
    w->show();
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1220, 820)); // the footer's amounts never widen the window
    ASSERT_EQ(w->Rows.size(), 9u);
    EXPECT_EQ(w->GridModel->rowCount(), 9);
    EXPECT_TRUE(w->lblOpen->isHidden());
    const std::array<const char *, 6> expect[] = {
        {"", "Vorbemerkungen", "", "", "", ""},
        {"01", "Rohbau", "", "", "", "250,00"},
        {"01.02", "Mauerarbeiten", "", "", "", "250,00"},
        {"01.02.0010", "Mauerwerk", "10,000", "m2", "", ""},
        {"01.02.0020", "Beton", "2,500", "m3", "100,00", "250,00"},
        {"", "Hinweis: Nur lange Notiz", "", "", "", ""},
        {"02", "Ausbau", "", "", "", "300,00"},
        {"02.0010", "Alternative", "1,000", "St", "50,00", "nur EP"},
        {"02.0020", "Pauschale", "", "", "", ""},
    };
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(w.Cell(c, r), QString::fromUtf8(expect[r][size_t(c)])) << "row " << r << " col " << c;

    EXPECT_EQ(w->lblNetto->text(), u"Netto: 550,00 €"_s);
    EXPECT_EQ(w->lblUSt->text(), u"% = 104,50 €"_s);
    EXPECT_EQ(w->lblBrutto->text(), u"Brutto: 654,50 €   (2 ohne EP)"_s);
    EXPECT_EQ(w->windowTitle(), u"Bau.x83 – Tarvik Editor"_s);
    EXPECT_EQ(w->lblFile->text(), u"Bau.x83  ·  LV 01 Rohbau & Ausbau  ·  GAEB DA XML 3.2, DA 83 – Angebotsaufforderung"_s);
    EXPECT_TRUE(w->FSaveFile.isEmpty());
    EXPECT_FALSE(w->FModified);

    // The first row is selected and described.
    EXPECT_EQ(w->FCurrent, w->FVorbItem.get());
    EXPECT_EQ(w->lblDetailHead->text(), u"Vorbemerkungen"_s);
    EXPECT_EQ(w->lblDetailInfo->text(), u"Vorbemerkungen des Auftraggebers (nur Anzeige)"_s);
    EXPECT_EQ(w->memoLang->toPlainText(), u"Allgemeine Vorbemerkung"_s);
    EXPECT_TRUE(w->memoLang->isReadOnly());
}

// The head is the order number, three spaces and the short text; the info line counts a title's
// entries or gives a position's quantity, unit, kind and price hint. Row 5 is the note.
TEST(EditorMain, DetailPaneByKindAndMode)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    struct Case { const char *oz; const char *head; const char *info; };
    const Case off[] = {
        {"01.02", "01.02   Mauerarbeiten", "Titel mit 3 Einträgen"},
        {"01.02.0010", "01.02.0010   Mauerwerk", "10,000 m2   ·   EP in der Tabelle eintragen"},
        {"02.0010", "02.0010   Alternative", "1,000 St   ·   Alternativposition   ·   EP in der Tabelle eintragen"},
        {"02.0020", "02.0020   Pauschale", "   ·   Bedarfsposition ohne GB   ·   EP in der Tabelle eintragen"},
    };
    for (const Case &c : off) {
        w.Select(w.Row(QString::fromUtf8(c.oz)));
        EXPECT_EQ(w->lblDetailHead->text(), QString::fromUtf8(c.head));
        EXPECT_EQ(w->lblDetailInfo->text(), QString::fromUtf8(c.info));
        EXPECT_TRUE(w->memoLang->isReadOnly());
    }
    w.Select(w.Row(u"01.02.0010"_s));
    EXPECT_EQ(w->memoLang->toPlainText(), u"Zeile    eins\nZeile zwei"_s);

    // Edit mode: the request goes, the memo of positions and notes opens.
    w->EditModeClick();
    EXPECT_EQ(w->lblDetailInfo->text(), u"10,000 m2"_s);
    EXPECT_FALSE(w->memoLang->isReadOnly());
    w.Select(5); // the note
    EXPECT_EQ(w->lblDetailInfo->text(), u"Hinweistext"_s);
    EXPECT_FALSE(w->memoLang->isReadOnly());
    w.Select(w.Row(u"01"_s));
    EXPECT_TRUE(w->memoLang->isReadOnly());
    w.Select(0);
    EXPECT_TRUE(w->memoLang->isReadOnly());
}

// An image paragraph is appended to position 01.02.0010, so its plain text ends in [Bild].
TEST(EditorMain, LongTextEditing)
{
    TWin w;
    auto doc = SampleDoc();
    TRichPara pic;
    pic.ImgKind = ikPng;
    pic.ImgData = QByteArrayLiteral("x");
    doc->Items[0]->Children[0]->Children[0]->Langtext.push_back(pic);
    w->SetDocument(std::move(doc), u"/tmp/LV/Bau.x83"_s);
    const int pos = w.Row(u"01.02.0010"_s);
    w.Select(pos);
    EXPECT_EQ(w->memoLang->toPlainText(), u"Zeile    eins\nZeile zwei\n[Bild]"_s);
    // Read-only outside edit mode: typing changes nothing.
    EXPECT_TRUE(w->lblLangHint->isHidden());
    w->EditModeClick();
    EXPECT_FALSE(w->lblLangHint->isHidden());
    // In edit mode the typed text replaces the long text with one paragraph per line, dropping the
    // image paragraph, marks the item as edited and the document as changed, and adds an asterisk
    // to the caption.
    w->memoLang->setPlainText(u"Neu\nzweite Zeile"_s);
    TGaebItem *it = w->Rows[size_t(pos)];
    EXPECT_TRUE(it->LangtextEdited);
    ASSERT_EQ(it->Langtext.size(), 2u);
    EXPECT_EQ(it->Langtext[1].PlainText(), u"zweite Zeile"_s);
    EXPECT_TRUE(w->FModified);
    EXPECT_TRUE(w->windowTitle().startsWith(u"Bau.x83 *"_s));

    // A note without short text shows its long text in the grid at once.
    w.Select(5);
    w->memoLang->setPlainText(u"Geänderte Notiz"_s);
    EXPECT_EQ(w.Cell(1, 5), u"Hinweis: Geänderte Notiz"_s);

    // Filling the pane for another row is no edit of that row.
    w.Select(w.Row(u"01.02.0020"_s));
    EXPECT_FALSE(w->Rows[size_t(w.Row(u"01.02.0020"_s))]->LangtextEdited);
}

// A unit price of 12,5 on 10 m2 gives 125,00; title 01.02 becomes 125 + 250 = 375, net 375 + 300 =
// 675, gross 675 × 1.19 = 803,25, and only one position remains without a price.
TEST(EditorMain, PriceEntryUpdatesRowTitlesAndFooter)
{
    ResetSettings();
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const int p1 = w.Row(u"01.02.0010"_s);
    w.Type(4, p1, u"12,5"_s);
    EXPECT_EQ(w.Cell(4, p1), u"12,50"_s);
    EXPECT_EQ(w.Cell(5, p1), u"125,00"_s);
    EXPECT_EQ(w.Cell(5, w.Row(u"01.02"_s)), u"375,00"_s);
    EXPECT_EQ(w.Cell(5, w.Row(u"01"_s)), u"375,00"_s);
    EXPECT_EQ(w->lblNetto->text(), u"Netto: 675,00 €"_s);
    EXPECT_EQ(w->lblBrutto->text(), u"Brutto: 803,25 €   (1 ohne EP)"_s);
    EXPECT_TRUE(w->FModified);
    EXPECT_EQ(w->windowTitle(), u"Bau.x83 * – Tarvik Editor"_s);

    struct Case { const char *typed; const char *shown; double ep; bool has; };
    const Case cases[] = {
        {"1.234,567", "1.234,567", 1234.567, true},
        {"0,1234", "0,123", 0.123, true}, // stored with three decimals
        {"-5", "0,123", 0.123, true},     // negative: refused, old price shown again
        {"abc", "0,123", 0.123, true},    // no number: refused
        {"0", "0,00", 0, true},
        {"", "", 0, false},             // emptied: no price
    };
    // The same cell is retyped in each case, so a refused input shows the previous accepted price
    // again.
    TGaebItem *it = w->Rows[size_t(p1)];
    for (const Case &c : cases) {
        w.Type(4, p1, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.Cell(4, p1), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(it->HasEP, c.has) << c.typed;
        if (c.has) {
            EXPECT_DOUBLE_EQ(it->EP, c.ep) << c.typed;
        }
    }
    // After the price was emptied, the position's total is blank and the footer returns to the
    // loaded figures.
    EXPECT_EQ(w.Cell(5, p1), QString());
    EXPECT_EQ(w->lblBrutto->text(), u"Brutto: 654,50 €   (2 ohne EP)"_s);

    // Confirming the EP cell of a position with a total from the file drops that total.
    const int lump = w.Row(u"02.0020"_s);
    EXPECT_EQ(w.Cell(5, w.Row(u"02"_s)), u"300,00"_s);
    w.Type(4, lump, QString());
    EXPECT_FALSE(w->Rows[size_t(lump)]->HasGP);
    // Once the lump sum's total is dropped, title 02 adds up to 0,00.
    EXPECT_EQ(w.Cell(5, w.Row(u"02"_s)), u"0,00"_s);
}

// The mask puts an x for each editable column. Outside edit mode only a position's unit price can
// be edited; in edit mode titles add order number and short text, and positions add those plus
// quantity and unit. The total column, the remarks row, the note and rows beyond the list are
// never editable.
TEST(EditorMain, CellsEditableByModeAndKind)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const int title = w.Row(u"01"_s), pos = w.Row(u"01.02.0010"_s), note = 5;
    auto editable = [&](int row) {
        QString s;
        for (int c = 0; c < 6; ++c)
            s += w->CanEditCell(c, row) ? u'x' : u'.';
        return s;
    };
    EXPECT_EQ(editable(0), u"......"_s);
    EXPECT_EQ(editable(title), u"......"_s);
    EXPECT_EQ(editable(pos), u"....x."_s);
    EXPECT_EQ(editable(note), u"......"_s);
    EXPECT_EQ(editable(99), u"......"_s);
    w->EditModeClick();
    EXPECT_EQ(editable(0), u"......"_s);
    EXPECT_EQ(editable(title), u"xx...."_s);
    EXPECT_EQ(editable(pos), u"xxxxx."_s);
    EXPECT_EQ(editable(note), u"......"_s);

    // Selecting a cell sets its column's read-only state for the view.
    w.Select(pos, 2);
    EXPECT_TRUE(w->GridModel->flags(w->GridModel->index(pos, 2)) & Qt::ItemIsEditable);
    w.Select(title, 2);
    // The flag for the position's cell follows the last selected cell (here the title's), not the
    // index that was asked about.
    EXPECT_FALSE(w->GridModel->flags(w->GridModel->index(pos, 2)) & Qt::ItemIsEditable);

    // Edits in edit mode.
    w.Type(2, pos, u"-5"_s);
    // Unlike the unit price, a negative quantity is taken, and it is shown with three decimals.
    EXPECT_DOUBLE_EQ(w->Rows[size_t(pos)]->Menge, -5);
    EXPECT_EQ(w.Cell(2, pos), u"-5,000"_s);
    // A changed order number no longer matches the texts the file wrote.
    w->Rows[size_t(pos)]->RNoKept = true;
    w.Type(0, pos, u"01.02.0010A"_s);
    EXPECT_EQ(w->Rows[size_t(pos)]->OZ, u"01.02.0010A"_s);
    EXPECT_TRUE(w->Rows[size_t(pos)]->OZRaw.isEmpty());
    EXPECT_FALSE(w->Rows[size_t(pos)]->RNoKept);
    w->Rows[size_t(pos)]->OZRaw = u"raw"_s;
    w->Rows[size_t(pos)]->RNoKept = true;
    w.Type(0, pos, u"  "_s); // an empty order number is refused
    EXPECT_EQ(w->Rows[size_t(pos)]->OZ, u"01.02.0010A"_s);
    EXPECT_EQ(w->Rows[size_t(pos)]->OZRaw, u"raw"_s);
    EXPECT_TRUE(w->Rows[size_t(pos)]->RNoKept);
    // The short text is trimmed, and the detail head follows it at once.
    w.Type(1, title, u" Rohbauarbeiten "_s);
    EXPECT_EQ(w->Rows[size_t(title)]->Kurztext, u"Rohbauarbeiten"_s);
    EXPECT_EQ(w->lblDetailHead->text(), u"01   Rohbauarbeiten"_s);

    // Not editable any more (mode switched off meanwhile): the cell gets the item's text back.
    w->EditModeClick();
    w.Type(3, pos, u"kg"_s);
    EXPECT_EQ(w->Rows[size_t(pos)]->ME, u"m2"_s);
    EXPECT_EQ(w.Cell(3, pos), u"m2"_s);
}

// edtUStChange parses the rate, stores it in the settings and the document, and writes the
// settings file with a dot as decimal mark. The footer shows 7.5 % of 550, which is 41,25, and the
// document itself is not marked as changed.
TEST(EditorMain, VatRateGoesToSettingsAndFooter)
{
    ResetSettings();
    TWin w;
    EXPECT_EQ(w->edtUSt->text(), u"19"_s);
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    w->edtUSt->setText(u"7,5"_s);
    w->edtUStChange();
    EXPECT_DOUBLE_EQ(Settings().UStSatz, 7.5);
    EXPECT_DOUBLE_EQ(w->Doc->UStSatz, 7.5);
    EXPECT_EQ(w->lblUSt->text(), u"% = 41,25 €"_s);
    EXPECT_FALSE(w->FModified);
    const QByteArray ini = testsupport::readFile(Settings().FileName());
    EXPECT_TRUE(ini.contains("UStSatz=7.5")) << ini.constData();

    // The field's signal counts only a text the user changed.
    w->edtUSt->setText(u"16"_s);
    emit w->edtUSt->editingFinished();
    EXPECT_DOUBLE_EQ(Settings().UStSatz, 7.5);
    w->edtUSt->setModified(true);
    emit w->edtUSt->editingFinished();
    EXPECT_DOUBLE_EQ(Settings().UStSatz, 16);
    EXPECT_FALSE(w->edtUSt->isModified());
    w->edtUSt->setText(u"7,5"_s);
    w->edtUStChange();

    // A rate of 100, a negative rate and non-numeric text are refused, so the settings and the
    // footer stay at 7,5.
    for (const QString &bad : {u"100"_s, u"-1"_s, u"abc"_s}) {
        w->edtUSt->setText(bad);
        w->edtUStChange();
        EXPECT_DOUBLE_EQ(Settings().UStSatz, 7.5) << bad.toStdString();
        EXPECT_EQ(w->lblUSt->text(), u"% = 41,25 €"_s);
    }

    // A new window shows the stored rate; a newly opened document uses it.
    TWin w2;
    EXPECT_EQ(w2->edtUSt->text(), u"7,5"_s);
    w2->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    EXPECT_DOUBLE_EQ(w2->Doc->UStSatz, 7.5);
    ResetSettings();
}

// Grid rows follow a depth-first walk of a separately read copy of the same file, shifted by one
// when the remarks row exists; quantities are compared using FormatDE with three decimals. LastDir
// becomes the file's folder with a trailing slash.
TEST(EditorMain, OpensCorpusFilesAndRefusesOthers)
{
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "corpus absent";
    ResetSettings();
    TWin w;
    const QString p83 = dir + u"/ddrews-de__gaeb-converter/TestData__LV_Los01.P83"_s;
    w.Dlg.OpenAnswers.push_back(TFakeDialogs::Chosen(p83));
    w->OpenClick();
    ASSERT_TRUE(w->Doc);
    const std::unique_ptr<TGaebDoc> ref = OpenGaebFile(p83);
    std::vector<TGaebItem *> flat;
    std::function<void(const std::vector<std::unique_ptr<TGaebItem>> &)> walk = [&](const auto &l) {
        for (const auto &i : l) {
            flat.push_back(i.get());
            walk(i->Children);
        }
    };
    walk(ref->Items);
    const size_t extra = ref->Vorbemerkungen.empty() ? 0 : 1;
    ASSERT_EQ(w->Rows.size(), flat.size() + extra);
    for (size_t i = 0; i < flat.size(); ++i) {
        EXPECT_EQ(w.Cell(0, int(i + extra)), flat[i]->OZ);
        if (flat[i]->Kind == gkPosition && flat[i]->HasMenge) {
            EXPECT_EQ(w.Cell(2, int(i + extra)), FormatDE(flat[i]->Menge, 3));
        }
    }
    EXPECT_EQ(w->windowTitle(), u"TestData__LV_Los01.P83 – Tarvik Editor"_s);
    EXPECT_TRUE(w->lblFile->text().contains(u"DA 83 – Angebotsaufforderung"_s)) << w->lblFile->text().toStdString();
    EXPECT_EQ(Settings().LastDir, dir + u"/ddrews-de__gaeb-converter/"_s);
    EXPECT_TRUE(w->FSaveFile.isEmpty()); // another program's file
    EXPECT_EQ(w->lblNetto->text(), u"Netto: 0,00 €"_s);

    // A GAEB 90 file is refused; the open document stays as it was.
    TGaebItem *const current = w->FCurrent;
    const QString d83 = dir + u"/ddrews-de__gaeb-converter/TestData__LV_Los01.D83"_s;
    w.Dlg.OpenAnswers.push_back(TFakeDialogs::Chosen(d83));
    w->OpenClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_EQ(w.Dlg.Messages[0].Type, mtError);
    EXPECT_EQ(w.Dlg.Messages[0].Text,
              u"Die Datei konnte nicht gelesen werden:\n\nGAEB 90 (D8x, Festformat) wird derzeit nicht unterstützt."_s);
    EXPECT_EQ(w->FSourceFile, p83);
    EXPECT_EQ(w->FCurrent, current);
    EXPECT_EQ(Settings().LastDir, dir + u"/ddrews-de__gaeb-converter/"_s);

    // A missing file: the file error's own message follows the fixed line.
    EXPECT_FALSE(w->LoadFile(u"/nonexistent/x.x83"_s));
    ASSERT_EQ(w.Dlg.Messages.size(), 2u);
    EXPECT_TRUE(w.Dlg.Messages[1].Text.startsWith(u"Die Datei konnte nicht gelesen werden:\n\n"_s));
    // The fixed prefix is 40 characters, so more than 45 means some reason text follows it.
    EXPECT_GT(w.Dlg.Messages[1].Text.size(), 45);
    ResetSettings();
}

// A direct save target is set only when the producing program's name matches case-insensitively
// and the exchange phase is not 84; an empty name or another program never gets one.
TEST(EditorMain, DirectSaveTargetOnlyForOwnNonBidFiles)
{
    struct Case { const char *prog; const char *dp; bool direct; };
    const Case cases[] = {
        {"Tarvik Editor", "83", true}, {"TARVIK editor", "81", true}, {"Tarvik Editor", "84", false},
        {"Fremd AVA", "83", false},    {"", "83", false},
    };
    TWin w;
    for (const Case &c : cases) {
        auto doc = SampleDoc(false);
        doc->ProgSystem = QString::fromUtf8(c.prog);
        doc->DP = QString::fromUtf8(c.dp);
        w->SetDocument(std::move(doc), u"/tmp/LV/Bau.x83"_s);
        EXPECT_EQ(w->FSaveFile.isEmpty(), !c.direct) << c.prog << " " << c.dp;
        // Without remarks the first row is the first item.
        EXPECT_EQ(w.Cell(0, 0), u"01"_s);
    }
}

// Dragging is accepted only when a local file is among the URLs, as a copy. The drop opens the
// first local file after asking about unsaved changes: Cancel keeps the changed document, No
// replaces it.
TEST(EditorMain, DropOpensFirstFileAfterQuestion)
{
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "corpus absent";
    ResetSettings();
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    w->SetModified(true);
    const QString a = dir + u"/bambamboole__gaeb-php/tests__fixtures__boq.x83"_s;
    const QString b = dir + u"/ddrews-de__gaeb-converter/TestData__LV_Los01.P83"_s;
    // A web address is no file; then three files, of which the first opens.
    QMimeData web;
    web.setUrls({QUrl(u"https://example.org/lv.x83"_s)});
    QDragEnterEvent webEnter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    webEnter.ignore();
    QApplication::sendEvent(w.W.get(), &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());
    QMimeData mime;
    mime.setUrls({QUrl(u"https://example.org/lv.x83"_s), QUrl::fromLocalFile(a), QUrl::fromLocalFile(b),
                  QUrl::fromLocalFile(b)});

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // Cancel: nothing opened.
    w.Dlg.MessageAnswers.push_back(mrCancel);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &drop);
    EXPECT_EQ(w->FSourceFile, u"/tmp/LV/Bau.x83"_s);
    EXPECT_TRUE(w->FModified);
    // No: the first file replaces the changed document.
    w.Dlg.MessageAnswers.push_back(mrNo);
    QDragEnterEvent enter2(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &enter2);
    QDropEvent drop2(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &drop2);
    EXPECT_EQ(w->FSourceFile, a);
    EXPECT_FALSE(w->FModified);
    ASSERT_EQ(w.Dlg.Messages.size(), 2u);
    EXPECT_EQ(w.Dlg.Messages[0].Text, u"Die Änderungen an „Bau.x83“ sind noch nicht gespeichert. Jetzt speichern?"_s);
    EXPECT_EQ(w.Dlg.Messages[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(w.Dlg.Messages[0].DefaultButton, mbYes);

    // Dropped on the editable long text or the VAT field, a file still opens
    // and its name never becomes text there.
    w->EditModeClick();
    // Drops on the editable memo's viewport and on the VAT field still reach the window's file
    // handling and leave both texts unchanged.
    for (QObject *target : {static_cast<QObject *>(w->memoLang->viewport()), static_cast<QObject *>(w->edtUSt)}) {
        int pos = 0;
        // Looks for the first position, because only a position's long text is editable in edit
        // mode.
        while (pos < int(w->Rows.size()) && w->Rows[size_t(pos)]->Kind != gkPosition)
            ++pos;
        ASSERT_LT(pos, int(w->Rows.size()));
        w.Select(pos);
        ASSERT_FALSE(w->memoLang->isReadOnly());
        // Cleared so that reopening the same file can be seen in FSourceFile.
        w->FSourceFile.clear();
        const QString memoBefore = w->memoLang->toPlainText();
        const QString vatBefore = w->edtUSt->text();
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        EXPECT_TRUE(e.isAccepted());
        QDropEvent d(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &d);
        EXPECT_EQ(w->FSourceFile, a);
        EXPECT_EQ(w->edtUSt->text(), vatBefore);
        EXPECT_EQ(w->memoLang->toPlainText(), memoBefore);
        EXPECT_FALSE(w->FModified);
    }
    ResetSettings();
}

// With the settings file read-only, the dropped file still opens and stays installed; only the
// settings save fails, and its error message names the settings file.
TEST(EditorMain, ErrorOutsideGuardedCallIsReportedAndLoopGoesOn)
{
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "corpus absent";
    ResetSettings();
    TWin w;
    // The settings cannot be written: their file is read-only.
    const QString ini = Settings().FileName();
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner));
    const QString file = dir + u"/bambamboole__gaeb-php/tests__fixtures__boq.x83"_s;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.W.get(), &drop);
    // Permissions are restored before any assertion, so a failing ASSERT cannot leave the file
    // read-only for later tests.
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The document stays installed; the failed save is reported with its reason.
    EXPECT_EQ(w->FSourceFile, file);
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_EQ(w.Dlg.Messages[0].Type, mtError);
    EXPECT_TRUE(w.Dlg.Messages[0].Text.contains(u"TarvikEditor.ini"_s)) << w.Dlg.Messages[0].Text.toStdString();
    ResetSettings();
}

TEST(EditorMain, CellBackgroundsByKindColumnAndSelection)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    // Paints one cell onto a black image and samples its centre, so an untouched centre stays
    // black.
    auto background = [&](int col, int row) {
        QImage img(60, 26, QImage::Format_ARGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        w->GridDrawColumnCell(&p, col, QRect(0, 0, 60, 26), row, QString());
        p.end();
        return img.pixel(30, 13);
    };
    const int title = w.Row(u"01"_s), pos = w.Row(u"01.02.0010"_s), note = 5;
    w.Select(w.Row(u"02.0020"_s));
    const int current = w.Row(u"02.0020"_s);
    struct Case { int col; int row; QRgb off; QRgb on; };
    const Case cases[] = {
        {1, 0, 0xFFFFFFFF, 0xFFFFFFFF},        {4, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {1, title, 0xFFEEF0ED, 0xFFEEF0ED},    {4, title, 0xFFEEF0ED, 0xFFEEF0ED},
        {1, pos, 0xFFFFFFFF, 0xFFFFFFFF},      {4, pos, 0xFFEAF2FF, 0xFFEAF2FF},
        {0, pos, 0xFFFFFFFF, 0xFFFFFFFF},      {4, note, 0xFFFFFFFF, 0xFFFFFFFF},
        {1, current, 0xFFE3F1DC, 0xFFE3F1DC},  {4, current, 0xFFE3F1DC, 0xFFE3F1DC},
    };
    // Every case expects the same colour in and out of edit mode, and the selected row's colour
    // applies to each of its columns.
    for (bool edit : {false, true}) {
        if (edit)
            w->EditModeClick();
        for (const Case &c : cases)
            EXPECT_EQ(background(c.col, c.row), edit ? c.on : c.off)
                << "col " << c.col << " row " << c.row << " edit " << edit;
    }
    // Rows beyond the list paint nothing.
    EXPECT_EQ(background(1, 99), 0xFF000000u);
}

TEST(EditorMain, TextColumnTakesFreeWidth)
{
    TWin w;
    // Other columns: 96 + 100 + 64 + 110 + 120 = 490, then 30 spare.
    struct Case { int gridWidth; int textWidth; };
    // The text column takes the grid width minus 520, with a minimum of 201: 1200 gives 680, 721
    // gives 201, and 720 or less is held at 201.
    const Case cases[] = {{1200, 680}, {721, 201}, {720, 201}, {400, 201}};
    for (const Case &c : cases) {
        w->Grid->resize(c.gridWidth, 300);
        w->GridResize();
        EXPECT_EQ(w->Grid->columnWidth(1), c.textWidth) << c.gridWidth;
    }
}
