// Plug-in scripts in a whole session on the simulated Cortex-M3: a project
// loads an RTOS awareness script and a disassembly support script, the
// firmware with a task list halts after its set-up, and the scripts read it
// through Debug and TargetInterface; the answers are checked against the
// cross tools and against memory read through the device.
#include "tests/scripting/plugins/PluginTestSupport.h"
#include "tests/support/WaitLimit.h"

#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandFunctions.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "scripting/plugins/CJavaScriptDasmClass.h"
#include "tests/support/CoreModuleOverrides.h"
#include "target/CoreModule.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/FoundationOverrides.h"
#include "ui/CDialog.h"
#include "ui/CFileNameQuestion.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"

#include <QtTest/qtestsystem.h>

#include <QRegularExpression>
#include <QTextStream>

using namespace plugin_test;

namespace {

constexpr int kLimitMs = qtest_support::WaitLimitMs(60000);

// Lists the firmware's tasks from its linked list: the names through
// TargetInterface (char pointers inside structures read as empty texts),
// the rest through Debug.evaluate; each row's handle is the task's address.
const char* const kKernelScript = R"js(function getOSName() { return "TaskKernel"; }
var states = ["ready", "blocked", "suspended"];
function init() {
  Threads.newqueue("Task List");
  Threads.setColumns("Name", "Priority", "State");
}
function text(address) {
  var length = TargetInterface.findByte(address, 32, 0);
  var bytes = TargetInterface.peekBytes(address, length), s = "";
  for (var i = 0; i < length; i++) s += String.fromCharCode(bytes[i]);
  return s;
}
function update() {
  Threads.clear();
  var t = Debug.evaluate("g_task_list"), n = 0;
  while (t != 0 && n < 16) {
    var task = Debug.evaluate("*(struct task *)" + t);
    Threads.add(text(TargetInterface.peekWord(t)), task.priority, states[task.state == "TASK_READY" ? 0
                : task.state == "TASK_BLOCKED" ? 1 : 2], t);
    t = task.next;
    n++;
  }
}
function getregs(handle) {
  var regs = [];
  for (var i = 0; i < 4; i++) regs[i] = TargetInterface.peekWord(handle + 12 + 4 * i);
  return regs;
}
)js";

// Overrides the text of one encoding: push {r7}.
const char* const kDasmScript = R"js(function init() { Debug.enableOverrideInst([0x80, 0xB4], [0xFF, 0xFF]); }
function printInstAsm(address, inst, mode) {
  return "script push " + inst.length + " " + Debug.getfunction(address);
}
)js";

