// The trace settings and trace timing dialogs as a person uses them: what
// OK and Save to Project run, the texts they show for the stored values, and
// the rows the port width leaves visible.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CTraceSettingsDialog.h"
#include "dialogs/CTraceTimingDialog.h"
#include "foundation/AppSettings.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/CMessageBox.h"
#include "ui/CSpinBox.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Records every trace command the dialogs run through the console, as
// "Name(arg|arg)", without running the real handlers.
class TraceCommandLog {
public:
    // The handler captures its own id by value, because the loop variable is gone by the time a
    // command runs. The ids cover what the two dialogs send: system variables, source, port width,
    // timing and SWO.
    TraceCommandLog()
    {
        for (const int id : {CommandId::EditSysVar, CommandId::ProjSetTraceSource, CommandId::ProjSetTracePortWidth,
                             CommandId::ProjSetTraceTiming, CommandId::ProjConfigSWO})
            window.add(id, [this, id] {
                // Four delays joined this way read as
                // "Project.SetTraceTiming(2000|2000|2000|2000)". The arguments have to be read
                // before they are cleared below.
                runs << QStringLiteral("%1(%2)").arg(GetCommandName(id), GetCommandArguments(id).join(u'|'));
                ClearCommandArguments(id);
            });
        window.link();
    }
    // Entries stay in the order the commands ran and pile up over a whole test, so a later block
    // has to look at the last entry or count the earlier ones in.
    QStringList runs;

private:
    // The handlers added to this window hold a pointer to the log, so the log must stay where it
    // was built. Declared after runs, the window is destroyed before the list its handlers write
    // to.
    command_test::CommandWindow window;
};

class TraceDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Commands reach the log only while this runner is set; TearDown takes it away again so
        // that the next test starts without one.
        SetCommandRunner(&ExecuteCommandWithValues);
        ClearAppSettings();
        InitSysVarStorage();
    }
    void TearDown() override
    {
        // The hooks set by the tests capture locals of the test body by reference. Those locals
        // are gone when TearDown runs, so the hook is emptied before anything else happens.
        SetDialogAnswerHook({});
        // The bound is inclusive, since SYSVAR_LAST_INDEX is itself an index in use.
        for (int i = 0; i <= SYSVAR_LAST_INDEX; ++i)
            ResetSysVar(i);
        ClearAppSettings();
        SetCommandRunner(nullptr);
    }
    // Stores a value without running a command, so log.runs stays as it was. A negative delay such
    // as -1500 passes through U64 as its two's complement bit pattern.
    static void Set(int index, I64 value) { SysVarSetValue(SysVarAt(index), U64(value), false); }
    TraceCommandLog log;
};

} // namespace

TEST_F(TraceDialogs, DelayTextsAndTheRowsEachPortWidthShows)
{
    // Delays are whole picoseconds, shown in nanoseconds with two decimals: 2000 gives 2.00 and
    // -50 gives -0.05. The second argument puts a blank before the unit, and zero carries no sign.
    EXPECT_EQ(CTraceTimingDialog::FormatDelayText(2000, true), "+2.00 ns");
    EXPECT_EQ(CTraceTimingDialog::FormatDelayText(2000, false), "+2.00ns");
    EXPECT_EQ(CTraceTimingDialog::FormatDelayText(0, true), "0.00 ns");
    EXPECT_EQ(CTraceTimingDialog::FormatDelayText(-50, true), "-0.05 ns");

    CTraceTimingDialog dialog;
    EXPECT_EQ(dialog.ui.comboBoxDelay[0]->count(), 201);
    // d1 to d3 are the expected visibility of the rows after D0, which shows at all three widths.
    // The box for identical delays appears from two lines on.
    const struct {
        int width;
        bool d1, d2, d3, identical;
    } cases[] = {{1, false, false, false, false}, {2, true, false, false, true}, {4, true, true, true, true}};
    for (const auto& c : cases) {
        dialog.SetPortWidth(c.width);
        // In Qt a child widget counts as visible only once its window is shown, so the checks have
        // to come after show().
        dialog.show();
        EXPECT_EQ(dialog.ui.frameDelay[0]->isVisible(), true) << c.width;
        EXPECT_EQ(dialog.ui.frameDelay[1]->isVisible(), c.d1) << c.width;
        EXPECT_EQ(dialog.ui.frameDelay[2]->isVisible(), c.d2) << c.width;
        EXPECT_EQ(dialog.ui.frameDelay[3]->isVisible(), c.d3) << c.width;
        EXPECT_EQ(dialog.ui.checkBoxIdenticalDelays->isVisible(), c.identical) << c.width;
        // Lets pending layout and paint events run, so the screenshot shows the rows of the width
        // just set.
        QApplication::processEvents();
        if (c.width == 4)
            qtest_support::saveScreenshot(&dialog, QStringLiteral("dialogs"), QStringLiteral("trace_timing"));
        dialog.hide();
    }
}

