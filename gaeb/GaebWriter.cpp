#include "GaebWriter.h"

#include "GaebClock.h"
#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebRtf.h"
#include "GaebText.h"
#include "GaebXmlReader.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------
// Numbers

namespace {

// Value with Decimals digits after Sep, rounded half away from zero at the
// last digit. The value is taken at 15 significant digits first, so that a
// double such as 1.005 rounds the way it reads. The text goes into Buf
// (room for NumBufSize(Decimals) characters, no allocation: writers format
// several numbers per position); returns where it starts and sets Len.
constexpr qsizetype NumBufSize(int Decimals) { return 2 + 310 + 1 + qsizetype(qMax(Decimals, 0)); }

const char *FormatNum(char *Buf, double Value, int Decimals, char Sep, qsizetype &Len)
{
    if (Decimals < 0)
        Decimals = 0;
    if (!std::isfinite(Value))
        Value = 0;
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(Value), std::chars_format::scientific, 14);
    *res.ptr = 0;
    // sci: d.dddddddddddddde[+-]XX
    char d[20];
    int n = 0;
    const char *p = sci;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d[n++] = *p;
    int exp = 0;
    if (*p == 'e') {
        ++p;
        const bool neg = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            exp = exp * 10 + (*p - '0');
        if (neg)
            exp = -exp;
    }
    int point = exp + 1;         // digits before the decimal point
    const int keep = point + Decimals; // significant digits that stay
    if (keep < 0) {
        n = 0;
    } else if (keep < n) {
        const bool up = d[keep] >= '5';
        n = keep;
        if (up) {
            int i = keep - 1;
            while (i >= 0 && d[i] == '9')
                d[i--] = '0';
            if (i >= 0) {
                ++d[i];
            } else {
                std::memmove(d + 1, d, size_t(n));
                d[0] = '1';
                ++n;
                ++point;
            }
        }
    }
    // d[0..n) now holds the digits from 10^(point-1) downwards; pad or shift
    // to the layout. The integer part starts one place in, leaving room for a sign.
    char *start = Buf + 1;
    char *o = start;
    for (int i = 0; i < point; ++i)
        *o++ = i < n ? d[i] : '0';
    if (o == start)
        *o++ = '0';
    // Leading zeros of the integer part (a carry or a zero value may leave them).
    while (start + 1 < o && *start == '0')
        ++start;
    bool zero = o - start == 1 && *start == '0';
    if (Decimals > 0) {
        *o++ = Sep;
        for (int i = 0; i < Decimals; ++i) {
            const int idx = point + i;
            const char c = (idx >= 0 && idx < n) ? d[idx] : '0';
            zero = zero && c == '0';
            *o++ = c;
        }
    }
    if (Value < 0 && !zero)
        *--start = '-';
    Len = o - start;
    return start;
}

QString FmtNum(double Value, int Decimals, char Sep)
{
    QVarLengthArray<char, NumBufSize(3)> buf(NumBufSize(Decimals));
    qsizetype len = 0;
    const char *p = FormatNum(buf.data(), Value, Decimals, Sep, len);
    return QString::fromLatin1(p, len);
}

void AppendInt(QString &Out, qint64 Value)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, Value);
    Out.append(QLatin1StringView(buf, res.ptr - buf));
}

} // namespace

QString FmtNumComma(double Value, int Decimals) { return FmtNum(Value, Decimals, ','); }

QString FmtNumDot(double Value, int Decimals) { return FmtNum(Value, Decimals, '.'); }

int PriceDecimals(double Value)
{
    const long double v = (long double)Value * 100.0L;
    const long double r = std::nearbyintl(v);
    // A price with two decimals lies off its hundredfold integer by its
    // binary error, at most half an ulp of the double, so the tolerance
    // grows with the price.
    const long double tol = std::max(1e-7L, std::fabs(v) * (long double)std::numeric_limits<double>::epsilon());
    return std::fabs(v - r) > tol ? 3 : 2;
}

namespace {

double GrossOf(double Net, double UStSatz)
{
    const long double net = Net;
    const long double vat = RoundCents(net * (long double)UStSatz / 100.0L);
    return double(RoundCents(net + vat));
}

} // namespace

double GrossTotal(const TGaebDoc &Doc) { return GrossOf(Doc.Total(), Doc.UStSatz); }

// ---------------------------------------------------------------------------
// Escapes and dates

QString P2Escape(const QString &S)
{
    // Besides "&", which starts a reference: a text that begins like RTF
    // would be read as RTF, "[end]" would end the value and a character-set
    // marker would change how the whole file is read.
    const qsizetype rtf = RtfStart(S);
    const bool marks = P2HasUnsafeBracket(S);
    if (!S.contains(u'&') && rtf < 0 && !marks)
        return S;
    const QStringView v = S;
    QString r;
    r.reserve(S.size() + 16);
    qsizetype from = 0;
    const auto put = [&](qsizetype at, qsizetype skip, QStringView ref) {
        r += v.mid(from, at - from);
        r += ref;
        from = at + skip;
    };
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'&')
            put(i, 1, u"&#38;");
        else if (i == rtf)
            put(i, 1, u"&#123;");
        else if (const qsizetype close = marks ? P2UnsafeBracketAt(v, i) : -1; close >= 0)
            put(close, 1, u"&#93;");
    }
    r += v.mid(from);
    return r;
}

namespace {

inline bool XmlForbidden(char16_t c)
{
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

inline bool XmlNeedsWork(char16_t c) { return c == u'&' || c == u'<' || c == u'>' || c == u'"' || XmlForbidden(c); }

void AppendXmlEscaped(QString &Out, QStringView S)
{
    const char16_t *b = reinterpret_cast<const char16_t *>(S.data());
    const qsizetype n = S.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = b[i];
        if (!XmlNeedsWork(c))
            continue;
        if (i > start)
            Out.append(QStringView(b + start, i - start));
        switch (c) {
        case u'&': Out += u"&amp;"; break;
        case u'<': Out += u"&lt;"; break;
        case u'>': Out += u"&gt;"; break;
        case u'"': Out += u"&quot;"; break;
        default: Out += u' '; break;
        }
        start = i + 1;
    }
    if (n > start)
        Out.append(QStringView(b + start, n - start));
}

QString TwoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// The time separator of the user's locale, read from its short time format.
QString LocaleTimeSeparator()
{
    const QString fmt = QLocale::system().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < fmt.size() && fmt[i] != u'h' && fmt[i] != u'H')
        ++i;
    while (i < fmt.size() && (fmt[i] == u'h' || fmt[i] == u'H'))
        ++i;
    QString sep;
    while (i < fmt.size() && !fmt[i].isLetter()) {
        if (fmt[i] != u'\'')
            sep += fmt[i];
        ++i;
    }
    return sep.isEmpty() ? u":"_s : sep;
}

QString TimeText(const QTime &T, bool Seconds)
{
    const QString sep = LocaleTimeSeparator();
    QString r = TwoDigits(T.hour()) + sep + TwoDigits(T.minute());
    if (Seconds)
        r += sep + TwoDigits(T.second());
    return r;
}

QString IsoDate(const QDate &D)
{
    return QString::number(D.year()).rightJustified(4, u'0') + u'-' + TwoDigits(D.month()) + u'-' + TwoDigits(D.day());
}

QString GermanDate(const QDate &D)
{
    return TwoDigits(D.day()) + u'.' + TwoDigits(D.month()) + u'.' + QString::number(D.year()).rightJustified(4, u'0');
}

} // namespace

QString XmlEscape(const QString &S)
{
    bool any = false;
    for (QChar c : S)
        if (XmlNeedsWork(c.unicode())) {
            any = true;
            break;
        }
    if (!any)
        return S;
    QString r;
    r.reserve(S.size() + 16);
    AppendXmlEscaped(r, S);
    return r;
}

QString XmlDate(const QString &S)
{
    if (S.size() == 10 && S[2] == u'.' && S[5] == u'.')
        return S.mid(6, 4) + u'-' + S.mid(3, 2) + u'-' + S.mid(0, 2);
    return IsoDate(Now().date());
}

// ---------------------------------------------------------------------------
// Order numbers

bool AllDigits(const QString &S) { return IsAllDigits(S); }

QStringList SplitOZ(const QString &OZ)
{
    QStringList parts;
    for (const QStringView p : QStringView(OZ).split(u'.')) {
        const QString t = Trim(p);
        if (!t.isEmpty())
            parts << t;
    }
    return parts;
}

