// Real GAEB files written by other programs (../shared/corpus): every P- and
// X-file opens, every GAEB 90 file is refused, a few carry values a user
// would check, and the LVs stored in both forms read alike.
#include "GaebError.h"
#include "GaebReader.h"
#include "GaebWriter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void Flatten(const std::vector<std::unique_ptr<TGaebItem>> &items, std::vector<const TGaebItem *> &out)
{
    for (const auto &it : items) {
        out.push_back(it.get());
        Flatten(it->Children, out);
    }
}

std::vector<const TGaebItem *> Positions(const TGaebDoc &doc)
{
    std::vector<const TGaebItem *> all, pos;
    Flatten(doc.Items, all);
    for (const TGaebItem *it : all)
        if (it->Kind == gkPosition)
            pos.push_back(it);
    return pos;
}

const TGaebItem *FindOZ(const TGaebDoc &doc, const QString &oz)
{
    for (const TGaebItem *it : Positions(doc))
        if (it->OZ == oz)
            return it;
    return nullptr;
}

QString Corpus(const char *relative)
{
    return QDir(testsupport::corpusDir()).filePath(QString::fromUtf8(relative));
}

} // namespace

TEST(GaebCorpus, EveryFileOpensOrIsRefusedAsGaeb90)
{
    const QStringList files = testsupport::corpusFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus not present";
    int p = 0, x = 0, d = 0;
    for (const QString &f : files) {
        const QString ext = QFileInfo(f).suffix().toLower();
        SCOPED_TRACE(f.toStdString());
        if (ext.startsWith(u"d8")) {
            ++d;
            // GAEB 90 is recognised by two digits at the start (the record type
            // of "00" records); a file whose first record is a "T0" text record
            // does not start so and gets the unknown-format message.
            const bool textRecordFirst = testsupport::readFile(f).startsWith("T0");
            try {
                OpenGaebFile(f);
                ADD_FAILURE() << "GAEB 90 file opened";
            } catch (const EGaebError &e) {
                EXPECT_EQ(e.Message(), textRecordFirst ? u"Unbekanntes Dateiformat - keine GAEB-2000- oder GAEB-XML-Datei."_s
                                                       : u"GAEB 90 (D8x, Festformat) wird derzeit nicht unterstützt."_s);
            }
            continue;
        }
        if (!ext.startsWith(u"p8") && !ext.startsWith(u"x8"))
            continue;
        const bool isP = ext.startsWith(u'p');
        (isP ? p : x)++;
        std::unique_ptr<TGaebDoc> doc;
        ASSERT_NO_THROW(doc = OpenGaebFile(f));
        EXPECT_EQ(doc->FileFormat, isP ? gfP2000 : gfXml);
        EXPECT_EQ(doc->DP, ext.mid(1)); // every file here states the phase its extension names
        // distinct positions carry distinct order numbers
        std::set<QString> seen;
        for (const TGaebItem *it : Positions(*doc))
            EXPECT_TRUE(seen.insert(it->OZ).second) << "duplicate OZ " << it->OZ.toStdString();
    }
    EXPECT_GT(p, 0);
    EXPECT_GT(x, 0);
    EXPECT_GT(d, 0);
}

TEST(GaebCorpus, ValuesAUserWouldCheck)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    const struct
    {
        const char *file;
        size_t positions;
        const char *oz, *kurztext;
        double menge;
        const char *me;
        double ep, gp;     // < 0: absent
        double total;      // < 0: not priced
        const char *lvName;
    } cases[] = {
        {"official-restored/bvbs-3.3/BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021.X84", 68, "1.10.10.0020", "", -1, "", 2.61, 522,
         1421028509.79, "BVBS GAEB AVA"},
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-002.X86", 10, "C", "Abgasleitung nichtrost. Stahl 80mm",
         200, "m", 22.83, 4566, 22847.43, "2004-002"},
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-001.X83", 77, "1.10.10.0010", "Gelände abräumen", 1,
         "psch", -1, -1, -1, "2004-001"},
        {"official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-004.X86", 9, nullptr, nullptr, 0, nullptr, 0, 0, 10800,
         nullptr},
        {"JoSchwause__Ausschreibungssoftware/fixtures__gaeb-formate__geraeteschuppen.p84", 9, "02.0030", "", -1, "", 70, 6072.5, 18791.07,
         "Geräteschuppen"},
        {"ddrews-de__gaeb-converter/TestData__Flechtingen GS AA.p83", 585, "01.01.0003", "Absperrzaun herst., vorh., entf.", 100, "m", -1,
         -1, -1, "001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::unique_ptr<TGaebDoc> doc = OpenGaebFile(Corpus(c.file));
        EXPECT_EQ(Positions(*doc).size(), c.positions);
        if (c.total >= 0) {
            EXPECT_TRUE(doc->HasPrices());
            EXPECT_NEAR(doc->Total(), c.total, 0.005);
        } else {
            EXPECT_FALSE(doc->HasPrices());
        }
        if (c.lvName) {
            EXPECT_EQ(doc->LVName, QString::fromUtf8(c.lvName));
        }
        if (!c.oz)
            continue;
        const TGaebItem *it = FindOZ(*doc, QString::fromUtf8(c.oz));
        ASSERT_TRUE(it) << c.oz;
        EXPECT_EQ(it->Kurztext, QString::fromUtf8(c.kurztext));
        EXPECT_EQ(it->HasMenge, c.menge >= 0);
        EXPECT_DOUBLE_EQ(it->Menge, c.menge >= 0 ? c.menge : 0);
        EXPECT_EQ(it->ME, QString::fromUtf8(c.me));
        EXPECT_EQ(it->HasEP, c.ep >= 0);
        EXPECT_DOUBLE_EQ(it->EP, c.ep >= 0 ? c.ep : 0);
        EXPECT_EQ(it->HasGP, c.gp >= 0);
        EXPECT_DOUBLE_EQ(it->GP, c.gp >= 0 ? c.gp : 0);
    }
}

