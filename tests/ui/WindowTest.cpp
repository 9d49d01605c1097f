// The window base: following target events, flags and signals, names, the
// empty-window page, scrolling and actions that run through the catalogue.
#include "UiTestSupport.h"
#include "DialogTestSupport.h"

#include "commands/CommandDispatch.h"
#include "foundation/AllOnes.h"
#include "tests/commands/CommandTestSupport.h"
#include "ui/Appearance.h"
#include "ui/CDockWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QToolBar>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/qtestsystem.h>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace ui_test;

namespace {

// Test windows are driven through target events, setters and action triggers, and the outcome is
// read from recorded updates, signal spies, widget states and logs. A halt or step event leads to
// Update only if its PC matches the current halt PC and the window's update mode lets it through.
// Actions go outwards: the window asks for confirmation where its flags demand it, then a
// catalogue command runs with the window's name as first argument. The message handler writes to
// the list below, which the test clears before it installs the handler.
QStringList g_debugLines;
// qInstallMessageHandler takes a plain function, which cannot capture a local list, so the lines
// go to a variable at file level. While installed it swallows messages of other types.
void CaptureDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        g_debugLines.append(text);
}

// A window that notes, in a log shared with others, the call stack news the
// framework hands it; on hearing an unwind it may run a step of the test.
class CallStackNewsWindow : public TestWindow {
public:
    // The log is held by reference and must outlive the window.
    CallStackNewsWindow(const QString& name, QStringList& log)
        : TestWindow(nullptr, name)
        , m_log(log)
    {
    }
    // Neither array is looked at, which is why the test may pass null for both.
    void OnCallFrameEvaluated(int frame, U32 count, U64*, U8*) override
    {
        m_log.append(objectName() + QStringLiteral(": frame %1 of %2").arg(frame).arg(count));
    }
    void OnCallStackUnwinded() override
    {
        // Noted before the step runs, so that the log keeps the order of arrival even when the
        // step closes other windows.
        m_log.append(objectName() + QStringLiteral(": unwound"));
        if (onUnwound)
            onUnwound();
    }
    // May stay empty; the window then only logs.
    std::function<void()> onUnwound;

private:
    QStringList& m_log;
};

} // namespace

// The call stack's news reach every live window once, in the order the
// windows were made; a window another one closes while hearing them is not
// reached, and a window made later hears the next news.
TEST(WindowBase, CallStackNewsReachEveryLiveWindowOnceInOrderOfMaking)
{
    // Declared before the windows, so it is destroyed after them.
    QStringList log;
    auto first = std::make_unique<CallStackNewsWindow>(QStringLiteral("first"), log);
    auto second = std::make_unique<CallStackNewsWindow>(QStringLiteral("second"), log);
    auto third = std::make_unique<CallStackNewsWindow>(QStringLiteral("third"), log);

    CWindow::HandCallFrameEvaluated(2, 7, nullptr, nullptr);
    EXPECT_EQ(log, (QStringList{"first: frame 2 of 7", "second: frame 2 of 7", "third: frame 2 of 7"}));

    log.clear();
    // The second window is destroyed while the news is still being handed round and before its own
    // turn, so the walk over the windows has to cope with an entry vanishing ahead of it.
    first->onUnwound = [&] { second.reset(); };
    CWindow::HandCallStackUnwound();
    EXPECT_EQ(log, (QStringList{"first: unwound", "third: unwound"}));

    log.clear();
    first->onUnwound = nullptr;
    // Made while the third window still exists; once that one closes, the remaining windows keep
    // their order, with this one last.
    CallStackNewsWindow later(QStringLiteral("later"), log);
    third.reset();
    CWindow::HandCallStackUnwound();
    EXPECT_EQ(log, (QStringList{"first: unwound", "later: unwound"}));
}

