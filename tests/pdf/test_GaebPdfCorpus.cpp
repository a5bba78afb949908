// Every public GAEB 2000 and DA XML file of the corpus becomes a valid PDF that
// shows its title block, every position, the section sums, the summary and
// the page footers; an LV without prices becomes a form with one unit-price
// field per position.
#include "GaebClock.h"
#include "GaebPdf.h"
#include "GaebReader.h"
#include "ReportFixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace reportfix;

TEST(ReportCorpus, EveryFileBecomesACompleteReport)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    if (!testsupport::haveTool("qpdf") || !testsupport::haveTool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext missing";
    // Fixes the clock so that the footer's creation text matches what ExpectFooters builds. The
    // empty function at the end restores the default.
    SetClock([] { return QDateTime(QDate(2025, 6, 5), QTime(9, 30, 0)); });
    int done = 0, priced = 0, forms = 0;
    for (const QString &file : testsupport::corpusFiles()) {
        const QString name = QFileInfo(file).fileName();
        if (name.endsWith(u".d83"_s, Qt::CaseInsensitive))
            continue; // GAEB 90 is refused by the reader
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<TGaebDoc> doc;
        ASSERT_NO_THROW(doc = OpenGaebFile(file));
        // Every corpus file writes over the same temporary PDF.
        const QString pdf = testsupport::tempDir() + u"/report.pdf"_s;
        ASSERT_NO_THROW(ExportPdf(*doc, pdf, name, true));
        QByteArray check;
        EXPECT_TRUE(QpdfCheck(pdf, &check)) << check.toStdString();

        const bool prices = doc->HasPrices();
        const QString text = PdfText(pdf);
        const QString sq = Squeeze(text);
        // The title block must show the heading, then the phase text for DP, then the source name.
        ExpectInOrder(sq, {u"Leistungsverzeichnis"_s, Squeeze(PhaseText(doc->DP)), u"Quelldatei"_s + Squeeze(name)});

        QStringList needles;
        BodyNeedles(doc->Items, prices, needles);
        ExpectInOrder(BodyText(text), needles);

        // SkipEmptyParts drops the empty part after the last form feed, so the size is the page
        // count.
        const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
        QStringList rows;
        SummaryNeedles(doc->Items, prices, rows);
        rows.prepend(u"Zusammenstellung"_s);
        // Priced files end in the net total amount. Unpriced files have empty total rows, followed
        // by the VAT and gross rows.
        rows << u"Gesamtsummenetto"_s + (prices ? GermanMoney(doc->Total()) : QString());
        if (!prices)
            rows << u"zzgl.Umsatzsteuer19%"_s << u"Gesamtsummebrutto"_s;
        // The summary is searched in the body text, where the body needles were also checked.
        ExpectInOrder(BodyText(text), rows);
        ExpectFooters(text, int(pages.size()), name);

        std::vector<const TGaebItem *> positions;
        CollectPositions(doc->Items, positions);
        QByteArray json;
        // Reads the form fields as qpdf JSON, discarding qpdf's error output. An unpriced LV must
        // have one EP_ field per position, and a priced one must have none.
        testsupport::run(u"qpdf --json --json-key=acroform '%1' 2>/dev/null"_s.arg(pdf), &json);
        const QJsonArray fields = QJsonDocument::fromJson(json)[u"acroform"_s][u"fields"_s].toArray();
        int ep = 0;
        for (const auto &f : fields)
            if (f[u"fullname"_s].toString().startsWith(u"EP_"_s))
                ++ep;
        // positions holds every gkPosition, including excluded ones, so each of them needs its own
        // EP field.
        EXPECT_EQ(ep, prices ? 0 : int(positions.size()));
        ++done;
        prices ? ++priced : ++forms;
    }
    SetClock({});
    EXPECT_GT(done, 0);
    std::printf("%d reports, %d priced, %d forms\n", done, priced, forms);
}

namespace {

// Keeps pointers into the document's own paragraphs, so found is valid only while doc lives.
void CollectPictures(const TRichText &text, std::vector<const TRichPara *> &out)
{
    for (const TRichPara &p : text)
        if (p.IsImage())
            out.push_back(&p);
}

// Walks every item's Langtext and recurses into its children, whatever the item kind.
void CollectPictures(const std::vector<std::unique_ptr<TGaebItem>> &items, std::vector<const TRichPara *> &out)
{
    for (const auto &it : items) {
        CollectPictures(it->Langtext, out);
        CollectPictures(it->Children, out);
    }
}

} // namespace

// Every picture of the corpus long texts, and the program's own logo, is
// taken by the PDF writer: the decoder's limits refuse none of them.
TEST(ReportCorpus, EveryPictureIsAccepted)
{
    if (testsupport::corpusDir().isEmpty())
        GTEST_SKIP() << "corpus not present";
    int pictures = 0;
    // One writer takes all pictures. A negative AddImage result counts as a refusal, and w
    // receives the picture width.
    TPdfDocument pdf;
    for (const QString &file : testsupport::corpusFiles()) {
        const QString name = QFileInfo(file).fileName();
        if (name.endsWith(u".d83"_s, Qt::CaseInsensitive))
            continue;
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<TGaebDoc> doc;
        ASSERT_NO_THROW(doc = OpenGaebFile(file));
        std::vector<const TRichPara *> found;
        CollectPictures(doc->Vorbemerkungen, found);
        CollectPictures(doc->Items, found);
        for (const TRichPara *p : found) {
            int w = 0, h = 0;
            EXPECT_GE(pdf.AddImage(p->ImgKind, p->ImgData, w, h), 0) << p->ImgData.size() << " bytes";
            EXPECT_GT(w, 0);
        }
        pictures += int(found.size());
    }
    EXPECT_GT(pictures, 0);

    const QByteArray logo = testsupport::readFile(testsupport::dataPath(u"../../app/logo.png"_s));
    ASSERT_FALSE(logo.isEmpty());
    int w = 0, h = 0;
    EXPECT_GE(pdf.AddImage(ikPng, logo, w, h), 0);
    // The logo must decode to its 640 pixel width.
    EXPECT_EQ(w, 640);
}
