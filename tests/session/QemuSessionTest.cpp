// A debug session through host interface IP against QEMU's mps2-an385
// board (Cortex-M3) running the test firmware: a project selects the GDB
// server with Project.SetHostIF, Debug.Start connects, resets, downloads and
// halts at main; a step, a run to a line, a breakpoint and a watchpoint on
// g_counter follow. gdb-multiarch then attaches to the same QEMU: it must
// find the registers and memory the session left, and from a reset it must
// land where the session landed with stepi, until, break and watch. A
// killed QEMU ends the session through the connection-lost path.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/session/QemuCoreRegisters.h"
#include "tests/session/QemuSessionWorld.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "ui/CMessageBox.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

using session_test::GdbValues;
using session_test::RunGdbOn;

constexpr int kQemuLimitMs = qtest_support::WaitLimitMs(60000);

// The line of main's loop the run-to goes to: "g_result = fact(5u);".
constexpr int kRunToLine = 19;

// R0-R12, SP, LR, PC and xPSR, by the names gdb prints them with.
const auto& kQemuRegNames = session_test::kQemuCoreRegisterNames;
constexpr U32 kQemuRegCount = session_test::kQemuCoreRegisterCount;

// Globals of the firmware whose words are compared with gdb's.
const char* const kQemuGlobals[] = {"g_counter", "g_work_sum", "g_chain_result", "g_result", "g_fact_last"};

using QemuRegs = std::vector<U32>;

QStringList& QemuSessionErrors()
{
    static QStringList errors;
    return errors;
}

class QemuSession : public session_test::QemuSessionWorld {
protected:
    void SetUp() override
    {
        QemuSessionWorld::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QemuSessionErrors().clear();
        SetLogErrorHook([](const QString& text) { QemuSessionErrors().append(text); });
    }

    void TearDown() override
    {
        StopQemuSession();
        SetLogErrorHook(nullptr);
        SetDialogAnswerHook({});
        QemuSessionWorld::TearDown();
    }

    bool OpenProject() { return OpenQemuProject(QStringLiteral("  Project.SetTIFSpeed (\"4 MHz\");\r\n")); }

    U64 Address(const char* expression) const
    {
        return GetAddrOfExpression(QString::fromLatin1(expression)) & ~U64(1);
    }

    bool WaitHalted()
    {
        return QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && texts.contains("CPU halted"); },
                               kQemuLimitMs);
    }

    // Runs a session command and waits for the halt it ends with.
    bool RunAndHalt(const char* command, const QString& argument = QString())
    {
        texts.clear();
        const int id = CommandId(command);
        const int result = argument.isEmpty() ? ExecuteCommand(id) : ExecuteCommand(id, argument);
        if (result != 0) {
            ADD_FAILURE() << command << ": " << GetCommandErrorText(id).toStdString();
            return false;
        }
        // A step reports only the halt; a run reports "CPU running..." first.
        const bool halted = WaitHalted();
        if (!halted) {
            ADD_FAILURE() << command << ": no halt; status " << texts.join(" | ").toStdString() << "; halted "
                          << device->IsTargetHaltedCopy() << " at 0x" << std::hex << Pc() << "; errors "
                          << QemuSessionErrors().join(" | ").toStdString() << "; command error "
                          << GetCommandErrorText(id).toStdString();
        }
        return halted;
    }

    U64 Pc() const { return U64(device->GetCurrentPC()); }

    QemuRegs Registers() { return session_test::ReadQemuCoreRegisters(*device); }

    U32 Word(U64 address)
    {
        U8 bytes[4] = {};
        const int read = device->ReadMemDirect(address, nullptr, 4, 0, 4, device->GetDefaultMemAccessFlags(), bytes,
                                               nullptr);
        EXPECT_EQ(read, 4) << std::hex << address;
        U32 v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    }
};

