// Whole reports of generated LVs: the written PDF is checked with qpdf, its
// text with pdftotext, its form fields with qpdf --json, and the form's
// calculate scripts are run in Node.js against the model's money rules.
#include "GaebClock.h"
#include "GaebError.h"
#include "GaebPdf.h"
#include "ReportFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
using namespace reportfix;

namespace {

class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("qpdf") || !testsupport::haveTool("pdftotext"))
            GTEST_SKIP() << "qpdf or pdftotext missing";
        SetClock([] { return QDateTime(QDate(2025, 6, 5), QTime(9, 30, 0)); });
    }
    void TearDown() override { SetClock({}); }

    // Every call writes to the same lv.pdf in the temp folder, so each export replaces the
    // previous one. The source name defaults to kita.x83, which the title block and footers print.
    QString Export(const TGaebDoc &d, bool form, const QString &source = u"kita.x83"_s)
    {
        const QString f = testsupport::tempDir() + u"/lv.pdf"_s;
        ExportPdf(d, f, source, form);
        QByteArray out;
        // EXPECT rather than ASSERT is used because gtest's fatal assertions only work in
        // functions returning void. A failed qpdf check is recorded and the path is still
        // returned.
        EXPECT_TRUE(QpdfCheck(f, &out)) << out.toStdString();
        return f;
    }
};

// Asks qpdf for only the acroform and qpdf keys and discards stderr. If qpdf fails, the output is
// not JSON and object() gives an empty object, so later lookups read as missing or false instead
// of aborting.
QJsonObject QpdfJson(const QString &pdf)
{
    QByteArray out;
    testsupport::run(u"qpdf --json --json-key=acroform --json-key=qpdf '%1' 2>/dev/null"_s.arg(pdf), &out);
    return QJsonDocument::fromJson(out).object();
}

// qpdf's JSON marks text strings with a leading "u:". Stripping it lets "u:19" compare as "19";
// strings without the marker pass through unchanged.
QString JStr(const QJsonValue &v)
{
    const QString s = v.toString();
    return s.startsWith(u"u:"_s) ? s.mid(2) : s;
}

} // namespace

