#pragma once
// In-memory bill of quantities: the document, its item tree, the money rules
// and the rich-text values that hold long texts.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <pugixml.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class TP2Node; // parsed GAEB 2000 block (GaebP2000.h)

// ---------------------------------------------------------------------------
// Rich text

enum TRunStyleItem { rsBold, rsItalic, rsUnderline };

// A set of TRunStyleItem; the empty set is plain text.
class TRunStyle
{
public:
    constexpr TRunStyle() = default;
    constexpr TRunStyle(std::initializer_list<TRunStyleItem> Items)
    {
        for (TRunStyleItem I : Items)
            Include(I);
    }
    constexpr bool Contains(TRunStyleItem I) const { return (FBits & Bit(I)) != 0; }
    constexpr void Include(TRunStyleItem I) { FBits = std::uint8_t(FBits | Bit(I)); }
    constexpr void Exclude(TRunStyleItem I) { FBits = std::uint8_t(FBits & ~Bit(I)); }
    constexpr void Set(TRunStyleItem I, bool On) { On ? Include(I) : Exclude(I); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr TRunStyle operator+(TRunStyle O) const { TRunStyle R; R.FBits = std::uint8_t(FBits | O.FBits); return R; }
    constexpr TRunStyle &operator+=(TRunStyle O) { FBits = std::uint8_t(FBits | O.FBits); return *this; }
    constexpr bool operator==(const TRunStyle &O) const = default;
    constexpr std::uint8_t Bits() const { return FBits; }

private:
    static constexpr std::uint8_t Bit(TRunStyleItem I) { return std::uint8_t(1u << unsigned(I)); }
    std::uint8_t FBits = 0;
};

struct TRun
{
    QString Text;
    TRunStyle Style;
    bool operator==(const TRun &) const = default;
};

enum TImageKind { ikNone, ikPng, ikJpeg };

// One paragraph: either a line of runs or one picture (never both).
struct TRichPara
{
    std::vector<TRun> Runs;
    TImageKind ImgKind = ikNone;
    QByteArray ImgData;   // the complete PNG or JPEG file
    float ImgW = 0;       // size in points, 0 when unknown
    float ImgH = 0;

    QString PlainText() const;   // runs joined; empty for a picture
    bool IsEmptyText() const;    // text paragraph with nothing but U+0000..U+0020
    bool IsImage() const { return ImgKind != ikNone; }
    bool operator==(const TRichPara &) const = default;
};

using TRichText = std::vector<TRichPara>;

// Every importer builds rich text through this: merges runs of one style,
// drops empty paragraphs at both ends.
class TRichBuilder
{
public:
    TRichBuilder() = default;
    virtual ~TRichBuilder() = default;
    TRichBuilder(const TRichBuilder &) = delete;
    TRichBuilder &operator=(const TRichBuilder &) = delete;

    void AddText(const QString &S, TRunStyle AStyle);
    void AddText(QChar C, TRunStyle AStyle);
    void EndPara();
    void SoftBreak();
    void AddImage(TImageKind AKind, const QByteArray &AData, float AW, float AH);
    TRichText Build();

private:
    TRichText FParas;
    TRichPara FCur;
    bool FLastWasImage = false;
};

TRun MakeRun(const QString &Text, TRunStyle Style);
// One line of plain text: paragraphs trimmed and joined by one blank,
// tabs and runs of blanks collapsed to one blank.
QString ParasToPlain(const TRichText &Paras);
// Dest, one empty paragraph, then Src (nothing when Src is empty).
void AppendParas(TRichText &Dest, const TRichText &Src);

// ---------------------------------------------------------------------------
// Document model

enum TGaebItemKind { gkBereich, gkPosition, gkHinweis };
enum TGaebFileFormat { gfUnknown, gfP2000, gfXml };

// Cent rounding, half away from zero, of the value taken at 15 significant
// digits, as it is written and as the client's software computes it on
// decimals: 40.65 x 12.5 gives 508.13, though its binary product lies just
// below the half. Amounts whose 15 digits end above the third decimal (from
// about 10^12 on) round on their extended value, cut with truncl so that huge
// values never pass through a 64-bit integer. Infinity and NaN pass unchanged.
long double RoundCents(long double X);

class TGaebItem
{
public:
    explicit TGaebItem(TGaebItemKind AKind);
    virtual ~TGaebItem();
    TGaebItem(const TGaebItem &) = delete;
    TGaebItem &operator=(const TGaebItem &) = delete;

