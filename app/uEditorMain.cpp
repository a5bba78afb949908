/*
 * Implements the editor's main window, its application object and the German number formatting it
 * shows. A loaded document is flattened into Rows: an optional notes pseudo-row comes first, then
 * every item depth-first. TGridModel holds these rows as six text cells each, and TGridDelegate
 * paints them through the window. An edited cell comes back through GridEditingDone, which parses
 * the text into the item and refills all cells and totals. FCurrent is the item shown in the
 * detail pane, and FUpdating keeps the change handlers quiet while the window itself writes into
 * the grid or memo. Save, export and PDF commands first commit any open cell editor, so what is
 * written matches the grid.
 */
#include "uEditorMain.h"

#include "GaebError.h"
#include "GaebPdf.h"
#include "GaebReader.h"
#include "GaebRtf.h"
#include "GaebText.h"
#include "GaebWriter.h"
#include "uBieterForm.h"
#include "uDialogs.h"
#include "uSettings.h"
#include "uUIHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

const QString AppTitle = u"Tarvik Editor"_s;

// The colour constants are written as 0xAARRGGBB, the order fromRgba reads.
QColor Argb(quint32 V)
{
    return QColor::fromRgba(V);
}

QString ErrorText(const std::exception &E)
{
    return QString::fromUtf8(E.what());
}

// Everything after the last "/".
QString FileNamePart(const QString &Path)
{
    // Without a "/", lastIndexOf gives -1 and the whole path is returned.
    return Path.mid(Path.lastIndexOf(u'/') + 1);
}

// Everything up to and including the last "/".
QString FolderPart(const QString &Path)
{
    // Without a "/", the result is empty.
    return Path.left(Path.lastIndexOf(u'/') + 1);
}

QString BaseName(const QString &Path)
{
    const QString N = FileNamePart(Path);
    // Only the final extension is split off, so "a.b.x83" gives "a.b"; a name without a dot comes
    // back whole.
    const qsizetype Dot = N.lastIndexOf(u'.');
    return Dot < 0 ? N : N.left(Dot);
}

bool HasExtension(const QString &Path)
{
    // Only the part after the last slash is checked, so a dot in a folder name is not taken for an
    // extension.
    return FileNamePart(Path).contains(u'.');
}

// Appends Ext to a chosen name without extension. The save dialog asked
// about replacing only the name it saw, so a file that the completed name
// meets is asked about here (No preselected); false when the user keeps it.
bool CompleteFileName(QString &FileName, const QString &Ext)
{
    if (HasExtension(FileName))
        return true;
    FileName += Ext;
    // A completed name that does not exist yet is taken without asking; otherwise only an explicit
    // Yes lets the caller overwrite.
    return !QFileInfo::exists(FileName)
           || MessageDlg(u"Die Datei „"_s + FileNamePart(FileName) + u"“ ist bereits vorhanden. Ersetzen?"_s, mtWarning,
                         mbYesNo, mbNo)
                  == mrYes;
}

// Runs a step that writes the settings file and returns the step's result.
// A failure is reported as an error under the program's own first line, and
// the step counts as not done.
template <class TStep> bool WritingSettings(TStep &&Step)
{
    try {
        return Step();
    } catch (const EFileError &E) {
        MessageDlg(u"Die Einstellungen konnten nicht gespeichert werden:\n\n"_s + E.Message(), mtError, mbOKOnly, mbOK);
        return false;
    }
}

void ApplyBidderData(TGaebDoc &Doc)
{
    const TAppSettings &S = Settings();
    // The document's bidder fields are overwritten from the settings, so a written file carries
    // the values as they are now.
    Doc.BieterName1 = S.BieterName1;
    Doc.BieterName2 = S.BieterName2;
    Doc.BieterStrasse = S.BieterStrasse;
    Doc.BieterPLZ = S.BieterPLZ;
    Doc.BieterOrt = S.BieterOrt;
}

// Parents come before their children, in list order; this is the row order of the grid and the
// order RowIndex searches.
void AddRowsRecursive(const std::vector<std::unique_ptr<TGaebItem>> &List, std::vector<TGaebItem *> &Rows)
{
    for (const auto &It : List) {
        Rows.push_back(It.get());
        AddRowsRecursive(It->Children, Rows);
    }
}

// Builds a plain-text label with a fixed pixel font size and text colour, so file names and
// document texts are never read as markup.
QLabel *AddLabel(QWidget *Parent, const QString &Text, int Size, bool Bold, quint32 Color)
{
    auto *L = new QLabel(Parent);
    L->setTextFormat(Qt::PlainText);
    L->setWordWrap(false);
    QFont F = L->font();
    F.setPixelSize(Size);
    F.setBold(Bold);
    L->setFont(F);
    QPalette Pal = L->palette();
    Pal.setColor(QPalette::WindowText, Argb(Color));
    L->setPalette(Pal);
    L->setText(Text);
    return L;
}

QFrame *AddPanel(QWidget *Parent, int Height, quint32 Color)
{
    auto *P = new QFrame(Parent);
    P->setFrameShape(QFrame::NoFrame);
    P->setAutoFillBackground(true);
    QPalette Pal = P->palette();
    Pal.setColor(QPalette::Window, Argb(Color));
    P->setPalette(Pal);
    // A height of 0 or less leaves the height to the layout; the detail pane uses this.
    if (Height > 0)
        P->setFixedHeight(Height);
    return P;
}

// The local files among dragged URLs, in their order.
QStringList DroppedFiles(const QMimeData *M)
{
    QStringList R;
    // URLs that are not local files are skipped, so a drag carrying only those is refused
    // everywhere.
    if (M && M->hasUrls())
        for (const QUrl &U : M->urls())
            if (U.isLocalFile())
                R << U.toLocalFile();
    return R;
}

bool HasDroppedFiles(const QMimeData *M)
{
    return !DroppedFiles(M).isEmpty();
}

// The column order is order number, short text, quantity, unit, unit price and total; index 5 is
// never editable.
const char *const ColHeaders[6] = {"OZ", "Bezeichnung", "Menge", "ME", "EP [€]", "GP [€]"};
const int ColWidths[6] = {96, 520, 100, 64, 110, 120};
// Columns whose texts are never cut: OZ, Menge, EP, GP.
const int FittedCols[] = {0, 2, 4, 5};
// Beyond the text, a cell needs the painter's margins of 6 on either side,
// the grid line, and a little room for the rounding of glyph positions.
const int CellPadding = 6 + 6 + 1 + 2;

// Text widths in one font, summed from the advances of single characters
// kept in a table: fitting the columns to every cell of a large LV costs a
// look-up per character instead of a text layout per cell.
class TTextWidths
{
public:
    // An Ascii entry of -1 marks a character that has not been measured yet.
    explicit TTextWidths(const QFont &F) : FM(F) { Ascii.fill(-1); }

    qreal Of(const QString &S)
    {
        qreal W = 0;
        for (const QChar C : S) {
            const char16_t U = C.unicode();
            // Characters below 128 use the array; all others go to the hash. Each character is
            // measured once for each TTextWidths object.
            if (U < Ascii.size()) {
                qreal &A = Ascii[U];
                if (A < 0)
                    A = FM.horizontalAdvance(C);
                // Summing single-character advances ignores kerning, so the sum can differ
                // slightly from the laid-out text's width.
                W += A;
            } else {
                auto It = Other.constFind(U);
                if (It == Other.cend())
                    It = Other.insert(U, FM.horizontalAdvance(C));
                W += *It;
            }
        }
        return W;
    }

private:
    QFontMetricsF FM;
    std::array<qreal, 128> Ascii;
    QHash<char16_t, qreal> Other;
};

} // namespace

// ---------------------------------------------------------------------------
// Application

TEditorApplication::TEditorApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TEditorApplication::notify(QObject *Receiver, QEvent *E)
{
    try {
        // An exception that leaves an event handler is reported here, and the event counts as not
        // handled.
        return QApplication::notify(Receiver, E);
    } catch (const std::exception &Ex) {
        ShowException(Ex);
    }
    return false;
}

void ShowException(const std::exception &E)
{
    MessageDlg(ErrorText(E), mtError, mbOKOnly, mbOK);
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// The significant digits of a number in scientific form ("d.ddde+x"), and
// its decimal exponent; read within Text, which needs no terminator.
int SplitScientific(std::string_view Text, std::string &Digits)
{
    // For "1.2345e+03", Digits becomes "12345" and 3 is returned; callers pass absolute values, so
    // the mantissa has no sign.
    const size_t E = Text.find('e');
    Digits.clear();
    for (char C : Text.substr(0, E))
        if (C >= '0' && C <= '9')
            Digits += C;
    std::string_view ExpText = Text.substr(E + 1);
    // from_chars accepts a leading minus but not a plus, so "+03" is cut to "03" while "-05" reads
    // directly.
    if (!ExpText.empty() && ExpText.front() == '+')
        ExpText.remove_prefix(1);
    int Exp = 0;
    // A failed parse leaves Exp at 0.
    std::from_chars(ExpText.data(), ExpText.data() + ExpText.size(), Exp);
    return Exp;
}

// The first Keep digits (0 <= Keep < size), rounded half up on the next one;
// a carry out of the first digit makes the result one digit longer.
std::string RoundDigits(std::string_view Digits, int Keep)
{
    std::string Kept(Digits.substr(0, size_t(Keep)));
    // Only the first dropped digit decides. For "99951" with Keep 3, the '5' rounds up, the 9s
    // become 0s and a '1' is put in front, giving "1000". With Keep 0 the result is "" or "1".
    if (Digits[size_t(Keep)] >= '5') {
        int I = int(Kept.size()) - 1;
        while (I >= 0 && Kept[size_t(I)] == '9')
            Kept[size_t(I--)] = '0';
        if (I >= 0)
            ++Kept[size_t(I)];
        else
            Kept.insert(Kept.begin(), '1');
    }
    return Kept;
}

} // namespace