namespace {

// An all-digit part without its leading zeros ("0" when all are zeros), as a
// view into S; any other part as it is. The zeros go by text, not through a
// number, so a part too long for any integer type is written as it stands.
QStringView StripZerosView(QStringView S)
{
    if (S.isEmpty())
        return S;
    for (QChar c : S)
        if (c < u'0' || c > u'9')
            return S;
    qsizetype z = 0;
    while (z < S.size() && S[z] == u'0')
        ++z;
    if (z == S.size())
        return u"0";
    return S.mid(z);
}

QString StripZeros(const QString &S)
{
    const QStringView t = StripZerosView(S);
    return t.size() == S.size() ? S : t.toString();
}

// Appends PadOZPart(S, Width).
void AppendPadded(QString &Out, QStringView S, int Width)
{
    const QStringView t = StripZerosView(S);
    for (qsizetype i = t.size(); i < Width; ++i)
        Out += u' ';
    Out += t;
}

// The last part SplitOZ would give, without building the list; empty when none.
QStringView LastRawPart(QStringView OZ)
{
    qsizetype end = OZ.size();
    while (end > 0) {
        qsizetype dot = end - 1;
        while (dot >= 0 && OZ[dot] != u'.')
            --dot;
        const QStringView part = TrimmedView(OZ.mid(dot + 1, end - dot - 1));
        if (!part.isEmpty())
            return part;
        if (dot < 0)
            break;
        end = dot;
    }
    return {};
}

// Length of the index that follows the item length in a position's last part.
qsizetype IndexLength(QStringView LastPart, const std::vector<int> &Lens)
{
    const int itemLen = Lens.empty() ? 0 : Lens.back();
    return itemLen > 0 && LastPart.size() > itemLen ? LastPart.size() - itemLen : 0;
}

// SplitOZIndex on views.
void SplitIndexView(QStringView LastPart, const std::vector<int> &Lens, QStringView &Part, QStringView &Index)
{
    const int itemLen = Lens.empty() ? 0 : Lens.back();
    if (itemLen > 0 && LastPart.size() > itemLen) {
        Part = LastPart.left(itemLen);
        Index = LastPart.mid(itemLen);
    } else {
        Part = LastPart;
        Index = {};
    }
}

// The RNoPart of a section or position formed from its OZ, and a position's
// RNoIndex: the last part, a position's split at the item length of Lens.
void FormedRNo(const TGaebItem &Item, const std::vector<int> &Lens, QStringView &Part, QStringView &Index)
{
    const QStringView last = LastRawPart(Item.OZ);
    if (Item.Kind == gkPosition) {
        SplitIndexView(last, Lens, Part, Index);
    } else {
        Part = last;
        Index = {};
    }
}

// FormatP2OZ into Out (replacing its text), without a string per part.
void AppendP2OZ(QString &Out, const TGaebItem &Item, const std::vector<int> &Lens)
{
    Out.resize(0);
    if (!Item.OZRaw.isEmpty()) {
        Out += Item.OZRaw;
        return;
    }
    QVarLengthArray<QStringView, 8> parts;
    {
        const QStringView oz = Item.OZ;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= oz.size(); ++i) {
            if (i == oz.size() || oz[i] == u'.') {
                const QStringView t = TrimmedView(oz.mid(start, i - start));
                if (!t.isEmpty())
                    parts.append(t);
                start = i + 1;
            }
        }
    }
    if (Lens.empty() || parts.isEmpty()) {
        Out += Item.OZ;
        return;
    }
    const int n = int(Lens.size());
    if (Item.Kind != gkBereich) {
        const int own = int(parts.size()) - 1; // parts before the last one
        for (int i = 0; i < n - 1; ++i) {
            if (i < own)
                AppendPadded(Out, parts[i], Lens[size_t(i)]);
            else
                for (int k = 0; k < Lens[size_t(i)]; ++k)
                    Out += u' ';
        }
        QStringView part, index;
        SplitIndexView(parts.back(), Lens, part, index);
        AppendPadded(Out, part, Lens.back());
        Out += index;
    } else {
        for (int i = 0; i < int(parts.size()) && i < n - 1; ++i)
            AppendPadded(Out, parts[i], Lens[size_t(i)]);
    }
}

} // namespace

QString PadOZPart(const QString &S, int Width)
{
    const QString t = StripZeros(S);
    return t.size() < Width ? t.rightJustified(Width, u' ') : t;
}

QString LastOZPart(const QString &OZ)
{
    const QStringView last = LastRawPart(OZ);
    return last.isEmpty() ? u"1"_s : last.toString();
}

void SplitOZIndex(const QString &LastPart, const std::vector<int> &Lens, QString &Part, QString &Index)
{
    const int itemLen = Lens.empty() ? 0 : Lens.back();
    if (itemLen > 0 && LastPart.size() > itemLen) {
        Part = LastPart.left(itemLen);
        Index = LastPart.mid(itemLen);
    } else {
        Part = LastPart;
        Index.clear();
    }
}

QString FormatP2OZ(const TGaebItem &Item, const std::vector<int> &Lens)
{
    QString r;
    AppendP2OZ(r, Item, Lens);
    return r;
}

// ---------------------------------------------------------------------------
// Long-text output

namespace {

// "\u", the code unit as a signed 16-bit number, and "?" as the fallback.
void AppendUnicodeEscape(QString &Out, char16_t c)
{
    Out += u"\\u";
    AppendInt(Out, int16_t(c));
    Out += u'?';
}

void AppendRtfEscaped(QString &Out, QStringView S)
{
    const char16_t *b = reinterpret_cast<const char16_t *>(S.data());
    const qsizetype n = S.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = b[i];
        if (c >= 0x20 && c <= 0x7E && c != u'\\' && c != u'{' && c != u'}')
            continue;
        if (i > start)
            Out.append(QStringView(b + start, i - start));
        start = i + 1;
        if (c == u'\\' || c == u'{' || c == u'}') {
            Out += u'\\';
            Out += QChar(c);
        } else if (c == u'\t') {
            Out += u"\\tab ";
        } else if (c == u'\n' || c == u'\r') {
            // dropped: a run holds no line breaks in RTF
        } else {
            // A byte only where it reads back as this character: the stand-ins
            // EncodeCp1252 folds to would not.
            const int byte = Cp1252Byte(QChar(c));
            if (byte >= 0) {
                static const char hex[] = "0123456789abcdef";
                Out += u"\\'";
                Out += QLatin1Char(hex[byte >> 4]);
                Out += QLatin1Char(hex[byte & 15]);
            } else {
                AppendUnicodeEscape(Out, c);
            }
        }
    }
    if (n > start)
        Out.append(QStringView(b + start, n - start));
}

} // namespace

QString RtfEscape(const QString &S)
{
    QString r;
    r.reserve(S.size() + 8);
    AppendRtfEscaped(r, S);
    return r;
}

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A source value as it goes into a P-file: in an RTF text, every character
// that no Windows-1252 byte reads back as becomes a Unicode escape, so that a
// text read from a UTF-8 file loses nothing to the file's encoding. Plain
// values (TP2Writer::Value gives them references), and RTF texts without such
// characters (every text of a Windows-1252 file), come back as they are,
// shared. One pass: groups are followed only for the reader's count of
// fallback characters (\ucN), which an escape must match.
QString RawP2Value(const QString &V)
{
    if (RtfStart(V) < 0)
        return V;
    const char16_t *s = reinterpret_cast<const char16_t *>(V.utf16());
    const qsizetype n = V.size();
    QString out;
    qsizetype flushed = 0;
    QVarLengthArray<int, 16> outer; // the fallback counts of the enclosing groups
    int uc = 1;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        if (c == u'{') {
            outer.append(uc);
            ++i;
        } else if (c == u'}') {
            if (!outer.isEmpty()) {
                uc = outer.back();
                outer.removeLast();
            }
            ++i;
        } else if (c == u'\\') {
            ++i;
            if (i < n && IsAsciiLetter(s[i])) {
                const qsizetype w = i;
                while (i < n && IsAsciiLetter(s[i]))
                    ++i;
                const bool isUc = QStringView(s + w, i - w) == u"uc";
                const qsizetype d = i;
                long param = 0;
                while (i < n && s[i] >= u'0' && s[i] <= u'9') {
                    param = std::min(param * 10 + (s[i] - u'0'), 1000000L);
                    ++i;
                }
                if (isUc && i > d)
                    uc = int(param);
            } else if (i < n) {
                ++i; // a control symbol: the character after the backslash stays
            }
        } else if (c >= 0x80 && Cp1252Byte(QChar(c)) < 0) {
            if (out.isEmpty())
                out.reserve(n + 64);
            out.append(QStringView(s + flushed, i - flushed));
            // The reader drops uc characters after the escape: one "?" when
            // that is 1, otherwise a group of its own that says 1.
            if (uc != 1)
                out += u"{\\uc1";
            AppendUnicodeEscape(out, c);
            if (uc != 1)
                out += u'}';
            flushed = ++i;
        } else {
            ++i;
        }
    }
    if (flushed == 0)
        return V;
    out.append(QStringView(s + flushed, n - flushed));
    return out;
}

} // namespace

namespace {

const QStringView RtfHeader = u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}";

