// The program as a user meets it, for the tests that walk the main road:
// the main window, the session and the device set up as the program entry
// does with the options `./dev.sh run` starts it with (device, host link and
// firmware replaceable), every dialog answered by the step that expects it
// (or recorded and closed unseen), and what the cross toolchain says about
// the same firmware to compare each value with.
#pragma once

#include "app/ProgramHooks.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "session/CSessionHandlers.h"
#include "symbols/CCallStack.h"
#include "views/callstack/CCallStackWindow.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionStop.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "ui/CDockWindow.h"
#include "ui/CStatusBar.h"
#include "ui/CToolBar.h"
#include "ui/CTreeView.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

namespace app_road {

constexpr int kRoadLimitMs = qtest_support::WaitLimitMs(60000);

// The halts and resumes the windows were told of, in their order. A status
// text cannot tell whose halt it is: a reset that runs on to the break
// symbol first reports a halt at the reset address, and the halt at the
// symbol is shown only after the run's resume; a halt still queued from
// before must not end the wait for the next run.
class ShownRuns : public CDeviceEventListener {
public:
    void OnDeviceResumeDone(RESUME_MODES mode) override
    {
        ++resumes;
        userResumes += mode == GO_USER ? 1 : 0;
        haltsAtResume = halts.size();
        Note(QStringLiteral("resume %1").arg(int(mode)));
    }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override
    {
        halts.append(pc);
        Note(QStringLiteral("halt 0x%1 reason %2").arg(pc, 0, 16).arg(int(reason)));
    }
    // The end of a step is a halt the windows show too.
    void OnDeviceStepped(U64 pc) override
    {
        halts.append(pc);
        Note(QStringLiteral("stepped 0x%1").arg(pc, 0, 16));
    }
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override
    {
        Note(QStringLiteral("reset 0x%1 mode %2").arg(pc, 0, 16).arg(int(mode)));
    }

    // The last run-control events in their order, for a failure's message.
    QString Recent() const { return recent.join(QStringLiteral(" | ")); }

    void Note(const QString& what)
    {
        recent.append(what);
        if (recent.size() > 16)
            recent.removeFirst();
    }

    bool HaltedSinceTheLastResume() const { return halts.size() > haltsAtResume; }
    // The last halt shown, and it came after the last resume shown, at pc.
    bool HaltedAt(U64 pc) const { return HaltedSinceTheLastResume() && halts.last() == pc; }

    QList<U64> halts;
    QStringList recent;
    int resumes = 0;
    int userResumes = 0;
    qsizetype haltsAtResume = 0;
};

// A user's double click on a cell (a click first, as a hand makes one),
// scrolled into view. False when the cell never gets a place on screen.
inline bool DoubleClickCell(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    if (!QTest::qWaitFor([&] { return !view->visualRect(index).isEmpty(); }, kRoadLimitMs))
        return false;
    const QPoint where = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    return true;
}

// What the cross toolchain says about the test firmware.
struct FirmwareFacts {
    QString elf;
    QString addr2line;
    QString nm;
    QString objdump;
    QString gdb; // gdb-multiarch; empty when not installed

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

    // The names of the functions nm lists (text symbols).
    QStringList FunctionNames() const
    {
        QStringList names;
        for (const QString& line : qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() == 3 && parts[1].toLower() == QLatin1String("t"))
                names.append(parts[2]);
        }
        return names;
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

