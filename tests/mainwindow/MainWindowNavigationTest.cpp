// A selection in any window becomes the arguments of the commands acting on
// the selected item; the backtrace position is announced once and repaints
// the views when its mode changes; the core support plug-in's load,
// reconfiguration and unload reach the main window's reactions.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "symbols/CSymbol.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/support/TestSupport.h"
#include "ui/CDialog.h"
#include "ui/CInputDialog.h"
#include "ui/CModelViewWindow.h"
#include "ui/CTimer.h"
#include "ui/WidgetHelpers.h"
#include "ui/CDockWindow.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemoryWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsWindow.h"
#include "views/source/CSourceWindow.h"
#include "target/trace/ExecutionCounters.h"
#include "target/trace/InstTraceStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

namespace {

constexpr U32 kNavigationCortexM3 = 0x0E0300FFu;

enum : int {
    kNavShowData = 155,
    kNavShowMemoryMap = 156,
    kNavShowSource = 157,
    kNavShowDefinition = 158,
    kNavShowDisassembly = 160,
    kNavShowCallGraph = 161,
    kNavShowMemory = 163,
    kNavWatchAdd = 248,
};

class MainWindowNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetActionStateInputsOverride(&inputs);
        elf = qtest_support::firmwarePath("cm3_O0.elf");
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware not built";
        ASSERT_EQ(OpenProgramSymbols(elf, ElfReaderSettings{{2, 13, 15}}), 0);
        main = CMainWindow::Instance();
        main->ConnectAllWindowSignals();
    }
    void TearDown() override
    {
        DeinitCorePlugin();
        CloseProgramSymbols();
        CMainWindow::DeleteInstance();
        SetActionStateInputsOverride(nullptr);
        ClearAppSettings();
        SaveAppSettings();
    }
    static QStringList Args(int id) { return GetCommandArguments(id); }
    static ELF_SYM_HANDLE Find(const QString& name)
    {
        const SymbolHandleList found = FindSymbolsByName(name, true, false, false, false, false);
        return found.isEmpty() ? 0 : found.first();
    }
    bool LoadCorePlugin()
    {
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        SetCorePluginInteractive(false);
        return main->ReloadCorePlugin(kNavigationCortexM3, 0) == 0;
    }

    ActionStateInputs inputs;
    QString elf;
    CMainWindow* main = nullptr;
};

