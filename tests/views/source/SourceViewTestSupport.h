#pragma once
// Shared pieces of the source view tests: text files in a temporary folder,
// a fresh source window per test, and the test firmware opened with the Arm
// core support so that lines expand into instructions.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/support/TestSupport.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace source_view_test {

inline QString WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return path;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A source window made for the test and gone with it.
class SourceWindowScope {
public:
    SourceWindowScope()
    {
        delete CSourceWindow::ExistingInstance();
        window = CSourceWindow::Instance(nullptr);
        window->resize(700, 480);
    }
    ~SourceWindowScope() { delete CSourceWindow::ExistingInstance(); }
    SourceWindowScope(const SourceWindowScope&) = delete;
    SourceWindowScope& operator=(const SourceWindowScope&) = delete;
    CSourceEditor* Editor() const { return window->ui.textEditor; }
    CSourceWindow* window = nullptr;
};

// The firmware's symbols with the Arm core support loaded (instructions and
// encodings come from it).
class FirmwareProgram {
public:
    // False when the firmware or the plug-in is not there.
    bool Open(const QString& name)
    {
        path = qtest_support::firmwarePath(name);
        if (path.isEmpty())
            return false;
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        SetCorePluginInteractive(false);
        if (!QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
            || SetupCorePlugin(0x0E0300FFu) < 0 || !IsCorePluginLoaded())
            return false;
        pluginLoaded = true;
        if (OpenProgramSymbols(path) != 0)
            return false;
        // The instruction cache, which the line expansion reads.
        Core::AnalyzeProgramSections();
        return true;
    }
    ~FirmwareProgram()
    {
        CloseProgramSymbols();
        if (pluginLoaded)
            DeinitCorePlugin();
    }
    QString path;
    bool pluginLoaded = false;
};

} // namespace source_view_test