    // The bytes of the loadable segments whose load address lies in the
    // flash of the firmware's linker script (firmware/arm/cm.ld: 256 KiB
    // from 0), as objdump's program headers give them.
    U64 FlashBytes() const
    {
        const QString out = qtest_support::runTool(objdump, {QStringLiteral("-p"), elf});
        static const QRegularExpression load(
            QStringLiteral("LOAD\\s.*paddr 0x([0-9a-f]+).*\\n\\s*filesz 0x([0-9a-f]+)"));
        U64 total = 0;
        for (QRegularExpressionMatchIterator it = load.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1).toULongLong(nullptr, 16) < 0x40000)
                total += m.captured(2).toULongLong(nullptr, 16);
        }
        return total;
    }

    // The start of a gdb-multiarch batch run (under `timeout`, at most 60
    // s) connected to the GDB server at hostPort; the commands follow as
    // "-ex" pairs, the program file last.
    QStringList GdbOnServerArguments(const std::string& hostPort) const
    {
        return {QStringLiteral("60"),   gdb, QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                QStringLiteral("target remote ") + QString::fromStdString(hostPort)};
    }

    // gdb's print of the expression on the program file alone (no target:
    // initialised data comes from the file), the text after "= ".
    QString GdbPrint(const QString& expression) const
    {
        if (gdb.isEmpty())
            return {};
        const QString out = qtest_support::runTool(
            gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                  QStringLiteral("print ") + expression, elf});
        const qsizetype at = out.indexOf(QLatin1String(" = "));
        return at < 0 ? QString() : out.mid(at + 3).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
};

// The program's arguments on dev.sh's run line: its firmware replaced by
// `elf`, its device by `deviceName` and its host link by `hostLink` where
// these are given.
inline QStringList DevShRunArguments(const QString& elf, const QString& deviceName = {},
                                     const QStringList& hostLink = {})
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
    bool deviceNext = false;
    for (QString word : m.captured(1).split(QRegularExpression(QStringLiteral("[\\s\\\\]+")), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1String("\"${@")))
            continue;
        if (word.endsWith(QLatin1String(".elf\"")) || word.endsWith(QLatin1String(".elf")))
            word = elf;
        if (deviceNext && !deviceName.isEmpty())
            word = deviceName;
        deviceNext = word == QLatin1String("-device");
        if (word == QLatin1String("-usb") && !hostLink.isEmpty()) {
            arguments.append(hostLink);
            continue;
        }
        arguments.append(word);
    }
    return arguments;
}

