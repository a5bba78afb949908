// DA 84 bids (.P84 and .X84): bidder data, prices and totals, read back
// through the format detection with the same prices.
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

// Flattens the item tree in CollectItems order and keeps only positions. Both documents are
// compared index by index, so their positions must come out in the same order.
std::vector<const TGaebItem *> Positions(const TGaebDoc &doc)
{
    std::vector<const TGaebItem *> all, r;
    CollectItems(doc.Items, all);
    for (const TGaebItem *it : all)
        if (it->Kind == gkPosition)
            r.push_back(it);
    return r;
}

} // namespace

// For each corpus file, every position is priced and bidder data is set. The file is then written
// as a P84 and an X84 bid and read back, and prices, totals and the bidder address are compared.
TEST(WriterBid, BidsCarryBidderPricesAndTotals)
{
    const QString corpus = testsupport::corpusDir();
    // Without a corpus directory there is nothing to open, so the test is skipped rather than
    // failed.
    if (corpus.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const char *sources[] = {
        "ddrews-de__gaeb-converter/TestData__LV_Los01.P83",
        "ddrews-de__gaeb-converter/TestData__Flechtingen GS AA.p83",
        "official-restored/bvbs-3.3/Pruefdatei GAEB DA XML 3.3 - Bauausfuehrung - V 04 04 2024.x83",
        "official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-001.X86",
        "ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB XML 3.2.x83",
    };
    const QString dir = testsupport::tempDir();
    // The counter gives every source and extension pair its own file. Five sources with two
    // extensions each yield bid1 to bid10.
    int n = 0;
    for (const char *src : sources) {
        SCOPED_TRACE(src);
        auto doc = OpenGaebFile(corpus + u'/' + QString::fromUtf8(src));
        PriceAll(*doc);
        SetBidder(*doc);
        // The net total is taken before writing and serves as the reference for the total read
        // back.
        const double net = doc->Total();
        // A zero total would mean pricing did nothing, and the later comparisons would prove
        // nothing.
        ASSERT_GT(net, 0);
        for (const char *ext : {".P84", ".X84"}) {
            SCOPED_TRACE(ext);
            const QString f = dir + u"/bid%1"_s.arg(++n) + QString::fromLatin1(ext);
            WriteGaebFile(*doc, f, wmAngebot);
            auto back = OpenGaebFile(f);
            EXPECT_EQ(back->DP, u"84"_s);
            // ext[1] tells the two apart: ".X84" gives 'X' for XML, and ".P84" gives 'P' for the
            // P2000 form.
            EXPECT_EQ(back->FileFormat, ext[1] == 'X' ? gfXml : gfP2000);
            const auto a = Positions(*doc), b = Positions(*back);
            // Asserting here keeps b[i] in range in the loop below.
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i]->OZ, b[i]->OZ);
                EXPECT_TRUE(b[i]->HasEP) << a[i]->OZ.toStdString();
                EXPECT_DOUBLE_EQ(a[i]->EP, b[i]->EP) << a[i]->OZ.toStdString();
                // DA84 carries neither unit nor optional marking
                if (ext[1] == 'P') {
                    EXPECT_EQ(a[i]->ME, b[i]->ME);
                    EXPECT_EQ(a[i]->Bedarf, b[i]->Bedarf);
                } else {
                    EXPECT_FALSE(b[i]->HasMenge);
                    EXPECT_TRUE(b[i]->ME.isEmpty() && b[i]->Bedarf.isEmpty());
                }
                // PosTotal fills t only when it returns true. Excluded positions, and those
                // without a total, must read back with no GP at all.
                double t = 0;
                if (!a[i]->Excluded && a[i]->PosTotal(t)) {
                    EXPECT_TRUE(b[i]->HasGP) << "GB of " << a[i]->OZ.toStdString();
                    EXPECT_DOUBLE_EQ(b[i]->GP, t);
                } else {
                    EXPECT_FALSE(b[i]->HasGP) << a[i]->OZ.toStdString();
                }
            }
            // Every counted position has its total and nothing else counts,
            // so the bid read back has the same net total.
            EXPECT_NEAR(back->Total(), net, 0.005 * double(a.size()));
            const QByteArray bytes = ReadAllBytes(f);
            if (ext[1] == 'P') {
                // The P84 bytes are read as Latin-1 and parsed into a key tree, so the bidder
                // address can be checked key by key.
                auto root = ParseP2Tree(QString::fromLatin1(bytes));
                const TP2Node *v = P2Child(P2Child(root.get(), u"GAEB"), u"Vergabe");
                const TP2Node *adr = P2Child(P2Child(v, u"AN"), u"Adresse");
                // In a P-file value, '&' stands as "&#38;".
                EXPECT_EQ(P2Val(adr, u"Name1"), u"Muster Bau GmbH &#38; Co. KG"_s);
                EXPECT_EQ(P2Val(adr, u"Name2"), QString::fromLatin1("Niederlassung S\xfc" "d"));
                EXPECT_EQ(P2Val(adr, u"Strasse"), u"Werkweg 1"_s);
                EXPECT_EQ(P2Val(adr, u"PLZ"), u"12345"_s);
                EXPECT_EQ(P2Val(adr, u"Ort"), u"Musterstadt"_s);
                const TP2Node *info = P2Child(P2Child(v, u"LV"), u"LVInfo");
                // P-file totals use a decimal comma with two places. The gross total comes from
                // GrossTotal on the source document.
                EXPECT_EQ(P2Val(info, u"Summe"), FmtNumComma(net, 2));
                EXPECT_EQ(P2Val(info, u"SummeBrutto"), FmtNumComma(GrossTotal(*doc), 2));
            } else {
                const QString text = QString::fromUtf8(bytes);
                // the client's award number stands with the bidder, the one place DA84 has for it
                const QString award = doc->VergNr.isEmpty() ? QString() : u"<AwardNo>"_s + XmlEscape(doc->VergNr) + u"</AwardNo>"_s;
                EXPECT_TRUE(text.contains(u"<CTR><Address><Name1>Muster Bau GmbH &amp; Co. KG</Name1><Name2>Niederlassung Süd</Name2><Street>Werkweg 1</Street><PCode>12345</PCode><City>Musterstadt</City></Address>"_s + award + u"</CTR>"_s));
                // XML totals use a decimal point with two places.
                EXPECT_TRUE(text.contains(u"<BoQInfo>"_s) && text.contains(u"<Totals><Total>"_s + FmtNumDot(net, 2) + u"</Total></Totals></BoQInfo>"_s));
                EXPECT_FALSE(text.contains(u"<Description>"_s));
                EXPECT_FALSE(text.contains(u"<OWN>"_s));
            }
        }
    }
}

