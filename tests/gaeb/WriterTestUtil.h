#pragma once
// Shared by the writer tests: a fixed clock, a small generated LV, prices and
// bidder data for a document, the corpus files the program reads, and a
// comparison of two documents over what a written file carries.
#include "GaebClock.h"
#include "GaebCodepage.h"
#include "GaebFile.h"
#include "GaebModel.h"
#include "GaebReader.h"
#include "GaebWriter.h"
#include "TestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace wtest {

using namespace Qt::StringLiterals;

struct FixedClock
{
    FixedClock() { SetClock([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 4)); }); }
    ~FixedClock() { SetClock({}); }
};

inline TRichPara TextPara(const QString &text, TRunStyle style = {})
{
    TRichPara p;
    if (!text.isEmpty())
        p.Runs.push_back(MakeRun(text, style));
    return p;
}

inline TRichPara PicturePara()
{
    TRichPara p;
    p.ImgKind = ikPng;
    p.ImgData = QByteArray("\x89PNG\r\n\x1a\n", 8);
    return p;
}

inline TGaebItem *Add(TGaebDoc &doc, TGaebItem *parent, TGaebItemKind kind, const QString &oz, const QString &kurz)
{
    TGaebItem *it;
    if (parent) {
        it = parent->AddChild(kind);
    } else {
        doc.Items.push_back(std::make_unique<TGaebItem>(kind));
        it = doc.Items.back().get();
    }
    it->OZ = oz;
    it->Kurztext = kurz;
    it->KurztextOrig = kurz;
    return it;
}

inline void Price(TGaebItem *p, double menge, const QString &me, double ep)
{
    p->Menge = menge;
    p->HasMenge = true;
    p->ME = me;
    if (ep >= 0) {
        p->EP = ep;
        p->HasEP = true;
    }
}

// Every corpus file the program reads (GAEB 90 and other files are refused).
inline QStringList CorpusGaebFiles()
{
    QStringList r;
    for (const QString &f : testsupport::corpusFiles())
        if (DetectGaebFormat(ReadHead(f, 4096)) != gfUnknown)
            r << f;
    return r;
}

// A section holding two positions, then a top-level run of a note and a position.
inline std::unique_ptr<TGaebDoc> SampleDoc(bool priced)
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->PrjName = u"Neubau & Co <1>"_s;
    doc->PrjBez = u"Projekt"_s;
    doc->LVName = u"LV 1"_s;
    doc->LVBez = u"Rohbau & Ausbau"_s;
    doc->LVDatum = u"15.01.2025"_s;
    doc->Waehrung = u"EUR"_s;
    doc->DP = u"83"_s;
    doc->VergNr = u"V-42"_s;
    doc->AGAdresse = {u"Stadt Musterhausen"_s, u"Bauamt"_s, u"Markt 1"_s, u"12345 Musterhausen"_s};
    doc->Lens = {2, 4};
    doc->Vorbemerkungen = {TextPara(u"Vorbemerkung"_s, {rsBold}), TextPara(u"Zweite Zeile"_s)};
    TGaebItem *b = Add(*doc, nullptr, gkBereich, u"01"_s, u"Erdarbeiten"_s);
    TGaebItem *p1 = Add(*doc, b, gkPosition, u"01.0010"_s, u"Boden lösen"_s);
    Price(p1, 12.5, u"m3"_s, priced ? 10.125 : -1);
    p1->Langtext = {TextPara(u"Boden "_s), TextPara(u"fett"_s, {rsBold})};
    TGaebItem *p2 = Add(*doc, b, gkPosition, u"01.0020"_s, u"Boden abfahren"_s);
    Price(p2, 3, u"t"_s, priced ? 20 : -1);
    p2->BedarfRaw = u"M"_s;
    p2->Bedarf = u"Bedarfsposition mit GB"_s;
    TGaebItem *h = Add(*doc, nullptr, gkHinweis, QString(), u"Hinweis"_s);
    h->Langtext = {TextPara(u"Hinweistext"_s)};
    TGaebItem *p3 = Add(*doc, nullptr, gkPosition, u"0010a"_s, u"Wahl"_s);
    Price(p3, 1, u"St"_s, priced ? 99.99 : -1);
    p3->BedarfRaw = u"E"_s;
    p3->Bedarf = u"Bedarfsposition ohne GB"_s;
    p3->Excluded = true;
    return doc;
}

