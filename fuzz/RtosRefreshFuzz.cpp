// An RTOS awareness plug-in's whole refresh over a kernel's RAM the fuzzer
// writes: lists that loop or never end, counts past any limit, owners and
// names anywhere, stacked frames anywhere. A test firmware runs on the
// simulated Cortex-M3 until its kernel has tasks in its lists; each input is
// then written over the program's static RAM (the kernel's records, the
// tasks' records and their stacks) and the RTOS window refreshes as after a
// halt: the plug-in reads the target through Target.ReadMemory and
// Target.ReadU32, answered by the debug session's own handlers on the
// device, and fills the window's task list. The first task it lists is
// then activated (its saved registers asked of the plug-in, its call stack
// unwound from them) and the processor's context brought back. Every
// refresh must end with a bounded number of rows, each a task row or an
// error row with one of the plug-in's designed texts, and a script plug-in
// must report no script error. RAM is put back after each input.
//
// Input: patches, each two bytes of offset into the static RAM
// (little-endian, taken modulo its size), one byte of length, then that
// many bytes written there (cut at the input's or the RAM's end). An empty
// input must give the untouched kernel's tasks with no error row.
//
// The including target defines RTOS_FUZZ_KIND, the plug-in and kernel of
// the table below, with QUELT_BIN_DIR, QUELT_FIRMWARE_DIR and
// QUELT_SOURCE_DIR.
#include "FuzzOffscreenApp.h"
#include "FuzzSimulatedTarget.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "foundation/FoundationServices.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/CSessionHandlers.h"
#include "symbols/CCallStack.h"
#include "target/ActiveTask.h"
#include "ui/CTreeView.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CRTOSWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct PluginUnderTest {
    const char* firmware;
    // Where the kernel has tasks in each of its lists.
    const char* haltSymbol;
    int haltHits;
    const char* plugin;
    // What the plug-in's own limits allow at most: the running task, then
    // per list its task limit and an error row.
    int maxRows;
    // The texts of its error rows.
    const char* errors;
};

const PluginUnderTest kPlugins[] = {
    {"cm3_kernel.elf", "qk_switched", 3, QUELT_BIN_DIR "/RTOS/QueltKernelPlugin.so", 1 + 2 * (64 + 1),
     "kernel record qk not found|kernel record unreadable|task record unreadable|list head unreadable"
     "|list does not end|list loops"},
    {"cm3_kernel.elf", "qk_switched", 3, QUELT_SOURCE_DIR "/data/rtos/QueltKernel.js", 1 + 2 * (64 + 1),
     "list loops, does not end or holds no task"},
    // The program's six ready lists (32 allowed for), two delayed lists,
    // the suspended and the deleted tasks; an error row for pxCurrentTCB,
    // for the pointers to the delayed lists and for a port that changed
    // under the fuzzer.
    {"cm3_rtos_O0.elf", "rtos_checkpoint", 3, QUELT_BIN_DIR "/RTOS/FreeRTOSPlugin_CM3.so", 2 + 2 + 36 * (64 + 1),
     "FreeRTOS task lists not found|pxCurrentTCB unreadable|(pxDelayedTaskList|pxOverflowDelayedTaskList) unreadable"
     "|the program uses the \\S+ port: load FreeRTOSPlugin_\\w+ to see its tasks' stacks"
     "|the program's port is not one FreeRTOSPlugin_\\w+ reads: its tasks' stacks are not shown"
     "|task record at 0x[0-9A-F]{8} (not in RAM|unreadable|priority out of range"
     "|name not printable|name not terminated|is not in this list)"
     "|(pxReadyTasksLists\\[[0-9]+\\]|pxDelayedTaskList|pxOverflowDelayedTaskList|xSuspendedTaskList"
     "|xTasksWaitingTermination) (unreadable|holds too many items|does not end|item unreadable"
     "|item belongs to another list|loops)"},
};
const PluginUnderTest& kUnderTest = kPlugins[RTOS_FUZZ_KIND];

const QString kTaskList = QStringLiteral("Task List");
const QString kErrorName = QStringLiteral("<task list error>");

