// Line breaking, picture scaling, number texts, scripts and page placement of
// the LV report, checked on the layout lines themselves.
#include "GaebPdf.h"
#include "PngBuild.h"
#include "ReportFixtures.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using reportfix::TextPara;

namespace {

// Width of s in points. The defaults match the font and size used by Fixture::Layout.
float Wd(const QString &s, TPdfFont f = pfRegular, float size = 9)
{
    return TPdfDocument::TextWidth(s, f, size);
}

// Each test builds its own report on an empty document, so pages, images and fields start empty.
struct Fixture
{
    TGaebDoc Doc;
    TReport R{Doc, u"test.x83"_s, true};

    // Lays text out from x 100 in a column w wide at size 9. oz is a copy; LayoutText must clear
    // it after the first line, which the check confirms.
    TLLList Layout(const QString &text, float w = 450, TRunStyle st = {}, QString oz = QString())
    {
        TLLList lines;
        R.LayoutText(text, st, lines, oz, 100, w, 9);
        EXPECT_TRUE(oz.isEmpty());
        return lines;
    }
};

QString LineText(const TLL &l)
{
    QString s;
    for (const TSeg &g : l.Segs)
        s += g.Text;
    return s;
}

} // namespace

TEST(ReportLayout, EmptyTextIsOneEmptyLineCarryingTheOZ)
{
    Fixture f;
    TLLList lines;
    QString oz = u"01.0010"_s;
    f.R.LayoutText(QString(), {}, lines, oz, 100, 450, 9);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Kind, lkText);
    EXPECT_TRUE(lines[0].Segs.empty());
    // An empty line is 1.28 times the font size high: 11.52 at size 9.
    EXPECT_FLOAT_EQ(lines[0].H, 1.28f * 9);
    EXPECT_FLOAT_EQ(lines[0].Size, 9);
    EXPECT_EQ(lines[0].OZ, u"01.0010"_s);
    EXPECT_TRUE(oz.isEmpty());
}

TEST(ReportLayout, WordsOfOneStyleFormOnePiece)
{
    Fixture f;
    TLLList lines = f.Layout(u"Hallo schöne Welt"_s);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].Segs.size(), 1u);
    EXPECT_EQ(lines[0].Segs[0].Text, u"Hallo schöne Welt"_s);
    EXPECT_FLOAT_EQ(lines[0].Segs[0].X, 100);
}

TEST(ReportLayout, StylesSplitPiecesAndChooseFonts)
{
    Fixture f;
    TLLList lines;
    QString oz;
    std::vector<TRun> runs{MakeRun(u"fett "_s, {rsBold}), MakeRun(u"kursiv"_s, {rsItalic}),
                           MakeRun(u" normal"_s, {})};
    f.R.LayoutRuns(runs, {rsUnderline}, lines, oz, 100, 450, 9);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].Segs.size(), 3u);
    // The run style is merged with the base underline. StyleFont ignores underline and maps only
    // bold and italic to a font.
    EXPECT_EQ(lines[0].Segs[0].Style, (TRunStyle{rsBold, rsUnderline}));
    EXPECT_FLOAT_EQ(lines[0].Segs[1].X, 100 + Wd(u"fett "_s, pfBold));
    EXPECT_EQ(lines[0].Segs[2].Text, u" normal"_s);
    EXPECT_EQ(TReport::StyleFont({rsBold, rsItalic}), pfBoldItalic);
    EXPECT_EQ(TReport::StyleFont({rsBold, rsUnderline}), pfBold);
    EXPECT_EQ(TReport::StyleFont({rsItalic}), pfItalic);
    EXPECT_EQ(TReport::StyleFont({rsUnderline}), pfRegular);
}

TEST(ReportLayout, TabsJumpToStopsOrEndTheLine)
{
    Fixture f;
    TLLList lines = f.Layout(u"a\tb"_s);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].Segs.size(), 2u);
    // Tab stops lie every 36 points from the left edge. After a narrow "a", the next stop is 100 +
    // 36 = 136.
    EXPECT_FLOAT_EQ(lines[0].Segs[1].X, 136);
    // A word of width 36 or more puts the next stop at 72.
    lines = f.Layout(u"WWWWWWWW\tb"_s);
    ASSERT_EQ(lines[0].Segs.size(), 2u);
    // The stop is the next multiple of 36 strictly beyond the word's width.
    EXPECT_FLOAT_EQ(lines[0].Segs[1].X, 100 + 36 * (std::floor(Wd(u"WWWWWWWW"_s) / 36) + 1));
    // A stop beyond the column ends the line; the text goes on at the left edge.
    lines = f.Layout(u"a\tb"_s, 30);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(LineText(lines[0]), u"a"_s);
    ASSERT_EQ(lines[1].Segs.size(), 1u);
    EXPECT_FLOAT_EQ(lines[1].Segs[0].X, 100);
}

