/*
 * Tests the GAEB DA XML reader end to end: each test builds XML in memory, writes it to a temp
 * file with WriteTemp, loads it with LoadDaXmlFile and checks the header fields, item tree, order
 * numbers, texts and errors of the resulting TGaebDoc. Bill and Bkdn wrap a body and a breakdown
 * list in the Award/BoQ envelope, and ErrorOf turns a thrown EGaebError into its message. RunsDump
 * flattens rich text into one string, so a whole paragraph list can be compared in one assertion.
 * Later tests call the DOM helpers, the rich-text conversion and the number and date formatting
 * directly, without a file.
 */
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebXmlReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Writes the bytes into the shared test temp directory and returns the path. Calls that use the
// default name overwrite the same file, so a default path stays valid only until the next such
// call; the parser-error test passes its own name to keep its bad file apart.
QString WriteTemp(const QByteArray &xml, const char *name = "t.x83")
{
    const QString path = testsupport::tempDir() + u'/' + QString::fromUtf8(name);
    WriteAllBytes(path, xml);
    return path;
}

// Goes through a real file and LoadDaXmlFile, so encoding detection and parser errors run just as
// they do for any loaded file.
std::unique_ptr<TGaebDoc> LoadXml(const QByteArray &xml)
{
    return LoadDaXmlFile(WriteTemp(xml));
}

// A bill with the given breakdowns and body inside the usual envelope.
QByteArray Bill(const QByteArray &bkdn, const QByteArray &body)
{
    // bkdn lands inside BoQInfo, where the reader takes the breakdown lengths, and body lands in
    // the top BoQBody. Passing an empty array gives a BoQ with no BoQBkdn entries.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">"
           "<Award><BoQ><BoQInfo>" + bkdn + "</BoQInfo><BoQBody>" + body + "</BoQBody></BoQ></Award></GAEB>";
}

QByteArray Bkdn(const char *type, const char *len)
{
    // type and len are inserted verbatim, so tests can feed malformed lengths such as "abc" or " 3
    // " and lower-case types such as "lot".
    return QByteArray("<BoQBkdn><Type>") + type + "</Type><Length>" + len + "</Length></BoQBkdn>";
}

// Only EGaebError is caught; any other exception type propagates, which is why the missing-file
// case uses EXPECT_THROW with EFileError instead.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EGaebError &e) {
        return e.Message();
    }
    return QString();
}

// Example: a first paragraph with a plain run "Hallo " and a bold run "Welt", then an empty
// paragraph, then "c", gives "[Hallo ][B:Welt]||[c]". An empty paragraph adds nothing between its
// bars, and markers always appear in the order B, I, U.
QString RunsDump(const TRichText &paras)
{
    // "|" between paragraphs, runs as [text] with B/I/U markers
    QString s;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (i)
            s += u'|';
        for (const TRun &r : paras[i].Runs) {
            s += u'[';
            if (r.Style.Contains(rsBold))
                s += u"B:";
            if (r.Style.Contains(rsItalic))
                s += u"I:";
            if (r.Style.Contains(rsUnderline))
                s += u"U:";
            s += r.Text + u']';
        }
    }
    return s;
}

} // namespace

