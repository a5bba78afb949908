// PDF writer throughput: a long document of text lines and rules, and a
// document with many placements of a few distinct pictures. Each scenario
// runs in its own process so that its peak memory is its own.
#include "PdfWriter.h"
#include "PngBuild.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pngbuild;

namespace {

// A distinct RGB picture of w x h pixels (gradients with a seed), Paeth-free.
QByteArray MakePng(int w, int h, int seed)
{
    // Each scanline is filter byte 0 followed by 3 RGB bytes per pixel, so a 400-pixel-wide
    // picture takes 1201 bytes per row. The seed shifts every channel, so each seed gives
    // different pixels.
    QByteArray raw;
    raw.reserve(qsizetype(h) * (1 + 3 * w));
    for (int y = 0; y < h; ++y) {
        raw.append('\0');
        for (int x = 0; x < w; ++x) {
            raw.append(char((x * 255 / w + seed * 13) & 0xFF));
            raw.append(char((y * 255 / h + seed * 7) & 0xFF));
            raw.append(char(((x ^ y) + seed * 31) & 0xFF));
        }
    }
    // Bit depth 8 with colour type 2 declares 8-bit truecolour RGB, which matches the three bytes
    // per pixel written above.
    return pngbuild::MakePng(Ihdr(uint32_t(w), uint32_t(h), 8, 2), raw);
}

long PeakRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void RunInChild(const char *name, const std::function<int(const QString &)> &scenario)
{
    // Flushing before fork keeps buffered output from being copied into the child and printed
    // twice.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const QString file = QDir::tempPath() + QStringLiteral("/bench_pdfwriter_%1.pdf").arg(QString::fromLatin1(name));
        // The start value is read inside the child before the scenario runs, so it is printed
        // beside the peak.
        const long rssBefore = PeakRssKb();
        const auto t0 = std::chrono::steady_clock::now();
        const int pages = scenario(file);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-28s %5d pages  %7.3f s  %9.0f pages/s  peak RSS %7.1f MB (start %5.1f MB)  file %7.1f MB\n",
                    name, pages, secs, pages / secs, PeakRssKb() / 1024.0, rssBefore / 1024.0,
                    QFileInfo(file).size() / 1048576.0);
        std::fflush(stdout);
        // _exit skips the stdio flush at exit, which is why stdout is flushed just before it.
        _exit(0);
    }
    // Waiting makes the scenarios run one after another; the child's exit status is not checked.
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main()
{
    RunInChild("text lines and rules", [](const QString &file) {
        TPdfDocument doc;
        const QString text = QStringLiteral("Mauerwerk der Innenwände „KS 11,5 cm“ · Mörtelgruppe II – inkl. Anschlüsse …");
        // Builds 2000 pages, each with a heading, a rule, 60 rows and a filled bar at the bottom.
        for (int p = 0; p < 2000; ++p) {
            doc.AddPage();
            doc.TextOut(40, 40, QStringLiteral("Leistungsverzeichnis – Seite %1").arg(p + 1), pfBold, 12, 0);
            doc.Line(40, 48, 555, 48, 0.5f, 0);
            for (int i = 0; i < 60; ++i) {
                // Rows are 12.5 units apart, from y 64 down to 64 + 59 × 12.5 = 801.5, which is
                // above the bar at 820.
                const float y = 64 + i * 12.5f;
                doc.TextOut(40, y, QStringLiteral("%1.%2").arg(p).arg(i, 4, 10, QLatin1Char('0')), pfRegular, 9, 0);
                doc.TextOut(100, y, TPdfDocument::FitText(text, pfRegular, 9, 300), pfRegular, 9, 0);
                doc.TextRight(555, y, QStringLiteral("1.234,%1 €").arg(i, 2, 10, QLatin1Char('0')), pfRegular, 9, 0);
                // Rows 4, 9, … 59 get a thin rule, making 12 extra rules per page.
                if (i % 5 == 4)
                    doc.Line(40, y + 3, 555, y + 3, 0.25f, 0.6f);
            }
            doc.FillRect(40, 820, 515, 10, 0.9f);
        }
        doc.SaveToFile(file);
        return doc.PageCount();
    });

    RunInChild("500 placements of 50 PNGs", [](const QString &file) {
        std::vector<QByteArray> pngs;
        for (int i = 0; i < 50; ++i)
            pngs.push_back(MakePng(400, 300, i));
        TPdfDocument doc;
        // A new page starts at every fifth placement, giving 100 pages with five slots at y 40,
        // 195, … 660.
        for (int k = 0; k < 500; ++k) {
            if (k % 5 == 0)
                doc.AddPage();
            int w = 0, h = 0;
            // Because 7 and 50 share no factor, (k × 7) mod 50 visits each of the 50 pictures once
            // per 50 placements (for example k = 1 gives 7 and k = 2 gives 14), so each picture is
            // placed 10 times.
            const int idx = doc.AddImage(ikPng, pngs[size_t((k * 7) % 50)], w, h);
            // A negative index aborts the child, and no PDF timing line is printed for that
            // scenario.
            if (idx < 0)
                std::abort();
            doc.DrawImage(idx, 40, 40 + (k % 5) * 155, 200, 150);
            doc.TextOut(260, 100 + (k % 5) * 155, QStringLiteral("Bild %1").arg(k), pfRegular, 9, 0);
        }
        doc.SaveToFile(file);
        return doc.PageCount();
    });
    return 0;
}