// The lines of an OnProjectLoad as the wizard writes them for the simulated
// Cortex-M3 on the USB link, opening the program file elf.
inline QString SimulatedCm3ProjectLines(const QString& elf)
{
    return QStringLiteral("  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                          "  Project.SetHostIF (\"USB\", \"\");\r\n"
                          "  Project.SetTargetIF (\"SWD\");\r\n"
                          "  Project.SetTIFSpeed (\"4 MHz\");\r\n"
                          "  File.Open (\"%1\");\r\n")
        .arg(elf);
}

class AppRoad : public ::testing::Test {
protected:
    // What the program is started with; a test's fixture picks others.
    virtual QString FirmwareName() const { return QStringLiteral("cm3_O0.elf"); }
    virtual QString DeviceName() const { return {}; }
    virtual QStringList HostLink() const { return {}; }
    virtual QString ShotSuite() const { return QStringLiteral("FirstRun"); }
    // The program's command line; by default dev.sh's run line.
    virtual QStringList ProgramArguments() const { return DevShRunArguments(facts.elf, DeviceName(), HostLink()); }
    // Why the test cannot run here; empty when it can. Called first.
    virtual QString MissingPrerequisite() { return {}; }

    void SetUp() override
    {
        facts.elf = qtest_support::firmwarePath(FirmwareName());
        if (facts.elf.isEmpty())
            GTEST_SKIP() << "test firmware " << FirmwareName().toStdString() << " not built";
        facts.addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
        facts.nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        facts.objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
        facts.gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
        if (facts.addr2line.isEmpty() || facts.nm.isEmpty() || facts.objdump.isEmpty())
            GTEST_SKIP() << "the Arm binutils are not installed";
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        if (const QString missing = MissingPrerequisite(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        if (HasFatalFailure())
            return;

        // As the program entry does it, with the options `./dev.sh run`
        // starts the program with.
        const QStringList arguments = ProgramArguments();
        ASSERT_FALSE(arguments.isEmpty()) << "no run line in dev.sh";
        ClearAppSettings();
        SaveAppSettings();
        StartTheProgram(arguments);
    }

    // The program's start as its entry makes it, with the settings as they
    // stand.
    void StartTheProgram(const QStringList& arguments)
    {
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
        // A dialog goes to the step that expects it; any other is recorded
        // and closed unseen.
        SetDialogAnswerHook([this](CDialog& dialog) {
            questions.append(dialog.windowTitle());
            if (answer) {
                const std::function<void(CDialog&)> once = std::move(answer);
                answer = nullptr;
                once(dialog);
                return;
            }
            dialog.reject();
        });
        shown = std::make_unique<ShownRuns>();
        statusConnection = QObject::connect(session, &CSessionHandlers::StatusTextShown,
                                            [this](const QString& text) { statusTexts.append(text); });
    }

    void TearDown() override
    {
        EndTheProgram();
        SetStartupOptions(DefaultStartupOptions());
        ClearAppSettings();
        // A session on a simulated core gave the trace that core's clock;
        // the next test starts from the default.
        ResetSysVar(VAR_TRACE_CORE_CLOCK);
    }

    // Ended and started again with the same command line, the settings and
    // the files it wrote kept, as a user restarts it.
    void RestartTheProgram()
    {
        EndTheProgram();
        StartTheProgram(ProgramArguments());
    }

    void EndTheProgram()
    {
        QObject::disconnect(statusConnection);
        shown.reset();
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kRoadLimitMs)) << "the session did not end";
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
        device = nullptr;
        main = nullptr;
        session = nullptr;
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
            kRoadLimitMs);
    }

    qsizetype Halts() const { return statusTexts.count(QStringLiteral("CPU halted")); }

    // The target is halted at pc and the windows have been told of that
    // halt, after the last resume: a reset that runs on to the break symbol
    // has ended only then, not at its own halt at the reset address.
    bool ShownHaltedAt(U64 pc) const
    {
        return shown->HaltedAt(pc) && device->IsTargetHaltedCopy() && Pc() == pc
            && main->ui.actionDebugContinue->isEnabled();
    }

    // Shows the main window and waits until the program named on the
    // command line is open.
    void ShowAndWaitForTheProgram()
    {
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        // The keys reach the main window's shortcuts once it is the active one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo(session->ProgramFilePath()).canonicalFilePath()
                        == QFileInfo(facts.elf).canonicalFilePath()
                    && IsCorePluginLoaded();
            },
            kRoadLimitMs))
            << session->ProgramFilePath().toStdString() << "\n"
            << Console()->GetText().toStdString();
    }

    // The tool bar's Start button: connect, download, halt at main.
    void StartWithTheButton()
    {
        const qsizetype halts = Halts();
        // After a stop the button comes back only when the main window has
        // seen the disconnection; a click before that is lost.
        QAbstractButton* button = main->connectPanel.buttonConnect;
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs))
            << "visible " << button->isVisible() << ", enabled " << button->isEnabled();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(Pc(), facts.SymbolAddress(QStringLiteral("main")));
    }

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
            kRoadLimitMs))
            << "source shows " << source->GetActiveFile().path.toStdString() << ":" << source->GetPcLocation().line
            << ", addr2line " << place.file.toStdString() << ":" << place.line;
        EXPECT_TRUE(source->ui.textEditor->HasLineHighlight(place.line));
        EXPECT_TRUE(QTest::qWaitFor([&] { return source->GetPcAddress() == pc; }, kRoadLimitMs))
            << "source window's PC 0x" << std::hex << source->GetPcAddress() << ", device 0x" << pc;

        CDisassemblyWindow* disassembly = Disassembly();
        EXPECT_TRUE(QTest::qWaitFor([&] { return disassembly->GetPCAddress() == pc && !disassembly->IsWorkPending(); },
                                    kRoadLimitMs));
        const QString mnemonic = facts.MnemonicAt(pc);
        ASSERT_FALSE(mnemonic.isEmpty());
        EXPECT_TRUE(disassembly->InstructionLineText(pc).contains(mnemonic, Qt::CaseInsensitive))
            << disassembly->InstructionLineText(pc).toStdString() << " / objdump: " << mnemonic.toStdString();
    }

    // Step over: the tool-bar button. With the source window showing the
    // PC, one Step runs to the start of the next line (addr2line).
    void StepOverWithTheButton(const char* what)
    {
        QAbstractButton* stepOver = ToolButtonOf(main->ui.actionDebugStepOver);
        ASSERT_NE(stepOver, nullptr);
        const U64 before = Pc();
        const int line = facts.PlaceOf(before).line;
        const qsizetype halts = Halts();
        QTest::mouseClick(stepOver, Qt::LeftButton);
        // A line step halts on the way (its hidden breakpoints); it is done
        // when the window reports the halt and the device's step has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Halts() > halts && !device->IsSourceStepActive(); }, kRoadLimitMs))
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
            kRoadLimitMs))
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
            kRoadLimitMs);
    }

    QString StatusBarTexts() const
    {
        const CStatusBar* bar = CStatusBar::Instance();
        return bar->ui.labelStatus->text() + QStringLiteral(" / ") + bar->ui.labelConnectionInfo->text()
            + QStringLiteral(" (shown: ") + statusTexts.join(QStringLiteral(" | ")) + QStringLiteral(")");
    }

    QString Shot(const QString& name, QWidget* widget = nullptr)
    {
        return qtest_support::saveScreenshot(widget ? widget : main, ShotSuite(), name);
    }

    void TypeInConsole(const QString& line)
    {
        QLineEdit* edit = Console()->lineEdit;
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->setFocus();
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // A console line typed, then its echo awaited ("<name> (" at least).
    bool TypeInConsoleAndWaitForEcho(const QString& line, const QString& echo)
    {
        TypeInConsole(line);
        return QTest::qWaitFor([&] { return Console()->GetText().contains(echo); }, kRoadLimitMs);
    }

    // The target's word at the address, read through the device.
    U32 TargetWord(U64 address) const
    {
        U8 bytes[4] = {};
        device->ReadMemDirect(address, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(), bytes, nullptr);
        return U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    }

    // Quit: File > Exit, and the main window goes.
    void ExitWithTheMenu()
    {
        main->ui.actionFileExit->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, kRoadLimitMs));
        EXPECT_TRUE(IsMainWindowClosingFlagSet());
    }

    FirmwareFacts facts;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    QStringList statusTexts;
    std::unique_ptr<ShownRuns> shown;
    QStringList questions;
    // The answer to the next dialog; taken by it.
    std::function<void(CDialog&)> answer;
    QMetaObject::Connection statusConnection;
};

