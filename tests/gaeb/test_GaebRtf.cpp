/*
 * Tests conversion of RTF and plain text into TRichText paragraphs. Most cases run through
 * TextToParas and are compared via Dump, a compact string that flattens paragraphs,
 * bold/italic/underline runs and pictures. One expectation therefore covers structure, styles and
 * decoded characters together. Other tests call PlainToParas and DecodeEntities directly, reuse
 * one TRtfParser to show its code page persists between Parse calls, and check a real long text
 * from an optional corpus. The rest cover robustness and timing on random, truncated and very long
 * input.
 */
#include "GaebCodepage.h"
#include "GaebRtf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <random>

namespace {

QString S(const char16_t *U) { return QString::fromUtf16(U); }

// Compact picture of a rich text: paragraphs joined by "|", bold runs in
// <b>..</b>, italic in <i>..</i>, underlined in <u>..</u>, pictures as
// [png WxH bytes] / [jpeg WxH bytes].
QString Dump(const TRichText &R)
{
    QString Out;
    for (size_t I = 0; I < R.size(); ++I) {
        if (I)
            Out += QLatin1Char('|');
        const TRichPara &P = R[I];
        if (P.IsImage()) {
            // Sizes pass through double so fractional values print as they are. toHex yields
            // lowercase, which is why expectations use lowercase hex even when the RTF used upper
            // case.
            Out += QStringLiteral("[%1 %2x%3 %4]")
                       .arg(P.ImgKind == ikPng ? QStringLiteral("png") : QStringLiteral("jpeg"))
                       .arg(double(P.ImgW)).arg(double(P.ImgH))
                       .arg(QString::fromLatin1(P.ImgData.toHex()));
            continue;
        }
        for (const TRun &Run : P.Runs) {
            QString T = Run.Text;
            // Underline is wrapped first and bold last, so a run with all three always reads
            // <b><i><u>..</u></i></b>, whatever order the RTF switched them on.
            if (Run.Style.Contains(rsUnderline))
                T = QStringLiteral("<u>") + T + QStringLiteral("</u>");
            if (Run.Style.Contains(rsItalic))
                T = QStringLiteral("<i>") + T + QStringLiteral("</i>");
            if (Run.Style.Contains(rsBold))
                T = QStringLiteral("<b>") + T + QStringLiteral("</b>");
            Out += T;
        }
    }
    return Out;
}

// In is the raw RTF or plain text; Want is its expected Dump.
struct TCase
{
    QString In;
    QString Want;
};

// Each failure prints its input so the failing case can be found in the list.
void RunCases(std::initializer_list<TCase> Cases)
{
    for (const TCase &C : Cases)
        EXPECT_EQ(Dump(TextToParas(C.In)), C.Want) << C.In.toStdString();
}

} // namespace

TEST(GaebRtf, ChoosesRtfOrPlainText)
{
    // From the table: RTF is recognised when "{\rtf" in either case starts the text after leading
    // whitespace. Text before the brace, or an incomplete "{\rt", falls back to plain text, which
    // comes back unchanged. An empty string gives no paragraphs.
    RunCases({
        {QStringLiteral(" \r\n\t{\\rtf1 a\\par b}"), QStringLiteral("a|b")},
        {QStringLiteral("{\\RTF1 \\b x}"), QStringLiteral("<b>x</b>")},
        // Plain text: references decoded first, then one paragraph per line.
        {QStringLiteral("  a &amp; b  \r\nc&#10;d"), QStringLiteral("  a & b|c|d")},
        {QStringLiteral("x {\\rtf1 y}"), QStringLiteral("x {\\rtf1 y}")},
        {QStringLiteral("{\\rt"), QStringLiteral("{\\rt")},
        {QString(), QString()},
    });
}

