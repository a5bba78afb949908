// Times the editor's main window on a generated LV (20,000 positions unless
// given), offscreen, in both file forms:
//  (a) from the command line to a filled grid and footer: the window is
//      built and shown, its start-up handler opens the file named as the
//      first argument (the 300 ms start delay itself is left out), and the
//      first paint is done; against OpenGaebFile alone on the same file;
//  (b) from a unit price confirmed in an EP cell (Return in the grid's
//      editor) to the updated row, title sums and footer, painted.
// Wall-clock and this thread's CPU time, the best of several runs; the CPU
// time is the steadier figure on a busy machine.
//   bench_editor [positions]
#include "BenchLv.h"
#include "GaebFile.h"
#include "GaebReader.h"
#include "uEditorMain.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Runs = 7;
constexpr int Prices = 50;

// Wall-clock and thread CPU time since construction, in seconds.
struct TTimes
{
    double Wall = 0, Cpu = 0;
};

class TStopwatch
{
public:
    TStopwatch()
    {
        FWall.start();
        FCpu = CpuNow();
    }
    TTimes Elapsed() const { return {double(FWall.nsecsElapsed()) / 1e9, CpuNow() - FCpu}; }
    qint64 Ms() const { return FWall.elapsed(); }

private:
    static double CpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    QElapsedTimer FWall;
    double FCpu = 0;
};

TTimes Best(const TTimes &a, const TTimes &b) { return {std::min(a.Wall, b.Wall), std::min(a.Cpu, b.Cpu)}; }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TTimes OpenAlone(const QString &file)
{
    TStopwatch t;
    std::unique_ptr<TGaebDoc> doc = OpenGaebFile(file);
    return t.Elapsed();
}

// A window opened on the file named as the first argument; the time it took.
TFrmEditor *OpenWindow(TTimes &times)
{
    TStopwatch t;
    auto *w = new TFrmEditor;
    w->show();
    w->tmrStart->stop();
    w->tmrStartTimer();
    QApplication::processEvents();
    times = t.Elapsed();
    if (!w->Doc || w->lblNetto->text().isEmpty()) {
        std::fprintf(stderr, "the file did not open\n");
        std::exit(1);
    }
    return w;
}

void Close(TFrmEditor *w)
{
    w->FModified = false;
    delete w;
    QApplication::processEvents();
}

// Confirms a price typed into the EP cell of the given row; the time from
// the Return key to the painted result.
TTimes ConfirmPrice(TFrmEditor *w, int row, const QString &text)
{
    const QModelIndex cell = w->GridModel->index(row, 4);
    w->Grid->setCurrentIndex(cell);
    w->Grid->edit(cell);
    auto *ed = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!ed) {
        std::fprintf(stderr, "no cell editor in row %d\n", row);
        std::exit(1);
    }
    ed->setText(text);
    const QString netBefore = w->lblNetto->text();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
    TStopwatch t;
    QApplication::sendEvent(ed, &press);
    QApplication::sendEvent(ed, &release);
    while (w->lblNetto->text() == netBefore && t.Ms() < 10000)
        QApplication::processEvents();
    QApplication::processEvents(); // the repaint
    return t.Elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    const int positions = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The settings (the last folder is stored on every open) go to the temporary folder.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());

    const QString x83 = dir.filePath(QStringLiteral("lv.x83")), p83 = dir.filePath(QStringLiteral("lv.p83"));
    {
        benchlv::TBenchLv lv = benchlv::MakeBenchLv(positions, benchlv::bpX83 | benchlv::bpP83);
        WriteAllBytes(x83, lv.X83);
        WriteAllBytes(p83, lv.P83);
    }

    // The application reads its arguments on every call, so the first one can change between runs.
    QByteArray arg = x83.toLocal8Bit();
    char name[] = "bench_editor";
    char *args[] = {name, arg.data(), nullptr};
    int count = 2;
    TEditorApplication app(count, args);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%d positions; best of %d runs, seconds (wall / thread CPU)\n", positions, Runs);
    std::printf("%-5s %17s %17s %17s\n", "form", "window", "OpenGaebFile", "window - open");
    for (const QString &file : {x83, p83}) {
        arg = file.toLocal8Bit();
        args[1] = arg.data();
        TTimes window{1e30, 1e30}, alone{1e30, 1e30};
        for (int i = 0; i < Runs; ++i) {
            alone = Best(alone, OpenAlone(file));
            TTimes t;
            Close(OpenWindow(t));
            window = Best(window, t);
        }
        std::printf("%-5s %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f\n", file.endsWith(u"x83"_s) ? "X83" : "P83", window.Wall,
                    window.Cpu, alone.Wall, alone.Cpu, window.Wall - alone.Wall, window.Cpu - alone.Cpu);
    }

    // (b) on the P-file's window
    TTimes opened;
    TFrmEditor *w = OpenWindow(opened);
    std::vector<int> rows;
    const int step = int(w->Rows.size()) / Prices + 1;
    for (int r = 0; r < int(w->Rows.size()) && int(rows.size()) < Prices; r += step) {
        int p = r;
        while (p < int(w->Rows.size()) && w->Rows[size_t(p)]->Kind != gkPosition)
            ++p;
        if (p < int(w->Rows.size()))
            rows.push_back(p);
    }
    std::vector<double> wall, cpu;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TTimes t = ConfirmPrice(w, rows[i], QString::number(100 + int(i)) + u",25"_s);
        wall.push_back(t.Wall);
        cpu.push_back(t.Cpu);
    }
    std::printf("price confirmed -> row, titles, footer (%zu prices, %zu rows): median %.4f / %.4f, min %.4f / %.4f\n",
                rows.size(), w->Rows.size(), Median(wall), Median(cpu), *std::min_element(wall.begin(), wall.end()),
                *std::min_element(cpu.begin(), cpu.end()));
    Close(w);
    return 0;
}
