// Written DA XML files checked against the official schemas with xmllint:
// the bid of every corpus file, its LV saved without prices, and its LV
// saved with prices. Only a priced LV in a phase without prices, and content
// the schema cannot take as it is, may draw complaints, each listed below
// with its reason; any other complaint fails the test.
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
#include <string_view>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

// A complaint the written file may draw: its element, a part of its message,
// and the corpus files (a part of their name) it may come from, any when null.
struct Known { const char *element; const char *message; const char *reason; const char *source = nullptr; };

// A priced LV keeps its prices and totals in every phase; phase 83 has no
// place for them (an item fails at its unit price, and the rest of it, the
// item total, is not looked at).
const Known PricedSaveComplaints[] = {
    {"UP", "This element is not expected", "unit prices are kept in an LV saved in phase 83, whose schema has none"},
    {"Totals", "This element is not expected", "LV and section totals are kept in phase 83, whose schema has none"},
};

// Content written as it is although the schema refuses it: raw parts of a
// source that already carried the fault, and document content the schema
// cannot take in this form.
const Known ContentComplaints[] = {
    {"Name1", "[facet 'maxLength']", "the client's address lines are written as read; the schema allows 40 characters", "LV_Los01."},
    {"Address", "Missing child element(s). Expected is ( Name1 )", "the client element is copied from a source whose address is empty", "Doppelboden_01.X83"},
    {"ComplCaption", "Character content other than whitespace", "text complements of a 3.0 or 3.1 source are copied in their older form", "aus-dem-handbuch_gaebxml3"},
    {"ComplBody", "Character content other than whitespace", "text complements of a 3.0 or 3.1 source are copied in their older form", "aus-dem-handbuch_gaebxml3"},
    {"ComplTail", "Character content other than whitespace", "text complements of a 3.0 or 3.1 source are copied in their older form", "aus-dem-handbuch_gaebxml3"},
    {"BoQCtgy", "This element is not expected", "notes beside sections stay in an item list, the only place the reader takes notes from", "geraeteschuppen.p83"},
    {"BoQCtgy", "This element is not expected", "notes beside sections stay in an item list, the only place the reader takes notes from", "Photovoltaikanlage GAEB 2000.p83"},
};

struct Complaint { std::string element, message; };

// The outcome of one written file.
struct Outcome
{
    bool valid = false;
    std::vector<Complaint> complaints;
};

// Validates files against one schema in a single xmllint run. File names
// must not hold characters xmllint escapes in its messages.
std::map<QString, Outcome> ValidateAll(const QString &xsd, const QStringList &files)
{
    QString cmd = u"xmllint --noout --schema '%1'"_s.arg(xsd);
    for (const QString &f : files)
        cmd += u" '"_s + f + u'\'';
    QByteArray out;
    testsupport::run(cmd, &out);
    std::map<QString, Outcome> r;
    static const QRegularExpression error(u"^(\\S+):\\d+: element (\\w+): Schemas validity error : Element '[^']*': (.*)$"_s);
    static const QRegularExpression verdict(u"^(\\S+) (validates|fails to validate)$"_s);
    static const QRegularExpression braces(u"\\{[^}]*\\}"_s);
    for (const QByteArray &l : out.split('\n')) {
        QString s = QString::fromUtf8(l);
        s.remove(braces);
        if (s.isEmpty())
            continue;
        if (const auto m = error.match(s); m.hasMatch()) {
            r[m.captured(1)].complaints.push_back({m.captured(2).toStdString(), m.captured(3).toStdString()});
        } else if (const auto v = verdict.match(s); v.hasMatch()) {
            r[v.captured(1)].valid = v.captured(2) == u"validates";
        } else {
            r[QString()].complaints.push_back({"?", s.toStdString()});
        }
    }
    return r;
}

bool IsIn(const Complaint &c, const QString &what, const Known *list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (c.element == list[i].element && c.message.find(list[i].message) != std::string::npos
            && (!list[i].source || what.contains(QString::fromUtf8(list[i].source))))
            return true;
    return false;
}

// The schema of the namespace a written file declares.
QString SchemaFor(const QString &file)
{
    static const QRegularExpression nsRe(u"xmlns=\"[^\"]*/DA(\\d\\d)/(\\d\\.\\d)\""_s);
    const auto m = nsRe.match(QString::fromUtf8(ReadHead(file, 300)));
    if (!m.hasMatch())
        return {};
    const QString dir = testsupport::xsdDir();
    const QString phase = m.captured(1), version = m.captured(2);
    const QString f = version == u"3.3"
        ? dir + u"/3.3/2021-05_Leistungsverzeichnis/GAEB_DA_XML_%1_3.3_2021-05.xsd"_s.arg(phase)
        : dir + u"/3.2/GAEB_DA_XML_%1_%2_2013-10.xsd"_s.arg(phase, version);
    return QFileInfo::exists(f) ? f : QString();
}