QString FormatDE(double Value, int Decimals)
{
    // NaN and infinity are shown in Qt's own spelling, without German grouping.
    if (!std::isfinite(Value))
        return QString::number(Value);
    // 18 significant digits of the value, then decimal rounding on those.
    char Buf[64];
    // %.17e gives one digit before the point and 17 after, so 1234.5 becomes
    // "1.23450000000000000e+03".
    const int Len = std::snprintf(Buf, sizeof Buf, "%.17e", std::fabs(Value));
    std::string D;
    const int Exp = SplitScientific(std::string_view(Buf, size_t(Len)), D);
    // For 1234.5 with 2 decimals, Exp 3 gives 4 integer digits and Keep 6, so Kept is "123450" and
    // the result is "1.234,50".
    const int IntDigits = Exp + 1;          // digits before the decimal point
    const int Keep = IntDigits + Decimals;  // digits kept of D
    std::string Kept;
    // Keep below 0 means the value is under 10^-(Decimals+1) and shows as zero. Keep 0 still
    // rounds on the first digit, so 0.006 with 2 decimals gives Kept "1", which is 0,01.
    if (Keep < 0) {
        Kept.clear();
    } else if (Keep >= int(D.size())) {
        // When more places are asked for than the 18 digits hold, zeros are padded on and nothing
        // is rounded.
        Kept = D + std::string(size_t(Keep - int(D.size())), '0');
    } else {
        Kept = RoundDigits(D, Keep);
    }
    // Kept now holds the value times 10^Decimals as a whole number.
    if (int(Kept.size()) < Decimals + 1)
        Kept.insert(0, size_t(Decimals + 1 - int(Kept.size())), '0');
    // Kept was padded with leading zeros to at least Decimals+1 digits, so the integer part is
    // never empty; "1" with 2 decimals becomes "001", split into "0" and "01".
    const std::string IntPart = Kept.substr(0, Kept.size() - size_t(Decimals));
    const std::string Frac = Kept.substr(Kept.size() - size_t(Decimals));
    size_t First = IntPart.find_first_not_of('0');
    // Leading zeros are dropped, and all zeros leave "0".
    std::string Int = First == std::string::npos ? "0" : IntPart.substr(First);
    QString R;
    R.reserve(int(Int.size() + Int.size() / 3 + Frac.size() + 2));
    // A negative value that rounds to zero shows without a minus; -0.004 with 2 decimals gives
    // "0,00".
    const bool Zero = Int == "0" && Frac.find_first_not_of('0') == std::string::npos;
    if (Value < 0 && !Zero)
        R += u'-';
    for (size_t I = 0; I < Int.size(); ++I) {
        // A dot goes before each group of three digits counted from the right, so "1234567" gives
        // "1.234.567".
        if (I > 0 && (Int.size() - I) % 3 == 0)
            R += u'.';
        R += QLatin1Char(Int[I]);
    }
    if (Decimals > 0) {
        R += u',';
        R += QLatin1StringView(Frac.data(), qsizetype(Frac.size()));
    }
    return R;
}

double RoundToThousandths(double Value)
{
    // The shortest decimal form is the number as typed (or as a file gave
    // it); its digits are rounded, not the binary value's, so 1,0005 gives
    // 1,001 although its double lies just below.
    char Buf[40];
    // With no precision given, scientific to_chars writes the shortest digits that read back to
    // the same double.
    const auto Res = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(Value), std::chars_format::scientific);
    std::string Digits;
    const int Exp = SplitScientific(std::string_view(Buf, size_t(Res.ptr - Buf)), Digits);
    // For 1.0005, the text "1.0005e+00" gives Exp 0 and Keep 4. The fifth digit '5' rounds "1000"
    // up to "1001", which is read back as 1001e-3 = 1.001.
    const int Keep = Exp + 1 + 3; // digits up to the third decimal
    // A value with three decimals or fewer is returned unchanged.
    if (Keep >= int(Digits.size()))
        return Value;
    // Values below 0.0001 round to zero.
    if (Keep < 0)
        return 0;
    std::string Kept = RoundDigits(Digits, Keep);
    // With Keep 0 and a first digit below 5, as for 0.0003, nothing is kept and the result is 0.
    if (Kept.empty())
        return 0;
    // The kept digits are the value in thousandths as a whole number, so "e-3" scales them back.
    Kept += "e-3";
    double R = 0;
    std::from_chars(Kept.data(), Kept.data() + Kept.size(), R);
    return Value < 0 ? -R : R;
}

QString FormatEP(double Value)
{
    // The number of decimals depends on the value itself through PriceDecimals.
    return FormatDE(Value, PriceDecimals(Value));
}

QString FormatRate(double Value)
{
    QString S = FormatDE(Value, 2);
    // A rate keeps only the decimals it needs: "19,00" gives "19", "7,50" gives "7,5", and "7,25"
    // stays as it is.
    if (S.endsWith(u"00"_s))
        S.chop(3);
    else if (S.endsWith(u'0'))
        S.chop(1);
    return S;
}

bool ParseGermanFloat(const QString &S, double &Value)
{
    Value = 0;
    QString T = Trim(S);
    QString U;
    U.reserve(T.size());
    // Spaces, the euro sign and no-break spaces are removed wherever they stand, so "1 234,50 €"
    // becomes "1234,50".
    for (QChar C : T)
        if (C != u' ' && C != QChar(0x20AC) && C != QChar(0x00A0))
            U += C;
    if (U.isEmpty())
        return false;
    // When a comma is present, dots are thousands separators and the comma is the decimal point,
    // so "1.234,5" reads as 1234.5. Without a comma the text is read unchanged, so "1.5" means
    // 1.5.
    if (U.contains(u',')) {
        U.remove(u'.');
        U.replace(u',', u'.');
    }
    return ParseNumInv(U, Value);
}

QString OpenDialogMask()
{
    // Each of the four letters is combined with the numbers 81 to 86, giving 24 patterns such as
    // "*.x83", followed by the XML and .gaeb patterns.
    QStringList Parts;
    for (const char *Letter : {"p", "x", "d", "b"})
        for (int N = 81; N <= 86; ++N)
            Parts << u"*."_s + QLatin1StringView(Letter) + QString::number(N);
    return Parts.join(u';') + u";*.xml;*.gaeb"_s;
}

QString LangtextToPlain(const TRichText &Paras)
{
    QString R;
    bool First = true;
    for (const TRichPara &P : Paras) {
        // Paragraphs are joined by single newlines. An image paragraph becomes a placeholder line,
        // and tabs become four spaces.
        if (!First)
            R += u'\n';
        First = false;
        if (P.IsImage())
            R += u"[Bild]"_s;
        else {
            QString T = P.PlainText();
            T.replace(u'\t', u"    "_s);
            R += T;
        }
    }
    return R;
}

bool LangtextHasImage(const TRichText &Paras)
{
    for (const TRichPara &P : Paras)
        if (P.IsImage())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Grid model and painter

TGridModel::TGridModel(TFrmEditor *AOwner) : QAbstractTableModel(AOwner), Owner(AOwner)
{
    // Total price is computed, never typed. CanEditCell never allows column 5, so GridSelectCell
    // keeps the column read-only as well.
    ColReadOnly[5] = true;
}

int TGridModel::rowCount(const QModelIndex &Parent) const
{
    // The table is flat, so only the invisible root has rows.
    return Parent.isValid() ? 0 : int(Cells.size());
}

int TGridModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : 6;
}

QVariant TGridModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(Cells.size()))
        return {};
    if (Role == Qt::DisplayRole || Role == Qt::EditRole)
        return Cells[size_t(Index.row())][size_t(Index.column())];
    return {};
}

QVariant TGridModel::headerData(int Section, Qt::Orientation O, int Role) const
{
    if (O == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 6)
        return QString::fromUtf8(ColHeaders[Section]);
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags F = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // ColReadOnly was set for the cell that last became current, so the flags asked for when an
    // editor opens there fit that cell's row.
    if (!ColReadOnly[size_t(Index.column())])
        F |= Qt::ItemIsEditable;
    return F;
}

bool TGridModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    if (Role != Qt::EditRole || !Index.isValid() || Index.row() >= int(Cells.size()))
        return false;
    // The text is stored first, so GridEditingDone can read it back through Cell; the owner then
    // parses it into the item and refills every row.
    Cells[size_t(Index.row())][size_t(Index.column())] = Value.toString();
    Owner->GridEditingDone(Index.column(), Index.row());
    return true;
}

void TGridModel::SetRowCount(int N)
{
    beginResetModel();
    // A reset replaces all rows with empty cells, and the view loses its current index, which
    // RebuildRows sets again afterwards.
    Cells.assign(size_t(N), {});
    endResetModel();
}

void TGridModel::SetRow(int Row, const std::array<QString, 6> &Texts, bool Notify)
{
    Cells[size_t(Row)] = Texts;
    // FillCells sets rows without notice and then calls NotifyAll, so one signal covers the whole
    // table.
    if (Notify)
        emit dataChanged(index(Row, 0), index(Row, 5));
}

void TGridModel::NotifyAll()
{
    if (!Cells.empty())
        emit dataChanged(index(0, 0), index(int(Cells.size()) - 1, 5));
}

QString TGridModel::Cell(int Col, int Row) const
{
    // Coordinates out of range give an empty string instead of failing.
    if (Row < 0 || Row >= int(Cells.size()) || Col < 0 || Col > 5)
        return {};
    return Cells[size_t(Row)][size_t(Col)];
}

TGridDelegate::TGridDelegate(TFrmEditor *AOwner) : QStyledItemDelegate(AOwner), Owner(AOwner) {}

void TGridDelegate::paint(QPainter *P, const QStyleOptionViewItem &Opt, const QModelIndex &Index) const
{
    // All painting is done by the window, which picks colours and fonts from the row's item.
    Owner->GridDrawColumnCell(P, Index.column(), Opt.rect, Index.row(), Index.data(Qt::DisplayRole).toString());
}

