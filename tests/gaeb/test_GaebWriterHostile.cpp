// Whatever the writers write, their own readers read back with the same
// items, texts and totals, whatever the texts hold: value ends, character-set
// markers and block lines of P-files, character references, RTF and XML markup, characters
// outside Windows-1252, controls. Generated documents, each written as an LV
// and as a bid in both forms.
#include "GaebCodepage.h"
#include "GaebReader.h"
#include "GaebText.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

const QString Pieces[] = {
    u"[end]"_s, u"[END]"_s, u"[End]"_s, u"a[end]b"_s, u"[end"_s, u"end]"_s, u"["_s, u"]"_s,
    u"#end[Position]"_s, u"#begin[LV]"_s, u"&"_s, u"&#38;"_s, u"&#91;"_s, u"&amp;"_s, u"&lt;"_s,
    u"<"_s, u">"_s, u"\""_s, u"'"_s, u"{"_s, u"}"_s, u"\\"_s, u"\\par"_s, u"{\\rtf1 x}"_s,
    u"\t"_s, u"€"_s, u"ä"_s, u"–"_s, u"m²"_s, u"Ω"_s, u"≥"_s, u"ł"_s, u"😀"_s, u"\u00A0"_s,
    u"\u202F"_s, u"\u2212"_s, u"\u2010"_s, QString(QChar(0x85)), QString(QChar(0x8D)),
    QString(QChar(0x01)), QString(QChar(0x1F)), QString(QChar(0xFFFE)),
    u" "_s, u"  "_s, u"Beton"_s, u"C25/30"_s, u"Wand"_s, u"x"_s, u"12,5"_s,
    u"[Zeichensatz]UTF8"_s, u"[zeichensatz]"_s, u"Oem"_s, u"IBM"_s,
};

bool HoldsEnd(const QString &s) { return s.contains(u"[end]"); }

// Random hostile texts. Without WithEnd no text (nor paragraph) holds "[end]".
struct TGen
{
    std::mt19937 Rng;
    bool WithEnd;

    int Below(int n) { return int(Rng() % unsigned(n)); }

    QString Text(int maxPieces = 5)
    {
        for (;;) {
            QString s;
            const int shape = Below(10);
            if (WithEnd && shape == 0)
                return u"[end]"_s;
            if (WithEnd && shape == 1)
                s = u"[end]"_s;
            if (shape == 2)
                s = u"{\\rtf1 x}"_s;
            const int n = 1 + Below(maxPieces);
            for (int i = 0; i < n; ++i)
                s += Pieces[Below(int(std::size(Pieces)))];
            if (WithEnd && shape == 3)
                s += u"[end]"_s;
            if (WithEnd || !HoldsEnd(s))
                return s;
        }
    }

    TRunStyle Style()
    {
        const int bits = Below(8);
        TRunStyle s;
        s.Set(rsBold, bits & 1);
        s.Set(rsItalic, bits & 2);
        s.Set(rsUnderline, bits & 4);
        return s;
    }

    // Paragraphs of styled runs, now and then an empty one, also at the ends.
    // Runs hold no line breaks: no reader and no edit makes one.
    TRichText Rich()
    {
        TRichText t;
        if (Below(5) == 0)
            t.push_back(TextPara(QString()));
        const int paras = 1 + Below(3);
        for (int i = 0; i < paras; ++i) {
            TRichPara p;
            do {
                p.Runs.clear();
                const int runs = Below(6) == 0 ? 0 : 1 + Below(3);
                for (int k = 0; k < runs; ++k)
                    p.Runs.push_back(MakeRun(Text(4), Style()));
            } while (!WithEnd && HoldsEnd(p.PlainText()));
            t.push_back(std::move(p));
        }
        if (Below(5) == 0)
            t.push_back(TextPara(u" "_s));
        return t;
    }
};

QString Num(int v, int width) { return QString::number(v).rightJustified(width, u'0'); }

