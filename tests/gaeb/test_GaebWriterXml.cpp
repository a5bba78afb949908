// The DA XML writer: document layout, IDs, prices and totals by mode, texts
// generated or copied back raw, and the write-back of a loaded file.
#include "GaebFile.h"
#include "GaebWriter.h"
#include "GaebXmlReader.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

// Keeps the parsed document and its root element together behind one pointer, since a pugi node is
// only a handle into the document that owns it and is only valid while that document lives.
struct Parsed
{
    pugi::xml_document doc;
    pugi::xml_node root;
};

// Parses a written text as UTF-8. A parse failure is recorded as a non-fatal expectation with
// pugixml's description and byte offset, so a malformed file fails the calling test but leaves an
// empty root rather than stopping it. Several tests call this just for that well-formedness check
// and drop the result.
std::unique_ptr<Parsed> Parse(const QString &text)
{
    auto p = std::make_unique<Parsed>();
    const QByteArray utf8 = text.toUtf8();
    // parse_ws_pcdata keeps whitespace-only text nodes instead of dropping them; Ids skips such
    // nodes by their type, so they do not disturb the ID list.
    const pugi::xml_parse_result r = p->doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(r) << r.description() << " at " << r.offset;
    p->root = p->doc.document_element();
    return p;
}

// Lists every ID attribute from n, its later siblings and all their descendants, depth-first in
// document order, each value followed by a space, e.g. "B1 C2 I3 I4 R5 I6 ". Non-element nodes are
// skipped but not searched, and an element without an ID still has its children searched.
std::string Ids(const pugi::xml_node &n)
{
    std::string r;
    for (pugi::xml_node c = n; c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (const pugi::xml_attribute id = c.attribute("ID"))
            r += std::string(id.value()) + " ";
        r += Ids(c.first_child());
    }
    return r;
}

// Round-trips a written text through the DA XML reader. Every call overwrites the same back.x83 in
// the temp directory, so each result must be used before the next call.
std::unique_ptr<TGaebDoc> ReadBack(const QString &text)
{
    const QString f = testsupport::tempDir() + u"/back.x83"_s;
    WriteAllBytes(f, text.toUtf8());
    return LoadDaXmlFile(f);
}

// Returns nullptr when no corpus directory is configured, which the corpus tests turn into a skip;
// otherwise rel is joined to that directory with a slash.
std::unique_ptr<TGaebDoc> Load(const QString &rel)
{
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        return nullptr;
    return LoadDaXmlFile(dir + u'/' + rel);
}

const QString Pruef2024 = u"official-restored/bvbs-3.3/Pruefdatei GAEB DA XML 3.3 - Bauausfuehrung - V 04 04 2024.x83"_s;
const QString Muster31 = u"official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-001.X86"_s;

} // namespace