TEST(ReportLayout, LeadingBlanksIndentOnlyBeforeTheFirstWrap)
{
    Fixture f;
    const QString word = u"Wort"_s;
    QString text = u"   "_s;
    for (int i = 0; i < 40; ++i)
        text += word + u"    "_s;
    TLLList lines = f.Layout(text, 200);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].Segs[0].X, 100 + Wd(u"   "_s));
    EXPECT_TRUE(lines[0].Segs[0].Text.startsWith(word));
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_FALSE(lines[i].Segs.empty());
        EXPECT_FLOAT_EQ(lines[i].Segs[0].X, 100) << i;
        EXPECT_TRUE(lines[i].Segs[0].Text.startsWith(word)) << i;
    }
    // No line is wider than the column, trailing blanks aside.
    for (const TLL &l : lines) {
        // The trailing blanks of the last piece may go past the column and are left out.
        EXPECT_LE(l.Segs.back().X - 100 + Wd(TrimRight(l.Segs.back().Text)), 200.0f);
    }
}

TEST(ReportLayout, WrapsWordsAndBreaksOverlongWordsByCharacters)
{
    Fixture f;
    const QString longWord = QString(60, u'M');
    TLLList lines = f.Layout(u"Anfang "_s + longWord + u" Ende"_s, 120);
    QString all;
    for (const TLL &l : lines) {
        for (const TSeg &s : l.Segs) {
            // Each piece must end inside 120 points, with 0.01 allowed for float error.
            EXPECT_LE(s.X - 100 + Wd(s.Text), 120.0f + 0.01f);
        }
        all += LineText(l);
    }
    EXPECT_EQ(lines[0].Segs[0].Text, u"Anfang "_s);
    EXPECT_EQ(reportfix::Squeeze(all), reportfix::Squeeze(u"Anfang "_s + longWord + u" Ende"_s));
    // The last piece of the long word shares its line with the following text.
    EXPECT_TRUE(LineText(lines.back()).endsWith(u" Ende"_s));
    EXPECT_TRUE(LineText(lines.back()).startsWith(u"M"_s));
    // A single character wider than the column still stands alone on a line.
    lines = f.Layout(u"WW"_s, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(LineText(lines[0]), u"W"_s);
    EXPECT_EQ(LineText(lines[1]), u"W"_s);
}

TEST(ReportLayout, BreakingAWordStaysLinearInItsLength)
{
    // Control characters measure 0, so the piece after the first W grows to
    // the whole run before the last W no longer fits.
    const QString word = u"W"_s + QString(50000, QChar(1)) + u"W"_s;
    Fixture f;
    QElapsedTimer t;
    t.start();
    TLLList lines = f.Layout(word, 5);
    // A two-second bound catches layout work that grows faster than linearly with word length.
    EXPECT_LT(t.elapsed(), 2000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(LineText(lines[0]), u"W"_s);
    EXPECT_EQ(LineText(lines[1]).size(), 50000);
    EXPECT_EQ(LineText(lines[2]), u"W"_s);
}

TEST(ReportLayout, OnlyTheFirstLineOfABlockCarriesTheOZ)
{
    Fixture f;
    TLLList lines;
    QString oz = u"02.0010"_s;
    // Groups of nine x and a blank, 200 characters at width 100, give several lines. The cleared
    // oz then leaves the "weiter" paragraph without one.
    f.R.LayoutText(QString(200, u'x').replace(u"xxxxxxxxxx"_s, u"xxxxxxxxx "_s), {}, lines, oz, 100, 100, 9);
    f.R.LayoutParas({TextPara(u"weiter"_s)}, lines, oz, 100, 450, 9);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0].OZ, u"02.0010"_s);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].OZ.isEmpty());
    }
}

