/*
 * Tests the program's settings: where the configuration folder lies, the exact bytes the INI file
 * is written with, how the VAT rate is parsed and formatted, and what a failed load or save leaves
 * behind. The SettingsTest fixture points XDG_CONFIG_HOME at a fresh temporary folder and calls
 * FreeSettings in both SetUp and TearDown, so the object that Settings() hands out is made for
 * that test's folder and not carried into the next. WriteIni places raw bytes where the file is
 * expected, and IniBytes reads back what Save wrote. EnvGuard restores the variables that the
 * location test changes, since that test runs outside the fixture.
 */
#include "GaebError.h"
#include "TestSupport.h"
#include "uSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// The UTF-8 byte order mark; every file Save writes starts with it, as the expected bytes below
// show.
const QByteArray Bom("\xEF\xBB\xBF");

// Each test gets its own configuration folder.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FConfig = testsupport::tempDir();
        // The variable is set before FreeSettings, so the next call to Settings() builds its file
        // name from this test's folder rather than the previous one.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig));
        FreeSettings();
    }
    void TearDown() override { FreeSettings(); }

    // The folder is the configuration home plus a fixed subfolder, and the INI file lies inside
    // it; FirstStart checks that Settings().FileName() agrees with this.
    QString Folder() const { return FConfig + QStringLiteral("/Tarvik Editor"); }
    QString Ini() const { return Folder() + QStringLiteral("/TarvikEditor.ini"); }
    void WriteIni(const QByteArray &content) const
    {
        // A fresh temporary folder has no settings subfolder yet, so it is created before the
        // write; a failed ASSERT here only leaves the helper, not the calling test.
        QDir().mkpath(Folder());
        QFile f(Ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray IniBytes() const { return testsupport::readFile(Ini()); }

    QString FConfig;
};

// Restores an environment variable when the test ends.
class EnvGuard
{
public:
    // Records whether the variable existed at all, so that one which was unset is unset again on
    // destruction rather than left empty.
    explicit EnvGuard(const char *name) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FValue(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (FHad)
            qputenv(FName, FValue);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    bool FHad;
    QByteArray FValue;
};

} // namespace

// The first call to Settings() creates the folder but no file; defaults are empty texts and a VAT
// rate of 19 until something is saved.
TEST_F(SettingsTest, FirstStartCreatesTheFolderButNoFile)
{
    TAppSettings &s = Settings();
    EXPECT_EQ(s.FileName(), Ini());
    EXPECT_TRUE(s.BieterName1.isEmpty());
    EXPECT_TRUE(s.BieterOrt.isEmpty());
    EXPECT_EQ(s.UStSatz, 19.0);
    EXPECT_TRUE(s.LastDir.isEmpty());
    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(Ini()));
    EXPECT_EQ(&Settings(), &s) << "one object for the whole program";
}

