/*
 * MakeBenchLv runs one TGen. Its Run writes the file headers for each part requested in the parts
 * bit set, then walks the title tree once through the recursive Titles. Titles appends each title
 * and, at the third level, its share of positions via Position to every requested output in the
 * same order. Positions are numbered 0 to positions-1 across the 1000 leaf titles, and every text,
 * quantity and price is a pure function of that number, so equal arguments give equal output. Run
 * then closes the XML and GAEB 2000 texts, encodes them as UTF-8 and through EncodeCp1252, and
 * moves the built title list into the document.
 */
#pragma once
// Generator of a large, deterministic LV for benchmarks: three title levels,
// positions with short texts, multi-paragraph long texts (one bold lead-in),
// quantities, units and a unit price on every third position. It yields the
// same LV three ways: as a TGaebDoc in memory, as the bytes of a DA XML
// X83 file and as the bytes of a GAEB 2000 P83 file (both written here
// directly, independent of the program's writers).
#include "GaebCodepage.h"
#include "GaebModel.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace benchlv {

// Only the members whose bit was passed are filled; the others stay null or empty.
struct TBenchLv
{
    std::unique_ptr<TGaebDoc> Doc; // when asked for
    QByteArray X83;                // when asked for
    QByteArray P83;                // when asked for
};

// Bit flags combined with '|'. bpAll is the union of the three parts.
enum TBenchParts : unsigned { bpDoc = 1, bpX83 = 2, bpP83 = 4, bpAll = 7 };

namespace detail {

using namespace Qt::StringLiterals;

// Titles per level; 10 x 10 x 10 = 1000 leaf titles for the positions.
constexpr int TitlesPerLevel = 10;
// The X83 and P83 headers write the level count and the lengths 2 and 4 as literal text, so
// changing these constants alone leaves the headers disagreeing with the numbers actually
// generated.
constexpr int Levels = 3;
constexpr int TitleLen = 2;
constexpr int PosLen = 4;

// Indexed by n % 8; ShortText uses the same modulus, so a unit always goes with the same kind of
// text.
inline const char16_t *const Units[] = {u"m2", u"m3", u"m", u"St", u"kg", u"h", u"psch", u"t"};

// n % 8 picks the kind, and the appended number makes each text unique: n = 13 gives the mineral
// wool insulation text followed by " (Nr. 13)".
inline QString ShortText(int n)
{
    static const char16_t *const Kinds[] = {
        u"Mauerwerk aus Kalksandstein, d = 24 cm",  u"Stahlbetonwand C25/30, Schalung glatt",
        u"Estrich CT-C25-F4, Dicke 50 mm",          u"Bodenaushub Klasse 3–5, seitlich lagern",
        u"Trockenbauwand, Ständerwerk CW 75",       u"Wärmedämmung Mineralwolle WLG 035",
        u"Fliesenbelag 30 × 60 cm, Dünnbett",       u"Außenputz, zweilagig, Körnung 2 mm",
    };
    return QString::fromUtf16(Kinds[n % 8]) + u" (Nr. "_s + QString::number(n) + u')';
}

// Three to five paragraphs: n = 0 gives 3, n = 4 gives 4, n = 5 gives 5.
inline int ParaCount(int n) { return 3 + n % 3; }

// Paragraph k of position n's long text; paragraph 0 begins with a bold lead-in.
inline QString LeadIn(int n, int k) { return k == 0 ? QStringLiteral("Ausführung %1: ").arg(n) : QString(); }
// The body holds non-ASCII letters and "m²", so the P83 path exercises RtfEscape's \'hh branch on
// every paragraph.
inline QString ParaBody(int n, int k)
{
    return QStringLiteral("Absatz %1 der Position %2: Lieferung und Einbau nach DIN EN 771-2, "
                          "Druckfestigkeitsklasse 12, Rohdichteklasse 1,8, einschließlich Mörtel, "
                          "Anschlüsse und aller Nebenarbeiten. Abrechnung nach Fläche; Öffnungen "
                          "über 2,5 m² werden abgezogen, Leibungen gesondert vergütet.")
        .arg(k + 1)
        .arg(n);
}

// (n*37) % 1000 lies in 0..999, so quantities run from 1 to 250.75 in steps of 0.25. For example,
// n = 2 gives 74 / 4 + 1 = 19.5.
inline double Menge(int n) { return double((n * 37) % 1000) / 4.0 + 1.0; }
// Positions 0, 3, 6 and so on get a price; the others have HasEP false and no price in either
// file.
inline bool Priced(int n) { return n % 3 == 0; }
// Prices run from 0.50 to 100.49. For example, n = 3 gives 159 / 100 + 0.5 = 2.09.
inline double EP(int n) { return double((n * 53) % 10000) / 100.0 + 0.5; }

// Only &, < and > are replaced, which is enough for the element text it is used on; quotes pass
// unchanged.
inline QString XmlEscape(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        if (c == u'&')
            r += u"&amp;"_s;
        else if (c == u'<')
            r += u"&lt;"_s;
        else if (c == u'>')
            r += u"&gt;"_s;
        else
            r += c;
    }
    return r;
}

