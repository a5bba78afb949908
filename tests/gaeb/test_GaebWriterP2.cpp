// The GAEB 2000 writer: file layout, prices and totals by mode, values from
// the model and from the source block tree, notes, and the bid.
#include "GaebP2000.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

// Each call gets its own TP2Writer and returns the whole P-file as one string. The tests either
// compare that string as text or parse it back with ParseP2Tree.
QString Write(const TGaebDoc &doc, TGaebWriteMode mode)
{
    TP2Writer w;
    return w.Execute(doc, mode);
}

// Walks down one named child per entry, in order, each step starting from the last result. For
// example, {u"LV", u"LVInfo"} from the Vergabe block reaches its LVInfo. An empty list returns n
// itself.
const TP2Node *Path(const TP2Node *n, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *name : names)
        n = P2Child(n, QStringView(name));
    return n;
}

// Collects the direct children whose name equals name exactly, in file order. A null n gives an
// empty list, so size checks fail cleanly instead of crashing.
std::vector<const TP2Node *> Blocks(const TP2Node *n, QStringView name)
{
    std::vector<const TP2Node *> r;
    if (n)
        for (const auto &c : n->Children)
            if (c->Name == name)
                r.push_back(c.get());
    return r;
}

// Copies the block's key/value pairs in written order. A null block gives an empty list, so
// comparing a missing block fails on content.
std::vector<std::pair<QString, QString>> Keys(const TP2Node *n)
{
    return n ? n->Keys : std::vector<std::pair<QString, QString>>{};
}

using KV = std::vector<std::pair<QString, QString>>;

// A document read from a P-file, made by hand: source tree plus items pointing into it.
struct P2SourceDoc
{
    // The document holds the parsed source tree, and test items point into it through Source.
    TGaebDoc doc;
    // Marks the document as read from a P-file and hands the parsed tree's ownership over from
    // unique_ptr to the document's shared_ptr. Items must be added afterwards by the caller.
    P2SourceDoc(const QString &text)
    {
        doc.FileFormat = gfP2000;
        doc.SourceTree = std::shared_ptr<TP2Node>(ParseP2Tree(text).release());
    }
};

} // namespace

