#pragma once
// The user's settings (bidder data, VAT rate, last folder), kept in
// "TarvikEditor.ini" in the folder "Tarvik Editor" of the user's
// configuration folder. Load and Save let file errors (EFileError) through.
#include <QString>

class TAppSettings
{
public:
    // Sets the file path (creating the folder, failures ignored) and the
    // defaults; reads nothing.
    TAppSettings();

    // The folder "Tarvik Editor" under ApplicationSupportDir(), created with
    // its missing parents (failures ignored) before it is returned.
    static QString AppDataDir();

    // Reads the seven keys when the settings file exists; every field is
    // replaced (absent keys give their defaults). No file: nothing changes.
    void Load();
    // Writes the seven keys, keeping every other section and key of the file.
    void Save();

    const QString &FileName() const { return FFileName; }

    QString BieterName1;
    QString BieterName2;
    QString BieterStrasse;
    QString BieterPLZ;
    QString BieterOrt;
    double UStSatz = 19;
    QString LastDir;

private:
    QString FFileName;
};

// The one settings object: created and loaded on the first call.
TAppSettings &Settings();
// Frees the settings object without saving; the next Settings() call
// creates and loads a new one.
void FreeSettings();

// The folder for per-user application settings; nothing is created.
// Linux: $XDG_CONFIG_HOME (when absolute), else <home>/.config.
// macOS: <home>/Library/Application Support.
// The home folder is $HOME, or the user database's entry when that is empty.
QString ApplicationSupportDir();

// Settings value text of a VAT rate ("19", "7.5") and back; text that is no
// plain decimal number gives 19.
QString FormatUStSatz(double value);
double ParseUStSatz(const QString &text);