TEST(ReportLayout, PicturesScaleIntoTheColumnAndThePage)
{
    struct Case
    {
        int pxW, pxH;
        float storedW, storedH;
        float w, h;
    } cases[] = {
        {400, 300, 0, 0, 300, 225},
        {400, 300, 600, 300, 450, 225},
        {40, 30, 300, 900, 300 * 533.9175f / 900, 533.9175f},
        {40, 30, -5, 20, 30, 22.5f},
        {40, 30, 100, 50, 100, 50},
    };
    // Each case gives pixel size, stored size and expected size. 400 x 300 with no stored size
    // becomes 0.75 of the pixels, 300 x 225. 600 x 300 is wider than the 450 column and shrinks to
    // 450 x 225. 300 x 900 is capped at height 533.9175 with the width scaled alike. A negative
    // stored width falls back to 30 x 22.5 from the pixels. 100 x 50 fits and is kept.
    for (const Case &c : cases) {
        Fixture f;
        TLLList lines;
        QString oz = u"OZ"_s;
        f.R.LayoutParas({reportfix::ImagePara(ikPng, reportfix::MakePng(c.pxW, c.pxH), c.storedW, c.storedH)},
                        lines, oz, 100, 450, 9);
        ASSERT_EQ(lines.size(), 1u);
        const TLL &l = lines[0];
        EXPECT_EQ(l.Kind, lkImage);
        EXPECT_NEAR(l.ImgW, c.w, 0.01) << c.pxW << " " << c.storedW;
        EXPECT_NEAR(l.ImgH, c.h, 0.01) << c.pxW << " " << c.storedW;
        // An image line is 6 points taller than the picture.
        EXPECT_FLOAT_EQ(l.H, l.ImgH + 6);
        EXPECT_FLOAT_EQ(l.ImgX, 100);
        EXPECT_EQ(l.OZ, u"OZ"_s);
        EXPECT_GE(l.Img, 0);
    }
}

TEST(ReportLayout, UnusablePictureBecomesAnItalicPlaceholder)
{
    using namespace pngbuild;
    // 10,000 x 10,000 pixels of 16-bit RGBA: 800 MB of rows in 778 KB, over
    // the inflate budget.
    const QByteArray bomb = kSig + Ihdr(10000, 10000, 16, 6) +
                            Chunk("IDAT", ZlibZeros(int64_t(10000) * (1 + 10000 * 8))) + Chunk("IEND", {});
    // A broken signature and an oversized image each give one italic placeholder line that takes
    // the OZ. The next paragraph gets no OZ, and no image is registered.
    for (const QByteArray &png : {QByteArray("\x89PNG broken", 11), bomb}) {
        Fixture f;
        TLLList lines;
        QString oz = u"01.0020"_s;
        f.R.LayoutParas({reportfix::ImagePara(ikPng, png), TextPara(u"danach"_s)}, lines, oz, 100, 450, 9);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].Kind, lkText);
        EXPECT_EQ(lines[0].OZ, u"01.0020"_s);
        ASSERT_EQ(lines[0].Segs.size(), 1u);
        EXPECT_EQ(lines[0].Segs[0].Text, u"[Grafik nicht darstellbar]"_s);
        EXPECT_EQ(lines[0].Segs[0].Style, TRunStyle{rsItalic});
        EXPECT_TRUE(lines[1].OZ.isEmpty());
        EXPECT_TRUE(f.R.Pdf->Images().empty());
    }
}

TEST(ReportNumbers, GermanFormatsRoundHalfAwayFromZero)
{
    struct Case
    {
        double v;
        const char16_t *money;
        const char16_t *qty;
    } cases[] = {
        {1234.5, u"1.234,50", u"1.234,500"},
        {0, u"0,00", u"0,000"},
        {0.125, u"0,13", u"0,125"},
        {-0.125, u"-0,13", u"-0,125"},
        {1.005, u"1,00", u"1,005"},      // the double lies just below the half
        {10.005, u"10,01", u"10,005"},   // and this one just above
        {2.675, u"2,67", u"2,675"},
        {-0.001, u"0,00", u"-0,001"},
        {999999.995, u"999.999,99", u"999.999,995"}, // just below the half
        {999999.996, u"1.000.000,00", u"999.999,996"},
        {12.5, u"12,50", u"12,500"},
        {123456789012.0, u"123.456.789.012,00", u"123.456.789.012,000"},
        {1e20, u"100.000.000.000.000.000.000,00", u"100.000.000.000.000.000.000,000"},
    };
    // Money has two decimals and quantities three, with dots grouping thousands. -0.001 prints as
    // "0,00" without a minus sign, while the quantity keeps "-0,001".
    for (const Case &c : cases) {
        EXPECT_EQ(GermanMoney(c.v), QString::fromUtf16(c.money)) << c.v;
        EXPECT_EQ(GermanQty(c.v), QString::fromUtf16(c.qty)) << c.v;
    }
    const QString largest = GermanMoney(-1.7976931348623157e308);
    EXPECT_TRUE(largest.startsWith(u"-179.769.313.486.231.570."_s)) << largest.toStdString();
    EXPECT_TRUE(largest.endsWith(u".368,00"_s)) << largest.toStdString();
    // The minus sign, 309 digits, 102 group dots and ",00": floor((309 - 1) / 3) = 102.
    EXPECT_EQ(largest.size(), 1 + 309 + 102 + 3);
}

