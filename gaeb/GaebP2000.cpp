#include "GaebP2000.h"

#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebText.h"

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

// ---------------------------------------------------------------- parsing

namespace {

const QString CrLf = QStringLiteral("\r\n");
constexpr QStringView EndMark = u"[end]";

// Cuts the text into lines at CR LF, lone CR and lone LF, without copying.
class TLineReader
{
public:
    explicit TLineReader(QStringView text) : FText(text) {}

    bool Next(QStringView &line)
    {
        const qsizetype n = FText.size();
        if (FPos >= n)
            return false;
        const QChar *d = FText.data();
        qsizetype e = FPos;
        while (e < n && d[e] != u'\r' && d[e] != u'\n')
            ++e;
        line = FText.mid(FPos, e - FPos);
        if (e < n && d[e] == u'\r' && e + 1 < n && d[e + 1] == u'\n')
            FPos = e + 2;
        else
            FPos = e + 1;
        return true;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
};

QStringView SkipLeading(QStringView s)
{
    qsizetype b = 0;
    while (b < s.size() && IsCtlOrBlank(s[b]))
        ++b;
    return s.mid(b);
}

[[noreturn]] void FailTooDeep()
{
    throw EGaebError(QStringLiteral("Die GAEB-2000-Datei ist zu tief verschachtelt (mehr als %1 Blockebenen) "
                                    "und kann nicht gelesen werden.")
                         .arg(P2MaxDepth));
}

} // namespace

std::unique_ptr<TP2Node> ParseP2Tree(const QString &Text)
{
    auto root = std::make_unique<TP2Node>(QString(), nullptr);
    TP2Node *cur = root.get();
    int depth = 0;
    TLineReader lines(Text);
    QStringView raw;
    while (lines.Next(raw)) {
        const QStringView line = SkipLeading(raw);
        if (StartsWithAscii(line, u"#begin[")) {
            if (depth >= P2MaxDepth)
                FailTooDeep();
            const QStringView after = line.mid(7);
            const qsizetype close = after.indexOf(u']');
            const QString name = close < 0 ? QString() : after.left(close).toString();
            cur->Children.push_back(std::make_unique<TP2Node>(name, cur));
            cur = cur->Children.back().get();
            ++depth;
        } else if (StartsWithAscii(line, u"#end[")) {
            if (cur->Parent) {
                cur = cur->Parent;
                --depth;
            }
        } else if (!line.isEmpty() && line[0] == u'[') {
            const qsizetype close = line.indexOf(u']');
            if (close < 0)
                continue;
            QString key = line.mid(1, close - 1).toString();
            const QStringView rest = line.mid(close + 1);
            const qsizetype endAt = rest.indexOf(EndMark);
            QString value;
            if (endAt >= 0) {
                value = rest.left(endAt).toString();
            } else {
                value = rest.toString();
                QStringView next;
                while (lines.Next(next)) {
                    const QStringView l = SkipLeading(next);
                    const qsizetype at = l.indexOf(EndMark);
                    if (at == 0)
                        break;
                    const QStringView part = at > 0 ? l.left(at) : l;
                    if (!value.isEmpty())
                        value += CrLf;
                    value += part;
                    if (at > 0)
                        break;
                }
            }
            cur->Keys.emplace_back(std::move(key), std::move(value));
        }
    }
    return root;
}

// ---------------------------------------------------------------- character sets

namespace {

QString DecodeUtf8(const char *data, qsizetype size)
{
    // Malformed sequences become U+FFFD; the load goes on.
    return QString::fromUtf8(data, size);
}

} // namespace

QString DecodeP2000Bytes(const QByteArray &Bytes)
{
    if (Bytes.size() >= 3 && uchar(Bytes[0]) == 0xEF && uchar(Bytes[1]) == 0xBB && uchar(Bytes[2]) == 0xBF)
        return DecodeUtf8(Bytes.constData() + 3, Bytes.size() - 3);
    const QString detect = AsciiUpper(DecodeCp1252(Bytes, 0, qMin<qsizetype>(Bytes.size(), 8192)));
    if (detect.contains(u"[ZEICHENSATZ]UTF"))
        return DecodeUtf8(Bytes.constData(), Bytes.size());
    if (detect.contains(u"[ZEICHENSATZ]OEM") || detect.contains(u"[ZEICHENSATZ]IBM"))
        return DecodeCodepage(Bytes, 850);
    return DecodeCp1252(Bytes, 0, -1);
}

// ---------------------------------------------------------------- writing

namespace {

QString Bracketed(QStringView open, QStringView name, QStringView close)
{
    QString s;
    s.reserve(open.size() + name.size() + close.size());
    s += open;
    s += name;
    s += close;
    return s;
}

} // namespace

void TP2Writer::Line(QStringView S)
{
    if (Ind > 0)
        SB.append(QString(2 * qsizetype(Ind), u' '));
    SB.append(S);
    SB.append(CrLf);
}

void TP2Writer::Value(QStringView K, QStringView V)
{
    if (!V.contains(u'\r') && !V.contains(u'\n')) {
        QString l;
        l.reserve(K.size() + V.size() + 7);
        l += u'[';
        l += K;
        l += u']';
        l += V;
        l += EndMark;
        Line(l);
        return;
    }
    Line(Bracketed(u"[", K, u"]"));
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
    Line(Bracketed(u"#begin[", N, u"]"));
    ++Ind;
}

void TP2Writer::EndBlock(QStringView N)
{
    --Ind;
    Line(Bracketed(u"#end[", N, u"]"));
}

