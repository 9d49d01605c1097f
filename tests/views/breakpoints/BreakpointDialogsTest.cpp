// The breakpoint properties dialog and the tracepoint dialog without a
// target: the record a loaded breakpoint gives back, the task and extra
// action rules, what a cancel leaves in the settings; and the vector-catch
// model without a core support plug-in.
#include "foundation/AppSettings.h"
#include "ui/CDialog.h"
#include "views/breakpoints/CBreakpointDialog.h"
#include "views/breakpoints/CTracepointDialog.h"
#include "views/breakpoints/CVectorCatchDataModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Drives the dialogs through their ui widgets and reads the outcome from their records, with no
// device behind them. The breakpoint tests load a record from DialogBreakpointAt, which is on and
// otherwise default, then edit widgets and call GetBreakpoint, which reflects the widgets as they
// are at that call. The settings test looks at the stored expressions after a dialog is gone, and
// the tracepoint test runs its dialog modally while a hook answers it. The last test checks the
// shape of an empty vector-catch table.
BP_PROPERTIES DialogBreakpointAt(U64 address)
{
    BP_PROPERTIES record;
    record.Address = address;
    record.State = BP_STATE_ON;
    return record;
}

} // namespace

TEST(BreakpointDialog, GivesBackTheRecordItLoaded)
{
    // Expected state and type have their own fields because two cases do not come back as loaded:
    // a hidden breakpoint returns as plain on, and a flash type returns as Any.
    struct Case {
        const char* what;
        BP_STATES state;
        BP_TYPES type;
        I32 skip;
        BP_STATES expectedState;
        BP_TYPES expectedType;
        const char* expectedTypeText;
    } cases[] = {
        {"on, hardware", BP_STATE_ON, BP_TYPE_HARD, 0, BP_STATE_ON, BP_TYPE_HARD, "Hardware"},
        {"disabled, software", BP_STATE_DISABLED, BP_TYPE_SOFT, 7, BP_STATE_DISABLED, BP_TYPE_SOFT, "Software"},
        {"hidden reads as on", BP_STATE_ON_HIDDEN, BP_TYPE_ANY, 0, BP_STATE_ON, BP_TYPE_ANY, "Any"},
        {"flash type shows Any", BP_STATE_ON, BP_TYPE_FLASH, 0, BP_STATE_ON, BP_TYPE_ANY, "Any"},
        // Digit groups from 1,000 on read back as the count.
        {"grouped skip count", BP_STATE_ON, BP_TYPE_ANY, 1234567, BP_STATE_ON, BP_TYPE_ANY, "Any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, so that no widget still holds the previous case's value.
        CBreakpointDialog dialog;
        BP_PROPERTIES record = DialogBreakpointAt(0x1000);
        record.State = c.state;
        record.PermittedType = c.type;
        record.SkipCount = c.skip;
        record.Condition = QStringLiteral("x > 1");
        record.TriggerOnChange = true;
        dialog.SetBreakpoint(record);
        EXPECT_EQ(dialog.ui.comboBoxType->currentText(), QLatin1String(c.expectedTypeText));
        const BP_PROPERTIES back = dialog.GetBreakpoint();
        EXPECT_EQ(back.State, c.expectedState);
        EXPECT_EQ(back.PermittedType, c.expectedType);
        EXPECT_EQ(back.SkipCount, c.skip);
        EXPECT_EQ(back.Address, 0x1000u);
        EXPECT_EQ(back.Condition, QStringLiteral("x > 1"));
        EXPECT_TRUE(back.TriggerOnChange);
    }
}

TEST(BreakpointDialog, TaskFilterAndExtraActionsRules)
{
    CBreakpointDialog dialog;
    BP_PROPERTIES record = DialogBreakpointAt(0x2000);
    // The comma in the text must survive loading and reading back.
    record.ConsoleMsg = QStringLiteral("hit, once");
    record.PopupMsg = QStringLiteral("stop");
    dialog.SetBreakpoint(record);
    // Nothing here checks the box: loading a record that has action texts does it.
    EXPECT_TRUE(dialog.ui.groupBoxExtraActions->isChecked());
    // NONE in either case means no task. Otherwise the address in parentheses is dropped, outer
    // spaces go and inner runs shrink to one, so "  Main   task (0x1) " gives "Main task".
    struct Case {
        const char* typed;
        const char* task;
    } cases[] = {
        {"NONE", ""},
        {"none", ""},
        {"Idle (0x20000010)", "Idle"},
        {"  Main   task (0x1) ", "Main task"},
    };
    for (const Case& c : cases) {
        dialog.ui.comboBoxTaskFilter->setEditText(QLatin1String(c.typed));
        EXPECT_EQ(dialog.GetBreakpoint().TaskName, QLatin1String(c.task)) << c.typed;
    }
    EXPECT_EQ(dialog.GetBreakpoint().ConsoleMsg, QStringLiteral("hit, once"));
    // Unchecked, the group gives no action although its fields hold text.
    dialog.ui.groupBoxExtraActions->setChecked(false);
    const BP_PROPERTIES back = dialog.GetBreakpoint();
    EXPECT_TRUE(back.ConsoleMsg.isEmpty());
    EXPECT_TRUE(back.PopupMsg.isEmpty());
    EXPECT_TRUE(back.ScriptCallback.isEmpty());
    EXPECT_EQ(dialog.ui.lineEditConsoleText->text(), QStringLiteral("hit, once"));
}

TEST(BreakpointDialog, OnlyAcceptanceWritesTheSettings)
{
    // The settings are shared by the whole program. An expression list left by an earlier test
    // would fail the check after the cancel.
    ClearAppSettings();
    const QStringList group{QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")};
    {
        // The inner scope destroys the dialog before the settings are read, so a write made on
        // destruction would be caught too.
        CBreakpointDialog dialog;
        dialog.SetBreakpoint(DialogBreakpointAt(0x3000));
        dialog.ui.comboBoxExpression->setEditText(QStringLiteral("count == 3"));
        dialog.reject();
    }
    EXPECT_FALSE(HasAppSetting(group, QStringLiteral("RecentExpressionsList")));
    {
        CBreakpointDialog dialog;
        dialog.SetBreakpoint(DialogBreakpointAt(0x3000));
        dialog.ui.comboBoxExpression->setEditText(QStringLiteral("count == 3"));
        dialog.accept();
        EXPECT_EQ(dialog.GetResult(), 1);
    }
    // value(0) gives an empty string when the list is missing, so the comparison then fails
    // instead of reading out of range.
    EXPECT_EQ(GetAppSetting(group, QStringLiteral("RecentExpressionsList")).toStringList().value(0),
              QStringLiteral("count == 3"));
    ClearAppSettings();
}

TEST(TracepointDialog, OnlyTheOkButtonAccepts)
{
    // NoButton stands for closing the window without any button, which must count as a cancel.
    struct Case {
        const char* what;
        QDialogButtonBox::StandardButton button;
        int result;
    } cases[] = {
        {"Ok", QDialogButtonBox::Ok, 1},
        {"Cancel", QDialogButtonBox::Cancel, 0},
        {"title bar close", QDialogButtonBox::NoButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTracepointDialog dialog;
        dialog.ui.radioButtonStop->setChecked(true);
        dialog.ui.lineEditLocation->setText(QStringLiteral("0x8000"));
        // Installed before RunModal, which does not return until the dialog has been answered. The
        // lambda refers to this iteration's case, so it must not outlive it.
        SetDialogAnswerHook([&](CDialog& asked) {
            if (c.button == QDialogButtonBox::NoButton)
                asked.close();
            else
                FindDialogButtonBox(&asked)->button(c.button)->click();
        });
        EXPECT_EQ(dialog.RunModal(), c.result);
        // An empty hook drops the lambda before the case it refers to goes out of scope.
        SetDialogAnswerHook({});
        // The record is filled from the widgets after a cancel as well, so a caller has to look at
        // the result of RunModal to know whether to use it.
        const TP record = dialog.GetTracepoint();
        EXPECT_EQ(record.Op, TP_OP_STOP_TRACE);
        EXPECT_EQ(record.Addr, 0x8000u);
        // No widget for the state was touched: a new tracepoint comes out switched off.
        EXPECT_EQ(record.State, BP_STATE_OFF);
    }
}

TEST(VectorCatchDataModel, WithoutPluginTheTableIsEmpty)
{
    CVectorCatchDataModel model;
    // Attached before the update, so that it also watches the signals the update sends. In Fatal
    // mode a broken model rule ends the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.UpdateVectorCatches();
    EXPECT_EQ(model.rowCount(), 0);
    // The columns and their headers stay even when there are no rows.
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Vector Catch"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 1000);
    EXPECT_FALSE(model.index(0, 0).isValid());
}
