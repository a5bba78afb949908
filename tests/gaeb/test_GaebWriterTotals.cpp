// The figures both writers gather over the whole tree before the items:
// each title's sum lands on its own title, the LV total, whether prices are
// written at all, and the index level found in any nested position.
#include "GaebP2000.h"
#include "GaebWriter.h"
#include "WriterTestUtil.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

// Nested titles with distinct sums: a sum put on the wrong title shows.
// Title 01 holds 01.01 (a priced, an excluded position and a note), 01.02
// (a position priced by its total only) and a position of its own; title 02
// holds an empty 02.01 and a position; a position stands at the top level.
std::unique_ptr<TGaebDoc> NestedDoc()
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->LVName = u"LV"_s;
    doc->Lens = {2, 2, 4};
    TGaebItem *t1 = Add(*doc, nullptr, gkBereich, u"01"_s, u"Titel 1"_s);
    TGaebItem *t11 = Add(*doc, t1, gkBereich, u"01.01"_s, u"Titel 1.1"_s);
    Price(Add(*doc, t11, gkPosition, u"01.01.0010"_s, u"a"_s), 3, u"m"_s, 1.12);
    TGaebItem *ex = Add(*doc, t11, gkPosition, u"01.01.0020"_s, u"b"_s);
    Price(ex, 1, u"St"_s, 500);
    ex->Excluded = true;
    Add(*doc, t11, gkHinweis, QString(), u"Hinweis"_s);
    TGaebItem *t12 = Add(*doc, t1, gkBereich, u"01.02"_s, u"Titel 1.2"_s);
    TGaebItem *gp = Add(*doc, t12, gkPosition, u"01.02.0010"_s, u"c"_s);
    gp->GP = 20.4;
    gp->HasGP = true;
    Price(Add(*doc, t1, gkPosition, u"01.0030"_s, u"d"_s), 2, u"h"_s, 7.5);
    TGaebItem *t2 = Add(*doc, nullptr, gkBereich, u"02"_s, u"Titel 2"_s);
    Add(*doc, t2, gkBereich, u"02.01"_s, u"Titel 2.1"_s);
    Price(Add(*doc, t2, gkPosition, u"02.0010b"_s, u"e"_s), 1, u"t"_s, 0.333);
    Price(Add(*doc, nullptr, gkPosition, u"0010"_s, u"f"_s), 4, u"m2"_s, 2.5);
    return doc;
}

void CollectTitles(const std::vector<std::unique_ptr<TGaebItem>> &items, std::vector<const TGaebItem *> &out)
{
    for (const auto &it : items)
        if (it->Kind == gkBereich) {
            out.push_back(it.get());
            CollectTitles(it->Children, out);
        }
}

// Title sums of a DA XML text in document order (empty text where none).
void XmlSums(const pugi::xml_node &n, std::vector<QString> &out)
{
    for (pugi::xml_node c : n.children()) {
        if (std::string_view(c.name()) == "BoQCtgy") {
            out.push_back(QString::fromUtf8(c.child("Totals").child_value("Total")));
        }
        XmlSums(c, out);
    }
}

void P2Sums(const TP2Node &n, std::vector<QString> &out)
{
    for (const auto &c : n.Children) {
        if (c->Name == u"LVBereich")
            out.push_back(c->Val(u"Summe"));
        P2Sums(*c, out);
    }
}

struct TWritten
{
    std::vector<QString> Sums;
    QString Total;
    QString Text;
};

TWritten Write(const TGaebDoc &doc, bool xml, TGaebWriteMode mode)
{
    TWritten r;
    if (xml) {
        TXmlWriter w;
        r.Text = w.Execute(doc, mode);
        pugi::xml_document x;
        const QByteArray utf8 = r.Text.toUtf8();
        EXPECT_TRUE(x.load_buffer(utf8.constData(), size_t(utf8.size())));
        XmlSums(x.document_element().child("Award").child("BoQ").child("BoQBody"), r.Sums);
        r.Total = QString::fromUtf8(x.document_element().child("Award").child("BoQ").child("BoQInfo").child("Totals").child_value("Total"));
    } else {
        TP2Writer w;
        r.Text = w.Execute(doc, mode);
        const std::unique_ptr<TP2Node> root = ParseP2Tree(r.Text);
        const TP2Node *lv = P2Child(P2Child(P2Child(root.get(), u"GAEB"), u"Vergabe"), u"LV");
        EXPECT_TRUE(lv);
        if (lv) {
            P2Sums(*lv, r.Sums);
            r.Total = P2Val(lv->Child(u"LVInfo"), u"Summe");
        }
    }
    return r;
}

} // namespace