TEST_F(MainWindowNavigation, SelectionsBecomeCommandArguments)
{
    ASSERT_TRUE(LoadCorePlugin());
    const ELF_SYM_HANDLE mainFunction = Find("main");
    ASSERT_NE(mainFunction, 0u);
    const U64 start = 0x80;
    ASSERT_TRUE(IsSourceLineAddr(start));

    // An instruction: its address with twice the address size in digits.
    emit main->sourceWindow->InstSelected(start);
    EXPECT_EQ(Args(kNavShowDisassembly), QStringList{"0x00000080"});
    EXPECT_EQ(Args(kNavShowSource), QStringList{"0x00000080"});
    EXPECT_EQ(Args(kNavShowCallGraph), QStringList{"main"});
    ASSERT_EQ(Args(kNavShowData).size(), 2);
    EXPECT_EQ(Args(kNavShowData)[0], "0x00000080");
    EXPECT_EQ(Args(kNavShowData)[1], QString::number(Core::GetItemSize(start)));
    // No instruction clears them.
    emit main->sourceWindow->InstSelected(~U64(0));
    EXPECT_TRUE(Args(kNavShowDisassembly).isEmpty());
    EXPECT_TRUE(Args(kNavShowData).isEmpty());

    // A source line with code, one without, and one with the keep flag.
    const CSrcLoc codeLine = GetSourceLocAtAddr(start);
    ASSERT_TRUE(codeLine.IsValid());
    emit main->callStackWindow->SrcLocSelected(codeLine, 0);
    const QStringList lineText = Args(kNavShowSource);
    ASSERT_EQ(lineText.size(), 1);
    EXPECT_TRUE(lineText[0].contains(":" + QString::number(codeLine.line))) << lineText[0].toStdString();
    EXPECT_EQ(Args(kNavShowDisassembly), lineText);
    EXPECT_EQ(Args(kNavShowCallGraph), QStringList{"main"});
    CSrcLoc noCode = codeLine;
    noCode.line = 1;
    noCode.column = 0;
    ASSERT_TRUE(GetSourceLineAddrs(noCode).isEmpty());
    emit main->callStackWindow->SrcLocSelected(codeLine, 0);
    emit main->callStackWindow->SrcLocSelected(noCode, 1);
    EXPECT_EQ(Args(kNavShowDisassembly), lineText) << "the flag keeps the earlier argument";
    emit main->callStackWindow->SrcLocSelected(noCode, 0);
    EXPECT_TRUE(Args(kNavShowDisassembly).isEmpty());
    EXPECT_FALSE(Args(kNavShowSource).isEmpty());
    // No file or no line: only clearing.
    emit main->callStackWindow->SrcLocSelected(CSrcLoc{}, 0);
    EXPECT_TRUE(Args(kNavShowSource).isEmpty());

    // A function: its address for the disassembly, its name elsewhere.
    emit main->callStackWindow->FuncSelected(mainFunction);
    EXPECT_EQ(Args(kNavShowDisassembly), QStringList{"0x00000080"});
    EXPECT_EQ(Args(kNavShowSource), QStringList{"main"});
    EXPECT_EQ(Args(kNavShowMemoryMap), QStringList{"main"});

    // A displayed 4-byte symbol: its expression and size.
    CSymbol counter = CSymbol::CSymbolFromEntry(Find("g_counter"), ~U64(0), -1, nullptr);
    ASSERT_EQ(counter.GetByteSize(), 4u);
    auto* watch = qobject_cast<CSymbolsWindow*>(main->watchWindow);
    ASSERT_NE(watch, nullptr);
    watch->GetSymbolsModel()->SetRoots({counter});
    const CSymbol* watched = watch->GetSymbolsModel()->RootAt(0);
    ASSERT_NE(watched, nullptr);
    emit main->watchWindow->SymbolSelected(watched->GetSerial());
    EXPECT_EQ(Args(kNavShowData), (QStringList{"g_counter", "0x4"}));
    EXPECT_EQ(Args(kNavWatchAdd), QStringList{"g_counter"});
    EXPECT_EQ(Args(kNavShowDefinition), QStringList{"g_counter"});
    // Otherwise the number is an address; nothing there leaves all as it was.
    emit main->watchWindow->SymbolSelected(0x20000080);
    EXPECT_EQ(Args(kNavShowData), QStringList{"g_counter"});
    emit main->watchWindow->SymbolSelected(0xFFFFFF00);
    EXPECT_EQ(Args(kNavShowData), QStringList{"g_counter"});
}

