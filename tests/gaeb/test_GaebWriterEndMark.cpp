// "[end]" ends a value in a P-file, and a character-set marker in its first
// bytes ("[Zeichensatz]UTF8") decides how the whole file is read. Texts
// holding either, in every place the P-file writer puts a text, are saved and
// exported as bids and read back whole: same positions, texts and totals,
// whatever the text came from.
#include "GaebCodepage.h"
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebRtf.h"
#include "GaebText.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

const QString Hostile[] = {
    u"[end]"_s, u"[END]"_s, u"a[end]b"_s, u"[end] am Anfang"_s, u"am Ende [end]"_s, u"#end[Position]"_s,
    u"[end][End][end"_s,
};

// The same text as it stands in each kind of source.
QString XmlText(const QString &h) { return XmlEscape(h); }
QString RefText(const QString &h) { return QString(h).replace(u"[end]"_s, u"&#91;end]"_s); }
QString RtfText(const QString &h) { return QString(h).replace(u"[end]"_s, u"\\'5bend]"_s); }

// A DA XML LV with the text as project and LV name, section title, short
// and long texts of a position and a note.
QByteArray XmlSource(const QString &h)
{
    const QString t = XmlText(h);
    const QString text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\"><PrjInfo><NamePrj>%1</NamePrj></PrjInfo>"
                         "<Award><DP>83</DP><BoQ ID=\"B1\"><BoQInfo><Name>%1</Name><Date>2025-01-15</Date>"
                         "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
                         "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn></BoQInfo><BoQBody>"
                         "<BoQCtgy ID=\"C1\" RNoPart=\"01\"><LblTx><p><span>%1</span></p></LblTx><BoQBody><Itemlist>"
                         "<Item ID=\"I1\" RNoPart=\"0010\"><Qty>2.000</Qty><QU>m</QU><UP>1.50</UP><Description><CompleteText>"
                         "<DetailTxt><Text><p><span>Fugen mit</span></p><p><span>%1</span></p><p><span>markieren</span></p></Text></DetailTxt>"
                         "<OutlineText><OutlTxt><TextOutlTxt><p><span>%1</span></p></TextOutlTxt></OutlTxt></OutlineText>"
                         "</CompleteText></Description></Item>"
                         "<Remark ID=\"R1\"><Description><CompleteText><DetailTxt><Text><p><span>%1</span></p></Text></DetailTxt>"
                         "<OutlineText><OutlTxt><TextOutlTxt><p><span>%1</span></p></TextOutlTxt></OutlTxt></OutlineText>"
                         "</CompleteText></Description></Remark>"
                         "<Item ID=\"I2\" RNoPart=\"0020\"><Qty>3.000</Qty><QU>St</QU><UP>10.00</UP></Item>"
                         "</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQ></Award></GAEB>\r\n"_s;
    return text.arg(t).toUtf8();
}