// The g prefix is bound to urn:gaeb-test while the default namespace is another URI, so
// XmlNamespace must come from the root element's own prefix. The lower-case gaebinfo and
// upper-case AWARD show that element names match regardless of case. The award Cur holds only a
// space, which counts as empty after trimming.
TEST(GaebXmlReader, HeaderWithPrefixedNamespaceAndMixedCase)
{
    const QByteArray xml =
        "<g:Tender xmlns:g=\"urn:gaeb-test\" xmlns=\"urn:other\">\n"
        " <g:gaebinfo><g:Version>3.2</g:Version><g:ProgSystem> Prog X </g:ProgSystem></g:gaebinfo>\n"
        " <g:PrjInfo><g:NamePrj>P1</g:NamePrj><g:LblPrj>Kita &amp; Hort</g:LblPrj><g:Cur>EUR</g:Cur></g:PrjInfo>\n"
        " <g:AWARD><g:DP>83</g:DP><g:AwardInfo><g:Cur> </g:Cur></g:AwardInfo>\n"
        "  <g:OWN a=\"1\"><g:AwardNo>V-7</g:AwardNo><g:Address><g:Name1>Stadt</g:Name1><g:Street>Weg 1</g:Street>"
        "<g:PCode>12345</g:PCode></g:Address></g:OWN>\n"
        "  <g:AddText><g:OutlineAddText>kurz</g:OutlineAddText><g:DetailAddText><p>Erste</p></g:DetailAddText></g:AddText>"
        "<g:AddText><p>Zweite</p></g:AddText>\n"
        "  <g:BoQ><g:BoQInfo><g:Name>LV 1</g:Name><g:LblBoQ>Rohbau</g:LblBoQ><g:Date>2024-03-05T10:00:00</g:Date></g:BoQInfo></g:BoQ>\n"
        " </g:AWARD>\n</g:Tender>";
    const auto doc = LoadXml(xml);
    EXPECT_EQ(doc->FileFormat, gfXml);
    EXPECT_EQ(doc->XmlNamespace, u"urn:gaeb-test");
    // The Version text from gaebinfo is appended to "GAEB DA XML"; the next test shows the bare
    // form when no version is given.
    EXPECT_EQ(doc->SourceFormat, u"GAEB DA XML 3.2");
    EXPECT_EQ(doc->ProgSystem, u"Prog X");
    EXPECT_EQ(doc->PrjName, u"P1");
    EXPECT_EQ(doc->PrjBez, u"Kita & Hort");
    EXPECT_EQ(doc->Waehrung, u"EUR"); // an empty award currency keeps the project's
    EXPECT_EQ(doc->DP, u"83");
    EXPECT_EQ(doc->VergNr, u"V-7");
    // Address lines are collected in document order, one list entry per child element.
    EXPECT_EQ(doc->AGAdresse, (QStringList{u"Stadt"_s, u"Weg 1"_s, u"12345"_s}));
    EXPECT_EQ(doc->LVName, u"LV 1");
    EXPECT_EQ(doc->LVBez, u"Rohbau");
    // The time part is dropped, and day and month move to the front: 2024-03-05T10:00:00 becomes
    // 05.03.2024.
    EXPECT_EQ(doc->LVDatum, u"05.03.2024");
    // raw texts: the element as written, own attributes only, no inherited namespace declarations
    EXPECT_EQ(doc->XmlOwnRaw, u"<g:OWN a=\"1\"><g:AwardNo>V-7</g:AwardNo><g:Address><g:Name1>Stadt</g:Name1>"
                              "<g:Street>Weg 1</g:Street><g:PCode>12345</g:PCode></g:Address></g:OWN>");
    EXPECT_EQ(doc->XmlAddTextRaw,
              u"<g:AddText><g:OutlineAddText>kurz</g:OutlineAddText><g:DetailAddText><p>Erste</p></g:DetailAddText></g:AddText>"
              "<g:AddText><p>Zweite</p></g:AddText>");
    // only the detail part of the first, one empty paragraph, then the second
    EXPECT_EQ(RunsDump(doc->Vorbemerkungen), u"[Erste]||[Zweite]");
    // A BoQInfo without any BoQBkdn still yields one length of 0, not an empty list.
    EXPECT_EQ(doc->Lens, std::vector<int>{0});
    EXPECT_TRUE(doc->Items.empty());
    // No VAT element appears in the XML, so 19 is the reader's default.
    EXPECT_EQ(doc->UStSatz, 19);
}

TEST(GaebXmlReader, HeaderDefaultsAndCurrencyOverride)
{
    // No default namespace on the root gives an empty XmlNamespace, and a non-empty award Cur
    // overrides the project's DEM.
    auto doc = LoadXml("<GAEB><PrjInfo><Cur>DEM</Cur></PrjInfo><Award><AwardInfo><Cur>EUR</Cur></AwardInfo></Award></GAEB>");
    EXPECT_EQ(doc->XmlNamespace, QString());
    EXPECT_EQ(doc->SourceFormat, u"GAEB DA XML");
    EXPECT_EQ(doc->Waehrung, u"EUR");
    EXPECT_TRUE(doc->AGAdresse.isEmpty());
    EXPECT_TRUE(doc->XmlOwnRaw.isEmpty());
    // the root name is not checked
    doc = LoadXml("<Anything xmlns=\"urn:x\"><Award><DP>84</DP></Award></Anything>");
    EXPECT_EQ(doc->DP, u"84");
    EXPECT_EQ(doc->XmlNamespace, u"urn:x");
}

