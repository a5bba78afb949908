/*
 * Unit tests for the writer's building blocks. These cover number and string formatting for PDF
 * syntax, Helvetica text widths, and shortening text to fit a width. They also check the exact
 * content-stream lines each drawing call appends, page creation and selection, and the hash behind
 * picture keys. The drawing expectations depend on the coordinate flip against the page height and
 * on the F1 to F4 font names.
 */
#include "PdfWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QByteArray Content(const TPdfDocument &doc, int page = 0)
{
    // at() throws std::out_of_range when the page does not exist.
    return doc.Pages().at(size_t(page))->Content;
}

} // namespace

TEST(PdfWriter, PdfNumFormatsThreeDecimalsHalfAwayFromZero)
{
    const struct
    {
        float v;
        const char *want;
    } cases[] = {
        {595.28f, "595.28"}, {12.0f, "12"},   {0.5f, "0.5"},           {0.9f, "0.9"},
        {0.0004f, "0"},      {-0.5f, "-0.5"}, {1234567.25f, "1234567.25"}, {2.0004f, "2"},
        {-0.0004f, "0"},     {0.0005f, "0.001"}, {-0.0005f, "-0.001"}, {841.89f - 30.0f, "811.89"},
        {1e9f, "1000000000"}, {0.125f, "0.125"}, {2.5f, "2.5"},        {-7.0f, "-7"},
        {0.1f + 0.2f, "0.3"},
    };
    // Values are rounded to three decimals, with halves going away from zero (±0.0005 gives
    // ±0.001). Trailing zeros and a bare point are dropped (12 gives "12"), and values that round
    // to zero print "0", never "-0".
    for (const auto &c : cases)
        EXPECT_EQ(PdfNum(c.v), QString::fromLatin1(c.want)) << c.v;
}

TEST(PdfWriter, PdfStrEscapesToSevenBitAscii)
{
    // Parentheses and backslashes get a backslash. A newline becomes an octal escape, as do ä and
    // € (their Windows-1252 codes). A character without such a code becomes "?".
    EXPECT_EQ(PdfStr(u"a(b)c\\"_s), u"a\\(b\\)c\\\\"_s);
    EXPECT_EQ(PdfStr(u"\n"_s), u"\\012"_s);
    EXPECT_EQ(PdfStr(u"ä€"_s), u"\\344\\200"_s);
    EXPECT_EQ(PdfStr(u"\u2192"_s), u"?"_s); // outside Windows-1252
    QString all;
    // Every character from 1 to 0x202F must come out as printable ASCII only.
    for (int c = 1; c < 0x2030; ++c)
        all += QChar(c);
    for (const QChar c : PdfStr(all))
        EXPECT_TRUE(c.unicode() >= 32 && c.unicode() <= 126) << int(c.unicode());
}

TEST(PdfWriter, TextWidthUsesTheStandardHelveticaMetrics)
{
    const struct
    {
        QString s;
        int regular, bold;
    } cases[] = {
        {u" "_s, 278, 278},      {u"a"_s, 556, 556},        {u"m"_s, 833, 889},    {u"i"_s, 222, 278},
        {u"W"_s, 944, 944},      {u"@"_s, 1015, 975},       {u"€"_s, 556, 556},    {u"ß"_s, 611, 611},
        {u"…"_s, 1000, 1000},    {u"?"_s, 556, 611},        {u"\u2192"_s, 556, 611}, {u"A"_s, 667, 722},
        {u"\u00A0"_s, 278, 278}, {u"\u00AD"_s, 333, 333},   {u"„"_s, 333, 500},    {u"“"_s, 333, 500},
        {u"·"_s, 278, 278},      {u"–"_s, 556, 556},        {u"\u007F"_s, 556, 556}, {u"«"_s, 556, 556},
        {u"ÿ"_s, 500, 556},      {u"\t"_s, 0, 0},           {QString(), 0, 0},     {u"Ä"_s, 667, 722},
        {u"µ"_s, 556, 611},      {u"²"_s, 333, 333},        {u"³"_s, 333, 333},    {u"¶"_s, 537, 556},
    };
    // At size 1000, widths equal metric units. Italic shares the regular widths and bold italic
    // shares the bold widths. An unmapped character such as U+2192 takes the width of "?", and a
    // tab or an empty string measures 0.
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(TPdfDocument::TextWidth(c.s, pfRegular, 1000), float(c.regular)) << c.s.toStdString();
        EXPECT_FLOAT_EQ(TPdfDocument::TextWidth(c.s, pfItalic, 1000), float(c.regular)) << c.s.toStdString();
        EXPECT_FLOAT_EQ(TPdfDocument::TextWidth(c.s, pfBold, 1000), float(c.bold)) << c.s.toStdString();
        EXPECT_FLOAT_EQ(TPdfDocument::TextWidth(c.s, pfBoldItalic, 1000), float(c.bold)) << c.s.toStdString();
    }
    // Widths scale with size/1000, so 32.508 at 9 pt corresponds to 3612 units summed over the
    // five letters.
    EXPECT_FLOAT_EQ(TPdfDocument::TextWidth(u"Summe"_s, pfBold, 9), 32.508f);
}

