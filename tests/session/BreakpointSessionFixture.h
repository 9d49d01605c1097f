#pragma once
// The fixture of the breakpoint tests of a debug session on the simulated
// Cortex-M3 with the test firmware: the session world with the breakpoint
// manager attached as the program attaches it, a recorder of halts and of
// console lines, and helpers that open a project, start at main, wait for
// the breakpoint jobs and read the target.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ConsoleInterpreter.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ConsoleHooks.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "views/breakpoints/BreakpointViewServices.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "symbols/BreakpointLocations.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestsystem.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace {


constexpr int kBreakLimitMs = qtest_support::WaitLimitMs(60000);

QStringList& BreakpointConsoleLines()
{
    static QStringList lines;
    return lines;
}

void RecordBreakpointConsoleLine(const QString& text, RgbaColor, int)
{
    BreakpointConsoleLines().append(text);
}

class HaltRecorder : public CDeviceEventListener {
public:
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.append({pc, int(reason)}); }
    // A halt counts for a run only when it comes after that run's resume: a
    // halt event still queued from before must not end the wait.
    void OnDeviceResumeDone(RESUME_MODES) override
    {
        ++resumes;
        haltsAtResume = halts.size();
    }
    QList<QPair<U64, int>> halts;
    int resumes = 0;
    qsizetype haltsAtResume = 0;
};

// The statement rows of the line table as the cross tools print them:
// file name and line to the set of addresses.
[[maybe_unused]] QMap<QPair<QString, int>, QSet<U64>> StatementRows(const QString& elf)
{
    QMap<QPair<QString, int>, QSet<U64>> rows;
    int exitCode = -1;
    const QString listing = qtest_support::runTool(QStringLiteral("arm-none-eabi-objdump"),
                                                   {QStringLiteral("--dwarf=decodedline"), elf}, &exitCode);
    if (exitCode != 0)
        return rows;
    static const QRegularExpression row(QStringLiteral(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)(\s+\d+)?\s+x\s*$)"));
    for (const QString& line : listing.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows[{m.captured(1), m.captured(2).toInt()}].insert(m.captured(3).toULongLong(nullptr, 16));
    }
    return rows;
}

[[maybe_unused]] U64 NmAddressOf(const QString& elf, const QString& symbol)
{
    int exitCode = -1;
    const QString symbols = qtest_support::runTool(QStringLiteral("arm-none-eabi-nm"), {elf}, &exitCode);
    if (exitCode != 0)
        return ~U64(0);
    for (const QString& line : symbols.split('\n')) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() == 3 && fields[2] == symbol)
            return fields[0].toULongLong(nullptr, 16);
    }
    return ~U64(0);
}

