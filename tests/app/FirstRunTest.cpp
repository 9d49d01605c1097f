// The first run as a new user, driven only through what a person uses: the
// program starts as `./dev.sh run` starts it (the simulated Cortex-M3 and
// the test firmware named on the command line), the Start button connects,
// downloads and halts at main; then step over (tool-bar button), step into
// (F11), step out (Debug menu), a breakpoint typed in the console and a run
// to it (F5), a caller frame chosen in the call stack, a command typed in
// the console, Stop (Shift+F5) and File > Exit. After each step the source,
// disassembly, call stack and console windows are compared with what
// addr2line, nm and objdump say about the same program, and a screenshot
// is saved.
#include "app/ProgramHooks.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "commands/console/CConsoleWindow.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/StartupOptions.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "symbols/CCallStack.h"
#include "symbols/callstack/CCallStackWindow.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "ui/CDockWindow.h"
#include "ui/CStatusBar.h"
#include "ui/CSideBar.h"
#include "ui/CToolBar.h"
#include "ui/CToolTip.h"
#include "ui/CTreeView.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace {

constexpr int kFirstRunLimitMs = 60000;

// What the cross toolchain says about the test firmware.
struct FirmwareFacts {
    QString elf;
    QString addr2line;
    QString nm;
    QString objdump;

    struct Place {
        QString file; // base name
        int line = 0;
        QString function;
    };

    Place PlaceOf(U64 address) const
    {
        const QStringList out = qtest_support::runTool(addr2line, {QStringLiteral("-f"), QStringLiteral("-e"), elf,
                                                                  QStringLiteral("0x") + QString::number(address, 16)})
                                    .split(QLatin1Char('\n'));
        Place place;
        place.function = out.value(0).trimmed();
        static const QRegularExpression where(QStringLiteral("^(.*):(\\d+)"));
        const QRegularExpressionMatch m = where.match(out.value(1).trimmed());
        if (m.hasMatch()) {
            place.file = QFileInfo(m.captured(1)).fileName();
            place.line = m.captured(2).toInt();
        }
        return place;
    }

    U64 SymbolAddress(const QString& name) const
    {
        const QStringList lines = qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() == 3 && parts[2] == name)
                return parts[0].toULongLong(nullptr, 16);
        }
        return ~U64(0);
    }

    // The mnemonic objdump gives for the instruction at the address.
    QString MnemonicAt(U64 address) const
    {
        const QString out = qtest_support::runTool(
            objdump, {QStringLiteral("-d"), QStringLiteral("--start-address=0x") + QString::number(address, 16),
                      QStringLiteral("--stop-address=0x") + QString::number(address + 4, 16), elf});
        static const QRegularExpression row(QStringLiteral("^\\s*([0-9a-f]+):\\s+(?:[0-9a-f]{4}\\s?)+\\s+(\\S+)"),
                                            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = row.match(out);
        return m.hasMatch() ? m.captured(2) : QString();
    }
};