// The same LV as a P-file, long texts as RTF or as plain text. A text that
// names a character set stands as it is only in a file of that set: the
// file is UTF-8 then, says so and carries one more key of that name.
QByteArray PSource(const QString &h, bool rtf)
{
    const bool utf8 = h.contains(u"Zeichensatz"_s, Qt::CaseInsensitive);
    const QString ref = RefText(h);
    const QString head = u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\r\n"_s;
    const auto longText = [&](const QStringList &lines) {
        if (!rtf)
            return lines.join(u"\r\n"_s).replace(h, ref);
        QString r = head;
        for (const QString &l : lines)
            r += u"\\pard "_s + RtfText(l) + u"\\par\r\n"_s;
        return r + u"}"_s;
    };
    const QString info = utf8 ? u"#begin[GAEBInfo]\r\n[Zeichensatz]UTF8[end]\r\n#end[GAEBInfo]\r\n"_s : QString();
    const QString prj = utf8 ? u"[Zeichensatz]UTF8[end]\r\n"_s : QString();
    const QString text = u"#begin[GAEB]\r\n%4#begin[PrjInfo]\r\n[Name]%1[end]\r\n%5#end[PrjInfo]\r\n"
                         "#begin[Vergabe]\r\n[DP]83[end]\r\n#begin[LV]\r\n#begin[LVInfo]\r\n[Name]%1[end]\r\n"
                         "#begin[LVGlied]\r\n[Typ]LVStufe[end]\r\n[Laenge]2[end]\r\n#end[LVGlied]\r\n"
                         "#begin[LVGlied]\r\n[Typ]Position[end]\r\n[Laenge]4[end]\r\n#end[LVGlied]\r\n#end[LVInfo]\r\n"
                         "#begin[LVBereich]\r\n[OZ] 1[end]\r\n[Bez]%1[end]\r\n"
                         "#begin[Position]\r\n[OZ] 1  10[end]\r\n[Menge]2,000[end]\r\n[ME]m[end]\r\n[EP]1,50[end]\r\n"
                         "#begin[Beschreibung]\r\n[Kurztext]%1[end]\r\n[Langtext]\r\n%2\r\n[end]\r\n#end[Beschreibung]\r\n#end[Position]\r\n"
                         "#begin[Hinweis]\r\n#begin[Beschreibung]\r\n[Kurztext]%1[end]\r\n[Langtext]\r\n%3\r\n[end]\r\n#end[Beschreibung]\r\n#end[Hinweis]\r\n"
                         "#begin[Position]\r\n[OZ] 1  20[end]\r\n[Menge]3,000[end]\r\n[ME]St[end]\r\n[EP]10,00[end]\r\n#end[Position]\r\n"
                         "#end[LVBereich]\r\n#end[LV]\r\n#end[Vergabe]\r\n#end[GAEB]\r\n"_s;
    const QString t = text.arg(ref, longText({u"Fugen mit"_s, h, u"markieren"_s}), longText({h}), info, prj);
    return utf8 ? t.toUtf8() : EncodeCp1252(t);
}

// The texts typed into a new LV.
std::unique_ptr<TGaebDoc> Typed(const QString &h)
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->PrjName = h;
    doc->LVName = h;
    doc->LVDatum = u"15.01.2025"_s;
    doc->Lens = {2, 4};
    TGaebItem *b = Add(*doc, nullptr, gkBereich, u"01"_s, h);
    TGaebItem *p = Add(*doc, b, gkPosition, u"01.0010"_s, h);
    Price(p, 2, u"m"_s, 1.5);
    p->Langtext = {TextPara(u"Fugen mit"_s), TextPara(h), TextPara(u"markieren"_s)};
    p->LangtextEdited = true;
    TGaebItem *n = Add(*doc, b, gkHinweis, QString(), h);
    n->Langtext = {TextPara(h)};
    n->LangtextEdited = true;
    Price(Add(*doc, b, gkPosition, u"01.0020"_s, QString()), 3, u"St"_s, 10);
    return doc;
}

enum TSource { sXml, sRtf, sPlain, sTyped };
constexpr TSource Sources[] = {sXml, sRtf, sPlain, sTyped};
const char *const SourceNames[] = {"DA XML", "P-file with RTF texts", "P-file with plain texts", "typed"};

// The LV with the text in every place: read from a file of the source's kind,
// written to dir under a new number, or typed.
std::unique_ptr<TGaebDoc> LvHolding(const QString &h, TSource src, const QString &dir, int &n)
{
    if (src == sTyped)
        return Typed(h);
    const QString in = dir + u"/in%1"_s.arg(++n) + (src == sXml ? u".x83"_s : u".p83"_s);
    WriteAllBytes(in, src == sXml ? XmlSource(h) : PSource(h, src == sRtf));
    return OpenGaebFile(in);
}

