// The fixture of the RTOS awareness session tests (RtosSessionTest.cpp,
// FreeRtosQemuTest.cpp): a project with a firmware, a device and an RTOS
// plug-in, runs to symbols, reads of the target and the RTOS window's rows.
#pragma once

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CProject.h"
#include "foundation/AllOnes.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CRTOSWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "views/source/CDisassemblyWindow.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/CSessionHandlers.h"
#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"
#include "target/ActiveTask.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/CTreeView.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kLimitMs = qtest_support::WaitLimitMs(60000);

struct TaskRow {
    QString id, name, priority, status, sp;
    bool operator==(const TaskRow& o) const
    {
        return id == o.id && name == o.name && priority == o.priority && status == o.status && sp == o.sp;
    }
};

inline void PrintTo(const TaskRow& r, std::ostream* os)
{
    *os << qPrintable(QStringList({r.id, r.name, r.priority, r.status, r.sp}).join(QLatin1Char('|')));
}

inline QString Hex8(U32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// The row of the task whose record is at tcb, -1 when none.
inline int RowOfTask(const QList<TaskRow>& rows, U32 tcb)
{
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].id == Hex8(tcb))
            return r;
    }
    return -1;
}

inline QStringList& RtosConsoleLines()
{
    static QStringList lines;
    return lines;
}

inline void RecordRtosConsoleLine(const QString& text, RgbaColor, int)
{
    RtosConsoleLines().append(text);
}

inline int Id(const char* name)
{
    return FindCommandIdByName(QString::fromLatin1(name));
}

class RtosSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "tool arm-none-eabi-nm not installed";
        session_test::SetUpSessionWorld(device, main, session);
        SetConsoleWindowExists();
            SetConsoleLineReceiver(&RecordRtosConsoleLine);
    }

    void TearDown() override
    {
        EndSession();
        SetConsoleLineReceiver(nullptr);
    }

    void CheckKernelTaskList(const char* firmware, const char* deviceName, const char* plugin, U32 contextBytes);

    // Stops the session, forgets its breakpoints and the world.
    void EndSession()
    {
        if (breakpointSet)
            ExecuteCommand(Id("Break.ClearAll"));
        breakpointSet = false;
        // The main window takes the disconnection before the world goes.
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kLimitMs)) << "the session did not end";
        if (session)
            session_test::TearDownSessionWorld(device, session);
        if (qemu.port()) {
            qemu.Kill();
            // The rest of the executable talks to the simulated probe.
            Traxo().TRAXOARM_SelectUSB(0);
        }
        device = nullptr;
        session = nullptr;
        CJavaScriptManager::Instance()->UnloadAll();
        UnloadAllOsPlugins();
    }

    // Opens the firmware on the device with the RTOS plug-in and halts at
    // the first entry of the symbol.
    bool StartHaltedAt(const QString& firmware, const char* deviceName, const QString& plugin, const QString& symbol,
                       const QString& hostIf = QStringLiteral("\"USB\", \"\""))
    {
        if (!OpenProject(firmware, deviceName, plugin, hostIf))
            return false;
        SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, symbol.toLatin1().constData());
        session->UpdateBreakAtSymbolAddress(symbol);
        stop = NmAddress(symbol);
        stopSymbol = symbol;
        counter = firmware.contains(QLatin1String("rtos")) ? NmAddress(QStringLiteral("xTickCount"))
                                                               : NmAddress(QStringLiteral("qk")) + 20;
        return session_test::StartAndWaitAt(device, main, stop & ~U64(1), kLimitMs);
    }

    // Opens the firmware on the device with the RTOS plug-in, no more.
    bool OpenProject(const QString& firmware, const char* deviceName, const QString& plugin, const QString& hostIf)
    {
        elf = qtest_support::firmwarePath(firmware);
        if (elf.isEmpty())
            return false;
        const QString path = folder.filePath(QStringLiteral("rtos.tqproj"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                           << "  Project.SetDevice (\"" << deviceName << "\");\r\n"
                           << "  Project.SetHostIF (" << hostIf << ");\r\n"
                           << "  Project.SetTargetIF (\"" << (QByteArray(deviceName).contains("RV") ? "JTAG" : "SWD")
                           << "\");\r\n"
                           << "  File.Open (\"" << elf << "\");\r\n"
                           << "  Project.SetOSPlugin (\"" << plugin << "\");\r\n"
                           << "}\r\n";
        file.close();
        session->OpenProjectAsync(path);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); }, kLimitMs);
    }

    // Runs on to the next entry of the stop symbol: the firmware's counter
    // of steps has moved on (the target may halt again before a poll sees
    // it run).
    bool ContinueToStop()
    {
        if (!breakpointSet) {
            // Breakpoints of an earlier session in this process go first.
            ExecuteCommand(Id("Break.ClearAll"));
            if (ExecuteCommand(Id("Break.Set"), stopSymbol) != 0)
                return false;
            breakpointSet = true;
        }
        return ContinueUntil(stop, counter);
    }

    // Continues and waits until the target has halted at address with the
    // word at watch changed, and the session has taken that halt ("CPU
    // halted" shown): the device's own flags come first, and until the
    // session has heard the halt the windows are stale and Continue is
    // refused.
    bool ContinueUntil(U64 address, U64 watch)
    {
        const U32 before = Word(watch);
        watchBefore = before;
        if (!QTest::qWaitFor([&] { return IsCommandEnabled(Id("Debug.Continue")); }, kLimitMs)) {
            ADD_FAILURE() << "Debug.Continue stayed disabled";
            return false;
        }
        const session_test::StatusTextWatch halted(QStringLiteral("CPU halted"));
        if (ExecuteCommand(Id("Debug.Continue")) != 0) {
            ADD_FAILURE() << "Debug.Continue was refused";
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                return halted.Seen() && device->IsTargetHaltedCopy()
                       && (U64(device->GetCurrentPC()) & ~U64(1)) == address && Word(watch) != before;
            },
            kLimitMs);
    }

    // Runs on to the next entry of the symbol, where the word at watch
    // has changed since the last halt.
    bool ContinueToSymbol(const QString& symbol, U64 watch)
    {
        if (symbol != breakSymbol) {
            ExecuteCommand(Id("Break.ClearAll"));
            if (ExecuteCommand(Id("Break.Set"), symbol) != 0)
                return false;
            breakpointSet = true;
            breakSymbol = symbol;
        }
        return ContinueUntil(NmAddress(symbol), watch);
    }

    // Starts the QEMU board (mps2-an385, or the one named) with the
    // firmware; the host interface of a project that connects to it, empty
    // when the board did not start.
    QString StartQemu(const QString& firmware, const QString& machine = QStringLiteral("mps2-an385"))
    {
        QString why;
        if (!qemu.Start(qtest_support::firmwarePath(firmware), why, {}, machine)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        return QStringLiteral("\"IP\", \"") + QString::fromStdString(qemu.HostPort()) + '"';
    }

    // Activates the row's task, whose saved context cannot be read: the
    // call stack says so and keeps none of the frames shown before.
    void ExpectUnreadableContext(int row)
    {
        CRTOSWindow* window = CRTOSWindow::Instance();
        window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(row, 0));
        EXPECT_EQ(window->ActiveTaskRow(), row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().isEmpty(); }, kLimitMs));
        EXPECT_EQ(CCallStack::Instance()->FormatUnwindStopReason(),
                  QStringLiteral("The task's saved context cannot be read"));
    }

    void CheckFreeRtosStates(const QString& firmware, bool onQemu);
    void CheckOtherPortIsTold(const QString& firmware, bool onQemu, const QString& plugin, const QString& message,
                              const QString& machine = QStringLiteral("mps2-an386"),
                              const char* qemuDevice = "QUELT_SIM_CM4");
    // The watched word when the last run to a symbol started.
    U32 watchBefore = 0;

    U64 NmAddress(const QString& symbol)
    {
        const QString out = qtest_support::runTool(nm, {elf});
        const QRegularExpression row(QStringLiteral("^([0-9a-f]+) \\w ") + QRegularExpression::escape(symbol) + '$',
                                     QRegularExpression::MultilineOption);
        const auto m = row.match(out);
        EXPECT_TRUE(m.hasMatch()) << symbol.toStdString();
        return m.captured(1).toULongLong(nullptr, 16) & ~U64(1);
    }

    U32 Word(U64 address)
    {
        U8 bytes[4] = {};
        EXPECT_EQ(device->ReadMemDirect(address, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(), bytes, nullptr),
                  4);
        return U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    }

    QString Text(U64 address)
    {
        QByteArray text;
        for (int i = 0; i < 32; ++i) {
            U8 byte = 0;
            device->ReadMemDirect(address + U64(i), nullptr, 1, 0, 0, device->GetDefaultMemAccessFlags(), &byte,
                                  nullptr);
            if (!byte)
                break;
            text.append(char(byte));
        }
        return QString::fromLatin1(text);
    }

    // The command posts the write to the device thread: wait until it landed.
    bool WriteWord(U64 address, U32 value)
    {
        return ExecuteCommand(Id("Target.WriteU32"), QVariant::fromValue(qlonglong(address)),
                              QVariant::fromValue(qlonglong(value)))
                   == 0
               && QTest::qWaitFor([&] { return Word(address) == value; }, 10000);
    }

    // The rows of the window's task list, refreshed.
    QList<TaskRow> WindowRows()
    {
        CRTOSWindow* window = CRTOSWindow::Instance();
        window->Refresh(true);
        QList<TaskRow> rows;
        CPluginDataModel* model = window->GetModel(QStringLiteral("Task List"));
        if (!model)
            return rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            const auto cell = [&](const char* header) { return model->GetText(r, model->FindColumn(QLatin1String(header))); };
            rows << TaskRow{cell("ID"), cell("Name"), cell("Priority"), cell("Status"), cell("Stack Pointer")};
        }
        return rows;
    }

    // The kernel's tasks as its records hold them: the running one, the
    // ready list, the delayed list.
    QList<TaskRow> KernelRows(U32 contextBytes)
    {
        const U64 qk = NmAddress(QStringLiteral("qk"));
        QList<TaskRow> rows;
        const auto add = [&](U32 task, const char* status) {
            const bool running = QLatin1String(status) == QLatin1String("Running");
            rows << TaskRow{Hex8(task), Text(Word(task + 4)), QString::number(Word(task + 8)), QLatin1String(status),
                            running ? QString() : QStringLiteral("0x") + Hex8(Word(task) + contextBytes)};
        };
        if (const U32 current = Word(qk))
            add(current, "Running");
        for (U32 t = Word(qk + 4); t; t = Word(t + 20))
            add(t, "Ready");
        for (U32 t = Word(qk + 8); t; t = Word(t + 20))
            add(t, "Waiting");
        return rows;
    }

    QTemporaryDir folder;
    QString elf, nm;
    U64 stop = 0;
    QString stopSymbol;
    // Where ContinueToSymbol's breakpoint is.
    QString breakSymbol;
    // A word of the firmware that changes at every stop.
    U64 counter = 0;
    bool breakpointSet = false;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    qtest_support::QemuGdbServer qemu;
};

inline QString RtosFile(const char* name)
{
    return qtest_support::binDir() + QStringLiteral("/RTOS/") + QLatin1String(name);
}

} // namespace