bool HaveSchemaTools()
{
    return !testsupport::xsdDir().isEmpty() && testsupport::haveTool("xmllint");
}

enum class Kind { Bid, UnpricedSave, PricedSave };

struct Written
{
    QString file, what;
    Kind kind;
    QString xsd;
};

// Validates every written file against the schema of its namespace, one
// xmllint run per schema, and checks each against what its kind may draw.
void CheckAll(const std::vector<Written> &written)
{
    std::map<QString, QStringList> bySchema;
    for (const Written &w : written) {
        EXPECT_FALSE(w.xsd.isEmpty()) << w.what.toStdString() << ": no schema for " << w.file.toStdString();
        if (!w.xsd.isEmpty())
            bySchema[w.xsd] << w.file;
    }
    std::map<QString, Outcome> outcomes;
    for (const auto &[xsd, files] : bySchema) {
        std::map<QString, Outcome> o = ValidateAll(xsd, files);
        for (const Complaint &c : o[QString()].complaints)
            ADD_FAILURE() << QFileInfo(xsd).fileName().toStdString() << ": " << c.message;
        outcomes.merge(o);
    }
    std::map<std::string, int> remaining;
    for (const Written &w : written) {
        if (w.xsd.isEmpty())
            continue;
        SCOPED_TRACE(w.what.toStdString());
        const Outcome &o = outcomes[w.file];
        for (const Complaint &c : o.complaints) {
            const bool priced = w.kind == Kind::PricedSave && w.xsd.contains(u"_83_"_s)
                && IsIn(c, w.what, PricedSaveComplaints, std::size(PricedSaveComplaints));
            const bool content = IsIn(c, w.what, ContentComplaints, std::size(ContentComplaints));
            EXPECT_TRUE(priced || content) << c.element << ": " << c.message;
            ++remaining[QFileInfo(w.xsd).fileName().toStdString() + " " + c.element + ": " + c.message.substr(0, 100)];
        }
        if (o.complaints.empty()) {
            EXPECT_TRUE(o.valid) << "no verdict";
        }
    }
    for (const auto &[text, count] : remaining)
        std::cout << "[schema] " << count << " x " << text << "\n";
}

// An LV whose bodies hold either sections or items, as the schemas want
// them, with every kind of item text and an item without unit.
std::unique_ptr<TGaebDoc> SchemaShapedDoc()
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->PrjName = u"Neubau"_s;
    doc->LVName = u"LV 1"_s;
    doc->LVDatum = u"15.01.2025"_s;
    doc->VergNr = u"V-42"_s;
    doc->AGAdresse = {u"Stadt Musterhausen"_s, u"Markt 1"_s, u"12345 Musterhausen"_s};
    doc->Lens = {2, 4};
    doc->Vorbemerkungen = {TextPara(u"Vorbemerkung"_s)};
    TGaebItem *b1 = Add(*doc, nullptr, gkBereich, u"01"_s, u"Erdarbeiten"_s);
    TGaebItem *p1 = Add(*doc, b1, gkPosition, u"01.0010"_s, u"Kurz und lang"_s);
    Price(p1, 12.5, u"m3"_s, -1);
    p1->Langtext = {TextPara(u"Langtext"_s)};
    TGaebItem *p2 = Add(*doc, b1, gkPosition, u"01.0020"_s, u"Nur kurz"_s);
    Price(p2, 1, QString(), -1);
    p2->BedarfRaw = u"M"_s;
    Add(*doc, b1, gkHinweis, QString(), QString());
    TGaebItem *b2 = Add(*doc, nullptr, gkBereich, u"02"_s, QString());
    TGaebItem *p3 = Add(*doc, b2, gkPosition, u"02.0010a"_s, QString());
    p3->Langtext = {TextPara(u"Nur lang"_s)};
    Add(*doc, b2, gkPosition, u"02.0020"_s, QString());
    return doc;
}

} // namespace

