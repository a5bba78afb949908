#include "uEditorMain.h"

TFrmEditor::TFrmEditor(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarvik Editor"));
    resize(1220, 820);
}
