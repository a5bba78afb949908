#include "GaebP2000.h"

#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebModel.h"
#include "GaebRtf.h"
#include "GaebText.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- TP2Node

TP2Node::TP2Node(const QString &AName, TP2Node *AParent) : Name(AName), Parent(AParent) {}

TP2Node::~TP2Node()
{
    // Detach the descendants into a work list and free them one by one, each
    // with an empty child list, so the stack depth stays constant.
    std::vector<std::unique_ptr<TP2Node>> pending = std::move(Children);
    Children.clear();
    while (!pending.empty()) {
        std::unique_ptr<TP2Node> n = std::move(pending.back());
        pending.pop_back();
        for (auto &c : n->Children)
            pending.push_back(std::move(c));
        n->Children.clear();
    }
}

QString TP2Node::Val(QStringView K) const
{
    for (const auto &kv : Keys)
        if (SameTextAscii(kv.first, K))
            return kv.second;
    return QString();
}

bool TP2Node::Has(QStringView K) const
{
    for (const auto &kv : Keys)
        if (SameTextAscii(kv.first, K))
            return true;
    return false;
}

TP2Node *TP2Node::Child(QStringView N) const
{
    for (const auto &c : Children)
        if (SameTextAscii(c->Name, N))
            return c.get();
    return nullptr;
}

TP2Node *P2Child(const TP2Node *Node, QStringView N) { return Node ? Node->Child(N) : nullptr; }

QString P2Val(const TP2Node *Node, QStringView K) { return Node ? Node->Val(K) : QString(); }

QStringView P2SectionTitleKey(const TP2Node &Section)
{
    if (Trim(Section.Val(u"Bez")).isEmpty() && !Trim(Section.Val(u"BezTx")).isEmpty())
        return u"BezTx";
    return u"Bez";
}

// ---------------------------------------------------------------- parsing

namespace {

const QString CrLf = QStringLiteral("\r\n");
constexpr QStringView EndMark = u"[end]";

// The parser reads either the decoded text (UTF-16 code units) or, for a
// Windows-1252 file, its bytes as they are: each byte is one character and
// the ASCII range is the same in both, so every structural test (line ends,
// brackets, "#begin[", blanks and controls) gives the same answer on either.
// Only the names, keys and values taken out of the file are decoded.
template <typename Ch>
struct TSpan
{
    const Ch *P = nullptr;
    qsizetype N = 0;

    bool isEmpty() const { return N == 0; }
    Ch operator[](qsizetype i) const { return P[i]; }
    TSpan mid(qsizetype i) const { return {P + i, N - i}; }
    TSpan mid(qsizetype i, qsizetype n) const { return {P + i, n}; }
    TSpan left(qsizetype n) const { return {P, n}; }
    qsizetype indexOf(char c) const
    {
        for (qsizetype i = 0; i < N; ++i)
            if (P[i] == Ch(c))
                return i;
        return -1;
    }
};

// Index of the first CR or LF in d[from, n), else n.
qsizetype FindLineBreak(const char16_t *d, qsizetype from, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i Cr = _mm_set1_epi16(u'\r'), Lf = _mm_set1_epi16(u'\n');
    for (; n - from >= 8; from += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + from));
        const int M = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(V, Cr), _mm_cmpeq_epi16(V, Lf)));
        if (M != 0)
            return from + std::countr_zero(unsigned(M)) / 2;
    }
#endif
    while (from < n && d[from] != u'\r' && d[from] != u'\n')
        ++from;
    return from;
}

qsizetype FindLineBreak(const unsigned char *d, qsizetype from, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i Cr = _mm_set1_epi8('\r'), Lf = _mm_set1_epi8('\n');
    for (; n - from >= 16; from += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + from));
        const int M = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(V, Cr), _mm_cmpeq_epi8(V, Lf)));
        if (M != 0)
            return from + std::countr_zero(unsigned(M));
    }
