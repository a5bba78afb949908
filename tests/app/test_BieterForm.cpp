/*
 * Tests the bidder-details dialog TfrmBieter and its static Execute against a TAppSettings object.
 * Most tests construct a TFakeDialogs, queue answers in BieterAnswers, and then check Execute's
 * return value, what the fake recorded in BieterShown and Messages, and which settings fields
 * changed or reached the settings file. TKeyboardDialogs instead runs the real modal exec and
 * drives it from a Script queued on the event loop, so key presses, close and cancel reach the
 * widgets themselves. Each test gets a fresh QApplication and settings pre-filled with five known
 * values, which Stored() returns in edit order.
 */
#include "FakeDialogs.h"
#include "GaebError.h"
#include "TestSupport.h"
#include "uBieterForm.h"
#include "uSettings.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a UTF-16 literal, so captions with umlauts and ß are compared without any
// narrow-character conversion.
QString S(const char16_t *s) { return QString::fromUtf16(s); }

class BieterFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Created before the settings and any widget the test builds, because Qt widgets need a
        // live QApplication; FArgc and FArgv are members because QApplication keeps referring to
        // them for its whole lifetime.
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        // Set before TAppSettings is created, so the settings the tests save and reload live under
        // the test's temporary folder rather than in the user's configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::tempDir()));
        FSettings = std::make_unique<TAppSettings>();
        // Known starting values; tests that cancel or are refused compare against these to show
        // that nothing was overwritten.
        FSettings->BieterName1 = QStringLiteral("Bau GmbH");
        FSettings->BieterName2 = QStringLiteral("Frau Roth");
        FSettings->BieterStrasse = QStringLiteral("Am Hang 3");
        FSettings->BieterPLZ = QStringLiteral("12345");
        FSettings->BieterOrt = QStringLiteral("Ulm");
    }

    // Lists the five bidder fields in the order of the dialog's edits 0 to 4 and of the Texts the
    // fake records, so a single QStringList comparison checks all of them.
    QStringList Stored() const
    {
        return {FSettings->BieterName1, FSettings->BieterName2, FSettings->BieterStrasse, FSettings->BieterPLZ,
                FSettings->BieterOrt};
    }

    // Made and freed by each test: Qt must not tear it down after main ends.
    int FArgc = 1;
    // Writable storage for argv[0]: four letters plus the terminator fill the five chars, and
    // FArgv ends with a null pointer as argv does.
    char FName[5] = "test";
    char *FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
    std::unique_ptr<TAppSettings> FSettings;
};

// Runs the real modal dialog and lets a script press keys inside it.
class TKeyboardDialogs : public TFakeDialogs
{
public:
    // Called once the modal loop is running; it may set texts, press keys, close, reject or accept
    // the form.
    std::function<void(TfrmBieter &)> Script;
    // Becomes true only when the form was still visible after Script returned, meaning the
    // script's own actions did not close it; tests assert it stays false.
    bool LeftOpen = false;

    // The zero-delay timer is owned by the form and can only fire inside exec()'s event loop, so
    // Script always sees the shown modal dialog. A form the script left open is rejected, so
    // exec() returns and the test cannot hang; the result is true only for an Accepted close.
    bool ExecBieter(TfrmBieter &form) override
    {
        QTimer::singleShot(0, &form, [this, &form] {
            Script(form);
            if (form.isVisible()) {
                LeftOpen = true;
                form.reject();
            }
        });
        return form.exec() == QDialog::Accepted;
    }

    static void Key(QWidget *w, int key)
    {
        // Only a press is sent, synchronously through sendEvent, so its effect is visible on the
        // next line; a Return or Escape that the line edit does not consume travels on to the
        // dialog.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
};

} // namespace

// Pins the fixed layout: captions start at y 44 and step by 58, and each edit sits 20 pixels below
// its caption. For i = 3 (PLZ) the caption lies at 44 + 174 = 218 and the edit at 238, with the
// narrow width 120.
TEST_F(BieterFormTest, Layout)
{
    TfrmBieter form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bieterangaben"));
    EXPECT_EQ(form.size(), QSize(480, 400));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    // Only direct children of the form are counted, and exactly the five field captions are
    // expected, in the same order as the edits' indices.
    const QList<QLabel *> labels = form.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 5);
    const char16_t *captions[5] = {u"Firma *", u"Zusatz (z. B. Ansprechpartner)", u"Straße und Hausnummer", u"PLZ",
                                   u"Ort"};
    const int widths[5] = {448, 448, 448, 120, 448};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(labels[i]->text(), S(captions[i]));
        EXPECT_EQ(labels[i]->geometry(), QRect(16, 44 + 58 * i, 440, 20)) << i;
        EXPECT_EQ(form.Edit(i)->parentWidget(), &form);
        EXPECT_EQ(form.Edit(i)->geometry(), QRect(16, 64 + 58 * i, widths[i], 28)) << i;
    }

    EXPECT_EQ(form.OkButton()->text(), S(u"Übernehmen"));
    // Both buttons lie inside a separate row widget, so their rectangles are relative to that row,
    // which itself sits at y 348 in the form.
    EXPECT_EQ(form.OkButton()->geometry(), QRect(244, 12, 110, 28));
    EXPECT_TRUE(form.OkButton()->isDefault());
    EXPECT_EQ(form.CancelButton()->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(form.CancelButton()->geometry(), QRect(362, 12, 102, 28));
    const QWidget *row = form.OkButton()->parentWidget();
    EXPECT_EQ(row->geometry(), QRect(0, 348, 480, 52)) << "button row at the bottom";
    EXPECT_EQ(form.CancelButton()->parentWidget(), row);
}

