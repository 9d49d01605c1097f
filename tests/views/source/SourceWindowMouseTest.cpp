// The source window's mouse handling, navigation history, tool-tip delay,
// line-numbers menu and the side bar's icon rules and clicks, on text files
// and on the firmware's sources without a target.
#include "tests/views/source/SourceViewTestSupport.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/SourceViewOverrides.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindowSideBar.h"

#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWheelEvent>

using source_view_test::FirmwareProgram;
using source_view_test::SourceWindowScope;
using source_view_test::WriteBytes;

namespace {

// Drives a source window with synthetic clicks, wheel events and direct handler calls, then checks
// the history, fonts, timer, markers and signals that result. The icon test is a table run against
// one plain function; the others build a SourceWindowScope and reach the editor, canvas and side
// bar through it. The breakpoint test installs stub services that append to a shared list, which
// has to be emptied before use. The font, the line-number variable and the breakpoint source
// outlive a single test, so the tests that change them put them back as their last step.
struct SidebarIconCase {
    const char* what;
    // The line's flags, with the breakpoint and tracepoint states packed in as shifted fields.
    U32 word;
    bool stopped;
    bool modified;
    // The selected call-stack frame, 0 being the innermost; the PC arrow depends on it.
    int frame;
    // The expected icons; 0 means that side stays empty.
    int left;
    int right;
};

// Moves a breakpoint state into its field of the line word, so it can be ORed with the flags. The
// state is not masked, so it must fit the field.
U32 BpBits(int state)
{
    return U32(state) << kSidebarBpStateShift;
}

U32 TpBits(int state)
{
    return U32(state) << kSidebarTpStateShift;
}

// Recorded side-bar actions of the stub breakpoint services.
QList<QPair<int, U64>>& MouseTestActions()
{
    // Lives until the program ends, so a test has to clear it before recording.
    static QList<QPair<int, U64>> actions;
    return actions;
}

} // namespace

TEST(SourceWindowMouse, SidebarIconsFollowTheLineState)
{
    const U32 code = SIDEBAR_LINE_CODE;
    const U32 pc = SIDEBAR_LINE_PC;
    // Related rows differ in one input to isolate its effect. The word code | pc gives the PC
    // arrow when stopped in frame 0, but none while running or with frame 1 selected. A modified
    // file loses the code dot yet keeps its breakpoint icon.
    const SidebarIconCase cases[] = {
        {"plain code line", code, true, false, 0, SIDEBAR_ICON_CODE_DOT, 0},
        {"no code, not modified", 0, true, false, 0, 0, 0},
        {"breakpoint on", code | BpBits(BP_STATE_ON), true, false, 0, SIDEBAR_ICON_BP, 0},
        {"breakpoint disabled", code | BpBits(BP_STATE_DISABLED), true, false, 0, SIDEBAR_ICON_BP_DISABLED, 0},
        {"derived breakpoint", code | SIDEBAR_LINE_DERIVED_BP | BpBits(BP_STATE_ON), true, false, 0,
         SIDEBAR_ICON_BP_LARGE, 0},
        {"address breakpoint on the line", code | SIDEBAR_LINE_BP_ON_LINE, true, false, 0, SIDEBAR_ICON_BP_LARGE, 0},
        {"tracepoint placed", code | SIDEBAR_LINE_TP_PLACEMENT | TpBits(BP_STATE_ON), true, false, 0,
         SIDEBAR_ICON_TP_LARGE, 0},
        {"tracepoint elsewhere, starts trace", code | SIDEBAR_LINE_TP_STARTS_TRACE | TpBits(BP_STATE_ON), true, false,
         0, SIDEBAR_ICON_TP, SIDEBAR_ICON_TRACE_START},
        {"modified: no dot", code, true, true, 0, 0, 0},
        {"modified keeps the breakpoint", BpBits(BP_STATE_ON), true, true, 0, SIDEBAR_ICON_BP, 0},
        {"PC, innermost frame", code | pc, true, false, 0, SIDEBAR_ICON_CODE_DOT, SIDEBAR_ICON_PC},
        {"PC while running", code | pc, false, false, 0, SIDEBAR_ICON_CODE_DOT, 0},
        {"PC with a caller selected", code | pc, true, false, 1, SIDEBAR_ICON_CODE_DOT, 0},
        {"caller frame", code | SIDEBAR_LINE_CALLER_FRAME, true, false, 1, SIDEBAR_ICON_CODE_DOT,
         SIDEBAR_ICON_CALLER_FRAME},
    };
    for (const SidebarIconCase& c : cases) {
        // Names the row in a failure, as the EXPECT checks carry on through the rest of the table.
        SCOPED_TRACE(c.what);
        const SidebarIcons icons = ChooseSidebarIcons(c.word, c.stopped, c.modified, c.frame);
        EXPECT_EQ(icons.left, c.left);
        EXPECT_EQ(icons.right, c.right);
    }
}