QWidget *TGridDelegate::createEditor(QWidget *Parent, const QStyleOptionViewItem &Opt,
                                    const QModelIndex &Index) const
{
    QWidget *Ed = QStyledItemDelegate::createEditor(Parent, Opt, Index);
    // The open editor is remembered so CommitOpenEditor can write it back before a command changes
    // the document.
    FEditor = Ed;
    return Ed;
}

void TGridDelegate::destroyEditor(QWidget *Editor, const QModelIndex &Index) const
{
    // Only the remembered editor is forgotten; destroying any other editor leaves it set.
    if (FEditor == Editor)
        FEditor = nullptr;
    QStyledItemDelegate::destroyEditor(Editor, Index);
}

void TGridDelegate::CommitOpenEditor()
{
    if (QWidget *Ed = FEditor.data()) {
        // Cleared before the signals, so a second call does nothing. commitData goes through
        // setData and so runs GridEditingDone.
        FEditor = nullptr;
        emit commitData(Ed);
        emit closeEditor(Ed, QAbstractItemDelegate::NoHint);
    }
}

// ---------------------------------------------------------------------------
// Window construction

TFrmEditor::TFrmEditor(QWidget *AOwner) : QMainWindow(AOwner)
{
    setWindowTitle(AppTitle);
    resize(1220, 820);
    if (const QScreen *Scr = screen()) {
        const QRect A = Scr->availableGeometry();
        // Centres the 1220 by 820 window on the available area of its screen.
        move(A.center() - QPoint(1220 / 2, 820 / 2));
    }
    setAutoFillBackground(true);
    QPalette Pal = palette();
    Pal.setColor(QPalette::Window, Argb(0xFFF7F7F7));
    setPalette(Pal);
    setAcceptDrops(true);

    BuildMenu();
    BuildUI();
    // UpdateEditMode needs the buttons and the menu item built above; FEditMode's starting value
    // decides which of them show.
    UpdateEditMode();

    tmrStart = new QTimer(this);
    tmrStart->setInterval(300);
    tmrStart->setSingleShot(true);
    connect(tmrStart, &QTimer::timeout, this, &TFrmEditor::tmrStartTimer);
    // The timer fires once, 300 ms after it starts, from inside the event loop, which main starts
    // after showing the window.
    tmrStart->start();
}

TFrmEditor::~TFrmEditor()
{
    // The controls die after this body; their last signals (focus loss,
    // selection reset) must not reach a half-destroyed window.
    edtUSt->disconnect(this);
    memoLang->disconnect(this);
    chkEdit->disconnect(this);
    Grid->selectionModel()->disconnect(this);
    // Rows and FCurrent point into Doc and FVorbItem, so they are emptied before those are freed.
    Rows.clear();
    FCurrent = nullptr;
    FVorbItem.reset();
    Doc.reset();
}

void TFrmEditor::BuildMenu()
{
    QMenuBar *Bar = menuBar();
    // Adds an action. The text "-" gives a separator, a letter gives a Ctrl+letter shortcut, and
    // the handler is called through a member pointer.
    auto AddMenuItem = [this](QMenu *Parent, const QString &Text, const char *Letter,
                              void (TFrmEditor::*Handler)()) -> QAction * {
        if (Text == u"-"_s)
            return Parent->addSeparator();
        QAction *A = Parent->addAction(Text);
        // NoRole keeps Qt from moving an item into the application menu on platforms that have
        // one.
        A->setMenuRole(QAction::NoRole);
        if (Letter)
            A->setShortcut(QKeySequence(u"Ctrl+"_s + QLatin1StringView(Letter)));
        if (Handler)
            connect(A, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
        return A;
    };
    QMenu *Datei = Bar->addMenu(u"Datei"_s);
    AddMenuItem(Datei, u"Öffnen …"_s, "O", &TFrmEditor::OpenClick);
    AddMenuItem(Datei, u"Speichern"_s, "S", &TFrmEditor::SaveClick);
    AddMenuItem(Datei, u"Speichern unter …"_s, nullptr, &TFrmEditor::SaveAsClick);
    AddMenuItem(Datei, u"-"_s, nullptr, nullptr);
    AddMenuItem(Datei, u"Angebot exportieren (DA 84) …"_s, "E", &TFrmEditor::ExportClick);
    AddMenuItem(Datei, u"PDF erstellen …"_s, "P", &TFrmEditor::PdfClick);

    QMenu *Bearb = Bar->addMenu(u"Bearbeiten"_s);
    miEdit = AddMenuItem(Bearb, u"Bearbeitungsmodus"_s, "B", &TFrmEditor::EditModeClick);
    // The check mark follows FEditMode only (UpdateEditMode sets it again
    // after Qt's own toggle).
    miEdit->setCheckable(true);
    AddMenuItem(Bearb, u"-"_s, nullptr, nullptr);
    AddMenuItem(Bearb, u"Neue Position"_s, nullptr, &TFrmEditor::AddPosClick);
    AddMenuItem(Bearb, u"Neuer Titel"_s, nullptr, &TFrmEditor::AddTitleClick);
    AddMenuItem(Bearb, u"Löschen"_s, nullptr, &TFrmEditor::DeleteClick);
    AddMenuItem(Bearb, u"Nach oben"_s, nullptr, &TFrmEditor::UpClick);
    AddMenuItem(Bearb, u"Nach unten"_s, nullptr, &TFrmEditor::DownClick);

    QMenu *Angebot = Bar->addMenu(u"Angebot"_s);
    AddMenuItem(Angebot, u"Bieterangaben …"_s, nullptr, &TFrmEditor::BieterClick);
    AddMenuItem(Angebot, u"Angebot exportieren (DA 84) …"_s, nullptr, &TFrmEditor::ExportClick);

    QMenu *Hilfe = Bar->addMenu(u"Hilfe"_s);
    AddMenuItem(Hilfe, u"Über Tarvik Editor …"_s, nullptr, &TFrmEditor::AboutClick);
}

QPushButton *TFrmEditor::AddToolButton(QWidget *AParent, const QString &Text, int Width,
                                       void (TFrmEditor::*Handler)())
{
    auto *B = new QPushButton(Text, AParent);
    B->setFixedWidth(Width);
    B->setFixedHeight(30);
    // Tool buttons take no focus, so clicking one leaves the keyboard focus where it was.
    B->setFocusPolicy(Qt::NoFocus);
    // The parent must already have a layout; the button is added to its end.
    AParent->layout()->addWidget(B);
    connect(B, &QPushButton::clicked, this, [this, Handler] { (this->*Handler)(); });
    return B;
}

void TFrmEditor::BuildUI()
{
    auto *Central = new QWidget(this);
    auto *Col = new QVBoxLayout(Central);
    Col->setContentsMargins(0, 0, 0, 0);
    Col->setSpacing(0);
    setCentralWidget(Central);

    // Header
    QFrame *Header = AddPanel(Central, 66, 0xFFFFFFFF);
    Col->addWidget(Header);
    // The header's children are placed by fixed geometry rather than a layout; only lblFile is
    // resized later, in eventFilter.
    imgLogo = new QLabel(Header);
    imgLogo->setGeometry(12, 6, 104, 54);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
    LoadLogo();
    lblTitle = AddLabel(Header, AppTitle, 19, true, 0xFF8C8F8B);
    lblTitle->setGeometry(132, 8, 420, 28);
    lblFile = AddLabel(Header, u"Keine Datei geöffnet"_s, 12, false, 0xFF6B6B6B);
    lblFile->setGeometry(132, 36, 640, 20);
    // The file line runs to the header's right edge, however wide the window.
    Header->installEventFilter(this);

    // Accent bar
    Col->addWidget(AddPanel(Central, 3, 0xFF529F35));

    // Toolbar
    QFrame *Tool = AddPanel(Central, 46, 0xFFF7F7F7);
    Col->addWidget(Tool);
    auto *Row = new QHBoxLayout(Tool);
    Row->setContentsMargins(8, 0, 0, 0);
    Row->setSpacing(8);
    AddToolButton(Tool, u"Öffnen …"_s, 96, &TFrmEditor::OpenClick);
    AddToolButton(Tool, u"Speichern"_s, 96, &TFrmEditor::SaveClick);
    AddToolButton(Tool, u"PDF …"_s, 70, &TFrmEditor::PdfClick);
    AddToolButton(Tool, u"Bieterangaben …"_s, 128, &TFrmEditor::BieterClick);
    QPushButton *Export = AddToolButton(Tool, u"Angebot exportieren (DA 84) …"_s, 220, &TFrmEditor::ExportClick);
    QFont BF = Export->font();
    BF.setBold(true);
    Export->setFont(BF);
    // The widths suit the original platform's font; where the desktop's
    // font is wider, the bold caption must still fit.
    Export->setFixedWidth(std::max(220, QFontMetrics(BF).horizontalAdvance(Export->text()) + 24));
    QFrame *Sep = AddPanel(Tool, 26, 0xFFC0C0C0);
    Sep->setFixedWidth(1);
    Row->addSpacing(2);
    Row->addWidget(Sep);
    Row->addSpacing(2);
    chkEdit = new QCheckBox(u"Bearbeitungsmodus"_s, Tool);
    chkEdit->setFixedWidth(160);
    chkEdit->setFocusPolicy(Qt::NoFocus);
    Row->addWidget(chkEdit);
    // Both the check box and the menu item change FEditMode. chkEditChange returns when the box
    // already matches, so UpdateEditMode setting the box causes no loop.
    connect(chkEdit, &QCheckBox::toggled, this, [this] { chkEditChange(); });
    btnAddPos = AddToolButton(Tool, u"+ Position"_s, 92, &TFrmEditor::AddPosClick);
    btnAddTitle = AddToolButton(Tool, u"+ Titel"_s, 76, &TFrmEditor::AddTitleClick);
    btnDelete = AddToolButton(Tool, u"Löschen"_s, 80, &TFrmEditor::DeleteClick);
    btnUp = AddToolButton(Tool, u"▲"_s, 40, &TFrmEditor::UpClick);
    btnDown = AddToolButton(Tool, u"▼"_s, 40, &TFrmEditor::DownClick);
    Row->addStretch(1);

    // Main area: grid above a splitter, detail pane below.
    auto *Split = new QSplitter(Qt::Vertical, Central);
    Split->setHandleWidth(6);
    Split->setChildrenCollapsible(false);

    auto *GridBox = new QWidget(Split);
    auto *GridLay = new QVBoxLayout(GridBox);
    GridLay->setContentsMargins(8, 6, 8, 2);
    Grid = new QTableView(GridBox);
    GridLay->addWidget(Grid);
    GridModel = new TGridModel(this);
    Grid->setModel(GridModel);
    GridDelegate = new TGridDelegate(this);
    Grid->setItemDelegate(GridDelegate);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key press starts editing in the current cell; whether an editor opens depends on the
    // flags from ColReadOnly.
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
    Grid->setTabKeyNavigation(true);
    Grid->setShowGrid(true);
    Grid->setAlternatingRowColors(false);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->verticalHeader()->setDefaultSectionSize(26);
    Grid->horizontalHeader()->setSectionsMovable(false);
    Grid->horizontalHeader()->setSectionsClickable(false);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int C = 0; C < 6; ++C)
        Grid->setColumnWidth(C, ColWidths[C]);
    // The filter keeps the short-text column filling the width and the open hint centred whenever
    // the grid is resized.
    Grid->installEventFilter(this);
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &Cur) {
                // A new current cell updates that column's editability and, for a new row, the
                // detail pane; the invalid index after a model reset is ignored.
                if (Cur.isValid())
                    GridSelectCell(Cur.column(), Cur.row());
            });

    QFrame *Detail = AddPanel(Split, 0, 0xFFFFFFFF);
    Detail->setMinimumHeight(80);
    auto *DLay = new QVBoxLayout(Detail);
    DLay->setContentsMargins(12, 8, 12, 8);
    DLay->setSpacing(0);
    lblDetailHead = AddLabel(Detail, QString(), 14, true, 0xFF000000);
    lblDetailHead->setFixedHeight(22);
    lblDetailHead->setMinimumWidth(1);
    DLay->addWidget(lblDetailHead);
    lblDetailInfo = AddLabel(Detail, QString(), 12, false, 0xFF6B6B6B);
    lblDetailInfo->setFixedHeight(20);
    lblDetailInfo->setMinimumWidth(1);
    DLay->addWidget(lblDetailInfo);
    DLay->addSpacing(4);
    memoLang = new QPlainTextEdit(Detail);
    memoLang->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoLang->setReadOnly(true);
    DLay->addWidget(memoLang, 1);
    // Every text change reaches memoLangChange, including those ShowDetail makes, which FUpdating
    // filters out.
    connect(memoLang, &QPlainTextEdit::textChanged, this, [this] { memoLangChange(); });
    // Dropped files open a document wherever they land, never become text.
    memoLang->viewport()->installEventFilter(this);
    lblLangHint = AddLabel(Detail,
                           u"Hinweis: Beim Ändern des Langtexts gehen Bilder und Formatierungen dieser Position verloren."_s,
                           11, false, 0xFFFF8C00);
    lblLangHint->setFixedHeight(18);
    lblLangHint->hide();
    DLay->addWidget(lblLangHint);

    Split->addWidget(GridBox);
    Split->addWidget(Detail);
    Split->setStretchFactor(0, 1);
    Split->setStretchFactor(1, 0);
    // The grid gets the window height less header, bar, toolbar, footer, detail pane and splitter
    // handle: 820-66-3-46-44-230-6 = 425 pixels.
    Split->setSizes({820 - 66 - 3 - 46 - 44 - 230 - 6, 230});
    Col->addWidget(Split, 1);

    // Footer
    QFrame *Footer = AddPanel(Central, 44, 0xFFFFFFFF);
    Col->addWidget(Footer);
    auto *FRow = new QHBoxLayout(Footer);
    FRow->setContentsMargins(16, 0, 16, 0);
    FRow->setSpacing(0);
    lblNetto = AddLabel(Footer, QString(), 14, true, 0xFF000000);
    lblNetto->setFixedWidth(250);
    FRow->addWidget(lblNetto);
    QLabel *Zzgl = AddLabel(Footer, u"zzgl. USt"_s, 13, false, 0xFF6B6B6B);
    Zzgl->setFixedWidth(64);
    FRow->addWidget(Zzgl);
    edtUSt = new QLineEdit(Footer);
    edtUSt->setFixedWidth(48);
    edtUSt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The rate box starts from the saved rate, so 19 shows as "19".
    edtUSt->setText(FormatRate(Settings().UStSatz));
    edtUSt->installEventFilter(this);
    FRow->addSpacing(2);
    FRow->addWidget(edtUSt);
    FRow->addSpacing(2);
    // Only a text the user changed counts, as with a change event.
    connect(edtUSt, &QLineEdit::editingFinished, this, [this] {
        if (!edtUSt->isModified())
            return;
        // The flag is reset first, so a second editingFinished for the same text, such as Return
        // followed by focus loss, does nothing.
        edtUSt->setModified(false);
        edtUStChange();
    });
    lblUSt = AddLabel(Footer, QString(), 13, false, 0xFF6B6B6B);
    lblUSt->setFixedWidth(170);
    FRow->addSpacing(4);
    FRow->addWidget(lblUSt);
    lblBrutto = AddLabel(Footer, QString(), 14, true, 0xFF000000);
    lblBrutto->setFixedWidth(260);
    FRow->addWidget(lblBrutto);
    QLabel *Credit = AddLabel(Footer, u"Kelmor Software · www.kelmor.example"_s, 11, false,
                              0xFF8C8F8B);
    Credit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Gives way first when the window is narrow, so the footer never widens it.
    Credit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FRow->addWidget(Credit, 1);

    // Hint over the empty grid
    lblOpen = AddLabel(Grid, u"Bitte eine GAEB-Datei öffnen (Datei → Öffnen) oder in dieses Fenster ziehen."_s, 15,
                       false, 0xFF6B6B6B);
    lblOpen->setAlignment(Qt::AlignCenter);
    lblOpen->resize(700, 40);
    // The hint is a child of the grid and lets mouse events through, so clicks and drops reach the
    // grid beneath it.
    lblOpen->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the hint now; eventFilter centres it again after each grid resize.
    PlaceOpenHint();
}

