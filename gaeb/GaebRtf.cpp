/*
 * Turns GAEB text values into paragraph lists: plain text is split at line ends after its
 * character references are decoded, and RTF goes through TRtfParser. The parser walks the string
 * once with a position FP: backslashes go through ParseControl into HandleWord, single characters
 * into HandleChar, which routes them by the current destination. Group state is pushed on "{" and
 * restored on "}". Text collects in FText under one style and is flushed to a TRichBuilder as a
 * run when the style changes, a paragraph ends, an image is added or parsing ends; hex digits of a
 * \pict group become an image when that group closes.
 */
#include "GaebRtf.h"

#include "GaebCodepage.h"
#include "GaebText.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <climits>
#include <initializer_list>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // CR LF counts as one line end, and a lone CR or LF as one each: "a\r\nb\n" gives the
    // paragraphs "a", "b" and an empty last one.
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = S[I];
        if (C == QLatin1Char('\r') || C == QLatin1Char('\n')) {
            AddLine(Start, I);
            if (C == QLatin1Char('\r') && I + 1 < N && S[I + 1] == QLatin1Char('\n'))
                ++I;
            Start = I + 1;
        }
    }
    // The last line is added even when empty, so an empty S still gives one empty paragraph.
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
// beyond the last code point are reported as 0x110000 (they are rejected anyway).
long ReadNumber(QStringView S, int Base)
{
    if (S.isEmpty())
        return -1;
    long V = 0;
    for (QChar C : S) {
        const int D = Base == 16 ? HexDigit(C) : (IsAsciiDigit(C) ? C.unicode() - u'0' : -1);
        if (D < 0)
            return -1;
        // Once V passes 0x10FFFF it is set to 0x110000, and every further digit lands above the
        // limit again, so long digit strings never overflow V.
        V = V * Base + D;
        if (V > 0x10FFFF)
            V = 0x110000;
    }
    return V;
}

long EntityValue(QStringView Name)
{
    // "#x41" and "#X41" read as hex (65), "#65" as decimal. "#x" alone reaches ReadNumber empty
    // and gives -1.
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
    // Without any "&" the string is returned as it is, with no character-by-character copy.
    qsizetype I = S.indexOf(QLatin1Char('&'));
    if (I < 0)
        return S;
    const QStringView V(S);
    const qsizetype N = V.size();
    QString R;
    R.reserve(N);
    R.append(V.left(I));
    // I is at an "&"; the text up to the next one is copied in one piece.
    while (I < N) {
        // The name runs up to ";", "&" or a blank; at most 10 characters.
        qsizetype J = I + 1;
        // The scan stops after at most 11 name characters; the check below accepts only names of
        // up to 10 that end in ";".
        while (J < N && J - (I + 1) <= 10 && V[J] != QLatin1Char(';') && V[J] != QLatin1Char('&') && V[J] != QLatin1Char(' '))
            ++J;
        qsizetype From = I + 1;
        // Example "&amp;x": the name "amp" gives 38, so "&" is appended, From moves past the ";",
        // and "x" is copied after it.
        if (J < N && V[J] == QLatin1Char(';') && J - (I + 1) <= 10) {
            const long Value = EntityValue(V.mid(I + 1, J - (I + 1)));
            // Values 1 to 0xFFFF become one code unit. 0, -1 (not a number or unknown name) and
            // the 0x110000 clamp fall through to the else branch.
            if (Value >= 1 && Value <= 0xFFFF) {
                // a surrogate half alone stays the one code unit it names
                R += QChar(char16_t(Value));
                From = J + 1;
            } else if (Value > 0xFFFF && Value <= 0x10FFFF) {
                R += QChar(QChar::highSurrogate(char32_t(Value)));
                R += QChar(QChar::lowSurrogate(char32_t(Value)));
                From = J + 1;
            } else {
                // A reference that fails keeps its "&", and since From stays at I+1 the name and
                // ";" are copied as plain text, so "&#0;" stays as written.
                R += QLatin1Char('&');
            }
        } else {
            R += QLatin1Char('&');
        }
        // The search starts at From, so in "&&amp;" the first "&" (whose name is empty) is kept
        // and the second is decoded on the next pass.
        qsizetype Next = V.indexOf(QLatin1Char('&'), From);
        if (Next < 0)
            Next = N;
        R.append(V.mid(From, Next - From));
        I = Next;
    }
    return R;
}

