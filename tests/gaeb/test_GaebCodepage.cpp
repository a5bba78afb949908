/*
 * Tests the Windows-1252 codec and the code-page decoder. DecodeCp1252 and Cp1252ToChar map bytes
 * to characters, and EncodeCp1252 and CharToCp1252 map back, folding some characters to nearby
 * bytes and turning anything unmappable into '?'. Cp1252Byte, by contrast, gives only the exact
 * inverse of the decode table. DecodeCodepage chooses a decoder by Windows code-page number and
 * falls back to Windows-1252 for 0, negative and unknown numbers. AllBytes supplies the 256 byte
 * values in order as shared input.
 */
#include "GaebCodepage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
QString S(const char16_t *U) { return QString::fromUtf16(U); }
QByteArray AllBytes()
{
    // Uninitialized is enough because the loop fills every byte.
    QByteArray B(256, Qt::Uninitialized);
    for (int I = 0; I < 256; ++I)
        B[I] = char(I);
    return B;
}
} // namespace

TEST(GaebCodepage, DecodesTheHighTable)
{
    EXPECT_EQ(DecodeCp1252(QByteArray("\x80\x81\x9F")), S(u"\u20AC\u0081\u0178"));
    EXPECT_EQ(DecodeCp1252(QByteArray("A\xE4\xA0\x96\x97")), S(u"A\u00E4\u00A0\u2013\u2014"));
    // An undefined byte such as 0x8D decodes to the C1 control of the same number, and byte 0
    // decodes to NUL instead of ending the text.
    EXPECT_EQ(Cp1252ToChar(0x8D), QChar(0x8D));
    EXPECT_EQ(Cp1252ToChar(0), QChar(0));
}

TEST(GaebCodepage, RoundTripOfAllBytes)
{
    const QByteArray All = AllBytes();
    const QString Text = DecodeCp1252(All);
    ASSERT_EQ(Text.size(), 256);
    const QByteArray Back = EncodeCp1252(Text);
    ASSERT_EQ(Back.size(), 256);
    for (int I = 0; I < 256; ++I) {
        // The five undefined bytes decode to C1 controls that EncodeCp1252 does not map back, so
        // they come back as 0x3F; every other byte round-trips unchanged.
        const bool Undefined = I == 0x81 || I == 0x8D || I == 0x8F || I == 0x90 || I == 0x9D;
        EXPECT_EQ(uchar(Back[I]), Undefined ? 0x3F : I) << I;
    }
}

TEST(GaebCodepage, EncodeFoldsAndReplaces)
{
    // Some space and dash variants fold to the plain space 0x20 or hyphen 0x2D, while others, CJK,
    // C1 controls, a lone surrogate and U+FFFD all become 0x3F.
    const struct { char16_t C; unsigned char B; } Cases[] = {
        {0x00A0, 0xA0}, {0x202F, 0x20}, {0x2009, 0x20}, {0x2002, 0x20}, {0x200A, 0x20},
        {0x2212, 0x2D}, {0x2011, 0x2D}, {0x2010, 0x2D}, {0x2012, 0x2D},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x20AC, 0x80}, {0x0178, 0x9F}, {0x2122, 0x99},
        {0x4E2D, 0x3F}, {0x2000, 0x3F}, {0x2001, 0x3F}, {0x200B, 0x3F},
        {0x0080, 0x3F}, {0x0081, 0x3F}, {0x009D, 0x3F}, {0xD83D, 0x3F}, {0xFFFD, 0x3F},
        {0x00FF, 0xFF}, {0x007F, 0x7F},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(CharToCp1252(QChar(C.C)), C.B) << std::hex << int(C.C);
    EXPECT_EQ(EncodeCp1252(S(u"a\U0001F600b")), QByteArray("a??b"));
    EXPECT_TRUE(EncodeCp1252(QString()).isEmpty());
}

// The exact byte of a character is the one that decodes to it: every byte's
// character has it, the C1 controls of the undefined bytes included, and no
// other character has one, the stand-ins EncodeCp1252 folds to least of all.
TEST(GaebCodepage, ExactByteInvertsTheTable)
{
    // Every byte's character maps back to that byte, C1 controls of the undefined bytes included.
    for (int B = 0; B < 256; ++B)
        EXPECT_EQ(Cp1252Byte(Cp1252ToChar(uchar(B))), B) << B;
    int WithByte = 0;
    for (int U = 0; U <= 0xFFFF; ++U) {
        const int B = Cp1252Byte(QChar(char16_t(U)));
        if (B < 0)
            continue;
        ++WithByte;
        ASSERT_EQ(Cp1252ToChar(uchar(B)), QChar(char16_t(U))) << std::hex << U;
    }
    // Exactly 256 of the 65536 UTF-16 units have an exact byte, so Cp1252Byte is a one-to-one
    // inverse of the table.
    EXPECT_EQ(WithByte, 256);
    for (const char16_t U : {0x202F, 0x2002, 0x2010, 0x2212, 0x0080, 0x0085, 0xD83D})
        EXPECT_EQ(Cp1252Byte(QChar(U)), -1) << std::hex << int(U);
}

