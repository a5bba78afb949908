#pragma once
// The modal dialog for the bidder's company data.
#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class TAppSettings;

class TfrmBieter : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBieter(QWidget *owner = nullptr);

    // Shows the dialog for the settings; on OK stores the five trimmed
    // values and saves the settings (errors of the save pass through).
    // True when the dialog was confirmed. An empty hint shows the default line.
    static bool Execute(TAppSettings &ASettings, const QString &AHint);

    // "Übernehmen": refuses an empty company name, else closes with OK.
    void OkClick();

    // Company name, name addition, street, postal code, town.
    QLineEdit *Edit(int i) const { return FEdits[size_t(i)]; }
    QLabel *InfoLabel() const { return lblInfo; }
    QPushButton *OkButton() const { return btnOk; }
    QPushButton *CancelButton() const { return btnCancel; }

private:
    void AddInfo(const QString &hint);

    std::array<QLineEdit *, 5> FEdits{};
    QLabel *lblInfo = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};