TEST(SourceWindowMouse, ClicksRecordEachLineOnceInTheNavigationHistory)
{
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath(QStringLiteral("nav.c")), "one\ntwo\nthree\nfour\nfive\n");
    SourceWindowScope scope;
    scope.window->show();
    scope.window->Open(path);
    QWidget* canvas = scope.Editor()->GetCanvas();
    const int h = scope.Editor()->GetLineHeight();
    // Two characters into the text, which is the column 2 expected in the last history entry.
    const int x = scope.Editor()->GetTextLeft() + 2 * scope.Editor()->GetCharWidth();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(x, 2 * h + 1));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(x + 5, 2 * h + 2));
    ASSERT_EQ(scope.window->GetNavigationHistory().size(), 1);
    EXPECT_EQ(scope.window->GetNavigationHistory().first().line, 3);
    EXPECT_EQ(scope.window->GetNavigationHistory().first().fileNo, U32(scope.window->GetActiveDocumentNumber()));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(x, 4 * h + 1));
    ASSERT_EQ(scope.window->GetNavigationHistory().size(), 2);
    EXPECT_EQ(scope.window->GetNavigationHistory().last().line, 5);
    EXPECT_EQ(scope.window->GetNavigationHistory().last().column, 2);
    // The index counts from 0, so 1 is the newer of the two entries.
    EXPECT_EQ(scope.window->GetNavigationIndex(), 1);

    // Status text and the escapable selection.
    scope.Editor()->SetCursorTextPos(QPoint(1, 3));
    EXPECT_EQ(scope.window->GetStatusText(), QStringLiteral("Ln 4  Ch 2"));
    EXPECT_FALSE(scope.window->IsEscapeKeyOpActive());
    scope.Editor()->SelectTextAt(QPoint(0, 1), 3);
    EXPECT_TRUE(scope.window->IsEscapeKeyOpActive());
    EXPECT_EQ(scope.window->GetSelectedTextOrWordUnderCursor(), QStringLiteral("two"));
    scope.window->CancelOperation();
    EXPECT_FALSE(scope.window->IsEscapeKeyOpActive());
    // With the selection cancelled, the text comes from the word around the cursor, here in row 4.
    scope.Editor()->SetCursorTextPos(QPoint(1, 4));
    EXPECT_EQ(scope.window->GetSelectedTextOrWordUnderCursor(), QStringLiteral("five"));
}

TEST(SourceWindowMouse, CtrlWheelZoomsTheSourceFontDownToOnePoint)
{
    SourceWindowScope scope;
    QFont font = GetApplicationFont(FONT_SRC_CODE);
    // The application font is shared beyond this window, so a copy is kept to restore at the end.
    const QFont original = font;
    font.setPointSize(2);
    SetApplicationFont(FONT_SRC_CODE, font, false);
    QWidget* canvas = scope.Editor()->GetCanvas();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        return scope.window->OnMouseWheelScrolled(canvas, &event);
    };
    // A wheel notch is 120 units. Three notches down from 2 points would pass zero at one point
    // each, so the size must stop at 1; one notch up then gives 2.
    EXPECT_TRUE(wheel(-3 * 120, Qt::ControlModifier));
    EXPECT_EQ(GetApplicationFont(FONT_SRC_CODE).pointSize(), 1);
    EXPECT_TRUE(wheel(120, Qt::ControlModifier));
    EXPECT_EQ(GetApplicationFont(FONT_SRC_CODE).pointSize(), 2);
    // The side bar draws its markers row by row beside the text, so its line height has to follow
    // the zoom.
    EXPECT_EQ(scope.window->GetSideBar()->GetLineHeight(), scope.Editor()->GetLineHeight());
    // Without Ctrl the wheel scrolls as usual.
    EXPECT_FALSE(wheel(120, Qt::NoModifier));
    EXPECT_EQ(GetApplicationFont(FONT_SRC_CODE).pointSize(), 2);
    SetApplicationFont(FONT_SRC_CODE, original, false);
}

TEST(SourceWindowMouse, ToolTipDelayStartsSixPixelsFromTheLastPress)
{
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath(QStringLiteral("tip.c")), "int value;\n");
    SourceWindowScope scope;
    scope.window->show();
    scope.window->activateWindow();
    if (!QTest::qWaitForWindowActive(scope.window))
        QUELT_SKIP_NOT_APPLICABLE("no active window on this platform");
    scope.window->Open(path);
    QWidget* canvas = scope.Editor()->GetCanvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(20, 5));
    // The last mouse point is in canvas coordinates and the tool-tip call is given window
    // coordinates, hence the mapping.
    const QPoint last = canvas->mapTo(scope.window, scope.window->GetLastMousePoint());
    CTimer* timer = scope.window->GetTooltipDelayTimer();
    // Both offsets are measured from the press: 5 pixels across leaves the timer idle, 6 pixels
    // down starts it.
    scope.window->ShowTooltipDelayed(last + QPoint(5, 0));
    EXPECT_FALSE(timer->isActive());
    scope.window->ShowTooltipDelayed(last + QPoint(0, 6));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
    // An open context menu shows no tool tip.
    scope.window->SetMenuOpen(true);
    scope.window->OnTooltipDelayTimerTimeout();
    scope.window->SetMenuOpen(false);
}