TEST_F(TraceDialogs, TimingAtTheDefaultsAndOverridden)
{
    {
        // Defaults: nothing to override, nothing to save.
        CTraceTimingDialog dialog;
        dialog.show();
        EXPECT_FALSE(dialog.ui.checkBoxOverrideTimings->isChecked());
        EXPECT_FALSE(dialog.ui.frameTraceTiming->isEnabled());
        // Mode 2 compares with the defaults, as Save to Project does, and freshly initialised
        // storage differs in nothing.
        EXPECT_TRUE(dialog.BuildCommandList(2).isEmpty());
        EXPECT_EQ(dialog.GetSummaryText(), "Default");
    }
    {
        // A delay off the default shows as overridden, yet the summary says
        // Default until OK stores the flag; OK with the box cleared sets
        // every line back to 2000.
        Set(VAR_TRACE_PORT_DELAY_1, 1500);
        CTraceTimingDialog dialog;
        dialog.SetPortWidth(4);
        dialog.show();
        EXPECT_TRUE(dialog.ui.checkBoxOverrideTimings->isChecked());
        EXPECT_EQ(dialog.GetSummaryText(), "Default");
        // click() toggles the box like a mouse click would, so a box that was checked is cleared
        // here.
        dialog.ui.checkBoxOverrideTimings->click();
        dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(log.runs, QStringList{"Project.SetTraceTiming(2000|2000|2000|2000)"});
        EXPECT_EQ(dialog.GetResult(), 1);
    }
    {
        // Identical delays copy box 1; a width of 2 only looks at D0 and D1.
        Set(VAR_TRACE_OVERRIDE_TIMINGS, 1);
        Set(VAR_TRACE_PORT_WIDTH, 2);
        // The logged command stored nothing, so delay 1 still holds 1500 from the block above. It
        // goes back to 2000 to match D0; delay 2 is set to differ, which must not matter at width
        // 2.
        Set(VAR_TRACE_PORT_DELAY_1, 2000);
        Set(VAR_TRACE_PORT_DELAY_2, 1000);
        CTraceTimingDialog dialog;
        dialog.show();
        EXPECT_TRUE(dialog.ui.checkBoxIdenticalDelays->isChecked());
        EXPECT_EQ(dialog.GetSummaryText(), "Delay +2.00 ns");
        // The change in box 0 has to reach the other three at once, including boxes 2 and 3, whose
        // lines are not in use at width 2.
        dialog.ui.comboBoxDelay[0]->setCurrentText(QStringLiteral("-1.50 ns"));
        for (int n = 1; n < 4; ++n)
            EXPECT_EQ(dialog.ui.comboBoxDelay[n]->currentText(), "-1.50 ns");
        // The delay is read back from the text of the box: "-1.50 ns" becomes -1500.
        EXPECT_EQ(dialog.GetDelay(3), -1500);
        // Different delays: one part per line in use, without blanks.
        dialog.ui.checkBoxIdenticalDelays->click();
        // With the identical box cleared, an edit stays in its own box. Boxes 2 and 3 keep the
        // -1500 copied earlier, and the command still carries four values.
        dialog.ui.comboBoxDelay[1]->setCurrentText(QStringLiteral("+1.50 ns"));
        dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(log.runs.last(), "Project.SetTraceTiming(-1500|1500|-1500|-1500)");
        // The command's handler is not real here: store what it would.
        Set(VAR_TRACE_PORT_DELAY_0, -1500);
        Set(VAR_TRACE_PORT_DELAY_1, 1500);
        // The summary follows the stored variables and not the boxes, which is why both delays had
        // to be stored first.
        EXPECT_EQ(dialog.GetSummaryText(), "D0 -1.50ns, D1 +1.50ns");
    }
}