qsizetype RtfStart(QStringView S)
{
    qsizetype B = 0;
    while (B < S.size() && IsCtlOrBlank(S[B]))
        ++B;
    // Leading control characters and blanks are skipped; the returned offset lets the caller parse
    // from "{\rtf" on without copying.
    return StartsWithAscii(S.mid(B), u"{\\rtf") ? B : -1;
}

TRichText TextToParas(const QString &S)
{
    // Looked at in place: a long text is not copied to skip its lead.
    const qsizetype B = RtfStart(S);
    if (B >= 0) {
        TRtfParser P;
        return P.Parse(QStringView(S).mid(B));
    }
    // Only plain text has its character references decoded; an RTF text keeps its own escapes.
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

// Control words by their first letter (a to z), each bucket in list order;
// a lookup compares the few words of one bucket, without an allocation.
template <typename T>
class TWordTable
{
public:
    TWordTable(std::initializer_list<std::pair<std::u16string_view, T>> Words)
    {
        // Every listed word must start with a lowercase a..z, since its first character picks the
        // bucket.
        for (const auto &W : Words)
            FBuckets[size_t(W.first[0] - u'a')].push_back(W);
    }
    // Word as it stands (no case folding); null when it is not listed.
    const T *Find(const char16_t *Word, size_t Size) const
    {
        // Case counts here: "Par" has no bucket and misses at once, while "par" is compared only
        // with the words beginning with "p".
        if (Size == 0 || Word[0] < u'a' || Word[0] > u'z')
            return nullptr;
        for (const auto &E : FBuckets[size_t(Word[0] - u'a')])
            if (E.first.size() == Size && std::equal(Word, Word + Size, E.first.data()))
                return &E.second;
        return nullptr;
    }

private:
    std::array<std::vector<std::pair<std::u16string_view, T>>, 26> FBuckets;
};

bool IsSkipDestination(QStringView Word)
{
    static const TWordTable<bool> Names = {
        {u"fonttbl", true}, {u"colortbl", true}, {u"stylesheet", true}, {u"info", true},
        {u"listtable", true}, {u"listoverridetable", true}, {u"revtbl", true}, {u"rsidtbl", true},
        {u"generator", true}, {u"xmlnstbl", true}, {u"themedata", true}, {u"colorschememapping", true},
        {u"latentstyles", true}, {u"datastore", true}, {u"header", true}, {u"footer", true},
        {u"headerl", true}, {u"headerr", true}, {u"headerf", true}, {u"footerl", true},
        {u"footerr", true}, {u"footerf", true}, {u"fldinst", true}, {u"objdata", true},
        {u"nonshppict", true}, {u"pn", true}, {u"pntxta", true}, {u"pntxtb", true},
        {u"footnote", true}, {u"annotation", true}, {u"atnid", true}, {u"atnauthor", true},
        {u"bkmkstart", true}, {u"bkmkend", true}, {u"filetbl", true}, {u"mmathpr", true},
        {u"pgdsctbl", true}, {u"wgrffmtfilter", true}, {u"fchars", true}, {u"lchars", true},
        {u"shpinst", true}, {u"template", true}, {u"expandedcolortbl", true}, {u"userprops", true},
        {u"docvar", true}, {u"private", true}, {u"blipuid", true}, {u"title", true},
        {u"author", true}, {u"operator", true}, {u"subject", true}, {u"keywords", true},
        {u"comment", true}, {u"doccomm", true},
    };
    // Matched ignoring the case of A..Z.
    constexpr qsizetype MaxLen = 20;
    // No listed name is longer than MaxLen, so a longer word misses without being copied, and a
    // shorter one always fits Lower.
    if (Word.size() > MaxLen)
        return false;
    // The lowercased copy lives on the stack, so a lookup allocates nothing.
    char16_t Lower[MaxLen];
    for (qsizetype I = 0; I < Word.size(); ++I)
        Lower[I] = AsciiLower(Word[I]).unicode();
    return Names.Find(Lower, size_t(Word.size())) != nullptr;
}

// A toggle word turns on with no parameter or any nonzero one: \b and \b1 set bold, and \b0 clears
// it.
bool ParamOn(bool HasParam, int Param) { return !HasParam || Param != 0; }

// The table of one code page is a pure function of its number: build it once.
const std::array<QChar, 256> &AnsiTable(int CodePage)
{
    // Each thread has its own cache, so the tables are shared without locking.
    thread_local QHash<int, std::array<QChar, 256>> Cache;
    auto It = Cache.constFind(CodePage);
    if (It != Cache.constEnd())
        return *It;
    if (Cache.size() >= 64) // a text naming many code pages cannot grow it without end
        Cache.clear();
    std::array<QChar, 256> Map;
    for (int B = 0; B < 256; ++B) {
        const QString S = DecodeCodepage(QByteArray(1, char(B)), CodePage);
        // A byte that the code page gives no character for takes its Windows-1252 character, so
        // all 256 entries hold a character.
        Map[size_t(B)] = S.isEmpty() ? Cp1252ToChar(static_cast<unsigned char>(B)) : S[0];
    }
    return *Cache.insert(CodePage, Map);
}

} // namespace

