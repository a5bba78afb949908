// PDF export of the generated LV with short header names against the same
// LV whose project name (and then also the LV description) is 1 MB long.
// The header repeats on every page, so its cost must not grow with pages ×
// name length. Each run happens in its own child process.
#include "BenchLv.h"
#include "GaebPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum TNames { nmShort, nmProject, nmProjectAndLv };

// About 1 MB of words, so that the title block wraps it like a real text.
QString LongName()
{
    const QString word = u"Neubau Grundschule am Sonnenhang, Bauabschnitt 3 "_s;
    QString s;
    s.reserve(1 << 20);
    while (s.size() + word.size() <= (1 << 20))
        s += word;
    return s;
}

void RunOne(int positions, TNames names)
{
    auto lv = benchlv::MakeBenchLv(positions, benchlv::bpDoc);
    TGaebDoc &doc = *lv.Doc;
    if (names != nmShort)
        doc.PrjBez = LongName();
    if (names == nmProjectAndLv)
        doc.LVBez = LongName();
    const QString file = QDir::tempPath() + u"/bench_pdfheader_%1.pdf"_s.arg(int(names));

    QElapsedTimer t;
    t.start();
    int pages = 0;
    {
        TReport r(doc, u"bench.x83"_s, true);
        r.Execute(file);
        pages = r.Pdf->PageCount();
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    static const char *const label[] = {"short names", "1 MB project name", "1 MB project and LV name"};
    std::printf("%-26s %d positions: %d pages in %.3f s\n", label[names], positions, pages, s);
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char **argv)
{
    const int positions = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int round = 0; round < rounds; ++round)
        for (TNames names : {nmShort, nmProject, nmProjectAndLv}) {
            const pid_t pid = fork();
            if (pid == 0) {
                RunOne(positions, names);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 1;
        }
    return 0;
}