// One paragraph's line of RTF, without its line break.
void AppendRtfPara(QString &r, const TRichPara &p)
{
    const qsizetype start = r.size();
    r += u"\\pard\\plain\\fs20 ";
    for (const TRun &run : p.Runs) {
        if (run.Style.IsEmpty()) {
            AppendRtfEscaped(r, run.Text);
            continue;
        }
        r += u'{';
        if (run.Style.Contains(rsBold))
            r += u"\\b";
        if (run.Style.Contains(rsItalic))
            r += u"\\i";
        if (run.Style.Contains(rsUnderline))
            r += u"\\ul";
        r += u' ';
        AppendRtfEscaped(r, run.Text);
        r += u'}';
    }
    r += u"\\par";
    // "[end]" or a character-set marker would break a P-file, also when runs
    // put it together.
    const QStringView line = QStringView(r).mid(start);
    if (P2HasUnsafeBracket(line)) {
        QString safe;
        AppendP2BracketSafe(safe, line, true);
        r.truncate(start);
        r += safe;
    }
}

} // namespace

QString ParasToRtf(const TRichText &Paras)
{
    QString r;
    r += RtfHeader;
    r += u"\r\n";
    for (const TRichPara &p : Paras) {
        if (p.IsImage())
            continue;
        AppendRtfPara(r, p);
        r += u"\r\n";
    }
    r += u'}';
    return r;
}

namespace {

void AppendParasXhtml(QString &r, const TRichText &Paras)
{
    for (const TRichPara &p : Paras) {
        if (p.IsImage())
            continue;
        r += u"<p>";
        for (const TRun &run : p.Runs) {
            if (run.Style.IsEmpty()) {
                r += u"<span>";
            } else {
                r += u"<span style=\"";
                if (run.Style.Contains(rsBold))
                    r += u"font-weight:bold;";
                if (run.Style.Contains(rsItalic))
                    r += u"font-style:italic;";
                if (run.Style.Contains(rsUnderline))
                    r += u"text-decoration:underline;";
                r += u"\">";
            }
            AppendXmlEscaped(r, run.Text);
            r += u"</span>";
        }
        r += u"</p>";
    }
}

} // namespace

QString ParasToXhtml(const TRichText &Paras)
{
    QString r;
    AppendParasXhtml(r, Paras);
    return r;
}

// ---------------------------------------------------------------------------
// DA XML writer

namespace {

const QString DefaultXmlNamespace = u"http://www.gaeb.de/GAEB_DA_XML/DA83/3.2"_s;

bool IsEur(const QString &Cur) { return SameTextAscii(Cur, u"EUR"); }

// The items of a large document lie far apart in memory, each over several
// cache lines: the next ones are asked for while the current one is written,
// so a walk does not wait for one cache miss after another.
// (g++ drops __builtin_prefetch in these loops, hence the instruction itself.)
inline void Prefetch(const void *P)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(P)));
#else
    __builtin_prefetch(P);
#endif
}

inline void PrefetchAhead(const std::vector<std::unique_ptr<TGaebItem>> &Items, size_t I)
{
    if (I + 2 < Items.size()) {
        const char *p = reinterpret_cast<const char *>(Items[I + 2].get());
        for (size_t o = 0; o < sizeof(TGaebItem); o += 64)
            Prefetch(p + o);
    }
    if (I + 1 < Items.size()) {
        const TGaebItem &next = *Items[I + 1];
        Prefetch(next.OZ.constData());
        Prefetch(next.ME.constData());
        Prefetch(next.Kurztext.constData());
    }
}

// The whole-tree figures of one write, gathered in a single walk before any
// item is written: whether a position carries a price, the longest
// order-number index and every title's total, in the order the writers meet
// the titles. Each title's total is the same sum TGaebItem::Total makes; a
// walk per title would visit every position once per level above it.
struct TWriteFigures
{
    explicit TWriteFigures(const std::vector<int> &ALens) : Lens(ALens) {}

    const std::vector<int> &Lens;
    bool Prices = false;
    int IndexLen = 0;      // longest index of any position (a DA XML one as written)
    int IndexLenNoRaw = 0; // the same without positions that keep a stored P-file order number
    bool Details = false;  // some position or note has a long text
    bool Outlines = false; // some position or note has a short text
    std::vector<double> TitleTotals;

    // The RNoPart values of a DA XML write, gathered only when Parts is set:
    // a formed part counts before it is padded, which never goes beyond the
    // level's length.
    bool Parts = false;
    std::vector<TXmlWriter::TLevelParts> SectionParts;
    TXmlWriter::TLevelParts ItemParts;
    size_t Depth = 0;

    void NoteParts(const TGaebItem &It, TXmlWriter::TLevelParts &To) const
    {
        QStringView part;
        if (It.RNoKept) {
            if (!It.HasRNoPart)
                return; // none is written
            part = TrimmedView(It.RNoPart);
        } else {
            QStringView index;
            FormedRNo(It, Lens, part, index);
            if (part.isEmpty())
                part = u"1";
        }
        if (part.isEmpty())
            return;
        To.Longest = std::max(To.Longest, int(std::min<qsizetype>(part.size(), 1 << 20)));
        To.Digits = To.Digits && IsAllDigits(part);
    }

    void NoteTexts(const TGaebItem &It)
    {
        Details = Details || !It.Langtext.empty() || (!It.LangtextEdited && !It.LangtextRaw.isEmpty());
        Outlines = Outlines || !It.Kurztext.isEmpty();
    }

    // The total of the list, summed as TGaebItem::Total sums a title.
    double Walk(const std::vector<std::unique_ptr<TGaebItem>> &Items)
    {
        double sum = 0;
        for (size_t i = 0; i < Items.size(); ++i) {
            PrefetchAhead(Items, i);
            const auto &it = Items[i];
            double t = 0;
            switch (it->Kind) {
            case gkBereich: {
                const size_t slot = TitleTotals.size();
                TitleTotals.push_back(0);
                if (Parts) {
                    if (SectionParts.size() <= Depth)
                        SectionParts.resize(Depth + 1);
                    NoteParts(*it, SectionParts[Depth]);
                }
                ++Depth;
                t = Walk(it->Children);
                --Depth;
                TitleTotals[slot] = t;
                break;
            }
            case gkPosition: {
                if (!Prices)
                    Prices = it->HasPrices();
                if (Parts)
                    NoteParts(*it, ItemParts);
                if (it->RNoKept)
                    IndexLen = qMax(IndexLen, it->HasRNoIndex ? int(TrimmedView(it->RNoIndex).size()) : 0);
                if (!Lens.empty() && Lens.back() > 0) {
                    const int len = int(IndexLength(LastRawPart(it->OZ), Lens));
                    if (!it->RNoKept)
                        IndexLen = qMax(IndexLen, len);
                    if (it->OZRaw.isEmpty())
                        IndexLenNoRaw = qMax(IndexLenNoRaw, len);
                }
                double v = 0;
                if (!it->Excluded && it->PosTotal(v))
                    t = v;
                NoteTexts(*it);
                break;
            }
            case gkHinweis:
                if (!Prices && !it->Children.empty())
                    Prices = it->HasPrices();
                NoteTexts(*it);
                break;
            }
            sum = static_cast<double>(static_cast<long double>(sum) + static_cast<long double>(t));
        }
        return sum;
    }
};

// What the schema of a phase asks of the elements this writer writes. Phases
// without a schema of their own follow the common definitions, which make
// all of these optional.
struct TPhaseRules
{
    bool Own = true;           // a client element may stand in Award
    bool OwnRequired = false;
    bool Ctr = true;           // a bidder element may stand in Award
    bool CtrRequired = false;
    bool QuRequired = false;   // every item names its unit
    bool CtgyTotals = false;   // every section carries its totals
};

TPhaseRules PhaseRules(QStringView Phase)
{
    TPhaseRules r;
    const QStringView n = Phase.left(2);
    if (n == u"83") {
        r.Ctr = false;
        r.QuRequired = true;
    } else if (n == u"84") {
        r.Own = false;
        r.CtrRequired = true;
        r.CtgyTotals = true;
    } else if (n == u"85") {
        r.Own = false;
        r.QuRequired = true;
    } else if (n == u"86" || n == u"87") {
        r.OwnRequired = true;
        r.CtrRequired = true;
        r.CtgyTotals = true;
    }
    return r;
}

// Short pieces gathered on the stack and appended at once: an element or a
// start tag is a handful of pieces, and each append to a QString checks and
// may grow it. Nothing else may append to Out while a TPieces on it lives.
class TPieces
{
public:
    explicit TPieces(QString &AOut) : Out(AOut) {}
    ~TPieces() { Flush(); }
    TPieces(const TPieces &) = delete;
    TPieces &operator=(const TPieces &) = delete;