TEST_F(ReportTest, PricedLvShowsEveryPartWithGermanNumbers)
{
    auto d = MakeLv(true);
    const QString pdf = Export(*d, true);
    const QString text = PdfText(pdf);
    const QString sq = Squeeze(text);
    const int pages = PageCount(pdf);
    EXPECT_GE(pages, 4); // the long text needs more than one page, the summary its own

    // Title block and header.
    ExpectInOrder(sq, {u"NeubauKitaSonnenschein"_s, u"LV02–Rohbauarbeiten"_s, u"Angebotsaufforderung(DA83)"_s,
                       u"Stand:14.03.2025"_s, u"OZLeistungsbeschreibungMengeMEEP[EUR]GP[EUR]"_s,
                       u"Leistungsverzeichnis"_s, u"Angebotsaufforderung"_s,
                       u"ProjektNeubauKitaSonnenschein(P-4711)"_s, u"Leistungsverzeichnis02–Rohbauarbeiten"_s,
                       u"AuftraggeberStadtMusterhausen"_s, u"Hochbauamt"_s, u"Rathausplatz1"_s, u"12345Musterhausen"_s,
                       u"VergabenummerV-2025-017"_s, u"Datum14.03.2025"_s, u"WährungEUR"_s,
                       u"DatenformatGAEBDAXML3.3,DA83–Angebotsaufforderung"_s, u"ErstelltmitTestgenerator1.0"_s,
                       u"Quelldateikita.x83"_s, u"Vorbemerkungen"_s, u"AllgemeineVorbemerkungen"_s,
                       u"Baustelleneinrichtungstellt"_s});

    // Body: every position with its quantity line and every section sum, in order.
    QStringList needles;
    BodyNeedles(d->Items, true, needles);
    ExpectInOrder(BodyText(text), needles);
    // Squeezing removes whitespace, so quantity, unit, unit price and total run together. 1234.5 ×
    // 4.35 = 5370.075 must round up to 5.370,08; 5.370,07 would mean the half cent went down.
    EXPECT_TRUE(sq.contains(u"1.234,500m²4,355.370,08"_s)) << "priced quantity line"; // 5370.075 exactly
    EXPECT_TRUE(sq.contains(u"850,125m³"_s));
    EXPECT_TRUE(sq.contains(u"[Graphiknichtdarstellbar]"_s) || sq.contains(u"[Grafiknichtdarstellbar]"_s));
    EXPECT_TRUE(sq.contains(u"02.00403,000St0,130,38"_s)) << "OZ on the quantity line without texts";
    // The long text's first paragraph repeats the short text and is printed once.
    EXPECT_EQ(sq.count(u"MauerwerkderInnenwand"_s), 1);
    EXPECT_TRUE(sq.contains(u"Absatz140:"_s));

    // Summary on the last page, with the net total and nothing for bidders to fill.
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    // pdftotext ends each page with a form feed, and SkipEmptyParts drops the empty piece after
    // the last one, so the piece count equals the page count. The ASSERT guards the pages - 2
    // index below.
    ASSERT_EQ(pageTexts.size(), pages);
    const QString last = Squeeze(pageTexts.last());
    QStringList rows;
    SummaryNeedles(d->Items, true, rows);
    rows.prepend(u"Zusammenstellung"_s);
    // The net total is appended last, so it must follow every section row.
    rows << u"Gesamtsummenetto"_s + Squeeze(GermanMoney(d->Total()));
    ExpectInOrder(last, rows);
    // A priced LV shows no VAT line and no signature block, unlike the unpriced export in the next
    // test.
    EXPECT_FALSE(sq.contains(u"Umsatzsteuer"_s));
    EXPECT_FALSE(sq.contains(u"Unterschrift"_s));
    // The summary must start on a page of its own, so the page before the last may not contain its
    // heading.
    EXPECT_FALSE(Squeeze(pageTexts[pages - 2]).contains(u"Zusammenstellung"_s));

    ExpectFooters(text, pages, u"kita.x83"_s);
    // A priced LV never becomes a form, whatever the caller asks.
    EXPECT_FALSE(QpdfJson(pdf)[u"acroform"_s].toObject()[u"hasacroform"_s].toBool());
}

TEST_F(ReportTest, UnpricedLvWithoutFormHasEntryLinesAndSignatures)
{
    auto d = MakeLv(false);
    // An empty QString overrides the default source name, which is what the footer count below
    // relies on.
    const QString pdf = Export(*d, false, QString());
    const QString text = PdfText(pdf);
    const QString sq = Squeeze(text);
    QStringList needles;
    BodyNeedles(d->Items, false, needles);
    ExpectInOrder(BodyText(text), needles);
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    QStringList rows;
    SummaryNeedles(d->Items, false, rows);
    rows.prepend(u"Zusammenstellung"_s);
    // Without a form, the VAT rate is a printed blank line, and place, date and signature are
    // lines for the bidder.
    rows << u"Gesamtsummenetto"_s << u"zzgl.Umsatzsteuer______%"_s << u"Gesamtsummebrutto"_s
         << u"Ort,Datum"_s << u"Unterschrift/FirmenstempeldesBieters"_s;
    ExpectInOrder(Squeeze(pageTexts.last()), rows);
    EXPECT_FALSE(QpdfJson(pdf)[u"acroform"_s].toObject()[u"hasacroform"_s].toBool());
    // An empty source name leaves the creation text alone in the footer.
    EXPECT_EQ(sq.count(u"·erstelltam05.06.2025mitTarvikderKelmorITBrunnwaldGmbH"_s), PageCount(pdf));
    EXPECT_EQ(sq.count(u"nurEP"_s), 2);
}