TEST(WriterP2, LayoutOfAGeneratedDocument)
{
    // Keeps the clock fixed, so the header's Datum reads 07.03.2025 in every run.
    FixedClock clock;
    auto doc = SampleDoc(true);
    doc->BieterName1 = u"Bau & Söhne"_s;
    doc->BieterOrt = u"Ort"_s;
    const QString text = Write(*doc, wmSave);
    // The prefix stops at the hour because the separator after it follows the user's locale.
    EXPECT_TRUE(text.startsWith(u"#begin[GAEB]\r\n  #begin[GAEBInfo]\r\n    [Version]1.1[end]\r\n    [VersMon]11[end]\r\n    [VersJahr]2000[end]\r\n    [Datum]07.03.2025[end]\r\n    [Uhrzeit]09"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"#end[GAEB]\r\n"_s));

    auto root = ParseP2Tree(text);
    const TP2Node *g = root->Child(u"GAEB");
    ASSERT_TRUE(g);
    // Zeichensatz ANSI is the last key of GAEBInfo.
    EXPECT_EQ(Keys(g->Child(u"GAEBInfo")).back(), (std::pair{u"Zeichensatz"_s, u"ANSI"_s}));
    EXPECT_EQ(P2Val(g->Child(u"GAEBInfo"), u"ProgName"), u"Tarvik Editor 1.0"_s);
    // Only the ampersand becomes the reference &#38;; the "<" is written as it stands.
    EXPECT_EQ(Keys(g->Child(u"PrjInfo")), (KV{{u"Name"_s, u"Neubau &#38; Co <1>"_s}, {u"Bez"_s, u"Projekt"_s},
                                               {u"Wae"_s, u"EUR"_s}, {u"WaeBez"_s, u"Euro"_s}}));
    const TP2Node *v = g->Child(u"Vergabe");
    EXPECT_EQ(P2Val(v, u"DP"), u"83"_s);
    std::vector<QString> names;
    for (const auto &c : v->Children)
        names.push_back(c->Name);
    // The Vergabe children come in a fixed order: AG and ZusText before AN, and LV last.
    EXPECT_EQ(names, (std::vector<QString>{u"VergabeInfo"_s, u"AG"_s, u"ZusText"_s, u"AN"_s, u"LV"_s}));
    EXPECT_EQ(Keys(v->Child(u"AG")), (KV{{u"VergNr"_s, u"V-42"_s}}));
    EXPECT_EQ(P2Val(Path(v, {u"AG", u"Adresse"}), u"Name4"), u"12345 Musterhausen"_s);
    EXPECT_EQ(P2Val(v->Child(u"ZusText"), u"Text"), ParasToRtf(doc->Vorbemerkungen));
    EXPECT_EQ(Keys(Path(v, {u"AN", u"Adresse"})), (KV{{u"Name1"_s, u"Bau &#38; Söhne"_s}, {u"Ort"_s, u"Ort"_s}}));

    const TP2Node *info = Path(v, {u"LV", u"LVInfo"});
    // Summe 186,56 plus 19 % USt gives 186,56 × 1,19 = 222,0064, written as SummeBrutto 222,01,
    // with a decimal comma.
    EXPECT_EQ(Keys(info), (KV{{u"Name"_s, u"LV 1"_s}, {u"Bez"_s, u"Rohbau &#38; Ausbau"_s}, {u"Datum"_s, u"15.01.2025"_s},
                              {u"KurzLang"_s, u"1"_s}, {u"Summe"_s, u"186,56"_s}, {u"USt"_s, u"19,00"_s},
                              {u"SummeBrutto"_s, u"222,01"_s}}));
    // One LVGlied per breakdown level: a 2-wide title level, a 4-wide position level and a 1-wide
    // index.
    const auto glieder = Blocks(info, u"LVGlied");
    ASSERT_EQ(glieder.size(), 3u);
    EXPECT_EQ(Keys(glieder[0]), (KV{{u"Typ"_s, u"LVStufe"_s}, {u"Bez"_s, u"Titel"_s}, {u"Laenge"_s, u"2"_s}}));
    EXPECT_EQ(Keys(glieder[1]), (KV{{u"Typ"_s, u"Position"_s}, {u"Laenge"_s, u"4"_s}}));
    EXPECT_EQ(Keys(glieder[2]), (KV{{u"Typ"_s, u"Index"_s}, {u"Laenge"_s, u"1"_s}}));

    const TP2Node *lv = Path(v, {u"LV"});
    const TP2Node *b = lv->Child(u"LVBereich");
    EXPECT_EQ(Keys(b), (KV{{u"OZ"_s, u" 1"_s}, {u"Bez"_s, u"Erdarbeiten"_s}, {u"Summe"_s, u"186,56"_s}}));
    const auto pos = Blocks(b, u"Position");
    ASSERT_EQ(pos.size(), 2u);
    // The OZ glues the padded parts without a separator: " 1" (2 wide) and "  10" (4 wide). GB is
    // 12,500 × 10,125 = 126,5625, rounded to 126,56.
    EXPECT_EQ(Keys(pos[0]), (KV{{u"OZ"_s, u" 1  10"_s}, {u"Menge"_s, u"12,500"_s}, {u"ME"_s, u"m3"_s},
                                {u"EP"_s, u"10,125"_s}, {u"GB"_s, u"126,56"_s}}));
    EXPECT_EQ(Keys(pos[0]->Child(u"Beschreibung")), (KV{{u"Langtext"_s, ParasToRtf(doc->Items[0]->Children[0]->Langtext)},
                                                        {u"Kurztext"_s, u"Boden lösen"_s}}));
    EXPECT_EQ(P2Val(pos[1], u"Bedarf"), u"M"_s);
    const TP2Node *hinweis = lv->Child(u"Hinweis");
    EXPECT_EQ(Keys(hinweis->Child(u"Beschreibung")), (KV{{u"Langtext"_s, ParasToRtf(doc->Items[1]->Langtext)},
                                                         {u"Kurztext"_s, u"Hinweis"_s}}));
    // Only positions lying directly under LV are counted here, not those inside the section.
    const auto top = Blocks(lv, u"Position");
    ASSERT_EQ(top.size(), 1u);
    // index after the padded position part; excluded: no GB
    EXPECT_EQ(Keys(top[0]), (KV{{u"OZ"_s, u"    10a"_s}, {u"Menge"_s, u"1,000"_s}, {u"ME"_s, u"St"_s},
                                {u"Bedarf"_s, u"E"_s}, {u"EP"_s, u"99,99"_s}}));
}