TEST(GaebRtf, PlainToParasLineRules)
{
    // All three line-ending styles must agree. Trailing blanks and tabs are cut and leading ones
    // kept. Empty lines at the start and end are dropped, while inner ones stay as empty
    // paragraphs.
    const QString Want = QStringLiteral("  a|b||\tc");
    for (const QString &In : {QStringLiteral("\n  a \nb\n\n\tc\t\n\n"), QStringLiteral("\r\n  a \r\nb\r\n\r\n\tc\t\r\n\r\n"),
                              QStringLiteral("\r  a \rb\r\r\tc\t\r\r")})
        EXPECT_EQ(Dump(PlainToParas(In)), Want);
    EXPECT_TRUE(PlainToParas(QString()).empty());
    // Input of whitespace only gives no paragraphs, not one blank one.
    EXPECT_TRUE(PlainToParas(QStringLiteral(" \t\r\n \n")).empty());
    const TRichText R = PlainToParas(QStringLiteral("x"));
    ASSERT_EQ(R.size(), 1u);
    ASSERT_EQ(R[0].Runs.size(), 1u);
    // Plain text carries no style at all.
    EXPECT_TRUE(R[0].Runs[0].Style.IsEmpty());
}

TEST(GaebRtf, DecodeEntities)
{
    // Named references match in any case and are decoded once, so "&amp;lt;" gives "&lt;". Numeric
    // ones accept decimal, x or X. Zero, values above 0x10FFFF, unknown names, empty or non-digit
    // numbers and a missing ';' leave the text as written. A body of 10 characters such as
    // "#000000065" still decodes, but one of 11 is kept. In "&&amp;" the lone '&' stays and the
    // reference after it is decoded.
    const struct { QString In, Want; } Cases[] = {
        {QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("&AMP;&Quot;&apos;&gt;&lt;"), QStringLiteral("&\"'><")},
        {QStringLiteral("&nbsp;"), S(u"\u00A0")},
        {QStringLiteral("&#65;&#x42;&#X43;&#x20ac;"), S(u"ABC\u20AC")},
        // Surrogate halves are taken as they come; a code point beyond 0xFFFF
        // gives its pair, up to the last one.
        {QStringLiteral("&#xD83D;&#xDE00;|&#xDE00;"), QString(QChar(0xD83D)) + QChar(0xDE00) + QLatin1Char('|') + QChar(0xDE00)},
        {QStringLiteral("&#128512;|&#x1F600;"), S(u"\U0001F600|\U0001F600")},
        {QStringLiteral("&#65536;&#1114111;&#x10FFFF;"), S(u"\U00010000\U0010FFFF\U0010FFFF")},
        {QStringLiteral("&#0;&#1114112;&#x110000;&unknown;"), QStringLiteral("&#0;&#1114112;&#x110000;&unknown;")},
        {QStringLiteral("&abcdefghijk;"), QStringLiteral("&abcdefghijk;")}, // 11 characters
        {QStringLiteral("&#000000065;"), QStringLiteral("A")},               // 10 characters
        {QStringLiteral("& amp;"), QStringLiteral("& amp;")},
        {QStringLiteral("&&amp;"), QStringLiteral("&&")},
        {QStringLiteral("&#;&#x;&#-5;&#1a;"), QStringLiteral("&#;&#x;&#-5;&#1a;")},
        {QStringLiteral("a&amp"), QStringLiteral("a&amp")},
        {QStringLiteral("&#99999999999999999999;"), QStringLiteral("&#99999999999999999999;")},
        {QStringLiteral("no reference"), QStringLiteral("no reference")},
        {QStringLiteral("&"), QStringLiteral("&")},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(DecodeEntities(C.In), C.Want) << C.In.toStdString();
}

TEST(GaebRtf, TextStylesAndSymbols)
{
    // Traced in the second case: uld and ulw both turn underline on, ul0 and ulnone turn it off,
    // and plain clears bold, italic and underline together. line, sect, page and row each start a
    // paragraph, while tab and cell become a tab character. In "\fs-20x" the negative parameter is
    // consumed, but in "\b-x" the '-' without a digit stays as text.
    RunCases({
        {QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\pard Hallo \\b Welt\\b0 !\\par}"),
         QStringLiteral("Hallo <b>Welt</b>!")},
        {QStringLiteral("{\\rtf1 \\i a\\ul b\\ulnone c\\i0\\uld d\\ul0 e\\b\\i\\ulw f\\plain g}"),
         QStringLiteral("<i>a</i><i><u>b</u></i><i>c</i><u>d</u>e<b><i><u>f</u></i></b>g")},
        // Style follows the groups.
        {QStringLiteral("{\\rtf1 a{\\b b}c}"), QStringLiteral("a<b>b</b>c")},
        {QStringLiteral("{\\rtf1 a\\line b\\sect c\\page d\\row e\\tab f\\cell g}"), QStringLiteral("a|b|c|d|e\tf\tg")},
        {QStringLiteral("{\\rtf1 a\\\nb\\\r\nc}"), QStringLiteral("a|b|c")},
        {QStringLiteral("{\\rtf1 \\{\\}\\\\\\~\\_\\-x\\|}"), S(u"{}\\\u00A0-x")},
        {QStringLiteral("{\\rtf1 \\bullet\\endash\\emdash\\lquote\\rquote\\ldblquote\\rdblquote\\enspace\\emspace\\qmspace.}"),
         S(u"\u2022\u2013\u2014\u2018\u2019\u201C\u201D   .")},
        // Control words are case-sensitive; the blank after a word is its delimiter.
        {QStringLiteral("{\\rtf1 \\B x\\par  y}"), QStringLiteral("x| y")},
        {QStringLiteral("{\\rtf1 \\b-x}"), QStringLiteral("<b>-x</b>")},
        {QStringLiteral("{\\rtf1 \\fs-20x}"), QStringLiteral("x")},
        // Hidden text: v, v0 and plain.
        {QStringLiteral("{\\rtf1 a\\v b\\v0 c\\v d\\plain e{\\v f}g}"), QStringLiteral("aceg")},
        // Unbalanced braces.
        {QStringLiteral("{\\rtf1 a}}b}c"), QStringLiteral("abc")},
        {QStringLiteral("{\\rtf1 a{\\b b"), QStringLiteral("a<b>b</b>")},
    });
}