TEST_F(ReportTest, DocumentInformationAndMinimalLvs)
{
    // Only the LV name is set; there are no items, prices or project data.
    TGaebDoc empty;
    empty.LVBez = u"Rohbau"_s;
    const QString pdf = Export(empty, true, u"leer.p83"_s);
    EXPECT_EQ(PageCount(pdf), 2); // title block, then the summary on its own page
    QByteArray info;
    testsupport::run(u"pdfinfo '%1'"_s.arg(pdf), &info);
    const QString inf = QString::fromUtf8(info);
    // " +" absorbs pdfinfo's column padding after the colon. The two spaces between LV and the
    // name are matched exactly as the title is written.
    EXPECT_TRUE(inf.contains(QRegularExpression(u"Title: +LV  Rohbau\n"_s))) << info.toStdString();
    EXPECT_TRUE(inf.contains(QRegularExpression(u"Subject: +Leistungsverzeichnis\n"_s))) << info.toStdString();
    EXPECT_TRUE(inf.contains(QRegularExpression(u"Creator: +Tarvik der Kelmor IT Brunnwald GmbH\n"_s)));
    const QString sq = Squeeze(PdfText(pdf));
    EXPECT_TRUE(sq.contains(u"Seite1von2"_s));
    EXPECT_TRUE(sq.contains(u"Seite2von2"_s));
    // The empty LV has no prices, so the form asks for everything.
    ExpectInOrder(sq, {u"Zusammenstellung"_s, u"Gesamtsummenetto"_s, u"zzgl.Umsatzsteuer19%"_s, u"Gesamtsummebrutto"_s});
    // With no positions there are no EP, GP or Summe fields, only the five summary fields, in this
    // order.
    const QJsonArray fields = QpdfJson(pdf)[u"acroform"_s][u"fields"_s].toArray();
    QStringList names;
    for (const auto &f : fields)
        names << f[u"fullname"_s].toString();
    EXPECT_EQ(names, (QStringList{u"Netto"_s, u"USt_Satz"_s, u"USt"_s, u"Brutto"_s, u"Ort_Datum"_s}));
}

TEST_F(ReportTest, UnwritableTargetRaises)
{
    auto d = MakeLv(true);
    // A missing folder makes the write fail, and ExportPdf must report this as EGaebError rather
    // than return silently.
    EXPECT_THROW(ExportPdf(*d, u"/nonexistent-folder/lv.pdf"_s, u"x"_s, true), EGaebError);
}

namespace {

struct FieldInfo
{
    QString name;
    // Bit value 1 is the read-only field flag of PDF forms; quadding 0 is left-aligned and 2
    // right-aligned.
    int flags = 0;
    int quadding = 0;
    QString value;
    QJsonObject obj; // the widget dictionary
};

// Joins qpdf's acroform field list with the raw objects. Element 1 of the qpdf array maps keys
// "obj:<reference>" to objects, so each field finds its widget dictionary. When co is given, it is
// filled with field names in calculation order.
std::vector<FieldInfo> Fields(const QJsonObject &j, QStringList *co = nullptr)
{
    std::vector<FieldInfo> r;
    const QJsonObject objs = j[u"qpdf"_s].toArray()[1].toObject();
    for (const auto &f : j[u"acroform"_s][u"fields"_s].toArray()) {
        FieldInfo fi;
        fi.name = f[u"fullname"_s].toString();
        fi.flags = f[u"fieldflags"_s].toInt();
        fi.quadding = f[u"quadding"_s].toInt();
        // A null value becomes an empty string; any other value has the "u:" marker removed.
        fi.value = f[u"value"_s].isNull() ? QString() : JStr(f[u"value"_s]);
        fi.obj = objs[u"obj:"_s + f[u"object"_s].toString()][u"value"_s].toObject();
        r.push_back(fi);
    }
    // The catalog's /AcroForm /CO array lists object references. The byRef map turns them into
    // field names; a reference with no field gives an empty name.
    if (co) {
        QHash<QString, QString> byRef;
        for (const auto &f : j[u"acroform"_s][u"fields"_s].toArray())
            byRef[f[u"object"_s].toString()] = f[u"fullname"_s].toString();
        for (auto it = objs.begin(); it != objs.end(); ++it) {
            const QJsonObject v = it.value()[u"value"_s].toObject();
            if (v[u"/Type"_s].toString() == u"/Catalog"_s)
                for (const auto &ref : v[u"/AcroForm"_s][u"/CO"_s].toArray())
                    *co << byRef.value(ref.toString());
        }
    }
    return r;
}

// Reads the JavaScript of an additional action: key /C is calculate, /F format and /K keystroke. A
// missing entry yields an empty string, which the test treats as no action.
QString Action(const FieldInfo &f, const char *key)
{
    return JStr(f.obj[u"/AA"_s][QString::fromLatin1(key)][u"/JS"_s]);
}

} // namespace

