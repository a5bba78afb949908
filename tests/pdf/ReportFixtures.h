/*
 * Builds GAEB documents in memory for the report tests and reads back what the PDF writer
 * produced. MakeLv assembles a fixed LV tree through AddTitle, AddPos and AddNote. Each of these
 * appends a new item to a parent's child list and returns a raw pointer, which stays valid as long
 * as that list owns the item. The inspection helpers call pdftotext and qpdf, and Squeeze,
 * AsPrinted and BodyText bring both the layout text and the expected strings into the same
 * white-space-free Windows-1252 form. BodyNeedles, SummaryNeedles and QtyLine rebuild the expected
 * row texts from the items, and ExpectInOrder checks that they appear in sequence.
 */
#pragma once
// Generated LVs and PDF inspection helpers shared by the report tests.
#include "GaebCodepage.h"
#include "GaebPdf.h"
#include "GaebModel.h"
#include "GaebText.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>

namespace reportfix {

using namespace Qt::StringLiterals;

// A small RGB PNG (filter 0 on every row), enough for the picture paths.
inline QByteArray MakePng(int W, int H)
{
    // Appends a 32-bit value most significant byte first, the byte order PNG uses for lengths,
    // sizes and CRCs.
    auto be32 = [](QByteArray &b, quint32 v) {
        b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    // A chunk is length, type, data and CRC. The CRC covers the type and the data but not the
    // length, so the type is joined to the data in td before the CRC is taken.
    auto chunk = [&](QByteArray &out, const char *type, const QByteArray &data) {
        be32(out, quint32(data.size()));
        QByteArray td = QByteArray(type, 4) + data;
        out += td;
        be32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(td.constData()), uInt(td.size()))));
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    be32(ihdr, quint32(W));
    be32(ihdr, quint32(H));
    // After width and height come bit depth 8 and colour type 2 (truecolour RGB), then
    // compression, filter and interlace method, all 0.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    chunk(png, "IHDR", ihdr);
    QByteArray raw;
    for (int y = 0; y < H; ++y) {
        // Every scanline starts with its filter-type byte, so each raw row is 1 + 3 * W bytes.
        raw.append(char(0));
        // Red ramps across the row and green down the column, while blue stays at 160. The W > 1
        // guard avoids a division by zero for a one-pixel width; for W = 40, x = 39 gives 39 * 255
        // / 39 = 255.
        for (int x = 0; x < W; ++x)
            raw.append(char(x * 255 / (W > 1 ? W - 1 : 1))).append(char(y * 255 / (H > 1 ? H - 1 : 1))).append(char(160));
    }
    // compressBound gives the worst-case output size, compress overwrites len with the actual
    // size, and the buffer is then trimmed to that size.
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray z(int(len), '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
    z.resize(int(len));
    chunk(png, "IDAT", z);
    // The empty IEND chunk closes the stream.
    chunk(png, "IEND", QByteArray());
    return png;
}

// An empty string gives a paragraph with no runs, which MakeLv uses as a blank line in the
// Vorbemerkungen.
inline TRichPara TextPara(const QString &s, TRunStyle st = {})
{
    TRichPara p;
    if (!s.isEmpty())
        p.Runs.push_back(MakeRun(s, st));
    return p;
}

// w and h are the stored picture size. With 0 the layout works from the pixel size, as the first
// case of PicturesScaleIntoTheColumnAndThePage shows (400 x 300 px becomes 300 x 225).
inline TRichPara ImagePara(TImageKind k, const QByteArray &data, float w = 0, float h = 0)
{
    TRichPara p;
    p.ImgKind = k;
    p.ImgData = data;
    p.ImgW = w;
    p.ImgH = h;
    return p;
}

// Describes one position for AddPos. The defaults are a quantity present, unit m2 and no unit
// price.
struct TPosSpec
{
    QString OZ, Kurz;
    double Menge = 0;
    bool HasMenge = true;
    QString ME = u"m2"_s;
    double EP = 0;
    bool HasEP = false;
    TRichText Lang;
    QString Bedarf, PosLabel;
    bool Excluded = false;
};

// Creates a gkPosition item and copies every spec field into it, with Kurz going into both
// Kurztext and KurztextOrig. list must be parent's Children, or the document's Items when parent
// is null, so that Parent agrees with ownership. The returned pointer is owned by list.
inline TGaebItem *AddPos(std::vector<std::unique_ptr<TGaebItem>> &list, TGaebItem *parent, const TPosSpec &s)
{
    auto it = std::make_unique<TGaebItem>(gkPosition);
    it->Parent = parent;
    it->OZ = s.OZ;
    it->Kurztext = s.Kurz;
    it->KurztextOrig = s.Kurz;
    it->Langtext = s.Lang;
    it->Menge = s.Menge;
    it->HasMenge = s.HasMenge;
    it->ME = s.ME;
    it->EP = s.EP;
    it->HasEP = s.HasEP;
    it->Bedarf = s.Bedarf;
    it->PosLabel = s.PosLabel;
    it->Excluded = s.Excluded;
    list.push_back(std::move(it));
    return list.back().get();
}

// A gkBereich carries only OZ and short text. Its contents are added by passing its Children and
// the title itself to the Add functions.
inline TGaebItem *AddTitle(std::vector<std::unique_ptr<TGaebItem>> &list, TGaebItem *parent, const QString &oz, const QString &kurz)
{
    auto it = std::make_unique<TGaebItem>(gkBereich);
    it->Parent = parent;
    it->OZ = oz;
    it->Kurztext = kurz;
    list.push_back(std::move(it));
    return list.back().get();
}

// A gkHinweis item has no OZ. kurz may be empty, as for the note under title 03.
inline TGaebItem *AddNote(std::vector<std::unique_ptr<TGaebItem>> &list, TGaebItem *parent, const QString &kurz, const TRichText &lang)
{
    auto it = std::make_unique<TGaebItem>(gkHinweis);
    it->Parent = parent;
    it->Kurztext = kurz;
    it->Langtext = lang;
    list.push_back(std::move(it));
    return list.back().get();
}

inline void SetHeader(TGaebDoc &d)
{
    d.SourceFormat = u"GAEB DA XML 3.3"_s;
    d.DP = u"83"_s;
    d.ProgSystem = u"Testgenerator 1.0"_s;
    d.PrjName = u"P-4711"_s;
    d.PrjBez = u"Neubau Kita Sonnenschein"_s;
    d.LVName = u"02"_s;
    d.LVBez = u"Rohbauarbeiten"_s;
    d.LVDatum = u"14.03.2025"_s;
    d.Waehrung = u"EUR"_s;
    d.VergNr = u"V-2025-017"_s;
    // The empty entry puts a blank line between the first two address lines and the street.
    d.AGAdresse = QStringList{u"Stadt Musterhausen"_s, u"Hochbauamt"_s, u""_s, u"Rathausplatz 1"_s, u"12345 Musterhausen"_s};
}

// A long text of many paragraphs that crosses at least one page.
inline TRichText LongText(int paras)
{
    TRichText t;
    t.push_back(TextPara(u"Mauerwerk der Innenwand"_s)); // repeats the short text
    // Each paragraph holds three runs (plain, bold, italic with underline) and ends in a tab, so
    // style changes and a tab stop occur on every paragraph.
    for (int i = 0; i < paras; ++i) {
        TRichPara p;
        p.Runs.push_back(MakeRun(u"Absatz %1: Kalksandstein nach DIN EN 771-2, Rohdichteklasse 2,0, "_s.arg(i + 1), {}));
        p.Runs.push_back(MakeRun(u"Druckfestigkeitsklasse 20"_s, {rsBold}));
        p.Runs.push_back(MakeRun(u", vermauert mit Normalmörtel MG IIa einschließlich aller Nebenleistungen und Anschlüsse.\tTab"_s, {rsItalic, rsUnderline}));
        t.push_back(p);
    }
    return t;
}

// The generated test LV: three title levels, long texts across pages, notes,
// optional and alternative positions, pictures (one undecodable).
inline std::unique_ptr<TGaebDoc> MakeLv(bool priced)
{
    auto d = std::make_unique<TGaebDoc>();
    SetHeader(*d);
    d->Vorbemerkungen.push_back(TextPara(u"Allgemeine Vorbemerkungen"_s, {rsBold}));
    d->Vorbemerkungen.push_back(TextPara(u"Die Leistungen sind nach VOB/C auszuführen. Alle Preise verstehen sich netto."_s));
    d->Vorbemerkungen.push_back(TextPara(QString()));
    d->Vorbemerkungen.push_back(TextPara(u"Baustelleneinrichtung stellt der AG."_s));

    // Takes the spec by value and sets EP only when priced. With priced false, every position
    // keeps HasEP false and the LV has no prices.
    auto price = [&](TPosSpec s, double ep) {
        if (priced) {
            s.EP = ep;
            s.HasEP = true;
        }
        return s;
    };
    // One 40 x 30 picture, used by position 01.01.01.0020.
    const QByteArray png = MakePng(40, 30);

    // Three title levels (01, 01.01, 01.01.01) with positions at each level, so section sums nest.
    TGaebItem *t1 = AddTitle(d->Items, nullptr, u"01"_s, u"Erdarbeiten"_s);
    TGaebItem *t11 = AddTitle(t1->Children, t1, u"01.01"_s, u"Aushub"_s);
    TGaebItem *t111 = AddTitle(t11->Children, t11, u"01.01.01"_s, u"Baugrube"_s);
    {
        TPosSpec s;
        s.OZ = u"01.01.01.0010"_s;
        s.Kurz = u"Oberboden abtragen"_s;
        s.Menge = 1234.5;
        s.ME = u"m2"_s;
        s.Lang = {TextPara(u"Oberboden abtragen"_s), TextPara(u"Oberboden in 30 cm Stärke abtragen und seitlich lagern."_s)};
        AddPos(t111->Children, t111, price(s, 4.35));
    }
    {
        TPosSpec s;
        s.OZ = u"01.01.01.0020"_s;
        s.Kurz = u"Baugrubenaushub BK 3-5"_s;
        s.Menge = 850.125;
        // Upper-case "M3" checks the unit mapping; UnitText turns it into m³.
        s.ME = u"M3"_s;
        s.Lang = {TextPara(u"Aushub der Baugrube, Boden lösen, laden und abfahren."_s), ImagePara(ikPng, png),
                  TextPara(u"Skizze oben: Baugrubenquerschnitt."_s)};
        AddPos(t111->Children, t111, price(s, 18.9));
    }
    AddNote(t111->Children, t111, u"Hinweis zur Baugrube"_s,
            {TextPara(u"Die Böschungswinkel sind nach DIN 4124 auszubilden."_s)});
    {
        TPosSpec s;
        s.OZ = u"01.01.01.0030"_s;
        s.Kurz = u"Wasserhaltung (Bedarf)"_s;
        s.Menge = 10;
        s.ME = u"h"_s;
        s.Bedarf = u"Bedarfsposition ohne GB"_s;
        // Excluded with a Bedarf text: QtyLine expects "nur EP" in place of a total.
        s.Excluded = true;
        AddPos(t111->Children, t111, price(s, 55));
    }
    {
        TPosSpec s;
        s.OZ = u"01.01.0010"_s;
        s.Kurz = u"Verfüllen der Arbeitsräume"_s;
        s.Menge = 120;
        s.ME = u"m3"_s;
        // An EP with three decimals checks money rounding.
        AddPos(t11->Children, t11, price(s, 12.345));
    }
    {
        TPosSpec s;
        s.OZ = u"01.0010"_s;
        s.Kurz = u"Pauschale Baustelleneinrichtung"_s;
        // With no quantity, QtyLine adds no Menge text for this position.
        s.HasMenge = false;
        s.ME = u"psch"_s;
        AddPos(t1->Children, t1, price(s, 2500));
    }

    TGaebItem *t2 = AddTitle(d->Items, nullptr, u"02"_s, u"Mauerarbeiten"_s);
    {
        TPosSpec s;
        s.OZ = u"02.0010"_s;
        s.Kurz = u"Mauerwerk der Innenwand"_s;
        s.Menge = 310.75;
        s.ME = u"m2"_s;
        // 140 paragraphs, so the long text crosses at least one page break.
        s.Lang = LongText(140);
        AddPos(t2->Children, t2, price(s, 89.99));
    }
    {
        TPosSpec s;
        s.OZ = u"02.0020"_s;
        s.Kurz = u"Türsturz Grundposition"_s;
        s.Menge = 8;
        s.ME = u"St"_s;
        s.PosLabel = u"Grundposition (Gruppe 1)"_s;
        AddPos(t2->Children, t2, price(s, 145.5));
    }
    {
        TPosSpec s;
        s.OZ = u"02.0030"_s;
        s.Kurz = u"Türsturz Wahlposition"_s;
        s.Menge = 8;
        s.ME = u"St"_s;
        s.PosLabel = u"Wahlposition (Gruppe 1)"_s;
        // Bedarf and PosLabel are both set, so QtyLine expects "Bedarfsposition mit GB,
        // Wahlposition (Gruppe 1)".
        s.Bedarf = u"Bedarfsposition mit GB"_s;
        s.Excluded = true;
        // Bytes that are not a PNG, to reach the placeholder path for pictures that cannot be
        // shown.
        s.Lang = {ImagePara(ikPng, QByteArray("not a png at all"))};
        AddPos(t2->Children, t2, price(s, 160));
    }
    {
        TPosSpec s;
        s.OZ = u"02.0040"_s;
        // Empty short text: the body needle is the OZ alone.
        s.Kurz = QString();
        s.Menge = 3;
        s.ME = u"St"_s;
        // 0.125 is printed as 0,13 when money is rounded half away from zero.
        AddPos(t2->Children, t2, price(s, 0.125));
    }
    // A title with notes only.
    TGaebItem *t3 = AddTitle(d->Items, nullptr, u"03"_s, u"Hinweise zur Ausführung"_s);
    AddNote(t3->Children, t3, QString(), {TextPara(u"Keine Leistung in diesem Abschnitt."_s)});
    // A top-level position outside every title.
    {
        TPosSpec s;
        s.OZ = u"0050"_s;
        s.Kurz = u"Stundenlohnarbeiten Facharbeiter"_s;
        s.Menge = 1000;
        s.ME = u"h"_s;
        // Null parent and the document's Items list: the position sits outside every title.
        AddPos(d->Items, nullptr, price(s, 48.2));
    }
    return d;
}

// Every position of a tree, in document order.
inline void CollectPositions(const std::vector<std::unique_ptr<TGaebItem>> &items, std::vector<const TGaebItem *> &out, TGaebItemKind kind = gkPosition)
{
    // Depth-first pre-order, an item before its children, so the result follows the report order.
    // kind also lets callers collect titles or notes.
    for (const auto &it : items) {
        if (it->Kind == kind)
            out.push_back(it.get());
        CollectPositions(it->Children, out, kind);
    }
}

// pdftotext -layout output of a file.
inline QString PdfText(const QString &pdf)
{
    QByteArray out;
    // "-" sends the text to standard output. -layout keeps columns, and pages are separated by
    // form feeds, which BodyText and the page count split on.
    testsupport::run(u"pdftotext -layout '%1' -"_s.arg(pdf), &out);
    return QString::fromUtf8(out);
}

inline bool QpdfCheck(const QString &pdf, QByteArray *out = nullptr)
{
    QByteArray o;
    // Only exit code 0 counts as a pass. The output is handed back for the failure message.
    const int rc = testsupport::run(u"qpdf --check '%1'"_s.arg(pdf), &o);
    if (out)
        *out = o;
    return rc == 0;
}

inline int PageCount(const QString &pdf)
{
    QByteArray out;
    testsupport::run(u"qpdf --show-npages '%1'"_s.arg(pdf), &out);
    // toInt yields 0 if qpdf prints no number.
    return out.trimmed().toInt();
}

// Text without any white space, for matching across layout columns and wraps.
inline QString Squeeze(const QString &s)
{
    QString r;
    r.reserve(s.size());
    // Drops every code point up to U+0020 (blank, tab, newline, form feed and controls), as well
    // as the no-break space and the soft hyphen. For example, "1.234,50 m²" becomes "1.234,50m²".
    for (QChar c : s)
        if (c.unicode() > 0x20 && c != QChar(0xA0) && c != QChar(0xAD))
            r += c;
    return r;
}

// What a text looks like after the PDF's Windows-1252 round trip.
inline QString AsPrinted(const QString &s) { return DecodeCp1252(EncodeCp1252(s)); }

// Squeezed text of the pages without their header and footer lines, so
// that texts crossing a page break read as one.
inline QString BodyText(const QString &layout)
{
    QString body;
    // pdftotext separates pages with a form feed, so each part is one page.
    const QStringList pages = layout.split(u'\f');
    for (const QString &page : pages) {
        QStringList lines;
        for (const QString &l : page.split(u'\n'))
            if (!Trim(l).isEmpty())
                lines << Squeeze(l);
        // Skips up to the column-head line and, through first + 1, the head itself. A page without
        // that head leaves first at lines.size(), so nothing of it is kept.
        qsizetype first = 0;
        while (first < lines.size() && !lines[first].startsWith(u"OZLeistungsbeschreibungMenge"_s))
            ++first;
        qsizetype end = lines.size();
        // Drops the footer line, recognised by the squeezed "erstellt am".
        if (end > 0 && lines[end - 1].contains(u"erstelltam"_s))
            --end;
        for (qsizetype i = first + 1; i < end; ++i)
            body += lines[i];
    }
    return body;
}

// Finds each expected text after the previous one; reports the first missing.
inline void ExpectInOrder(const QString &hay, const QStringList &needles)
{
    // Each search starts where the previous match ended, so needles must appear in the given order
    // without overlapping. ASSERT_GE returns only from this function at the first missing needle.
    qsizetype from = 0;
    QString prev;
    for (const QString &n : needles) {
        const qsizetype at = hay.indexOf(n, from);
        ASSERT_GE(at, 0) << "missing: " << n.toStdString() << "\nafter: " << prev.toStdString() << " (ends at "
                         << from << ", first found at " << hay.indexOf(prev) << ")";
        from = at + n.size();
        prev = n;
    }
}

// Rebuilds a quantity line in drawing order: label, quantity, unit, unit price, then "nur EP" or
// the total. Both label parts join as "Bedarf, PosLabel"; otherwise the non-empty one is used.
inline QString QtyLine(const TGaebItem &p, bool prices)
{
    QString s;
    const QString lbl = !p.Bedarf.isEmpty() && !p.PosLabel.isEmpty() ? p.Bedarf + u", "_s + p.PosLabel
                                                                        : p.Bedarf + p.PosLabel;
    // The label is cut with FitText (italic, size 8, width 182) so that a long label is compared
    // in its cut form.
    s += TPdfDocument::FitText(lbl, pfItalic, 8, 182);
    if (p.HasMenge)
        s += GermanQty(p.Menge);
    s += UnitText(p.ME);
    if (p.HasEP)
        s += GermanMoney(p.EP);
    double gp = 0;
    // Excluded takes precedence, so an excluded position never gets a total, even with prices.
    if (p.Excluded)
        s += u"nur EP"_s;
    else if (prices && p.PosTotal(gp))
        s += GermanMoney(gp);
    // AsPrinted changes any character outside Windows-1252 the way the PDF does before the text is
    // squeezed.
    return Squeeze(AsPrinted(s));
}

// Expected texts of the body in document order: positions with their
// quantity lines, and section sums.
inline void BodyNeedles(const std::vector<std::unique_ptr<TGaebItem>> &items, bool prices, QStringList &out)
{
    // Positions give their OZ with short text plus the quantity line. Titles give their heading,
    // then their children recursively, then the section sum. Notes give only a non-empty short
    // text. For title 01.01.01 in MakeLv this yields "01.01.01Baugrube", its positions and the
    // note, then "Summe01.01.01Baugrube".
    for (const auto &it : items) {
        if (it->Kind == gkPosition) {
            out << Squeeze(AsPrinted(it->OZ + it->Kurztext));
            out << QtyLine(*it, prices);
        } else if (it->Kind == gkBereich) {
            out << Squeeze(AsPrinted(it->OZ + it->Kurztext));
            BodyNeedles(it->Children, prices, out);
            // The sum label is fitted in bold 9 to width 355 before the amount is added, so a long
            // title matches its cut text.
            QString sum = TPdfDocument::FitText(u"Summe "_s + it->OZ + u" "_s + it->Kurztext, pfBold, 9, 355);
            if (prices)
                sum += GermanMoney(it->Total());
            out << Squeeze(AsPrinted(sum));
        } else if (!it->Kurztext.isEmpty()) {
            out << Squeeze(AsPrinted(it->Kurztext));
        }
    }
}

inline void SummaryNeedles(const std::vector<std::unique_ptr<TGaebItem>> &items, bool prices, QStringList &out,
                           int level = 0)
{
    // Only titles become summary rows. Level 0 uses bold and deeper levels regular, and the width
    // shrinks by 12 per level, for example 355 - 24 = 331 at level 2.
    for (const auto &it : items) {
        if (it->Kind != gkBereich)
            continue;
        QString row = it->OZ + TPdfDocument::FitText(it->Kurztext, level == 0 ? pfBold : pfRegular, 9, 355 - 12 * level);
        if (prices)
            row += GermanMoney(it->Total());
        out << Squeeze(AsPrinted(row));
        SummaryNeedles(it->Children, prices, out, level + 1);
    }
}

inline void ExpectFooters(const QString &text, int pages, const QString &source)
{
    const QString sq = Squeeze(text);
    // Each "Seite i von n" must appear, and none may exist for n + 1, so the footers agree with
    // the real page count.
    for (int i = 1; i <= pages; ++i)
        EXPECT_TRUE(sq.contains(u"Seite%1von%2"_s.arg(i).arg(pages))) << i;
    EXPECT_FALSE(sq.contains(u"Seite%1von"_s.arg(pages + 1)));
    // A long source name is cut so that it and the creation text keep left of the page number.
    const QString created = u"   \u00B7   erstellt am 05.06.2025 mit Tarvik der Kelmor IT Brunnwald GmbH"_s;
    // Room for the source name is 505, minus the width of the creation text at 7 points, minus 70,
    // but never below 60. created must match the time the corpus test fixes with SetClock.
    const float maxW = std::max(60.0f, 505 - TPdfDocument::TextWidth(created, pfRegular, 7) - 70);
    const QString name = TPdfDocument::FitText(source, pfRegular, 7, maxW);
    // The name with creation text must occur exactly once per page.
    EXPECT_EQ(sq.count(Squeeze(AsPrinted(name + created))), pages);
}

} // namespace reportfix