TEST_F(MainWindowNavigation, BacktracePositionIsAnnouncedOnceAndRepaintsOnModeChange)
{
    QSignalSpy changed(main, &CWindow::BacktraceSelectionChanged);
    const I64 start = GetBacktraceSelection().position;
    emit main->instTraceWindow->BacktraceSelected(start + 3);
    emit main->instTraceWindow->BacktraceSelected(start + 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(IsBacktraceModeActive());
    emit main->instTraceWindow->BacktraceSelected(-1);
    EXPECT_FALSE(IsBacktraceModeActive());
    EXPECT_EQ(changed.count(), 2);

    // Position 0 is the current program counter: the mode is on again.
    emit main->instTraceWindow->BacktraceSelected(0);
    EXPECT_TRUE(IsBacktraceModeActive());
    EXPECT_EQ(changed.count(), 3);
    emit main->instTraceWindow->BacktraceSelected(-1);
}

// A change of the backtrace mode paints the windows that draw it again, and
// no table window announces all its rows again for it (a focused timeline
// turns the mode off and on with every step).
TEST_F(MainWindowNavigation, BacktraceModeChangeRepaintsWithoutAnnouncingTableRows)
{
    main->resize(1400, 900);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    const std::vector<CWindow*> drawing = {main->sourceWindow, main->disassemblyWindow, main->instTraceWindow};
    for (CWindow* w : drawing)
        main->ActivateDebugWindow(w, false);
    for (CWindow* w : {main->functionsWindow, main->globalsWindow, main->codeProfileWindow})
        main->ActivateDebugWindow(w, false);
    // The mode changes below reach the windows through the explicit calls
    // alone (the window's first paint starts the timer).
    QObject::disconnect(main->SessionTimer(SessionMainWindow::Timer::PeriodicUpdate), &QTimer::timeout, main,
                        &CMainWindow::OnPeriodicUpdateTimerTimeout);

    // Paints by the debug window they happen in.
    struct PaintCounter : QObject {
        std::map<CWindow*, int> paints;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::Paint)
                return false;
            for (; o; o = o->parent()) {
                if (auto* w = qobject_cast<CWindow*>(o); w && w != CMainWindow::Instance()) {
                    ++paints[w];
                    break;
                }
            }
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> tables;
    for (CModelViewWindow* table : main->findChildren<CModelViewWindow*>()) {
        if (table->IsVisible() && table->GetModel() && table->GetModel()->rowCount() > 0)
            tables.emplace_back(table->GetName(),
                                std::make_unique<QSignalSpy>(table->GetModel(), &QAbstractItemModel::dataChanged));
    }
    ASSERT_FALSE(tables.empty()) << "no table window with rows shown";

    const I64 start = GetBacktraceSelection().position;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "mode on" : "mode off");
        emit main->instTraceWindow->BacktraceSelected(on ? start + 3 : -1);
        ASSERT_EQ(IsBacktraceModeActive(), on);
        // What the selection itself repaints is over before the count starts.
        QTest::qWait(100);
        counter.paints.clear();
        for (auto& [name, spy] : tables)
            spy->clear();

        main->OnPeriodicUpdateTimerTimeout();
        QTest::qWait(100);
        for (CWindow* w : drawing)
            EXPECT_GT(counter.paints[w], 0) << w->GetName().toStdString();
        for (auto& [name, spy] : tables)
            EXPECT_EQ(spy->count(), 0) << name.toStdString();
    }
    qApp->removeEventFilter(&counter);
}