TEST_F(ReportTest, FormFieldsFollowTheCatalogue)
{
    auto d = MakeLv(false);
    const QString pdf = Export(*d, true);
    QStringList co;
    const std::vector<FieldInfo> fields = Fields(QpdfJson(pdf), &co);
    QStringList names;
    for (const FieldInfo &f : fields)
        names << f.name;
    // Sections are numbered when their sum line is drawn (post-order); excluded
    // positions get an EP field only.
    const QStringList want = (u"EP_1 GP_1 EP_2 GP_2 EP_3 Summe_1 EP_4 GP_4 Summe_2 EP_5 GP_5 Summe_3 "
                              u"EP_6 GP_6 EP_7 GP_7 EP_8 EP_9 GP_9 Summe_4 Summe_5 EP_10 GP_10 "
                              u"Z_Summe_3 Z_Summe_2 Z_Summe_1 Z_Summe_4 Z_Summe_5 Netto USt_Satz USt Brutto Ort_Datum"_s)
                                 .split(u' ');
    // ASSERT, because fields[0] and fields[1] are indexed below. GP_3 and GP_8 are absent because
    // positions 3 and 8 are excluded. The summary lists Z_Summe_3, 2, 1 because section 3 contains
    // 2, which contains 1.
    ASSERT_EQ(names, want);

    // The 2 and 2 mean two decimals and German separators, as in 1.234,56. The rate field below
    // uses zero decimals for display but accepts one in typing.
    const QString amountF = u"AFNumber_Format(2, 2, 0, 0, \"\", false);"_s;
    const QString amountK = u"AFNumber_Keystroke(2, 2, 0, 0, \"\", false);"_s;
    // The numbers passed to PosTotalScript are the quantities built into each script. GP_5 has no
    // script because the lump sum is typed by the bidder. Netto adds only the top-level Summe_3,
    // Summe_4 and Summe_5 plus GP_10, because nested sums are already inside these.
    std::map<QString, QString> calc{
        {u"GP_1"_s, PosTotalScript(u"EP_1"_s, 1234.5)},
        {u"GP_2"_s, PosTotalScript(u"EP_2"_s, 850.125)},
        {u"Summe_1"_s, SumScript({u"GP_1"_s, u"GP_2"_s})},
        {u"GP_4"_s, PosTotalScript(u"EP_4"_s, 120)},
        {u"Summe_2"_s, SumScript({u"Summe_1"_s, u"GP_4"_s})},
        {u"Summe_3"_s, SumScript({u"Summe_2"_s, u"GP_5"_s})},
        {u"GP_6"_s, PosTotalScript(u"EP_6"_s, 310.75)},
        {u"GP_7"_s, PosTotalScript(u"EP_7"_s, 8)},
        {u"GP_9"_s, PosTotalScript(u"EP_9"_s, 3)},
        {u"Summe_4"_s, SumScript({u"GP_6"_s, u"GP_7"_s, u"GP_9"_s})},
        {u"Summe_5"_s, SumScript({})},
        {u"GP_10"_s, PosTotalScript(u"EP_10"_s, 1000)},
        {u"Z_Summe_1"_s, SumScript({u"Summe_1"_s})},
        {u"Z_Summe_2"_s, SumScript({u"Summe_2"_s})},
        {u"Z_Summe_3"_s, SumScript({u"Summe_3"_s})},
        {u"Z_Summe_4"_s, SumScript({u"Summe_4"_s})},
        {u"Z_Summe_5"_s, SumScript({u"Summe_5"_s})},
        {u"Netto"_s, SumScript({u"Summe_3"_s, u"Summe_4"_s, u"Summe_5"_s, u"GP_10"_s})},
        {u"USt"_s, VatScript()},
        {u"Brutto"_s, GrossScript()},
    };
    QStringList wantCo;
    for (const FieldInfo &f : fields) {
        SCOPED_TRACE(f.name.toStdString());
        const auto c = calc.find(f.name);
        const bool calculated = c != calc.end();
        // wantCo is built in field order, so it equals the creation order of the calculated
        // fields.
        if (calculated)
            wantCo << f.name;
        EXPECT_EQ(Action(f, "/C"), calculated ? c->second : QString());
        EXPECT_EQ(f.flags & 1, calculated ? 1 : 0) << "read-only exactly when calculated";
        // An /MK appearance, i.e. a background, is expected only on fields the bidder can edit.
        EXPECT_EQ(f.obj.contains(u"/MK"_s), !calculated) << "background exactly when editable";
        // The place and date field is plain text: left-aligned, with no number format, in a
        // 10-point font.
        if (f.name == u"Ort_Datum"_s) {
            EXPECT_EQ(f.quadding, 0);
            EXPECT_TRUE(Action(f, "/F").isEmpty());
            EXPECT_TRUE(f.obj[u"/DA"_s].toString().contains(u"10 Tf"_s));
            continue;
        }
        EXPECT_EQ(f.quadding, 2);
        // The rate field comes prefilled with 19; every other field starts empty.
        if (f.name == u"USt_Satz"_s) {
            EXPECT_EQ(f.value, u"19"_s);
            EXPECT_EQ(Action(f, "/F"), u"AFNumber_Format(0, 2, 0, 0, \"\", false);"_s);
            EXPECT_EQ(Action(f, "/K"), u"AFNumber_Keystroke(1, 2, 0, 0, \"\", false);"_s);
        } else {
            EXPECT_TRUE(f.value.isEmpty());
            EXPECT_EQ(Action(f, "/F"), amountF);
            EXPECT_EQ(Action(f, "/K"), amountK);
        }
    }
    EXPECT_EQ(co, wantCo) << "calculation order is creation order";

    // Geometry of the position fields: right of the unit, 12.5 high.
    const QJsonArray r1 = fields[0].obj[u"/Rect"_s].toArray();
    EXPECT_NEAR(r1[0].toDouble(), 385, 0.001);
    EXPECT_NEAR(r1[2].toDouble(), 455, 0.001);
    EXPECT_NEAR(r1[3].toDouble() - r1[1].toDouble(), 12.5, 0.001);
    const QJsonArray r2 = fields[1].obj[u"/Rect"_s].toArray();
    EXPECT_NEAR(r2[0].toDouble(), 470, 0.001);
    EXPECT_NEAR(r2[2].toDouble(), 550, 0.001);
    // The rate field sits behind the label "zzgl. Umsatzsteuer".
    const float w = TPdfDocument::TextWidth(u"zzgl. Umsatzsteuer"_s, pfBold, 9);
    for (const FieldInfo &f : fields)
        if (f.name == u"USt_Satz"_s) {
            EXPECT_NEAR(f.obj[u"/Rect"_s].toArray()[0].toDouble(), 106 + w, 0.01);
            EXPECT_NEAR(f.obj[u"/Rect"_s].toArray()[2].toDouble(), 136 + w, 0.01);
        }
    const QString sq = Squeeze(PdfText(pdf));
    EXPECT_TRUE(sq.contains(u"zzgl.Umsatzsteuer19%"_s));
    // With a form, no underscore placeholders are printed; the fields take their place.
    EXPECT_FALSE(sq.contains(u"______"_s));
}