TRtfParser::TRtfParser()
{
    // Until \ansicpg names another code page, \'hh escapes read as Windows-1252.
    FAnsiMap = AnsiTable(1252);
}

TRtfParser::~TRtfParser() = default;

TRichText TRtfParser::Parse(const QString &ARtf)
{
    return Parse(QStringView(ARtf));
}

namespace {

// Characters the main loop of the parser acts on; all others are text.
constexpr struct TRtfSpecials
{
    // These six are exactly the characters that Parse's switch handles itself; any code unit of
    // 128 or above is always text.
    bool Map[128] = {};
    constexpr TRtfSpecials()
    {
        for (const char C : {'\0', '\n', '\r', '\\', '{', '}'})
            Map[int(C)] = true;
    }
} RtfSpecials;

bool IsRtfSpecial(QChar C) { return C.unicode() < 128 && RtfSpecials.Map[C.unicode()]; }

// Index of the first special character in S from From on, else its size.
qsizetype FindRtfSpecial(QStringView S, qsizetype From)
{
    const qsizetype N = S.size();
#if defined(__SSE2__)
    const char16_t *D = S.utf16();
    const __m128i Nul = _mm_setzero_si128(), Lf = _mm_set1_epi16(u'\n'), Cr = _mm_set1_epi16(u'\r'),
                  Bs = _mm_set1_epi16(u'\\'), Open = _mm_set1_epi16(u'{'), Close = _mm_set1_epi16(u'}');
    // Eight UTF-16 units per step. Each compare sets a matching unit to all ones, and the byte
    // mask has two bits per unit, so the lowest set bit halved is the unit's offset: a "{" as the
    // fourth unit sets bits 6 and 7, giving From + 3.
    for (; N - From >= 8; From += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(D + From));
        const __m128i Hit = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, Nul), _mm_cmpeq_epi16(V, Lf)),
                                                      _mm_or_si128(_mm_cmpeq_epi16(V, Cr), _mm_cmpeq_epi16(V, Bs))),
                                         _mm_or_si128(_mm_cmpeq_epi16(V, Open), _mm_cmpeq_epi16(V, Close)));
        const int M = _mm_movemask_epi8(Hit);
        if (M != 0)
            return From + std::countr_zero(unsigned(M)) / 2;
    }
#endif
    // This loop handles the last units that do not fill a block of eight, or the whole text
    // without SSE2.
    while (From < N && !IsRtfSpecial(S[From]))
        ++From;
    return From;
}

} // namespace

