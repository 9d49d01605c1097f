// The breakpoint window of the main window in a debug session on the
// simulated Cortex-M3: what it lists for each kind of breakpoint, its check
// boxes and actions running their commands with their console echo, the
// four dialogs answered as a user would, the per-user lines through a save
// and a load of the project's user file, and the vector-catch pane.
#include "tests/session/BreakpointSessionFixture.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandIds.h"
#include "tests/support/Screenshot.h"
#include "ui/AppColors.h"
#include "ui/CInputDialog.h"
#include "ui/CSideBar.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "views/breakpoints/BreakpointStore.h"
#include "views/breakpoints/CBreakpointDialog.h"
#include "views/breakpoints/CBreakpointWindow.h"
#include "views/breakpoints/CBreakpointsDataModel.h"
#include "views/breakpoints/CTracepointDialog.h"
#include "views/breakpoints/CVectorCatchDataModel.h"
#include "views/breakpoints/CWatchpointDialog.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "views/data/CFunctionsDataModel.h"
#include "views/data/CFunctionsWindow.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "views/source/CSourceWindowSideBar.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>

#include <functional>

namespace {

// Each screenshot below passes this as its first name, so the second name alone tells the pictures
// apart. Keep the second names distinct across the tests.
const char* const kWindowShots = "BreakpointWindow";

// Extends the session fixture with the main window's breakpoint window and its model, and with
// helpers that answer modal dialogs through the dialog hook and read rows back from the model.
// Both pointers are borrowed from the main window that the base fixture provides. They stay null
// until SetUp has got past its checks, and nothing here deletes them.
class BreakpointWindowSession : public BreakpointSession {
protected:
    void SetUp() override
    {
        BreakpointSession::SetUp();
        // GTEST_SKIP and a failed ASSERT return only from the function they stand in. A base SetUp
        // that stopped early therefore still comes back here, and without this test the next lines
        // would use a main window that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The cast gives null when the member holds another class. The ASSERT then leaves SetUp
        // before the model is fetched through a null pointer.
        window = qobject_cast<CBreakpointWindow*>(main->breakpointWindow);
        ASSERT_NE(window, nullptr) << "the main window's breakpoint window";
        model = window->GetBreakpointModel();
    }

    void TearDown() override
    {
        // A test may leave its hook installed, as the one for the Set/Clear dialog does. The hook
        // goes first, so that it cannot answer a dialog that comes up while the session is being
        // closed.
        SetDialogAnswerHook({});
        BreakpointSession::TearDown();
    }

    // Runs the action's command with every modal dialog answered by the
    // function; fails when no dialog came.
    void RunWithDialog(int command, const std::function<void(CDialog&)>& answer)
    {
        // The hook captures this counter and the answer by reference. Both live only as long as
        // this call, so the hook has to be removed again before it returns.
        int asked = 0;
        SetDialogAnswerHook([&](CDialog& dialog) {
            ++asked;
            answer(dialog);
        });
        ExecuteCommand(command);
        SetDialogAnswerHook({});
        // The count must be exactly one: a command that puts up a second dialog, such as a message
        // after the first, fails here too.
        EXPECT_EQ(asked, 1) << "command " << command;
        // Accepting a dialog can start jobs on the device. Waiting here lets callers read the
        // manager's records right after the call.
        EXPECT_TRUE(WaitIdle());
    }