#endif
    while (from < n && d[from] != '\r' && d[from] != '\n')
        ++from;
    return from;
}

// Cuts the text into lines at CR LF, lone CR and lone LF, without copying.
template <typename Ch>
class TLineReader
{
public:
    explicit TLineReader(TSpan<Ch> text) : FText(text) {}

    bool Next(TSpan<Ch> &line)
    {
        const qsizetype n = FText.N;
        if (FPos >= n)
            return false;
        const Ch *d = FText.P;
        const qsizetype e = FindLineBreak(d, FPos, n);
        line = FText.mid(FPos, e - FPos);
        if (e < n && d[e] == Ch('\r') && e + 1 < n && d[e + 1] == Ch('\n'))
            FPos = e + 2;
        else
            FPos = e + 1;
        return true;
    }

private:
    TSpan<Ch> FText;
    qsizetype FPos = 0;
};

template <typename Ch>
TSpan<Ch> SkipLeading(TSpan<Ch> s)
{
    qsizetype b = 0;
    while (b < s.N && s[b] <= 0x20)
        ++b;
    return s.mid(b);
}

// s starts with the ASCII text prefix, ignoring the case of a..z.
template <typename Ch, size_t M>
bool StartsWithAsciiSpan(TSpan<Ch> s, const char (&prefix)[M])
{
    constexpr qsizetype n = qsizetype(M - 1);
    if (s.N < n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned c = s[i];
        const unsigned up = (c >= 'a' && c <= 'z') ? c - 32 : c;
        const unsigned want = (prefix[i] >= 'a' && prefix[i] <= 'z') ? unsigned(prefix[i] - 32) : unsigned(prefix[i]);
        if (up != want)
            return false;
    }
    return true;
}

// Index of the first "[" in d[from, n), else n.
qsizetype FindOpenBracket(const unsigned char *d, qsizetype from, qsizetype n)
{
    const void *at = from < n ? std::memchr(d + from, '[', size_t(n - from)) : nullptr;
    return at ? static_cast<const unsigned char *>(at) - d : n;
}

qsizetype FindOpenBracket(const char16_t *d, qsizetype from, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i Open = _mm_set1_epi16(u'[');
    for (; n - from >= 8; from += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + from));
        const int M = _mm_movemask_epi8(_mm_cmpeq_epi16(V, Open));
        if (M != 0)
            return from + std::countr_zero(unsigned(M)) / 2;
    }
#endif
    while (from < n && d[from] != u'[')
        ++from;
    return from;
}

// Position of "[end]" (exactly so), else -1.
template <typename Ch>
qsizetype FindEndMark(TSpan<Ch> s)
{
    const qsizetype last = s.N - EndMark.size(); // last index "[end]" can start at
    for (qsizetype i = FindOpenBracket(s.P, 0, s.N); i <= last; i = FindOpenBracket(s.P, i + 1, s.N))
        if (s[i + 1] == Ch('e') && s[i + 2] == Ch('n') && s[i + 3] == Ch('d') && s[i + 4] == Ch(']'))
            return i;
    return -1;
}

// A name, key or value as a string; an empty piece gives an empty, not a null, string.
QString ToText(TSpan<char16_t> s) { return QStringView(s.P, s.N).toString(); }

QString ToText(TSpan<unsigned char> s)
{
    if (s.N == 0)
        return QStringView(u"", 0).toString();
    QString r(s.N, Qt::Uninitialized);
    DecodeCp1252Into(reinterpret_cast<const char *>(s.P), s.N, r.data());
    return r;
}

void AppendText(QString &to, TSpan<char16_t> s) { to += QStringView(s.P, s.N); }

void AppendText(QString &to, TSpan<unsigned char> s)
{
    const qsizetype at = to.size();
    to.resize(at + s.N);
    DecodeCp1252Into(reinterpret_cast<const char *>(s.P), s.N, to.data() + at);
}

