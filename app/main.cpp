#include "uEditorMain.h"
#include "uSettings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik Editor"));
    int rc = 0;
    {
        TFrmEditor window;
        window.show();
        rc = app.exec();
    }
    // Settings are saved by whoever changes them; nothing is written here.
    FreeSettings();
    return rc;
}