TRichText TRtfParser::Parse(QStringView ARtf)
{
    // All state is reset, so one parser can parse several texts in turn. FS only views ARtf, so
    // ARtf must stay alive during the call.
    FS = ARtf;
    FLen = FS.size();
    FP = 0;
    FDepth = 0;
    FPendingSkip = 0;
    FSt = TRtfState();
    FStack.clear();
    FB = std::make_unique<TRichBuilder>();
    FText.clear();
    FTextStyle = TRunStyle();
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
            // FPictDepth is the depth recorded at \pict, and FDepth still has that value at the
            // group's own "}" before it is decremented. So only that brace finishes the picture.
            if (FSt.Dest == dPict && FDepth == FPictDepth)
                FinishPict();
            // An unmatched "}" restores nothing and leaves the current state in force.
            if (!FStack.empty()) {
                FSt = FStack.back();
                FStack.pop_back();
            }
            --FDepth;
            ++FP;
            break;
        default:
            if (FPendingSkip == 0 && (FSt.Dest == dNormal || FSt.Dest == dSkip)) {
                // A stretch of plain text in one piece.
                const qsizetype E = FindRtfSpecial(FS, FP + 1);
                if (FSt.Dest == dNormal && !FSt.Hidden)
                    AddText(FS.mid(FP, E - FP), FSt.Style);
                FP = E;
                break;
            }
            HandleChar(C);
            ++FP;
            break;
        }
    }
    // A picture group still open here is dropped.
    FlushText();
    // Build hands out the paragraphs; the builder and the view are then dropped, so nothing refers
    // to ARtf after the return.
    TRichText R = FB->Build();
    FB.reset();
    FS = QStringView();
    FText.clear();
    FStack.clear();
    FPictBytes.clear();
    FPictDigits = 0;
    return R;
}

void TRtfParser::ParseControl()
{
    // FP moves past the backslash; a backslash at the very end of the text is ignored.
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
        // A "-" belongs to the parameter only when a digit follows: "\li-5" gives -5, but in
        // "\b-x" the "-" stays text.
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
        // A single blank after a control word only delimits it and is consumed, not added as text.
        if (FP < FLen && FS[FP] == QLatin1Char(' '))
            ++FP;
        HandleWord(Word, HasParam, int(Param));
        return;
    }

    // Control symbol
    ++FP;
    switch (U) {
    // A backslash followed by a line end is a paragraph break, handled as \par.
    case u'\r':
    case u'\n':
        HandleWord(u"par", false, 0);
        break;
    case u'\'': {
        // With fewer than two characters left, the escape is dropped and whatever remains is read
        // as text.
        if (FLen - FP < 2)
            return;
        const int Hi = HexDigit(FS[FP]);
        const int Lo = HexDigit(FS[FP + 1]);
        FP += 2;
        // A pair that is not hex becomes byte 63, the ASCII question mark, and goes through the
        // code-page table like any other byte.
        const int B = (Hi < 0 || Lo < 0) ? 63 : Hi * 16 + Lo;
        HandleChar(FAnsiMap[size_t(B)]);
        break;
    }
    // \* marks the rest of the group as skipped, so a destination like {\*\foo ...} is dropped
    // together with its content.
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
    // \binN is followed by N raw characters that must not be parsed; FP jumps over them.
    FP = Target > FLen ? FLen : static_cast<qsizetype>(Target);
}

