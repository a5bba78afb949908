/*
 * Tests the helpers that read, write, delete and replace files on a POSIX file system. They check
 * content, permission bits, ownership, link handling and what is left in the folder after each
 * call. Small helpers read raw mode bits and link targets, and ExpectFileError checks that a
 * failing call throws EFileError whose file name and message prefix match the path it was given.
 * The ReplaceFile tests change the process umask and, when run as root, file owners. One test runs
 * the write under a file size limit so that it fails partway, and every case works in its own
 * temporary folder.
 */
#include "GaebError.h"
#include "GaebFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::folderEntries;

namespace {

// Uses lstat, so on a symlink this gives the link's own bits, not its target's. The 07777 mask
// keeps the permission, setuid, setgid and sticky bits and drops the file type bits. If lstat
// fails, st stays zeroed and the result is 0.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QString LinkTarget(const QString &link)
{
    char buf[4096];
    // readlink writes no terminating NUL, so n serves as the length; a target longer than the
    // buffer comes back cut to 4096 bytes, and on failure the result is an empty string.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buf, n));
}

void MakeLink(const QString &target, const QString &link)
{
    // A failing ASSERT here returns only from MakeLink, so the calling test goes on after a failed
    // symlink.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Runs op, which must throw EFileError naming fileName; returns its message.
template <class Op> QString ExpectFileError(Op op, const QString &fileName)
{
    // An exception of any other type is not caught and reaches the test itself; when op does not
    // throw, the failure is recorded and an empty string is returned.
    try {
        op();
        ADD_FAILURE() << "no exception for " << fileName.toStdString();
    } catch (const EFileError &e) {
        EXPECT_EQ(e.FileName(), fileName) << e.what();
        // The message must begin with exactly the path followed by ": ", for example
        // "/tmp/x/missing.x83: ...".
        EXPECT_TRUE(e.Message().startsWith(fileName + u": "_s)) << e.what();
        return e.Message();
    }
    return {};
}

} // namespace

TEST(GaebFile, WriteReadRoundTripAndDelete)
{
    const QString dir = testsupport::tempDir();
    const QString a = dir + QStringLiteral("/a.bin");
    // The first write is longer than the second, so the read-back shows that writing truncates the
    // old content instead of overwriting it in place.
    WriteAllBytes(a, "old content, longer");
    // The explicit length 11 keeps the embedded NUL, which checks that the bytes are written
    // verbatim.
    WriteAllBytes(a, QByteArray("hello\0world", 11));
    EXPECT_EQ(ReadAllBytes(a), QByteArray("hello\0world", 11));
    EXPECT_EQ(ReadHead(a, 5), QByteArray("hello"));
    DeleteFile(a);
    EXPECT_FALSE(FileExists(a));
}

TEST(GaebFile, FailuresThrowWithFileName)
{
    const QString dir = testsupport::tempDir();
    const QString missing = dir + QStringLiteral("/missing.x83");
    // Drops the returned message; these cases check only the exception type and the file name.
    const auto expectFileError = [](auto op, const QString &name) { ExpectFileError(op, name); };
    expectFileError([&] { ReadAllBytes(missing); }, missing);
    expectFileError([&] { ReadAllBytes(dir); }, dir);
    expectFileError([&] { WriteAllBytes(dir, "x"); }, dir);
    // The missing parent folders are not created, so the write fails and names the full path.
    expectFileError([&] { WriteAllBytes(dir + QStringLiteral("/no/such/f"), "x"); }, dir + QStringLiteral("/no/such/f"));
    expectFileError([&] { DeleteFile(missing); }, missing);
}

// A new file gets the umask's permissions, a replaced one keeps its own (and,
// when root replaces it, its owner); no temporary file stays in the folder.
TEST(ReplaceFile, ContentAndPermissions)
{
    const bool root = ::geteuid() == 0;
    // With umask 022, a new file made with mode 0666 ends up 0644, which is the mode expected for
    // the "new" case; the old mask is restored at the end.
    const mode_t mask = ::umask(022);
    struct Case { const char *name; mode_t mode; }; // mode 0: no file yet
    // The "writeonly" case (0200) has no read bit, so replacing it must not depend on reading the
    // old file.
    const Case cases[] = {{"new", 0}, {"private", 0600}, {"group", 0640}, {"script", 0755}, {"writeonly", 0200}};
    for (const Case &c : cases) {
        const QString dir = testsupport::tempDir();
        const QString f = dir + u"/lv.x83"_s;
        if (c.mode) {
            WriteAllBytes(f, "old content, longer than the new one");
            if (root) {
                // As root the old file is handed to uid and gid 65534, so the later check can tell
                // whether the owner survived the replace.
                ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), c.mode), 0);
        }
        ReplaceFile(f, QByteArray("new\0bytes", 9));
        EXPECT_EQ(ModeOf(f), c.mode ? c.mode : mode_t(0644)) << c.name;
        if (c.mode && root) {
            struct stat st {};
            ::stat(QFile::encodeName(f).constData(), &st);
            EXPECT_EQ(st.st_uid, uid_t(65534)) << c.name;
        }
        ::chmod(QFile::encodeName(f).constData(), 0644);
        EXPECT_EQ(ReadAllBytes(f), QByteArray("new\0bytes", 9)) << c.name;
        // A single entry shows that no temporary file from the replace is left in the folder.
        EXPECT_EQ(folderEntries(dir), QStringList{u"lv.x83"_s}) << c.name;
    }
    ::umask(mask);
}

