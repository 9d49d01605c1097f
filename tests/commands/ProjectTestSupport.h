/*
 * Lets a test drive the real CProject singleton against a faked target. A project script's call
 * goes through a native to ExecuteCommand, which triggers the action that m_window holds for that
 * id, and the action appends a line to Ran(). In the other direction CProject asks its services,
 * and these answer from Target(), so a test changes the conditions by assigning fields there.
 * Ran(), Target() and the project outlive a single test; SetUp resets them and TearDown takes the
 * hooks out again.
 */
#pragma once
// A fixture for the project's tests: the catalogue actions the project
// composes its lines with (linked as the main window links them), natives
// for the commands a project script calls that run them by id and record
// their arguments, configurable project services, a console capture and a
// folder for project files.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "tests/support/CommandLayerOverrides.h"
#include "commands/ScriptHost.h"
#include "commands/ScriptNativeAdapter.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileServices.h"

#include "CommandTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace project_test {

// Looks the id up by name on each call, so the tests hold no command numbers of their own.
inline int Id(const char* name)
{
    return FindCommandIdByName(QLatin1String(name));
}

// Commands that ran, as "Name arg|arg".
inline QStringList& Ran()
{
    // A static inside an inline function is one object for the whole program, so test files that
    // include this header share the list.
    static QStringList ran;
    return ran;
}

// The name is a template argument because the native is a plain function pointer with no room for
// a captured id: each name yields a function of its own.
template <const char* Name>
int RunTextCommand(const char* text)
{
    return int(ExecuteCommand(Id(Name), QString::fromUtf8(text)));
}

// The same for commands with two text arguments. SetHostIF ("IP", "x") is recorded with its
// arguments as IP|x.
template <const char* Name>
int RunTextCommand2(const char* a, const char* b)
{
    return int(ExecuteCommand(Id(Name), QString::fromUtf8(a), QString::fromUtf8(b)));
}

// Named arrays are needed here, since a string literal cannot be a template argument. They must
// match the catalogue's names, as Id() looks them up by this text.
inline constexpr char kFileOpen[] = "File.Open";
inline constexpr char kSetDevice[] = "Project.SetDevice";
inline constexpr char kAddSvdFile[] = "Project.AddSvdFile";
inline constexpr char kSetTargetIF[] = "Project.SetTargetIF";
inline constexpr char kSetTIFSpeed[] = "Project.SetTIFSpeed";
inline constexpr char kSetHostIF[] = "Project.SetHostIF";
inline constexpr char kAddPathSubstitute[] = "Project.AddPathSubstitute";

// The natives the project scripts of these tests call.
inline void RegisterNatives(bool on)
{
    // Passing nullptr takes the callback away again. A command added here needs a line that
    // handles both cases, or its native stays registered after TearDown.
    SetCommandScriptCallback(Id(kFileOpen), on ? &ScriptNativeAdapter<&RunTextCommand<kFileOpen>> : nullptr);
    SetCommandScriptCallback(Id(kSetDevice), on ? &ScriptNativeAdapter<&RunTextCommand<kSetDevice>> : nullptr);
    SetCommandScriptCallback(Id(kAddSvdFile), on ? &ScriptNativeAdapter<&RunTextCommand<kAddSvdFile>> : nullptr);
    SetCommandScriptCallback(Id(kSetTargetIF), on ? &ScriptNativeAdapter<&RunTextCommand<kSetTargetIF>> : nullptr);
    SetCommandScriptCallback(Id(kSetTIFSpeed), on ? &ScriptNativeAdapter<&RunTextCommand<kSetTIFSpeed>> : nullptr);
    SetCommandScriptCallback(Id(kSetHostIF), on ? &ScriptNativeAdapter<&RunTextCommand2<kSetHostIF>> : nullptr);
    SetCommandScriptCallback(Id(kAddPathSubstitute),
                             on ? &ScriptNativeAdapter<&RunTextCommand2<kAddPathSubstitute>> : nullptr);
}

