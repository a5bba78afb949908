/*
 * Implements the shared test helpers: printers for Qt strings, fixture, corpus and schema paths
 * taken from build-time macros, file reading, temporary subfolders, shell commands, and running
 * code in a forked child under a file-size limit. The corpus and schema helpers return empty
 * strings when their folders are missing, so tests can skip.
 */
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// PrintTo sits in Qt's namespace so argument-dependent lookup finds it for QString and QByteArray.
QT_BEGIN_NAMESPACE
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE

namespace testsupport {

QString dataDir() { return QString::fromUtf8(TARVIK_TEST_DATA); }

QString dataPath(const QString &relative) { return dataDir() + QLatin1Char('/') + relative; }

QString corpusDir()
{
    const QString dir = QDir::cleanPath(QString::fromUtf8(TARVIK_CORPUS));
    return QDir(dir).exists() ? dir : QString();
}

QStringList corpusFiles()
{
    QStringList files;
    const QString dir = corpusDir();
    if (dir.isEmpty())
        return files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString name = QFileInfo(f).fileName();
        // Notes and the checksum list are not corpus inputs.
        if (name.endsWith(QLatin1String(".md")) || name == QLatin1String("SHA256SUMS"))
            continue;
        files << f;
    }
    // Sorting gives a stable order; the iterator's order depends on the filesystem.
    files.sort();
    return files;
}

QString xsdDir()
{
    const QString dir = QDir::cleanPath(QString::fromUtf8(TARVIK_XSD));
    return QDir(dir).exists() ? dir : QString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString tempDir()
{
    // One base folder per process, created on first call; each call adds a numbered subfolder (t1,
    // t2, …) so tests never share files.
    static std::unique_ptr<QTemporaryDir> dir;
    static int counter = 0;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    const QString sub = dir->path() + QStringLiteral("/t%1").arg(++counter);
    QDir().mkpath(sub);
    return sub;
}

int run(const QString &command, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // Waits at most 300000 ms (five minutes); on timeout returns -1 and leaves output untouched.
    if (!p.waitForFinished(300000))
        return -1;
    if (output)
        *output = p.readAll();
    // A crashed shell gives -1 rather than an exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool haveTool(const char *name)
{
    return run(QStringLiteral("command -v %1 >/dev/null 2>&1").arg(QString::fromUtf8(name))) == 0;
}

QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int runWithFileSizeLimit(long limit, const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Soft and hard limits are both set to limit bytes.
        const rlimit lim{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::signal(SIGXFSZ, SIG_IGN);
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    // Fork failure, a failed wait or death by signal all give -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testsupport