void FillItems(TGen &g, TGaebDoc &doc, TGaebItem *parent)
{
    const int n = 1 + g.Below(3);
    for (int i = 0; i < n; ++i) {
        if (g.Below(4) == 0) {
            TGaebItem *h = Add(doc, parent, gkHinweis, QString(), g.Text());
            h->Langtext = g.Rich();
            continue;
        }
        const QString oz = (parent ? parent->OZ + u'.' : QString()) + Num(10 * (i + 1), 4);
        TGaebItem *p = Add(doc, parent, gkPosition, oz, g.Text());
        p->Langtext = g.Rich();
        const int priced = g.Below(5);
        const double ep = priced == 0 ? -1 : priced == 1 ? g.Below(1000000) / 1000.0 : g.Below(100000) / 100.0;
        Price(p, (1 + g.Below(99999)) / 1000.0, g.Text(2), ep);
        const int bedarf = g.Below(6);
        if (bedarf == 0) {
            p->BedarfRaw = u"M"_s;
            p->Bedarf = u"Bedarfsposition mit GB"_s;
        } else if (bedarf == 1) {
            p->BedarfRaw = u"E"_s;
            p->Bedarf = u"Bedarfsposition ohne GB"_s;
            p->Excluded = true;
        }
    }
}

// Two or three sections, with subsections in half of the documents, then a
// run of notes and positions at the top; the breakdown full in a quarter of
// them, short or missing in the rest.
std::unique_ptr<TGaebDoc> MakeDoc(TGen &g)
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->PrjName = g.Text();
    doc->PrjBez = g.Text();
    doc->LVName = g.Text();
    doc->LVBez = g.Text();
    doc->VergNr = g.Text();
    doc->LVDatum = u"15.01.2025"_s;
    doc->Waehrung = u"EUR"_s;
    doc->DP = u"83"_s;
    const int lines = 1 + g.Below(4);
    for (int i = 0; i < lines; ++i)
        doc->AGAdresse << g.Text();
    doc->Vorbemerkungen = g.Rich();
    const bool sub = g.Below(2) == 0;
    doc->Lens = sub ? std::vector<int>{2, 2, 4} : std::vector<int>{2, 4};
    const int sections = 2 + g.Below(2);
    for (int s = 1; s <= sections; ++s) {
        TGaebItem *b = Add(*doc, nullptr, gkBereich, Num(s, 2), g.Text());
        if (!sub || g.Below(2) == 0)
            FillItems(g, *doc, b);
        if (sub) {
            const int subs = 1 + g.Below(2);
            for (int k = 1; k <= subs; ++k)
                FillItems(g, *doc, Add(*doc, b, gkBereich, b->OZ + u'.' + Num(k, 2), g.Text()));
        }
    }
    FillItems(g, *doc, nullptr);
    // Breakdowns as other programs write them: fewer levels than the tree
    // nests, a level without a length, or none at all.
    switch (g.Below(4)) {
    case 1: doc->Lens = {4}; break;
    case 2: doc->Lens = {0}; break;
    case 3: doc->Lens = sub ? std::vector<int>{2, 4} : std::vector<int>{0, 4}; break;
    default: break;
    }
    return doc;
}

// ---------------------------------------------------------------------------
// What each form does to a text on its way through the file and back

enum TForm { fP, fX };

bool XmlForbidden(char16_t u) { return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF; }

// P-files keep every character; DA XML turns what XML 1.0 forbids into a blank.
QString Carried(const QString &s, TForm f)
{
    if (f == fP)
        return s;
    QString r = s;
    for (QChar &c : r)
        if (XmlForbidden(c.unicode()))
            c = u' ';
    return r;
}

// Header values and units are read trimmed.
QString HeaderNorm(const QString &s, TForm f) { return Trim(Carried(s, f)); }

// Short texts are read as one line of plain text.
QString ShortNorm(const QString &s, TForm f) { return ParasToPlain({TextPara(Carried(s, f))}); }

// Long texts: RTF keeps every character (escapes); XHTML as for any value.
TRichText LongNorm(const TRichText &t, TForm f)
{
    TRichText r = t;
    if (f == fX)
        for (TRichPara &p : r)
            for (TRun &run : p.Runs)
                run.Text = Carried(run.Text, f);
    return r;
}

