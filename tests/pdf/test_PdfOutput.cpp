/*
 * Tests that TPdfDocument turns pictures, text, drawings and form fields into a well-formed PDF.
 * It checks the bytes directly: objects are found through the cross-reference table, and their
 * dictionaries and streams are compared with exact text. Picture loading is checked for
 * deduplication, for JPEG header parsing, and for input that is rejected. A fixture compares the
 * written files against qpdf, poppler's pdftotext and pdftoppm, and optionally pypdf. FixedClock
 * pins the creation time so whole files can be compared byte for byte.
 */
#include "GaebClock.h"
#include "GaebError.h"
#include "PdfWriter.h"
#include "PngBuild.h"
#include "PngDecode.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using namespace Qt::StringLiterals;

using namespace pngbuild;

namespace {

// An RGBA PNG from 0xRRGGBBAA pixel values, rows top to bottom.
QByteArray RgbaPng(int w, int h, const std::vector<uint32_t> &px)
{
    // Each scanline is a zero filter byte (no filtering) followed by w big-endian RGBA words. Ihdr
    // with bit depth 8 and colour type 6 declares 8-bit RGBA. px must hold at least w*h values.
    QByteArray raw;
    for (int y = 0; y < h; ++y) {
        raw.append('\0');
        for (int x = 0; x < w; ++x)
            raw += BE32(px[size_t(y * w + x)]);
    }
    return MakePng(Ihdr(uint32_t(w), uint32_t(h), 8, 6), raw);
}

QByteArray Jpeg(const char *name)
{
    // Loads a fixture from the test data's pdf folder.
    return testsupport::readFile(testsupport::dataPath(u"pdf/"_s + QString::fromLatin1(name)));
}

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Inflate(const QByteArray &z)
{
    // The output buffer is 20 times the compressed size plus 1024 bytes. A larger result makes
    // uncompress fail, which is recorded as a test failure, and whatever was decoded is returned.
    QByteArray out(qsizetype(z.size()) * 20 + 1024, '\0');
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(z.constData()),
                         uLong(z.size())),
              Z_OK);
    out.resize(qsizetype(n));
    return out;
}

// Object number -> its text from "N 0 obj" through "endobj", found through
// the cross-reference table (which is checked on the way).
std::map<int, QByteArray> ObjectsByXref(const QByteArray &pdf)
{
    std::map<int, QByteArray> objs;
    // The 10 added to sx skips "startxref\n". The number up to the next newline is the byte offset
    // of the xref table.
    const qsizetype sx = pdf.lastIndexOf("startxref\n");
    EXPECT_GT(sx, 0);
    const qint64 xref = pdf.mid(sx + 10, pdf.indexOf('\n', sx + 10) - sx - 10).toLongLong();
    EXPECT_EQ(pdf.mid(xref, 5), QByteArray("xref\n"));
    const qsizetype lineEnd = pdf.indexOf('\n', xref + 5);
    // The subsection header reads "0 N". N includes the free entry 0, so objects 1 to N-1 are
    // read; for example, "0 10" gives nine objects.
    const QList<QByteArray> head = pdf.mid(xref + 5, lineEnd - xref - 5).split(' ');
    const int count = head.value(1).toInt();
    qsizetype p = lineEnd + 1;
    // Every entry is exactly 20 bytes, so entry n sits at p + 20*n. Entry 0 must be the free-list
    // head.
    EXPECT_EQ(pdf.mid(p, 20), QByteArray("0000000000 65535 f\r\n"));
    for (int n = 1; n < count; ++n) {
        const QByteArray e = pdf.mid(p + 20 * n, 20);
        EXPECT_TRUE(e.endsWith(" 00000 n\r\n")) << e.toStdString();
        const qint64 off = e.left(10).toLongLong();
        const QByteArray start = QByteArray::number(n) + " 0 obj\n";
        EXPECT_EQ(pdf.mid(off, start.size()), start) << "object " << n;
        // The object body runs to the first "endobj\n" after its offset, so no object's content
        // may contain that text.
        const qsizetype end = pdf.indexOf("endobj\n", off);
        objs[n] = pdf.mid(off + start.size(), end - off - start.size());
    }
    // The trailer must follow the last entry directly, which proves the header count matches the
    // number of entries.
    EXPECT_EQ(pdf.mid(p + 20 * count, 8), QByteArray("trailer\n"));
    return objs;
}

QByteArray StreamOf(const QByteArray &obj)
{
    // The 10 skips ">>\nstream\n", so the data must follow the dictionary directly. The newline
    // before endstream is not part of the returned bytes.
    const qsizetype s = obj.indexOf(">>\nstream\n") + 10;
    const qsizetype e = obj.lastIndexOf("\nendstream\n");
    return obj.mid(s, e - s);
}