// An empty hint makes Execute show the default line, and a non-empty hint is shown unchanged; both
// cases also check that the edits start with the stored values.
TEST_F(BieterFormTest, ShowsTheStoredValuesAndTheHint)
{
    const struct
    {
        QString hint;
        QString shown;
    } cases[] = {
        {QString(), QStringLiteral("Diese Angaben stehen als Bieter in der Angebotsdatei (DA 84).")},
        {S(u"Bitte geben Sie Ihre Firmendaten für die Angebotsdatei an."),
         S(u"Bitte geben Sie Ihre Firmendaten für die Angebotsdatei an.")},
    };
    for (const auto &c : cases) {
        // A new fake for each case, so BieterShown holds exactly the one call made in that
        // iteration.
        TFakeDialogs fake;
        TfrmBieter::Execute(*FSettings, c.hint);
        ASSERT_EQ(fake.BieterShown.size(), 1u);
        EXPECT_EQ(fake.BieterShown[0].Hint, c.shown);
        EXPECT_EQ(fake.BieterShown[0].Texts, Stored());
    }

    // The hint line's place.
    TKeyboardDialogs keys;
    QRect infoRect;
    // The fake never builds a real form, so the info label's place is read during a real modal
    // run; the script rejects the form itself once it has read it.
    keys.Script = [&](TfrmBieter &form) {
        infoRect = form.InfoLabel()->geometry();
        form.reject();
    };
    TfrmBieter::Execute(*FSettings, QString());
    EXPECT_EQ(infoRect, QRect(16, 12, 448, 24));
}

// Execute trims leading and trailing whitespace (spaces, tab, line feed) from every field but
// keeps inner runs of blanks and an empty optional field. It then saves, so a TAppSettings loaded
// afresh from the file sees the same values.
TEST_F(BieterFormTest, ConfirmStoresTrimmedValuesAndSaves)
{
    TFakeDialogs fake;
    fake.Strict = true;
    fake.BieterAnswers.push_back({true, QStringList{QStringLiteral("  Neu & Co. KG \t"), QString(), S(u" Weg 5\n"),
                                                     QStringLiteral("D-1"), QStringLiteral("Ort  mit  Blanks ")}});
    EXPECT_TRUE(TfrmBieter::Execute(*FSettings, QString()));
    const QStringList expected{QStringLiteral("Neu & Co. KG"), QString(), QStringLiteral("Weg 5"), QStringLiteral("D-1"),
                               QStringLiteral("Ort  mit  Blanks")};
    EXPECT_EQ(Stored(), expected);
    // A successful confirm shows no message.
    EXPECT_TRUE(fake.Messages.empty());

    TAppSettings fromFile;
    fromFile.Load();
    EXPECT_EQ(fromFile.BieterName1, expected[0]);
    EXPECT_EQ(fromFile.BieterStrasse, expected[2]);
    EXPECT_EQ(fromFile.BieterOrt, expected[4]);
}

// An empty or whitespace-only company name makes Execute return false with one OK-only message,
// even though the user confirmed; the other fields of that answer are not taken.
TEST_F(BieterFormTest, BlankCompanyNameIsRefusedAndCancelChangesNothing)
{
    const QString names[] = {QString(), QStringLiteral("   "), QStringLiteral("\t \r\n")};
    for (const QString &name : names) {
        TFakeDialogs fake;
        fake.BieterAnswers.push_back({true, QStringList{name, QStringLiteral("Zusatz"), {}, {}, {}}});
        EXPECT_FALSE(TfrmBieter::Execute(*FSettings, QString()));
        ASSERT_EQ(fake.Messages.size(), 1u);
        EXPECT_EQ(fake.Messages[0].Text, QStringLiteral("Bitte mindestens den Firmennamen angeben."));
        EXPECT_EQ(fake.Messages[0].Buttons, mbOKOnly);
    }
    TFakeDialogs fake;
    // An answer whose flag is false is a cancelled dialog; the changed company name it carries
    // must be ignored.
    fake.BieterAnswers.push_back({false, QStringList{QStringLiteral("Anders"), {}, {}, {}, {}}});
    EXPECT_FALSE(TfrmBieter::Execute(*FSettings, QString()));

    EXPECT_EQ(FSettings->BieterName1, QStringLiteral("Bau GmbH"));
    EXPECT_EQ(FSettings->BieterName2, QStringLiteral("Frau Roth"));
    // Neither a refusal nor a cancel may write the settings file.
    EXPECT_FALSE(QFileInfo::exists(FSettings->FileName())) << "nothing saved";
}

