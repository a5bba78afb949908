#include "GaebRtf.h"

#include "GaebCodepage.h"
#include "GaebText.h"

#include <QHash>
#include <QSet>

#include <climits>

// ---------------------------------------------------------------------------
// Plain text and character references

TRichText PlainToParas(const QString &S)
{
    TRichBuilder B;
    const qsizetype N = S.size();
    qsizetype Start = 0;
    auto AddLine = [&](qsizetype From, qsizetype To) {
        B.AddText(TrimRight(QStringView(S).mid(From, To - From)), {});
        B.EndPara();
    };
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = S[I];
        if (C == QLatin1Char('\r') || C == QLatin1Char('\n')) {
            AddLine(Start, I);
            if (C == QLatin1Char('\r') && I + 1 < N && S[I + 1] == QLatin1Char('\n'))
                ++I;
            Start = I + 1;
        }
    }
    AddLine(Start, N);
    return B.Build();
}

namespace {

bool IsAsciiDigit(QChar C) { return C >= QLatin1Char('0') && C <= QLatin1Char('9'); }

int HexDigit(QChar C)
{
    const char16_t U = C.unicode();
    if (U >= u'0' && U <= u'9')
        return U - u'0';
    if (U >= u'a' && U <= u'f')
        return U - u'a' + 10;
    if (U >= u'A' && U <= u'F')
        return U - u'A' + 10;
    return -1;
}

// Plain digits in base 10 or 16; -1 when empty or not all digits. Values
// above 0xFFFF are reported as 0x10000 (they are rejected anyway).
long ReadNumber(QStringView S, int Base)
{
    if (S.isEmpty())
        return -1;
    long V = 0;
    for (QChar C : S) {
        const int D = Base == 16 ? HexDigit(C) : (IsAsciiDigit(C) ? C.unicode() - u'0' : -1);
        if (D < 0)
            return -1;
        V = V * Base + D;
        if (V > 0xFFFF)
            V = 0x10000;
    }
    return V;
}

long EntityValue(QStringView Name)
{
    if (Name.size() >= 2 && Name[0] == QLatin1Char('#') && (Name[1] == QLatin1Char('x') || Name[1] == QLatin1Char('X')))
        return ReadNumber(Name.mid(2), 16);
    if (!Name.isEmpty() && Name[0] == QLatin1Char('#'))
        return ReadNumber(Name.mid(1), 10);
    static const struct { const char16_t *Name; long Value; } Named[] = {
        {u"amp", 38}, {u"lt", 60}, {u"gt", 62}, {u"quot", 34}, {u"apos", 39}, {u"nbsp", 160},
    };
    for (const auto &E : Named)
        if (SameTextAscii(Name, QStringView(E.Name)))
            return E.Value;
    return -1;
}

} // namespace

QString DecodeEntities(const QString &S)
{
    if (!S.contains(QLatin1Char('&')))
        return S;
    const qsizetype N = S.size();
    QString R;
    R.reserve(N);
    qsizetype I = 0;
    while (I < N) {
        const QChar C = S[I];
        if (C != QLatin1Char('&')) {
            R += C;
            ++I;
            continue;
        }
        // The name runs up to ";", "&" or a blank; at most 10 characters.
        qsizetype J = I + 1;
        while (J < N && J - (I + 1) <= 10 && S[J] != QLatin1Char(';') && S[J] != QLatin1Char('&') && S[J] != QLatin1Char(' '))
            ++J;
        if (J < N && S[J] == QLatin1Char(';') && J - (I + 1) <= 10) {
            const long V = EntityValue(QStringView(S).mid(I + 1, J - (I + 1)));
            if (V >= 1 && V <= 0xFFFF) {
                R += QChar(char16_t(V));
                I = J + 1;
                continue;
            }
        }
        R += C;
        ++I;
    }
    return R;
}

TRichText TextToParas(const QString &S)
{
    const QString T = TrimLeft(S);
    if (StartsWithAscii(T, u"{\\rtf"))
        return RtfToParas(T);
    return PlainToParas(DecodeEntities(S));
}

