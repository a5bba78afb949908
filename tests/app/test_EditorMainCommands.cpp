/*
 * Tests the editor main window's file commands: saving, saving under a name, bid export, PDF
 * export, the unsaved-changes question and failures when writing settings. Each test drives the
 * window through TWin, whose fake dialogs in w.Dlg record every request and replay answers queued
 * before the command runs. The tests then check the recorded requests and the window's FSaveFile,
 * FSourceFile and FModified fields. Written files are read back with OpenGaebFile to check their
 * content. Tests that use the shared settings call ResetSettings around their work, and
 * corpus-based tests skip when no corpus directory is known.
 */
#include "EditorTestUtil.h"

#include "GaebPdf.h"
#include "GaebReader.h"
#include "GaebWriter.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace edtest;
using namespace Qt::StringLiterals;

namespace {

// Returns an empty string when the corpus directory is unknown, and callers treat that as their
// signal to skip. Otherwise it joins the directory and the relative path, so "/c" and "a/b.X83"
// give "/c/a/b.X83".
QString CorpusFile(const char *rel)
{
    const QString dir = testsupport::corpusDir();
    return dir.isEmpty() ? QString() : dir + u'/' + QString::fromUtf8(rel);
}

// Stores a complete bidder address in the shared settings and saves it. Without company data, the
// bid export first shows the bidder dialog, so this keeps that dialog out of the command sequences
// under test.
void FillBidder()
{
    TAppSettings &s = Settings();
    s.BieterName1 = u"Bau & Söhne GmbH"_s;
    s.BieterStrasse = u"Hauptstraße 1"_s;
    s.BieterPLZ = u"12345"_s;
    s.BieterOrt = u"Musterstadt"_s;
    s.Save();
}

} // namespace