    TGaebItemKind Kind;
    TGaebItem *Parent = nullptr;      // not owned
    QString OZ;
    QString Kurztext;
    TRichText Langtext;
    QString OZRaw;                    // write-back: OZ as in the P-file
    // write-back: the order-number attributes of a DA XML section or item as
    // the file wrote them, each with whether it was there. RNoKept says they
    // still describe OZ; whoever changes OZ clears it, as OZRaw.
    bool RNoKept = false;
    bool HasRNoPart = false;
    bool HasRNoIndex = false;
    QString RNoPart;
    QString RNoIndex;
    QString KurztextOrig;             // Kurztext as loaded
    QString KurztextRaw;              // write-back
    QString LangtextRaw;              // write-back
    bool LangtextEdited = false;
    QString BedarfRaw;
    TP2Node *Source = nullptr;        // not owned; belongs to TGaebDoc::SourceTree
    pugi::xml_node XmlSource;         // valid while TGaebDoc::XmlDoc lives
    double Menge = 0;
    bool HasMenge = false;
    QString ME;
    double EP = 0;
    bool HasEP = false;
    double GP = 0;
    bool HasGP = false;
    QString Bedarf;
    QString PosLabel;
    bool Excluded = false;
    std::vector<std::unique_ptr<TGaebItem>> Children;

    TGaebItem *AddChild(TGaebItemKind AKind);
    int Depth() const;
    // EP x Menge rounded to cents, else GP; false (Value 0) when neither.
    bool PosTotal(double &Value) const;
    double Total() const;
    bool HasPrices() const;
};

// One level of a DA XML breakdown ("BoQBkdn") as the tender declared it.
enum TBkdnType { btLot, btBoQLevel, btItem, btIndex };

struct TBoQBkdn
{
    TBkdnType Type = btBoQLevel;
    int Length = 0;
    bool Numeric = true;       // "Num": only "No" makes a level alphanumeric
    bool HasLabel = false;
    QString Label;             // "LblBoQBkdn"
    bool HasAlignment = false;
    QString Alignment;
};

class TGaebDoc
{
public:
    TGaebDoc();
    virtual ~TGaebDoc();
    TGaebDoc(const TGaebDoc &) = delete;
    TGaebDoc &operator=(const TGaebDoc &) = delete;

    TGaebFileFormat FileFormat = gfUnknown;
    // Declared before Items so that the items (whose Source / XmlSource point
    // into these) are destroyed first.
    std::shared_ptr<TP2Node> SourceTree;
    std::shared_ptr<pugi::xml_document> XmlDoc;
    QString XmlNamespace;
    QString XmlOwnRaw;
    QString XmlAddTextRaw;
    std::vector<int> Lens;            // OZ segment lengths, position's own last
    // Whether each level of Lens is numeric (DA XML "Num"); empty or short:
    // the levels without an entry are.
    std::vector<bool> LensNumeric;
    int LotLevels = 0;                // leading Lens levels that are DA XML lots
    // write-back: the breakdown entries of a DA XML file in file order, "Index"
    // levels included; empty for a P-file or a file that declares none.
    std::vector<TBoQBkdn> Bkdn;
    double UStSatz = 19;
    QString BieterName1;
    QString BieterName2;
    QString BieterStrasse;
    QString BieterPLZ;
    QString BieterOrt;
    QString SourceFormat;
    QString DP;
    QString ProgSystem;
    QString PrjName;
    QString PrjBez;
    QString LVName;
    QString LVBez;
    QString LVDatum;
    QString Waehrung;
    QString VergNr;
    QStringList AGAdresse;
    TRichText Vorbemerkungen;
    std::vector<std::unique_ptr<TGaebItem>> Items;

    bool HasPrices() const;
    double Total() const;
    // Lens widened to the tree, for a form whose order numbers have a fixed
    // width: a section level the order numbers use beyond Lens, or of length
    // 0, takes the longest part there, and one shorter than a part as written
    // (an all-digit part without its leading zeros) that part's length; an
    // item length of 0 takes the longest position part, a DA XML index aside.
    // Equal to Lens when that already fits; an empty Lens stays empty (order
    // numbers then go as they stand).
    std::vector<int> FittedLens() const;
};

// German number (decimal comma; points are grouping once a comma is present).
bool ParseNumDE(QStringView S, double &Value);
// Number with a decimal point, no grouping.
bool ParseNumInv(QStringView S, double &Value);
// German name of an exchange phase ("Leistungsverzeichnis" for anything unknown).
QString PhaseText(QStringView DP);