TEST(WriterP2, Bid)
{
    FixedClock clock;
    // Unpriced sample, so the bid carries no prices from the model.
    auto doc = SampleDoc(false);
    doc->Items[2]->GP = 12.5; // excluded position with a total
    doc->Items[2]->HasGP = true;
    doc->Items[0]->Children[1]->GP = 40; // a total known only as GP counts in the bid
    doc->Items[0]->Children[1]->HasGP = true;
    const QString text = Write(*doc, wmAngebot);
    auto root = ParseP2Tree(text);
    const TP2Node *v = Path(root.get(), {u"GAEB", u"Vergabe"});
    // A bid is written with DP 84, a saved LV with 83.
    EXPECT_EQ(P2Val(v, u"DP"), u"84"_s);
    std::vector<QString> names;
    for (const auto &c : v->Children)
        names.push_back(c->Name);
    // The bid leaves out AG and ZusText.
    EXPECT_EQ(names, (std::vector<QString>{u"VergabeInfo"_s, u"AN"_s, u"LV"_s}));
    EXPECT_TRUE(Path(v, {u"AN", u"Adresse"}));
    // The AN address block is written even when it holds no keys.
    EXPECT_TRUE(Path(v, {u"AN", u"Adresse"})->Keys.empty());
    const TP2Node *lv = v->Child(u"LV");
    // KurzLang is 2 in the bid, while the saved sample writes 1.
    EXPECT_EQ(P2Val(lv->Child(u"LVInfo"), u"KurzLang"), u"2"_s);
    // Only the 40 known as GP counts. The excluded position's 12,5 stays out, and 40 × 1,19 gives
    // SummeBrutto 47,60.
    EXPECT_EQ(P2Val(lv->Child(u"LVInfo"), u"Summe"), u"40,00"_s);
    EXPECT_EQ(P2Val(lv->Child(u"LVInfo"), u"SummeBrutto"), u"47,60"_s);
    EXPECT_FALSE(lv->Child(u"Hinweis"));
    const TP2Node *b = lv->Child(u"LVBereich");
    EXPECT_EQ(Keys(b), (KV{{u"OZ"_s, u" 1"_s}, {u"Bez"_s, u"Erdarbeiten"_s}, {u"Summe"_s, u"40,00"_s}}));
    const auto pos = Blocks(b, u"Position");
    ASSERT_EQ(pos.size(), 2u);
    // Without prices, only OZ and ME remain; Menge is not written in the bid.
    EXPECT_EQ(Keys(pos[0]), (KV{{u"OZ"_s, u" 1  10"_s}, {u"ME"_s, u"m3"_s}}));
    EXPECT_EQ(Keys(pos[1]), (KV{{u"OZ"_s, u" 1  20"_s}, {u"ME"_s, u"t"_s}, {u"Bedarf"_s, u"M"_s}, {u"GB"_s, u"40,00"_s}}));
    // A bid carries no descriptions at all.
    EXPECT_FALSE(text.contains(u"Beschreibung"_s));
    EXPECT_EQ(Keys(lv->Child(u"Position")), (KV{{u"OZ"_s, u"    10a"_s}, {u"ME"_s, u"St"_s}, {u"Bedarf"_s, u"E"_s}}));

    // a stored section OZ loses its trailing blanks in the bid only
    doc->Items[0]->OZRaw = u" 1    "_s;
    // In the bid the stored " 1    " is trimmed to " 1"; saved, it stays as read.
    EXPECT_EQ(P2Val(Path(ParseP2Tree(Write(*doc, wmAngebot)).get(), {u"GAEB", u"Vergabe", u"LV", u"LVBereich"}), u"OZ"), u" 1"_s);
    EXPECT_EQ(P2Val(Path(ParseP2Tree(Write(*doc, wmSave)).get(), {u"GAEB", u"Vergabe", u"LV", u"LVBereich"}), u"OZ"), u" 1    "_s);
}

TEST(WriterP2, SectionTitleReadFromBezTxGoesBackThere)
{
    FixedClock clock;
    // The section's title sits in BEZTX rather than Bez, next to an ENTF key.
    auto root = ParseP2Tree(u"#begin[GAEB]\r\n#begin[Vergabe]\r\n#begin[LV]\r\n#begin[LVBereich]\r\n[OZ]1[end]\r\n"
                            "[BEZTX]Kabel &#38; Leitungen[end]\r\n[ENTF]N[end]\r\n#end[LVBereich]\r\n#end[LV]\r\n"
                            "#end[Vergabe]\r\n#end[GAEB]\r\n"_s);
    TP2Builder builder;
    std::unique_ptr<TGaebDoc> doc = builder.Build(root.get());
    // The tree is attached only after Build, so Source pointers set by the builder point into the
    // tree the writer reads.
    doc->SourceTree = std::shared_ptr<TP2Node>(root.release());
    ASSERT_EQ(doc->Items.size(), 1u);
    TGaebItem &sec = *doc->Items[0];
    // Writes in the given mode, checks that the short text reads back unchanged, and returns the
    // written section's keys.
    const auto section = [&](TGaebWriteMode mode) {
        const QString text = Write(*doc, mode);
        auto written = ParseP2Tree(text);
        TP2Builder reader;
        EXPECT_EQ(reader.Build(written.get())->Items.at(0)->Kurztext, sec.Kurztext) << "read back";
        return Keys(Path(written.get(), {u"GAEB", u"Vergabe", u"LV", u"LVBereich"}));
    };
    struct Case { const char *title; const char *stored; };
    const Case cases[] = {
        {"Kabel & Leitungen", "Kabel &#38; Leitungen"}, // as read: the source text
        {"Kabel & Rohre", "Kabel &#38; Rohre"},         // changed: the new title, escaped
    };
    for (const Case &c : cases) {
        sec.Kurztext = QString::fromUtf8(c.title);
        const QString stored = QString::fromUtf8(c.stored);
        // Saved, the title stays in the one key it came from; the bid names it in Bez.
        EXPECT_EQ(section(wmSave), (KV{{u"OZ"_s, u"1"_s}, {u"Bez"_s, QString()}, {u"BEZTX"_s, stored}, {u"ENTF"_s, u"N"_s}}));
        // In the bid the title moves into Bez and the source's own keys drop out. An empty section
        // totals 0,00.
        EXPECT_EQ(section(wmAngebot), (KV{{u"OZ"_s, u"1"_s}, {u"Bez"_s, stored}, {u"Summe"_s, u"0,00"_s}}));
    }
}

