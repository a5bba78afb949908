#include "GaebError.h"
#include "GaebFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(GaebFile, WriteReadRoundTripAndReplace)
{
    const QString dir = testsupport::tempDir();
    const QString a = dir + QStringLiteral("/a.bin"), b = dir + QStringLiteral("/b.bin");
    WriteAllBytes(a, QByteArray("hello\0world", 11));
    EXPECT_EQ(ReadAllBytes(a), QByteArray("hello\0world", 11));
    EXPECT_EQ(ReadHead(a, 5), QByteArray("hello"));
    WriteAllBytes(b, "old");
    RenameReplace(a, b);
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(ReadAllBytes(b), QByteArray("hello\0world", 11));
    DeleteFile(b);
    EXPECT_FALSE(FileExists(b));
}

TEST(GaebFile, FailuresThrowWithFileName)
{
    const QString dir = testsupport::tempDir();
    const QString missing = dir + QStringLiteral("/missing.x83");
    const auto expectFileError = [](auto op, const QString &name) {
        try {
            op();
            ADD_FAILURE() << "no exception for " << name.toStdString();
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(name)) << e.what();
        }
    };
    expectFileError([&] { ReadAllBytes(missing); }, missing);
    expectFileError([&] { ReadAllBytes(dir); }, dir);
    expectFileError([&] { WriteAllBytes(dir, "x"); }, dir);
    expectFileError([&] { WriteAllBytes(dir + QStringLiteral("/no/such/f"), "x"); }, dir + QStringLiteral("/no/such/f"));
    expectFileError([&] { DeleteFile(missing); }, missing);
    expectFileError([&] { RenameReplace(missing, dir + QStringLiteral("/t")); }, dir + QStringLiteral("/t"));
}
