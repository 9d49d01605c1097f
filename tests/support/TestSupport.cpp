#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qtest_support {

QString firmwarePath(const QString& name)
{
    const QString p = QDir(QStringLiteral(QUELT_FIRMWARE_DIR)).filePath(name);
    return QFileInfo::exists(p) ? p : QString();
}

QString binDir() { return QStringLiteral(QUELT_BIN_DIR); }
QString sourceDir() { return QStringLiteral(QUELT_SOURCE_DIR); }
QString testBinDir() { return QStringLiteral(QUELT_TEST_BIN_DIR); }

QString toolPath(const QString& tool)
{
    return QStandardPaths::findExecutable(tool);
}

QString runTool(const QString& tool, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(tool, args);
    if (!p.waitForStarted(10000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }

} // namespace qtest_support