TRichText RtfToParas(const QString &S)
{
    TRtfParser P;
    return P.Parse(S);
}

// ---------------------------------------------------------------------------
// RTF

namespace {

bool IsSkipDestination(QStringView Word)
{
    static const QSet<QString> Names = [] {
        const char16_t *List[] = {
            u"fonttbl", u"colortbl", u"stylesheet", u"info", u"listtable", u"listoverridetable",
            u"revtbl", u"rsidtbl", u"generator", u"xmlnstbl", u"themedata", u"colorschememapping",
            u"latentstyles", u"datastore", u"header", u"footer", u"headerl", u"headerr", u"headerf",
            u"footerl", u"footerr", u"footerf", u"fldinst", u"objdata", u"nonshppict", u"pn",
            u"pntxta", u"pntxtb", u"footnote", u"annotation", u"atnid", u"atnauthor", u"bkmkstart",
            u"bkmkend", u"filetbl", u"mmathpr", u"pgdsctbl", u"wgrffmtfilter", u"fchars", u"lchars",
            u"shpinst", u"template", u"expandedcolortbl", u"userprops", u"docvar", u"private",
            u"blipuid", u"title", u"author", u"operator", u"subject", u"keywords", u"comment",
            u"doccomm",
        };
        QSet<QString> S;
        for (const char16_t *N : List)
            S.insert(QString::fromUtf16(N));
        return S;
    }();
    if (Word.size() > 20)
        return false;
    return Names.contains(AsciiLower(Word));
}

bool ParamOn(bool HasParam, int Param) { return !HasParam || Param != 0; }

// The table of one code page is a pure function of its number: build it once.
const std::array<QChar, 256> &AnsiTable(int CodePage)
{
    thread_local QHash<int, std::array<QChar, 256>> Cache;
    auto It = Cache.constFind(CodePage);
    if (It != Cache.constEnd())
        return *It;
    if (Cache.size() >= 64) // a text naming many code pages cannot grow it without end
        Cache.clear();
    std::array<QChar, 256> Map;
    for (int B = 0; B < 256; ++B) {
        const QString S = DecodeCodepage(QByteArray(1, char(B)), CodePage);
        Map[size_t(B)] = S.isEmpty() ? Cp1252ToChar(static_cast<unsigned char>(B)) : S[0];
    }
    return *Cache.insert(CodePage, Map);
}

} // namespace

TRtfParser::TRtfParser()
{
    FAnsiMap = AnsiTable(1252);
}

TRtfParser::~TRtfParser() = default;

TRichText TRtfParser::Parse(const QString &ARtf)
{
    FS = ARtf;
    FLen = FS.size();
    FP = 0;
    FDepth = 0;
    FPendingSkip = 0;
    FSt = TRtfState();
    FStack.clear();
    FB = std::make_unique<TRichBuilder>();
    FPictKind = ikNone;
    FPictBytes.clear();
    FPictDigits = 0;

    while (FP < FLen) {
        const QChar C = FS[FP];
        switch (C.unicode()) {
        case u'\0':
        case u'\n':
        case u'\r':
            ++FP;
            break;
        case u'\\':
            ParseControl();
            break;
        case u'{':
            FStack.push_back(FSt);
            ++FDepth;
            ++FP;
            break;
        case u'}':
            if (FSt.Dest == dPict && FDepth == FPictDepth)
                FinishPict();
            if (!FStack.empty()) {
                FSt = FStack.back();
                FStack.pop_back();
            }
            --FDepth;
            ++FP;
            break;
        default:
            HandleChar(C);
            ++FP;
            break;
        }
    }
    // A picture group still open here is dropped.
    TRichText R = FB->Build();
    FB.reset();
    FS.clear();
    FStack.clear();
    FPictBytes.clear();
    FPictDigits = 0;
    return R;
}

