#pragma once
// Opening and revealing files through the desktop's opener command, started
// in the background; success is neither waited for nor reported.
#include <QString>

// Runs "<opener> <args> &" through the shell. args must already be quoted.
void ShellOpen(const QString &args);
// The path as one single-quoted shell word ("'" becomes "'\''").
QString ShellQuote(const QString &path);
// Opens the file with the application the desktop associates with it.
void OpenWithDefaultApp(const QString &path);
// Shows the file in the file manager (on Linux: opens its folder).
void RevealInFinder(const QString &path);

// The opener command ("xdg-open" on Linux, "/usr/bin/open" on macOS).
// Replaceable so tests can substitute a recording command; the text is put
// into the command line as it stands.
QString ShellOpener();
void SetShellOpener(const QString &command);