namespace {

// Runs the form's scripts in Node.js after typing the given values.
QJsonObject RunForm(const QString &pdf, const QJsonObject &typed)
{
    // Each call reuses form.json and typed.json in the temp folder. The script reads both and
    // prints an object whose "values" member holds the computed fields.
    const QString dir = testsupport::tempDir();
    QByteArray json;
    testsupport::run(u"qpdf --json --json-key=acroform --json-key=qpdf '%1' 2>/dev/null"_s.arg(pdf), &json);
    QFile a(dir + u"/form.json"_s), b(dir + u"/typed.json"_s);
    // The && skips opening b when a fails, and the check records either failure.
    EXPECT_TRUE(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    a.write(json);
    b.write(QJsonDocument(typed).toJson());
    a.close();
    b.close();
    QByteArray out;
    const int rc = testsupport::run(u"node '%1' '%2' '%3'"_s.arg(testsupport::dataPath(u"report/formcalc.js"_s),
                                                               a.fileName(), b.fileName()),
                                    &out);
    // A failing run is recorded but not fatal; its output is then not JSON, and an empty object is
    // returned.
    EXPECT_EQ(rc, 0) << out.toStdString();
    return QJsonDocument::fromJson(out).object()[u"values"_s].toObject();
}

// Numbers from the scripts are formatted as German money, while strings pass unchanged, so an
// empty result stays empty.
QString Shown(const QJsonValue &v)
{
    if (v.isDouble())
        return GermanMoney(v.toDouble());
    return v.toString();
}

// Summe_m of each section, numbered as the report numbers them (post-order).
void SectionFields(const std::vector<std::unique_ptr<TGaebItem>> &items, int &no,
                   std::vector<std::pair<QString, const TGaebItem *>> &out)
{
    // Children are numbered before their parent, so a section holding one nested section yields
    // Summe_1 for the inner and Summe_2 for the outer.
    for (const auto &it : items)
        if (it->Kind == gkBereich) {
            SectionFields(it->Children, no, out);
            out.emplace_back(u"Summe_"_s + QString::number(++no), it.get());
        }
}

} // namespace

TEST_F(ReportTest, FormScriptsComputeWhatTheModelComputes)
{
    if (!testsupport::haveTool("node"))
        GTEST_SKIP() << "node missing";
    auto d = MakeLv(false);
    const QString pdf = Export(*d, true);
    std::vector<const TGaebItem *> pos;
    CollectPositions(d->Items, pos);
    // Ten positions match EP_1 to EP_10 in the field list.
    ASSERT_EQ(pos.size(), 10u);

    // Unit prices typed in several spellings, the first as a number value. The
    // viewer multiplies in double precision and the model in extended precision;
    // both round the product taken at 15 digits, so exact halves such as
    // 3 x 0.125 end alike.
    const std::vector<std::pair<QJsonValue, double>> eps = {
        {QJsonValue(4.36), 4.36},      {u"18,90"_s, 18.9},      {u"55"_s, 55},        {u"12.345"_s, 12.345},
        {u"0"_s, 0},                   {u"1.089,99"_s, 1089.99}, {u"145,5"_s, 145.5}, {u"160,00"_s, 160},
        {u"0,125"_s, 0.125},           {u"48.2"_s, 48.2},
    };
    QJsonObject typed;
    // The same unit price goes to the form and into the model. The PDF is already written, so
    // changing the items only affects the model totals compared below.
    for (size_t i = 0; i < pos.size(); ++i) {
        typed[u"EP_%1"_s.arg(i + 1)] = eps[i].first;
        auto *p = const_cast<TGaebItem *>(pos[i]);
        p->EP = eps[i].second;
        p->HasEP = true;
    }
    // The lump-sum position has no quantity: its total is typed by the bidder.
    typed[u"GP_5"_s] = u"2.500,00"_s;
    const_cast<TGaebItem *>(pos[4])->GP = 2500;
    const_cast<TGaebItem *>(pos[4])->HasGP = true;

    const QJsonObject v = RunForm(pdf, typed);
    for (size_t i = 0; i < pos.size(); ++i) {
        const QString gp = u"GP_%1"_s.arg(i + 1);
        double want = 0;
        // Excluded positions have no GP field, so the scripts return no value for them.
        if (pos[i]->Excluded) {
            EXPECT_FALSE(v.contains(gp));
        } else {
            ASSERT_TRUE(pos[i]->PosTotal(want));
            EXPECT_EQ(Shown(v[gp]), GermanMoney(want)) << gp.toStdString();
        }
    }
    int no = 0;
    std::vector<std::pair<QString, const TGaebItem *>> sections;
    SectionFields(d->Items, no, sections);
    for (const auto &[name, item] : sections) {
        // A section whose only child is a note has nothing to add, and its sum fields stay empty.
        const bool empty = item->Children.size() == 1 && item->Children[0]->Kind == gkHinweis;
        const QString want = empty ? QString() : GermanMoney(item->Total());
        EXPECT_EQ(Shown(v[name]), want) << name.toStdString();
        EXPECT_EQ(Shown(v[u"Z_"_s + name]), want) << name.toStdString();
    }
    const double net = d->Total();
    // 413509.95 × 19 / 100 = 78566.8905 rounds to 78566.89, and the gross is 413509.95 + 78566.89
    // = 492076.84, as the hand-checked figures below show.
    const long double vat = RoundCents((long double)net * 19 / 100);
    const long double gross = RoundCents((long double)net + vat);
    EXPECT_EQ(Shown(v[u"Netto"_s]), GermanMoney(net));
    EXPECT_EQ(Shown(v[u"USt"_s]), GermanMoney(double(vat)));
    EXPECT_EQ(Shown(v[u"Brutto"_s]), GermanMoney(double(gross)));
    // Hand-checked figures.
    EXPECT_EQ(Shown(v[u"Netto"_s]), u"413.509,95"_s);
    EXPECT_EQ(Shown(v[u"USt"_s]), u"78.566,89"_s);
    EXPECT_EQ(Shown(v[u"Brutto"_s]), u"492.076,84"_s);
}

TEST(ReportScripts, ScriptsRoundTheDecimalValueToCentsAsTheModelDoes)
{
    if (!testsupport::haveTool("node"))
        GTEST_SKIP() << "node missing";
    // The rounding on its own runs through a sum of one field, typed as a number.
    const QString sum = SumScript({u"X"_s});
    // Wraps one value as the only field X of the one-field sum.
    const auto x = [](QJsonValue v) { return QJsonObject{{u"X"_s, v}}; };
    const struct
    {
        QString script;
        QJsonObject fields;
        const char *want;
    } cases[] = {
        {sum, x(12.5 * 40.65), "508.13"}, // 508.12499999999994 in double
        {sum, x(1.875), "1.88"},
        {sum, x(0.095), "0.1"},
        {sum, x(-0.125), "-0.13"},       // half away from zero, not towards +infinity
        {sum, x(0.1 + 0.2), "0.3"},
        {sum, x(1.005), "1.01"},
        {sum, x(508.1249), "508.12"},    // far from a half cent
        {sum, x(-508.126), "-508.13"},
        {sum, x(1.2345678901234567e21), "1.23456789012346e+21"}, // its 15 digits, finite
        {sum, x(u"1e400"_s), "Infinity"},
        // The scripts of the form: what the window shows for the same figures.
        {PosTotalScript(u"EP_1"_s, 40.65), {{u"EP_1"_s, u"12,50"_s}}, "508.13"},
        {PosTotalScript(u"EP_1"_s, 0.15), {{u"EP_1"_s, u"12,50"_s}}, "1.88"},
        {PosTotalScript(u"EP_1"_s, 783.03), {{u"EP_1"_s, u"12,5"_s}}, "9787.88"},
        {PosTotalScript(u"EP_1"_s, 40.65), {{u"EP_1"_s, u""_s}}, ""},
        {VatScript(), {{u"Netto"_s, u"0,50"_s}, {u"USt_Satz"_s, u"19"_s}}, "0.1"},
        {VatScript(), {{u"Netto"_s, u"0,30"_s}, {u"USt_Satz"_s, u"5"_s}}, "0.02"},
        {GrossScript(), {{u"Netto"_s, u"0,50"_s}, {u"USt"_s, u"0,10"_s}}, "0.6"},
    };
    // The cases go to the script as one array, in order. The size ASSERT keeps the indexing into
    // got within range.
    QJsonArray in;
    for (const auto &c : cases)
        in.append(QJsonObject{{u"script"_s, c.script}, {u"fields"_s, c.fields}});
    const QString file = testsupport::tempDir() + u"/cases.json"_s;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(in).toJson());
    f.close();
    QByteArray out;
    ASSERT_EQ(testsupport::run(u"node '%1' '%2'"_s.arg(testsupport::dataPath(u"report/calcscript.js"_s), file), &out), 0)
        << out.toStdString();
    const QJsonArray got = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(got.size(), qsizetype(std::size(cases))) << out.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[qsizetype(i)].toString(), QString::fromLatin1(cases[i].want))
            << i << ": " << QJsonDocument(cases[i].fields).toJson(QJsonDocument::Compact).toStdString();

    // The model gives the same totals.
    TGaebItem p(gkPosition);
    p.EP = 12.5;
    p.HasEP = true;
    p.Menge = 40.65;
    p.HasMenge = true;
    double total = 0;
    ASSERT_TRUE(p.PosTotal(total));
    // The exact comparison requires the model's rounded result to be the very double 508.13, the
    // same value the script showed.
    EXPECT_EQ(total, 508.13);
}

