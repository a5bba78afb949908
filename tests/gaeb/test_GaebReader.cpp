/*
 * Checks that GAEB files are classified by their leading bytes, never by their file name.
 * DetectGaebFormat is fed a table of head bytes and must return the expected format, plus either
 * no refusal or one of the two fixed German messages. OpenGaebFile is then driven through real
 * files written to the test temp directory, with the extension deliberately contradicting the
 * content. OpenError turns the thrown EGaebError into its message so refusals compare by string,
 * while a missing file must surface as EFileError instead.
 */
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The comparisons below check these texts for full equality, so any change to the reader's wording
// must be made here as well.
const QString Gaeb90 = u"GAEB 90 (D8x, Festformat) wird derzeit nicht unterstützt."_s;
const QString Unknown = u"Unbekanntes Dateiformat - keine GAEB-2000- oder GAEB-XML-Datei."_s;

// Returns the full path so each test can pass it straight to OpenGaebFile.
QString WriteTemp(const QByteArray &bytes, const QString &name)
{
    const QString path = testsupport::tempDir() + u'/' + name;
    WriteAllBytes(path, bytes);
    return path;
}

// Message of the EGaebError that OpenGaebFile throws; empty when it returns.
QString OpenError(const QString &path)
{
    try {
        OpenGaebFile(path);
    } catch (const EGaebError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(GaebReader, DetectsFormatFromFirstBytes)
{
    const QByteArray spaces(5000, ' ');
    // A null refusal means none is expected. From the table: a UTF-8 byte-order mark, blank lines
    // and tabs may precede the mark, and "#begin" matches in any case. A bracketed line placed
    // before it is not recognised. A "#begin" line followed by "<gaeb" counts as XML. Two leading
    // digits give the GAEB 90 refusal, but one digit or a digit and a letter does not. The UTF-16
    // rows are refused as unknown.
    const struct { QByteArray head; TGaebFileFormat format; const QString *refusal; } cases[] = {
        {"#begin[GAEB]", gfP2000, nullptr},
        {"\xEF\xBB\xBF\r\n\r\n   \t#BEGIN[GAEB]", gfP2000, nullptr},
        {"\x01\x1F #Begin[X", gfP2000, nullptr},
        {"[Version]1.2[end]\r\n#begin[GAEB]", gfUnknown, &Unknown},
        {"; Kommentar\r\n#begin[GAEB] <gaeb", gfXml, nullptr},
        {"<?XML version=\"1.0\"?>", gfXml, nullptr},
        {"\xEF\xBB\xBF  <?xml", gfXml, nullptr},
        {"<!-- x --><GAEB xmlns=\"u\">", gfXml, nullptr},
        {"<foo/>", gfUnknown, &Unknown},
        {"", gfUnknown, &Unknown},
        {"   \r\n", gfUnknown, &Unknown},
        {"00        83L", gfUnknown, &Gaeb90},
        {"\xEF\xBB\xBF 12", gfUnknown, &Gaeb90},
        {"1a", gfUnknown, &Unknown},
        {"7", gfUnknown, &Unknown},
        // the mark must be exactly one UTF-8 byte-order mark
        {"\xEF\xBB\xBF\xEF\xBB\xBF#begin[GAEB]", gfUnknown, &Unknown},
        // UTF-16, with and without byte-order mark
        {QByteArray("\xFF\xFE<\0?\0x\0m\0l\0", 12), gfUnknown, &Unknown},
        {QByteArray("<\0G\0A\0E\0B\0", 10), gfUnknown, &Unknown},
        {QByteArray("\xFE\xFF\0#\0b\0e\0g\0i\0n\0[", 16), gfUnknown, &Unknown},
    };
    for (const auto &c : cases) {
        QString refusal;
        // The head bytes are streamed on failure so the failing row can be identified.
        EXPECT_EQ(DetectGaebFormat(c.head, &refusal), c.format) << c.head.toStdString();
        EXPECT_EQ(refusal, c.refusal ? *c.refusal : QString()) << c.head.toStdString();
    }
}

TEST(GaebReader, OpensByContentNotByName)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><GAEB><Award><DP>83</DP></Award></GAEB>";
    const QByteArray p2000 = "#begin[GAEB]\r\n#begin[Vergabe]\r\n[DP]84[end]\r\n#end[Vergabe]\r\n#end[GAEB]\r\n";
    // The XML content gets a .p83 name and the GAEB 2000 content a .x83 name, so success shows
    // detection by content. Reading DP from each shows the matching parser actually ran.
    const auto x = OpenGaebFile(WriteTemp(xml, u"lv.p83"_s));
    EXPECT_EQ(x->FileFormat, gfXml);
    EXPECT_EQ(x->DP, u"83");
    const auto p = OpenGaebFile(WriteTemp(p2000, u"lv.x83"_s));
    EXPECT_EQ(p->FileFormat, gfP2000);
    EXPECT_EQ(p->DP, u"84");
    // "<GAEB" without a declaration counts only within the first 4096 bytes
    const QByteArray early = "<!-- " + QByteArray(4000, 'x') + " --><GAEB><Award><DP>81</DP></Award></GAEB>";
    EXPECT_EQ(OpenGaebFile(WriteTemp(early, u"early"_s))->DP, u"81");
    // With 4100 filler bytes, "<GAEB" starts past offset 4096, so the same document is refused as
    // Unknown.
    const QByteArray late = "<!-- " + QByteArray(4100, 'x') + " --><GAEB><Award><DP>81</DP></Award></GAEB>";
    EXPECT_EQ(OpenError(WriteTemp(late, u"late.x83"_s)), Unknown);
}

TEST(GaebReader, RefusalsAndErrorsReachTheCaller)
{
    // An empty file is refused with the unknown-format message rather than a read error.
    EXPECT_EQ(OpenError(WriteTemp(QByteArray(), u"empty.x83"_s)), Unknown);
    EXPECT_EQ(OpenError(WriteTemp("00        83L      \r\n01Bauvorhaben\r\n", u"lv.d83"_s)), Gaeb90);
    // an XML syntax error comes from the XML reader, with no second attempt
    const QString bad = OpenError(WriteTemp("<?xml version=\"1.0\"?><GAEB><Award></GAEB>", u"bad.x83"_s));
    // Only the line reference is checked, since the rest of the message comes from the XML reader.
    EXPECT_TRUE(bad.contains(u"Zeile 1")) << bad.toStdString();
    const QString missing = testsupport::tempDir() + u"/missing.p83"_s;
    // A nonexistent path throws EFileError rather than EGaebError, so OpenError would not catch
    // it.
    EXPECT_THROW(OpenGaebFile(missing), EFileError);
}
