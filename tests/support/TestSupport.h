#pragma once
// Helpers shared by every test executable.
#include <QString>
#include <QStringList>

namespace qtest_support {

// Full path of a test firmware file (e.g. "cm3_O0.elf"), or an empty string
// when the cross compiler was not there to build it. An image this build
// makes that is missing is a failure of the calling test.
QString firmwarePath(const QString& name);

// Folder of the built program, probe library and Core/ plug-ins.
QString binDir();
QString sourceDir();
QString testBinDir();

// Path of a host tool on PATH, or empty.
QString toolPath(const QString& tool);

// Runs a tool and returns its standard output; exitCode receives the exit
// code (-1 when it could not start).
QString runTool(const QString& tool, const QStringList& args, int* exitCode = nullptr);

// The per-run temporary settings and data folders (XDG_CONFIG_HOME,
// XDG_DATA_HOME) the test main set up.
QString configHome();
QString dataHome();

} // namespace qtest_support

#define QUELT_REQUIRE_FIRMWARE(var, name)                                          \
    const QString var = qtest_support::firmwarePath(name);                         \
    if (var.isEmpty())                                                            \
        GTEST_SKIP() << "test firmware " << name << " not built (no cross compiler)"

#define QUELT_REQUIRE_TOOL(var, name)                                              \
    const QString var = qtest_support::toolPath(name);                            \
    if (var.isEmpty())                                                            \
        GTEST_SKIP() << "tool " << name << " not installed"

// For a test that walks several firmware images: collect the names of those
// this machine could not build in a QStringList while checking the others,
// then end with this, so that the test reports what it did not check instead
// of passing having checked nothing.
#define QUELT_SKIP_UNBUILT_FIRMWARE(missing)                                      \
    if (!(missing).isEmpty())                                                    \
    GTEST_SKIP() << "test firmware not built (no cross compiler): "               \
                 << qPrintable((missing).join(QStringLiteral(", ")))
