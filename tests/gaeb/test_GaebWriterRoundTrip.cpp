// Round trips: every P- and X-file of the corpus, and generated documents,
// written in the same form and in the other form and read again.
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebRtf.h"
#include "GaebText.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

std::unique_ptr<TGaebDoc> LoadAny(const QString &f) { return OpenGaebFile(f); }

bool HasAlternatives(const TGaebDoc &d)
{
    std::vector<const TGaebItem *> all;
    CollectItems(d.Items, all);
    for (const TGaebItem *it : all)
        if (!it->PosLabel.isEmpty())
            return true;
    return false;
}

// A position total known only from the file (no unit price) is not written
// back in a saved LV, so such files cannot keep their totals.
bool HasTotalWithoutPrice(const TGaebDoc &d)
{
    std::vector<const TGaebItem *> all;
    CollectItems(d.Items, all);
    for (const TGaebItem *it : all)
        if (it->Kind == gkPosition && it->HasGP && !it->HasEP)
            return true;
    return false;
}

bool IsDisplayDate(const QString &s) { return s.size() == 10 && s[2] == u'.' && s[5] == u'.'; }

// Every key and block of a source block reappears in the written block
// unless the writer replaces it from the model.
void ExpectCarriedOver(const TP2Node *src, const TP2Node *out, std::initializer_list<QStringView> replaced, const std::string &what)
{
    ASSERT_TRUE(out) << what;
    std::vector<std::pair<QString, QString>> expect, got;
    for (const auto &kv : src->Keys) {
        bool skip = false;
        for (QStringView r : replaced)
            skip = skip || SameTextAscii(kv.first, r);
        if (!skip)
            expect.push_back(kv);
    }
    for (const auto &kv : out->Keys) {
        bool skip = false;
        for (QStringView r : replaced)
            skip = skip || SameTextAscii(kv.first, r);
        if (!skip)
            got.push_back(kv);
    }
    EXPECT_EQ(got, expect) << what << " block " << src->Name.toStdString();
}

void ExpectSameTree(const TP2Node *a, const TP2Node *b, const std::string &what)
{
    ASSERT_TRUE(a && b) << what;
    EXPECT_EQ(a->Name, b->Name) << what;
    EXPECT_EQ(a->Keys, b->Keys) << what << " block " << a->Name.toStdString();
    ASSERT_EQ(a->Children.size(), b->Children.size()) << what << " block " << a->Name.toStdString();
    for (size_t i = 0; i < a->Children.size(); ++i)
        ExpectSameTree(a->Children[i].get(), b->Children[i].get(), what);
}

// The written P-file read back through ParseP2Tree carries the source's
// unknown keys and blocks of every item.
void ExpectSourceBlocksCarried(const TGaebDoc &src, const TGaebDoc &back, const std::string &what)
{
    std::vector<const TGaebItem *> a, b;
    CollectItems(src.Items, a);
    CollectItems(back.Items, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i]->Source)
            continue;
        const std::string w = what + " OZ " + a[i]->OZ.toStdString();
        switch (a[i]->Kind) {
        case gkHinweis:
            ExpectSameTree(a[i]->Source, b[i]->Source, w);
            break;
        case gkPosition: {
            ExpectCarriedOver(a[i]->Source, b[i]->Source, {u"OZ", u"Menge", u"ME", u"Bedarf", u"EP", u"GB", u"Kurztext"}, w);
            const TP2Node *sb = a[i]->Source->Child(u"Beschreibung");
            if (sb) {
                const TP2Node *ob = b[i]->Source->Child(u"Beschreibung");
                ExpectCarriedOver(sb, ob, {u"Kurztext", u"Langtext"}, w);
                EXPECT_EQ(P2Val(ob, u"Langtext"), sb->Val(u"Langtext")) << w;
                if (!sb->Val(u"Kurztext").isEmpty()) {
                    EXPECT_EQ(P2Val(ob, u"Kurztext"), sb->Val(u"Kurztext")) << w;
                }
            }
            break;
        }
        case gkBereich:
            ExpectCarriedOver(a[i]->Source, b[i]->Source, {u"OZ", u"Bez", u"Summe"}, w);
            break;
        }
    }
}

} // namespace