// The rule compares addresses after rounding them down to the instruction alignment: with 2,
// 0x1001 becomes 0x1000 and matches, while 0x1002 stays and does not; with 4, even 0x1003 becomes
// 0x1000. The last case guards the exception for all ones: rounded down to 2 it would equal
// U64_ALL_ONES - 1 and wrongly count as current.
TEST(WindowBase, HaltPcRule)
{
    struct Case {
        U64 haltPc;
        bool running;
        U32 alignment;
        U64 eventPc;
        bool current;
    };
    const Case cases[] = {
        {0x1000, false, 2, 0x1000, true},
        {0x1000, false, 2, 0x1001, true},  // same halfword
        {0x1000, false, 2, 0x1002, false}, // the next one
        {0x1001, false, 2, 0x1000, true},
        {0x1000, false, 4, 0x1003, true},
        {0x1000, false, 1, 0x1001, false},
        {0x1000, true, 2, U64_ALL_ONES, true}, // running: the halt PC counts as all ones
        {0x1000, true, 2, 0x1000, false},
        {U64_ALL_ONES, false, 2, U64_ALL_ONES, true}, // all ones is never aligned down
        {U64_ALL_ONES, false, 2, U64_ALL_ONES - 1, false},
    };
    for (const Case& c : cases) {
        WindowDeviceState s = HaltedAt(c.haltPc, c.alignment);
        // HaltedAt has already set the halted flag, so in the running cases both flags are true
        // and running has to win.
        s.running = c.running;
        EXPECT_EQ(IsHaltPCCurrent(c.eventPc, s), c.current) << std::hex << c.haltPc << " " << c.eventPc;
    }
}

TEST(WindowBase, HaltEventsPassTheUpdateGate)
{
    const DeviceStateScope scope(HaltedAt(0x1000));
    // Each window in a container of its name, as a window in its frame.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    QWidget* boxes[2];
    // The loop variable is a reference to the pointer, so the assignment fills the array itself.
    for (QWidget*& box : boxes) {
        box = new QWidget(&host);
        box->setLayout(new QVBoxLayout);
        layout->addWidget(box);
    }
    TestWindow shown(boxes[0], "Shown");
    TestWindow hidden(boxes[1], "Hidden");
    shown.SetName("Shown");
    hidden.SetName("Hidden");
    boxes[0]->layout()->addWidget(&shown);
    boxes[1]->layout()->addWidget(&hidden);
    host.resize(300, 300);
    host.show();
    // Hidden by itself while its host stays shown: this makes the window obscured but still open,
    // the difference the update modes are tested on.
    hidden.hide();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    struct Case {
        TestWindow* window;
        WIN_UPDATE_MODES mode;
        bool updated;
    };
    const Case cases[] = {
        {&shown, WIN_UPDATE_WHEN_VISIBLE, true},
        {&hidden, WIN_UPDATE_WHEN_VISIBLE, false},
        {&hidden, WIN_UPDATE_WHEN_OPEN, true}, // obscured counts as open
        {&hidden, WIN_UPDATE_ALWAYS, true},
    };
    // The counts add up within a case: one update after the halt, two after the step, or none at
    // all. The halt PC 0x1001 is odd on purpose; it rounds down to 0x1000 and is current.
    for (const Case& c : cases) {
        c.window->updates.clear();
        c.window->SetUpdateMode(c.mode);
        c.window->OnDeviceHaltDone(0x1001, HALT_REASONS(0));
        EXPECT_EQ(c.window->updates.size(), c.updated ? 1 : 0) << c.window->GetName().toStdString() << c.mode;
        c.window->OnDeviceStepped(0x1000);
        EXPECT_EQ(c.window->updates.size(), c.updated ? 2 : 0) << c.window->GetName().toStdString() << c.mode;
    }
    EXPECT_FALSE(shown.IsObscured());
    EXPECT_TRUE(hidden.IsObscured());

    // A stale halt: only the activation, and one debug line; a stale step:
    // silent.
    shown.updates.clear();
    // Activation is not bound to the PC check: the flag makes the window active even though the
    // halt below is stale.
    shown.SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, true);
    g_debugLines.clear();
    // The handler is in place only around the two events, and the previous one is back before any
    // check can print.
    const QtMessageHandler previous = qInstallMessageHandler(&CaptureDebug);
    shown.OnDeviceHaltDone(0x1002, HALT_REASONS(0));
    shown.OnDeviceStepped(0x1002);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(shown.updates.isEmpty());
    EXPECT_TRUE(shown.IsActive());
    // Exactly one line for two stale events shows that the halt reports itself and the step does
    // not.
    EXPECT_EQ(g_debugLines, QStringList{"Not updating window Shown as PC is superseeded"});

    // The execution-state event hands its running flag on; the resume starts
    // the deactivation, a halt within it keeps the window active.
    shown.OnDeviceSetExecStateDone(0x1000, 1, 0, 0);
    ASSERT_EQ(shown.updates.size(), 1);
    // The list was cleared above, so entry 0 comes from this event; its second half is the running
    // flag passed to Update.
    EXPECT_EQ(shown.updates[0].second, 1);
    // Created while the window is active, so it counts only changes from here on.
    QSignalSpy activation(&shown, &CWindow::ActivationChanged);
    shown.OnDeviceResumeDone(RESUME_MODES(0));
    // The deactivation is delayed, and this halt calls it off.
    shown.OnDeviceHaltDone(0x1000, HALT_REASONS(0));
    EXPECT_TRUE(shown.IsActive());
    shown.OnDeviceResumeDone(RESUME_MODES(0));
    UI_WAIT_FOR(!shown.IsActive());
    // Two resumes but one signal: the deactivation that was called off announced nothing.
    EXPECT_EQ(activation.size(), 1);
}

