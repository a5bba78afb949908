/*
 * Turns drawing calls into a PDF 1.4 file. TPdfDocument collects per-page content streams of text,
 * line, rectangle and image operators in a top-left coordinate system, with Y growing downward and
 * flipped against PageHeight, plus form fields and deduplicated images. Text is measured with
 * built-in Helvetica width tables and encoded in Windows-1252 to match the WinAnsiEncoding fonts,
 * while strings read outside content streams go through a PDFDocEncoding mapping. SaveToBytes
 * numbers every object in a fixed layout and writes the catalog, fonts, information, images,
 * widgets with appearance streams, pages with compressed contents, and finally the cross-reference
 * table. Pictures enter through AddImage, and DrawImage then refers to them by the returned index.
 */
#include "PdfWriter.h"

#include "GaebClock.h"
#include "GaebCodepage.h"
#include "GaebFile.h"
#include "GaebText.h"
#include "PngDecode.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Advance widths (1/1000 em) of the codes 32..255 through WinAnsiEncoding,
// generated from the standard Adobe font metrics of Helvetica and
// Helvetica-Bold. The codes WinAnsi leaves without a glyph (127, 129, 141,
// 143, 144, 157) get 556. The oblique faces share the upright widths.
const uint16_t kHelveticaWidths[224] = {
     278,  278,  355,  556,  556,  889,  667,  191,  333,  333,  389,  584,  278,  333,  278,  278,  // 32..47
     556,  556,  556,  556,  556,  556,  556,  556,  556,  556,  278,  278,  584,  584,  584,  556,  // 48..63
    1015,  667,  667,  722,  722,  667,  611,  778,  722,  278,  500,  667,  556,  833,  722,  778,  // 64..79
     667,  778,  722,  667,  611,  722,  667,  944,  667,  667,  611,  278,  278,  278,  469,  556,  // 80..95
     333,  556,  556,  500,  556,  556,  278,  556,  556,  222,  222,  500,  222,  833,  556,  556,  // 96..111
     556,  556,  333,  500,  278,  556,  500,  722,  500,  500,  500,  334,  260,  334,  584,  556,  // 112..127
     556,  556,  222,  556,  333, 1000,  556,  556,  333, 1000,  667,  333, 1000,  556,  611,  556,  // 128..143
     556,  222,  222,  333,  333,  350,  556, 1000,  333, 1000,  500,  333,  944,  556,  500,  667,  // 144..159
     278,  333,  556,  556,  556,  556,  260,  556,  333,  737,  370,  556,  584,  333,  737,  333,  // 160..175
     400,  584,  333,  333,  333,  556,  537,  278,  333,  333,  365,  556,  834,  834,  834,  611,  // 176..191
     667,  667,  667,  667,  667,  667, 1000,  722,  667,  667,  667,  667,  278,  278,  278,  278,  // 192..207
     722,  722,  778,  778,  778,  778,  778,  584,  778,  722,  722,  722,  722,  667,  667,  611,  // 208..223
     556,  556,  556,  556,  556,  556,  889,  500,  556,  556,  556,  556,  278,  278,  278,  278,  // 224..239
     556,  556,  556,  556,  556,  556,  556,  584,  611,  556,  556,  556,  556,  500,  556,  500,  // 240..255
};

const uint16_t kHelveticaBoldWidths[224] = {
     278,  333,  474,  556,  556,  889,  722,  238,  333,  333,  389,  584,  278,  333,  278,  278,  // 32..47
     556,  556,  556,  556,  556,  556,  556,  556,  556,  556,  333,  333,  584,  584,  584,  611,  // 48..63
     975,  722,  722,  722,  722,  667,  611,  778,  722,  278,  556,  722,  611,  833,  722,  778,  // 64..79
     667,  778,  722,  667,  611,  722,  667,  944,  667,  667,  611,  333,  278,  333,  584,  556,  // 80..95
     333,  556,  611,  556,  611,  556,  333,  611,  611,  278,  278,  556,  278,  889,  611,  611,  // 96..111
     611,  611,  389,  556,  333,  611,  556,  778,  556,  556,  500,  389,  280,  389,  584,  556,  // 112..127
     556,  556,  278,  556,  500, 1000,  556,  556,  333, 1000,  667,  333, 1000,  556,  611,  556,  // 128..143
     556,  278,  278,  500,  500,  350,  556, 1000,  333, 1000,  556,  333,  944,  556,  500,  667,  // 144..159
     278,  333,  556,  556,  556,  556,  280,  556,  333,  737,  370,  556,  584,  333,  737,  333,  // 160..175
     400,  584,  333,  333,  333,  611,  556,  278,  333,  333,  365,  556,  834,  834,  834,  611,  // 176..191
     722,  722,  722,  722,  722,  722, 1000,  722,  667,  667,  667,  667,  278,  278,  278,  278,  // 192..207
     722,  722,  778,  778,  778,  778,  778,  584,  778,  722,  722,  722,  722,  667,  667,  611,  // 208..223
     556,  556,  556,  556,  556,  556,  889,  556,  556,  556,  556,  556,  278,  278,  278,  278,  // 224..239
     611,  611,  611,  611,  611,  611,  611,  584,  611,  611,  611,  611,  611,  556,  611,  556,  // 240..255
};

