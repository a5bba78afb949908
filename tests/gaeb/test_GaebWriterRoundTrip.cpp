// Round trips: every P- and X-file of the corpus, and generated documents,
// written in the same form and in the other form and read again.
#include "GaebFile.h"
#include "GaebP2000.h"
#include "GaebReader.h"
#include "GaebText.h"
#include "GaebWriter.h"
#include "TestSupport.h"
#include "WriterTestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {

std::unique_ptr<TGaebDoc> LoadAny(const QString &f) { return OpenGaebFile(f); }

bool HasAlternatives(const TGaebDoc &d)
{
    std::vector<const TGaebItem *> all;
    CollectItems(d.Items, all);
    for (const TGaebItem *it : all)
        if (!it->PosLabel.isEmpty())
            return true;
    return false;
}

// A position total known only from the file (no unit price) is not written
// back in a saved LV, so such files cannot keep their totals.
bool HasTotalWithoutPrice(const TGaebDoc &d)
{
    std::vector<const TGaebItem *> all;
    CollectItems(d.Items, all);
    for (const TGaebItem *it : all)
        if (it->Kind == gkPosition && it->HasGP && !it->HasEP)
            return true;
    return false;
}

bool IsDisplayDate(const QString &s) { return s.size() == 10 && s[2] == u'.' && s[5] == u'.'; }

// Every key and block of a source block reappears in the written block
// unless the writer replaces it from the model.
void ExpectCarriedOver(const TP2Node *src, const TP2Node *out, std::initializer_list<QStringView> replaced, const std::string &what)
{
    ASSERT_TRUE(out) << what;
    std::vector<std::pair<QString, QString>> expect, got;
    for (const auto &kv : src->Keys) {
        bool skip = false;
        for (QStringView r : replaced)
            skip = skip || SameTextAscii(kv.first, r);
        if (!skip)
            expect.push_back(kv);
    }
    for (const auto &kv : out->Keys) {
        bool skip = false;
        for (QStringView r : replaced)
            skip = skip || SameTextAscii(kv.first, r);
        if (!skip)
            got.push_back(kv);
    }
    EXPECT_EQ(got, expect) << what << " block " << src->Name.toStdString();
}

void ExpectSameTree(const TP2Node *a, const TP2Node *b, const std::string &what)
{
    ASSERT_TRUE(a && b) << what;
    EXPECT_EQ(a->Name, b->Name) << what;
    EXPECT_EQ(a->Keys, b->Keys) << what << " block " << a->Name.toStdString();
    ASSERT_EQ(a->Children.size(), b->Children.size()) << what << " block " << a->Name.toStdString();
    for (size_t i = 0; i < a->Children.size(); ++i)
        ExpectSameTree(a->Children[i].get(), b->Children[i].get(), what);
}

// The written P-file read back through ParseP2Tree carries the source's
// unknown keys and blocks of every item.
void ExpectSourceBlocksCarried(const TGaebDoc &src, const TGaebDoc &back, const std::string &what)
{
    std::vector<const TGaebItem *> a, b;
    CollectItems(src.Items, a);
    CollectItems(back.Items, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i]->Source)
            continue;
        const std::string w = what + " OZ " + a[i]->OZ.toStdString();
        switch (a[i]->Kind) {
        case gkHinweis:
            ExpectSameTree(a[i]->Source, b[i]->Source, w);
            break;
        case gkPosition: {
            ExpectCarriedOver(a[i]->Source, b[i]->Source, {u"OZ", u"Menge", u"ME", u"Bedarf", u"EP", u"GB", u"Kurztext"}, w);
            const TP2Node *sb = a[i]->Source->Child(u"Beschreibung");
            if (sb) {
                const TP2Node *ob = b[i]->Source->Child(u"Beschreibung");
                ExpectCarriedOver(sb, ob, {u"Kurztext", u"Langtext"}, w);
                EXPECT_EQ(P2Val(ob, u"Langtext"), sb->Val(u"Langtext")) << w;
                if (!sb->Val(u"Kurztext").isEmpty()) {
                    EXPECT_EQ(P2Val(ob, u"Kurztext"), sb->Val(u"Kurztext")) << w;
                }
            }
            break;
        }
        case gkBereich:
            ExpectCarriedOver(a[i]->Source, b[i]->Source, {u"OZ", u"Bez", u"Summe"}, w);
            break;
        }
    }
}

} // namespace

