// Written DA XML files checked against the official schemas with xmllint.
// The writers follow a fixed layout that the schemas of some phases do not
// accept in every place (listed below with the reason); any other complaint
// fails the test.
#include "GaebFile.h"
#include "GaebReader.h"
#include "GaebWriter.h"
#include "GaebXmlReader.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

struct Known { const char *element; const char *message; const char *reason; };

// Complaints that come from the fixed layout of the written file.
const Known KnownComplaints[] = {
    {"Cur", "This element is not expected", "PrjInfo carries Cur and CurLbl in every phase; DA84 has no currency there"},
    {"OWN", "This element is not expected", "the client element is written in the bid too; DA84 has none"},
    {"LblTx", "This element is not expected", "sections keep their label in the bid; DA84 has none"},
    {"LblBoQ", "This element is not expected", "the BoQ label is written in the bid; DA84 has none"},
    {"Date", "This element is not expected. Expected is ( BoQBkdn )", "the BoQ date is written in the bid; DA84 has none"},
    {"Date", "This element is not expected. Expected is ( LblBoQ )", "LblBoQ is written only when set; 3.3 requires it"},
    {"BoQBkdn", "Expected is ( OutlCompl )", "no OutlCompl is written; DA81 to DA83 require it"},
    {"BoQ", "Expected is ( CTR )", "an LV saved in phase 84 has a bidder block only with bidder data"},
    {"CTR", "This element is not expected", "bidder data is saved in every phase; DA81 to DA83 have no bidder"},
    {"AddText", "Expected is one of ( Requester, CTR )", "DA86 requires a bidder before the remarks"},
    {"UP", "This element is not expected", "unit prices are saved in every phase; DA81 to DA83 have none there"},
    {"IT", "This element is not expected", "item totals are saved in every phase; DA81 to DA83 have none there"},
    {"Totals", "This element is not expected", "totals are saved in every phase; DA81 to DA83 have none there"},
    {"Description", "Expected is one of ( QtySplit, QU )", "QU is written only when the unit is set; DA83 requires it"},
    {"Address", "Missing child element(s)", "client address lines are written as Name1 to Name4, never as Street"},
    {"Name1", "[facet 'maxLength']", "address lines are written as they are; the schema limits them to 40 characters"},
};

struct Complaint { std::string element, message; };

std::vector<Complaint> Validate(const QString &xsd, const QString &file, bool *valid)
{
    QByteArray out;
    const int rc = testsupport::run(u"xmllint --noout --schema '%1' '%2'"_s.arg(xsd, file), &out);
    *valid = rc == 0;
    std::vector<Complaint> r;
    static const QRegularExpression line(u"element (\\w+): Schemas validity error : Element '[^']*': (.*)$"_s);
    for (const QByteArray &l : out.split('\n')) {
        QString s = QString::fromUtf8(l);
        s.remove(QRegularExpression(u"\\{[^}]*\\}"_s));
        const auto m = line.match(s);
        if (m.hasMatch())
            r.push_back({m.captured(1).toStdString(), m.captured(2).toStdString()});
        else if (!s.isEmpty() && !s.contains(u"validates"_s) && !s.contains(u"fails to validate"_s))
            r.push_back({"?", s.toStdString()});
    }
    return r;
}

bool IsKnown(const Complaint &c)
{
    for (const Known &k : KnownComplaints)
        if (c.element == k.element && c.message.find(k.message) != std::string::npos)
            return true;
    return false;
}

QString SchemaFor(const QString &xml)
{
    static const QRegularExpression nsRe(u"xmlns=\"[^\"]*/DA(\\d\\d)/(\\d\\.\\d)\""_s);
    const auto m = nsRe.match(xml);
    if (!m.hasMatch())
        return {};
    const QString dir = testsupport::xsdDir();
    const QString phase = m.captured(1), version = m.captured(2);
    const QString f = version == u"3.3"
        ? dir + u"/3.3/2021-05_Leistungsverzeichnis/GAEB_DA_XML_%1_3.3_2021-05.xsd"_s.arg(phase)
        : dir + u"/3.2/GAEB_DA_XML_%1_%2_2013-10.xsd"_s.arg(phase, version);
    return QFileInfo::exists(f) ? f : QString();
}

std::unique_ptr<TGaebDoc> LoadAny(const QString &f) { return OpenGaebFile(f); }

} // namespace