TEST(EditorCommands, SaveUnderNameThenDirectly)
{
    const QString src = CorpusFile("ddrews-de__gaeb-converter/TestData__LV_Los01.X83");
    if (src.isEmpty())
        GTEST_SKIP() << "corpus absent";
    ResetSettings();
    FillBidder();
    const QString tmp = testsupport::tempDir();
    TWin w;
    ASSERT_TRUE(w->LoadFile(src));
    // Takes the first position row that has a quantity, so typing a unit price into it is
    // accepted.
    int pos = -1;
    for (int i = 0; i < int(w->Rows.size()) && pos < 0; ++i)
        if (w->Rows[size_t(i)]->Kind == gkPosition && w->Rows[size_t(i)]->HasMenge)
            pos = i;
    ASSERT_GE(pos, 0);
    const QString oz = w->Rows[size_t(pos)]->OZ;
    // Column 4 takes the unit price, typed with a German decimal comma; the file must later
    // contain EP 12.34.
    w.Type(4, pos, u"12,34"_s);
    ASSERT_TRUE(w->FModified);

    // A client's file: "Speichern" asks for a name.
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/mein LV"_s, 2));
    w->SaveClick();
    ASSERT_EQ(w.Dlg.SaveRequests.size(), 1u);
    const TSaveDialogRequest &r = w.Dlg.SaveRequests[0];
    EXPECT_EQ(r.Title, u"LV speichern unter"_s);
    // The filter lists description|pattern pairs, and FilterIndex counts entries from 1, so 2 is
    // the XML entry matching the .X83 source.
    EXPECT_EQ(r.Filter, u"GAEB 2000 (*.P83)|*.p83|GAEB DA XML (*.X83)|*.x83"_s);
    EXPECT_EQ(r.FilterIndex, 2);
    // The first proposal is the source's base name plus " (bearbeitet)", keeping its extension.
    EXPECT_EQ(r.FileName, u"TestData__LV_Los01 (bearbeitet).X83"_s);
    EXPECT_EQ(r.InitialDir, testsupport::corpusDir() + u"/ddrews-de__gaeb-converter/"_s);
    EXPECT_TRUE(r.OverwritePrompt);

    // The typed name "mein LV" has no extension, so the chosen filter entry 2 completes it to
    // ".X83".
    const QString out = tmp + u"/mein LV.X83"_s;
    EXPECT_EQ(w->FSaveFile, out);
    EXPECT_FALSE(w->FModified);
    EXPECT_EQ(w->windowTitle(), u"mein LV.X83 – Tarvik Editor"_s);
    // Only the save target moves; the file that was opened stays recorded as the source.
    EXPECT_EQ(w->FSourceFile, src);
    {
        const auto back = OpenGaebFile(out);
        EXPECT_EQ(back->ProgSystem, u"Tarvik Editor"_s);
        EXPECT_EQ(back->BieterName1, QString()); // an LV carries no bidder block
        bool found = false;
        // The std::function lets the lambda call itself, so the search covers every nesting level
        // of the item tree, not just the top items.
        std::function<void(const std::vector<std::unique_ptr<TGaebItem>> &)> walk = [&](const auto &l) {
            for (const auto &i : l) {
                if (i->OZ == oz && i->Kind == gkPosition) {
                    found = true;
                    EXPECT_TRUE(i->HasEP);
                    EXPECT_DOUBLE_EQ(i->EP, 12.34);
                }
                walk(i->Children);
            }
        };
        walk(back->Items);
        EXPECT_TRUE(found) << oz.toStdString();
    }

    // The next plain save goes to that file without a dialog.
    w.Type(4, pos, u"7"_s);
    w->SaveClick();
    // The request count staying at 1 proves the second save wrote directly without a dialog.
    EXPECT_EQ(w.Dlg.SaveRequests.size(), 1u);
    EXPECT_FALSE(w->FModified);
    {
        const auto back = OpenGaebFile(out);
        bool found = false;
        std::function<void(const std::vector<std::unique_ptr<TGaebItem>> &)> walk = [&](const auto &l) {
            for (const auto &i : l) {
                if (i->OZ == oz && i->Kind == gkPosition) {
                    found = true;
                    EXPECT_DOUBLE_EQ(i->EP, 7);
                }
                walk(i->Children);
            }
        };
        walk(back->Items);
        EXPECT_TRUE(found);
    }

    // Save under a name again: plain base name now; P2000 entry chosen for a name without extension.
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/als p"_s, 1));
    w->SaveAsClick();
    ASSERT_EQ(w.Dlg.SaveRequests.size(), 2u);
    // With a save target already set, the proposal is the source's base name without the "
    // (bearbeitet)" suffix.
    EXPECT_EQ(w.Dlg.SaveRequests[1].FileName, u"TestData__LV_Los01.X83"_s);
    // Entry 1 is the GAEB 2000 filter, so the extensionless "als p" becomes "als p.P83" and is
    // written in P2000 format.
    EXPECT_EQ(w->FSaveFile, tmp + u"/als p.P83"_s);
    EXPECT_EQ(OpenGaebFile(w->FSaveFile)->FileFormat, gfP2000);

    // Reopening the own file makes it the direct target.
    ASSERT_TRUE(w->LoadFile(out));
    EXPECT_EQ(w->FSaveFile, out);
    ResetSettings();
}