TEST(WriterRoundTrip, CorpusFilesInBothForms)
{
    const QStringList files = CorpusGaebFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    int n = 0;
    for (const QString &f : files) {
        const std::string name = QFileInfo(f).fileName().toStdString();
        SCOPED_TRACE(name);
        auto a = LoadAny(f);
        const bool fromP2 = a->FileFormat == gfP2000;
        const QString same = dir + QStringLiteral("/same%1").arg(n) + (fromP2 ? u".p83"_s : u".x83"_s);
        const QString other = dir + QStringLiteral("/other%1").arg(n) + (fromP2 ? u".x83"_s : u".p83"_s);
        ++n;

        WriteGaebFile(*a, same, wmSave);
        auto b = LoadAny(same);
        CompareOpts o;
        o.compareTotals = !HasTotalWithoutPrice(*a);
        // Without a length for every level, numeric parts lose their zeros (and a
        // P-file cannot place them at all).
        const bool covered = LensCoverTree(a->Items, a->Lens.size());
        o.oz = covered ? OZCheck::Exact : OZCheck::Numeric;
        ExpectSameDoc(*a, *b, o, "same form");
        EXPECT_EQ(a->Lens, b->Lens);
        if (fromP2) {
            EXPECT_EQ(P2Val(P2Child(P2Child(P2Child(P2Child(b->SourceTree.get(), u"GAEB"), u"Vergabe"), u"LV"), u"LVInfo"), u"Summe").isEmpty(), !a->HasPrices());
            ExpectSourceBlocksCarried(*a, *b, "same form");
        }

        WriteGaebFile(*a, other, wmSave);
        auto c = LoadAny(other);
        CompareOpts oo;
        oo.sameForm = false;
        // The P-file form has no alternative positions: they count again.
        oo.compareTotals = o.compareTotals && !HasAlternatives(*a);
        oo.compareDate = !fromP2 || IsDisplayDate(a->LVDatum) || a->LVDatum.isEmpty();
        oo.cp1252 = !fromP2;
        oo.oz = covered ? OZCheck::Exact : OZCheck::Skip;
        ExpectSameDoc(*a, *c, oo, "other form");

        // And back again into the source form from the converted file.
        const QString again = dir + QStringLiteral("/again%1").arg(n) + (fromP2 ? u".p83"_s : u".x83"_s);
        WriteGaebFile(*c, again, wmSave);
        auto d = LoadAny(again);
        CompareOpts ob = o;
        ob.cp1252 = fromP2;
        ob.oz = covered ? OZCheck::Exact : OZCheck::Skip;
        ExpectSameDoc(*c, *d, ob, "converted and back");
    }
    EXPECT_GT(n, 20);
}

TEST(WriterRoundTrip, GeneratedDocumentsInBothForms)
{
    FixedClock clock;
    const QString dir = testsupport::tempDir();
    for (bool priced : {false, true}) {
        auto doc = SampleDoc(priced);
        // every kind of character a user may type
        doc->Items[0]->Children[0]->Kurztext = u"Fläche < 5 m² & \"gut\" – 10 % {a} \\b"_s;
        doc->Items[0]->Children[0]->Langtext = {TextPara(u"Zeile 1 mit € und ä"_s), TextPara(QString()),
                                                TextPara(u"fett"_s, {rsBold}), TextPara(u"Tab\tda"_s, {rsItalic, rsUnderline})};
        for (const char *ext : {"x83", "p83", "X86", "P81"}) {
            const QString f = dir + QStringLiteral("/gen%1.").arg(priced) + QString::fromLatin1(ext);
            WriteGaebFile(*doc, f, wmSave);
            auto back = LoadAny(f);
            CompareOpts o;
            o.sameForm = true;
            ExpectSameDoc(*doc, *back, o, ext);
            EXPECT_EQ(back->Lens, doc->Lens);
            std::vector<const TGaebItem *> items;
            CollectItems(back->Items, items);
            EXPECT_EQ(items[1]->Langtext.size(), 4u) << ext;
        }
    }
}

// Optional positions with total stay in the total when a DA XML LV is saved
// as a P-file; only the alternative positions, which the P-file form cannot
// mark, count again.
TEST(WriterRoundTrip, OptionalPositionsKeepTheirTotalInAPFile)
{
    const QString corpus = testsupport::corpusDir();
    if (corpus.isEmpty())
        GTEST_SKIP() << "corpus absent";
    FixedClock clock;
    auto a = OpenGaebFile(corpus + u"/official-restored/gaeb-3.1-musterdateien-2009-12/Musterdatei_3.1_2008-001.X86"_s);
    std::vector<const TGaebItem *> items;
    CollectItems(a->Items, items);
    long double alternatives = 0;
    int withTotal = 0;
    for (const TGaebItem *it : items) {
        double v = 0;
        if (it->Kind == gkPosition && it->Excluded && !it->PosLabel.isEmpty() && it->Bedarf.isEmpty() && it->PosTotal(v))
            alternatives += v;
        withTotal += SameTextAscii(it->BedarfRaw, u"WithTotal");
    }
    ASSERT_GT(withTotal, 0);
    const QString f = testsupport::tempDir() + u"/muster.p86"_s;
    WriteGaebFile(*a, f, wmSave);
    auto b = OpenGaebFile(f);
    EXPECT_NEAR(b->Total(), double((long double)a->Total() + alternatives), 0.01);
    std::vector<const TGaebItem *> after;
    CollectItems(b->Items, after);
    ASSERT_EQ(after.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (SameTextAscii(items[i]->BedarfRaw, u"WithTotal")) {
            EXPECT_EQ(after[i]->BedarfRaw, u"M"_s);
            EXPECT_FALSE(after[i]->Excluded);
        }
}
