/*
 * Reads and writes the user's settings file through a small in-memory INI model. ReadIni strips a
 * leading UTF-8 byte order mark, refuses bytes that are not valid UTF-8 with EFileError, and
 * parses the text into TIniContent. Load reads seven keys from it. Save first rereads the existing
 * file so that sections and keys it does not own survive, then overwrites its seven keys and
 * replaces the file with BOM-prefixed UTF-8. Settings() creates the single TAppSettings lazily,
 * and the VAT rate passes through FormatUStSatz on the way out and ParseUStSatz on the way in.
 */
#include "uSettings.h"

#include "GaebError.h"
#include "GaebFile.h"
#include "GaebText.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Section names. Lookup ignores ASCII case, so a file's "[bieter]" is read and rewritten in place
// rather than duplicated.
const QString KBieter = QStringLiteral("Bieter");
const QString KAngebot = QStringLiteral("Angebot");
const QString KAllgemein = QStringLiteral("Allgemein");

// Puts exactly one slash between the parts unless a already ends in one; an empty a gives "/" + b.
QString JoinPath(const QString &a, const QString &b)
{
    if (a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}

// An empty HOME counts as unset. With no user database entry either, the result is empty and
// callers build paths from the root, e.g. "/.config".
QString HomeDir()
{
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty())
        return QFile::decodeName(env);
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QFile::decodeName(QByteArray(pw->pw_dir));
    return QString();
}

// An INI file held in memory: sections and keys in file order, names
// compared without regard to ASCII case; the first of repeated sections
// and keys counts, the others are kept so a save writes them back.
class TIniContent
{
public:
    // The loop runs until pos == size so that a last line without a newline is still read; after a
    // final newline it sees one empty line and skips it. Blank lines, ';' comments and lines
    // before the first section are dropped, so a later Save does not write them back.
    void Parse(const QString &text)
    {
        qsizetype current = -1;
        qsizetype pos = 0;
        while (pos <= text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
            if (end < 0)
                end = text.size();
            const QString line = Trim(QStringView(text).mid(pos, end - pos));
            pos = end + 1;
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
                current = AddSection(line.mid(1, line.size() - 2));
                continue;
            }
            if (current < 0)
                continue;
            // A line without '=' becomes a key with no value. Read never matches it, but Text
            // writes it back as the bare key.
            TEntry e;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0) {
                e.Key = line;
            } else {
                // The whole line is already trimmed, so "Ort = Berlin" gives key "Ort" and value
                // "Berlin".
                e.Key = TrimRight(QStringView(line).left(eq));
                e.Value = TrimLeft(QStringView(line).mid(eq + 1));
                e.HasValue = true;
            }
            FSections[size_t(current)].Entries.push_back(std::move(e));
        }
    }

    // Only the first section of that name is searched, and in it the first key that has a value.
    // An entry "Name1=" yields an empty string, not def.
    QString Read(const QString &section, const QString &key, const QString &def) const
    {
        const qsizetype s = FindSection(section);
        if (s < 0)
            return def;
        for (const TEntry &e : FSections[size_t(s)].Entries)
            if (e.HasValue && SameTextAscii(e.Key, key))
                return e.Value;
        return def;
    }

    // Changes the first matching entry in place, so key order and later duplicates stay. A new key
    // goes to the end of its section, and a new section goes to the end of the file.
    void Write(const QString &section, const QString &key, const QString &value)
    {
        qsizetype s = FindSection(section);
        if (s < 0)
            s = AddSection(section);
        for (TEntry &e : FSections[size_t(s)].Entries)
            if (e.HasValue && SameTextAscii(e.Key, key)) {
                e.Value = value;
                return;
            }
        FSections[size_t(s)].Entries.push_back(TEntry{key, value, true});
    }

    // Every section is followed by one blank line. Comments and blank lines of the original file
    // are not reproduced.
    QString Text() const
    {
        QString out;
        for (const TSection &s : FSections) {
            out += QLatin1Char('[') + OneLine(s.Name) + QStringLiteral("]\n");
            for (const TEntry &e : s.Entries) {
                out += OneLine(e.Key);
                if (e.HasValue)
                    out += QLatin1Char('=') + OneLine(e.Value);
                out += QLatin1Char('\n');
            }
            out += QLatin1Char('\n');
        }
        return out;
    }

private:
    struct TEntry
    {
        QString Key;
        QString Value;
        bool HasValue = false;
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
    };

    // A line break inside a value would end the line and let the rest be read
    // as further keys or sections; it is written as a blank.
    static QString OneLine(QString s)
    {
        for (QChar &c : s)
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        return s;
    }

    qsizetype FindSection(const QString &name) const { return FIndex.value(AsciiLower(name), -1); }

    qsizetype AddSection(const QString &name)
    {
        FSections.push_back(TSection{name, {}});
        const qsizetype idx = qsizetype(FSections.size()) - 1;
        // Re-inserting the index already stored keeps the first section of a repeated name as the
        // one found. The later one stays in FSections and is written back.
        FIndex.insert(AsciiLower(name), FIndex.value(AsciiLower(name), idx));
        return idx;
    }

    std::vector<TSection> FSections;
    QHash<QString, qsizetype> FIndex;
};

TIniContent ReadIni(const QString &fileName)
{
    QByteArray bytes = ReadAllBytes(fileName);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = dec.decode(bytes);
    // The whole file is decoded at once, so any invalid sequence sets hasError and the file is
    // refused rather than read with replacement characters.
    if (dec.hasError())
        throw EFileError(fileName, QStringLiteral("ist keine gültige UTF-8-Datei"));
    TIniContent ini;
    ini.Parse(text);
    return ini;
}

