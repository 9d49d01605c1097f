/*
 * Builds the program's names, version texts and folder paths from three version constants and the
 * location of the running program file. Build date and time are read from that file's time stamps
 * on each call, not compiled in. The installation folder is the root for the configuration,
 * library, document and plug-in folders, while the per-user data folder comes from the desktop's
 * standard paths.
 */
#include "foundation/AppFolders.h"

#include "foundation/CommandHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 10;
constexpr int kVersionRevision = 9;

QString ProgramFilePath()
{
    // QCoreApplication knows its file path only while an instance exists; before that, the /proc
    // link of the running process is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// A missing program file gives an invalid time, which GetBuildDate and GetBuildTime turn into an
// empty text.
QDateTime ProgramFileTime()
{
    const QFileInfo fi(ProgramFilePath());
    if (!fi.exists())
        return {};
    const QDateTime born = fi.birthTime();
    return born.isValid() ? born : fi.lastModified();
}

QString ComputeInstallDir()
{
    const QString file = ProgramFilePath();
    if (file.isEmpty())
        return {};
    return QFileInfo(file).canonicalPath();
}

} // namespace

QString OrganizationName()
{
    return QStringLiteral("MORVIK");
}

QString GetApplicationName(bool withVersion, bool withTitle)
{
    QString name = QStringLiteral("Quelt");
    if (withTitle)
        name += QLatin1String(" - The Traxo Debugger");
    if (withVersion)
        name += QLatin1Char(' ') + GetVersionText();
    return name;
}

// Revision 9 gives "i", 26 gives "z" and 27 gives "z01".
QString RevisionLetters(int revision)
{
    if (revision <= 0)
        return {};
    if (revision <= 26)
        return QString(QChar(u'a' + (revision - 1)));
    return QStringLiteral("z") + QStringLiteral("%1").arg(revision - 26, 2, 10, QLatin1Char('0'));
}

QString GetVersionText()
{
    // The minor number is padded to two digits, so 3, 10 and 9 give "V3.10i".
    return QStringLiteral("V%1.%2").arg(kVersionMajor).arg(kVersionMinor, 2, 10, QLatin1Char('0'))
        + RevisionLetters(kVersionRevision);
}

unsigned GetVersionNumber()
{
    // 3, 10 and 9 give 31009. Numbers compare in version order only while minor and revision stay
    // below 100.
    return unsigned(kVersionMajor * 10000 + kVersionMinor * 100 + kVersionRevision);
}

QString GetBuildDate()
{
    const QDateTime t = ProgramFileTime();
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString GetBuildTime()
{
    const QDateTime t = ProgramFileTime();
    return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString();
}

QString GetInstallDir()
{
    // A thread-safe one-time computation: a concurrent first caller waits
    // for the result instead of seeing an empty text. A failed computation
    // (no program file yet) is retried on the next call.
    static const QString dir = ComputeInstallDir();
    return dir.isEmpty() ? ComputeInstallDir() : dir;
}

QString GetAppDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    // A data folder that does not exist yet has no canonical form; it is
    // used as given so that the folder is created below it, not at the root.
    const QString canonical = QFileInfo(base).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(QDir(base).absolutePath()) : canonical;
    // Only the text is built here; the folder is not created, and unlike the installation
    // sub-folders it has no trailing slash.
    return folder + QLatin1Char('/') + OrganizationName() + QLatin1String("/Quelt");
}

QString GetConfigDir() { return GetInstallDir() + QLatin1String("/Config/"); }
QString GetLibDir() { return GetInstallDir() + QLatin1String("/Lib/"); }
QString GetDocDir() { return GetInstallDir() + QLatin1String("/Doc/"); }
QString UserGuideFileName() { return QStringLiteral("QueltUserGuide.pdf"); }
QString GetPluginDir() { return GetInstallDir() + QLatin1String("/Plugins/"); }
QString GetRtosPluginDir() { return GetInstallDir() + QLatin1String("/RTOS/"); }
// GetConfigDir already ends in a slash, so the names added here and in GetCpuDir start without
// one.
QString GetPeripheralsDir() { return GetConfigDir() + QLatin1String("Peripherals/"); }
QString GetCpuDir() { return GetConfigDir() + QLatin1String("CPU/"); }

QString GetProjectDir()
{
    return GetProjectDirectory();
}