// FixedClock pins the writer's date and time, so the header's Date and Time can be compared as
// exact strings.
TEST(WriterXml, LayoutOfAGeneratedDocument)
{
    FixedClock clock;
    auto doc = SampleDoc(true);
    doc->BieterName1 = u"Bau GmbH"_s;
    TXmlWriter w;
    const QString text = w.Execute(*doc, wmSave);
    // The prefix stops inside the Time element; its full value is checked separately below.
    EXPECT_TRUE(text.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.2\"><GAEBInfo><Version>3.2</Version><VersDate>2013-10</VersDate><Date>2025-03-07</Date><Time>09"_s));
    EXPECT_TRUE(text.endsWith(u"</GAEB>\r\n"_s));
    // Exactly two CRLFs: one after the XML declaration and one after the closing root, so the
    // whole body is written on a single line.
    EXPECT_EQ(text.count(u"\r\n"_s), 2);
    // In a regular expression each dot matches any character, so this accepts the time whatever
    // separator stands between hours, minutes and seconds.
    EXPECT_TRUE(text.contains(QRegularExpression(u"<Time>09.05.04</Time>"_s)));
    // The ampersand and angle brackets of the project name arrive escaped as entities.
    EXPECT_TRUE(text.contains(u"<NamePrj>Neubau &amp; Co &lt;1&gt;</NamePrj><LblPrj>Projekt</LblPrj><Cur>EUR</Cur><CurLbl>Euro</CurLbl>"_s));
    // the address lines cannot tell street and town, which the schema wants all the same
    EXPECT_TRUE(text.contains(u"<OWN><Address><Name1>Stadt Musterhausen</Name1><Name2>Bauamt</Name2><Name3>Markt 1</Name3><Name4>12345 Musterhausen</Name4><Street></Street><PCode></PCode><City></City></Address><AwardNo>V-42</AwardNo></OWN>"_s));
    EXPECT_FALSE(text.contains(u"<CTR>"_s)) << "phase 83 has no bidder";
    EXPECT_TRUE(text.contains(u"<AddText><DetailAddText><p><span style=\"font-weight:bold;\">Vorbemerkung</span></p><p><span>Zweite Zeile</span></p></DetailAddText></AddText>"_s));
    EXPECT_TRUE(text.contains(u"<Name>LV 1</Name><LblBoQ>Rohbau &amp; Ausbau</LblBoQ><Date>2025-01-15</Date><OutlCompl>AllTxt</OutlCompl>"_s));
    // the index of 02.0010a is written as RNoIndex, with its breakdown
    EXPECT_TRUE(text.contains(u"<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn><BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn><BoQBkdn><Type>Index</Type><Length>1</Length><Num>No</Num></BoQBkdn><Totals><Total>186.56</Total></Totals>"_s));
    // The position numbered 02.0010a is split into RNoPart 0010 and RNoIndex a; its Provis comes
    // before Qty.
    EXPECT_TRUE(text.contains(u"<Item ID=\"I6\" RNoPart=\"0010\" RNoIndex=\"a\"><Provis>WithoutTotal</Provis><Qty>1.000</Qty><QU>St</QU>"_s));
    // Quantities carry three decimals and amounts two: IT is 12.5 × 10.125 = 126.5625, written as
    // 126.56.
    EXPECT_TRUE(text.contains(u"<Item ID=\"I3\" RNoPart=\"0010\"><Qty>12.500</Qty><QU>m3</QU><UP>10.125</UP><IT>126.56</IT><Description><CompleteText><DetailTxt><Text><p><span>Boden </span></p><p><span style=\"font-weight:bold;\">fett</span></p></Text></DetailTxt><OutlineText><OutlTxt><TextOutlTxt><p><span>Boden lösen</span></p></TextOutlTxt></OutlTxt></OutlineText></CompleteText></Description></Item>"_s));
    EXPECT_TRUE(text.contains(u"<Provis>WithTotal</Provis><Qty>3.000</Qty><QU>t</QU>"_s));
    // excluded: no IT; a short text alone still has its (empty) long text
    EXPECT_TRUE(text.contains(u"<QU>St</QU><UP>99.99</UP><Description><CompleteText><DetailTxt></DetailTxt><OutlineText>"_s));

    // IDs come from one counter shared by BoQ (B), section (C), item (I) and note (R) elements,
    // numbered in document order.
    auto p = Parse(text);
    EXPECT_EQ(Ids(p->root), "B1 C2 I3 I4 R5 I6 ");
    const pugi::xml_node body = p->root.child("Award").child("BoQ").child("BoQBody");
    // The body holds the section followed by an item list of its own for the entries at the top
    // level.
    EXPECT_EQ(ChildNames(body), (std::vector<std::string>{"BoQCtgy", "Itemlist"}));
    EXPECT_EQ(ChildNames(p->root.child("Award")), (std::vector<std::string>{"DP", "AwardInfo", "OWN", "AddText", "BoQ"}));
    // The section's total equals the LV total in BoQInfo, 186.56, so the top-level item list adds
    // nothing priced to it.
    EXPECT_STREQ(body.child("BoQCtgy").child("Totals").child_value("Total"), "186.56");

    // A separate writer produces the bid from the same document.
    TXmlWriter bidWriter;
    const QString bid = bidWriter.Execute(*doc, wmAngebot);
    auto pb = Parse(bid);
    // The note is gone from the bid and the counter closes the gap: the indexed position that was
    // I6 in the save is I5 here.
    EXPECT_EQ(Ids(pb->root), "B1 C2 I3 I4 I5 ");
    // In the bid both the namespace and the DP element name phase 84.
    EXPECT_TRUE(bid.contains(u"xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA84/3.2\""_s));
    EXPECT_STREQ(pb->root.child("Award").child_value("DP"), "84");
    EXPECT_FALSE(bid.contains(u"Description"_s));
    EXPECT_FALSE(bid.contains(u"AddText"_s));
    EXPECT_FALSE(bid.contains(u"Remark"_s));
    // the bid's own form: no client element, currency in AwardInfo only, the
    // award number with the bidder, sections without label, items with prices only
    EXPECT_EQ(ChildNames(pb->root.child("Award")), (std::vector<std::string>{"DP", "AwardInfo", "CTR", "BoQ"}));
    // Project info keeps only the name and label; the currency moves to AwardInfo.
    EXPECT_EQ(ChildNames(pb->root.child("PrjInfo")), (std::vector<std::string>{"NamePrj", "LblPrj"}));
    EXPECT_TRUE(bid.contains(u"<CTR><Address><Name1>Bau GmbH</Name1><Street></Street><PCode></PCode><City></City></Address><AwardNo>V-42</AwardNo></CTR>"_s));
    EXPECT_TRUE(bid.contains(u"<BoQInfo><Name>LV 1</Name><BoQBkdn>"_s));
    // A priced item in the bid carries only its unit price and total, with no quantity, unit or
    // texts.
    EXPECT_TRUE(bid.contains(u"<BoQCtgy ID=\"C2\" RNoPart=\"01\"><BoQBody><Itemlist><Item ID=\"I3\" RNoPart=\"0010\"><UP>10.125</UP><IT>126.56</IT></Item>"_s));
    // The indexed position keeps its unit price but, as in the saved LV, has no IT.
    EXPECT_TRUE(bid.contains(u"<Item ID=\"I5\" RNoPart=\"0010\" RNoIndex=\"a\"><UP>99.99</UP></Item>"_s));

    // A phase with a place for the bidder has it, with the elements its address requires.
    doc->DP = u"86"_s;
    // With phase 86 the bidder appears in the saved LV between OWN and AddText, this time without
    // an award number.
    EXPECT_TRUE(TXmlWriter().Execute(*doc, wmSave).contains(u"</OWN><CTR><Address><Name1>Bau GmbH</Name1><Street></Street><PCode></PCode><City></City></Address></CTR><AddText>"_s));
}

// SampleDoc(false) is used here with its first position given a total but no unit price; the
// totals must come from the GP, while IT needs a unit price.
TEST(WriterXml, PricesAndTotalsByMode)
{
    FixedClock clock;
    auto doc = SampleDoc(false);
    // a total known only as GP
    doc->Items[0]->Children[0]->GP = 55;
    doc->Items[0]->Children[0]->HasGP = true;
    TXmlWriter w;
    const QString saved = w.Execute(*doc, wmSave);
    EXPECT_TRUE(saved.contains(u"<Totals><Total>55.00</Total></Totals></BoQInfo>"_s)) << "priced through the GP";
    EXPECT_FALSE(saved.contains(u"<IT>"_s)) << "IT only with a unit price";
    const QString bid = TXmlWriter().Execute(*doc, wmAngebot);
    EXPECT_TRUE(bid.contains(u"<Totals><Total>55.00</Total></Totals></BoQInfo>"_s)) << bid.toStdString();
    EXPECT_FALSE(bid.contains(u"<IT>"_s)) << "IT only with a unit price";

    // A document with just an unlabelled section and an empty note, no breakdown lengths and no
    // prices.
    TGaebDoc unpriced;
    Add(unpriced, nullptr, gkBereich, u"1"_s, QString());
    Add(unpriced, nullptr, gkHinweis, QString(), QString());
    const QString s2 = TXmlWriter().Execute(unpriced, wmSave);
    // In the save an empty label is still written as an empty paragraph and span, the section gets
    // an empty body, and the note becomes Remark R3 in a top-level item list.
    EXPECT_TRUE(s2.contains(u"<BoQCtgy ID=\"C2\" RNoPart=\"1\"><LblTx><p><span></span></p></LblTx><BoQBody></BoQBody></BoQCtgy><Itemlist><Remark ID=\"R3\"><Description><CompleteText><DetailTxt></DetailTxt></CompleteText></Description></Remark></Itemlist>"_s)) << s2.toStdString();
    // With nothing priced the saved LV has no Totals element at all.
    EXPECT_FALSE(s2.contains(u"<Totals>"_s));
    const QString b2 = TXmlWriter().Execute(unpriced, wmAngebot);
    // notes alone leave no empty item list beside the section in the bid
    EXPECT_TRUE(b2.contains(u"<BoQBody></BoQBody><Totals><Total>0.00</Total></Totals></BoQCtgy></BoQBody>"_s)) << b2.toStdString();
    // The bid always has a CTR element, even with an empty bidder name.
    EXPECT_TRUE(b2.contains(u"<CTR><Address><Name1></Name1><Street></Street><PCode></PCode><City></City></Address></CTR>"_s));
}

