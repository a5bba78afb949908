/*
 * Tests the price model of the item tree and the text helpers. It covers position totals from EP
 * and Menge rounded to cents, the fallback to GP, how excluded items and notes count, and title
 * and document sums. It also covers the order in which a document releases its items and the
 * source trees they point into, the German and invariant number parsers, phase names, and the rich
 * text builder with its paragraph helpers. Most tests build items or texts directly and compare
 * them against table-driven cases. Because nothing is cached, tests change fields and simply call
 * again.
 */
#include "GaebModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Sets both values together with their Has flags; a value whose flag is false counts as absent, as
// PositionTotalFallsBackToGP shows.
TGaebItem *AddPos(TGaebItem *Parent, double EP, double Menge)
{
    TGaebItem *P = Parent->AddChild(gkPosition);
    P->EP = EP;
    P->HasEP = true;
    P->Menge = Menge;
    P->HasMenge = true;
    return P;
}

TRichPara TextPara(std::initializer_list<TRun> Runs)
{
    TRichPara P;
    P.Runs = Runs;
    return P;
}

// Builds a string from a UTF-16 literal, which these tests use for the non-breaking space U+00A0.
QString S(const char16_t *U) { return QString::fromUtf16(U); }

} // namespace

TEST(GaebModel, PositionTotalRoundsItsDecimalValueHalfAwayFromZero)
{
    // The product is taken at 15 significant digits, as the client's software
    // computing on decimals sees it; its binary value may lie just below the half.
    const struct { double EP, Menge, Total; } Cases[] = {
        {0.125, 1, 0.13},
        {-0.125, 1, -0.13},
        {12.5, 40.65, 508.13},   // 508.12499999999998... in binary
        {12.5, 0.15, 1.88},
        {12.5, 783.03, 9787.88},
        {-12.5, 40.65, -508.13},
        {12.5, -0.15, -1.88},
        {1.005, 1, 1.01},        // the double lies just below the half
        {2.675, 1, 2.68},
        {10.005, 1, 10.01},      // the double lies just above
        {0.1249999, 1, 0.12},    // near a half, but not one
        {12.5, 40.649, 508.11},  // far from a half
        {4.35, 100, 435.00},
        {12.5, 3.333, 41.66},
        {99999999999.995, 1, 100000000000.00}, // the half still within 15 digits
        {0, 5, 0},
    };
    // For example, 12.5 × 40.65 is 508.125 at 15 significant digits and rounds up to 508.13, even
    // though the binary product lies just below the half.
    for (const auto &C : Cases) {
        TGaebItem P(gkPosition);
        P.EP = C.EP;
        P.HasEP = true;
        P.Menge = C.Menge;
        P.HasMenge = true;
        // Presetting V to -1 makes a call that leaves V untouched visible.
        double V = -1;
        EXPECT_TRUE(P.PosTotal(V));
        EXPECT_EQ(V, C.Total) << C.EP << " x " << C.Menge;
        // For a plain position, Total gives the same rounded value as PosTotal.
        EXPECT_EQ(P.Total(), C.Total);
    }
}

TEST(GaebModel, CentRoundingOfHugeValuesDoesNotOverflow)
{
    // Far beyond what a 64-bit integer of cents can hold.
    const long double Cases[] = {1e17L, -1e17L, 1e30L, -1e300L, 123456789012345678901234.0L};
    // For 1e17, the amount in cents would be 1e19, which is above the largest 64-bit integer
    // (about 9.22e18), so rounding must stay in floating point.
    for (long double X : Cases) {
        const long double R = RoundCents(X);
        EXPECT_TRUE(std::isfinite(R));
        // The ratio to the input stays within 1e-15 of 1, so rounding never changes a huge value
        // noticeably and never flips its sign.
        EXPECT_NEAR(double(R / X), 1.0, 1e-15) << double(X);
        EXPECT_EQ(R < 0, X < 0);
    }
    TGaebItem P(gkPosition);
    // 1e300 × 1e10 is 1e310, which is above the largest double (about 1.8e308).
    P.EP = 1e300;
    P.HasEP = true;
    P.Menge = 1e10;
    P.HasMenge = true;
    double V = 0;
    EXPECT_TRUE(P.PosTotal(V));
    EXPECT_TRUE(std::isinf(V)); // beyond a double: infinity, never a wrapped integer
    // Exactly half a cent rounds away from zero, to 0.01.
    EXPECT_EQ(double(RoundCents(0.005L)), 0.01);
    EXPECT_EQ(double(RoundCents(-0.0049L)), 0.0);
    // A small negative amount rounds to a plain 0, not to -0 (shown "-0,00").
    EXPECT_FALSE(std::signbit(RoundCents(-0.0049L)));
    // -0.001 × 1 rounds to zero, and the total must come out as a positive zero.
    P.EP = -0.001;
    P.Menge = 1;
    EXPECT_TRUE(P.PosTotal(V));
    EXPECT_FALSE(std::signbit(V));
}