TEST(WriterTotals, EachTitleGetsItsOwnSum)
{
    FixedClock clock;
    const auto doc = NestedDoc();
    std::vector<const TGaebItem *> titles;
    CollectTitles(doc->Items, titles);
    ASSERT_EQ(titles.size(), 5u);
    for (const bool xml : {true, false})
        for (const TGaebWriteMode mode : {wmSave, wmAngebot}) {
            SCOPED_TRACE(std::string(xml ? "xml" : "p2") + (mode == wmSave ? " save" : " bid"));
            const TWritten w = Write(*doc, xml, mode);
            ASSERT_EQ(w.Sums.size(), titles.size());
            for (size_t i = 0; i < titles.size(); ++i) {
                const double t = titles[i]->Total();
                EXPECT_EQ(w.Sums[i], xml ? FmtNumDot(t, 2) : FmtNumComma(t, 2)) << titles[i]->OZ.toStdString();
            }
            // 3.36 + 20.40 + 15.00 in 01, 0.33 in 02, 10.00 at the top; the excluded 500 nowhere.
            EXPECT_EQ(w.Total, xml ? u"49.09"_s : u"49,09"_s);
            EXPECT_EQ(w.Sums[0], xml ? u"38.76"_s : u"38,76"_s);
            EXPECT_EQ(w.Sums[1], xml ? u"3.36"_s : u"3,36"_s);
            EXPECT_EQ(w.Sums[3], xml ? u"0.33"_s : u"0,33"_s);
            EXPECT_EQ(w.Sums[4], xml ? u"0.00"_s : u"0,00"_s);
        }
}

TEST(WriterTotals, PricesAndIndexFoundDeepInTheTree)
{
    FixedClock clock;
    // No price anywhere: an LV is saved without sums; a bid still has them.
    auto doc = std::make_unique<TGaebDoc>();
    doc->Lens = {2, 2, 4};
    TGaebItem *t1 = Add(*doc, nullptr, gkBereich, u"01"_s, u"T"_s);
    TGaebItem *t11 = Add(*doc, t1, gkBereich, u"01.01"_s, u"T"_s);
    Add(*doc, t11, gkPosition, u"01.01.0010"_s, u"a"_s);
    TGaebItem *t2 = Add(*doc, nullptr, gkBereich, u"02"_s, u"T"_s);
    TGaebItem *t21 = Add(*doc, t2, gkBereich, u"02.01"_s, u"T"_s);
    TGaebItem *last = Add(*doc, t21, gkPosition, u"02.01.0020"_s, u"b"_s);
    for (const bool xml : {true, false}) {
        SCOPED_TRACE(xml ? "xml" : "p2");
        const TWritten saved = Write(*doc, xml, wmSave);
        EXPECT_TRUE(saved.Total.isEmpty());
        for (const QString &s : saved.Sums)
            EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(Write(*doc, xml, wmAngebot).Total, xml ? u"0.00"_s : u"0,00"_s);
        EXPECT_FALSE(saved.Text.contains(xml ? u"<Type>Index</Type>"_s : u"[Typ]Index"_s));
    }
    // A price and an index on the very last position are seen.
    Price(last, 2, u"m"_s, 1.5);
    last->OZ = u"02.01.0020xy"_s;
    for (const bool xml : {true, false}) {
        SCOPED_TRACE(xml ? "xml" : "p2");
        const TWritten saved = Write(*doc, xml, wmSave);
        EXPECT_EQ(saved.Total, xml ? u"3.00"_s : u"3,00"_s);
        ASSERT_EQ(saved.Sums.size(), 4u);
        EXPECT_EQ(saved.Sums[0], xml ? u"0.00"_s : u"0,00"_s);
        EXPECT_EQ(saved.Sums[3], xml ? u"3.00"_s : u"3,00"_s);
        EXPECT_TRUE(saved.Text.contains(xml ? u"<BoQBkdn><Type>Index</Type><Length>2</Length>"_s : u"[Typ]Index[end]"_s)) << saved.Text.toStdString();
    }
}
