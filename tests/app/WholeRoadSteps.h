// The steps of the main road that every target walks alike, each driven
// through what a person uses (menus, tool-bar buttons, keys, clicks in
// windows, console lines) and each checked against what gdb, objdump,
// addr2line or nm say about the same program. The test firmware's main
// loop (firmware/src/main.c) is the program of the debugging steps.
#pragma once

#include "tests/app/AppRoadFixture.h"
#include "tests/support/QemuGdbServer.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "target/ActiveTask.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "ui/CSideBar.h"
#include "ui/CTreeView.h"
#include "ui/ItemDataRoles.h"
#include "views/breakpoints/CBreakpointDialog.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/CBreakpointWindow.h"
#include "views/breakpoints/CBreakpointsDataModel.h"
#include "views/breakpoints/CWatchpointDialog.h"
#include "views/data/CGlobalsWindow.h"
#include "views/data/CLocalsWindow.h"
#include "views/data/CQuickFindWidget.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemoryWindow.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "views/timeline/CSnapshotDialog.h"
#include "mainwindow/MainWindowLayout.h"
#include "foundation/AppSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace app_road {

using SymbolColumns = CSymbolsDataModel;

// A value text as the windows write it, without digit-group spaces.
inline QString RoadValueText(QString text)
{
    static const QRegularExpression groups(QStringLiteral("(?<=[0-9A-Fa-f])[\\s\\x{2008}](?=[0-9A-Fa-f])"));
    return text.replace(groups, QString()).trimmed();
}

// The first number of a value text ("5", "0x1F", "MODE_RUN (1)" gives 1).
inline QString RoadNumberIn(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("(-?0x[0-9a-fA-F]+|-?\\d+)"));
    return number.match(RoadValueText(text)).captured(1);
}

// The row of a symbols window whose name column reads `name`.
inline QModelIndex RoadSymbolRow(const QAbstractItemModel* model, const QString& name)
{
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex row = model->index(r, SymbolColumns::COLUMN_NAME);
        if (row.data().toString() == name)
            return row;
    }
    return {};
}

// Types the text into a cell's editor as a user does: a double click on the
// cell opens it, the text replaces what it held, Return commits it. False
// when no editor opened.
inline bool TypeIntoCell(QAbstractItemView* view, const QModelIndex& index, const QString& text)
{
    if (!DoubleClickCell(view, index))
        return false;
    // The cell's own editor: a line edit inside the view, never another
    // window's that still has the focus.
    QLineEdit* editor = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                if (!editor || !view->isAncestorOf(editor))
                    editor = view->viewport()->findChild<QLineEdit*>();
                return editor && editor->isVisible();
            },
            5000))
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

