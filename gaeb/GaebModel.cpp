#include "GaebModel.h"

#include "GaebText.h"

#include <charconv>
#include <cmath>
#include <string>

// ---------------------------------------------------------------------------
// Rich text

QString TRichPara::PlainText() const
{
    if (IsImage())
        return QString();
    if (Runs.size() == 1)
        return Runs.front().Text;
    QString S;
    qsizetype N = 0;
    for (const TRun &R : Runs)
        N += R.Text.size();
    S.reserve(N);
    for (const TRun &R : Runs)
        S += R.Text;
    return S;
}

bool TRichPara::IsEmptyText() const
{
    if (IsImage())
        return false;
    for (const TRun &R : Runs)
        for (QChar C : R.Text)
            if (!IsCtlOrBlank(C))
                return false;
    return true;
}

void TRichBuilder::AddText(const QString &S, TRunStyle AStyle)
{
    if (S.isEmpty())
        return;
    FLastWasImage = false;
    if (!FCur.Runs.empty() && FCur.Runs.back().Style == AStyle)
        FCur.Runs.back().Text += S;
    else
        FCur.Runs.push_back(TRun{S, AStyle});
}

void TRichBuilder::AddText(QChar C, TRunStyle AStyle)
{
    FLastWasImage = false;
    if (!FCur.Runs.empty() && FCur.Runs.back().Style == AStyle)
        FCur.Runs.back().Text += C;
    else
        FCur.Runs.push_back(TRun{QString(C), AStyle});
}

void TRichBuilder::EndPara()
{
    if (!FLastWasImage || !FCur.Runs.empty()) {
        FParas.push_back(std::move(FCur));
        FCur = TRichPara();
    }
    FLastWasImage = false;
}

void TRichBuilder::SoftBreak()
{
    if (!FCur.Runs.empty())
        EndPara();
}

void TRichBuilder::AddImage(TImageKind AKind, const QByteArray &AData, float AW, float AH)
{
    if (!FCur.Runs.empty()) {
        FParas.push_back(std::move(FCur));
        FCur = TRichPara();
    }
    TRichPara P;
    P.ImgKind = AKind;
    P.ImgData = AData;
    P.ImgW = AW;
    P.ImgH = AH;
    FParas.push_back(std::move(P));
    FLastWasImage = true;
}

TRichText TRichBuilder::Build()
{
    if (!FCur.Runs.empty())
        EndPara();
    size_t First = 0, Last = FParas.size();
    while (First < Last && FParas[First].IsEmptyText())
        ++First;
    while (Last > First && FParas[Last - 1].IsEmptyText())
        --Last;
    return TRichText(FParas.begin() + qsizetype(First), FParas.begin() + qsizetype(Last));
}

TRun MakeRun(const QString &Text, TRunStyle Style)
{
    return TRun{Text, Style};
}

QString ParasToPlain(const TRichText &Paras)
{
    QString S;
    for (const TRichPara &P : Paras) {
        const QString T = Trim(P.PlainText());
        if (T.isEmpty())
            continue;
        if (!S.isEmpty())
            S += QLatin1Char(' ');
        S += T;
    }
    // Tabs become blanks, runs of blanks collapse to one (one pass).
    QString R;
    R.reserve(S.size());
    bool PrevBlank = false;
    for (QChar C : S) {
        if (C == QLatin1Char('\t'))
            C = QLatin1Char(' ');
        const bool Blank = C == QLatin1Char(' ');
        if (Blank && PrevBlank)
            continue;
        R += C;
        PrevBlank = Blank;
    }
    return R;
}

void AppendParas(TRichText &Dest, const TRichText &Src)
{
    if (Src.empty())
        return;
    if (&Src == &Dest) {
        // Appending a text to itself: the inserted range must not be the
        // vector that grows.
        const TRichText Copy = Src;
        AppendParas(Dest, Copy);
        return;
    }
    if (!Dest.empty())
        Dest.emplace_back();
    Dest.insert(Dest.end(), Src.begin(), Src.end());
}

// ---------------------------------------------------------------------------
// Money

