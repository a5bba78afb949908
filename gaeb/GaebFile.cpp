#include "GaebFile.h"

#include "GaebError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Writes all bytes to fd and flushes them to disk; false with errno set on failure.
bool WriteAndSync(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}

QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a save of path replaces: a symbolic link is followed to the file
// it names (which may not exist yet). exists tells whether st describes it.
QByteArray ResolveLinks(const QString &fileName, struct stat &st, bool &exists)
{
    QByteArray path = QFile::encodeName(fileName);
    for (int hops = 0;; ++hops) {
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT)
                Fail(fileName, SysReason());
            exists = false;
            return path;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return path;
        }
        if (hops == 40) {
            errno = ELOOP;
            Fail(fileName, SysReason());
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            Fail(fileName, SysReason());
        if (n == link.size()) {
            errno = ENAMETOOLONG;
            Fail(fileName, SysReason());
        }
        link.truncate(n);
        path = link.startsWith('/') ? link : FolderOf(path) + '/' + link;
    }
}

// Name of the temporary file: hidden, after the target, with a random part;
// the target's part is cut so that the name stays within NAME_MAX.
QByteArray TempName(const QByteArray &name)
{
    QByteArray base = name.left(160);
    while (base.size() < name.size() && !base.isEmpty() && (uchar(name[base.size()]) & 0xC0) == 0x80)
        base.chop(1); // not inside a UTF-8 sequence
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray r(10, '\0');
    for (char &c : r)
        c = digits[QRandomGenerator::global()->bounded(int(sizeof digits - 1))];
    return '.' + base + '.' + r + ".tmp";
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
    if (!WriteAndSync(fd, data)) {
        const QString reason = SysReason();
        ::close(fd);
        Fail(fileName, reason);
    }
    if (::close(fd) != 0)
        Fail(fileName, SysReason());
}

void ReplaceFile(const QString &fileName, const QByteArray &data)
{
    struct stat st;
    bool exists = false;
    const QByteArray target = ResolveLinks(fileName, st, exists);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    if (exists && S_ISDIR(st.st_mode))
        Fail(fileName, QStringLiteral("ist ein Ordner"));
    if (name.isEmpty() || name == "." || name == "..")
        Fail(fileName, QStringLiteral("ist kein Dateiname"));
    if (exists && !S_ISREG(st.st_mode))
        Fail(fileName, QStringLiteral("ist keine gewöhnliche Datei"));
    // A file without any write permission counts as read-only even for root.
    if (exists && ((st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0)) {
        if ((st.st_mode & 0222) == 0 || errno == EACCES || errno == EPERM)
            Fail(fileName, QStringLiteral("ist schreibgeschützt"));
        Fail(fileName, SysReason());
    }

    const int dir = ::open(FolderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        Fail(fileName, SysReason());
    QByteArray tmp;
    int fd = -1;
    // Errors past this point remove the temporary file; the target is only
    // touched by the final rename.
    const auto failTmp = [&](const QString &reason) {
        if (fd >= 0)
            ::close(fd);
        if (!tmp.isEmpty())
            ::unlinkat(dir, tmp.constData(), 0);
        ::close(dir);
        Fail(fileName, reason);
    };
    // Created exclusively and never through a link; a new file gets the
    // umask's permissions, a replacement starts private and takes the old
    // file's owner and mode before any byte is written.
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = TempName(name);
        fd = ::openat(dir, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) {
            const QString reason = SysReason();
            tmp.clear();
            failTmp(reason);
        }
    }
    if (exists) {
        struct stat own;
        // Best effort: only root may give a file away; others keep their own.
        if (::fstat(fd, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid))
            (void)!::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            failTmp(SysReason());
    }
    if (!WriteAndSync(fd, data))
        failTmp(SysReason());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        failTmp(SysReason());
    if (::renameat(dir, tmp.constData(), dir, name.constData()) != 0)
        failTmp(SysReason());
    // The new directory entry reaches the disk too; some file systems cannot sync a folder.
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    const QString reason = synced ? QString() : SysReason();
    ::close(dir);
    if (!synced)
        Fail(fileName, reason);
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

void ForceFolders(const QString &path)
{
    if (!QDir().mkpath(path))
        Fail(path, QStringLiteral("Ordner kann nicht angelegt werden"));
}
