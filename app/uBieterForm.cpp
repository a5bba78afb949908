/*
 * Builds and runs the modal dialog in which the bidder's company data is entered. The constructor
 * places five captioned line edits at fixed positions, with an OK and a cancel button in a row at
 * the bottom. Execute fills the edits from the settings and runs the dialog through the
 * replaceable dialogs object. On confirmation it writes the trimmed texts back and saves the
 * settings. OkClick keeps the dialog open while the first field is blank.
 */
#include "uBieterForm.h"

#include "GaebText.h"
#include "uDialogs.h"
#include "uSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int ClientWidth = 480;
constexpr int ClientHeight = 400;
constexpr int ButtonRowHeight = 52;
} // namespace

TfrmBieter::TfrmBieter(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Bieterangaben"));
    setFixedSize(ClientWidth, ClientHeight);

    static const char16_t *const captions[5] = {
        u"Firma *", u"Zusatz (z. B. Ansprechpartner)", u"Straße und Hausnummer", u"PLZ", u"Ort"};
    for (int i = 0; i < 5; ++i) {
        auto *lbl = new QLabel(QString::fromUtf16(captions[i]), this);
        // Each label and edit pair takes 58 pixels of height below the info line at y 12; row 2,
        // for example, puts its label at 160 and its edit at 180.
        lbl->setGeometry(16, 44 + 58 * i, 440, 20);
        auto *edt = new QLineEdit(this);
        edt->setGeometry(16, 64 + 58 * i, 448, 28);
        FEdits[size_t(i)] = edt;
    }
    // The postal code field (index 3) is narrowed to 120 pixels and keeps its height.
    FEdits[3]->resize(120, FEdits[3]->height());

    auto *buttonRow = new QWidget(this);
    buttonRow->setGeometry(0, ClientHeight - ButtonRowHeight, ClientWidth, ButtonRowHeight);
    btnOk = new QPushButton(QStringLiteral("Übernehmen"), buttonRow);
    btnOk->setGeometry(ClientWidth - 236, 12, 110, 28);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TfrmBieter::OkClick);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), buttonRow);
    btnCancel->setGeometry(ClientWidth - 118, 12, 102, 28);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmBieter::AddInfo(const QString &hint)
{
    lblInfo = new QLabel(hint.isEmpty() ? QStringLiteral("Diese Angaben stehen als Bieter in der Angebotsdatei (DA 84).") : hint,
                         this);
    lblInfo->setTextFormat(Qt::PlainText);
    lblInfo->setGeometry(16, 12, 448, 24);
}

void TfrmBieter::OkClick()
{
    // Only the company name is required, and whitespace alone counts as empty.
    if (Trim(FEdits[0]->text()).isEmpty()) {
        ShowMessage(QStringLiteral("Bitte mindestens den Firmennamen angeben."));
        return;
    }
    accept();
}

bool TfrmBieter::Execute(TAppSettings &ASettings, const QString &AHint)
{
    // Centred on the window in front, like any modal dialog of the program.
    TfrmBieter dlg(QApplication::activeWindow());
    dlg.AddInfo(AHint);
    // The pointers tie each edit index to its settings field, so filling and storing follow the
    // same order.
    QString *const fields[5] = {&ASettings.BieterName1, &ASettings.BieterName2, &ASettings.BieterStrasse,
                                &ASettings.BieterPLZ, &ASettings.BieterOrt};
    for (size_t i = 0; i < 5; ++i)
        dlg.FEdits[i]->setText(*fields[i]);
    // Runs through Dialogs(), so a replaced dialogs object decides the outcome of the already
    // filled form.
    const bool ok = Dialogs().ExecBieter(dlg);
    if (ok) {
        for (size_t i = 0; i < 5; ++i)
            *fields[i] = Trim(dlg.FEdits[i]->text());
        ASettings.Save();
    }
    return ok;
}