QString WriteTemp(TPdfDocument &doc, const QString &name)
{
    const QString path = testsupport::tempDir() + u"/"_s + name;
    doc.SaveToFile(path);
    return path;
}

QString Python()
{
    return QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
}

struct FixedClock
{
    // Replaces the clock with one that returns a fixed moment, so /CreationDate and the whole file
    // are reproducible. The destructor installs an empty function, so the override ends with the
    // object's scope.
    FixedClock() { SetClock([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)); }); }
    ~FixedClock() { SetClock({}); }
};

} // namespace

// ---- pictures ----

TEST(PdfImages, SamePictureIsStoredOnce)
{
    TPdfDocument doc;
    // The fourth pixel is fully transparent black and the fifth is half-transparent grey; these
    // exercise the flattening checked below.
    const QByteArray png = RgbaPng(3, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0, 0x80808080, 0xFFFFFFFF});
    int w = -1, h = -1;
    EXPECT_EQ(doc.AddImage(ikPng, png, w, h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    w = h = -1;
    EXPECT_EQ(doc.AddImage(ikPng, png, w, h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The same bytes announced as JPEG are found by their key, not loaded again.
    EXPECT_EQ(doc.AddImage(ikJpeg, png, w, h), 0);
    ASSERT_EQ(doc.Images().size(), 1u);
    const TPdfImage &img = *doc.Images()[0];
    EXPECT_EQ(img.Key, PdfImageKey(png));
    EXPECT_EQ(img.ColorSpace, u"/DeviceRGB"_s);
    EXPECT_EQ(img.Filter, u"/FlateDecode"_s);
    EXPECT_TRUE(img.Extra.isEmpty());
    // Transparency is flattened onto white; 50 % grey at alpha 128 -> 191.
    EXPECT_EQ(Inflate(img.Data), Hex("ff0000" "00ff00" "0000ff" "ffffff" "bfbfbf" "ffffff"));

    const QByteArray jpg = Jpeg("rgb.jpg");
    // A different picture gets the next index, 1. Adding it again returns that index without
    // storing a copy.
    EXPECT_EQ(doc.AddImage(ikJpeg, jpg, w, h), 1);
    EXPECT_EQ(doc.AddImage(ikJpeg, jpg, w, h), 1);
    EXPECT_EQ(doc.Images().size(), 2u);
    EXPECT_EQ(doc.Images()[1]->Data, jpg) << "a JPEG is embedded unchanged";
}

TEST(PdfImages, JpegHeaders)
{
    // A case with w of 0 must be refused. Otherwise colorSpace and extra are the expected image
    // dictionary entries.
    struct Case
    {
        const char *name;
        QByteArray data;
        int w, h; // 0: refused
        const char *colorSpace, *extra;
    };
    // Sixteen zero bytes are appended to the synthetic headers, so that only the case meant to be
    // too short is rejected for its length.
    const QByteArray pad(16, '\0');
    const Case cases[] = {
        {"baseline RGB", Jpeg("rgb.jpg"), 16, 8, "/DeviceRGB", ""},
        {"grey", Jpeg("gray.jpg"), 8, 8, "/DeviceGray", ""},
        {"CMYK with inverted decode", Jpeg("cmyk.jpg"), 8, 8, "/DeviceCMYK", "/Decode [1 0 1 0 1 0 1 0]"},
        {"progressive SOF2", Jpeg("progressive.jpg"), 24, 16, "/DeviceRGB", ""},
        {"Huffman table C4 is no frame header", Hex("ffd8ffc40004aabbffc0000b080020004003") + pad, 64, 32,
         "/DeviceRGB", ""},
        {"fill bytes skipped one by one", Hex("ffd8ffffffe000040000ffc1000b080002000101") + pad, 1, 2, "/DeviceGray",
         ""},
        {"markers without length", Hex("ffd8ff01ffd0ffc3000b080002000304") + pad, 3, 2, "/DeviceCMYK",
         "/Decode [1 0 1 0 1 0 1 0]"},
        {"no FF D8", Hex("ffd9ffc0000b080002000101") + pad, 0, 0, "", ""},
        {"shorter than 4 bytes", Hex("ffd8ff"), 0, 0, "", ""},
        {"broken marker chain", Hex("ffd8ffe000040000aac0000b080002000101") + pad, 0, 0, "", ""},
        {"frame header within the last nine bytes", Hex("ffd8ffc0000b0800020002"), 0, 0, "", ""},
        {"two components", Hex("ffd8ffc0000b080002000202") + pad, 0, 0, "", ""},
        {"zero width", Hex("ffd8ffc0000b080002000003") + pad, 0, 0, "", ""},
        {"segment length runs past the end", Hex("ffd8ffe0ffff") + pad, 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        TPdfDocument doc;
        int w = -1, h = -1;
        const int idx = doc.AddImage(ikJpeg, c.data, w, h);
        // A refusal returns -1, resets w and h from -1 to 0, and stores nothing.
        if (c.w == 0) {
            EXPECT_EQ(idx, -1) << c.name;
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
            EXPECT_TRUE(doc.Images().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(idx, 0) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        const TPdfImage &img = *doc.Images()[0];
        EXPECT_EQ(img.ColorSpace, QString::fromLatin1(c.colorSpace)) << c.name;
        EXPECT_EQ(img.Extra, QString::fromLatin1(c.extra)) << c.name;
        EXPECT_EQ(img.Filter, u"/DCTDecode"_s);
        // An accepted JPEG is stored byte for byte under /DCTDecode.
        EXPECT_EQ(img.Data, c.data);
    }
}

// Mutated JPEG headers (segment lengths, markers, truncation) give -1 or a
// picture, and never read past the data (run under ASan).
TEST(PdfImages, MutatedJpegsNeverCrash)
{
    // The fixed seed makes any failing mutation reproducible.
    std::mt19937 rng(99);
    for (const char *name : {"rgb.jpg", "progressive.jpg", "cmyk.jpg"}) {
        const QByteArray seed = Jpeg(name);
        for (int i = 0; i < 4000; ++i) {
            // Every seventh round truncates to a random length below the full size; the other
            // rounds keep the whole file.
            QByteArray m = seed.left(i % 7 == 0 ? qsizetype(rng() % uint32_t(seed.size())) : seed.size());
            const int flips = 1 + int(rng() % 3);
            // One to three random bytes are overwritten within the first 64 bytes, where the
            // header segments are.
            for (int k = 0; k < flips && !m.isEmpty(); ++k)
                m[qsizetype(rng() % uint32_t(std::min<qsizetype>(m.size(), 64)))] = char(rng());
            // A view of a buffer of exactly the mutated length (QByteArray's own
            // buffers have slack), so ASan sees any read past its end.
            const std::vector<char> exact(m.begin(), m.end());
            const QByteArray data = QByteArray::fromRawData(exact.data(), qsizetype(exact.size()));
            TPdfDocument doc;
            int w = -1, h = -1;
            const int idx = doc.AddImage(ikJpeg, data, w, h);
            // This is the contract either way: failure zeroes both sizes, and success gives
            // positive sizes with the data embedded unchanged.
            if (idx < 0) {
                ASSERT_EQ(w, 0);
                ASSERT_EQ(h, 0);
            } else {
                ASSERT_GT(w, 0);
                ASSERT_GT(h, 0);
                ASSERT_EQ(doc.Images()[0]->Data, data);
            }
        }
    }
}

TEST(PdfImages, UnusablePicturesLeaveNoTrace)
{
    TPdfDocument doc;
    int w = -1, h = -1;
    const QByteArray png = RgbaPng(1, 1, {0x000000FF});
    // Empty data, kind ikNone, a truncated PNG and a JPEG announced as PNG are each rejected.
    EXPECT_EQ(doc.AddImage(ikPng, QByteArray(), w, h), -1);
    EXPECT_EQ(doc.AddImage(ikNone, png, w, h), -1);
    EXPECT_EQ(doc.AddImage(ikPng, png.left(png.size() - 20), w, h), -1);
    EXPECT_EQ(doc.AddImage(ikPng, Jpeg("rgb.jpg"), w, h), -1);
    // The sizes are zero after the last failure.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(doc.Images().empty());
    // A failed picture is tried again when it comes again.
    EXPECT_EQ(doc.AddImage(ikPng, png, w, h), 0);
}

// ---- file structure ----

TEST(PdfOutput, EmptyDocumentHasOneEmptyPage)
{
    FixedClock clock;
    TPdfDocument doc;
    // Saving a page-less document adds one empty page.
    const QByteArray pdf = doc.SaveToBytes();
    EXPECT_TRUE(pdf.startsWith(Hex("255044462d312e340a25e2e3cfd30a")));
    // The header is exactly 15 bytes long, and the first object follows it directly.
    EXPECT_EQ(pdf.indexOf("1 0 obj\n"), 15);
    EXPECT_EQ(doc.PageCount(), 1);
    const auto objs = ObjectsByXref(pdf);
    // The nine objects are the catalog (1), the page tree (2), four fonts (3 to 6, F1 to F4 in the
    // page resources), info (7), the page (8) and its content stream (9).
    EXPECT_EQ(objs.size(), 9u);
    EXPECT_TRUE(pdf.contains("xref\n0 10\n"));
    EXPECT_TRUE(pdf.contains("trailer\n<< /Size 10 /Root 1 0 R /Info 7 0 R >>\nstartxref\n"));
    EXPECT_TRUE(pdf.endsWith("\n%%EOF\n"));
    EXPECT_EQ(objs.at(1), QByteArray("<< /Type /Catalog /Pages 2 0 R >>\n"));
    EXPECT_EQ(objs.at(2), QByteArray("<< /Type /Pages /Kids [8 0 R ] /Count 1 >>\n"));
    EXPECT_EQ(objs.at(4), QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
                                     "/WinAnsiEncoding >>\n"));
    EXPECT_EQ(objs.at(7), QByteArray("<< /Title () /Subject () /Creator () /Producer (Tarvik) /CreationDate "
                                     "(D:20260307090501) >>\n"));
    // The MediaBox is A4 in points. Its height of 841.89 is what drawing y coordinates are
    // subtracted from.
    EXPECT_EQ(objs.at(8), QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << "
                                     "/Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >> >> /Contents 9 0 R >>\n"));
    EXPECT_TRUE(objs.at(9).startsWith("<< /Length "));
    // The content stream goes through the compressor even when it is empty.
    EXPECT_EQ(Inflate(StreamOf(objs.at(9))), QByteArray());
}

TEST(PdfOutput, ObjectNumberingImagesFieldsAndPages)
{
    FixedClock clock;
    TPdfDocument doc;
    doc.Title = u"LV (Rohbau) – Müller"_s;
    int w, h;
    const int jpg = doc.AddImage(ikJpeg, Jpeg("rgb.jpg"), w, h);
    const int cmyk = doc.AddImage(ikJpeg, Jpeg("cmyk.jpg"), w, h);
    doc.AddPage();
    doc.DrawImage(jpg, 10, 10, 16, 8);
    doc.DrawImage(jpg, 40, 10, 16, 8);
    TPdfField *ep = doc.AddTextField(u"EP (1)"_s, 100, 200, 60, 12);
    ep->Background = true;
    ep->Format = u"AFNumber_Format(2, 2, 0, 0, \"\", true);"_s;
    ep->Keystroke = u"AFNumber_Keystroke(2, 2, 0, 0, \"\", true);"_s;
    doc.AddPage();
    TPdfField *gp = doc.AddTextField(u"GP_1"_s, 200, 200, 60, 12);
    gp->ReadOnly = true;
    gp->Align = 2;
    gp->Value = u"1.234,50 €"_s;
    gp->Calc = u"event.value = this.getField(\"EP (1)\").value * 2; // Größe \\ ok"_s;
    doc.AddPage();
    doc.DrawImage(cmyk, 10, 10, 8, 8);

    const QByteArray pdf = doc.SaveToBytes();
    const auto objs = ObjectsByXref(pdf);
    // 2 images (8, 9), 2 widgets (10, 11), 2 appearances (12, 13), 3 pages (14..19).
    ASSERT_EQ(objs.size(), 19u);
    // /Fields follows creation order. /CO lists only GP_1, the one field with a Calc script.
    EXPECT_EQ(objs.at(1), QByteArray("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R ] "
                                     "/NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> "
                                     "/CO [11 0 R ] >> >>\n"));
    EXPECT_EQ(objs.at(2), QByteArray("<< /Type /Pages /Kids [14 0 R 16 0 R 18 0 R ] /Count 3 >>\n"));
    // Parentheses in the title are escaped, and non-ASCII characters become octal escapes.
    EXPECT_TRUE(objs.at(7).startsWith("<< /Title (LV \\(Rohbau\\) \\205 M\\374ller) /Subject () "));
    EXPECT_TRUE(objs.at(8).startsWith("<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode  /Length 635 >>\nstream\n"));
    EXPECT_EQ(StreamOf(objs.at(8)), Jpeg("rgb.jpg"));
    EXPECT_TRUE(objs.at(9).contains("/Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0] /Length "));
    // The Rect is measured from the top of the page: 841.89 - 200 - 12 = 629.89 for the bottom,
    // plus 12 gives 641.89 for the top. /P names page object 14. /MK comes from Background, and
    // the /F and /K actions come from Format and Keystroke.
    EXPECT_EQ(objs.at(10),
              QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (EP \\(1\\)) /Rect [100 629.89 160 641.89] "
                         "/P 14 0 R /F 4 /Q 0 /DA (/Helv 9 Tf 0 g) /MK << /BG [0.88 0.93 1] >> /AA << /F << /S "
                         "/JavaScript /JS (AFNumber_Format\\(2, 2, 0, 0, \"\", true\\);) >> /K << /S /JavaScript "
                         "/JS (AFNumber_Keystroke\\(2, 2, 0, 0, \"\", true\\);) >> >> /AP << /N 12 0 R >> >>\n"));
    // /Ff 1 marks the field read-only and /Q 2 aligns it right. The € appears as \240 in the /V
    // text string but as \200 in the appearance stream, which shows glyphs of the WinAnsi font.
    EXPECT_EQ(objs.at(11),
              QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (GP_1) /Rect [200 629.89 260 641.89] /P 16 0 R "
                         "/F 4 /Q 2 /DA (/Helv 9 Tf 0 g) /Ff 1 /V (1.234,50 \\240) /AA << /C << /S /JavaScript /JS "
                         "(event.value = this.getField\\(\"EP \\(1\\)\"\\).value * 2; // Gr\\366\\337e \\\\ ok) >> "
                         ">> /AP << /N 13 0 R >> >>\n"));
    // EP has no value, so its appearance is only the background fill and an empty marked-content
    // block. Length 41 is those bytes.
    EXPECT_EQ(objs.at(12), QByteArray("<< /Type /XObject /Subtype /Form /BBox [0 0 60 12] /Resources << /Font << "
                                      "/Helv 3 0 R >> >> /Length 41 >>\nstream\n0.88 0.93 1 rg 0 0 60 12 re f\n"
                                      "/Tx BMC\nEMC\nendstream\n"));
    // Right-aligned value: x = W - 2 - width; y = (H - 0.7 * size) / 2.
    const float tw = TPdfDocument::TextWidth(gp->Value, pfRegular, 9);
    const QByteArray r = "/Tx BMC\nq BT /Helv 9 Tf 0 g " + PdfNum(60 - 2 - tw).toLatin1() +
                         " 2.85 Td (1.234,50 \\200) Tj ET Q\nEMC";
    EXPECT_EQ(StreamOf(objs.at(13)), r);
    EXPECT_TRUE(objs.at(13).contains("/Length " + QByteArray::number(r.size()) + " >>"));
    // Each page's resources name only the pictures it draws, once each (Im0, although it is drawn
    // twice), and /Annots lists only that page's widgets.
    EXPECT_TRUE(objs.at(14).contains("/F4 6 0 R >> /XObject << /Im0 8 0 R >> >> /Annots [10 0 R ] /Contents 15 0 R >>"));
    EXPECT_TRUE(objs.at(16).contains("/F4 6 0 R >> >> /Annots [11 0 R ] /Contents 17 0 R >>"));
    EXPECT_TRUE(objs.at(18).contains("/F4 6 0 R >> /XObject << /Im1 9 0 R >> >> /Contents 19 0 R >>"));
    // The page stream is the stored Content, flate-compressed; /Length is the compressed size.
    EXPECT_EQ(Inflate(StreamOf(objs.at(15))), doc.Pages()[0]->Content);
    EXPECT_TRUE(objs.at(15).startsWith("<< /Length " + QByteArray::number(StreamOf(objs.at(15)).size()) +
                                       " /Filter /FlateDecode >>\nstream\n"));
    // Calling it twice gives the same file (the clock is fixed).
    EXPECT_EQ(doc.SaveToBytes(), pdf);
}

TEST(PdfOutput, CenteredAndLeftFieldValues)
{
    // No AddPage is called; AddTextField creates page 0. The widgets are therefore objects 8 and
    // 9, and their appearances are objects 10 and 11.
    TPdfDocument doc;
    for (int align : {0, 1}) {
        TPdfField *f = doc.AddTextField(u"f"_s + QString::number(align), 0, 0, 50, 10);
        f->Align = align;
        f->Value = u"ab"_s;
        f->FontSize = 10;
    }
    const auto objs = ObjectsByXref(doc.SaveToBytes());
    // Left-aligned: x = 2, y = (10 - 0.7*10) / 2 = 1.5. Centred: "ab" is 11.12 wide at 10 pt, so x
    // = (50 - 11.12) / 2 = 19.44.
    EXPECT_TRUE(StreamOf(objs.at(10)).contains("q BT /Helv 10 Tf 0 g 2 1.5 Td (ab) Tj ET Q\n"));
    EXPECT_TRUE(StreamOf(objs.at(11)).contains("q BT /Helv 10 Tf 0 g 19.44 1.5 Td (ab) Tj ET Q\n"));
    // Without any Calc script, the AcroForm has no /CO.
    EXPECT_FALSE(objs.at(1).contains("/CO"));
}

// A PDF that cannot be written completely (here a file-size limit, as on a
// full disk) leaves the old PDF as it was, or no file, and no temporary file.
TEST(PdfOutput, FailedWriteKeepsTheOldPdf)
{
    FixedClock clock;
    // Two hundred fields make the file larger than the 4096-byte limit used below.
    TPdfDocument big;
    big.AddPage();
    for (int i = 0; i < 200; ++i)
        big.AddTextField(u"f"_s + QString::number(i), 0, 0, 50, 10);
    // Covers both cases: a file already exists at the path, and no file exists.
    for (const bool existed : {true, false}) {
        const QString dir = testsupport::tempDir();
        const QString path = dir + u"/lv.pdf"_s;
        TPdfDocument old;
        QByteArray before;
        if (existed) {
            old.SaveToFile(path);
            before = testsupport::readFile(path);
        }
        // The callable returns 0 when SaveToFile throws an EFileError naming the target path, 2
        // for another name, and 1 when nothing is thrown.
        const int rc = testsupport::runWithFileSizeLimit(4096, [&] {
            try {
                big.SaveToFile(path);
            } catch (const EFileError &e) {
                return e.FileName() == path ? 0 : 2;
            }
            return 1;
        });
        EXPECT_EQ(rc, 0) << "0: error naming the file, 1: no error";
        if (existed) {
            // The old bytes must be intact, and lv.pdf must be the only entry, so no temporary
            // file is left behind.
            EXPECT_EQ(testsupport::readFile(path), before);
            EXPECT_EQ(testsupport::folderEntries(dir), QStringList{u"lv.pdf"_s});
        } else {
            EXPECT_TRUE(testsupport::folderEntries(dir).isEmpty());
        }
    }
}

// ---- the written file read back by independent tools ----

class PdfTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing tool skips the test instead of failing it.
        if (!testsupport::haveTool("qpdf") || !testsupport::haveTool("pdftotext") || !testsupport::haveTool("pdftoppm"))
            GTEST_SKIP() << "qpdf / poppler-utils not installed";
    }

    static void ExpectQpdfClean(const QString &path)
    {
        QByteArray out;
        // qpdf --check must exit with 0, print no warning, and print its all-clear message.
        const int rc = testsupport::run(u"qpdf --check '%1'"_s.arg(path), &out);
        EXPECT_EQ(rc, 0) << out.toStdString();
        EXPECT_FALSE(out.contains("WARNING")) << out.toStdString();
        EXPECT_TRUE(out.contains("No syntax or stream encoding errors found")) << out.toStdString();
    }
};

