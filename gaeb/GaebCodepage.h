#pragma once
// Windows-1252 both ways with our own table (independent of the platform),
// and decoding by code-page number.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// The character of one byte. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the C1 control of that number.
QChar Cp1252ToChar(unsigned char B);
// Count bytes from Index, one character per byte; Count -1 means to the end.
QString DecodeCp1252(const QByteArray &Bytes, qsizetype Index = 0, qsizetype Count = -1);
// Count bytes from Src to as many characters at Dst.
void DecodeCp1252Into(const char *Src, qsizetype Count, QChar *Dst);
// The byte of one UTF-16 code unit: typographic spaces fold to a blank,
// hyphens and the minus sign to "-", anything unrepresentable to "?".
unsigned char CharToCp1252(QChar C);
// The byte that decodes to C, or -1 when none does: nothing folds, and the
// C1 controls of the five undefined bytes have their bytes.
int Cp1252Byte(QChar C);
// Exactly one byte per UTF-16 code unit.
QByteArray EncodeCp1252(QStringView S);
// All bytes in a numbered code page; 0 and 1252 use our table, others the
// platform's converters. Any failure falls back to Windows-1252 silently.
QString DecodeCodepage(const QByteArray &Bytes, int CodePage);
