// The widget helpers: key texts, the session-save preference, wheel
// forwarding, centring, dialog style, titled separators and the backtrace
// selection.
#include "UiTestSupport.h"

#include "foundation/SysVars.h"
#include "tests/support/UiOverrides.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CMenuSeparator.h"
#include "ui/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidgetAction>

namespace {

// Small throwaway widgets are passed to free helper functions, and the visible outcome is
// compared: a text, a style sheet, a position, menu entries or the events received. Some helpers
// work on state that outlives a test: the session-save preference, the wheel sum, and the
// backtrace selection with its address reader. Their tests therefore reset that state first or put
// it back at the end. Calls with a null argument mostly carry no assertion; they pass by
// returning.
TEST(WidgetHelpers, KeySequenceTexts)
{
    // The modifiers are bits, so the order they are or-ed in cannot matter; the text puts Ctrl
    // before Shift before Alt. A modifier key pressed alone gives an empty text although its own
    // bit is set, and so does key 0.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } cases[] = {
        {Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier, "Ctrl+Shift+F5"},
        {Qt::Key_F5, Qt::NoModifier, "F5"},
        {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, "Ctrl+Shift+Alt+A"},
        {Qt::Key_Delete, Qt::AltModifier, "Alt+Del"},
        {Qt::Key_F11, Qt::ControlModifier, "Ctrl+F11"},
        {Qt::Key_Control, Qt::ControlModifier, ""},
        {Qt::Key_Shift, Qt::ShiftModifier, ""},
        {0, Qt::NoModifier, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeySequenceToText(c.key, c.modifiers), QString::fromLatin1(c.text)) << c.text;
}

TEST(WidgetHelpers, SessionSaveFlag)
{
    SysVarEntry* flags = SysVarAt(PREF_SESSION_SAVE_FLAGS);
    // The preference is shared by the whole process. EXPECT checks do not leave the test, so the
    // restoring call at the end is reached even after a failure.
    const U64 old = SysVarValue(flags);
    SysVarSetValue(flags, 0, false);
    EXPECT_FALSE(TestSessionSaveFlag(DISABLE_SAVE_WINDOW_LAYOUT));
    EXPECT_FALSE(TestSessionSaveFlag(0xFFFFFFFF));
    SysVarSetValue(flags, 0xFFFFFFFF, false);
    // All ones is a case of its own: a plain bit test would give 0xFFFFFFFF & 0 = 0, hence false,
    // yet true is expected even for a flag of 0.
    EXPECT_TRUE(TestSessionSaveFlag(0));
    EXPECT_TRUE(TestSessionSaveFlag(DISABLE_SAVE_TABLE_LAYOUT));
    // With only the bit of value 2 stored, the table flag matches and the window flag does not, so
    // the two are independent.
    SysVarSetValue(flags, 2, false);
    EXPECT_TRUE(TestSessionSaveFlag(DISABLE_SAVE_TABLE_LAYOUT));
    EXPECT_FALSE(TestSessionSaveFlag(DISABLE_SAVE_WINDOW_LAYOUT));
    SysVarSetValue(flags, old, false);
}

class WheelTarget : public QWidget {
public:
    QList<int> deltas;

protected:
    // Keeps the vertical delta of each event that arrives, so a test sees both how many came
    // through and with which value.
    void wheelEvent(QWheelEvent* event) override { deltas.append(event->angleDelta().y()); }
};

QWheelEvent Wheel(int delta)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
}

TEST(WidgetHelpers, WheelForwardingAddsUpSmallDeltas)
{
    // A remainder left by earlier forwarding would move the point at which the sum is full.
    ResetWheelAccumulator();
    WheelTarget target;
    QWheelEvent first = Wheel(40);
    ForwardWheelEvent(&first, &target);
    QWheelEvent second = Wheel(40);
    ForwardWheelEvent(&second, &target);
    EXPECT_TRUE(target.deltas.isEmpty());
    QWheelEvent third = Wheel(40);
    ForwardWheelEvent(&third, &target);
    // 40 and 80 send nothing; the third event brings the sum to 120, which goes out as a single
    // step of 1, not as 120.
    EXPECT_EQ(target.deltas, QList<int>{1});
    // -120 is added up like a small delta and sends -1 at once.
    QWheelEvent down = Wheel(-120);
    // This also shows that the full step was taken off the sum: had 120 remained, adding -120
    // would give 0 and nothing would be sent.
    ForwardWheelEvent(&down, &target);
    EXPECT_EQ(target.deltas, (QList<int>{1, -1}));
    // 120 and more pass unchanged without touching the sum.
    QWheelEvent big = Wheel(240);
    ForwardWheelEvent(&big, &target);
    EXPECT_EQ(target.deltas, (QList<int>{1, -1, 240}));
    ForwardWheelEvent(nullptr, &target);
    ForwardWheelEvent(&big, nullptr);
}