class BreakpointSession : public ::testing::Test {
protected:
    class ManagerSourceViews final : public BreakpointManagerViewServices {};

    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        // The code views' side bars ask the breakpoint manager, as in the
        // program.
        static ManagerSourceViews managerViews;
        SetSourceViewServices(&managerViews);
        // A task filter reads the RTOS window's task list as the program
        // answers it.
        const ProjectServices program = session_test::ProgramProjectAnswers(*device);
        ProjectServices tasks;
        tasks.refreshedRunningTaskId = program.refreshedRunningTaskId;
        tasks.taskIdOfName = program.taskIdOfName;
        SetProjectServices(tasks);
        manager = CBreakpointManager::Instance();
        // The main window connects these when it is first shown; the tests
        // never show it. The source window first, as there: it reads its
        // documents again before the breakpoints compare their lines.
        QObject::connect(main, &CMainWindow::ProgramFileOpened, main->sourceWindow, &CWindow::OnProgramFileOpened,
                         Qt::UniqueConnection);
        QObject::connect(main, &CMainWindow::ProgramFileOpened, manager, &CBreakpointManager::OnProgramFileOpened,
                         Qt::UniqueConnection);
        QObject::connect(main, &CMainWindow::ProgramFileDownloaded, manager,
                         &CBreakpointManager::OnProgramFileDownloaded, Qt::UniqueConnection);
        // A program reload compares the breakpoints' lines with the
        // rebuilt sources.
        session_test::InstallSourceWindowTextHooks(true);
        recorder = std::make_unique<HaltRecorder>();
        SetConsoleWindowExists();
        BreakpointConsoleLines().clear();
        SetConsoleLineReceiver(RecordBreakpointConsoleLine);
    }

    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        recorder.reset();
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kBreakLimitMs)) << "the session did not end";
        // The manager outlives the device: it leaves the test with nothing
        // in its store.
        if (manager) {
            manager->Clear();
            EXPECT_TRUE(WaitIdle());
            manager->Refresh();
        }
        session_test::InstallSourceWindowTextHooks(false);
        if (device)
            session_test::TearDownSessionWorld(device, session);
    }

    static int Id(const char* name) { return FindCommandIdByName(QString::fromLatin1(name)); }

    bool OpenProject(const QString& firmware, const QString& functions = QString())
    {
        elf = qtest_support::firmwarePath(firmware);
        if (elf.isEmpty())
            return false;
        const QString path = dir.filePath(QStringLiteral("bp.tqproj"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << "void OnProjectLoad (void)\r\n{\r\n"
            << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
            << "  Project.SetHostIF (\"USB\", \"\");\r\n"
            << "  Project.SetTargetIF (\"SWD\");\r\n"
            << "  Project.SetTIFSpeed (\"4 MHz\");\r\n"
            << "  File.Open (\"" << elf << "\");\r\n"
            << projectLoadLines << "}\r\n"
            << functions;
        file.close();
        session->OpenProjectAsync(path);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                               kBreakLimitMs);
    }

    bool StartAtMain()
    {
        const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
        if (!session_test::StartAndWaitAt(device, main, mainAddress, kBreakLimitMs))
            return false;
        // The simulated probe lives through the tests: what an earlier
        // test left in it goes with the clear-all jobs.
        manager->Clear();
        return WaitIdle();
    }

    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return !manager->IsUpdating(); }, kBreakLimitMs);
    }

    // Continues and waits for the next reported halt.
    bool ContinueToHalt()
    {
        const int resumesBefore = recorder->resumes;
        // Continue is enabled once the halt has reached the action states.
        if (!QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && ExecuteCommand(Id("Debug.Continue")) == 0; },
                             kBreakLimitMs))
            return false;
        return QTest::qWaitFor(
            [&] {
                return recorder->resumes > resumesBefore && recorder->halts.size() > recorder->haltsAtResume
                       && device->IsTargetHaltedCopy();
            },
            kBreakLimitMs);
    }

    // A 32-bit global read from the target itself, past every cache.
    U64 Value(const QString& global)
    {
        const U64 address = EvaluateAddressExpression(global);
        U32 word = 0;
        EXPECT_EQ(device->ReadMemDirect(address, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(),
                                        reinterpret_cast<U8*>(&word), nullptr),
                  4)
            << global.toStdString();
        return word;
    }

    QSet<U64> DeviceAddresses()
    {
        QSet<U64> set;
        std::vector<BP> table(BP_LIST_SIZE);
        const int n = device->BpListCopyUsed(table.data());
        for (int i = 0; i < n; ++i)
            set.insert(table[size_t(i)].Addr);
        return set;
    }

    // Runs a console line; the error the console printed for it, empty when
    // none.
    QString Console(const QString& line)
    {
        BreakpointConsoleLines().clear();
        EXPECT_EQ(ExecuteConsoleLine(line), 1) << line.toStdString();
        EXPECT_TRUE(WaitIdle());
        const QStringList lines = BreakpointConsoleLines();
        EXPECT_FALSE(lines.isEmpty()) << line.toStdString() << ": no echo";
        for (const QString& printed : lines) {
            const int at = printed.indexOf(QStringLiteral("): "));
            if (at >= 0)
                return printed.mid(at + 3);
        }
        return QString();
    }

    // The index of the work_item call the target is halted in, from the
    // globals of the first pass: g_work_sum sums index ^ g_counter.
    U64 CallIndex()
    {
        const U64 counter = Value("g_counter");
        const U64 sum = Value("g_work_sum");
        U64 running = 0;
        for (U64 k = 0; k < 1000; ++k) {
            if (running == sum)
                return k;
            running += k ^ counter;
        }
        return ~U64(0);
    }

    // g_work_sum when call index k of the first pass begins.
    U64 SumBefore(U64 k)
    {
        const U64 counter = Value("g_counter");
        U64 running = 0;
        for (U64 i = 0; i < k; ++i)
            running += i ^ counter;
        return running;
    }

    QTemporaryDir dir;
    QString elf;
    // More lines for the project's load function, after the program's.
    QString projectLoadLines;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    CBreakpointManager* manager = nullptr;
    std::unique_ptr<HaltRecorder> recorder;
};

} // namespace
