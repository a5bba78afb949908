// Mutated real and generated GAEB files: OpenGaebFile must return a document
// or throw EGaebError, never crash, hang or leak (the suite runs under ASan).
#include "../../bench/BenchLv.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebReader.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// One starting file for the mutations: Name labels each failure message, and Bytes is the
// unchanged content that every mutation starts from.
struct TSeed
{
    QString Name;
    QByteArray Bytes;
};

// Returns two generated documents, one per form, from a single MakeBenchLv call. Then it adds
// every corpus file whose suffix starts with p or x and that is under 40000 bytes; without a
// corpus only the two generated seeds remain.
std::vector<TSeed> Seeds()
{
    std::vector<TSeed> seeds;
    const benchlv::TBenchLv lv = benchlv::MakeBenchLv(12, benchlv::bpX83 | benchlv::bpP83);
    seeds.push_back({u"generated.x83"_s, lv.X83});
    seeds.push_back({u"generated.p83"_s, lv.P83});
    // small real files of both forms, when the corpus is there
    for (const QString &f : testsupport::corpusFiles()) {
        const QFileInfo info(f);
        const QString ext = info.suffix().toLower();
        if ((ext.startsWith(u'p') || ext.startsWith(u'x')) && info.size() < 40000)
            seeds.push_back({info.fileName(), testsupport::readFile(f)});
    }
    return seeds;
}

// Removes the n-th (or, with n < 0, every) occurrence of what, as a whole line when wholeLine.
QByteArray DeleteOccurrences(QByteArray s, const QByteArray &what, int n, bool wholeLine)
{
    // seen counts the matches passed over. After a removal the search restarts at from, so with n
    // < 0 matches that the removal brings together are found too. With s = "a[end][end]b", what =
    // "[end]" and n = 1, the match at 1 is skipped and at moves to 6, then the match at 6 is
    // removed, giving "a[end]b".
    int seen = 0;
    for (qsizetype at = s.indexOf(what); at >= 0; at = s.indexOf(what, at)) {
        if (n < 0 || seen++ == n) {
            qsizetype from = at, to = at + what.size();
            if (wholeLine) {
                // On the first line lastIndexOf gives -1, so from becomes 0. The range takes the
                // line's own newline, or runs to the end when the last line has none.
                from = s.lastIndexOf('\n', at) + 1;
                const qsizetype eol = s.indexOf('\n', at);
                to = eol < 0 ? s.size() : eol + 1;
            }
            s.remove(from, to - from);
            at = from;
            if (n >= 0)
                break;
        } else {
            at += what.size();
        }
    }
    return s;
}

// Builds depth empty sections, all opened and then all closed, and splices them in directly after
// the first BoQBody or #begin[LV] of the seed, or at offset 0 when the seed has neither.
QByteArray Nest(const QByteArray &seed, int depth, bool xml)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += xml ? "<BoQCtgy RNoPart=\"1\"><BoQBody>" : "#begin[LVBereich]\r\n[OZ]1[end]\r\n";
        close += xml ? "</BoQBody></BoQCtgy>" : "#end[LVBereich]\r\n";
    }
    // inside the body / LV block, where the readers descend
    const QByteArray anchor = xml ? "<BoQBody>" : "#begin[LV]";
    qsizetype at = seed.indexOf(anchor);
    at = at < 0 ? 0 : at + anchor.size();
    // A P-file block marker must keep its whole line, so the insertion point moves past the end of
    // the #begin[LV] line, or to the end of the seed when that line has no newline.
    if (!xml) {
        const qsizetype eol = seed.indexOf('\n', at);
        at = eol < 0 ? seed.size() : eol + 1;
    }
    return seed.left(at) + open + close + seed.mid(at);
}

// Thousands of small files: written without the fsync of WriteAllBytes.
void WriteQuick(const QString &path, const QByteArray &bytes)
{
    // A failed ASSERT here only leaves this helper; the caller still opens whatever is on disk.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void Touch(const TGaebDoc &doc)
{
    // walk everything the readers built, so ASan sees any dangling data
    std::vector<const TGaebItem *> stack;
    // An explicit stack instead of recursion, so items that Nest placed thousands of levels deep
    // do not exhaust the test's own stack while they are walked.
    for (const auto &it : doc.Items)
        stack.push_back(it.get());
    qsizetype chars = 0;
    while (!stack.empty()) {
        const TGaebItem *it = stack.back();
        stack.pop_back();
        chars += it->OZ.size() + it->Kurztext.size() + ParasToPlain(it->Langtext).size() + it->LangtextRaw.size();
        for (const auto &c : it->Children)
            stack.push_back(c.get());
    }
    (void)doc.Total();
    (void)doc.HasPrices();
    // The sum exists only so that every read counts as used; it cannot be negative.
    EXPECT_GE(chars, 0);
}

} // namespace