TEST_F(PdfTools, TextComesBackWithUmlautsEuroAndTypographicCharacters)
{
    TPdfDocument doc;
    const QStringList lines = {u"Position 01.0010 Mauerwerk „Kalksandstein“ · 12,50 € – ca. 3 m²…"_s,
                               u"Größe Übermaß äöü ÄÖÜ ß (Klammern) \\ Rückstrich"_s,
                               u"Fett kursiv"_s};
    // The trailing arguments set the grey level (0 is black, 0.3 is grey) and turn on underlining
    // for the second line.
    doc.TextOut(40, 60, lines[0], pfRegular, 9, 0);
    doc.TextOut(40, 80, lines[1], pfBold, 9, 0.3f, true);
    doc.TextOut(40, 100, lines[2], pfBoldItalic, 9, 0);
    doc.AddPage();
    doc.TextRight(550, 60, u"Seite 2 von 2"_s, pfItalic, 8, 0);
    const QString path = WriteTemp(doc, u"text.pdf"_s);
    ExpectQpdfClean(path);
    QByteArray out;
    // -layout keeps each line's text together so that the whole strings match; "-" sends the
    // output to stdout.
    ASSERT_EQ(testsupport::run(u"pdftotext -enc UTF-8 -layout '%1' -"_s.arg(path), &out), 0);
    const QString text = QString::fromUtf8(out);
    for (const QString &l : lines)
        EXPECT_TRUE(text.contains(l)) << l.toStdString() << "\n--- got:\n" << out.toStdString();
    EXPECT_TRUE(text.contains(u"Seite 2 von 2"_s));
    // pdftotext separates pages with a form feed.
    EXPECT_TRUE(text.contains(QChar(u'\f'))) << "two pages";
}