TEST(GaebRtf, UnicodeAndCodePageCharacters)
{
    RunCases({
        {QStringLiteral("{\\rtf1 \\u8364?x}"), S(u"\u20ACx")},
        {QStringLiteral("{\\rtf1 \\u8364\\'80x}"), S(u"\u20ACx")},
        {QStringLiteral("{\\rtf1 \\uc0\\u8364?}"), S(u"\u20AC?")},
        {QStringLiteral("{\\rtf1 \\uc2\\u8364??x}"), S(u"\u20ACx")},
        {QStringLiteral("{\\rtf1 \\u-4064?}"), S(u"\uF020")},
        {QStringLiteral("{\\rtf1 {\\uc2 a}\\u8364 xyz}"), S(u"a\u20ACyz")},
        // The count of fallback characters to drop outlives the group of the u word.
        {QStringLiteral("{\\rtf1 {\\u8364}?x}"), S(u"\u20ACx")},
        {QStringLiteral("{\\rtf1 \\u8364\\par ?x}"), S(u"\u20AC|x")},
        // Not hex: "?"; the two characters are taken even when one is a brace.
        {QStringLiteral("{\\rtf1 \\'e4\\'80\\'zz\\'4}"), S(u"\u00E4\u20AC??")},
        {QStringLiteral("{\\rtf1 x\\'4"), QStringLiteral("x4")}, // too short: the digit stays text
        {QStringLiteral("{\\rtf1\\ansicpg1252 \\'e4}"), S(u"\u00E4")},
        {QStringLiteral("{\\rtf1\\ansicpg99999 \\'e4}"), S(u"\u00E4")},
        {QStringLiteral("{\\rtf1\\ansicpg1251 \\'e4}"), S(u"\u0434")},
        {QStringLiteral("{\\rtf1\\ansicpg850 \\'84\\'81}"), S(u"\u00E4\u00FC")},
        {QStringLiteral("{\\rtf1\\mac\\ansicpg10000 \\'8a\\'9f}"), S(u"\u00E4\u00FC")},
        // A lead byte alone does not decode in a multi-byte code page.
        {QStringLiteral("{\\rtf1\\ansicpg932 \\'81}"), S(u"\u0081")},
    });
}