namespace {

bool Unique(QStringList l)
{
    const qsizetype n = l.size();
    l.removeDuplicates();
    return l.size() == n;
}

} // namespace

TEST(WriterRoundTrip, CorpusFilesInBothForms)
{
    const QStringList files = CorpusGaebFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    int n = 0;
    for (const QString &f : files) {
        const std::string name = QFileInfo(f).fileName().toStdString();
        SCOPED_TRACE(name);
        auto a = LoadAny(f);
        const bool fromP2 = a->FileFormat == gfP2000;
        const QString same = dir + QStringLiteral("/same%1").arg(n) + (fromP2 ? u".p83"_s : u".x83"_s);
        const QString other = dir + QStringLiteral("/other%1").arg(n) + (fromP2 ? u".x83"_s : u".p83"_s);
        ++n;

        WriteGaebFile(*a, same, wmSave);
        auto b = LoadAny(same);
        CompareOpts o;
        o.compareTotals = !HasTotalWithoutPrice(*a);
        // Without a length for every level, numeric parts lose their zeros (and a
        // P-file cannot place them at all).
        const bool covered = LensCoverTree(a->Items, a->Lens.size());
        o.oz = covered ? OZCheck::Exact : OZCheck::Numeric;
        ExpectSameDoc(*a, *b, o, "same form");
        if (fromP2 || covered) {
            EXPECT_EQ(a->Lens, b->Lens);
        } else {
            // A DA XML file declares the levels its tree uses beyond the tender's.
            EXPECT_TRUE(LensCoverTree(b->Items, b->Lens.size()));
        }
        if (fromP2) {
            EXPECT_EQ(P2Val(P2Child(P2Child(P2Child(P2Child(b->SourceTree.get(), u"GAEB"), u"Vergabe"), u"LV"), u"LVInfo"), u"Summe").isEmpty(), !a->HasPrices());
            ExpectSourceBlocksCarried(*a, *b, "same form");
        }

        WriteGaebFile(*a, other, wmSave);
        auto c = LoadAny(other);
        CompareOpts oo;
        oo.sameForm = false;
        // The P-file form has no alternative positions: they count again.
        oo.compareTotals = o.compareTotals && !HasAlternatives(*a);
        oo.compareDate = !fromP2 || IsDisplayDate(a->LVDatum) || a->LVDatum.isEmpty();
        // A P-file widens its breakdown to every level the tree uses.
        ExpectSameDoc(*a, *c, oo, "other form");
        if (!fromP2) {
            // The bid in the other form: every position once, by the tender's number.
            const QString bid = dir + QStringLiteral("/bid%1.P84").arg(n);
            WriteGaebFile(*a, bid, wmAngebot);
            EXPECT_EQ(OrderNumbers(*LoadAny(bid), true), OrderNumbers(*a, true));
            EXPECT_TRUE(Unique(OrderNumbers(*a, true)));
        }

        // And back again into the source form from the converted file.
        const QString again = dir + QStringLiteral("/again%1").arg(n) + (fromP2 ? u".p83"_s : u".x83"_s);
        WriteGaebFile(*c, again, wmSave);
        auto d = LoadAny(again);
        CompareOpts ob = o;
        ob.oz = OZCheck::Exact;
        ExpectSameDoc(*c, *d, ob, "converted and back");
    }
    EXPECT_GT(n, 20);
}

TEST(WriterRoundTrip, GeneratedDocumentsInBothForms)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    for (bool priced : {false, true}) {
        auto doc = SampleDoc(priced);
        // every kind of character a user may type
        doc->Items[0]->Children[0]->Kurztext = u"Fläche < 5 m² & \"gut\" – 10 % {a} \\b"_s;
        doc->Items[0]->Children[0]->Langtext = {TextPara(u"Zeile 1 mit € und ä"_s), TextPara(QString()),
                                                TextPara(u"fett"_s, {rsBold}), TextPara(u"Tab\tda"_s, {rsItalic, rsUnderline})};
        for (const char *ext : {"x83", "p83", "X86", "P81"}) {
            const QString f = dir + QStringLiteral("/gen%1.").arg(priced) + QString::fromLatin1(ext);
            WriteGaebFile(*doc, f, wmSave);
            auto back = LoadAny(f);
            CompareOpts o;
            o.sameForm = true;
            ExpectSameDoc(*doc, *back, o, ext);
            EXPECT_EQ(back->Lens, doc->Lens);
            std::vector<const TGaebItem *> items;
            CollectItems(back->Items, items);
            EXPECT_EQ(items[1]->Langtext.size(), 4u) << ext;
        }
    }
}

