#include "uEditorMain.h"
#include "uSettings.h"

#include <exception>

int main(int argc, char *argv[])
{
    TEditorApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik Editor"));
    // A settings file that cannot be read is reported once; the program then
    // runs with the default settings (the object exists before it loads).
    try {
        Settings();
    } catch (const std::exception &E) {
        ShowException(E);
    }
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