TEST(WidgetHelpers, CentringAndParentDialogs)
{
    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    QWidget child(&parent);
    child.resize(100, 50);
    CenterWidgetOnParent(&child);
    // Centre of the parent's geometry (299, 249) minus half the size.
    EXPECT_EQ(child.pos(), QPoint(299 - 50, 249 - 25));
    CenterWidgetOnParent(nullptr);
    QWidget orphan;
    orphan.move(3, 4);
    CenterWidgetOnParent(&orphan);
    EXPECT_EQ(orphan.pos(), QPoint(3, 4));

    QDialog dialog;
    QWidget inner(&dialog);
    QWidget leaf(&inner);
    // The search climbs through plain widgets until it meets a dialog, and gives null when the
    // chain of parents ends without one.
    EXPECT_EQ(FindParentDialog(&leaf), &dialog);
    EXPECT_EQ(FindParentDialog(&parent), nullptr);
}

TEST(WidgetHelpers, DialogStyleAndBackgrounds)
{
    QDialog dialog;
    QWidget child(&dialog);
    InitDialogStyle(&dialog);
    InitDialogStyle(nullptr);
    EXPECT_EQ(dialog.styleSheet(),
        "gridline-color:" + GetApplicationColor(COLOR_TABLE_GRID_LINES).darker(120).name());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The child existed before the style was applied, and it has the application font as well, not
    // just the dialog.
    EXPECT_EQ(child.font(), GetApplicationFont(FONT_APP));

    SetWidgetBackgroundColor(&child, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(child.styleSheet(), "QWidget {background:#123456}");
    SetWidgetBackgroundRole(&child, QPalette::Window);
    // The new sheet replaces the earlier one instead of being appended, and the role is resolved
    // to a fixed colour from the child's own palette.
    EXPECT_EQ(child.styleSheet(), "QWidget {background:" + child.palette().color(QPalette::Window).name() + "}");

    QToolBar bar;
    QAction plain("plain");
    QAction withMenu("menu");
    QMenu menu;
    withMenu.setMenu(&menu);
    bar.addAction(&plain);
    bar.addAction(&withMenu);
    // Runs after the actions are added, because a tool bar makes a button for an action only when
    // it receives it.
    SetupToolBarButtons(&bar);
    EXPECT_EQ(bar.height(), 26);
    EXPECT_EQ(qobject_cast<QToolButton*>(bar.widgetForAction(&withMenu))->popupMode(), QToolButton::InstantPopup);
    EXPECT_NE(qobject_cast<QToolButton*>(bar.widgetForAction(&plain))->popupMode(), QToolButton::InstantPopup);
}

TEST(WidgetHelpers, MenuSeparators)
{
    QMenu menu;
    QAction* first = menu.addAction("First");
    AddMenuSeparator(&menu, QString());
    AddMenuSeparator(&menu, "Display");
    InsertMenuSeparator(&menu, first, "Top");
    // The order is now Top, First, the plain separator, Display: an empty title gives an ordinary
    // separator, a title gives a widget action.
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    auto* top = qobject_cast<QWidgetAction*>(actions[0]);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(qobject_cast<CMenuSeparator*>(top->defaultWidget())->title, "Top");
    EXPECT_TRUE(actions[2]->isSeparator());
    auto* titled = qobject_cast<QWidgetAction*>(actions[3]);
    ASSERT_NE(titled, nullptr);
    EXPECT_EQ(qobject_cast<CMenuSeparator*>(titled->defaultWidget())->title, "Display");
    AddMenuSeparator(nullptr, "x");
}

// A store of three items that answers false past its end. Its index is zero-based while selection
// 0 is the halt PC, so selection n reads item n - 1: selection 2 reads 0xFFFFFFF0 and selection 4
// asks for index 3.
bool TraceItems(U64 index, U64* address)
{
    static const U64 items[] = {0x100, 0xFFFFFFF0, 0x200};
    if (index >= 3)
        return false;
    *address = items[index];
    return true;
}

TEST(WidgetHelpers, BacktraceSelection)
{
    SetBacktraceSelection(-1);
    EXPECT_FALSE(GetBacktraceSelection().valid);
    EXPECT_EQ(GetBacktraceSelection().pc, ~U64(0));
    {
        const WindowDeviceState halted = ui_test::HaltedAt(0x1234);
        ui_test::DeviceStateScope scope(halted);
        SetBacktraceSelection(0);
        EXPECT_TRUE(GetBacktraceSelection().valid);
        EXPECT_EQ(GetBacktraceSelection().pc, 0x1234u);
    }
    SetBacktraceSelection(1);
    EXPECT_FALSE(GetBacktraceSelection().valid); // no trace store
    SetTraceItemAddressReader(TraceItems);
    SetBacktraceSelection(1);
    EXPECT_TRUE(GetBacktraceSelection().valid);
    EXPECT_EQ(GetBacktraceSelection().pc, 0x100u);
    SetBacktraceSelection(2); // a marker, not an address
    EXPECT_FALSE(GetBacktraceSelection().valid);
    // The position is kept even though no address belongs to it.
    EXPECT_EQ(GetBacktraceSelection().position, 2);
    SetBacktraceSelection(4); // past the store
    EXPECT_FALSE(GetBacktraceSelection().valid);
    // The reader is global, so it is taken out again before the selection is cleared for the tests
    // that follow.
    SetTraceItemAddressReader(nullptr);
    SetBacktraceSelection(-1);
}

} // namespace