TEST(WriterP2, HeaderRules)
{
    FixedClock clock;
    struct Case { const char16_t *cur; const char16_t *wae; bool waeBez; };
    // Empty currency becomes EUR with WaeBez. "eur" stays lower case but still gets WaeBez. CHF
    // gets no WaeBez.
    const Case cases[] = {{u"", u"EUR", true}, {u"eur", u"eur", true}, {u"CHF", u"CHF", false}};
    for (const Case &c : cases) {
        TGaebDoc doc;
        doc.Waehrung = QString::fromUtf16(c.cur);
        auto root = ParseP2Tree(Write(doc, wmSave));
        const TP2Node *prj = Path(root.get(), {u"GAEB", u"PrjInfo"});
        EXPECT_EQ(P2Val(prj, u"Wae"), QString::fromUtf16(c.wae));
        EXPECT_EQ(prj->Has(u"WaeBez"), c.waeBez);
        EXPECT_EQ(Path(root.get(), {u"GAEB", u"Vergabe", u"VergabeInfo"})->Has(u"WaeBez"), c.waeBez);
        EXPECT_EQ(P2Val(Path(root.get(), {u"GAEB", u"Vergabe"}), u"DP"), u"83"_s);
        // Without any bidder field the saved file has no AN block.
        EXPECT_FALSE(Path(root.get(), {u"GAEB", u"Vergabe", u"AN"}));
        // An empty document has no prices, so LVInfo carries no Summe.
        EXPECT_FALSE(Path(root.get(), {u"GAEB", u"Vergabe", u"LV", u"LVInfo"})->Has(u"Summe"));
    }
    TGaebDoc six;
    six.AGAdresse = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
    six.BieterPLZ = u"12345"_s; // any bidder field makes an AN block in the P-file
    auto root = ParseP2Tree(Write(six, wmSave));
    // Six address lines are given, but only four Adresse keys are written.
    EXPECT_EQ(Keys(Path(root.get(), {u"GAEB", u"Vergabe", u"AG", u"Adresse"})).size(), 4u);
    EXPECT_TRUE(Path(root.get(), {u"GAEB", u"Vergabe", u"AN"}));
}

TEST(WriterP2, BedarfFromDaXmlValues)
{
    FixedClock clock;
    TGaebDoc doc;
    // As read from DA XML, BedarfRaw holds the XML words, which the writer maps to P-file letters.
    doc.FileFormat = gfXml;
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"WithTotal", u"M"}, {u"withtotal", u"M"}, {u"WithoutTotal", u"E"}, {u"WITHOUTTOTAL", u"E"}, {u"Yes", u"Yes"}, {u"", nullptr}};
    for (const auto &[in, out] : cases) {
        TGaebItem *p = Add(doc, nullptr, gkPosition, u"1"_s, QString());
        p->BedarfRaw = QString::fromUtf16(in);
    }
    auto root = ParseP2Tree(Write(doc, wmSave));
    const auto pos = Blocks(Path(root.get(), {u"GAEB", u"Vergabe", u"LV"}), u"Position");
    ASSERT_EQ(pos.size(), std::size(cases));
    // Cases pair with positions by index, since the positions are written in the order they were
    // added.
    for (size_t i = 0; i < pos.size(); ++i) {
        EXPECT_EQ(pos[i]->Has(u"Bedarf"), cases[i].second != nullptr);
        if (cases[i].second) {
            EXPECT_EQ(P2Val(pos[i], u"Bedarf"), QString::fromUtf16(cases[i].second));
        }
    }
}