class ScriptPluginSession : public PluginHostFixture {
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_tasks.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_tasks not built";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        SetCoreScriptHooks(ScriptPluginCoreHooks());
        RegisterRtosTaskView(&view);
        // The main window's console took the lines over.
        SetConsoleLineReceiver(&RecordPluginConsoleLine);
        nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "tool arm-none-eabi-nm not installed";
    }

    void TearDown() override
    {
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kLimitMs)) << "the session did not end";
        SetCoreScriptHooks(CoreScriptHooks{});
        if (session)
            session_test::TearDownSessionWorld(device, session);
        PluginHostFixture::TearDown();
    }

    // Opens a project that loads both scripts, starts the session and halts
    // where the firmware's task list is set up.
    bool StartHaltedAfterSetUp()
    {
        kernel = WriteScript(QStringLiteral("kernel.js"), QLatin1String(kKernelScript));
        dasm = WriteScript(QStringLiteral("dasm.js"), QLatin1String(kDasmScript));
        const QString path = folder.filePath(QStringLiteral("tasks.tqproj"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << "void OnProjectLoad (void)\r\n{\r\n"
            << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
            << "  Project.SetHostIF (\"USB\", \"\");\r\n"
            << "  Project.SetTargetIF (\"SWD\");\r\n"
            << "  File.Open (\"" << elf << "\");\r\n"
            << "  Project.SetOSPlugin (\"" << kernel << "\");\r\n"
            << "  Project.SetDisassemblyPlugin (\"" << dasm << "\");\r\n"
            << "}\r\n";
        file.close();
        session->OpenProjectAsync(path);
        if (!QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded()
                                          && host->GetContext(kDasm); },
                             kLimitMs))
            return false;
        SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "tasks_ready");
        session->UpdateBreakAtSymbolAddress(QStringLiteral("tasks_ready"));
        const U64 ready = GetAddrOfExpression(QStringLiteral("tasks_ready")) & ~U64(1);
        return session_test::StartAndWaitAt(device, main, ready, kLimitMs);
    }

    QString Rtos(const QString& code) { return Value(kRtos, code); }

    // The address nm gives the symbol.
    U64 NmAddress(const QString& symbol)
    {
        const QString out = qtest_support::runTool(nm, {elf});
        const QRegularExpression row(QStringLiteral("^([0-9a-f]+) \\w ") + QRegularExpression::escape(symbol) + '$',
                                     QRegularExpression::MultilineOption);
        const auto m = row.match(out);
        EXPECT_TRUE(m.hasMatch()) << symbol.toStdString();
        return m.captured(1).toULongLong(nullptr, 16);
    }

    QByteArray DeviceBytes(U64 address, int size)
    {
        QByteArray bytes(size, '\0');
        EXPECT_EQ(device->ReadMemDirect(address, nullptr, U32(size), 0, 0, device->GetDefaultMemAccessFlags(),
                                        reinterpret_cast<U8*>(bytes.data()), nullptr),
                  size);
        return bytes;
    }

    QString elf, kernel, dasm, nm;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    RecordingTaskView view;
};

