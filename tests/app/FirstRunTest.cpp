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
#include "tests/app/AppRoadFixture.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "ui/CSideBar.h"
#include "ui/CToolTip.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QMutexLocker>

namespace {

using namespace app_road;

constexpr int kFirstRunLimitMs = kRoadLimitMs;

class FirstRun : public AppRoad {};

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
    const qsizetype consoleBeforeStart = Console()->GetText().size();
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
    // The probe's report of the download counts what the start wrote into
    // flash: the program's loadable segments there (objdump).
    const U64 flashBytes = facts.FlashBytes();
    ASSERT_GT(flashBytes, 0u);
    const QString downloaded = QStringLiteral("Downloaded %1 bytes into flash").arg(flashBytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(downloaded); }, 10000))
        << downloaded.toStdString() << "\n" << Console()->GetText().toStdString();
    EXPECT_FALSE(Console()->GetText().contains(QLatin1String("Downloaded 0 bytes")));
    // A good program starts without an error line: what the flash held
    // before the download (erased here) is neither run nor judged.
    const QString startText = Console()->GetText().mid(consoleBeforeStart);
    for (const char* error : {"The CPU stopped on a fault", "Reset: the reset vector", "Reset: the initial stack"})
        EXPECT_FALSE(startText.contains(QLatin1String(error))) << error << "\n" << startText.toStdString();
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    Shot(QStringLiteral("02-halted-at-main"));

    // Step over: the tool-bar button. With the source window showing the PC,
    // one Step runs to the start of the next line (addr2line).
    const auto stepOverOnce = [&](const char* what) { StepOverWithTheButton(what); };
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
    ASSERT_TRUE(DoubleClickCell(stackView, caller));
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

// A program whose reset vector points where the board has no memory: a
// copy of the test firmware with the vector table's second word changed to
// 0x00100001. Its start says so, once the program is in the flash.
class StartOfABadProgram : public AppRoad {
protected:
    static constexpr U32 kNowhere = 0x00100001u;

    QString MissingPrerequisite() override
    {
        if (!folder.isValid())
            return QStringLiteral("no temporary folder");
        // objdump -h: the vector table's file offset.
        const QString headers = qtest_support::runTool(facts.objdump, {QStringLiteral("-h"), facts.elf});
        static const QRegularExpression row(
            QStringLiteral("\\.isr_vector\\s+[0-9a-f]+\\s+[0-9a-f]+\\s+[0-9a-f]+\\s+([0-9a-f]+)"));
        const QRegularExpressionMatch m = row.match(headers);
        if (!m.hasMatch())
            return QStringLiteral("objdump names no .isr_vector in ") + facts.elf;
        const qint64 offset = m.captured(1).toLongLong(nullptr, 16);
        const QString copy = folder.filePath(QStringLiteral("bad_reset.elf"));
        QFile file(copy);
        if (!QFile::copy(facts.elf, copy) || !file.open(QIODevice::ReadWrite) || !file.seek(offset + 4))
            return QStringLiteral("cannot copy the firmware to ") + copy;
        const char word[4] = {char(kNowhere & 0xFF), char((kNowhere >> 8) & 0xFF), char((kNowhere >> 16) & 0xFF),
                              char(kNowhere >> 24)};
        if (file.write(word, 4) != 4)
            return QStringLiteral("cannot write ") + copy;
        file.close();
        facts.elf = copy;
        return {};
    }

    QTemporaryDir folder;
};

TEST_F(StartOfABadProgram, TheResetVectorErrorComesAfterTheDownload)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    QAbstractButton* button = main->connectPanel.buttonConnect;
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs));
    QTest::mouseClick(button, Qt::LeftButton);

    const QString downloaded = QStringLiteral("Downloaded %1 bytes into flash").arg(facts.FlashBytes());
    const QString error = QStringLiteral("Reset: the reset vector 0x%1 lies outside the device's memory")
                              .arg(QString::number(kNowhere & ~1u, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(error); }, kRoadLimitMs))
        << error.toStdString() << "\n" << Console()->GetText().toStdString();
    const QString text = Console()->GetText();
    EXPECT_GT(text.indexOf(error), text.indexOf(downloaded)) << text.toStdString();
    EXPECT_GE(text.indexOf(downloaded), 0) << text.toStdString();
    EXPECT_EQ(text.count(error), 1) << text.toStdString();
}

} // namespace