TEST(WriterP2, SourceKeysAndBlocksAreCarriedOver)
{
    FixedClock clock;
    P2SourceDoc s(uR"(#begin[GAEB]
#begin[GAEBInfo]
[Version]1.2[end]
#end[GAEBInfo]
#begin[PrjInfo]
[Name]P[end]
[Extra]x &#38; y[end]
#begin[Sub]
[K]v[end]
#end[Sub]
#end[PrjInfo]
#begin[Vergabe]
[DP]81[end]
[Other]dropped[end]
#begin[VergabeInfo]
[Wae]EUR[end]
[Mehr]1[end]
#end[VergabeInfo]
#begin[AG]
[VergNr]7[end]
#end[AG]
#begin[AN]
[Name1]old bidder[end]
#end[AN]
#begin[Eigen]
[A]b[end]
#end[Eigen]
#begin[LV]
#begin[LVInfo]
[Name]L[end]
[KurzLang]0[end]
[Summe]1,00[end]
[Frei]f[end]
#begin[LVGlied]
[Typ]Position[end]
[Laenge]4[end]
#end[LVGlied]
#end[LVInfo]
#begin[Position]
[OZ]  10[end]
[Menge]5,000[end]
[ME]m[end]
[EP]1,00[end]
[GB]5,00[end]
[Stl]9[end]
#begin[Beschreibung]
[Kurztext]Kurz[end]
[Langtext]Lang[end]
[Zusatz]z[end]
#begin[Bild]
[Daten]d[end]
#end[Bild]
#end[Beschreibung]
#begin[Kosten]
[KG]300[end]
#end[Kosten]
#end[Position]
#begin[Hinweis]
#begin[Beschreibung]
[Langtext]Note[end]
#end[Beschreibung]
[Eigen]e[end]
#end[Hinweis]
#begin[ZusText]
[Ueberschr]U[end]
[Text]T[end]
#end[ZusText]
#end[LV]
#end[Vergabe]
#end[GAEB]
)"_s);
    TGaebDoc &doc = s.doc;
    // One level only: positions with 4-wide OZs.
    doc.Lens = {4};
    const TP2Node *lv = Path(doc.SourceTree.get(), {u"GAEB", u"Vergabe", u"LV"});
    // The item mirrors the source Position, but its quantity is gone and its unit price is 2.
    TGaebItem *p = Add(doc, nullptr, gkPosition, u"0010"_s, u"Kurz"_s);
    p->Source = lv->Child(u"Position");
    p->OZRaw = u"  10"_s;
    p->KurztextRaw = u"Kurz"_s;
    p->LangtextRaw = u"Lang"_s;
    p->Langtext = {TextPara(u"Lang"_s)};
    p->ME = u"m"_s;
    p->EP = 2;
    p->HasEP = true; // the price was entered, the quantity removed
    // The note's raw long text equals the source's, and it is not edited, so the block is copied
    // whole.
    TGaebItem *h = Add(doc, nullptr, gkHinweis, QString(), QString());
    h->Source = lv->Child(u"Hinweis");
    h->LangtextRaw = u"Note"_s;
    TGaebItem *z = Add(doc, nullptr, gkHinweis, QString(), QString());
    z->Source = lv->Child(u"ZusText");
    z->LangtextRaw = u"T"_s;
    z->Langtext = {TextPara(u"Neu"_s)};
    // The ZusText note's long text is edited, so its Text is regenerated from the model.
    z->LangtextEdited = true;

    auto root = ParseP2Tree(Write(doc, wmSave));
    const TP2Node *g = root->Child(u"GAEB");
    // Name and Bez come from the empty model, and Wae/WaeBez are generated. The unknown Extra key
    // follows verbatim, already escaped.
    EXPECT_EQ(Keys(g->Child(u"PrjInfo")), (KV{{u"Name"_s, QString()}, {u"Bez"_s, QString()}, {u"Wae"_s, u"EUR"_s},
                                              {u"WaeBez"_s, u"Euro"_s}, {u"Extra"_s, u"x &#38; y"_s}}));
    // Sub-blocks of PrjInfo are not carried over.
    EXPECT_FALSE(Path(g, {u"PrjInfo", u"Sub"}));
    const TP2Node *v = g->Child(u"Vergabe");
    // DP is rewritten as 83, and the unknown key Other is dropped.
    EXPECT_EQ(Keys(v), (KV{{u"DP"_s, u"83"_s}}));
    std::vector<QString> names;
    for (const auto &c : v->Children)
        names.push_back(c->Name);
    // The source's AN goes because the model has no bidder fields; the unknown Eigen block stays
    // in place.
    EXPECT_EQ(names, (std::vector<QString>{u"VergabeInfo"_s, u"AG"_s, u"Eigen"_s, u"LV"_s})) << "source AN dropped";
    EXPECT_EQ(Keys(v->Child(u"VergabeInfo")), (KV{{u"Wae"_s, u"EUR"_s}, {u"Mehr"_s, u"1"_s}}));
    const TP2Node *info = Path(v, {u"LV", u"LVInfo"});
    // KurzLang and Frei keep the source's values, but the totals are recomputed: Summe 1,00
    // becomes 0,00.
    EXPECT_EQ(Keys(info), (KV{{u"Name"_s, QString()}, {u"Bez"_s, QString()}, {u"KurzLang"_s, u"0"_s}, {u"Frei"_s, u"f"_s},
                              {u"Summe"_s, u"0,00"_s}, {u"USt"_s, u"19,00"_s}, {u"SummeBrutto"_s, u"0,00"_s}}));
    EXPECT_EQ(Blocks(info, u"LVGlied").size(), 1u);

    const TP2Node *pos = Path(v, {u"LV", u"Position"});
    // Menge and GB are gone with the quantity. The unknown Stl stays ahead of the new EP 2,00.
    EXPECT_EQ(Keys(pos), (KV{{u"OZ"_s, u"  10"_s}, {u"ME"_s, u"m"_s}, {u"Stl"_s, u"9"_s}, {u"EP"_s, u"2,00"_s}}));
    // The unknown Zusatz comes first, followed by the raw long and short texts.
    EXPECT_EQ(Keys(pos->Child(u"Beschreibung")), (KV{{u"Zusatz"_s, u"z"_s}, {u"Langtext"_s, u"Lang"_s}, {u"Kurztext"_s, u"Kurz"_s}}));
    EXPECT_EQ(P2Val(Path(pos, {u"Beschreibung", u"Bild"}), u"Daten"), u"d"_s);
    EXPECT_EQ(P2Val(pos->Child(u"Kosten"), u"KG"), u"300"_s);

    const TP2Node *hin = Path(v, {u"LV", u"Hinweis"});
    // A note copied whole keeps its own keys, here Eigen.
    EXPECT_EQ(Keys(hin), (KV{{u"Eigen"_s, u"e"_s}})) << "unchanged note copied whole";
    const TP2Node *zus = Path(v, {u"LV", u"ZusText"});
    // Ueberschr is kept, and Text becomes the RTF of the edited paragraphs.
    EXPECT_EQ(Keys(zus), (KV{{u"Ueberschr"_s, u"U"_s}, {u"Text"_s, ParasToRtf(z->Langtext)}}));

    // the changed short text is escaped; the note's long text edited: rebuilt
    p->Kurztext = u"A & B"_s;
    // Editing the note's long text rebuilds the block from the model. Its Eigen key is lost, and
    // Beschreibung holds only Langtext.
    h->Langtext = {TextPara(u"Neu"_s)};
    h->LangtextEdited = true;
    auto root2 = ParseP2Tree(Write(doc, wmSave));
    EXPECT_EQ(P2Val(Path(root2.get(), {u"GAEB", u"Vergabe", u"LV", u"Position", u"Beschreibung"}), u"Kurztext"), u"A &#38; B"_s);
    const TP2Node *hin2 = Path(root2.get(), {u"GAEB", u"Vergabe", u"LV", u"Hinweis"});
    EXPECT_TRUE(hin2->Keys.empty());
    EXPECT_EQ(Keys(hin2->Child(u"Beschreibung")), (KV{{u"Langtext"_s, ParasToRtf(h->Langtext)}}));
}