inline void CollectItems(const std::vector<std::unique_ptr<TGaebItem>> &items, std::vector<const TGaebItem *> &out)
{
    for (const auto &it : items) {
        out.push_back(it.get());
        CollectItems(it->Children, out);
    }
}

// The order numbers of the sections and positions, or of the positions
// alone, in document order.
inline QStringList OrderNumbers(const TGaebDoc &doc, bool positionsOnly = false)
{
    std::vector<const TGaebItem *> all;
    CollectItems(doc.Items, all);
    QStringList r;
    for (const TGaebItem *it : all)
        if (it->Kind == gkPosition || (!positionsOnly && it->Kind == gkBereich))
            r << it->OZ;
    return r;
}

// Prices for every position, some with a third decimal; or, with priced
// false, no price and no total anywhere.
inline void PriceAll(TGaebDoc &doc, bool priced = true)
{
    std::vector<const TGaebItem *> all;
    CollectItems(doc.Items, all);
    int i = 0;
    for (const TGaebItem *c : all) {
        auto *it = const_cast<TGaebItem *>(c);
        if (it->Kind != gkPosition)
            continue;
        ++i;
        it->EP = (i % 97) + (i % 3 == 0 ? 0.125 : 0.5);
        it->HasEP = priced;
        it->HasGP = false;
    }
}

inline void SetBidder(TGaebDoc &doc)
{
    doc.BieterName1 = u"Muster Bau GmbH & Co. KG"_s;
    doc.BieterName2 = u"Niederlassung Süd"_s;
    doc.BieterStrasse = u"Werkweg 1"_s;
    doc.BieterPLZ = u"12345"_s;
    doc.BieterOrt = u"Musterstadt"_s;
}

enum class OZCheck { Exact, Numeric, Skip };

struct CompareOpts
{
    bool sameForm = true;        // written in the form it was read from
    bool compareTotals = true;
    bool compareDate = true;
    OZCheck oz = OZCheck::Exact;
};

// Order-number parts with leading zeros of numeric parts dropped.
inline QString NumericOZ(const QString &oz)
{
    QStringList parts = SplitOZ(oz);
    for (QString &p : parts)
        if (AllDigits(p))
            p = PadOZPart(p, 0);
    return parts.join(u'.');
}

// Whether the segment lengths give every section and position of the tree its level.
inline bool LensCoverTree(const std::vector<std::unique_ptr<TGaebItem>> &items, size_t levels, size_t depth = 0)
{
    for (const auto &it : items) {
        if (it->Kind == gkBereich) {
            if (depth + 1 >= levels || !LensCoverTree(it->Children, levels, depth + 1))
                return false;
        } else if (it->Kind == gkPosition && depth + 1 > levels) {
            return false;
        }
    }
    return true;
}

// Plain text of a rich text as both writers can carry it.
inline QString PlainOf(const TRichText &t) { return ParasToPlain(t); }

// Equal texts, or where they first differ (long texts make whole dumps useless).
inline ::testing::AssertionResult SameText(const QString &a, const QString &b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const auto around = [i](const QString &s) {
        QString r;
        for (qsizetype k = qMax<qsizetype>(0, i - 20); k < qMin(s.size(), i + 20); ++k)
            r += s[k].unicode() < 0x20 || s[k].unicode() > 0x7e ? QStringLiteral("<U+%1>").arg(s[k].unicode(), 4, 16, QLatin1Char('0')) : QString(s[k]);
        return r.toStdString();
    };
    return ::testing::AssertionFailure() << "differ at " << i << " of " << a.size() << "/" << b.size() << ": [" << around(a) << "] vs [" << around(b) << "]";
}