TEST_F(ScriptPluginSession, ProjectLoadsTheScriptsAndTheyReadTheHaltedFirmware)
{
    ASSERT_TRUE(StartHaltedAfterSetUp());
    // The commands loaded both, said so, and ran each script's init.
    EXPECT_EQ(LinesWith(QStringLiteral("RTOS awareness plugin loaded: ") + kernel).size(), 1);
    EXPECT_EQ(LinesWith(QStringLiteral("Disassembly support plugin loaded: ") + dasm).size(), 1);
    EXPECT_EQ(host->GetPluginWindowName(), "TaskKernel");
    EXPECT_EQ(view.tables.value(view.kMain).columns, QStringList({"Name", "Priority", "State"}));
    EXPECT_EQ(host->GetDasmClass()->PatternCount(), 1);

    // Debug.evaluate: structures, arrays, texts, enumerations and scalars,
    // with aggregates carrying their address.
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    struct Case {
        const char* expression;
        QString expected;
    } cases[] = {
        {"Debug.evaluate(\"g_greeting\")", QStringLiteral("hello from the tasks")},
        {"Debug.evaluate(\"g_task_list\")", QString::number(tasks)},
        {"Debug.evaluate(\"g_tasks\").length", QStringLiteral("3")},
        {"var t = Debug.evaluate(\"g_tasks[2]\"); [t.length, t.priority, t.state, t.regs.length, t.regs[3],"
         " t.next, typeof t.name, t.name.length].join()",
         QStringLiteral("5,7,TASK_SUSPENDED,4,51,0,string,0")},
        {"var t = Debug.evaluate(\"g_tasks[0]\"); t.next == Debug.evaluate(\"&g_tasks[1]\")", QStringLiteral("true")},
        {"var a = Debug.evaluate(\"g_big_table\"); [a.length, a[511], typeof a[512]].join()",
         QStringLiteral("512,1022,undefined")},
        {"Debug.evaluate(\"g_current_state\")", QStringLiteral("TASK_BLOCKED")},
        {"Debug.evaluate(\"g_flag\")", QStringLiteral("true")},
        {"Debug.evaluate(\"g_ratio\")", QStringLiteral("1.5")},
        {"Debug.evaluate(\"g_tasks[1].priority * 2 + 1\")", QStringLiteral("7")},
        {"typeof Debug.evaluate(\"no_such_name\")", QStringLiteral("undefined")},
        {"typeof Debug.evaluate(\"g_flag\", 2)", QStringLiteral("undefined")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rtos(QLatin1String(c.expression)), c.expected) << c.expression;
    // Aggregates hold their address as primitive value.
    EXPECT_EQ(PrimitiveOf(kRtos, QStringLiteral("Debug.evaluate(\"g_tasks\")")), double(tasks));
    EXPECT_EQ(PrimitiveOf(kRtos, QStringLiteral("Debug.evaluate(\"g_tasks[1]\")")), double(tasks + 32));
    EXPECT_EQ(PrimitiveOf(kRtos, QStringLiteral("Debug.evaluate(\"g_big_table\")")),
              double(NmAddress(QStringLiteral("g_big_table"))));
    EXPECT_EQ(LinesWith(QStringLiteral("kernel.js:1: invalid number of function argument(s)")).size(), 1);

    // A bool holding 2 reads as true.
    const U64 flag = NmAddress(QStringLiteral("g_flag"));
    ASSERT_GE(TargetWriteValue(flag, 1, 2), 0);
    EXPECT_EQ(Rtos(QStringLiteral("Debug.evaluate(\"g_flag\")")), "true");
}

TEST_F(ScriptPluginSession, FunctionAndSymbolNamesMatchTheCrossTools)
{
    QUELT_REQUIRE_TOOL(addr2line, "arm-none-eabi-addr2line");
    ASSERT_TRUE(StartHaltedAfterSetUp());
    // Every line address of tasks_step, inside the inlined task_weight too:
    // the innermost function addr2line names.
    const U64 step = GetAddrOfExpression(QStringLiteral("tasks_step")) & ~U64(1);
    const CAddrRange range = GetSymAddrRange(GetFunctionAtAddr(step, true));
    ASSERT_GT(range.size, 0u);
    // addr2line -i names the inlined function first, then its callers.
    int inlined = 0;
    for (U64 a = range.start; a < range.End(); a += 2) {
        const QString innermost = qtest_support::runTool(addr2line, {QStringLiteral("-f"), QStringLiteral("-i"),
                                                                     QStringLiteral("-e"), elf,
                                                                     QStringLiteral("0x%1").arg(a, 0, 16)})
                                      .section(QLatin1Char('\n'), 0, 0)
                                      .trimmed();
        if (innermost == QLatin1String("task_weight"))
            ++inlined;
        EXPECT_EQ(Rtos(QStringLiteral("Debug.getfunction(%1)").arg(a)), innermost) << QString::number(a, 16).toStdString();
    }
    EXPECT_GT(inlined, 0);

    // Symbols: a function's start, inside it, a data pointer to a structure.
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    struct Case {
        QString call;
        QString expected;
    } cases[] = {
        {QStringLiteral("Debug.getSymbol(%1)").arg(step), QStringLiteral("tasks_step")},
        {QStringLiteral("Debug.getSymbol(%1)").arg(step + 2), QString()},
        {QStringLiteral("Debug.getSymbol(%1)").arg(tasks), QStringLiteral("g_tasks")},
        {QStringLiteral("Debug.getSymbol(\"x\")"), QStringLiteral("?")},
        {QStringLiteral("Debug.getSymbol(1, 2)"), QStringLiteral("-1")},
        {QStringLiteral("Debug.getfunction(\"x\")"), QStringLiteral("?")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rtos(c.call), c.expected) << c.call.toStdString();
    EXPECT_EQ(LinesWith(QStringLiteral("function argument 0 has invalid type STRING")).size(), 2);
    EXPECT_EQ(LinesWith(QStringLiteral("invalid number of function arguments")).size(), 1);
}

TEST_F(ScriptPluginSession, TargetInterfaceReadsEqualDeviceMemoryAndTheTaskListIsBuilt)
{
    ASSERT_TRUE(StartHaltedAfterSetUp());
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    const QByteArray record = DeviceBytes(tasks, 32);
    const auto word = [&](int offset) {
        U32 v = 0;
        std::memcpy(&v, record.constData() + offset, 4);
        return v;
    };
    const U32 name = word(0);
    const QByteArray text = DeviceBytes(name, 8);

    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.peekWord(%1)").arg(tasks)), QString::number(name));
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.peekWord(%1)").arg(tasks + 4)), QString::number(word(4)));
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.peekBytes(%1, 4).join()").arg(name)),
              QStringLiteral("%1,%2,%3,%4").arg(U8(text[0])).arg(U8(text[1])).arg(U8(text[2])).arg(U8(text[3])));
    // "idle": the zero at 4, the first byte other than 'i' at 1.
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.findByte(%1, 16, 0)").arg(name)), QString::number(text.indexOf('\0')));
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.findNotByte(%1, 16, 0x69)").arg(name)), "1");
    // The first byte matching answers 0, as does no match at all.
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.findByte(%1, 16, 0x69)").arg(name)), "0");
    EXPECT_EQ(Rtos(QStringLiteral("TargetInterface.findByte(%1, 4, 0xEE)").arg(name)), "0");
    // peekBytes fills the one PeekBytesData array; a smaller read shortens it.
    EXPECT_EQ(Rtos(QStringLiteral("var a = TargetInterface.peekBytes(%1, 8); var b = TargetInterface.peekBytes(%1, 2);"
                                  "[a == b, b == PeekBytesData, b.length].join()")
                       .arg(name)),
              "true,true,2");

    ConsoleLines().clear();
    struct Case {
        QString call;
        QString result;
        const char* error;
    } errors[] = {
        {QStringLiteral("typeof TargetInterface.peekBytes(%1, 0)").arg(name), QStringLiteral("undefined"),
         "invalid function argument(s). Positive size expected."},
        {QStringLiteral("typeof TargetInterface.peekBytes(%1)").arg(name), QStringLiteral("undefined"),
         "invalid function argument(s). All arguments must have numeric type"},
        {QStringLiteral("TargetInterface.findByte(%1, 0, 0)").arg(name), QStringLiteral("0"),
         "expected a positive function argument at position 1"},
        {QStringLiteral("TargetInterface.findNotByte(%1, \"4\", 0)").arg(name), QStringLiteral("0"),
         "invalid function argument(s). All arguments must have numeric type"},
        {QStringLiteral("TargetInterface.peekWord(\"x\")"), QStringLiteral("0"),
         "function argument 0 has invalid type STRING"},
        {QStringLiteral("typeof TargetInterface.peekBytes(%1, 1e12)").arg(name), QStringLiteral("undefined"),
         "out of memory"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.call.toStdString());
        ConsoleLines().clear();
        EXPECT_EQ(Rtos(c.call), c.result);
        EXPECT_EQ(LinesWith(QStringLiteral("kernel.js:1: ") + QLatin1String(c.error)).size(), 1)
            << ConsoleLines().join(QLatin1Char('\n')).toStdString();
    }

    // The script's update lists the firmware's tasks; activating the
    // blocked one hands its saved registers to the window.
    ASSERT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, nullptr), 0);
    EXPECT_EQ(view.tables.value(view.kMain).rows,
              QList<QStringList>({{"idle", "0", "ready"}, {"sensor", "3", "blocked"}, {"logger", "7", "suspended"}}))
        << ConsoleLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(view.handles, (QMap<int, int>{{0, int(tasks)}, {1, int(tasks + 32)}, {2, int(tasks + 64)}}));
    view.registerCalls.clear();
    ASSERT_EQ(host->CallFunction(kRtos, PSF_RTOS_SETACTIVETASK, {QStringLiteral("1")}, nullptr), 0);
    EXPECT_EQ(view.registerCalls, QList<QList<unsigned int>>({{}, {0x20, 0x21, 0x22, 0x23}}));
}