TEST(GaebModel, PositionTotalFallsBackToGP)
{
    TGaebItem P(gkPosition);
    double V = -1;
    // Without EP, Menge or GP, PosTotal returns false and still sets V to 0, overwriting the
    // preset -1.
    EXPECT_FALSE(P.PosTotal(V));
    EXPECT_EQ(V, 0.0);

    // EP without Menge and without GP: no total, but prices.
    P.EP = 5;
    P.HasEP = true;
    EXPECT_FALSE(P.PosTotal(V));
    EXPECT_EQ(P.Total(), 0.0);
    EXPECT_TRUE(P.HasPrices());

    P.GP = 77.7;
    P.HasGP = true;
    EXPECT_TRUE(P.PosTotal(V));
    EXPECT_EQ(V, 77.7);

    // With EP and Menge the computed total wins over GP.
    P.Menge = 2;
    P.HasMenge = true;
    EXPECT_TRUE(P.PosTotal(V));
    EXPECT_EQ(V, 10.0);
}

// An excluded position keeps its own PosTotal (3 × 2 = 6) but contributes 0 to Total and to its
// parent, while the document still reports prices.
TEST(GaebModel, ExcludedAndNotesCountZero)
{
    TGaebDoc Doc;
    Doc.Items.push_back(std::make_unique<TGaebItem>(gkBereich));
    TGaebItem *T = Doc.Items.back().get();
    TGaebItem *Ex = AddPos(T, 3, 2);
    Ex->Excluded = true;
    double V = 0;
    EXPECT_TRUE(Ex->PosTotal(V));
    EXPECT_EQ(V, 6.0);
    EXPECT_EQ(Ex->Total(), 0.0);
    EXPECT_EQ(T->Total(), 0.0);
    EXPECT_TRUE(Doc.HasPrices());

    TGaebItem *Note = T->AddChild(gkHinweis);
    AddPos(Note, 10, 1); // children of a note never count
    EXPECT_EQ(Note->Total(), 0.0);
    EXPECT_EQ(Doc.Total(), 0.0);
}

TEST(GaebModel, TitleSumIsARunningDoubleSumNotReRounded)
{
    // Each position total is already in cents, and the title adds them as doubles: 0.1 + 0.2 + 0.3
    // gives 0.6000000000000001 because the sum is not rounded again.
    TGaebItem T(gkBereich);
    AddPos(&T, 0.10, 1);
    AddPos(&T, 0.20, 1);
    AddPos(&T, 0.30, 1);
    EXPECT_EQ(T.Total(), 0.6000000000000001);
    EXPECT_EQ(TGaebItem(gkBereich).Total(), 0.0);
}