// An almost empty document with a project label only, a lower-case currency, six owner address
// lines and a bidder given only a second name and a postcode.
TEST(WriterXml, HeaderRules)
{
    FixedClock clock;
    TGaebDoc doc;
    doc.PrjBez = u"Nur Bez"_s;
    doc.Waehrung = u"eur"_s;
    doc.LVDatum = u"2025-01-15"_s;
    doc.BieterName2 = u"Zusatz"_s;
    doc.BieterPLZ = u"12345"_s;
    doc.AGAdresse = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
    const QString t = TXmlWriter().Execute(doc, wmSave);
    // Without a separate project name the label fills both NamePrj and LblPrj; the currency code
    // is kept as typed while its label is still given as Euro.
    EXPECT_TRUE(t.contains(u"<NamePrj>Nur Bez</NamePrj><LblPrj>Nur Bez</LblPrj><Cur>eur</Cur><CurLbl>Euro</CurLbl>"_s));
    // Only four of the six owner address lines are written, as Name1 to Name4.
    EXPECT_TRUE(t.contains(u"<Name4>4</Name4><Street></Street><PCode></PCode><City></City></Address></OWN>"_s));
    EXPECT_FALSE(t.contains(u"<CTR>"_s)) << "Name2 and PCode alone make no bidder";
    // The BoQInfo date written here is the fixed clock's date, not LVDatum.
    EXPECT_TRUE(t.contains(u"<Name></Name><LblBoQ></LblBoQ><Date>2025-03-07</Date><OutlCompl>"_s));
    doc.Waehrung = u"CHF"_s;
    // A currency other than euro gets no CurLbl element.
    EXPECT_FALSE(TXmlWriter().Execute(doc, wmSave).contains(u"CurLbl"_s));
    doc.Waehrung.clear();
    // An empty currency falls back to EUR with the label Euro.
    EXPECT_TRUE(TXmlWriter().Execute(doc, wmSave).contains(u"<Cur>EUR</Cur><CurLbl>Euro</CurLbl>"_s));

    // The document's namespace is kept whatever its origin; only raw pieces need a DA XML source.
    doc.XmlNamespace = u"http://www.gaeb.de/GAEB_DA_XML/DA86/3.3"_s;
    // The phase is rewritten to 83 for the save while version 3.3 and its VersDate are kept,
    // whichever file format the document says it came from.
    for (TGaebFileFormat origin : {gfUnknown, gfP2000, gfXml}) {
        doc.FileFormat = origin;
        EXPECT_TRUE(TXmlWriter().Execute(doc, wmSave).contains(u"<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\"><GAEBInfo><Version>3.3</Version><VersDate>2021-05</VersDate>"_s)) << origin;
    }
}

// A long text holding only a picture is written as an empty Text element, and a position without
// any long text gets no Description at all.
TEST(WriterXml, GeneratedTextsAndPictures)
{
    FixedClock clock;
    TGaebDoc doc;
    TGaebItem *p = Add(doc, nullptr, gkPosition, u"1"_s, QString());
    p->Langtext = {PicturePara()};
    TGaebItem *q = Add(doc, nullptr, gkPosition, u"2"_s, QString());
    const QString t = TXmlWriter().Execute(doc, wmSave);
    EXPECT_TRUE(t.contains(u"<Item ID=\"I2\" RNoPart=\"1\"><QU></QU><Description><CompleteText><DetailTxt><Text></Text></DetailTxt></CompleteText></Description></Item>"_s)) << t.toStdString();
    // The QU element is written even when empty.
    EXPECT_TRUE(t.contains(u"<Item ID=\"I3\" RNoPart=\"2\"><QU></QU></Item>"_s)) << "phase 83 wants a unit";
    Q_UNUSED(q);
}

// U+0001 and U+001B are not allowed in XML 1.0. Parse records whether the written file still
// parses, and the read-back shows each of them turned into a space.
TEST(WriterXml, ControlCharactersKeepTheFileWellFormed)
{
    FixedClock clock;
    TGaebDoc doc;
    const QString bad = u"A"_s + QChar(1) + u"B"_s + QChar(0x1B) + u"C"_s;
    doc.LVName = bad;
    TGaebItem *p = Add(doc, nullptr, gkPosition, u"1"_s, bad);
    p->Langtext = {TextPara(bad)};
    p->ME = bad;
    const QString t = TXmlWriter().Execute(doc, wmSave);
    auto parsed = Parse(t);
    auto back = ReadBack(t);
    EXPECT_EQ(back->LVName, u"A B C"_s);
    ASSERT_EQ(back->Items.size(), 1u);
    EXPECT_EQ(back->Items[0]->Kurztext, u"A B C"_s);
}

// A loaded document that is not edited must reproduce its raw pieces verbatim: the owner block,
// the preamble text and each item's raw short and long texts.
TEST(WriterXml, UnchangedDocumentKeepsRawPieces)
{
    auto doc = Load(Pruef2024);
    if (!doc)
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString t = TXmlWriter().Execute(*doc, wmSave);
    ASSERT_FALSE(doc->XmlOwnRaw.isEmpty());
    EXPECT_TRUE(t.contains(doc->XmlOwnRaw));
    EXPECT_TRUE(t.contains(doc->XmlAddTextRaw));
    std::vector<const TGaebItem *> items;
    CollectItems(doc->Items, items);
    int raws = 0;
    for (const TGaebItem *it : items) {
        if (!it->KurztextRaw.isEmpty()) {
            EXPECT_TRUE(t.contains(it->KurztextRaw)) << it->OZ.toStdString();
            ++raws;
        }
        if (!it->LangtextRaw.isEmpty()) {
            EXPECT_TRUE(t.contains(it->LangtextRaw)) << it->OZ.toStdString();
        }
    }
    // More than 20 positions with a raw short text, so the raw path really was exercised.
    EXPECT_GT(raws, 20);
    // Called only to record whether the output is well-formed.
    Parse(t);
}