// Order numbers are padded to the breakdown widths: with Lens {2,2,4}, section 1 becomes "01",
// section 3 becomes "03" and item 10 becomes "0010", joined with dots. Parts containing non-digits
// ("1a") or longer than the width ("123456") stay as written. RNoIndex is appended without a dot.
// An item without RNoPart gets its parent's number plus any index. Attribute names are
// case-sensitive, so rnopart is ignored, and a Remark gets no number at all.
TEST(GaebXmlReader, OrderNumbersFromBreakdowns)
{
    const QByteArray body =
        "<BoQCtgy RNoPart=\"1\"><LblTx><p>Rohbau</p></LblTx><BoQBody>"
        " <BoQCtgy RNoPart=\"3\"><LblTx>Erdarbeiten</LblTx><BoQBody><Itemlist>"
        "  <Item RNoPart=\"10\"/><Item RNoPart=\"10\" RNoIndex=\"a\"/><Item RNoPart=\"1a\"/>"
        "  <Item RNoPart=\"123456\"/><Item RNoIndex=\"b\"/><Item rnopart=\"7\"/>"
        "  <Remark RNoPart=\"20\"/></Itemlist>"
        "  <Item RNoPart=\"99\"/>" // outside an Itemlist: not read
        " </BoQBody></BoQCtgy>"
        " <boqctgy RNoPart=\"4\"><BoQBody><BoQCtgy RNoPart=\"5\"><BoQBody><Itemlist><Item RNoPart=\"1\"/></Itemlist>"
        " </BoQBody></BoQCtgy></BoQBody></boqctgy>"
        "</BoQBody></BoQCtgy>";
    // Two section levels of width 2 and an item width of 4.
    const auto doc = LoadXml(Bill(Bkdn("BoQLevel", "2") + Bkdn("BoQLevel", "2") + Bkdn("Item", "4"), body));
    EXPECT_EQ(doc->Lens, (std::vector<int>{2, 2, 4}));
    EXPECT_EQ(doc->LotLevels, 0);
    ASSERT_EQ(doc->Items.size(), 1u);
    const TGaebItem &top = *doc->Items[0];
    EXPECT_EQ(top.Kind, gkBereich);
    EXPECT_EQ(top.OZ, u"01");
    EXPECT_EQ(top.Kurztext, u"Rohbau");
    EXPECT_EQ(top.KurztextOrig, u"Rohbau");
    EXPECT_EQ(top.KurztextRaw, u"<LblTx><p>Rohbau</p></LblTx>");
    // XmlSource points at the BoQCtgy node in the DOM, so the original attributes stay reachable
    // from the item.
    EXPECT_EQ(top.XmlSource.attribute("RNoPart").as_int(), 1);
    ASSERT_EQ(top.Children.size(), 2u);
    const TGaebItem &sec = *top.Children[0];
    EXPECT_EQ(sec.OZ, u"01.03");
    EXPECT_EQ(sec.Parent, &top);
    const QString expected[] = {u"01.03.0010"_s, u"01.03.0010a"_s, u"01.03.1a"_s, u"01.03.123456"_s, u"01.03b"_s, u"01.03"_s, QString()};
    ASSERT_EQ(sec.Children.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sec.Children[i]->OZ, expected[i]) << i;
        EXPECT_EQ(sec.Children[i]->Parent, &sec);
    }
    EXPECT_EQ(sec.Children.back()->Kind, gkHinweis);
    // a section deeper than the breakdowns is not padded
    const TGaebItem &deep = *top.Children[1]->Children[0];
    EXPECT_EQ(top.Children[1]->OZ, u"01.04");
    EXPECT_EQ(deep.OZ, u"01.04.5");
    EXPECT_EQ(deep.Children[0]->OZ, u"01.04.5.0001");
}