TEST(GaebRtf, DestinationsAndLists)
{
    RunCases({
        {QStringLiteral("{\\rtf1 {\\*\\unknown text}a}"), QStringLiteral("a")},
        {QStringLiteral("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}"), QStringLiteral("shown")},
        {QStringLiteral("{\\rtf1 {\\FONTTBL x}{\\info{\\author me}}{\\header h}b}"), QStringLiteral("b")},
        {QStringLiteral("{\\rtf1 {\\pntext\\'b7\\tab}Item}"), S(u"\u2022 Item")},
        {QStringLiteral("{\\rtf1 {\\listtext\\v \\u167?}x}"), S(u"\u2022x")},
        {QStringLiteral("{\\rtf1 {\\pntext\\f1 1.\\tab}x\\par}"), QStringLiteral("1. x")},
    });
}

TEST(GaebRtf, Pictures)
{
    // Goals are in twips, 20 per point: picwgoal1440 gives 72, and picscalex50 halves it to 36.
    // Without pichgoal both sides report 0, while picscaley0 zeroes only the height (100/20 = 5 by
    // 0). An odd trailing hex digit is dropped, and a single digit leaves no picture at all. Only
    // png and jpeg pictures are kept, shppict and nonshppict groups are dropped, and \v does not
    // hide a picture.
    RunCases({
        {QStringLiteral("{\\rtf1 {\\pict\\pngblip\\picwgoal1440\\pichgoal720 89504E47}}"), QStringLiteral("[png 72x36 89504e47]")},
        {QStringLiteral("{\\rtf1 {\\pict\\pngblip\\picscalex50\\picwgoal1440\\pichgoal720 8950\r\n4e47}}"), QStringLiteral("[png 36x36 89504e47]")},
        {QStringLiteral("{\\rtf1 {\\pict\\jpegblip\\picwgoal1440 ffd8ff}}"), QStringLiteral("[jpeg 0x0 ffd8ff]")},
        {QStringLiteral("{\\rtf1 {\\pict\\jpegblip\\picwgoal100\\pichgoal100\\picscaley0 ffd8f}}"), QStringLiteral("[jpeg 5x0 ffd8]")},
        {QStringLiteral("{\\rtf1 {\\pict\\wmetafile8 0102}{\\pict\\emfblip 0102}x}"), QStringLiteral("x")},
        {QStringLiteral("{\\rtf1 {\\*\\shppict{\\pict\\pngblip 0102}}{\\nonshppict{\\pict\\pngblip 0304}}x}"), QStringLiteral("x")},
        {QStringLiteral("{\\rtf1 {\\v{\\pict\\pngblip 0a0b}}}"), QStringLiteral("[png 0x0 0a0b]")},
        {QStringLiteral("{\\rtf1 {\\pict\\pngblip 0}x}"), QStringLiteral("x")},
        // Text before a picture becomes its own paragraph; one par after it adds nothing.
        {QStringLiteral("{\\rtf1 a{\\pict\\pngblip{\\*\\blipuid 1234}0102}\\par b}"), QStringLiteral("a|[png 0x0 0102]|b")},
        // An unclosed picture group is dropped.
        {QStringLiteral("{\\rtf1 a{\\pict\\pngblip 0102"), QStringLiteral("a")},
    });
}