TEST(WriterP2, SourceWithoutGaebBlockGetsAGeneratedHeader)
{
    FixedClock clock;
    // The source starts at Vergabe, with no GAEB or LVInfo above it.
    P2SourceDoc s(u"#begin[Vergabe]\r\n#begin[AG]\r\n[VergNr]1[end]\r\n#end[AG]\r\n#begin[LV]\r\n#begin[LVBereich]\r\n[OZ]1[end]\r\n[Bez]T[end]\r\n[Frei]f[end]\r\n#begin[Eigen]\r\n#end[Eigen]\r\n#end[LVBereich]\r\n#end[LV]\r\n#end[Vergabe]\r\n"_s);
    TGaebDoc &doc = s.doc;
    // Two lengths give two LVGlied blocks in the generated LVInfo.
    doc.Lens = {1, 3};
    doc.VergNr = u"1"_s;
    TGaebItem *b = Add(doc, nullptr, gkBereich, u"1"_s, u"T"_s);
    b->Source = const_cast<TP2Node *>(Path(doc.SourceTree.get(), {u"Vergabe", u"LV", u"LVBereich"}));
    b->OZRaw = u"1"_s;
    b->KurztextRaw = u"T"_s;
    auto root = ParseP2Tree(Write(doc, wmSave));
    const TP2Node *v = Path(root.get(), {u"GAEB", u"Vergabe"});
    EXPECT_EQ(P2Val(v->Child(u"AG"), u"VergNr"), u"1"_s);
    EXPECT_EQ(Blocks(Path(v, {u"LV", u"LVInfo"}), u"LVGlied").size(), 2u);
    const TP2Node *lb = Path(v, {u"LV", u"LVBereich"});
    // The model's OZ and Bez are written first, followed by the section's unknown key Frei, and
    // its empty Eigen block is kept.
    EXPECT_EQ(Keys(lb), (KV{{u"OZ"_s, u"1"_s}, {u"Bez"_s, u"T"_s}, {u"Frei"_s, u"f"_s}}));
    EXPECT_TRUE(lb->Child(u"Eigen"));
}