TEST_F(TraceDialogs, CountAndFrequencyTextsReadAndShow)
{
    CTraceSettingsDialog dialog;
    // Group commas, decimals and the suffixes M and G are accepted. 2.2G lies above the signed
    // 32-bit maximum of 2147483647, so a narrower signed type would break it. Unreadable and empty
    // texts give 0 with ok false.
    const struct {
        const char* text;
        U64 count;
        bool ok;
    } counts[] = {{"1,200,000", 1200000, true}, {"2.2G", 2200000000ull, true}, {"4M", 4000000, true},
                  {"1.2M", 1200000, true},      {"lots", 0, false},            {"", 0, false}};
    for (const auto& c : counts) {
        dialog.ui.editBoxMaxInstCnt->setText(QString::fromLatin1(c.text));
        // Starts as the opposite of the expected answer, so the check fails if GetMaxInstCount
        // leaves the flag untouched.
        bool ok = !c.ok;
        EXPECT_EQ(dialog.GetMaxInstCount(&ok), c.count) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // Five digits are shown in full and the short form starts at 100000: 99999 stays "99999",
    // while 100000 becomes "100k".
    const struct {
        U64 stored;
        const char* shown;
    } shown[] = {{99999, "99999"}, {100000, "100k"}, {1200000, "1.2M"}, {10000000, "10M"}};
    for (const auto& s : shown) {
        Set(VAR_TRACE_MAX_INST_CNT, I64(s.stored));
        SysVarSetValue(SysVarAt(VAR_TRACE_MAX_INST_CNT), s.stored, false);
        // Showing the dialog again reloads the edit box from the stored variable and replaces the
        // text left by the previous round.
        dialog.show();
        EXPECT_EQ(dialog.ui.editBoxMaxInstCnt->text(), s.shown) << s.stored;
        dialog.hide();
    }
    EXPECT_EQ(dialog.ui.editBoxCpuClock->text(), "100 MHz");
    // The order matters as well as the texts, because other tests choose a width by its index.
    const QStringList widths = {"1 bit", "2 bit", "4 bit"};
    QStringList items;
    for (int i = 0; i < dialog.ui.comboBoxTracePortWidth->count(); ++i)
        items << dialog.ui.comboBoxTracePortWidth->itemText(i);
    EXPECT_EQ(items, widths);
}

TEST_F(TraceDialogs, OkRunsOnlyWhatChangedAndSaveWritesWhatDiffersFromTheDefaults)
{
    {
        // Source None, stored as None: nothing to run.
        CTraceSettingsDialog dialog;
        dialog.show();
        EXPECT_TRUE(dialog.GetCommands(2).isEmpty());
        // OK has to compare with the stored values first; an untouched dialog must not send its
        // settings again.
        dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(log.runs.isEmpty()) << log.runs.join(u'\n').toStdString();
    }
    {
        // Trace pins with the stored width 4, the second item chosen, a
        // count with group commas and a new clock.
        CTraceSettingsDialog dialog;
        dialog.show();
        // Index 1 is the trace pins source. Choosing it switches the stacked page at once, before
        // OK.
        dialog.ui.comboBoxTraceSource->setCurrentIndex(1);
        EXPECT_EQ(dialog.ui.stackedWidget->currentWidget(), dialog.ui.pageTracePort);
        // Index 1 is the "2 bit" item, and the command carries the width 2, not the index.
        dialog.ui.comboBoxTracePortWidth->setCurrentIndex(1);
        dialog.ui.editBoxMaxInstCnt->setText(QStringLiteral("1,200,000"));
        // Clock texts take a unit and are stored in hertz: 0.2GHz becomes 200000000.
        dialog.ui.editBoxCpuClock->setText(QStringLiteral("0.2GHz"));
        dialog.ui.checkBoxTimestamps->setChecked(false);
        qtest_support::saveScreenshot(&dialog, QStringLiteral("dialogs"), QStringLiteral("trace_settings_pins"));
        const QStringList lines = dialog.GetCommands(1);
        // The checks below index the lines by position: source, width, count, timestamps, clock.
        // ASSERT leaves the test before a shorter list could be indexed past its end.
        ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("Project.SetTraceSource"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String("Trace Pins"))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "Project.SetTracePortWidth (2);");
        EXPECT_TRUE(lines[2].contains(QLatin1String("VAR_TRACE_MAX_INST_CNT, 1200000"))) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].contains(QLatin1String("VAR_TRACE_TIMESTAMPS_ENABLED, 0"))) << lines[3].toStdString();
        EXPECT_TRUE(lines[4].contains(QLatin1String("VAR_TRACE_CORE_CLOCK, 200000000"))) << lines[4].toStdString();
        dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(log.runs.size(), 5) << log.runs.join(u'\n').toStdString();
        // value() gives an empty string for an index that does not exist, so a short log fails the
        // comparison instead of crashing the test.
        EXPECT_EQ(log.runs.value(0), "Project.SetTraceSource(Trace Pins)");
        EXPECT_EQ(log.runs.value(2), "Edit.SysVar(VAR_TRACE_MAX_INST_CNT|1200000)");
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        // Against the defaults: the source and the changed settings, not
        // the unchanged timing.
        CTraceSettingsDialog dialog;
        dialog.show();
        dialog.ui.comboBoxTraceSource->setCurrentIndex(1);
        // 10M equals the default count of 10000000, so it adds no line. The logged commands of the
        // block above stored nothing, so width, timestamps and clock are at their defaults again.
        dialog.ui.editBoxMaxInstCnt->setText(QStringLiteral("10M"));
        const QStringList lines = dialog.GetCommands(2);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("Project.SetTraceSource")));
    }
}

