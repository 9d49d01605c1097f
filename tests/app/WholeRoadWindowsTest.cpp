// The program's windows as a person arranges and uses them on the simulated
// Cortex-M4: every window floated by a double click on its title bar and
// File > Exit (nothing may stay on screen to keep the process alive); the
// dialogs chosen from the context menus of the memory, register and memory
// usage windows (one menu each, none opening again after the dialog, the
// focus back where it was, Fill... at the item right-clicked and on its key
// Ctrl+I, Shift+Alt+C then taking the keys to the console and none to the
// hex editor); a breakpoint row selected while a run halts elsewhere (the
// source window shows the halt, not the row; Delete removes the row's
// breakpoint); the README's menu paths and console lines as written.
#include "tests/app/WholeRoadSteps.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "views/memory/hexedit/CEditOverlay.h"
#include "views/memory/usage/CMemoryUsageWindow.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace {

using namespace app_road;

class WholeRoadWindows : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4_O0.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString ShotSuite() const override { return QStringLiteral("WholeRoadWindows"); }
};

// The windows still on screen that keep the application from quitting
// (what QApplication's quit asks of its top-level widgets).
QStringList WindowsKeepingTheProcess()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Desktop || w->windowType() == Qt::Popup
            || (w->windowType() == Qt::Dialog && w->parentWidget()) || w->testAttribute(Qt::WA_DontShowOnScreen))
            continue;
        names << (w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->windowTitle());
    }
    return names;
}

TEST_F(WholeRoadWindows, EveryWindowFloatedThenExit)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    main->resize(1400, 900);
    QStringList floated;
    for (CWindow* window : main->Windows()) {
        CDockWindow* dock = window ? window->GetDock() : nullptr;
        // Stand-ins of windows this build does not have are no windows.
        if (!dock || window->metaObject() == &CWindow::staticMetaObject)
            continue;
        // Opened as the View menu does, then floated by a double click on
        // its title bar.
        ExecuteCommand(CommandId::WindowShow, window->GetName());
        if (!QTest::qWaitFor([&] { return dock->isVisible(); }, kRoadLimitMs))
            continue; // a window this target does not offer
        dock->raise();
        QTest::mouseDClick(dock, Qt::LeftButton, Qt::NoModifier, QPoint(dock->width() / 2, 5));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dock->isFloating() && dock->isVisible(); }, kRoadLimitMs))
            << window->GetName().toStdString();
        floated << window->GetName();
    }
    for (const char* name : {"Console", "Code Profile", "Timeline", "Registers 1"})
        EXPECT_TRUE(floated.contains(QLatin1String(name))) << name << " not floated: " << floated.join(u',').toStdString();
    Shot(QStringLiteral("every-window-floated"));

    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor([] { return WindowsKeepingTheProcess().isEmpty(); }, kRoadLimitMs))
        << WindowsKeepingTheProcess().join(QStringLiteral(", ")).toStdString();
}

// Counts the context menus that open and works each as a person would: the
// first gets its entry clicked, any later one (a menu opening again) is
// closed after it was counted.
class ContextMenuHand : public QObject {
public:
    explicit ContextMenuHand(QString entry) : m_entry(std::move(entry)) { qApp->installEventFilter(this); }
    ~ContextMenuHand() override { qApp->removeEventFilter(this); }

    int menus = 0;
    bool chosen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (event->type() != QEvent::Show || !menu || qobject_cast<QMenu*>(menu->parentWidget()))
            return false;
        ++menus;
        QPointer<QMenu> shown(menu);
        const bool first = menus == 1;
        QTimer::singleShot(0, menu, [this, shown, first] {
            if (!shown)
                return;
            QAction* entry = nullptr;
            for (QAction* action : shown->actions()) {
                if (action->text().remove(u'&') == m_entry)
                    entry = action;
            }
            if (!first || !entry) {
                shown->close();
                return;
            }
            chosen = true;
            QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->actionGeometry(entry).center());
        });
        return false;
    }

private:
    QString m_entry;
};

void RightClickForTheMenu(QWidget* target, QPoint where)
{
    QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, where);
    QContextMenuEvent request(QContextMenuEvent::Mouse, where, target->mapToGlobal(where));
    QApplication::sendEvent(target, &request);
    QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, where);
}

QString RoadGoToAnswer(CHexEditor*)
{
    return QStringLiteral("0x20000000");
}

// The fill dialogs asked, with the start address each was opened with.
QList<U64> g_roadFillStarts;

CHexEditor::MemDialogAnswer RoadFillAnswer(CHexEditor*, int, U64 start, U64, bool)
{
    g_roadFillStarts.append(start);
    return {}; // cancelled
}