// Setting LangtextEdited makes a long text be generated from its paragraphs, losing pictures,
// while changing a short text replaces only that short text and leaves the long text raw.
TEST(WriterXml, ChangedTextsAreRegenerated)
{
    auto doc = Load(Pruef2024);
    if (!doc)
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    std::vector<const TGaebItem *> all;
    CollectItems(doc->Items, all);
    TGaebItem *withPicture = nullptr, *other = nullptr;
    for (const TGaebItem *c : all) {
        // CollectItems yields const pointers, but the items belong to the non-const doc, so
        // casting back in order to edit them is allowed.
        auto *it = const_cast<TGaebItem *>(c);
        if (it->Kind != gkPosition || it->LangtextRaw.isEmpty())
            continue;
        // The first position whose raw long text contains an image element and the first whose raw
        // long text has none are picked, so both cases are covered.
        const bool pic = it->LangtextRaw.contains(u"<image"_s);
        if (pic && !withPicture)
            withPicture = it;
        else if (!pic && !other)
            other = it;
    }
    ASSERT_TRUE(withPicture && other);
    // Before any edit the picture's raw long text is written verbatim.
    const QString unchanged = TXmlWriter().Execute(*doc, wmSave);
    EXPECT_TRUE(unchanged.contains(withPicture->LangtextRaw));

    withPicture->LangtextEdited = true; // regenerated: the picture goes, the text stays
    other->Kurztext = u"Neuer Kurztext & mehr"_s;
    const QString changed = TXmlWriter().Execute(*doc, wmSave);
    EXPECT_FALSE(changed.contains(withPicture->LangtextRaw));
    EXPECT_TRUE(changed.contains(u"<OutlineText><OutlTxt><TextOutlTxt><p><span>Neuer Kurztext &amp; mehr</span></p></TextOutlTxt></OutlTxt></OutlineText>"_s));
    EXPECT_TRUE(changed.contains(other->LangtextRaw)) << "unedited long text stays raw";
    // The old raw short text no longer appears once Kurztext has changed.
    EXPECT_FALSE(changed.contains(other->KurztextRaw));

    auto back = ReadBack(changed);
    std::vector<const TGaebItem *> after;
    CollectItems(back->Items, after);
    // The read-back must yield the same items in the same order, so index i names the same item in
    // both lists.
    ASSERT_EQ(after.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == withPicture) {
            // The regenerated long text reads back with the same plain text but without the
            // picture.
            EXPECT_EQ(ParasToPlain(after[i]->Langtext), ParasToPlain(withPicture->Langtext));
            EXPECT_FALSE(after[i]->LangtextRaw.contains(u"<image"_s));
        }
        if (all[i] == other) {
            EXPECT_EQ(after[i]->Kurztext, u"Neuer Kurztext & mehr"_s);
        }
    }
}

// Alternative and optional positions must keep their labels and excluded flags through a save and
// read-back, and the LV total must not change.
TEST(WriterXml, AlternativeGroupsSurviveSave)
{
    auto doc = Load(Muster31);
    if (!doc)
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString t = TXmlWriter().Execute(*doc, wmSave);
    auto back = ReadBack(t);
    std::vector<const TGaebItem *> a, b;
    CollectItems(doc->Items, a);
    CollectItems(back->Items, b);
    ASSERT_EQ(a.size(), b.size());
    int labels = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->PosLabel, b[i]->PosLabel) << a[i]->OZ.toStdString();
        EXPECT_EQ(a[i]->Excluded, b[i]->Excluded) << a[i]->OZ.toStdString();
        labels += !a[i]->PosLabel.isEmpty();
    }
    // More than five labelled positions, so the group data really was exercised.
    EXPECT_GT(labels, 5);
    EXPECT_DOUBLE_EQ(doc->Total(), back->Total());
    // ALNGroupNo stands before Provis, as the schema orders them
    EXPECT_FALSE(t.contains(QRegularExpression(u"<Provis>[^<]*</Provis><ALNGroupNo"_s)));
    // the bid keeps its own form: no group data
    EXPECT_FALSE(TXmlWriter().Execute(*doc, wmAngebot).contains(u"ALNGroupNo"_s));
}

// The written namespace and version follow the source: a 3.3 file stays 3.3 with VersDate 2021-05,
// while a 3.1 file comes out as 3.2 with VersDate 2013-10.
TEST(WriterXml, VersionNamespaceAndLots)
{
    FixedClock clock;
    struct Case { QString rel; const char *ns; const char *version; const char *versDate; };
    const Case cases[] = {
        {Pruef2024, "http://www.gaeb.de/GAEB_DA_XML/DA83/3.3", "3.3", "2021-05"},
        {Muster31, "http://www.gaeb.de/GAEB_DA_XML/DA86/3.2", "3.2", "2013-10"},
        {u"ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB XML 3.2.x83"_s,
         "http://www.gaeb.de/GAEB_DA_XML/DA83/3.2", "3.2", "2013-10"},
    };
    for (const Case &c : cases) {
        auto doc = Load(c.rel);
        if (!doc)
            GTEST_SKIP() << "corpus absent";
        auto p = Parse(TXmlWriter().Execute(*doc, wmSave));
        EXPECT_STREQ(p->root.attribute("xmlns").value(), c.ns) << c.rel.toStdString();
        EXPECT_STREQ(p->root.child("GAEBInfo").child_value("Version"), c.version);
        EXPECT_STREQ(p->root.child("GAEBInfo").child_value("VersDate"), c.versDate);
    }

    auto lots = Load(u"official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-003.X86"_s);
    // This file is only reached with the corpus present, since the loop above skips otherwise, so
    // a failed load is a real failure.
    ASSERT_TRUE(lots);
    ASSERT_GT(lots->LotLevels, 0);
    auto p = Parse(TXmlWriter().Execute(*lots, wmSave));
    std::vector<std::string> types;
    for (pugi::xml_node b : p->root.child("Award").child("BoQ").child("BoQInfo").children("BoQBkdn"))
        types.push_back(b.child_value("Type"));
    ASSERT_GE(types.size(), lots->Lens.size());
    for (size_t i = 0; i < lots->Lens.size(); ++i) {
        // The first LotLevels entries are Lot, the last of Lens is Item and the rest are BoQLevel;
        // for example Lens {2, 2, 4} with one lot level gives Lot, BoQLevel, Item. Further entries
        // such as Index may follow, hence the ≥ check above.
        EXPECT_EQ(types[i], int(i) < lots->LotLevels ? "Lot" : (i + 1 == lots->Lens.size() ? "Item" : "BoQLevel"));
    }
}