// "bin" skips raw bytes: the position moves in 64 bits and stops at the end;
// a negative count skips nothing (moving back could loop forever).
TEST(GaebRtf, BinaryDataIsSkippedWithinTheText)
{
    // In the first case the three bytes "x}y" are skipped, brace included, so only z shows. A huge
    // or overflowing count runs to the end of the text and loses z. In a picture the skipped bytes
    // are not read as hex: bin4 leaves no data so that picture vanishes, and bin2 removes "zz"
    // between 01 and 02.
    RunCases({
        {QStringLiteral("{\\rtf1{\\*\\bin3 x}y}z}"), QStringLiteral("z")},
        {QStringLiteral("{\\rtf1{\\*\\bin-5 xy}z}"), QStringLiteral("z")},
        {QStringLiteral("{\\rtf1 a{\\*\\bin2147483647 xy}z}"), QStringLiteral("a")},
        {QStringLiteral("{\\rtf1 a{\\*\\bin99999999999999999999 xy}z}"), QStringLiteral("a")},
        {QStringLiteral("{\\rtf1 a{\\*\\bin-99999999999999999999 xy}z}"), QStringLiteral("az")},
        {QStringLiteral("{\\rtf1{\\pict\\pngblip\\bin4 abcd}t}"), QStringLiteral("t")},
        {QStringLiteral("{\\rtf1{\\pict\\pngblip 01\\bin2 zz02}}"), QStringLiteral("[png 0x0 0102]")},
        // Outside a skipped or picture group the word means nothing.
        {QStringLiteral("{\\rtf1 \\bin2 ab}"), QStringLiteral("ab")},
    });
}

TEST(GaebRtf, ParserKeepsCodePageAcrossTexts)
{
    // The second text has no ansicpg of its own, yet \'e4 still decodes with the 1251 page set by
    // the first call.
    TRtfParser P;
    EXPECT_EQ(Dump(P.Parse(QStringLiteral("{\\rtf1\\ansicpg1251 \\'e4}"))), S(u"\u0434"));
    EXPECT_EQ(Dump(P.Parse(QStringLiteral("{\\rtf1 \\'e4\\b x}"))), S(u"\u0434<b>x</b>"));
}

TEST(GaebRtf, RealLongTextWithPicture)
{
    const QString Corpus = testsupport::corpusDir();
    if (Corpus.isEmpty())
        GTEST_SKIP() << "corpus not available";
    const QString File = Corpus + QStringLiteral("/ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB 2000.p83");
    if (!QFile::exists(File))
        GTEST_SKIP() << "corpus file missing";
    // The file is decoded as Windows-1252. The LANGTEXT block holding the first \pict is then cut
    // out, from just after the 10-character "[LANGTEXT]" tag up to the next "[end]".
    const QString Text = DecodeCp1252(testsupport::readFile(File));
    const qsizetype Pict = Text.indexOf(QStringLiteral("\\pict"));
    ASSERT_GT(Pict, 0);
    const qsizetype Start = Text.lastIndexOf(QStringLiteral("[LANGTEXT]"), Pict) + 10;
    const qsizetype End = Text.indexOf(QStringLiteral("[end]"), Pict);
    // lastIndexOf returns -1 when the tag is absent, which gives Start = 9, so Start > 10 proves
    // the tag was found after offset 0.
    ASSERT_GT(Start, 10);
    ASSERT_GT(End, Pict);

    const TRichText R = TextToParas(Text.mid(Start, End - Start));
    ASSERT_GE(R.size(), 3u);
    ASSERT_EQ(R[0].Runs.size(), 1u);
    EXPECT_EQ(R[0].Runs[0].Text, S(u"freistehendes Metallger\u00FCst mit Regenhaube "));
    EXPECT_EQ(R[0].Runs[0].Style, TRunStyle({rsBold}));
    EXPECT_TRUE(R[1].IsEmptyText());
    EXPECT_EQ(R[2].PlainText(), S(u"freistehendes Metallger\u00FCst aus Alluminium mit"));
    int Pictures = 0;
    for (const TRichPara &P : R) {
        if (!P.IsImage())
            continue;
        ++Pictures;
        EXPECT_EQ(P.ImgKind, ikJpeg);
        EXPECT_TRUE(P.ImgData.startsWith("\xFF\xD8\xFF"));
        EXPECT_TRUE(P.ImgData.endsWith("\xFF\xD9"));
        // Expected size: goals of 5205 and 7365 twips divided by 20, then multiplied by 97/100.
        EXPECT_FLOAT_EQ(P.ImgW, 5205.0f / 20 * 97 / 100);
        EXPECT_FLOAT_EQ(P.ImgH, 7365.0f / 20 * 97 / 100);
    }
    EXPECT_EQ(Pictures, 1);
    const QString Plain = ParasToPlain(R);
    EXPECT_TRUE(Plain.contains(QStringLiteral("Abmessungen: 2000 x 2000 x 1300 mm (BxLxH)")));
    // Header material such as the font name must not leak into the plain text.
    EXPECT_FALSE(Plain.contains(QStringLiteral("Arial")));
    EXPECT_FALSE(Plain.contains(QStringLiteral("Default Paragraph Font")));
}

