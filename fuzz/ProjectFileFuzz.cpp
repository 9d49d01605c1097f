// Feeds arbitrary bytes to the project as a project file: opens it the way
// the main window does, runs OnProjectLoad and an event function with every
// script command stubbed (with a step budget, so that endless loops end),
// lists the hints, merges probe and user settings into it and runs the
// merged text again.
#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/ScriptHost.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/FoundationOverrides.h"

#include <QAction>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

constexpr U64 kStepBudget = 20000;

I64 StubNative(const ScriptNativeCall& call)
{
    return call.count;
}

QTemporaryDir* g_folder = nullptr;

void RunEvent(int id)
{
    if (!IsScriptEventHandlerDefined(id))
        return;
    if (ScriptContext* context = CurrentScriptContext())
        context->stepBudget = kStepBudget;
    RunScriptEventHandler(id);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    static QTemporaryDir folder;
    g_folder = &folder;
    SetConsoleLineReceiver([](const QString&, RgbaColor, int) {});
    // Every script command as a native that only counts its arguments; the
    // project's lines are composed through linked actions, as in the program.
    // Kept to the end of the process: the action registry outlives no
    // static destructor.
    auto* owner = new QObject;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        SetCommandScriptCallback(id, &StubNative);
        auto* action = new QAction(owner);
        action->setObjectName(GetCommandDefinition(id).actionName);
        LinkCommandAction(id, action);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_folder->filePath(QStringLiteral("fuzz.tqproj"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    CProject* project = CProject::Instance();
    project->Close();
    project->OpenProjectFile(path);
    RunEvent(1);
    RunEvent(17);
    project->BuildProjectHints();
    if (!LoadedScriptText().isEmpty()) {
        project->SaveProbeSettings({QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM3\");")});
        project->SaveCommandLines({QStringLiteral("File.Open (\"app.elf\");")}, path);
        project->OnProjectLoadContains(QStringLiteral("QUELT_SIM_CM3"));
        RunEvent(1);
    }
    project->Close();
    ReleaseScriptInterpreter();
    return 0;
}