// Order numbers, indexes included, must survive a save and read-back unchanged.
TEST(WriterXml, OrderNumberIndexComesBackUnchanged)
{
    auto doc = Load(Pruef2024);
    if (!doc)
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString t = TXmlWriter().Execute(*doc, wmSave);
    auto back = ReadBack(t);
    std::vector<const TGaebItem *> a, b;
    CollectItems(doc->Items, a);
    CollectItems(back->Items, b);
    ASSERT_EQ(a.size(), b.size());
    int withIndex = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->OZ, b[i]->OZ);
        // A position uses an index when the last part of its order number is longer than the item
        // level, e.g. a five-character last part against an item length of 4.
        withIndex += a[i]->Kind == gkPosition && SplitOZ(a[i]->OZ).last().size() > doc->Lens.back();
    }
    EXPECT_GT(withIndex, 0);
    // At least one index was written as RNoIndex.
    EXPECT_TRUE(t.contains(u"RNoIndex=\""_s));
}

// A source that bound the GAEB namespace (and another one) to prefixes on its
// root: the raw pieces keep their prefixes and the written root declares them.
TEST(WriterXml, PrefixedSourceStaysWellFormed)
{
    // The source binds the GAEB namespace to a prefix g and a second namespace to x on its root,
    // besides the default namespace.
    FixedClock clock;
    auto doc = LoadDaXmlFile(testsupport::dataPath(u"writer/prefixed.x83"_s));
    ASSERT_EQ(doc->XmlNamespace, u"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"_s);
    const QString t = TXmlWriter().Execute(*doc, wmSave);
    // The written root declares the default namespace and both prefixes, so the g: elements copied
    // raw still resolve.
    EXPECT_TRUE(t.contains(u"<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\" xmlns:g=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\" xmlns:x=\"urn:example:extra\">"_s)) << t.toStdString();
    // Raw group elements keep their prefix and stand before Qty.
    EXPECT_TRUE(t.contains(u"<g:ALNGroupNo>1</g:ALNGroupNo><g:ALNSerNo>2</g:ALNSerNo><Qty>"_s));
    auto back = ReadBack(t);
    EXPECT_EQ(back->AGAdresse, QStringList{u"Stadt & Land"_s});
    EXPECT_EQ(ParasToPlain(back->Vorbemerkungen), u"Vorbemerkung"_s);
    ASSERT_EQ(back->Items.size(), 1u);
    // The one top-level entry is a section whose first child is the position.
    const TGaebItem &p = *back->Items[0]->Children.at(0);
    EXPECT_EQ(p.OZ, u"01.0010b"_s);
    EXPECT_EQ(p.Kurztext, u"Kurz"_s);
    EXPECT_EQ(ParasToPlain(p.Langtext), u"Lang <text>"_s);
    EXPECT_EQ(p.PosLabel, u"Wahlposition (Gruppe 1)"_s);
    EXPECT_TRUE(p.Excluded);

    // The bid of it names phase 84 for the prefix as well.
    const QString bid = TXmlWriter().Execute(*doc, wmAngebot);
    // For the bid the prefixed binding is moved to phase 84 along with the default namespace.
    EXPECT_TRUE(bid.contains(u"xmlns:g=\"http://www.gaeb.de/GAEB_DA_XML/DA84/3.3\""_s));
    Parse(bid);
}

namespace {

// The order-number attributes of a DA XML body in document order, as written
// ("-" where one is missing).
struct TRNos
{
    // The order numbers of a body as one string: "RNoPart " for each section and "RNoPart/RNoIndex
    // " for each item, e.g. "01 0010/- 0020/a ".
    QString Parts;
};

// An absent attribute gives "-" while a present but empty one gives an empty string, so the two
// stay distinct in the result.
QString RawAttr(pugi::xml_node e, const char *name)
{
    const pugi::xml_attribute a = e.attribute(name);
    return a ? QString::fromUtf8(a.value()) : u"-"_s;
}

// Walks the BoQ body by local names, so prefixed files work too. Sections are entered through
// their own BoQBody; only Item elements of an item list are recorded, so notes and other elements
// leave no trace.
TRNos OrderNumberParts(const QString &file)
{
    const auto xml = ParseXmlBytes(ReadAllBytes(file), file);
    const pugi::xml_node boq = FindPath(xml->document_element(), {"Award", "BoQ"});
    TRNos r;
    // A generic lambda cannot name itself, so it takes itself as its first argument in order to
    // recurse.
    const auto walk = [&](const auto &self, pugi::xml_node body) -> void {
        for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
            if (HasLocalName(c, "BoQCtgy")) {
                r.Parts += RawAttr(c, "RNoPart") + u' ';
                self(self, FindChild(c, "BoQBody"));
            } else if (HasLocalName(c, "Itemlist")) {
                for (pugi::xml_node e = c.first_child(); e; e = e.next_sibling())
                    if (HasLocalName(e, "Item"))
                        r.Parts += RawAttr(e, "RNoPart") + u'/' + RawAttr(e, "RNoIndex") + u' ';
            }
        }
    };
    walk(walk, FindChild(boq, "BoQBody"));
    return r;
}

} // namespace