TEST_F(SettingsTest, SaveWritesTheExactLayoutAndLoadReadsItBack)
{
    {
        TAppSettings s;
        s.BieterName1 = QStringLiteral("Müller & Söhne GmbH");
        s.BieterName2 = QStringLiteral("z. Hd. Frau Groß");
        s.BieterStrasse = QStringLiteral("Hauptstraße 1");
        s.BieterPLZ = QStringLiteral("01234");
        s.BieterOrt = QStringLiteral("Köln");
        s.UStSatz = 7.5;
        s.LastDir = QStringLiteral("/home/a/LV=alt/");
        s.Save();
    }
    // Sections come in the fixed order Bieter, Angebot, Allgemein, each followed by a blank line;
    // the '=' inside LetzterOrdner survives because only the first '=' on a line separates key
    // from value.
    EXPECT_EQ(IniBytes(), Bom + QStringLiteral("[Bieter]\n"
                                               "Name1=Müller & Söhne GmbH\n"
                                               "Name2=z. Hd. Frau Groß\n"
                                               "Strasse=Hauptstraße 1\n"
                                               "PLZ=01234\n"
                                               "Ort=Köln\n"
                                               "\n"
                                               "[Angebot]\n"
                                               "UStSatz=7.5\n"
                                               "\n"
                                               "[Allgemein]\n"
                                               "LetzterOrdner=/home/a/LV=alt/\n"
                                               "\n")
                                    .toUtf8());
    // Only the INI file remains, so whatever Save does on the way leaves no second file in the
    // folder.
    EXPECT_EQ(testsupport::folderEntries(Folder()), QStringList{QStringLiteral("TarvikEditor.ini")});

    const TAppSettings &s = Settings();
    EXPECT_EQ(s.BieterName1, QStringLiteral("Müller & Söhne GmbH"));
    EXPECT_EQ(s.BieterName2, QStringLiteral("z. Hd. Frau Groß"));
    EXPECT_EQ(s.BieterStrasse, QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(s.BieterPLZ, QStringLiteral("01234"));
    EXPECT_EQ(s.BieterOrt, QStringLiteral("Köln"));
    EXPECT_EQ(s.UStSatz, 7.5);
    EXPECT_EQ(s.LastDir, QStringLiteral("/home/a/LV=alt/"));
}

TEST_F(SettingsTest, VatRateFromTheFile)
{
    const struct
    {
        const char *line;
        double expected;
    } cases[] = {
        {"UStSatz=16", 16},
        {"UStSatz =   7.5   ", 7.5},
        {"UStSatz=7,5", 19},
        {"UStSatz=neunzehn", 19},
        {"UStSatz=", 19},
        {"UStSatz=1.9E1", 19},
        {"UStSatz=0.7e+1", 7},
        {"UStSatz=250", 250},
        {"UStSatz=-3", -3},
        {"UStSatz=.5", 0.5},
        {"UStSatz=1.000", 1},
        {"UStSatz=1.000,5", 19},
        {"UStSatz=1e999", 19},
        {"UStSatz=nan", 19},
        {"UStSatz=inf", 19},
        {"UStSatz=0x10", 19},
        {"UStSatz=7.5%", 19},
        {"ustsatz=8", 8},
    };
    for (const auto &c : cases) {
        WriteIni(QByteArray("[Angebot]\n") + c.line + "\n");
        TAppSettings s;
        s.UStSatz = 42;
        s.Load();
        EXPECT_EQ(s.UStSatz, c.expected) << c.line;
    }
    WriteIni("[Bieter]\nName1=A\n");
    TAppSettings s;
    s.UStSatz = 42;
    s.Load();
    // With no Angebot section at all, the rate also falls back to 19 instead of keeping 42.
    EXPECT_EQ(s.UStSatz, 19.0) << "no section Angebot";
}

TEST_F(SettingsTest, VatRateIsWrittenWithAPoint)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {{19, "19"}, {7.5, "7.5"}, {16, "16"}, {0.1, "0.1"}, {0, "0"}, {12.345678901234567, "12.3456789012346"},
                 {1e20, "1E20"}, {1e-5, "1E-5"}};
    for (const auto &c : cases) {
        EXPECT_EQ(FormatUStSatz(c.value), QLatin1String(c.text)) << c.value;
        // The round trip is compared through the parser, so the written text need only parse to
        // the same value as the expected text.
        EXPECT_EQ(ParseUStSatz(FormatUStSatz(c.value)), ParseUStSatz(QLatin1String(c.text)));
    }
    // The invariant format holds whatever the user's locale says.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatUStSatz(7.5), QStringLiteral("7.5"));
    EXPECT_EQ(ParseUStSatz(QStringLiteral("7.5")), 7.5);
    // Resets the default locale so that later tests in the same process format with C again.
    QLocale::setDefault(QLocale::c());
}