TEST_F(PdfTools, RenderedPageShowsPicturesRightWayUp)
{
    TPdfDocument doc;
    int w, h;
    // 2 x 2: red, transparent (white) / green, blue.
    const int png = doc.AddImage(ikPng, RgbaPng(2, 2, {0xFF0000FF, 0x12345600, 0x00FF00FF, 0x0000FFFF}), w, h);
    const int jpg = doc.AddImage(ikJpeg, Jpeg("rgb.jpg"), w, h);
    const int cmyk = doc.AddImage(ikJpeg, Jpeg("cmyk.jpg"), w, h);
    const int gray = doc.AddImage(ikJpeg, Jpeg("gray.jpg"), w, h);
    ASSERT_TRUE(png >= 0 && jpg >= 0 && cmyk >= 0 && gray >= 0);
    // A grey of 0.5 renders as about 127, the value the background probe expects.
    doc.FillRect(0, 0, 595.28f, 841.89f, 0.5f); // mid-grey page, so white shows
    doc.DrawImage(png, 100, 100, 100, 100);
    doc.DrawImage(jpg, 300, 100, 80, 40);
    doc.DrawImage(cmyk, 300, 200, 40, 40);
    doc.DrawImage(gray, 400, 200, 40, 40);
    doc.FillRect(100, 300, 50, 20, 0);
    doc.Line(100, 400, 300, 400, 6, 0);
    const QString path = WriteTemp(doc, u"render.pdf"_s);
    ExpectQpdfClean(path);
    const QString base = testsupport::tempDir() + u"/page"_s;
    // At 72 dpi one pixel equals one point. Both the drawing calls and the PPM count from the top,
    // so page coordinates are pixel coordinates.
    ASSERT_EQ(testsupport::run(u"pdftoppm -r 72 -singlefile '%1' '%2'"_s.arg(path, base)), 0);
    const QByteArray ppm = testsupport::readFile(base + u".ppm"_s);
    ASSERT_TRUE(ppm.startsWith("P6\n"));
    // The P6 header is three lines: "P6", "W H" and the maximum value. Pixel data starts after
    // those lines plus their three newlines; header comment lines are not expected.
    const QList<QByteArray> hdr = ppm.left(32).split('\n');
    const QList<QByteArray> dims = hdr[1].split(' ');
    const int pw = dims[0].toInt(), phgt = dims[1].toInt();
    ASSERT_GE(pw, 595);
    ASSERT_GE(phgt, 841);
    const qsizetype dataStart = qsizetype(hdr[0].size() + hdr[1].size() + hdr[2].size() + 3);
    auto pixel = [&](int x, int y) {
        // Three bytes per pixel, in rows of pw pixels.
        const auto *p = reinterpret_cast<const unsigned char *>(ppm.constData()) + dataStart + (qsizetype(y) * pw + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Each channel may be up to 40 off, which allows for JPEG loss and anti-aliasing.
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 40)
                return false;
        return true;
    };
    // The PNG covers 100 to 200, so the centres of its 2x2 cells are at 125 and 175. The 6-wide
    // line at y 400 covers about 397 to 403, so y 395 lies just above it.
    const struct
    {
        const char *what;
        int x, y;
        std::array<int, 3> want;
    } probes[] = {
        {"page background", 20, 20, {127, 127, 127}},
        {"PNG top left red", 125, 125, {255, 0, 0}},
        {"PNG top right transparent -> white", 175, 125, {255, 255, 255}},
        {"PNG bottom left green", 125, 175, {0, 255, 0}},
        {"PNG bottom right blue", 175, 175, {0, 0, 255}},
        {"RGB JPEG red", 340, 120, {255, 0, 0}},
        {"CMYK JPEG blue", 320, 220, {46, 49, 145}}, // full cyan and magenta
        {"grey JPEG", 420, 220, {128, 128, 128}},
        {"black rectangle", 125, 310, {0, 0, 0}},
        {"black line", 200, 400, {0, 0, 0}},
        {"above the line", 200, 395, {127, 127, 127}},
    };
    for (const auto &p : probes) {
        const auto got = pixel(p.x, p.y);
        EXPECT_TRUE(near(got, p.want)) << p.what << ": " << got[0] << "," << got[1] << "," << got[2];
    }
}