// RTF body text: non-ASCII as \'hh in Windows-1252, RTF specials escaped.
inline QString RtfEscape(const QString &s)
{
    QString r;
    r.reserve(s.size() + 16);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            r += u'\\';
            r += c;
        } else if (u < 0x80) {
            r += c;
        } else {
            r += u"\\'"_s + QString::number(CharToCp1252(c), 16).rightJustified(2, u'0');
        }
    }
    return r;
}

// Fixed-point with the given decimals; comma is set for P83, so 19.5 with 3 decimals becomes
// "19,500" there and "19.500" in X83.
inline QString Num(double v, int decimals, bool comma)
{
    QString s = QString::number(v, 'f', decimals);
    if (comma)
        s.replace(u'.', u',');
    return s;
}

class TGen
{
public:
    TGen(int positions, unsigned parts) : FPositions(positions), FParts(parts) {}

    // About 1600 characters per position plus 4096 for the headers are reserved, so the buffers
    // rarely grow during generation.
    TBenchLv Run()
    {
        TBenchLv r;
        const qsizetype estimate = qsizetype(FPositions) * 1600 + 4096;
        if (FParts & bpDoc) {
            r.Doc = std::make_unique<TGaebDoc>();
            TGaebDoc &d = *r.Doc;
            d.SourceFormat = u"GAEB DA XML 3.3"_s;
            d.DP = u"83"_s;
            d.ProgSystem = u"Bench"_s;
            d.PrjName = u"Benchmark"_s;
            d.PrjBez = u"Großes Leistungsverzeichnis"_s;
            d.LVName = u"LV-Bench"_s;
            d.LVBez = u"Rohbau und Ausbau"_s;
            d.Waehrung = u"EUR"_s;
            // Three title levels of length 2, then the position number of length 4, matching the
            // breakdown written into both files.
            d.Lens = {TitleLen, TitleLen, TitleLen, PosLen};
        }
        if (FParts & bpX83) {
            FX.reserve(estimate);
            FX += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"_s
                  "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">\n"
                  "  <GAEBInfo>\n    <Version>3.3</Version>\n    <VersDate>2021-05</VersDate>\n"
                  "    <ProgSystem>Bench</ProgSystem>\n  </GAEBInfo>\n"
                  "  <PrjInfo>\n    <NamePrj>Benchmark</NamePrj>\n    <LblPrj>Großes Leistungsverzeichnis</LblPrj>\n"
                  "    <Cur>EUR</Cur>\n  </PrjInfo>\n"
                  "  <Award>\n    <DP>83</DP>\n    <BoQ ID=\"B1\">\n      <BoQInfo>\n        <Name>LV-Bench</Name>\n"
                  "        <LblBoQ>Rohbau und Ausbau</LblBoQ>\n";
            for (int l = 0; l < Levels; ++l)
                FX += u"        <BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>\n"_s;
            FX += u"        <BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn>\n"_s
                  "      </BoQInfo>\n      <BoQBody>\n";
        }
        if (FParts & bpP83) {
            FP.reserve(estimate);
            // The header declares ANSI, which is why the text is encoded through EncodeCp1252 at
            // the end.
            FP += u"#begin[GAEB]\r\n  #begin[GAEBInfo]\r\n    [Version]1.2[end]\r\n    [Zeichensatz]ANSI[end]\r\n"_s
                  "    [ProgSystem]Bench[end]\r\n  #end[GAEBInfo]\r\n"
                  "  #begin[PrjInfo]\r\n    [Name]Benchmark[end]\r\n    [Bez]Großes Leistungsverzeichnis[end]\r\n"
                  "    [Wae]EUR[end]\r\n  #end[PrjInfo]\r\n"
                  "  #begin[Vergabe]\r\n    [DP]83[end]\r\n    #begin[LV]\r\n      #begin[LVInfo]\r\n"
                  "        [Name]LV-Bench[end]\r\n        [Bez]Rohbau und Ausbau[end]\r\n";
            for (int l = 0; l < Levels; ++l)
                FP += u"        #begin[LVGlied]\r\n          [Typ]Bereich[end]\r\n          [Laenge]2[end]\r\n"_s
                      "        #end[LVGlied]\r\n";
            FP += u"        #begin[LVGlied]\r\n          [Typ]Position[end]\r\n          [Laenge]4[end]\r\n"_s
                  "        #end[LVGlied]\r\n      #end[LVInfo]\r\n";
        }

        // A single traversal feeds all requested outputs, so the document and both files list
        // titles and positions in the same order.
        Titles(0, {}, nullptr);

        if (FParts & bpX83) {
            FX += u"      </BoQBody>\n    </BoQ>\n  </Award>\n</GAEB>\n"_s;
            r.X83 = FX.toUtf8();
            // Clearing releases the large buffer once its encoded copy is in the result.
            FX.clear();
        }
        if (FParts & bpP83) {
            FP += u"    #end[LV]\r\n  #end[Vergabe]\r\n#end[GAEB]\r\n"_s;
            r.P83 = EncodeCp1252(FP);
            FP.clear();
        }
        // FTop is filled only under bpDoc, so Items is assigned only when a document was built.
        if (r.Doc)
            r.Doc->Items = std::move(FTop);
        return r;
    }

private:
    static QString Indent(int n) { return QString(n, u' '); }

