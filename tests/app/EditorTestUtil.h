#pragma once
// Shared set-up of the main-window tests: one QApplication per process,
// settings in a temporary folder, a harmless opener command, scripted
// dialogs, and a small bill of quantities built in code.
#include "FakeDialogs.h"
#include "GaebModel.h"
#include "TestSupport.h"
#include "uEditorMain.h"
#include "uSettings.h"
#include "uUIHelpers.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace edtest {

// The command line the application sees; SetFirstArg changes its first argument.
inline int g_argc = 1;
inline char g_name[] = "editor-test";
inline QByteArray g_arg;
inline char *g_argv[] = {g_name, nullptr, nullptr};

inline QApplication &App()
{
    static int &argc = g_argc;
    static char **argv = g_argv;
    static bool prepared = [] {
        // Settings go to a fresh folder; the opener records nothing and starts nothing.
        qputenv("XDG_CONFIG_HOME", testsupport::tempDir().toUtf8());
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        SetShellOpener(QStringLiteral("true"));
        return true;
    }();
    (void)prepared;
    // Freed when the test run ends, inside main: tearing it down among the
    // exit handlers crashes some platform plugins.
    struct TAppEnv : ::testing::Environment
    {
        QApplication *App = nullptr;
        void TearDown() override
        {
            delete App;
            App = nullptr;
        }
    };
    static TAppEnv *env = [] {
        auto *e = new TAppEnv;
        ::testing::AddGlobalTestEnvironment(e); // gtest owns it
        return e;
    }();
    if (!env->App)
        env->App = new TEditorApplication(argc, argv);
    return *env->App;
}

// The application keeps a reference to argc and argv and reads them on
// every QCoreApplication::arguments() call.
inline void SetFirstArg(const QString *arg)
{
    App();
    if (arg) {
        g_arg = arg->toLocal8Bit();
        g_argv[1] = g_arg.data();
        g_argc = 2;
    } else {
        g_argv[1] = nullptr;
        g_argc = 1;
    }
}

// Settings back to their defaults, stored.
inline void ResetSettings()
{
    App(); // the settings folder is set there
    TAppSettings &s = Settings();
    s.BieterName1.clear();
    s.BieterName2.clear();
    s.BieterStrasse.clear();
    s.BieterPLZ.clear();
    s.BieterOrt.clear();
    s.UStSatz = 19;
    s.LastDir.clear();
    s.Save();
}

inline TRichPara Para(const QString &text, TRunStyle style = {})
{
    TRichPara p;
    p.Runs.push_back(MakeRun(text, style));
    return p;
}

inline TGaebItem *Add(TGaebDoc &doc, TGaebItem *parent, TGaebItemKind kind, const QString &oz, const QString &text)
{
    TGaebItem *it;
    if (parent)
        it = parent->AddChild(kind);
    else {
        doc.Items.push_back(std::make_unique<TGaebItem>(kind));
        it = doc.Items.back().get();
    }
    it->OZ = oz;
    it->Kurztext = text;
    it->KurztextOrig = text;
    return it;
}