TEST_F(ReportTest, FormScriptsLeaveEmptyWhatHasNoInput)
{
    if (!testsupport::haveTool("node"))
        GTEST_SKIP() << "node missing";
    auto d = MakeLv(false);
    const QString pdf = Export(*d, true);
    struct Case
    {
        const char *name;
        QJsonObject typed;
        std::map<QString, QString> want;
    } cases[] = {
        {"nothing typed", {}, {{u"GP_1"_s, u""_s}, {u"Summe_1"_s, u""_s}, {u"Netto"_s, u""_s}, {u"USt"_s, u""_s}, {u"Brutto"_s, u""_s}}},
        {"rate emptied",
         {{u"EP_10"_s, u"1,00"_s}, {u"USt_Satz"_s, u""_s}},
         {{u"GP_10"_s, u"1.000,00"_s}, {u"Netto"_s, u"1.000,00"_s}, {u"USt"_s, u""_s}, {u"Brutto"_s, u"1.000,00"_s}}},
        {"cents after adding",
         {{u"EP_6"_s, u"0,00"_s}, {u"EP_7"_s, u"0,0125"_s}, {u"EP_9"_s, u"0,0666"_s}},
         {{u"GP_7"_s, u"0,10"_s}, {u"GP_9"_s, u"0,20"_s}, {u"Summe_4"_s, u"0,30"_s}, {u"Z_Summe_4"_s, u"0,30"_s}}},
        {"rate 7 and text without digits",
         {{u"EP_10"_s, u"2"_s}, {u"EP_1"_s, u"abc"_s}, {u"USt_Satz"_s, u"7"_s}},
         {{u"GP_1"_s, u""_s}, {u"Summe_3"_s, u""_s}, {u"Netto"_s, u"2.000,00"_s}, {u"USt"_s, u"140,00"_s}, {u"Brutto"_s, u"2.140,00"_s}}},
    };
    for (const Case &c : cases) {
        // Each case runs the form afresh, so typed values do not carry over between cases.
        const QJsonObject v = RunForm(pdf, c.typed);
        for (const auto &[name, want] : c.want)
            EXPECT_EQ(Shown(v[name]), want) << c.name << " " << name.toStdString();
    }
}