// Optional positions with total stay in the total when a DA XML LV is saved
// as a P-file; only the alternative positions, which the P-file form cannot
// mark, count again.
TEST(WriterRoundTrip, OptionalPositionsKeepTheirTotalInAPFile)
{
    const QString corpus = testsupport::corpusDir();
    if (corpus.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    auto a = OpenGaebFile(corpus + u"/official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-001.X86"_s);
    std::vector<const TGaebItem *> items;
    CollectItems(a->Items, items);
    long double alternatives = 0;
    int withTotal = 0;
    for (const TGaebItem *it : items) {
        double v = 0;
        if (it->Kind == gkPosition && it->Excluded && !it->PosLabel.isEmpty() && it->Bedarf.isEmpty() && it->PosTotal(v))
            alternatives += v;
        withTotal += SameTextAscii(it->BedarfRaw, u"WithTotal");
    }
    ASSERT_GT(withTotal, 0);
    const QString f = testsupport::tempDir() + u"/muster.p86"_s;
    WriteGaebFile(*a, f, wmSave);
    auto b = OpenGaebFile(f);
    EXPECT_NEAR(b->Total(), double((long double)a->Total() + alternatives), 0.01);
    std::vector<const TGaebItem *> after;
    CollectItems(b->Items, after);
    ASSERT_EQ(after.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (SameTextAscii(items[i]->BedarfRaw, u"WithTotal")) {
            EXPECT_EQ(after[i]->BedarfRaw, u"M"_s);
            EXPECT_FALSE(after[i]->Excluded);
        }
}

namespace {

// Paragraph texts and run styles, pictures as "#".
QStringList ParaDump(const TRichText &t)
{
    QStringList r;
    for (const TRichPara &p : t) {
        QString s;
        for (const TRun &run : p.Runs)
            s += u'<' + QString::number(run.Style.Contains(rsBold)) + QString::number(run.Style.Contains(rsItalic)) +
                 u'>' + run.Text;
        r << (p.IsImage() ? u"#"_s : s);
    }
    return r;
}

} // namespace

// A UTF-8 P-file saved as a (Windows-1252) P-file keeps every character of
// its RTF texts, short ones included: texts copied back unedited, notes and
// preliminary remarks copied whole, texts regenerated after an edit, and a
// text inside groups that change the reader's fallback count. Plain values
// keep theirs as character references.
TEST(WriterRoundTrip, Utf8PFileKeepsItsRtfTextsInAP83)
{
    FixedClock clock;
    const QString rtf = u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"_s;
    const QString source = u"#begin[GAEB]\n#begin[GAEBInfo]\n[Zeichensatz]UTF8[end]\n#end[GAEBInfo]\n"
                            "#begin[Vergabe]\n[DP]83[end]\n"
                            "#begin[ZusText]\n[Ueberschr]Ma\u00DFe \u2264 5\u202Fm[end]\n[Text]\n"_s +
                            rtf + u"\n\\pard Vorbemerkung: \u0141\u00F3d\u017A \u03A9 \u2265 5\u202Fm \u2212\u2010\u0085\u008D\\par\n}\n[end]\n"
                                  "#end[ZusText]\n"
                                  "#begin[LV]\n#begin[LVInfo]\n[Name]\u0141\u00F3d\u017A[end]\n"
                                  "#begin[LVGlied]\n[Typ]Position[end]\n[Laenge]4[end]\n#end[LVGlied]\n#end[LVInfo]\n"
                                  "#begin[Position]\n[OZ]  10[end]\n#begin[Beschreibung]\n"
                                  "[Kurztext]\u0141\u00F3d\u017A \u03A9 \u2265[end]\n[Langtext]\n"_s +
                            rtf +
                            u"\n\\pard Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144, "
                            "\u0391\u03B2\u03B3 \u03C9\\'e4 \u00E4 \\u8364? {\\b \u0141\u00F3d\u017A}\\par\n"
                            "\\pard {\\uc0 \u03A9}{\\uc2 \u03A9 x}\u03A9\\u937?\u03A9 \U0001F600\\par\n}\n[end]\n"
                            "#end[Beschreibung]\n#end[Position]\n"
                            "#begin[Position]\n[OZ]  20[end]\n#begin[Beschreibung]\n"
                            "[Kurztext]{\\rtf1\\ansi \u0141\u00F3d\u017A \u03A9 \u2265 b}[end]\n[Langtext]\n"_s +
                            rtf +
                            u"\n\\pard alt \u03A9\\par\n}\n[end]\n#end[Beschreibung]\n#end[Position]\n"
                            "#begin[Hinweis]\n#begin[Beschreibung]\n[Langtext]\n"_s +
                            rtf +
                            u"\n\\pard Hinweis \u03A3\u03C4\u03BF\u03AC\\par\n}\n[end]\n#end[Beschreibung]\n#end[Hinweis]\n"
                            "#end[LV]\n#end[Vergabe]\n#end[GAEB]\n"_s;
    const QString dir = testsupport::tempDir();
    const QString in = dir + u"/utf8.p83"_s;
    WriteAllBytes(in, source.toUtf8());
    auto a = OpenGaebFile(in);
    std::vector<TGaebItem *> items;
    for (auto &it : a->Items)
        items.push_back(it.get());
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[0]->Langtext.size(), 2u);
    EXPECT_EQ(items[0]->Langtext[1].PlainText(), u"\u03A9\u03A9 x\u03A9\u03A9\u03A9 \U0001F600"_s);
    // The second position's text is edited: it is generated from the model.
    items[1]->Langtext = {wtest::TextPara(u"neu \u03A9 \u0141"_s, {rsItalic})};
    items[1]->LangtextEdited = true;

    const QString out = dir + u"/saved.p83"_s;
    WriteGaebFile(*a, out, wmSave);
    const QByteArray bytes = ReadAllBytes(out);
    EXPECT_TRUE(bytes.contains("Za\\u380?\xF3\\u322?\\u263? g\\u281?\\u347?l\\u261? ja\\u378?\\u324?"));
    EXPECT_TRUE(bytes.contains("\\'e4 \xE4 \\u8364?")) << "representable characters stay as they were";
    EXPECT_TRUE(bytes.contains("{\\uc0 {\\uc1\\u937?}}{\\uc2 {\\uc1\\u937?} x}\\u937?"));
    EXPECT_TRUE(bytes.contains("\\u-10179?\\u-8704?"));
    EXPECT_TRUE(bytes.contains("5\\u8239?m \\u8722?\\u8208?\\u133?\x8D\\par")) << "no folded stand-ins, no \"?\" for controls";
    auto b = OpenGaebFile(out);
    EXPECT_EQ(ParaDump(b->Vorbemerkungen), ParaDump(a->Vorbemerkungen));
    ASSERT_EQ(b->Items.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ParaDump(b->Items[i]->Langtext), ParaDump(items[i]->Langtext)) << i;
    EXPECT_EQ(ParaDump(b->Items[0]->Langtext).join(u'|'),
              u"<00>Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144, \u0391\u03B2\u03B3 \u03C9\u00E4 "
              "\u00E4 \u20AC <10>\u0141\u00F3d\u017A|<00>\u03A9\u03A9 x\u03A9\u03A9\u03A9 \U0001F600"_s);
    // An RTF short text keeps its characters too, and so do plain values (a
    // plain short text, the LV name), as references.
    EXPECT_EQ(b->Items[1]->Kurztext, u"\u0141\u00F3d\u017A \u03A9 \u2265 b"_s);
    EXPECT_EQ(b->Items[1]->Kurztext, items[1]->Kurztext);
    EXPECT_EQ(b->Items[0]->Kurztext, u"\u0141\u00F3d\u017A \u03A9 \u2265"_s);
    EXPECT_EQ(b->LVName, u"\u0141\u00F3d\u017A"_s);
    EXPECT_TRUE(bytes.contains("[Kurztext]&#321;\xF3" "d&#378; &#937; &#8805;[end]"));

    // Saved again, the file is the same: the escapes are plain 7-bit RTF.
    const QString again = dir + u"/again.p83"_s;
    WriteGaebFile(*b, again, wmSave);
    EXPECT_EQ(ReadAllBytes(again), bytes);
}

// An order-number part of more digits than any integer holds is saved in
// both forms and as a bid: DA XML writes it as it stands, leading zeros
// included, the P-file keeps it as read, or pads it when the OZ was edited.
TEST(WriterRoundTrip, OrderNumberPartTooLongForANumber)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const QString in = dir + u"/long-oz.p83"_s;
    WriteAllBytes(in, "#begin[GAEB]\r\n#begin[Vergabe]\r\n[DP]83[end]\r\n#begin[LV]\r\n"
                      "#begin[LVBereich]\r\n[OZ]000000000000000000000000007[end]\r\n[Bez]Titel[end]\r\n"
                      "#begin[Position]\r\n[OZ]7 00012345678901234567890[end]\r\n[Menge]2,000[end]\r\n[EP]1,50[end]\r\n"
                      "#end[Position]\r\n#end[LVBereich]\r\n#end[LV]\r\n#end[Vergabe]\r\n#end[GAEB]\r\n");
    auto a = OpenGaebFile(in);
    TGaebItem *pos = a->Items.at(0)->Children.at(0).get();
    ASSERT_EQ(pos->OZ, u"7.00012345678901234567890"_s);

    for (const char *ext : {"x83", "X84"}) {
        const QString f = dir + u"/long-oz."_s + QLatin1StringView(ext);
        ASSERT_NO_THROW(WriteGaebFile(*a, f, ext[0] == 'X' ? wmAngebot : wmSave)) << ext;
        const QByteArray xml = ReadAllBytes(f);
        EXPECT_TRUE(xml.contains("RNoPart=\"000000000000000000000000007\"")) << ext;
        EXPECT_TRUE(xml.contains("RNoPart=\"00012345678901234567890\"")) << ext;
        auto b = OpenGaebFile(f);
        EXPECT_EQ(b->Items.at(0)->OZ, a->Items.at(0)->OZ) << ext;
        // DA XML nests the position's part under its section's
        EXPECT_EQ(b->Items.at(0)->Children.at(0)->OZ, u"000000000000000000000000007.00012345678901234567890"_s) << ext;
    }

    const QString p = dir + u"/long-oz-saved.p83"_s;
    ASSERT_NO_THROW(WriteGaebFile(*a, p, wmSave));
    EXPECT_EQ(OpenGaebFile(p)->Items.at(0)->Children.at(0)->OZ, pos->OZ);
    // Edited, the order number is padded to the document's lengths.
    a->Lens = {2, 23};
    pos->OZRaw.clear();
    ASSERT_NO_THROW(WriteGaebFile(*a, p, wmSave));
    EXPECT_TRUE(ReadAllBytes(p).contains("[OZ] 7   12345678901234567890[end]")) << ReadAllBytes(p).toStdString();
}