namespace {

// A, taken at 15 significant digits (as every amount is written), rounded
// half away from zero to whole cents on those decimal digits, so that
// 40.65 x 12.5 gives 50813 although its binary product lies just below.
// False when the digit after the cents is not among the 15 (A from about
// 10^12 on): no half cent shows there to decide.
bool DecimalCents(long double A, long double &Cents)
{
    // d.dddddddddddddde[+-]x...; the largest exponent has four digits.
    char Buf[32];
    const auto Res = std::to_chars(Buf, Buf + sizeof Buf, A, std::chars_format::scientific, 14);
    const char *E = Buf + 16;
    if (Res.ec != std::errc() || Res.ptr <= E || *E != 'e')
        return false;
    int Exp = 0;
    std::from_chars(E + (E[1] == '+' ? 2 : 1), Res.ptr, Exp);
    const int Keep = Exp + 3; // digits up to the cents
    if (Keep > 14)
        return false;
    // The I-th significant digit; the point follows the first.
    const auto Digit = [&Buf](int I) { return Buf[I == 0 ? 0 : I + 1] - '0'; };
    long long C = 0;
    if (Keep >= 0) {
        for (int I = 0; I < Keep; ++I)
            C = C * 10 + Digit(I);
        if (Digit(Keep) >= 5)
            ++C;
    }
    Cents = static_cast<long double>(C);
    return true;
}

} // namespace

long double RoundCents(long double X)
{
    if (!std::isfinite(X))
        return X;
    const long double F = 1.0L / 100.0L;
    const long double Q = X / F;
    const long double A = fabsl(Q);
    long double I;
    // Taking X at 15 digits moves it by at most 5e-15 of itself; a value
    // farther than that from a half cent rounds alike on its binary and its
    // decimal value, so only those near a half need the digits.
    if (fabsl(A - truncl(A) - 0.5L) > A * 2e-14L || !DecimalCents(fabsl(X), I))
        I = truncl(X < 0 ? Q - 0.5L : Q + 0.5L);
    else if (X < 0)
        I = -I;
    if (I == 0)
        I = 0; // the integer part has no sign: never a total of -0
    return I * F;
}

// ---------------------------------------------------------------------------
// Items

TGaebItem::TGaebItem(TGaebItemKind AKind) : Kind(AKind) {}

TGaebItem::~TGaebItem() = default;

TGaebItem *TGaebItem::AddChild(TGaebItemKind AKind)
{
    Children.push_back(std::make_unique<TGaebItem>(AKind));
    TGaebItem *C = Children.back().get();
    C->Parent = this;
    return C;
}

int TGaebItem::Depth() const
{
    int D = 0;
    for (const TGaebItem *P = Parent; P; P = P->Parent)
        ++D;
    return D;
}

bool TGaebItem::PosTotal(double &Value) const
{
    if (HasEP && HasMenge) {
        const long double P = static_cast<long double>(EP) * static_cast<long double>(Menge);
        Value = static_cast<double>(RoundCents(P));
        return true;
    }
    if (HasGP) {
        Value = GP;
        return true;
    }
    Value = 0;
    return false;
}

static double SumTotals(const std::vector<std::unique_ptr<TGaebItem>> &List)
{
    double Sum = 0;
    for (const auto &C : List)
        Sum = static_cast<double>(static_cast<long double>(Sum) + static_cast<long double>(C->Total()));
    return Sum;
}

double TGaebItem::Total() const
{
    switch (Kind) {
    case gkBereich:
        return SumTotals(Children);
    case gkPosition: {
        if (Excluded)
            return 0;
        double V = 0;
        return PosTotal(V) ? V : 0;
    }
    case gkHinweis:
        break;
    }
    return 0;
}