// Paragraphs on one line, as ParasToPlain sees each (trimmed, blanks and tabs
// collapsed), "¶" between them, empty ones at both ends left out, and the
// style in «» wherever it changes before a visible character.
QString Render(const TRichText &t)
{
    size_t first = 0, last = t.size();
    while (first < last && t[first].IsEmptyText())
        ++first;
    while (last > first && t[last - 1].IsEmptyText())
        --last;
    QString r;
    for (size_t i = first; i < last; ++i) {
        if (i > first)
            r += u" ¶ "_s;
        TRunStyle cur;
        QString s;
        std::vector<TRunStyle> st;
        for (const TRun &run : t[i].Runs)
            for (QChar c : run.Text) {
                s += c == u'\t' ? QChar(u' ') : c;
                st.push_back(run.Style);
            }
        qsizetype b = 0, e = s.size();
        while (b < e && IsCtlOrBlank(s[b]))
            ++b;
        while (e > b && IsCtlOrBlank(s[e - 1]))
            --e;
        bool blank = false;
        for (qsizetype k = b; k < e; ++k) {
            if (s[k] == u' ') {
                if (!blank)
                    r += u' ';
                blank = true;
                continue;
            }
            blank = false;
            if (s[k].unicode() > 0x20 && !(st[size_t(k)] == cur)) {
                cur = st[size_t(k)];
                r += u'«';
                if (cur.Contains(rsBold))
                    r += u'b';
                if (cur.Contains(rsItalic))
                    r += u'i';
                if (cur.Contains(rsUnderline))
                    r += u'u';
                r += u'»';
            }
            r += s[k];
        }
    }
    return r;
}

// Controls and non-characters made visible; the rest as UTF-8.
std::string Shown(const QString &s)
{
    QString r;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u >= 0xFFFE)
            r += u"<U+%1>"_s.arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            r += c;
    }
    return r.toStdString();
}

void ExpectText(const char *field, const QString &input, const QString &want, const QString &got)
{
    EXPECT_TRUE(SameText(want, got)) << field << ": wrote [" << Shown(input) << "], read [" << Shown(got) << "]";
}

void ExpectLong(const char *field, const TRichText &input, const TRichText &got, TForm f)
{
    const TRichText want = LongNorm(input, f);
    EXPECT_TRUE(SameText(ParasToPlain(want), ParasToPlain(got)))
        << field << ": wrote [" << Shown(Render(input)) << "], read [" << Shown(Render(got)) << "]";
    EXPECT_TRUE(SameText(Render(want), Render(got)))
        << field << " paragraphs and styles: wrote [" << Shown(Render(input)) << "], read [" << Shown(Render(got)) << "]";
}

// The items a file carries: a bid leaves the notes out.
void ItemsOf(const std::vector<std::unique_ptr<TGaebItem>> &items, bool bid, std::vector<const TGaebItem *> &out)
{
    for (const auto &it : items) {
        if (bid && it->Kind == gkHinweis)
            continue;
        out.push_back(it.get());
        ItemsOf(it->Children, bid, out);
    }
}

struct TWay
{
    const char *Ext;
    TGaebWriteMode Mode;
    TForm Form;
};

const TWay Ways[] = {{"p83", wmSave, fP}, {"P84", wmAngebot, fP}, {"x83", wmSave, fX}, {"X84", wmAngebot, fX}};