TEST(GaebModel, TreeStructureDepthAndDocTotals)
{
    TGaebDoc Doc;
    EXPECT_EQ(Doc.Total(), 0.0);
    EXPECT_FALSE(Doc.HasPrices());
    // These are the defaults of a fresh document: unknown format, a UStSatz of 19 and no lot
    // levels.
    EXPECT_EQ(Doc.FileFormat, gfUnknown);
    EXPECT_EQ(Doc.UStSatz, 19.0);
    EXPECT_EQ(Doc.LotLevels, 0);

    Doc.Items.push_back(std::make_unique<TGaebItem>(gkBereich));
    TGaebItem *Top = Doc.Items.back().get();
    TGaebItem *Sub = Top->AddChild(gkBereich);
    TGaebItem *Pos = AddPos(Sub, 2.5, 4);
    TGaebItem *Bare = Sub->AddChild(gkPosition);
    // Depth counts the ancestors, so a top-level item has depth 0.
    EXPECT_EQ(Top->Depth(), 0);
    EXPECT_EQ(Sub->Depth(), 1);
    EXPECT_EQ(Pos->Depth(), 2);
    EXPECT_EQ(Pos->Parent, Sub);
    EXPECT_EQ(Sub->Parent, Top);
    EXPECT_EQ(Top->Parent, nullptr);
    EXPECT_FALSE(Bare->HasPrices());
    // Only Pos counts: 2.5 × 4 = 10, and Bare has no values.
    EXPECT_EQ(Doc.Total(), 10.0);

    // Nothing is cached: a change shows at the next call.
    Pos->EP = 3;
    EXPECT_EQ(Doc.Total(), 12.0);
    // Pos now has only Menge, so it has no prices; once Bare gets a GP of 1.5, that becomes the
    // whole document total.
    Pos->HasEP = false;
    EXPECT_FALSE(Doc.HasPrices());
    Bare->GP = 1.5;
    Bare->HasGP = true;
    EXPECT_TRUE(Doc.HasPrices());
    EXPECT_EQ(Doc.Total(), 1.5);
}

TEST(GaebModel, DocumentDestroysItemsBeforeSourceTree)
{
    // An item whose XmlSource points into the shared DOM; the DOM must
    // outlive the items (ASan reports a use after free otherwise).
    auto Doc = std::make_unique<TGaebDoc>();
    Doc->XmlDoc = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(Doc->XmlDoc->load_string("<a><b>x</b></a>"));
    Doc->Items.push_back(std::make_unique<TGaebItem>(gkPosition));
    Doc->Items.back()->XmlSource = Doc->XmlDoc->child("a").child("b");
    // The weak pointer expiring right after Doc.reset shows that the document held the only
    // reference to the DOM.
    std::weak_ptr<pugi::xml_document> Weak = Doc->XmlDoc;
    EXPECT_STREQ(Doc->Items.back()->XmlSource.child_value(), "x");
    Doc.reset();
    EXPECT_TRUE(Weak.expired());
}

TEST(GaebModel, DocumentDestroysItemsBeforeTheParsedFileTree)
{
    std::vector<std::string> Order;
    // Logs its own destruction into the shared vector, so the test can see the order in which the
    // item and the tree are destroyed.
    struct TLoggedItem : TGaebItem
    {
        std::vector<std::string> &Log;
        TLoggedItem(std::vector<std::string> &L) : TGaebItem(gkPosition), Log(L) {}
        ~TLoggedItem() override { Log.push_back("item"); }
    };
    {
        TGaebDoc Doc;
        static int Dummy;
        // The deleter never touches the pointer; it only logs "tree" when the last reference to
        // SourceTree is released.
        Doc.SourceTree = std::shared_ptr<TP2Node>(reinterpret_cast<TP2Node *>(&Dummy),
                                                  [&Order](TP2Node *) { Order.push_back("tree"); });
        Doc.Items.push_back(std::make_unique<TLoggedItem>(Order));
        Doc.Items.back()->Source = Doc.SourceTree.get();
    }
    // The item's destructor ran before the tree was released, so no item outlives the tree its
    // Source points into.
    EXPECT_EQ(Order, (std::vector<std::string>{"item", "tree"}));
}