// Whether the LV says what it should.
::testing::AssertionResult HoldsText(const TGaebDoc &doc, const QString &h)
{
    std::vector<const TGaebItem *> items;
    CollectItems(doc.Items, items);
    if (items.size() != 4u)
        return ::testing::AssertionFailure() << items.size() << " items";
    const QString got[] = {doc.LVName, items[0]->Kurztext, ParasToPlain(items[1]->Langtext), ParasToPlain(items[2]->Langtext)};
    const QString want[] = {h, h, u"Fugen mit "_s + h + u" markieren"_s, h};
    for (size_t i = 0; i < std::size(got); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << got[i].toStdString() << " instead of " << want[i].toStdString();
    return ::testing::AssertionSuccess();
}

// What a bid carries: the names, the section titles, the order numbers and prices.
void ExpectSameBid(const TGaebDoc &a, const TGaebDoc &b)
{
    EXPECT_EQ(b.PrjName, a.PrjName);
    EXPECT_EQ(b.LVName, a.LVName);
    std::vector<const TGaebItem *> ia, ib;
    CollectItems(a.Items, ia);
    CollectItems(b.Items, ib);
    std::erase_if(ia, [](const TGaebItem *it) { return it->Kind == gkHinweis; });
    ASSERT_EQ(ia.size(), ib.size());
    for (size_t i = 0; i < ia.size(); ++i) {
        EXPECT_EQ(ib[i]->Kind, ia[i]->Kind);
        EXPECT_EQ(ib[i]->OZ, ia[i]->OZ);
        if (ia[i]->Kind == gkBereich) {
            EXPECT_EQ(ib[i]->Kurztext, ia[i]->Kurztext);
        }
        EXPECT_EQ(ib[i]->EP, ia[i]->EP);
        EXPECT_NEAR(ib[i]->Total(), ia[i]->Total(), 0.005);
    }
    EXPECT_NEAR(b.Total(), a.Total(), 0.005);
}

} // namespace

TEST(WriterEndMark, TextsHoldingTheValueEndReadBackWhole)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    int n = 0;
    for (const QString &h : Hostile) {
        for (TSource src : Sources) {
            SCOPED_TRACE(SourceNames[src] + std::string(": ") + h.toStdString());
            const auto doc = LvHolding(h, src, dir, n);
            ASSERT_TRUE(HoldsText(*doc, h));

            const QString saved = dir + u"/saved%1.p83"_s.arg(++n);
            WriteGaebFile(*doc, saved, wmSave);
            auto back = OpenGaebFile(saved);
            CompareOpts o;
            o.sameForm = src != sXml;
            ExpectSameDoc(*doc, *back, o, "P83");
            std::vector<const TGaebItem *> backItems;
            CollectItems(back->Items, backItems);
            ASSERT_EQ(backItems.size(), 4u);
            EXPECT_EQ(backItems[1]->Langtext.size(), 3u) << "one paragraph per line";

            // Saved again, the texts copied back raw stay byte for byte.
            const QString again = dir + u"/again%1.p83"_s.arg(++n);
            WriteGaebFile(*back, again, wmSave);
            EXPECT_EQ(ReadAllBytes(again), ReadAllBytes(saved));

            const QString bid = dir + u"/bid%1.P84"_s.arg(++n);
            WriteGaebFile(*doc, bid, wmAngebot);
            ExpectSameBid(*doc, *OpenGaebFile(bid));
        }
    }
}

// A text that names a character set ("[Zeichensatz]UTF8") stays text: no
// file the program writes carries a marker inside a value, so a file in
// Windows-1252 is not read as UTF-8 or code page 850 and keeps its umlauts.
TEST(WriterEndMark, TextsNamingACharacterSetStayText)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const QString markers[] = {u"Datenträger als GAEB-2000-Datei mit [Zeichensatz]UTF8 liefern"_s,
                               u"[zeichensatz]oem für Maße"_s, u"Größe [Zeichensatz]IBM437 – 5 m²"_s};
    int n = 0;
    for (const QString &h : markers) {
        for (TSource src : Sources) {
            SCOPED_TRACE(SourceNames[src] + std::string(": ") + h.toStdString());
            const auto doc = LvHolding(h, src, dir, n);
            ASSERT_TRUE(HoldsText(*doc, h));

            // in its own form and in the other one
            for (const QString &ext : {u".p83"_s, u".x83"_s}) {
                const QString saved = dir + u"/saved%1"_s.arg(++n) + ext;
                WriteGaebFile(*doc, saved, wmSave);
                if (ext == u".p83") {
                    const QString file = AsciiUpper(DecodeCp1252(ReadAllBytes(saved)));
                    for (const QString &marker : {u"[ZEICHENSATZ]UTF"_s, u"[ZEICHENSATZ]OEM"_s, u"[ZEICHENSATZ]IBM"_s})
                        EXPECT_FALSE(file.contains(marker)) << marker.toStdString();
                }
                auto back = OpenGaebFile(saved);
                CompareOpts o;
                o.sameForm = (src == sXml) == (ext == u".x83");
                ExpectSameDoc(*doc, *back, o, ext.toStdString());
                if (src != sXml && ext == u".p83") {
                    // a key of that name copied from the source keeps its value
                    EXPECT_EQ(P2Val(P2Child(P2Child(back->SourceTree.get(), u"GAEB"), u"PrjInfo"), u"Zeichensatz"),
                              src == sTyped ? QString() : u"UTF8"_s);
                }
            }
            const QString bid = dir + u"/bid%1.P84"_s.arg(++n);
            WriteGaebFile(*doc, bid, wmAngebot);
            ExpectSameBid(*doc, *OpenGaebFile(bid));
        }
    }
}