// A bid saved with "Speichern" goes out in the save phase its proposed name
// carries, the window and the next PDF say that phase at once, and reopened
// it is the own file that "Speichern" writes directly.
TEST(EditorCommands, SavedBidCarriesTheSavePhase)
{
    // The index is the filter entry the fake answers with, and the name is the proposal the dialog
    // must receive. Both sources are in phase 84, and each proposal switches to 83 while keeping
    // the source's format letter.
    struct Case { const char *source; int index; const char *name; };
    const Case cases[] = {
        {"official-restored/bvbs-3.3/BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021.X84", 2,
         "BVBS_Pruefdatei GAEB DA XML 3.3 - AVA - V 11 06 2021 (bearbeitet).X83"},
        {"JoSchwause__Ausschreibungssoftware/fixtures__gaeb-formate__geraeteschuppen.p84", 1,
         "fixtures__gaeb-formate__geraeteschuppen (bearbeitet).P83"},
    };
    ResetSettings();
    const QString tmp = testsupport::tempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const QString src = CorpusFile(c.source);
        // GTEST_SKIP inside the loop ends the whole test, not only this case.
        if (src.isEmpty())
            GTEST_SKIP() << "corpus absent";
        TWin w;
        w.Show();
        ASSERT_TRUE(w->LoadFile(src));
        ASSERT_EQ(w->Doc->DP, u"84"_s);
        EXPECT_TRUE(w->lblFile->text().endsWith(u"DA 84 – Angebotsabgabe"_s));
        const QString out = tmp + u'/' + QString::fromUtf8(c.name);
        w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(out, c.index));
        // Goes through the real toolbar button rather than calling SaveClick, so the button's
        // wiring is covered too.
        TWin::Click(w.Button(u"Speichern"_s));
        ASSERT_EQ(w.Dlg.SaveRequests.size(), 1u);
        EXPECT_EQ(w.Dlg.SaveRequests[0].FileName, QString::fromUtf8(c.name));
        ASSERT_EQ(w->FSaveFile, out);
        // Both the written file and the document held in memory switch from phase 84 to 83.
        EXPECT_EQ(OpenGaebFile(out)->DP, u"83"_s);
        EXPECT_EQ(w->Doc->DP, u"83"_s);
        EXPECT_TRUE(w->lblFile->text().endsWith(u"DA 83 – Angebotsaufforderung"_s)) << w->lblFile->text().toStdString();
        EXPECT_TRUE(w->windowTitle().startsWith(QFileInfo(out).fileName() + u" – "_s));
        // The PDF text check runs only where pdftotext is installed.
        if (testsupport::haveTool("pdftotext")) {
            const QString pdf = tmp + u"/after-save.pdf"_s;
            ExportPdf(*w->Doc, pdf, QFileInfo(out).fileName(), true);
            QByteArray text;
            // The "-" argument makes pdftotext write to standard output, which run() captures into
            // text.
            ASSERT_EQ(testsupport::run(u"pdftotext '%1' -"_s.arg(pdf), &text), 0);
            EXPECT_TRUE(text.contains("Angebotsaufforderung (DA 83)")) << text.left(400).toStdString();
            EXPECT_FALSE(text.contains("Angebotsabgabe"));
        }

        ASSERT_TRUE(w->LoadFile(out));
        EXPECT_EQ(w->FSaveFile, out);
        TWin::Click(w.Button(u"Speichern"_s));
        // Staying at one request shows the reopened bid is saved directly.
        EXPECT_EQ(w.Dlg.SaveRequests.size(), 1u); // no second dialog
    }
}

TEST(EditorCommands, SavePhaseAndProposalByOrigin)
{
    struct Case { TGaebFileFormat fmt; const char *dp; int index; const char *name; const char *filter; };
    // Each case sets format and phase on the same sample document. A P2000 file in phase 84 gets
    // entry 1 and .P83, XML with an empty phase defaults to .X83, and phase 81 keeps 81 in both
    // the extension and the filter.
    const Case cases[] = {
        {gfP2000, "84", 1, "Bau (bearbeitet).P83", "GAEB 2000 (*.P83)|*.p83|GAEB DA XML (*.X83)|*.x83"},
        {gfXml, "", 2, "Bau (bearbeitet).X83", "GAEB 2000 (*.P83)|*.p83|GAEB DA XML (*.X83)|*.x83"},
        {gfXml, "81", 2, "Bau (bearbeitet).X81", "GAEB 2000 (*.P81)|*.p81|GAEB DA XML (*.X81)|*.x81"},
    };
    TWin w;
    for (const Case &c : cases) {
        auto doc = SampleDoc();
        doc->FileFormat = c.fmt;
        doc->DP = QString::fromUtf8(c.dp);
        // The source path supplies the base name "Bau" and the initial directory "/data/LV/".
        w->SetDocument(std::move(doc), u"/data/LV/Bau.x83"_s);
        // The window is reused across cases, so requests from earlier cases are discarded first.
        w.Dlg.SaveRequests.clear();
        w->SaveAsClick(); // cancelled by the fake
        ASSERT_EQ(w.Dlg.SaveRequests.size(), 1u);
        EXPECT_EQ(w.Dlg.SaveRequests[0].FileName, QString::fromUtf8(c.name));
        EXPECT_EQ(w.Dlg.SaveRequests[0].FilterIndex, c.index);
        EXPECT_EQ(w.Dlg.SaveRequests[0].Filter, QString::fromUtf8(c.filter));
        EXPECT_EQ(w.Dlg.SaveRequests[0].InitialDir, u"/data/LV/"_s);
    }
}