// Flags and states follow different rules: SetFlag announces every call, even without a change,
// while SetEnabled and SetActive stay silent when the value is already the current one. A new
// window starts enabled and inactive, so the first calls to those two change nothing.
TEST(WindowBase, SignalsOfFlagsStateAndActivation)
{
    TestWindow window(nullptr);
    EXPECT_EQ(window.GetFlags(), WINDOW_FLAGS(76));
    QSignalSpy flags(&window, &CWindow::FlagChanged);
    QSignalSpy state(&window, &CWindow::StateChanged);
    QSignalSpy active(&window, &CWindow::ActivationChanged);
    window.SetFlag(WF_CLEAR_ON_DISCONNECT, true); // already set: still announced
    window.SetEnabled(true);
    window.SetActive(false);
    EXPECT_EQ(flags.size(), 1);
    EXPECT_EQ(state.size(), 0);
    EXPECT_EQ(active.size(), 0);
    window.SetEnabled(false);
    window.SetActive(true);
    EXPECT_EQ(state.size(), 1);
    EXPECT_EQ(active.size(), 1);

    // The tool-bar flag mirrors into the Toolbar action.
    window.SetFlag(WF_TOOL_BAR_SHOWN, true);
    EXPECT_TRUE(window.actionWinShowToolbar->isChecked());
    window.SetFlag(WF_TOOL_BAR_SHOWN, false);
    EXPECT_FALSE(window.actionWinShowToolbar->isChecked());
}

TEST(WindowBase, NamesFormerNamesAndWindowKinds)
{
    // The trailing number is carried over to the former names, so a window called Memory 1 also
    // answers to Memory Content1. Matching respects case.
    TestWindow memory(nullptr, "Memory 1");
    EXPECT_TRUE(memory.IsMatched("Memory1"));
    EXPECT_TRUE(memory.IsMatched("Memory Content1"));
    EXPECT_TRUE(memory.IsMatched("Memory 1"));
    EXPECT_FALSE(memory.IsMatched("memory 1"));
    EXPECT_EQ(memory.GetAliasNames(), QStringList({"Memory Content1", "Memory1"}));

    TestWindow breakpoints(nullptr, "Break & Tracepoints");
    // The lists are compared whole, so the order of the former names counts too.
    EXPECT_EQ(breakpoints.GetAliasNames(), QStringList({"Data Breakpoints", "Breakpoints", "Breakpoints on Data",
                                                        "Tracepoints", "Breakpoints/Tracepoints"}));
    EXPECT_EQ(MapLegacyWindowName("Threads"), "Tasks");
    // A name that is not known, here because of its case, comes back unchanged.
    EXPECT_EQ(MapLegacyWindowName("threads"), "threads");

    QWidget parent;
    TestWindow main(&parent, "MainWindow");
    TestWindow sub(&parent, "Registers 1");
    // Both windows have a parent; the name alone makes the first a window of its own and the
    // second a sub-window.
    EXPECT_EQ(main.windowType(), Qt::Window);
    EXPECT_EQ(sub.windowType(), Qt::SubWindow);
    // With several base classes the listener part may lie at another address than the object, so
    // the cast through QObject is compared with the direct upcast.
    EXPECT_EQ(qobject_cast<CDeviceEventListener*>(static_cast<QObject*>(&memory)),
              static_cast<CDeviceEventListener*>(&memory));

    // Inside a frame, the frame carries the name.
    QMainWindow host;
    // The host owns the dock, and the dock owns the window inside it, so neither is deleted by
    // hand.
    auto* dock = new CDockWindow(&host);
    auto* framed = new TestWindow(dock, "Watched Data");
    dock->setWidget(framed);
    // The constructor has been given the same name already; this call is what the dock's name is
    // checked after.
    framed->SetName("Watched Data");
    EXPECT_EQ(dock->objectName(), "Watched Data");
    EXPECT_EQ(framed->GetDock(), dock);
    EXPECT_EQ(CWindow::FindChildWindow(dock), framed);
    // Searches upwards from a widget deep inside the window, the reverse of the search before it.
    EXPECT_EQ(CWindow::FindParentWindow(framed->buttonEmptyWindow), framed);
}

