#pragma once
// Throwing file helpers: every failure raises EFileError naming the file.
#include <QByteArray>
#include <QString>

QByteArray ReadAllBytes(const QString &fileName);
// At most maxBytes from the start of the file.
QByteArray ReadHead(const QString &fileName, qint64 maxBytes);
// Creates or truncates the file, writes all bytes, flushes them to disk (fsync) and closes it.
void WriteAllBytes(const QString &fileName, const QByteArray &data);
// Replaces the file with data so that a failure leaves it as it was: the bytes go to a
// new, uniquely named file in the same folder (flushed to disk, with the old file's
// permissions, and its owner where the system allows), which is then renamed over it.
// A symbolic link is followed and the file it names is replaced; a folder, a name
// without a file name and a read-only file are refused.
void ReplaceFile(const QString &fileName, const QByteArray &data);
bool FileExists(const QString &fileName);
void DeleteFile(const QString &fileName);
void ForceFolders(const QString &path);