inline void ExpectSameDoc(const TGaebDoc &a, const TGaebDoc &b, const CompareOpts &o, const std::string &what)
{
    SCOPED_TRACE(what);
    // DA XML needs a project name: an empty one is written as the project label.
    if (!(a.PrjName.isEmpty() && b.PrjName == a.PrjBez)) {
        EXPECT_EQ(a.PrjName, b.PrjName);
    }
    EXPECT_EQ(a.LVName, b.LVName);
    EXPECT_EQ(a.LVBez, b.LVBez);
    // DA XML always carries a date: an LV without one gets today's.
    if (o.compareDate && !(a.LVDatum.isEmpty() && b.LVDatum == u"07.03.2025"_s)) {
        EXPECT_EQ(a.LVDatum, b.LVDatum);
    }
    EXPECT_EQ(a.Waehrung.isEmpty() ? u"EUR"_s : a.Waehrung, b.Waehrung);
    // saved in its own phase, a bid as 83
    EXPECT_EQ(SavePhase(a), b.DP);
    EXPECT_EQ(a.VergNr, b.VergNr);
    EXPECT_EQ(a.AGAdresse.mid(0, 4), b.AGAdresse.mid(0, 4));
    EXPECT_TRUE(SameText(PlainOf(a.Vorbemerkungen), PlainOf(b.Vorbemerkungen)));
    std::vector<const TGaebItem *> ia, ib;
    CollectItems(a.Items, ia);
    CollectItems(b.Items, ib);
    ASSERT_EQ(ia.size(), ib.size());
    for (size_t i = 0; i < ia.size(); ++i) {
        const TGaebItem &x = *ia[i], &y = *ib[i];
        SCOPED_TRACE("item " + std::to_string(i) + " OZ " + x.OZ.toStdString());
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_EQ(x.Depth(), y.Depth());
        if (x.Kind != gkHinweis && o.oz == OZCheck::Exact) {
            EXPECT_EQ(x.OZ, y.OZ);
        }
        if (x.Kind != gkHinweis && o.oz == OZCheck::Numeric) {
            EXPECT_EQ(NumericOZ(x.OZ), NumericOZ(y.OZ));
        }
        EXPECT_EQ(x.Kurztext, y.Kurztext);
        EXPECT_TRUE(SameText(PlainOf(x.Langtext), PlainOf(y.Langtext)));
        if (x.Kind != gkPosition)
            continue;
        EXPECT_EQ(x.HasMenge, y.HasMenge);
        if (x.HasMenge && y.HasMenge) {
            EXPECT_NEAR(x.Menge, y.Menge, 0.0005);
        }
        EXPECT_EQ(x.ME, y.ME);
        EXPECT_EQ(x.HasEP, y.HasEP);
        if (x.HasEP && y.HasEP) {
            EXPECT_NEAR(x.EP, y.EP, 0.0005);
        }
        EXPECT_EQ(x.Bedarf, y.Bedarf);
        if (o.sameForm) {
            EXPECT_EQ(x.Excluded, y.Excluded);
            EXPECT_EQ(x.PosLabel, y.PosLabel);
        }
        if (o.compareTotals) {
            EXPECT_NEAR(x.Total(), y.Total(), 0.005);
        }
    }
    if (o.compareTotals) {
        EXPECT_NEAR(a.Total(), b.Total(), 0.005 * double(ia.size() + 1));
    }
}

// Names of the element children of a node, in order (local names).
inline std::vector<std::string> ChildNames(const pugi::xml_node &n)
{
    std::vector<std::string> r;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            r.push_back(c.name());
    return r;
}

} // namespace wtest