TEST(ReportNumbers, UnitsAndScriptQuantities)
{
    EXPECT_EQ(UnitText(u"m2"_s), u"m²"_s);
    EXPECT_EQ(UnitText(u"M3"_s), u"m³"_s);
    // Only "m2" and "M3" as written are mapped; a leading blank leaves the unit unchanged.
    EXPECT_EQ(UnitText(u" m2"_s), u" m2"_s);
    EXPECT_EQ(UnitText(u"m"_s), u"m"_s);
    struct Case
    {
        double menge;
        const char16_t *text;
    } cases[] = {{12.5, u"12.5"}, {3, u"3"}, {0.1234567, u"0.123457"}, {1000, u"1000"},
                 {-2.25, u"-2.25"}, {1234567.0000004, u"1234567"}, {0.0000004, u"0"}};
    // Quantities go into the script rounded to six decimals with trailing zeros dropped: 0.1234567
    // becomes 0.123457, and 0.0000004 becomes 0.
    for (const Case &c : cases) {
        const QString s = PosTotalScript(u"EP_7"_s, c.menge);
        const QString want = u"r(e*"_s + QString::fromUtf16(c.text) + u");"_s;
        EXPECT_TRUE(s.endsWith(want)) << s.right(40).toStdString() << " / " << c.menge;
        EXPECT_TRUE(s.contains(u"var e=n(\"EP_7\");"_s));
    }
}

TEST(ReportScripts, SumScriptsAreExact)
{
    const QString rounding =
        u"function r(x){if(!isFinite(x))return x;var t=Math.abs(x).toPrecision(15).split(\"e\"),"
        u"c=Math.round(Number(t[0]+\"e\"+((t.length>1?+t[1]:0)+2)));return c&&x<0?-c/100:c/100;}"_s;
    // The shared prelude is the first 260 characters of any sum script followed by r. For example,
    // r(-0.125) reads "0.125000000000000", shifts the exponent by 2 to get 12.5, rounds to 13 and
    // returns -0.13.
    const QString prelude = SumScript({}).left(260) + rounding;
    EXPECT_TRUE(prelude.startsWith(u"var d=this;function n(x){"_s));
    EXPECT_TRUE(prelude.left(260).endsWith(u"return v;}"_s));
    // With no values the sum field shows an empty string rather than 0, because a stays false.
    EXPECT_EQ(SumScript({}), prelude + u"var s=0,a=false,f=[];for(var i=0;i<f.length;i++){var v=n(f[i]);"
                                       u"if(v!==null){s+=v;a=true;}}event.value=a?r(s):\"\";"_s);
    EXPECT_TRUE(SumScript({u"GP_1"_s, u"Summe_2"_s}).contains(u"f=[\"GP_1\",\"Summe_2\"];"_s));
    EXPECT_EQ(VatScript(), prelude + u"var b=n(\"Netto\"),p=n(\"USt_Satz\");event.value=(b===null||p===null)?\"\":r(b*p/100);"_s);
    EXPECT_EQ(GrossScript(), prelude + u"var b=n(\"Netto\"),u=n(\"USt\");event.value=(b===null)?\"\":r(b+(u===null?0:u));"_s);
}

namespace {

// A bare line of the given kind and height at size 9, enough for page placement.
TLL Line(float h, TLineKind k = lkText)
{
    TLL l;
    l.Kind = k;
    l.H = h;
    l.Size = 9;
    return l;
}

TLLList Block(int n, float h)
{
    return TLLList(size_t(n), Line(h));
}

} // namespace