    void Add(QStringView S)
    {
        if (S.isEmpty())
            return;
        if (Len + S.size() > Cap) {
            Flush();
            if (S.size() > Cap / 2) {
                Out.append(S);
                return;
            }
        }
        std::memcpy(Buf + Len, S.data(), size_t(S.size()) * sizeof(char16_t));
        Len += S.size();
    }
    void Add(char16_t C)
    {
        if (Len == Cap)
            Flush();
        Buf[Len++] = C;
    }
    void AddLatin1(const char *P, qsizetype N)
    {
        if (Len + N > Cap) {
            Flush();
            if (N > Cap) {
                Out.append(QLatin1StringView(P, N));
                return;
            }
        }
        for (qsizetype i = 0; i < N; ++i)
            Buf[Len++] = char16_t(uchar(P[i]));
    }
    void AddXmlEscaped(QStringView S)
    {
        // An escape is at most six characters long.
        if (Len + 6 * S.size() > Cap) {
            Flush();
            if (6 * S.size() > Cap) {
                AppendXmlEscaped(Out, S);
                return;
            }
        }
        char16_t *o = Buf + Len;
        for (QChar q : S) {
            const char16_t c = q.unicode();
            if (!XmlNeedsWork(c)) {
                *o++ = c;
                continue;
            }
            QStringView e;
            switch (c) {
            case u'&': e = u"&amp;"; break;
            case u'<': e = u"&lt;"; break;
            case u'>': e = u"&gt;"; break;
            case u'"': e = u"&quot;"; break;
            default: e = u" "; break;
            }
            for (QChar ec : e)
                *o++ = ec.unicode();
        }
        Len = o - Buf;
    }
    void AddInt(qint64 V)
    {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, V);
        AddLatin1(buf, res.ptr - buf);
    }
    void AddNum(double V, int Decimals, char Sep)
    {
        QVarLengthArray<char, NumBufSize(3)> buf(NumBufSize(Decimals));
        qsizetype len = 0;
        const char *p = FormatNum(buf.data(), V, Decimals, Sep, len);
        AddLatin1(p, len);
    }
    // <Name>Value</Name>, the value escaped.
    void Elem(QStringView Name, QStringView Value)
    {
        Add(u'<');
        Add(Name);
        Add(u'>');
        AddXmlEscaped(Value);
        Add(u"</");
        Add(Name);
        Add(u'>');
    }
    void ElemNum(QStringView Name, double Value, int Decimals)
    {
        Add(u'<');
        Add(Name);
        Add(u'>');
        AddNum(Value, Decimals, '.');
        Add(u"</");
        Add(Name);
        Add(u'>');
    }
    void Flush()
    {
        if (Len > 0)
            Spill();
    }

private:
    // Out of line: the text is appended once per element, and g++ cannot see
    // through the inlined append that the buffer it reads was filled.
    [[gnu::noinline]] void Spill()
    {
        Out.append(QStringView(Buf, Len));
        Len = 0;
    }


    static constexpr qsizetype Cap = 512;
    QString &Out;
    qsizetype Len = 0;
    char16_t Buf[Cap];
};

// How complete the item texts are: the source's statement when it has one,
// else what the texts held say.
QString OutlineCompleteness(const TGaebDoc &Doc, bool FromXml, bool Details, bool Outlines)
{
    if (FromXml && Doc.XmlDoc) {
        const QString v = ChildText(FindPath(Doc.XmlDoc->document_element(), {"Award", "BoQ", "BoQInfo"}), "OutlCompl");
        if (!v.isEmpty())
            return v;
    }
    if (Details && !Outlines)
        return u"DetailTxt"_s;
    if (Outlines && !Details)
        return u"OutTxt"_s;
    return u"AllTxt"_s;
}

// Unit price and, for a position that counts, its total.
void AppendPrices(TPieces &P, const TGaebItem &Item)
{
    if (Item.HasEP)
        P.ElemNum(u"UP", Item.EP, PriceDecimals(Item.EP));
    double total = 0;
    if (Item.HasEP && !Item.Excluded && Item.PosTotal(total))
        P.ElemNum(u"IT", total, 2);
}

} // namespace

QString SavePhase(const TGaebDoc &Doc)
{
    return Doc.DP.isEmpty() || Doc.DP == u"84" ? u"83"_s : Doc.DP;
}

void XmlNamespaceAndVersion(const QString &SourceNs, const QString &Phase, QString &Ns, QString &Version)
{
    static const QRegularExpression phaseRe(u"DA\\d\\d"_s);
    static const QRegularExpression versionRe(u"/(\\d+\\.\\d+)$"_s);
    Ns = SourceNs;
    // A namespace without a version (the shared one of 3.0 and 3.1) cannot
    // carry a phase and a version: write the default one instead.
    if (Ns.isEmpty() || !versionRe.match(Ns).hasMatch())
        Ns = DefaultXmlNamespace;
    // Replaced match by match: the phase is text from the file, and a
    // replacement string would read a backslash in it as a back-reference.
    QString replaced;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = phaseRe.globalMatch(Ns); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        replaced += QStringView(Ns).mid(at, m.capturedStart() - at);
        replaced += u"DA"_s + Phase;
        at = m.capturedEnd();
    }
    replaced += QStringView(Ns).mid(at);
    Ns = replaced;
    const QRegularExpressionMatch m = versionRe.match(Ns);
    Version = m.hasMatch() ? m.captured(1) : u"3.2"_s;
}

void TXmlWriter::Raw(const QString &S) { SB += S; }

void TXmlWriter::Open(QStringView Name)
{
    TPieces p(SB);
    p.Add(u'<');
    p.Add(Name);
    p.Add(u'>');
}

void TXmlWriter::Close(QStringView Name)
{
    TPieces p(SB);
    p.Add(u"</");
    p.Add(Name);
    p.Add(u'>');
}

void TXmlWriter::Elem(QStringView Name, QStringView Value) { TPieces(SB).Elem(Name, Value); }

double TXmlWriter::NextTitleTotal(const TGaebItem &Item)
{
    return FNextTitle < FTitleTotals.size() ? FTitleTotals[FNextTitle++] : Item.Total();
}

bool TXmlWriter::AppendDetail(const TGaebItem &Item)
{
    if (FromXml && !Item.LangtextEdited && !Item.LangtextRaw.isEmpty()) {
        SB += Item.LangtextRaw;
        return true;
    }
    if (Item.Langtext.empty())
        return false;
    SB += u"<DetailTxt><Text>";
    AppendParasXhtml(SB, Item.Langtext);
    SB += u"</Text></DetailTxt>";
    return true;
}

bool TXmlWriter::AppendOutline(const TGaebItem &Item)
{
    if (FromXml && Item.Kurztext == Item.KurztextOrig && !Item.KurztextRaw.isEmpty()) {
        SB += Item.KurztextRaw;
        return true;
    }
    if (Item.Kurztext.isEmpty())
        return false;
    SB += u"<OutlineText><OutlTxt><TextOutlTxt><p><span>";
    AppendXmlEscaped(SB, Item.Kurztext);
    SB += u"</span></p></TextOutlTxt></OutlTxt></OutlineText>";
    return true;
}

void TXmlWriter::WriteItems(const std::vector<std::unique_ptr<TGaebItem>> &Items)
{
    size_t i = 0;
    while (i < Items.size()) {
        if (Items[i]->Kind == gkBereich) {
            WriteCtgy(*Items[i]);
            ++i;
            continue;
        }
        // The bid leaves notes out; a run of notes alone would leave an empty
        // list, which the schema refuses beside sections.
        size_t end = i;
        bool positions = false;
        for (; end < Items.size() && Items[end]->Kind != gkBereich; ++end)
            positions = positions || Items[end]->Kind == gkPosition;
        if (FBid && !positions) {
            i = end;
            continue;
        }
        Open(u"Itemlist");
        for (; i < end; ++i) {
            PrefetchAhead(Items, i);
            if (Items[i]->Kind == gkPosition)
                WriteItem(*Items[i]);
            else if (!FBid)
                WriteRemark(*Items[i]);
        }
        Close(u"Itemlist");
    }
}

namespace {

// An order-number part as its RNoPart: an all-digit part with leading zeros
// up to the length of its level, as tenders write it (a bid is matched to
// its tender by these texts); any other part as it stands. No part gives "1".
void AddRNoPart(TPieces &P, QStringView Part, int Length)
{
    if (Part.isEmpty())
        Part = u"1";
    if (IsAllDigits(Part))
        for (qsizetype i = Part.size(); i < Length; ++i)
            P.Add(u'0');
    P.AddXmlEscaped(Part);
}

// An attribute: its opening (blank, name, equals sign and quote), the value
// escaped and the closing quote.
void AddAttr(TPieces &P, QStringView Open, QStringView Value)
{
    P.Add(Open);
    P.AddXmlEscaped(Value);
    P.Add(u'"');
}

} // namespace