// A bid is matched to its tender by the order-number texts: the bid and the
// saved LV repeat the tender's own, with or without leading zeros.
TEST(WriterXml, OrderNumberPartsAreTheTenders)
{
    // Every DA XML file of the corpus is written as a saved LV and as a bid, and both must repeat
    // the source's order-number attributes token for token.
    const QStringList files = CorpusGaebFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    int xmlFiles = 0, unpadded = 0;
    for (const QString &f : files) {
        auto doc = OpenGaebFile(f);
        if (doc->FileFormat != gfXml)
            continue;
        SCOPED_TRACE(f.toStdString());
        ++xmlFiles;
        const TRNos source = OrderNumberParts(f);
        // Counts sources that leave out leading zeros: a first section "1 " or an item part "10/"
        // after a space.
        unpadded += source.Parts.contains(u" 10/"_s) || source.Parts.startsWith(u"1 "_s);
        for (const auto &[ext, mode] : {std::pair{u".x83"_s, wmSave}, std::pair{u".X84"_s, wmAngebot}}) {
            // Output files are numbered per source, so each source writes its own pair.
            const QString out = dir + u"/rno"_s + QString::number(xmlFiles) + ext;
            WriteGaebFile(*doc, out, mode);
            EXPECT_EQ(OrderNumberParts(out).Parts, source.Parts) << ext.toStdString();
        }
    }
    EXPECT_GT(xmlFiles, 20);
    EXPECT_GE(unpadded, 8) << "tenders that leave the zeros out keep them out";

    // A P-file's order numbers carry their zeros into DA XML.
    auto p = OpenGaebFile(testsupport::corpusDir() + u"/ddrews-de__gaeb-converter/TestData__LV_Los01.P83"_s);
    // A P-file's number 01.0010 must come out as section 01 and part 0010, with no index.
    ASSERT_EQ(p->Items.at(0)->Children.at(0)->OZ, u"01.0010"_s);
    const QString out = dir + u"/los01.x83"_s;
    WriteGaebFile(*p, out, wmSave);
    EXPECT_TRUE(OrderNumberParts(out).Parts.startsWith(u"01 0010/- "_s));

    // An order number changed in the editor is formed from the model: an
    // all-digit part of a numeric level padded to its length, a part of an
    // alphanumeric level as it stands.
    for (const auto &[file, expected] : {std::pair{u"/official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-004.X83"_s, u"1 0020/- "_s},
                                      std::pair{u"/sueleyman-dmr__gaeb-gui/gaeb-gui__example-files__Ausschreibung_Doppelboden_01.X83"_s, u"1 0 20/- "_s}}) {
        auto x = OpenGaebFile(testsupport::corpusDir() + file);
        TGaebItem *pos = nullptr;
        // Finds the first position in pre-order; it keeps walking after the find, but pos is only
        // set once.
        const auto first = [&](const auto &self, const std::vector<std::unique_ptr<TGaebItem>> &list) -> void {
            for (const auto &it : list) {
                if (!pos && it->Kind == gkPosition)
                    pos = it.get();
                self(self, it->Children);
            }
        };
        first(first, x->Items);
        ASSERT_TRUE(pos && pos->Parent);
        pos->OZ = pos->Parent->OZ + u".20"_s;
        pos->RNoKept = false;
        const QString changed = dir + u"/changed.X84"_s;
        WriteGaebFile(*x, changed, wmAngebot);
        EXPECT_TRUE(OrderNumberParts(changed).Parts.contains(expected)) << file.toStdString() << ' ' << OrderNumberParts(changed).Parts.toStdString();
    }

    // Parts typed shorter are padded; letters, and parts longer than their
    // level, stand as typed.
    TGaebDoc typed;
    typed.Lens = {2, 4};
    TGaebItem *b = Add(typed, nullptr, gkBereich, u"1"_s, u"Titel"_s);
    Add(typed, b, gkPosition, u"1.10"_s, u"a"_s);
    Add(typed, b, gkPosition, u"1.A1"_s, u"b"_s);
    Add(typed, b, gkPosition, u"1.20x"_s, u"c"_s);
    Add(typed, nullptr, gkBereich, u"123"_s, u"lang"_s);
    for (const auto &[ext, mode] : {std::pair{u".x83"_s, wmSave}, std::pair{u".X84"_s, wmAngebot}}) {
        const QString f = dir + u"/typed"_s + ext;
        WriteGaebFile(typed, f, mode);
        EXPECT_EQ(OrderNumberParts(f).Parts, u"01 0010/- A1/- 20x/- 123 "_s) << ext.toStdString();
    }
}

// Whatever a tender writes into its order-number attributes comes back as
// written: a missing or empty part, a part holding a dot, blanks and an index.
TEST(WriterXml, OddOrderNumberAttributesComeBackAsWritten)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const QString in = dir + u"/odd.x83"_s;
    // A hand-written source with a section without RNoPart, an empty RNoPart, a dotted part, an
    // item with only an index, a part padded with blanks and an empty index.
    WriteAllBytes(in, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.2\"><Award><DP>83</DP><BoQ><BoQInfo><Name>LV</Name>"
                      "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
                      "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn></BoQInfo><BoQBody>"
                      "<BoQCtgy><BoQBody><Itemlist><Item RNoPart=\"\"><Qty>1</Qty></Item><Item RNoPart=\"2.5\"><Qty>1</Qty></Item>"
                      "<Item RNoIndex=\"b\"><Qty>1</Qty></Item><Item RNoPart=\" 7 \" RNoIndex=\"\"><Qty>1</Qty></Item>"
                      "</Itemlist></BoQBody></BoQCtgy>"
                      "<BoQCtgy RNoPart=\"3.1\"><BoQBody><Itemlist><Item RNoPart=\"10\" RNoIndex=\"a\"><Qty>1</Qty></Item>"
                      "</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQ></Award></GAEB>\n");
    auto a = OpenGaebFile(in);
    const TRNos source = OrderNumberParts(in);
    // Traced through OrderNumberParts: "- " for the first section, "/- " for the empty part,
    // "2.5/- ", "-/b ", " 7 / " (note the double space), then "3.1 " and "10/a ".
    ASSERT_EQ(source.Parts, u"- /- 2.5/- -/b  7 / 3.1 10/a "_s);
    for (const auto &[ext, mode] : {std::pair{u".x83"_s, wmSave}, std::pair{u".X84"_s, wmAngebot}}) {
        const QString out = dir + u"/odd"_s + ext;
        WriteGaebFile(*a, out, mode);
        EXPECT_EQ(OrderNumberParts(out).Parts, source.Parts) << ext.toStdString();
        // Besides the attributes, reopening the output yields the same order numbers as the
        // source.
        EXPECT_EQ(OrderNumbers(*OpenGaebFile(out)), OrderNumbers(*a)) << ext.toStdString();
    }
}

