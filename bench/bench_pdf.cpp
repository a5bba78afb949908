// PDF export of a generated 20,000-position LV: priced, and as a form after
// all prices were removed; then priced again with a project name of 1 MB, and
// with the LV description as long as well, which must cost about what the
// same text costs in the title block, not pages × name length (the page
// header repeats on every page). Each run happens in its own child process so
// that its peak memory is its own.
#include "BenchLv.h"
#include "GaebPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void ClearPrices(std::vector<std::unique_ptr<TGaebItem>> &items)
{
    for (auto &it : items) {
        it->HasEP = false;
        it->HasGP = false;
        ClearPrices(it->Children);
    }
}

long PeakKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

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

void RunOne(int positions, bool form, TNames names)
{
    QElapsedTimer gen;
    gen.start();
    auto lv = benchlv::MakeBenchLv(positions, benchlv::bpDoc);
    TGaebDoc &doc = *lv.Doc;
    if (form)
        ClearPrices(doc.Items);
    if (names != nmShort)
        doc.PrjBez = LongName();
    if (names == nmProjectAndLv)
        doc.LVBez = LongName();
    const qint64 genMs = gen.elapsed();
    const long baseKb = PeakKb();
    const QString file = QDir::tempPath() + (form ? u"/bench_pdf_form.pdf"_s : u"/bench_pdf_priced.pdf"_s);

    QElapsedTimer t;
    t.start();
    int pages = 0;
    {
        TReport r(doc, u"bench.x83"_s, true);
        r.Execute(file);
        pages = r.Pdf->PageCount();
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    static const char *const label[] = {"", ", 1 MB project name", ", 1 MB project and LV name"};
    std::printf("%s%s %d positions: %d pages in %.3f s (%.0f pages/s), %lld bytes, "
                "peak RSS %.1f MB (LV alone %.1f MB, generated in %lld ms)\n",
                form ? "form" : "priced", label[names], positions, pages, s, pages / s,
                (long long)QFileInfo(file).size(), PeakKb() / 1024.0, baseKb / 1024.0, (long long)genMs);
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char **argv)
{
    const int positions = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::pair<bool, TNames> runs[] = {
        {false, nmShort}, {true, nmShort}, {false, nmProject}, {false, nmProjectAndLv}};
    for (const auto &[form, names] : runs) {
        const pid_t pid = fork();
        if (pid == 0) {
            RunOne(positions, form, names);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