void ExpectReadBack(const TGaebDoc &a, const TGaebDoc &b, const TWay &w)
{
    const TForm f = w.Form;
    const bool bid = w.Mode == wmAngebot;
    // DA XML needs a project name: an empty one is written as the project label.
    const QString prj = f == fX && a.PrjName.isEmpty() ? a.PrjBez : a.PrjName;
    ExpectText("PrjName", prj, HeaderNorm(prj, f), b.PrjName);
    ExpectText("PrjBez", a.PrjBez, HeaderNorm(a.PrjBez, f), b.PrjBez);
    ExpectText("LVName", a.LVName, HeaderNorm(a.LVName, f), b.LVName);
    // The DA XML bid has no LV label; neither bid has the client or the remarks.
    if (!bid || f == fP)
        ExpectText("LVBez", a.LVBez, HeaderNorm(a.LVBez, f), b.LVBez);
    if (!bid) {
        ExpectText("VergNr", a.VergNr, HeaderNorm(a.VergNr, f), b.VergNr);
        // four lines are written; blank ones are not read as lines
        QStringList lines, addr;
        for (const QString &l : a.AGAdresse.mid(0, 4))
            if (!HeaderNorm(l, f).isEmpty()) {
                lines << l;
                addr << HeaderNorm(l, f);
            }
        EXPECT_EQ(addr.size(), b.AGAdresse.size()) << "AGAdresse";
        for (qsizetype i = 0; i < qMin(addr.size(), b.AGAdresse.size()); ++i)
            ExpectText("AGAdresse", lines[i], addr[i], b.AGAdresse[i]);
        ExpectLong("Vorbemerkungen", a.Vorbemerkungen, b.Vorbemerkungen, f);
    }

    std::vector<const TGaebItem *> ia, ib;
    ItemsOf(a.Items, bid, ia);
    CollectItems(b.Items, ib);
    ASSERT_EQ(ia.size(), ib.size());
    for (size_t i = 0; i < ia.size(); ++i) {
        const TGaebItem &x = *ia[i], &y = *ib[i];
        SCOPED_TRACE("item " + std::to_string(i) + " OZ " + x.OZ.toStdString());
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_EQ(x.Depth(), y.Depth());
        if (x.Kind != gkHinweis) {
            EXPECT_EQ(x.OZ, y.OZ);
        }
        // The bid carries no texts, but the P-file bid keeps the section titles.
        if (bid && !(f == fP && x.Kind == gkBereich)) {
            EXPECT_TRUE(y.Kurztext.isEmpty() && y.Langtext.empty()) << "the bid carries no texts";
        } else {
            const char *field = x.Kind == gkBereich ? "section title" : x.Kind == gkHinweis ? "note Kurztext" : "Kurztext";
            ExpectText(field, x.Kurztext, ShortNorm(x.Kurztext, f), y.Kurztext);
            if (x.Kind != gkBereich)
                ExpectLong(x.Kind == gkHinweis ? "note Langtext" : "Langtext", x.Langtext, y.Langtext, f);
        }
        EXPECT_NEAR(x.Total(), y.Total(), 0.005);
        if (x.Kind != gkPosition)
            continue;
        // The DA XML bid has neither quantity, unit nor optional marking.
        if (!bid || f == fP) {
            ExpectText("ME", x.ME, HeaderNorm(x.ME, f), y.ME);
            EXPECT_EQ(x.Excluded, y.Excluded);
        }
        if (!bid) {
            EXPECT_EQ(x.HasMenge, y.HasMenge);
            EXPECT_NEAR(x.Menge, y.Menge, 0.0005);
        }
        EXPECT_EQ(x.HasEP, y.HasEP);
        if (x.HasEP && y.HasEP) {
            EXPECT_NEAR(x.EP, y.EP, 0.0005);
        }
    }
    EXPECT_NEAR(a.Total(), b.Total(), 0.005 * double(ia.size() + 1));
}

void RoundTrips(bool withEnd)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (withEnd ? " with [end]" : ""));
        TGen g{std::mt19937(seed), withEnd};
        const auto doc = MakeDoc(g);
        for (const TWay &w : Ways) {
            SCOPED_TRACE(w.Ext);
            const QString f = dir + u"/h%1-%2."_s.arg(seed).arg(int(withEnd)) + QLatin1StringView(w.Ext);
            std::unique_ptr<TGaebDoc> back;
            try {
                WriteGaebFile(*doc, f, w.Mode);
                back = OpenGaebFile(f);
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            ExpectReadBack(*doc, *back, w);
        }
    }
}

} // namespace

TEST(WriterHostile, TextsComeBackInEveryForm) { RoundTrips(false); }

// A text holding the end mark of a P-file value.
TEST(WriterHostile, TextsHoldingTheValueEndComeBack) { RoundTrips(true); }
