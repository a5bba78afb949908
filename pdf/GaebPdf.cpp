/*
 * Renders a TGaebDoc as a PDF bill of quantities. TReport first lays text out into TLL lines of
 * fixed kinds. PlaceLines then paginates those lines by moving Y down the page and calling
 * NewPage, and DrawLL paints each line at the current Y. Execute fixes the order: title,
 * preliminary remarks, the item tree, the summary page, and finally footers, which need the final
 * page count. When the document has no prices and a form is requested, fillable fields with
 * calculate scripts are added; ItemField records each item's total field so that section sums and
 * summary rows can refer to it.
 */
#include "GaebPdf.h"

#include "GaebClock.h"
#include "GaebText.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Page geometry (points, Y downwards from the top of the page).
constexpr float kContentTop = 78.0f;
// Just below kContentTop, so "Y <= kTopTest" means nothing has been placed on the page yet.
// kUsable is kBottom - kContentTop (789.89 - 78). kMoveShare means a block is moved to a new page
// only when less than 30% of that height remains. kMaxImgH is three quarters of kUsable.
constexpr float kTopTest = 78.1f;
constexpr float kBottom = 789.89f;
constexpr float kUsable = 711.89f;
constexpr float kMoveShare = 0.3f;
constexpr float kMaxImgH = 533.9175f;

// Heights of the quantity, section-sum, grand-total and summary-row lines.
constexpr float kHQty = 19.52f;
constexpr float kHSum = 22.0f;
constexpr float kHTotal = 26.0f;
constexpr float kHRow = 17.52f;

// ---- run styles -------------------------------------------------------------

bool HasStyle(TRunStyle s, TRunStyleItem i) { return s.Contains(i); }
TRunStyle JoinStyle(TRunStyle a, TRunStyle b) { return a + b; }
TRunStyle StyleOf(TRunStyleItem i) { return TRunStyle{i}; }

// ---- numbers ----------------------------------------------------------------