    // Titles of one level below the given numbers (1-based per level).
    void Titles(int level, std::vector<int> nums, TGaebItem *parent)
    {
        for (int t = 1; t <= TitlesPerLevel; ++t) {
            nums.push_back(t);
            QString oz, stored;
            // Two forms of the same number. For nums {1,2,3}, oz is "01.02.03" (zero-padded with
            // points) and stored is " 1 2 3" (space-padded, no separators), as the GAEB 2000 file
            // writes it.
            for (size_t i = 0; i < nums.size(); ++i) {
                if (i)
                    oz += u'.';
                oz += QString::number(nums[i]).rightJustified(TitleLen, u'0');
                stored += QString::number(nums[i]).rightJustified(TitleLen, u' ');
            }
            QString label = u"Titel "_s + oz;
            if (level == 0)
                label += u" – Gewerk"_s;
            // The indentation grows with depth: level 0 starts at 8 spaces in X83 and 6 in P83.
            const int xi = 8 + level * 4, pi = 6 + level * 2;

            // item stays null when no document is built; Position touches parent only under bpDoc.
            TGaebItem *item = nullptr;
            if (FParts & bpDoc) {
                auto owned = std::make_unique<TGaebItem>(gkBereich);
                item = owned.get();
                item->Parent = parent;
                item->OZ = oz;
                item->Kurztext = item->KurztextOrig = label;
                (parent ? parent->Children : FTop).push_back(std::move(owned));
            }
            // The ID comes from the stored form: " 1 2 3" simplifies to "1 2 3" and becomes
            // "C1_2_3"; RNoPart is the title's own number t.
            if (FParts & bpX83)
                FX += Indent(xi) + u"<BoQCtgy ID=\"C"_s + stored.simplified().replace(u' ', u'_') + u"\" RNoPart=\""_s +
                      QString::number(t) + u"\">\n"_s + Indent(xi + 2) + u"<LblTx><p><span>"_s + XmlEscape(label) +
                      u"</span></p></LblTx>\n"_s + Indent(xi + 2) + u"<BoQBody>\n"_s;
            if (FParts & bpP83)
                FP += Indent(pi) + u"#begin[LVBereich]\r\n"_s + Indent(pi + 2) + u"[OZ]"_s + stored + u"[end]\r\n"_s +
                      Indent(pi + 2) + u"[Bez]"_s + label + u"[end]\r\n"_s;

            if (level + 1 < Levels) {
                Titles(level + 1, nums, item);
            } else {
                // Leaves are numbered 0..999 in traversal order, and each gets positions [from,
                // to). With 2500 positions, leaf 0 gets 0..1 and leaf 1 gets 2..4; the last to
                // equals FPositions, so every position appears exactly once. The 64-bit product
                // keeps positions * leaf from overflowing.
                const int leaf = FLeaf++;
                const int leaves = TitlesPerLevel * TitlesPerLevel * TitlesPerLevel;
                const int from = int(qint64(FPositions) * leaf / leaves), to = int(qint64(FPositions) * (leaf + 1) / leaves);
                // With fewer positions than leaves some leaves get none, and then no empty
                // Itemlist is written.
                if (to > from && (FParts & bpX83))
                    FX += Indent(xi + 4) + u"<Itemlist>\n"_s;
                // Positions within a title are numbered 10, 20, 30 and so on.
                for (int n = from; n < to; ++n)
                    Position(n, (n - from + 1) * 10, oz, stored, item, xi + 6, pi + 2);
                if (to > from && (FParts & bpX83))
                    FX += Indent(xi + 4) + u"</Itemlist>\n"_s;
            }

            if (FParts & bpX83)
                FX += Indent(xi + 2) + u"</BoQBody>\n"_s + Indent(xi) + u"</BoQCtgy>\n"_s;
            if (FParts & bpP83)
                FP += Indent(pi) + u"#end[LVBereich]\r\n"_s;
            nums.pop_back();
        }
    }