TEST(EditorCommands, FailedSaveKeepsStateAndReportsReason)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    w->SetModified(true);
    // The parent folders do not exist, so writing must fail.
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(u"/nonexistent-folder/sub/x.x83"_s, 2));
    w->SaveClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_EQ(w.Dlg.Messages[0].Type, mtError);
    EXPECT_TRUE(w.Dlg.Messages[0].Text.startsWith(u"Die Datei konnte nicht gespeichert werden:\n\n"_s));
    // The fixed prefix is 44 characters, so a length above 45 requires a reason of at least two
    // characters after it.
    EXPECT_GT(w.Dlg.Messages[0].Text.size(), 45);
    EXPECT_TRUE(w->FModified);
    // A failed save must not adopt the chosen file as the direct target.
    EXPECT_TRUE(w->FSaveFile.isEmpty());
    EXPECT_FALSE(QFile::exists(u"/nonexistent-folder/sub/x.x83"_s));
}

TEST(EditorCommands, UnsavedChangesQuestion)
{
    const QString tmp = testsupport::tempDir();
    TWin w;
    EXPECT_TRUE(w->ConfirmSaveChanges()); // no document
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    EXPECT_TRUE(w->ConfirmSaveChanges()); // unchanged
    EXPECT_TRUE(w.Dlg.Messages.empty());
    w->SetModified(true);

    // Each case gives the answer to the question, whether the following save dialog gets a file,
    // the expected return value and FModified afterwards. The cases run in order on one window;
    // the "No" case leaves the changes in place, so the later cases are still asked.
    struct Case { TModalResult answer; bool saveChosen; bool expect; bool modifiedAfter; };
    const Case cases[] = {
        {mrCancel, false, false, true},
        {mrNo, false, true, true},
        {mrYes, false, false, true}, // save dialog cancelled
        {mrYes, true, true, false},
    };
    for (const Case &c : cases) {
        w.Dlg.MessageAnswers.push_back(c.answer);
        if (c.saveChosen)
            w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/frage.x83"_s, 2));
        EXPECT_EQ(w->ConfirmSaveChanges(), c.expect) << int(c.answer);
        EXPECT_EQ(w->FModified, c.modifiedAfter) << int(c.answer);
    }
    EXPECT_TRUE(QFile::exists(tmp + u"/frage.x83"_s));

    // The question names the opened file, also after a save under another name.
    w->SetModified(true);
    w.Dlg.MessageAnswers.push_back(mrCancel);
    // The close event is sent straight to the window; a window that ignores it refuses to close.
    QCloseEvent close;
    QApplication::sendEvent(w.W.get(), &close);
    EXPECT_FALSE(close.isAccepted());
    // The text names "Bau.x83" even though the last save went to "frage.x83".
    EXPECT_EQ(w.Dlg.Messages.back().Text, u"Die Änderungen an „Bau.x83“ sind noch nicht gespeichert. Jetzt speichern?"_s);
    w.Dlg.MessageAnswers.push_back(mrNo);
    QCloseEvent close2;
    QApplication::sendEvent(w.W.get(), &close2);
    EXPECT_TRUE(close2.isAccepted());

    // Opening another file after a failing save keeps the current document.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w.Dlg.MessageAnswers.push_back(mrOk);
    // Setting an unwritable direct target makes the save started by the question fail.
    w->FSaveFile = u"/nonexistent-folder/x.x83"_s;
    w->OpenClick();
    // No open dialog appears, because the failed save stops the command before it.
    EXPECT_TRUE(w.Dlg.OpenRequests.empty());
    EXPECT_EQ(w->FSourceFile, u"/tmp/LV/Bau.x83"_s);
    EXPECT_TRUE(w->FModified);
}

