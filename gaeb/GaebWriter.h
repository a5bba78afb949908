#pragma once
// Writing GAEB files: number, text and order-number formatting shared by both
// writers, long-text output as RTF or XHTML, the DA XML writer and the entry
// that writes a document to disk (GAEB 2000 or DA XML by the file name).
#include "GaebModel.h"

#include <QString>
#include <QStringList>
#include <vector>

enum TGaebWriteMode : int { wmSave, wmAngebot };

// The phase an LV is saved with: its own, or 83 when it has none or is a
// bid (84), so that a saved bid agrees with the name it is saved under.
QString SavePhase(const TGaebDoc &Doc);

// Numbers as "0.00…": Decimals digits after the separator, halves away from zero.
QString FmtNumComma(double Value, int Decimals);
QString FmtNumDot(double Value, int Decimals);
// 2 or 3: a unit price keeps a third decimal only when it has one.
int PriceDecimals(double Value);
// Net total plus VAT, each rounded to cents.
double GrossTotal(const TGaebDoc &Doc);

QString P2Escape(const QString &S);
// Escapes & < > " for XML; characters XML 1.0 forbids become a blank.
QString XmlEscape(const QString &S);
// dd.mm.yyyy as yyyy-mm-dd; anything else gives today's date.
QString XmlDate(const QString &S);

bool AllDigits(const QString &S);
QStringList SplitOZ(const QString &OZ);
QString PadOZPart(const QString &S, int Width);
// The last part as it stands, leading zeros kept; "1" when there is none.
QString LastOZPart(const QString &OZ);
// A position's last order-number part split into the position part and the
// index that follows it: the characters beyond the item length of Lens.
void SplitOZIndex(const QString &LastPart, const std::vector<int> &Lens, QString &Part, QString &Index);
QString FormatP2OZ(const TGaebItem &Item, const std::vector<int> &Lens);

QString RtfEscape(const QString &S);
QString ParasToRtf(const TRichText &Paras);
QString ParasToXhtml(const TRichText &Paras);

// Builds the text of a GAEB DA XML file from a document.
class TXmlWriter
{
public:
    QString Execute(const TGaebDoc &ADoc, TGaebWriteMode AMode);

    // The RNoPart values written at one level of the order numbers: the
    // longest, and whether every one holds digits only.
    struct TLevelParts
    {
        int Longest = 0;
        bool Digits = true;
    };

private:
    void Raw(const QString &S);
    void Elem(QStringView Name, QStringView Value);
    void Open(QStringView Name);
    void Close(QStringView Name);
    // Append the long or the short text of an item; false when it has none.
    bool AppendDetail(const TGaebItem &Item);
    bool AppendOutline(const TGaebItem &Item);
    // Description with both texts, the long one empty when the item has
    // none; false when the item has neither text.
    bool AppendDescription(const TGaebItem &Item);
    // The total of the next title in writing order, gathered for this write.
    double NextTitleTotal(const TGaebItem &Item);
    void WriteItems(const std::vector<std::unique_ptr<TGaebItem>> &Items);
    void WriteCtgy(const TGaebItem &Item);
    void WriteItem(const TGaebItem &Item);
    void WriteRemark(const TGaebItem &Item);
    void WriteAddress(const QStringList &Lines);
    // The length the written breakdown gives a level (an index into Lens),
    // whether it declares the level numeric, and the length an all-digit
    // part formed from the model is padded to.
    int LevelLength(size_t Level) const;
    bool LevelNumeric(size_t Level) const;
    int PadLength(size_t Level) const;
    // A declared length made long enough for the parts written there.
    int Widened(int Declared, int Needed) const;
    // The breakdown ("BoQBkdn"): derived from Lens, or the tender's own
    // entries, widened and completed where the written order numbers need it.
    void WriteBkdn(TBkdnType Type, const QString *Label, int Length, bool Numeric, const QString *Alignment);
    void WriteDerivedBkdn();
    void WriteTendersBkdn();

    QString SB;
    const TGaebDoc *Doc = nullptr;
    TGaebWriteMode Mode = wmSave;
    bool Prices = false;
    bool FromXml = false;
    int NextId = 0;
    bool FPriced = false;
    bool FBid = false;        // the bid's own form (phase 84)
    bool FQuRequired = false; // QU also for an item without unit
    bool FCtgyTotals = false; // sections carry totals also unpriced
    QString FCur;
    int FIndexLen = 0;
    // Gathered only for a document with the tender's breakdown.
    std::vector<TLevelParts> FSectionParts;
    TLevelParts FItemParts;
    int FDepth = 0;           // sections open around the items being written
    std::vector<double> FTitleTotals;
    size_t FNextTitle = 0;
};

// The namespace and version a DA XML file is written with, for the document's
// namespace (empty when it has none) and the phase written.
void XmlNamespaceAndVersion(const QString &SourceNs, const QString &Phase, QString &Ns, QString &Version);

bool IsXmlExt(const QString &FileName);
bool IsP2Ext(const QString &FileName);
// Writes the document as GAEB 2000 or DA XML (by the extension, else by the
// document's origin) with ReplaceFile; every failure is thrown and leaves the
// old file as it was.
void WriteGaebFile(const TGaebDoc &Doc, const QString &FileName, TGaebWriteMode Mode);