TEST_F(WholeRoadWindows, ContextMenuDialogsLeaveNoMenuAndTheKeysWhereTheyBelong)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    CHexEditor::SetGoToQuestion(&RoadGoToAnswer);
    CHexEditor::SetMemDialogRunner(&RoadFillAnswer);
    struct Restore {
        ~Restore()
        {
            CHexEditor::SetGoToQuestion(nullptr);
            CHexEditor::SetMemDialogRunner(nullptr);
        }
    } restore;

    auto* memory = qobject_cast<CMemoryWindow*>(main->GetMemoryWindow(0));
    ShowWithTheMenu(main->ui.actionWindowShowMemory, memory);
    ASSERT_FALSE(HasFatalFailure());
    CHexEditor* hex = memory->Editor();
    QWidget* canvas = hex->pTextEditor->viewport();
    auto* registers = qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0));
    ShowWithTheMenu(main->ui.actionWindowShowRegisters, registers);
    ASSERT_FALSE(HasFatalFailure());
    auto* usage = qobject_cast<CMemoryUsageWindow*>(main->memoryUsageWindow);
    ShowWithTheMenu(main->ui.actionWindowShowMemoryUsage, usage);
    ASSERT_FALSE(HasFatalFailure());

    struct MenuCase {
        const char* window;
        QString entry;
        std::function<QWidget*()> target;
        std::function<void()> prepare;
    };
    const QList<MenuCase> cases{
        {"Memory", QStringLiteral("Go To..."), [&] { return canvas; }, [] {}},
        {"Memory", QStringLiteral("Fill..."), [&] { return canvas; }, [] {}},
        {"Registers", QStringLiteral("Add SVD File..."), [&] { return registers->GetView()->viewport(); },
         [&] { registers->GetView()->setCurrentIndex(registers->GetView()->model()->index(0, 0)); }},
        {"Memory Usage", QStringLiteral("Edit Regions..."), [&] { return usage->GetCanvas(); }, [] {}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.window);
        SCOPED_TRACE(c.entry.toStdString());
        QWidget* target = c.target();
        ASSERT_NE(target, nullptr);
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        // A left click first puts the focus there, as a hand does.
        const QPoint where(target->width() / 3, target->height() / 3);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, where);
        c.prepare();
        QWidget* focusBefore = QApplication::focusWidget();
        ASSERT_NE(focusBefore, nullptr);
        const qsizetype asked = questions.size();
        ContextMenuHand hand(c.entry);
        // The window system's order: the right button's press, then the
        // context menu event it makes (on X11 at the press), then its
        // release.
        RightClickForTheMenu(target, where);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hand.chosen && !QApplication::activePopupWidget(); }, kRoadLimitMs));
        EXPECT_EQ(hand.menus, 1) << "a menu opened again after the dialog";
        if (c.entry != QLatin1String("Go To...") && c.entry != QLatin1String("Fill...")) {
            EXPECT_GT(questions.size(), asked) << "no dialog came";
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The window system hands the activation back once the popup has
        // gone (the offscreen platform leaves that to the program).
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focusBefore; }, kRoadLimitMs))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }

    // Fill... at the item right-clicked, the cursor elsewhere before; then
    // its key, Ctrl+I, with the hex editor focused.
    {
        const QPoint first(canvas->width() / 2, canvas->height() / 2);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, first);
        const U64 firstAddress = hex->CursorRecord().address;
        const QPoint clicked(canvas->width() / 3, canvas->height() / 4);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, clicked);
        const U64 clickedAddress = hex->CursorRecord().address;
        ASSERT_NE(firstAddress, clickedAddress);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, first);
        g_roadFillStarts.clear();
        ContextMenuHand hand(QStringLiteral("Fill..."));
        RightClickForTheMenu(canvas, clicked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hand.chosen && !QApplication::activePopupWidget(); }, kRoadLimitMs));
        EXPECT_EQ(hand.menus, 1);
        EXPECT_EQ(g_roadFillStarts, QList<U64>{clickedAddress});
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == hex->pTextEditor; }, kRoadLimitMs));
        QTest::keyClick(hex->pTextEditor, Qt::Key_I, Qt::ControlModifier);
        EXPECT_EQ(g_roadFillStarts.size(), 2) << "Ctrl+I opened no fill dialog";
    }

    // The focus in the hex editor: Shift+Alt+C takes the keys to the
    // console's input line, and text typed then is the console's, never
    // the target memory's.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(canvas->width() / 3, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == hex->pTextEditor; }, kRoadLimitMs));
    const U64 shownAddress = hex->CursorRecord().address;
    const U32 wordBefore = TargetWord(shownAddress & ~U64(3));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ShiftModifier | Qt::AltModifier);
    QLineEdit* input = Console()->lineEdit;
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == input; }, kRoadLimitMs))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    input->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abcd"));
    EXPECT_EQ(input->text(), QStringLiteral("abcd"));
    EXPECT_EQ(TargetWord(shownAddress & ~U64(3)), wordBefore);
    Shot(QStringLiteral("console-after-shift-alt-c"));
    input->clear();
    StopAndQuit();
}

