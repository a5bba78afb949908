/*
 * Converts between bytes and text for Windows-1252 and for other numbered code pages. A 32-entry
 * table for bytes 0x80..0x9F is expanded at compile time into a 256-entry table; decoding looks
 * bytes up there, with an SSE2 shortcut for blocks that are all ASCII. Encoding goes back through
 * the same 32 entries. DecodeCodepage keeps 0 and 1252 on this table and hands other numbers to
 * Qt's QStringDecoder, using this table again when that fails.
 */
#include "GaebCodepage.h"

#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The entry for byte B is at index B - 0x80. An entry equal to its own byte, such as 0x0081, marks
// an undefined byte that decodes to that C1 control.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

// The character of every byte, computed at compile time.
struct TCp1252Table
{
    char16_t Map[256];
    // Every byte outside 0x80..0x9F decodes to the same code point, e.g. 0xE4 gives U+00E4.
    constexpr TCp1252Table() : Map()
    {
        for (int B = 0; B < 256; ++B)
            Map[B] = (B >= 0x80 && B <= 0x9F) ? Cp1252High[B - 0x80] : char16_t(B);
    }
    // An unsigned char index is always within 0..255, so no bounds check is needed.
    constexpr char16_t operator[](unsigned char B) const { return Map[B]; }
};
constexpr TCp1252Table Cp1252Table;

} // namespace

QChar Cp1252ToChar(unsigned char B)
{
    return QChar(Cp1252Table[B]);
}

void DecodeCp1252Into(const char *Src, qsizetype Count, QChar *Dst)
{
    char16_t *D = reinterpret_cast<char16_t *>(Dst);
    const unsigned char *P = reinterpret_cast<const unsigned char *>(Src);
    qsizetype I = 0;
#if defined(__SSE2__)
    // Files are mostly ASCII: 16 bytes below 0x80 widen at once, any other
    // block goes through the table.
    const __m128i Zero = _mm_setzero_si128();
    // This runs only while a full 16-byte block remains. A non-zero movemask means some byte is
    // 0x80 or above, and that whole block is decoded byte by byte.
    while (Count - I >= 16) {
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P + I));
        if (_mm_movemask_epi8(B) != 0) {
            for (const qsizetype End = I + 16; I < End; ++I)
                D[I] = Cp1252Table[P[I]];
            continue;
        }
        // Interleaving with zero widens each byte to a char16_t: the low 8 bytes go to D[I..I+7]
        // and the high 8 to D[I+8..I+15].
        _mm_storeu_si128(reinterpret_cast<__m128i *>(D + I), _mm_unpacklo_epi8(B, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(D + I + 8), _mm_unpackhi_epi8(B, Zero));
        I += 16;
    }
#endif
    // This handles the tail of fewer than 16 bytes, or every byte when SSE2 is absent.
    for (; I < Count; ++I)
        D[I] = Cp1252Table[P[I]];
}

QString DecodeCp1252(const QByteArray &Bytes, qsizetype Index, qsizetype Count)
{
    const qsizetype Len = Bytes.size();
    // Out-of-range arguments are clamped rather than rejected. With Len 10, Index 3 and Count 20,
    // Count becomes 7; Index 12 becomes 10 and gives an empty string.
    if (Index < 0)
        Index = 0;
    if (Index > Len)
        Index = Len;
    if (Count < 0 || Count > Len - Index)
        Count = Len - Index;
    if (Count <= 0)
        return QString();
    // Leaving the string uninitialised is fine because DecodeCp1252Into writes every one of the
    // Count characters.
    QString S(Count, Qt::Uninitialized);
    DecodeCp1252Into(Bytes.constData() + Index, Count, S.data());
    return S;
}

unsigned char CharToCp1252(QChar C)
{
    const char16_t U = C.unicode();
    if (U <= 0x7F || (U >= 0xA0 && U <= 0xFF))
        return static_cast<unsigned char>(U);
    if ((U >= 0x2002 && U <= 0x200A) || U == 0x202F)
        return 0x20;
    if ((U >= 0x2010 && U <= 0x2012) || U == 0x2212)
        return 0x2D;
    // The C1 controls U+0080..U+009F skip this search and end as '?', even those of the five
    // undefined bytes.
    if (U >= 0x100)
        for (int I = 0; I < 32; ++I)
            if (Cp1252High[I] == U)
                return static_cast<unsigned char>(0x80 + I);
    return 0x3F;
}

int Cp1252Byte(QChar C)
{
    const char16_t U = C.unicode();
    if (U < 0x80 || (U >= 0xA0 && U <= 0xFF))
        return U;
    // Only a control whose table entry is itself has a byte: U+0081 gives 0x81, but U+0080 gives
    // -1 because byte 0x80 decodes to U+20AC.
    if (U <= 0x9F)
        return Cp1252Table[static_cast<unsigned char>(U)] == U ? U : -1;
    for (int I = 0; I < 32; ++I)
        if (Cp1252High[I] == U)
            return 0x80 + I;
    return -1;
}

QByteArray EncodeCp1252(QStringView S)
{
    QByteArray B(S.size(), Qt::Uninitialized);
    char *D = B.data();
    for (qsizetype I = 0; I < S.size(); ++I) {
        const char16_t C = S[I].unicode();
        // ASCII maps to itself; only the rest needs the table.
        D[I] = C < 0x80 ? static_cast<char>(C) : static_cast<char>(CharToCp1252(S[I]));
    }
    return B;
}

namespace {

// Windows code-page numbers that the converters know under neither
// "windows-<n>" nor "CP<n>", or under "CP<n>" as another encoding (CP874 is
// plain TIS-620 there, CP1200 big-endian, CP949 and CP950 IBM's tables).
const char *CodepageName(int CodePage)
{
    switch (CodePage) {
    case 874: return "windows-874";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 10000: return "macintosh";
    case 10007: return "x-mac-cyrillic";
    case 10029: return "x-mac-centraleurroman";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "US-ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

} // namespace

QString DecodeCodepage(const QByteArray &Bytes, int CodePage)
{
    if (CodePage == 1252 || CodePage == 0)
        return DecodeCp1252(Bytes);
    // A byte-order mark is content here, as with every other code page.
    const auto Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    // A known name is tried alone. For other numbers, "windows-<n>" is tried first and then
    // "CP<n>".
    const char *Known = CodepageName(CodePage);
    const QByteArray Number = QByteArray::number(CodePage);
    const QByteArray Windows = "windows-" + Number;
    QStringDecoder Decoder(Known ? Known : Windows.constData(), Flags);
    if (!Decoder.isValid() && !Known) {
        const QByteArray Cp = "CP" + Number;
        Decoder = QStringDecoder(Cp.constData(), Flags);
    }
    if (!Decoder.isValid())
        return DecodeCp1252(Bytes);
    QString S = Decoder.decode(Bytes);
    // A decoding error discards the converter's result and decodes all the bytes as Windows-1252
    // instead.
    if (Decoder.hasError())
        return DecodeCp1252(Bytes);
    return S;
}