namespace {

// Cent rounding on the binary value, half away from zero: how totals were
// rounded before they were rounded on their decimal value.
long double BinaryCents(long double X)
{
    const long double F = 1.0L / 100.0L;
    const long double I = truncl(X / F + (X < 0 ? -0.5L : 0.5L));
    return (I == 0 ? 0 : I) * F;
}

// Whether X taken at 15 significant digits is an exact half cent: its third
// decimal is 5 and no digit follows.
bool IsHalfCent(long double X)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", fabsl(X)); // d.dddddddddddddde+x
    const std::string digits = buf[0] + std::string(buf + 2, 14);
    const int third = std::atoi(buf + 17) + 3; // index of the third decimal
    return third >= 0 && third < 15 && digits[size_t(third)] == '5' &&
           digits.find_first_not_of('0', size_t(third) + 1) == std::string::npos;
}

} // namespace

TEST(GaebCorpus, OnlyTrueHalfCentsRoundOtherwiseThanOnTheBinaryValue)
{
    const QStringList files = testsupport::corpusFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus not present";
    int priced = 0, halves = 0, moved = 0;
    for (const QString &f : files) {
        std::unique_ptr<TGaebDoc> doc;
        try {
            doc = OpenGaebFile(f);
        } catch (const EGaebError &) {
            continue; // GAEB 90 and other files that do not open
        }
        SCOPED_TRACE(f.toStdString());
        for (const TGaebItem *it : Positions(*doc)) {
            if (!it->HasEP || !it->HasMenge)
                continue;
            ++priced;
            const long double product = static_cast<long double>(it->EP) * static_cast<long double>(it->Menge);
            double total = 0;
            ASSERT_TRUE(it->PosTotal(total));
            if (IsHalfCent(product)) {
                ++halves;
                EXPECT_GT(std::fabs(total), std::fabs(double(product))) << it->OZ.toStdString(); // away from zero
            }
            const double binary = double(BinaryCents(product));
            if (total == binary)
                continue;
            ++moved;
            SCOPED_TRACE(it->OZ.toStdString());
            EXPECT_TRUE(IsHalfCent(product)) << double(product);
            // one cent farther from zero, never nearer
            EXPECT_GT(std::fabs(total), std::fabs(binary));
            EXPECT_NEAR(std::fabs(total) - std::fabs(binary), 0.01, 1e-6);
        }
    }
    EXPECT_GT(priced, 0);
    std::printf("%d priced positions, %d on a half cent, %d rounded otherwise than on their binary value\n", priced, halves,
                moved);
}

TEST(GaebCorpus, LotsGiveEveryLevelItsOwnSegment)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    // Lot 1, BoQLevel 2, BoQLevel 2, Item 4
    const auto doc = OpenGaebFile(Corpus("MartinDemberger__GaebToolboxVersionDiff/InputFiles__Musterdatei_2004-001.X83"));
    EXPECT_EQ(doc->Lens, (std::vector<int>{1, 2, 2, 4}));
    EXPECT_EQ(doc->LotLevels, 1);
    for (const TGaebItem *it : Positions(*doc)) // one segment per nesting level
        EXPECT_EQ(it->OZ.count(u'.'), it->Depth()) << it->OZ.toStdString();
    EXPECT_EQ(Positions(*doc)[0]->OZ, u"1.10.10.0010");

    // Written as a GAEB 2000 file and read back, distinct positions keep distinct order numbers.
    const QString p83 = testsupport::tempDir() + u"/lots.p83"_s;
    WriteGaebFile(*doc, p83, wmSave);
    const auto back = OpenGaebFile(p83);
    const auto before = Positions(*doc), after = Positions(*back);
    ASSERT_EQ(after.size(), before.size());
    std::set<QString> seen;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i]->OZ, before[i]->OZ);
        EXPECT_TRUE(seen.insert(after[i]->OZ).second) << after[i]->OZ.toStdString();
    }
    const auto big = OpenGaebFile(Corpus("official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-003.X86"));
    EXPECT_EQ(big->Lens, (std::vector<int>{1, 2, 2, 2, 2, 4}));
    EXPECT_EQ(big->LotLevels, 1);
    EXPECT_EQ(Positions(*big).size(), 2560u);
}