TEST_F(ScriptPluginSession, DisassemblyScriptChangesOnlyTheOverriddenEncoding)
{
    ASSERT_TRUE(StartHaltedAfterSetUp());
    const U64 step = GetAddrOfExpression(QStringLiteral("tasks_step")) & ~U64(1);
    const CAddrRange range = GetSymAddrRange(GetFunctionAtAddr(step, true));
    const auto texts = [&] {
        QMap<U64, QString> out;
        for (U64 a = range.start; a < range.End();) {
            char buffer[128] = {};
            const int size = Core::GetInstAsmText(a, buffer, sizeof buffer);
            out.insert(a, QString::fromLatin1(buffer));
            a += size > 0 ? U64(size) : 2;
        }
        return out;
    };
    const QMap<U64, QString> withScript = texts();
    host->UnloadScript(kDasm);
    const QMap<U64, QString> plain = texts();
    ASSERT_EQ(withScript.keys(), plain.keys());
    int changed = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        char bytes[2] = {};
        ASSERT_EQ(Core::CopyProgramBytes(it.key(), 2, reinterpret_cast<U8*>(bytes)), 2);
        if (U8(bytes[0]) == 0x80 && U8(bytes[1]) == 0xB4) {
            ++changed;
            EXPECT_EQ(withScript.value(it.key()), "script push 2 tasks_step");
            EXPECT_TRUE(it.value().contains(QStringLiteral("push"), Qt::CaseInsensitive)) << it.value().toStdString();
        } else {
            EXPECT_EQ(withScript.value(it.key()), it.value()) << QString::number(it.key(), 16).toStdString();
        }
    }
    EXPECT_EQ(changed, 1);

    // Closing the project unloads both scripts.
    ASSERT_TRUE(host->GetContext(kRtos));
    CProject::Instance()->Close();
    EXPECT_EQ(host->GetContext(kRtos), nullptr);
    EXPECT_EQ(host->GetContext(kDasm), nullptr);
}

} // namespace

