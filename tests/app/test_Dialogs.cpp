/*
 * Tests the Qt-backed dialog layer: QtFileFilter's conversion of pipe-separated filter strings
 * into Qt name filters, MessageDlg's mapping of message types, button sets and default buttons
 * onto a QMessageBox, and the save and open file dialogs reached through Dialogs(). WithModal
 * queues a zero-delay timer and calls the show function; when the timer fires inside the modal
 * loop, it finds the active modal widget of the wanted type, runs the test's script on it and
 * rejects the dialog if it is still open. The show function's result is returned to the test after
 * checking that a modal dialog appeared.
 */
#include "TestSupport.h"
#include "uDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

class QtDialogsTest : public ::testing::Test
{
protected:
    // A fresh QApplication for each test, owned by the fixture and destroyed when the test ends.
    void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }

    // Runs show() and lets the script act on the modal dialog it opens.
    template <class TDialog, class TShow>
    auto WithModal(std::function<void(TDialog &)> script, TShow show)
    {
        // Set only when a dialog of type TDialog was the active modal widget when the timer fired;
        // any other widget or none leaves it false, and the expectation below fails. show() must
        // block in a modal loop for the queued lambda to run during it.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            // qobject_cast yields null for a modal widget of any other type, so the script only
            // ever runs on the expected dialog class.
            auto *dlg = qobject_cast<TDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            seen = true;
            script(*dlg);
            // A dialog the script left open is rejected, so show() returns instead of waiting for
            // a user.
            if (dlg->isVisible())
                dlg->reject();
        });
        auto result = show();
        EXPECT_TRUE(seen) << "no modal dialog appeared";
        return result;
    }

    static void Key(QWidget *w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    int FArgc = 1;
    char FName[5] = "test";
    char *FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

} // namespace

