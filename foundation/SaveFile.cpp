#include "foundation/SaveFile.h"

#include "foundation/MessageLog.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const char* SpecialFileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

} // namespace

QString SaveTargetRefusal(const QString& path)
{
    if (path.isEmpty())
        return {};
    // stat follows the links as the save would; nothing there (a dangling
    // link included) is a new file, made where the link points.
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return {};
    const QString kind = QLatin1String(SpecialFileKind(st.st_mode));
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return QStringLiteral("%1 is not saved: it leads to %2, %3, not a regular file")
            .arg(path, info.canonicalFilePath(), kind);
    }
    return QStringLiteral("%1 is not saved: it is %2, not a regular file").arg(path, kind);
}

CSaveFile::CSaveFile(const QString& name)
    : QSaveFile(name)
{
}

bool CSaveFile::open(OpenMode mode)
{
    m_refused = false;
    const QString why = SaveTargetRefusal(fileName());
    return why.isEmpty() ? QSaveFile::open(mode) : Refuse(why);
}

bool CSaveFile::commit()
{
    // The place may have been taken by a special file while this one was
    // written.
    const QString why = isOpen() ? SaveTargetRefusal(fileName()) : QString();
    if (!why.isEmpty()) {
        cancelWriting();
        QSaveFile::commit(); // drops the new file
        return Refuse(why);
    }
    return QSaveFile::commit();
}

bool CSaveFile::Refuse(const QString& why)
{
    m_refused = true;
    setErrorString(why);
    WriteLogWarning(why);
    return false;
}