// A link is kept and the file it names gets the new content, wherever it lies;
// a dangling link makes the file it names.
TEST(ReplaceFile, LinkTargetIsReplaced)
{
    struct Case { const char *name; bool absolute; bool chain; bool dangling; };
    const Case cases[] = {
        {"relative", false, false, false}, {"absolute, other folder", true, false, false},
        {"chain of two links", false, true, false}, {"dangling", false, false, true},
    };
    for (const Case &c : cases) {
        const QString dir = testsupport::tempDir();
        // In the absolute case the real file lies in a second temporary folder, so the link
        // crosses folders.
        const QString other = c.absolute ? testsupport::tempDir() : dir;
        const QString real = other + u"/real.p83"_s;
        if (!c.dangling)
            WriteAllBytes(real, "old");
        // The relative target "real.p83" resolves against the link's folder, not against the
        // working directory.
        const QString pointed = c.absolute ? real : u"real.p83"_s;
        QString link = dir + u"/link.p83"_s;
        MakeLink(pointed, link);
        if (c.chain) {
            // link2.p83 points to link.p83, which points to the real file, so the replace must
            // follow two links.
            MakeLink(u"link.p83"_s, dir + u"/link2.p83"_s);
            link = dir + u"/link2.p83"_s;
        }
        ReplaceFile(link, "new");
        EXPECT_EQ(ReadAllBytes(real), QByteArray("new")) << c.name;
        // The link must still exist with the same target text; it must not have been replaced by a
        // regular file.
        EXPECT_EQ(LinkTarget(dir + u"/link.p83"_s), pointed) << c.name;
        if (c.chain) {
            EXPECT_EQ(LinkTarget(link), u"link.p83"_s) << c.name;
        }
        // folderEntries is compared in name order: link.p83, link2.p83, real.p83; in the dangling
        // case the replace creates real.p83 in this folder.
        QStringList expected{u"link.p83"_s};
        if (c.chain)
            expected << u"link2.p83"_s;
        if (!c.absolute)
            expected << u"real.p83"_s;
        EXPECT_EQ(folderEntries(dir), expected) << c.name;
        if (c.absolute) {
            EXPECT_EQ(folderEntries(other), QStringList{u"real.p83"_s}) << c.name;
        }
    }
}