TEST_F(TraceDialogs, ACountAboveWhatTheProbeKeepsIsCutToItAndTheDialogSaysSo)
{
    Set(VAR_TRACE_SOURCE, 1);
    CTraceSettingsDialog dialog;
    dialog.show();
    // No device: nothing is known, and nothing is cut.
    EXPECT_FALSE(dialog.ui.labelProbeLimit->isVisible());
    dialog.SetProbeTraceCapacity(2097152);
    EXPECT_TRUE(dialog.ui.labelProbeLimit->isVisible());
    EXPECT_TRUE(dialog.ui.labelProbeLimit->text().startsWith(QLatin1String("The probe keeps at most 2")))
        << dialog.ui.labelProbeLimit->text().toStdString();
    // 10M is 10000000, above the capacity of 2097152, and is replaced by it. 1M is 1000000, fits,
    // and passes unchanged.
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {{"10M", "VAR_TRACE_MAX_INST_CNT, 2097152"}, {"1M", "VAR_TRACE_MAX_INST_CNT, 1000000"}};
    for (const auto& c : cases) {
        dialog.ui.editBoxMaxInstCnt->setText(QLatin1String(c.text));
        const QStringList lines = dialog.GetCommands(0);
        EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String(c.kept))) << lines.join(u'\n').toStdString();
    }
}