// Only the first child of the first item gets a unit price. After writing and reading back, only
// that position may report one, and notes must vanish from the bid.
TEST(WriterBid, UnpricedPositionsAndNotes)
{
    FixedClock clock;
    auto doc = SampleDoc(false);
    doc->Items[0]->Children[0]->EP = 2.5;
    doc->Items[0]->Children[0]->HasEP = true;
    const QString dir = testsupport::tempDir();
    // Lowercase extensions here, uppercase in the test above, so both spellings go through writing
    // and detection.
    for (const char *ext : {"p84", "x84"}) {
        const QString f = dir + u"/u."_s + QString::fromLatin1(ext);
        WriteGaebFile(*doc, f, wmAngebot);
        auto back = OpenGaebFile(f);
        const auto b = Positions(*back);
        ASSERT_EQ(b.size(), 3u) << ext;
        EXPECT_TRUE(b[0]->HasEP);
        EXPECT_FALSE(b[1]->HasEP);
        EXPECT_FALSE(b[2]->HasEP);
        std::vector<const TGaebItem *> all;
        CollectItems(back->Items, all);
        // Every item read back is checked, at any depth, not just positions.
        for (const TGaebItem *it : all) {
            EXPECT_NE(it->Kind, gkHinweis) << "notes are not part of the bid";
        }
        EXPECT_DOUBLE_EQ(back->Total(), 31.25) << ext;
    }
}
