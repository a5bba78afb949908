#pragma once
// Shared test helpers: readable QString output in failures and fixture paths.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

QT_BEGIN_NAMESPACE
void PrintTo(const QString &s, std::ostream *os);
void PrintTo(const QByteArray &b, std::ostream *os);
QT_END_NAMESPACE

namespace testsupport {
// Folder of the test fixtures (tests/data).
QString dataDir();
// Path of a fixture below tests/data.
QString dataPath(const QString &relative);
// Folder of the public GAEB corpus; empty when it is not present.
QString corpusDir();
// Every corpus file (absolute paths), sorted; empty when the corpus is absent.
QStringList corpusFiles();
// Folder of the GAEB DA XML schemas; empty when absent.
QString xsdDir();
QByteArray readFile(const QString &path);
// A fresh temporary folder, removed at process exit.
QString tempDir();
// Runs a command line through the shell; returns its exit code and fills output.
int run(const QString &command, QByteArray *output = nullptr);
bool haveTool(const char *name);
// Names in a folder, hidden ones included, sorted.
QStringList folderEntries(const QString &dir);
// Runs body in a child process whose files cannot grow beyond limit bytes, as on a
// full disk (SIGXFSZ ignored, so writes fail with EFBIG); returns body's result, or
// -1 when the child did not exit normally. An exception escaping body gives 99.
int runWithFileSizeLimit(long limit, const std::function<int()> &body);
} // namespace testsupport