TEST(EditorCommands, BidExport)
{
    ResetSettings();
    const QString tmp = testsupport::tempDir();
    TWin w;
    // Without a document, only a hint is shown.
    w->ExportClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_EQ(w.Dlg.Messages[0].Text, u"Bitte zuerst eine GAEB-Datei öffnen."_s);

    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    w->SetModified(true);

    // Without company data the bidder dialog comes first; cancelled, nothing follows.
    w->ExportClick();
    ASSERT_EQ(w.Dlg.BieterShown.size(), 1u);
    EXPECT_EQ(w.Dlg.BieterShown[0].Hint, u"Bitte geben Sie Ihre Firmendaten für die Angebotsdatei an."_s);
    EXPECT_TRUE(w.Dlg.SaveRequests.empty());
    EXPECT_EQ(w.Dlg.Messages.size(), 1u);

    // Confirmed: the question about positions without price (No preselected) ...
    w.Dlg.BieterAnswers.push_back({true, QStringList{u"Angebot GmbH"_s, u""_s, u"Weg 2"_s, u"54321"_s, u"Ort"_s}});
    w->ExportClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 2u);
    // The sample document has two positions with no unit price.
    EXPECT_EQ(w.Dlg.Messages[1].Text, u"2 Positionen haben noch keinen Einheitspreis. Trotzdem exportieren?"_s);
    EXPECT_EQ(w.Dlg.Messages[1].Type, mtWarning);
    EXPECT_EQ(w.Dlg.Messages[1].DefaultButton, mbNo);
    EXPECT_TRUE(w.Dlg.SaveRequests.empty());
    // The confirmed bidder data is written to the shared settings, not just kept for the export.
    EXPECT_EQ(Settings().BieterName1, u"Angebot GmbH"_s);

    // ... answered Yes, then the target.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/angebot"_s, 2));
    w->ExportClick();
    ASSERT_EQ(w.Dlg.SaveRequests.size(), 1u);
    const TSaveDialogRequest &r = w.Dlg.SaveRequests[0];
    EXPECT_EQ(r.Title, u"Angebotsdatei (DA 84) exportieren"_s);
    EXPECT_EQ(r.Filter, u"GAEB 2000 Angebot (*.P84)|*.p84|GAEB DA XML Angebot (*.X84)|*.x84"_s);
    EXPECT_EQ(r.FilterIndex, 2);
    EXPECT_EQ(r.FileName, u"Bau.X84"_s);
    const QString out = tmp + u"/angebot.X84"_s;
    // The messages are the hint, the price question from the previous call, the same question
    // again, and the success report.
    ASSERT_EQ(w.Dlg.Messages.size(), 4u);
    // The gross figure is the net figure plus 19 percent: 550,00 × 1.19 = 654,50.
    EXPECT_EQ(w.Dlg.Messages[3].Text, u"Die Angebotsdatei wurde erstellt:\n"_s + out
                                          + u"\n\nAngebotssumme netto: 550,00 €, brutto: 654,50 €\n\nOrdner anzeigen?"_s);
    EXPECT_EQ(w.Dlg.Messages[3].DefaultButton, mbNo);
    const auto back = OpenGaebFile(out);
    EXPECT_EQ(back->DP, u"84"_s);
    // Filter entry 2 selects the XML format for the extensionless "angebot".
    EXPECT_EQ(back->FileFormat, gfXml);
    // The export leaves the window's state alone.
    EXPECT_TRUE(w->FModified);
    EXPECT_TRUE(w->FSaveFile.isEmpty());
    // Only the document's bidder name takes the new data; the modified state and the save target
    // stay as they were.
    EXPECT_EQ(w->Doc->BieterName1, u"Angebot GmbH"_s);

    // A write error is reported with its reason.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(u"/nonexistent-folder/a.p84"_s, 1));
    w->ExportClick();
    EXPECT_TRUE(w.Dlg.Messages.back().Text.startsWith(u"Die Angebotsdatei konnte nicht geschrieben werden:\n\n"_s));
    EXPECT_EQ(w.Dlg.Messages.back().Type, mtError);
    ResetSettings();
}