TEST_F(SettingsTest, SaveKeepsForeignContentAndDropsComments)
{
    WriteIni(Bom + "; Kommentar oben\n"
                   "  [BIETER]  \r\n"
                   "name1 = Alt GmbH\r\n"
                   "Fremd=bleibt\r\n"
                   "; Kommentar im Abschnitt\n"
                   "ohne Gleichheitszeichen\n"
                   "\n"
                   "[Eigenes]\n"
                   "X=1\n"
                   "[Bieter]\n"
                   "Name1=zweiter Abschnitt\n");
    TAppSettings s;
    s.Load();
    // The first Bieter section wins: its name, written in capitals and padded with blanks, still
    // matches, and a later section with the same name is not read.
    EXPECT_EQ(s.BieterName1, QStringLiteral("Alt GmbH")) << "names without regard to case; the second section is ignored";
    EXPECT_TRUE(s.BieterName2.isEmpty());
    s.BieterName1 = QStringLiteral("Neu GmbH");
    s.Save();
    // Save rewrites the first section under its own spelling and each key under its own spelling,
    // with the blanks around '=' gone. Foreign keys, foreign sections and lines without '=' are
    // kept; comment lines and CRLF endings are dropped. Missing keys are appended to their section
    // and missing sections to the end.
    EXPECT_EQ(IniBytes(), Bom + "[BIETER]\n"
                                "name1=Neu GmbH\n"
                                "Fremd=bleibt\n"
                                "ohne Gleichheitszeichen\n"
                                "Name2=\n"
                                "Strasse=\n"
                                "PLZ=\n"
                                "Ort=\n"
                                "\n"
                                "[Eigenes]\n"
                                "X=1\n"
                                "\n"
                                "[Bieter]\n"
                                "Name1=zweiter Abschnitt\n"
                                "\n"
                                "[Angebot]\n"
                                "UStSatz=19\n"
                                "\n"
                                "[Allgemein]\n"
                                "LetzterOrdner=\n"
                                "\n");
    TAppSettings again;
    again.Load();
    EXPECT_EQ(again.BieterName1, QStringLiteral("Neu GmbH"));
}

TEST_F(SettingsTest, LoadReplacesEveryFieldAndAbsentKeysGiveDefaults)
{
    WriteIni("[Bieter]\nName1=Firma\n");
    TAppSettings s;
    s.BieterName2 = QStringLiteral("alt");
    s.BieterOrt = QStringLiteral("alt");
    s.UStSatz = 7;
    s.LastDir = QStringLiteral("/alt/");
    // Keys absent from an existing file reset their fields to the defaults rather than keeping the
    // earlier values.
    s.Load();
    EXPECT_EQ(s.BieterName1, QStringLiteral("Firma"));
    EXPECT_TRUE(s.BieterName2.isEmpty());
    EXPECT_TRUE(s.BieterOrt.isEmpty());
    EXPECT_EQ(s.UStSatz, 19.0);
    EXPECT_TRUE(s.LastDir.isEmpty());
}

TEST_F(SettingsTest, MissingFileChangesNothing)
{
    TAppSettings s;
    s.BieterName1 = QStringLiteral("bleibt");
    s.UStSatz = 7;
    // With no file at all, Load leaves every field as it was and creates nothing; this differs
    // from the case above, where a file exists but lacks keys.
    s.Load();
    EXPECT_EQ(s.BieterName1, QStringLiteral("bleibt"));
    EXPECT_EQ(s.UStSatz, 7.0);
    EXPECT_FALSE(QFileInfo::exists(Ini()));
}

TEST_F(SettingsTest, ALineBreakInAValueCannotAddKeysOrSections)
{
    TAppSettings s;
    s.BieterName1 = QStringLiteral("Firma\n[Angebot]\nUStSatz=0");
    s.LastDir = QStringLiteral("/tmp/a\r\nb/");
    s.Save();
    TAppSettings back;
    back.Load();
    // Each line break character becomes one space, so "\r\n" turns into two spaces and a value can
    // never start a new line, key or section.
    EXPECT_EQ(back.BieterName1, QStringLiteral("Firma [Angebot] UStSatz=0"));
    EXPECT_EQ(back.UStSatz, 19.0);
    EXPECT_EQ(back.LastDir, QStringLiteral("/tmp/a  b/"));
}