int TXmlWriter::Widened(int Declared, int Needed) const
{
    // The schemas allow lengths up to 14; the bid's at least 1.
    const int len = std::max(Declared, std::min(Needed, 14));
    return FBid ? qMax(len, 1) : len;
}

int TXmlWriter::LevelLength(size_t Level) const
{
    // A length of 0 (no breakdown known) pads nothing, and neither does 1,
    // the least the bid's schema allows. The parts are gathered only for a
    // tender's breakdown, which is widened where they need it.
    const bool item = Level + 1 == Doc->Lens.size();
    const int needed = item ? FItemParts.Longest : Level < FSectionParts.size() ? FSectionParts[Level].Longest : 0;
    return Widened(Doc->Lens[Level], needed);
}

bool TXmlWriter::LevelNumeric(size_t Level) const
{
    return Level >= Doc->LensNumeric.size() || Doc->LensNumeric[Level];
}

int TXmlWriter::PadLength(size_t Level) const
{
    // The parts of an alphanumeric level count in every place: none is added.
    return LevelNumeric(Level) ? LevelLength(Level) : 0;
}

void TXmlWriter::WriteBkdn(TBkdnType Type, const QString *Label, int Length, bool Numeric, const QString *Alignment)
{
    static constexpr QStringView Types[] = {u"Lot", u"BoQLevel", u"Item", u"Index"};
    Open(u"BoQBkdn");
    Elem(u"Type", Types[Type]);
    if (Label)
        Elem(u"LblBoQBkdn", *Label);
    Elem(u"Length", QString::number(Length));
    Elem(u"Num", Numeric ? u"Yes" : u"No");
    if (Alignment)
        Elem(u"Alignment", *Alignment);
    Close(u"BoQBkdn");
}

void TXmlWriter::WriteDerivedBkdn()
{
    // One level per entry of Lens, the position's last; the parts formed
    // from the model are padded to these lengths.
    const size_t n = Doc->Lens.size();
    for (size_t i = 0; i < n; ++i) {
        const TBkdnType type = i + 1 == n ? btItem : int(i) < Doc->LotLevels ? btLot : btBoQLevel;
        WriteBkdn(type, nullptr, LevelLength(i), LevelNumeric(i), nullptr);
    }
    if (FIndexLen > 0)
        WriteBkdn(btIndex, nullptr, FIndexLen, false, nullptr);
}

void TXmlWriter::WriteTendersBkdn()
{
    // A client's software compares the bid's breakdown with its own LV: the
    // tender's entries go back in their order with their labels, alignment
    // and an index level no position uses. A level changes only where the
    // written order numbers need it: longer than declared, used by the tree
    // beyond the declared ones, or an index the tender did not declare.
    const std::vector<TBoQBkdn> &bk = Doc->Bkdn;
    // Undeclared levels follow the declared section levels, or lead when
    // there are none.
    size_t sections = 0, at = 0;
    bool item = false, index = false;
    for (size_t i = 0; i < bk.size(); ++i) {
        const TBkdnType t = bk[i].Type;
        if (t == btLot || t == btBoQLevel) {
            ++sections;
            at = i + 1;
        }
        item = item || t == btItem;
        index = index || t == btIndex;
    }
    const auto added = [&] {
        for (size_t l = sections; l < FSectionParts.size(); ++l)
            WriteBkdn(btBoQLevel, nullptr, qMax(1, Widened(0, FSectionParts[l].Longest)), FSectionParts[l].Digits, nullptr);
        if (!item && FItemParts.Longest > 0)
            WriteBkdn(btItem, nullptr, Widened(0, FItemParts.Longest), FItemParts.Digits, nullptr);
    };
    size_t level = 0;
    for (size_t i = 0; i < bk.size(); ++i) {
        if (i == at)
            added();
        const TBoQBkdn &e = bk[i];
        int len = 0;
        switch (e.Type) {
        case btLot:
        case btBoQLevel:
            // the length its parts are padded to
            len = LevelLength(level++);
            break;
        case btItem: len = Widened(e.Length, FItemParts.Longest); break;
        case btIndex: len = Widened(e.Length, FIndexLen); break;
        }
        WriteBkdn(e.Type, e.HasLabel ? &e.Label : nullptr, len, e.Numeric, e.HasAlignment ? &e.Alignment : nullptr);
    }
    if (at == bk.size())
        added();
    if (!index && FIndexLen > 0)
        WriteBkdn(btIndex, nullptr, Widened(0, FIndexLen), false, nullptr);
}

void TXmlWriter::WriteCtgy(const TGaebItem &Item)
{
    const double total = NextTitleTotal(Item);
    {
        TPieces p(SB);
        p.Add(u"<BoQCtgy ID=\"C");
        p.AddInt(++NextId);
        p.Add(u'"');
        if (Item.RNoKept) {
            if (Item.HasRNoPart)
                AddAttr(p, u" RNoPart=\"", Item.RNoPart);
        } else {
            // The section levels are all lengths but the item's, outermost first.
            const size_t level = size_t(FDepth);
            QStringView part, index;
            FormedRNo(Item, Doc->Lens, part, index);
            p.Add(u" RNoPart=\"");
            AddRNoPart(p, part, level + 1 < Doc->Lens.size() ? PadLength(level) : 0);
            p.Add(u'"');
        }
        p.Add(u'>');
        if (FBid) {
            // the bid's sections carry no label
        } else if (FromXml && Item.Kurztext == Item.KurztextOrig && !Item.KurztextRaw.isEmpty()) {
            p.Add(Item.KurztextRaw);
        } else {
            p.Add(u"<LblTx><p><span>");
            p.AddXmlEscaped(Item.Kurztext);
            p.Add(u"</span></p></LblTx>");
        }
        p.Add(u"<BoQBody>");
    }
    ++FDepth;
    WriteItems(Item.Children);
    --FDepth;
    TPieces p(SB);
    p.Add(u"</BoQBody>");
    if (FPriced || FCtgyTotals) {
        p.Add(u"<Totals>");
        p.ElemNum(u"Total", total, 2);
        p.Add(u"</Totals>");
    }
    p.Add(u"</BoQCtgy>");
}

void TXmlWriter::WriteItem(const TGaebItem &Item)
{
    {
        TPieces p(SB);
        p.Add(u"<Item ID=\"I");
        p.AddInt(++NextId);
        p.Add(u'"');
        if (Item.RNoKept) {
            if (Item.HasRNoPart)
                AddAttr(p, u" RNoPart=\"", Item.RNoPart);
            if (Item.HasRNoIndex)
                AddAttr(p, u" RNoIndex=\"", Item.RNoIndex);
        } else {
            QStringView part, index;
            FormedRNo(Item, Doc->Lens, part, index);
            p.Add(u" RNoPart=\"");
            AddRNoPart(p, part, Doc->Lens.empty() ? 0 : PadLength(Doc->Lens.size() - 1));
            p.Add(u'"');
            if (!index.isEmpty())
                AddAttr(p, u" RNoIndex=\"", index);
        }
        p.Add(u'>');
    }

    // The bid is the prices alone: order number, unit price and total.
    if (FBid) {
        TPieces p(SB);
        AppendPrices(p, Item);
        p.Add(u"</Item>");
        return;
    }

    // An alternative position keeps its group, or a reload would count it in the total.
    if (FromXml && Item.XmlSource) {
        const pugi::xml_node group = FindChild(Item.XmlSource, "ALNGroupNo");
        if (group) {
            Raw(NodeXml(group));
            Raw(NodeXml(FindChild(Item.XmlSource, "ALNSerNo")));
        }
    }

    {
        TPieces p(SB);
        if (FromXml) {
            if (!Item.BedarfRaw.isEmpty())
                p.Elem(u"Provis", Item.BedarfRaw);
        } else if (!Item.BedarfRaw.isEmpty()) {
            p.Elem(u"Provis", SameTextAscii(Item.BedarfRaw, u"M") ? u"WithTotal" : u"WithoutTotal");
        }
        if (Item.HasMenge)
            p.ElemNum(u"Qty", Item.Menge, 3);
        if (!Item.ME.isEmpty() || FQuRequired)
            p.Elem(u"QU", Item.ME);
        AppendPrices(p, Item);
    }
    // The wrapper goes only around a text that is there.
    const qsizetype at = SB.size();
    if (!AppendDescription(Item))
        SB.truncate(at);
    SB += u"</Item>";
}

bool TXmlWriter::AppendDescription(const TGaebItem &Item)
{
    SB += u"<Description><CompleteText>";
    // The long text is the one part a complete text cannot go without.
    const bool d = AppendDetail(Item);
    if (!d)
        SB += u"<DetailTxt></DetailTxt>";
    const bool o = AppendOutline(Item);
    SB += u"</CompleteText></Description>";
    return d || o;
}

void TXmlWriter::WriteRemark(const TGaebItem &Item)
{
    {
        TPieces p(SB);
        p.Add(u"<Remark ID=\"R");
        p.AddInt(++NextId);
        p.Add(u"\">");
    }
    AppendDescription(Item);
    SB += u"</Remark>";
}