    // For title "01.02.03" and rno 10, oz is "01.02.03.0010" and stored is " 1 2 3  10".
    void Position(int n, int rno, const QString &titleOZ, const QString &titleStored, TGaebItem *parent, int xi, int pi)
    {
        const QString oz = titleOZ + u'.' + QString::number(rno).rightJustified(PosLen, u'0');
        const QString stored = titleStored + QString::number(rno).rightJustified(PosLen, u' ');
        const QString kurz = ShortText(n);
        const QString me = QString::fromUtf16(Units[n % 8]);
        const int paras = ParaCount(n);

        if (FParts & bpDoc) {
            auto it = std::make_unique<TGaebItem>(gkPosition);
            it->Parent = parent;
            it->OZ = oz;
            it->Kurztext = it->KurztextOrig = kurz;
            for (int k = 0; k < paras; ++k) {
                TRichPara p;
                if (k == 0)
                    p.Runs.push_back(MakeRun(LeadIn(n, k), TRunStyle{rsBold}));
                p.Runs.push_back(MakeRun(ParaBody(n, k), TRunStyle()));
                it->Langtext.push_back(std::move(p));
            }
            it->Menge = Menge(n);
            it->HasMenge = true;
            it->ME = me;
            if (Priced(n)) {
                it->EP = EP(n);
                it->HasEP = true;
            }
            // parent is the leaf title created above, which exists whenever bpDoc is set.
            parent->Children.push_back(std::move(it));
        }
        if (FParts & bpX83) {
            const QString in1 = Indent(xi + 2), in2 = Indent(xi + 4), in3 = Indent(xi + 6), in4 = Indent(xi + 8);
            // The ID uses the global position number n, so it is unique across the whole file,
            // while RNoPart repeats under every title.
            FX += Indent(xi) + u"<Item ID=\"I"_s + QString::number(n) + u"\" RNoPart=\""_s + QString::number(rno) + u"\">\n"_s;
            FX += in1 + u"<Qty>"_s + Num(Menge(n), 3, false) + u"</Qty>\n"_s + in1 + u"<QU>"_s + me + u"</QU>\n"_s;
            if (Priced(n))
                FX += in1 + u"<UP>"_s + Num(EP(n), 2, false) + u"</UP>\n"_s;
            FX += in1 + u"<Description>\n"_s + in2 + u"<CompleteText>\n"_s + in3 + u"<DetailTxt>\n"_s + in4 + u"<Text>\n"_s;
            for (int k = 0; k < paras; ++k) {
                FX += in4 + u"  <p>"_s;
                if (k == 0)
                    FX += u"<span style=\"font-weight:bold;\">"_s + XmlEscape(LeadIn(n, k)) + u"</span>"_s;
                FX += u"<span>"_s + XmlEscape(ParaBody(n, k)) + u"</span></p>\n"_s;
            }
            FX += in4 + u"</Text>\n"_s + in3 + u"</DetailTxt>\n"_s + in3 + u"<OutlineText>\n"_s + in4 + u"<OutlTxt><TextOutlTxt><p><span>"_s +
                  XmlEscape(kurz) + u"</span></p></TextOutlTxt></OutlTxt>\n"_s + in3 + u"</OutlineText>\n"_s + in2 + u"</CompleteText>\n"_s +
                  in1 + u"</Description>\n"_s + Indent(xi) + u"</Item>\n"_s;
        }
        if (FParts & bpP83) {
            const QString in1 = Indent(pi + 2), in2 = Indent(pi + 4);
            FP += Indent(pi) + u"#begin[Position]\r\n"_s + in1 + u"[OZ]"_s + stored + u"[end]\r\n"_s;
            FP += in1 + u"[Menge]"_s + Num(Menge(n), 3, true) + u"[end]\r\n"_s + in1 + u"[ME]"_s + me + u"[end]\r\n"_s;
            if (Priced(n))
                FP += in1 + u"[EP]"_s + Num(EP(n), 2, true) + u"[end]\r\n"_s;
            // The RTF header declares code page 1252, matching the \'hh escapes RtfEscape writes.
            FP += in1 + u"#begin[Beschreibung]\r\n"_s + in2 + u"[Kurztext]"_s + kurz + u"[end]\r\n"_s + in2 + u"[Langtext]\r\n"_s + in2 +
                  u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"_s;
            for (int k = 0; k < paras; ++k) {
                // Each paragraph resets formatting with \pard\plain; \fs20 is 20 half-points, i.e.
                // 10 pt.
                FP += in2 + u"\\pard\\plain\\f0\\fs20 "_s;
                if (k == 0)
                    FP += u"\\b "_s + RtfEscape(LeadIn(n, k)) + u"\\b0 "_s;
                FP += RtfEscape(ParaBody(n, k)) + u"\\par\r\n"_s;
            }
            FP += in2 + u"}\r\n"_s + in2 + u"[end]\r\n"_s + in1 + u"#end[Beschreibung]\r\n"_s + Indent(pi) + u"#end[Position]\r\n"_s;
        }
    }

    // FLeaf counts leaf titles across the whole recursion and drives the position split; FX and FP
    // are the X83 and P83 texts under construction; FTop holds the top-level titles until Run
    // moves them into the document.
    int FPositions;
    unsigned FParts;
    int FLeaf = 0;
    QString FX, FP;
    std::vector<std::unique_ptr<TGaebItem>> FTop;
};

} // namespace detail

// An LV of the given number of positions in the parts asked for (bpDoc, bpX83, bpP83).
inline TBenchLv MakeBenchLv(int positions, unsigned parts = bpAll)
{
    // Each call uses a fresh generator, so the leaf counter starts at zero every time.
    return detail::TGen(positions, parts).Run();
}

} // namespace benchlv
