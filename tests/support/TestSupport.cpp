/*
 * Finds the firmware, folders and host tools the tests need, and runs those tools. Folders of the
 * build are fixed at compile time, while tools and the settings folders are looked up at each
 * call.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qtest_support {

QString firmwarePath(const QString& name)
{
    const QString p = QDir(QStringLiteral(QUELT_FIRMWARE_DIR)).filePath(name);
    if (QFileInfo::exists(p))
        return p;
    // Only a missing cross compiler excuses a missing image: one this build
    // makes fails the test that wanted it, even where the test would skip.
    const QStringList built = QStringLiteral(QUELT_FIRMWARE_BUILT).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // ADD_FAILURE records the failure without leaving the function, so the caller still gets the
    // empty string and may skip, yet the test counts as failed. With a list "a.elf,b.elf", a
    // missing a.elf fails and a missing c.elf does not.
    if (built.contains(name))
        ADD_FAILURE() << "test firmware " << qPrintable(name) << " is built by this build but missing: "
                      << qPrintable(p);
    return QString();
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
    const ProgramRun run = runProgram(tool, args);
    if (exitCode)
        *exitCode = run.exitCode;
    // Output is returned whatever the exit code; an empty string can also mean a silent tool,
    // which only exitCode tells apart.
    return run.started ? QString::fromUtf8(run.standardOutput) : QString();
}

QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }

} // namespace qtest_support
