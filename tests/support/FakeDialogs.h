#pragma once
// Scripted stand-in for the editor's dialogs (app tests only): records every
// dialog shown and answers from queues the test fills beforehand.
#include "uBieterForm.h"
#include "uDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

class TFakeDialogs : public TDialogs
{
public:
    // What the simulated user does in the bidder dialog: optionally type new
    // texts into the five edits, then press "Übernehmen" (Accept) or "Abbrechen".
    struct TBieterAnswer
    {
        bool Accept = true;
        std::optional<QStringList> Texts;
    };
    // What the bidder dialog showed when it was opened.
    struct TBieterShown
    {
        QString Hint;
        QStringList Texts;
    };

    // Installs itself as the active dialogs; the destructor restores the Qt dialogs.
    TFakeDialogs() { SetDialogs(this); }
    ~TFakeDialogs() override { SetDialogs(nullptr); }
    TFakeDialogs(const TFakeDialogs &) = delete;
    TFakeDialogs &operator=(const TFakeDialogs &) = delete;

    // Answers in order; with the queue empty a message is answered with its
    // default button (like pressing Return), a file dialog is cancelled and
    // the bidder dialog is cancelled. Strict makes an unscripted dialog a
    // test failure.
    std::deque<TModalResult> MessageAnswers;
    std::deque<TFileDialogResult> OpenAnswers;
    std::deque<TFileDialogResult> SaveAnswers;
    std::deque<TBieterAnswer> BieterAnswers;
    bool Strict = false;

    std::vector<TMessageRequest> Messages;
    std::vector<TOpenDialogRequest> OpenRequests;
    std::vector<TSaveDialogRequest> SaveRequests;
    std::vector<TBieterShown> BieterShown;

    static TFileDialogResult Chosen(const QString &fileName, int filterIndex = 1)
    {
        return TFileDialogResult{true, fileName, filterIndex};
    }

    TModalResult MessageDlg(const TMessageRequest &r) override
    {
        Messages.push_back(r);
        if (!MessageAnswers.empty()) {
            const TModalResult a = MessageAnswers.front();
            MessageAnswers.pop_front();
            return a;
        }
        if (Strict)
            ADD_FAILURE() << "unexpected message: " << r.Text.toStdString();
        switch (r.DefaultButton) {
        case mbYes: return mrYes;
        case mbNo: return mrNo;
        case mbOK: return mrOk;
        case mbCancel: return mrCancel;
        }
        return mrCancel;
    }

    TFileDialogResult OpenFile(const TOpenDialogRequest &r) override
    {
        OpenRequests.push_back(r);
        return Next(OpenAnswers, "open dialog");
    }

    TFileDialogResult SaveFile(const TSaveDialogRequest &r) override
    {
        SaveRequests.push_back(r);
        return Next(SaveAnswers, "save dialog");
    }

    bool ExecBieter(TfrmBieter &form) override
    {
        TBieterShown shown;
        shown.Hint = form.InfoLabel() ? form.InfoLabel()->text() : QString();
        for (int i = 0; i < 5; ++i)
            shown.Texts << form.Edit(i)->text();
        BieterShown.push_back(shown);
        if (BieterAnswers.empty()) {
            if (Strict)
                ADD_FAILURE() << "unexpected bidder dialog";
            return false;
        }
        const TBieterAnswer a = BieterAnswers.front();
        BieterAnswers.pop_front();
        if (a.Texts)
            for (int i = 0; i < 5 && i < a.Texts->size(); ++i)
                form.Edit(i)->setText((*a.Texts)[i]);
        if (!a.Accept)
            return false;
        // A refused company name leaves the dialog open; the simulated user
        // then gives up, as with "Abbrechen".
        form.OkClick();
        return form.result() == QDialog::Accepted;
    }

private:
    TFileDialogResult Next(std::deque<TFileDialogResult> &q, const char *what)
    {
        if (q.empty()) {
            if (Strict)
                ADD_FAILURE() << "unexpected " << what;
            return TFileDialogResult{};
        }
        const TFileDialogResult a = q.front();
        q.pop_front();
        return a;
    }
};
