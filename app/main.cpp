#include "uEditorMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik Editor"));
    TFrmEditor window;
    window.show();
    return app.exec();
}
