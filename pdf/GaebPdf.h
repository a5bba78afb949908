#pragma once
// The LV report: lays a GAEB document out as a paginated A4 PDF with sums, a
// summary and, for an LV without prices, fillable price fields whose scripts
// compute every total in the viewer.
#include "GaebModel.h"
#include "PdfWriter.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

enum TLineKind { lkText, lkHead, lkImage, lkQty, lkGap, lkSum, lkTotal, lkRow };

// A piece of text in one style on one layout line.
struct TSeg
{
    QString Text;
    TRunStyle Style{};
    float X = 0;
};

// One layout line; a new line is empty, so its kind is lkText.
struct TLL
{
    TLineKind Kind = lkText;
    float H = 0;
    float Size = 0;
    std::vector<TSeg> Segs;
    QString OZ;
    int Img = 0;
    float ImgX = 0, ImgW = 0, ImgH = 0;
    QString Menge, ME, EP;
    QString GP;
    QString Lbl;
    bool Blank = false;
    bool NoGP = false;
    bool Bold = false;
    float Indent = 0;
    QString FieldEP;
    QString FieldGP;
    QString CalcGP;
    QString FieldRate;
};

using TLLList = std::vector<TLL>;

// The sum script over the named fields: their numeric values added and
// rounded to cents, empty while none of them holds a number.
QString SumScript(const QStringList &Names);
// The calculate script of a position total: EP field times the quantity.
QString PosTotalScript(const QString &EPField, double Menge);
QString VatScript();
QString GrossScript();

// "#,##0.00" / "#,##0.000" with "." grouping and "," decimals, rounded half
// away from zero on the stored binary value.
QString GermanMoney(double V);
QString GermanQty(double V);
// "m2"/"m3" (ASCII case ignored, untrimmed) as m²/m³; other units unchanged.
QString UnitText(const QString &ME);

class TReport
{
public:
    TReport(const TGaebDoc &ADoc, const QString &ASource, bool AFormular);
    ~TReport();
    TReport(const TReport &) = delete;
    TReport &operator=(const TReport &) = delete;

    // Renders the whole document and saves the PDF.
    void Execute(const QString &FileName);

    std::unique_ptr<TPdfDocument> Pdf;
    const TGaebDoc *Doc;
    float Y = 0;
    bool Prices = false;
    QString Cur;
    QString DPText;
    QString HeadLeft, HeadRight; // page header titles, already fitted
    QString SourceName;
    bool FormMode = false;
    int PosNo = 0;
    int SumNo = 0;
    std::unordered_map<const TGaebItem *, QString> ItemField;

    static TPdfFont StyleFont(TRunStyle Style);

    // Layout: each appends to Lines and hands OZ to the first line it makes.
    void LayoutText(const QString &Text, TRunStyle Style, TLLList &Lines, QString &OZ, float X0,
                    float W, float Size);
    void LayoutParas(const std::vector<TRichPara> &Paras, TLLList &Lines, QString &OZ, float X0,
                     float W, float Size);
    void LayoutRuns(const std::vector<TRun> &Runs, TRunStyle BaseStyle, TLLList &Lines,
                    QString &OZ, float X0, float W, float Size);

    void DrawLL(const TLL &L);

    // Pages.
    void NewPage();
    void DrawHeader();
    void PlaceLines(const TLLList &Lines, bool KeepTogether);
    void DrawFooters();

    // Form fields.
    void AddNumField(const QString &Name, const QString &Calc, float X, float Y, float W);
    template <class List> QStringList FieldNames(const List &Items) const
    {
        QStringList r;
        for (const auto &it : Items) {
            auto f = ItemField.find(&*it);
            if (f != ItemField.end())
                r << f->second;
        }
        return r;
    }

    // Content.
    QString Money(double V) const { return GermanMoney(V); }
    QString Qty(double V) const { return GermanQty(V); }
    void DrawTitle();
    void AddHeading(const QString &OZ, const QString &Text, float Size);
    void DrawVorbemerkungen();
    template <class List> void DrawItems(const List &Items, int Level)
    {
        for (const auto &it : Items)
            DrawItem(*it, Level);
    }
    void DrawItem(const TGaebItem &Item, int Level);
    void DrawBereich(const TGaebItem &Item, int Level);
    void DrawPosition(const TGaebItem &Item);
    void DrawHinweis(const TGaebItem &Item);
    template <class List> void CollectSumRows(const List &Items, int Level, TLLList &Rows)
    {
        for (const auto &it : Items)
            CollectSumRow(*it, Level, Rows);
    }
    void CollectSumRow(const TGaebItem &Item, int Level, TLLList &Rows);
    void DrawZusammenstellung();

private:
    void AddInfoRow(TLLList &Lines, const QString &Label, const QString &Value);
};

// Writes Doc as a PDF to FileName; SourceName is printed in the title block and
// the footers. With AFormular an LV without prices gets fillable price fields.
void ExportPdf(const TGaebDoc &Doc, const QString &FileName, const QString &SourceName,
               bool AFormular);