void TXmlWriter::WriteAddress(const QStringList &Lines)
{
    Open(u"Address");
    for (int i = 0; i < Lines.size() && i < 4; ++i)
        Elem(u"Name"_s + QString::number(i + 1), Lines[i]);
    if (Lines.isEmpty())
        Elem(u"Name1"_s, {});
    // The lines say nothing of which is the street or the town; the schema
    // wants the three elements all the same.
    Elem(u"Street"_s, {});
    Elem(u"PCode"_s, {});
    Elem(u"City"_s, {});
    Close(u"Address");
}

QString TXmlWriter::Execute(const TGaebDoc &ADoc, TGaebWriteMode AMode)
{
    Doc = &ADoc;
    Mode = AMode;
    TWriteFigures figures(ADoc.Lens);
    figures.Parts = !ADoc.Bkdn.empty();
    const double total = figures.Walk(ADoc.Items);
    Prices = figures.Prices;
    FTitleTotals = std::move(figures.TitleTotals);
    FNextTitle = 0;
    FIndexLen = figures.IndexLen;
    FSectionParts = std::move(figures.SectionParts);
    FItemParts = figures.ItemParts;
    FromXml = ADoc.FileFormat == gfXml;
    NextId = 0;
    FDepth = 0;
    SB = QString();
    SB.reserve(1 << 16);

    FCur = ADoc.Waehrung.isEmpty() ? u"EUR"_s : ADoc.Waehrung;
    const QString phase = Mode == wmAngebot ? u"84"_s : SavePhase(ADoc);
    const TPhaseRules rules = PhaseRules(phase);
    FBid = Mode == wmAngebot;
    FQuRequired = rules.QuRequired;
    FCtgyTotals = rules.CtgyTotals;
    FPriced = Prices || Mode == wmAngebot;
    QString ns, version;
    XmlNamespaceAndVersion(ADoc.XmlNamespace, phase, ns, version);

    SB += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    SB += u"<GAEB xmlns=\"";
    AppendXmlEscaped(SB, ns);
    SB += u'"';
    // Raw pieces of a source that bound prefixes on its root still need them.
    if (FromXml && ADoc.XmlDoc) {
        const pugi::xml_node root = ADoc.XmlDoc->document_element();
        for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
            const QString name = QString::fromUtf8(a.name());
            if (!name.startsWith(u"xmlns:"))
                continue;
            QString value = QString::fromUtf8(a.value());
            if (value == ADoc.XmlNamespace)
                value = ns;
            SB += u' ';
            SB += name;
            SB += u"=\"";
            AppendXmlEscaped(SB, value);
            SB += u'"';
        }
    }
    SB += u'>';

    const QDateTime now = Now();
    Open(u"GAEBInfo");
    Elem(u"Version"_s, version);
    Elem(u"VersDate"_s, version == u"3.3" ? u"2021-05"_s : u"2013-10"_s);
    Elem(u"Date"_s, IsoDate(now.date()));
    Elem(u"Time"_s, TimeText(now.time(), true));
    Elem(u"ProgSystem"_s, u"Tarvik Editor"_s);
    Elem(u"ProgName"_s, u"Tarvik Editor 1.0"_s);
    Close(u"GAEBInfo");

    const bool eur = IsEur(FCur);
    Open(u"PrjInfo");
    Elem(u"NamePrj"_s, ADoc.PrjName.isEmpty() ? ADoc.PrjBez : ADoc.PrjName);
    if (!ADoc.PrjBez.isEmpty())
        Elem(u"LblPrj"_s, ADoc.PrjBez);
    if (!FBid) {
        Elem(u"Cur"_s, FCur);
        if (eur)
            Elem(u"CurLbl"_s, u"Euro"_s);
    }
    Close(u"PrjInfo");

    Open(u"Award");
    Elem(u"DP"_s, phase);
    Open(u"AwardInfo");
    Elem(u"Cur"_s, FCur);
    if (eur)
        Elem(u"CurLbl"_s, u"Euro"_s);
    Close(u"AwardInfo");

    if (!rules.Own) {
        // the phase has no client element
    } else if (FromXml && !ADoc.XmlOwnRaw.isEmpty()) {
        Raw(ADoc.XmlOwnRaw);
    } else if (!ADoc.AGAdresse.isEmpty() || !ADoc.VergNr.isEmpty() || rules.OwnRequired) {
        Open(u"OWN");
        if (!ADoc.AGAdresse.isEmpty() || rules.OwnRequired)
            WriteAddress(ADoc.AGAdresse);
        if (!ADoc.VergNr.isEmpty())
            Elem(u"AwardNo"_s, ADoc.VergNr);
        Close(u"OWN");
    }

    const bool bidder = !ADoc.BieterName1.isEmpty() || !ADoc.BieterStrasse.isEmpty() || !ADoc.BieterOrt.isEmpty();
    if (rules.CtrRequired || (rules.Ctr && bidder)) {
        Open(u"CTR");
        Open(u"Address");
        Elem(u"Name1"_s, ADoc.BieterName1);
        if (!ADoc.BieterName2.isEmpty())
            Elem(u"Name2"_s, ADoc.BieterName2);
        Elem(u"Street"_s, ADoc.BieterStrasse);
        Elem(u"PCode"_s, ADoc.BieterPLZ);
        Elem(u"City"_s, ADoc.BieterOrt);
        Close(u"Address");
        // The bid has no client element: the client's award number goes with the bidder.
        if (FBid && !ADoc.VergNr.isEmpty())
            Elem(u"AwardNo"_s, ADoc.VergNr);
        Close(u"CTR");
    }

    if (!FBid) {
        if (FromXml) {
            Raw(ADoc.XmlAddTextRaw);
        } else if (!ADoc.Vorbemerkungen.empty()) {
            SB += u"<AddText><DetailAddText>";
            SB += ParasToXhtml(ADoc.Vorbemerkungen);
            SB += u"</DetailAddText></AddText>";
        }
    }

    // An LV without anything of a bill (as read from a file with award data
    // only) has no BoQ, which the schemas of the LV allow; it reads back the same.
    const bool noBoQ = !FBid && ADoc.Items.empty() && ADoc.LVName.isEmpty() && ADoc.LVBez.isEmpty()
        && ADoc.LVDatum.isEmpty() && std::all_of(ADoc.Lens.begin(), ADoc.Lens.end(), [](int l) { return l == 0; });
    if (!noBoQ) {
        SB += u"<BoQ ID=\"B";
        AppendInt(SB, ++NextId);
        SB += u"\">";
        Open(u"BoQInfo");
        Elem(u"Name"_s, ADoc.LVName);
        if (!FBid) {
            Elem(u"LblBoQ"_s, ADoc.LVBez);
            Elem(u"Date"_s, XmlDate(ADoc.LVDatum));
            Elem(u"OutlCompl"_s, OutlineCompleteness(ADoc, FromXml, figures.Details, figures.Outlines));
        }
        if (ADoc.Bkdn.empty())
            WriteDerivedBkdn();
        else
            WriteTendersBkdn();
        if (FPriced) {
            Open(u"Totals");
            TPieces(SB).ElemNum(u"Total", total, 2);
            Close(u"Totals");
        }
        Close(u"BoQInfo");
        Open(u"BoQBody");
        WriteItems(ADoc.Items);
        Close(u"BoQBody");
        Close(u"BoQ");
    }
    Close(u"Award");
    SB += u"</GAEB>\r\n";

    QString result = std::move(SB);
    SB = QString();
    Doc = nullptr;
    return result;
}

// ---------------------------------------------------------------------------
// Writing files

namespace {

QString LowerExt(const QString &FileName)
{
    const qsizetype slash = FileName.lastIndexOf(u'/');
    const qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return {};
    return AsciiLower(QStringView(FileName).mid(dot));
}

} // namespace

bool IsXmlExt(const QString &FileName)
{
    const QString e = LowerExt(FileName);
    return e == u".xml" || (e.size() == 4 && e[1] == u'x');
}

bool IsP2Ext(const QString &FileName)
{
    const QString e = LowerExt(FileName);
    return e.size() == 4 && (e[1] == u'p' || e[1] == u'd');
}

void WriteGaebFile(const TGaebDoc &Doc, const QString &FileName, TGaebWriteMode Mode)
{
    bool xml;
    if (IsXmlExt(FileName))
        xml = true;
    else if (IsP2Ext(FileName))
        xml = false;
    else
        xml = Doc.FileFormat == gfXml;

    QByteArray bytes;
    if (xml) {
        TXmlWriter w;
        bytes = w.Execute(Doc, Mode).toUtf8();
    } else {
        TP2Writer w;
        bytes = EncodeP2000Text(w.Execute(Doc, Mode));
    }

    ReplaceFile(FileName, bytes);
}

