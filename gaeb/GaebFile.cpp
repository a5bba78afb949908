#include "GaebFile.h"

#include "GaebError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString SysReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

[[noreturn]] void Fail(const QString &fileName, const QString &reason) { throw EFileError(fileName, reason); }

void OpenForRead(QFile &f)
{
    if (QFileInfo(f.fileName()).isDir())
        Fail(f.fileName(), QStringLiteral("ist ein Ordner"));
    if (!f.open(QIODevice::ReadOnly))
        Fail(f.fileName(), f.errorString());
}

} // namespace

QByteArray ReadAllBytes(const QString &fileName)
{
    QFile f(fileName);
    OpenForRead(f);
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        Fail(fileName, f.errorString());
    return data;
}

QByteArray ReadHead(const QString &fileName, qint64 maxBytes)
{
    QFile f(fileName);
    OpenForRead(f);
    QByteArray data = f.read(maxBytes);
    if (f.error() != QFileDevice::NoError)
        Fail(fileName, f.errorString());
    return data;
}

void WriteAllBytes(const QString &fileName, const QByteArray &data)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(fileName, SysReason());
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const QString reason = SysReason();
            ::close(fd);
            Fail(fileName, reason);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const QString reason = SysReason();
        ::close(fd);
        Fail(fileName, reason);
    }
    if (::close(fd) != 0)
        Fail(fileName, SysReason());
}

bool FileExists(const QString &fileName)
{
    const QFileInfo fi(fileName);
    return fi.exists() && !fi.isDir();
}

void DeleteFile(const QString &fileName)
{
    if (::unlink(QFile::encodeName(fileName).constData()) != 0)
        Fail(fileName, SysReason());
}

void RenameReplace(const QString &source, const QString &target)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        Fail(target, SysReason());
}

void ForceFolders(const QString &path)
{
    if (!QDir().mkpath(path))
        Fail(path, QStringLiteral("Ordner kann nicht angelegt werden"));
}
