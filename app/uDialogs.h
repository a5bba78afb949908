#pragma once
// Every modal dialog of the editor goes through one replaceable object, so
// the window's commands can be driven without a person at the keyboard.
// The default object shows the real Qt dialogs.
#include <QString>

class TAppSettings;
class TfrmBieter;

// Kind of a message dialog; mtCustom is a plain message box without icon.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog; combine them with | into TMsgDlgButtons.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbOKOnly = mbOK;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

// What ended a dialog. A message box closed without one of its buttons
// (Escape, the close button) gives mrCancel.
enum TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

struct TMessageRequest
{
    TMsgDlgType Type = mtCustom;
    QString Text;
    TMsgDlgButtons Buttons = mbOKOnly;
    TMsgDlgBtn DefaultButton = mbOK;
};

// Filters are written as "Description|patterns|Description|patterns", the
// patterns of one entry separated by ";". Entries count from 1.
struct TOpenDialogRequest
{
    QString Title;
    QString Filter;
    int FilterIndex = 1;
    QString InitialDir;
};

struct TSaveDialogRequest
{
    QString Title;
    QString Filter;
    int FilterIndex = 1;
    QString FileName;   // proposed name, without folder
    QString InitialDir;
    bool OverwritePrompt = true;
};

struct TFileDialogResult
{
    bool Accepted = false;
    QString FileName;    // full path of the chosen file
    int FilterIndex = 1; // filter entry selected when the dialog closed
};

class TDialogs
{
public:
    virtual ~TDialogs() = default;
    virtual TModalResult MessageDlg(const TMessageRequest &request) = 0;
    // The chosen existing file; Accepted false when cancelled.
    virtual TFileDialogResult OpenFile(const TOpenDialogRequest &request) = 0;
    virtual TFileDialogResult SaveFile(const TSaveDialogRequest &request) = 0;
    // Runs the bidder dialog modally (already filled by TfrmBieter::Execute);
    // true when it closed with the OK result.
    virtual bool ExecBieter(TfrmBieter &form) = 0;
};

// The active dialogs; never null (the Qt dialogs unless replaced).
TDialogs &Dialogs();
// Replaces the active dialogs; nullptr goes back to the Qt dialogs. The
// caller keeps ownership.
void SetDialogs(TDialogs *dialogs);

// Shorthands for the common message forms.
TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
// A plain message with one OK button.
void ShowMessage(const QString &text);

// Qt filter text for QFileDialog ("Description (pat1 pat2);;...") from the
// "|"-separated form above.
QString QtFileFilter(const QString &filter);
