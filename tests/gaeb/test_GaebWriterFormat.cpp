// Formatting shared by both writers: numbers, escapes, dates, order numbers,
// long texts as RTF and XHTML, and the choice of format by extension.
#include "GaebClock.h"
#include "GaebError.h"
#include "GaebRtf.h"
#include "GaebWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Sets the clock behind SetClock to the fixed moment 2025-03-07 09:05:04 for as long as the object
// lives, and passes an empty function to SetClock when it goes; XmlDate's fallback date below
// depends on this moment.
struct FixedClock
{
    FixedClock() { SetClock([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 4)); }); }
    ~FixedClock() { SetClock({}); }
};

// Builds a paragraph from the given runs, so the expected RTF and XHTML can be written out run by
// run.
TRichPara Para(std::initializer_list<TRun> runs)
{
    TRichPara p;
    p.Runs = runs;
    return p;
}

// Builds a picture paragraph holding four bytes; the expectations below show that both ParasToRtf
// and ParasToXhtml write nothing for it.
TRichPara Picture()
{
    TRichPara p;
    p.ImgKind = ikPng;
    p.ImgData = QByteArray("\x89PNG", 4);
    return p;
}

} // namespace

// Each case checks the comma form and the dot form. Rounding is half away from zero on the decimal
// reading: 1.005 is stored slightly below 1.005 yet gives "1,01", and -0.001 gives "0,00" rather
// than "-0,00".
TEST(WriterFormat, Numbers)
{
    struct Case { double v; int dec; const char *comma; };
    const Case cases[] = {
        {1234.5, 2, "1234,50"},
        {1234.5, 3, "1234,500"},
        {0, 2, "0,00"},
        {-3.5, 2, "-3,50"},
        {0.125, 2, "0,13"},     // half away from zero
        {-0.125, 2, "-0,13"},
        {1.005, 2, "1,01"},     // rounds as it reads, not by its binary value
        {2.675, 2, "2,68"},
        {9.9999, 2, "10,00"},   // carry into a new digit
        {999.9995, 3, "1000,000"},
        {-0.001, 2, "0,00"},    // no negative zero
        {0.004, 2, "0,00"},
        {0.0051, 2, "0,01"},
        {12.3455, 3, "12,346"},
        {1e12, 2, "1000000000000,00"},
        {123456789012.34, 2, "123456789012,34"},
        {5, 0, "5"},
        {0.5, 0, "1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FmtNumComma(c.v, c.dec), QString::fromLatin1(c.comma)) << c.v;
        // The dot form is taken from the same expected text, so both functions must agree apart
        // from the decimal sign.
        QString dot = QString::fromLatin1(c.comma);
        dot.replace(u',', u'.');
        EXPECT_EQ(FmtNumDot(c.v, c.dec), dot) << c.v;
    }
}

// PriceDecimals gives 3 only where a third decimal is present, so 12.345 gives 3 and 12.5, 0 and
// 123456789012.34 give 2.
TEST(WriterFormat, PriceDecimals)
{
    // Large prices keep two decimals although their binary error exceeds
    // any fixed tolerance; a third decimal still counts there.
    const std::pair<double, int> cases[] = {{12.5, 2},       {12.34, 2},         {9.99, 2},        {0.07, 2},
                                            {1e6 + 0.01, 2}, {99999999.99, 2},   {-99999999.99, 2}, {123456789012.34, 2},
                                            {12.345, 3},     {0.125, 3},         {-0.125, 3},      {4.3505, 3},
                                            {0, 2},          {99999999.995, 3},  {1234567890.125, 3}};
    for (const auto &[v, d] : cases)
        EXPECT_EQ(PriceDecimals(v), d) << v;
}

TEST(WriterFormat, GrossTotalRoundsVatAndSum)
{
    struct Case { double ep, menge, ust, gross; };
    const Case cases[] = {
        {1000, 1, 19, 1190.00},
        {0.05, 1, 19, 0.06},       // VAT 0.0095 rounds up to a cent
        {10.0, 0.25, 7, 2.68},     // 2.50 + 0.175 -> 0.18
        {-100, 1, 19, -119.00},
        {123.45, 3, 0, 370.35},
        {0.5, 1, 19, 0.60},        // VAT 0.095 -> 0.10
        {-0.5, 1, 19, -0.60},
        {0.3, 1, 5, 0.32},         // VAT 0.015, 0.01499999... in binary -> 0.02
        {12.5, 40.65, 19, 604.67}, // 508.13 + 96.5447 -> 96.54
    };
    for (const Case &c : cases) {
        TGaebDoc doc;
        doc.UStSatz = c.ust;
        // The document owns the item through its unique_ptr, and the raw pointer is used only to
        // fill in the fields.
        TGaebItem *p = doc.Items.emplace_back(std::make_unique<TGaebItem>(gkPosition)).get();
        p->EP = c.ep;
        p->HasEP = true;
        p->Menge = c.menge;
        p->HasMenge = true;
        EXPECT_DOUBLE_EQ(GrossTotal(doc), c.gross) << c.ep << " x " << c.menge;
    }
    // A document without items must give exactly zero.
    TGaebDoc empty;
    EXPECT_EQ(GrossTotal(empty), 0.0);
}

TEST(WriterFormat, Escapes)
{
    // P2Escape rewrites every ampersand, including one that already begins a reference, and leaves
    // angle brackets alone.
    EXPECT_EQ(P2Escape(u"A & B &#38; C <x>"_s), u"A &#38; B &#38;#38; C <x>"_s);
    EXPECT_EQ(P2Escape(u"plain"_s), u"plain"_s);

    // XmlEscape escapes &, <, > and the double quote but keeps the apostrophe. Tab, LF and CR pass
    // through, while other controls and U+FFFE/U+FFFF become one blank each.
    const std::pair<QString, QString> xml[] = {
        {u"a & b"_s, u"a &amp; b"_s},
        {u"&lt;"_s, u"&amp;lt;"_s},
        {u"<p class=\"x\">it's</p>"_s, u"&lt;p class=&quot;x&quot;&gt;it's&lt;/p&gt;"_s},
        {u"tab\tlf\ncr\r"_s, u"tab\tlf\ncr\r"_s},
        // characters XML 1.0 forbids become blanks
        {u"a"_s + QChar(0) + QChar(1) + QChar(0x1F) + QChar(0x0B) + u"b"_s, u"a    b"_s},
        {u"x"_s + QChar(0xFFFE) + QChar(0xFFFF), u"x  "_s},
        {u"äöü €"_s, u"äöü €"_s},
    };
    for (const auto &[in, out] : xml)
        EXPECT_EQ(XmlEscape(in), out) << in.toStdString();
}

TEST(WriterFormat, XmlDate)
{
    FixedClock clock;
    // Only the shape DD.MM.YYYY, two, two and four characters, is rearranged, and its characters
    // are not checked.
    EXPECT_EQ(XmlDate(u"31.12.2024"_s), u"2024-12-31"_s);
    EXPECT_EQ(XmlDate(u"ab.cd.efgh"_s), u"efgh-cd-ab"_s); // the form counts, not the digits
    // Any other input, including empty, ISO, single-digit or five-digit forms, falls back to
    // today's date from the fixed clock.
    for (const QString &s : {u"2024-12-31"_s, QString(), u"1.1.2024"_s, u"31.12.20245"_s})
        EXPECT_EQ(XmlDate(s), u"2025-03-07"_s) << s.toStdString();
}

TEST(WriterFormat, OrderNumberParts)
{
    // Parts are trimmed, and the empty ones left by doubled or trailing dots are dropped.
    EXPECT_EQ(SplitOZ(u" 01 . 02..0010 . "_s), (QStringList{u"01"_s, u"02"_s, u"0010"_s}));
    EXPECT_TRUE(SplitOZ(u" . "_s).isEmpty());

    // Leading zeros become blanks only in all-digit parts, and at least one digit is kept ("000"
    // gives " 0"). The result is right-justified to the width but never cut, so "0010A" and
    // "12345" stay as they are.
    const std::tuple<QString, int, QString> pads[] = {
        {u"0010"_s, 4, u"  10"_s}, {u"000"_s, 2, u" 0"_s}, {u"12345"_s, 2, u"12345"_s},
        {u"0010A"_s, 4, u"0010A"_s}, {u"1a"_s, 4, u"  1a"_s}, {u"7"_s, 0, u"7"_s},
        // too long for any integer: the zeros still go, the digits stay as they stand
        {u"99999999999999999999"_s, 4, u"99999999999999999999"_s},
        {u"000123456789012345678901234567890"_s, 32, u"  123456789012345678901234567890"_s},
    };
    for (const auto &[s, w, out] : pads)
        EXPECT_EQ(PadOZPart(s, w), out) << s.toStdString();

    // The last part keeps its zeros: the DA XML writer pads it to its level.
    const std::pair<QString, QString> last[] = {
        {u"01.02.0010"_s, u"0010"_s}, {u"01.02.0010A"_s, u"0010A"_s}, {QString(), u"1"_s}, {u"0000"_s, u"0000"_s},
        {u"01. 02 .."_s, u"02"_s}, {u"01.0018446744073709551616"_s, u"0018446744073709551616"_s},
    };
    for (const auto &[oz, out] : last)
        EXPECT_EQ(LastOZPart(oz), out) << oz.toStdString();

    // The characters beyond the item length are the index.
    const std::vector<int> lens{2, 2, 4};
    // With lengths {2, 2, 4}, the item length is the last entry, 4. "00101" splits into "0010" and
    // index "1", "10a" fits within 4 and gets no index, and a zero or missing length means no
    // split at all.
    const std::tuple<QString, std::vector<int>, QString, QString> splits[] = {
        {u"0010a"_s, lens, u"0010"_s, u"a"_s},
        {u"0010"_s, lens, u"0010"_s, QString()},
        {u"00101"_s, lens, u"0010"_s, u"1"_s},
        {u"10a"_s, lens, u"10a"_s, QString()},
        {u"0010a"_s, {0}, u"0010a"_s, QString()},
        {u"0010a"_s, {}, u"0010a"_s, QString()},
    };
    for (const auto &[s, l, part, index] : splits) {
        QString p, i;
        SplitOZIndex(s, l, p, i);
        EXPECT_EQ(p, part) << s.toStdString();
        EXPECT_EQ(i, index) << s.toStdString();
    }
}

TEST(WriterFormat, FormatP2OZ)
{
    const std::vector<int> lens{2, 2, 4};
    struct Case { TGaebItemKind kind; const char16_t *oz; const char16_t *out; };
    const Case cases[] = {
        {gkPosition, u"01.02.0010", u" 1 2  10"},
        {gkPosition, u"01.02.0010A", u" 1 2  10A"},   // index after the padded position part
        {gkPosition, u"01.02.00101", u" 1 2  101"},
        {gkPosition, u"5", u"       5"},
        {gkPosition, u"1.2.3.4", u" 1 2   4"},
        {gkBereich, u"01.02", u" 1 2"},
        {gkBereich, u"01", u" 1"},
        {gkBereich, u"01.02.03", u" 1 2"},
        {gkHinweis, u"", u""},
    };
    for (const Case &c : cases) {
        TGaebItem item(c.kind);
        item.OZ = QString::fromUtf16(c.oz);
        EXPECT_EQ(FormatP2OZ(item, lens), QString::fromUtf16(c.out)) << item.OZ.toStdString();
    }
    // A number read from a file keeps its raw form even when the given lengths differ.
    TGaebItem loaded(gkPosition);
    loaded.OZ = u"01.02.0010"_s;
    loaded.OZRaw = u"0102  10"_s;
    EXPECT_EQ(FormatP2OZ(loaded, {3, 5}), u"0102  10"_s);
    // Without lengths the number is written unchanged.
    TGaebItem noLens(gkPosition);
    noLens.OZ = u"1.2"_s;
    EXPECT_EQ(FormatP2OZ(noLens, {}), u"1.2"_s);
}

TEST(WriterFormat, RtfEscape)
{
    const std::pair<QString, QString> cases[] = {
        {u"a\\b{c}d"_s, u"a\\\\b\\{c\\}d"_s},
        {u"x\ty\r\nz"_s, u"x\\tab yz"_s},
        {u"ä€–\u00A0"_s, u"\\'e4\\'80\\'96\\'a0"_s},
        // a byte only where it reads back as the character: no folded stand-ins
        {u"\u202F\u2002\u2010\u2011\u2212"_s, u"\\u8239?\\u8194?\\u8208?\\u8209?\\u8722?"_s},
        {u"\u0080\u0085\u009F"_s, u"\\u128?\\u133?\\u159?"_s},
        {u"\u0081\u008D\u008F\u0090\u009D"_s, u"\\'81\\'8d\\'8f\\'90\\'9d"_s}, // the undefined bytes read back so
        {QString(QChar(1)), u"\\'01"_s},
        {u"ő"_s, u"\\u337?"_s},
        {QString(QChar(0xFFFD)), u"\\u-3?"_s},
        {u"😀"_s, u"\\u-10179?\\u-8704?"_s},  // each surrogate on its own
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(RtfEscape(in), out) << in.toStdString();
}

// Every UTF-16 code unit a run can hold comes back from the RTF the writer
// makes of it, one paragraph of all of them.
TEST(WriterFormat, RtfKeepsEveryCodeUnit)
{
    QString all;
    // Lone surrogates are included on purpose; only CR and LF are left out, since runs hold no
    // line breaks.
    for (int u = 1; u <= 0xFFFF; ++u)
        if (u != u'\r' && u != u'\n')
            all += QChar(char16_t(u));
    all += u"\U0001F600 \U0010FFFF"_s;
    // The text goes through ParasToRtf and back through TextToParas, and must come back as one
    // paragraph with the same code units.
    const TRichText back = TextToParas(ParasToRtf({Para({MakeRun(all, {rsBold})})}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].PlainText(), all);
}

TEST(WriterFormat, ParasToRtf)
{
    // Each paragraph opens with \pard\plain\fs20, styled runs sit in braces, and each paragraph
    // closes with \par and CRLF.
    const QString head = u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"_s;
    const TRichText text{Para({MakeRun(u"Hallo "_s, {}), MakeRun(u"Welt"_s, {rsBold})})};
    EXPECT_EQ(ParasToRtf(text), head + u"\\pard\\plain\\fs20 Hallo {\\b Welt}\\par\r\n}"_s);

    const TRichText styles{Para({MakeRun(u"a"_s, {rsBold, rsItalic, rsUnderline}), MakeRun(u"b"_s, {rsUnderline})}),
                           Picture(), Para({}), Para({MakeRun(u"c"_s, {})})};
    // The picture paragraph is skipped, while the empty paragraph is kept as a bare \par.
    EXPECT_EQ(ParasToRtf(styles), head + u"\\pard\\plain\\fs20 {\\b\\i\\ul a}{\\ul b}\\par\r\n"
                                          u"\\pard\\plain\\fs20 \\par\r\n"
                                          u"\\pard\\plain\\fs20 c\\par\r\n}"_s);
    EXPECT_EQ(ParasToRtf({Picture()}), head + u"}"_s);
    EXPECT_EQ(ParasToRtf({}), head + u"}"_s);
}

TEST(WriterFormat, ParasToXhtml)
{
    // Every run becomes a span, with a style attribute only when the run has a style. The picture
    // is skipped, and an empty paragraph is kept as <p></p>.
    const TRichText text{Para({MakeRun(u"Hallo "_s, {}), MakeRun(u"Welt"_s, {rsBold})}), Picture(),
                         Para({MakeRun(u"a&b<c>\"d' \t"_s, {rsItalic, rsUnderline})}), Para({})};
    EXPECT_EQ(ParasToXhtml(text), u"<p><span>Hallo </span><span style=\"font-weight:bold;\">Welt</span></p>"
                                  u"<p><span style=\"font-style:italic;text-decoration:underline;\">"
                                  u"a&amp;b&lt;c&gt;&quot;d' \t</span></p><p></p>"_s);
    // With no text paragraphs the result is empty, not an empty paragraph.
    EXPECT_EQ(ParasToXhtml({Picture()}), QString());
    EXPECT_EQ(ParasToXhtml({}), QString());
}

TEST(WriterFormat, FormatByExtension)
{
    struct Case { const char *name; bool xml; bool p2; };
    // Only the file name's extension counts, in any case. X plus two characters or "xml" means
    // XML, and P or D plus any two characters means a P-file, so ".pdf" counts as one. "x8",
    // "gaeb", no extension and a folder's extension mean neither.
    const Case cases[] = {
        {"a.x84", true, false},  {"a.X83", true, false},   {"dir/a.xml", true, false}, {"a.XML", true, false},
        {"a.xabc", false, false}, {"a.p84", false, true},  {"a.P83", false, true},     {"a.d83", false, true},
        {"a.pdf", false, true},  {"a.gaeb", false, false}, {"a", false, false},        {"dir.x83/a", false, false},
        {"a.x8", false, false},  {".x84", true, false},
    };
    for (const Case &c : cases) {
        const QString n = QString::fromLatin1(c.name);
        EXPECT_EQ(IsXmlExt(n), c.xml) << c.name;
        EXPECT_EQ(IsP2Ext(n), c.p2) << c.name;
    }
}

TEST(WriterFormat, NamespaceAndVersion)
{
    struct Case { const char *src; const char *phase; const char *ns; const char *version; };
    // The phase replaces the DA## segment of a matching source namespace, and that namespace's
    // version is kept. An empty, old or phase-less source gives the default namespace with version
    // 3.2, a source the pattern does not match is kept as it stands, and the phase is inserted
    // literally.
    const Case cases[] = {
        {"", "83", "http://www.gaeb.de/GAEB_DA_XML/DA83/3.2", "3.2"},
        {"", "84", "http://www.gaeb.de/GAEB_DA_XML/DA84/3.2", "3.2"},
        {"http://www.gaeb.de/GAEB_DA_XML/DA86/3.3", "84", "http://www.gaeb.de/GAEB_DA_XML/DA84/3.3", "3.3"},
        {"http://www.gaeb.de/GAEB_DA_XML/DA81/3.2", "81", "http://www.gaeb.de/GAEB_DA_XML/DA81/3.2", "3.2"},
        // 3.0 and 3.1 share a namespace without phase and version: the default one is written
        {"http://www.gaeb.de/GAEB_DA_XML/200407", "86", "http://www.gaeb.de/GAEB_DA_XML/DA86/3.2", "3.2"},
        {"urn:other/da83/3.4", "84", "urn:other/da83/3.4", "3.4"},  // phase pattern is case-sensitive
        {"", "8\\1", "http://www.gaeb.de/GAEB_DA_XML/DA8\\1/3.2", "3.2"},  // no back-reference
    };
    for (const Case &c : cases) {
        QString ns, version;
        XmlNamespaceAndVersion(QString::fromLatin1(c.src), QString::fromLatin1(c.phase), ns, version);
        EXPECT_EQ(ns, QString::fromLatin1(c.ns)) << c.src;
        EXPECT_EQ(version, QString::fromLatin1(c.version)) << c.src;
    }
}