// Only "[end]" itself is escaped, so everything else a P-file holds keeps its bytes.
TEST(WriterEndMark, EscapesOnlyWhatEndsAValue)
{
    const std::pair<QString, QString> plain[] = {
        {u"[end]"_s, u"[end&#93;"_s},
        {u"a[end]b[end]"_s, u"a[end&#93;b[end&#93;"_s},
        {u"[END] [End] [end [ end]"_s, u"[END] [End] [end [ end]"_s},
        {u"A & [end]"_s, u"A &#38; [end&#93;"_s},
        // a text that begins like RTF would be read as RTF
        {u" {\\rtf1 x}"_s, u" &#123;\\rtf1 x}"_s},
        {u"a {\\rtf1 x}"_s, u"a {\\rtf1 x}"_s},
        // the character-set markers the reader looks for, in any letter case
        {u"[Zeichensatz]UTF8"_s, u"[Zeichensatz&#93;UTF8"_s},
        {u"x [zeichensatz]oem, [ZEICHENSATZ]Ibm"_s, u"x [zeichensatz&#93;oem, [ZEICHENSATZ&#93;Ibm"_s},
        {u"[Zeichensatz]ANSI [Zeichensatz] UTF [Zeichensatz]UT"_s, u"[Zeichensatz]ANSI [Zeichensatz] UTF [Zeichensatz]UT"_s},
    };
    for (const auto &[in, out] : plain)
        EXPECT_EQ(P2Escape(in), out) << in.toStdString();

    TRichText t = {TextPara(u"x [end] y"_s), TextPara(u"[en"_s)};
    t[1].Runs.push_back(MakeRun(u"d]"_s, {}));
    t[1].Runs.push_back(MakeRun(u"[END]"_s, {rsBold}));
    const QString rtf = ParasToRtf(t);
    EXPECT_TRUE(rtf.contains(u"x [end\\'5d y\\par"_s)) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(u"[end\\'5d{\\b [END]}\\par"_s)) << "runs that make it together";
    EXPECT_EQ(ParasToPlain(TextToParas(rtf)), u"x [end] y [end][END]"_s);

    const QString marked = ParasToRtf({TextPara(u"mit [Zeichensatz]"_s), TextPara(u"[zeichensatz"_s)});
    EXPECT_TRUE(marked.contains(u"mit [Zeichensatz]\\par"_s)) << marked.toStdString();
    TRichText split = {TextPara(u"[zeichensatz"_s)};
    split[0].Runs.push_back(MakeRun(u"]Oem"_s, {rsItalic}));
    EXPECT_TRUE(ParasToRtf(split).contains(u"[zeichensatz{\\i ]Oem}"_s)) << "a group between them";
    const QString joined = ParasToRtf({TextPara(u"[zeichensatz]UTF-8"_s)});
    EXPECT_TRUE(joined.contains(u"[zeichensatz\\'5dUTF-8\\par"_s)) << joined.toStdString();

    // A key of that name: the value goes on a line of its own.
    TP2Writer w;
    w.Value(u"Zeichensatz", u"UTF8");
    w.Value(u"x[ZEICHENSATZ", u"ibm");
    w.Value(u"Zeichensatz", u"ANSI");
    EXPECT_EQ(w.SB, u"[Zeichensatz]\r\nUTF8\r\n[end]\r\n[x[ZEICHENSATZ]\r\nibm\r\n[end]\r\n[Zeichensatz]ANSI[end]\r\n"_s);
    const auto tree = ParseP2Tree(w.SB);
    EXPECT_EQ(tree->Keys, (std::vector<std::pair<QString, QString>>{{u"Zeichensatz"_s, u"UTF8"_s}, {u"x[ZEICHENSATZ"_s, u"ibm"_s}, {u"Zeichensatz"_s, u"ANSI"_s}}));
}