TEST(GaebModel, ParseNumDE)
{
    // As the cases show, with a comma present the comma is the decimal sign and dots are dropped;
    // without a comma a dot is the decimal sign. Plain spaces group digits, but a non-breaking
    // space does not. Results that overflow fail, results that underflow become 0, and V is 0
    // after every failure.
    const struct { QString In; bool Ok; double V; } Cases[] = {
        {QStringLiteral("  1.234,50 "), true, 1234.5},
        {QStringLiteral("1,234.5"), true, 1.2345},
        {QStringLiteral("1 000"), true, 1000},
        {QStringLiteral("12 345,5"), true, 12345.5},
        {QStringLiteral("1.234"), true, 1.234},
        {QStringLiteral("-3,5"), true, -3.5},
        {QStringLiteral("\t+7\r\n"), true, 7},
        {QStringLiteral("1,5e3"), true, 1500},
        {S(u"1\u00A0000"), false, 0},
        {QString(), false, 0},
        {QStringLiteral("   "), false, 0},
        {QStringLiteral("abc"), false, 0},
        {QStringLiteral("1,2,3"), false, 0},
        {QStringLiteral("1e999"), false, 0},
        {QStringLiteral("-1e999"), false, 0},
        {QStringLiteral("1e-400"), true, 0},   // below the smallest double: rounds to 0
        {QStringLiteral("-0,001e-99999999999"), true, 0},
        {QStringLiteral("0,001e312"), false, 0},   // 1e309
        {QStringLiteral("-"), false, 0},
        {QStringLiteral("inf"), false, 0},
    };
    for (const auto &C : Cases) {
        double V = -99;
        EXPECT_EQ(ParseNumDE(C.In, V), C.Ok) << C.In.toStdString();
        EXPECT_EQ(V, C.V) << C.In.toStdString();
    }
}

TEST(GaebModel, ParseNumInv)
{
    // Only a dot is a decimal sign; commas, spaces, a second dot, a bare exponent and NaN fail,
    // underflow gives 0 and overflow fails.
    const struct { QString In; bool Ok; double V; } Cases[] = {
        {QStringLiteral("1234.56"), true, 1234.56},
        {QStringLiteral(" -0.5\n"), true, -0.5},
        {QStringLiteral(".5"), true, 0.5},
        {QStringLiteral("2E-2"), true, 0.02},
        {QStringLiteral("1,5"), false, 0},
        {QStringLiteral("1 000"), false, 0},
        {QStringLiteral("1.2.3"), false, 0},
        {QStringLiteral("1e"), false, 0},
        {QStringLiteral("2.5e-330"), true, 0},
        {QStringLiteral("1.8e308"), false, 0},
        {QString(), false, 0},
        {QStringLiteral("NaN"), false, 0},
    };
    for (const auto &C : Cases) {
        double V = -99;
        EXPECT_EQ(ParseNumInv(C.In, V), C.Ok) << C.In.toStdString();
        EXPECT_EQ(V, C.V) << C.In.toStdString();
    }
}