// Each description and pattern pair becomes one Qt filter of the form description (patterns),
// pairs are joined with ;; and the semicolons between patterns become spaces, as the three
// patterns of the second case show.
TEST(QtFileFilter, DescriptionsAndPatternsBecomeQtFilters)
{
    EXPECT_EQ(QtFileFilter(QStringLiteral("GAEB 2000 (*.P83)|*.p83|GAEB DA XML (*.X83)|*.x83")),
              QStringLiteral("GAEB 2000 (*.P83) (*.p83);;GAEB DA XML (*.X83) (*.x83)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("GAEB-Dateien (P8x)|*.p81;*.x81;*.gaeb|Alle Dateien|*.*")),
              QStringLiteral("GAEB-Dateien (P8x) (*.p81 *.x81 *.gaeb);;Alle Dateien (*.*)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("PDF-Dokument|*.pdf")), QStringLiteral("PDF-Dokument (*.pdf)"));
}

// Each case sets the type, button set, default button and a user action, and checks the result,
// icon, button count and shown text. Return presses the focused default button, so with mbNo as
// default it gives mrNo; Escape gives Cancel where a Cancel button exists, otherwise No or the
// single OK.
TEST_F(QtDialogsTest, MessageBoxButtonsDefaultAndResult)
{
    enum TAction { Return, Escape, ClickYes, ClickNo, ClickCancel };
    const struct
    {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        TMsgDlgBtn def;
        TAction action;
        TModalResult expected;
        QMessageBox::Icon icon;
    } cases[] = {
        {mtError, mbOKOnly, mbOK, Return, mrOk, QMessageBox::Critical},
        {mtCustom, mbOKOnly, mbOK, Escape, mrOk, QMessageBox::NoIcon},
        {mtConfirmation, mbYesNoCancel, mbYes, Return, mrYes, QMessageBox::Question},
        {mtConfirmation, mbYesNoCancel, mbYes, Escape, mrCancel, QMessageBox::Question},
        {mtConfirmation, mbYesNoCancel, mbYes, ClickNo, mrNo, QMessageBox::Question},
        {mtConfirmation, mbYesNoCancel, mbYes, ClickCancel, mrCancel, QMessageBox::Question},
        {mtWarning, mbYesNo, mbNo, Return, mrNo, QMessageBox::Warning},
        {mtWarning, mbYesNo, mbNo, Escape, mrNo, QMessageBox::Warning},
        {mtWarning, mbYesNo, mbNo, ClickYes, mrYes, QMessageBox::Warning},
        {mtInformation, mbYesNo, mbNo, Return, mrNo, QMessageBox::Information},
    };
    // Tags, an ampersand, typographic quotes and blank lines make any change to the text or any
    // rich-text interpretation show up in the comparison below.
    const QString text = QStringLiteral("Die Datei <b>„a&b“</b>\n\nsteht so da.");
    for (const auto &c : cases) {
        QString shownText;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        const TModalResult r = WithModal<QMessageBox>(
            [&](QMessageBox &box) {
                shownText = box.text();
                format = box.textFormat();
                icon = box.icon();
                buttonCount = int(box.buttons().size());
                // Clicks only a button the box actually has; a missing one leaves the box open,
                // and WithModal then rejects it.
                auto click = [&](QMessageBox::StandardButton b) {
                    if (QAbstractButton *btn = box.button(b))
                        btn->click();
                };
                switch (c.action) {
                // Sends Return to the focused widget, or to the box itself when nothing has focus.
                case Return: Key(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Return); break;
                case Escape: Key(&box, Qt::Key_Escape); break;
                case ClickYes: click(QMessageBox::Yes); break;
                case ClickNo: click(QMessageBox::No); break;
                case ClickCancel: click(QMessageBox::Cancel); break;
                }
            },
            [&] { return MessageDlg(text, c.type, c.buttons, c.def); });
        // The pointer difference gives the index of the failing case in the table.
        EXPECT_EQ(r, c.expected) << "case " << (&c - cases);
        EXPECT_EQ(icon, c.icon) << "case " << (&c - cases);
        // One button for mbOKOnly, two for mbYesNo, three for mbYesNoCancel.
        EXPECT_EQ(buttonCount, c.buttons == mbOKOnly ? 1 : c.buttons == mbYesNo ? 2 : 3);
        EXPECT_EQ(shownText, text);
        EXPECT_EQ(format, Qt::PlainText) << "file names are no markup";
    }
}

// FilterIndex counts from 1, so 2 proposes the second filter; picking a filter in the dialog
// reports that filter's number, and picking none keeps the proposed one. The typed name has no
// extension and comes back exactly as typed, joined to the folder.
TEST_F(QtDialogsTest, SaveDialogProposesNameFolderAndEntryAndReportsTheChosenEntry)
{
    const QString dir = testsupport::tempDir();
    TSaveDialogRequest req;
    req.Title = QStringLiteral("Angebot speichern");
    req.Filter = QStringLiteral("GAEB 2000 Angebot (*.P84)|*.p84|GAEB DA XML Angebot (*.X84)|*.x84");
    req.FilterIndex = 2;
    req.FileName = QStringLiteral("LV (bearbeitet).X84");
    req.InitialDir = dir;

    // The user keeps the proposed entry, or picks another one, and types a name.
    const struct
    {
        // A filter number counted from 1, hence nameFilters().value(pick - 1) below.
        int pick; // 0: keep
        int expected;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}};
    for (const auto &c : cases) {
        QString title, folder, proposed;
        const TFileDialogResult r = WithModal<QFileDialog>(
            [&](QFileDialog &dlg) {
                title = dlg.windowTitle();
                folder = dlg.directory().absolutePath();
                // The proposal is the full path of FileName inside InitialDir, as the expectation
                // below spells out.
                proposed = dlg.selectedFiles().value(0);
                if (c.pick)
                    dlg.selectNameFilter(dlg.nameFilters().value(c.pick - 1));
                dlg.selectFile(QStringLiteral("Angebot ohne Endung"));
                static_cast<QDialog &>(dlg).accept(); // as the dialog's own button does
            },
            [&] { return Dialogs().SaveFile(req); });
        EXPECT_EQ(title, QStringLiteral("Angebot speichern"));
        EXPECT_EQ(folder, QDir(dir).absolutePath());
        EXPECT_EQ(proposed, QDir(dir).absoluteFilePath(QStringLiteral("LV (bearbeitet).X84")));
        ASSERT_TRUE(r.Accepted);
        EXPECT_EQ(r.FileName, QDir(dir).absoluteFilePath(QStringLiteral("Angebot ohne Endung")));
        EXPECT_EQ(r.FilterIndex, c.expected) << "picked " << c.pick;
    }

    // A rejected save dialog reports Accepted as false.
    const TFileDialogResult cancelled = WithModal<QFileDialog>([](QFileDialog &dlg) { dlg.reject(); },
                                                               [&] { return Dialogs().SaveFile(req); });
    EXPECT_FALSE(cancelled.Accepted);
}

// A real empty file is created so the dialog can select an existing file; the result carries its
// full path and filter index 1, the first filter.
TEST_F(QtDialogsTest, OpenDialogReturnsTheChosenFile)
{
    const QString dir = testsupport::tempDir();
    const QString file = dir + QStringLiteral("/Bau.x83");
    {
        // The inner scope closes the file before the dialog looks at the folder.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TOpenDialogRequest req;
    req.Title = QStringLiteral("GAEB-Datei öffnen");
    req.Filter = QStringLiteral("GAEB-Dateien (P8x, X8x)|*.p83;*.x83|Alle Dateien|*.*");
    req.InitialDir = dir;
    QStringList filters;
    const TFileDialogResult r = WithModal<QFileDialog>(
        [&](QFileDialog &dlg) {
            filters = dlg.nameFilters();
            dlg.selectFile(file);
            static_cast<QDialog &>(dlg).accept();
        },
        [&] { return Dialogs().OpenFile(req); });
    EXPECT_EQ(filters, (QStringList{QStringLiteral("GAEB-Dateien (P8x, X8x) (*.p83 *.x83)"),
                                    QStringLiteral("Alle Dateien (*.*)")}));
    ASSERT_TRUE(r.Accepted);
    EXPECT_EQ(r.FileName, file);
    EXPECT_EQ(r.FilterIndex, 1);
}