// Picks the table by weight only: pfBold and pfBoldItalic measure with the bold widths, every
// other font with the regular ones.
const uint16_t *WidthTable(TPdfFont Font)
{
    return (Font == pfBold || Font == pfBoldItalic) ? kHelveticaBoldWidths : kHelveticaWidths;
}

int CharUnits(const uint16_t *table, QChar c)
{
    // The character is measured by its Windows-1252 byte, the same byte AppendStr writes, so the
    // measured and the printed glyph agree; codes below 32 have no table entry and count as zero
    // width.
    const unsigned char b = CharToCp1252(c);
    return b >= 32 ? table[b - 32] : 0;
}

// Width in points of a sum of table units.
float UnitsToPoints(int64_t units, float size)
{
    // Computed in double so that long strings add no float error; for example, 5000 units at 12 pt
    // give 60 pt.
    return float(double(units) * double(size) / 1000.0);
}

void AppendNum(QByteArray &out, float v)
{
    const double d = double(v);
    // NaN and infinities would make invalid operators, so they are written as 0.
    if (!std::isfinite(d)) {
        out += '0';
        return;
    }
    char buf[64];
    if (std::fabs(d) >= 16777216.0) {
        // A float this large has no fractional part.
        std::snprintf(buf, sizeof buf, "%.0f", d);
        out += buf;
        return;
    }
    // 24 mantissa bits times 1000 fit a double exactly, so the rounding
    // (half away from zero) works on the exact binary value.
    const int64_t q = int64_t(std::round(d * 1000.0));
    // Values that round to zero at three decimals print as 0, never as -0.
    if (q == 0) {
        out += '0';
        return;
    }
    const uint64_t a = uint64_t(q < 0 ? -q : q);
    if (q < 0)
        out += '-';
    // Integer part and fraction are printed from the absolute thousandths: -3.25 gives q = -3250,
    // so a minus sign, then 3, then frac 250.
    std::snprintf(buf, sizeof buf, "%llu", (unsigned long long)(a / 1000));
    out += buf;
    unsigned frac = unsigned(a % 1000);
    if (frac != 0) {
        // The fraction is built as three digits and trailing zeros are dropped: 250 becomes .25
        // and 5 becomes .005, while 1.0 has frac 0 and prints as 1.
        char f[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int n = 3;
        while (f[n - 1] == '0')
            --n;
        out += '.';
        out.append(f, n);
    }
}

QByteArray Num(float v)
{
    QByteArray b;
    AppendNum(b, v);
    return b;
}

// Escapes bytes for a literal string: parentheses and the backslash get a
// backslash before them, bytes outside
// 32..126 become three-digit octal escapes: the result is 7-bit ASCII.
void AppendEscaped(QByteArray &out, const QByteArray &bytes)
{
    out.reserve(out.size() + bytes.size());
    for (const char ch : bytes) {
        const unsigned char b = (unsigned char)ch;
        // These three bytes would end or break a literal string, so each gets a backslash.
        if (b == '(' || b == ')' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b >= 32 && b <= 126) {
            out += char(b);
        } else {
            // The octal digits come from the top two bits and the two 3-bit groups below them, so
            // a newline (10) becomes \012.
            const char esc[4] = {'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)), char('0' + (b & 7))};
            out.append(esc, 4);
        }
    }
}

void AppendStr(QByteArray &out, const QString &s)
{
    // Used for text inside content and appearance streams, where the font's /WinAnsiEncoding
    // decides the glyph for each byte.
    AppendEscaped(out, EncodeCp1252(s));
}

QByteArray Str(const QString &s)
{
    QByteArray b;
    AppendStr(b, s);
    return b;
}

// Windows-1252 bytes 0x80..0x9F as PDFDocEncoding bytes ('?' where
// Windows-1252 has no character).
const unsigned char kCp1252HighToPdfDoc[32] = {
    0xA0, '?',  0x91, 0x86, 0x8C, 0x83, 0x81, 0x82, 0x1A, 0x8B, 0x97, 0x88, 0x96, '?', 0x99, '?',
    '?',  0x8F, 0x90, 0x8D, 0x8E, 0x80, 0x85, 0x84, 0x1F, 0x92, 0x9D, 0x89, 0x9C, '?', 0x9E, 0x98};

// A text string outside the content streams (document information, field
// names, values and scripts) is read by viewers in PDFDocEncoding, which
// differs from Windows-1252 in 0x80..0xA0: so the euro sign, the German
// quotes, dashes and the ellipsis are mapped to their PDFDocEncoding codes.
// (no-break space and soft hyphen have no PDFDocEncoding code: blank and
// hyphen). Every other character gives the same bytes as PdfStr.
QByteArray TextStr(const QString &s)
{
    QByteArray bytes = EncodeCp1252(s);
    for (char &ch : bytes) {
        const unsigned char b = (unsigned char)ch;
        if (b >= 0x80 && b <= 0x9F)
            ch = char(kCp1252HighToPdfDoc[b - 0x80]);
        else if (b == 0xA0)
            ch = ' ';
        else if (b == 0xAD)
            ch = '-';
    }
    // The mapping is done on the raw bytes first, so the escaping sees the final PDFDocEncoding
    // codes.
    QByteArray out;
    AppendEscaped(out, bytes);
    return out;
}

QByteArray Int(int64_t v)
{
    return QByteArray::number(qlonglong(v));
}

QByteArray ZlibCompress(const QByteArray &data)
{
    // compressBound gives the worst-case output size; compress2 writes the real size back into n,
    // which then trims the buffer.
    uLongf n = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    const int rc = compress2(reinterpret_cast<Bytef *>(out.data()), &n,
                             reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                             Z_DEFAULT_COMPRESSION);
    // Inside AddImage this exception is caught and the picture is skipped; from the page contents
    // it propagates out of SaveToBytes.
    if (rc != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(qsizetype(n));
    return out;
}

inline uint32_t Rot(uint32_t x, int k)
{
    // Left rotation; the callers only pass k between 4 and 25, so neither shift reaches 32.
    return (x << k) | (x >> (32 - k));
}

} // namespace

QString PdfNum(float V)
{
    return QString::fromLatin1(Num(V));
}

QString PdfStr(const QString &S)
{
    return QString::fromLatin1(Str(S));
}

// ---- lookup3 ----

uint32_t HashLittle(const void *Key, size_t Length, uint32_t InitVal)
{
    // Bytes are combined little-endian one at a time, so the hash does not depend on host byte
    // order or alignment; all three state words start from one seed that mixes in the length and
    // InitVal.
    const auto *k = static_cast<const unsigned char *>(Key);
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + uint32_t(Length) + InitVal;
    // The loop runs only while more than 12 bytes remain, so the last block, from 1 byte up to a
    // full 12, always goes through the tail switch and the final mix instead of the inner mix.
    while (Length > 12) {
        a += k[0] + (uint32_t(k[1]) << 8) + (uint32_t(k[2]) << 16) + (uint32_t(k[3]) << 24);
        b += k[4] + (uint32_t(k[5]) << 8) + (uint32_t(k[6]) << 16) + (uint32_t(k[7]) << 24);
        c += k[8] + (uint32_t(k[9]) << 8) + (uint32_t(k[10]) << 16) + (uint32_t(k[11]) << 24);
        a -= c; a ^= Rot(c, 4);  c += b;
        b -= a; b ^= Rot(a, 6);  a += c;
        c -= b; c ^= Rot(b, 8);  b += a;
        a -= c; a ^= Rot(c, 16); c += b;
        b -= a; b ^= Rot(a, 19); a += c;
        c -= b; c ^= Rot(b, 4);  b += a;
        Length -= 12;
        k += 12;
    }
    // Each case adds one byte and falls through to the lower ones, so a 5-byte tail adds byte 4 to
    // b and bytes 3..0 to a.
    switch (Length) {
    case 12: c += uint32_t(k[11]) << 24; [[fallthrough]];
    case 11: c += uint32_t(k[10]) << 16; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    // Zero remaining bytes happens only for empty input, which returns the seed word without the
    // final mix.
    case 0: return c;
    }
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
    return c;
}

QString PdfImageKey(const QByteArray &Data)
{
    // Identical picture bytes give the same key, which AddImage uses to return the earlier image.
    const uint32_t h = HashLittle(Data.constData(), size_t(Data.size()), 0);
    // The key is the byte count followed by the hash as eight uppercase hex digits: 1234 bytes
    // with hash 0xab12cd give 1234:00AB12CD.
    return QStringLiteral("%1:%2").arg(Data.size()).arg(h, 8, 16, QLatin1Char('0')).toUpper();
}

// ---- document and drawing ----

TPdfDocument::TPdfDocument() = default;
TPdfDocument::~TPdfDocument() = default;

int TPdfDocument::AddPage()
{
    // The new page becomes the current one, and later drawing goes to it until SelectPage picks
    // another.
    FPages.push_back(std::make_unique<TPdfPage>());
    FCur = FPages.back().get();
    FCurIndex = int(FPages.size()) - 1;
    return FCurIndex;
}

void TPdfDocument::SelectPage(int Index)
{
    // Only existing pages can be selected; an index outside 0..count-1 throws and leaves the
    // current page unchanged.
    if (Index < 0 || Index >= int(FPages.size()))
        throw std::out_of_range("page index out of range");
    FCur = FPages[size_t(Index)].get();
    FCurIndex = Index;
}

void TPdfDocument::EnsurePage()
{
    // Drawing before any AddPage implicitly creates page 0.
    if (!FCur)
        AddPage();
}

void TPdfDocument::Emit(const QByteArray &S)
{
    EnsurePage();
    // Each chunk ends with a newline, which keeps consecutive operators apart in the content
    // stream.
    FCur->Content += S;
    FCur->Content += '\n';
}

void TPdfDocument::Emit(const QString &S)
{
    Emit(S.toLatin1());
}

void TPdfDocument::TextOut(float X, float Y, const QString &S, TPdfFont Font, float Size, float Gray, bool Underline)
{
    // Empty text draws nothing: no gray change and no underline.
    if (S.isEmpty())
        return;
    EnsurePage();
    // A gray above 0 sets the fill gray before the text and resets it to black afterwards; every
    // helper here leaves fill and stroke black, so black itself needs no operator.
    if (Gray > 0)
        Emit(Num(Gray) + " g");
    QByteArray l;
    l.reserve(48 + S.size());
    l += "BT /F";
    // The font number picks /F1../F4, which SaveToBytes binds to objects 3..6 in the order
    // Helvetica, Bold, Oblique, BoldOblique, so the TPdfFont values have to follow that order.
    l += Int(int(Font) + 1);
    l += ' ';
    AppendNum(l, Size);
    l += " Tf ";
    AppendNum(l, X);
    l += ' ';
    // Callers give Y from the top, but PDF counts from the bottom, so the baseline is placed at
    // PageHeight - Y.
    AppendNum(l, PageHeight - Y);
    l += " Td (";
    AppendStr(l, S);
    l += ") Tj ET";
    Emit(l);
    if (Gray > 0)
        Emit(QByteArray("0 g"));
    if (Underline) {
        // Y grows downward here, so the underline sits 0.13 em below the baseline with a 0.05 em
        // stroke: at size 10 it is 1.3 pt below and 0.5 pt thick. The text is right-trimmed so
        // trailing blanks are not underlined.
        const float u = Y + 0.13f * Size;
        const float w = TextWidth(TrimRight(S), Font, Size);
        Line(X, u, X + w, u, 0.05f * Size, Gray);
    }
}

void TPdfDocument::TextRight(float XRight, float Y, const QString &S, TPdfFont Font, float Size, float Gray)
{
    // The text starts at its right edge minus its width: a 40 pt string ending at 500 starts at
    // 460.
    TextOut(XRight - TextWidth(S, Font, Size), Y, S, Font, Size, Gray, false);
}

void TPdfDocument::TextCenter(float XCenter, float Y, const QString &S, TPdfFont Font, float Size, float Gray)
{
    // Starts half the measured width to the left of XCenter, using the same measuring as
    // TextRight.
    TextOut(XCenter - TextWidth(S, Font, Size) / 2, Y, S, Font, Size, Gray, false);
}

void TPdfDocument::Line(float X1, float Y1, float X2, float Y2, float Width, float Gray)
{
    QByteArray l;
    l.reserve(64);
    // The stroke gray and width are set for each line, and the stroke colour is reset to black at
    // the end, so no state leaks into later operators.
    AppendNum(l, Gray);
    l += " G ";
    AppendNum(l, Width);
    l += " w ";
    AppendNum(l, X1);
    l += ' ';
    AppendNum(l, PageHeight - Y1);
    l += " m ";
    AppendNum(l, X2);
    l += ' ';
    AppendNum(l, PageHeight - Y2);
    l += " l S 0 G";
    Emit(l);
}

void TPdfDocument::FillRect(float X, float Y, float W, float H, float Gray)
{
    QByteArray l;
    l.reserve(64);
    AppendNum(l, Gray);
    l += " g ";
    AppendNum(l, X);
    l += ' ';
    // The re operator takes the lower-left corner: a box at Y = 100 with H = 20 spans PageHeight -
    // 120 to PageHeight - 100.
    AppendNum(l, PageHeight - Y - H);
    l += ' ';
    AppendNum(l, W);
    l += ' ';
    AppendNum(l, H);
    l += " re f 0 g";
    Emit(l);
}

void TPdfDocument::DrawImage(int Index, float X, float Y, float W, float H)
{
    EnsurePage();
    // Each image index is recorded once per page, in first-use order; SaveToBytes lists these as
    // the page's /Im resources.
    if (!FCur->FImageSet.contains(Index)) {
        FCur->FImageSet.insert(Index);
        FCur->Images.push_back(Index);
    }
    QByteArray l;
    l.reserve(64);
    // The cm matrix scales the unit-square image to W by H and moves its lower-left corner to X,
    // PageHeight - Y - H; q and Q keep that transform local.
    l += "q ";
    AppendNum(l, W);
    l += " 0 0 ";
    AppendNum(l, H);
    l += ' ';
    AppendNum(l, X);
    l += ' ';
    AppendNum(l, PageHeight - Y - H);
    l += " cm /Im";
    l += Int(Index);
    l += " Do Q";
    Emit(l);
}

TPdfField *TPdfDocument::AddTextField(const QString &Name, float X, float Y, float W, float H)
{
    EnsurePage();
    auto f = std::make_unique<TPdfField>();
    f->Name = Name;
    f->X = X;
    f->Y = Y;
    f->W = W;
    f->H = H;
    // The field is tied to the current page and written as an annotation of that page. The caller
    // sets the remaining properties, such as value, scripts and alignment, through the returned
    // pointer before saving; the pointer stays valid because each field lives in its own heap
    // object.
    f->Page = FCurIndex;
    FFields.push_back(std::move(f));
    return FFields.back().get();
}

float TPdfDocument::TextWidth(const QString &S, TPdfFont Font, float Size)
{
    const uint16_t *table = WidthTable(Font);
    int64_t units = 0;
    for (const QChar c : S)
        units += CharUnits(table, c);
    return UnitsToPoints(units, Size);
}

QString TPdfDocument::FitText(const QString &S, TPdfFont Font, float Size, float MaxW)
{
    // Text that fits is returned unchanged, without an ellipsis.
    if (TextWidth(S, Font, Size) <= MaxW)
        return S;
    // Shorten from the end, keeping a running width so that the loop stays
    // linear in the length of S.
    const uint16_t *table = WidthTable(Font);
    const int ellipsis = CharUnits(table, QChar(0x2026));
    int64_t units = 0;
    for (const QChar c : S)
        units += CharUnits(table, c);
    qsizetype n = S.size();
    // Characters are dropped from the end until the rest plus the ellipsis fits; if nothing fits,
    // n reaches 0 and only the ellipsis is returned, even when it is wider than MaxW.
    while (n > 0 && UnitsToPoints(units + ellipsis, Size) > MaxW) {
        --n;
        units -= CharUnits(table, S[n]);
    }
    return TrimRight(QStringView(S).left(n)) + QChar(0x2026);
}

// ---- pictures ----

bool LoadPng(const QByteArray &Data, TPdfImage &Img)
{
    int w = 0, h = 0;
    QByteArray pixels;
    // SaveToBytes declares these pixels as 8-bit /DeviceRGB, so the decoded buffer has to hold
    // width times height RGB triples.
    if (!DecodePng(Data, w, h, pixels))
        return false;
    Img.Width = w;
    Img.Height = h;
    Img.ColorSpace = QStringLiteral("/DeviceRGB");
    Img.Filter = QStringLiteral("/FlateDecode");
    // Cleared so that no /Decode array is written for PNG data.
    Img.Extra.clear();
    Img.Data = ZlibCompress(pixels);
    return true;
}

bool LoadJpeg(const QByteArray &Data, TPdfImage &Img)
{
    const auto *d = reinterpret_cast<const unsigned char *>(Data.constData());
    const int64_t len = Data.size();
    // Only data that starts with the start-of-image marker FF D8 is accepted.
    if (len < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    auto be16 = [d](int64_t p) { return int(d[p]) << 8 | int(d[p + 1]); };
    int64_t pos = 2;
    int components = 0;
    // Markers are walked until the first frame header, and the bound keeps the read at pos+9
    // inside the data; running out of data leaves components at 0, which is rejected below.
    while (pos + 9 < len) {
        if (d[pos] != 0xFF)
            return false;
        const int m = d[pos + 1];
        // A 0xFF after 0xFF is fill, so advancing one byte lets the next byte be read as the start
        // of the marker.
        if (m == 0xFF) {
            pos += 1;
        } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            Img.Height = be16(pos + 5);
            Img.Width = be16(pos + 7);
            components = d[pos + 9];
            break;
        } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            pos += 2;
        } else {
            // Any other segment is skipped by its big-endian length, which counts the two length
            // bytes but not the marker.
            pos += 2 + be16(pos + 2);
        }
    }
    Img.Extra.clear();
    switch (components) {
    case 1:
        Img.ColorSpace = QStringLiteral("/DeviceGray");
        break;
    case 3:
        Img.ColorSpace = QStringLiteral("/DeviceRGB");
        break;
    case 4:
        // Four-component JPEGs are taken as inverted CMYK (as written by Adobe tools).
        Img.ColorSpace = QStringLiteral("/DeviceCMYK");
        Img.Extra = QStringLiteral("/Decode [1 0 1 0 1 0 1 0]");
        break;
    default:
        return false;
    }
    Img.Filter = QStringLiteral("/DCTDecode");
    // The JPEG data is embedded unchanged and decoded by the viewer through /DCTDecode.
    Img.Data = Data;
    // A frame header with zero width or height is rejected.
    return Img.Width > 0 && Img.Height > 0;
}

int TPdfDocument::AddImage(TImageKind Kind, const QByteArray &Data, int &PxW, int &PxH)
{
    // The sizes are zeroed first, so a failed load reports 0 by 0.
    PxW = 0;
    PxH = 0;
    if (Data.isEmpty())
        return -1;
    const QString key = PdfImageKey(Data);
    const auto found = FImageByKey.constFind(key);
    // Data that was already added returns the earlier index and its pixel size, so each picture is
    // stored once.
    if (found != FImageByKey.constEnd()) {
        const TPdfImage &img = *FImages[size_t(*found)];
        PxW = img.Width;
        PxH = img.Height;
        return *found;
    }
    auto img = std::make_unique<TPdfImage>();
    img->Key = key;
    bool ok = false;
    try {
        if (Kind == ikPng)
            ok = LoadPng(Data, *img);
        else if (Kind == ikJpeg)
            ok = LoadJpeg(Data, *img);
    } catch (...) {
        // A picture that cannot be loaded (also for lack of memory) is
        // printed as a placeholder by the caller, never a failed document.
        ok = false;
    }
    if (!ok)
        return -1;
    PxW = img->Width;
    PxH = img->Height;
    // The index is the position in FImages; it names the resource /Im<index> and the object 8 +
    // index in the file.
    const int index = int(FImages.size());
    FImages.push_back(std::move(img));
    // Only loaded pictures get a key, so a picture that fails is decoded again on every call.
    FImageByKey.insert(key, index);
    return index;
}

// ---- file output ----

namespace {

// Output buffer with the offset table of the objects.
struct TPdfOut
{
    QByteArray Buf;
    std::vector<int64_t> Offsets; // index = object number - 1

    void BeginObj(int n)
    {
        if (Offsets.size() < size_t(n))
            Offsets.resize(size_t(n), 0);
        // Records where object n starts. Objects may be written in any order, and the table grows
        // to n with zeros for numbers not yet written.
        Offsets[size_t(n) - 1] = Buf.size();
        Buf += Int(n);
        Buf += " 0 obj\n";
    }
};

QByteArray Ref(int64_t n)
{
    // The trailing blank lets references be concatenated directly inside arrays.
    return Int(n) + " 0 R ";
}

QByteArray JsAction(const QString &script)
{
    // Scripts are text strings outside content streams, so they take the PDFDocEncoding mapping.
    return "<< /S /JavaScript /JS (" + TextStr(script) + ") >>";
}

} // namespace

QByteArray TPdfDocument::SaveToBytes()
{
    // A document without pages still gets one empty page, so the file always has at least one.
    if (FPages.empty())
        AddPage();
    const int nI = int(FImages.size()), nF = int(FFields.size()), nP = int(FPages.size());
    // Object numbers follow a fixed layout: 1 catalog, 2 page tree, 3..6 fonts, 7 information,
    // then images, widgets, appearance streams and page/content pairs. With 2 images, 1 field and
    // 3 pages: images 8..9, widget 10, appearance 11, pages 12, 14, 16 with contents 13, 15, 17,
    // and last = 17.
    const int a0 = 8 + nI;
    const int p0 = 8 + nI + 2 * nF;
    const int last = p0 + 2 * nP - 1;
    const float ph = PageHeight;

    TPdfOut o;
    o.Offsets.reserve(size_t(last));
    o.Buf.reserve(1 << 16);
    // The second comment line holds bytes above 127, so transfer tools treat the file as binary.
    o.Buf += QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    // 1: catalog
    o.BeginObj(1);
    if (nF == 0) {
        o.Buf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    } else {
        o.Buf += "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [";
        for (int j = 0; j < nF; ++j)
            o.Buf += Ref(a0 + j);
        // NeedAppearances asks the viewer to rebuild the field appearances, and /Helv in the
        // default resources is object 3, regular Helvetica.
        o.Buf += "] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >>";
        QByteArray co;
        // /CO lists the fields that have a calculate script, in creation order, which is the order
        // the viewer runs them in.
        for (int j = 0; j < nF; ++j)
            if (!FFields[size_t(j)]->Calc.isEmpty())
                co += Ref(a0 + j);
        if (!co.isEmpty())
            o.Buf += " /CO [" + co + "]";
        o.Buf += " >> >>\nendobj\n";
    }

    // 2: page tree
    o.BeginObj(2);
    o.Buf += "<< /Type /Pages /Kids [";
    for (int k = 0; k < nP; ++k)
        o.Buf += Ref(p0 + 2 * k);
    o.Buf += "] /Count " + Int(nP) + " >>\nendobj\n";

    // 3..6: fonts
    const char *baseFonts[4] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"};
    for (int i = 0; i < 4; ++i) {
        o.BeginObj(3 + i);
        o.Buf += "<< /Type /Font /Subtype /Type1 /BaseFont /";
        o.Buf += baseFonts[i];
        o.Buf += " /Encoding /WinAnsiEncoding >>\nendobj\n";
    }

    // 7: information
    o.BeginObj(7);
    // The Producer value is fixed; CreationDate is Now() in the PDF date form D:yyyyMMddHHmmss.
    o.Buf += "<< /Title (" + TextStr(Title) + ") /Subject (" + TextStr(Subject) + ") /Creator (" + TextStr(Creator) +
             ") /Producer (Tarvik) /CreationDate (D:" +
             Now().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + ") >>\nendobj\n";

    // 8 + i: images
    for (int i = 0; i < nI; ++i) {
        const TPdfImage &img = *FImages[size_t(i)];
        o.BeginObj(8 + i);
        // Every image is declared with 8 bits per component; Extra is inserted as written and is
        // empty for all but four-component JPEGs.
        o.Buf += "<< /Type /XObject /Subtype /Image /Width " + Int(img.Width) + " /Height " + Int(img.Height) +
                 " /ColorSpace " + img.ColorSpace.toLatin1() + " /BitsPerComponent 8 /Filter " +
                 img.Filter.toLatin1() + " " + img.Extra.toLatin1() + " /Length " + Int(img.Data.size()) +
                 " >>\nstream\n";
        o.Buf += img.Data;
        o.Buf += "\nendstream\nendobj\n";
    }

    // a0 + j: widget annotations
    for (int j = 0; j < nF; ++j) {
        const TPdfField &f = *FFields[size_t(j)];
        o.BeginObj(a0 + j);
        // Field rectangles are flipped like the drawing calls, with the lower edge at PageHeight -
        // Y - H. /P points at the page object p0 + 2*Page, /F 4 makes the widget print, and /Q
        // takes the alignment code.
        QByteArray s = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + TextStr(f.Name) + ") /Rect [" + Num(f.X) +
                       " " + Num(ph - f.Y - f.H) + " " + Num(f.X + f.W) + " " + Num(ph - f.Y) + "] /P " +
                       Int(int64_t(p0) + 2 * int64_t(f.Page)) + " 0 R /F 4 /Q " + Int(f.Align) +
                       " /DA (/Helv " + Num(f.FontSize) + " Tf 0 g)";
        // Field flag 1 makes the field read-only in the viewer.
        if (f.ReadOnly)
            s += " /Ff 1";
        if (!f.Value.isEmpty())
            s += " /V (" + TextStr(f.Value) + ")";
        if (f.Background)
            s += " /MK << /BG [0.88 0.93 1] >>";
        QByteArray aa;
        // The additional actions attach the calculate (/C), format (/F) and keystroke (/K)
        // scripts, each only when it is set.
        if (!f.Calc.isEmpty())
            aa += " /C " + JsAction(f.Calc);
        if (!f.Format.isEmpty())
            aa += " /F " + JsAction(f.Format);
        if (!f.Keystroke.isEmpty())
            aa += " /K " + JsAction(f.Keystroke);
        if (!aa.isEmpty())
            s += " /AA <<" + aa + " >>";
        // Each widget points at its normal appearance, which the next loop writes as object a0 +
        // nF + j.
        s += " /AP << /N " + Int(a0 + nF + j) + " 0 R >>";
        s += " >>\nendobj\n";
        o.Buf += s;
    }

    // a0 + nF + j: appearance streams
    for (int j = 0; j < nF; ++j) {
        const TPdfField &f = *FFields[size_t(j)];
        QByteArray r;
        // The appearance repeats the /MK background colour, so the stored appearance has the same
        // shade.
        if (f.Background)
            r += "0.88 0.93 1 rg 0 0 " + Num(f.W) + " " + Num(f.H) + " re f\n";
        r += "/Tx BMC\n";
        // The value is drawn with /Helv and measured with the regular width table, which matches
        // that font.
        if (!f.Value.isEmpty()) {
            const float tw = TextWidth(f.Value, pfRegular, f.FontSize);
            QByteArray x;
            // Align 1 centers and 2 right-aligns with a 2 pt margin; anything else starts 2 pt
            // from the left. The baseline sits at (H - 0.7 * size) / 2, which is 3.5 pt in a 14 pt
            // field at size 10.
            if (f.Align == 1)
                x = Num((f.W - tw) / 2);
            else if (f.Align == 2)
                x = Num(f.W - 2 - tw);
            else
                x = "2";
            // Inside the stream the value goes through Str, giving WinAnsi bytes for the font,
            // while /V above uses TextStr, the PDFDocEncoding form.
            r += "q BT /Helv " + Num(f.FontSize) + " Tf 0 g " + x + " " + Num((f.H - 0.7f * f.FontSize) / 2) +
                 " Td (" + Str(f.Value) + ") Tj ET Q\n";
        }
        r += "EMC";
        o.BeginObj(a0 + nF + j);
        o.Buf += "<< /Type /XObject /Subtype /Form /BBox [0 0 " + Num(f.W) + " " + Num(f.H) +
                 "] /Resources << /Font << /Helv 3 0 R >> >> /Length " + Int(r.size()) + " >>\nstream\n";
        o.Buf += r;
        o.Buf += "\nendstream\nendobj\n";
    }

    // Pages with their contents. Fields are bucketed by page first so that
    // each page finds its annotations without scanning all fields.
    std::vector<std::vector<int>> fieldsOfPage(static_cast<size_t>(nP));
    // Fields whose page index is out of range are left out of every page's /Annots.
    for (int j = 0; j < nF; ++j) {
        const int pg = FFields[size_t(j)]->Page;
        if (pg >= 0 && pg < nP)
            fieldsOfPage[size_t(pg)].push_back(j);
    }
    for (int k = 0; k < nP; ++k) {
        const TPdfPage &page = *FPages[size_t(k)];
        QByteArray xo;
        // Each image used on the page is named /Im<m> and refers to object 8 + m.
        for (int m : page.Images)
            xo += "/Im" + Int(m) + " " + Ref(8 + int64_t(m));
        QByteArray annots;
        for (int j : fieldsOfPage[size_t(k)])
            annots += Ref(a0 + j);
        o.BeginObj(p0 + 2 * k);
        // All four fonts are listed on every page, whether the page uses them or not.
        o.Buf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(PageWidth) + " " + Num(PageHeight) +
                 "] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >>";
        if (!xo.isEmpty())
            o.Buf += " /XObject << " + xo + ">>";
        o.Buf += " >>";
        if (!annots.isEmpty())
            o.Buf += " /Annots [" + annots + "]";
        o.Buf += " /Contents " + Int(p0 + 2 * k + 1) + " 0 R >>\nendobj\n";

        // Content streams are always Flate-compressed; a compression failure throws out of
        // SaveToBytes.
        const QByteArray z = ZlibCompress(page.Content);
        o.BeginObj(p0 + 2 * k + 1);
        o.Buf += "<< /Length " + Int(z.size()) + " /Filter /FlateDecode >>\nstream\n";
        o.Buf += z;
        o.Buf += "\nendstream\nendobj\n";
    }

    // Cross-reference table and trailer.
    const int64_t xref = o.Buf.size();
    o.Buf += "xref\n0 " + Int(last + 1) + "\n";
    // Object 0 is the head of the free list, with generation 65535.
    o.Buf += "0000000000 65535 f\r\n";
    char entry[32];
    for (int n = 1; n <= last; ++n) {
        const int64_t off = size_t(n) <= o.Offsets.size() ? o.Offsets[size_t(n) - 1] : 0;
        // Each entry is exactly 20 bytes: a ten-digit offset, a blank, a five-digit generation, a
        // blank, n, then CR LF; only those 20 bytes are appended.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", (long long)off);
        o.Buf.append(entry, 20);
    }
    o.Buf += "trailer\n<< /Size " + Int(last + 1) + " /Root 1 0 R /Info 7 0 R >>\nstartxref\n" + Int(xref) +
             "\n%%EOF\n";
    return o.Buf;
}

void TPdfDocument::SaveToFile(const QString &FileName)
{
    // The whole file is built in memory first and then handed to ReplaceFile.
    ReplaceFile(FileName, SaveToBytes());
}