TEST(ReportPages, BlocksMoveWholeOnlyWhenLittleRoomIsLeft)
{
    struct Case
    {
        float y;
        TLLList block;
        bool keep;
        int pages;
        float yAfter;
    } cases[] = {
        {600, Block(20, 10), false, 2, 78 + 200},   // 189.89 left: moved whole
        {500, Block(30, 10), false, 2, 78 + 2 * 10}, // 289.89 left: breaks between lines
        {100, Block(72, 10), true, 2, 78 + 4 * 10},  // taller than a page: never moved whole
        {789.89f - 200, Block(20, 10), false, 1, 789.89f}, // fits exactly
        {600, Block(30, 10), true, 2, 78 + 300},     // kept together although room is left
        {300, TLLList(), true, 1, 300},              // empty block
    };
    // 789.89 is the lowest Y a line may reach, and a new page continues at 78. From 600, 200
    // points do not fit into 189.89, so the whole block moves (78 + 200). From 500, 28 lines fit
    // up to 780 and two follow (78 + 20). From 100, 68 of the 72 kept lines fit and 4 follow.
    for (const Case &c : cases) {
        Fixture f;
        f.R.NewPage();
        f.R.Y = c.y;
        f.R.PlaceLines(c.block, c.keep);
        EXPECT_EQ(f.R.Pdf->PageCount(), c.pages) << c.y;
        EXPECT_NEAR(f.R.Y, c.yAfter, 0.01) << c.y;
    }
}

TEST(ReportPages, GapsNeverOpenAPageAndQuantityLinesKeepTheirLine)
{
    {
        Fixture f;
        f.R.NewPage();
        f.R.Y = 780;
        TLLList b{Line(10), Line(3, lkGap), Line(10)};
        f.R.PlaceLines(b, false);
        // The first line needs room for itself and the next: new page; the gap follows.
        EXPECT_EQ(f.R.Pdf->PageCount(), 2);
        EXPECT_NEAR(f.R.Y, 78 + 23, 0.01);
    }
    {
        Fixture f;
        f.R.NewPage();
        f.R.Y = 789.89f - 5;
        TLLList b{Line(3, lkGap)};
        b.push_back(Line(10));
        // Gap does not fit with its follower; the page breaks and the gap is dropped.
        f.R.PlaceLines(b, false);
        EXPECT_EQ(f.R.Pdf->PageCount(), 2);
        EXPECT_NEAR(f.R.Y, 78 + 10, 0.01);
    }
    {
        // A text line followed by a quantity line moves with it.
        Fixture f;
        f.R.NewPage();
        f.R.Y = 400;
        TLLList b = Block(30, 12.8f);
        b.push_back(Line(19.52f, lkQty));
        f.R.PlaceLines(b, false);
        // 30 * 12.8 = 384 from 400 reaches 784; the last text line would end at 784
        // but needs 19.52 more for the quantity line, so both go to page 2.
        EXPECT_EQ(f.R.Pdf->PageCount(), 2);
        EXPECT_NEAR(f.R.Y, 78 + 12.8f + 19.52f, 0.01);
    }
    {
        // Two-line block: the first line needs its height plus twice the quantity line.
        Fixture f;
        f.R.NewPage();
        // Just 0.5 points short of room for 12.8 + 2 * 19.52, so the pair must move.
        const float y = 789.89f - (12.8f + 2 * 19.52f) + 0.5f;
        f.R.Y = y;
        TLLList b{Line(12.8f), Line(19.52f, lkQty)};
        f.R.PlaceLines(b, false);
        EXPECT_EQ(f.R.Pdf->PageCount(), 2);
    }
}

namespace {

// The content-stream text that drawing one line at Y 100 appends.
QString Drawn(Fixture &f, const TLL &l)
{
    // Opens a fresh page on every call and returns only the bytes that DrawLL appended after the
    // recorded size.
    f.R.NewPage();
    const qsizetype before = f.R.Pdf->CurrentPage()->Content.size();
    f.R.Y = 100;
    f.R.DrawLL(l);
    EXPECT_FLOAT_EQ(f.R.Y, 100) << "drawing never moves Y";
    return QString::fromLatin1(f.R.Pdf->CurrentPage()->Content.mid(before));
}

} // namespace