// 01 Rohbau
//   01.02 Mauerarbeiten
//     01.02.0010 Mauerwerk     10 m2
//     01.02.0020 Beton        2,5 m3   EP 100
//     (note without short text)
// 02 Ausbau
//   02.0010 Alternative         1 St   EP 50, excluded
//   02.0020 Pauschale           GP 300 from the file, no EP
inline std::unique_ptr<TGaebDoc> SampleDoc(bool withRemarks = true)
{
    auto doc = std::make_unique<TGaebDoc>();
    doc->FileFormat = gfXml;
    doc->DP = QStringLiteral("83");
    doc->SourceFormat = QStringLiteral("GAEB DA XML 3.2");
    doc->ProgSystem = QStringLiteral("Fremd AVA");
    doc->LVName = QStringLiteral("01");
    doc->LVBez = QStringLiteral("Rohbau & Ausbau");
    doc->Lens = {2, 2, 4};
    if (withRemarks)
        doc->Vorbemerkungen = {Para(QStringLiteral("Allgemeine Vorbemerkung"))};
    TGaebItem *t1 = Add(*doc, nullptr, gkBereich, QStringLiteral("01"), QStringLiteral("Rohbau"));
    TGaebItem *t12 = Add(*doc, t1, gkBereich, QStringLiteral("01.02"), QStringLiteral("Mauerarbeiten"));
    TGaebItem *p1 = Add(*doc, t12, gkPosition, QStringLiteral("01.02.0010"), QStringLiteral("Mauerwerk"));
    p1->Menge = 10;
    p1->HasMenge = true;
    p1->ME = QStringLiteral("m2");
    p1->Langtext = {Para(QStringLiteral("Zeile\teins")), Para(QStringLiteral("Zeile zwei"), {rsBold})};
    TGaebItem *p2 = Add(*doc, t12, gkPosition, QStringLiteral("01.02.0020"), QStringLiteral("Beton"));
    p2->Menge = 2.5;
    p2->HasMenge = true;
    p2->ME = QStringLiteral("m3");
    p2->EP = 100;
    p2->HasEP = true;
    TGaebItem *n = Add(*doc, t12, gkHinweis, QString(), QString());
    n->Langtext = {Para(QStringLiteral("Nur   lange")), Para(QStringLiteral("Notiz"))};
    TGaebItem *t2 = Add(*doc, nullptr, gkBereich, QStringLiteral("02"), QStringLiteral("Ausbau"));
    TGaebItem *a = Add(*doc, t2, gkPosition, QStringLiteral("02.0010"), QStringLiteral("Alternative"));
    a->Menge = 1;
    a->HasMenge = true;
    a->ME = QStringLiteral("St");
    a->EP = 50;
    a->HasEP = true;
    a->Excluded = true;
    a->PosLabel = QStringLiteral("Alternativposition");
    TGaebItem *l = Add(*doc, t2, gkPosition, QStringLiteral("02.0020"), QStringLiteral("Pauschale"));
    l->GP = 300;
    l->HasGP = true;
    l->Bedarf = QStringLiteral("Bedarfsposition ohne GB");
    return doc;
}

// A window with scripted dialogs and the start timer stopped.
struct TWin
{
    TFakeDialogs Dlg;
    std::unique_ptr<TFrmEditor> W;

    TWin()
    {
        App();
        W = std::make_unique<TFrmEditor>();
        W->tmrStart->stop();
    }
    ~TWin()
    {
        // Leaving without questions: the tests decide about unsaved changes.
        W->FModified = false;
        W.reset();
    }
    TFrmEditor *operator->() const { return W.get(); }

    QString Cell(int col, int row) const { return W->GridModel->Cell(col, row); }
    int Row(const QString &oz) const
    {
        for (int i = 0; i < int(W->Rows.size()); ++i)
            if (W->Rows[size_t(i)]->OZ == oz)
                return i;
        return -1;
    }
    // Types a text into a cell the way the grid's in-place editor commits it.
    void Type(int col, int row, const QString &text)
    {
        W->Grid->setCurrentIndex(W->GridModel->index(row, col));
        W->GridModel->setData(W->GridModel->index(row, col), text, Qt::EditRole);
    }
    void Select(int row, int col = 1) { W->Grid->setCurrentIndex(W->GridModel->index(row, col)); }

    // The window on the (offscreen) screen, so that keys and clicks reach it.
    void Show()
    {
        W->show();
        W->activateWindow();
        (void)QTest::qWaitForWindowExposed(W.get());
    }
    // The grid's in-place editor, when a cell is being edited.
    QLineEdit *CellEditor() const
    {
        const auto eds = W->Grid->viewport()->findChildren<QLineEdit *>();
        for (QLineEdit *ed : eds)
            if (ed->isVisible())
                return ed;
        return nullptr;
    }
    // Types into a cell as a user does: the cell is selected, the first key
    // opens the grid's editor, the others go to it; Return confirms.
    void Keys(int col, int row, const QString &text, bool confirm = true)
    {
        W->Grid->setFocus();
        Select(row, col);
        QTest::keyClicks(W->Grid, text.left(1));
        QLineEdit *ed = CellEditor();
        ASSERT_NE(ed, nullptr) << "no editor in column " << col << ", row " << row;
        QTest::keyClicks(ed, text.mid(1));
        if (confirm) {
            QTest::keyClick(ed, Qt::Key_Return);
            QApplication::processEvents(); // the grid commits a confirmed cell queued
        }
    }
    QPushButton *Button(const QString &text) const
    {
        for (QPushButton *b : W->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QAction *MenuEntry(const QString &menu, const QString &text) const
    {
        for (QAction *m : W->menuBar()->actions())
            if (m->text() == menu && m->menu())
                for (QAction *a : m->menu()->actions())
                    if (a->text() == text)
                        return a;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }
    static void Click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }
};

} // namespace edtest