// A byte clicked in the memory window and 12 typed there, then one click in
// the console's input line: the command typed next is the console's and
// runs; the target's memory holds the edit and nothing else, as its own
// read-back says.
TEST_F(WholeRoadWindows, KeysTypedAfterAClickAwayFromAMemoryEditRunInTheConsole)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    CMemoryWindow* memory = Memory();
    ShowWithTheMenu(main->ui.actionWindowShowMemory, memory);
    ASSERT_FALSE(HasFatalFailure());
    CHexEditor* hex = memory->Editor();
    const U64 element = facts.SymbolAddress(QStringLiteral("g_array")) + 4;
    const U64 first = element & ~U64(0xF);
    QLineEdit* addressEdit = hex->pAddressBox->lineEdit();
    addressEdit->selectAll();
    QTest::keyClicks(addressEdit, QStringLiteral("0x") + QString::number(first, 16));
    QTest::keyClick(addressEdit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownByte(element) >= 0 && ShownByte(first + 31) >= 0; }, kRoadLimitMs));
    std::vector<U32> before;
    for (U64 a = first; a < first + 32; a += 4)
        before.push_back(TargetWord(a));

    ClickMemoryByte(hex, element);
    ASSERT_EQ(hex->CursorRecord().address, element);
    ASSERT_EQ(QApplication::focusWidget(), hex->pTextEditor);
    // Key by key to the widget that has the keys, as a keyboard types.
    const auto type = [](const QString& text) {
        for (const QChar key : text)
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
    };
    type(QStringLiteral("12"));
    ASSERT_EQ(QApplication::focusWidget(), hex->EditOverlay());
    QLineEdit* input = Console()->lineEdit;
    QTest::mouseClick(input, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), input)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // The edit the click ended reaches the target first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (TargetWord(element) & 0xFF) == 0x12; }, kRoadLimitMs))
        << std::hex << TargetWord(element);
    input->clear();
    const QString command = QStringLiteral("Target.ReadU8 (0x") + QString::number(element, 16) + QStringLiteral(")");
    type(command);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(QStringLiteral("Target.ReadU8 (0x")); },
                                kRoadLimitMs))
        << "the command was lost: " << Console()->GetText().right(300).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hex->PendingWrites().isEmpty() && !hex->EditOverlay()->isVisible(); },
                                kRoadLimitMs));
    EXPECT_EQ(GetCommandResult(CommandId::TargetReadU8), 0x12);
    for (U64 a = first, i = 0; a < first + 32; a += 4, ++i) {
        const U32 expected = a == element ? (before[i] & ~0xFFu) | 0x12u : before[i];
        EXPECT_EQ(TargetWord(a), expected) << "at 0x" << std::hex << a;
    }
    StopAndQuit();
}