void TFrmEditor::LoadLogo()
{
    // ":/" reads from Qt's resource system, and a missing resource gives a null pixmap.
    QPixmap Pic(u":/logo.png"_s);
    if (Pic.isNull())
        return; // no logo; the header stays without a picture
    // Scaled to the label's size times the device pixel ratio, keeping the aspect ratio.
    imgLogo->setPixmap(Pic.scaled(imgLogo->size() * imgLogo->devicePixelRatioF(), Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation));
}

void TFrmEditor::PlaceOpenHint()
{
    if (lblOpen && Grid)
        lblOpen->move((Grid->width() - lblOpen->width()) / 2, (Grid->height() - lblOpen->height()) / 2);
}

bool TFrmEditor::eventFilter(QObject *O, QEvent *E)
{
    if (O == Grid && E->type() == QEvent::Resize) {
        GridResize();
        PlaceOpenHint();
    }
    // lblFile's parent is the header, so this resize sets the file line to end 12 pixels before
    // the header's right edge, at no less than zero width.
    if (lblFile && O == lblFile->parentWidget() && E->type() == QEvent::Resize)
        lblFile->resize(std::max(0, lblFile->parentWidget()->width() - lblFile->x() - 12), lblFile->height());
    // Only the rate box and the memo viewport are handled here, since both take drops themselves.
    // A file drag over them is accepted as a copy, and the drop opens the file through dropEvent,
    // as anywhere else in the window.
    if (O != Grid && (O == edtUSt || O == memoLang->viewport())) {
        switch (E->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto *D = static_cast<QDragMoveEvent *>(E);
            if (HasDroppedFiles(D->mimeData())) {
                D->setDropAction(Qt::CopyAction);
                D->accept();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *D = static_cast<QDropEvent *>(E);
            if (HasDroppedFiles(D->mimeData())) {
                dropEvent(D);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(O, E);
}

void TFrmEditor::AboutClick()
{
    TMessageRequest R;
    R.Type = mtInformation;
    R.Buttons = mbOKOnly;
    R.DefaultButton = mbOK;
    R.Text = u"Tarvik Editor 1.0\n"
             u"GAEB-Leistungsverzeichnisse bearbeiten, Preise eintragen und als Angebot (DA 84) abgeben.\n"
             u"\n"
             u"Kelmor IT Brunnwald GmbH\n"
             u"Musterstraße 12 · 10115 Berlin\n"
             u"Telefon +49 30 1234567 · info@kelmor.example · www.kelmor.example\n"
             u"\n"_s;
    // Goes straight to the dialogs object with a request, without the shorthand.
    Dialogs().MessageDlg(R);
}

// ---------------------------------------------------------------------------
// Opening documents

void TFrmEditor::tmrStartTimer()
{
    tmrStart->stop();
    const QStringList Args = QCoreApplication::arguments();
    // A first argument that names an existing file is opened directly. Otherwise, including a
    // missing path or a folder, the open dialog is shown.
    if (Args.size() >= 2) {
        const QFileInfo Fi(Args.at(1));
        if (Fi.exists() && Fi.isFile()) {
            LoadFile(Args.at(1));
            return;
        }
    }
    OpenClick();
}

void TFrmEditor::OpenClick()
{
    // Opening replaces the document, so unsaved changes are offered for saving first; Cancel or a
    // failed save stops here.
    if (!ConfirmSaveChanges())
        return;
    TOpenDialogRequest R;
    R.Title = u"GAEB-Datei öffnen"_s;
    // Filter entry 1 lists every GAEB pattern from OpenDialogMask, and entry 2 lists all files.
    R.Filter = u"GAEB-Dateien (P8x, X8x, D8x, B8x, XML)|"_s + OpenDialogMask() + u"|Alle Dateien|*.*"_s;
    R.FilterIndex = 1;
    R.InitialDir = Settings().LastDir;
    const TFileDialogResult Res = Dialogs().OpenFile(R);
    if (Res.Accepted)
        LoadFile(Res.FileName);
}

// Accepts a drag that carries local files as a copy.
static bool AcceptFileDrag(QDropEvent *E)
{
    // Serves both enter and move events; without local files the base class decides.
    if (!HasDroppedFiles(E->mimeData()))
        return false;
    E->setDropAction(Qt::CopyAction);
    E->accept();
    return true;
}

void TFrmEditor::dragEnterEvent(QDragEnterEvent *E)
{
    if (!AcceptFileDrag(E))
        QMainWindow::dragEnterEvent(E);
}

void TFrmEditor::dragMoveEvent(QDragMoveEvent *E)
{
    if (!AcceptFileDrag(E))
        QMainWindow::dragMoveEvent(E);
}

void TFrmEditor::dropEvent(QDropEvent *E)
{
    const QStringList Files = DroppedFiles(E->mimeData());
    if (Files.isEmpty()) {
        QMainWindow::dropEvent(E);
        return;
    }
    E->setDropAction(Qt::CopyAction);
    E->accept();
    // Only the first local file is opened, and only once unsaved changes are saved or discarded.
    if (ConfirmSaveChanges())
        LoadFile(Files.first());
}

bool TFrmEditor::LoadFile(const QString &FileName)
{
    std::unique_ptr<TGaebDoc> NewDoc;
    try {
        // The current document is left as it is until the new one has been read completely, so a
        // read error leaves the window unchanged.
        NewDoc = OpenGaebFile(FileName);
    } catch (const std::exception &E) {
        MessageDlg(u"Die Datei konnte nicht gelesen werden:\n\n"_s + ErrorText(E), mtError, mbOKOnly, mbOK);
        return false;
    }
    SetDocument(std::move(NewDoc), FileName);
    TAppSettings &S = Settings();
    // The folder is remembered for the next open dialog. A failed save of the settings is
    // reported, but the file stays open.
    S.LastDir = FolderPart(FileName);
    WritingSettings([&S] {
        S.Save();
        return true;
    });
    return true;
}

void TFrmEditor::SetDocument(std::unique_ptr<TGaebDoc> ADoc, const QString &FileName)
{
    // Pointers into the old document are dropped before it is freed.
    FCurrent = nullptr;
    Rows.clear();
    FVorbItem.reset();
    Doc.reset();
    Doc = std::move(ADoc);
    // The document takes its rate from the settings, not from the file.
    Doc->UStSatz = Settings().UStSatz;
    FSourceFile = FileName;
    // A file this program wrote, in any phase other than 84, may be saved over. Any other file,
    // and any bid file, leaves FSaveFile empty, so Save asks for a new name.
    const bool Own = SameTextAscii(Doc->ProgSystem, AppTitle) && !SameTextAscii(Doc->DP, u"84");
    FSaveFile = Own ? FileName : QString();
    if (!Doc->Vorbemerkungen.empty()) {
        // Preliminary notes become a separate pseudo-item that is not part of Doc->Items; it heads
        // the rows and is shown read-only.
        FVorbItem = std::make_unique<TGaebItem>(gkHinweis);
        FVorbItem->Kurztext = u"Vorbemerkungen"_s;
        FVorbItem->Langtext = Doc->Vorbemerkungen;
    }
    lblOpen->hide();
    // Each LV fits the columns anew, from their standard widths.
    for (int C : FittedCols)
        Grid->setColumnWidth(C, ColWidths[C]);
    // The short-text column takes what the reset columns leave; FillCells then widens the fitted
    // columns as far as their texts need.
    GridResize();
    RebuildRows(nullptr);
    SetModified(false);
    UpdateTotals();
}

// ---------------------------------------------------------------------------
// Grid

void TFrmEditor::RebuildRows(TGaebItem *ASelect)
{
    // The current row is read before the reset clears it, so the same row number stays current
    // when no item is asked for.
    const int OldRow = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : -1;
    Rows.clear();
    if (!Doc) {
        GridModel->SetRowCount(0);
        return;
    }
    if (FVorbItem)
        Rows.push_back(FVorbItem.get());
    AddRowsRecursive(Doc->Items, Rows);

    // FUpdating keeps the change handlers quiet while the model is refilled.
    FUpdating = true;
    GridModel->SetRowCount(int(Rows.size()));
    FillCells();
    FUpdating = false;

    int Sel = -1;
    if (ASelect)
        Sel = RowIndex(ASelect);
    // With row 37 current and 30 new rows, row 29 becomes current; an OldRow of -1 is clamped to
    // 0.
    if (Sel < 0 && !Rows.empty())
        Sel = std::clamp(OldRow, 0, int(Rows.size()) - 1);
    if (Sel >= 0) {
        // Selection lands on the short-text column; setCurrentIndex also runs GridSelectCell
        // through currentChanged.
        Grid->setCurrentIndex(GridModel->index(Sel, 1));
        ShowDetail(Rows[size_t(Sel)]);
    } else
        ShowDetail(nullptr);
    Grid->viewport()->update();
}

TGaebItem *TFrmEditor::RowItem(int ARow) const
{
    if (ARow < 0 || ARow >= int(Rows.size()))
        return nullptr;
    return Rows[size_t(ARow)];
}

int TFrmEditor::RowIndex(const TGaebItem *AItem) const
{
    for (size_t I = 0; I < Rows.size(); ++I)
        if (Rows[I] == AItem)
            return int(I);
    return -1;
}

std::array<QString, 6> TFrmEditor::RowTexts(const TGaebItem &Item, bool DocHasPrices) const
{
    std::array<QString, 6> T;
    T[0] = Item.OZ;
    // The notes pseudo-row shows only its caption and never any amounts.
    if (&Item == FVorbItem.get()) {
        T[1] = u"Vorbemerkungen"_s;
        return T;
    }
    switch (Item.Kind) {
    case gkBereich:
        T[1] = Item.Kurztext;
        // A title shows its sum only in a document that has prices.
        if (DocHasPrices)
            T[5] = FormatDE(Item.Total(), 2);
        break;
    case gkPosition: {
        T[1] = Item.Kurztext;
        if (Item.HasMenge)
            T[2] = FormatDE(Item.Menge, 3);
        T[3] = Item.ME;
        if (Item.HasEP)
            T[4] = FormatEP(Item.EP);
        double V = 0;
        // An excluded position shows a marker instead of a total; when PosTotal gives no total,
        // the cell stays empty.
        if (Item.Excluded)
            T[5] = u"nur EP"_s;
        else if (Item.HasEP && Item.PosTotal(V))
            T[5] = FormatDE(V, 2);
        break;
    }
    case gkHinweis: {
        QString Text = Item.Kurztext;
        if (Text.isEmpty())
            Text = Trim(ParasToPlain(Item.Langtext));
        // A note without a short text falls back to its long text, trimmed and cut to 160
        // characters.
        T[1] = u"Hinweis: "_s + Text.left(160);
        break;
    }
    }
    return T;
}

void TFrmEditor::RefreshRow(int ARow)
{
    TGaebItem *It = RowItem(ARow);
    if (!It)
        return;
    // Refreshes one row's texts without fitting columns or updating totals.
    GridModel->SetRow(ARow, RowTexts(*It, Doc && Doc->HasPrices()), true);
}

void TFrmEditor::RefreshAllRows()
{
    // FUpdating is reset even when FillCells throws, and the exception is passed on.
    FUpdating = true;
    try {
        FillCells();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
    Grid->viewport()->update();
    UpdateTotals();
}

bool TFrmEditor::CanEditCell(int ACol, int ARow) const
{
    const TGaebItem *It = RowItem(ARow);
    if (!It || It == FVorbItem.get())
        return false;
    switch (It->Kind) {
    case gkBereich:
        // In edit mode, titles allow their number and text, and positions allow the first five
        // columns; outside it, positions allow only the unit price. Notes and the notes pseudo-row
        // are never editable.
        return FEditMode && (ACol == 0 || ACol == 1);
    case gkPosition:
        return FEditMode ? (ACol >= 0 && ACol <= 4) : ACol == 4;
    case gkHinweis:
        return false;
    }
    return false;
}

void TFrmEditor::GridDrawColumnCell(QPainter *P, int ACol, const QRect &R, int ARow, const QString &Value) const
{
    const TGaebItem *It = RowItem(ARow);
    if (!It)
        return;
    QColor Back = Argb(0xFFFFFFFF);
    QColor Fore = Argb(0xFF000000);
    bool Bold = false;
    bool Italic = false;
    if (It->Kind == gkBereich) {
        Back = Argb(0xFFEEF0ED);
        Bold = true;
    }
    if (It->Kind == gkHinweis) {
        Fore = Argb(0xFF6B6B6B);
        Italic = true;
    }
    // An editable price cell is tinted, and the current row's colour paints over that tint.
    if (ACol == 4 && CanEditCell(4, ARow))
        Back = Argb(0xFFEAF2FF);
    // Every column of the current row is highlighted.
    if (Grid->currentIndex().isValid() && Grid->currentIndex().row() == ARow)
        Back = Argb(0xFFE3F1DC);
    if (It->Kind == gkPosition && It->Excluded && ACol == 5) {
        Fore = Argb(0xFF6B6B6B);
        Italic = true;
    }
    P->save();
    P->fillRect(R, Back);
    const bool CurrentCell = Grid->currentIndex().isValid() && Grid->currentIndex().row() == ARow
                             && Grid->currentIndex().column() == ACol;
    if (CurrentCell) {
        // The cell that typing and Tab act on; the framework's own selection
        // drawing is off with the cells painted here.
        P->setPen(QPen(Argb(0xFF529F35), 1));
        P->drawRect(R.adjusted(0, 0, -1, -1));
    }
    if (!Value.isEmpty()) {
        QRect TR = R.adjusted(6, 0, -6, 0);
        // The short text is indented by 14 pixels for each level of Depth(), so depth 2 gives 28.
        if (ACol == 1 && It != FVorbItem.get())
            TR.setLeft(TR.left() + It->Depth() * 14);
        P->setFont(CellFont(Bold, Italic));
        P->setPen(Fore);
        const bool Right = ACol == 2 || ACol == 4 || ACol == 5;
        // An amount wider than its cell starts with "…": clipped at the left
        // it would read as a smaller number. Texts are cut at the right.
        const QString Shown = Right ? P->fontMetrics().elidedText(Value, Qt::ElideLeft, TR.width()) : Value;
        P->drawText(TR, int((Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine), Shown);
    }
    P->restore();
}

void TFrmEditor::GridSelectCell(int ACol, int ARow)
{
    if (ACol >= 0 && ACol < 6)
        GridModel->ColReadOnly[size_t(ACol)] = !CanEditCell(ACol, ARow);
    TGaebItem *It = RowItem(ARow);
    // The detail pane and the row highlight change only when the row changes, not when only the
    // column does.
    if (It != FCurrent) {
        ShowDetail(It);
        Grid->viewport()->update();
    }
}

void TFrmEditor::GridEditingDone(int ACol, int ARow)
{
    // Ignored while the window itself is filling the grid or the detail pane.
    if (FUpdating)
        return;
    TGaebItem *It = RowItem(ARow);
    if (!It)
        return;
    // Text written into a cell that may not be edited is undone by showing the item's values
    // again.
    if (!CanEditCell(ACol, ARow)) {
        RefreshRow(ARow);
        return;
    }
    const QString S = Trim(GridModel->Cell(ACol, ARow));
    double V = 0;
    switch (ACol) {
    case 0:
        // An empty or unchanged order number is ignored; a new one clears OZRaw and RNoKept.
        if (!S.isEmpty() && S != It->OZ) {
            It->OZ = S;
            It->OZRaw.clear();
            It->RNoKept = false;
        }
        break;
    case 1:
        It->Kurztext = S;
        break;
    case 2:
        if (S.isEmpty())
            It->HasMenge = false;
        else if (ParseGermanFloat(S, V))
            TakeAmount(*It, It->Menge, It->HasMenge, RoundToThousandths(V));
        break;
    case 3:
        It->ME = S;
        break;
    case 4:
        if (S.isEmpty())
            It->HasEP = false;
        else if (ParseGermanFloat(S, V) && V >= 0)
            TakeAmount(*It, It->EP, It->HasEP, RoundToThousandths(V));
        break;
    default:
        break;
    }
    // The file's total stands for the quantity, unit and price it came with;
    // a new order number or text leaves it true.
    if (ACol >= 2)
        It->HasGP = false;
    SetModified(true);
    // Every row is refilled, because a changed amount changes the sums of all enclosing titles.
    RefreshAllRows();
    // The detail pane is refreshed only when it shows the edited item.
    if (It == FCurrent)
        ShowDetail(It);
}

// Stores V and sets Has, unless the new value makes the position's own total or the document's
// gross total infinite. In that case the old value and flag come back and false is returned.
bool TFrmEditor::TakeAmount(TGaebItem &It, double &Field, bool &Has, double V)
{
    if (!std::isfinite(V))
        return false;
    const double OldV = Field;
    const bool OldHas = Has;
    // The item's total with the old value, before Field changes.
    const double Before = It.Total();
    Field = V;
    Has = true;
    // Judged without the file's total, which the edit drops.
    const bool OldHasGP = It.HasGP;
    It.HasGP = false;
    double Own = 0;
    // A position without a computable total passes. A price of 1e300 with a quantity of 1e10 makes
    // Own infinite, and the edit is refused.
    bool Ok = !It.PosTotal(Own) || std::isfinite(Own);
    // Near the largest double a small total is absorbed by the sums, so
    // only a large total before or after the edit can make a sum infinite.
    const double Large = 1e15;
    if (Ok && (std::fabs(Before) >= Large || std::fabs(It.Total()) >= Large))
        Ok = std::isfinite(GrossTotal(*Doc));
    // HasGP is restored for the caller, which clears it itself for every amount column.
    It.HasGP = OldHasGP;
    if (!Ok) {
        Field = OldV;
        Has = OldHas;
    }
    return Ok;
}

void TFrmEditor::GridResize()
{
    int W = Grid->width();
    for (int C : {0, 2, 3, 4, 5})
        W -= Grid->columnWidth(C);
    // The short text takes what the other five columns leave, less 30 pixels; a 1204-pixel grid
    // with those columns at 490 gives 684. Below 201 the column keeps its width.
    W -= 30;
    if (W > 200)
        Grid->setColumnWidth(1, W);
}

QFont TFrmEditor::CellFont(bool Bold, bool Italic) const
{
    QFont F = Grid->font();
    // Cells use a fixed 13-pixel font whatever the grid's own size, and FillCells measures with
    // the same fonts.
    F.setPixelSize(13);
    F.setBold(Bold);
    F.setItalic(Italic);
    return F;
}

void TFrmEditor::FillCells()
{
    // The texts are measured as they are made, while they are fresh in the
    // cache. Columns only widen: each keeps what the user or an earlier text
    // gave it, and a price entry costs no relayout unless a text outgrew its
    // column.
    const bool Priced = Doc && Doc->HasPrices();
    // One measurer for each cell style, since titles are bold and notes italic.
    TTextWidths Regular(CellFont(false, false)), Bold(CellFont(true, false)), Italic(CellFont(false, true));
    std::array<qreal, 6> Need{};
    for (size_t R = 0; R < Rows.size(); ++R) {
        const TGaebItem &It = *Rows[R];
        const std::array<QString, 6> T = RowTexts(It, Priced);
        TTextWidths &RowFont = It.Kind == gkBereich ? Bold : It.Kind == gkHinweis ? Italic : Regular;
        for (int C : FittedCols) {
            const QString &Text = T[size_t(C)];
            if (Text.isEmpty())
                continue;
            // The excluded marker is painted italic, so it is measured in the italic font.
            TTextWidths &F = C == 5 && It.Kind == gkPosition && It.Excluded ? Italic : RowFont;
            Need[size_t(C)] = std::max(Need[size_t(C)], F.Of(Text));
        }
        GridModel->SetRow(int(R), T, false);
    }
    GridModel->NotifyAll();
    bool Widened = false;
    for (int C : FittedCols) {
        // A widest total of 71.4 pixels needs 72 + 15 = 87 pixels.
        const int W = int(std::ceil(Need[size_t(C)])) + CellPadding;
        if (W > Grid->columnWidth(C)) {
            Grid->setColumnWidth(C, W);
            Widened = true;
        }
    }
    // A wider fitted column takes its width from the short-text column.
    if (Widened)
        GridResize();
}

// ---------------------------------------------------------------------------
// Detail pane, totals, caption

void TFrmEditor::ShowDetail(TGaebItem *AItem)
{
    FCurrent = AItem;
    FUpdating = true;
    struct Reset
    {
        bool &Flag;
        // FUpdating is cleared on every exit, including the early return, so memoLangChange
        // ignores the texts set here.
        ~Reset() { Flag = false; }
    } ResetUpdating{FUpdating};

    if (!AItem) {
        lblDetailHead->clear();
        lblDetailInfo->clear();
        memoLang->clear();
        memoLang->setReadOnly(true);
        lblLangHint->hide();
        return;
    }
    lblDetailHead->setText(Trim(AItem->OZ + u"   "_s + AItem->Kurztext));
    const QString Sep = u"   ·   "_s;
    QString Info;
    switch (AItem->Kind) {
    case gkBereich:
        // Counts only direct children, not nested ones.
        Info = u"Titel mit %1 Einträgen"_s.arg(AItem->Children.size());
        break;
    case gkHinweis:
        Info = AItem == FVorbItem.get() ? u"Vorbemerkungen des Auftraggebers (nur Anzeige)"_s : u"Hinweistext"_s;
        break;
    case gkPosition:
        if (AItem->HasMenge)
            Info = FormatDE(AItem->Menge, 3) + u' ' + AItem->ME;
        if (!AItem->Bedarf.isEmpty())
            Info += Sep + AItem->Bedarf;
        if (!AItem->PosLabel.isEmpty())
            Info += Sep + AItem->PosLabel;
        if (!FEditMode)
            Info += Sep + u"EP in der Tabelle eintragen"_s;
        break;
    }
    lblDetailInfo->setText(Info);
    const QString Plain = LangtextToPlain(AItem->Langtext);
    // The memo is rewritten only when its text differs, keeping cursor and scroll position when
    // the same item is shown again.
    if (memoLang->toPlainText() != Plain)
        memoLang->setPlainText(Plain);
    // Long text can be edited in edit mode for positions and notes, never for titles or the notes
    // pseudo-row.
    const bool Editable = FEditMode && AItem != FVorbItem.get() && AItem->Kind != gkBereich;
    memoLang->setReadOnly(!Editable);
    lblLangHint->setVisible(Editable && LangtextHasImage(AItem->Langtext));
}

void TFrmEditor::memoLangChange()
{
    if (FUpdating || !FCurrent || memoLang->isReadOnly())
        return;
    // Replaces the item's rich long text with plain paragraphs built from the memo.
    FCurrent->Langtext = PlainToParas(memoLang->toPlainText());
    FCurrent->LangtextEdited = true;
    // Only notes show long text in the grid, when their short text is empty, so only their row
    // needs refreshing.
    if (FCurrent->Kind == gkHinweis)
        RefreshRow(RowIndex(FCurrent));
    // The flag is set once, so typing doesn't update the caption on every keystroke.
    if (!FModified)
        SetModified(true);
}

namespace {

// A footer label at its standard width, or as wide as its text when that is wider.
void FitLabel(QLabel *Label, int Standard)
{
    // Adds 4 pixels of room to the text width.
    Label->setFixedWidth(std::max(Standard, Label->fontMetrics().horizontalAdvance(Label->text()) + 4));
}

} // namespace

void TFrmEditor::UpdateTotals()
{
    if (!Doc) {
        lblNetto->clear();
        lblUSt->clear();
        lblBrutto->clear();
        return;
    }
    const double Net = Doc->Total();
    // VAT is computed in long double and rounded to cents by RoundCents; net 1000,00 at 19 % gives
    // 190,00 and a gross of 1190,00.
    const long double Vat = RoundCents(static_cast<long double>(Net) * static_cast<long double>(Doc->UStSatz) / 100.0L);
    lblNetto->setText(u"Netto: "_s + FormatDE(Net, 2) + u" €"_s);
    lblUSt->setText(u"% = "_s + FormatDE(double(Vat), 2) + u" €"_s);
    QString Brutto = u"Brutto: "_s + FormatDE(double(static_cast<long double>(Net) + Vat), 2) + u" €"_s;
    // Positions without a unit price are counted over all rows, children of titles included.
    const int N = CountWithoutEP();
    if (N >= 1)
        Brutto += u"   (%1 ohne EP)"_s.arg(N);
    lblBrutto->setText(Brutto);
    // Widths as laid out, wider only for a sum that would be cut.
    FitLabel(lblNetto, 250);
    FitLabel(lblUSt, 170);
    // The gross label gets 400 pixels as standard, more than the 260 it was laid out with, leaving
    // room for the count of unpriced positions.
    FitLabel(lblBrutto, 400);
}

int TFrmEditor::CountWithoutEP() const
{
    int N = 0;
    for (const TGaebItem *It : Rows)
        if (It->Kind == gkPosition && !It->HasEP)
            ++N;
    return N;
}

void TFrmEditor::SetModified(bool Value)
{
    FModified = Value;
    UpdateCaption();
}

void TFrmEditor::UpdateCaption()
{
    if (!Doc) {
        setWindowTitle(AppTitle);
        lblFile->setText(u"Keine Datei geöffnet"_s);
        return;
    }
    // The caption names the save target when there is one, otherwise the opened file; " *" marks
    // unsaved changes.
    QString Name = FileNamePart(FSaveFile.isEmpty() ? FSourceFile : FSaveFile);
    if (FModified)
        Name += u" *"_s;
    setWindowTitle(Name + u" – "_s + AppTitle);
    lblFile->setText(u"%1  ·  LV %2 %3  ·  %4, DA %5 – %6"_s.arg(Name, Doc->LVName, Doc->LVBez, Doc->SourceFormat,
                                                                 Doc->DP, PhaseText(Doc->DP)));
}

void TFrmEditor::edtUStChange()
{
    double V = 0;
    // Text that is not a number, or a rate outside 0 to below 100, is ignored, and the box keeps
    // the typed text.
    if (!ParseGermanFloat(edtUSt->text(), V) || V < 0 || V >= 100)
        return;
    TAppSettings &S = Settings();
    S.UStSatz = V;
    // When saving the settings fails, the document keeps its old rate.
    if (!WritingSettings([&S] {
            S.Save();
            return true;
        }))
        return;
    if (Doc) {
        Doc->UStSatz = V;
        UpdateTotals();
    }
}

// ---------------------------------------------------------------------------
// Save, export, PDF

bool TFrmEditor::ConfirmSaveChanges()
{
    // An open cell editor is committed first, so its text counts as a change.
    GridDelegate->CommitOpenEditor();
    if (!Doc || !FModified)
        return true;
    const TModalResult R =
        MessageDlg(u"Die Änderungen an „"_s + FileNamePart(FSourceFile) + u"“ sind noch nicht gespeichert. Jetzt speichern?"_s,
                   mtConfirmation, mbYesNoCancel, mbYes);
    if (R == mrYes) {
        SaveClick();
        // A save that fails or is cancelled leaves FModified set, and this stops the close or
        // open.
        return !FModified;
    }
    // No discards the changes; Cancel and closing the box keep them.
    return R == mrNo;
}

void TFrmEditor::closeEvent(QCloseEvent *E)
{
    if (ConfirmSaveChanges())
        E->accept();
    else
        E->ignore();
}

void TFrmEditor::SaveClick()
{
    GridDelegate->CommitOpenEditor(); // what the grid shows is what gets written
    if (!Doc)
        return;
    // Only a file saved before, or this program's own non-bid file, is overwritten without a
    // dialog.
    if (!FSaveFile.isEmpty())
        SaveToFile(FSaveFile);
    else
        SaveAsClick();
}

void TFrmEditor::SaveAsClick()
{
    GridDelegate->CommitOpenEditor(); // what the grid shows is what gets written
    if (!Doc)
        return;
    // The phase gives the extension's number; phase 83 gives the filters *.p83 and *.x83.
    const QString Phase = SavePhase(*Doc);
    TSaveDialogRequest R;
    R.Title = u"LV speichern unter"_s;
    R.Filter = u"GAEB 2000 (*.P%1)|*.p%1|GAEB DA XML (*.X%1)|*.x%1"_s.arg(Phase);
    R.FilterIndex = Doc->FileFormat == gfXml ? 2 : 1;
    // The proposal is the source's base name, with " (bearbeitet)" added until a save target
    // exists, followed by the preselected format's letter and the phase.
    R.FileName = BaseName(FSourceFile) + (FSaveFile.isEmpty() ? u" (bearbeitet)"_s : QString())
                 + (R.FilterIndex == 2 ? u".X"_s : u".P"_s) + Phase;
    R.InitialDir = FolderPart(FSourceFile);
    const TFileDialogResult Res = Dialogs().SaveFile(R);
    if (!Res.Accepted)
        return;
    QString FileName = Res.FileName;
    // The extension follows the filter selected at close, so the XML entry and a bare name give
    // ".X" plus the phase.
    if (CompleteFileName(FileName, (Res.FilterIndex == 2 ? u".X"_s : u".P"_s) + Phase))
        SaveToFile(FileName);
}

bool TFrmEditor::SaveToFile(const QString &FileName)
{
    // Bidder data from the settings goes into the document before every write.
    ApplyBidderData(*Doc);
    const QString Phase = SavePhase(*Doc);
    try {
        WriteGaebFile(*Doc, FileName, wmSave);
    } catch (const std::exception &E) {
        MessageDlg(u"Die Datei konnte nicht gespeichert werden:\n\n"_s + ErrorText(E), mtError, mbOKOnly, mbOK);
        return false;
    }
    // The document is now what the file holds: a saved bid is an LV of phase 83.
    Doc->DP = Phase;
    // Later saves write to this file without a dialog.
    FSaveFile = FileName;
    SetModified(false);
    return true;
}

void TFrmEditor::ExportClick()
{
    GridDelegate->CommitOpenEditor(); // what the grid shows is what gets written
    if (!Doc) {
        ShowMessage(u"Bitte zuerst eine GAEB-Datei öffnen."_s);
        return;
    }
    // Without a company name the bidder dialog comes first; cancelling it, or a failed save of the
    // settings, stops the export.
    if (Settings().BieterName1.isEmpty() && !WritingSettings([] {
            return TfrmBieter::Execute(Settings(), u"Bitte geben Sie Ihre Firmendaten für die Angebotsdatei an."_s);
        }))
        return;
    const int N = CountWithoutEP();
    // Positions without a unit price need an explicit Yes.
    if (N >= 1
        && MessageDlg(u"%1 Positionen haben noch keinen Einheitspreis. Trotzdem exportieren?"_s.arg(N), mtWarning,
                      mbYesNo, mbNo)
               != mrYes)
        return;
    const bool Xml = Doc->FileFormat == gfXml;
    TSaveDialogRequest R;
    R.Title = u"Angebotsdatei (DA 84) exportieren"_s;
    R.Filter = u"GAEB 2000 Angebot (*.P84)|*.p84|GAEB DA XML Angebot (*.X84)|*.x84"_s;
    R.FilterIndex = Xml ? 2 : 1;
    R.FileName = BaseName(FSourceFile) + (Xml ? u".X84"_s : u".P84"_s);
    R.InitialDir = FolderPart(FSourceFile);
    const TFileDialogResult Res = Dialogs().SaveFile(R);
    if (!Res.Accepted)
        return;
    QString FileName = Res.FileName;
    // Bid files get the extension of their own phase, whatever the source's phase.
    if (!CompleteFileName(FileName, Res.FilterIndex == 2 ? u".X84"_s : u".P84"_s))
        return;
    ApplyBidderData(*Doc);
    try {
        // Unlike SaveToFile, an export leaves FSaveFile, DP and the modified flag unchanged.
        WriteGaebFile(*Doc, FileName, wmAngebot);
    } catch (const std::exception &E) {
        MessageDlg(u"Die Angebotsdatei konnte nicht geschrieben werden:\n\n"_s + ErrorText(E), mtError, mbOKOnly,
                   mbOK);
        return;
    }
    const QString Text = u"Die Angebotsdatei wurde erstellt:\n%1\n\nAngebotssumme netto: %2 €, brutto: %3 €\n\nOrdner anzeigen?"_s
                             .arg(FileName, FormatDE(Doc->Total(), 2), FormatDE(GrossTotal(*Doc), 2));
    // Only an explicit Yes shows the folder.
    if (MessageDlg(Text, mtInformation, mbYesNo, mbNo) == mrYes)
        RevealInFinder(FileName);
}

void TFrmEditor::PdfClick()
{
    GridDelegate->CommitOpenEditor(); // what the grid shows is what gets written
    if (!Doc)
        return;
    TSaveDialogRequest R;
    R.Title = u"PDF speichern unter"_s;
    R.Filter = u"PDF-Dokument|*.pdf"_s;
    R.FilterIndex = 1;
    R.FileName = BaseName(FSourceFile) + u".pdf"_s;
    R.InitialDir = FolderPart(FSourceFile);
    const TFileDialogResult Res = Dialogs().SaveFile(R);
    if (!Res.Accepted)
        return;
    QString FileName = Res.FileName;
    if (!CompleteFileName(FileName, u".pdf"_s))
        return;
    try {
        // The PDF is opened only after it was written without an error; an error while opening it
        // is reported the same way.
        ExportPdf(*Doc, FileName, FileNamePart(FSourceFile), true);
        OpenWithDefaultApp(FileName);
    } catch (const std::exception &E) {
        MessageDlg(u"Das PDF konnte nicht erstellt werden:\n\n"_s + ErrorText(E), mtError, mbOKOnly, mbOK);
    }
}

void TFrmEditor::BieterClick()
{
    // The dialog saves the settings itself on OK, and a failed save is reported by
    // WritingSettings.
    WritingSettings([] { return TfrmBieter::Execute(Settings(), QString()); });
}

// ---------------------------------------------------------------------------
// Structure editing

void TFrmEditor::UpdateEditMode()
{
    // Keeps buttons, the menu check and the check box in step with FEditMode, then redraws the
    // detail pane and the grid, whose price tint depends on the mode.
    for (QPushButton *B : {btnAddPos, btnAddTitle, btnDelete, btnUp, btnDown})
        B->setVisible(FEditMode);
    miEdit->setChecked(FEditMode);
    // The box is set only when it differs, so no needless toggled signal is sent.
    if (chkEdit->isChecked() != FEditMode)
        chkEdit->setChecked(FEditMode);
    ShowDetail(FCurrent);
    Grid->viewport()->update();
}

void TFrmEditor::EditModeClick()
{
    // UpdateEditMode overwrites the menu's own check state.
    FEditMode = !FEditMode;
    UpdateEditMode();
}

void TFrmEditor::chkEditChange()
{
    if (chkEdit->isChecked() == FEditMode)
        return;
    FEditMode = chkEdit->isChecked();
    UpdateEditMode();
}

void TFrmEditor::SwitchEditModeOn()
{
    if (!FEditMode) {
        FEditMode = true;
        UpdateEditMode();
    }
}

std::vector<std::unique_ptr<TGaebItem>> &TFrmEditor::SiblingList(TGaebItem *Item)
{
    // Top-level items live in Doc->Items, which has no owning item.
    return Item->Parent ? Item->Parent->Children : Doc->Items;
}

static qsizetype IndexIn(const std::vector<std::unique_ptr<TGaebItem>> &List, const TGaebItem *Item)
{
    for (size_t I = 0; I < List.size(); ++I)
        if (List[I].get() == Item)
            return qsizetype(I);
    return -1;
}

// Increments the last dot-separated part and keeps its width: "01.09" gives "01.10", "1.99" gives
// "1.100". A part that is not a whole number gets "1" appended, so "1.A" gives "1.A1"; an empty
// number gives "1".
QString TFrmEditor::NextOZ(const QString &OZ)
{
    if (OZ.isEmpty())
        return u"1"_s;
    QStringList Parts = OZ.split(u'.');
    QString &Last = Parts.last();
    const qsizetype W = Last.size();
    bool Whole = !Last.isEmpty();
    qsizetype I = 0;
    // A leading sign is allowed, but a lone sign such as "-" is not a number and gets "1"
    // appended.
    if (Whole && (Last[0] == u'+' || Last[0] == u'-'))
        I = 1;
    if (I >= Last.size())
        Whole = false;
    for (qsizetype K = I; Whole && K < Last.size(); ++K)
        if (Last[K] < u'0' || Last[K] > u'9')
            Whole = false;
    bool Ok = false;
    // A number too large for int fails toInt and is treated like text.
    const int N = Whole ? Last.toInt(&Ok) : 0;
    if (Whole && Ok) {
        QString R = QString::number(qint64(N) + 1);
        if (R.size() < W)
            R.prepend(QString(W - R.size(), u'0'));
        Last = R;
    } else
        Last += u'1';
    return Parts.join(u'.');
}

void TFrmEditor::AddPosClick()
{
    GridDelegate->CommitOpenEditor(); // the rows are rebuilt below
    if (!Doc)
        return;
    SwitchEditModeOn();
    // The notes pseudo-row counts as no selection.
    TGaebItem *Anchor = FCurrent == FVorbItem.get() ? nullptr : FCurrent;
    std::vector<std::unique_ptr<TGaebItem>> *List = &Doc->Items;
    size_t Index = Doc->Items.size();
    TGaebItem *Parent = nullptr;
    // On a title, the new position goes at the end of its children. On any other item it goes
    // right after that item among its siblings, and with nothing selected at the end of the top
    // level.
    if (Anchor && Anchor->Kind == gkBereich) {
        List = &Anchor->Children;
        Index = List->size();
        Parent = Anchor;
    } else if (Anchor) {
        List = &SiblingList(Anchor);
        Index = size_t(IndexIn(*List, Anchor)) + 1;
        Parent = Anchor->Parent;
    }
    auto New = std::make_unique<TGaebItem>(gkPosition);
    New->Parent = Parent;
    New->Kurztext = u"Neue Position"_s;
    New->ME = u"St"_s;
    New->Menge = 1;
    New->HasMenge = true;
    const TGaebItem *Prev = Index > 0 ? (*List)[Index - 1].get() : nullptr;
    // After a position, the number continues from it. Otherwise a first number is built from the
    // last entry of Doc->Lens (4 gives "0001", none gives "01"), prefixed by the title's number
    // inside a title.
    if (Prev && Prev->Kind == gkPosition)
        New->OZ = NextOZ(Prev->OZ);
    else {
        const int L = Doc->Lens.empty() ? 2 : Doc->Lens.back();
        QString OZ = L > 1 ? QString(L - 1, u'0') + u'1' : u"1"_s;
        if (Parent)
            OZ = Parent->OZ + u'.' + OZ;
        New->OZ = OZ;
    }
    TGaebItem *Added = New.get();
    // The list now owns the item, and Added stays valid for selecting it after the rebuild.
    List->insert(List->begin() + qsizetype(Index), std::move(New));
    SetModified(true);
    RebuildRows(Added);
    UpdateTotals();
}

void TFrmEditor::AddTitleClick()
{
    GridDelegate->CommitOpenEditor(); // the rows are rebuilt below
    if (!Doc)
        return;
    SwitchEditModeOn();
    TGaebItem *Anchor = FCurrent == FVorbItem.get() ? nullptr : FCurrent;
    // A position or note inside a title anchors on that title; at top level there is no anchor.
    if (Anchor && Anchor->Kind != gkBereich)
        Anchor = Anchor->Parent;
    auto New = std::make_unique<TGaebItem>(gkBereich);
    New->Kurztext = u"Neuer Titel"_s;
    TGaebItem *Added = New.get();
    if (Anchor) {
        auto &List = SiblingList(Anchor);
        New->Parent = Anchor->Parent;
        New->OZ = NextOZ(Anchor->OZ);
        // The new title goes right after the anchor title and takes the next number.
        List.insert(List.begin() + IndexIn(List, Anchor) + 1, std::move(New));
    } else {
        // At top level the title is appended and numbered by count: 9 items give "10", 3 give
        // "04".
        New->OZ = QString::number(Doc->Items.size() + 1).rightJustified(2, u'0');
        Doc->Items.push_back(std::move(New));
    }
    SetModified(true);
    RebuildRows(Added);
}

void TFrmEditor::DeleteClick()
{
    GridDelegate->CommitOpenEditor(); // the rows are rebuilt below
    if (!Doc || !FCurrent || FCurrent == FVorbItem.get())
        return;
    if (!FEditMode) {
        ShowMessage(u"Zum Löschen bitte den Bearbeitungsmodus einschalten."_s);
        return;
    }
    TGaebItem *It = FCurrent;
    const QString Q = It->Kind == gkBereich
                          ? u"Titel „%1 %2“ mit allen %3 Einträgen löschen?"_s.arg(It->OZ, It->Kurztext, QString::number(It->Children.size()))
                          : u"„%1 %2“ löschen?"_s.arg(It->OZ, It->Kurztext);
    if (MessageDlg(Q, mtConfirmation, mbYesNo, mbNo) != mrYes)
        return;
    auto &List = SiblingList(It);
    const qsizetype I = IndexIn(List, It);
    // The selection moves to the next sibling, else the previous one, else the parent, which is
    // null at top level; RebuildRows then keeps the row number.
    TGaebItem *Next = nullptr;
    if (I + 1 < qsizetype(List.size()))
        Next = List[size_t(I + 1)].get();
    else if (I > 0)
        Next = List[size_t(I - 1)].get();
    else
        Next = It->Parent;
    // FCurrent is cleared before the erase, which frees the item and its children.
    FCurrent = nullptr;
    List.erase(List.begin() + I);
    SetModified(true);
    RebuildRows(Next);
    UpdateTotals();
}

void TFrmEditor::MoveCurrent(int Delta)
{
    GridDelegate->CommitOpenEditor(); // the rows are rebuilt below
    if (!Doc || !FCurrent || FCurrent == FVorbItem.get() || !FEditMode)
        return;
    auto &List = SiblingList(FCurrent);
    const qsizetype I = IndexIn(List, FCurrent);
    const qsizetype J = I + Delta;
    // A move never leaves the sibling list, so the first item can't go up and the last can't go
    // down.
    if (I < 0 || J < 0 || J >= qsizetype(List.size()))
        return;
    // Swapping the owning pointers leaves both items and their Parent fields as they were.
    std::swap(List[size_t(I)], List[size_t(J)]);
    TGaebItem *Moved = FCurrent;
    SetModified(true);
    RebuildRows(Moved);
}
