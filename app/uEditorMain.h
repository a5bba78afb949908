#pragma once
// The editor's main window: one bill of quantities in a grid with a detail
// pane, the footer totals, and the file and structure commands.
#include "GaebModel.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QStyledItemDelegate>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QWidget;
class TFrmEditor;

// The application object. An error that escapes an event handler is shown
// in an error message and the event loop goes on, instead of the error
// unwinding through the toolkit.
class TEditorApplication : public QApplication
{
    Q_OBJECT
public:
    TEditorApplication(int &argc, char **argv);
    bool notify(QObject *Receiver, QEvent *E) override;
};

// The standard report of an error that no command handles itself.
void ShowException(const std::exception &E);

// Number shown with decimal comma and thousands point ("#,##0.00" for
// Decimals 2, "#,##0.000" for 3); halves away from zero, judged on 18
// significant digits.
QString FormatDE(double Value, int Decimals);
// A typed amount rounded half away from zero to three decimals.
double RoundToThousandths(double Value);
// A unit price with two decimals, or three when it has a third.
QString FormatEP(double Value);
// The VAT rate: at most two decimals, no trailing zeros ("0.##").
QString FormatRate(double Value);
// A typed amount: blanks, euro signs and no-break spaces ignored; with a
// comma present, points group thousands.
bool ParseGermanFloat(const QString &S, double &Value);
QString OpenDialogMask();
QString LangtextToPlain(const TRichText &Paras);
bool LangtextHasImage(const TRichText &Paras);

// The grid's cell texts; the window writes them, the view shows them.
class TGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TGridModel(TFrmEditor *AOwner);

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;

    void SetRowCount(int N);
    void SetRow(int Row, const std::array<QString, 6> &Texts, bool Notify);
    void NotifyAll();
    QString Cell(int Col, int Row) const;

    std::array<bool, 6> ColReadOnly{};

private:
    TFrmEditor *Owner;
    std::vector<std::array<QString, 6>> Cells;
};

// Paints every cell through the window's cell painter.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TGridDelegate(TFrmEditor *AOwner);
    void paint(QPainter *P, const QStyleOptionViewItem &Opt, const QModelIndex &Index) const override;
    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Opt, const QModelIndex &Index) const override;
    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override;
    // Takes a cell edit still open in the grid into the document.
    void CommitOpenEditor();

private:
    TFrmEditor *Owner;
    mutable QPointer<QWidget> FEditor;
};

class TFrmEditor : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmEditor(QWidget *AOwner = nullptr);
    ~TFrmEditor() override;

    // Document state. Public like a form's fields, so that tests can drive
    // the window the way a user does and look at what it shows.
    std::unique_ptr<TGaebDoc> Doc;
    std::unique_ptr<TGaebItem> FVorbItem;
    std::vector<TGaebItem *> Rows;
    QString FSourceFile;
    QString FSaveFile;
    bool FModified = false;
    bool FEditMode = false;
    bool FUpdating = false;
    TGaebItem *FCurrent = nullptr;

    QLabel *lblTitle = nullptr;
    QLabel *lblFile = nullptr;
    QLabel *lblDetailHead = nullptr;
    QLabel *lblDetailInfo = nullptr;
    QLabel *lblLangHint = nullptr;
    QLabel *lblNetto = nullptr;
    QLabel *lblUSt = nullptr;
    QLabel *lblBrutto = nullptr;
    QLabel *lblOpen = nullptr;
    QLineEdit *edtUSt = nullptr;
    QLabel *imgLogo = nullptr;
    QTableView *Grid = nullptr;
    TGridModel *GridModel = nullptr;
    TGridDelegate *GridDelegate = nullptr;
    QPlainTextEdit *memoLang = nullptr;
    QCheckBox *chkEdit = nullptr;
    QPushButton *btnAddPos = nullptr;
    QPushButton *btnAddTitle = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    QAction *miEdit = nullptr;
    QTimer *tmrStart = nullptr;

    // Start-up and opening
    void tmrStartTimer();
    void OpenClick();
    bool LoadFile(const QString &FileName);
    void SetDocument(std::unique_ptr<TGaebDoc> ADoc, const QString &FileName);

    // Grid
    void RebuildRows(TGaebItem *ASelect);
    TGaebItem *RowItem(int ARow) const;
    int RowIndex(const TGaebItem *AItem) const;
    void RefreshRow(int ARow);
    void RefreshAllRows();
    bool CanEditCell(int ACol, int ARow) const;
    void GridDrawColumnCell(QPainter *P, int ACol, const QRect &R, int ARow, const QString &Value) const;
    void GridSelectCell(int ACol, int ARow);
    void GridEditingDone(int ACol, int ARow);
    void GridResize();

    // Detail pane, totals, caption
    void ShowDetail(TGaebItem *AItem);
    void memoLangChange();
    void UpdateTotals();
    void SetModified(bool Value);
    void UpdateCaption();
    void edtUStChange();

    // File commands
    bool ConfirmSaveChanges();
    void SaveClick();
    void SaveAsClick();
    bool SaveToFile(const QString &FileName);
    void ExportClick();
    void PdfClick();
    void BieterClick();
    void AboutClick();

    // Structure editing
    void UpdateEditMode();
    void EditModeClick();
    void chkEditChange();
    void AddPosClick();
    void AddTitleClick();
    void DeleteClick();
    void UpClick() { MoveCurrent(-1); }
    void DownClick() { MoveCurrent(+1); }
    void MoveCurrent(int Delta);
    static QString NextOZ(const QString &OZ);
    std::vector<std::unique_ptr<TGaebItem>> &SiblingList(TGaebItem *Item);

protected:
    void closeEvent(QCloseEvent *E) override;
    void dragEnterEvent(QDragEnterEvent *E) override;
    void dragMoveEvent(QDragMoveEvent *E) override;
    void dropEvent(QDropEvent *E) override;
    bool eventFilter(QObject *O, QEvent *E) override;

private:
    void BuildMenu();
    void BuildUI();
    void LoadLogo();
    // The font a cell's text is painted in.
    QFont CellFont(bool Bold, bool Italic) const;
    // Writes the cells of all rows, widens the OZ, Menge, EP and GP columns
    // to their widest texts and gives the Bezeichnung column what is left.
    void FillCells();
    QPushButton *AddToolButton(QWidget *AParent, const QString &Text, int Width, void (TFrmEditor::*Handler)());
    std::array<QString, 6> RowTexts(const TGaebItem &Item, bool DocHasPrices) const;
    int CountWithoutEP() const;
    // Takes a typed EP or quantity into Field unless a total that the GAEB
    // files write would no longer be a finite number; then nothing changes,
    // as with a negative price.
    bool TakeAmount(TGaebItem &It, double &Field, bool &Has, double V);
    void SwitchEditModeOn();
    void PlaceOpenHint();
};