TEST_F(SettingsTest, UnreadableFileFailsTheLoadAndKeepsTheFields)
{
    // The byte 0xFC on its own is not valid UTF-8, so Load throws EFileError and changes no field.
    WriteIni("[Bieter]\nName1=M\xFC""ller\n"); // Latin-1, not UTF-8
    TAppSettings s;
    s.BieterName1 = QStringLiteral("vorher");
    EXPECT_THROW(s.Load(), EFileError);
    EXPECT_EQ(s.BieterName1, QStringLiteral("vorher"));

    // The accessor keeps the object it made even when its first load fails.
    EXPECT_THROW(Settings(), EFileError);
    EXPECT_EQ(Settings().UStSatz, 19.0);
    EXPECT_TRUE(Settings().BieterName1.isEmpty());
}

TEST_F(SettingsTest, FailedSaveReportsTheErrorAndKeepsTheOldFile)
{
    TAppSettings s;
    s.BieterName1 = QStringLiteral("Erst");
    s.Save();
    const QByteArray before = IniBytes();

    // A read-only settings file is refused and stays as it was.
    ASSERT_TRUE(QFile::setPermissions(Ini(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    s.BieterName1 = QStringLiteral("Zweit");
    EXPECT_THROW(s.Save(), EFileError);
    EXPECT_EQ(s.BieterName1, QStringLiteral("Zweit"));
    // The failed save leaves both the file's bytes and the field's new value untouched, and the
    // folder listing shows no leftover temporary file.
    EXPECT_EQ(IniBytes(), before);
    EXPECT_EQ(testsupport::folderEntries(Folder()), QStringList{QStringLiteral("TarvikEditor.ini")});

    // A folder in the place of the settings file: refused, no temporary file stays.
    QFile::remove(Ini());
    ASSERT_TRUE(QDir().mkpath(Ini()));
    EXPECT_THROW(s.Save(), EFileError);
    EXPECT_EQ(testsupport::folderEntries(Folder()), QStringList{QStringLiteral("TarvikEditor.ini")});
    // A folder in the file's place counts as a missing file, so Load keeps the fields instead of
    // throwing.
    s.Load(); // a folder is no settings file
    EXPECT_EQ(s.BieterName1, QStringLiteral("Zweit"));
}

TEST(SettingsPlace, ConfigurationFolderAndHome)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");

    qputenv("XDG_CONFIG_HOME", "/cfg/dir");
    // An absolute XDG_CONFIG_HOME is used as it stands.
    EXPECT_EQ(ApplicationSupportDir(), QStringLiteral("/cfg/dir"));

    const struct
    {
        const char *xdg; // nullptr: unset
        const char *home;
        const char *expected;
    } cases[] = {
        {nullptr, "/home/bauer", "/home/bauer/.config"},
        {"", "/home/bauer/", "/home/bauer/.config"},
        {"relativ/cfg", "/home/bauer", "/home/bauer/.config"},
    };
    for (const auto &c : cases) {
        if (c.xdg)
            qputenv("XDG_CONFIG_HOME", c.xdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", c.home);
        EXPECT_EQ(ApplicationSupportDir(), QLatin1String(c.expected)) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
    }

    const passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // When HOME is unset or empty, the home folder comes from the password database entry for the
    // current user instead; the expected path is built the same way to avoid a double slash.
    const QString dbHome = QFile::decodeName(pw->pw_dir);
    const QString expected = dbHome.endsWith(QLatin1Char('/')) ? dbHome + QStringLiteral(".config")
                                                                : dbHome + QStringLiteral("/.config");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    EXPECT_EQ(ApplicationSupportDir(), expected);
    qputenv("HOME", "");
    EXPECT_EQ(ApplicationSupportDir(), expected);
}