// The set of scroll bars is looked at anew on each call, so the test can add bars between calls.
// With one bar only its own direction responds, with two both do, and with three nothing moves.
TEST(WindowBase, ScrollingNeedsOneOrTwoScrollBars)
{
    TestWindow window(nullptr);
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* horizontal = new QScrollBar(Qt::Horizontal, central);
    horizontal->setRange(0, 100);
    horizontal->setValue(50);
    window.ScrollToTop(); // no vertical bar: nothing
    EXPECT_EQ(horizontal->value(), 50);
    window.ScrollToLeft();
    EXPECT_EQ(horizontal->value(), 0);

    auto* vertical = new QScrollBar(Qt::Vertical, central);
    vertical->setRange(0, 100);
    // Both bars stand at 0 here, so the distances become the values: 10 across and 20 down.
    window.ScrollBy(10, 20);
    EXPECT_EQ(horizontal->value(), 10);
    EXPECT_EQ(vertical->value(), 20);
    window.ScrollToBottom();
    EXPECT_EQ(vertical->value(), 100);

    auto* third = new QScrollBar(Qt::Vertical, central);
    third->setRange(0, 100);
    // With a third bar present both calls must be ignored: otherwise the vertical bar would go
    // from 100 to 0 and the horizontal one from 10 to 100.
    window.ScrollToTop();
    window.ScrollToRight();
    EXPECT_EQ(vertical->value(), 100);
    EXPECT_EQ(horizontal->value(), 10);
}

TEST(WindowBase, EmptyPageTextsByState)
{
    TestWindow window(nullptr);
    EXPECT_EQ(window.GetEmptyWindowText(DEBUG_STATE_RUNNING), "Program running");
    EXPECT_EQ(window.GetEmptyWindowText(DEBUG_STATE_HALTED), "No data");
    EXPECT_EQ(window.GetEmptyWindowText(DEBUG_STATE_NO_CONNECTION), "No target connection");

    struct Case {
        WindowDeviceState state;
        QString button;
        QString label;
        bool labelShown;
        bool buttonShown;
    };
    // Starts from a halted state, so halted has to be cleared as well as running set.
    WindowDeviceState running = HaltedAt(0x1000);
    running.halted = false;
    running.running = true;
    const Case cases[] = {
        {WindowDeviceState(), "", "No target connection", true, false},
        {HaltedAt(0x1000), "", "No data", true, false},
        {running, "Connect", "Program running", true, true},
    };
    for (const Case& c : cases) {
        // Lives for one pass, so each case sees its own device state and the override is gone
        // afterwards.
        const DeviceStateScope scope(c.state);
        window.buttonText = c.button;
        window.UpdateEmptyWindowPage();
        // isHidden() is asked because the window itself is never shown; isVisible() would be false
        // for all its children whatever the page did.
        EXPECT_FALSE(window.buttonFrame->isHidden());
        EXPECT_EQ(window.labelEmptyWindow->text(), c.label);
        EXPECT_EQ(!window.frameLabel->isHidden(), c.labelShown);
        EXPECT_EQ(!window.buttonFrameInner->isHidden(), c.buttonShown);
        if (c.buttonShown) {
            // The button text is padded with one space on either side.
            EXPECT_EQ(window.buttonEmptyWindow->text(), " " + c.button + " ");
        }
    }

    // Both texts empty: the page stays hidden.
    class Silent : public TestWindow {
    public:
        using TestWindow::TestWindow;
        // The button text of a TestWindow starts out empty, so overriding the label text is enough
        // to leave the page with nothing to show.
        QString GetEmptyWindowText(DEBUG_STATES) override { return {}; }
    } silent(nullptr);
    silent.UpdateEmptyWindowPage();
    EXPECT_TRUE(silent.buttonFrame->isHidden());
}

