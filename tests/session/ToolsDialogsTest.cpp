// The Tools menu's preferences and system variables dialogs through their
// commands, with the session's real Edit.SysVar and Edit.Preference.
#include "tests/session/SessionWorld.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CPreferencesDialog.h"
#include "dialogs/CSysVarsDialog.h"
#include "dialogs/CSysVarsEditor.h"
#include "dialogs/CTraceSettingsDialog.h"
#include "target/TraxoApi.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// These tests drive the modal dialogs through the command dispatcher. Each one installs an answer
// hook that receives the open dialog, fills it in and presses a button, then checks the system
// variables and the project file once ExecuteCommand has returned. The variables and the hook
// outlive a test, so TearDown clears the hook and resets the variables the tests change before it
// takes the session down.
class ToolsDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        session_test::SetUpSessionWorld(device, main, session);
    }
    void TearDown() override
    {
        // The hook goes first, because the preferences test installs a lambda that holds
        // references to its own locals, which no longer exist at this point.
        SetDialogAnswerHook({});
        ResetSysVar(VAR_RESET_MODE);
        ResetSysVar(VAR_BREAK_AT_THIS_SYMBOL);
        for (int index : {VAR_TRACE_SOURCE, VAR_TRACE_PORT_WIDTH, VAR_TRACE_MAX_INST_CNT})
            ResetSysVar(index);
        ResetSysVar(SysVarIndex(FindSysVar(QStringLiteral("PREF_TAB_SPACING"))));
        session_test::TearDownSessionWorld(device, session);
    }
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ToolsDialogs, SystemVariablesSaveChosenAndStillTypedValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vars.tqproj"));
    {
        // The inner block closes the file, and so flushes it, before the project is opened from
        // the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("void OnProjectLoad (void) {\n}\n");
    }
    CProject::Instance()->OpenProjectFile(path);
    ASSERT_TRUE(CProject::Instance()->IsLoadOk());

    SetDialogAnswerHook([](CDialog& dialog) {
        auto* d = qobject_cast<CSysVarsDialog*>(&dialog);
        // A failed ASSERT in the hook returns from the lambda only. The test body goes on, so the
        // checks after the command still run.
        ASSERT_NE(d, nullptr);
        d->show();
        CSysVarsEditor& editor = *d->ui.editor;
        // A value chosen from a list, then one still being typed when Save
        // is pressed.
        const int row = editor.RowOfVariable(VAR_RESET_MODE);
        editor.setCurrentCell(row, CSysVarsEditor::COLUMN_VALUE);
        // The list entry is given by its text, doubled ampersand included. It ends as value 2 in
        // the registry and as RM_RESET_AND_RUN in the project file.
        editor.UpdateValueCell(row, QStringLiteral("Reset && Run"));
        QTableWidgetItem* symbol =
            editor.item(editor.RowOfVariable(VAR_BREAK_AT_THIS_SYMBOL), CSysVarsEditor::COLUMN_VALUE);
        editor.setCurrentItem(symbol);
        editor.editItem(symbol);
        // The cell's open editor is a child of the table's viewport. Text set there is not in the
        // item until the editor commits it.
        auto* typing = editor.viewport()->findChild<QLineEdit*>();
        ASSERT_NE(typing, nullptr);
        typing->setText(QStringLiteral("app_main"));
        // Save is clicked with the editor still open and no Return pressed, so app_main arrives
        // only if saving also takes over the pending text.
        d->ui.buttonBox->button(QDialogButtonBox::Save)->click();
    });
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsSysVars), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_RESET_MODE)), 2u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("Debug.SetResetMode (RM_RESET_AND_RUN);"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("app_main"))) << text.toStdString();
    EXPECT_EQ(SysVarText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL)), "app_main");
}

TEST_F(ToolsDialogs, PreferencesOpenOnTheRememberedPageAndApplyAtOnce)
{
    const int tabs = SysVarIndex(FindSysVar(QStringLiteral("PREF_TAB_SPACING")));
    // The start value is no page index, so a hook that did not run shows up as a mismatch with 15.
    int shownPage = -1;
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* d = qobject_cast<CPreferencesDialog*>(&dialog);
        ASSERT_NE(d, nullptr);
        // Read before the next line selects page 10, otherwise the page the dialog opened on would
        // be lost.
        shownPage = d->ui.stackedWidget->currentIndex();
        d->ui.treeWidget->setCurrentItem(d->FindPageItem(10));
        CSysVarsEditor* editor = d->ui.stackedWidget->widget(10)->findChild<CSysVarsEditor*>();
        ASSERT_NE(editor, nullptr);
        // The dialog is left with Close and not with a save button, so the new tab spacing has to
        // take effect as the cell changes.
        editor->item(editor->RowOfVariable(tabs), CSysVarsEditor::COLUMN_VALUE)->setText(QStringLiteral("2"));
        d->ui.buttonBox->button(QDialogButtonBox::Close)->click();
    });
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsPreferences), 0);
    // Without a remembered page the command's page, Appearance > Application.
    EXPECT_EQ(shownPage, 15);
    EXPECT_EQ(SysVarValue(SysVarAt(tabs)), 2u);
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsPreferences), 0);
    EXPECT_EQ(shownPage, 15);
    // A restart: the store written on exit, the registry back to its
    // defaults, the store read at start.
    SavePreferences();
    InitSysVarStorage();
    // Proves that the 2 is gone from the registry. Without this, the last check could pass
    // although LoadPreferences had read nothing.
    ASSERT_EQ(SysVarValue(SysVarAt(tabs)), SysVarDefaultValue(SysVarAt(tabs)));
    LoadPreferences();
    EXPECT_EQ(SysVarValue(SysVarAt(tabs)), 2u);
}

TEST_F(ToolsDialogs, TraceSettingsApplyThroughTheRealCommandsAndSaveToTheProject)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.tqproj"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("void OnProjectLoad (void) {\n}\n");
    }
    CProject::Instance()->OpenProjectFile(path);
    ASSERT_TRUE(CProject::Instance()->IsLoadOk());

    SetDialogAnswerHook([](CDialog& dialog) {
        auto* d = qobject_cast<CTraceSettingsDialog*>(&dialog);
        ASSERT_NE(d, nullptr);
        d->show();
        d->ui.comboBoxTraceSource->setCurrentIndex(1);
        d->ui.comboBoxTracePortWidth->setCurrentIndex(1);
        // The suffix is decimal: 2.2G becomes 2,200,000,000, which is more than a signed 32-bit
        // integer can hold.
        d->ui.editBoxMaxInstCnt->setText(QStringLiteral("2.2G"));
        d->ui.buttonBox->button(QDialogButtonBox::Save)->click();
    });
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsTraceSettings), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)), 1u);
    // The variable holds the width and not the list position: index 1 was chosen and 2 is stored,
    // the same number the project file gets.
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TRACE_PORT_WIDTH)), 2u);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT)), 2200000000ull);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("Project.SetTracePortWidth (2);"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 2200000000);")))
        << text.toStdString();
}