// Random and truncated RTF and reference texts must always come back,
// without a crash or a sanitizer report.
TEST(GaebRtf, SurvivesRandomAndTruncatedInput)
{
    // A fixed seed keeps every round reproducible.
    std::mt19937 Rng(20240611u);
    auto Pick = [&](size_t N) { return size_t(Rng() % N); };
    // Pieces mix partial and complete control words, extreme and negative parameters, hex
    // fragments, references, a NUL and a lone high surrogate.
    const QString Pieces[] = {
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("\\"), QStringLiteral("{\\rtf1"), QStringLiteral("\\par "),
        QStringLiteral("\\b"), QStringLiteral("\\b0"), QStringLiteral("\\u"), QStringLiteral("\\u-"), QStringLiteral("\\u8364"),
        QStringLiteral("\\uc"), QStringLiteral("\\uc99999"), QStringLiteral("\\'"), QStringLiteral("\\'e"), QStringLiteral("\\'e4"),
        QStringLiteral("\\*"), QStringLiteral("\\pict"), QStringLiteral("\\pngblip"), QStringLiteral("\\jpegblip"),
        QStringLiteral("\\picwgoal"), QStringLiteral("\\pichgoal-7"), QStringLiteral("\\picscalex2147483647"),
        QStringLiteral("\\picwgoal99999999999"), QStringLiteral("\\bin"), QStringLiteral("\\bin5"), QStringLiteral("\\bin-3"),
        QStringLiteral("\\bin2147483647"), QStringLiteral("\\bin99999999999999999999"), QStringLiteral("\\ansicpg"),
        QStringLiteral("\\ansicpg932"), QStringLiteral("\\ansicpg-1"), QStringLiteral("\\ansicpg65001"), QStringLiteral("\\pntext"),
        QStringLiteral("\\v"), QStringLiteral("\\plain"), QStringLiteral("\\fonttbl"), QStringLiteral("\\tab"),
        QStringLiteral("89504e47"), QStringLiteral("ff"), QStringLiteral("f"), QStringLiteral("text "), QStringLiteral("\r\n"),
        QStringLiteral("&"), QStringLiteral("&amp;"), QStringLiteral("&#"), QStringLiteral("&#x"), QStringLiteral("&#65;"),
        QStringLiteral("&#xFFFF;"), QStringLiteral("&#99999999999;"), QStringLiteral(";"), QStringLiteral("-"),
        QStringLiteral("9"), QString(QChar(0)), QString(QChar(0xD83D)), S(u"\u00E4"), QStringLiteral(" "),
    };
    QElapsedTimer Timer;
    Timer.start();
    size_t Paragraphs = 0;
    for (int Round = 0; Round < 3000; ++Round) {
        QString T;
        // Every third round starts with an RTF header, so the RTF parser sees the pieces and not
        // only the plain-text fallback.
        if (Round % 3 == 0)
            T = QStringLiteral("{\\rtf1\\ansi ");
        const size_t N = 1 + Pick(40);
        for (size_t K = 0; K < N; ++K) {
            // One piece in eight is a random UTF-16 code unit, which may be a lone surrogate.
            if (Pick(8) == 0)
                T += QChar(char16_t(Rng() % 0x10000));
            else
                T += Pieces[Pick(std::size(Pieces))];
        }
        Paragraphs += TextToParas(T).size();
        // Every prefix of some texts: truncation at each position.
        if (Round % 50 == 0)
            for (qsizetype Cut = 0; Cut < T.size(); ++Cut)
                Paragraphs += TextToParas(T.left(Cut)).size();
        (void)DecodeEntities(T);
    }
    // The sum only shows the results were used. The 20-second limit turns a pathological slowdown
    // into a failure rather than a hang.
    EXPECT_GT(Paragraphs, 0u);
    EXPECT_LT(Timer.elapsed(), 20000);
}