void TRtfParser::ParseControl()
{
    ++FP;
    if (FP >= FLen)
        return;
    const QChar C = FS[FP];
    const char16_t U = C.unicode();
    if ((U >= u'a' && U <= u'z') || (U >= u'A' && U <= u'Z')) {
        const qsizetype Start = FP;
        while (FP < FLen) {
            const char16_t L = FS[FP].unicode();
            if (!((L >= u'a' && L <= u'z') || (L >= u'A' && L <= u'Z')))
                break;
            ++FP;
        }
        const QStringView Word = QStringView(FS).mid(Start, FP - Start);
        bool HasParam = false;
        bool Neg = false;
        long long Param = 0;
        if (FP < FLen && FS[FP] == QLatin1Char('-') && FP + 1 < FLen && IsAsciiDigit(FS[FP + 1])) {
            Neg = true;
            ++FP;
        }
        while (FP < FLen && IsAsciiDigit(FS[FP])) {
            HasParam = true;
            // Saturate: digits beyond 32 bits never wrap around.
            if (Param <= INT_MAX)
                Param = Param * 10 + (FS[FP].unicode() - u'0');
            ++FP;
        }
        if (Neg)
            Param = -Param;
        if (Param > INT_MAX)
            Param = INT_MAX;
        if (Param < INT_MIN)
            Param = INT_MIN;
        if (FP < FLen && FS[FP] == QLatin1Char(' '))
            ++FP;
        HandleWord(Word, HasParam, int(Param));
        return;
    }

    // Control symbol
    ++FP;
    switch (U) {
    case u'\r':
    case u'\n':
        HandleWord(u"par", false, 0);
        break;
    case u'\'': {
        if (FLen - FP < 2)
            return;
        const int Hi = HexDigit(FS[FP]);
        const int Lo = HexDigit(FS[FP + 1]);
        FP += 2;
        const int B = (Hi < 0 || Lo < 0) ? 63 : Hi * 16 + Lo;
        HandleChar(FAnsiMap[size_t(B)]);
        break;
    }
    case u'*':
        FSt.Dest = dSkip;
        break;
    case u'\\':
    case u'{':
    case u'}':
        HandleChar(C);
        break;
    case u'_':
        HandleChar(QLatin1Char('-'));
        break;
    case u'~':
        HandleChar(QChar(0x00A0));
        break;
    default:
        break;
    }
}

void TRtfParser::SkipBinary(int Param)
{
    // Never backwards, never past the end (also for absurd parameters).
    const long long Target = static_cast<long long>(FP) + (Param > 0 ? Param : 0);
    FP = Target > FLen ? FLen : static_cast<qsizetype>(Target);
}