TEST(EditorCommands, PdfWrittenAndOpened)
{
    const QString tmp = testsupport::tempDir();
    const QString log = tmp + u"/opened.txt"_s;
    TWin w;
    w->PdfClick(); // no document: nothing
    EXPECT_TRUE(w.Dlg.SaveRequests.empty());
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);

    // A recording opener stands in for the desktop's viewer. It runs in the
    // background and moves its finished log into place, so a log that exists
    // is complete.
    const QString before = ShellOpener();
    // The shell script receives the opened path as $0 and writes it to a ".part" file, then
    // renames that file to the log.
    SetShellOpener(u"sh -c 'printf %s \"$0\" > \""_s + log + u".part\" && mv \""_s + log + u".part\" \""_s + log
                   + u"\"'"_s);
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/lv"_s));
    w->PdfClick();
    // The previous opener is restored before any ASSERT can return early, so later tests do not
    // inherit the recording command.
    SetShellOpener(before);
    ASSERT_EQ(w.Dlg.SaveRequests.size(), 1u);
    EXPECT_EQ(w.Dlg.SaveRequests[0].Title, u"PDF speichern unter"_s);
    EXPECT_EQ(w.Dlg.SaveRequests[0].Filter, u"PDF-Dokument|*.pdf"_s);
    EXPECT_EQ(w.Dlg.SaveRequests[0].FileName, u"Bau.pdf"_s);
    EXPECT_TRUE(w.Dlg.Messages.empty());
    // The PDF file must start with the header "%PDF-1.4".
    EXPECT_TRUE(testsupport::readFile(tmp + u"/lv.pdf"_s).startsWith("%PDF-1.4"));
    // Waits up to 1000 × 10 ms, ten seconds, for the background opener to finish.
    for (int i = 0; i < 1000 && !QFile::exists(log); ++i)
        QThread::msleep(10);
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(log)), tmp + u"/lv.pdf"_s);
    EXPECT_FALSE(w->FModified);

    // A choice without a filter index, which suits the single PDF filter.
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(u"/nonexistent-folder/lv.pdf"_s));
    w->PdfClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_TRUE(w.Dlg.Messages[0].Text.startsWith(u"Das PDF konnte nicht erstellt werden:\n\n"_s));
}

TEST(EditorCommands, OpenCellEditIsTakenBeforeWriting)
{
    const QString tmp = testsupport::tempDir();
    TWin w;
    w->show();
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const int pos = w.Row(u"01.02.0010"_s);
    w.Select(pos, 4);
    // Opens the inline editor on the price cell; its typed text is not yet in the model.
    w->Grid->edit(w->GridModel->index(pos, 4));
    auto *ed = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // When the editor does not get focus, the test falls back to the only line edit inside the
    // grid viewport.
    if (!ed) {
        const auto eds = w->Grid->viewport()->findChildren<QLineEdit *>();
        ASSERT_EQ(eds.size(), 1);
        ed = eds.first();
    }
    ed->setText(u"12,5"_s);
    // The user saves with the cell still open: the typed price is in the file.
    w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u"/offen.x83"_s, 2));
    w->SaveClick();
    EXPECT_FALSE(w->FModified);
    // The committed value is shown formatted with two decimals.
    EXPECT_EQ(w.Cell(4, pos), u"12,50"_s);
    const auto back = OpenGaebFile(tmp + u"/offen.x83"_s);
    ASSERT_FALSE(back->Items.empty());
    // The position sits two group levels below the first top-level item of the written file.
    const TGaebItem *p = back->Items[0]->Children[0]->Children[0].get();
    EXPECT_EQ(p->OZ, u"01.02.0010"_s);
    EXPECT_TRUE(p->HasEP);
    EXPECT_DOUBLE_EQ(p->EP, 12.5);
    QApplication::processEvents(); // the closed editor goes
    w->SaveClick();                 // nothing open any more: a plain save
    // The count stays at one, so the second save went straight to the file.
    EXPECT_EQ(w.Dlg.SaveRequests.size(), 1u);
}