namespace {

// Characters no Windows-1252 byte reads back as: some outside the code page,
// the stand-ins a P-file used to fold to, and one beyond U+FFFF.
const QString NoByte = u"\u2264 \u03A9 \u0141 5\u2212x 5\u202Fm \U0001F600"_s;

} // namespace

// An LV read from DA XML, saved as a P-file and reopened, keeps those
// characters in every text the P-file writer writes from the model: names,
// the award number, the client's address, the bidder's, section titles,
// short texts, units, and long texts regenerated after an edit.
TEST(WriterRoundTrip, DaXmlTextsKeepEveryCharacterInAP83)
{
    FixedClock clock;
    const QString t = NoByte;
    const QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                        "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\"><PrjInfo><NamePrj>%1</NamePrj></PrjInfo>"
                        "<Award><DP>83</DP><OWN><Address><Name1>%1</Name1><Street>Weg 1</Street></Address>"
                        "<AwardNo>%1</AwardNo></OWN><BoQ ID=\"B1\"><BoQInfo><Name>%1</Name><LblBoQ>%1</LblBoQ><Date>2025-01-15</Date>"
                        "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
                        "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn></BoQInfo><BoQBody>"
                        "<BoQCtgy ID=\"C1\" RNoPart=\"01\"><LblTx><p><span>%1</span></p></LblTx><BoQBody><Itemlist>"
                        "<Item ID=\"I1\" RNoPart=\"0010\"><Qty>2.000</Qty><QU>%1</QU><UP>1.50</UP><Description><CompleteText>"
                        "<DetailTxt><Text><p><span>alt</span></p></Text></DetailTxt>"
                        "<OutlineText><OutlTxt><TextOutlTxt><p><span>%1</span></p></TextOutlTxt></OutlTxt></OutlineText>"
                        "</CompleteText></Description></Item>"
                        "<Remark ID=\"R1\"><Description><CompleteText><DetailTxt><Text><p><span>%1</span></p></Text></DetailTxt>"
                        "<OutlineText><OutlTxt><TextOutlTxt><p><span>%1</span></p></TextOutlTxt></OutlTxt></OutlineText>"
                        "</CompleteText></Description></Remark>"
                        "</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQ></Award></GAEB>\r\n"_s.arg(t);
    const QString dir = testsupport::tempDir();
    WriteAllBytes(dir + u"/chars.x83"_s, xml.toUtf8());
    auto a = OpenGaebFile(dir + u"/chars.x83"_s);
    a->BieterName1 = t;
    a->BieterOrt = t;
    TGaebItem *pos = a->Items.at(0)->Children.at(0).get();
    ASSERT_EQ(pos->Kurztext, t);
    ASSERT_EQ(a->AGAdresse.value(0), t);
    pos->Langtext = {TextPara(t), TextPara(u"fett "_s + t, {rsBold})};
    pos->LangtextEdited = true;

    const QString p83 = dir + u"/chars.p83"_s;
    WriteGaebFile(*a, p83, wmSave);
    const QByteArray bytes = ReadAllBytes(p83);
    EXPECT_TRUE(bytes.contains("[Name]&#8804; &#937; &#321; 5&#8722;x 5&#8239;m &#128512;[end]")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\\u8804? \\u937? \\u321? 5\\u8722?x 5\\u8239?m \\u-10179?\\u-8704?")) << bytes.toStdString();

    auto b = OpenGaebFile(p83);
    ExpectSameDoc(*a, *b, CompareOpts{.sameForm = false}, "saved as P83");
    EXPECT_EQ(b->PrjName, t);
    EXPECT_EQ(b->LVBez, t);
    EXPECT_EQ(b->VergNr, t);
    EXPECT_EQ(b->AGAdresse.value(0), t);
    const TGaebItem *back = b->Items.at(0)->Children.at(0).get();
    EXPECT_EQ(b->Items.at(0)->Kurztext, t);
    EXPECT_EQ(back->Kurztext, t);
    EXPECT_EQ(back->ME, t);
    EXPECT_EQ(ParaDump(back->Langtext), ParaDump(pos->Langtext));
    EXPECT_EQ(b->Items.at(0)->Children.at(1)->Kurztext, t);
    // The reader does not take the bidder's address from a P-file: the written values decode to it.
    const TP2Node *an = P2Child(P2Child(P2Child(P2Child(b->SourceTree.get(), u"GAEB"), u"Vergabe"), u"AN"), u"Adresse");
    EXPECT_EQ(DecodeEntities(P2Val(an, u"Name1")), t);
    EXPECT_EQ(DecodeEntities(P2Val(an, u"Ort")), t);

    // The bid carries the names, section titles and units the same way.
    const QString p84 = dir + u"/chars.p84"_s;
    WriteGaebFile(*a, p84, wmAngebot);
    auto bid = OpenGaebFile(p84);
    EXPECT_EQ(bid->LVName, t);
    EXPECT_EQ(bid->Items.at(0)->Kurztext, t);
    EXPECT_EQ(bid->Items.at(0)->Children.at(0)->ME, t);

    // Saved again from the P-file, the texts are copied back and the file stays the same.
    b->BieterName1 = b->BieterOrt = t;
    const QString again = dir + u"/again.p83"_s;
    WriteGaebFile(*b, again, wmSave);
    EXPECT_EQ(ReadAllBytes(again), bytes);
}

// Every UTF-16 code unit from "!" on, in the plain values and a long text of
// a P-file, comes back: each as its own byte where one reads back as it,
// else as a reference (a lone surrogate half as its own).
TEST(WriterRoundTrip, EveryCodeUnitComesBackFromAP83)
{
    FixedClock clock;
    QString all;
    for (int u = 0x21; u <= 0xFFFF; ++u)
        all += QChar(char16_t(u));
    all += u"\U0001F600\U0010FFFF"_s;
    auto doc = SampleDoc(false);
    doc->LVName = all;
    doc->AGAdresse = {all};
    TGaebItem *pos = doc->Items.at(0)->Children.at(0).get();
    pos->Kurztext = pos->KurztextOrig = all;
    pos->ME = all;
    pos->Langtext = {TextPara(all)};
    const QString f = testsupport::tempDir() + u"/all.p83"_s;
    WriteGaebFile(*doc, f, wmSave);
    auto b = OpenGaebFile(f);
    EXPECT_TRUE(SameText(b->LVName, all));
    EXPECT_TRUE(SameText(b->AGAdresse.value(0), all));
    const TGaebItem *back = b->Items.at(0)->Children.at(0).get();
    EXPECT_TRUE(SameText(back->Kurztext, all));
    EXPECT_TRUE(SameText(back->ME, all));
    ASSERT_EQ(back->Langtext.size(), 1u);
    EXPECT_TRUE(SameText(back->Langtext[0].PlainText(), all));
}

// An order number is a row of fixed-width parts: a character without a byte
// keeps the encoding's "?", since a reference would shift the parts after it.
TEST(WriterRoundTrip, OrderNumberKeepsItsWidthInAP83)
{
    FixedClock clock;
    auto doc = SampleDoc(false);
    TGaebItem *pos = doc->Items.at(0)->Children.at(0).get();
    pos->OZ = u"\u03A91.0010"_s;
    const QString f = testsupport::tempDir() + u"/oz.p83"_s;
    WriteGaebFile(*doc, f, wmSave);
    EXPECT_TRUE(ReadAllBytes(f).contains("[OZ]?1  10[end]"));
    EXPECT_EQ(OpenGaebFile(f)->Items.at(0)->Children.at(0)->OZ, u"?1.0010"_s);
}

namespace {

// The bytes of a P-file laid out as the writer lays it out, LF as CR LF and
// "{8D}" as the byte 0x8D.
QByteArray FileBytes(const char *text)
{
    QByteArray b(text);
    b.replace("\n", "\r\n");
    for (const char *hex : {"81", "8D", "8F", "90", "9D"})
        b.replace(QByteArray("{") + hex + "}", QByteArray(1, char(QByteArray(hex).toInt(nullptr, 16))));
    return b;
}

// The file without its time line, whose separator follows the user's locale.
QByteArray WithoutTime(QByteArray b)
{
    const qsizetype at = b.indexOf("[Uhrzeit]");
    return at < 0 ? b : b.remove(at, b.indexOf('\n', at) + 1 - at);
}

} // namespace

// A Windows-1252 P-file holding the five bytes that code page leaves
// undefined (as a file in code page 1250 that calls itself ANSI does for
// Ť, Ź and ť) is saved unchanged byte for byte: in plain and RTF short texts,
// a long text, names, order numbers, a unit and keys the writer does not know.
// Edited texts, written from the model, keep the characters too.
TEST(WriterRoundTrip, WindowsFileKeepsItsUndefinedBytes)
{
    FixedClock clock;
    const QByteArray file = FileBytes(R"(#begin[GAEB]
  #begin[GAEBInfo]
    [Version]1.1[end]
    [VersMon]11[end]
    [VersJahr]2000[end]
    [Datum]07.03.2025[end]
    [Uhrzeit]09:05[end]
    [ProgSystem]Tarvik Editor[end]
    [ProgName]Tarvik Editor 1.0[end]
    [Zeichensatz]ANSI[end]
  #end[GAEBInfo]
  #begin[PrjInfo]
    [Name]Most {8D}atra{9D}[end]
    [Bez][end]
    [Wae]EUR[end]
    [WaeBez]Euro[end]
    [Kennung]{81}{8D}{8F}{90}{9D}[end]
  #end[PrjInfo]
  #begin[Vergabe]
    [DP]83[end]
    #begin[VergabeInfo]
      [Wae]EUR[end]
      [WaeBez]Euro[end]
    #end[VergabeInfo]
    #begin[LV]
      #begin[LVInfo]
        [Name]{8F}ilina[end]
        [Bez][end]
        [KurzLang]1[end]
        #begin[LVGlied]
          [Typ]LVStufe[end]
          [Laenge]2[end]
        #end[LVGlied]
        #begin[LVGlied]
          [Typ]Position[end]
          [Laenge]4[end]
        #end[LVGlied]
      #end[LVInfo]
      #begin[LVBereich]
        [OZ]{8D}1[end]
        [Bez]Z{90}klad{9D}[end]
        #begin[Position]
          [OZ]{8D}1{81}{90}10[end]
          [Menge]2,000[end]
          [ME]m{9D}[end]
          [Stichwort]{81}{8D}{8F}{90}{9D}[end]
          #begin[Beschreibung]
            [Langtext]
            {\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}
            \pard {8D}e{9D}ez {\b {8F}}{81}{90}\par
            }
            [end]
            [Kurztext]{\rtf1\ansi {8D}e{9D}ez {\b {8F}}{81}{90}}[end]
          #end[Beschreibung]
        #end[Position]
        #begin[Position]
          [OZ]{8D}1  20[end]
          [Menge]1,000[end]
          #begin[Beschreibung]
            [Kurztext]Text {81}{8D}{8F}{90}{9D}[end]
          #end[Beschreibung]
        #end[Position]
      #end[LVBereich]
    #end[LV]
  #end[Vergabe]
#end[GAEB]
)");
    const QString dir = testsupport::tempDir();
    const QString in = dir + u"/cp1250.p83"_s;
    WriteAllBytes(in, file);
    auto a = OpenGaebFile(in);
    EXPECT_EQ(a->PrjName, u"Most \u008Datra\u009D"_s);
    EXPECT_EQ(a->LVName, u"\u008Filina"_s);
    const TGaebItem *pos = a->Items.at(0)->Children.at(0).get();
    EXPECT_EQ(pos->OZ, u"\u008D1.\u0081\u009010"_s);
    EXPECT_EQ(pos->Kurztext, u"\u008De\u009Dez \u008F\u0081\u0090"_s);
    EXPECT_EQ(pos->ME, u"m\u009D"_s);

    const QString out = dir + u"/saved.p83"_s;
    WriteGaebFile(*a, out, wmSave);
    EXPECT_EQ(WithoutTime(ReadAllBytes(out)), WithoutTime(file));

    // Edited, the texts go out from the model: the same bytes in the plain
    // short text, escapes in the regenerated long text, the same characters back.
    TGaebItem *second = a->Items.at(0)->Children.at(1).get();
    second->Kurztext += u" neu"_s;
    TGaebItem *first = a->Items.at(0)->Children.at(0).get();
    first->Langtext.push_back(TextPara(u"\u0081\u008D\u008F\u0090\u009D"_s));
    first->LangtextEdited = true;
    WriteGaebFile(*a, out, wmSave);
    EXPECT_TRUE(ReadAllBytes(out).contains(FileBytes("[Kurztext]Text {81}{8D}{8F}{90}{9D} neu[end]")));
    auto b = OpenGaebFile(out);
    EXPECT_EQ(b->Items.at(0)->Children.at(1)->Kurztext, second->Kurztext);
    EXPECT_EQ(ParaDump(b->Items.at(0)->Children.at(0)->Langtext), ParaDump(first->Langtext));
}