TEST(GaebRtf, LongTextScalesLinearly)
{
    // Many single characters in one style end up in one run.
    QString T = QStringLiteral("{\\rtf1 \\b ");
    // 200000 escapes of the same byte in bold must merge into one run of 200000 characters within
    // 5 seconds.
    for (int I = 0; I < 200000; ++I)
        T += QStringLiteral("\\'e4");
    T += QStringLiteral("}");
    QElapsedTimer Timer;
    Timer.start();
    const TRichText R = TextToParas(T);
    ASSERT_EQ(R.size(), 1u);
    ASSERT_EQ(R[0].Runs.size(), 1u);
    EXPECT_EQ(R[0].Runs[0].Text.size(), 200000);
    EXPECT_LT(Timer.elapsed(), 5000);
}

// Plain text is taken in stretches up to the next character the parser acts
// on: such a character must be found wherever it stands in the stretch.
TEST(GaebRtf, ControlsAtEveryOffsetInText)
{
    // Each kind is placed between A 'a's and B 'b's, with B stepping by 1 up to 10 and then by 5.
    // Split kinds start a new paragraph, and the others add Joined to the single paragraph. With A
    // = 0 and B = 3 the par case expects just "bbb", so no empty paragraph appears at either edge.
    const struct { QString Mid; QString Joined; bool Split; } Kinds[] = {
        {QStringLiteral("\\par "), QString(), true},
        {QStringLiteral("\r\n"), QString(), false},
        {QString(QChar(0)), QString(), false},
        {QStringLiteral("\\'e4"), S(u"\u00E4"), false},
        {QStringLiteral("\\{"), QStringLiteral("{"), false},
        {QStringLiteral("{}"), QString(), false},
        {QStringLiteral("{\\*\\x skipped}"), QString(), false},
        {QStringLiteral("{\\b X}"), QStringLiteral("<b>X</b>"), false},
    };
    for (const auto &K : Kinds)
        for (int A = 0; A <= 20; ++A)
            for (int B = 0; B <= 20; B += (B < 10 ? 1 : 5)) {
                const QString Before(A, QLatin1Char('a')), After(B, QLatin1Char('b'));
                QString Want;
                if (K.Split)
                    Want = (A && B) ? Before + u'|' + After : Before + After;
                else
                    Want = Before + K.Joined + After;
                ASSERT_EQ(Dump(TextToParas(QStringLiteral("{\\rtf1 ") + Before + K.Mid + After + u'}')), Want)
                    << K.Mid.toStdString() << " " << A << " " << B;
            }
    // References in plain text, likewise: the text between them is copied whole.
    for (int A = 0; A <= 20; ++A)
        for (int B = 0; B <= 20; ++B) {
            const QString Before(A, QLatin1Char('a')), After(B, QLatin1Char('b'));
            // Each text ends in "&x" without a ';', which must stay as written after the decoded
            // "&amp;".
            ASSERT_EQ(DecodeEntities(Before + QStringLiteral("&amp;") + After + QStringLiteral("&x")),
                      Before + u'&' + After + QStringLiteral("&x"))
                << A << " " << B;
        }
}