namespace {

// The breakdown entries of a DA XML file, each as its children's local names
// and texts: "Type=Item Length=4 Num=Yes".
QStringList BkdnEntries(const QString &file)
{
    const auto xml = ParseXmlBytes(ReadAllBytes(file), file);
    QStringList r;
    const pugi::xml_node info = FindPath(xml->document_element(), {"Award", "BoQ", "BoQInfo"});
    for (pugi::xml_node bk = info.first_child(); bk; bk = bk.next_sibling()) {
        if (!HasLocalName(bk, "BoQBkdn"))
            continue;
        QStringList children;
        for (pugi::xml_node c = bk.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                children << QString::fromUtf8(c.name()).section(u':', -1) + u'=' + NodeText(c).trimmed();
        r << children.join(u' ');
    }
    return r;
}

// The deepest nesting of sections; positions and notes add nothing. Section 01 holding 01.01 gives
// 2.
size_t SectionDepth(const std::vector<std::unique_ptr<TGaebItem>> &items)
{
    size_t d = 0;
    for (const auto &it : items)
        if (it->Kind == gkBereich)
            d = std::max(d, 1 + SectionDepth(it->Children));
    return d;
}

// Pre-order search: an entry is checked before its children, and earlier siblings are searched
// before later ones.
TGaebItem *FirstOfKind(const std::vector<std::unique_ptr<TGaebItem>> &items, TGaebItemKind kind)
{
    for (const auto &it : items) {
        if (it->Kind == kind)
            return it.get();
        if (TGaebItem *c = FirstOfKind(it->Children, kind))
            return c;
    }
    return nullptr;
}

} // namespace

// A client's software compares the bid's breakdown with its own LV: the bid
// and the saved LV repeat the tender's entries in order with every child as
// read, an index level no position uses included, and add only the levels
// the order numbers use beyond them.
TEST(WriterXml, BreakdownIsTheTenders)
{
    const QStringList files = CorpusGaebFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    int xmlFiles = 0, unusedIndex = 0, labelled = 0, aligned = 0, alnum = 0, completed = 0;
    for (const QString &f : files) {
        auto doc = OpenGaebFile(f);
        if (doc->FileFormat != gfXml)
            continue;
        SCOPED_TRACE(f.toStdString());
        ++xmlFiles;
        const QStringList source = BkdnEntries(f);
        const QString all = source.join(u'|');
        // An index is used when any item has an RNoIndex, i.e. a slash followed by something other
        // than the "-" of a missing one.
        const bool indexUsed = OrderNumberParts(f).Parts.contains(QRegularExpression(u"/[^-]"_s));
        unusedIndex += all.contains(u"Type=Index"_s) && !indexUsed;
        labelled += all.contains(u"LblBoQBkdn="_s);
        aligned += all.contains(u"Alignment="_s);
        alnum += all.contains(u"Num=No"_s);

        // The types of the levels the tree uses beyond the declared ones.
        QStringList beyond;
        if (!source.isEmpty()) {
            // Lot and BoQLevel entries count as section levels; the space after the type keeps
            // other type names from matching.
            const qsizetype sections = source.filter(QRegularExpression(u"^Type=(Lot|BoQLevel) "_s)).size();
            // One BoQLevel is expected for each tree level beyond the declared ones: one declared
            // with a depth of 2 adds one.
            for (size_t l = size_t(sections); l < SectionDepth(doc->Items); ++l)
                beyond << u"Type=BoQLevel"_s;
            if (!all.contains(u"Type=Item"_s) && FirstOfKind(doc->Items, gkPosition))
                beyond << u"Type=Item"_s;
            if (!all.contains(u"Type=Index"_s) && indexUsed)
                beyond << u"Type=Index"_s;
        }
        completed += !beyond.isEmpty();

        for (const auto &[ext, mode] : {std::pair{u".x83"_s, wmSave}, std::pair{u".X84"_s, wmAngebot}}) {
            const QString out = dir + u"/bkdn"_s + QString::number(xmlFiles) + ext;
            WriteGaebFile(*doc, out, mode);
            const QStringList written = BkdnEntries(out);
            // Without a source breakdown the writer derives one as for a P-file, so there is
            // nothing to compare.
            if (source.isEmpty())
                continue; // derived as for a P-file
            // Matches the source entries as an ordered subsequence of the written ones. Each
            // written entry equal to the next source entry advances j; any other counts as added,
            // kept only by its first token, the Type. All source entries must be found, and the
            // added ones must be exactly beyond, in that order.
            qsizetype j = 0;
            QStringList added;
            for (const QString &w : written) {
                if (j < source.size() && w == source[j])
                    ++j;
                else
                    added << w.section(u' ', 0, 0);
            }
            EXPECT_EQ(j, source.size()) << ext.toStdString() << ": " << written.join(u'|').toStdString();
            EXPECT_EQ(added, beyond) << ext.toStdString();
        }
    }
    EXPECT_GT(xmlFiles, 20);
    EXPECT_GE(unusedIndex, 4) << "tenders that declare an index no position uses";
    EXPECT_GE(labelled, 8);
    EXPECT_GE(aligned, 6);
    EXPECT_GE(alnum, 3) << "tenders with alphanumeric levels";
    EXPECT_GE(completed, 2) << "tenders whose tree goes beyond their breakdown";

    // An Item-only breakdown over two section levels, with an index in use.
    const QString boq = testsupport::corpusDir() + u"/bambamboole__gaeb-php/tests__fixtures__boq.x83"_s;
    const QString bid = dir + u"/boq.X84"_s;
    WriteGaebFile(*OpenGaebFile(boq), bid, wmAngebot);
    EXPECT_EQ(BkdnEntries(bid), (QStringList{u"Type=BoQLevel Length=2 Num=Yes"_s, u"Type=BoQLevel Length=2 Num=Yes"_s,
                                             u"Type=Item Length=4 Num=Yes"_s, u"Type=Index Length=1 Num=No"_s}));
}

// An order number typed longer than its level widens that level alone, in
// the bid and in the saved LV.
TEST(WriterXml, TypedOrderNumberWidensOnlyItsLevel)
{
    // Each case types one order number longer than its level on the Los01 tender and expects only
    // that breakdown entry to widen, its other children kept.
    const QString dir = testsupport::corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString los = dir + u"/ddrews-de__gaeb-converter/TestData__LV_Los01.X83"_s;
    const QStringList source = BkdnEntries(los);
    ASSERT_EQ(source, (QStringList{u"Type=BoQLevel LblBoQBkdn=Bereich Length=2 Num=Yes"_s, u"Type=Item Length=4 Num=Yes"_s,
                                   u"Type=Index Length=1 Num=No Alignment=left"_s}));
    struct Case
    {
        const char *what;
        TGaebItemKind kind;
        QString suffix; // typed after the parent's order number
        int level;      // the entry that changes
        QString entry;
    };
    const Case cases[] = {
        {"section", gkBereich, u"123"_s, 0, u"Type=BoQLevel LblBoQBkdn=Bereich Length=3 Num=Yes"_s},
        {"section longer than a position's part", gkBereich, u"123456"_s, 0, u"Type=BoQLevel LblBoQBkdn=Bereich Length=6 Num=Yes"_s},
        {"position with an index", gkPosition, u"0010abc"_s, 2, u"Type=Index Length=3 Num=No Alignment=left"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = OpenGaebFile(los);
        TGaebItem *it = FirstOfKind(doc->Items, c.kind);
        ASSERT_TRUE(it);
        // A top-level item has no parent, so the suffix alone is its order number.
        it->OZ = it->Parent ? it->Parent->OZ + u'.' + c.suffix : c.suffix;
        it->RNoKept = false;
        QStringList expected = source;
        // Only the entry of the widened level differs from the source.
        expected[c.level] = c.entry;
        for (const auto &[ext, mode] : {std::pair{u".x83"_s, wmSave}, std::pair{u".X84"_s, wmAngebot}}) {
            const QString out = testsupport::tempDir() + u"/typed"_s + ext;
            WriteGaebFile(*doc, out, mode);
            EXPECT_EQ(BkdnEntries(out), expected) << ext.toStdString();
            // The typed order number reads back unchanged.
            EXPECT_EQ(OrderNumbers(*OpenGaebFile(out)).contains(it->OZ), true) << ext.toStdString();
        }
    }
}

// Breakdowns as odd as tenders write them: labels with markup characters,
// no "Num", entries out of the usual order, no item level, a tree deeper
// than declared. The tender's entries go back as read, completed where the
// order numbers need it, and every form reads back the same order numbers.
TEST(WriterXml, OddBreakdownsComeBackWhole)
{
    // A section 1 holding subsection 02 with positions 10 (2 m at 1.50) and 20a (3 St at 10), a
    // total of 33.00 under each breakdown.
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    // Builds one BoQBkdn element from its type and the raw markup of its remaining children.
    const auto bk = [](const char *type, const char *rest) { return u"<BoQBkdn><Type>"_s + QLatin1StringView(type) + u"</Type>"_s + QLatin1StringView(rest) + u"</BoQBkdn>"_s; };
    // One section holding a subsection with two positions, one with an index.
    const QString body = u"<BoQCtgy RNoPart=\"1\"><BoQBody><BoQCtgy RNoPart=\"02\"><BoQBody><Itemlist>"
                         "<Item RNoPart=\"10\"><Qty>2</Qty><QU>m</QU><UP>1.50</UP></Item>"
                         "<Item RNoPart=\"20\" RNoIndex=\"a\"><Qty>3</Qty><QU>St</QU><UP>10</UP></Item>"
                         "</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQCtgy>"_s;
    struct Case
    {
        const char *what;
        QString bkdn;
        QStringList written; // the saved LV's entries
    };
    // A missing Num comes back as Num=Yes; without an item level one of length 2 is added,
    // matching "10" and "20"; the lot case gets a BoQLevel for the tree's second section level;
    // the index 'a' adds an Index of length 1 where none is declared.
    const Case cases[] = {
        {"labels with markup, no Num, alignment", bk("BoQLevel", "<LblBoQBkdn>Los &amp; &lt;Teil&gt;</LblBoQBkdn><Length>2</Length>") +
             bk("BoQLevel", "<Length>2</Length><Num>No</Num><Alignment>right</Alignment>") + bk("Item", "<Length>4</Length><Num>Yes</Num>"),
         {u"Type=BoQLevel LblBoQBkdn=Los & <Teil> Length=2 Num=Yes"_s, u"Type=BoQLevel Length=2 Num=No Alignment=right"_s,
          u"Type=Item Length=4 Num=Yes"_s, u"Type=Index Length=1 Num=No"_s}},
        {"index first, item before the levels", bk("Index", "<Length>2</Length><Num>No</Num>") + bk("Item", "<Length>4</Length><Num>Yes</Num>") +
             bk("BoQLevel", "<Length>2</Length><Num>Yes</Num>") + bk("BoQLevel", "<Length>2</Length><Num>Yes</Num>"),
         {u"Type=Index Length=2 Num=No"_s, u"Type=Item Length=4 Num=Yes"_s, u"Type=BoQLevel Length=2 Num=Yes"_s,
          u"Type=BoQLevel Length=2 Num=Yes"_s}},
        {"no item level", bk("BoQLevel", "<Length>2</Length><Num>Yes</Num>") + bk("BoQLevel", "<Length>2</Length><Num>Yes</Num>"),
         {u"Type=BoQLevel Length=2 Num=Yes"_s, u"Type=BoQLevel Length=2 Num=Yes"_s, u"Type=Item Length=2 Num=Yes"_s,
          u"Type=Index Length=1 Num=No"_s}},
        {"tree deeper than declared, a lot", bk("Lot", "<LblBoQBkdn>Los</LblBoQBkdn><Length>2</Length><Num>Yes</Num>") +
             bk("Item", "<Length>4</Length><Num>Yes</Num>") + bk("Index", "<Length>1</Length><Num>No</Num><Alignment>left</Alignment>"),
         {u"Type=Lot LblBoQBkdn=Los Length=2 Num=Yes"_s, u"Type=BoQLevel Length=2 Num=Yes"_s, u"Type=Item Length=4 Num=Yes"_s,
          u"Type=Index Length=1 Num=No Alignment=left"_s}},
    };
    // One counter names both the inputs and the outputs, so no file overwrites another.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = dir + u"/odd%1.x83"_s.arg(++n);
        WriteAllBytes(in, (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">"
                           "<Award><DP>83</DP><BoQ ID=\"B1\"><BoQInfo><Name>LV</Name>"_s +
                           c.bkdn + u"</BoQInfo><BoQBody>"_s + body + u"</BoQBody></BoQ></Award></GAEB>\n"_s)
                              .toUtf8());
        auto doc = OpenGaebFile(in);
        // The order numbers read from the source are the reference for every output form.
        const QStringList positions = OrderNumbers(*doc, true);
        for (const char *ext : {"x83", "X84", "p83", "P84"}) {
            SCOPED_TRACE(ext);
            const QString out = dir + u"/odd%1."_s.arg(++n) + QLatin1StringView(ext);
            // The extensions ending in 84 are the bids; the others are saved LVs.
            WriteGaebFile(*doc, out, ext[1] == '8' && ext[2] == '4' ? wmAngebot : wmSave);
            // Only DA XML outputs have a breakdown to compare; P-files are still checked by their
            // read-back.
            if (ext[0] == 'x' || ext[0] == 'X') {
                EXPECT_EQ(BkdnEntries(out), c.written);
            }
            auto back = OpenGaebFile(out);
            EXPECT_EQ(OrderNumbers(*back, true), positions);
            // The totals must agree within half a cent.
            EXPECT_NEAR(back->Total(), doc->Total(), 0.005);
        }
    }
}
