/*
 * Makes special files through the POSIX calls and names the kind of file a path leads to. The
 * makers report failure, such as a path already taken, by returning false and leave errno
 * unexplained.
 */
#include "tests/support/TestSpecialFiles.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace qtest_support {

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeDeviceNode(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

bool makeSocketFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    // The name must leave room for the closing zero, which the zeroed address supplies after the
    // copied bytes: with Linux's 108-byte sun_path, 107 bytes still fit and 108 are refused.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

QString fileKind(const QString& path)
{
    struct stat st = {};
    // Any failure of stat gives "missing", so a dangling link or a folder that may not be searched
    // reads the same as no file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("FIFO");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("character device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("socket");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("regular file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("other");
}

} // namespace qtest_support
