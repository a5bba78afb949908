// WriteGaebFile: format by extension, encodings, and what stays on disk when
// a write fails.
#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

bool IsXmlText(const QByteArray &b) { return b.startsWith("<?xml"); }
bool IsP2Text(const QByteArray &b) { return b.startsWith("#begin[GAEB]\r\n"); }

} // namespace

TEST(WriterFile, FormatByExtensionThenOrigin)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    struct Case { TGaebFileFormat origin; const char *name; bool xml; };
    const Case cases[] = {
        {gfXml, "a.p84", false},   {gfP2000, "b.X84", true}, {gfXml, "c.gaeb", true},  {gfXml, "d", true},
        {gfUnknown, "e", false},   {gfP2000, "f.gaeb", false}, {gfUnknown, "g.d83", false}, {gfUnknown, "h.xml", true},
    };
    for (const Case &c : cases) {
        auto doc = SampleDoc(true);
        doc->FileFormat = c.origin;
        const QString f = dir + u'/' + QString::fromLatin1(c.name);
        WriteGaebFile(*doc, f, wmSave);
        const QByteArray b = ReadAllBytes(f);
        EXPECT_EQ(IsXmlText(b), c.xml) << c.name;
        EXPECT_EQ(IsP2Text(b), !c.xml) << c.name;
    }
    // No temporary file stays behind.
    QStringList names;
    for (const Case &c : cases)
        names << QString::fromLatin1(c.name);
    names.sort();
    EXPECT_EQ(testsupport::folderEntries(dir), names);
}

TEST(WriterFile, Encodings)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    TGaebDoc doc;
    doc.LVName = u"Preis in € – αβ ä"_s;
    WriteGaebFile(doc, dir + u"/a.p83"_s, wmSave);
    const QByteArray p = ReadAllBytes(dir + u"/a.p83"_s);
    EXPECT_TRUE(p.contains("[Name]Preis in \x80 \x96 &#945;&#946; \xe4[end]\r\n")) << p.toStdString();
    EXPECT_FALSE(p.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(p.contains("[Zeichensatz]ANSI[end]"));

    WriteGaebFile(doc, dir + u"/a.x83"_s, wmSave);
    const QByteArray x = ReadAllBytes(dir + u"/a.x83"_s);
    EXPECT_TRUE(x.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE(x.contains(u"<Name>Preis in € – αβ ä</Name>"_s.toUtf8()));
}

// A file or link named like the old fixed temporary file is neither used nor
// followed: the file the link names stays as it was.
TEST(WriterFile, StaleTemporaryFileIsLeftAlone)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    const QString victim = testsupport::tempDir() + u"/victim.txt"_s;
    WriteAllBytes(victim, "not to be touched");
    auto doc = SampleDoc(true);
    for (const bool link : {false, true}) {
        const QString f = dir + (link ? u"/lv.x83"_s : u"/lv.p83"_s);
        WriteAllBytes(f, "old content");
        if (link)
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(f + u".tmp"_s).constData()), 0);
        else
            WriteAllBytes(f + u".tmp"_s, "stale temporary file from an earlier crash");
        WriteGaebFile(*doc, f, wmSave);
        EXPECT_TRUE(link ? IsXmlText(ReadAllBytes(f)) : IsP2Text(ReadAllBytes(f)));
        EXPECT_FALSE(QFileInfo(f).isSymLink());
        EXPECT_EQ(QFileInfo(f + u".tmp"_s).isSymLink(), link);
    }
    EXPECT_EQ(ReadAllBytes(victim), QByteArray("not to be touched"));
    EXPECT_EQ(ReadAllBytes(dir + u"/lv.p83.tmp"_s), QByteArray("stale temporary file from an earlier crash"));
    EXPECT_EQ(testsupport::folderEntries(dir),
              (QStringList{u"lv.p83"_s, u"lv.p83.tmp"_s, u"lv.x83"_s, u"lv.x83.tmp"_s}));
}

// A failed write leaves the target as it was and no temporary file, and the
// error names the file.
TEST(WriterFile, FailuresKeepTheData)
{
    FixedClock clock;
    auto doc = SampleDoc(true);

    // Target is a folder: refused before anything is written.
    {
        const QString dir = testsupport::tempDir();
        const QString target = dir + u"/lv.x83"_s;
        QDir().mkpath(target);
        try {
            WriteGaebFile(*doc, target, wmSave);
            ADD_FAILURE() << "no error for a folder target";
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(target)) << e.what();
        }
        EXPECT_TRUE(QFileInfo(target).isDir());
        EXPECT_EQ(testsupport::folderEntries(dir), QStringList{u"lv.x83"_s});
        EXPECT_TRUE(testsupport::folderEntries(target).isEmpty());
    }

    // Read-only folder: the temporary file cannot be made, the target stays intact.
    if (::geteuid() != 0) {
        const QString dir = testsupport::tempDir();
        const QString target = dir + u"/lv.p83"_s;
        WriteAllBytes(target, "original");
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        try {
            WriteGaebFile(*doc, target, wmSave);
            ADD_FAILURE() << "no error for a read-only folder";
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(target)) << e.what();
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(ReadAllBytes(target), QByteArray("original"));
        EXPECT_EQ(testsupport::folderEntries(dir), QStringList{u"lv.p83"_s});
    }

    // Missing folder: nothing is made, the error names the file.
    {
        const QString target = testsupport::tempDir() + u"/no/such/lv.x84"_s;
        try {
            WriteGaebFile(*doc, target, wmAngebot);
            ADD_FAILURE() << "no error for a missing folder";
        } catch (const EFileError &e) {
            EXPECT_TRUE(e.Message().contains(target)) << e.what();
        }
    }
}

// A document is saved in its own phase; a bid (84) or a document without
// phase in 83, so that a saved bid agrees with the .X83/.P83 name it is saved
// under. Read back, such a file is the program's own LV and no longer a bid.
TEST(WriterFile, SavePhaseInBothForms)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    struct Case { const char *dp; TGaebWriteMode mode; const char *written; };
    const Case cases[] = {
        {"84", wmSave, "83"}, {"", wmSave, "83"}, {"86", wmSave, "86"}, {"81", wmSave, "81"},
        {"83", wmAngebot, "84"}, {"84", wmAngebot, "84"},
    };
    int n = 0;
    for (const Case &c : cases) {
        auto doc = SampleDoc(true);
        doc->DP = QString::fromLatin1(c.dp);
        const QString phase = QString::fromLatin1(c.written);
        if (c.mode == wmSave) {
            EXPECT_EQ(SavePhase(*doc), phase) << c.dp;
        }
        for (const char *ext : {"p", "x"}) {
            SCOPED_TRACE(std::string(c.dp) + " " + ext);
            const QString f = dir + u"/phase%1."_s.arg(++n) + QString::fromLatin1(ext) + phase;
            WriteGaebFile(*doc, f, c.mode);
            const QString text = ext[0] == 'p' ? DecodeCp1252(ReadAllBytes(f)) : QString::fromUtf8(ReadAllBytes(f));
            if (ext[0] == 'p') {
                EXPECT_TRUE(text.contains(u"[DP]"_s + phase + u"[end]"_s));
            } else {
                EXPECT_TRUE(text.contains(u"<DP>"_s + phase + u"</DP>"_s));
                EXPECT_TRUE(text.contains(u"/GAEB_DA_XML/DA"_s + phase + u"/3.2\""_s));
            }
            auto back = OpenGaebFile(f);
            EXPECT_EQ(back->DP, phase);
            EXPECT_EQ(back->ProgSystem, u"Tarvik Editor"_s);
        }
    }
}