// The program's arguments on dev.sh's run line, its build folder's
// firmware replaced by the test firmware.
QStringList DevShRunArguments(const QString& elf)
{
    QFile script(qtest_support::sourceDir() + QStringLiteral("/dev.sh"));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(script.readAll());
    static const QRegularExpression run(QStringLiteral("exec \"\\$BUILD_DIR/bin/quelt\"((?:\\\\\\n|[^\\n])*)"));
    const QRegularExpressionMatch m = run.match(text);
    if (!m.hasMatch())
        return {};
    QStringList arguments{QStringLiteral("quelt")};
    for (QString word : m.captured(1).split(QRegularExpression(QStringLiteral("[\\s\\\\]+")), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1String("\"${@")))
            continue;
        if (word.endsWith(QLatin1String(".elf\"")) || word.endsWith(QLatin1String(".elf")))
            word = elf;
        arguments.append(word);
    }
    return arguments;
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        facts.elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (facts.elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        facts.addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
        facts.nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        facts.objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
        if (facts.addr2line.isEmpty() || facts.nm.isEmpty() || facts.objdump.isEmpty())
            GTEST_SKIP() << "the Arm binutils are not installed";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";

        // As the program entry does it, with the options `./dev.sh run`
        // starts the program with.
        const QStringList arguments = DevShRunArguments(facts.elf);
        ASSERT_TRUE(arguments.contains(QStringLiteral("-device"))) << "no run line in dev.sh";
        ClearAppSettings();
        SaveAppSettings();
        SetStartupOptions(ParseCommandLine(arguments));
        SetCorePluginInteractive(false);
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        DeinitCorePlugin();
        device = new CDevice;
        InstallProgramHooks(*device);
        CDeviceDataManager::Instance();
        CMainWindow::SetWelcomeScreenEnabled(true);
        main = CMainWindow::Instance();
        session = new CSessionHandlers(main);
        session->AddCommandHandlersToTable();
        main->SetCommandLineProjectCreator([this] { return session->CreateProjectFromCmdLine(); });
        // Every question is recorded and closed unseen.
        SetDialogAnswerHook([this](CDialog& dialog) {
            questions.append(dialog.windowTitle());
            dialog.reject();
        });
        statusConnection = QObject::connect(session, &CSessionHandlers::StatusTextShown,
                                   [this](const QString& text) { statusTexts.append(text); });
    }

    void TearDown() override
    {
        QObject::disconnect(statusConnection);
        if (device && device->IsConnected()) {
            ExecuteCommand(FindCommandIdByName(QStringLiteral("Debug.Stop")));
            (void)QTest::qWaitFor([&] { return !device->IsConnected(); }, kFirstRunLimitMs);
        }
        SetDialogAnswerHook({});
        if (main) {
            delete session;
            CMainWindow::DeleteInstance();
        }
        CMainWindow::SetWelcomeScreenEnabled(false);
        ReleaseScriptInterpreter();
        CloseProgramSymbols();
        DeinitCorePlugin();
        CDeviceDataManager::DeleteInstance();
        delete device;
        SetStartupOptions(DefaultStartupOptions());
        ClearAppSettings();
    }

    CSourceWindow* Source() const { return qobject_cast<CSourceWindow*>(main->sourceWindow); }
    CDisassemblyWindow* Disassembly() const { return qobject_cast<CDisassemblyWindow*>(main->disassemblyWindow); }
    CCallStackWindow* CallStack() const { return qobject_cast<CCallStackWindow*>(main->callStackWindow); }
    CConsoleWindow* Console() const { return qobject_cast<CConsoleWindow*>(main->consoleWindow); }

    QAbstractButton* ToolButtonOf(QAction* action) const
    {
        return qobject_cast<QAbstractButton*>(main->ui.toolBarDebug->widgetForAction(action));
    }

    U64 Pc() const { return device ? U64(device->GetCurrentPC()) : 0; }

    // Waits until the target is halted and the session has shown its halt.
    bool WaitHalted(qsizetype haltsBefore)
    {
        return QTest::qWaitFor(
            [&] {
                return device->IsTargetHaltedCopy() && !device->IsSourceStepActive()
                    && statusTexts.count(QStringLiteral("CPU halted")) > haltsBefore;
            },
            kFirstRunLimitMs);
    }

    qsizetype Halts() const { return statusTexts.count(QStringLiteral("CPU halted")); }

    // The source window shows the PC's file with the PC line marked, the
    // disassembly window has the PC's instruction, as the toolchain says.
    void ExpectCodeViewsAtPc(const char* step)
    {
        SCOPED_TRACE(step);
        const U64 pc = Pc();
        const FirmwareFacts::Place place = facts.PlaceOf(pc);
        ASSERT_GT(place.line, 0) << "addr2line knows no line for 0x" << std::hex << pc;
        CSourceWindow* source = Source();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo(source->GetActiveFile().path).fileName() == place.file
                    && int(source->GetPcLocation().line) == place.line;
            },
            kFirstRunLimitMs))
            << "source shows " << source->GetActiveFile().path.toStdString() << ":" << source->GetPcLocation().line
            << ", addr2line " << place.file.toStdString() << ":" << place.line;
        EXPECT_TRUE(source->ui.textEditor->HasLineHighlight(place.line));
        EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetPcAddress() == pc; }, kFirstRunLimitMs))
            << "source window's PC 0x" << std::hex << source->GetPcAddress() << ", device 0x" << pc;

        CDisassemblyWindow* disassembly = Disassembly();
        EXPECT_TRUE(QTest::qWaitFor([&] { return disassembly->GetPCAddress() == pc && !disassembly->IsWorkPending(); },
                                    kFirstRunLimitMs));
        const QString mnemonic = facts.MnemonicAt(pc);
        ASSERT_FALSE(mnemonic.isEmpty());
        EXPECT_TRUE(disassembly->InstructionLineText(pc).contains(mnemonic, Qt::CaseInsensitive))
            << disassembly->InstructionLineText(pc).toStdString() << " / objdump: " << mnemonic.toStdString();
    }

    // The call stack window's rows name the functions addr2line gives for
    // the frames' addresses, innermost first.
    void ExpectCallStackOf(const QStringList& functions, const char* step)
    {
        SCOPED_TRACE(step);
        QAbstractItemView* view = CallStack()->GetView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The chain ends in the start-up code, as gdb's bt does.
                QStringList chain = functions;
                if (chain.isEmpty() || chain.last() != QLatin1String("Reset_Handler"))
                    chain.append(QStringLiteral("Reset_Handler"));
                const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
                if (frames.size() != chain.size())
                    return false;
                for (qsizetype i = 0; i < chain.size(); ++i) {
                    if (facts.PlaceOf(frames[i].pc).function != chain[i])
                        return false;
                    if (!view->model()->index(int(i), 0).data().toString().contains(chain[i]))
                        return false;
                }
                return true;
            },
            kFirstRunLimitMs))
            << "rows: " << RowTexts().join(QStringLiteral(" | ")).toStdString();
    }

    QStringList RowTexts() const
    {
        QStringList rows;
        QAbstractItemView* view = CallStack()->GetView();
        for (int r = 0; view && r < view->model()->rowCount(); ++r)
            rows.append(view->model()->index(r, 0).data().toString());
        return rows;
    }

    // The status bar shows the texts once its own update timer has applied
    // them: the status text and the connection text.
    bool WaitStatusBar(const QString& status, const QString& connectionStart)
    {
        const CStatusBar* bar = CStatusBar::Instance();
        return QTest::qWaitFor(
            [&] {
                return bar->ui.labelStatus->text() == status
                    && bar->ui.labelConnectionInfo->text().startsWith(connectionStart);
            },
            kFirstRunLimitMs);
    }

    QString StatusBarTexts() const
    {
        const CStatusBar* bar = CStatusBar::Instance();
        return bar->ui.labelStatus->text() + QStringLiteral(" / ") + bar->ui.labelConnectionInfo->text()
            + QStringLiteral(" (shown: ") + statusTexts.join(QStringLiteral(" | ")) + QStringLiteral(")");
    }

    void Shot(const QString& name) { qtest_support::saveScreenshot(main, QStringLiteral("FirstRun"), name); }

    void TypeInConsole(const QString& line)
    {
        QLineEdit* edit = Console()->lineEdit;
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->setFocus();
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    FirmwareFacts facts;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QStringList statusTexts;
    QStringList questions;
    QMetaObject::Connection statusConnection;
};

