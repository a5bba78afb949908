/*
 * Tests that ShellQuote turns any text into one single-quoted shell word, and that
 * OpenWithDefaultApp and RevealInFinder hand each path to the configured opener as exactly one
 * argument without running anything embedded in it. The RecordingOpener fixture writes a shell
 * script that records its arguments NUL-separated in a file, installs it with SetShellOpener and
 * puts the platform opener back in TearDown. Because the opener runs in the background, Recorded()
 * polls for the record file and then deletes it, so each call waits for a fresh run.
 */
#include "TestSupport.h"
#include "uUIHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A stand-in opener that writes its arguments, each ended by NUL, to a file.
class RecordingOpener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own directory, so script and record never clash with other tests.
        FDir = testsupport::tempDir();
        // The folder name itself needs quoting: the opener text goes into the
        // command line as it stands.
        FScript = FDir + QStringLiteral("/rec 'opener'.sh");
        FRecord = FDir + QStringLiteral("/argv.bin");
        WriteScript(FScript, FRecord, 0);
        SetShellOpener(ShellQuote(FScript));
    }
    void TearDown() override
    {
#ifdef Q_OS_MACOS
        // Resets the opener so the recording script does not stay installed after the fixture
        // ends.
        SetShellOpener(QStringLiteral("/usr/bin/open"));
#else
        SetShellOpener(QStringLiteral("xdg-open"));
#endif
    }

    static void WriteScript(const QString &script, const QString &record, int delaySeconds)
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray body = "#!/bin/sh\n";
        if (delaySeconds > 0)
            body += "sleep " + QByteArray::number(delaySeconds) + "\n";
        const QByteArray rec = ShellQuote(record).toUtf8();
        // printf ends each argument with a NUL. The record is written to a .part file and then
        // moved into place, so Recorded, which only waits for the file to exist, never reads a
        // half-written record.
        body += "printf '%s\\0' \"$@\" > " + rec + ".part && mv " + rec + ".part " + rec + "\n";
        f.write(body);
        f.close();
        // The opener runs the script as a command, so it needs the owner execute bit.
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // The arguments of the opener's next run (waits for the background process).
    QList<QByteArray> Recorded()
    {
        QElapsedTimer t;
        t.start();
        // Polls in 10 ms steps for at most 10 s while the detached opener writes its record.
        while (!QFileInfo::exists(FRecord) && t.elapsed() < 10000)
            QThread::msleep(10);
        QList<QByteArray> args = testsupport::readFile(FRecord).split('\0');
        // The final NUL leaves an empty last element, so "a\0b\0" splits to ["a","b",""] and
        // becomes ["a","b"], one entry per argument.
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        // Deleting the record makes the next call wait for a new run instead of rereading this
        // one.
        QFile::remove(FRecord);
        return args;
    }

    QString FDir, FScript, FRecord;
};

} // namespace

// A single quote inside the word is closed, escaped and reopened as '\''. Shell metacharacters and
// non-ASCII text stay literal inside the quotes, and empty text still yields the word ''.
TEST(ShellQuote, OneSingleQuotedWord)
{
    const struct
    {
        const char16_t *path;
        const char16_t *quoted;
    } cases[] = {
        {u"/tmp/LV 'alt'.pdf", u"'/tmp/LV '\\''alt'\\''.pdf'"},
        {u"/tmp/plain.pdf", u"'/tmp/plain.pdf'"},
        {u"", u"''"},
        {u"'", u"''\\'''"},
        {u"/tmp/$(rm -rf x)`id`;&|\"\\.pdf", u"'/tmp/$(rm -rf x)`id`;&|\"\\.pdf'"},
        {u"/tmp/Müller Straße.pdf", u"'/tmp/Müller Straße.pdf'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShellQuote(QString::fromUtf16(c.path)), QString::fromUtf16(c.quoted));
}

TEST_F(RecordingOpener, HostileFileNamesReachTheOpenerAsOneArgumentAndRunNothingElse)
{
    // Every hostile name embeds a command that creates this canary file, so its existence
    // afterwards means some name was run by the shell.
    const QString canary = FDir + QStringLiteral("/canary");
    const QString c = QStringLiteral("touch '") + canary + QLatin1Char('\'');
    const QString names[] = {
        QStringLiteral("LV mit Leerzeichen.pdf"),
        QStringLiteral("LV 'alt'.pdf"),
        QStringLiteral("x'; ") + c + QStringLiteral("; '.pdf"),
        QStringLiteral("$(") + c + QStringLiteral(").pdf"),
        QStringLiteral("`") + c + QStringLiteral("`.pdf"),
        QStringLiteral("a;") + c + QStringLiteral(";.pdf"),
        QStringLiteral("a&") + c + QStringLiteral("&.pdf"),
        QStringLiteral("a|") + c + QStringLiteral("|.pdf"),
        QStringLiteral("a\n") + c + QStringLiteral("\n.pdf"),
        QStringLiteral("Müller Straße Ä.pdf"),
        QStringLiteral("\"dq\" \\back\\ $HOME *.pdf"),
    };
    for (const QString &name : names) {
        // Only the last path component is hostile; '/' can't be part of a name.
        QString fileName = name;
        fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString path = FDir + QLatin1Char('/') + fileName;
        OpenWithDefaultApp(path);
        const QList<QByteArray> args = Recorded();
        // Exactly one argument shows the path was not split at spaces, quotes or newlines.
        ASSERT_EQ(args.size(), 1) << path.toStdString();
        EXPECT_EQ(args[0], path.toUtf8());
    }
    EXPECT_FALSE(QFileInfo::exists(canary)) << "a file name ran a command";
}

// The folder is never created; only the arguments handed to the opener are checked.
TEST_F(RecordingOpener, RevealOpensTheFileFolder)
{
    const QString folder = FDir + QStringLiteral("/Angebote 'neu' $(x)");
    RevealInFinder(folder + QStringLiteral("/Bau.X84"));
    const QList<QByteArray> args = Recorded();
#ifdef Q_OS_MACOS
    // On macOS the opener gets -R plus the file itself; elsewhere it gets the containing folder.
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0], QByteArray("-R"));
    EXPECT_EQ(args[1], (folder + QStringLiteral("/Bau.X84")).toUtf8());
#else
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(args[0], folder.toUtf8());
#endif
}

TEST_F(RecordingOpener, PathsThatLookLikeOptionsStayFileNames)
{
    OpenWithDefaultApp(QStringLiteral("--help.pdf"));
    const QList<QByteArray> args = Recorded();
    ASSERT_EQ(args.size(), 1);
    // A relative path starting with '-' is prefixed with "./" so the opener cannot read it as an
    // option: "--help.pdf" becomes "./--help.pdf".
    EXPECT_EQ(args[0], QByteArray("./--help.pdf"));
}

TEST_F(RecordingOpener, ReturnsBeforeTheOpenerFinishes)
{
    // The rewritten script sleeps 2 s first, so a blocking call would take longer than the 1.5 s
    // limit below.
    WriteScript(FScript, FRecord, 2);
    QElapsedTimer t;
    t.start();
    OpenWithDefaultApp(FDir + QStringLiteral("/x.pdf"));
    EXPECT_LT(t.elapsed(), 1500);
    // No record yet proves the call returned while the opener was still sleeping; Recorded then
    // waits for the late run.
    EXPECT_FALSE(QFileInfo::exists(FRecord));
    const QList<QByteArray> args = Recorded();
    ASSERT_EQ(args.size(), 1);
}