namespace {

// Differences between two readings of one LV, counted per item kind and
// field: "position ME" -> number of positions whose unit differs.
using TDiffs = std::map<std::string, int>;

TDiffs CompareTrees(const TGaebDoc &p, const TGaebDoc &x)
{
    TDiffs diffs;
    // Items grouped by kind and, for notes, by the section they stand in, so
    // that a note missing in one form does not shift the others.
    std::map<std::pair<int, QString>, std::vector<const TGaebItem *>> groups[2];
    const TGaebDoc *docs[2] = {&p, &x};
    for (int f = 0; f < 2; ++f) {
        std::vector<const TGaebItem *> all;
        Flatten(docs[f]->Items, all);
        for (const TGaebItem *it : all)
            groups[f][{int(it->Kind), it->Kind == gkHinweis && it->Parent ? it->Parent->OZ : QString()}].push_back(it);
    }
    std::set<std::pair<int, QString>> keys;
    for (const auto &g : groups)
        for (const auto &[key, items] : g)
            keys.insert(key);
    for (const auto &key : keys) {
        const TGaebItemKind kind = TGaebItemKind(key.first);
        const std::string name = kind == gkBereich ? "section" : kind == gkPosition ? "position" : "note";
        const auto &a = groups[0][key], &b = groups[1][key];
        if (a.size() != b.size())
            diffs[name + " count"] += int(a.size()) - int(b.size());
        const auto differ = [&](const char *field, bool d) {
            if (d)
                ++diffs[name + ' ' + field];
        };
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            const TGaebItem &u = *a[i], &v = *b[i];
            differ("OZ", u.OZ != v.OZ);
            differ("depth", u.Depth() != v.Depth());
            differ("Kurztext", u.Kurztext != v.Kurztext);
            if (kind != gkPosition)
                continue;
            differ("Menge", u.HasMenge != v.HasMenge || u.Menge != v.Menge);
            differ("ME", u.ME != v.ME);
            differ("EP", u.HasEP != v.HasEP || u.EP != v.EP);
            differ("GP", u.HasGP != v.HasGP || u.GP != v.GP);
            differ("Bedarf", u.Bedarf != v.Bedarf);
            differ("Excluded", u.Excluded != v.Excluded);
        }
    }
    if (p.Lens != x.Lens)
        diffs["Lens"] = 1;
    return diffs;
}

} // namespace

TEST(GaebCorpus, BothFormsOfOneLvReadAlike)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    const struct
    {
        const char *p, *x;
        TDiffs expected; // the differences the two files really have
    } pairs[] = {
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__aus-dem-handbuch_gaeb2000.p83",
         "MartinDemberger__GaebToolboxVersionDiff/InputFiles__aus-dem-handbuch_gaebxml30.x83",
         // The eight alternative positions of group 1 are marked in the X-file
         // (ALNGroupNo/ALNSerNo: excluded from totals); the P-file marks them with
         // ZZGruppeNr keys, which the GAEB 2000 reader does not read.
         {{"position Excluded", 8}}},
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__aus-dem-handbuch_gaeb2000.p83",
         "MartinDemberger__GaebToolboxVersionDiff/InputFiles__aus-dem-handbuch_gaebxml31.x83", {{"position Excluded", 8}}},
        {"ddrews-de__gaeb-converter/TestData__LV_Los01.P83", "ddrews-de__gaeb-converter/TestData__LV_Los01.X83", {}},
        {"ddrews-de__gaeb-converter/TestData__Flechtingen GS AA.p83", "ddrews-de__gaeb-converter/TestData__Flechtingen GS AA.x83", {}},
        {"ddrews-de__gaeb-converter/TestData__1561 - 02_ROHBAUARBEITEN.P83", "ddrews-de__gaeb-converter/TestData__1561 - 02_ROHBAUARBEITEN.X83", {}},
        {"ddrews-de__gaeb-converter/TestData__1561 - 03_ZIMMERERARBEITEN.P83", "ddrews-de__gaeb-converter/TestData__1561 - 03_ZIMMERERARBEITEN.X83", {}},
        {"ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB 2000.p83",
         "ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB XML 3.2.x83",
         // The P-file holds its explanations I. to III. as three notes at the top
         // of the LV, the X-file as its preliminary remarks (AddText).
         {{"note count", 3}}},
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.x);
        const auto p = OpenGaebFile(Corpus(pair.p));
        const auto x = OpenGaebFile(Corpus(pair.x));
        ASSERT_FALSE(Positions(*x).empty());
        EXPECT_EQ(CompareTrees(*p, *x), pair.expected);
    }
}