TEST_F(FirstRun, StartStepBreakInspectAndQuit)
{
    // Open the program: the start-up options name the device and the
    // firmware, as `./dev.sh run` does.
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // The keys reach the main window's shortcuts once it is the active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo(session->ProgramFilePath()).canonicalFilePath() == QFileInfo(facts.elf).canonicalFilePath()
                && IsCorePluginLoaded();
        },
        kFirstRunLimitMs))
        << session->ProgramFilePath().toStdString() << "\n"
        << Console()->GetText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(QStringLiteral("cm3_O0.elf")); },
                                kFirstRunLimitMs))
        << Console()->GetText().toStdString();
    for (CWindow* w : {main->consoleWindow, main->callStackWindow, main->disassemblyWindow})
        EXPECT_TRUE(w->GetDock() && w->GetDock()->isVisible()) << w->GetName().toStdString();
    Shot(QStringLiteral("01-program-open"));

    // Start: the tool bar's Start button.
    QElapsedTimer startTime;
    startTime.start();
    QTest::mouseClick(main->connectPanel.buttonConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitHalted(0)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    const U64 mainAddress = facts.SymbolAddress(QStringLiteral("main"));
    ASSERT_EQ(Pc(), mainAddress);
    ExpectCodeViewsAtPc("halt at main");
    std::printf("[ FirstRun ] Start to the halt at main shown: %lld ms\n", static_cast<long long>(startTime.elapsed()));
    ExpectCallStackOf({QStringLiteral("main")}, "halt at main");
    // The echo follows the command's return, which may come after the halt
    // has been shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(QStringLiteral("Debug.Start")); }, 10000))
        << Console()->GetText().toStdString();
    EXPECT_TRUE(main->ui.actionDebugStop->isEnabled());
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    Shot(QStringLiteral("02-halted-at-main"));

    // Step over: the tool-bar button. With the source window showing the PC,
    // one Step runs to the start of the next line (addr2line).
    QAbstractButton* stepOver = ToolButtonOf(main->ui.actionDebugStepOver);
    ASSERT_NE(stepOver, nullptr);
    const auto stepOverOnce = [&](const char* what) {
        const U64 before = Pc();
        const int line = facts.PlaceOf(before).line;
        const qsizetype halts = Halts();
        QTest::mouseClick(stepOver, Qt::LeftButton);
        // A line step halts on the way (its hidden breakpoints); it is done
        // when the window reports the halt and the device's step has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Halts() > halts && !device->IsSourceStepActive(); },
                                    kFirstRunLimitMs))
            << what;
        ASSERT_NE(Pc(), before) << what << ": the PC stayed at 0x" << std::hex << before;
        // A line the compiler split (a for loop's parts) can take a
        // second Step, as in gdb's next; never a step back into it.
        EXPECT_GE(facts.PlaceOf(Pc()).line, line) << what;
        ExpectCodeViewsAtPc(what);
        // The step's own run to the next line is over: the last word is
        // the halt, in the session's texts and in the status bar.
        EXPECT_EQ(statusTexts.last(), QStringLiteral("CPU halted")) << what << ": " << StatusBarTexts().toStdString();
        EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
            << what << ": " << StatusBarTexts().toStdString();
    };
    const int startLine = facts.PlaceOf(Pc()).line;
    stepOverOnce("step over");
    EXPECT_GT(facts.PlaceOf(Pc()).line, startLine) << "one Step, the next line";
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("main"));
    Shot(QStringLiteral("03-step-over"));

    // On to the call of work_item (main.c:16), a line per Step.
    const U64 workItem = facts.SymbolAddress(QStringLiteral("work_item"));
    for (int i = 0; i < 6 && facts.PlaceOf(Pc()).line != 16 && !HasFatalFailure(); ++i)
        stepOverOnce("step over to the call");
    ASSERT_EQ(facts.PlaceOf(Pc()).line, 16) << "objdump: main.c:16 calls work_item";

    // Step into: F11.
    const U64 callSite = Pc();
    qsizetype stepHalts = Halts();
    QTest::keyClick(main, Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Halts() > stepHalts && !device->IsSourceStepActive() && Pc() >= workItem && Pc() < workItem + 0x48;
        },
        kFirstRunLimitMs))
        << "PC 0x" << std::hex << Pc();
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("work_item"));
    ExpectCodeViewsAtPc("step into");
    ExpectCallStackOf({QStringLiteral("work_item"), QStringLiteral("main")}, "step into");
    Shot(QStringLiteral("04-step-into"));

    // Step out: the Debug menu's entry.
    ASSERT_TRUE(main->ui.actionDebugStepOut->isEnabled());
    stepHalts = Halts();
    main->ui.actionDebugStepOut->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Halts() > stepHalts && !device->IsSourceStepActive() && Pc() > callSite && Pc() < workItem; },
        kFirstRunLimitMs))
        << "PC 0x" << std::hex << Pc();
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("main"));
    ExpectCodeViewsAtPc("step out");
    ExpectCallStackOf({QStringLiteral("main")}, "step out");
    Shot(QStringLiteral("05-step-out"));

    // A breakpoint by a click in the source side bar on main.c:19
    // ("g_result = fact(5u);"), at the line's lowest address; F5 runs to
    // it, F11 steps into fact.
    CSourceWindow* source = Source();
    CSourceEditor* sourceEditor = source->GetTextEditor();
    const int bpLine = 19;
    const CSrcLoc pcLoc = source->GetPcLocation();
    const U64 bpAddress = [&] {
        QMutexLocker lock(&SymbolLayerMutex);
        return GetSourceLineAddr(CSrcLoc{pcLoc.fileId, U32(bpLine), 0, 0});
    }();
    ASSERT_NE(bpAddress, ~U64(0));
    EXPECT_EQ(facts.PlaceOf(bpAddress).line, bpLine) << "addr2line of the breakpoint's address";
    const int bpRow = sourceEditor->GetRowOfSourceLine(bpLine) - sourceEditor->GetFirstVisibleRow();
    ASSERT_GE(bpRow, 0);
    const int rowHeight = sourceEditor->GetLineHeight();
    QTest::mouseClick(source->GetSideBar(), Qt::LeftButton, {}, QPoint(4, bpRow * rowHeight + rowHeight / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->BpListFind(bpAddress) >= 0; }, kFirstRunLimitMs));
    qsizetype halts = Halts();
    QTest::keyClick(main, Qt::Key_F5);
    ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(Pc(), bpAddress);
    ExpectCodeViewsAtPc("run to the breakpoint");
    halts = Halts();
    QTest::keyClick(main, Qt::Key_F11);
    ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("fact"));
    ExpectCodeViewsAtPc("step into fact");
    ExpectCallStackOf({QStringLiteral("fact"), QStringLiteral("main")}, "step into fact");
    Shot(QStringLiteral("06-at-breakpoint"));

    // The tool tip over a global: g_counter as the target holds it.
    CToolTip* tip = CToolTip::Instance();
    tip->Cancel();
    const int pcRow = sourceEditor->GetRowOfSourceLine(int(source->GetPcLocation().line));
    source->ShowValueToolTip(QStringLiteral("g_counter"), QPoint(10, 10), pcRow, true);
    ASSERT_TRUE(tip->IsShowPending() || tip->isVisible());
    const qsizetype dec = tip->RowNames().indexOf(QStringLiteral("Dec"));
    ASSERT_GE(dec, 0);
    const U64 counterAddress = facts.SymbolAddress(QStringLiteral("g_counter"));
    ASSERT_NE(counterAddress, ~U64(0));
    U32 counterNow = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        ASSERT_EQ(Traxo().TRAXOARM_ReadMemEx(U32(counterAddress), 4, &counterNow, 0), 4);
    }
    EXPECT_EQ(tip->RowValues().value(dec).remove(QChar(0x2008)).remove(QLatin1Char(' ')), QString::number(counterNow));
    tip->Cancel();

    // The step into fact halts on its opening brace, before the prologue
    // has stored n; one Step runs through the prologue to fact's first
    // statement (where gdb's step stops), and the parameter's tool tip
    // there reads the 5 of main's call.
    stepOverOnce("step over fact's prologue");
    ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("fact"));
    ExpectCallStackOf({QStringLiteral("fact"), QStringLiteral("main")}, "past fact's prologue");
    source->ShowValueToolTip(QStringLiteral("n"), QPoint(10, 10),
                             sourceEditor->GetRowOfSourceLine(int(source->GetPcLocation().line)), true);
    ASSERT_TRUE(tip->IsShowPending() || tip->isVisible());
    const qsizetype nDec = tip->RowNames().indexOf(QStringLiteral("Dec"));
    ASSERT_GE(nDec, 0);
    EXPECT_EQ(tip->RowValues().value(nDec).remove(QChar(0x2008)).remove(QLatin1Char(' ')), QStringLiteral("5"));
    tip->Cancel();

    // The caller's frame: a double click on its row in the call stack.
    QAbstractItemView* stackView = CallStack()->GetView();
    const QModelIndex caller = stackView->model()->index(1, 0);
    ASSERT_TRUE(caller.isValid());
    const QPoint where = stackView->visualRect(caller).center();
    QTest::mouseClick(stackView->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    QTest::mouseDClick(stackView->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetSelectedFrameIndex() == 1; }, kFirstRunLimitMs));
    const CCallFrame callerFrame = CCallStack::Instance()->GetFrames().value(1);
    const FirmwareFacts::Place callerPlace = facts.PlaceOf(callerFrame.pc);
    EXPECT_EQ(callerPlace.function, QStringLiteral("main"));
    EXPECT_EQ(callerPlace.line, 19) << "main.c:19 calls fact";
    EXPECT_EQ(stackView->currentIndex().row(), 1);
    // The source window's caret goes to the call.
    CSourceEditor* editor = Source()->ui.textEditor;
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->GetCursorTextPos().y() + 1 == callerPlace.line; }, kFirstRunLimitMs))
        << "caret on row " << editor->GetCursorTextPos().y();
    EXPECT_EQ(QFileInfo(Source()->GetActiveFile().path).fileName(), callerPlace.file);
    // The disassembly shows the call's instruction (its cursor stays with
    // the PC line).
    EXPECT_TRUE(QTest::qWaitFor([&] { return Disassembly()->FindLineOfAddress(callerFrame.pc) >= 0; }, kFirstRunLimitMs));
    Shot(QStringLiteral("07-caller-frame"));

    // A command typed in the console: reading g_counter, which the first
    // pass of the loop has made 1.
    const U64 counter = facts.SymbolAddress(QStringLiteral("g_counter"));
    ASSERT_NE(counter, ~U64(0));
    const QString address = QStringLiteral("0x") + QString::number(counter, 16).toUpper();
    const QString read = QStringLiteral("Target.ReadU32 ") + address;
    TypeInConsole(read);
    // The echo with the value read.
    const QString echo = QStringLiteral("Target.ReadU32 (") + address + QStringLiteral("); // returns 0x1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(echo); }, kFirstRunLimitMs))
        << Console()->GetText().right(400).toStdString();
    EXPECT_TRUE(Console()->GetCommandHistory().contains(read));
    Shot(QStringLiteral("08-console-command"));

    // Stop: Shift+F5. The console echoes the call as it does for the
    // start, and the status bar says the session is over.
    // The disassembly's side bar marks the PC (icon 11) or, with the
    // caller's frame selected, the call (icon 10) while halted...
    const auto pcMarkers = [&] {
        int count = 0;
        for (int row = 0; row < 200; ++row) {
            const int marker = Disassembly()->sideBar->GetMarker(row, 2);
            count += marker == 10 || marker == 11 ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return pcMarkers() == 1; }, kFirstRunLimitMs));
    QTest::keyClick(main, Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kFirstRunLimitMs));
    // ... and not after the Stop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pcMarkers() == 0; }, kFirstRunLimitMs));
    EXPECT_EQ(Disassembly()->GetPCAddress(), ~U64(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->connectPanel.buttonConnect->isVisible(); }, kFirstRunLimitMs));
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("Ready"), QStringLiteral("Disconnected")))
        << StatusBarTexts().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(QStringLiteral("Debug.Stop();")); },
                                kFirstRunLimitMs))
        << Console()->GetText().right(400).toStdString();
    Shot(QStringLiteral("09-stopped"));

    // Quit: File > Exit. The project came from the command line, not from
    // the user: there is nothing to ask about saving.
    main->ui.actionFileExit->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, kFirstRunLimitMs));
    EXPECT_TRUE(IsMainWindowClosingFlagSet());
    EXPECT_FALSE(questions.contains(QStringLiteral("Save Project Changes?"))) << questions.join(" | ").toStdString();
    std::printf("[ FirstRun ] questions asked: %s\n", qPrintable(questions.join(QStringLiteral(" | "))));
}

} // namespace