namespace {

enum TRtfWord {
    rwOther, rwBin, rwPngBlip, rwJpegBlip, rwPicWGoal, rwPicHGoal, rwPicScaleX, rwPicScaleY,
    rwPict, rwPnText, rwAnsiCpg, rwPar, rwTab, rwBold, rwItalic, rwUnderline, rwUlNone, rwPlain,
    rwHidden, rwU, rwUc, rwBullet, rwEnDash, rwEmDash, rwLQuote, rwRQuote, rwLDblQuote,
    rwRDblQuote, rwSpace,
};

// The control words acted on, matched exactly (case counts). None of them
// is a skipped destination, so the two lookups never compete.
TRtfWord KnownWord(QStringView Word)
{
    static const TWordTable<TRtfWord> Table = {
        {u"bin", rwBin}, {u"pngblip", rwPngBlip}, {u"jpegblip", rwJpegBlip},
        {u"picwgoal", rwPicWGoal}, {u"pichgoal", rwPicHGoal}, {u"picscalex", rwPicScaleX},
        {u"picscaley", rwPicScaleY}, {u"pict", rwPict}, {u"pntext", rwPnText},
        {u"listtext", rwPnText}, {u"ansicpg", rwAnsiCpg}, {u"par", rwPar}, {u"line", rwPar},
        {u"sect", rwPar}, {u"page", rwPar}, {u"row", rwPar}, {u"tab", rwTab}, {u"cell", rwTab},
        {u"nestcell", rwTab}, {u"b", rwBold}, {u"i", rwItalic}, {u"ul", rwUnderline},
        {u"ulw", rwUnderline}, {u"uld", rwUnderline}, {u"uldb", rwUnderline},
        {u"ulnone", rwUlNone}, {u"plain", rwPlain}, {u"v", rwHidden}, {u"u", rwU},
        {u"uc", rwUc}, {u"bullet", rwBullet}, {u"endash", rwEnDash}, {u"emdash", rwEmDash},
        {u"lquote", rwLQuote}, {u"rquote", rwRQuote}, {u"ldblquote", rwLDblQuote},
        {u"rdblquote", rwRDblQuote}, {u"enspace", rwSpace}, {u"emspace", rwSpace},
        {u"qmspace", rwSpace},
    };
    const TRtfWord *W = Table.Find(Word.utf16(), size_t(Word.size()));
    return W ? *W : rwOther;
}

} // namespace

void TRtfParser::HandleWord(QStringView Word, bool HasParam, int Param)
{
    // In a skipped group only \bin is honoured, because its raw data could hold braces that would
    // otherwise unbalance the group nesting.
    if (FSt.Dest == dSkip) {
        if (Word == QStringView(u"bin", 3))
            SkipBinary(Param);
        return;
    }
    const TRtfWord W = KnownWord(Word);
    // In a picture only the kind, size and scale words count. A picture whose kind is neither
    // \pngblip nor \jpegblip keeps ikNone and is dropped by FinishPict.
    if (FSt.Dest == dPict) {
        switch (W) {
        case rwPngBlip: FPictKind = ikPng; break;
        case rwJpegBlip: FPictKind = ikJpeg; break;
        case rwPicWGoal: FPicWGoal = Param; break;
        case rwPicHGoal: FPicHGoal = Param; break;
        case rwPicScaleX: FScaleX = Param; break;
        case rwPicScaleY: FScaleY = Param; break;
        case rwBin: SkipBinary(Param); break;
        default: break;
        }
        return;
    }

    // dNormal and dPnText
    switch (W) {
    // An unknown word switches to dSkip only when it names a skipped destination; any other
    // unknown word is ignored.
    case rwOther:
        if (IsSkipDestination(Word))
            FSt.Dest = dSkip;
        break;
    case rwPict:
        // The picture's fields are reset at \pict, and the depth is recorded so that only this
        // group's closing brace finishes the picture.
        FSt.Dest = dPict;
        FPictDepth = FDepth;
        FPictKind = ikNone;
        FPictBytes.clear();
        FPictDigits = 0;
        FPicWGoal = FPicHGoal = 0;
        FScaleX = FScaleY = 100;
        break;
    case rwPnText: FSt.Dest = dPnText; break;
    case rwAnsiCpg: SetAnsiCodepage(Param); break;
    case rwPar:
        // The pending text is flushed first, so its run ends in the paragraph it belongs to.
        FlushText();
        FB->EndPara();
        break;
    case rwTab: HandleChar(QLatin1Char('\t')); break;
    case rwBold: FSt.Style.Set(rsBold, ParamOn(HasParam, Param)); break;
    case rwItalic: FSt.Style.Set(rsItalic, ParamOn(HasParam, Param)); break;
    case rwUnderline: FSt.Style.Set(rsUnderline, ParamOn(HasParam, Param)); break;
    case rwUlNone: FSt.Style.Exclude(rsUnderline); break;
    case rwPlain:
        FSt.Style = TRunStyle();
        FSt.Hidden = false;
        break;
    case rwHidden: FSt.Hidden = ParamOn(HasParam, Param); break;
    case rwU: {
        long long N = Param;
        if (N < 0)
            N += 65536;
        HandleChar(QChar(char16_t(((N % 65536) + 65536) % 65536)));
        // The next UcSkip characters are the fallback for readers without Unicode; HandleChar
        // drops them while FPendingSkip counts down.
        FPendingSkip = FSt.UcSkip;
        break;
    }
    case rwUc: FSt.UcSkip = Param; break;
    case rwBullet: HandleChar(QChar(0x2022)); break;
    case rwEnDash: HandleChar(QChar(0x2013)); break;
    case rwEmDash: HandleChar(QChar(0x2014)); break;
    case rwLQuote: HandleChar(QChar(0x2018)); break;
    case rwRQuote: HandleChar(QChar(0x2019)); break;
    case rwLDblQuote: HandleChar(QChar(0x201C)); break;
    case rwRDblQuote: HandleChar(QChar(0x201D)); break;
    case rwSpace: HandleChar(QLatin1Char(' ')); break;
    case rwBin:
    case rwPngBlip:
    case rwJpegBlip:
    case rwPicWGoal:
    case rwPicHGoal:
    case rwPicScaleX:
    case rwPicScaleY:
        break; // only inside a picture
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
            AddText(C, FSt.Style);
        break;
    case dSkip:
        break;
    case dPict: {
        const int D = HexDigit(C);
        if (D < 0)
            break;
        // Two hex digits make one byte: an even count starts a byte with the high nibble, and an
        // odd count adds the low one, so "8" then "9" give 0x89. Other characters, such as line
        // breaks, are ignored.
        if (FPictDigits % 2 == 0)
            FPictBytes.append(char(D << 4));
        else
            FPictBytes.back() = char(static_cast<unsigned char>(FPictBytes.back()) | D);
        ++FPictDigits;
        break;
    }
    case dPnText: {
        const char16_t U = C.unicode();
        // In list text these four characters become the bullet U+2022, and a tab becomes a blank.
        if (U == 0x00B7 || U == 0x00A7 || U == 0x00D8 || U == 0x00FC)
            C = QChar(0x2022);
        else if (U == u'\t')
            C = QLatin1Char(' ');
        AddText(C, FSt.Style);
        break;
    }
    }
}