TEST_F(ReportTest, LongTextRepeatingTheShortTextIsPrintedOnce)
{
    struct Case
    {
        const char16_t *kurz, *first;
        int count;
    } cases[] = {
        {u"Mauerwerk Typ A", u"  MAUERWERK typ a\t", 1},
        {u"Übergang Typ B", u"übergang Typ B", 2}, // only ASCII letters fold
        {u"Estrich Typ C", u"Estrich Typ C, schwimmend", 2},
    };
    TGaebDoc d;
    int n = 0;
    for (const Case &c : cases) {
        TPosSpec s;
        // OZ values are zero-padded to four digits: 0010, 0020 and 0030.
        s.OZ = u"%1"_s.arg(++n * 10, 4, 10, QChar(u'0'));
        s.Kurz = QString::fromUtf16(c.kurz);
        s.Lang = {TextPara(QString::fromUtf16(c.first)), TextPara(u"Zweiter Absatz"_s)};
        AddPos(d.Items, nullptr, s);
    }
    const QString sq = Squeeze(PdfText(Export(d, true)));
    for (const Case &c : cases) {
        // Counting uses the first eight letters of the short text. Qt's case-insensitive search
        // matches Ü with ü, so both printings of the second case are counted.
        const QString word = Squeeze(QString::fromUtf16(c.kurz).left(8));
        EXPECT_EQ(sq.count(word, Qt::CaseInsensitive), c.count) << word.toStdString();
    }
    // The second paragraph is never a repeat, so it is printed once for each of the three
    // positions.
    EXPECT_EQ(sq.count(u"ZweiterAbsatz"_s), 3);
}