TEST(GaebModel, PhaseText)
{
    // Surrounding blanks and leading zeros are accepted, while an empty, unknown, split or
    // overlong code falls back to "Leistungsverzeichnis", just like 87.
    const struct { QString DP; QString Text; } Cases[] = {
        {QStringLiteral(" 84 "), QStringLiteral("Angebotsabgabe")},
        {QStringLiteral("084"), QStringLiteral("Angebotsabgabe")},
        {QStringLiteral("81"), QStringLiteral("Leistungsbeschreibung")},
        {QStringLiteral("82"), QStringLiteral("Kostenanschlag")},
        {QStringLiteral("83"), QStringLiteral("Angebotsaufforderung")},
        {QStringLiteral("85"), QStringLiteral("Nebenangebot")},
        {QStringLiteral("86"), QStringLiteral("Auftragserteilung")},
        {QStringLiteral("87"), QStringLiteral("Leistungsverzeichnis")},
        {QString(), QStringLiteral("Leistungsverzeichnis")},
        {QStringLiteral("X"), QStringLiteral("Leistungsverzeichnis")},
        {QStringLiteral("8 4"), QStringLiteral("Leistungsverzeichnis")},
        {QStringLiteral("99999999999999999984"), QStringLiteral("Leistungsverzeichnis")},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(PhaseText(C.DP), C.Text) << C.DP.toStdString();
}

// ---------------------------------------------------------------------------
// Rich text

TEST(GaebRichText, BuilderMergesRunsOfOneStyle)
{
    // Consecutive runs with the same style merge into one, and empty text adds no run.
    TRichBuilder B;
    B.AddText(QStringLiteral("a"), {rsBold});
    B.AddText(QStringLiteral("b"), {rsBold});
    B.AddText(QStringLiteral("c"), {rsBold});
    B.AddText(QString(), {});
    B.AddText(QStringLiteral("d"), {});
    B.AddText(QChar(u'e'), {rsBold, rsItalic});
    const TRichText R = B.Build();
    ASSERT_EQ(R.size(), 1u);
    ASSERT_EQ(R[0].Runs.size(), 3u);
    EXPECT_EQ(R[0].Runs[0], MakeRun(QStringLiteral("abc"), {rsBold}));
    EXPECT_EQ(R[0].Runs[1], MakeRun(QStringLiteral("d"), {}));
    // The style set is compared regardless of order: {rsBold, rsItalic} as added equals {rsItalic,
    // rsBold} here.
    EXPECT_EQ(R[0].Runs[2], MakeRun(QStringLiteral("e"), {rsItalic, rsBold}));
    EXPECT_EQ(R[0].PlainText(), QStringLiteral("abcde"));
}

// Builder scripts: T<text> AddText plain, E EndPara, S SoftBreak, I AddImage.
// The result is described as a list: text of each paragraph, "#" for a picture.
TEST(GaebRichText, BuilderParagraphRules)
{
    // The cases show these rules. Leading and trailing paragraph ends are dropped, and two ends in
    // a row leave one empty paragraph. A picture is a paragraph of its own, so a single end after
    // it adds nothing. A leading soft break is dropped. Paragraphs made only of whitespace are
    // dropped at the edges but kept in between.
    const struct { std::vector<QString> Script; std::vector<QString> Paras; } Cases[] = {
        {{QStringLiteral("E"), QStringLiteral("E"), QStringLiteral("Tx"), QStringLiteral("E"), QStringLiteral("E")}, {QStringLiteral("x")}},
        {{QStringLiteral("Tx"), QStringLiteral("E"), QStringLiteral("E"), QStringLiteral("Ty")}, {QStringLiteral("x"), QString(), QStringLiteral("y")}},
        {{QStringLiteral("I"), QStringLiteral("E"), QStringLiteral("Tx")}, {QStringLiteral("#"), QStringLiteral("x")}},
        {{QStringLiteral("I"), QStringLiteral("E"), QStringLiteral("E"), QStringLiteral("Tx")}, {QStringLiteral("#"), QString(), QStringLiteral("x")}},
        {{QStringLiteral("Tx"), QStringLiteral("I")}, {QStringLiteral("x"), QStringLiteral("#")}},
        {{QStringLiteral("I"), QStringLiteral("I")}, {QStringLiteral("#"), QStringLiteral("#")}},
        {{QStringLiteral("S"), QStringLiteral("Tx"), QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("Ty")}, {QStringLiteral("x"), QStringLiteral("y")}},
        {{QStringLiteral("T \t"), QStringLiteral("E"), QStringLiteral("Tx"), QStringLiteral("E"), QStringLiteral("T  "), QStringLiteral("E"), QStringLiteral("Ty"), QStringLiteral("E"), QStringLiteral("T\t")},
         {QStringLiteral("x"), QStringLiteral("  "), QStringLiteral("y")}},
        {{QStringLiteral("E"), QStringLiteral("T "), QStringLiteral("E")}, {}},
        {{}, {}},
    };
    for (const auto &C : Cases) {
        TRichBuilder B;
        QString Desc;
        for (const QString &Step : C.Script) {
            // Desc collects the script so that a failure message shows which case failed.
            Desc += Step + QLatin1Char('|');
            switch (Step[0].unicode()) {
            case u'T': B.AddText(Step.mid(1), {}); break;
            case u'E': B.EndPara(); break;
            case u'S': B.SoftBreak(); break;
            case u'I': B.AddImage(ikPng, QByteArray("PNG"), 10, 20); break;
            }
        }
        const TRichText R = B.Build();
        std::vector<QString> Got;
        for (const TRichPara &P : R)
            Got.push_back(P.IsImage() ? QStringLiteral("#") : P.PlainText());
        EXPECT_EQ(Got, C.Paras) << Desc.toStdString();
    }
}

TEST(GaebRichText, ParagraphPredicatesAndPictures)
{
    TRichBuilder B;
    B.AddImage(ikJpeg, QByteArray("\xFF\xD8"), 72, 36);
    const TRichText R = B.Build();
    ASSERT_EQ(R.size(), 1u);
    EXPECT_TRUE(R[0].IsImage());
    // A picture paragraph is not empty text, even though it has no runs and its plain text is
    // empty.
    EXPECT_FALSE(R[0].IsEmptyText());
    EXPECT_TRUE(R[0].Runs.empty());
    EXPECT_EQ(R[0].ImgData, QByteArray("\xFF\xD8"));
    EXPECT_EQ(R[0].ImgW, 72.0f);
    EXPECT_EQ(R[0].ImgH, 36.0f);
    EXPECT_EQ(R[0].PlainText(), QString());

    TRichPara Empty;
    EXPECT_TRUE(Empty.IsEmptyText());
    EXPECT_FALSE(Empty.IsImage());
    // Tabs and carriage returns count as empty text, but a non-breaking space does not.
    EXPECT_TRUE(TextPara({MakeRun(QStringLiteral(" \t"), {}), MakeRun(QStringLiteral("\r"), {rsBold})}).IsEmptyText());
    EXPECT_FALSE(TextPara({MakeRun(S(u"\u00A0"), {})}).IsEmptyText());
}

TEST(GaebRichText, ParasToPlain)
{
    TRichPara Pic;
    Pic.ImgKind = ikPng;
    const TRichText Paras = {
        TextPara({MakeRun(QStringLiteral(" a "), {}), MakeRun(QStringLiteral(" b "), {rsBold})}),
        TRichPara(),
        Pic,
        TextPara({MakeRun(QStringLiteral("c\t\td"), {})}),
        TextPara({MakeRun(S(u"e\u00A0 f"), {})}),
    };
    // Paragraphs are trimmed and joined with one space, and runs of blanks collapse across run
    // boundaries. Empty paragraphs and pictures are skipped, while the non-breaking space and the
    // space after it stay.
    EXPECT_EQ(ParasToPlain(Paras), S(u"a b c d e\u00A0 f"));
    EXPECT_EQ(ParasToPlain({}), QString());
}

TEST(GaebRichText, AppendParas)
{
    const TRichText Two = {TextPara({MakeRun(QStringLiteral("x"), {})}), TextPara({MakeRun(QStringLiteral("y"), {})})};
    TRichText Dest;
    // Appending to an empty text copies the paragraphs, and appending an empty text changes
    // nothing.
    AppendParas(Dest, Two);
    EXPECT_EQ(Dest, Two);
    AppendParas(Dest, {});
    EXPECT_EQ(Dest, Two);
    AppendParas(Dest, Two);
    ASSERT_EQ(Dest.size(), 5u);
    // Between two non-empty texts, AppendParas inserts one empty text paragraph, giving 2 + 1 + 2
    // = 5 paragraphs.
    EXPECT_TRUE(Dest[2].Runs.empty());
    EXPECT_FALSE(Dest[2].IsImage());
    EXPECT_EQ(Dest[3].PlainText(), QStringLiteral("x"));

    // A text appended to itself: the texts are values.
    TRichText Self = Two;
    AppendParas(Self, Self);
    ASSERT_EQ(Self.size(), 5u);
    EXPECT_EQ(TRichText(Self.begin(), Self.begin() + 2), Two);
    EXPECT_TRUE(Self[2].Runs.empty());
    EXPECT_EQ(TRichText(Self.begin() + 3, Self.end()), Two);
}
