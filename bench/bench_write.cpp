// Times writing generated LVs of 5,000, 10,000 and 20,000 positions: the LV
// saved as DA XML and as GAEB 2000 (from a document made in memory and from
// one read from each file form, which copies raw texts back), and the DA 84
// bid in both forms. Reports MB/s of output and whether the time per
// megabyte stays flat as the LV grows.
//   bench_write [positions...] [case...]
// A case argument (any word that is not a number) keeps only the cases whose
// name contains it, e.g. "bid" or "P83".
#include "BenchLv.h"
#include "GaebClock.h"
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebWriter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TResult
{
    double Mb = 0, Seconds = 1e30, DiskSeconds = 1e30;
};

// Best of some runs: building and encoding the text, and the whole WriteGaebFile.
TResult Measure(const TGaebDoc &doc, const QString &file, TGaebWriteMode mode, int runs)
{
    TResult r;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        WriteGaebFile(doc, file, mode);
        r.DiskSeconds = std::min(r.DiskSeconds, double(t.nsecsElapsed()) / 1e9);
    }
    const bool xml = IsXmlExt(file);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QByteArray bytes;
        if (xml) {
            TXmlWriter w;
            bytes = w.Execute(doc, mode).toUtf8();
        } else {
            TP2Writer w;
            bytes = EncodeP2000Text(w.Execute(doc, mode));
        }
        r.Seconds = std::min(r.Seconds, double(t.nsecsElapsed()) / 1e9);
        r.Mb = double(bytes.size()) / (1024.0 * 1024.0);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // A fixed threshold: every output buffer of a megabyte or more comes
    // fresh from the system, as for a single save in the editor. glibc's
    // sliding threshold would let the smaller sizes reuse the buffers freed
    // by the run before and make their time per MB look lower.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    std::vector<int> sizes;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] >= '0' && argv[i][0] <= '9')
            sizes.push_back(std::atoi(argv[i]));
        else
            filters.emplace_back(argv[i]);
    }
    const auto wanted = [&filters](const char *name) {
        if (filters.empty())
            return true;
        for (const std::string &f : filters)
            if (std::strstr(name, f.c_str()))
                return true;
        return false;
    };
    if (sizes.empty())
        sizes = {5000, 10000, 20000};

    QTemporaryDir dir;
    std::printf("%-22s %9s %9s %9s %9s %12s\n", "case", "positions", "size MB", "time s", "MB/s", "to disk MB/s");
    struct TRow { std::string Case; int N; TResult R; };
    std::vector<TRow> rows;
    for (int n : sizes) {
        benchlv::TBenchLv lv = benchlv::MakeBenchLv(n, benchlv::bpAll);
        lv.Doc->BieterName1 = QStringLiteral("Muster Bau GmbH");
        lv.Doc->BieterOrt = QStringLiteral("Musterstadt");
        const QString x83 = dir.filePath(QStringLiteral("in%1.x83").arg(n)), p83 = dir.filePath(QStringLiteral("in%1.p83").arg(n));
        WriteAllBytes(x83, lv.X83);
        WriteAllBytes(p83, lv.P83);
        std::unique_ptr<TGaebDoc> fromX = OpenGaebFile(x83), fromP = OpenGaebFile(p83);
        struct TCase { const char *Name; const TGaebDoc *Doc; const char *Ext; TGaebWriteMode Mode; };
        const TCase cases[] = {
            {"LV as X83 (new)", lv.Doc.get(), "x83", wmSave},
            {"LV as P83 (new)", lv.Doc.get(), "p83", wmSave},
            {"LV as X83 (from X83)", fromX.get(), "x83", wmSave},
            {"LV as P83 (from P83)", fromP.get(), "p83", wmSave},
            {"LV as P83 (from X83)", fromX.get(), "p83", wmSave},
            {"bid X84", lv.Doc.get(), "x84", wmAngebot},
            {"bid P84", lv.Doc.get(), "p84", wmAngebot},
        };
        for (const TCase &c : cases) {
            if (!wanted(c.Name))
                continue;
            const QString out = dir.filePath(QStringLiteral("out%1.").arg(n) + QString::fromLatin1(c.Ext));
            const TResult r = Measure(*c.Doc, out, c.Mode, 3);
            rows.push_back({c.Name, n, r});
            std::printf("%-22s %9d %9.2f %9.3f %9.1f %12.1f\n", c.Name, n, r.Mb, r.Seconds, r.Mb / r.Seconds, r.Mb / r.DiskSeconds);
            DeleteFile(out);
        }
        DeleteFile(x83);
        DeleteFile(p83);
    }
    // Linear scaling: seconds per MB of the largest run against the smallest.
    for (const TRow &first : rows) {
        if (first.N != rows.front().N)
            continue;
        const TRow *last = nullptr;
        for (const TRow &row : rows)
            if (row.Case == first.Case)
                last = &row;
        if (last && last != &first) {
            // Per position too: a bid's titles are a fixed share of its bytes.
            const double ratio = (last->R.Seconds / last->R.Mb) / (first.R.Seconds / first.R.Mb);
            const double perPos = (last->R.Seconds / last->N) / (first.R.Seconds / first.N);
            std::printf("%-22s time per MB at %d positions is %.2f x that at %d, per position %.2f x (%s)\n", first.Case.c_str(), last->N,
                        ratio, first.N, perPos, ratio < 1.5 ? "linear" : "NOT linear");
        }
    }
    return 0;
}