TEST(GaebXmlReader, LotsCountAsSectionLevels)
{
    const QByteArray body =
        "<BoQCtgy RNoPart=\"1\"><BoQBody><BoQCtgy RNoPart=\"1\"><BoQBody><Itemlist><Item RNoPart=\"1\"/></Itemlist></BoQBody></BoQCtgy>"
        "<BoQCtgy RNoPart=\"2\"><BoQBody><Itemlist><Item RNoPart=\"1\"/></Itemlist></BoQBody></BoQCtgy></BoQBody></BoQCtgy>"
        "<BoQCtgy RNoPart=\"2\"><BoQBody><BoQCtgy RNoPart=\"1\"><BoQBody><Itemlist><Item RNoPart=\"1\"/></Itemlist></BoQBody></BoQCtgy>"
        "</BoQBody></BoQCtgy>";
    // The leading Lot breakdown adds a width and raises LotLevels, but the trailing Index
    // breakdown adds no entry to Lens: {1, 2, 4}.
    const auto doc = LoadXml(Bill(Bkdn("Lot", "1") + Bkdn("BoQLevel", "2") + Bkdn("Item", "4") + Bkdn("Index", "1"), body));
    EXPECT_EQ(doc->Lens, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(doc->LotLevels, 1);
    EXPECT_EQ(doc->Items[0]->Children[0]->Children[0]->OZ, u"1.01.0001");
    EXPECT_EQ(doc->Items[0]->Children[1]->Children[0]->OZ, u"1.02.0001");
    EXPECT_EQ(doc->Items[1]->Children[0]->Children[0]->OZ, u"2.01.0001");

    // only leading lots count as lot levels
    const auto mixed = LoadXml(Bill(Bkdn("BoQLevel", "2") + Bkdn("lot", "1") + Bkdn("Item", "3"), QByteArray()));
    EXPECT_EQ(mixed->Lens, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(mixed->LotLevels, 0);
}

TEST(GaebXmlReader, SegmentLengthsOutOfRangeCountAsZero)
{
    // A length counts only if its trimmed text is an integer from 0 to 14. Values such as "15",
    // "-1", overflowing numbers, "2.0", letters and the empty string all become 0, which means no
    // padding. For " 3 ", the expected number is "001.002".
    const struct { const char *len; int expected; } cases[] = {
        {"0", 0}, {"14", 14}, {" 3 ", 3}, {"15", 0}, {"-1", 0}, {"2147483647", 0}, {"99999999999999", 0}, {"abc", 0}, {"2.0", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        const auto doc = LoadXml(Bill(Bkdn("BoQLevel", c.len) + Bkdn("Item", c.len),
                                      "<BoQCtgy RNoPart=\"1\"><BoQBody><Itemlist><Item RNoPart=\"2\"/></Itemlist></BoQBody></BoQCtgy>"));
        EXPECT_EQ(doc->Lens, (std::vector<int>{c.expected, c.expected})) << c.len;
        // Width 0 leaves the digits unchanged, so every rejected length expects "1.2".
        const QString sec = PadDigits(u"1"_s, c.expected), pos = PadDigits(u"2"_s, c.expected);
        EXPECT_EQ(doc->Items[0]->Children[0]->OZ, sec + u'.' + pos) << c.len;
    }
}

// The Qty text is trimmed, and text on both sides of a comment is joined, so "1<!-- c -->2.5"
// reads as 12.5. The comma in "1,5" is not accepted as a decimal separator, and an empty, missing
// or non-numeric value leaves its Has flag false and its value at 0.
TEST(GaebXmlReader, PositionValuesAndMarkers)
{
    const struct {
        const char *inner;
        bool hasMenge; double menge; const char *me; bool hasEP; double ep; bool hasGP; double gp;
        // Provis is compared ignoring case: withouttotal marks the item as excluded, WithTotal
        // does not, and any other value is kept only in BedarfRaw. With ALNGroupNo alone, or with
        // serial "0", the item is a Grundposition. Serial "00" or "1" makes it a Wahlposition and
        // excludes it, so the serial is judged by its text, not its numeric value. A serial
        // without a group yields no label.
        const char *bedarfRaw; const char *bedarf; const char *label; bool excluded;
    } cases[] = {
        {"<Qty>\n  12.5 \n</Qty><QU>m2</QU><UP>3.25</UP><IT>40.63</IT>", true, 12.5, "m2", true, 3.25, true, 40.63, "", "", "", false},
        {"<Qty>1<!-- c -->2.5</Qty><UP>1,5</UP>", true, 12.5, "", false, 0, false, 0, "", "", "", false},
        {"<Qty/><UP>abc</UP><IT></IT>", false, 0, "", false, 0, false, 0, "", "", "", false},
        {"<Provis>withouttotal</Provis>", false, 0, "", false, 0, false, 0, "withouttotal", "Bedarfsposition ohne GB", "", true},
        {"<Provis>WithTotal</Provis>", false, 0, "", false, 0, false, 0, "WithTotal", "Bedarfsposition mit GB", "", false},
        {"<Provis>Yes</Provis>", false, 0, "", false, 0, false, 0, "Yes", "", "", false},
        {"<ALNGroupNo>2</ALNGroupNo><ALNSerNo>0</ALNSerNo>", false, 0, "", false, 0, false, 0, "", "", "Grundposition (Gruppe 2)", false},
        {"<ALNGroupNo>2</ALNGroupNo>", false, 0, "", false, 0, false, 0, "", "", "Grundposition (Gruppe 2)", false},
        {"<ALNGroupNo>2</ALNGroupNo><ALNSerNo>00</ALNSerNo>", false, 0, "", false, 0, false, 0, "", "", "Wahlposition (Gruppe 2)", true},
        {"<ALNGroupNo>2</ALNGroupNo><ALNSerNo>1</ALNSerNo>", false, 0, "", false, 0, false, 0, "", "", "Wahlposition (Gruppe 2)", true},
        {"<ALNGroupNo/>", false, 0, "", false, 0, false, 0, "", "", "Grundposition (Gruppe )", false},
        {"<ALNSerNo>1</ALNSerNo>", false, 0, "", false, 0, false, 0, "", "", "", false},
    };
    for (const auto &c : cases) {
        // Each case loads a fresh document without breakdowns whose only item holds the case's
        // inner elements.
        const auto doc = LoadXml(Bill(QByteArray(), QByteArray("<Itemlist><Item RNoPart=\"1\">") + c.inner + "</Item></Itemlist>"));
        ASSERT_EQ(doc->Items.size(), 1u) << c.inner;
        const TGaebItem &it = *doc->Items[0];
        SCOPED_TRACE(c.inner);
        EXPECT_EQ(it.HasMenge, c.hasMenge);
        EXPECT_DOUBLE_EQ(it.Menge, c.menge);
        EXPECT_EQ(it.ME, QString::fromUtf8(c.me));
        EXPECT_EQ(it.HasEP, c.hasEP);
        EXPECT_DOUBLE_EQ(it.EP, c.ep);
        EXPECT_EQ(it.HasGP, c.hasGP);
        EXPECT_DOUBLE_EQ(it.GP, c.gp);
        EXPECT_EQ(it.BedarfRaw, QString::fromUtf8(c.bedarfRaw));
        EXPECT_EQ(it.Bedarf, QString::fromUtf8(c.bedarf));
        EXPECT_EQ(it.PosLabel, QString::fromUtf8(c.label));
        EXPECT_EQ(it.Excluded, c.excluded);
    }
}

TEST(GaebXmlReader, ShortAndLongTextsKeepTheirRawXml)
{
    const QByteArray item =
        "<Itemlist><Item RNoPart=\"1\" ID=\"x\"><Description><CompleteText>\n"
        "  <DetailTxt>\n    <Text><p>Beton <b>C25/30</b></p>\n    <p style=\"x\">&lt;Zeile&gt;</p></Text>\n  </DetailTxt>\n"
        "  <OutlineText><OutlTxt><TextOutlTxt><span>Wand  </span><span>d=24</span></TextOutlTxt></OutlTxt></OutlineText>\n"
        "</CompleteText></Description></Item>"
        "<Item RNoPart=\"2\"><Qty>1</Qty></Item>"
        "<Remark><Description><CompleteText><OutlineText>Hinweis</OutlineText><DetailTxt><p>Lang</p></DetailTxt></CompleteText>"
        "</Description></Remark></Itemlist>";
    const auto doc = LoadXml(Bill(QByteArray(), item));
    ASSERT_EQ(doc->Items.size(), 3u);
    const TGaebItem &a = *doc->Items[0];
    // Runs of whitespace inside the outline text collapse to one space and the ends are trimmed:
    // "Wand  " plus "d=24" gives "Wand d=24".
    EXPECT_EQ(a.Kurztext, u"Wand d=24");
    EXPECT_EQ(a.KurztextOrig, a.Kurztext);
    EXPECT_EQ(a.KurztextRaw, u"<OutlineText><OutlTxt><TextOutlTxt><span>Wand  </span><span>d=24</span></TextOutlTxt></OutlTxt></OutlineText>");
    // The raw texts keep the element exactly as in the file, including indentation, newlines and
    // escaped entities, while the rich text decodes "&lt;Zeile&gt;" and ignores the style
    // attribute.
    EXPECT_EQ(a.LangtextRaw, u"<DetailTxt>\n    <Text><p>Beton <b>C25/30</b></p>\n    <p style=\"x\">&lt;Zeile&gt;</p></Text>\n  </DetailTxt>");
    EXPECT_EQ(RunsDump(a.Langtext), u"[Beton ][B:C25/30]|[<Zeile>]");
    EXPECT_FALSE(a.LangtextEdited);
    // an item without description keeps all texts empty
    const TGaebItem &b = *doc->Items[1];
    EXPECT_TRUE(b.Kurztext.isEmpty() && b.KurztextRaw.isEmpty() && b.LangtextRaw.isEmpty() && b.Langtext.empty());
    const TGaebItem &r = *doc->Items[2];
    EXPECT_EQ(r.Kind, gkHinweis);
    EXPECT_EQ(r.OZ, QString());
    EXPECT_EQ(r.Kurztext, u"Hinweis");
    EXPECT_EQ(RunsDump(r.Langtext), u"[Lang]");
}

// The cases cover the conversion rules. p, div and br start paragraphs; a trailing empty paragraph
// is dropped but an inner one stays. Table cells each end in a tab within one paragraph. img and
// image content is skipped. Bold comes from a "bold" font-weight in any case but not from "700".
// Styles nest, and adjacent runs with equal style merge, as in "[I:U:kue]". Whitespace collapses,
// prefixed elements match by local name, CDATA text is kept, comments and processing instructions
// are dropped, and text inside a br is lost.
TEST(GaebXmlReader, XhtmlToRichText)
{
    const struct { const char *xhtml; const char *dump; } cases[] = {
        {"<p>Hallo <b>Welt</b></p><p/><p>c</p><p/>", "[Hallo ][B:Welt]||[c]"},
        {"a<br/>b", "[a]|[b]"},
        {"<table><tr><td>x</td><td>y</td></tr></table>", "[x\ty\t]"},
        {"<p>x<img src=\"a.png\">alt</img><image>t</image></p>", "[x]"},
        {"<span style=\"font-weight: Bold\">f</span><span style=\"font-weight:700\">n</span>", "[B:f][n]"},
        {"<i>k<u>ku</u></i><em style=\"TEXT-DECORATION : underline\">e</em><strong>s</strong>", "[I:k][I:U:kue][B:s]"},
        {"<p>\n  <span>a</span> <span>b</span>\n  </p>", "[a b]"},
        {"<p>eins\t \n zwei</p>", "[eins zwei]"},
        {"<h:p xmlns:h=\"urn:h\">n<!-- c --><![CDATA[<d>]]></h:p><?pi x?>", "[n<d>]"},
        {"<div>a<div>b</div>c</div>", "[a]|[b]|[c]"},
        {"<br>inside</br>z", "[z]"},
    };
    for (const auto &c : cases) {
        // parsed as the reader parses, and as a plain DOM without embedded text
        const QByteArray xml = QByteArray("<r>") + c.xhtml + "</r>";
        // The same result is required from the reader's own parse and from a plain pugixml parse
        // that keeps whitespace-only text and comment nodes, so the output must not depend on the
        // parse options.
        const auto d = ParseXmlBytes(xml, u"t"_s);
        EXPECT_EQ(RunsDump(RichFromNode(d->document_element())), QString::fromUtf8(c.dump)) << c.xhtml;
        pugi::xml_document plain;
        ASSERT_TRUE(plain.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments));
        EXPECT_EQ(RunsDump(RichFromNode(plain.document_element())), QString::fromUtf8(c.dump)) << c.xhtml;
    }
    // A null node yields no paragraphs at all.
    EXPECT_TRUE(RichFromNode(pugi::xml_node()).empty());
}

TEST(GaebXmlReader, XhtmlWalkStopsBelowMaxDepth)
{
    // Built directly, as the file reader refuses such nesting before walking.
    pugi::xml_document d;
    pugi::xml_node n = d.append_child("r");
    // Text sits on the span at exactly MaxXmlDepth levels below r and on the one just below it;
    // only the first survives, and the 5000-level chain shows the walk stops there instead of
    // descending further.
    for (int level = 1; level <= 5000; ++level) {
        n = n.append_child("span");
        if (level == MaxXmlDepth || level == MaxXmlDepth + 1)
            n.append_child(pugi::node_pcdata).set_value(level == MaxXmlDepth ? "kept" : "lost");
    }
    EXPECT_EQ(RunsDump(RichFromNode(d.document_element())), u"[kept]");
}

TEST(GaebXmlReader, DomHelpers)
{
    // Padding applies only to strings made entirely of ASCII digits that are shorter than the
    // width; a non-ASCII digit, letters, longer strings, the empty string and widths of zero or
    // less leave the input unchanged.
    const struct { const char *in; int width; const char *out; } pads[] = {
        {"1", 4, "0001"}, {"1a", 4, "1a"}, {"12345", 4, "12345"}, {"", 4, ""}, {"7", 0, "7"}, {"7", -3, "7"}, {"١", 3, "١"},
    };
    for (const auto &p : pads)
        EXPECT_EQ(PadDigits(QString::fromUtf8(p.in), p.width), QString::fromUtf8(p.out)) << p.in;
    // Only the 4-2-2 character shape around two dashes is rearranged, whatever the characters are:
    // "abcd-ef-ghij" becomes "gh.ef.abcd", and anything after the second day character is dropped.
    // Unpadded "2024-3-5" and dates already in dotted form pass through unchanged.
    const struct { const char *in, *out; } dates[] = {
        {"2024-03-05", "05.03.2024"}, {"2024-03-05T10:00:00", "05.03.2024"}, {"05.03.2024", "05.03.2024"},
        {"2024-3-5", "2024-3-5"}, {"abcd-ef-ghij", "gh.ef.abcd"}, {"", ""},
    };
    for (const auto &d : dates)
        EXPECT_EQ(XmlDateToDisplay(QString::fromUtf8(d.in)), QString::fromUtf8(d.out)) << d.in;
    // An empty side is skipped rather than leaving a stray dot.
    EXPECT_EQ(JoinOZ(u"01"_s, u"02"_s), u"01.02");
    EXPECT_EQ(JoinOZ(QString(), u"02"_s), u"02");
    EXPECT_EQ(JoinOZ(u"01"_s, QString()), u"01");
    EXPECT_EQ(JoinOZ(QString(), QString()), QString());

    // FindChild matches the local name, ignoring the prefix and ASCII case, and returns the first
    // match in document order. NodeText joins all descendant text untrimmed and leaves out
    // comments, while ChildText trims the result. AttrText trims the value but matches the
    // attribute name exactly. NamespaceUri resolves the prefix through the ancestors, here q
    // declared on a. NodeXml serialises the element with only its own attributes and keeps
    // comments.
    const auto d = ParseXmlBytes("<a xmlns:q=\"urn:q\"><x:B xmlns:x=\"urn:b\" k=\" v \"> t1 <c>t2</c><!--no-->t3</x:B><q:Ä/><b/></a>", u"t"_s);
    const pugi::xml_node a = d->document_element();
    EXPECT_EQ(FindChild(a, "b").name(), std::string("x:B"));   // first match in document order
    EXPECT_EQ(NodeText(FindChild(a, "B")), u" t1 t2t3");
    EXPECT_EQ(ChildText(a, "B"), u"t1 t2t3");
    EXPECT_EQ(NodeText(FindPath(a, {"B", "c"})), u"t2");
    EXPECT_EQ(AttrText(FindChild(a, "B"), "k"), u"v");
    EXPECT_EQ(AttrText(FindChild(a, "B"), "K"), QString());
    EXPECT_EQ(NamespaceUri(FindChild(a, "B")), u"urn:b");
    EXPECT_EQ(NamespaceUri(a.child("q:Ä")), u"urn:q");
    EXPECT_TRUE(FindChild(a, "ä").empty()); // only ASCII letters fold
    EXPECT_FALSE(FindChild(a, "Ä").empty());
    EXPECT_TRUE(FindPath(a, {"B", "c"}));
    EXPECT_FALSE(FindPath(a, {"B", "missing", "c"}));
    EXPECT_FALSE(FindChild(pugi::xml_node(), "B"));
    EXPECT_EQ(NodeXml(pugi::xml_node()), QString());
    EXPECT_EQ(NodeXml(FindChild(a, "B")), u"<x:B xmlns:x=\"urn:b\" k=\" v \"> t1 <c>t2</c><!--no-->t3</x:B>");
}

TEST(GaebXmlReader, ParserErrorsNameMessageAndPosition)
{
    const QString bad = WriteTemp("<?xml version=\"1.0\"?>\n<GAEB>\n  <Award></Awrd>\n</GAEB>", "bad.x83");
    const QString msg = ErrorOf([&] { LoadDaXmlFile(bad); });
    EXPECT_TRUE(msg.contains(bad)) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u"Zeile 3")) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u"mismatch", Qt::CaseInsensitive)) << msg.toStdString();

    // An empty file, a declaration alone, a comment alone or whitespace alone has no root element,
    // and each must raise an EGaebError with a message.
    for (const char *noRoot : {"", "<?xml version=\"1.0\"?>", "<!-- nur ein Kommentar -->", "   \n "}) {
        const QString f = WriteTemp(noRoot);
        EXPECT_FALSE(ErrorOf([&] { LoadDaXmlFile(f); }).isEmpty()) << noRoot;
    }
    const QString missing = testsupport::tempDir() + u"/missing.x83"_s;
    EXPECT_THROW(LoadDaXmlFile(missing), EFileError);
}

