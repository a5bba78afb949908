#pragma once
// Throwing file helpers: every failure raises EFileError naming the file.
#include <QByteArray>
#include <QString>

QByteArray ReadAllBytes(const QString &fileName);
// At most maxBytes from the start of the file.
QByteArray ReadHead(const QString &fileName, qint64 maxBytes);
// Creates or truncates the file, writes all bytes, flushes them to disk (fsync) and closes it.
void WriteAllBytes(const QString &fileName, const QByteArray &data);
bool FileExists(const QString &fileName);
void DeleteFile(const QString &fileName);
// Renames source over target in one step (replaces an existing target atomically on POSIX).
void RenameReplace(const QString &source, const QString &target);
void ForceFolders(const QString &path);