// Every P- and X-file of the corpus: its bid validates against DA84, its LV
// saved without prices against the schema of its phase, and its LV saved
// with prices draws only the complaints of a phase without prices.
TEST(WriterSchema, CorpusBidsAndSavesMeetTheSchemas)
{
    const QStringList files = CorpusGaebFiles();
    if (files.isEmpty() || !HaveSchemaTools())
        GTEST_SKIP() << "schemas, corpus or xmllint absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    std::vector<Written> written;
    int n = 0, bids = 0, saves = 0;
    for (const QString &f : files) {
        const QString name = QFileInfo(f).fileName();
        auto doc = OpenGaebFile(f);
        SetBidder(*doc);
        const QString phase = SavePhase(*doc).left(2);
        const auto write = [&](Kind kind, const QString &ext, TGaebWriteMode mode, const char *label) {
            const QString out = dir + u"/w%1."_s.arg(++n) + ext;
            WriteGaebFile(*doc, out, mode);
            written.push_back({out, name + u" ("_s + QString::fromLatin1(label) + u')', kind, SchemaFor(out)});
        };
        PriceAll(*doc);
        write(Kind::Bid, u"x84"_s, wmAngebot, "bid");
        write(Kind::PricedSave, u"x"_s + phase, wmSave, "priced save");
        PriceAll(*doc, false);
        write(Kind::UnpricedSave, u"x"_s + phase, wmSave, "unpriced save");
        ++bids;
        saves += 2;

        // The bid keeps the version of its source (3.0 and 3.1 have no schema and become 3.2).
        const QString bidNs = QString::fromUtf8(ReadHead(written[written.size() - 3].file, 300));
        EXPECT_TRUE(bidNs.contains(doc->XmlNamespace.endsWith(u"/3.3"_s) ? u"/DA84/3.3\""_s : u"/DA84/3.2\""_s)) << name.toStdString();
    }
    std::cout << "[schema] " << bids << " bids and " << saves << " saves of " << files.size() << " corpus files\n";
    CheckAll(written);
}

// The phase rules of the writer: an LV with every kind of text, notes, an
// index, an optional position and an item without unit, saved unpriced and
// priced in every phase of both versions (only phase 83 may complain about
// prices), and its bid without any bidder data.
TEST(WriterSchema, EveryPhaseOfBothVersions)
{
    if (!HaveSchemaTools())
        GTEST_SKIP() << "schemas or xmllint absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    std::vector<Written> written;
    int n = 0;
    for (const char *version : {"3.2", "3.3"}) {
        auto doc = SchemaShapedDoc();
        doc->XmlNamespace = u"http://www.gaeb.de/GAEB_DA_XML/DA83/"_s + QString::fromLatin1(version);
        // once without client data: phases 86 and 87 still want a client element
        if (version == std::string_view("3.3")) {
            doc->AGAdresse.clear();
            doc->VergNr.clear();
        }
        for (const char *phase : {"80", "81", "82", "83", "85", "86", "87"}) {
            doc->DP = QString::fromLatin1(phase);
            for (bool priced : {false, true}) {
                PriceAll(*doc, priced);
                const QString out = dir + u"/p%1.x"_s.arg(++n) + doc->DP;
                WriteGaebFile(*doc, out, wmSave);
                written.push_back({out, u"DA%1 %2%3"_s.arg(doc->DP, QString::fromLatin1(version), priced ? u" priced"_s : QString()),
                                   priced ? Kind::PricedSave : Kind::UnpricedSave, SchemaFor(out)});
            }
        }
        const QString bid = dir + u"/p%1.x84"_s.arg(++n);
        WriteGaebFile(*doc, bid, wmAngebot);
        written.push_back({bid, u"bid %1"_s.arg(QString::fromLatin1(version)), Kind::Bid, SchemaFor(bid)});
    }
    CheckAll(written);
}

// With lots, an order-number index and alternative groups, the saved LV
// passes the schema as a whole: breakdowns, RNoIndex and the group data
// stand where the schema wants them.
TEST(WriterSchema, LotsIndexAndGroupsStandWhereTheSchemaWantsThem)
{
    if (!HaveSchemaTools() || testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "schemas, corpus or xmllint absent";
    FixedClock clock;
    auto doc = LoadDaXmlFile(testsupport::corpusDir() + u"/MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-001.X83"_s);
    ASSERT_GT(doc->LotLevels, 0);
    const QString text = TXmlWriter().Execute(*doc, wmSave);
    ASSERT_TRUE(text.contains(u"<Type>Lot</Type>"_s));
    ASSERT_TRUE(text.contains(u"<Type>Index</Type>"_s));
    ASSERT_TRUE(text.contains(u"RNoIndex=\""_s));
    ASSERT_TRUE(text.contains(u"<ALNGroupNo>"_s));
    const QString f = testsupport::tempDir() + u"/lots.x83"_s;
    WriteAllBytes(f, text.toUtf8());
    CheckAll({{f, u"lots"_s, Kind::UnpricedSave, testsupport::xsdDir() + u"/3.2/GAEB_DA_XML_83_3.2_2013-10.xsd"_s}});
}