TEST(GaebXmlReader, DeepNestingIsRefused)
{
    // Builds depth nested a elements around one text node, so the nesting depth is exactly the
    // argument.
    const auto nested = [](int depth) {
        QByteArray s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        s += "x";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    // The limit is inclusive: depth MaxXmlDepth loads, one more is refused with a message
    // containing "verschachtelt" and "256".
    EXPECT_NO_THROW(LoadXml(nested(MaxXmlDepth)));
    const QString msg = ErrorOf([&] { LoadXml(nested(MaxXmlDepth + 1)); });
    EXPECT_TRUE(msg.contains(u"verschachtelt")) << msg.toStdString();
    EXPECT_TRUE(msg.contains(u"256")) << msg.toStdString();
    // far deeper than any stack would take
    EXPECT_TRUE(ErrorOf([&] { LoadXml(nested(200000)); }).contains(u"verschachtelt"));
}

TEST(GaebXmlReader, DocumentKeepsDomAliveForItems)
{
    auto doc = LoadXml(Bill(QByteArray(), "<Itemlist><Item RNoPart=\"5\"><QU>St</QU></Item></Itemlist>"));
    // Items refer into the DOM through XmlSource, which stays valid only while XmlDoc is alive;
    // the weak pointer shows that the document holds the only strong reference, so resetting it
    // frees the DOM.
    std::weak_ptr<pugi::xml_document> weak = doc->XmlDoc;
    EXPECT_EQ(std::string(doc->Items[0]->XmlSource.child_value("QU")), "St");
    EXPECT_EQ(doc->Items[0]->XmlSource.root(), doc->XmlDoc->root());
    doc.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(GaebXmlReader, DeclaredEncodings)
{
    const QString utf16 = u"<GAEB><PrjInfo><NamePrj>ü</NamePrj></PrjInfo></GAEB>"_s; // little-endian below, as on x86
    // Each case pairs bytes in a declared or BOM-marked encoding with the expected text written as
    // a UTF-8 literal. The encoding name matches regardless of case, with single or double quotes
    // and spaces around the equals sign. A UTF-8 BOM without a declaration is read as UTF-8, and
    // the last case prefixes the UTF-16 little-endian byte order mark to the raw code units of
    // utf16.
    const struct { QByteArray xml; const char *name; } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><GAEB><PrjInfo><NamePrj>M\xC3\xBChle \xE2\x82\xAC</NamePrj></PrjInfo></GAEB>", "Mühle €"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><GAEB><PrjInfo><NamePrj>M\xC3\xBChle \xE2\x82\xAC</NamePrj></PrjInfo></GAEB>", "Mühle €"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><GAEB><PrjInfo><NamePrj>M\xFChle</NamePrj></PrjInfo></GAEB>", "Mühle"},
        {"<?xml version=\"1.0\" encoding='Windows-1252'?><GAEB><PrjInfo><NamePrj>M\xFChle \x80</NamePrj></PrjInfo></GAEB>", "Mühle €"},
        {"<?xml version=\"1.0\" encoding = \"ISO-8859-15\" ?><GAEB><PrjInfo><NamePrj>M\xFChle \xA4</NamePrj></PrjInfo></GAEB>", "Mühle €"},
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2), "ü"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadXml(c.xml)->PrjName, QString::fromUtf8(c.name)) << c.xml.toStdString();
    // an encoding nobody knows is left to the parser, which reads the bytes as UTF-8
    EXPECT_EQ(LoadXml("<?xml version=\"1.0\" encoding=\"x-none\"?><GAEB><PrjInfo><NamePrj>ab</NamePrj></PrjInfo></GAEB>")->PrjName, u"ab");
}