[[noreturn]] void FailTooDeep()
{
    throw EGaebError(QStringLiteral("Die GAEB-2000-Datei ist zu tief verschachtelt (mehr als %1 Blockebenen) "
                                    "und kann nicht gelesen werden.")
                         .arg(P2MaxDepth));
}

template <typename Ch>
std::unique_ptr<TP2Node> ParseTree(TSpan<Ch> Text)
{
    auto root = std::make_unique<TP2Node>(QString(), nullptr);
    TP2Node *cur = root.get();
    int depth = 0;
    TLineReader<Ch> lines(Text);
    std::vector<TSpan<Ch>> parts; // lines of a multi-line value
    TSpan<Ch> raw;
    while (lines.Next(raw)) {
        const TSpan<Ch> line = SkipLeading(raw);
        // Block lines start with "#": a cheap test before the full compare.
        const bool hash = !line.isEmpty() && line[0] == Ch('#');
        if (hash && StartsWithAsciiSpan(line, "#begin[")) {
            if (depth >= P2MaxDepth)
                FailTooDeep();
            const TSpan<Ch> after = line.mid(7);
            const qsizetype close = after.indexOf(']');
            const QString name = close < 0 ? QString() : ToText(after.left(close));
            cur->Children.push_back(std::make_unique<TP2Node>(name, cur));
            cur = cur->Children.back().get();
            ++depth;
        } else if (hash && StartsWithAsciiSpan(line, "#end[")) {
            if (cur->Parent) {
                cur = cur->Parent;
                --depth;
            }
        } else if (!line.isEmpty() && line[0] == Ch('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                continue;
            QString key = ToText(line.mid(1, close - 1));
            const TSpan<Ch> rest = line.mid(close + 1);
            const qsizetype endAt = FindEndMark(rest);
            QString value;
            if (endAt >= 0) {
                value = ToText(rest.left(endAt));
            } else {
                // Collect the parts first and copy them once, so the stored
                // value has no spare capacity.
                parts.clear();
                qsizetype total = 0;
                // While the value is empty an empty line adds nothing; after
                // that every line adds CR LF and its text.
                auto add = [&](TSpan<Ch> part) {
                    if (total == 0 && part.isEmpty())
                        return;
                    total += (parts.empty() ? 0 : 2) + part.N;
                    parts.push_back(part);
                };
                add(rest);
                TSpan<Ch> next;
                while (lines.Next(next)) {
                    const TSpan<Ch> l = SkipLeading(next);
                    const qsizetype at = FindEndMark(l);
                    if (at == 0)
                        break;
                    add(at > 0 ? l.left(at) : l);
                    if (at > 0)
                        break;
                }
                value.reserve(total);
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i > 0)
                        value += CrLf;
                    AppendText(value, parts[i]);
                }
            }
            cur->Keys.emplace_back(std::move(key), std::move(value));
        }
    }
    return root;
}

} // namespace

std::unique_ptr<TP2Node> ParseP2Tree(const QString &Text)
{
    return ParseTree(TSpan<char16_t>{reinterpret_cast<const char16_t *>(Text.constData()), Text.size()});
}

// ---------------------------------------------------------------- character sets