namespace {

// The disassembly window's plug-in entries: Edit Plugin opens the loaded
// script in the source window, Reload Plugin loads it again, Set Plugin
// loads the file chosen in its question; Edit and Reload are on only while
// a script is loaded.
TEST_F(ScriptPluginSession, DisassemblyWindowEntriesEditReloadAndSetThePlugin)
{
    ASSERT_TRUE(StartHaltedAfterSetUp());
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(main->disassemblyWindow);
    ASSERT_NE(disassembly, nullptr);
    disassembly->UpdateActions();
    for (QAction* entry :
         {disassembly->actionAsmSetPlugin, disassembly->actionAsmEditScript, disassembly->actionAsmReloadPlugin})
        EXPECT_TRUE(entry->isEnabled()) << entry->objectName().toStdString();

    disassembly->actionAsmEditScript->trigger();
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetActiveFile().path == dasm; }, kLimitMs))
        << source->GetActiveFile().path.toStdString();

    const QString loaded = QStringLiteral("Disassembly support plugin loaded: ");
    const qsizetype loads = LinesWith(loaded + dasm).size();
    disassembly->actionAsmReloadPlugin->trigger();
    EXPECT_EQ(LinesWith(loaded + dasm).size(), loads + 1);
    EXPECT_EQ(host->GetScriptFile(kDasm), dasm);

    const QString other = WriteScript(QStringLiteral("other.js"), QLatin1String(kDasmScript));
    QString asked;
    SetDialogAnswerHook([&](CDialog& dialog) {
        asked = dialog.windowTitle();
        if (auto* question = qobject_cast<CFileNameQuestion*>(&dialog))
            question->ChooseFile(other);
        else
            dialog.reject();
    });
    disassembly->actionAsmSetPlugin->trigger();
    SetDialogAnswerHook({});
    EXPECT_EQ(asked, QStringLiteral("Set Disassembly Support Plugin"));
    EXPECT_EQ(host->GetScriptFile(kDasm), other);

    // Without a script, nothing to edit or reload.
    host->UnloadScript(kDasm);
    disassembly->UpdateActions();
    EXPECT_TRUE(disassembly->actionAsmSetPlugin->isEnabled());
    EXPECT_FALSE(disassembly->actionAsmEditScript->isEnabled());
    EXPECT_FALSE(disassembly->actionAsmReloadPlugin->isEnabled());
}

} // namespace