// The breakpoint on fact selected in the breakpoint window, which keeps the
// focus; F5 halts at the other breakpoint (main.c:19): the source window
// shows that halt, its cursor on the PC line, after the breakpoint window
// has refreshed its rows for the halt.
TEST_F(WholeRoadWindows, SelectedBreakpointRowLeavesTheHaltInTheSourceWindow)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    CBreakpointWindow* breakpoints = Breakpoints();
    ShowWithTheMenu(main->ui.actionWindowShowBreakpoints, breakpoints);
    ASSERT_FALSE(HasFatalFailure());
    const U64 line19 = ClickSourceLine(19);
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"fact\")"), QStringLiteral("Break.Set")));
    ASSERT_TRUE(WaitBreakpointsIdle());
    CTreeView* bpView = breakpoints->GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bpView->model()->rowCount() == 2; }, kRoadLimitMs));
    // The view's row of a breakpoint: not the one on line 19.
    const auto rowOfFact = [&] {
        for (int r = 0; r < bpView->model()->rowCount(); ++r) {
            const QModelIndex cell = bpView->model()->index(r, CBreakpointsDataModel::COLUMN_LOCATION);
            const BP_PROPERTIES bp = breakpoints->GetBreakpointModel()->BreakpointAt(breakpoints->MapToSource(cell));
            if (bp.Exists() && bp.Address != line19 && !(bp.SrcLoc.IsValid() && bp.SrcLoc.line == 19))
                return cell;
        }
        return QModelIndex();
    };
    const QModelIndex factRow = rowOfFact();
    ASSERT_TRUE(factRow.isValid());
    QTest::mouseClick(bpView->viewport(), Qt::LeftButton, Qt::NoModifier, bpView->visualRect(factRow).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return breakpoints->HasFocus(); }, kRoadLimitMs));
    const int factLine = facts.PlaceOf(facts.SymbolAddress(QStringLiteral("fact"))).line;
    ASSERT_NE(factLine, 19);

    ContinueWithF5();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Pc(), line19);
    ASSERT_TRUE(WaitBreakpointsIdle());
    ExpectCodeViewsAtPc("halt at the other breakpoint");
    // The rows refreshed for the halt (the window has the focus still), the
    // source window's cursor stays on the PC line.
    EXPECT_TRUE(breakpoints->HasFocus());
    CSourceEditor* editor = Source()->GetTextEditor();
    EXPECT_EQ(editor->GetCursorTextPos().y(), editor->GetRowOfSourceLine(19))
        << "cursor row " << editor->GetCursorTextPos().y() << ", fact's row " << editor->GetRowOfSourceLine(factLine);
    EXPECT_TRUE(editor->HasLineHighlight(19));
    Shot(QStringLiteral("halt-with-a-breakpoint-row-selected"));

    // Delete removes the selected row's breakpoint, as F9 does.
    ASSERT_TRUE(rowOfFact().isValid());
    QTest::mouseClick(bpView->viewport(), Qt::LeftButton, Qt::NoModifier, bpView->visualRect(rowOfFact()).center());
    QTest::keyClick(bpView, Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WaitBreakpointsIdle() && bpView->model()->rowCount() == 1 && !rowOfFact().isValid(); },
        kRoadLimitMs))
        << Console()->GetText().right(400).toStdString();
    StopAndQuit();
}

// The README's menu paths ("**Debug > Start**") name entries of the main
// window's menus as a person opens them, and the console lines it gives
// (`Target.ReadU32 0x20000000`) run in the console without an error.
TEST_F(WholeRoadWindows, ReadmeMenuPathsAndConsoleLinesWork)
{
    QFile readme(qtest_support::sourceDir() + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    // The menus of the program opened, as a new user first meets them.
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());

    // The entry as a person reads it: "&&" shows one "&", a single "&"
    // marks the access key.
    const auto entryText = [](const QAction* action) {
        QString text = action->text().section(u'\t', 0, 0);
        return text.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    };
    static const QRegularExpression path(QStringLiteral(R"(\*\*([A-Z][\w ]*(?: > [^*]+)+)\*\*)"));
    // Whether the path leads to a shown entry now.
    const auto leads = [&](const QStringList& steps) {
        QMenu* menu = nullptr;
        for (QAction* top : main->menuBar()->actions()) {
            if (entryText(top) == steps.first())
                menu = top->menu();
        }
        for (qsizetype i = 1; menu && i < steps.size(); ++i) {
            emit menu->aboutToShow();
            QAction* found = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isVisible() && entryText(action) == steps[i])
                    found = action;
            }
            if (!found)
                return false;
            if (i + 1 == steps.size())
                return true;
            menu = found->menu();
        }
        return false;
    };
    // Some entries show only while a session runs (Stop): those are looked
    // for again after the start.
    int paths = 0;
    QList<QStringList> later;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const QStringList steps = it.next().captured(1).split(QStringLiteral(" > "));
        ++paths;
        if (!leads(steps))
            later.append(steps);
    }
    EXPECT_GT(paths, 5);
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    for (const QStringList& steps : std::as_const(later))
        EXPECT_TRUE(leads(steps)) << "no entry " << steps.join(QStringLiteral(" > ")).toStdString();

    // The console lines of the steps, typed as written.
    static const QRegularExpression line(QStringLiteral(R"(`((?:Break|Target|Debug|Watch)\.\w+(?: [^`]+)?)`)"));
    int lines = 0;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QString typed = it.next().captured(1);
        SCOPED_TRACE(typed.toStdString());
        ++lines;
        const qsizetype before = Console()->GetText().size();
        const QString name = typed.section(u' ', 0, 0);
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(typed, name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return device->IsTargetHaltedCopy() && !device->IsSourceStepActive(); }, kRoadLimitMs));
        const QString said = Console()->GetText().mid(before);
        EXPECT_FALSE(said.contains(QLatin1String("wrong argument type")) || said.contains(QLatin1String("unknown command"))
                     || said.contains(QLatin1String("Wrong parameter count")))
            << said.toStdString();
    }
    EXPECT_GE(lines, 4);
    StopAndQuit();
}

} // namespace