void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "rtos refresh: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// What a script plug-in reports as its error (its file name, line and
// text): hostile memory must give rows, never a script error.
class ScriptErrors final : public FoundationServices {
public:
    void ErrorLogged(const QString& text) override
    {
        const QString prefix = QFileInfo(QLatin1String(kUnderTest.plugin)).fileName() + QLatin1Char(':');
        if (text.startsWith(prefix))
            last = text;
    }
    QString last;
};

struct ExecStateCount : CDeviceEventListener {
    int done = 0;
    void OnDeviceSetExecStateDone(U64, U8, U64, U8) override { ++done; }
    void OnDeviceSetExecStateFailed(U64, U8, U64, U8) override { ++done; }
};

// The target memory commands the plug-ins' reads run, bound as the main
// window binds its actions, and answered by the session's handlers.
void ServeTargetMemoryCommands(QObject* owner)
{
    using namespace CommandId;
    const QList<int> ids = {TargetReadMemory, TargetReadU8, TargetReadU16, TargetReadU32, TargetReadU64};
    for (const int id : ids) {
        auto* action = new QAction(owner);
        LinkCommandAction(id, action);
        QObject::connect(action, &QAction::triggered, owner, [id, action] { RunCommandHandler(id, action); });
    }
    ServeCommandRows(owner, ids);
    auto* session = new CSessionHandlers;
    session->setParent(owner);
    session->AddCommandHandlersToTable();
}

// Loads the plug-in as Project.SetOSPlugin does and runs its start as the
// main window does.
bool LoadPlugin(const QString& path)
{
    if (path.endsWith(QLatin1String(".js"))) {
        CJavaScriptManager* scripts = CJavaScriptManager::Instance();
        return scripts->LoadScript(CJavaScriptManager::RTOS_SCRIPT, path) == 0
               && scripts->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_INIT, {}, nullptr) >= 0;
    }
    if (!LoadOsPlugin(path))
        return false;
    int result = 0;
    OsPluginOnInit(&result);
    OsPluginOnDebugEnd();
    OsPluginOnDebugStart();
    return true;
}

struct Row {
    QString id, name, status;
    bool operator==(const Row& o) const { return id == o.id && name == o.name && status == o.status; }
};

QList<Row> Rows()
{
    QList<Row> rows;
    CRTOSWindow* window = CRTOSWindow::Instance();
    CPluginDataModel* model = window->GetModel(kTaskList);
    if (!model)
        return rows;
    const int id = model->FindColumn(QStringLiteral("ID"));
    const int name = model->FindColumn(QStringLiteral("Name"));
    const int status = model->FindColumn(QStringLiteral("Status"));
    for (int r = 0; r < model->rowCount(); ++r)
        rows << Row{model->GetText(r, id), model->GetText(r, name), model->GetText(r, status)};
    return rows;
}

// Each row a task (an ID of eight hexadecimal digits and a known state) or
// an error row with a designed text; the first task row's index, -1 none.
int CheckRows(const QList<Row>& rows)
{
    static const QRegularExpression taskId(QStringLiteral("^[0-9A-F]{8}$"));
    static const QRegularExpression state(QStringLiteral("^(Running|Ready|Waiting|Blocked|Suspended|Deleted)$"));
    static const QRegularExpression errorText(QLatin1String("^(") + QLatin1String(kUnderTest.errors)
                                              + QLatin1String(")$"));
    if (rows.size() > kUnderTest.maxRows)
        fail("more rows than the plug-in's limits allow:", QString::number(rows.size()));
    int firstTask = -1;
    for (int r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.name == kErrorName) {
            if (!errorText.match(row.status).hasMatch())
                fail("an error row without a designed text:", row.status);
            continue;
        }
        if (!taskId.match(row.id).hasMatch() || !state.match(row.status).hasMatch())
            fail("a task row that is neither task nor error:", row.id + QLatin1Char('|') + row.status);
        if (firstTask < 0 && row.status != QLatin1String("Running"))
            firstTask = r;
    }
    return firstTask;
}