void TRtfParser::AddText(QStringView S, TRunStyle Style)
{
    // A change of style ends the collected run; text of one style grows in FText without creating
    // a QString per character.
    if (!FText.empty() && !(FTextStyle == Style))
        FlushText();
    FTextStyle = Style;
    FText.append(S.utf16(), size_t(S.size()));
}

void TRtfParser::AddText(QChar C, TRunStyle Style)
{
    if (!FText.empty() && !(FTextStyle == Style))
        FlushText();
    FTextStyle = Style;
    FText.push_back(C.unicode());
}

void TRtfParser::FlushText()
{
    if (FText.empty())
        return;
    // An exact copy for the run; the buffer keeps its capacity for the next.
    FB->AddText(QString(reinterpret_cast<const QChar *>(FText.data()), qsizetype(FText.size())), FTextStyle);
    FText.clear();
}

void TRtfParser::SetAnsiCodepage(int CodePage)
{
    FAnsiMap = AnsiTable(CodePage);
}

void TRtfParser::FinishPict()
{
    // An image needs a known kind and at least one complete byte.
    if (FPictKind != ikNone && FPictDigits >= 2) {
        QByteArray Data = FPictBytes;
        if (FPictDigits % 2 != 0)
            Data.chop(1); // an odd last digit is ignored
        float W = 0, H = 0;
        if (FPicWGoal > 0 && FPicHGoal > 0) {
            // The goal sizes are in twips, so W and H are in points scaled by percent: 2880 twips
            // at scale 50 gives 2880 / 20 * 50 / 100 = 72. Both stay 0 when either goal is
            // missing.
            W = static_cast<float>(static_cast<long double>(FPicWGoal) / 20 * FScaleX / 100);
            H = static_cast<float>(static_cast<long double>(FPicHGoal) / 20 * FScaleY / 100);
        }
        // The text before the image is flushed first, so the image keeps its place among the runs.
        FlushText();
        FB->AddImage(FPictKind, Data, W, H);
    }
    // The picture state is cleared whether or not an image was added, ready for the next \pict.
    FPictBytes.clear();
    FPictDigits = 0;
    FPictKind = ikNone;
}