// Commands that print the registers as "<tag>_<name>=<hex>".
QStringList PrintRegisters(const QString& tag)
{
    QStringList commands;
    for (const char* name : kQemuRegNames)
        commands << QStringLiteral("printf \"%1_%2=%x\\n\", $%2").arg(tag, QString::fromLatin1(name));
    return commands;
}

void ExpectRegistersAgree(const QemuRegs& ours, const std::map<QString, U32>& gdb, const QString& tag)
{
    for (U32 i = 0; i < kQemuRegCount; ++i) {
        const QString key = tag + QLatin1Char('_') + QString::fromLatin1(kQemuRegNames[i]);
        const auto it = gdb.find(key);
        ASSERT_NE(it, gdb.end()) << key.toStdString();
        EXPECT_EQ(ours[i], it->second) << key.toStdString();
    }
}

} // namespace

TEST_F(QemuSession, StartStepRunToBreakAndWatchAgreeWithGdbOnTheSameQemu)
{
    ASSERT_TRUE(OpenProject());
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    const U64 mainAddress = Address("main");
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && Pc() == mainAddress; }, kQemuLimitMs))
        << texts.join(" | ").toStdString() << " / " << QemuSessionErrors().join(" | ").toStdString();
    ASSERT_TRUE(WaitHalted());
    EXPECT_TRUE(texts.contains("Download Complete.")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(device->IsSessionReady());
    const QemuRegs atMain = Registers();
    EXPECT_EQ(atMain[15], mainAddress);

    // One instruction: the disassembly is the code view that steps.
    main->SetActiveCodeView(main->disassemblyWindow);
    ASSERT_TRUE(RunAndHalt("Debug.StepInto"));
    const U64 stepped = Pc();
    EXPECT_NE(stepped, mainAddress);

    // Run to a line of main's loop, through the command; the address it
    // must reach is the line as the symbol layer resolves it.
    const QString line = qtest_support::sourceDir() + QStringLiteral("/firmware/src/main.c:%1").arg(kRunToLine);
    int kind = 0;
    const U64 lineAddress = ParseSymbolExpression(line, &kind).start;
    ASSERT_NE(lineAddress, ~U64(0)) << line.toStdString();
    ASSERT_TRUE(RunAndHalt("Debug.RunTo", line));
    const U64 ranTo = Pc();
    EXPECT_EQ(ranTo, lineAddress);

    // A breakpoint on fact(): the first of its recursive calls, with 5.
    const U64 fact = Address("fact");
    ASSERT_EQ(device->SetBreakpointAsync(fact, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_TRUE(RunAndHalt("Debug.Continue"));
    EXPECT_EQ(Pc(), fact);
    const QemuRegs atFact = Registers();
    EXPECT_EQ(atFact[0], 5u);
    ASSERT_EQ(device->ClearBreakpointAsync(fact), 0);

    // A watchpoint on g_counter: the next pass's increment.
    const U64 counter = Address("g_counter");
    const U32 counted = Word(counter);
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        WP wp;
        std::memset(&wp, 0, sizeof wp);
        wp.Addr = counter;
        wp.State = BP_STATE_ON;
        wp.AccessType = AT_WRITE_ONLY;
        wp.AccessWidth = AW_WORD;
        wp.DataMask = ~U64(0);
        ASSERT_EQ(device->SetWatchpoint(wp), 0);
    }
    ASSERT_TRUE(RunAndHalt("Debug.Continue"));
    const U64 watched = Pc();
    EXPECT_EQ(Word(counter), counted + 1);

    // What the session leaves behind.
    const QemuRegs last = Registers();
    std::vector<U32> words;
    for (const char* name : kQemuGlobals)
        words.push_back(Word(Address(name)));
    const U64 sp = last[13];
    for (U64 a = sp; a < sp + 16; a += 4)
        words.push_back(Word(a));

    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kQemuLimitMs));

    // gdb on the same QEMU: first what the session left, then the same
    // moves from a reset.
    QStringList commands = PrintRegisters(QStringLiteral("LAST"));
    int w = 0;
    for (const char* name : kQemuGlobals)
        commands << QStringLiteral("printf \"W%1=%x\\n\", %2").arg(w++).arg(QString::fromLatin1(name));
    for (int i = 0; i < 4; ++i)
        commands << QStringLiteral("printf \"W%1=%x\\n\", *(unsigned int *)($sp + %2)").arg(w++).arg(4 * i);
    commands << QStringLiteral("monitor system_reset") << QStringLiteral("maintenance flush register-cache")
             << QStringLiteral("break *0x%1").arg(mainAddress, 0, 16) << QStringLiteral("continue")
             << PrintRegisters(QStringLiteral("MAIN")) << QStringLiteral("delete") << QStringLiteral("stepi")
             << QStringLiteral("printf \"STEP=%x\\n\", $pc") << QStringLiteral("until main.c:%1").arg(kRunToLine)
             << QStringLiteral("printf \"UNTIL=%x\\n\", $pc") << QStringLiteral("break *0x%1").arg(fact, 0, 16)
             << QStringLiteral("continue") << PrintRegisters(QStringLiteral("FACT")) << QStringLiteral("delete")
             << QStringLiteral("watch g_counter") << QStringLiteral("continue")
             << QStringLiteral("printf \"WATCH=%x\\n\", $pc");
    const QString output = RunGdbOn(elf, qemu.HostPort(), commands);
    if (output.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    const std::map<QString, U32> gdb = GdbValues(output);
    SCOPED_TRACE(output.toStdString());

    ExpectRegistersAgree(last, gdb, QStringLiteral("LAST"));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const QString key = QStringLiteral("W%1").arg(i);
        ASSERT_TRUE(gdb.count(key)) << key.toStdString();
        EXPECT_EQ(words[i], gdb.at(key)) << key.toStdString();
    }
    ExpectRegistersAgree(atMain, gdb, QStringLiteral("MAIN"));
    ASSERT_TRUE(gdb.count(QStringLiteral("STEP")) && gdb.count(QStringLiteral("UNTIL")) && gdb.count(QStringLiteral("WATCH")));
    EXPECT_EQ(stepped, gdb.at(QStringLiteral("STEP")));
    EXPECT_EQ(ranTo, gdb.at(QStringLiteral("UNTIL")));
    ExpectRegistersAgree(atFact, gdb, QStringLiteral("FACT"));
    EXPECT_EQ(watched, gdb.at(QStringLiteral("WATCH")));
}

