#pragma once
// String helpers with the exact semantics the GAEB modules rely on:
// trimming drops U+0000..U+0020 only, case folding touches ASCII letters only.
#include <QString>
#include <QStringView>

inline bool IsCtlOrBlank(QChar c) { return c.unicode() <= 0x20; }

QString Trim(QStringView s);
// Trim as a view into s, without a copy.
QStringView TrimmedView(QStringView s);
QString TrimLeft(QStringView s);
QString TrimRight(QStringView s);

QChar AsciiUpper(QChar c);
QChar AsciiLower(QChar c);
QString AsciiUpper(QStringView s);
QString AsciiLower(QStringView s);
// Equal when the strings differ only in the letter case of a..z / A..Z.
bool SameTextAscii(QStringView a, QStringView b);
// Case-insensitive (ASCII) prefix test.
bool StartsWithAscii(QStringView s, QStringView prefix);
// Three-way ASCII case-insensitive comparison (for ordered maps and sorting).
int CompareTextAscii(QStringView a, QStringView b);
