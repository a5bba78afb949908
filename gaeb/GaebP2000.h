#pragma once
// GAEB 2000 P-files: the block syntax in both directions (character sets,
// the block tree, the emitting operations of the writer) and the reader that
// turns a block tree into a document.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// Blocks nested deeper than this are refused: the tree is walked recursively
// by the reader and the writer.
constexpr int P2MaxDepth = 256;

// One block of a P-file. Names and keys compare ignoring the case of a..z only.
class TP2Node
{
public:
    using TKeyPair = std::pair<QString, QString>;

    TP2Node(const QString &AName, TP2Node *AParent);
    // Frees the subtree without recursion, so a deep tree cannot exhaust the stack.
    ~TP2Node();
    TP2Node(const TP2Node &) = delete;
    TP2Node &operator=(const TP2Node &) = delete;

    // Value of the first pair with key K; empty when there is none.
    QString Val(QStringView K) const;
    bool Has(QStringView K) const;
    // First child block named N, or null.
    TP2Node *Child(QStringView N) const;

    QString Name;                                  // as written; empty for the root
    TP2Node *Parent = nullptr;                     // not owned; null for the root
    std::vector<TKeyPair> Keys;                    // file order, duplicates kept
    std::vector<std::unique_ptr<TP2Node>> Children; // file order, owned
};

// Null-safe forms of TP2Node::Child and TP2Node::Val, for chained lookups.
TP2Node *P2Child(const TP2Node *Node, QStringView N);
QString P2Val(const TP2Node *Node, QStringView K);

// The key that holds a section's title: Bez, or BezTx when Bez holds no text
// and BezTx does (some AVA programs name their sections there only).
QStringView P2SectionTitleKey(const TP2Node &Section);

// Parses a whole P-file text into a new root (empty name, no parent).
// Unknown lines are skipped; throws EGaebError only when blocks nest deeper
// than P2MaxDepth.
std::unique_ptr<TP2Node> ParseP2Tree(const QString &Text);

// The bytes of a P-file as text: UTF-8 after a byte-order mark or with
// "[Zeichensatz]UTF", code page 850 with "[Zeichensatz]OEM"/"IBM", else Windows-1252.
QString DecodeP2000Bytes(const QByteArray &Bytes);
// The text of a P-file as the Windows-1252 bytes it is written in, one per
// UTF-16 code unit: every character goes out as the byte that reads back as
// it, so the five undefined bytes of a file read in Windows-1252 are written
// as they were read; anything else as EncodeCp1252 gives it.
QByteArray EncodeP2000Text(QStringView Text);

// A value must not hold "[end]" (exactly so: the one spelling that ends a
// value), nor a character-set marker ("[Zeichensatz]" and UTF, OEM or IBM,
// letters in any case), which the reader looks for anywhere in a file's first
// bytes. For a "[" at I that starts either, the index of its closing
// bracket, else -1.
qsizetype P2UnsafeBracketAt(QStringView V, qsizetype I);
// Whether V holds "[end]" or a character-set marker.
bool P2HasUnsafeBracket(QStringView V);
// V with the closing bracket of every "[end]" and character-set marker
// escaped: as the RTF escape \'5d in an RTF text, otherwise as the character
// reference &#93;, which the reader decodes in texts and header values.
// Appended to Out.
void AppendP2BracketSafe(QString &Out, QStringView V, bool Rtf);

// Builds the text of a P-file. The emitting operations fix indentation (two
// blanks per open block), CR LF line ends and the two forms of a key line.
class TGaebDoc;
class TGaebItem;
struct TRichPara;
enum TGaebWriteMode : int; // GaebWriter.h

class TP2Writer
{
public:
    QString SB;  // output text, appended to only
    int Ind = 0; // number of open blocks

    void Line(QStringView S);
    // A key and its value. No character of a plain value is lost to the
    // file's encoding: one that no Windows-1252 byte reads back as goes out
    // as its character reference ("&#8804;", one for a surrogate pair), which
    // the reader decodes; an RTF value carries its own escapes.
    void Value(QStringView K, QStringView V);
    void BeginBlock(QStringView N);
    void EndBlock(QStringView N);

    // The whole P-file text of a document: the LV in its phase or the bid.
    QString Execute(const TGaebDoc &ADoc, TGaebWriteMode AMode);

    const TGaebDoc *Doc = nullptr; // not owned, never changed
    TGaebWriteMode Mode{};
    bool Prices = false;           // the document carries prices
    bool FromP2 = false;           // read from a P-file: its tree and raw texts may be copied

private:
    // Value without the character references: the value as it is, "[end]" escaped.
    void PutValue(QStringView K, QStringView V);
    // An order number is a row of fixed-width parts, which a reference would
    // shift: a character without a byte keeps the encoding's stand-in.
    void OrderNumber(QStringView OZ);
    void CopyKeys(const TP2Node *Node, std::initializer_list<QStringView> Exclude);
    void CopyNode(const TP2Node *Node);
    const TP2Node *SourceNode(const TGaebItem &Item) const;
    QString KurztextValue(const TGaebItem &Item) const;
    QString LangtextValue(const TGaebItem &Item) const;
    void WriteItems(const std::vector<std::unique_ptr<TGaebItem>> &Items);
    void WriteBereich(const TGaebItem &Item);
    void WritePosition(const TGaebItem &Item);
    void WriteHinweis(const TGaebItem &Item);
    // A note's description block: the source's (B, may be null) keys and
    // child blocks around the short text and, if asked, the long text.
    void NoteDescription(const TGaebItem &Item, const TP2Node *B, bool WithLangtext);
    void ValueNum(QStringView K, double V, int Decimals);
    void ValueRtf(QStringView K, const std::vector<TRichPara> &Paras);
    // The total of the next title in writing order, gathered for this write.
    double NextTitleTotal(const TGaebItem &Item);

    bool FPriced = false;          // sums and totals are written
    std::vector<int> FLens;        // the order-number lengths written and padded to
    std::vector<double> FTitleTotals;
    size_t FNextTitle = 0;
    QString FOZ;                   // order number of the item being written
    QString FLine;                 // a line being assembled
};

// ---------------------------------------------------------------- reader

class TGaebDoc;
class TGaebItem;

// S is not empty and holds only the digits 0 to 9.
bool IsAllDigits(QStringView S);

// Turns a block tree into a document; made for one file.
class TP2Builder
{
public:
    // Order-number segment lengths from the LVGlied blocks, in file order.
    std::vector<int> FLens;

    // A new document from the tree; the tree stays the caller's and unchanged,
    // the items point into it (TGaebItem::Source).
    std::unique_ptr<TGaebDoc> Build(TP2Node *Root);
    // An item for each item block among Node's children, appended to List.
    void BuildItems(TP2Node *Node, TGaebItem *Parent, std::vector<std::unique_ptr<TGaebItem>> &List);
    // The dotted order number of a stored fixed-width one, by FLens.
    QString FormatOZ(QStringView Raw) const;

private:
    // FLens without its zero lengths, which never take a character: with it
    // an order number costs at most its own length, however many levels a
    // file declares. Filled by Build.
    std::vector<int> FSteps;
    bool FHasSteps = false;
};

// Reads a P-file into a new document that owns the block tree. Throws
// EFileError when the file cannot be read and EGaebError for nesting too deep;
// content is never rejected otherwise.
std::unique_ptr<TGaebDoc> LoadP2000File(const QString &FileName);