// Activates the task: its registers from the plug-in, then its call stack
// as the windows unwind it; then the processor's own context again.
void ActivateAndRestore(int row, ExecStateCount& execState)
{
    CRTOSWindow* window = CRTOSWindow::Instance();
    CCallStack* stack = CCallStack::Instance();
    bool unwound = false;
    const auto connection = QObject::connect(stack, &CCallStack::UnwindComplete, [&] { unwound = true; });
    const int before = execState.done;
    // As a double click on the task's row does.
    window->OnItemActivated(window->GetMainView(), window->GetModel(kTaskList)->index(row, 0));
    // Without a program counter the call stack unwinds at once; with one
    // the device takes the task's state first and the windows then unwind.
    if (!fuzz_setup::DrainUntil([&] { return unwound || execState.done > before || GetActiveTaskId() == 0; }))
        fail("the task's state was never taken over");
    if (!unwound && GetActiveTaskId() != 0) {
        stack->UnwindAll();
        if (!fuzz_setup::DrainUntil([&] { return unwound; }))
            fail("the task's call stack did not end");
    }
    QObject::disconnect(connection);
    if (U32(stack->GetFrames().size()) > qMax<U32>(Core::GetFrameRegCacheFrames(), 1))
        fail("more frames than the depth limit");
    const int restore = execState.done;
    // As the next halt does.
    window->ActivateTask(-1);
    if (!fuzz_setup::DrainUntil([&] { return execState.done > restore; }))
        fail("the processor's context did not come back");
}

struct Kernel {
    U32 ram = 0;
    QByteArray clean;
    QList<Row> rows;
};

} // namespace

// The leak checker follows pointers only: the fallback font patterns Qt's
// font engine keeps read as lost inside fontconfig (tests/support/lsan.supp
// says why), as in the test programs.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUELT_SOURCE_DIR "/tests/support/lsan.supp";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QApplication* app = fuzz_setup::OffscreenApplication<QApplication>("fuzz_rtos_refresh");
    static fuzz_setup::SimulatedProgram program;
    static ExecStateCount* execState = nullptr;
    static ScriptErrors scriptErrors;
    static const Kernel kernel = [] {
        Kernel k;
        U32 ramSize = 0;
        if (!program.Start(QStringLiteral(QUELT_FIRMWARE_DIR "/") + QLatin1String(kUnderTest.firmware))
            || !program.RunTo(program.SymbolAddress(kUnderTest.haltSymbol), kUnderTest.haltHits)
            || !program.StaticRam(&k.ram, &ramSize))
            return k;
        execState = new ExecStateCount;
        SetFoundationServices(&scriptErrors);
        ServeTargetMemoryCommands(app);
        CRTOSWindow::Create(nullptr);
        if (!LoadPlugin(QLatin1String(kUnderTest.plugin)))
            return k;
        CRTOSWindow::Instance()->Refresh(true);
        k.rows = Rows();
        k.clean = program.Read(k.ram, ramSize);
        return k;
    }();
    // A replay that checks nothing must not pass: the untouched kernel
    // gives its tasks and no error.
    const bool listed = kernel.rows.size() >= 4
                        && std::none_of(kernel.rows.begin(), kernel.rows.end(),
                                        [](const Row& row) { return row.name == kErrorName; });
    if (kernel.clean.isEmpty() || !listed)
        fail("the kernel's tasks were not listed on the simulated target");

    QByteArray ram = kernel.clean;
    for (size_t at = 0; at + 3 <= size;) {
        const U32 offset = (U32(data[at]) | (U32(data[at + 1]) << 8)) % U32(ram.size());
        const size_t length = qMin<size_t>(data[at + 2], size - at - 3);
        const size_t fits = qMin<size_t>(length, size_t(ram.size()) - offset);
        std::memcpy(ram.data() + offset, data + at + 3, fits);
        at += 3 + length;
    }
    if (!program.Write(kernel.ram, ram))
        fail("the kernel's RAM could not be written");

    scriptErrors.last.clear();
    CRTOSWindow::Instance()->Refresh(true);
    const QList<Row> rows = Rows();
    const int firstTask = CheckRows(rows);
    if (size == 0 && rows != kernel.rows)
        fail("the untouched kernel listed other rows");
    if (firstTask >= 0)
        ActivateAndRestore(firstTask, *execState);
    if (!scriptErrors.last.isEmpty())
        fail("the script reported an error:", scriptErrors.last);

    if (!program.Write(kernel.ram, kernel.clean))
        fail("the kernel's RAM could not be put back");
    return 0;
}