// ---------------------------------------------------------------------------
// GAEB 2000 writer (the emitting operations live with the P-file syntax)

namespace {

bool NameIn(QStringView Name, std::initializer_list<QStringView> Names)
{
    for (QStringView n : Names)
        if (SameTextAscii(Name, n))
            return true;
    return false;
}

// The P-file form of an optional-position marker: DA XML names them in words.
QString P2Bedarf(const QString &Raw)
{
    if (SameTextAscii(Raw, u"WithTotal"))
        return u"M"_s;
    if (SameTextAscii(Raw, u"WithoutTotal"))
        return u"E"_s;
    return Raw;
}

} // namespace

void TP2Writer::CopyKeys(const TP2Node *Node, std::initializer_list<QStringView> Exclude)
{
    if (!Node)
        return;
    for (const auto &kv : Node->Keys)
        if (!NameIn(kv.first, Exclude))
            Value(kv.first, RawP2Value(kv.second));
}

void TP2Writer::CopyNode(const TP2Node *Node)
{
    if (!Node)
        return;
    BeginBlock(Node->Name);
    CopyKeys(Node, {});
    for (const auto &c : Node->Children)
        CopyNode(c.get());
    EndBlock(Node->Name);
}

const TP2Node *TP2Writer::SourceNode(const TGaebItem &Item) const { return FromP2 ? Item.Source : nullptr; }

QString TP2Writer::KurztextValue(const TGaebItem &Item) const
{
    if (FromP2 && Item.Kurztext == Item.KurztextOrig && !Item.KurztextRaw.isEmpty())
        return RawP2Value(Item.KurztextRaw);
    return P2Escape(Item.Kurztext);
}

void TP2Writer::ValueRtf(QStringView K, const TRichText &Paras)
{
    // The lines Value(K, ParasToRtf(Paras)) writes, without the whole text in between.
    FLine.resize(0);
    FLine += u'[';
    FLine += K;
    FLine += u']';
    Line(FLine);
    Line(RtfHeader);
    for (const TRichPara &p : Paras) {
        if (p.IsImage())
            continue;
        FLine.resize(0);
        AppendRtfPara(FLine, p);
        Line(FLine);
    }
    Line(u"}");
    Line(u"[end]");
}

QString TP2Writer::LangtextValue(const TGaebItem &Item) const
{
    if (FromP2 && !Item.LangtextEdited && !Item.LangtextRaw.isEmpty())
        return RawP2Value(Item.LangtextRaw);
    if (Item.Langtext.empty())
        return {};
    return ParasToRtf(Item.Langtext);
}

void TP2Writer::WriteItems(const std::vector<std::unique_ptr<TGaebItem>> &Items)
{
    for (size_t i = 0; i < Items.size(); ++i) {
        PrefetchAhead(Items, i);
        const auto &it = Items[i];
        switch (it->Kind) {
        case gkBereich: WriteBereich(*it); break;
        case gkPosition: WritePosition(*it); break;
        case gkHinweis:
            if (Mode == wmSave)
                WriteHinweis(*it);
            break;
        }
    }
}

void TP2Writer::ValueNum(QStringView K, double V, int Decimals)
{
    QVarLengthArray<char, NumBufSize(3)> buf(NumBufSize(Decimals));
    qsizetype len = 0;
    const char *p = FormatNum(buf.data(), V, Decimals, ',', len);
    QVarLengthArray<char16_t, NumBufSize(3)> text(len);
    for (qsizetype i = 0; i < len; ++i)
        text[i] = char16_t(uchar(p[i]));
    Value(K, QStringView(text.data(), len));
}

double TP2Writer::NextTitleTotal(const TGaebItem &Item)
{
    return FNextTitle < FTitleTotals.size() ? FTitleTotals[FNextTitle++] : Item.Total();
}

void TP2Writer::WriteBereich(const TGaebItem &Item)
{
    const double total = NextTitleTotal(Item);
    const TP2Node *S = SourceNode(Item);
    BeginBlock(u"LVBereich");
    AppendP2OZ(FOZ, Item, FLens);
    QStringView oz = FOZ;
    if (Mode == wmAngebot)
        while (!oz.isEmpty() && IsCtlOrBlank(oz.back()))
            oz.chop(1);
    OrderNumber(oz);
    // A section read with its title in BezTx keeps it there when saved: that
    // key goes back in its place with the title, and Bez stays as it was.
    const bool titleInBezTx = Mode == wmSave && S && P2SectionTitleKey(*S) != u"Bez";
    Value(u"Bez", titleInBezTx ? S->Val(u"Bez") : KurztextValue(Item));
    if (Mode == wmSave && S) {
        bool titlePending = titleInBezTx;
        for (const auto &kv : S->Keys) {
            if (NameIn(kv.first, {u"OZ", u"Bez", u"Summe"}))
                continue;
            if (titlePending && SameTextAscii(kv.first, u"BezTx")) {
                Value(kv.first, KurztextValue(Item));
                titlePending = false;
            } else
                Value(kv.first, RawP2Value(kv.second));
        }
        for (const auto &c : S->Children)
            if (!NameIn(c->Name, {u"LVBereich", u"Position", u"Hinweis", u"ZusText"}))
                CopyNode(c.get());
    }
    WriteItems(Item.Children);
    if (FPriced)
        ValueNum(u"Summe", total, 2);
    EndBlock(u"LVBereich");
}

void TP2Writer::WritePosition(const TGaebItem &Item)
{
    AppendP2OZ(FOZ, Item, FLens);
    const QStringView oz = FOZ;
    const QString bedarf = P2Bedarf(Item.BedarfRaw);
    const QString me = P2Escape(Item.ME);
    double total = 0;
    BeginBlock(u"Position");
    if (Mode == wmAngebot) {
        OrderNumber(oz);
        if (!Item.ME.isEmpty())
            Value(u"ME", me);
        if (!bedarf.isEmpty())
            Value(u"Bedarf", bedarf);
        if (Item.HasEP)
            ValueNum(u"EP", Item.EP, PriceDecimals(Item.EP));
        if (!Item.Excluded && Item.PosTotal(total))
            ValueNum(u"GB", total, 2);
        EndBlock(u"Position");
        return;
    }

    const TP2Node *S = SourceNode(Item);
    bool hadOZ = false, hadMenge = false, hadME = false, hadBedarf = false;
    if (S) {
        for (const auto &kv : S->Keys) {
            const QString &k = kv.first;
            if (SameTextAscii(k, u"OZ")) {
                OrderNumber(oz);
                hadOZ = true;
            } else if (SameTextAscii(k, u"Menge")) {
                if (Item.HasMenge)
                    ValueNum(u"Menge", Item.Menge, 3);
                hadMenge = true;
            } else if (SameTextAscii(k, u"ME")) {
                Value(u"ME", me);
                hadME = true;
            } else if (SameTextAscii(k, u"Bedarf")) {
                if (!bedarf.isEmpty())
                    Value(u"Bedarf", bedarf);
                hadBedarf = true;
            } else if (SameTextAscii(k, u"EP") || SameTextAscii(k, u"GB")) {
                // written from the model below
            } else {
                Value(k, RawP2Value(kv.second));
            }
        }
    }
    if (!hadOZ)
        OrderNumber(oz);
    if (!hadMenge && Item.HasMenge)
        ValueNum(u"Menge", Item.Menge, 3);
    if (!hadME && !Item.ME.isEmpty())
        Value(u"ME", me);
    if (!hadBedarf && !bedarf.isEmpty())
        Value(u"Bedarf", bedarf);
    if (Item.HasEP)
        ValueNum(u"EP", Item.EP, PriceDecimals(Item.EP));
    if (Item.HasEP && !Item.Excluded && Item.PosTotal(total))
        ValueNum(u"GB", total, 2);

    // The long text as LangtextValue gives it; a generated one goes out line by line.
    const bool rawL = FromP2 && !Item.LangtextEdited && !Item.LangtextRaw.isEmpty();
    const bool hasL = rawL || !Item.Langtext.empty();
    const QString K = KurztextValue(Item);
    const TP2Node *B = S ? S->Child(u"Beschreibung") : nullptr;
    if (B || hasL || !K.isEmpty()) {
        BeginBlock(u"Beschreibung");
        CopyKeys(B, {u"Kurztext", u"Langtext"});
        if (rawL)
            Value(u"Langtext", RawP2Value(Item.LangtextRaw));
        else if (hasL)
            ValueRtf(u"Langtext", Item.Langtext);
        if (!K.isEmpty())
            Value(u"Kurztext", K);
        if (B)
            for (const auto &c : B->Children)
                CopyNode(c.get());
        EndBlock(u"Beschreibung");
    }
    if (S)
        for (const auto &c : S->Children)
            if (!SameTextAscii(c->Name, u"Beschreibung"))
                CopyNode(c.get());
    EndBlock(u"Position");
}