bool TGaebItem::HasPrices() const
{
    if (Kind == gkPosition && (HasEP || HasGP))
        return true;
    for (const auto &C : Children)
        if (C->HasPrices())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Document

TGaebDoc::TGaebDoc() = default;

TGaebDoc::~TGaebDoc()
{
    // The items refer into SourceTree and XmlDoc: they go first.
    Items.clear();
    SourceTree.reset();
    XmlDoc.reset();
}

namespace {

// Calls F(level, part) for every part of a dotted order number, trimmed,
// empty parts skipped.
template <typename TFn>
void ForEachOZPart(QStringView OZ, TFn F)
{
    int n = 0;
    for (QStringView p : OZ.tokenize(u'.')) {
        p = TrimmedView(p);
        if (!p.isEmpty())
            F(n++, p);
    }
}

// The length a part takes in a fixed-width order number: an all-digit one
// goes without its leading zeros.
qsizetype WrittenLength(QStringView P)
{
    for (QChar c : P)
        if (c < u'0' || c > u'9')
            return P.size();
    qsizetype z = 0;
    while (z + 1 < P.size() && P[z] == u'0')
        ++z;
    return P.size() - z;
}

int Capped(qsizetype N) { return int(std::min<qsizetype>(N, 1 << 20)); }

struct TLensFit
{
    struct TLevel
    {
        int Whole = 0;   // longest part
        int Written = 0; // longest part as written
    };
    std::vector<TLevel> Sections;
    int ItemPart = 0; // longest position part

    void Section(int Level, QStringView P)
    {
        if (size_t(Level) >= Sections.size())
            Sections.resize(size_t(Level) + 1);
        TLevel &l = Sections[size_t(Level)];
        l.Whole = std::max(l.Whole, Capped(P.size()));
        l.Written = std::max(l.Written, Capped(WrittenLength(P)));
    }

    void Walk(const std::vector<std::unique_ptr<TGaebItem>> &Items)
    {
        for (const auto &It : Items) {
            if (It->Kind == gkBereich) {
                ForEachOZPart(It->OZ, [this](int L, QStringView P) { Section(L, P); });
                Walk(It->Children);
            } else if (It->Kind == gkPosition) {
                QStringView last;
                int lastLevel = -1;
                ForEachOZPart(It->OZ, [&](int L, QStringView P) {
                    if (lastLevel >= 0)
                        Section(lastLevel, last);
                    lastLevel = L;
                    last = P;
                });
                // A DA XML index stands after the part, not in its width.
                qsizetype len = last.size();
                if (It->RNoKept && It->HasRNoIndex)
                    len = std::max<qsizetype>(0, len - TrimmedView(It->RNoIndex).size());
                ItemPart = std::max(ItemPart, Capped(len));
            }
        }
    }
};

} // namespace

std::vector<int> TGaebDoc::FittedLens() const
{
    if (Lens.empty())
        return Lens;
    TLensFit fit;
    fit.Walk(Items);
    const size_t declared = Lens.size() - 1;
    std::vector<int> r(std::max(declared, fit.Sections.size()) + 1, 0);
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        const int len = i < declared ? Lens[i] : 0;
        const TLensFit::TLevel l = i < fit.Sections.size() ? fit.Sections[i] : TLensFit::TLevel();
        // A level without a length takes its parts whole, zeros included,
        // so that they read back as they are.
        r[i] = len > 0 ? std::max(len, l.Written) : l.Whole;
    }
    r.back() = Lens.back() > 0 ? Lens.back() : fit.ItemPart;
    return r;
}

bool TGaebDoc::HasPrices() const
{
    for (const auto &I : Items)
        if (I->HasPrices())
            return true;
    return false;
}

double TGaebDoc::Total() const
{
    return SumTotals(Items);
}

// ---------------------------------------------------------------------------
// Numbers