TEST(WindowBase, DisplayFormatAndActionsRunThroughTheCatalogue)
{
    TestWindow window(nullptr, "Watched Data");
    window.SetDisplayFormat(16);
    EXPECT_EQ(window.GetDisplayFormat(), 16);
    EXPECT_TRUE(window.actionWinSetDisplayFormatHex->isChecked());
    // The formats exclude each other: setting one has to leave the other four unchecked.
    for (QAction* other : {window.actionWinSetDisplayFormatAuto, window.actionWinSetDisplayFormatBinary,
                           window.actionWinSetDisplayFormatDec, window.actionWinSetDisplayFormatChar})
        EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();

    command_test::CommandWindow commands;
    QStringList ran;
    for (int id : {107, 111}) {
        // Each handler notes its id and its arguments joined by a bar, so one string shows which
        // command ran and with what. The id is captured by value, since the loop variable changes.
        commands.add(id, [&ran, id] { ran.append(QString::number(id) + ":" + GetCommandArguments(id).join('|')); });
    }
    // Linked only after both handlers have been added.
    commands.link();
    QSignalSpy triggered(&window, &CWindow::ActionTriggered);
    QSignalSpy performed(&window, &CWindow::ActionPerformed);

    window.actionWinSetDisplayFormatChar->trigger();
    // The window's name comes first, then the format as the name of a constant rather than as a
    // number.
    EXPECT_EQ(ran, QStringList{"107:Watched Data|DISPLAY_FORMAT_CHAR"});
    EXPECT_EQ(triggered.size(), 1);
    EXPECT_EQ(performed.size(), 1);

    // Clearing asks first (flag 64); only a yes runs Window.Clear.
    {
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::No));
        window.empty = false;
        // The Clear action has to be enabled for what follows, as trigger() does nothing on a
        // disabled action.
        window.UpdateActions();
        ran.clear();
        window.actionWinClear->trigger();
        EXPECT_TRUE(ran.isEmpty());
        ASSERT_EQ(answerer.asked.size(), 1);
        EXPECT_EQ(answerer.asked[0].text, "Clear Watched Data? ");
        answerer.Set(ui_test::Click(QDialogButtonBox::Yes));
        window.actionWinClear->trigger();
        // The same action with the other answer: the command now runs, with the window's name as
        // its only argument.
        EXPECT_EQ(ran, QStringList{"111:Watched Data"});
        window.SetFlag(WF_CONFIRM_CLEAR, false);
        // A No is ready but is not asked for: the command runs a second time while the number of
        // questions stays at two.
        answerer.Set(ui_test::Click(QDialogButtonBox::No));
        window.actionWinClear->trigger();
        EXPECT_EQ(ran.size(), 2);
        EXPECT_EQ(answerer.asked.size(), 2);
    }

    // An empty window hides its Clear action.
    window.empty = true;
    // IsEmpty() only returns the field, so the window learns of the change when the actions are
    // updated.
    window.UpdateActions();
    EXPECT_FALSE(window.actionWinClear->isVisible());
    EXPECT_FALSE(window.actionWinClear->isEnabled());
}


TEST(WindowBase, ToolBarFromTheWindowsActions)
{
    TestWindow window(nullptr, "Memory 1");
    auto* refresh = new QAction(QIcon(":/Resources/Icons/broom.png"), "Refresh", &window);
    refresh->setToolTip("Refresh");
    // Has a tip but no icon, and is therefore left out of the tool bar.
    auto* noIcon = new QAction("Plain", &window);
    noIcon->setToolTip("Plain");
    window.addAction(refresh);
    window.addAction(noIcon);
    EXPECT_FALSE(refresh->icon().isNull()) << "the framework's icons are built in";

    // Without a tool bar, the Toolbar action shows nothing.
    window.actionWinShowToolbar->trigger();
    EXPECT_EQ(window.GetToolBar(), nullptr);

    window.CreateToolBar();
    QToolBar* bar = window.GetToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(bar->isMovable());
    // The height follows the font: a font height of 16 gives a bar of 25.
    EXPECT_EQ(bar->height(), window.fontMetrics().height() + 9);
    // A stretching label first, then the actions with icon and tip only.
    const QList<QAction*> shown = bar->actions();
    // Two entries from two added actions: the label takes one place and the action without an icon
    // is missing.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(qobject_cast<QLabel*>(bar->widgetForAction(shown[0])));
    EXPECT_EQ(shown[1], refresh);
    for (QAbstractButton* button : bar->findChildren<QAbstractButton*>())
        EXPECT_EQ(button->width(), 22);

    // trigger() toggles a checkable action, and the trigger before the bar existed may have left
    // it checked, so a known state is set first.
    window.actionWinShowToolbar->setChecked(false);
    window.actionWinShowToolbar->trigger(); // checks it and shows the bar
    EXPECT_FALSE(bar->isHidden());
    // Updating the actions must keep the check mark in step with the bar now shown, not reset it.
    window.UpdateActions();
    EXPECT_TRUE(window.actionWinShowToolbar->isChecked());
}