TEST_F(TraceDialogs, AnInstructionCountThatIsNoNumberKeepsTheDialogOpen)
{
    Set(VAR_TRACE_SOURCE, 1);
    QString message;
    // The message box opens while OK is being handled, so its answer has to be in place before the
    // click. The text is copied out before the box closes.
    SetDialogAnswerHook([&](CDialog& box) {
        if (auto* m = qobject_cast<CMessageBox*>(&box)) {
            message = m->ui.labelMessage->text();
            m->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        }
    });
    CTraceSettingsDialog dialog;
    dialog.show();
    dialog.ui.editBoxMaxInstCnt->setText(QStringLiteral("many"));
    dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(message.contains(QLatin1String("\"many\""))) << message.toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(log.runs.isEmpty()) << log.runs.join(u'\n').toStdString();
    // The bad text must not reach the variable either: it still holds the default count.
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT)), 10000000u);
}

TEST_F(TraceDialogs, SwoClocksFromTheDeviceAndTheAutomaticChoices)
{
    Set(VAR_TRACE_SOURCE, 3);
    // A stored speed other than 0 is a fixed choice, so the automatic box starts cleared.
    Set(VAR_SWO_SPEED, 4000000);
    CTraceSettingsDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.ui.stackedWidget->currentWidget(), dialog.ui.pageSWO);
    EXPECT_FALSE(dialog.ui.checkBoxAutoSelectSWOClock->isChecked());
    // The list arrives; the stored speed is picked from it.
    U32 speeds[] = {6000000, 4000000, 3000000};
    // The stored 4000000 is the second of the three speeds, so a selection that simply took the
    // first entry would fail. The count passed here has to match the array.
    dialog.OnDeviceGetSWOSpeedsDone(72000000, 3, speeds);
    EXPECT_EQ(dialog.ui.comboBoxSWOClock->count(), 3);
    EXPECT_EQ(dialog.ui.comboBoxSWOClock->currentText(), "4000000");
    EXPECT_EQ(dialog.GetSWOSpeed(), 4000000);
    // The speed picked from the list equals the stored one, so there is no change to send.
    EXPECT_TRUE(dialog.GetCommands(1).filter(QStringLiteral("ConfigSWO")).isEmpty());
    // A text that does not read counts as a change and is sent as "0".
    dialog.ui.comboBoxSWOClock->setEditText(QStringLiteral("fast"));
    EXPECT_EQ(dialog.GetSWOSpeed(), -1);
    EXPECT_EQ(dialog.GetCommands(1).filter(QStringLiteral("ConfigSWO")),
              QStringList{"Project.ConfigSWO (\"0\", \"Automatic\");"});
    // Both boxes on Auto: "Automatic" twice, because the speed was not 0.
    dialog.ui.checkBoxAutoSelectSWOClock->setChecked(true);
    EXPECT_FALSE(dialog.ui.comboBoxSWOClock->isEnabled());
    dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(log.runs, QStringList{"Project.ConfigSWO(Automatic|Automatic)"});
}

TEST_F(TraceDialogs, TheTimingButtonRefreshesTheSummaryWhateverTheAnswer)
{
    Set(VAR_TRACE_SOURCE, 1);
    // With the flag stored, the summary names the delay even though it is still the default 2000.
    Set(VAR_TRACE_OVERRIDE_TIMINGS, 1);
    CTraceSettingsDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.ui.editBoxTraceTiming->text(), "Delay +2.00 ns");
    int runs = 0;
    SetDialogAnswerHook([&](CDialog& d) {
        auto* timing = qobject_cast<CTraceTimingDialog*>(&d);
        // Inside the lambda ASSERT leaves only the lambda, not the test, but it keeps a null
        // pointer from being used below.
        ASSERT_NE(timing, nullptr);
        ++runs;
        // Meanwhile the flag went (another edit); Cancel still refreshes.
        Set(VAR_TRACE_OVERRIDE_TIMINGS, 0);
        timing->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    dialog.ui.buttonTraceTiming->click();
    // The click returns after the timing dialog was answered, so the count and the new summary can
    // be checked directly.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dialog.ui.editBoxTraceTiming->text(), "Default");
}