TEST_F(QemuSession, KilledQemuEndsTheSessionThroughConnectionLost)
{
    ASSERT_TRUE(OpenProject());
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Start")), 0);
    const U64 mainAddress = Address("main");
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && Pc() == mainAddress; }, kQemuLimitMs))
        << texts.join(" | ").toStdString() << " / " << QemuSessionErrors().join(" | ").toStdString();
    ASSERT_TRUE(WaitHalted());
    texts.clear();
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Continue")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.contains("CPU running..."); }, kQemuLimitMs));

    // The question the lost connection asks is answered: end the session.
    QStringList questions;
    SetDialogAnswerHook([&](CDialog& dialog) {
        questions.append(dialog.windowTitle().trimmed());
        if (auto* box = qobject_cast<CMessageBox*>(&dialog)) {
            if (QPushButton* yes = box->ui.buttonBox->button(QDialogButtonBox::Yes))
                yes->click();
        }
    });
    qemu.Kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kQemuLimitMs))
        << QemuSessionErrors().join(" | ").toStdString();
    // The line names the reason after the fixed text.
    EXPECT_FALSE(QemuSessionErrors().filter(QRegularExpression("^Connection to target device lost: .+")).isEmpty())
        << QemuSessionErrors().join(" | ").toStdString();
    EXPECT_EQ(questions, QStringList({"Target Connection Lost"}));
}