TEST(WriterSchema, WrittenFilesMeetTheSchemasExceptKnownLayout)
{
    if (testsupport::xsdDir().isEmpty() || testsupport::corpusDir().isEmpty() || !testsupport::haveTool("xmllint"))
        GTEST_SKIP() << "schemas, corpus or xmllint absent";
    FixedClock clock;
    const QString corpus = testsupport::corpusDir();
    struct Case { const char *source; TGaebWriteMode mode; bool bidder; };
    const Case cases[] = {
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-001.X83", wmSave, false},
        {"official-restored/bvbs-3.3/Pruefdatei GAEB DA XML 3.3 - Bauausfuehrung - V 04 04 2024.x83", wmSave, false},
        {"official-restored/bvbs-3.3/Pruefdatei GAEB DA XML 3.3 - Bauausfuehrung - V 04 04 2024.x83", wmAngebot, true},
        {"official-restored/bvbs-3.3/BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021.X86", wmSave, true},
        {"official-restored/bvbs-3.3/BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021.X81", wmAngebot, true},
        {"official-restored/bvbs-3.3/GAEB Pruefdatei GAEB DA XML 3.3 - Texterstellung V 11 06 2021.x82", wmSave, false},
        {"ddrews-de__gaeb-converter/TestData__LV_Los01.P83", wmSave, false},
        {"ddrews-de__gaeb-converter/TestData__LV_Los01.P83", wmAngebot, true},
        {"ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB XML 3.2.x83", wmSave, true},
        {"ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB XML 3.2.x83", wmAngebot, true},
    };
    const QString dir = testsupport::tempDir();
    int n = 0, checked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        auto doc = LoadAny(corpus + u'/' + QString::fromUtf8(c.source));
        if (c.bidder) {
            doc->BieterName1 = u"Muster Bau GmbH"_s;
            doc->BieterStrasse = u"Werkweg 1"_s;
            doc->BieterPLZ = u"12345"_s;
            doc->BieterOrt = u"Musterstadt"_s;
        }
        const QString out = dir + u"/s%1.x8"_s.arg(++n) + (c.mode == wmAngebot ? u"4"_s : doc->DP.right(1));
        WriteGaebFile(*doc, out, c.mode);
        const QString xsd = SchemaFor(QString::fromUtf8(ReadHead(out, 300)));
        if (xsd.isEmpty())
            continue;
        ++checked;
        bool valid = false;
        const auto complaints = Validate(xsd, out, &valid);
        std::cout << "[schema] " << QFileInfo(xsd).fileName().toStdString() << " <- " << c.source
                  << (c.mode == wmAngebot ? " (bid)" : " (save)") << ": " << (valid ? "valid" : "complaints") << "\n";
        std::map<std::string, int> seen;
        for (const Complaint &k : complaints) {
            EXPECT_TRUE(IsKnown(k)) << k.element << ": " << k.message;
            ++seen[k.element + ": " + k.message.substr(0, 150)];
        }
        for (const auto &[text, count] : seen)
            std::cout << "[schema]   " << count << " x " << text << "\n";
    }
    EXPECT_EQ(checked, int(std::size(cases)));
}

// With the one element the layout never writes added, an LV with lots, an
// order-number index and alternative groups passes the schema as a whole:
// breakdowns, RNoIndex and the group data stand where the schema wants them.
TEST(WriterSchema, LotsIndexAndGroupsStandWhereTheSchemaWantsThem)
{
    if (testsupport::xsdDir().isEmpty() || testsupport::corpusDir().isEmpty() || !testsupport::haveTool("xmllint"))
        GTEST_SKIP() << "schemas, corpus or xmllint absent";
    FixedClock clock;
    auto doc = LoadDaXmlFile(testsupport::corpusDir() + u"/MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-001.X83"_s);
    ASSERT_GT(doc->LotLevels, 0);
    QString text = TXmlWriter().Execute(*doc, wmSave);
    ASSERT_TRUE(text.contains(u"<Type>Lot</Type>"_s));
    ASSERT_TRUE(text.contains(u"<Type>Index</Type>"_s));
    ASSERT_TRUE(text.contains(u"RNoIndex=\""_s));
    ASSERT_TRUE(text.contains(u"<ALNGroupNo>"_s));
    const qsizetype at = text.indexOf(u"<BoQBkdn>"_s);
    text.insert(at, u"<OutlCompl>AllTxt</OutlCompl>"_s);
    const QString f = testsupport::tempDir() + u"/lots.x83"_s;
    WriteAllBytes(f, text.toUtf8());
    bool valid = false;
    const auto complaints = Validate(testsupport::xsdDir() + u"/3.2/GAEB_DA_XML_83_3.2_2013-10.xsd"_s, f, &valid);
    for (const Complaint &k : complaints)
        ADD_FAILURE() << k.element << ": " << k.message;
    EXPECT_TRUE(valid);
}
