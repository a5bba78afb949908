// Times OpenGaebFile on generated LVs of 5,000, 10,000 and 20,000 positions
// in both file forms: throughput, peak memory over the baseline, and whether
// the time per megabyte stays flat as the file grows.
//   bench_open [positions...]
#include "BenchLv.h"
#include "GaebFile.h"
#include "GaebReader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// Scans /proc/self/status for the line whose key matches exactly and is followed by a colon, then
// parses the number after it; for "VmRSS:   12345 kB" stol skips the spaces and stops at " kB",
// giving 12345, and -1 means no such line was found.
long StatusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

// Lets the peak RSS (VmHWM) start again from the current RSS.
void ResetPeak()
{
    // Returning freed heap to the system first lowers the current RSS, so writing 5 to clear_refs
    // resets VmHWM to a baseline that excludes the previous run's memory.
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

struct TResult
{
    double Mb = 0, Seconds = 0, PeakMb = 0;
    size_t Positions = 0;
};

// Counts gkPosition items at every depth by recursing into Children, so positions nested under
// titles are included.
size_t CountPositions(const std::vector<std::unique_ptr<TGaebItem>> &items)
{
    size_t n = 0;
    for (const auto &it : items)
        n += (it->Kind == gkPosition ? 1 : 0) + CountPositions(it->Children);
    return n;
}

// Keeps the fastest time over the runs but the largest peak, in MB above the RSS read before the
// open.
TResult Measure(const QString &file, qint64 bytes, int runs)
{
    TResult r;
    r.Mb = double(bytes) / (1024.0 * 1024.0);
    r.Seconds = 1e30;
    for (int i = 0; i < runs; ++i) {
        ResetPeak();
        const long before = StatusKb("VmRSS");
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TGaebDoc> doc = OpenGaebFile(file);
        const double s = double(t.nsecsElapsed()) / 1e9;
        const long peak = StatusKb("VmHWM");
        // Counting happens after the timer has been read, so it does not add to the measured time.
        r.Positions = CountPositions(doc->Items);
        // The document is freed before the next run's ResetPeak, so its memory is not part of that
        // run's baseline.
        doc.reset();
        if (s < r.Seconds)
            r.Seconds = s;
        // A failed status read returns -1, and such a run is left out of the peak.
        if (before >= 0 && peak >= 0)
            r.PeakMb = std::max(r.PeakMb, double(peak - before) / 1024.0);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {5000, 10000, 20000};

    QTemporaryDir dir;
    std::printf("%-6s %9s %10s %9s %10s %10s %8s %10s\n", "form", "positions", "size MB", "time s", "MB/s", "peak MB", "peak/x", "s per MB");
    struct TRow { const char *Form; int N; TResult R; };
    std::vector<TRow> rows;
    for (int n : sizes) {
        QString x83 = dir.filePath(QStringLiteral("lv%1.x83").arg(n)), p83 = dir.filePath(QStringLiteral("lv%1.p83").arg(n));
        qint64 xBytes = 0, pBytes = 0;
        {
            benchlv::TBenchLv lv = benchlv::MakeBenchLv(n, benchlv::bpX83 | benchlv::bpP83);
            WriteAllBytes(x83, lv.X83);
            WriteAllBytes(p83, lv.P83);
            xBytes = lv.X83.size();
            pBytes = lv.P83.size();
        }
        // Both forms are measured three times each, and each result becomes a row for the scaling
        // check below.
        for (const auto &[form, file, bytes] : {std::tuple{"X83", x83, xBytes}, std::tuple{"P83", p83, pBytes}}) {
            const TResult r = Measure(file, bytes, 3);
            rows.push_back({form, n, r});
            std::printf("%-6s %9zu %10.1f %9.3f %10.1f %10.1f %8.2f %10.4f\n", form, r.Positions, r.Mb, r.Seconds, r.Mb / r.Seconds,
                        r.PeakMb, r.PeakMb / r.Mb, r.Seconds / r.Mb);
            // A wrong count is only reported, and the run goes on.
            if (r.Positions != size_t(n))
                std::printf("  !! expected %d positions\n", n);
        }
        {
            // the bare DOM parse of the XML file, for comparison
            const QByteArray bytes = ReadAllBytes(x83);
            double best = 1e30;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer t;
                t.start();
                pugi::xml_document d;
                // The pugixml flags keep whitespace-only text and store text in element values,
                // giving a DOM parse to compare with the reader's time on the same bytes.
                d.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata);
                best = std::min(best, double(t.nsecsElapsed()) / 1e9);
            }
            const double mb = double(bytes.size()) / (1024.0 * 1024.0);
            std::printf("%-6s %9s %10.1f %9.3f %10.1f   (pugixml parse only)\n", "X83", "-", mb, best, mb / best);
        }
        // Deleting both files after each size keeps only one pair on disk.
        DeleteFile(x83);
        DeleteFile(p83);
    }
    // Linear scaling: seconds per MB of the largest run against the smallest.
    for (const char *form : {"X83", "P83"}) {
        // Rows come in the order the sizes were given, so first and last are the smallest and
        // largest only when the sizes are given in ascending order, as the defaults are.
        const TRow *first = nullptr, *last = nullptr;
        for (const TRow &row : rows)
            if (std::strcmp(row.Form, form) == 0) {
                if (!first)
                    first = &row;
                last = &row;
            }
        // This needs at least two sizes. For example, 0.50 s/MB first and 0.60 s/MB last give a
        // ratio of 1.2, which is below 1.5, so the form is reported as "linear".
        if (first && last && first != last) {
            const double ratio = (last->R.Seconds / last->R.Mb) / (first->R.Seconds / first->R.Mb);
            std::printf("%s: time per MB at %d positions is %.2f x that at %d positions (%s)\n", form, last->N, ratio, first->N,
                        ratio < 1.5 ? "linear" : "NOT linear");
        }
    }
    return 0;
}