TEST(ReportDraw, QuantityLinesShowAmountsEntryLinesOrNurEP)
{
    {
        Fixture f;
        TLL l = Line(19.52f, lkQty);
        l.OZ = u"01.0010"_s;
        l.Menge = u"1.234,500"_s;
        l.ME = u"m²"_s;
        l.EP = u"4,35"_s;
        l.GP = u"5.370,07"_s;
        l.NoGP = true;
        l.Lbl = u"Bedarfsposition ohne GB"_s;
        const QString c = Drawn(f, l);
        // The OZ is set in bold at x 45 with baseline 728.89 = 841.89 - 113, and the label is
        // italic at size 8 in the text column at x 100.
        EXPECT_TRUE(c.contains(u"BT /F2 9 Tf 45 728.89 Td (01.0010) Tj ET"_s)) << c.toStdString();
        EXPECT_TRUE(c.contains(u"/F3 8 Tf 100 728.89 Td (Bedarfsposition ohne GB)"_s));
        EXPECT_TRUE(c.contains(u"(nur EP)"_s));
        EXPECT_FALSE(c.contains(u"5.370,07"_s)) << "an excluded position shows no total";
        EXPECT_FALSE(c.contains(u" l S"_s)) << "and no entry line";
        EXPECT_TRUE(f.R.Pdf->Fields().empty());
    }
    {
        Fixture f;
        TLL l = Line(19.52f, lkQty);
        l.Blank = true;
        l.FieldEP = u"EP_1"_s;
        l.FieldGP = u"GP_1"_s;
        l.CalcGP = u"calc"_s;
        const QString c = Drawn(f, l);
        // A blank line draws grey entry lines under the EP column (385 to 455) and the GP column
        // (470 to 550). The EP field can be edited, has a background and is right-aligned; the GP
        // field is read-only and computed by CalcGP.
        EXPECT_TRUE(c.contains(u"0.45 G 0.5 w 385 727.39 m 455 727.39 l S 0 G"_s)) << c.toStdString();
        EXPECT_TRUE(c.contains(u"0.45 G 0.5 w 470 727.39 m 550 727.39 l S 0 G"_s));
        const auto &fs = f.R.Pdf->Fields();
        ASSERT_EQ(fs.size(), 2u);
        EXPECT_EQ(fs[0]->Name, u"EP_1"_s);
        EXPECT_FALSE(fs[0]->ReadOnly);
        EXPECT_TRUE(fs[0]->Background);
        EXPECT_TRUE(fs[0]->Calc.isEmpty());
        EXPECT_FLOAT_EQ(fs[0]->X, 385);
        EXPECT_FLOAT_EQ(fs[0]->Y, 113 - 9.5f);
        EXPECT_FLOAT_EQ(fs[0]->W, 70);
        EXPECT_FLOAT_EQ(fs[0]->H, 12.5f);
        EXPECT_EQ(fs[0]->Align, 2);
        EXPECT_EQ(fs[1]->Name, u"GP_1"_s);
        EXPECT_TRUE(fs[1]->ReadOnly);
        EXPECT_FALSE(fs[1]->Background);
        EXPECT_EQ(fs[1]->Calc, u"calc"_s);
        EXPECT_FLOAT_EQ(fs[1]->X, 470);
        EXPECT_FLOAT_EQ(fs[1]->W, 80);
    }
}

TEST(ReportDraw, SumRowsAndTotals)
{
    struct Case
    {
        TLineKind kind;
        bool blank;
        const char16_t *gp;
        const char16_t *want;
        const char16_t *unwanted;
    } cases[] = {
        {lkSum, false, u"21.437,43", u"0 G 0.5 w 465 740.89 m 550 740.89 l S 0 G", u"0.3 G"},
        {lkTotal, false, u"9,99", u"0 G 0.5 w 465 721.39 m 550 721.39 l S 0 G", u"0.3 G"},
        {lkTotal, true, u"", u"0.3 G 0.8 w 460 722.89 m 550 722.89 l S 0 G", u"465"},
        {lkRow, true, u"", u"0.45 G 0.5 w 460 727.89 m 550 727.89 l S 0 G", u"0.75 G"},
        {lkRow, false, u"1,00", u"0.75 G 0.2 w 45 724.37 m 550 724.37 l S 0 G", u"0.45 G"},
    };
    // Filled sum and total rows underline the amount in black from 465. A blank total uses a wider
    // 0.3-grey rule from 460, a blank row a 0.45-grey one. A filled row draws a thin 0.75-grey
    // rule across the full width from 45.
    for (const Case &c : cases) {
        Fixture f;
        TLL l = Line(c.kind == lkRow ? 17.52f : c.kind == lkSum ? 22 : 26, c.kind);
        l.Blank = c.blank;
        l.GP = QString::fromUtf16(c.gp);
        l.Lbl = u"Summe"_s;
        const QString s = Drawn(f, l);
        EXPECT_TRUE(s.contains(QString::fromUtf16(c.want))) << int(c.kind) << s.toStdString();
        EXPECT_FALSE(s.contains(QString::fromUtf16(c.unwanted))) << int(c.kind) << s.toStdString();
        if (!l.GP.isEmpty()) {
            EXPECT_TRUE(s.contains(u"("_s + l.GP + u") Tj"_s));
        }
    }
}

