/*
 * Checks TP2Builder, which turns a parsed P-file tree into a TGaebDoc: header fields, currency,
 * preliminary remarks, segment lengths, order-number formatting and items with their quantities,
 * prices and texts. Inline texts go through Build, which parses and builds in one step and keeps
 * the tree alive, since items point back into it through Source. LoadP2000File is then run on
 * small written files, on corpus files when a corpus is found, and on damaged copies of those,
 * which must load or raise EGaebError. Further tests cover nesting limits, linear cost for many
 * declared levels, and the rule that reading a Windows-1252 file as bytes gives the tree of its
 * decoded text.
 */
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebModel.h"
#include "GaebP2000.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

namespace {

// The document built from an inline P-file text; the tree stays alive with it.
struct TBuilt
{
    // Declared before Doc, so it is destroyed after it: members go in reverse order, and the
    // items' Source pointers never outlive the tree.
    std::unique_ptr<TP2Node> Root;
    std::unique_ptr<TGaebDoc> Doc;
};

TBuilt Build(const QString &text)
{
    TBuilt b;
    b.Root = ParseP2Tree(text);
    TP2Builder builder;
    b.Doc = builder.Build(b.Root.get());
    return b;
}

// Every line, the last one included, ends with CR LF.
QString Lines(std::initializer_list<const char16_t *> lines)
{
    QString s;
    for (const char16_t *l : lines)
        s += QString::fromUtf16(l) + QStringLiteral("\r\n");
    return s;
}

// Marks each bold run with a leading "*", so a bold heading "Titel" reads "*Titel" and the test
// can check styling without inspecting runs.
QString Runs(const TRichPara &p)
{
    QString s;
    for (const TRun &r : p.Runs)
        s += (r.Style.Contains(rsBold) ? QStringLiteral("*") : QString()) + r.Text;
    return s;
}

// Depth-first pre-order in document order: children are pushed in reverse so the first is popped
// first. Items A (with children A1, A2) and B come out as A, A1, A2, B.
std::vector<const TGaebItem *> Flatten(const TGaebDoc &doc)
{
    std::vector<const TGaebItem *> out, stack;
    for (auto it = doc.Items.rbegin(); it != doc.Items.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const TGaebItem *i = stack.back();
        stack.pop_back();
        out.push_back(i);
        for (auto it = i->Children.rbegin(); it != i->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

// Compares the formatted OZ, not OZRaw, and returns the first match in Flatten order.
const TGaebItem *FindOZ(const TGaebDoc &doc, const QString &oz)
{
    for (const TGaebItem *i : Flatten(doc))
        if (i->OZ == oz)
            return i;
    return nullptr;
}

int CountKind(const TGaebDoc &doc, TGaebItemKind kind)
{
    int n = 0;
    for (const TGaebItem *i : Flatten(doc))
        n += i->Kind == kind;
    return n;
}

// Values padded with blanks or holding "&#38;" and "&amp;" test trimming and decoding. The blank
// Wae under VergabeInfo and the empty Name2 test that blank values are passed over.
const QString HeaderBody = Lines({
    u"#begin[GAEBInfo]",
    u"[ProgSystem]  Ein Programm  [end]",
    u"#end[GAEBInfo]",
    u"#begin[PrjInfo]",
    u"[Name] Kita &#38; Hort [end]",
    u"[Bez]Neubau &amp; Umbau[end]",
    u"[Wae]DEM[end]",
    u"#end[PrjInfo]",
    u"#begin[Vergabe]",
    u"[DP] 83 [end]",
    u"#begin[VergabeInfo]",
    u"[Wae]  [end]",
    u"#end[VergabeInfo]",
    u"#begin[AG]",
    u"[VergNr]V&#38;1[end]",
    u"#begin[Adresse]",
    u"[Name1] Stadt A &#38; B [end]",
    u"[Name2][end]",
    u"[Strasse]Hauptstr. 1[end]",
    u"[PLZ]12345[end]",
    u"#end[Adresse]",
    u"#end[AG]",
    u"#begin[AN]",
    u"#begin[Adresse]",
    u"[Name1]Bieter aus der Datei[end]",
    u"#end[Adresse]",
    u"#end[AN]",
    u"#begin[LV]",
    u"#begin[LVInfo]",
    u"[Name]LV &#38; 1[end]",
    u"[Bez]Rohbau[end]",
    u"[Datum] 01.02.2026 [end]",
    u"#end[LVInfo]",
    u"#end[LV]",
    u"#end[Vergabe]",
});

} // namespace

TEST(P2Reader, HeaderWithOrWithoutGaebBlock)
{
    // The same header with and without a GAEB block around it must give the same fields.
    const QString wrapped = QStringLiteral("#begin[GAEB]\r\n") + HeaderBody + QStringLiteral("#end[GAEB]\r\n");
    for (const QString &text : {wrapped, HeaderBody}) {
        const TBuilt b = Build(text);
        const TGaebDoc &d = *b.Doc;
        EXPECT_EQ(d.FileFormat, gfP2000);
        EXPECT_EQ(d.SourceFormat, QStringLiteral("GAEB 2000"));
        EXPECT_EQ(d.ProgSystem, QStringLiteral("Ein Programm"));
        // Header values are decoded: the writer stores "&" as "&#38;".
        EXPECT_EQ(d.PrjName, QStringLiteral("Kita & Hort"));
        EXPECT_EQ(d.PrjBez, QStringLiteral("Neubau & Umbau"));
        EXPECT_EQ(d.VergNr, QStringLiteral("V&1"));
        EXPECT_EQ(d.LVName, QStringLiteral("LV & 1"));
        EXPECT_EQ(d.LVBez, QStringLiteral("Rohbau"));
        EXPECT_EQ(d.LVDatum, QStringLiteral("01.02.2026"));
        EXPECT_EQ(d.DP, QStringLiteral("83"));
        EXPECT_EQ(d.Waehrung, QStringLiteral("DEM")); // a blank VergabeInfo currency does not replace it
        // Name2 is empty and left out, so three lines remain, in file order.
        EXPECT_EQ(d.AGAdresse, QStringList({QStringLiteral("Stadt A & B"), QStringLiteral("Hauptstr. 1"),
                                            QStringLiteral("12345")}));
        // The bidder never comes from a file.
        EXPECT_TRUE(d.BieterName1.isEmpty());
        // No key in the text sets it, so 19 is what a document gets without one. Lens stays empty
        // because no LVGlied is given.
        EXPECT_EQ(d.UStSatz, 19);
        EXPECT_TRUE(d.Items.empty());
        EXPECT_TRUE(d.Lens.empty());
    }
}

TEST(P2Reader, Currency)
{
    // A non-blank Wae under Vergabe/VergabeInfo replaces the one from PrjInfo and is trimmed. A
    // VergabeInfo outside a Vergabe block is not looked at. Blocks left open make no difference.
    const struct { QString text, wae; } cases[] = {
        {QStringLiteral("#begin[PrjInfo]\n[Wae]DEM[end]\n#end[PrjInfo]\n#begin[Vergabe]\n#begin[VergabeInfo]\n"
                        "[Wae]EUR[end]\n"),
         QStringLiteral("EUR")},
        {QStringLiteral("#begin[PrjInfo]\n#end[PrjInfo]\n"), QString()},
        {QStringLiteral("#begin[Vergabe]\n#begin[VergabeInfo]\n[Wae] CHF [end]\n"), QStringLiteral("CHF")},
        // without a Vergabe block nothing below it is read
        {QStringLiteral("#begin[PrjInfo]\n[Wae]DEM[end]\n#end[PrjInfo]\n#begin[VergabeInfo]\n[Wae]EUR[end]\n"),
         QStringLiteral("DEM")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Build(c.text).Doc->Waehrung, c.wae) << c.text.toStdString();
}

TEST(P2Reader, PreliminaryRemarks)
{
    const TBuilt b = Build(Lines({
        u"#begin[Vergabe]",
        u"#begin[ZusText]",
        u"[Ueberschr]  Vorbemerkungen &#38; &#8804; [end]",
        u"[Text]",
        u"Zeile 1",
        u"Zeile 2 &#38; mehr",
        u"[end]",
        u"#end[ZusText]",
        u"#begin[ZusText]",
        u"[Ueberschr] [end]",
        u"[Text]Zweiter Text[end]",
        u"#end[ZusText]",
        u"#begin[ZusText]",
        u"#end[ZusText]",
    }));
    // Each ZusText adds its trimmed heading as a bold paragraph when it is not blank, then one
    // paragraph per text line. By the expected list, an empty paragraph stands between the first
    // and second text, and the third, empty block adds nothing.
    QStringList got;
    for (const TRichPara &p : b.Doc->Vorbemerkungen)
        got << Runs(p);
    EXPECT_EQ(got, QStringList({QStringLiteral("*Vorbemerkungen & \u2264"), QStringLiteral("Zeile 1"),
                                QStringLiteral("Zeile 2 & mehr"), QString(), QStringLiteral("Zweiter Text")}));
    EXPECT_TRUE(b.Doc->Items.empty());
}

TEST(P2Reader, SegmentLengths)
{
    // Lengths come only from LVGlied blocks under LV/LVInfo; the Laenge inside the Andere block is
    // never read. A Typ of index, in any case and with blanks, is skipped. A value that is not a
    // number, negative, above 14 or too long for an integer gives 0 in its slot, while 14 is kept.
    // So the third case yields {0, 14, 0, 0, 0}.
    const struct { QString glieder; std::vector<int> lens; } cases[] = {
        {QStringLiteral("[Typ]LVStufe[end][Laenge]2[end]|[Typ]Position[end][Laenge] 4 [end]|[Typ]index[end][Laenge]1[end]"),
         {2, 4}},
        {QStringLiteral("[Typ]LVStufe[end][Laenge]zwei[end]|[Laenge]3[end]"), {0, 3}},
        // out of range: no order number may be padded to a crafted width
        {QStringLiteral("[Laenge]15[end]|[Laenge]14[end]|[Laenge]-1[end]|[Laenge]99999999999999999999[end]|[Laenge]0[end]"),
         {0, 14, 0, 0, 0}},
        {QStringLiteral("[Typ] INDEX [end][Laenge]2[end]"), {}},
    };
    for (const auto &c : cases) {
        QString text = QStringLiteral("#begin[Vergabe]\n#begin[LV]\n#begin[LVInfo]\n#begin[Andere]\n[Laenge]5[end]\n"
                                      "#end[Andere]\n");
        // One LVGlied per "|" piece, with a line break after each [end] so every key sits on its
        // own line.
        for (const QString &g : c.glieder.split(u'|'))
            text += QStringLiteral("#begin[LVGlied]\n") + QString(g).replace(QStringLiteral("[end]"), QStringLiteral("[end]\n")) +
                    QStringLiteral("#end[LVGlied]\n");
        EXPECT_EQ(Build(text).Doc->Lens, c.lens) << c.glieder.toStdString();
    }
}

TEST(P2Reader, FormatOZ)
{
    // With lengths, the raw OZ is cut into fields of those widths. Each field is trimmed, digits
    // are padded with zeros to the width, blank fields are left out, and the rest is joined with
    // dots; text past the last field is appended as is. " 1 2  10" with {2, 2, 4} gives " 1", "
    // 2", "  10", hence "01.02.0010". Without lengths the OZ is split at blanks. A zero length
    // takes no characters, so {0, 3} reads " 12" as "012".
    const struct { std::vector<int> lens; QString raw, shown; } cases[] = {
        {{2, 2, 4}, QStringLiteral(" 1 2  10"), QStringLiteral("01.02.0010")},
        {{2, 2, 4}, QStringLiteral("0102  10A"), QStringLiteral("01.02.0010A")},
        {{2, 2, 4}, QStringLiteral(" 1"), QStringLiteral("01")},
        {{2, 2, 4}, QStringLiteral(" 1 3"), QStringLiteral("01.03")},
        {{2, 2, 4}, QStringLiteral("A 1"), QStringLiteral("A.01")},  // letters are not padded
        {{2, 2, 4}, QStringLiteral("    "), QString()},
        {{1, 1, 3}, QStringLiteral("21 10"), QStringLiteral("2.1.010")},
        {{0, 3}, QStringLiteral(" 12"), QStringLiteral("012")},
        {{}, QStringLiteral("1 2 10"), QStringLiteral("1.2.10")},
        {{}, QStringLiteral("  1  2 "), QStringLiteral("1.2")},
        {{}, QString(), QString()},
    };
    for (const auto &c : cases) {
        TP2Builder b;
        b.FLens = c.lens;
        EXPECT_EQ(b.FormatOZ(c.raw), c.shown) << c.raw.toStdString();
    }
    // Only ASCII 0 to 9 count, and an empty string is not all digits.
    EXPECT_TRUE(IsAllDigits(u"0123456789"));
    EXPECT_FALSE(IsAllDigits(u""));
    EXPECT_FALSE(IsAllDigits(u"12 "));
    EXPECT_FALSE(IsAllDigits(u"\u0661")); // Arabic-Indic digit one
}

TEST(P2Reader, Items)
{
    const TBuilt b = Build(Lines({
        u"#begin[GAEB]",
        u"#begin[Vergabe]",
        u"#begin[LV]",
        u"#begin[LVInfo]",
        u"#begin[LVGlied]",
        u"[Laenge]2[end]",
        u"#end[LVGlied]",
        u"#begin[LVGlied]",
        u"[Laenge]4[end]",
        u"#end[LVGlied]",
        u"#end[LVInfo]",
        u"#begin[ZusText]",
        u"[Text]Hinweis im LV[end]",
        u"#end[ZusText]",
        u"#begin[lvbereich]",
        u"[OZ] 1[end]",
        u"[Bez]Erdarbeiten &#38; Co[end]",
        u"#begin[Position]",
        u"[OZ] 1  10[end]",
        u"[Menge] 1.234,500 [end]",
        u"[ME] m3 [end]",
        u"[EP][end]",
        u"[GB]12,5[end]",
        u"[Bedarf]m[end]",
        u"[Kurztext]nicht genommen[end]",
        u"#begin[Beschreibung]",
        u"[Kurztext]Boden   &#38;\tAushub[end]",
        u"[Langtext]",
        u"Zeile A",
        u"Zeile B",
        u"[end]",
        u"#end[Beschreibung]",
        u"#end[Position]",
        u"#begin[Position]",
        u"[OZ] 1  20[end]",
        u"[EP]4,5[end]",
        u"[Menge]abc[end]",
        u"[Bedarf]X[end]",
        u"[Kurztext]Eigener Kurztext[end]",
        u"#end[Position]",
        u"#begin[Hinweis]",
        u"[Text]Nur Text[end]",
        u"#end[Hinweis]",
        u"#begin[Unbekannt]",
        u"#begin[Position]",
        u"[OZ] 9  99[end]",
        u"#end[Position]",
        u"#end[Unbekannt]",
        u"#end[lvbereich]",
        u"#begin[Hinweis]",
        u"#begin[Beschreibung]",
        u"[Kurztext]Kurz[end]",
        u"[Langtext]Lang[end]",
        u"#end[Beschreibung]",
        u"[Text]nicht genommen[end]",
        u"#end[Hinweis]",
        u"#begin[Position]",
        u"[OZ]    [end]",
        u"#end[Position]",
    }));
    const TGaebDoc &d = *b.Doc;
    // Top level, in order: the ZusText in the LV as a note, the section, the Hinweis after the
    // section, and the position with a blank OZ.
    ASSERT_EQ(d.Items.size(), 4u);

    const TGaebItem &note = *d.Items[0];
    EXPECT_EQ(note.Kind, gkHinweis);
    EXPECT_TRUE(note.OZ.isEmpty());
    EXPECT_TRUE(note.Kurztext.isEmpty());
    // A note built from ZusText has no OZ and no short text; its Text goes to LangtextRaw.
    EXPECT_EQ(note.LangtextRaw, QStringLiteral("Hinweis im LV"));

    const TGaebItem &sec = *d.Items[1];
    EXPECT_EQ(sec.Kind, gkBereich);
    EXPECT_EQ(sec.Parent, nullptr);
    EXPECT_EQ(sec.OZRaw, QStringLiteral(" 1"));
    EXPECT_EQ(sec.OZ, QStringLiteral("01"));
    EXPECT_EQ(sec.KurztextRaw, QStringLiteral("Erdarbeiten &#38; Co"));
    EXPECT_EQ(sec.Kurztext, QStringLiteral("Erdarbeiten & Co"));
    EXPECT_EQ(sec.KurztextOrig, sec.Kurztext);
    EXPECT_TRUE(sec.Langtext.empty());
    // Source is the tree node the item came from. The block is written "lvbereich" and found as
    // LVBereich because lookups fold case.
    EXPECT_EQ(sec.Source, b.Root->Child(u"GAEB")->Child(u"Vergabe")->Child(u"LV")->Child(u"LVBereich"));
    ASSERT_EQ(sec.Children.size(), 3u); // the position inside the unknown block is not read

    const TGaebItem &p1 = *sec.Children[0];
    EXPECT_EQ(p1.Kind, gkPosition);
    EXPECT_EQ(p1.Parent, &sec);
    EXPECT_EQ(p1.Source, sec.Source->Children[0].get());
    EXPECT_EQ(p1.OZRaw, QStringLiteral(" 1  10"));
    // With lengths {2, 4}, " 1  10" splits into " 1" and "  10", giving "01.0010".
    EXPECT_EQ(p1.OZ, QStringLiteral("01.0010"));
    EXPECT_TRUE(p1.HasMenge);
    // The dot groups thousands and the comma is the decimal sign, and blanks are trimmed, so "
    // 1.234,500 " reads 1234.5.
    EXPECT_EQ(p1.Menge, 1234.5);
    EXPECT_EQ(p1.ME, QStringLiteral("m3"));
    // An empty EP gives no unit price, while GB 12,5 sets GP directly.
    EXPECT_FALSE(p1.HasEP);
    EXPECT_TRUE(p1.HasGP);
    EXPECT_EQ(p1.GP, 12.5);
    // The raw code is kept and also mapped to a label. Here m gives the "mit GB" label; X in the
    // second position gives "ohne GB" and also sets Excluded.
    EXPECT_EQ(p1.BedarfRaw, QStringLiteral("m"));
    EXPECT_EQ(p1.Bedarf, QStringLiteral("Bedarfsposition mit GB"));
    EXPECT_FALSE(p1.Excluded);
    EXPECT_EQ(p1.KurztextRaw, QStringLiteral("Boden   &#38;\tAushub"));
    // The short text in Beschreibung wins over the position's own one. Its entity is decoded and
    // the run of blanks plus the tab shrinks to one blank, while KurztextRaw keeps the text as
    // read.
    EXPECT_EQ(p1.Kurztext, QStringLiteral("Boden & Aushub"));
    EXPECT_EQ(p1.KurztextOrig, p1.Kurztext);
    // LangtextRaw joins the text lines with CR LF; Langtext holds one paragraph per line.
    EXPECT_EQ(p1.LangtextRaw, QStringLiteral("Zeile A\r\nZeile B"));
    ASSERT_EQ(p1.Langtext.size(), 2u);
    EXPECT_EQ(p1.Langtext[1].PlainText(), QStringLiteral("Zeile B"));
    EXPECT_FALSE(p1.LangtextEdited);
    EXPECT_TRUE(p1.PosLabel.isEmpty());

    const TGaebItem &p2 = *sec.Children[1];
    EXPECT_EQ(p2.OZ, QStringLiteral("01.0020"));
    EXPECT_TRUE(p2.HasEP);
    EXPECT_EQ(p2.EP, 4.5);
    EXPECT_FALSE(p2.HasMenge);
    EXPECT_EQ(p2.Bedarf, QStringLiteral("Bedarfsposition ohne GB"));
    EXPECT_TRUE(p2.Excluded);
    // Without a Beschreibung block, the position's own Kurztext is used.
    EXPECT_EQ(p2.Kurztext, QStringLiteral("Eigener Kurztext"));
    EXPECT_TRUE(p2.Langtext.empty());
    EXPECT_TRUE(p2.LangtextRaw.isEmpty());

    const TGaebItem &n2 = *sec.Children[2];
    EXPECT_EQ(n2.Kind, gkHinweis);
    EXPECT_TRUE(n2.Kurztext.isEmpty());
    // A Hinweis inside the section becomes its child, with its Text as long text.
    EXPECT_EQ(n2.LangtextRaw, QStringLiteral("Nur Text"));

    const TGaebItem &n3 = *d.Items[2];
    EXPECT_EQ(n3.Kind, gkHinweis);
    // A Hinweis with a Beschreibung takes short and long text from it, and its own Text key goes
    // unused.
    EXPECT_EQ(n3.Kurztext, QStringLiteral("Kurz"));
    EXPECT_EQ(n3.KurztextRaw, QStringLiteral("Kurz"));
    EXPECT_EQ(n3.LangtextRaw, QStringLiteral("Lang"));

    const TGaebItem &p3 = *d.Items[3];
    EXPECT_EQ(p3.Kind, gkPosition);
    // A blank OZ gives an empty one, and the position is still built.
    EXPECT_TRUE(p3.OZ.isEmpty());
    EXPECT_TRUE(p3.Bedarf.isEmpty());
    EXPECT_FALSE(p3.Excluded);
}

TEST(P2Reader, SectionTitleFromBezTxWhenBezHoldsNone)
{
    struct Case { const char16_t *keys; const char *raw; const char *title; };
    // Bez is used when it is not blank; otherwise BezTx, matched in any case. KurztextRaw keeps
    // the chosen value as read, while Kurztext is trimmed and decoded. When both are blank the raw
    // Bez " " is kept and the title is empty; when neither key exists both are empty.
    const Case cases[] = {
        {u"[BEZTX]KG 442 Photovoltaik &#38; Speicher[end]", "KG 442 Photovoltaik &#38; Speicher", "KG 442 Photovoltaik & Speicher"},
        {u"[Bez][end]\r\n[BezTx]Aus BezTx[end]", "Aus BezTx", "Aus BezTx"},
        {u"[BezTx]Zweitname[end]\r\n[Bez]Erstname[end]", "Erstname", "Erstname"}, // Bez wins
        {u"[Bez] [end]\r\n[BEZTX] Blank davor[end]", " Blank davor", "Blank davor"},
        {u"[Bez] [end]\r\n[BezTx]  [end]", " ", ""}, // neither names it
        {u"[Frei]x[end]", "", ""},
    };
    for (const Case &c : cases) {
        const TBuilt b = Build(QStringLiteral("#begin[Vergabe]\r\n#begin[LV]\r\n#begin[LVBereich]\r\n[OZ]1[end]\r\n")
                               + QString::fromUtf16(c.keys)
                               + QStringLiteral("\r\n#end[LVBereich]\r\n#end[LV]\r\n#end[Vergabe]\r\n"));
        ASSERT_EQ(b.Doc->Items.size(), 1u);
        const TGaebItem &sec = *b.Doc->Items[0];
        EXPECT_EQ(sec.KurztextRaw, QString::fromUtf8(c.raw)) << c.raw;
        EXPECT_EQ(sec.Kurztext, QString::fromUtf8(c.title)) << c.raw;
        EXPECT_EQ(sec.KurztextOrig, sec.Kurztext);
    }
}

TEST(P2Reader, LoadFile)
{
    const QString dir = testsupport::tempDir();
    const QString path = dir + QStringLiteral("/lv.p83");
    // The byte-order mark makes the file UTF-8, so the two bytes after "Gr" read as ü.
    WriteAllBytes(path, QByteArray("\xEF\xBB\xBF#begin[GAEB]\n#begin[PrjInfo]\n[Name]Gr\xC3\xBC" "n[end]\n"
                                   "#end[PrjInfo]\n#begin[Vergabe]\n#begin[LV]\n#begin[Position]\n[OZ]1[end]\n"));
    const auto doc = LoadP2000File(path);
    EXPECT_EQ(doc->PrjName, QStringLiteral("Grün"));
    // The loaded document keeps its parsed tree in SourceTree, and items point into that tree.
    ASSERT_TRUE(doc->SourceTree);
    ASSERT_EQ(doc->Items.size(), 1u);
    const TP2Node *pos = P2Child(P2Child(P2Child(doc->SourceTree->Child(u"GAEB"), u"Vergabe"), u"LV"), u"Position");
    EXPECT_EQ(doc->Items[0]->Source, pos);

    // A missing file and a directory both raise EFileError.
    EXPECT_THROW(LoadP2000File(dir + QStringLiteral("/fehlt.p83")), EFileError);
    EXPECT_THROW(LoadP2000File(dir), EFileError);
}

// ---------------------------------------------------------------- real files

namespace {

// Corpus files whose suffix is p83 or p84, in any case.
QStringList CorpusP2000Files()
{
    QStringList out;
    for (const QString &f : testsupport::corpusFiles()) {
        const QString ext = QFileInfo(f).suffix().toLower();
        if (ext == QStringLiteral("p83") || ext == QStringLiteral("p84"))
            out << f;
    }
    return out;
}

QString CorpusFile(const QString &rel) { return testsupport::corpusDir() + u'/' + rel; }

} // namespace

// Each corpus file must load with items, segment lengths and at least one position, and no two
// positions may share a formatted OZ.
TEST(P2Corpus, EveryFileOpens)
{
    const QStringList files = CorpusP2000Files();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus not present";
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        std::unique_ptr<TGaebDoc> doc;
        ASSERT_NO_THROW(doc = LoadP2000File(f));
        EXPECT_EQ(doc->FileFormat, gfP2000);
        EXPECT_FALSE(doc->Items.empty());
        EXPECT_FALSE(doc->Lens.empty());
        EXPECT_GT(CountKind(*doc, gkPosition), 0);
        // Every position has its own order number.
        QSet<QString> seen;
        for (const TGaebItem *i : Flatten(*doc))
            if (i->Kind == gkPosition) {
                EXPECT_FALSE(i->OZ.isEmpty());
                EXPECT_FALSE(seen.contains(i->OZ)) << i->OZ.toStdString();
                seen.insert(i->OZ);
            }
    }
}

TEST(P2Corpus, ConcreteValues)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";

    {
        // The same project in two files: the .p83 carries no prices, while the .p84 has them and a
        // total.
        const auto d = LoadP2000File(CorpusFile(QStringLiteral(
            "JoSchwause__Ausschreibungssoftware/fixtures__gaeb-formate__geraeteschuppen.p83")));
        EXPECT_EQ(d->PrjName, QStringLiteral("Muster-Neubau Geräteschuppen"));
        EXPECT_EQ(d->DP, QStringLiteral("83"));
        EXPECT_EQ(d->Lens, std::vector<int>({2, 4}));
        EXPECT_EQ(CountKind(*d, gkPosition), 9);
        EXPECT_EQ(CountKind(*d, gkBereich), 2);
        EXPECT_FALSE(d->HasPrices());
        const TGaebItem *p = FindOZ(*d, QStringLiteral("01.0010"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Kurztext, QStringLiteral("Oberboden abtragen"));
        EXPECT_EQ(p->Menge, 125.5);
        EXPECT_EQ(p->ME, QStringLiteral("m2"));
        EXPECT_TRUE(p->LangtextRaw.startsWith(QStringLiteral("{\\rtf1")));
        EXPECT_EQ(d->Items[0]->Kind, gkHinweis);
    }
    {
        const auto d = LoadP2000File(CorpusFile(QStringLiteral(
            "JoSchwause__Ausschreibungssoftware/fixtures__gaeb-formate__geraeteschuppen.p84")));
        EXPECT_EQ(d->DP, QStringLiteral("84"));
        EXPECT_EQ(CountKind(*d, gkPosition), 9);
        EXPECT_TRUE(d->HasPrices());
        // The total of all positions, compared within 1e-6 because the sums are doubles.
        EXPECT_NEAR(d->Total(), 18791.07, 1e-6);
        const TGaebItem *p = FindOZ(*d, QStringLiteral("02.0030"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->EP, 70.0);
        EXPECT_EQ(p->GP, 6072.5);
        // Parent is the section that holds the position, and its Total is checked on its own.
        EXPECT_NEAR(p->Parent->Total(), 16372.5, 1e-6);
    }
    {
        const auto d = LoadP2000File(CorpusFile(QStringLiteral(
            "ddrews-de__gaeb-converter/TestData__1561 - 02_ROHBAUARBEITEN.P83")));
        EXPECT_EQ(d->PrjBez, QStringLiteral("Aufstockung Aicher-Scholl-Schule"));
        EXPECT_EQ(d->AGAdresse, QStringList({QStringLiteral("Landkreis Sigmaringen"),
                                             QStringLiteral("vert. d. Landrätin Bürkle"),
                                             QStringLiteral("Leopoldstr. 4"), QStringLiteral("72488 Sigmaringen")}));
        EXPECT_EQ(d->Lens, std::vector<int>({1, 1, 3}));
        EXPECT_EQ(CountKind(*d, gkPosition), 69);
        // With lengths {1, 1, 3}, raw "1  20" gives "1", then a blank field that is left out, then
        // " 20" padded to "020", so the OZ is "1.020".
        const TGaebItem *p = FindOZ(*d, QStringLiteral("1.020"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->OZRaw, QStringLiteral("1  20"));
        EXPECT_EQ(p->Kurztext, QStringLiteral("Kran vorhalten"));
        EXPECT_EQ(p->Menge, 6.0);
        EXPECT_EQ(p->ME, QStringLiteral("Wo"));
        EXPECT_NE(FindOZ(*d, QStringLiteral("2.1.010")), nullptr);
        EXPECT_FALSE(d->Vorbemerkungen.empty());
    }
}

// ---------------------------------------------------------------- damaged files

namespace {

// Loads a damaged file: it must give a document or raise EGaebError, and a
// document must be usable.
void LoadDamaged(const QString &dir, const QByteArray &bytes, const std::string &what)
{
    // The counter gives each case its own file name, and the file is deleted after the attempt.
    static int counter = 0;
    const QString path = dir + QStringLiteral("/m%1.p83").arg(++counter);
    {
        // Plain write: no need to flush each case to disk.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    try {
        // Totals, the price check and flattening reach every item of a document that did load.
        const auto doc = LoadP2000File(path);
        (void)doc->Total();
        (void)doc->HasPrices();
        (void)Flatten(*doc);
    } catch (const EGaebError &) {
    } catch (const std::exception &e) {
        ADD_FAILURE() << what << ": unexpected exception " << e.what();
    }
    DeleteFile(path);
}

// Drops every every-th occurrence and keeps the rest: 1 drops all, 2 drops the second, fourth and
// so on. Three "[end]" with every = 2 keep the first and the third.
QByteArray RemoveAll(QByteArray b, const QByteArray &what, int every)
{
    QByteArray out;
    out.reserve(b.size());
    qsizetype from = 0;
    int n = 0;
    for (qsizetype at; (at = b.indexOf(what, from)) >= 0; from = at + what.size()) {
        out += b.mid(from, at - from);
        if (++n % every != 0)
            out += what;
    }
    out += b.mid(from);
    return out;
}

// Drops each line that holds what. The result always ends with a newline, even when the input did
// not.
QByteArray RemoveLinesWith(const QByteArray &b, const QByteArray &what)
{
    QByteArray out;
    for (const QByteArray &line : b.split('\n'))
        if (!line.contains(what))
            out += line + '\n';
    return out;
}

} // namespace

TEST(P2Corpus, DamagedFilesLoadOrFail)
{
    const QStringList files = CorpusP2000Files();
    if (files.isEmpty())
        GTEST_SKIP() << "corpus not present";
    const QString dir = testsupport::tempDir();
    QRandomGenerator rng(20260213);
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        const QByteArray orig = testsupport::readFile(f);
        // Files over 200000 bytes get 6 rounds instead of 30, which bounds the run time.
        const int rounds = orig.size() > 200000 ? 6 : 30;
        for (int i = 1; i <= rounds; ++i)
            LoadDamaged(dir, orig.left(orig.size() * i / (rounds + 1) + int(rng.bounded(7))), "truncated");
        for (int i = 0; i < rounds; ++i) {
            QByteArray b = orig;
            // 1 to 16 flips per round, at positions that may repeat.
            const int flips = 1 + int(rng.bounded(16));
            for (int k = 0; k < flips; ++k)
                b[qsizetype(rng.bounded(quint32(b.size())))] = char(rng.bounded(256));
            LoadDamaged(dir, b, "flipped bytes");
        }
        for (int every : {1, 2, 7})
            LoadDamaged(dir, RemoveAll(orig, "[end]", every), "[end] removed");
        LoadDamaged(dir, RemoveLinesWith(orig, "#end["), "#end[ lines removed");
        LoadDamaged(dir, RemoveLinesWith(orig, "#begin["), "#begin[ lines removed");
        LoadDamaged(dir, RemoveAll(RemoveLinesWith(orig, "#end["), "[end]", 3), "both removed");
        // Sections nested past the limit inside the LV, and a crafted segment length.
        QByteArray deep = orig;
        // Searched in a lower-cased copy; toLower keeps the length, so the index holds for deep
        // too. The chain goes right after that line, or at the start when the line has no newline.
        const qsizetype lv = deep.toLower().indexOf("#begin[lv]");
        if (lv >= 0) {
            QByteArray chain;
            for (int i = 0; i < P2MaxDepth + 10; ++i)
                chain += "#begin[LVBereich]\n[OZ]1[end]\n";
            deep.insert(deep.indexOf('\n', lv) + 1, chain);
        }
        // Nine digits put in front of each length make it far larger than any accepted width.
        deep.replace("[Laenge]", "[Laenge]999999999");
        deep.replace("[LAENGE]", "[LAENGE]999999999");
        LoadDamaged(dir, deep, "deep nesting");
    }
}

TEST(P2Reader, NestedSectionsUpToTheLimit)
{
    // Sections nested as deep as the block limit allows load; one level more
    // is refused with a message, not a stack overflow.
    auto text = [](int sections) {
        QString s = QStringLiteral("#begin[GAEB]\n#begin[Vergabe]\n#begin[LV]\n#begin[LVInfo]\n#begin[LVGlied]\n"
                                   "[Laenge]99999[end]\n#end[LVGlied]\n#end[LVInfo]\n");
        for (int i = 0; i < sections; ++i)
            s += QStringLiteral("#begin[LVBereich]\n[OZ]1[end]\n");
        s += QStringLiteral("#begin[Position]\n[OZ]123[end]\n");
        return s;
    };
    const int fit = P2MaxDepth - 4; // GAEB, Vergabe, LV and the position itself
    const TBuilt b = Build(text(fit));
    // 99999 is out of range, so the single declared length reads as 0.
    EXPECT_EQ(b.Doc->Lens, std::vector<int>({0}));
    const TGaebItem *i = b.Doc->Items.at(0).get();
    int depth = 0;
    while (!i->Children.empty()) {
        i = i->Children[0].get();
        ++depth;
    }
    // The walk starts at the outermost section, so reaching the position takes exactly fit steps.
    EXPECT_EQ(depth, fit);
    EXPECT_EQ(i->Kind, gkPosition);
    EXPECT_EQ(i->OZ, QStringLiteral("123")); // a zero length gives no segment
    // One more section makes the parser refuse the text.
    EXPECT_THROW(Build(text(fit + 1)), EGaebError);
}

TEST(P2Reader, ManyDeclaredLevelsStayLinear)
{
    // 30000 levels of length 0 and 30000 positions: formatting each order
    // number must not walk every declared level.
    QString s = QStringLiteral("#begin[Vergabe]\n#begin[LV]\n#begin[LVInfo]\n#begin[LVGlied]\n[Laenge]2[end]\n#end[LVGlied]\n");
    for (int i = 0; i < 30000; ++i)
        s += QStringLiteral("#begin[LVGlied]\n[Laenge]0[end]\n#end[LVGlied]\n");
    s += QStringLiteral("#begin[LVGlied]\n[Laenge]3[end]\n#end[LVGlied]\n#end[LVInfo]\n");
    for (int i = 0; i < 30000; ++i)
        s += QStringLiteral("#begin[Position]\n[OZ] 1%1[end]\n#end[Position]\n").arg(i % 1000, 3);
    const TBuilt b = Build(s);
    // One length 2, then 30000 zeros, then one 3.
    EXPECT_EQ(b.Doc->Lens.size(), 30002u);
    ASSERT_EQ(b.Doc->Items.size(), 30000u);
    EXPECT_EQ(b.Doc->Items[7]->OZ, QStringLiteral("01.007"));
    EXPECT_EQ(b.Doc->Items[999]->OZ, QStringLiteral("01.999"));
}

TEST(P2Corpus, CountsPerFile)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    const struct { const char *file; int positions, sections, optional; std::vector<int> lens; } cases[] = {
        {"MartinDemberger__GaebToolboxVersionDiff/InputFiles__aus-dem-handbuch_gaeb2000.p83", 26, 5, 1, {2, 2, 4}},
        {"ddrews-de__gaeb-converter/TestData__1561 - 03_ZIMMERERARBEITEN.P83", 20, 3, 0, {1, 1, 3}},
        {"ddrews-de__gaeb-converter/TestData__3726 260218 LV Photovoltaikanlage GAEB 2000.p83", 106, 13, 14, {1, 1, 2}},
        {"ddrews-de__gaeb-converter/TestData__Flechtingen GS AA.p83", 585, 41, 0, {2, 2, 4}},
        {"ddrews-de__gaeb-converter/TestData__LV_Los01.P83", 13, 3, 0, {2, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto d = LoadP2000File(CorpusFile(QString::fromUtf8(c.file)));
        EXPECT_EQ(CountKind(*d, gkPosition), c.positions);
        EXPECT_EQ(CountKind(*d, gkBereich), c.sections);
        // Counts items of any kind with a non-empty Bedarf.
        int optional = 0;
        for (const TGaebItem *i : Flatten(*d))
            optional += !i->Bedarf.isEmpty();
        EXPECT_EQ(optional, c.optional);
        EXPECT_EQ(d->Lens, c.lens);
    }
}

// ---------------------------------------------------------------- Windows-1252 files read as bytes

namespace {

// Names, keys and values of a tree, one per line; "~" marks a null string.
QString TreeText(const TP2Node &n, int depth = 0)
{
    // Null and empty strings differ here, so the byte reader must keep the same null names and
    // values as the text parser.
    auto show = [](const QString &s) { return s.isNull() ? QStringLiteral("~") : u'\'' + s + u'\''; };
    QString out = QString(depth, u' ') + show(n.Name) + u'\n';
    for (const auto &kv : n.Keys)
        out += QString(depth + 1, u' ') + show(kv.first) + u'=' + show(kv.second) + u'\n';
    for (const auto &c : n.Children)
        out += TreeText(*c, depth + 1);
    return out;
}

} // namespace

// A Windows-1252 file is cut into lines and blocks as bytes and only its
// names, keys and values are decoded: the tree must be the one of the
// decoded text, with high bytes, controls and line ends anywhere in a line.
TEST(P2Reader, WindowsFileGivesTheTreeOfItsText)
{
    QList<QByteArray> inputs;
    // Mixes high bytes, controls, lone CR and LF, an unclosed begin, a block with an empty name
    // and a key line without a value.
    inputs << QByteArray("#begin[GAEB]\r\n[Name]Gr\xFCn \x80 5[end]\r\n#begin[]\n[]x[end]\n[\xE4k]\xC4\r\n  \x01\x02 \xA0zeile\r\r\n\n[end]\n"
                         "[e]\r\n\r\n[end]\n[leer][end]\n#BEGIN[\x81\x8D\x9D\n\t#End[x]\n[nur]\n#end[GAEB]");
    // The length is given because the text holds NUL bytes, where the one-argument constructor
    // would stop.
    inputs << QByteArray("[a]1[end]\0\n[b]\0x[end]\n", 22);
    for (int k = 0; k <= 20; ++k) {
        const QByteArray pad(k, 'a');
        // k letters of padding shift every special byte one position further each round, from 0 to
        // 20.
        inputs << "#begin[" + pad + "\xD6]\r\n[K" + pad + "\x9F]" + pad + "\x80[end]\n[T]" + pad + "\xFF\r" + pad + "\n\xE9" + pad +
                      "[end]z\r\n" + pad + "\r#end[x]";
    }
    for (const QString &f : CorpusP2000Files())
        inputs << testsupport::readFile(f);
    const QString dir = testsupport::tempDir();
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString path = dir + QStringLiteral("/bytes%1.p83").arg(i);
        WriteAllBytes(path, inputs[i]);
        const auto doc = LoadP2000File(path);
        ASSERT_TRUE(doc->SourceTree);
        // The tree read from the bytes is compared with the tree of the fully decoded text, name
        // by name and value by value.
        EXPECT_EQ(TreeText(*doc->SourceTree), TreeText(*ParseP2Tree(DecodeP2000Bytes(inputs[i])))) << i;
    }
}