TEST_F(PdfTools, FormFieldsAreReadByPdfLibraries)
{
    TPdfDocument doc;
    // Texts outside the page contents are read as PDFDocEncoding by viewers.
    doc.Title = u"LV „Rohbau“ – Los 1 … 5 € · Straße"_s;
    doc.TextOut(40, 60, u"Formular"_s, pfRegular, 9, 0);
    TPdfField *ep = doc.AddTextField(u"EP_01.0010"_s, 300, 100, 60, 12);
    ep->Background = true;
    ep->Align = 2;
    ep->Format = u"AFNumber_Format(2, 2, 0, 0, \"\", true);"_s;
    ep->Keystroke = u"AFNumber_Keystroke(2, 2, 0, 0, \"\", true);"_s;
    doc.AddPage();
    TPdfField *gp = doc.AddTextField(u"GP_01.0010"_s, 400, 100, 60, 12);
    gp->ReadOnly = true;
    gp->Value = u"12,50 €"_s;
    gp->Calc = u"var m = 2.5; event.value = m * this.getField(\"EP_01.0010\").value; // Maß"_s;
    const QString path = WriteTemp(doc, u"form.pdf"_s);
    ExpectQpdfClean(path);

    // qpdf's JSON view of the form.
    QByteArray out;
    // --json-key=acroform limits the JSON to the form section.
    ASSERT_EQ(testsupport::run(u"qpdf --json --json-key=acroform '%1'"_s.arg(path), &out), 0) << out.toStdString();
    const QJsonObject form = QJsonDocument::fromJson(out).object().value(u"acroform"_s).toObject();
    EXPECT_TRUE(form.value(u"hasacroform"_s).toBool());
    const QJsonArray fields = form.value(u"fields"_s).toArray();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].toObject().value(u"fullname"_s).toString(), u"EP_01.0010"_s);
    // pageposfrom1 is the one-based page number. A fieldflags value of 1 is the read-only bit.
    EXPECT_EQ(fields[0].toObject().value(u"pageposfrom1"_s).toInt(), 1);
    EXPECT_EQ(fields[1].toObject().value(u"fullname"_s).toString(), u"GP_01.0010"_s);
    EXPECT_EQ(fields[1].toObject().value(u"value"_s).toString(), u"u:12,50 €"_s); // qpdf marks text strings "u:"
    EXPECT_EQ(fields[1].toObject().value(u"pageposfrom1"_s).toInt(), 2);
    EXPECT_EQ(fields[1].toObject().value(u"fieldflags"_s).toInt(), 1);

    // pypdf: names, values and the JavaScript of every action.
    if (testsupport::run(Python() + u" -c 'import pypdf'"_s) != 0)
        GTEST_SKIP() << "python3-pypdf not installed";
    const QString script = testsupport::tempDir() + u"/fields.py"_s;
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script maps each field name to its /V. For each widget it adds the /JS of every /AA
    // trigger and its /Ff. It also adds the /CO names and the title under keys starting with an
    // underscore.
    f.write(R"(import json, sys
from pypdf import PdfReader
r = PdfReader(sys.argv[1])
out = {}
for name, fld in r.get_fields().items():
    out[name] = {"value": fld.get("/V")}
for page in r.pages:
    for a in page.get("/Annots", []):
        a = a.get_object()
        aa = a.get("/AA", {})
        out[a["/T"]]["actions"] = {k: aa[k].get_object()["/JS"] for k in aa}
        out[a["/T"]]["flags"] = a.get("/Ff", 0)
co = r.trailer["/Root"]["/AcroForm"].get("/CO", [])
out["_co"] = [c.get_object()["/T"] for c in co]
out["_title"] = r.metadata.title
print(json.dumps(out))
)");
    f.close();
    ASSERT_EQ(testsupport::run(Python() + u" '%1' '%2'"_s.arg(script, path), &out), 0) << out.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(out).object();
    const QJsonObject epObj = got.value(u"EP_01.0010"_s).toObject();
    const QJsonObject gpObj = got.value(u"GP_01.0010"_s).toObject();
    // EP has no value and carries only its Format and Keystroke actions; there is no /C.
    EXPECT_TRUE(epObj.value(u"value"_s).isNull());
    EXPECT_EQ(epObj.value(u"actions"_s).toObject().value(u"/F"_s).toString(), ep->Format);
    EXPECT_EQ(epObj.value(u"actions"_s).toObject().value(u"/K"_s).toString(), ep->Keystroke);
    EXPECT_FALSE(epObj.value(u"actions"_s).toObject().contains(u"/C"_s));
    EXPECT_EQ(gpObj.value(u"value"_s).toString(), gp->Value);
    EXPECT_EQ(gpObj.value(u"actions"_s).toObject().value(u"/C"_s).toString(), gp->Calc);
    EXPECT_EQ(gpObj.value(u"flags"_s).toInt(), 1);
    EXPECT_EQ(got.value(u"_co"_s).toArray(), QJsonArray({u"GP_01.0010"_s}));
    // The typographic title survives the round trip through the info dictionary.
    EXPECT_EQ(got.value(u"_title"_s).toString(), doc.Title);
}