namespace {

std::vector<const TP2Node *> LVGlieder(const TGaebDoc &doc)
{
    // Reads the breakdown blocks from the tree a reopened P-file keeps as SourceTree.
    return Blocks(Path(doc.SourceTree.get(), {u"GAEB", u"Vergabe", u"LV", u"LVInfo"}), u"LVGlied");
}

} // namespace

// DA XML from other programs declares fewer levels than it nests, or none:
// the P-file gets a breakdown for every level its order numbers use, so that
// each reads back as it was and no two positions share one.
TEST(WriterP2, BreakdownCoversEveryLevelOfTheTree)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const char *head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.2\"><Award><DP>83</DP><BoQ><BoQInfo><Name>LV</Name>";
    // Each position is 2 × 1,5 = 3, so the totals can be compared across forms.
    const char *pos = "<Qty>2</Qty><QU>m</QU><UP>1.5</UP>";
    struct TCase
    {
        const char *name;
        QByteArray bkdn, body;
        QStringList oz;      // order numbers as read, sections and positions in order
        // In the first case the file declares 2 and 4 but nests three section levels. Its OZs
        // "01.2.3.0010" need {2, 1, 1, 4}: one length per part.
        std::vector<int> lens; // the breakdown written into the P-file
    };
    const TCase cases[] = {
        {"three levels under one",
         "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
         "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn>",
         QByteArray("<BoQCtgy RNoPart=\"1\"><BoQBody><BoQCtgy RNoPart=\"2\"><BoQBody><BoQCtgy RNoPart=\"3\"><BoQBody><Itemlist>"
                    "<Item RNoPart=\"10\">") + pos + "</Item><Item RNoPart=\"10\" RNoIndex=\"a\">" + pos + "</Item>"
             "</Itemlist></BoQBody></BoQCtgy><BoQCtgy RNoPart=\"4\"><BoQBody><Itemlist><Item RNoPart=\"10\">" + pos + "</Item>"
             "</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQCtgy></BoQBody></BoQCtgy>"
             "<BoQCtgy RNoPart=\"2\"><BoQBody><Itemlist><Item RNoPart=\"10\">" + pos + "</Item></Itemlist></BoQBody></BoQCtgy>",
         {u"01"_s, u"01.2"_s, u"01.2.3"_s, u"01.2.3.0010"_s, u"01.2.3.0010a"_s, u"01.2.4"_s, u"01.2.4.0010"_s, u"02"_s, u"02.0010"_s},
         {2, 1, 1, 4}},
        {"only the item level",
         "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn>",
         QByteArray("<BoQCtgy RNoPart=\"01\"><BoQBody><Itemlist><Item RNoPart=\"0010\">") + pos + "</Item><Item RNoPart=\"0020\">" + pos +
             "</Item></Itemlist></BoQBody></BoQCtgy><BoQCtgy RNoPart=\"02\"><BoQBody><Itemlist><Item RNoPart=\"0010\">" + pos +
             "</Item></Itemlist></BoQBody></BoQCtgy>",
         {u"01"_s, u"01.0010"_s, u"01.0020"_s, u"02"_s, u"02.0010"_s},
         {2, 4}},
        {"no breakdown",
         "",
         QByteArray("<BoQCtgy RNoPart=\"01\"><BoQBody><Itemlist><Item RNoPart=\"0010\">") + pos + "</Item><Item RNoPart=\"0020\">" + pos +
             "</Item></Itemlist></BoQBody></BoQCtgy><Itemlist><Item RNoPart=\"0030\">" + pos + "</Item></Itemlist>",
         {u"01"_s, u"01.0010"_s, u"01.0020"_s, u"0030"_s},
         {2, 4}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = dir + u"/in.x83"_s;
        WriteAllBytes(in, head + c.bkdn + "</BoQInfo><BoQBody>" + c.body + "</BoQBody></BoQ></Award></GAEB>\n");
        auto a = OpenGaebFile(in);
        // The reader's order numbers are checked first, so a failure later lies in the writer.
        ASSERT_EQ(OrderNumbers(*a), c.oz);
        // Each case is both saved (.p83) and written as a bid (.P84). Both must read back with the
        // same numbers and total.
        for (const auto &[ext, mode] : {std::pair{u".p83"_s, wmSave}, std::pair{u".P84"_s, wmAngebot}}) {
            const QString out = dir + u"/out"_s + ext;
            WriteGaebFile(*a, out, mode);
            auto b = OpenGaebFile(out);
            EXPECT_EQ(b->Lens, c.lens) << ext.toStdString();
            // The breakdown holds one LVGlied per length, plus the Index one when any OZ carries
            // the letter a; only the first case does.
            EXPECT_EQ(LVGlieder(*b).size(), c.lens.size() + (c.oz.join(u' ').contains(u'a') ? 1 : 0)) << ext.toStdString();
            EXPECT_EQ(OrderNumbers(*b), c.oz) << ext.toStdString();
            EXPECT_DOUBLE_EQ(b->Total(), a->Total()) << ext.toStdString();
        }
    }

    // A document whose lengths fit its tree keeps them.
    TGaebDoc fits;
    // A zero-length level is kept when the tree fits the lengths. An empty list also comes back
    // unchanged.
    fits.Lens = {2, 0, 4};
    TGaebItem *s = Add(fits, nullptr, gkBereich, u"01"_s, u"T"_s);
    Add(fits, s, gkPosition, u"01.0010"_s, u"P"_s);
    EXPECT_EQ(fits.FittedLens(), (std::vector<int>{2, 0, 4}));
    fits.Lens = {2, 4};
    EXPECT_EQ(fits.FittedLens(), fits.Lens);
    fits.Lens = {};
    EXPECT_EQ(fits.FittedLens(), fits.Lens);
}