// |V| rounded half away from zero to Dec decimals, as plain digits with a
// point ("1234.50"); Neg tells whether a minus belongs in front (never for a
// result that rounded to zero).
std::string FixedHalfAway(double V, int Dec, bool &Neg)
{
    // Reset first, so that the non-finite case below also reports no minus.
    Neg = false;
    // V != V holds only for NaN. Negative infinity also yields "INF" with Neg false.
    if (!std::isfinite(V))
        return std::string(V != V ? "NaN" : "INF");
    const double a = std::fabs(V);
    // glibc prints the exact binary value, so the digit after the last kept
    // decimal decides the rounding on its own.
    char buf[400]; // the largest double has 309 integer digits
    // Sixty decimals, so the digit read at dot + 1 + Dec exists for any Dec from 0 to 59.
    std::snprintf(buf, sizeof buf, "%.60f", a);
    const std::string s(buf);
    const size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = s.substr(dot + 1, size_t(Dec));
    // Only this one digit decides the rounding. For example, 2.675 is stored as 2.67499999…, so
    // with Dec 2 the digit is 4 and the result is "2.67", not "2.68".
    const bool up = s[dot + 1 + size_t(Dec)] >= '5';
    std::string digits = intPart + frac;
    // Adds one unit in the last kept place, carrying through nines. For example, 99.5 with Dec 0
    // gives digits "99", carries to "00", and the 1 inserted below makes "100".
    if (up) {
        int i = int(digits.size()) - 1;
        while (i >= 0) {
            if (digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
                --i;
            } else {
                ++digits[size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    // The kept decimals are always the last Dec digits, so the split also holds when the carry has
    // made the number one digit longer.
    intPart = digits.substr(0, digits.size() - size_t(Dec));
    frac = digits.substr(digits.size() - size_t(Dec));
    // Leading zeros from the carry handling are stripped, but one "0" is kept for values below
    // one.
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string("0") : intPart.substr(nz);
    // Prevents a negative zero: -0.004 with Dec 2 becomes "0.00" with Neg false.
    bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    Neg = V < 0 && !zero;
    return Dec > 0 ? intPart + "." + frac : intPart;
}

QString GermanFixed(double V, int Dec)
{
    bool neg;
    const std::string s = FixedHalfAway(V, Dec, neg);
    if (!std::isfinite(V))
        return QString::fromLatin1(s.c_str());
    const size_t dot = s.find('.');
    const std::string ip = s.substr(0, dot);
    QString r;
    r.reserve(int(s.size() + s.size() / 3 + 2));
    if (neg)
        r += u'-';
    for (size_t i = 0; i < ip.size(); ++i) {
        // Groups are counted from the right. For "1234567" (size 7), a point goes before i = 1 (6
        // % 3 == 0) and before i = 4 (3 % 3 == 0).
        if (i > 0 && (ip.size() - i) % 3 == 0)
            r += u'.';
        r += QLatin1Char(ip[i]);
    }
    if (dot != std::string::npos) {
        r += u',';
        r += QString::fromLatin1(s.c_str() + dot + 1);
    }
    return r;
}

// "0.######": up to six decimals, no trailing zeros, point, no grouping.
QString ScriptNumber(double V)
{
    bool neg;
    // Rounded at six decimals, so trimming stops at the point. 2.5 gives "2.500000" and then
    // "2.5"; 10 gives "10.000000", then "10.", then "10". A non-finite value becomes "0", so the
    // script that embeds it stays valid.
    std::string s = FixedHalfAway(V, 6, neg);
    if (!std::isfinite(V))
        return u"0"_s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return (neg ? u"-"_s : QString()) + QString::fromLatin1(s.c_str());
}

QString IntText(int n) { return QString::number(n); }

// ---- scripts ----------------------------------------------------------------

// Every calculate script begins so: n reads a field's number (null while it
// holds none); r rounds to cents as the program does (RoundCents): the value
// taken at 15 significant digits, half away from zero on that decimal text,
// not Math.round on the binary value (12.5*40.65 is 508.12499999999994).
// The digits are shifted two places by their exponent, so the half is exact;
// the whole number of cents is divided back, which stays finite where a
// shift of its text would not ("1e+23e-2").
const QString &Prelude()
{
    // Built once on first use. n() removes every point and turns the first comma into a point only
    // when a comma is present, so "1.234,56" reads as 1234.56 while "1234.56" parses as typed. In
    // r(), the test c&&x<0 keeps a result that rounds to zero from becoming a negative zero.
    static const QString p = QStringLiteral(
        "var d=this;function n(x){var f=d.getField(x);if(f==null)return null;var v=f.value;"
        "if(v===\"\"||v===null)return null;if(typeof v!=\"number\"){v=String(v);"
        "if(v.indexOf(\",\")>=0)v=v.replace(/\\./g,\"\").replace(\",\",\".\");v=parseFloat(v);"
        "if(isNaN(v))return null;}return v;}"
        "function r(x){if(!isFinite(x))return x;var t=Math.abs(x).toPrecision(15).split(\"e\"),"
        "c=Math.round(Number(t[0]+\"e\"+((t.length>1?+t[1]:0)+2)));return c&&x<0?-c/100:c/100;}");
    return p;
}

// Display and keystroke helpers for the form fields. Amounts use two decimals; the rate field
// displays none, while its keystroke check uses 1 as its first argument.
const QString kAmountFormat = QStringLiteral("AFNumber_Format(2, 2, 0, 0, \"\", false);");
const QString kAmountKeystroke = QStringLiteral("AFNumber_Keystroke(2, 2, 0, 0, \"\", false);");
const QString kRateFormat = QStringLiteral("AFNumber_Format(0, 2, 0, 0, \"\", false);");
const QString kRateKeystroke = QStringLiteral("AFNumber_Keystroke(1, 2, 0, 0, \"\", false);");

} // namespace

// Money is printed with two decimals and quantities with three, both in German notation.
QString GermanMoney(double V) { return GermanFixed(V, 2); }
QString GermanQty(double V) { return GermanFixed(V, 3); }

// "m2" and "m3", in either ASCII case, become m² and m³. Any other unit is returned unchanged.
QString UnitText(const QString &ME)
{
    if (SameTextAscii(ME, u"m2"))
        return QStringLiteral("m\u00B2");
    if (SameTextAscii(ME, u"m3"))
        return QStringLiteral("m\u00B3");
    return ME;
}

// Calculate script that adds the named fields and ignores empty ones. If every field is empty (or
// the list is empty), the result is blank rather than 0. Only the sum is rounded, not each addend.
// For example, {"GP_1","GP_2"} yields f=["GP_1","GP_2"].
QString SumScript(const QStringList &Names)
{
    QString s = Prelude();
    s += u"var s=0,a=false,f=["_s;
    for (int i = 0; i < Names.size(); ++i) {
        if (i > 0)
            s += u',';
        s += u'"';
        s += Names[i];
        s += u'"';
    }
    s += u"];for(var i=0;i<f.length;i++){var v=n(f[i]);"_s;
    s += u"if(v!==null){s+=v;a=true;}}event.value=a?r(s):\"\";"_s;
    return s;
}

QString PosTotalScript(const QString &EPField, double Menge)
{
    // The quantity is written with ScriptNumber, a point decimal and no grouping, so it is a
    // JavaScript literal. For example, 12.5 makes r(e*12.5). An empty unit-price field leaves the
    // total blank.
    return Prelude() + u"var e=n(\""_s + EPField + u"\");event.value=(e===null)?\"\":r(e*"_s + ScriptNumber(Menge) + u");"_s;
}

QString VatScript()
{
    // Reads the fields named "Netto" and "USt_Satz" that DrawZusammenstellung creates. The tax
    // stays blank until both hold numbers.
    return Prelude() +
           u"var b=n(\"Netto\"),p=n(\"USt_Satz\");event.value=(b===null||p===null)?\"\":r(b*p/100);"_s;
}

QString GrossScript()
{
    // Needs only "Netto"; a blank "USt" counts as 0, so the gross equals the net until a tax
    // appears.
    return Prelude() +
           u"var b=n(\"Netto\"),u=n(\"USt\");event.value=(b===null)?\"\":r(b+(u===null?0:u));"_s;
}

// ---- report -----------------------------------------------------------------

TReport::TReport(const TGaebDoc &ADoc, const QString &ASource, bool AFormular)
    : Pdf(std::make_unique<TPdfDocument>()), Doc(&ADoc), SourceName(ASource)
{
    // Form fields are only offered for unpriced documents; a priced document is printed as it is.
    Prices = Doc->HasPrices();
    FormMode = AFormular && !Prices;
    Cur = Doc->Waehrung.isEmpty() ? u"EUR"_s : Doc->Waehrung;
    DPText = PhaseText(Doc->DP);
    if (!Doc->DP.isEmpty())
        DPText += u" (DA "_s + Doc->DP + u")"_s;
    // Fitted once: the names may be long, and the header repeats on every page.
    const QString left = Doc->PrjBez.isEmpty() ? Doc->PrjName : Doc->PrjBez;
    // The left header runs from x 45 to at most 285. The right one, right-aligned at 550 and at
    // most 250 wide, starts at 300 or later, so the two never meet.
    HeadLeft = TPdfDocument::FitText(left, pfBold, 9, 240);
    const QString right = Doc->LVName.isEmpty() ? Doc->LVBez
                                                : u"LV "_s + Doc->LVName + u" \u2013 "_s + Doc->LVBez;
    HeadRight = TPdfDocument::FitText(right, pfBold, 9, 250);
}

TReport::~TReport() = default;

// Only bold and italic choose the font. Underline is passed to TextOut separately by DrawLL.
TPdfFont TReport::StyleFont(TRunStyle Style)
{
    const bool b = HasStyle(Style, rsBold), i = HasStyle(Style, rsItalic);
    if (b && i)
        return pfBoldItalic;
    if (b)
        return pfBold;
    if (i)
        return pfItalic;
    return pfRegular;
}

// ---- layout -----------------------------------------------------------------

namespace {

// State of laying out one paragraph.
struct TLayoutState
{
    // Lines and OZ belong to the caller. OZ is handed to the first flushed line and then cleared,
    // so an order number shows on the first line only. X is measured from X0. Merge lets a segment
    // be appended only to the directly adjacent segment.
    TLayoutState(TLLList &L, QString &O, float AX0, float AW, float ASize)
        : Lines(L), OZ(O), X0(AX0), W(AW), Size(ASize)
    {
    }
    TLLList &Lines;
    QString &OZ;
    float X0, W, Size;
    float X = 0;
    std::vector<TSeg> Segs;
    bool Merge = false;
    bool Wrapped = false;

    float Width(const QString &s, TRunStyle st) const
    {
        return TPdfDocument::TextWidth(s, TReport::StyleFont(st), Size);
    }

    void FlushLine()
    {
        TLL l;
        l.Kind = lkText;
        // Line height is 1.28 × the font size, for example 11.52 points at 9 points.
        l.H = 1.28f * Size;
        l.Size = Size;
        l.Segs = std::move(Segs);
        l.OZ = OZ;
        OZ.clear();
        Lines.push_back(std::move(l));
        Segs.clear();
        X = 0;
        Merge = false;
    }

    void AddSeg(const QString &Text, TRunStyle Style, float Width)
    {
        // Text joins the previous segment only when it is contiguous and in the same style. A tab
        // or leading indent clears Merge, so the next text starts its own segment at its own X.
        if (Merge && !Segs.empty() && Segs.back().Style == Style)
            Segs.back().Text += Text;
        else
            Segs.push_back(TSeg{Text, Style, X0 + X});
        X += Width;
        Merge = true;
    }

    void AddWord(const QString &Word, TRunStyle Style)
    {
        const float w = Width(Word, Style);
        // A line is broken only when it already holds something, so a long word never leaves an
        // empty line in front of it.
        if (X > 0 && X + w > W) {
            FlushLine();
            Wrapped = true;
        }
        // A word as wide as the whole column is placed without splitting.
        if (w <= W) {
            AddSeg(Word, Style, w);
            return;
        }
        // Break by characters. The growing piece is measured by its running
        // sum of font units (the width is that sum x Size / 1000), so a long
        // run of zero-width characters stays linear.
        const TPdfFont font = TReport::StyleFont(Style);
        auto points = [&](qint64 units) { return float(double(units) * double(Size) / 1000.0); };
        QString p;
        qint64 units = 0;
        for (QChar c : Word) {
            // Each character is measured at size 1000 to get its width in font units. The cast to
            // an integer drops any fraction.
            const qint64 cu = qint64(TPdfDocument::TextWidth(QString(c), font, 1000));
            // A piece always takes at least one character, so a single character wider than W
            // still goes onto a line by itself and the loop always advances.
            if (!p.isEmpty() && X + points(units + cu) > W) {
                AddSeg(p, Style, points(units));
                FlushLine();
                Wrapped = true;
                p.clear();
                units = 0;
            }
            p += c;
            units += cu;
        }
        if (!p.isEmpty())
            AddSeg(p, Style, points(units));
    }
};

} // namespace

// The style is already in the run, so the base style passed on is empty.
void TReport::LayoutText(const QString &Text, TRunStyle Style, TLLList &Lines, QString &OZ,
                         float X0, float W, float Size)
{
    const std::vector<TRun> runs{MakeRun(Text, Style)};
    LayoutRuns(runs, TRunStyle{}, Lines, OZ, X0, W, Size);
}

// Splits each run into tabs, blank runs and words. It always ends with FlushLine, so even empty
// text yields one empty line, which then takes the pending OZ.
void TReport::LayoutRuns(const std::vector<TRun> &Runs, TRunStyle BaseStyle, TLLList &Lines,
                         QString &OZ, float X0, float W, float Size)
{
    TLayoutState st(Lines, OZ, X0, W, Size);
    for (const TRun &run : Runs) {
        const TRunStyle style = JoinStyle(run.Style, BaseStyle);
        const QString &t = run.Text;
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = t[i].unicode();
            if (c == 9) {
                // Tab stops sit every 36 points; for example, X = 40 jumps to 72. A stop beyond W
                // breaks the line instead.
                const float stop = (std::floor(st.X / 36.0f) + 1.0f) * 36.0f;
                if (stop > W) {
                    st.FlushLine();
                    st.Wrapped = true;
                } else {
                    st.X = stop;
                    st.Merge = false;
                }
                ++i;
            } else if (c == 32) {
                qsizetype j = i;
                while (j < n && t[j].unicode() == 32)
                    ++j;
                // Blanks right after an automatic wrap are dropped. Blanks at the start of a
                // paragraph are kept as an indent.
                if (!(st.X == 0 && st.Wrapped)) {
                    const QString blanks = t.mid(i, j - i);
                    const float bw = st.Width(blanks, style);
                    if (st.X + bw > W) {
                        // blanks that do not fit at the line end are dropped
                    } else if (st.Segs.empty()) {
                        st.X += bw;
                        st.Merge = false;
                    } else {
                        st.AddSeg(blanks, style, bw);
                    }
                }
                i = j;
            } else {
                qsizetype j = i;
                // A word ends only at a blank or a tab; any other character, a line break
                // included, stays inside the word.
                while (j < n && t[j].unicode() != 32 && t[j].unicode() != 9)
                    ++j;
                st.AddWord(t.mid(i, j - i), style);
                i = j;
            }
        }
    }
    st.FlushLine();
}

void TReport::LayoutParas(const std::vector<TRichPara> &Paras, TLLList &Lines, QString &OZ,
                          float X0, float W, float Size)
{
    for (const TRichPara &p : Paras) {
        if (p.IsImage()) {
            int pxw = 0, pxh = 0;
            // A negative result means the image could not be added, and an italic placeholder text
            // is laid out instead.
            const int n = Pdf->AddImage(p.ImgKind, p.ImgData, pxw, pxh);
            if (n < 0) {
                LayoutText(u"[Grafik nicht darstellbar]"_s, StyleOf(rsItalic), Lines, OZ, X0, W,
                           Size);
                continue;
            }
            float w = p.ImgW, h = p.ImgH;
            // Without a stated size, pixels are converted at 0.75 points each. For example, 800 ×
            // 600 px becomes 600 × 450 pt; with W 450 it is then scaled to 450 × 337.5.
            if (w <= 0 || h <= 0) {
                w = 0.75f * float(pxw);
                h = 0.75f * float(pxh);
            }
            if (w > W) {
                h = h * W / w;
                w = W;
            }
            // The height cap keeps the aspect ratio, as the width step does.
            if (h > kMaxImgH) {
                w = w * kMaxImgH / h;
                h = kMaxImgH;
            }
            TLL l;
            l.Kind = lkImage;
            l.Img = n;
            l.ImgX = X0;
            l.ImgW = w;
            l.ImgH = h;
            // Six points in addition to the image: DrawLL draws it at Y + 3, which leaves 3 points
            // above and 3 below.
            l.H = h + 6;
            l.Size = Size;
            l.OZ = OZ;
            OZ.clear();
            Lines.push_back(std::move(l));
        } else {
            LayoutRuns(p.Runs, TRunStyle{}, Lines, OZ, X0, W, Size);
        }
    }
}

// ---- drawing ----------------------------------------------------------------

void TReport::AddNumField(const QString &Name, const QString &Calc, float X, float Yb, float W)
{
    // The box is 12.5 high and starts 9.5 above the baseline b. Fields with a script are
    // read-only; only fields the user fills in get a background.
    TPdfField *f = Pdf->AddTextField(Name, X, Yb - 9.5f, W, 12.5f);
    f->Align = 2;
    f->Calc = Calc;
    f->ReadOnly = !Calc.isEmpty();
    f->Background = Calc.isEmpty();
    f->Format = kAmountFormat;
    f->Keystroke = kAmountKeystroke;
}

// Deep order numbers (01.01.01.0010) are wider than the OZ column at the
// text's size and would run into the description; such an OZ is drawn
// smaller, down to 6 points, so that it ends before the next column.
static void DrawOZ(TPdfDocument &P, float X, float B, const QString &OZ, TPdfFont Font, float Size)
{
    constexpr float kOZWidth = 53;
    const float w = TPdfDocument::TextWidth(OZ, Font, Size);
    // The size is shrunk in proportion to the overflow. For example, a width of 70 at 9 points
    // gives 9 × 53 / 70 ≈ 6.8; a floor of 6 applies.
    if (w > kOZWidth)
        Size = std::max(6.0f, Size * kOZWidth / w);
    P.TextOut(X, B, OZ, Font, Size, 0, false);
}

// Draws one line with its top at Y and does not move Y; PlaceLines adds L.H afterwards.
void TReport::DrawLL(const TLL &L)
{
    TPdfDocument &P = *Pdf;
    switch (L.Kind) {
    case lkText:
    case lkHead: {
        if (L.Kind == lkHead)
            P.FillRect(41, Y, 513, L.H, 0.9f);
        // Centers the text vertically in the line. For a plain text line H = 1.28 Size, so b = Y +
        // Size. Heading lines are 5 points taller, so their text sits 2.5 points lower on the grey
        // band.
        const float b = Y + (L.H - 1.28f * L.Size) / 2 + L.Size;
        P.TextOut(45, b, L.Lbl, pfRegular, 8, 0.4f, false);
        DrawOZ(P, 45, b, L.OZ, pfBold, L.Size);
        for (const TSeg &s : L.Segs)
            P.TextOut(s.X, b, s.Text, StyleFont(s.Style), L.Size, 0,
                      HasStyle(s.Style, rsUnderline));
        break;
    }
    case lkImage:
        DrawOZ(P, 45, Y + 9, L.OZ, pfBold, 9);
        P.DrawImage(L.Img, L.ImgX, Y + 3, L.ImgW, L.ImgH);
        break;
    case lkQty: {
        const float b = Y + 13;
        DrawOZ(P, 45, b, L.OZ, pfBold, 9);
        P.TextOut(100, b, TPdfDocument::FitText(L.Lbl, pfItalic, 8, 182), pfItalic, 8, 0.3f,
                  false);
        P.TextRight(352, b, L.Menge, pfRegular, 9, 0);
        P.TextOut(358, b, L.ME, pfRegular, 9, 0, false);
        // Unpriced documents get a rule to write the price on in place of an empty cell.
        if (L.EP.isEmpty() && L.Blank)
            P.Line(385, b + 1.5f, 455, b + 1.5f, 0.5f, 0.45f);
        else
            P.TextRight(455, b, L.EP, pfRegular, 9, 0);
        // Positions marked Excluded show "nur EP" rather than a total or a rule.
        if (L.NoGP)
            P.TextRight(550, b, u"nur EP"_s, pfItalic, 8, 0.3f);
        else if (L.GP.isEmpty() && L.Blank)
            P.Line(470, b + 1.5f, 550, b + 1.5f, 0.5f, 0.45f);
        else
            P.TextRight(550, b, L.GP, pfRegular, 9, 0);
        // The fields lie over the same spans as the rules: unit price 385–455 and total 470–550.
        if (!L.FieldEP.isEmpty())
            AddNumField(L.FieldEP, QString(), 385, b, 70);
        if (!L.FieldGP.isEmpty())
            AddNumField(L.FieldGP, L.CalcGP, 470, b, 80);
        break;
    }
    case lkGap:
        break;
    case lkSum:
    case lkTotal: {
        const bool total = L.Kind == lkTotal;
        const float s = total ? 10.0f : 9.0f;
        const float b = Y + 5 + s;
        P.TextOut(100, b, L.Lbl, pfBold, s, 0, false);
        if (!L.FieldRate.isEmpty()) {
            const float tw = TPdfDocument::TextWidth(L.Lbl, pfBold, s);
            // The rate field starts 6 points after the label. It is 30 wide, and the "%" follows 3
            // points after it (tw + 39).
            TPdfField *f = P.AddTextField(L.FieldRate, 100 + tw + 6, b - 9.5f, 30, 12.5f);
            f->Align = 2;
            f->Background = true;
            f->Value = u"19"_s;
            f->Format = kRateFormat;
            f->Keystroke = kRateKeystroke;
            P.TextOut(100 + tw + 39, b, u"%"_s, pfBold, s, 0, false);
        }
        if (!L.FieldGP.isEmpty())
            AddNumField(L.FieldGP, L.CalcGP, 460, b, 90);
        if (!L.GP.isEmpty()) {
            // Priced sums get a rule above the amount; totals also get a double rule below it.
            P.Line(465, Y + 1, 550, Y + 1, total ? 0.9f : 0.5f, 0);
            P.TextRight(550, b, L.GP, pfBold, s, 0);
            if (total) {
                P.Line(465, b + 4, 550, b + 4, 0.5f, 0);
                P.Line(465, b + 5.5f, 550, b + 5.5f, 0.5f, 0);
            }
        } else if (L.Blank) {
            P.Line(460, b + 2, 550, b + 2, total ? 0.8f : 0.5f, 0.3f);
            if (total)
                P.Line(460, b + 4, 550, b + 4, 0.8f, 0.3f);
        }
        break;
    }
    case lkRow: {
        const TPdfFont font = L.Bold ? pfBold : pfRegular;
        const float b = Y + 12;
        DrawOZ(P, 45 + L.Indent, b, L.OZ, font, 9);
        P.TextOut(100 + L.Indent, b, TPdfDocument::FitText(L.Lbl, font, 9, 355 - L.Indent), font,
                  9, 0, false);
        if (L.GP.isEmpty() && L.Blank)
            P.Line(460, b + 2, 550, b + 2, 0.5f, 0.45f);
        else
            P.TextRight(550, b, L.GP, font, 9, 0);
        if (!L.FieldGP.isEmpty())
            AddNumField(L.FieldGP, L.CalcGP, 460, b, 90);
        // Only priced rows get a thin separator at their bottom edge.
        if (!L.Blank)
            P.Line(45, Y + L.H, 550, Y + L.H, 0.2f, 0.75f);
        break;
    }
    }
}

// ---- pages ------------------------------------------------------------------

void TReport::NewPage()
{
    // Every page gets its header here, and Y restarts under it. Footers are added later by
    // DrawFooters.
    Pdf->AddPage();
    DrawHeader();
    Y = kContentTop;
}

void TReport::DrawHeader()
{
    TPdfDocument &P = *Pdf;
    const TGaebDoc &D = *Doc;
    P.TextOut(45, 30, HeadLeft, pfBold, 9, 0, false);
    P.TextRight(550, 30, HeadRight, pfBold, 9, 0);
    P.TextOut(45, 41, DPText, pfRegular, 7.5f, 0.4f, false);
    if (!D.LVDatum.isEmpty())
        P.TextRight(550, 41, u"Stand: "_s + D.LVDatum, pfRegular, 7.5f, 0.4f);
    P.Line(45, 46, 550, 46, 0.8f, 0);
    P.TextOut(45, 59, u"OZ"_s, pfBold, 7.5f, 0.3f, false);
    P.TextOut(100, 59, u"Leistungsbeschreibung"_s, pfBold, 7.5f, 0.3f, false);
    P.TextRight(352, 59, u"Menge"_s, pfBold, 7.5f, 0.3f);
    P.TextOut(358, 59, u"ME"_s, pfBold, 7.5f, 0.3f, false);
    P.TextRight(455, 59, u"EP ["_s + Cur + u"]"_s, pfBold, 7.5f, 0.3f);
    P.TextRight(550, 59, u"GP ["_s + Cur + u"]"_s, pfBold, 7.5f, 0.3f);
    P.Line(45, 63, 550, 63, 0.3f, 0.5f);
}

// Paginates a block of lines. With KeepTogether, a block that fits on an empty page is moved as a
// whole.
void TReport::PlaceLines(const TLLList &Lines, bool KeepTogether)
{
    const size_t N = Lines.size();
    float total = 0;
    for (const TLL &l : Lines)
        total += l.H;
    // A block moves to a new page only if it does not fit, would fit on an empty page, and either
    // must be kept together or less than 30% of the usable height (about 213.6 pt) remains. For
    // example, Y = 650 and total = 200 leave 139.89 points, so a new page starts.
    if (Y + total > kBottom && total <= kUsable &&
        (KeepTogether || kBottom - Y < kMoveShare * kUsable))
        NewPage();
    for (size_t i = 0; i < N; ++i) {
        const TLL &l = Lines[i];
        // The first line is kept with the second, and any line is kept with a quantity line that
        // follows it.
        float need = l.H;
        if (i == 0 && N >= 2)
            need += Lines[1].H;
        if (i + 1 < N && Lines[i + 1].Kind == lkQty)
            need += Lines[i + 1].H;
        // A page is broken only when something is already on it, so a line taller than the page
        // cannot cause endless empty pages.
        if (Y + need > kBottom && Y > kTopTest)
            NewPage();
        // Gap lines are not drawn at the top of a page.
        if (l.Kind == lkGap && Y <= kTopTest)
            continue;
        DrawLL(l);
        Y += l.H;
    }
}

void TReport::DrawFooters()
{
    TPdfDocument &P = *Pdf;
    const int N = P.PageCount();
    // Built once, because the page count and the width it needs are the same on every page.
    const QString T = u"   \u00B7   erstellt am "_s + Now().date().toString(u"dd.MM.yyyy"_s) +
                      u" mit Tarvik der Kelmor IT Brunnwald GmbH"_s;
    const float w = TPdfDocument::TextWidth(T, pfRegular, 7);
    // 505 is the width from x 45 to 550. About 70 points are left for the page number; the source
    // name still gets at least 60 points.
    const float MaxW = std::max(60.0f, 505 - w - 70);
    const QString left = TPdfDocument::FitText(SourceName, pfRegular, 7, MaxW) + T;
    for (int i = 0; i < N; ++i) {
        // Revisits each finished page; this works only after all content has been placed, because
        // N must be final.
        P.SelectPage(i);
        P.Line(45, 801.89f, 550, 801.89f, 0.3f, 0.5f);
        P.TextOut(45, 811.89f, left, pfRegular, 7, 0.4f, false);
        P.TextRight(550, 811.89f, u"Seite %1 von %2"_s.arg(i + 1).arg(N), pfRegular, 7.5f, 0.25f);
    }
}

// ---- content ----------------------------------------------------------------

void TReport::Execute(const QString &FileName)
{
    // The order matters: NewPage creates the first page that DrawTitle writes on, and DrawFooters
    // must come after every page exists.
    const TGaebDoc &D = *Doc;
    Pdf->Title = Trim(QString(u"LV "_s + D.LVName + u" "_s + D.LVBez));
    Pdf->Subject = Trim(QString(D.PrjBez + u" "_s + DPText));
    Pdf->Creator = u"Tarvik der Kelmor IT Brunnwald GmbH"_s;
    NewPage();
    DrawTitle();
    DrawVorbemerkungen();
    DrawItems(D.Items, 0);
    DrawZusammenstellung();
    DrawFooters();
    Pdf->SaveToFile(FileName);
}

// Values that are blank after trimming add no row at all. Each "\n" piece is laid out as its own
// paragraph from x 160 with width 390, ending at 550. The label goes on the first line only, and a
// 4-point gap follows.
void TReport::AddInfoRow(TLLList &Lines, const QString &Label, const QString &Value)
{
    if (Trim(Value).isEmpty())
        return;
    const size_t first = Lines.size();
    const QStringList pieces = Value.split(u'\n');
    for (const QString &piece : pieces) {
        QString oz;
        LayoutText(piece, TRunStyle{}, Lines, oz, 160, 390, 9.5f);
    }
    if (Lines.size() > first)
        Lines[first].Lbl = Label;
    TLL gap;
    gap.Kind = lkGap;
    gap.H = 4;
    Lines.push_back(std::move(gap));
}

void TReport::DrawTitle()
{
    TPdfDocument &P = *Pdf;
    const TGaebDoc &D = *Doc;
    // The title block uses fixed offsets from 86; the info rows start below it at Y 140.
    Y = 86;
    P.TextOut(45, Y + 17, u"Leistungsverzeichnis"_s, pfBold, 18, 0, false);
    Y += 28;
    P.TextOut(45, Y + 11, PhaseText(D.DP), pfRegular, 11, 0.35f, false);
    Y += 26;

    TLLList rows;
    QString projekt;
    if (!D.PrjBez.isEmpty() && !D.PrjName.isEmpty())
        projekt = D.PrjBez + u" ("_s + D.PrjName + u")"_s;
    else
        projekt = D.PrjBez.isEmpty() ? D.PrjName : D.PrjBez;
    AddInfoRow(rows, u"Projekt"_s, projekt);
    AddInfoRow(rows, u"Leistungsverzeichnis"_s,
               D.LVName.isEmpty() ? D.LVBez : D.LVName + u" \u2013 "_s + D.LVBez);
    AddInfoRow(rows, u"Auftraggeber"_s, D.AGAdresse.join(u'\n'));
    AddInfoRow(rows, u"Vergabenummer"_s, D.VergNr);
    AddInfoRow(rows, u"Datum"_s, D.LVDatum);
    AddInfoRow(rows, u"W\u00E4hrung"_s, D.Waehrung);
    QString fmt = D.SourceFormat;
    if (!D.DP.isEmpty())
        fmt += u", DA "_s + D.DP + u" \u2013 "_s + PhaseText(D.DP);
    AddInfoRow(rows, u"Datenformat"_s, fmt);
    AddInfoRow(rows, u"Erstellt mit"_s, D.ProgSystem);
    AddInfoRow(rows, u"Quelldatei"_s, SourceName);
    PlaceLines(rows, false);
    Y += 6;
    P.Line(45, Y, 550, Y, 0.8f, 0);
    Y += 16;
}

// Headings are laid out bold and then turned into shaded lkHead lines that are 5 points taller
// than text.
void TReport::AddHeading(const QString &OZ, const QString &Text, float Size)
{
    TLLList lines;
    QString oz = OZ;
    LayoutText(Text, StyleOf(rsBold), lines, oz, 100, 450, Size);
    float sum = 0;
    for (TLL &l : lines) {
        l.Kind = lkHead;
        l.H = 1.28f * Size + 5;
        sum += l.H;
    }
    // A heading needs room for 60 more points below it, so it does not end up alone at the foot of
    // a page.
    if (Y + sum + 60 > kBottom)
        NewPage();
    PlaceLines(lines, false);
    Y += 7;
}

void TReport::DrawVorbemerkungen()
{
    // Nothing, not even the heading, is printed when there are no remarks.
    if (Doc->Vorbemerkungen.empty())
        return;
    AddHeading(QString(), u"Vorbemerkungen"_s, 10.5f);
    TLLList lines;
    QString oz;
    LayoutParas(Doc->Vorbemerkungen, lines, oz, 100, 450, 9);
    PlaceLines(lines, false);
    Y += 14;
}

void TReport::DrawItem(const TGaebItem &Item, int Level)
{
    switch (Item.Kind) {
    case gkBereich:
        DrawBereich(Item, Level);
        break;
    case gkPosition:
        DrawPosition(Item);
        break;
    case gkHinweis:
        DrawHinweis(Item);
        break;
    }
}

// Top-level sections use a larger heading. DrawItems runs before the sum line is built, so the
// children have already recorded their entries in ItemField.
void TReport::DrawBereich(const TGaebItem &Item, int Level)
{
    AddHeading(Item.OZ, Item.Kurztext, Level == 0 ? 10.5f : 9.5f);
    DrawItems(Item.Children, Level + 1);
    TLLList lines(1);
    TLL &l = lines[0];
    l.Kind = lkSum;
    l.H = kHSum;
    l.Lbl = TPdfDocument::FitText(u"Summe "_s + Item.OZ + u" "_s + Item.Kurztext, pfBold, 9, 355);
    if (Prices)
        l.GP = Money(Item.Total());
    else
        l.Blank = true;
    if (FormMode) {
        // SumNo increases by one for each section, giving field names Summe_1, Summe_2 and so on.
        ++SumNo;
        l.FieldGP = u"Summe_"_s + IntText(SumNo);
        l.CalcGP = SumScript(FieldNames(Item.Children));
        // CollectSumRow looks the field up here to mirror the section sum on the summary page.
        ItemField[&Item] = l.FieldGP;
    }
    PlaceLines(lines, false);
    Y += 14;
}

// OZ is passed along as lines are made, so it lands on the first text line. It reaches the
// quantity line only if no text line was produced.
void TReport::DrawPosition(const TGaebItem &Item)
{
    TLLList lines;
    QString oz = Item.OZ;
    if (!Item.Kurztext.isEmpty())
        LayoutText(Item.Kurztext, StyleOf(rsBold), lines, oz, 100, 450, 9);
    // The long text often repeats the short text as its first paragraph.
    size_t skip = 0;
    // A first long-text paragraph that equals the short text (trimmed, ASCII case ignored) is
    // skipped.
    if (!Item.Langtext.empty() && !Item.Kurztext.isEmpty() &&
        SameTextAscii(Trim(Item.Langtext[0].PlainText()), Trim(Item.Kurztext)))
        skip = 1;
    if (Item.Langtext.size() > skip) {
        if (!Item.Kurztext.isEmpty()) {
            TLL gap;
            gap.Kind = lkGap;
            gap.H = 3;
            lines.push_back(std::move(gap));
        }
        if (skip == 0) {
            LayoutParas(Item.Langtext, lines, oz, 100, 450, 9);
        } else {
            const std::vector<TRichPara> rest(std::next(std::begin(Item.Langtext)),
                                              std::end(Item.Langtext));
            LayoutParas(rest, lines, oz, 100, 450, 9);
        }
    }
    TLL q;
    q.Kind = lkQty;
    q.H = kHQty;
    q.OZ = oz;
    if (Item.HasMenge)
        q.Menge = Qty(Item.Menge);
    q.ME = UnitText(Item.ME);
    if (Item.HasEP)
        q.EP = Money(Item.EP);
    double gp = 0;
    if (Item.PosTotal(gp))
        q.GP = Money(gp);
    q.Blank = !Prices;
    q.NoGP = Item.Excluded;
    if (!Item.Bedarf.isEmpty() && !Item.PosLabel.isEmpty())
        q.Lbl = Item.Bedarf + u", "_s + Item.PosLabel;
    else
        q.Lbl = Item.Bedarf.isEmpty() ? Item.PosLabel : Item.Bedarf;
    // EP_n and GP_n share the number n. Excluded positions get a unit-price field only. Without a
    // quantity, the total field has no script and stays editable.
    if (FormMode) {
        ++PosNo;
        q.FieldEP = u"EP_"_s + IntText(PosNo);
        if (!Item.Excluded) {
            q.FieldGP = u"GP_"_s + IntText(PosNo);
            if (Item.HasMenge)
                q.CalcGP = PosTotalScript(q.FieldEP, Item.Menge);
            ItemField[&Item] = q.FieldGP;
        }
    }
    lines.push_back(std::move(q));
    PlaceLines(lines, false);
    Y += 9;
}

// Notes have no order number. Y advances even when they produced no lines.
void TReport::DrawHinweis(const TGaebItem &Item)
{
    TLLList lines;
    QString oz;
    if (!Item.Kurztext.isEmpty())
        LayoutText(Item.Kurztext, StyleOf(rsBold), lines, oz, 100, 450, 9);
    LayoutParas(Item.Langtext, lines, oz, 100, 450, 9);
    if (!lines.empty())
        PlaceLines(lines, false);
    Y += 10;
}

// Only sections become rows; other items are skipped together with their children. The indent is
// 12 points per level, for example 24 at level 2, and top-level rows are bold. Z_<field> copies
// the section's sum field through a one-name SumScript.
void TReport::CollectSumRow(const TGaebItem &Item, int Level, TLLList &Rows)
{
    if (Item.Kind != gkBereich)
        return;
    TLL r;
    r.Kind = lkRow;
    r.H = kHRow;
    r.OZ = Item.OZ;
    r.Lbl = Item.Kurztext;
    r.Indent = 12.0f * float(Level);
    r.Bold = Level == 0;
    if (Prices)
        r.GP = Money(Item.Total());
    else
        r.Blank = true;
    if (FormMode) {
        auto f = ItemField.find(&Item);
        if (f != ItemField.end()) {
            r.FieldGP = u"Z_"_s + f->second;
            r.CalcGP = SumScript(QStringList{f->second});
        }
    }
    Rows.push_back(std::move(r));
    CollectSumRows(Item.Children, Level + 1, Rows);
}

// The summary always starts on a new page. Section rows appear only if some top-level item is a
// section.
void TReport::DrawZusammenstellung()
{
    NewPage();
    AddHeading(QString(), u"Zusammenstellung"_s, 10.5f);
    TLLList lines;
    bool anySection = false;
    for (const auto &it : Doc->Items)
        if (it->Kind == gkBereich) {
            anySection = true;
            break;
        }
    if (anySection)
        CollectSumRows(Doc->Items, 0, lines);
    TLL gap;
    gap.Kind = lkGap;
    gap.H = 10;
    lines.push_back(std::move(gap));
    TLL net;
    net.Kind = lkTotal;
    net.H = kHTotal;
    net.Lbl = u"Gesamtsumme netto"_s;
    if (Prices)
        net.GP = Money(Doc->Total());
    else
        net.Blank = true;
    if (FormMode) {
        net.FieldGP = u"Netto"_s;
        net.CalcGP = SumScript(FieldNames(Doc->Items));
    }
    lines.push_back(std::move(net));
    // Unpriced documents add tax and gross lines: form fields in form mode, otherwise blank rules
    // with a "______ %" slot.
    if (!Prices) {
        TLL vat;
        vat.Kind = lkSum;
        vat.H = kHSum;
        vat.Blank = true;
        if (FormMode) {
            vat.Lbl = u"zzgl. Umsatzsteuer"_s;
            vat.FieldRate = u"USt_Satz"_s;
            vat.FieldGP = u"USt"_s;
            vat.CalcGP = VatScript();
        } else {
            vat.Lbl = u"zzgl. Umsatzsteuer  ______ %"_s;
        }
        lines.push_back(std::move(vat));
        TLL gross;
        gross.Kind = lkTotal;
        gross.H = kHTotal;
        gross.Blank = true;
        gross.Lbl = u"Gesamtsumme brutto"_s;
        if (FormMode) {
            gross.FieldGP = u"Brutto"_s;
            gross.CalcGP = GrossScript();
        }
        lines.push_back(std::move(gross));
    }
    // KeepTogether moves the whole summary to a new page if it does not fit but would fit on an
    // empty page.
    PlaceLines(lines, true);
    if (!Prices) {
        TPdfDocument &P = *Pdf;
        // The signature block needs 90 points: 60 of space, then the rules with their captions
        // below.
        if (Y + 90 > kBottom)
            NewPage();
        Y += 60;
        P.Line(45, Y, 245, Y, 0.5f, 0);
        P.TextOut(45, Y + 10, u"Ort, Datum"_s, pfRegular, 7.5f, 0.4f, false);
        if (FormMode) {
            TPdfField *f = P.AddTextField(u"Ort_Datum"_s, 45, Y - 15, 200, 14);
            f->Background = true;
            f->FontSize = 10;
        }
        P.Line(320, Y, 550, Y, 0.5f, 0);
        P.TextOut(320, Y + 10, u"Unterschrift / Firmenstempel des Bieters"_s, pfRegular, 7.5f,
                  0.4f, false);
    }
}

// Builds a report for one document and writes it to FileName in one call.
void ExportPdf(const TGaebDoc &Doc, const QString &FileName, const QString &SourceName,
               bool AFormular)
{
    TReport r(Doc, SourceName, AFormular);
    r.Execute(FileName);
}
