/*
 * Trims blanks and folds case over Qt string views. Trimming drops code units up to U+0020
 * (IsCtlOrBlank), and case folding touches only a..z and A..Z. The view forms return slices of
 * their input; the QString forms copy those slices.
 */
#include "GaebText.h"

QStringView TrimmedView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsCtlOrBlank(s[b]))
        ++b;
    // Stops at b, so an all-blank input gives an empty view instead of crossing the start.
    while (e > b && IsCtlOrBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString Trim(QStringView s) { return TrimmedView(s).toString(); }

QString TrimLeft(QStringView s)
{
    qsizetype b = 0;
    while (b < s.size() && IsCtlOrBlank(s[b]))
        ++b;
    return s.mid(b).toString();
}

QString TrimRight(QStringView s)
{
    qsizetype e = s.size();
    while (e > 0 && IsCtlOrBlank(s[e - 1]))
        --e;
    return s.left(e).toString();
}

QChar AsciiUpper(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? QChar(char16_t(u - 32)) : c;
}

QChar AsciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

QString AsciiUpper(QStringView s)
{
    // Uninitialized is enough because the loop writes every index.
    QString r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        r[i] = AsciiUpper(s[i]);
    return r;
}

QString AsciiLower(QStringView s)
{
    QString r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        r[i] = AsciiLower(s[i]);
    return r;
}

bool SameTextAscii(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

bool StartsWithAscii(QStringView s, QStringView prefix)
{
    return s.size() >= prefix.size() && SameTextAscii(s.left(prefix.size()), prefix);
}

int CompareTextAscii(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Compares upper-cased code units, so "ab" against "A_" gives -1: 'B' (0x42) is below '_'
        // (0x5F).
        const char16_t x = AsciiUpper(a[i]).unicode(), y = AsciiUpper(b[i]).unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With equal common parts the shorter string orders first, as in "AB" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
