/*
 * Picks the reader for a GAEB file from its first bytes. OpenGaebFile reads up to HeadSize bytes
 * and DetectGaebFormat classifies them; only then does the P2000 or XML reader load the whole
 * file. The refusal text filled in during detection becomes the thrown error.
 */
#include "GaebReader.h"

#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebText.h"
#include "GaebXmlReader.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 HeadSize = 4096;
}

TGaebFileFormat DetectGaebFormat(const QByteArray &head, QString *refusal)
{
    // Windows-1252 gives each byte one character, so the ASCII tests below work whatever the
    // file's real encoding is.
    QString text = DecodeCp1252(head);
    // A UTF-8 byte-order mark as it reads in Windows-1252.
    if (text.startsWith(u"\u00EF\u00BB\u00BF"))
        text.remove(0, 3);
    const QString t = TrimLeft(text);
    if (StartsWithAscii(t, u"#begin["))
        return gfP2000;
    if (StartsWithAscii(t, u"<?xml"))
        return gfXml;
    if (AsciiUpper(text).contains(u"<GAEB"))
        return gfXml;
    if (refusal) {
        const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
        if (t.size() >= 2 && isDigit(t[0]) && isDigit(t[1]))
            *refusal = u"GAEB 90 (D8x, Festformat) wird derzeit nicht unterstützt."_s;
        else
            *refusal = u"Unbekanntes Dateiformat - keine GAEB-2000- oder GAEB-XML-Datei."_s;
    }
    return gfUnknown;
}

std::unique_ptr<TGaebDoc> OpenGaebFile(const QString &fileName)
{
    QString refusal;
    switch (DetectGaebFormat(ReadHead(fileName, HeadSize), &refusal)) {
    case gfP2000:
        return LoadP2000File(fileName);
    case gfXml:
        return LoadDaXmlFile(fileName);
    default:
        throw EGaebError(refusal);
    }
}