TEST(PdfWriter, FitTextShortensWithEllipsis)
{
    const QString s = u"Mauerwerk aus Kalksandstein"_s;
    const float full = TPdfDocument::TextWidth(s, pfRegular, 9);
    // Text exactly as wide as the limit is returned unchanged.
    EXPECT_EQ(TPdfDocument::FitText(s, pfRegular, 9, full), s);
    EXPECT_EQ(TPdfDocument::FitText(u"ab  "_s, pfRegular, 9, 100), u"ab  "_s); // fits: blanks kept

    // "Mauerwerk aus" + "…" fits, one more character does not: the blank
    // before the cut is dropped.
    const float cut = TPdfDocument::TextWidth(u"Mauerwerk aus …"_s, pfRegular, 9);
    const QString r = TPdfDocument::FitText(s, pfRegular, 9, cut);
    EXPECT_EQ(r, u"Mauerwerk aus…"_s);
    // For every limit the result ends with "…", has no blank before the ellipsis, and is no wider
    // than maxW; a lone ellipsis is exempt from the width check.
    for (float maxW : {5.0f, 20.0f, 50.0f, 80.0f, full - 0.01f}) {
        const QString f = TPdfDocument::FitText(s, pfRegular, 9, maxW);
        EXPECT_TRUE(f.endsWith(QChar(0x2026))) << maxW;
        if (f.size() > 1) {
            EXPECT_LE(TPdfDocument::TextWidth(f, pfRegular, 9), maxW) << maxW;
        }
        EXPECT_FALSE(f.chopped(1).endsWith(u' '));
    }
    // When nothing fits, only "…" is left. An empty string fits a limit of 0 (width 0) and is
    // returned unchanged, but even an empty string exceeds -1 and becomes "…".
    EXPECT_EQ(TPdfDocument::FitText(s, pfRegular, 9, 0), u"…"_s);
    EXPECT_EQ(TPdfDocument::FitText(QString(), pfRegular, 9, 0), QString());
    EXPECT_EQ(TPdfDocument::FitText(QString(), pfRegular, 9, -1), u"…"_s);
}

TEST(PdfWriter, DrawingOperationsAppendExactContentLines)
{
    struct Case
    {
        const char *name;
        std::function<void(TPdfDocument &)> draw;
        const char *want;
    };
    // PDF y = 841.89 - y. F1 to F4 are regular, bold, italic and bold italic. A non-zero grey sets
    // "g" before the text and restores "0 g" after it; black writes neither.
    const Case cases[] = {
        {"text black", [](TPdfDocument &d) { d.TextOut(45, 30, u"OZ"_s, pfBold, 9, 0); },
         "BT /F2 9 Tf 45 811.89 Td (OZ) Tj ET\n"},
        {"text gray", [](TPdfDocument &d) { d.TextOut(10, 20, u"Grau"_s, pfItalic, 8, 0.4f); },
         "0.4 g\nBT /F3 8 Tf 10 821.89 Td (Grau) Tj ET\n0 g\n"},
        {"text umlaut and euro escaped", [](TPdfDocument &d) { d.TextOut(1, 1, u"ä (€)"_s, pfRegular, 10, 0); },
         "BT /F1 10 Tf 1 840.89 Td (\\344 \\(\\200\\)) Tj ET\n"},
        // Underline only under the word, 0.13 x size below the baseline, 0.05 x size thick.
        {"underline ignores trailing blanks",
         [](TPdfDocument &d) { d.TextOut(10, 100, u"Wort  "_s, pfBoldItalic, 10, 0, true); },
         "BT /F4 10 Tf 10 741.89 Td (Wort  ) Tj ET\n0 G 0.5 w 10 740.59 m 32.77 740.59 l S 0 G\n"},
        {"line", [](TPdfDocument &d) { d.Line(10, 20, 30.5f, 20, 0.25f, 0); },
         "0 G 0.25 w 10 821.89 m 30.5 821.89 l S 0 G\n"},
        {"filled rectangle", [](TPdfDocument &d) { d.FillRect(10, 20, 100, 15, 0.9f); },
         "0.9 g 10 806.89 100 15 re f 0 g\n"},
        {"picture", [](TPdfDocument &d) { d.DrawImage(3, 50, 100, 80, 40); },
         "q 80 0 0 40 50 701.89 cm /Im3 Do Q\n"},
        {"right-aligned text", [](TPdfDocument &d) { d.TextRight(100, 50, u"ii"_s, pfRegular, 10, 0); },
         "BT /F1 10 Tf 95.56 791.89 Td (ii) Tj ET\n"},
        {"centred text", [](TPdfDocument &d) { d.TextCenter(100, 50, u"ii"_s, pfRegular, 10, 0); },
         "BT /F1 10 Tf 97.78 791.89 Td (ii) Tj ET\n"},
    };
    // Worked values, using a fresh document per case whose first drawing call creates page 0. The
    // rectangle's bottom is 841.89 - 20 - 15 = 806.89. The picture's cm matrix is width, 0, 0,
    // height, x and bottom (841.89 - 100 - 40 = 701.89), and index 3 names /Im3. "ii" is 4.44 wide
    // at 10 pt, so it starts at 95.56 right-aligned and at 97.78 centred. The underline ends at 10
    // + 22.77 (the width of "Wort"), lies at 741.89 - 1.3 = 740.59, and is 0.5 thick.
    for (const Case &c : cases) {
        TPdfDocument doc;
        c.draw(doc);
        ASSERT_EQ(doc.PageCount(), 1) << c.name;
        EXPECT_EQ(Content(doc), QByteArray(c.want)) << c.name;
    }
}