// A ZusText note may hold its short text in a description, its long text
// there or in Text; edited, it comes back with both.
TEST(WriterP2, EditedZusTextKeepsItsShortText)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const QString in = dir + u"/zus.p83"_s;
    // Three ZusText blocks: the first has its short text in Beschreibung and its long text in
    // Text. The second has its long text in Beschreibung, plus Ueberschr and an Eigen block. The
    // third has only Text.
    WriteAllBytes(in, "#begin[GAEB]\r\n#begin[Vergabe]\r\n[DP]83[end]\r\n#begin[LV]\r\n"
                      "#begin[LVInfo]\r\n#begin[LVGlied]\r\n[Typ]Position[end]\r\n[Laenge]4[end]\r\n#end[LVGlied]\r\n#end[LVInfo]\r\n"
                      "#begin[ZusText]\r\n[Text]Alt im Text[end]\r\n#begin[Beschreibung]\r\n[Kurztext]Kurz eins[end]\r\n#end[Beschreibung]\r\n"
                      "#end[ZusText]\r\n"
                      "#begin[ZusText]\r\n[Ueberschr]U[end]\r\n#begin[Beschreibung]\r\n[Kurztext]Kurz zwei[end]\r\n"
                      "[Langtext]Alt in der Beschreibung[end]\r\n#end[Beschreibung]\r\n#begin[Eigen]\r\n[A]b[end]\r\n#end[Eigen]\r\n"
                      "#end[ZusText]\r\n"
                      "#begin[ZusText]\r\n[Text]Ohne Kurztext[end]\r\n#end[ZusText]\r\n"
                      "#end[LV]\r\n#end[Vergabe]\r\n#end[GAEB]\r\n");
    auto a = OpenGaebFile(in);
    ASSERT_EQ(a->Items.size(), 3u);
    EXPECT_EQ(a->Items[0]->Kurztext, u"Kurz eins"_s);
    EXPECT_EQ(a->Items[1]->Kurztext, u"Kurz zwei"_s);
    EXPECT_EQ(PlainOf(a->Items[1]->Langtext), u"Alt in der Beschreibung"_s);
    const QString kurz[] = {u"Kurz eins"_s, u"Kurz zwei"_s, u"Neu kurz"_s};
    for (int i = 0; i < 3; ++i) {
        // Every long text is edited, so each block is regenerated.
        a->Items[size_t(i)]->Langtext = {TextPara(u"Neu "_s + QString::number(i))};
        a->Items[size_t(i)]->LangtextEdited = true;
    }
    // The third note had no short text, so it is given one here.
    a->Items[2]->Kurztext = kurz[2];
    const QString out = dir + u"/zus-saved.p83"_s;
    WriteGaebFile(*a, out, wmSave);
    auto b = OpenGaebFile(out);
    ASSERT_EQ(b->Items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b->Items[size_t(i)]->Kind, gkHinweis);
        // Each note reads back as a note with its short text and new long text.
        EXPECT_EQ(b->Items[size_t(i)]->Kurztext, kurz[i]);
        EXPECT_EQ(PlainOf(b->Items[size_t(i)]->Langtext), u"Neu "_s + QString::number(i));
    }
    // The rebuilt second ZusText still carries Ueberschr and its Eigen block.
    const TP2Node *second = Blocks(Path(b->SourceTree.get(), {u"GAEB", u"Vergabe", u"LV"}), u"ZusText").at(1);
    EXPECT_EQ(P2Val(second, u"Ueberschr"), u"U"_s);
    EXPECT_EQ(P2Val(second->Child(u"Eigen"), u"A"), u"b"_s);
}