// The defaults describe a target with its core plugin loaded, but with no known devices, no
// program symbols and no register file. Tests set only what differs.
struct FakeTarget {
    ProjectTargetSettings settings;
    QStringList knownDevices;
    QStringList symbols;
    QString registerFile;
    bool registerGroupLoaded = false;
    bool corePluginLoaded = true;
    bool rtosLoaded = false;
    ProjectProgramFit fit;
    QStringList warnings;
    int registerInits = 0;
    int registerClears = 0;
};

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Ran().clear();
        // Target() is static, so without this a test would start with the fields the previous one
        // left behind.
        Target() = FakeTarget{};
        for (const char* name :
             {"File.Open", "File.OpenRecent", "Project.SetDevice", "Project.SetHostIF", "Project.SetTargetIF",
              "Project.SetTIFSpeed", "Project.AddSvdFile", "Project.AddPathSubstitute", "Project.SetJTAGConfig",
              "Project.SetTraxoScript", "Edit.SysVar", "Edit.Preference", "Target.AddMemorySegment",
              "Debug.SetResetMode"}) {
            // Declared inside the loop and captured by value, so each action keeps its own id.
            // Seven of these names also get a native from RegisterNatives.
            const int id = Id(name);
            m_window.add(id, [id] {
                Ran() << GetCommandName(id) + u' ' + GetCommandArguments(id).join(u'|');
            });
        }
        m_window.link();
        RegisterNatives(true);
        SetConsoleWindowExists();

        ProjectServices services;
        // The services capture nothing and read Target() when they are called, so a test can
        // change a field after SetUp and the next query sees it.
        services.targetSettings = [] { return Target().settings; };
        services.isDeviceKnown = [](const QString& device) {
            return Target().knownDevices.contains(device, Qt::CaseInsensitive);
        };
        services.cpuRegisterFileOfDevice = [](const QString&) { return Target().registerFile; };
        // Both register file queries return the same field; a test cannot make them differ.
        services.currentCpuRegisterFile = [] { return Target().registerFile; };
        services.registerGroupLoaded = [] { return Target().registerGroupLoaded; };
        services.corePluginLoaded = [] { return Target().corePluginLoaded; };
        services.programFit = [] { return Target().fit; };
        services.programHasSymbol = [](const QString& name) { return Target().symbols.contains(name); };
        services.rtosAwarenessLoaded = [] { return Target().rtosLoaded; };
        services.initRegisterWindows = [] { ++Target().registerInits; };
        services.clearRegisterWindows = [] { ++Target().registerClears; };
        services.showProjectSaveWarning = [](const QString& reason) { Target().warnings << reason; };
        SetProjectServices(services);
        // The project is a singleton and may still hold what an earlier test opened.
        CProject::Instance()->Close();
        // Comes last, so that console lines written during the setup are not counted by logged().
        m_capture.clear();
    }

    void TearDown() override
    {
        // Closes the project while the natives and services are still in place; they are removed
        // afterwards.
        CProject::Instance()->Close();
        ReleaseScriptInterpreter();
        SetCurrentProjectFilePath(QString());
        RegisterNatives(false);
        SetProjectServices({});
    }

    static FakeTarget& Target()
    {
        static FakeTarget target;
        return target;
    }

    // Replaces a file of the same name. The QFile is closed when it goes out of scope, so the
    // bytes are on disk before the caller uses the path. A failed open is reported, but the path
    // is returned all the same.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Console lines that contain the text.
    int logged(const QString& text) const
    {
        int n = 0;
        // Adds 1 for each line that matches, so a text occurring twice in one line counts once.
        for (const QString& line : m_capture.lines())
            n += line.contains(text);
        return n;
    }

    CProject* project() const { return CProject::Instance(); }

    // A capital in the folder's name, so that a saved project always holds
    // the folder's lower-case form as a second substitute: the random part
    // alone has no capital in about one run of 25.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/Project-XXXXXX")};
    command_test::CommandWindow m_window;
    command_test::ConsoleCapture m_capture;
};

} // namespace project_test
