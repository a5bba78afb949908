#pragma once
// The one exception type of the GAEB and PDF modules. File helpers that fail
// throw it with the file name and the system's reason, so no failure passes
// as success.
#include <QString>
#include <exception>
#include <string>

class EGaebError : public std::exception
{
public:
    explicit EGaebError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// A failed file operation: the message names the file and the reason.
class EFileError : public EGaebError
{
public:
    EFileError(const QString &fileName, const QString &reason)
        : EGaebError(QStringLiteral("%1: %2").arg(fileName, reason)), FFileName(fileName) {}
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
};