namespace {

QString DecodeUtf8(const char *data, qsizetype size)
{
    // Malformed sequences become U+FFFD; the load goes on.
    return QString::fromUtf8(data, size);
}

enum TP2Charset { pcUtf8Bom, pcUtf8, pcOem, pc1252 };

TP2Charset P2Charset(const QByteArray &Bytes)
{
    if (Bytes.size() >= 3 && uchar(Bytes[0]) == 0xEF && uchar(Bytes[1]) == 0xBB && uchar(Bytes[2]) == 0xBF)
        return pcUtf8Bom;
    const QString detect = AsciiUpper(DecodeCp1252(Bytes, 0, qMin<qsizetype>(Bytes.size(), 8192)));
    if (detect.contains(u"[ZEICHENSATZ]UTF"))
        return pcUtf8;
    if (detect.contains(u"[ZEICHENSATZ]OEM") || detect.contains(u"[ZEICHENSATZ]IBM"))
        return pcOem;
    return pc1252;
}

QString DecodeAs(const QByteArray &Bytes, TP2Charset Charset)
{
    switch (Charset) {
    case pcUtf8Bom:
        return DecodeUtf8(Bytes.constData() + 3, Bytes.size() - 3);
    case pcUtf8:
        return DecodeUtf8(Bytes.constData(), Bytes.size());
    case pcOem:
        return DecodeCodepage(Bytes, 850);
    case pc1252:
        break;
    }
    return DecodeCp1252(Bytes, 0, -1);
}

} // namespace

QString DecodeP2000Bytes(const QByteArray &Bytes) { return DecodeAs(Bytes, P2Charset(Bytes)); }

QByteArray EncodeP2000Text(QStringView Text)
{
    QByteArray b(Text.size(), Qt::Uninitialized);
    char *d = b.data();
    const char16_t *s = Text.utf16();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            d[i] = static_cast<char>(c);
            continue;
        }
        const int exact = Cp1252Byte(QChar(c));
        d[i] = static_cast<char>(exact >= 0 ? exact : CharToCp1252(QChar(c)));
    }
    return b;
}

// ---------------------------------------------------------------- writing

namespace {

// Appends the indentation of Ind open blocks, two blanks each.
void AppendIndent(QString &SB, int Ind)
{
    static constexpr char16_t Blanks[] = u"                                                                ";
    constexpr qsizetype Have = sizeof Blanks / sizeof Blanks[0] - 1;
    for (qsizetype n = 2 * qsizetype(Ind); n > 0; n -= Have)
        SB.append(QStringView(Blanks, qMin(n, Have)));
}

// One output line assembled on the stack and appended at once: the writer
// emits a line per key, and each append checks and may grow the text. A
// line too long for the buffer is appended piece by piece instead.
class TLineBuf
{
public:
    TLineBuf(QString &AOut, int Ind, qsizetype Rest) : Out(AOut), Direct(2 * qsizetype(qMax(Ind, 0)) + Rest > Cap)
    {
        if (Direct) {
            AppendIndent(Out, Ind);
        } else {
            for (qsizetype i = 0; i < 2 * qsizetype(Ind); ++i)
                Buf[Len++] = u' ';
        }
    }
    ~TLineBuf()
    {
        if (!Direct)
            Out.append(QStringView(Buf, Len));
    }
    TLineBuf(const TLineBuf &) = delete;
    TLineBuf &operator=(const TLineBuf &) = delete;

    void Add(QStringView S)
    {
        if (Direct) {
            Out.append(S);
        } else if (!S.isEmpty()) {
            std::memcpy(Buf + Len, S.data(), size_t(S.size()) * sizeof(char16_t));
            Len += S.size();
        }
    }

private:
    static constexpr qsizetype Cap = 400;
    QString &Out;
    const bool Direct;
    qsizetype Len = 0;
    char16_t Buf[Cap];
};

} // namespace

void TP2Writer::Line(QStringView S)
{
    TLineBuf l(SB, Ind, S.size() + CrLf.size());
    l.Add(S);
    l.Add(CrLf);
}