    // The window at a size that shows every column; the session's layout
    // gives its dock another size on the way.
    void ShootWindow(const char* name)
    {
        // A grab of a widget never shown sizes it anew: a fixed size holds.
        window->setFixedSize(720, 300);
        qtest_support::saveScreenshot(window, QString::fromLatin1(kWindowShots), QLatin1String(name));
        // setFixedSize sets the minimum and the maximum size together, so both have to be lifted
        // again. With only one of them reset the window would stay bound to 720 or 300 on that
        // side for the rest of the test.
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    static void ClickOk(CDialog& dialog)
    {
        // A click on a disabled button does nothing in Qt, so the answer must first have filled
        // the dialog in far enough for Ok to be enabled. Otherwise the dialog is not accepted.
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
    }

    // The Set/Clear Breakpoint dialog answered with the text: the text its
    // Ok button showed.
    QString SetOrClear(const QString& text)
    {
        QString shown;
        RunWithDialog(CommandId::BPSetDialog, [&](CDialog& dialog) {
            // The cast to a reference throws std::bad_cast when the command opened another kind of
            // dialog, so a wrong dialog ends the test instead of being filled in blindly.
            auto& input = dynamic_cast<CInputDialog&>(dialog);
            input.ui.lineEdit->setText(text);
            QPushButton* ok = input.ui.buttonBox->button(QDialogButtonBox::Ok);
            // Read after the text is entered and before the click: the label depends on whether
            // the entered place has a breakpoint, and the click changes exactly that.
            shown = ok->text();
            if (ok->isEnabled())
                ok->click();
        });
        return shown;
    }

    QList<const BreakpointRow*> TopRows() const
    {
        // The pointers are the model's own rows, taken from the indexes. Use them before the next
        // command changes the list, and call this again afterwards.
        QList<const BreakpointRow*> rows;
        for (int i = 0; i < model->rowCount(); ++i)
            rows.append(static_cast<const BreakpointRow*>(model->index(i, 0).internalPointer()));
        return rows;
    }

    // Finds the first top-level row of the kind, or returns an invalid index when there is none.
    // Callers ask again after each command instead of keeping the index, because a plain
    // QModelIndex does not survive changes to the model.
    QModelIndex RowOfKind(int kind) const
    {
        for (int i = 0; i < model->rowCount(); ++i) {
            if (static_cast<const BreakpointRow*>(model->index(i, 0).internalPointer())->kind == kind)
                return model->index(i, 0);
        }
        return {};
    }

    bool ConsoleEchoed(const char* command) const
    {
        // The match is a substring search over all lines collected so far. Clear the lines before
        // the step under test, or an earlier echo satisfies it, and pass enough of the command to
        // tell it from longer names that begin alike.
        for (const QString& line : BreakpointConsoleLines()) {
            if (line.contains(QLatin1String(command)))
                return true;
        }
        return false;
    }

    CBreakpointWindow* window = nullptr;
    CBreakpointsDataModel* model = nullptr;
};

} // namespace

// Sets one breakpoint of each of the four row kinds, then checks in turn how they are listed, what
// their check boxes run and how a line with unequal addresses is shown. The later parts rely on
// the breakpoints set in the first, and on there being just one row of each kind.
TEST_F(BreakpointWindowSession, ListsEveryKindAndItsCheckBoxesRunTheCommands)
{
    if (!OpenProject(QStringLiteral("cm3_frames_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_frames_O0 not built";
    ASSERT_TRUE(StartAtMain());
    // The tester listens to the model's signals and checks its structure on each change. In Fatal
    // mode an inconsistency ends the program. It lives until the end of the test, so all reloads
    // below are covered.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // A source line from the Set/Clear dialog, an address by command, a
    // data breakpoint and a tracepoint from their dialogs.
    EXPECT_EQ(SetOrClear(QStringLiteral("work.c:10")), QStringLiteral("Set"));
    ASSERT_EQ(ExecuteCommand(Id("Break.Set"), "fact"), 0);
    RunWithDialog(CommandId::BPSetDialogWP, [](CDialog& dialog) {
        auto& wp = dynamic_cast<CWatchpointDialog&>(dialog);
        // The expression's radio button is chosen before its text is entered, so that the dialog
        // takes its location from the expression box.
        wp.ui.radioButtonExpression->setChecked(true);
        wp.ui.comboBoxExpression->setEditText(QStringLiteral("a"));
        wp.ui.comboBoxAccessType->setCurrentText(QStringLiteral("Write"));
        ClickOk(dialog);
    });
    RunWithDialog(CommandId::BPSetDialogTP, [](CDialog& dialog) {
        auto& tp = dynamic_cast<CTracepointDialog&>(dialog);
        tp.ui.radioButtonStop->setChecked(true);
        tp.ui.lineEditLocation->setText(QStringLiteral("level1"));
        qtest_support::saveScreenshot(&dialog, QString::fromLatin1(kWindowShots), QStringLiteral("tracepoint_dialog"));
        ClickOk(dialog);
    });
    // The breakpoint on fact was set by a direct command, so only the three dialogs have an echo
    // to look for here.
    for (const char* echo : {"Break.SetOnSrc", "Break.SetOnSymbol", "Trace.SetPoint"})
        EXPECT_TRUE(ConsoleEchoed(echo)) << echo << ": " << BreakpointConsoleLines().join(" | ").toStdString();

    struct Expected {
        int kind;
        const char* type;
        // An empty text means that the location column of this row is not compared.
        QString location;
    } expected[] = {
        {BP_ROW_SOURCE, "Code", QString()},
        {BP_ROW_ADDRESS, "Code", QString()},
        {BP_ROW_DATA, "Data", QStringLiteral("a")},
        {BP_ROW_TRACE_STOP, "Trace Stop", QStringLiteral("work.c")},
    };
    const QList<const BreakpointRow*> rows = TopRows();
    // This also protects the loop below, which uses the row number as index into the table of
    // expected rows.
    ASSERT_EQ(rows.size(), int(std::size(expected)));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->kind, expected[i].kind);
        EXPECT_EQ(model->index(i, 1).data().toString(), QLatin1String(expected[i].type));
        if (!expected[i].location.isEmpty()) {
            EXPECT_TRUE(model->index(i, 2).data().toString().contains(expected[i].location))
                << model->index(i, 2).data().toString().toStdString();
        }
        EXPECT_EQ(model->index(i, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    // One child per code address of the line, its location dimmed.
    const QModelIndex source = model->index(0, 0);
    // The children are compared with the addresses the line table gives for the line, in number
    // and for the first one in value. The first address is used again at the end of the test to
    // disable just one of them.
    const QList<U64> addresses = SourceLineStartAddrs(model->BreakpointAt(source).SrcLoc);
    ASSERT_FALSE(addresses.isEmpty());
    ASSERT_EQ(model->rowCount(source), addresses.size());
    EXPECT_EQ(model->BreakpointAt(model->index(0, 0, source)).Address, addresses.first());
    EXPECT_EQ(model->index(0, 2, source).data(Qt::ForegroundRole).value<QColor>(),
              ShiftColorLightness(GetTextColor(true), 115));
    EXPECT_FALSE(window->IsFlat());
    ShootWindow("every_kind");

    // Unticking and ticking each row runs its command; the state follows.
    struct Toggle {
        // The address commands are given with their opening parenthesis. Without it
        // "Break.Disable" would also be found in an echo of "Break.DisableOnSrc" or
        // "Break.DisableOnSymbol", and the check would pass for the wrong command.
        int kind;
        const char* disable;
        const char* enable;
    } toggles[] = {
        {BP_ROW_SOURCE, "Break.DisableOnSrc", "Break.EnableOnSrc"},
        {BP_ROW_ADDRESS, "Break.Disable (", "Break.Enable ("},
        {BP_ROW_DATA, "Break.DisableOnSymbol", "Break.EnableOnSymbol"},
        {BP_ROW_TRACE_STOP, "Trace.DisablePoint", "Trace.EnablePoint"},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.disable);
        // Starts each row with an empty log. The echo of the enable command below can then only
        // come from this row's own round.
        BreakpointConsoleLines().clear();
        ASSERT_TRUE(model->setData(RowOfKind(t.kind), int(Qt::Unchecked), Qt::CheckStateRole));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(ConsoleEchoed(t.disable)) << BreakpointConsoleLines().join(" | ").toStdString();
        EXPECT_EQ(RowOfKind(t.kind).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        EXPECT_EQ(static_cast<const BreakpointRow*>(RowOfKind(t.kind).internalPointer())->state,
                  int(BP_STATE_DISABLED));
        // A disabled code breakpoint's type icon is the disabled one.
        const auto typeIcon = [&] {
            // QIcon has no comparison of its own, so the icon is rendered at 16 x 16 and the
            // pixels are compared as images.
            return RowOfKind(t.kind).siblingAtColumn(CBreakpointsDataModel::COLUMN_TYPE).data(Qt::DecorationRole)
                .value<QIcon>().pixmap(16, 16).toImage();
        };
        // Taken while the row is disabled, and compared once it is enabled again. Taking it any
        // later would compare the enabled icon with itself.
        const QImage disabledIcon = typeIcon();
        ASSERT_TRUE(model->setData(RowOfKind(t.kind), int(Qt::Checked), Qt::CheckStateRole));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(ConsoleEchoed(t.enable)) << BreakpointConsoleLines().join(" | ").toStdString();
        EXPECT_EQ(RowOfKind(t.kind).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        if (t.kind == BP_ROW_SOURCE || t.kind == BP_ROW_ADDRESS) {
            EXPECT_NE(typeIcon(), disabledIcon);
        }
    }
    // Rows keep their places across the reloads.
    QList<int> kinds;
    for (const BreakpointRow* row : TopRows())
        kinds.append(row->kind);
    EXPECT_EQ(kinds, (QList<int>{BP_ROW_SOURCE, BP_ROW_ADDRESS, BP_ROW_DATA, BP_ROW_TRACE_STOP}));

    // One of the line's addresses disabled: the line is mixed, and ticking
    // it enables the line again.
    ASSERT_EQ(ExecuteCommand(Id("Break.Disable"), QStringLiteral("0x%1").arg(addresses.first(), 0, 16)), 0);
    ASSERT_TRUE(WaitIdle());
    // A line with a single address cannot be mixed: disabling that address leaves nothing enabled
    // on the line. The check therefore needs at least two addresses.
    if (addresses.size() > 1) {
        EXPECT_EQ(RowOfKind(BP_ROW_SOURCE).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        BreakpointConsoleLines().clear();
        model->setData(RowOfKind(BP_ROW_SOURCE), int(Qt::Checked), Qt::CheckStateRole);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(ConsoleEchoed("Break.EnableOnSrc"));
    }
}

TEST_F(BreakpointWindowSession, SetClearDialogTextAndActionComeFromOneTest)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const U64 fact = BreakpointAddressOf(QStringLiteral("fact"));
    // A first run starts from the text "0".
    EXPECT_EQ(window->GetLastDialogInput(), QStringLiteral("0"));
    // Each step starts from the state the one before it left. The dialog sets fact, then clears
    // it; a command sets it again without a dialog; another disables it. A disabled breakpoint
    // still counts as existing, so the last dialog must offer Clear, and using it removes the
    // breakpoint.
    struct Step {
        const char* before; // command run first, or null
        const char* shown;
        bool setAfter;
    } steps[] = {
        {nullptr, "Set", true},
        {nullptr, "Clear", false},
        {"Break.Set", nullptr, true},
        {"Break.Disable", "Clear", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.before ? step.before : "dialog");
        if (step.before) {
            ASSERT_EQ(ExecuteCommand(Id(step.before), "fact"), 0);
            ASSERT_TRUE(WaitIdle());
            // A step without a button text only prepares the next one, so no dialog is opened for
            // it.
            if (!step.shown)
                continue;
        }
        EXPECT_EQ(SetOrClear(QStringLiteral("fact")), QLatin1String(step.shown));
        EXPECT_EQ(manager->GetBreakpoint(fact).Exists(), step.setAfter);
    }
    EXPECT_EQ(window->GetLastDialogInput(), QStringLiteral("fact"));
    // A text that names nothing cannot be set.
    SetDialogAnswerHook([](CDialog& dialog) {
        // The hook is installed directly and stays until TearDown. Ok is expected to be disabled
        // for this text, so Escape is what closes the dialog and lets the command below return.
        auto& input = dynamic_cast<CInputDialog&>(dialog);
        input.ui.lineEdit->setText(QStringLiteral("no_such_symbol"));
        EXPECT_FALSE(input.ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        qtest_support::saveScreenshot(&dialog, QString::fromLatin1(kWindowShots), QStringLiteral("set_clear_dialog"));
        ui_test::PressEscape(&dialog);
    });
    ExecuteCommand(CommandId::BPSetDialog);
}

TEST_F(BreakpointWindowSession, PropertiesDialogEditsTheSelectedBreakpoint)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const QString line = QStringLiteral("work.c:10");
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    // The record supplies the resolved source location. Selecting that location in the window
    // gives the edit command its target.
    const BP_PROPERTIES before = manager->GetBreakpointByLocation(line);
    window->OnSrcLocSelected(before.SrcLoc);
    ASSERT_TRUE(window->actionBPEditDialog->isVisible());
    EXPECT_FALSE(window->actionBPSet->isVisible());
    // From another window the actions read in full.
    EXPECT_EQ(window->actionBPEditDialog->text(), QStringLiteral("&Edit Breakpoint..."));
    EXPECT_EQ(window->actionBPClearAllTP->text(), QStringLiteral("&Clear All Tracepoint"));

    BreakpointConsoleLines().clear();
    RunWithDialog(CommandId::BPEditDialog, [](CDialog& dialog) {
        auto& bp = dynamic_cast<CBreakpointDialog&>(dialog);
        EXPECT_EQ(bp.ui.groupBox->title(), QStringLiteral("Breakpoint"));
        // The comma is deliberate: the condition travels as one argument of the echoed Break.Edit
        // command and must not be split into two. The console text below has a comma for the same
        // reason.
        bp.ui.comboBoxExpression->setEditText(QStringLiteral("f(a,b)"));
        // The field takes a number with a group separator: "1,234" must arrive in the record as
        // 1234, not as 1 or 234.
        bp.ui.lineEditSkipCount->setText(QStringLiteral("1,234"));
        bp.ui.groupBoxExtraActions->setChecked(true);
        // Calls the timer's handler directly, so that the dialog is adapted to the opened group
        // before the screenshot instead of whenever the timer fires.
        bp.OnSizeUpdateTimerTimeout();
        bp.ui.lineEditConsoleText->setText(QStringLiteral("hit, again"));
        bp.ui.checkBoxEnabled->setChecked(false);
        bp.adjustSize();
        qtest_support::saveScreenshot(&dialog, QString::fromLatin1(kWindowShots), QStringLiteral("properties_dialog"));
        ClickOk(dialog);
    });
    // Disabling is a job on the device: the state follows once it has run.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return WaitIdle() && manager->GetBreakpointByLocation(line).State == BP_STATE_DISABLED; },
        kBreakLimitMs));
    const BP_PROPERTIES after = manager->GetBreakpointByLocation(line);
    EXPECT_EQ(after.Condition, QStringLiteral("f(a,b)"));
    EXPECT_EQ(after.SkipCount, 1234);
    EXPECT_EQ(after.ConsoleMsg, QStringLiteral("hit, again"));
    EXPECT_EQ(after.State, BP_STATE_DISABLED);
    EXPECT_TRUE(ConsoleEchoed("Break.Edit")) << BreakpointConsoleLines().join(" | ").toStdString();

    // Cancelling changes nothing.
    RunWithDialog(CommandId::BPEditDialog, [](CDialog& dialog) {
        auto& bp = dynamic_cast<CBreakpointDialog&>(dialog);
        // The field may show the number with a separator, so everything but the digits is removed
        // before comparing: "1,234" and "1234" both give "1234".
        EXPECT_EQ(bp.ui.lineEditSkipCount->text().remove(QRegularExpression(QStringLiteral("\\D"))),
                  QStringLiteral("1234"));
        // Changes the condition and then leaves by Escape. The record must still hold "f(a,b)"
        // afterwards, which shows that the dialog writes nothing before Ok.
        bp.ui.comboBoxExpression->setEditText(QStringLiteral("other"));
        ui_test::PressEscape(&dialog);
    });
    EXPECT_EQ(manager->GetBreakpointByLocation(line).Condition, QStringLiteral("f(a,b)"));
}

TEST_F(BreakpointWindowSession, DataBreakpointFromTheDialogHaltsAtTheWrite)
{
    if (!OpenProject(QStringLiteral("cm3_frames_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_frames_O0 not built";
    ASSERT_TRUE(StartAtMain());
    RunWithDialog(CommandId::BPSetDialogWP, [](CDialog& dialog) {
        auto& wp = dynamic_cast<CWatchpointDialog&>(dialog);
        // The button is kept at hand because its enabled state is read after each change of the
        // expression: off for the function, on for the variable.
        QPushButton* ok = wp.ui.buttonBox->button(QDialogButtonBox::Ok);
        wp.ui.radioButtonExpression->setChecked(true);
        // A function is no data location; a variable is, and proposes its
        // size.
        wp.ui.comboBoxExpression->setEditText(QStringLiteral("frames_leaf"));
        EXPECT_FALSE(ok->isEnabled());
        wp.ui.comboBoxExpression->setEditText(QStringLiteral("a"));
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(wp.ui.comboBoxAccessSize->currentText(), QStringLiteral("4 Bytes"));
        wp.ui.comboBoxAccessType->setCurrentText(QStringLiteral("Write"));
        qtest_support::saveScreenshot(&dialog, QString::fromLatin1(kWindowShots), QStringLiteral("data_breakpoint_dialog"));
        ClickOk(dialog);
    });
    ASSERT_EQ(manager->GetWatchpoints().size(), 1);
    EXPECT_EQ(WatchpointExpressionText(manager->GetWatchpoints().first()), QStringLiteral("a"));
    ASSERT_TRUE(ContinueToHalt());
    // The halt is expected with the write already done, when the variable holds the same value as
    // g_counter.
    EXPECT_EQ(Value("a"), Value("g_counter"));
    const CSrcLoc at = GetSourceLocAtAddr(U64(device->GetCurrentPC()));
    EXPECT_TRUE(SrcLocToString(at).contains(QStringLiteral("frames_main.c"))) << SrcLocToString(at).toStdString();

    // Editing keeps the location: the group is disabled.
    WP selected = manager->GetWatchpoints().first();
    // The selection has a place for each kind of breakpoint. Only the data breakpoint is filled
    // in, so the edit command can only mean that one. The selection is made through the manager
    // and not through the window, so the window's actions are updated by hand in the next line.
    manager->SetSelection(BP_PROPERTIES(), selected, EmptyTracepoint());
    window->UpdateActions();
    RunWithDialog(CommandId::BPEditDialogWP, [](CDialog& dialog) {
        auto& wp = dynamic_cast<CWatchpointDialog&>(dialog);
        EXPECT_EQ(wp.windowTitle(), QStringLiteral("Edit Data Breakpoint"));
        EXPECT_FALSE(wp.ui.groupBoxDataLocation->isEnabled());
        EXPECT_EQ(wp.ui.comboBoxExpression->currentText(), QStringLiteral("a"));
        wp.ui.comboBoxAccessType->setCurrentText(QStringLiteral("Read/Write"));
        ClickOk(dialog);
    });
    // Still one: editing replaces the data breakpoint and does not add a second one beside it.
    ASSERT_EQ(manager->GetWatchpoints().size(), 1);
    EXPECT_EQ(manager->GetWatchpoints().first().AccessType, AT_READ_WRITE);
    // The breakpoint was set on a variable by name, so its edit must run the symbol form of the
    // command.
    EXPECT_TRUE(ConsoleEchoed("Break.EditOnSymbol"));
}

TEST_F(BreakpointWindowSession, UserLinesRoundTripThroughTheUserFile)
{
    if (!OpenProject(QStringLiteral("cm3_frames_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_frames_O0 not built";
    ASSERT_TRUE(StartAtMain());
    // The commands run in this order because Break.Edit needs the breakpoint that the line before
    // it sets. The texts "f(a,b)" and "one, two" hold commas on purpose, to show that the file's
    // lines keep such fields whole.
    for (const auto& [command, args] : QList<QPair<const char*, QStringList>>{
             {"Break.SetOnSrc", {"work.c:10"}},
             {"Break.Edit", {"work.c:10", "f(a,b)", "0", "5", "", "one, two", ""}},
             {"Break.SetOnSrc", {"level2"}},
             {"Break.Set", {"fact"}},
             {"Break.SetOnSymbol", {"a"}},
             {"Trace.SetPoint", {"TP_OP_START_TRACE", "level1"}},
         }) {
        // The arguments are passed as a list of values, one per parameter, so their commas need no
        // quoting. The capture is written with an initializer because a structured binding cannot
        // be captured directly before C++20.
        ASSERT_EQ(ExecuteCommandWithValues(Id(command), [&args = args] {
                      QVariantList values;
                      for (const QString& a : args)
                          values.append(a);
                      return values;
                  }()),
                  0)
            << command << ": " << GetCommandErrorText(Id(command)).toStdString();
        ASSERT_TRUE(WaitIdle());
    }
    const QString path = dir.filePath(QStringLiteral("bp.tqproj.user"));
    main->SaveProjectUserFile(path);
    const CUserFile saved(path);
    const QStringList code = saved.GetUserFileLinesWithPrefix(QStringLiteral("Breakpoint="));
    // Three lines for work.c:10, level2 and fact: the edit changes the first breakpoint and adds
    // none.
    EXPECT_EQ(code.size(), 3) << code.join(" | ").toStdString() << " (no line for a derived address)";
    EXPECT_EQ(saved.GetUserFileLinesWithPrefix(QStringLiteral("DataBreakpoint=")).size(), 1);
    EXPECT_EQ(saved.GetUserFileLinesWithPrefix(QStringLiteral("Tracepoint=")).size(), 1);

    // Everything is removed before loading, and checked to be gone, so that whatever is found
    // afterwards can only have come from the file.
    manager->Clear();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(manager->GetBreakpoints(false).isEmpty());
    ASSERT_TRUE(main->LoadProjectUserFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->IsUpdating() && manager->GetBreakpoints(true).size() == 3; },
                                kBreakLimitMs));
    const BP_PROPERTIES edited = manager->GetBreakpointByLocation(QStringLiteral("work.c:10"));
    EXPECT_EQ(edited.Condition, QStringLiteral("f(a,b)"));
    EXPECT_EQ(edited.SkipCount, 5);
    EXPECT_EQ(edited.ConsoleMsg, QStringLiteral("one, two"));
    EXPECT_TRUE(manager->GetBreakpointByLocation(QStringLiteral("level2")).Exists());
    EXPECT_TRUE(manager->GetBreakpoint(BreakpointAddressOf(QStringLiteral("fact"))).Exists());
    ASSERT_EQ(manager->GetWatchpoints().size(), 1);
    EXPECT_EQ(WatchpointExpressionText(manager->GetWatchpoints().first()), QStringLiteral("a"));
    // The address must equal a fresh evaluation of the expression, so the restored breakpoint
    // really covers the variable and does not just carry its name.
    EXPECT_EQ(manager->GetWatchpoints().first().Addr, EvaluateAddressExpression(QStringLiteral("a")));
    ASSERT_EQ(manager->GetTracepoints().size(), 1);
    EXPECT_EQ(manager->GetTracepoints().first().Op, TP_OP_START_TRACE);
    // The file saved again holds the same lines.
    main->SaveProjectUserFile(path);
    // Compares the lines with those of the first save, including their order. A field lost or
    // rewritten while loading would show up here.
    EXPECT_EQ(CUserFile(path).GetUserFileLinesWithPrefix(QStringLiteral("Breakpoint=")), code);
}

TEST_F(BreakpointWindowSession, VectorCatchRowsToggleTheCoresMask)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    CVectorCatchDataModel* catches = window->GetVectorCatchModel();
    // Attached before the session starts, so that the reset which brings the core's rows is
    // checked as well.
    QAbstractItemModelTester tester(catches, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(StartAtMain());
    // The plug-in of the connected core brings the rows: a reset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return catches->rowCount() > 2; }, kBreakLimitMs));
    EXPECT_EQ(window->GetUserSettingValueStr(32), QStringLiteral("0"));
    BreakpointConsoleLines().clear();
    // The row number is the bit number in the mask: row 2 gives 1 << 2 = 4, the value awaited from
    // the core below and found in the window's setting 32 as text.
    ASSERT_TRUE(catches->setData(catches->index(2, 0), int(Qt::Checked), Qt::CheckStateRole));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentVectorCatchMask() == 4u; }, kBreakLimitMs));
    EXPECT_TRUE(ConsoleEchoed("Break.SetVectorCatch"));
    EXPECT_EQ(catches->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(window->GetUserSettingValueStr(32), QStringLiteral("4"));
    // Every edit toggles the row, whatever value it brings.
    catches->setData(catches->index(2, 0), int(Qt::Checked), Qt::CheckStateRole);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentVectorCatchMask() == 0u; }, kBreakLimitMs));
    window->ShowVectorCatchPane(true);
    ShootWindow("vector_catches");
    // The pane toggles between the two layouts.
    window->OnActionToggleViewTriggeredVC();
    // Index 1 of the splitter is the vector-catch pane, and a size of 0 means that it is folded
    // away. The pane was opened above for the screenshot, so the first toggle has to close it and
    // the second opens it again.
    EXPECT_EQ(window->GetSplitter()->sizes().value(1), 0);
    window->OnActionToggleViewTriggeredVC();
    EXPECT_GT(window->GetSplitter()->sizes().value(1), 2);
}

TEST_F(BreakpointWindowSession, ActionsFollowTheSelectionAndClearAllNeedsNone)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), "work.c:10"), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.Set"), "fact"), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Break.Disable"), "fact"), 0);
    ASSERT_TRUE(WaitIdle());
    const CSrcLoc line10 = manager->GetBreakpointByLocation(QStringLiteral("work.c:10")).SrcLoc;
    const U64 derived = SourceLineStartAddrs(line10).value(0);
    const U64 level3 = BreakpointAddressOf(QStringLiteral("level3"));
    const U64 fact = BreakpointAddressOf(QStringLiteral("fact"));

    struct Case {
        const char* what;
        std::function<void()> select;
        // The expected visibility of the five actions. A disabled breakpoint offers Enable in
        // place of Disable. A derived address offers neither Set nor Clear, since it can only be
        // removed together with its line, but it can be disabled and edited alone.
        bool set, clear, enable, disable, edit;
    } cases[] = {
        {"a line with a breakpoint", [&] { window->OnSrcLocSelected(line10); }, false, true, false, true, true},
        {"an address without", [&] { window->OnInstSelected(level3); }, true, false, false, false, false},
        {"a disabled address", [&] { window->OnInstSelected(fact); }, false, true, true, false, true},
        {"a derived address", [&] { window->OnInstSelected(derived); }, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        EXPECT_EQ(window->actionBPSet->isVisible(), c.set);
        EXPECT_EQ(window->actionBPClear->isVisible(), c.clear);
        EXPECT_EQ(window->actionBPEnable->isVisible(), c.enable);
        EXPECT_EQ(window->actionBPDisable->isVisible(), c.disable);
        EXPECT_EQ(window->actionBPEditDialog->isVisible(), c.edit);
        // The command's enabled state must agree with the visible action, because the command can
        // also be started without the menu.
        EXPECT_EQ(IsCommandEnabled(CommandId::BPSet), c.set);
    }
    // Clear All depends on whether any breakpoint of its kind exists, not on the selection. There
    // are code breakpoints but no tracepoints yet, so the two actions differ.
    EXPECT_TRUE(window->actionBPClearAllBP->isEnabled());
    EXPECT_FALSE(window->actionBPClearAllTP->isEnabled());

    // Clear All Tracepoints with no tracepoint selected.
    ASSERT_EQ(ExecuteCommand(Id("Trace.SetPoint"), "TP_OP_START_TRACE", "level3"), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(manager->GetTracepoints().size(), 1);
    // Three empty records select nothing. The tracepoint action must stay enabled all the same,
    // because a tracepoint exists.
    manager->SetSelection(BP_PROPERTIES(), InvalidWatchpoint(), EmptyTracepoint());
    window->UpdateActions();
    ASSERT_TRUE(window->actionBPClearAllTP->isEnabled());
    BreakpointConsoleLines().clear();
    ExecuteCommand(CommandId::BPClearAllTP);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(manager->GetTracepoints().isEmpty());
    EXPECT_TRUE(ConsoleEchoed("Trace.ClearAllPoints"));
    // The window's own clear clears every kind.
    window->Clear();
    ASSERT_TRUE(WaitIdle());
    // Asks with false, which includes the derived addresses, so none may be left behind by a
    // removed line.
    EXPECT_TRUE(manager->GetBreakpoints(false).isEmpty());
    EXPECT_FALSE(window->actionBPClearAllBP->isEnabled());
}

// The source and disassembly side bars, the functions window and the
// breakpoint window show the same breakpoints in the same states after each
// change, whichever of them (or the console, or an edit) made it.
TEST_F(BreakpointWindowSession, EveryViewShowsTheSameBreakpointsAfterEachChange)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(main->disassemblyWindow);
    auto* functions = qobject_cast<CFunctionsWindow*>(main->functionsWindow);
    ASSERT_TRUE(source && disassembly && functions);
    // The window is never shown, so it has not built its rows yet.
    functions->GetFunctionsModel()->BuildRows();

    QString error;
    const CSrcLoc line15 = ResolveBreakpointSrcLoc(QStringLiteral("main.c:15"), &error);
    ASSERT_TRUE(line15.IsValid()) << error.toStdString();
    const CSrcLoc line16{line15.fileId, 16, 0, 0};
    const QList<U64> addresses15 = SourceLineStartAddrs(line15);
    const QList<U64> addresses16 = SourceLineStartAddrs(line16);
    // The loop's line starts two blocks in the firmware's line table.
    ASSERT_EQ(addresses15.size(), 2);
    ASSERT_EQ(addresses16.size(), 1);

    // What each view shows for a line: the source side bar's icon, the
    // disassembly side bar's icon at each of its addresses, the functions
    // window's mark on main, and the breakpoint window's row.
    const auto sourceIcon = [&](const CSrcLoc& line) {
        // Selecting the line brings it into view. The side bar counts rows from the first visible
        // one, so the editor's row is made relative: row 14 with row 5 at the top is side bar row
        // 9.
        source->SelectSrcLoc(line);
        CSourceEditor* editor = source->GetTextEditor();
        const int row = editor->GetRowOfSourceLine(int(line.line)) - editor->GetFirstVisibleRow();
        const int icon = ChooseSidebarIcons(source->GetSidebarLineState(row), true, false, 0).left;
        // A code line without a breakpoint shows its dot.
        return icon == SIDEBAR_ICON_CODE_DOT ? int(SIDEBAR_ICON_NONE) : icon;
    };
    // The disassembly side bar's icon as it picks it from what the manager
    // answers for an instruction (the window is never shown, so it lays out
    // no rows).
    const auto disassemblyIcon = [&](U64 address) {
        const DisassemblyBreakpoint bp = SourceViews().BreakpointAt(address);
        // A derived breakpoint gets the large icon, and one set on the address itself the normal
        // one. Both exist in an enabled and a disabled form.
        if (bp.exists && bp.state == BP_STATE_ON)
            return bp.derived ? int(SIDEBAR_ICON_BP_LARGE) : int(SIDEBAR_ICON_BP);
        if (bp.exists && bp.state == BP_STATE_DISABLED)
            return bp.derived ? int(SIDEBAR_ICON_BP_LARGE_DISABLED) : int(SIDEBAR_ICON_BP_DISABLED);
        return int(SIDEBAR_ICON_NONE);
    };
    const auto functionMarked = [&] {
        const CFunctionsDataModel* rows = functions->GetFunctionsModel();
        for (int i = 0; i < rows->TopLevelCount(); ++i) {
            if (rows->TopLevelRow(i)->name == QLatin1String("main"))
                return rows->TopLevelRow(i)->hasBreakpoint;
        }
        // A missing row is reported as a failure of its own. Returning false alone would pass
        // unnoticed in steps that expect no mark.
        ADD_FAILURE() << "no row for main";
        return false;
    };
    const auto windowRow = [&](const CSrcLoc& line) -> QModelIndex {
        for (int i = 0; i < model->rowCount(); ++i) {
            const BP_PROPERTIES record = model->BreakpointAt(model->index(i, 0));
            // Only the line number is compared, not the file. That is enough here because the
            // breakpoints of this test all lie in one file.
            if (record.IsOnSrcLoc() && record.SrcLoc.line == line.line)
                return model->index(i, 0);
        }
        return {};
    };

    const auto sourceLineClick = [&](const CSrcLoc& line) {
        source->SelectSrcLoc(line);
        CSourceEditor* editor = source->GetTextEditor();
        source->OnSidebarClicked(editor->GetRowOfSourceLine(int(line.line)) - editor->GetFirstVisibleRow(),
                                 Qt::LeftButton);
    };
    // What a click on a derived breakpoint's icon in the disassembly side
    // bar runs.
    const auto disassemblyClick = [&](U64 address) {
        SourceViews().RunAddressBreakpointAction(CommandId::BPDisable, address);
    };
    const auto tick = [&](bool on) {
        model->setData(windowRow(line15), on ? int(Qt::Checked) : int(Qt::Unchecked), Qt::CheckStateRole);
    };

    const BP_STATES off = BP_STATE_OFF, on = BP_STATE_ON, disabled = BP_STATE_DISABLED;
    struct Step {
        const char* change;
        std::function<void()> run;
        // The states of the addresses of lines 15 and 16; off = none.
        QList<BP_STATES> at15, at16;
    } steps[] = {
        {"set from the source side bar", [&] { sourceLineClick(line15); }, {on, on}, {off}},
        {"one address disabled from the disassembly side bar", [&] { disassemblyClick(addresses15.first()); },
         {disabled, on}, {off}},
        {"enabled from the window's check box", [&] { tick(true); }, {on, on}, {off}},
        {"disabled from the window's check box", [&] { tick(false); }, {disabled, disabled}, {off}},
        {"enabled from the console", [&] { Console(QStringLiteral("Break.EnableOnSrc (\"main.c:15\");")); }, {on, on}, {off}},
        {"moved by a line inserted above",
         [&] { SourceViews().LinesEdited(CSrcLoc{line15.fileId, 14, 0, 0}, 1); }, {off, off}, {on}},
        {"cleared from the source side bar", [&] { sourceLineClick(line16); }, {off, off}, {off}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.run();
        ASSERT_TRUE(WaitIdle());
        // The device reports the change after its jobs: every view is
        // checked once the device's table holds the new states.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < addresses15.size(); ++i) {
                    const DisassemblyBreakpoint bp = SourceViews().BreakpointAt(addresses15[i]);
                    // An address without a breakpoint counts as off, whatever state its record
                    // carries.
                    if ((bp.exists ? bp.state : off) != step.at15[i])
                        return false;
                }
                return true;
            },
            10000))
            << "the device's table never held the step's states";
        // Gathers over both lines whether any address is enabled. The functions window must mark
        // main exactly then: with both addresses disabled the breakpoint still exists, but the
        // mark has to be gone.
        bool anyOn = false;
        for (const auto& [line, addresses, states] :
             {std::tuple{line15, addresses15, step.at15}, std::tuple{line16, addresses16, step.at16}}) {
            SCOPED_TRACE(line.line);
            // The line's aggregate: all alike, or mixed.
            BP_STATES lineState = states.first();
            // Starts from the first address, and any differing one makes the line mixed. With
            // {disabled, on} the start is disabled, the second differs, and the result is mixed;
            // {on, on} stays on.
            for (const BP_STATES state : states) {
                if (state != lineState)
                    lineState = BP_STATE_MIXED;
            }
            // A mixed line takes the enabled icon in the source side bar. Only the check box in
            // the breakpoint window shows the difference, as partially checked.
            const int lineIcon = lineState == off        ? SIDEBAR_ICON_NONE
                                 : lineState == disabled ? SIDEBAR_ICON_BP_DISABLED
                                                         : SIDEBAR_ICON_BP;
            EXPECT_EQ(sourceIcon(line), lineIcon);
            for (int i = 0; i < addresses.size(); ++i) {
                const int icon = states[i] == on         ? SIDEBAR_ICON_BP_LARGE
                                 : states[i] == disabled ? SIDEBAR_ICON_BP_LARGE_DISABLED
                                                         : SIDEBAR_ICON_NONE;
                EXPECT_EQ(disassemblyIcon(addresses[i]), icon) << std::hex << addresses[i];
                anyOn = anyOn || states[i] == on;
            }
            const QModelIndex row = windowRow(line);
            // A line must have a row exactly when a breakpoint is set on it, so a row left behind
            // by a move or a clear fails as much as a missing one.
            ASSERT_EQ(row.isValid(), lineState != off);
            if (row.isValid()) {
                const int check = lineState == on         ? int(Qt::Checked)
                                  : lineState == disabled ? int(Qt::Unchecked)
                                                          : int(Qt::PartiallyChecked);
                EXPECT_EQ(row.data(Qt::CheckStateRole).toInt(), check);
                EXPECT_EQ(model->rowCount(row), addresses.size());
            }
        }
        EXPECT_EQ(functionMarked(), anyOn);
    }
    // The last step removed the only breakpoint, so no row of any kind may remain.
    EXPECT_EQ(model->rowCount(), 0);
}