TEST(PdfWriter, PagesAndCurrentPage)
{
    TPdfDocument doc;
    EXPECT_EQ(doc.PageCount(), 0);
    // Empty text returns before any page is created, even with underlining on.
    doc.TextOut(1, 1, QString(), pfRegular, 9, 0, true);
    EXPECT_EQ(doc.PageCount(), 0) << "empty text must not create a page";
    doc.Line(0, 0, 1, 1, 1, 0);
    EXPECT_EQ(doc.PageCount(), 1);
    // AddPage returns the new page's index and makes it current.
    EXPECT_EQ(doc.AddPage(), 1);
    EXPECT_EQ(doc.AddPage(), 2);
    doc.SelectPage(0);
    doc.DrawImage(7, 0, 0, 1, 1);
    doc.DrawImage(7, 5, 5, 1, 1);
    doc.DrawImage(2, 5, 5, 1, 1);
    doc.SelectPage(2);
    doc.DrawImage(7, 0, 0, 1, 1);
    // Images records each index once per page, in order of first use. The content still gets one
    // line per call: one line plus three pictures gives 4.
    EXPECT_EQ(doc.Pages()[0]->Images, (std::vector<int>{7, 2}));
    EXPECT_TRUE(doc.Pages()[1]->Images.empty());
    EXPECT_EQ(doc.Pages()[2]->Images, (std::vector<int>{7}));
    EXPECT_EQ(Content(doc, 0).count('\n'), 4);
    // An out-of-range index throws and leaves page 2 current.
    EXPECT_THROW(doc.SelectPage(3), std::out_of_range);
    EXPECT_THROW(doc.SelectPage(-1), std::out_of_range);
    EXPECT_EQ(doc.CurrentPage(), doc.Pages()[2].get());

    TPdfField *f = doc.AddTextField(u"EP_1"_s, 1, 2, 3, 4);
    EXPECT_EQ(f->Page, 2);
    // A new field lands on the current page with font size 9, left alignment, and all flags and
    // scripts empty.
    EXPECT_FLOAT_EQ(f->FontSize, 9);
    EXPECT_EQ(f->Align, 0);
    EXPECT_FALSE(f->ReadOnly || f->Background);
    EXPECT_TRUE(f->Value.isEmpty() && f->Calc.isEmpty() && f->Format.isEmpty() && f->Keystroke.isEmpty());

    TPdfDocument fresh;
    // A field added to an empty document creates page 0.
    EXPECT_EQ(fresh.AddTextField(u"x"_s, 0, 0, 1, 1)->Page, 0);
    EXPECT_EQ(fresh.PageCount(), 1);
}

TEST(PdfWriter, Lookup3HashAndImageKey)
{
    // Reference values of lookup3's own self-test.
    EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(HashLittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 1), 0xcd628161u);

    // The key is the byte count, a colon, then eight uppercase hex digits of the hash: 5 + 1 + 8 =
    // 14 characters here.
    QByteArray data(39702, 'x');
    const QString key = PdfImageKey(data);
    EXPECT_EQ(key.size(), 14);
    EXPECT_TRUE(key.startsWith(u"39702:"_s));
    EXPECT_EQ(key.mid(6), key.mid(6).toUpper());
    // Leading zeros are kept: find a short input whose hash is below 0x10000000.
    for (int i = 0;; ++i) {
        const QByteArray b = QByteArray::number(i);
        if (HashLittle(b.constData(), size_t(b.size()), 0) < 0x10000000u) {
            EXPECT_TRUE(PdfImageKey(b).mid(b.size() + 1).startsWith(u'0')) << PdfImageKey(b).toStdString();
            EXPECT_EQ(PdfImageKey(b).size(), QByteArray::number(b.size()).size() + 9);
            break;
        }
    }
}