namespace {

// The character-set markers the reader looks for in a file's first bytes,
// letters in any case.
constexpr QStringView CharsetKey = u"[Zeichensatz]";

// Whether S begins with a set the reader acts on.
bool StartsWithMarkedSet(QStringView S)
{
    const QStringView set = S.left(3);
    return SameTextAscii(set, u"UTF") || SameTextAscii(set, u"OEM") || SameTextAscii(set, u"IBM");
}

bool CharsetMarkerAt(QStringView V, qsizetype I)
{
    const qsizetype n = CharsetKey.size();
    return V.size() - I >= n && SameTextAscii(V.mid(I, n), CharsetKey) && StartsWithMarkedSet(V.mid(I + n));
}

// Index of the closing bracket of the first "[end]" or character-set marker
// at or after From, else -1.
qsizetype FindUnsafeBracket(QStringView V, qsizetype From)
{
    const char16_t *d = V.utf16();
    const qsizetype n = V.size();
    for (qsizetype i = FindOpenBracket(d, From, n); i < n; i = FindOpenBracket(d, i + 1, n)) {
        const qsizetype close = P2UnsafeBracketAt(V, i);
        if (close >= 0)
            return close;
    }
    return -1;
}

// Whether the key line "[K]V" would itself read as a character-set marker.
bool MarkerAcrossKey(QStringView K, QStringView V)
{
    const QStringView key = CharsetKey.mid(1, CharsetKey.size() - 2);
    if (K.size() < key.size() || !SameTextAscii(K.right(key.size()), key))
        return false;
    if (K.size() > key.size() && K[K.size() - key.size() - 1] != u'[')
        return false;
    return StartsWithMarkedSet(V);
}

} // namespace

qsizetype P2UnsafeBracketAt(QStringView V, qsizetype I)
{
    if (I < 0 || I >= V.size() || V[I] != u'[')
        return -1;
    if (V.mid(I).startsWith(EndMark))
        return I + EndMark.size() - 1;
    if (CharsetMarkerAt(V, I))
        return I + CharsetKey.size() - 1;
    return -1;
}

bool P2HasUnsafeBracket(QStringView V) { return FindUnsafeBracket(V, 0) >= 0; }

void AppendP2BracketSafe(QString &Out, QStringView V, bool Rtf)
{
    const QStringView bracket = Rtf ? QStringView(u"\\'5d") : QStringView(u"&#93;");
    qsizetype from = 0;
    for (qsizetype close = FindUnsafeBracket(V, from); close >= 0; close = FindUnsafeBracket(V, from)) {
        Out += V.mid(from, close - from);
        Out += bracket;
        from = close + 1;
    }
    Out += V.mid(from);
}

namespace {

// Index of the first character that no Windows-1252 byte reads back as, else -1.
qsizetype FirstWithoutByte(QStringView V)
{
    const char16_t *d = V.utf16();
    for (qsizetype i = 0; i < V.size(); ++i)
        if (d[i] >= 0x80 && Cp1252Byte(QChar(d[i])) < 0)
            return i;
    return -1;
}

// V with every character from From on that has no byte of its own as its
// decimal character reference; a surrogate pair gives one, of its code point.
QString WithCharRefs(QStringView V, qsizetype From)
{
    QString r;
    r.reserve(V.size() + 16);
    r += V.left(From);
    const char16_t *d = V.utf16();
    const qsizetype n = V.size();
    qsizetype run = From; // start of the characters not yet appended
    for (qsizetype i = From; i < n; ++i) {
        const char16_t c = d[i];
        if (c < 0x80 || Cp1252Byte(QChar(c)) >= 0)
            continue;
        r += V.mid(run, i - run);
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1]))
            code = QChar::surrogateToUcs4(c, d[++i]);
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, uint32_t(code));
        r += u"&#";
        r += QLatin1StringView(buf, res.ptr - buf);
        r += u';';
        run = i + 1;
    }
    r += V.mid(run);
    return r;
}

} // namespace

void TP2Writer::Value(QStringView K, QStringView V)
{
    if (RtfStart(V) < 0) {
        const qsizetype at = FirstWithoutByte(V);
        if (at >= 0) {
            PutValue(K, WithCharRefs(V, at));
            return;
        }
    }
    PutValue(K, V);
}

void TP2Writer::OrderNumber(QStringView OZ) { PutValue(u"OZ", OZ); }