// Each seed goes through eight truncations, eight rounds of byte flips, marker removals and three
// nesting depths, all written to the same path. Both counters must end above zero, so the
// mutations must produce at least one opened and one refused file.
TEST(GaebOpenFuzz, MutatedFilesOpenOrThrow)
{
    const std::vector<TSeed> seeds = Seeds();
    const QString path = testsupport::tempDir() + u"/fuzz.dat"_s;
    std::mt19937 rng(20241216);
    int opened = 0, refused = 0;

    // A failed ASSERT returns only from this lambda, and an exception of another type is reported
    // without stopping the loop.
    const auto attempt = [&](const QByteArray &bytes, const std::string &what) {
        WriteQuick(path, bytes);
        try {
            const std::unique_ptr<TGaebDoc> doc = OpenGaebFile(path);
            ASSERT_TRUE(doc) << what;
            Touch(*doc);
            ++opened;
        } catch (const EGaebError &e) {
            EXPECT_FALSE(e.Message().isEmpty()) << what;
            ++refused;
        } catch (const std::exception &e) {
            ADD_FAILURE() << what << ": not an EGaebError: " << e.what();
        }
    };

    for (const TSeed &seed : seeds) {
        const QByteArray &s = seed.Bytes;
        // Only decides whether Nest inserts XML or P-file sections; the reader itself gets no
        // hint.
        const bool xml = s.contains("<GAEB") || s.contains("<?xml");
        const std::string name = seed.Name.toStdString();
        // Skipped before the distributions are built, since pos would otherwise need the range 0
        // to -1.
        if (s.isEmpty())
            continue;
        std::uniform_int_distribution<qsizetype> pos(0, s.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);

        for (int i = 0; i < 8; ++i) {
            // cut is at most size - 1, so each truncation drops at least the last byte.
            const qsizetype cut = pos(rng);
            attempt(s.left(cut), name + " cut at " + std::to_string(cut));
        }
        for (int i = 0; i < 8; ++i) {
            QByteArray m = s;
            // i from 0 to 7 gives 1, 4, 7 and so on up to 22 flips; positions may repeat, so fewer
            // bytes may change.
            const int flips = 1 + i * 3;
            for (int k = 0; k < flips; ++k)
                m[pos(rng)] = char(byte(rng));
            attempt(m, name + " flipped " + std::to_string(flips));
        }
        // Each marker is first removed everywhere, then once at a random occurrence; only a single
        // "#end[" takes its whole line with it.
        for (const char *marker : {"[end]", "#end[", "</", "]"}) {
            attempt(DeleteOccurrences(s, marker, -1, false), name + " without every " + marker);
            const int count = int(s.count(marker));
            if (count > 0) {
                const int n = std::uniform_int_distribution<int>(0, count - 1)(rng);
                attempt(DeleteOccurrences(s, marker, n, std::strcmp(marker, "#end[") == 0), name + " without one " + marker);
            }
        }
        // The same seed nested at three depths, the deepest 20000 levels: the reader must either
        // refuse it with EGaebError or build a tree that survives Touch.
        for (int depth : {255, 300, 20000})
            attempt(Nest(s, depth, xml), name + " nested " + std::to_string(depth));
    }
    // Both counts are summed over all seeds and all mutations.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST(GaebOpenFuzz, RandomBytesAndTextFragments)
{
    const QString path = testsupport::tempDir() + u"/random.dat"_s;
    std::mt19937 rng(7);
    const char *const pieces[] = {"#begin[", "#end[", "[end]", "[OZ]", "[Kurztext]", "{\\rtf1 ", "\\pict ", "\\bin9999999999 ",
                                  "<?xml", "<GAEB>", "<Item RNoPart=\"1\">", "</Item>", "<![CDATA[", "&#x0;", "&amp", "\r\n", "\xEF\xBB\xBF",
                                  "LVBereich]", "Position]", "<p>", "]]>", "\xC3", "\x00", " "};
    for (int i = 0; i < 300; ++i) {
        QByteArray s;
        const int parts = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int k = 0; k < parts; ++k) {
            if (rng() % 4 == 0)
                s += char(rng() % 256);
            else
                s += pieces[rng() % std::size(pieces)];
        }
        WriteQuick(path, s);
        try {
            const std::unique_ptr<TGaebDoc> doc = OpenGaebFile(path);
            ASSERT_TRUE(doc);
            Touch(*doc);
        } catch (const EGaebError &) {
        }
    }
}