TEST(EditorCommands, CompletedNameAsksBeforeReplacing)
{
    ResetSettings();
    FillBidder();
    // The user types a name without extension; the program completes it.
    // Questions before the one about replacing are answered Yes.
    struct Case { const char *what; const char *typed; int filter; const char *final; int questionsBefore;
                  std::function<void(TWin &)> command; };
    // Every typed name lacks an extension, which the chosen filter entry completes.
    // questionsBefore counts the questions that come before the replace question; for the bid
    // export, that is the missing-price question.
    const Case cases[] = {
        {"Speichern unter", "lv", 2, "lv.X83", 0,
         [](TWin &w) { w.MenuEntry(u"Datei"_s, u"Speichern unter …"_s)->trigger(); }},
        {"Angebot", "ang", 1, "ang.P84", 1, // export although prices are missing
         [](TWin &w) { TWin::Click(w.Button(u"Angebot exportieren (DA 84) …"_s)); }},
        {"PDF", "lv", 1, "lv.pdf", 0, [](TWin &w) { TWin::Click(w.Button(u"PDF …"_s)); }},
    };
    // Declined: the file exists and the question gets its default answer. Replaced: it exists and
    // the answer is Yes. Absent: there is no file, so no question is asked.
    enum TSituation { Declined, Replaced, Absent };
    for (const Case &c : cases) {
        for (TSituation s : {Declined, Replaced, Absent}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(int(s)));
            const QString tmp = testsupport::tempDir();
            const QString target = tmp + u'/' + QString::fromUtf8(c.final);
            // A pre-existing target holds the marker "alt" so the test can tell whether it was
            // overwritten.
            if (s != Absent) {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("alt");
            }
            TWin w;
            w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
            w.Show();
            w.Dlg.SaveAnswers.push_back(TFakeDialogs::Chosen(tmp + u'/' + QString::fromUtf8(c.typed), c.filter));
            for (int i = 0; i < c.questionsBefore; ++i)
                w.Dlg.MessageAnswers.push_back(mrYes);
            // Unscripted, the question is answered with its default button.
            if (s == Replaced)
                w.Dlg.MessageAnswers.push_back(mrYes);
            c.command(w);
            const QString question = u"Die Datei „"_s + QString::fromUtf8(c.final) + u"“ ist bereits vorhanden. Ersetzen?"_s;
            const auto asked = std::find_if(w.Dlg.Messages.begin(), w.Dlg.Messages.end(),
                                            [&](const TMessageRequest &m) { return m.Text == question; });
            if (s == Absent) {
                EXPECT_EQ(asked, w.Dlg.Messages.end());
            } else {
                ASSERT_NE(asked, w.Dlg.Messages.end());
                EXPECT_EQ(asked->Type, mtWarning);
                EXPECT_EQ(asked->Buttons, mbYesNo);
                EXPECT_EQ(asked->DefaultButton, mbNo);
            }
            // The old content survives only when replacing was declined.
            EXPECT_EQ(testsupport::readFile(target) == "alt", s == Declined);
            // In every situation a non-empty file remains: the kept old one, the replacement, or
            // the newly created file.
            EXPECT_FALSE(testsupport::readFile(target).isEmpty());
        }
    }
    ResetSettings();
}

TEST(EditorCommands, SettingsWriteErrorUnderGermanFirstLine)
{
    ResetSettings();
    const QString file = testsupport::tempDir() + u"/lv.x83"_s;
    // Writes a sample file for the "open" case to load.
    WriteGaebFile(*SampleDoc(), file, wmSave);
    // Each step writes the settings file, which cannot be written: it is read-only.
    const QString ini = Settings().FileName();
    // The opened document stays installed.
    struct Case { const char *what; QString sourceAfter; std::function<void(TWin &)> act; };
    const Case cases[] = {
        {"open", file,
         [&file](TWin &w) {
             w.Dlg.OpenAnswers.push_back(TFakeDialogs::Chosen(file));
             TWin::Click(w.Button(u"Öffnen …"_s));
         }},
        {"VAT rate", QString(),
         [](TWin &w) {
             // Ctrl+A selects the field's text, "7" replaces it, and Return commits the new VAT
             // rate.
             QTest::keyClick(w->edtUSt, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(w->edtUSt, u"7"_s);
             QTest::keyClick(w->edtUSt, Qt::Key_Return);
         }},
        {"bidder", QString(),
         [](TWin &w) {
             w.Dlg.BieterAnswers.push_back({true, QStringList{u"Neu GmbH"_s}});
             TWin::Click(w.Button(u"Bieterangaben …"_s));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWin w;
        w.Show();
        // The settings file is made read-only only around the action and made writable again
        // before the checks, so a failed ASSERT cannot leave it locked.
        ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner));
        c.act(w);
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_EQ(w.Dlg.Messages.size(), 1u);
        EXPECT_EQ(w.Dlg.Messages[0].Type, mtError);
        const QString text = w.Dlg.Messages[0].Text;
        EXPECT_TRUE(text.startsWith(u"Die Einstellungen konnten nicht gespeichert werden:\n\n"_s)) << text.toStdString();
        // The message names the settings file that failed.
        EXPECT_TRUE(text.contains(u"TarvikEditor.ini"_s)) << text.toStdString();
        EXPECT_EQ(w->FSourceFile, c.sourceAfter);
        ResetSettings();
    }
}