TEST(ReportDraw, RateFieldFollowsTheLabelWidth)
{
    for (const QString &lbl : {u"zzgl. Umsatzsteuer"_s, u"zzgl. Umsatzsteuer auf alle Leistungen"_s}) {
        Fixture f;
        TLL l = Line(22, lkSum);
        l.Blank = true;
        l.Lbl = lbl;
        l.FieldRate = u"USt_Satz"_s;
        l.FieldGP = u"USt"_s;
        l.CalcGP = VatScript();
        const QString c = Drawn(f, l);
        const float tw = Wd(lbl, pfBold, 9);
        const auto &fs = f.R.Pdf->Fields();
        ASSERT_EQ(fs.size(), 2u);
        EXPECT_EQ(fs[0]->Name, u"USt_Satz"_s) << "the rate comes before the amount it feeds";
        // The rate field starts 6 points after the bold label, is 30 wide and defaults to 19. The
        // "%" follows at label width + 39, which is 3 points past the field.
        EXPECT_FLOAT_EQ(fs[0]->X, 100 + tw + 6);
        EXPECT_FLOAT_EQ(fs[0]->W, 30);
        EXPECT_EQ(fs[0]->Value, u"19"_s);
        EXPECT_FALSE(fs[0]->ReadOnly);
        EXPECT_TRUE(fs[0]->Calc.isEmpty());
        EXPECT_EQ(fs[0]->Format, u"AFNumber_Format(0, 2, 0, 0, \"\", false);"_s);
        EXPECT_EQ(fs[1]->Name, u"USt"_s);
        EXPECT_FLOAT_EQ(fs[1]->X, 460);
        EXPECT_TRUE(c.contains(u"Td (%) Tj"_s));
        EXPECT_TRUE(c.contains(u"/F2 9 Tf "_s + PdfNum(100 + tw + 39) + u" 727.89 Td (%)"_s)) << c.toStdString();
    }
}

TEST(ReportDraw, HeadingsBandsAndDeepOrderNumbersStayInTheirColumn)
{
    Fixture f;
    TLL h = Line(1.28f * 10.5f + 5, lkHead);
    h.Size = 10.5f;
    h.OZ = u"01"_s;
    QString c = Drawn(f, h);
    // The heading band is filled in 0.9 grey from x 41, with the OZ baseline 2.5 points lower than
    // in a text line.
    EXPECT_TRUE(c.contains(u"0.9 g 41 "_s)) << c.toStdString();
    // Baseline 2.5 points lower than in a plain text line.
    EXPECT_TRUE(c.contains(u"45 "_s + PdfNum(841.89f - (100 + 2.5f + 10.5f)) + u" Td (01)"_s)) << c.toStdString();

    TLL q = Line(19.52f, lkQty);
    q.OZ = u"01.01.01.01.0010"_s;
    c = Drawn(f, q);
    const QRegularExpression re(u"BT /F2 ([0-9.]+) Tf 45 [0-9.]+ Td \\(01.01.01.01.0010\\)"_s);
    const auto m = re.match(c);
    ASSERT_TRUE(m.hasMatch()) << c.toStdString();
    const float size = m.captured(1).toFloat();
    // A deep OZ gets a bold size below 9 so that it stays within the 53.01-point OZ column.
    EXPECT_LT(size, 9);
    EXPECT_LE(Wd(q.OZ, pfBold, size), 53.01f);
}