void TRtfParser::HandleWord(QStringView Word, bool HasParam, int Param)
{
    auto Is = [&](const char16_t *W) { return Word == QStringView(W); };

    if (FSt.Dest == dSkip) {
        if (Is(u"bin"))
            SkipBinary(Param);
        return;
    }
    if (FSt.Dest == dPict) {
        if (Is(u"pngblip"))
            FPictKind = ikPng;
        else if (Is(u"jpegblip"))
            FPictKind = ikJpeg;
        else if (Is(u"picwgoal"))
            FPicWGoal = Param;
        else if (Is(u"pichgoal"))
            FPicHGoal = Param;
        else if (Is(u"picscalex"))
            FScaleX = Param;
        else if (Is(u"picscaley"))
            FScaleY = Param;
        else if (Is(u"bin"))
            SkipBinary(Param);
        return;
    }

    // dNormal and dPnText
    if (IsSkipDestination(Word)) {
        FSt.Dest = dSkip;
    } else if (Is(u"pict")) {
        FSt.Dest = dPict;
        FPictDepth = FDepth;
        FPictKind = ikNone;
        FPictBytes.clear();
        FPictDigits = 0;
        FPicWGoal = FPicHGoal = 0;
        FScaleX = FScaleY = 100;
    } else if (Is(u"pntext") || Is(u"listtext")) {
        FSt.Dest = dPnText;
    } else if (Is(u"ansicpg")) {
        SetAnsiCodepage(Param);
    } else if (Is(u"par") || Is(u"line") || Is(u"sect") || Is(u"page") || Is(u"row")) {
        FB->EndPara();
    } else if (Is(u"tab") || Is(u"cell") || Is(u"nestcell")) {
        HandleChar(QLatin1Char('\t'));
    } else if (Is(u"b")) {
        FSt.Style.Set(rsBold, ParamOn(HasParam, Param));
    } else if (Is(u"i")) {
        FSt.Style.Set(rsItalic, ParamOn(HasParam, Param));
    } else if (Is(u"ul") || Is(u"ulw") || Is(u"uld") || Is(u"uldb")) {
        FSt.Style.Set(rsUnderline, ParamOn(HasParam, Param));
    } else if (Is(u"ulnone")) {
        FSt.Style.Exclude(rsUnderline);
    } else if (Is(u"plain")) {
        FSt.Style = TRunStyle();
        FSt.Hidden = false;
    } else if (Is(u"v")) {
        FSt.Hidden = ParamOn(HasParam, Param);
    } else if (Is(u"u")) {
        long long N = Param;
        if (N < 0)
            N += 65536;
        HandleChar(QChar(char16_t(((N % 65536) + 65536) % 65536)));
        FPendingSkip = FSt.UcSkip;
    } else if (Is(u"uc")) {
        FSt.UcSkip = Param;
    } else if (Is(u"bullet")) {
        HandleChar(QChar(0x2022));
    } else if (Is(u"endash")) {
        HandleChar(QChar(0x2013));
    } else if (Is(u"emdash")) {
        HandleChar(QChar(0x2014));
    } else if (Is(u"lquote")) {
        HandleChar(QChar(0x2018));
    } else if (Is(u"rquote")) {
        HandleChar(QChar(0x2019));
    } else if (Is(u"ldblquote")) {
        HandleChar(QChar(0x201C));
    } else if (Is(u"rdblquote")) {
        HandleChar(QChar(0x201D));
    } else if (Is(u"enspace") || Is(u"emspace") || Is(u"qmspace")) {
        HandleChar(QLatin1Char(' '));
    }
}

void TRtfParser::HandleChar(QChar C)
{
    if (FPendingSkip > 0) {
        --FPendingSkip;
        return;
    }
    switch (FSt.Dest) {
    case dNormal:
        if (!FSt.Hidden)
            FB->AddText(C, FSt.Style);
        break;
    case dSkip:
        break;
    case dPict: {
        const int D = HexDigit(C);
        if (D < 0)
            break;
        if (FPictDigits % 2 == 0)
            FPictBytes.append(char(D << 4));
        else
            FPictBytes.back() = char(static_cast<unsigned char>(FPictBytes.back()) | D);
        ++FPictDigits;
        break;
    }
    case dPnText: {
        const char16_t U = C.unicode();
        if (U == 0x00B7 || U == 0x00A7 || U == 0x00D8 || U == 0x00FC)
            C = QChar(0x2022);
        else if (U == u'\t')
            C = QLatin1Char(' ');
        FB->AddText(C, FSt.Style);
        break;
    }
    }
}

void TRtfParser::SetAnsiCodepage(int CodePage)
{
    FAnsiMap = AnsiTable(CodePage);
}

void TRtfParser::FinishPict()
{
    if (FPictKind != ikNone && FPictDigits >= 2) {
        QByteArray Data = FPictBytes;
        if (FPictDigits % 2 != 0)
            Data.chop(1); // an odd last digit is ignored
        float W = 0, H = 0;
        if (FPicWGoal > 0 && FPicHGoal > 0) {
            W = static_cast<float>(static_cast<long double>(FPicWGoal) / 20 * FScaleX / 100);
            H = static_cast<float>(static_cast<long double>(FPicHGoal) / 20 * FScaleY / 100);
        }
        FB->AddImage(FPictKind, Data, W, H);
    }
    FPictBytes.clear();
    FPictDigits = 0;
    FPictKind = ikNone;
}