// A road whose program starts with -project and a project in the test's
// own folder: OnProjectLoad as the wizard writes it for the simulated
// Cortex-M3, opening the firmware.
class ProjectRoad : public AppRoad {
protected:
    QStringList ProgramArguments() const override
    {
        return {QStringLiteral("quelt"), QStringLiteral("-project"), m_projectPath};
    }
    // The name (without ".tqproj") of the project the program starts with.
    virtual QString StartProjectName() const { return QStringLiteral("board"); }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString elf = qtest_support::firmwarePath(FirmwareName());
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware " << FirmwareName().toStdString() << " not built";
        m_projectPath = WriteProject(StartProjectName(), SimulatedCm3ProjectLines(elf));
        if (HasFatalFailure())
            return;
        AppRoad::SetUp();
    }

    // A project of the folder whose OnProjectLoad holds body; headEnd ends
    // the function's head ("" leaves out its ")"). Its path.
    QString WriteProject(const QString& name, const QString& body, const QString& headEnd = QStringLiteral(")"))
    {
        const QString path = m_folder.filePath(name + QStringLiteral(".tqproj"));
        QFile file(path);
        const QByteArray text =
            QStringLiteral("void OnProjectLoad (void%1 {\r\n%2}\r\n").arg(headEnd, body).toUtf8();
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) << path.toStdString();
        return path;
    }

    QTemporaryDir m_folder;
    QString m_projectPath;
};

} // namespace app_road
