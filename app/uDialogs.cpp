/*
 * Supplies the default dialogs object, which shows real Qt message boxes, file dialogs and the
 * bidder form, and the global pointer that lets another object replace it. Filters arrive in the
 * "|"-separated form and are converted on each call into Qt name filter entries plus their bare
 * descriptions. This lets the entry selected when the dialog closes be mapped back to a 1-based
 * index. The free MessageDlg and ShowMessage pack their arguments into a request and pass it to
 * whichever object Dialogs() returns.
 */
#include "uDialogs.h"

#include "uBieterForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

struct TFilterEntries
{
    QStringList Qt;           // "Description (pat1 pat2)"
    QStringList Descriptions; // as the dialog shows them with details hidden
};

TFilterEntries FilterEntries(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    TFilterEntries entries;
    // Parts are read in pairs, and a trailing description without patterns is dropped;
    // "Texte|*.txt;*.md|Alle|*.*" gives "Texte (*.txt *.md)" and "Alle (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries.Qt << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
        entries.Descriptions << parts[i].simplified();
    }
    return entries;
}

// The dialog reports the selected entry either in full or by its description.
int EntryIndex(const TFilterEntries &entries, const QString &chosen)
{
    for (qsizetype i = 0; i < entries.Qt.size(); ++i)
        if (entries.Qt[i] == chosen || entries.Descriptions[i] == chosen)
            return int(i) + 1;
    // A name that matches no entry falls back to the first entry instead of failing.
    return 1;
}

QMessageBox::StandardButton QtButton(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes: return QMessageBox::Yes;
    case mbNo: return QMessageBox::No;
    case mbOK: return QMessageBox::Ok;
    case mbCancel: return QMessageBox::Cancel;
    }
    // Only reached for a value outside the four named buttons.
    return QMessageBox::NoButton;
}

class TQtDialogs final : public TDialogs
{
public:
    TModalResult MessageDlg(const TMessageRequest &r) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QStringLiteral("Tarvik Editor"));
        // Messages carry file names and error texts: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(r.Text);
        switch (r.Type) {
        case mtWarning: box.setIcon(QMessageBox::Warning); break;
        case mtError: box.setIcon(QMessageBox::Critical); break;
        case mtInformation: box.setIcon(QMessageBox::Information); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
        }
        QMessageBox::StandardButtons buttons;
        for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel})
            if (r.Buttons & b)
                buttons |= QtButton(b);
        // A request with none of the four button bits still gets an OK button.
        if (!buttons)
            buttons = QMessageBox::Ok;
        box.setStandardButtons(buttons);
        // The default is set only when it is among the shown buttons; mbYesNo with default mbOK
        // leaves Qt's own choice.
        if (r.Buttons & r.DefaultButton)
            box.setDefaultButton(QtButton(r.DefaultButton));
        box.exec();
        // Closing the box without a button gives a null clickedButton, so standardButton is
        // NoButton and the result falls to mrCancel.
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        case QMessageBox::Ok: return mrOk;
        default: return mrCancel;
        }
    }

    TFileDialogResult OpenFile(const TOpenDialogRequest &r) override
    {
        const TFilterEntries entries = FilterEntries(r.Filter);
        QFileDialog dlg(QApplication::activeWindow(), r.Title, r.InitialDir);
        // The descriptions already name the patterns.
        dlg.setOption(QFileDialog::HideNameFilterDetails);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters(entries.Qt);
        // An index outside 1 to the entry count leaves the dialog's own preselection.
        if (r.FilterIndex >= 1 && r.FilterIndex <= entries.Qt.size())
            dlg.selectNameFilter(entries.Qt[r.FilterIndex - 1]);
        TFileDialogResult res;
        // A dialog accepted with no selected file is treated like a cancel.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return res;
        res.Accepted = true;
        res.FileName = dlg.selectedFiles().constFirst();
        res.FilterIndex = EntryIndex(entries, dlg.selectedNameFilter());
        return res;
    }

    TFileDialogResult SaveFile(const TSaveDialogRequest &r) override
    {
        const TFilterEntries entries = FilterEntries(r.Filter);
        QFileDialog dlg(QApplication::activeWindow(), r.Title, r.InitialDir);
        dlg.setOption(QFileDialog::HideNameFilterDetails);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // DontConfirmOverwrite is the inverse of OverwritePrompt, so the default request (true)
        // lets Qt ask before replacing a file.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.OverwritePrompt);
        dlg.setNameFilters(entries.Qt);
        if (r.FilterIndex >= 1 && r.FilterIndex <= entries.Qt.size())
            dlg.selectNameFilter(entries.Qt[r.FilterIndex - 1]);
        // Only a non-empty proposed name is preselected.
        if (!r.FileName.isEmpty())
            dlg.selectFile(r.FileName);
        TFileDialogResult res;
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return res;
        res.Accepted = true;
        res.FileName = dlg.selectedFiles().constFirst();
        res.FilterIndex = EntryIndex(entries, dlg.selectedNameFilter());
        return res;
    }

    bool ExecBieter(TfrmBieter &form) override { return form.exec() == QDialog::Accepted; }
};

// The default object lives for the whole program; GDialogs, when set, points to a replacement that
// the caller owns.
TQtDialogs GQtDialogs;
TDialogs *GDialogs = nullptr;

} // namespace

TDialogs &Dialogs() { return GDialogs ? *GDialogs : GQtDialogs; }

void SetDialogs(TDialogs *dialogs) { GDialogs = dialogs; }

TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    TMessageRequest r;
    r.Type = type;
    r.Text = text;
    r.Buttons = buttons;
    r.DefaultButton = defaultButton;
    return Dialogs().MessageDlg(r);
}

void ShowMessage(const QString &text) { MessageDlg(text, mtCustom, mbOKOnly, mbOK); }

// Entries are joined with ";;", the separator QFileDialog expects between name filters.
QString QtFileFilter(const QString &filter) { return FilterEntries(filter).Qt.join(QStringLiteral(";;")); }
