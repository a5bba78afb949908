#include "uUIHelpers.h"

#include <cstdlib>

namespace {

#ifdef Q_OS_MACOS
QString GOpener = QStringLiteral("/usr/bin/open");
#else
QString GOpener = QStringLiteral("xdg-open");
#endif

// A path that starts with "-" would be read as an option by the opener.
QString NotAnOption(const QString &path)
{
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

} // namespace

QString ShellOpener() { return GOpener; }

void SetShellOpener(const QString &command) { GOpener = command; }

void ShellOpen(const QString &args)
{
    // A NUL would cut the command line short inside its quotes.
    if (args.contains(QChar(0)))
        return;
    const QByteArray cmd = (GOpener + QLatin1Char(' ') + args + QStringLiteral(" &")).toUtf8();
    const int rc = std::system(cmd.constData());
    (void)rc; // started in the background: nothing to learn from it
}

QString ShellQuote(const QString &path)
{
    QString out;
    out.reserve(path.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : path) {
        if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

void OpenWithDefaultApp(const QString &path) { ShellOpen(ShellQuote(NotAnOption(path))); }

void RevealInFinder(const QString &path)
{
#ifdef Q_OS_MACOS
    ShellOpen(QStringLiteral("-R ") + ShellQuote(NotAnOption(path)));
#else
    // The Linux opener cannot select a file: it opens the file's folder.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString folder;
    if (slash > 0)
        folder = path.left(slash);
    else if (slash == 0)
        folder = QStringLiteral("/");
    else
        folder = QStringLiteral(".");
    ShellOpen(ShellQuote(NotAnOption(folder)));
#endif
}