TEST_F(MainWindowNavigation, CorePluginChangesReachTheMainWindow)
{
    QSignalSpy loaded(main, &CMainWindow::PluginLoaded);
    QSignalSpy reconfigured(main, &CMainWindow::PluginReconfigured);
    QSignalSpy unloaded(main, &CMainWindow::PluginUnloaded);
    QSignalSpy cacheInited(main, &CMainWindow::InstCacheInited);
    // One counted fetch and one traced instruction at main, so that a reset
    // of the code profile and a clear of the trace store show.
    const U64 traced = 0x80;
    const auto record = [&] {
        AddTraceAddressCounts(1, &traced);
        ASSERT_EQ(AppendInstTraceItems(1, &traced), 1);
        ASSERT_GT(GetTotalFetchCount(), 0u);
    };
    const auto recorded = [] { return std::pair(GetTotalFetchCount(), InstTraceCount()); };
    const std::pair<U64, I64> dropped(0, 0);

    // Loading drops the decoding-dependent data as a reconfiguration does.
    record();
    ASSERT_TRUE(LoadCorePlugin());
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][1].toInt(), 0);
    EXPECT_TRUE(loaded[0][0].toString().contains("Core"));
    EXPECT_EQ(recorded(), dropped);
    EXPECT_EQ(cacheInited.count(), 1);
    EXPECT_TRUE(Core::IsInstructionAt(0x80));

    // Again for the same core: reconfigured.
    record();
    EXPECT_EQ(main->ReloadCorePlugin(kNavigationCortexM3, 0), 2);
    EXPECT_EQ(reconfigured.count(), 1);
    EXPECT_EQ(recorded(), dropped);
    const int applied = main->ApplyCorePluginConfig();
    EXPECT_EQ(reconfigured.count(), applied == 0 ? 2 : 1);
    ASSERT_EQ(applied, 0);
    // The disassembly's register name format is the plug-in's: a change of
    // the preference reconfigures it.
    main->SetPreference(PREF_DASM_REG_NAME_FORMAT, 1);
    EXPECT_EQ(reconfigured.count(), 3);
    main->SetPreference(PREF_DASM_REG_NAME_FORMAT, 0);
    EXPECT_EQ(reconfigured.count(), 4);

    // A type other than the core's changes nothing.
    record();
    const auto before = recorded();
    main->OnPluginReconfigured("rtos.so", 1);
    EXPECT_EQ(recorded(), before);
    ClearInstTraceStore();
    ResetExecutionCounters();

    // A core without a plug-in: unloaded.
    EXPECT_LT(main->ReloadCorePlugin(0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(unloaded.count(), 1);
}

TEST_F(MainWindowNavigation, GoToLineBringsTheLineIntoView)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.c"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 400; ++i)
            file.write(QByteArray("int line_") + QByteArray::number(i) + ";\n");
    }
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    main->resize(1000, 700);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    source->Open(path);
    CSourceEditor* editor = source->GetTextEditor();
    // The last line is the empty one after the final line feed.
    const int last = editor->GetLineCount();
    ASSERT_EQ(last, 401);
    ASSERT_EQ(editor->GetFirstVisibleRow(), 0);

    QString answer;
    SetDialogAnswerHook([&answer](CDialog& dialog) {
        auto* input = qobject_cast<CInputDialog*>(&dialog);
        ASSERT_NE(input, nullptr);
        input->ui.lineEdit->setText(answer);
        input->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    // Ctrl+L in the editor; then the edges: 0 is line 1, past the end the
    // last line.
    const struct {
        const char* typed;
        int line;
    } cases[] = {{"300", 300}, {"0", 1}, {"9999", last}, {"0x20", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        answer = QString::fromLatin1(c.typed);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_L, Qt::ControlModifier);
        EXPECT_EQ(editor->GetCursorTextPos(), QPoint(0, c.line - 1));
        const int row = editor->GetRowOfSourceLine(c.line);
        EXPECT_GE(row, editor->GetFirstVisibleRow());
        EXPECT_LT(row, editor->GetFirstVisibleRow() + editor->GetVisibleRows());
    }
    // Not a number: the view and the caret stay.
    const int first = editor->GetFirstVisibleRow();
    answer = QStringLiteral("line");
    QTest::keyClick(editor, Qt::Key_L, Qt::ControlModifier);
    SetDialogAnswerHook({});
    EXPECT_EQ(editor->GetFirstVisibleRow(), first);
    EXPECT_EQ(editor->GetCursorTextPos(), QPoint(0, 31));
}

TEST_F(MainWindowNavigation, ShowMemoryBringsTheMemoryWindowToTheObject)
{
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    // g_array's address and size as nm gives them.
    U64 address = 0;
    U64 size = 0;
    for (const QString& line : qtest_support::runTool(nm, {QStringLiteral("-S"), elf}).split(u'\n')) {
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() == 4 && parts[3] == QStringLiteral("g_array")) {
            address = parts[0].toULongLong(nullptr, 16);
            size = parts[1].toULongLong(nullptr, 16);
        }
    }
    ASSERT_NE(size, 0u);
    auto* memory = qobject_cast<CMemoryWindow*>(main->GetMemoryWindow(main->ActiveMemoryWindowIndex()));
    ASSERT_NE(memory, nullptr);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    EXPECT_EQ(ExecuteCommand(kNavShowMemory, QStringLiteral("g_array")), 0);
    EXPECT_TRUE(memory->GetDock() && memory->GetDock()->isVisible());
    const CHexEditor* editor = memory->Editor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->isWindow());
    EXPECT_EQ(editor->CursorRecord().address, address);
    EXPECT_EQ(std::min(editor->SelectionRecord().anchor, editor->SelectionRecord().end), address);
    EXPECT_EQ(editor->SelectionRecord().length, size);
    EXPECT_LE(editor->ViewBase(), address);
    EXPECT_EQ(editor->GoBackHistory().size(), 1u);

    // A name the program does not have changes nothing.
    EXPECT_EQ(ExecuteCommand(kNavShowMemory, QStringLiteral("no_such_object")), -1);
    EXPECT_EQ(editor->CursorRecord().address, address);
}

} // namespace