// A file without write permission is refused, also through a link and also
// for root, and stays as it was.
TEST(ReplaceFile, ReadOnlyTargetIsRefused)
{
    // None of these modes has the owner write bit, and 0555 also sets the execute bits.
    for (const mode_t mode : {mode_t(0444), mode_t(0400), mode_t(0555)}) {
        const QString dir = testsupport::tempDir();
        const QString f = dir + u"/lv.x83"_s;
        WriteAllBytes(f, "original");
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), mode), 0);
        MakeLink(u"lv.x83"_s, dir + u"/link.x83"_s);
        for (const QString &name : {f, dir + u"/link.x83"_s}) {
            // As root, an open for writing would succeed despite these bits, so root is refused
            // only if ReplaceFile checks the mode itself.
            const QString msg = ExpectFileError([&] { ReplaceFile(name, "new"); }, name);
            EXPECT_TRUE(msg.endsWith(u"ist schreibgeschützt"_s)) << msg.toStdString();
        }
        EXPECT_EQ(ModeOf(f), mode);
        EXPECT_EQ(ReadAllBytes(f), QByteArray("original"));
        // Both the file and the link are unchanged, and no temporary file stays behind.
        EXPECT_EQ(folderEntries(dir), (QStringList{u"link.x83"_s, u"lv.x83"_s}));
    }
}

// Names that cannot be replaced by a file are refused without leaving
// anything behind.
TEST(ReplaceFile, NoFileNameOrFolderLeavesNothing)
{
    const QString dir = testsupport::tempDir();
    // Sets up a folder, a plain file and a link to the folder, and snapshots the entries so that
    // any leftover shows in the final comparison.
    QDir().mkpath(dir + u"/sub"_s);
    WriteAllBytes(dir + u"/plain"_s, "x");
    MakeLink(u"sub"_s, dir + u"/sublink"_s);
    const QStringList before = folderEntries(dir);
    struct Case { QString name; QString reason; };
    // A trailing slash, "/." and a link to a folder all name the folder; "plain/" and a missing
    // parent folder may fail with any reason.
    const Case cases[] = {
        {dir + u"/sub"_s, u"ist ein Ordner"_s},
        {dir + u"/sub/"_s, u"ist ein Ordner"_s},
        {dir + u"/sublink"_s, u"ist ein Ordner"_s},
        {dir + u"/sub/."_s, u"ist ein Ordner"_s},
        {dir + u"/nosuch/"_s, u"ist kein Dateiname"_s},
        {dir + u"/plain/"_s, QString()},
        {dir + u"/nosuch/lv.x83"_s, QString()},
    };
    for (const Case &c : cases) {
        const QString msg = ExpectFileError([&] { ReplaceFile(c.name, "new"); }, c.name);
        EXPECT_TRUE(msg.endsWith(c.reason)) << msg.toStdString(); // any reason when none is given
    }
    EXPECT_EQ(folderEntries(dir), before);
    EXPECT_TRUE(folderEntries(dir + u"/sub"_s).isEmpty());
    EXPECT_EQ(ReadAllBytes(dir + u"/plain"_s), QByteArray("x"));
}

// A write that fails halfway, as on a full disk, leaves the old file (or no
// file) and no temporary file.
TEST(ReplaceFile, FullDiskKeepsTheTarget)
{
    // 64 KiB is well beyond the 4096-byte limit, so the write fails partway.
    const QByteArray big(64 * 1024, 'n');
    for (const bool existed : {true, false}) {
        const QString dir = testsupport::tempDir();
        const QString f = dir + u"/lv.p83"_s;
        if (existed) {
            WriteAllBytes(f, "old");
            ::chmod(QFile::encodeName(f).constData(), 0640);
        }
        // The lambda's result reports what happened: 0 means an EFileError naming f, 2 means an
        // error naming another file, and 1 means no error at all.
        const int rc = testsupport::runWithFileSizeLimit(4096, [&] {
            try {
                ReplaceFile(f, big);
            } catch (const EFileError &e) {
                return e.FileName() == f ? 0 : 2;
            }
            return 1;
        });
        EXPECT_EQ(rc, 0) << "0: error naming the file, 1: no error";
        if (existed) {
            EXPECT_EQ(ReadAllBytes(f), QByteArray("old"));
            EXPECT_EQ(ModeOf(f), mode_t(0640));
            EXPECT_EQ(folderEntries(dir), QStringList{u"lv.p83"_s});
        } else {
            EXPECT_TRUE(folderEntries(dir).isEmpty()) << folderEntries(dir).join(u' ').toStdString();
        }
    }
}