std::unique_ptr<TAppSettings> GSettings;

} // namespace

QString ApplicationSupportDir()
{
#ifdef Q_OS_MACOS
    return JoinPath(HomeDir(), QStringLiteral("Library/Application Support"));
#else
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    const QString xdg = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (xdg.startsWith(QLatin1Char('/')))
        return xdg;
    return JoinPath(HomeDir(), QStringLiteral(".config"));
#endif
}

QString TAppSettings::AppDataDir()
{
    const QString dir = JoinPath(ApplicationSupportDir(), QStringLiteral("Tarvik Editor"));
    try {
        ForceFolders(dir);
    } catch (const EFileError &) {
        // Shows later as a failing save.
    }
    return dir;
}

TAppSettings::TAppSettings() : FFileName(JoinPath(AppDataDir(), QStringLiteral("TarvikEditor.ini"))) {}

void TAppSettings::Load()
{
    // A missing file is no error: the defaults set by the member initialisers stay.
    if (!FileExists(FFileName))
        return;
    const TIniContent ini = ReadIni(FFileName);
    BieterName1 = ini.Read(KBieter, QStringLiteral("Name1"), QString());
    BieterName2 = ini.Read(KBieter, QStringLiteral("Name2"), QString());
    BieterStrasse = ini.Read(KBieter, QStringLiteral("Strasse"), QString());
    BieterPLZ = ini.Read(KBieter, QStringLiteral("PLZ"), QString());
    BieterOrt = ini.Read(KBieter, QStringLiteral("Ort"), QString());
    // An absent or malformed rate falls back to 19 through ParseUStSatz.
    UStSatz = ParseUStSatz(ini.Read(KAngebot, QStringLiteral("UStSatz"), QStringLiteral("19")));
    LastDir = ini.Read(KAllgemein, QStringLiteral("LetzterOrdner"), QString());
}

void TAppSettings::Save()
{
    TIniContent ini;
    // An existing file that is not valid UTF-8 makes Save throw before anything is written.
    if (FileExists(FFileName))
        ini = ReadIni(FFileName);
    ini.Write(KBieter, QStringLiteral("Name1"), BieterName1);
    ini.Write(KBieter, QStringLiteral("Name2"), BieterName2);
    ini.Write(KBieter, QStringLiteral("Strasse"), BieterStrasse);
    ini.Write(KBieter, QStringLiteral("PLZ"), BieterPLZ);
    ini.Write(KBieter, QStringLiteral("Ort"), BieterOrt);
    ini.Write(KAngebot, QStringLiteral("UStSatz"), FormatUStSatz(UStSatz));
    ini.Write(KAllgemein, QStringLiteral("LetzterOrdner"), LastDir);

    // The byte order mark is written back; ReadIni strips it again on the next read.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + ini.Text().toUtf8();
    // A failed write never leaves a truncated settings file behind.
    ReplaceFile(FFileName, bytes);
}

TAppSettings &Settings()
{
    // The object is stored before Load runs. If Load throws, the exception reaches the caller, and
    // later calls return the same object with its defaults without reading again.
    if (!GSettings) {
        GSettings = std::make_unique<TAppSettings>();
        GSettings->Load();
    }
    return *GSettings;
}

void FreeSettings() { GSettings.reset(); }

QString FormatUStSatz(double value)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2, stored as 0.30000000000000004, is
    // written "0.3".
    QString s = QString::number(value, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    // 1e+20 -> 1E20, 1e-05 -> 1E-5
    QString mant = s.left(e);
    QString exp = s.mid(e + 1);
    QString sign;
    if (exp.startsWith(QLatin1Char('+')) || exp.startsWith(QLatin1Char('-'))) {
        if (exp[0] == QLatin1Char('-'))
            sign = QStringLiteral("-");
        exp.remove(0, 1);
    }
    // Leading zeros of the exponent are stripped, but at least one digit is kept, so "e+00"
    // becomes "0".
    while (exp.size() > 1 && exp[0] == QLatin1Char('0'))
        exp.remove(0, 1);
    return mant + QLatin1Char('E') + sign + exp;
}

double ParseUStSatz(const QString &text)
{
    const QString t = Trim(text);
    // Optional sign, digits with at most one point, optional exponent.
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digit = [&](qsizetype k) { return k < n && t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9'); };
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (digit(i)) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (digit(i)) {
            ++i;
            ++digits;
        }
    }
    // At least one digit before or after the point is needed: ".5" and "5." pass, while "." and an
    // empty text give 19.
    if (digits == 0)
        return 19;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        if (!digit(i))
            return 19;
        while (digit(i))
            ++i;
    }
    // Any rest, such as the comma in "7,5" or a trailing percent sign, gives 19.
    if (i != n)
        return 19;
    // Every character was checked as ASCII above, so the Latin-1 conversion loses nothing.
    const QByteArray a = t.toLatin1();
    const char *b = a.constData();
    // std::from_chars accepts no leading '+', so it is skipped here, while a '-' is passed
    // through.
    if (*b == '+')
        ++b;
    double v = 0;
    const auto r = std::from_chars(b, a.constData() + a.size(), v);
    // from_chars reports "1e999" as out of range, and together with the isfinite test every
    // returned rate is finite.
    if (r.ec != std::errc() || r.ptr != a.constData() + a.size() || !std::isfinite(v))
        return 19;
    return v;
}