// A click on a digit of a byte (the first unless told) in a memory window's hex
// column.
inline void ClickMemoryByte(CHexEditor* hex, U64 address, U8 digit = 0)
{
    const QPoint cell(hex->Margin() + hex->HexColumnOfAddress(address, digit) * hex->CharWidth() + hex->CharWidth() / 2,
                      hex->RowOfAddress(address) * hex->LineHeight() + hex->LineHeight() / 2);
    QTest::mouseClick(hex->pTextEditor->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
}

class RoadSteps : public AppRoad {
protected:
    void TearDown() override
    {
        if (CBreakpointManager* manager = CBreakpointManager::Instance()) {
            manager->Clear();
            manager->Refresh();
        }
        AppRoad::TearDown();
        CJavaScriptManager::Instance()->UnloadAll();
        UnloadAllOsPlugins();
    }

    // The program shown, connected with the Start button and halted at
    // main.
    void StartAtMain()
    {
        ShowAndWaitForTheProgram();
        if (HasFatalFailure())
            return;
        main->resize(1400, 900);
        StartWithTheButton();
    }

    // Opens the program and starts it with the button, halting at main,
    // where the code views and the call stack are checked.
    void OpenAndStart()
    {
        StartAtMain();
        if (HasFatalFailure())
            return;
        ExpectCodeViewsAtPc("halt at main");
        ExpectCallStackOf({QStringLiteral("main")}, "halt at main");
    }

    // The dock of a window shown through its Window menu entry.
    void ShowWithTheMenu(QAction* entry, CWindow* window)
    {
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(entry->isEnabled()) << entry->text().toStdString();
        entry->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetDock() && window->GetDock()->isVisible(); }, kRoadLimitMs))
            << entry->text().toStdString();
    }

    static bool WaitBreakpointsIdle()
    {
        return QTest::qWaitFor([&] { return !CBreakpointManager::Instance()->IsUpdating(); }, kRoadLimitMs);
    }

    // F5, the run it starts (the key's command in the console, the run
    // state shown) and the halt that follows.
    void ContinueWithF5()
    {
        const qsizetype halts = Halts();
        const qsizetype runs = statusTexts.count(QStringLiteral("CPU running..."));
        const qsizetype echoes = Console()->GetText().count(QStringLiteral("Debug.Continue();"));
        QTest::keyClick(main, Qt::Key_F5);
        ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GT(statusTexts.count(QStringLiteral("CPU running...")), runs);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Console()->GetText().count(QStringLiteral("Debug.Continue();")) > echoes; }, kRoadLimitMs));
    }

    // Stop with the tool bar, quit with the menu.
    void StopAndQuit()
    {
        QTest::mouseClick(ToolButtonOf(main->ui.actionDebugStop), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
        ExitWithTheMenu();
    }

    // File > Exit while still connected: the one question, whether to close
    // the session, answered yes; the session ends, then the program, with
    // the window settings saved.
    void QuitWithoutStopping()
    {
        ASSERT_TRUE(device->IsConnected());
        const QStringList groups = CMainWindowLayout::SettingsGroups();
        RemoveAppSetting(MakeAppSettingKey(groups, QStringLiteral("Geometry")));
        const auto stopQuestions = [this] {
            return std::count_if(questions.cbegin(), questions.cend(),
                                 [](const QString& title) { return title.trimmed() == QLatin1String("Stop Debugging"); });
        };
        const auto asked = stopQuestions();
        answer = [this](CDialog& dialog) {
            ASSERT_EQ(dialog.windowTitle().trimmed(), QStringLiteral("Stop Debugging"));
            Shot(QStringLiteral("quit-question"), &dialog);
            FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Yes)->click();
        };
        main->ui.actionFileExit->trigger();
        ASSERT_FALSE(answer) << "no question came";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, kRoadLimitMs))
            << questions.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(stopQuestions(), asked + 1);
        EXPECT_FALSE(device->IsConnected());
        EXPECT_TRUE(IsMainWindowClosingFlagSet());
        EXPECT_TRUE(HasAppSetting(groups, QStringLiteral("Geometry")));
    }

    // The source side bar clicked on a line of the PC's file; the address
    // of the breakpoint it sets.
    U64 ClickSourceLine(int line)
    {
        CSourceWindow* source = Source();
        CSourceEditor* editor = source->GetTextEditor();
        const CSrcLoc pcLoc = source->GetPcLocation();
        const U64 address = [&] {
            QMutexLocker lock(&SymbolLayerMutex);
            return GetSourceLineAddr(CSrcLoc{pcLoc.fileId, U32(line), 0, 0});
        }();
        EXPECT_NE(address, ~U64(0));
        const int row = editor->GetRowOfSourceLine(line) - editor->GetFirstVisibleRow();
        EXPECT_GE(row, 0);
        const int rowHeight = editor->GetLineHeight();
        QTest::mouseClick(source->GetSideBar(), Qt::LeftButton, {}, QPoint(4, row * rowHeight + rowHeight / 2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return device->BpListFind(address) >= 0; }, kRoadLimitMs));
        return address;
    }

    // The value column of a symbols window's top-level row, scrolled into
    // view (only the rows in view are read), once read.
    static QString SymbolValue(CSymbolsWindow* window, const QString& name)
    {
        QString value;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QModelIndex row = RoadSymbolRow(window->GetSymbolsModel(), name);
                if (row.isValid())
                    window->GetView()->scrollTo(window->MapFromSource(row));
                value = row.isValid() ? row.siblingAtColumn(SymbolColumns::COLUMN_VALUE).data().toString() : QString();
                return !RoadNumberIn(value).isEmpty() || value.contains(QLatin1Char('_'));
            },
            kRoadLimitMs))
            << "no value shown for " << name.toStdString();
        return value;
    }

    CBreakpointWindow* Breakpoints() const { return qobject_cast<CBreakpointWindow*>(main->breakpointWindow); }

    // A source breakpoint by a click on main.c:19 ("g_result = fact(5u);"),
    // its condition typed in the breakpoint window's edit dialog; F5 passes
    // the first pass (g_counter 1) and halts in the second.
    void ConditionalBreakpointFromTheWindow()
    {
        CBreakpointManager* manager = CBreakpointManager::Instance();
        CBreakpointWindow* breakpoints = Breakpoints();
        ShowWithTheMenu(main->ui.actionWindowShowBreakpoints, breakpoints);
        if (HasFatalFailure())
            return;
        const U64 line19 = ClickSourceLine(19);
        ASSERT_EQ(facts.PlaceOf(line19).line, 19) << "addr2line of the breakpoint's address";
        ASSERT_TRUE(WaitBreakpointsIdle());
        CTreeView* bpView = breakpoints->GetView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bpView->model()->rowCount() == 1; }, kRoadLimitMs));
        const QModelIndex bpRow = bpView->model()->index(0, CBreakpointsDataModel::COLUMN_LOCATION);
        QTest::mouseClick(bpView->viewport(), Qt::LeftButton, Qt::NoModifier, bpView->visualRect(bpRow).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return breakpoints->actionBPEditDialog->isEnabled(); }, kRoadLimitMs));
        answer = [](CDialog& dialog) {
            auto& bp = dynamic_cast<CBreakpointDialog&>(dialog);
            bp.ui.comboBoxExpression->setEditText(QStringLiteral("g_counter == 2"));
            FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
        };
        breakpoints->actionBPEditDialog->trigger();
        ASSERT_FALSE(answer) << "no breakpoint dialog came";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return WaitBreakpointsIdle()
                    && manager->GetBreakpoint(line19).Condition == QLatin1String("g_counter == 2");
            },
            kRoadLimitMs));
        const QModelIndex extras = bpView->model()->index(0, CBreakpointsDataModel::COLUMN_EXTRAS);
        EXPECT_TRUE(QTest::qWaitFor([&] { return extras.data().toString().contains(QLatin1String("g_counter == 2")); },
                                    kRoadLimitMs))
            << extras.data().toString().toStdString();

        ContinueWithF5();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Pc(), line19);
        EXPECT_EQ(TargetWord(facts.SymbolAddress(QStringLiteral("g_counter"))), 2u);
        ExpectCodeViewsAtPc("conditional breakpoint");
    }

    // Globals: the window's rows against gdb's print of the program file
    // (data the program never writes keeps its initial value) and, for the
    // counter, the target.
    void GlobalsAgainstGdb()
    {
        auto* globals = qobject_cast<CGlobalsWindow*>(main->globalsWindow);
        ShowWithTheMenu(main->ui.actionWindowShowGlobalData, globals);
        if (HasFatalFailure())
            return;
        for (const char* name : {"g_itm_enabled", "g_semihost_enabled", "g_mode"}) {
            const QString gdbValue = facts.GdbPrint(QLatin1String(name));
            if (gdbValue.isEmpty())
                continue; // no gdb-multiarch here
            const QString shown = SymbolValue(globals, QLatin1String(name));
            if (gdbValue.front().isLetter())
                EXPECT_TRUE(shown.contains(gdbValue)) << name << ": " << shown.toStdString() << " / gdb "
                                                      << gdbValue.toStdString();
            else
                EXPECT_EQ(RoadNumberIn(shown), gdbValue) << name << ": " << shown.toStdString();
        }
        EXPECT_EQ(RoadNumberIn(SymbolValue(globals, QStringLiteral("g_counter"))),
                  QString::number(TargetWord(facts.SymbolAddress(QStringLiteral("g_counter")))));
        Shot(QStringLiteral("globals"), globals->GetDock());
    }

    // Into fact (F11) and through its prologue: the locals window shows the
    // parameter main passed.
    void LocalsInFact()
    {
        const qsizetype halts = Halts();
        QTest::keyClick(main, Qt::Key_F11);
        ASSERT_TRUE(WaitHalted(halts));
        ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("fact"));
        StepOverWithTheButton("past fact's prologue");
        if (HasFatalFailure())
            return;
        auto* locals = qobject_cast<CLocalsWindow*>(main->localsWindow);
        ShowWithTheMenu(main->ui.actionWindowShowLocalData, locals);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(RoadNumberIn(SymbolValue(locals, QStringLiteral("n"))), QStringLiteral("5"))
            << "main.c:19 calls fact(5u)";
        ExpectCallStackOf({QStringLiteral("fact"), QStringLiteral("main")}, "in fact");
    }

    // A data breakpoint on g_result (nm's address) set in the breakpoint
    // window's dialog; F5 halts after the store in main, fact's 120 stored.
    void DataBreakpointFromTheWindow()
    {
        CBreakpointManager* manager = CBreakpointManager::Instance();
        CBreakpointWindow* breakpoints = Breakpoints();
        answer = [](CDialog& dialog) {
            auto& wp = dynamic_cast<CWatchpointDialog&>(dialog);
            wp.ui.radioButtonExpression->setChecked(true);
            wp.ui.comboBoxExpression->setEditText(QStringLiteral("g_result"));
            wp.ui.comboBoxAccessType->setCurrentText(QStringLiteral("Write"));
            FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
        };
        ASSERT_TRUE(breakpoints->actionBPSetDialogWP->isEnabled());
        breakpoints->actionBPSetDialogWP->trigger();
        ASSERT_FALSE(answer) << "no data breakpoint dialog came";
        ASSERT_TRUE(WaitBreakpointsIdle());
        ASSERT_EQ(manager->GetWatchpoints().size(), 1);
        EXPECT_EQ(manager->GetWatchpoints().first().Addr, facts.SymbolAddress(QStringLiteral("g_result")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return breakpoints->GetView()->model()->rowCount() == 2; }, kRoadLimitMs));
        breakpoints->GetDock()->raise();
        Shot(QStringLiteral("breakpoint-window"));
        ContinueWithF5();
        if (HasFatalFailure())
            return;
        const FirmwareFacts::Place afterStore = facts.PlaceOf(Pc());
        EXPECT_EQ(afterStore.function, QStringLiteral("main"));
        EXPECT_TRUE(afterStore.line == 19 || afterStore.line == 21) << "main.c:" << afterStore.line;
        EXPECT_EQ(TargetWord(facts.SymbolAddress(QStringLiteral("g_result"))), 120u);
    }

    CWatchWindow* Watch() const { return qobject_cast<CWatchWindow*>(main->watchWindow); }

    CMemoryWindow* Memory() const { return qobject_cast<CMemoryWindow*>(main->GetMemoryWindow(0)); }

    // The byte the memory window shows at the address; -1 when it shows
    // none there (not in view, or not read).
    int ShownByte(U64 address) const
    {
        const CHexEditor::Block& view = Memory()->Editor()->ViewBuffer();
        if (address < view.address || address - view.address >= view.size())
            return -1;
        const qsizetype at = qsizetype(address - view.address);
        return U8(view.states[at]) == BYTE_VALID ? int(U8(view.data[at])) : -1;
    }

    // The watched g_array[1] and the memory window show the value.
    void ExpectWatchAndMemoryShow(U32 value)
    {
        const U64 element = facts.SymbolAddress(QStringLiteral("g_array")) + 4;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return RoadNumberIn(WatchedValue().data().toString()) == QString::number(value); }, kRoadLimitMs))
            << WatchedValue().data().toString().toStdString() << " / " << value;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownByte(element) == int(value & 0xFF); }, kRoadLimitMs))
            << std::hex << ShownByte(element) << " / " << (value & 0xFF);
    }

    // The watch row of g_array[1].
    QModelIndex WatchedValue() const
    {
        return RoadSymbolRow(Watch()->GetWatchModel(), QStringLiteral("g_array[1]"))
            .siblingAtColumn(SymbolColumns::COLUMN_VALUE);
    }

    // Watch an expression typed in the console, edit it in the watch
    // window: g_array[1] starts as gdb says, the edit reaches the target.
    void WatchAndEdit()
    {
        CWatchWindow* watch = Watch();
        ShowWithTheMenu(main->ui.actionWindowShowWatchedData, watch);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(
            TypeInConsoleAndWaitForEcho(QStringLiteral("Watch.Add (\"g_array[1]\")"), QStringLiteral("Watch.Add")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return WatchedValue().isValid(); }, kRoadLimitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !RoadNumberIn(WatchedValue().data().toString()).isEmpty(); },
                                    kRoadLimitMs));
        if (const QString initial = facts.GdbPrint(QStringLiteral("g_array[1]")); !initial.isEmpty()) {
            EXPECT_EQ(RoadNumberIn(WatchedValue().data().toString()), initial);
        }
        const U64 element = facts.SymbolAddress(QStringLiteral("g_array")) + 4;
        ASSERT_TRUE(TypeIntoCell(watch->GetView(), watch->MapFromSource(WatchedValue()), QStringLiteral("77")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return TargetWord(element) == 77u; }, kRoadLimitMs)) << TargetWord(element);
        EXPECT_TRUE(QTest::qWaitFor([&] { return RoadNumberIn(WatchedValue().data().toString()) == "77"; },
                                    kRoadLimitMs));
        Shot(QStringLiteral("watch-edited"), watch->GetDock());
    }

    // Quick find (Ctrl+M): "dispatch" and Enter show the function where
    // addr2line puts it.
    void QuickFindAFunction()
    {
        QTest::keyClick(main, Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CQuickFindWidget::LiveInstance() != nullptr; }, kRoadLimitMs));
        CQuickFindWidget* find = CQuickFindWidget::LiveInstance();
        find->ui.lineEdit->clear();
        QTest::keyClicks(find->ui.lineEdit, QStringLiteral("dispatch"));
        Shot(QStringLiteral("quick-find"));
        QTest::keyClick(find->ui.lineEdit, Qt::Key_Return);
        const FirmwareFacts::Place dispatch = facts.PlaceOf(facts.SymbolAddress(QStringLiteral("dispatch")));
        ASSERT_GT(dispatch.line, 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const int caretLine = Source()->GetCursorTextPos().y() + 1;
                return QFileInfo(Source()->GetActiveFile().path).fileName() == dispatch.file
                    && caretLine >= dispatch.line - 1 && caretLine <= dispatch.line;
            },
            kRoadLimitMs))
            << Source()->GetActiveFile().path.toStdString() << ":" << Source()->GetCursorTextPos().y() + 1
            << " / addr2line " << dispatch.file.toStdString() << ":" << dispatch.line;
        Shot(QStringLiteral("found-dispatch"));
    }

    // The memory window: g_array[1]'s address typed in its address box, a
    // byte typed in its hex area; the target and the watch window see it.
    void MemoryEdit()
    {
        CMemoryWindow* memory = Memory();
        ShowWithTheMenu(main->ui.actionWindowShowMemory, memory);
        if (HasFatalFailure())
            return;
        const U64 element = facts.SymbolAddress(QStringLiteral("g_array")) + 4;
        CHexEditor* hex = memory->Editor();
        QLineEdit* addressEdit = hex->pAddressBox->lineEdit();
        addressEdit->selectAll();
        QTest::keyClicks(addressEdit, QStringLiteral("0x") + QString::number(element, 16));
        QTest::keyClick(addressEdit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return hex->ViewBuffer().address <= element && element < hex->ViewBuffer().address + hex->ViewBuffer().size(); },
            kRoadLimitMs));
        hex->SetCursorAddress(element, 0);
        hex->pTextEditor->setFocus();
        // The first digit opens the item's editor over the cell; the second
        // goes there, Return writes the byte.
        QTest::keyClick(hex->pTextEditor, Qt::Key_2);
        QWidget* itemEditor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(itemEditor)) << "no item editor opened";
        QTest::keyClick(itemEditor, Qt::Key_A);
        Shot(QStringLiteral("memory-typing"), memory->GetDock());
        QTest::keyClick(itemEditor, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return TargetWord(element) == 0x2Au; }, kRoadLimitMs))
            << std::hex << TargetWord(element);
        // The window reads the byte it wrote back, not the watch edit's 77
        // from before; the new value is marked as changed.
        ExpectWatchAndMemoryShow(0x2A);
        EXPECT_GE(hex->ChangedBytes().value(element, 0), 1);
        Shot(QStringLiteral("memory-edited"), memory->GetDock());
    }

    // Debug > Save Snapshot... into a file; a step and console writes change
    // the PC and two globals; Debug > Load Snapshot... brings the saved
    // values back, into the target and into the windows.
    void SnapshotSaveAndReload()
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("road.tqsnap"));
        const auto answerWith = [this, path] {
            answer = [path](CDialog& dialog) {
                auto& snapshot = dynamic_cast<CSnapshotDialog&>(dialog);
                snapshot.ui.editBoxFile->setText(path);
                FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
            };
        };
        const U64 counter = facts.SymbolAddress(QStringLiteral("g_counter"));
        const U32 saved = TargetWord(counter);
        const U64 element = facts.SymbolAddress(QStringLiteral("g_array")) + 4;
        const U32 savedElement = TargetWord(element);
        const U64 savedPc = Pc();
        const CSrcLoc savedLine = Source()->GetPcLocation();
        answerWith();
        main->ui.actionDebugSaveSnapshot->trigger();
        ASSERT_FALSE(answer) << "no snapshot dialog came";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, kRoadLimitMs));
        // A step after the save: the load brings the registers back too.
        StepOverWithTheButton("after the save");
        if (HasFatalFailure())
            return;
        ASSERT_NE(Source()->GetPcLocation().line, savedLine.line);

        for (const U64 address : {counter, element}) {
            ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Target.WriteU32 0x") + QString::number(address, 16)
                                                        + QStringLiteral(" 0x5A5A"),
                                                    QStringLiteral("Target.WriteU32 (")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(address) == 0x5A5Au; }, kRoadLimitMs));
        }
        ExpectWatchAndMemoryShow(0x5A5A);

        answerWith();
        main->ui.actionDebugLoadSnapshot->trigger();
        ASSERT_FALSE(answer) << "no snapshot dialog came";
        EXPECT_TRUE(QTest::qWaitFor([&] { return TargetWord(counter) == saved && TargetWord(element) == savedElement; },
                                    kRoadLimitMs))
            << std::hex << TargetWord(counter) << " against " << saved;
        // The word comes back before the load ends; the picture waits for
        // the end, when the windows show the loaded state.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return !CStatusBar::Instance()->ui.labelStatus->text().startsWith(QStringLiteral("Loading debug snapshot")); },
            kRoadLimitMs))
            << StatusBarTexts().toStdString();
        ExpectWatchAndMemoryShow(savedElement);
        // The code views and the call stack follow the restored PC.
        EXPECT_EQ(Pc(), savedPc);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Source()->GetPcLocation() == savedLine; }, kRoadLimitMs))
            << "source window's PC line " << Source()->GetPcLocation().line << " / saved " << savedLine.line;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
                return !frames.isEmpty() && frames.first().pc == savedPc;
            },
            kRoadLimitMs));
        Shot(QStringLiteral("snapshot-loaded"));
    }

    // The kernel's awareness plug-in named in the console before the start;
    // every task run once; the RTOS window's task list against nm; a waiting
    // task activated by a double click, the call stack then showing where
    // its saved context returns to.
    void StartWithTheKernelPluginAndActivateATask()
    {
        // The kernel's awareness plug-in, named in the console before the start.
        const QString plugin = qtest_support::binDir() + QStringLiteral("/RTOS/QueltKernelPlugin.so");
        ASSERT_TRUE(QFileInfo::exists(plugin)) << plugin.toStdString();
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetOSPlugin (\"") + plugin + QStringLiteral("\")"),
                                                QStringLiteral("Project.SetOSPlugin")));
        StartWithTheButton();
        ASSERT_FALSE(HasFatalFailure());

        // Every task runs once: five runs to the kernel's switch hook.
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"qk_switched\")"), QStringLiteral("Break.Set")));
        ASSERT_TRUE(WaitBreakpointsIdle());
        for (int i = 0; i < 5; ++i) {
            ContinueWithF5();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(Pc(), facts.SymbolAddress(QStringLiteral("qk_switched")));
        }

        // The RTOS window lists the four task records nm places, by name.
        auto* rtos = qobject_cast<CRTOSWindow*>(main->rtosWindow);
        ShowWithTheMenu(main->ui.actionWindowShowOS, rtos);
        ASSERT_FALSE(HasFatalFailure());
        CPluginDataModel* tasks = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                tasks = rtos->GetModel(QStringLiteral("Task List"));
                return tasks && tasks->rowCount() == 4;
            },
            kRoadLimitMs));
        const int idColumn = tasks->FindColumn(QStringLiteral("ID"));
        const int nameColumn = tasks->FindColumn(QStringLiteral("Name"));
        const int statusColumn = tasks->FindColumn(QStringLiteral("Status"));
        int waiting = -1;
        for (int r = 0; r < tasks->rowCount(); ++r) {
            const QString name = tasks->GetText(r, nameColumn);
            EXPECT_EQ(tasks->GetText(r, idColumn).toULongLong(nullptr, 16),
                      facts.SymbolAddress(QStringLiteral("g_task_") + name))
                << name.toStdString();
            if (waiting < 0 && tasks->GetText(r, statusColumn) != QLatin1String("Running"))
                waiting = r;
        }
        ASSERT_GE(waiting, 0);

        // A double click activates a waiting task: the call stack's first frame
        // is where its saved context returns to (the task record's first word
        // is its saved stack pointer, the return address 32 bytes above).
        const U32 task = U32(tasks->GetText(waiting, idColumn).toULongLong(nullptr, 16));
        const U32 savedPc = TargetWord(TargetWord(task) + 32) & ~1u;
        CTreeView* taskView = rtos->GetMainView();
        ASSERT_TRUE(DoubleClickCell(taskView, taskView->model()->index(waiting, 0)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetActiveTaskId() == task; }, kRoadLimitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
                return !frames.isEmpty() && frames.first().pc == savedPc;
            },
            kRoadLimitMs));
        EXPECT_EQ(CCallStack::Instance()->GetFrames().first().GetFunctionName(), facts.PlaceOf(savedPc).function);
        EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
            << StatusBarTexts().toStdString();
        Shot(QStringLiteral("rtos-task-active"));
    }

    // The program's semihosting switched on by an edit in the globals window
    // (off in the program file, as gdb reads it), then a breakpoint on
    // itm_write typed in the console and two runs to it: the first pass's
    // ITM and semihosting text is out by the second.
    void SemihostingOnAndTwoRunsToItmWrite()
    {
        auto* globals = qobject_cast<CGlobalsWindow*>(main->globalsWindow);
        ShowWithTheMenu(main->ui.actionWindowShowGlobalData, globals);
        ASSERT_FALSE(HasFatalFailure());
        const QString semihostOff = facts.GdbPrint(QStringLiteral("g_semihost_enabled"));
        ASSERT_EQ(RoadNumberIn(SymbolValue(globals, QStringLiteral("g_semihost_enabled"))),
                  semihostOff.isEmpty() ? QStringLiteral("0") : semihostOff);
        const QModelIndex enabled = RoadSymbolRow(globals->GetSymbolsModel(), QStringLiteral("g_semihost_enabled"));
        ASSERT_TRUE(TypeIntoCell(globals->GetView(),
                                 globals->MapFromSource(enabled.siblingAtColumn(SymbolColumns::COLUMN_VALUE)),
                                 QStringLiteral("1")));
        const U64 semihostEnabled = facts.SymbolAddress(QStringLiteral("g_semihost_enabled"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(semihostEnabled) == 1u; }, kRoadLimitMs));

        // A breakpoint on itm_write typed in the console; two runs to it: the
        // first pass's ITM and semihosting text is out by the second.
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"itm_write\")"), QStringLiteral("Break.Set")));
        ASSERT_TRUE(WaitBreakpointsIdle());
        // Each pass counts once before it writes; the first run may end the
        // pass the program was halted in.
        const U64 counter = facts.SymbolAddress(QStringLiteral("g_counter"));
        const U32 before = TargetWord(counter);
        const auto runToItmWrite = [&]() {
            ContinueWithF5();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("itm_write"));
        };
        runToItmWrite();
        ASSERT_FALSE(HasFatalFailure());
        const U32 first = TargetWord(counter);
        ASSERT_LE(first - before, 1u);
        runToItmWrite();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(TargetWord(counter), first + 1);
    }

    // The debugging steps of the road from the halt at main, in order, each
    // with its picture.
    void WalkTheDebuggingSteps()
    {
        struct RoadStep {
            void (RoadSteps::*run)();
            const char* shot;
        };
        static const RoadStep kSteps[] = {
            {&RoadSteps::StepOverOnce, nullptr},
            {&RoadSteps::ConditionalBreakpointFromTheWindow, "conditional-breakpoint"},
            {&RoadSteps::GlobalsAgainstGdb, nullptr},
            {&RoadSteps::LocalsInFact, "locals-in-fact"},
            {&RoadSteps::DataBreakpointFromTheWindow, nullptr},
            {&RoadSteps::WatchAndEdit, nullptr},
            {&RoadSteps::QuickFindAFunction, nullptr},
            {&RoadSteps::MemoryEdit, nullptr},
            {&RoadSteps::SnapshotSaveAndReload, nullptr},
        };
        Shot(QStringLiteral("halted-at-main"));
        for (const RoadStep& step : kSteps) {
            (this->*step.run)();
            ASSERT_FALSE(HasFatalFailure());
            if (step.shot)
                Shot(QLatin1String(step.shot));
        }
    }

    void StepOverOnce() { StepOverWithTheButton("step over"); }

    // The register model's row of a register: by its name, or by its
    // dotted path ("Peripherals.TIMER.TIMER0.RELOAD") where names repeat.
    static QModelIndex RegisterRow(const CRegistersDataModel* model, const QString& name)
    {
        return model->FindItemIndex(name, name.contains(QLatin1Char('.')));
    }

    // The register window's value cell shows `value` as its hex digits (a
    // value not read shows dashes, and a value role of 0), xPSR's followed
    // by its flags.
    static bool ShowsRegisterValue(const QModelIndex& cell, U64 value)
    {
        QString text = RoadValueText(cell.data().toString()).section(u' ', 0, 0);
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text.remove(0, 2);
        bool hex = false;
        const U64 shown = text.toULongLong(&hex, 16);
        return hex && shown == value && cell.data(ValueRole).toULongLong() == value;
    }

    // The board's SVD file added in the console: the register window reads
    // `readName` as the target holds it at `readAddress`.
    void PeripheralRegisterThroughTheSvd(const QString& svd, const QStringList& groups, const QString& readName,
                                         U64 readAddress)
    {
        ASSERT_TRUE(QFileInfo::exists(svd)) << svd.toStdString();
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.AddSvdFile (\"") + svd + QStringLiteral("\")"),
                                                QStringLiteral("Project.AddSvdFile")));
        auto* registers = qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0));
        ShowWithTheMenu(main->ui.actionWindowShowRegisters, registers);
        if (HasFatalFailure())
            return;
        CRegistersDataModel* model = registers->GetRegisterModel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return RegisterRow(model, readName).isValid(); }, kRoadLimitMs));
        CTreeView* view = registers->GetView();
        for (const QString& name : groups) {
            const QModelIndex item = registers->MapFromSource(RegisterRow(model, name));
            ASSERT_TRUE(item.isValid()) << name.toStdString();
            view->expand(item);
        }
        const QModelIndex read = RegisterRow(model, readName).siblingAtColumn(CRegistersDataModel::COL_VALUE);
        // Only the rows in view are read.
        view->scrollTo(registers->MapFromSource(read));
        const U32 held = TargetWord(readAddress);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsRegisterValue(read, held); }, kRoadLimitMs))
            << read.data().toString().toStdString() << " / target 0x" << std::hex << held;
        Shot(QStringLiteral("peripheral-registers"), registers->GetDock());
    }

    // A value typed into the register window's cell of `name` (shown by the
    // step above): the console shows the write the edit made, and the
    // window then shows what the target holds at `address`. That is the
    // value typed where the board keeps a debugger's writes to its device
    // registers; `kept` false for one that drops them. The value shown
    // after the write.
    U32 PeripheralRegisterWrite(const QString& name, U64 address, U32 value, bool kept = true)
    {
        auto* registers = qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0));
        EXPECT_NE(registers, nullptr);
        if (!registers)
            return ~U32(0);
        CRegistersDataModel* model = registers->GetRegisterModel();
        const QModelIndex cell = RegisterRow(model, name).siblingAtColumn(CRegistersDataModel::COL_VALUE);
        EXPECT_TRUE(cell.isValid()) << name.toStdString();
        const U32 before = TargetWord(address);
        EXPECT_NE(before, value) << "the value must be new to show the write";
        if (!cell.isValid() || before == value)
            return ~U32(0);
        const QString typed = QStringLiteral("0x") + QString::number(value, 16);
        const bool opened = TypeIntoCell(registers->GetView(), registers->MapFromSource(cell), typed);
        EXPECT_TRUE(opened) << "no cell editor opened for " << name.toStdString();
        if (!opened)
            return ~U32(0);
        const QString echo = QStringLiteral("Target.WriteU32 (0x%1, %2);").arg(address, 0, 16).arg(typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(echo, Qt::CaseInsensitive); },
                                    kRoadLimitMs))
            << echo.toStdString();
        const U32 held = kept ? value : before;
        EXPECT_TRUE(QTest::qWaitFor([&] { return TargetWord(address) == held; }, kRoadLimitMs))
            << std::hex << TargetWord(address) << " against " << held;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsRegisterValue(cell, held); }, kRoadLimitMs))
            << cell.data().toString().toStdString();
        // The whole window: the console shows the write the edit made.
        Shot(QStringLiteral("peripheral-register-written"));
        return U32(cell.data(ValueRole).toULongLong());
    }
};

// A road on a QEMU board (mps2-an385 unless QemuMachine says otherwise)
// through the GDB remote back end: the board started halted with the
// firmware, the program given its address.
template <class Road>
class OnQemuBoard : public Road {
protected:
    QStringList HostLink() const override
    {
        return {QStringLiteral("-ip"), QString::fromStdString(board.HostPort())};
    }
    QString MissingPrerequisite() override
    {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            return QStringLiteral("qemu-system-arm not installed");
        QString why;
        EXPECT_TRUE(board.Start(this->facts.elf, why, QemuArgs(), QemuMachine())) << why.toStdString();
        return {};
    }
    // The board QEMU emulates, and what more goes on its command line.
    virtual QString QemuMachine() const { return QStringLiteral("mps2-an385"); }
    virtual QStringList QemuArgs() const { return {}; }
    void TearDown() override
    {
        Road::TearDown();
        board.Kill();
        // The rest of the executable talks to the simulated probe.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    qtest_support::QemuGdbServer board;
};

} // namespace app_road