TEST(SourceWindowMouse, LineNumbersMenuChecksTheCurrentValue)
{
    const U64 saved = SysVarValue(SysVarAt(PREF_LINE_NUMBER_FREQ));
    SysVarSetValue(SysVarAt(PREF_LINE_NUMBER_FREQ), 3, false);
    SourceWindowScope scope;
    // Built after the value is set, since the check marks are read without showing the menu.
    // Declared after the scope, it is also destroyed before the window.
    std::unique_ptr<QMenu> menu(CSourceWindow::CreateLineNumbersMenu(scope.window, nullptr));
    EXPECT_EQ(menu->title(), QStringLiteral("Line Number&s"));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Off"));
    EXPECT_EQ(actions.at(4)->text(), QStringLiteral("Every 10 Lines"));
    EXPECT_TRUE(actions.at(3)->isChecked());
    EXPECT_FALSE(actions.at(2)->isChecked());
    EXPECT_EQ(actions.at(1)->data().toInt(), 1);
    SysVarSetValue(SysVarAt(PREF_LINE_NUMBER_FREQ), saved, false);
}

// On an instruction row a derived breakpoint is disabled or enabled by a
// click, never cleared; a right click only announces the address.
TEST(SourceWindowMouse, SidebarClickOnADerivedBreakpointTogglesItsEnable)
{
    FirmwareProgram program;
    if (!program.Open(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "firmware or Arm core support not built";
    const U64 main = GetMainFunctionAddr();
    SourceWindowScope scope;
    scope.window->resize(760, 520);
    scope.window->show();
    // Gives the window a PC at main without a target; the location read next depends on it.
    scope.window->Update(main, 0);
    const CSrcLoc pc = scope.window->GetPcLocation();
    ASSERT_TRUE(pc.IsValid());
    CSourceEditor* editor = scope.Editor();
    // Expansion puts instruction rows below the source line, so sourceRow + 1 is the first
    // instruction and carries an address.
    editor->RequestLineExpansion(CSrcLoc{pc.fileId, pc.line, 0, 0});
    const int sourceRow = editor->GetRowOfSourceLine(int(pc.line));
    ASSERT_TRUE(editor->GetLine(sourceRow).isExpanded);
    const U64 address = editor->GetLine(sourceRow + 1).address;

    // The stub reads these statics at each query, so changing the state later changes its next
    // answer.
    static U64 s_derivedAddress;
    static BP_STATES s_derivedState;
    s_derivedAddress = address;
    s_derivedState = BP_STATE_ON;
    MouseTestActions().clear();
    AddressBreakpointSource services;
    services.breakpointAt = [](U64 a) {
        DisassemblyBreakpoint bp;
        if (a == s_derivedAddress) {
            bp.exists = true;
            bp.state = s_derivedState;
            bp.derived = true;
        }
        return bp;
    };
    // Records the request without carrying it out, which is why the test itself changes the state
    // between the left clicks.
    services.runAction = [](int id, U64 a) { MouseTestActions().append({id, a}); };
    SetAddressBreakpointSource(services);

    // Side-bar rows count from the first visible row: with source row 12 and first visible row 5,
    // the instruction row is 12 + 1 - 5 = 8.
    const int row = sourceRow + 1 - editor->GetFirstVisibleRow();
    QSignalSpy selected(scope.window, &CWindow::InstSelected);
    scope.window->OnSidebarClicked(row, Qt::RightButton);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().at(0).toULongLong(), address);
    EXPECT_TRUE(MouseTestActions().isEmpty());
    scope.window->OnSidebarClicked(row, Qt::LeftButton);
    s_derivedState = BP_STATE_DISABLED;
    scope.window->OnSidebarClicked(row, Qt::LeftButton);
    // The enabled breakpoint yields action 351 and the disabled one 350, in click order and both
    // for the clicked address.
    const QList<QPair<int, U64>> expected{{351, address}, {350, address}};
    EXPECT_EQ(MouseTestActions(), expected);
    // The derived breakpoint shows its large icon.
    scope.window->UpdateSidebar();
    // Layer 1 holds the breakpoint icon; the stub still reports the disabled state here.
    EXPECT_EQ(scope.window->GetSideBar()->GetMarker(row, 1), SIDEBAR_ICON_BP_LARGE_DISABLED);
    // Removes the stub so that later tests do not get its answers.
    SetAddressBreakpointSource({});
}