void TP2Writer::WriteHinweis(const TGaebItem &Item)
{
    const TP2Node *S = SourceNode(Item);
    if (S && !Item.LangtextEdited && Item.Kurztext == Item.KurztextOrig) {
        CopyNode(S);
        return;
    }
    const TP2Node *B = S ? S->Child(u"Beschreibung") : nullptr;
    if (S && SameTextAscii(S->Name, u"ZusText")) {
        // The long text goes into Text, where the reader finds it once the
        // description holds none; the short text stays in the description.
        BeginBlock(u"ZusText");
        CopyKeys(S, {u"Text"});
        Value(u"Text", LangtextValue(Item));
        if (B || !Item.Kurztext.isEmpty())
            NoteDescription(Item, B, false);
        for (const auto &c : S->Children)
            if (c.get() != B)
                CopyNode(c.get());
        EndBlock(u"ZusText");
        return;
    }
    BeginBlock(u"Hinweis");
    NoteDescription(Item, B, true);
    EndBlock(u"Hinweis");
}

void TP2Writer::NoteDescription(const TGaebItem &Item, const TP2Node *B, bool WithLangtext)
{
    BeginBlock(u"Beschreibung");
    CopyKeys(B, {u"Kurztext", u"Langtext"});
    if (WithLangtext)
        Value(u"Langtext", LangtextValue(Item));
    if (!Item.Kurztext.isEmpty())
        Value(u"Kurztext", KurztextValue(Item));
    if (B)
        for (const auto &c : B->Children)
            CopyNode(c.get());
    EndBlock(u"Beschreibung");
}

QString TP2Writer::Execute(const TGaebDoc &ADoc, TGaebWriteMode AMode)
{
    Doc = &ADoc;
    Mode = AMode;
    FromP2 = ADoc.FileFormat == gfP2000 && ADoc.SourceTree != nullptr;
    const TP2Node *G = FromP2 ? ADoc.SourceTree->Child(u"GAEB") : nullptr;
    const TP2Node *srcPrj = G ? G->Child(u"PrjInfo") : nullptr;
    const TP2Node *srcVergabe = G ? G->Child(u"Vergabe") : nullptr;
    const TP2Node *srcVergabeInfo = srcVergabe ? srcVergabe->Child(u"VergabeInfo") : nullptr;
    const TP2Node *srcLV = srcVergabe ? srcVergabe->Child(u"LV") : nullptr;
    const TP2Node *srcLVInfo = srcLV ? srcLV->Child(u"LVInfo") : nullptr;
    // A source's own breakdown goes back as it was; a written one covers
    // every level the order numbers use, or they would run into each other.
    FLens = srcLVInfo ? ADoc.Lens : ADoc.FittedLens();

    TWriteFigures figures(FLens);
    const double total = figures.Walk(ADoc.Items);
    Prices = figures.Prices;
    FTitleTotals = std::move(figures.TitleTotals);
    FNextTitle = 0;
    SB = QString();
    SB.reserve(1 << 16);
    Ind = 0;

    const QString cur = ADoc.Waehrung.isEmpty() ? u"EUR"_s : ADoc.Waehrung;
    const bool eur = SameTextAscii(cur, u"EUR");
    FPriced = Prices || Mode == wmAngebot;

    BeginBlock(u"GAEB");
    const QDateTime now = Now();
    BeginBlock(u"GAEBInfo");
    Value(u"Version", u"1.1");
    Value(u"VersMon", u"11");
    Value(u"VersJahr", u"2000");
    Value(u"Datum", GermanDate(now.date()));
    Value(u"Uhrzeit", TimeText(now.time(), false));
    Value(u"ProgSystem", u"Tarvik Editor");
    Value(u"ProgName", u"Tarvik Editor 1.0");
    Value(u"Zeichensatz", u"ANSI");
    EndBlock(u"GAEBInfo");

    BeginBlock(u"PrjInfo");
    Value(u"Name", P2Escape(ADoc.PrjName));
    Value(u"Bez", P2Escape(ADoc.PrjBez));
    Value(u"Wae", cur);
    if (eur)
        Value(u"WaeBez", u"Euro");
    if (Mode == wmSave)
        CopyKeys(srcPrj, {u"Name", u"Bez", u"Wae", u"WaeBez"});
    EndBlock(u"PrjInfo");

    BeginBlock(u"Vergabe");
    Value(u"DP", Mode == wmAngebot ? u"84"_s : SavePhase(ADoc));
    if (Mode == wmSave && srcVergabeInfo) {
        CopyNode(srcVergabeInfo);
    } else {
        BeginBlock(u"VergabeInfo");
        Value(u"Wae", cur);
        if (eur)
            Value(u"WaeBez", u"Euro");
        EndBlock(u"VergabeInfo");
    }
    if (Mode == wmSave) {
        if (srcVergabe) {
            for (const auto &c : srcVergabe->Children)
                if (!NameIn(c->Name, {u"VergabeInfo", u"LV", u"AN"}))
                    CopyNode(c.get());
        } else {
            if (!ADoc.AGAdresse.isEmpty() || !ADoc.VergNr.isEmpty()) {
                BeginBlock(u"AG");
                if (!ADoc.VergNr.isEmpty())
                    Value(u"VergNr", P2Escape(ADoc.VergNr));
                if (!ADoc.AGAdresse.isEmpty()) {
                    BeginBlock(u"Adresse");
                    for (int i = 0; i < ADoc.AGAdresse.size() && i < 4; ++i)
                        Value(u"Name"_s + QString::number(i + 1), P2Escape(ADoc.AGAdresse[i]));
                    EndBlock(u"Adresse");
                }
                EndBlock(u"AG");
            }
            if (!ADoc.Vorbemerkungen.empty()) {
                BeginBlock(u"ZusText");
                Value(u"Text", ParasToRtf(ADoc.Vorbemerkungen));
                EndBlock(u"ZusText");
            }
        }
    }
    const bool hasBieter = !(ADoc.BieterName1 + ADoc.BieterName2 + ADoc.BieterStrasse + ADoc.BieterPLZ + ADoc.BieterOrt).isEmpty();
    if (Mode == wmAngebot || hasBieter) {
        BeginBlock(u"AN");
        BeginBlock(u"Adresse");
        const auto put = [this](QStringView k, const QString &v) {
            if (!v.isEmpty())
                Value(k, P2Escape(v));
        };
        put(u"Name1", ADoc.BieterName1);
        put(u"Name2", ADoc.BieterName2);
        put(u"Strasse", ADoc.BieterStrasse);
        put(u"PLZ", ADoc.BieterPLZ);
        put(u"Ort", ADoc.BieterOrt);
        EndBlock(u"Adresse");
        EndBlock(u"AN");
    }

    BeginBlock(u"LV");
    BeginBlock(u"LVInfo");
    Value(u"Name", P2Escape(ADoc.LVName));
    Value(u"Bez", P2Escape(ADoc.LVBez));
    if (!ADoc.LVDatum.isEmpty())
        Value(u"Datum", ADoc.LVDatum);
    if (Mode == wmAngebot)
        Value(u"KurzLang", u"2");
    else
        Value(u"KurzLang", srcLVInfo && srcLVInfo->Has(u"KurzLang") ? srcLVInfo->Val(u"KurzLang") : u"1"_s);
    if (srcLVInfo) {
        CopyKeys(srcLVInfo, {u"Name", u"Bez", u"Datum", u"KurzLang", u"Summe", u"USt", u"SummeBrutto"});
        for (const auto &c : srcLVInfo->Children)
            CopyNode(c.get());
    } else {
        const int n = int(FLens.size());
        for (int i = 0; i < n; ++i) {
            BeginBlock(u"LVGlied");
            if (i < n - 1) {
                Value(u"Typ", u"LVStufe");
                Value(u"Bez", i == 0 ? u"Titel" : u"Untertitel");
            } else {
                Value(u"Typ", u"Position");
            }
            Value(u"Laenge", QString::number(FLens[size_t(i)]));
            EndBlock(u"LVGlied");
        }
        // Order numbers written with an index after the position part need its level.
        const int indexLen = figures.IndexLenNoRaw;
        if (indexLen > 0) {
            BeginBlock(u"LVGlied");
            Value(u"Typ", u"Index");
            Value(u"Laenge", QString::number(indexLen));
            EndBlock(u"LVGlied");
        }
    }
    if (FPriced) {
        ValueNum(u"Summe", total, 2);
        ValueNum(u"USt", ADoc.UStSatz, 2);
        ValueNum(u"SummeBrutto", GrossOf(total, ADoc.UStSatz), 2);
    }
    EndBlock(u"LVInfo");
    WriteItems(ADoc.Items);
    EndBlock(u"LV");
    EndBlock(u"Vergabe");
    EndBlock(u"GAEB");

    QString result = std::move(SB);
    SB = QString();
    Doc = nullptr;
    return result;
}