// Invariant conversion: optional sign, digits with one optional decimal point,
// optional exponent. No grouping characters, no blanks, no words.
static bool InvariantToDouble(QStringView T, double &Value)
{
    std::string A;
    A.reserve(size_t(T.size()));
    qsizetype I = 0;
    const qsizetype N = T.size();
    auto IsDigit = [&](qsizetype K) { return K < N && T[K] >= QLatin1Char('0') && T[K] <= QLatin1Char('9'); };
    bool Neg = false;
    if (I < N && (T[I] == QLatin1Char('+') || T[I] == QLatin1Char('-'))) {
        Neg = T[I] == QLatin1Char('-');
        if (Neg)
            A += '-';
        ++I;
    }
    // Decimal order of the first non-zero digit (0 for units, -1 for tenths),
    // needed to tell an underflow from an overflow below.
    int Digits = 0;
    long long Order = 0;
    bool NonZero = false;
    while (IsDigit(I)) {
        if (NonZero)
            ++Order;
        else if (T[I] != QLatin1Char('0'))
            NonZero = true;
        A += char(T[I].unicode());
        ++I;
        ++Digits;
    }
    if (I < N && T[I] == QLatin1Char('.')) {
        A += '.';
        ++I;
        while (IsDigit(I)) {
            if (!NonZero) {
                --Order;
                NonZero = T[I] != QLatin1Char('0');
            }
            A += char(T[I].unicode());
            ++I;
            ++Digits;
        }
    }
    if (Digits == 0)
        return false;
    long long Exp = 0;
    if (I < N && (T[I] == QLatin1Char('e') || T[I] == QLatin1Char('E'))) {
        A += 'e';
        ++I;
        bool ExpNeg = false;
        if (I < N && (T[I] == QLatin1Char('+') || T[I] == QLatin1Char('-'))) {
            ExpNeg = T[I] == QLatin1Char('-');
            A += char(T[I].unicode());
            ++I;
        }
        if (!IsDigit(I))
            return false;
        while (IsDigit(I)) {
            if (Exp < 1000000000LL)
                Exp = Exp * 10 + (T[I].unicode() - u'0');
            A += char(T[I].unicode());
            ++I;
        }
        if (ExpNeg)
            Exp = -Exp;
    }
    if (I != N)
        return false;
    double V = 0;
    const auto Res = std::from_chars(A.data(), A.data() + A.size(), V);
    if (Res.ec == std::errc::result_out_of_range) {
        // A value too small for a double still lies within its range and
        // reads as 0; only magnitudes beyond the largest double are refused.
        if (Order + Exp >= 0)
            return false;
        V = Neg ? -0.0 : 0.0;
    } else if (Res.ec != std::errc() || Res.ptr != A.data() + A.size() || !std::isfinite(V)) {
        return false;
    }
    Value = V;
    return true;
}

bool ParseNumDE(QStringView S, double &Value)
{
    Value = 0;
    const QString Trimmed = Trim(S);
    QString T;
    T.reserve(Trimmed.size());
    for (QChar C : Trimmed)
        if (C != QLatin1Char(' '))
            T += C;
    if (T.isEmpty())
        return false;
    if (T.contains(QLatin1Char(','))) {
        QString U;
        U.reserve(T.size());
        for (QChar C : T) {
            if (C == QLatin1Char('.'))
                continue;
            U += C == QLatin1Char(',') ? QLatin1Char('.') : C;
        }
        T = U;
    }
    return InvariantToDouble(T, Value);
}

bool ParseNumInv(QStringView S, double &Value)
{
    Value = 0;
    const QString T = Trim(S);
    if (T.isEmpty())
        return false;
    return InvariantToDouble(T, Value);
}

QString PhaseText(QStringView DP)
{
    // Plain integer (sign, digits, leading zeros); anything else reads as 0.
    const QString T = Trim(DP);
    qsizetype I = 0;
    bool Neg = false;
    if (I < T.size() && (T[I] == QLatin1Char('+') || T[I] == QLatin1Char('-')))
        Neg = T[I++] == QLatin1Char('-');
    long long N = 0;
    bool Ok = I < T.size();
    for (; I < T.size() && Ok; ++I) {
        const char16_t C = T[I].unicode();
        if (C < u'0' || C > u'9' || N > 1000000000LL)
            Ok = false;
        else
            N = N * 10 + (C - u'0');
    }
    if (!Ok || Neg)
        N = 0;
    switch (N) {
    case 81: return QStringLiteral("Leistungsbeschreibung");
    case 82: return QStringLiteral("Kostenanschlag");
    case 83: return QStringLiteral("Angebotsaufforderung");
    case 84: return QStringLiteral("Angebotsabgabe");
    case 85: return QStringLiteral("Nebenangebot");
    case 86: return QStringLiteral("Auftragserteilung");
    default: return QStringLiteral("Leistungsverzeichnis");
    }
}