TEST(GaebCodepage, DecodeRange)
{
    const QByteArray B("abcdef");
    // A count of -1 reads to the end, a count past the end is clipped ({4,10} gives "ef"), and an
    // index at the end gives an empty string.
    const struct { qsizetype Index, Count; QString Want; } Cases[] = {
        {0, -1, QStringLiteral("abcdef")},
        {2, -1, QStringLiteral("cdef")},
        {2, 2, QStringLiteral("cd")},
        {4, 10, QStringLiteral("ef")},
        {6, -1, QString()},
        {6, 3, QString()},
        {0, 0, QString()},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(DecodeCp1252(B, C.Index, C.Count), C.Want) << C.Index << "," << C.Count;
}

TEST(GaebCodepage, DecodeCodepage)
{
    const QByteArray All = AllBytes();
    const QString Cp1252 = DecodeCp1252(All);
    EXPECT_EQ(DecodeCodepage(All, 0), Cp1252);
    EXPECT_EQ(DecodeCodepage(All, 1252), Cp1252);
    EXPECT_EQ(DecodeCodepage(All, 99999), Cp1252); // unknown: silent fallback
    EXPECT_EQ(DecodeCodepage(All, -5), Cp1252);
    // Code page 850 (DOS Latin-1) through the platform converters.
    EXPECT_EQ(DecodeCodepage(QByteArray("\x84\x81\x94\xE1"), 850), S(u"\u00E4\u00FC\u00F6\u00DF"));
    EXPECT_EQ(DecodeCodepage(QByteArray("\xE4"), 1251), S(u"\u0434"));
    // Empty input yields an empty string even for a code page that needs a platform converter.
    EXPECT_EQ(DecodeCodepage(QByteArray(), 850), QString());
}

// Windows code-page numbers decode as Windows defines them, also where the
// converters' own "CP<n>" alias is missing or names another encoding.
TEST(GaebCodepage, DecodeCodepageByWindowsNumber)
{
    // 1200 and 1201 are UTF-16 little- and big-endian, as the byte order of "a" shows. With 65001
    // a leading BOM is kept as U+FEFF rather than dropped.
    const struct { int CodePage; QByteArray Bytes; QString Want; } Cases[] = {
        {874, QByteArray("\x80\x85\xA1"), S(u"\u20AC\u2026\u0E01")},
        {1200, QByteArray("a\0\xAC\x20", 4), S(u"a\u20AC")},
        {1201, QByteArray("\0a\x20\xAC", 4), S(u"a\u20AC")},
        {10000, QByteArray("\x8A\x9F"), S(u"\u00E4\u00FC")},
        {20127, QByteArray("Ab"), QStringLiteral("Ab")},
        {28591, QByteArray("\x80\xE4"), S(u"\u0080\u00E4")},
        {28605, QByteArray("\xA4"), S(u"\u20AC")},
        {65001, QByteArray("\xEF\xBB\xBF\xC3\xA4"), QChar(0xFEFF) + S(u"\u00E4")},
        {65001, QByteArray("a\xE4"), S(u"a\u00E4")}, // not UTF-8: Windows-1252 instead
        {1250, QByteArray("\x8A\xB9"), S(u"\u0160\u0105")},
        {949, QByteArray("\x81\x41\xB0\xA1"), S(u"\uAC02\uAC00")},
        {950, QByteArray("\xF9\xF9\xA4\x40"), S(u"\u2550\u4E00")},
        {932, QByteArray("\x82\xA0"), S(u"\u3042")},
        {437, QByteArray("\x84\xE1"), S(u"\u00E4\u00DF")},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(DecodeCodepage(C.Bytes, C.CodePage), C.Want) << C.CodePage;
}

// Plain ASCII is widened in blocks: a high byte anywhere in a block, at any
// start index, must still go through the table.
TEST(GaebCodepage, HighBytesAtEveryOffset)
{
    // Lengths 1 to 40 at start indices 0 to 3 move each high byte across every position relative
    // to the blocks, so no block boundary can skip the table.
    const struct { char Byte; char16_t Want; } Highs[] = {{'\x80', 0x20AC}, {'\x9F', 0x0178}, {'\xE4', 0x00E4}, {'\xFF', 0x00FF}};
    for (const auto &H : Highs)
        for (int Len = 1; Len <= 40; ++Len)
            for (int At = 0; At < Len; ++At)
                for (int Index = 0; Index <= 3; ++Index) {
                    // The Index leading bytes stay 'x' and are skipped by the start index, so Want
                    // holds only the Len decoded characters.
                    QByteArray B(Index + Len, 'x');
                    QString Want(Len, QLatin1Char('x'));
                    for (int K = 0; K < Len; ++K) {
                        B[Index + K] = char('a' + K % 26);
                        Want[K] = QLatin1Char(char('a' + K % 26));
                    }
                    B[Index + At] = H.Byte;
                    Want[At] = QChar(H.Want);
                    ASSERT_EQ(DecodeCp1252(B, Index, -1), Want) << Len << " " << At << " " << Index;
                }
}