// A directory created at the settings path makes the save fail. Execute lets EFileError reach the
// caller, yet the accepted values are already in the settings object by then.
TEST_F(BieterFormTest, FailedSaveReachesTheCallerWithTheNewValuesTaken)
{
    ASSERT_TRUE(QDir().mkpath(FSettings->FileName())); // a folder where the file should be
    TFakeDialogs fake;
    fake.BieterAnswers.push_back({true, QStringList{QStringLiteral("Neu"), {}, {}, {}, {}}});
    EXPECT_THROW(TfrmBieter::Execute(*FSettings, QString()), EFileError);
    EXPECT_EQ(FSettings->BieterName1, QStringLiteral("Neu"));
}

// Return confirms from every one of the five edits, including edits other than the changed one;
// BieterOrt is reset after each round so the next iteration starts from the stored value again.
TEST_F(BieterFormTest, KeyboardReturnConfirmsFromEveryEditAndEscapeCancels)
{
    for (int i = 0; i < 5; ++i) {
        TKeyboardDialogs keys;
        keys.Script = [i](TfrmBieter &form) {
            form.Edit(i)->setFocus();
            form.Edit(4)->setText(QStringLiteral("Neu-Ulm"));
            TKeyboardDialogs::Key(form.Edit(i), Qt::Key_Return);
        };
        EXPECT_TRUE(TfrmBieter::Execute(*FSettings, QString())) << "Return in edit " << i;
        EXPECT_FALSE(keys.LeftOpen);
        EXPECT_EQ(FSettings->BieterOrt, QStringLiteral("Neu-Ulm"));
        FSettings->BieterOrt = QStringLiteral("Ulm");
    }

    // Return with an empty company name is refused like a click; the dialog
    // stays open with what was typed, and Escape then cancels it.
    TKeyboardDialogs keys;
    // Filled in by the script while the dialog is still modal, because nothing can be inspected
    // after Execute has returned.
    bool openAfterReturn = false;
    QString typedAfterReturn;
    keys.Script = [&](TfrmBieter &form) {
        form.Edit(0)->setText(QStringLiteral("  "));
        form.Edit(1)->setText(QStringLiteral("getippt"));
        TKeyboardDialogs::Key(form.Edit(1), Qt::Key_Return);
        openAfterReturn = form.isVisible();
        typedAfterReturn = form.Edit(1)->text();
        TKeyboardDialogs::Key(form.Edit(1), Qt::Key_Escape);
    };
    EXPECT_FALSE(TfrmBieter::Execute(*FSettings, QString()));
    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(typedAfterReturn, QStringLiteral("getippt"));
    EXPECT_FALSE(keys.LeftOpen) << "Escape closes the dialog";
    // The refusal message is recorded by the keyboard fake itself, because the real form reports
    // it through the same dialog provider while it stays open.
    ASSERT_EQ(keys.Messages.size(), 1u);
    EXPECT_EQ(keys.Messages[0].Text, QStringLiteral("Bitte mindestens den Firmennamen angeben."));
    EXPECT_EQ(FSettings->BieterName1, QStringLiteral("Bau GmbH"));
    EXPECT_EQ(FSettings->BieterName2, QStringLiteral("Frau Roth"));

    // The close button and "Abbrechen" cancel as well.
    const std::function<void(TfrmBieter &)> cancels[] = {
        [](TfrmBieter &form) { form.close(); },
        [](TfrmBieter &form) { form.CancelButton()->click(); },
    };
    // close() acts like the title-bar close button; like Abbrechen it rejects, so the name typed
    // before it is dropped.
    for (const auto &cancel : cancels) {
        TKeyboardDialogs k;
        k.Script = [&](TfrmBieter &form) {
            form.Edit(0)->setText(QStringLiteral("Anders"));
            cancel(form);
        };
        EXPECT_FALSE(TfrmBieter::Execute(*FSettings, QString()));
        EXPECT_FALSE(k.LeftOpen);
        EXPECT_EQ(FSettings->BieterName1, QStringLiteral("Bau GmbH"));
    }
}