void TP2Writer::PutValue(QStringView K, QStringView V)
{
    // A value can only end at "[end]", and a character-set marker anywhere
    // in the first bytes decides how the whole file is read: a text holding
    // either goes out escaped.
    if (P2HasUnsafeBracket(V)) {
        QString safe;
        safe.reserve(V.size() + 8);
        AppendP2BracketSafe(safe, V, RtfStart(V) >= 0);
        PutValue(K, safe);
        return;
    }
    bool breaks = false;
    for (QChar c : V)
        if (c == u'\r' || c == u'\n') {
            breaks = true;
            break;
        }
    // A key line reading "[Zeichensatz]UTF…" takes the form with the value on
    // a line of its own, which reads back the same.
    if (!breaks && !MarkerAcrossKey(K, V)) {
        TLineBuf l(SB, Ind, K.size() + V.size() + 2 + EndMark.size() + CrLf.size());
        l.Add(u"[");
        l.Add(K);
        l.Add(u"]");
        l.Add(V);
        l.Add(EndMark);
        l.Add(CrLf);
        return;
    }
    {
        TLineBuf l(SB, Ind, K.size() + 2 + CrLf.size());
        l.Add(u"[");
        l.Add(K);
        l.Add(u"]");
        l.Add(CrLf);
    }
    // CR LF, then any lone CR, count as one line break each; every part is a
    // line, the empty last part after a final break included.
    qsizetype start = 0;
    const qsizetype n = V.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = V[i];
        if (c == u'\r' || c == u'\n') {
            Line(V.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && V[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    Line(V.mid(start));
    Line(EndMark);
}

void TP2Writer::BeginBlock(QStringView N)
{
    {
        TLineBuf l(SB, Ind, N.size() + 8 + CrLf.size());
        l.Add(u"#begin[");
        l.Add(N);
        l.Add(u"]");
        l.Add(CrLf);
    }
    ++Ind;
}

void TP2Writer::EndBlock(QStringView N)
{
    --Ind;
    TLineBuf l(SB, Ind, N.size() + 6 + CrLf.size());
    l.Add(u"#end[");
    l.Add(N);
    l.Add(u"]");
    l.Add(CrLf);
}

// ---------------------------------------------------------------- reader

namespace {

// Header values: the writer escapes "&" in them, so references are decoded.
QString HeaderText(const QString &V) { return Trim(DecodeEntities(V)); }

QString PlainOf(const QString &Raw) { return ParasToPlain(TextToParas(Raw)); }

// A segment length: a whole decimal number, else 0; lengths outside 0..14
// count as 0 so that no crafted value makes an order number huge.
int SegLength(QStringView S)
{
    qsizetype i = 0;
    bool neg = false;
    if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) {
        neg = S[i] == u'-';
        ++i;
    }
    if (i >= S.size())
        return 0;
    int v = 0;
    for (; i < S.size(); ++i) {
        const char16_t c = S[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        v = v * 10 + (c - u'0');
        if (v > 14)
            return 0;
    }
    return neg ? 0 : v;
}

void ReadNum(const TP2Node &C, QStringView Key, double &Value, bool &Has) { Has = ParseNumDE(C.Val(Key), Value); }

TGaebItem *NewItem(TGaebItemKind Kind, TP2Node *C, TGaebItem *Parent, std::vector<std::unique_ptr<TGaebItem>> &List)
{
    auto item = std::make_unique<TGaebItem>(Kind);
    item->Parent = Parent;
    item->Source = C;
    List.push_back(std::move(item));
    return List.back().get();
}

} // namespace

bool IsAllDigits(QStringView S)
{
    if (S.isEmpty())
        return false;
    for (QChar c : S)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString TP2Builder::FormatOZ(QStringView Raw) const
{
    if (FLens.empty()) {
        const QString t = Trim(Raw);
        return t.split(u' ', Qt::SkipEmptyParts).join(u'.');
    }
    // Built in a local buffer from trimmed views: one string for the result.
    std::u16string r;
    auto append = [&r](QStringView v) { r.append(v.utf16(), size_t(v.size())); };
    qsizetype p = 0;
    for (const int len : FHasSteps ? FSteps : FLens) {
        // Everything past the end of Raw is empty; stop rather than walk on.
        if (p >= Raw.size())
            break;
        const QStringView seg = TrimmedView(Raw.mid(p, len));
        p += len;
        if (seg.isEmpty())
            continue;
        if (!r.empty())
            r += u'.';
        if (IsAllDigits(seg) && seg.size() < len)
            r.append(size_t(len - seg.size()), u'0');
        append(seg);
    }
    if (p < Raw.size())
        append(TrimmedView(Raw.mid(p)));
    if (r.empty())
        return Trim(Raw);
    return QString(reinterpret_cast<const QChar *>(r.data()), qsizetype(r.size()));
}

void TP2Builder::BuildItems(TP2Node *Node, TGaebItem *Parent, std::vector<std::unique_ptr<TGaebItem>> &List)
{
    for (const auto &child : Node->Children) {
        TP2Node *C = child.get();
        if (SameTextAscii(C->Name, u"LVBereich")) {
            TGaebItem *it = NewItem(gkBereich, C, Parent, List);
            it->OZRaw = C->Val(u"OZ");
            it->OZ = FormatOZ(it->OZRaw);
            it->KurztextRaw = C->Val(P2SectionTitleKey(*C));
            it->Kurztext = PlainOf(it->KurztextRaw);
            it->KurztextOrig = it->Kurztext;
            BuildItems(C, it, it->Children);
        } else if (SameTextAscii(C->Name, u"Position")) {
            TGaebItem *it = NewItem(gkPosition, C, Parent, List);
            it->OZRaw = C->Val(u"OZ");
            it->OZ = FormatOZ(it->OZRaw);
            ReadNum(*C, u"Menge", it->Menge, it->HasMenge);
            ReadNum(*C, u"EP", it->EP, it->HasEP);
            ReadNum(*C, u"GB", it->GP, it->HasGP);
            it->ME = HeaderText(C->Val(u"ME")); // written through P2Escape
            it->BedarfRaw = Trim(C->Val(u"Bedarf"));
            if (!it->BedarfRaw.isEmpty()) {
                if (SameTextAscii(it->BedarfRaw, u"M")) {
                    it->Bedarf = QStringLiteral("Bedarfsposition mit GB");
                } else {
                    it->Bedarf = QStringLiteral("Bedarfsposition ohne GB");
                    it->Excluded = true;
                }
            }
            if (const TP2Node *b = C->Child(u"Beschreibung")) {
                it->KurztextRaw = b->Val(u"Kurztext");
                it->LangtextRaw = b->Val(u"Langtext");
            }
            if (it->KurztextRaw.isEmpty())
                it->KurztextRaw = C->Val(u"Kurztext");
            it->Kurztext = PlainOf(it->KurztextRaw);
            it->KurztextOrig = it->Kurztext;
            it->Langtext = TextToParas(it->LangtextRaw);
        } else if (SameTextAscii(C->Name, u"Hinweis") || SameTextAscii(C->Name, u"ZusText")) {
            TGaebItem *it = NewItem(gkHinweis, C, Parent, List);
            QString lang;
            if (const TP2Node *b = C->Child(u"Beschreibung")) {
                it->KurztextRaw = b->Val(u"Kurztext");
                it->Kurztext = PlainOf(it->KurztextRaw);
                lang = b->Val(u"Langtext");
            }
            if (lang.isEmpty())
                lang = C->Val(u"Text");
            it->KurztextOrig = it->Kurztext;
            it->LangtextRaw = lang;
            it->Langtext = TextToParas(lang);
        }
    }
}

std::unique_ptr<TGaebDoc> TP2Builder::Build(TP2Node *Root)
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->SourceFormat = QStringLiteral("GAEB 2000");
    doc->FileFormat = gfP2000;

    TP2Node *G = Root->Child(u"GAEB");
    if (!G)
        G = Root;
    if (const TP2Node *gi = G->Child(u"GAEBInfo"))
        doc->ProgSystem = Trim(gi->Val(u"ProgSystem"));
    if (const TP2Node *pi = G->Child(u"PrjInfo")) {
        doc->PrjName = HeaderText(pi->Val(u"Name"));
        doc->PrjBez = HeaderText(pi->Val(u"Bez"));
        doc->Waehrung = Trim(pi->Val(u"Wae"));
    }

    TP2Node *vg = G->Child(u"Vergabe");
    if (!vg)
        return doc;
    doc->DP = Trim(vg->Val(u"DP"));
    if (const TP2Node *vi = vg->Child(u"VergabeInfo")) {
        const QString wae = Trim(vi->Val(u"Wae"));
        if (!wae.isEmpty())
            doc->Waehrung = wae;
    }
    if (const TP2Node *ag = vg->Child(u"AG")) {
        doc->VergNr = HeaderText(ag->Val(u"VergNr"));
        if (const TP2Node *adr = ag->Child(u"Adresse")) {
            for (const char16_t *k : {u"Name1", u"Name2", u"Name3", u"Name4", u"Strasse"}) {
                const QString line = HeaderText(adr->Val(QStringView(k)));
                if (!line.isEmpty())
                    doc->AGAdresse.append(line);
            }
            const QString town = Trim(QString(HeaderText(adr->Val(u"PLZ")) + u' ' + HeaderText(adr->Val(u"Ort"))));
            if (!town.isEmpty())
                doc->AGAdresse.append(town);
        }
    }

    for (const auto &c : vg->Children) {
        if (!SameTextAscii(c->Name, u"ZusText"))
            continue;
        TRichText paras = TextToParas(c->Val(u"Text"));
        const QString head = HeaderText(c->Val(u"Ueberschr"));
        if (!head.isEmpty()) {
            TRichPara p;
            p.Runs.push_back(MakeRun(head, TRunStyle{rsBold}));
            paras.insert(paras.begin(), std::move(p));
        }
        AppendParas(doc->Vorbemerkungen, paras);
    }

    if (TP2Node *lv = vg->Child(u"LV")) {
        if (const TP2Node *info = lv->Child(u"LVInfo")) {
            doc->LVName = HeaderText(info->Val(u"Name"));
            doc->LVBez = HeaderText(info->Val(u"Bez"));
            doc->LVDatum = Trim(info->Val(u"Datum"));
            for (const auto &g : info->Children) {
                if (!SameTextAscii(g->Name, u"LVGlied") || SameTextAscii(Trim(g->Val(u"Typ")), u"Index"))
                    continue;
                FLens.push_back(SegLength(Trim(g->Val(u"Laenge"))));
            }
        }
        doc->Lens = FLens;
        for (const int len : FLens)
            if (len > 0)
                FSteps.push_back(len);
        FHasSteps = true;
        BuildItems(lv, nullptr, doc->Items);
    }
    return doc;
}

std::unique_ptr<TGaebDoc> LoadP2000File(const QString &FileName)
{
    std::unique_ptr<TP2Node> root;
    {
        QByteArray bytes = ReadAllBytes(FileName);
        const TP2Charset charset = P2Charset(bytes);
        if (charset == pc1252) {
            // Parsed as bytes: the whole file is never held as UTF-16 text.
            root = ParseTree(TSpan<unsigned char>{reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size()});
        } else {
            const QString text = DecodeAs(bytes, charset);
            bytes = QByteArray();
            root = ParseP2Tree(text);
        }
    }
    TP2Builder builder;
    std::unique_ptr<TGaebDoc> doc = builder.Build(root.get());
    doc->SourceTree = std::shared_ptr<TP2Node>(std::move(root));
    return doc;
}
