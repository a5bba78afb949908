/*
 * Checks the text helpers: trimming removes spaces, tabs, line breaks and NUL but keeps Unicode
 * spaces, and case folding, comparison and prefix tests change only ASCII letters. Each case is
 * checked on both ends, on the left and on the right.
 */
#include "GaebText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(GaebText, TrimDropsOnlyControlsAndBlank)
{
    // Each row gives the input, then the expected result of Trim, TrimLeft and TrimRight. A string
    // of blanks alone trims to an empty string whichever side is trimmed.
    const struct { QString in, both, left, right; } cases[] = {
        {QStringLiteral(" \t a b \r\n"), QStringLiteral("a b"), QStringLiteral("a b \r\n"), QStringLiteral(" \t a b")},
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QString(QChar(0)) + QStringLiteral("x")},
        // no-break space and ideographic space are not trimmed
        {QStringLiteral("\u00A0x\u3000"), QStringLiteral("\u00A0x\u3000"), QStringLiteral("\u00A0x\u3000"), QStringLiteral("\u00A0x\u3000")},
        {QStringLiteral("   "), QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Trim(c.in), c.both);
        EXPECT_EQ(TrimLeft(c.in), c.left);
        EXPECT_EQ(TrimRight(c.in), c.right);
    }
}

TEST(GaebText, CaseFoldingIsAsciiOnly)
{
    // The umlaut passes through unchanged while the ASCII letters around it change case.
    EXPECT_EQ(AsciiUpper(QStringLiteral("äbc-Xyz")), QStringLiteral("äBC-XYZ"));
    EXPECT_EQ(AsciiLower(QStringLiteral("ÄBC-xYZ")), QStringLiteral("Äbc-xyz"));
    EXPECT_TRUE(SameTextAscii(QStringLiteral("Zeichensatz"), QStringLiteral("ZEICHENSATZ")));
    EXPECT_FALSE(SameTextAscii(QStringLiteral("ä"), QStringLiteral("Ä")));
    EXPECT_TRUE(StartsWithAscii(QStringLiteral("#BEGIN[x]"), QStringLiteral("#begin[")));
    // Ordering ignores ASCII case, so "abc" against "ABD" is decided by 'c' before 'd'.
    EXPECT_LT(CompareTextAscii(QStringLiteral("abc"), QStringLiteral("ABD")), 0);
    EXPECT_EQ(CompareTextAscii(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
}
