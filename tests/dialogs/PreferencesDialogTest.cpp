// The system variables editor and the preferences dialog as a person uses
// them: typed and chosen values, what each edit runs as a command, reset,
// editing after sorting, the page tree and its remembered page.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CPreferencesDialog.h"
#include "dialogs/CSysVarsDialog.h"
#include "dialogs/CSysVarsEditor.h"
#include "dialogs/CVariableBox.h"
#include "foundation/AppSettings.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/CMessageBox.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

int PrefIndex(const char* key)
{
    return SysVarIndex(FindSysVar(QString::fromLatin1(key)));
}

// Records the arguments of every Edit.SysVar and Edit.Preference run.
class SysVarCommandLog {
public:
    // The actions capture this, so the log must stay where it was built; the fixture holds it as a
    // member. The window is linked once both commands are in it.
    SysVarCommandLog()
    {
        for (const int id : {CommandId::EditSysVar, CommandId::EditPreference})
            window.add(id, [this, id] {
                // Each run becomes one text, for example
                // Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|16|1), so order, arguments and number
                // of runs are compared together.
                runs << QStringLiteral("%1(%2)").arg(GetCommandName(id), GetCommandArguments(id).join(u'|'));
                ClearCommandArguments(id);
            });
        window.link();
    }
    QStringList runs;

private:
    command_test::CommandWindow window;
};

class SysVarsEditorUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the program installs it: the variables' commands run through
        // the catalogue.
        SetCommandRunner(&ExecuteCommandWithValues);
        ClearAppSettings();
        InitSysVarStorage();
        // The bound is the last valid index, so it is included. Resetting here leaves no entry in
        // the log, which the tests compare from its start.
        for (int i = 0; i <= SYSVAR_LAST_INDEX; ++i)
            ResetSysVar(i);
    }
    void TearDown() override
    {
        // Variables and settings are shared by the whole program, so what a test changed is put
        // back for the tests after it.
        for (int i = 0; i <= SYSVAR_LAST_INDEX; ++i)
            ResetSysVar(i);
        ClearAppSettings();
        SetCommandRunner(nullptr);
    }
    // Types into the Value cell as the in-place editor commits it.
    static void Type(CSysVarsEditor& editor, int index, const QString& text)
    {
        // The row is looked up by variable, since rows move when the table is sorted. Setting the
        // item's text triggers the editor's handling of a changed cell: parse, show again, run the
        // command.
        editor.item(editor.RowOfVariable(index), CSysVarsEditor::COLUMN_VALUE)->setText(text);
    }
    static QString Shown(CSysVarsEditor& editor, int index)
    {
        return editor.item(editor.RowOfVariable(index), CSysVarsEditor::COLUMN_VALUE)->text();
    }
    SysVarCommandLog log;
};

} // namespace

TEST_F(SysVarsEditorUse, TypedValuesAreParsedShownAndRunAsCommands)
{
    const int depth = PrefIndex("PREF_CALLSTACK_DEPTH_LIMIT");
    const int symbol = PrefIndex("VAR_BREAK_AT_THIS_SYMBOL");
    CSysVarsEditor editor;
    editor.SetVariables({depth, symbol});
    ASSERT_EQ(editor.rowCount(), 2);
    EXPECT_TRUE(editor.item(editor.RowOfVariable(depth), CSysVarsEditor::COLUMN_VALUE)->flags() & Qt::ItemIsEditable);

    Type(editor, depth, QStringLiteral("0x10"));
    // "0x10" is read as hexadecimal, so the value is 16; the cell then shows it in decimal with a
    // blank in front.
    EXPECT_EQ(SysVarValue(SysVarAt(depth)), 16u);
    EXPECT_EQ(Shown(editor, depth), " 16");
    EXPECT_TRUE(editor.ResetButtonOfRow(editor.RowOfVariable(depth))->isEnabled());
    // Out of the type's reach: the value stays and shows again, and the
    // command still runs with it.
    Type(editor, depth, QStringLiteral("-5"));
    EXPECT_EQ(SysVarValue(SysVarAt(depth)), 16u);
    EXPECT_EQ(Shown(editor, depth), " 16");

    Type(editor, symbol, QStringLiteral("\"my_main\""));
    // The quotes around the typed text are taken off, in the variable and in the command's
    // argument.
    EXPECT_EQ(SysVarText(SysVarAt(symbol)), "my_main");
    // The second entry comes from the refused -5, which runs the command with the old 16.
    // Preferences carry a third argument, 1, and the system variable does not.
    EXPECT_EQ(log.runs, QStringList({"Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|16|1)",
                                     "Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|16|1)",
                                     "Edit.SysVar(VAR_BREAK_AT_THIS_SYMBOL|my_main)"}));

    // Reset: the default again, and the button goes grey.
    log.runs.clear();
    QPushButton* reset = editor.ResetButtonOfRow(editor.RowOfVariable(depth));
    // The reset hangs on pressed, so emitting that signal is enough and no full click is needed.
    emit reset->pressed();
    EXPECT_EQ(SysVarValue(SysVarAt(depth)), SysVarDefaultValue(SysVarAt(depth)));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(log.runs, QStringList({"Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|50|1)"}));
}

TEST_F(SysVarsEditorUse, ChosenValuesKeepTheirAmpersandsOnce)
{
    const int hex = PrefIndex("PREF_HEX_BLOCK_SEPARATOR");
    const int reset = PrefIndex("VAR_RESET_MODE");
    CSysVarsEditor editor;
    editor.SetVariables({hex, reset});
    EXPECT_FALSE(editor.item(editor.RowOfVariable(hex), CSysVarsEditor::COLUMN_VALUE)->flags() & Qt::ItemIsEditable);

    // The menu doubles "&" so that it shows; the cell and the command get one.
    editor.setCurrentCell(editor.RowOfVariable(reset), CSysVarsEditor::COLUMN_VALUE);
    QAction chosen(QStringLiteral("Reset && Halt"));
    // The slot works on the current cell, so the right row has to be made current before the
    // choice is handed over. The action's text says which value was chosen.
    editor.OnMenuItemSelected(&chosen);
    EXPECT_EQ(Shown(editor, reset), " Reset & Halt");
    EXPECT_EQ(SysVarValue(SysVarAt(reset)), 0u);

    editor.setCurrentCell(editor.RowOfVariable(hex), CSysVarsEditor::COLUMN_VALUE);
    QAction space(QStringLiteral("Space"));
    editor.OnMenuItemSelected(&space);
    // The command gets the name of the choice, not its number: Reset & Halt is value 0.
    EXPECT_EQ(log.runs, QStringList({"Edit.SysVar(VAR_RESET_MODE|Reset & Halt)",
                                     "Edit.Preference(PREF_HEX_BLOCK_SEPARATOR|Space|1)"}));
}

TEST_F(SysVarsEditorUse, SystemVariablesDialogEditsTheRowsVariableAfterSorting)
{
    CSysVarsDialog dialog;
    CSysVarsEditor& editor = *dialog.ui.editor;
    ASSERT_EQ(editor.rowCount(), int(GetProjectSysVarIds().size()));
    EXPECT_EQ(editor.GetRowVariable(0), PrefIndex("VAR_ACCESS_WIDTH"));
    EXPECT_EQ(dialog.ui.buttonBox->button(QDialogButtonBox::Save)->text(), "  Save to Project  ");
    dialog.show();
    QCoreApplication::processEvents();
    qtest_support::saveScreenshot(&dialog, QStringLiteral("dialogs"), QStringLiteral("system_variables"));

    // Sorting breaks the match between row numbers and the order in which the variables were set,
    // so the editor has to take the variable from the row itself. The variable in row 1 shows
    // whether the edit hit a neighbour.
    editor.sortItems(CSysVarsEditor::COLUMN_DESCRIPTION, Qt::DescendingOrder);
    const int row = 0;
    const int shownThere = editor.GetRowVariable(row);
    ASSERT_GE(shownThere, 0);
    const int other = editor.GetRowVariable(1);
    const U64 otherBefore = SysVarValue(SysVarAt(other));
    QString text = QStringLiteral("1");
    // Looks for a text that differs from the current value, which -1 asks for. With a list of
    // choices this ends on the last name that differs; without one the loop does not run and "1"
    // is used.
    for (const QString& name : SysVarValueListItems(SysVarAt(shownThere))) {
        if (name != SysVarValueText(SysVarAt(shownThere), -1))
            text = name;
    }
    editor.UpdateValueCell(row, text);
    EXPECT_TRUE(SysVarIsModified(SysVarAt(shownThere))) << SysVarAt(shownThere)->key;
    EXPECT_EQ(SysVarValue(SysVarAt(other)), otherBefore);
}

namespace {

// The empty class gives the preferences tests a suite name of their own while they share the
// set-up and the command log.
class PreferencesDialogUse : public SysVarsEditorUse {};

QString TitleBar(const CPreferencesDialog& d)
{
    return d.ui.labelGroupTitle->text() + d.ui.labelSeparator->text() + d.ui.labelPageTitle->text();
}

} // namespace

TEST_F(PreferencesDialogUse, PagesTitlesAndTheRememberedPage)
{
    {
        CPreferencesDialog d;
        ASSERT_EQ(d.Pages().size(), 19);
        d.show();
        EXPECT_EQ(d.ui.stackedWidget->currentIndex(), 1);
        EXPECT_EQ(TitleBar(d), "General->Application");
        // Each general page edits its own preferences only.
        const auto* editor = d.ui.stackedWidget->widget(3)->findChild<CSysVarsEditor*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->rowCount(), 5);
        EXPECT_TRUE(editor->isColumnHidden(CSysVarsEditor::COLUMN_NAME));
        EXPECT_FALSE(editor->isColumnHidden(CSysVarsEditor::COLUMN_PREFERENCE));
        QCoreApplication::processEvents();
        qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("preferences_application"));

        d.ui.treeWidget->setCurrentItem(d.FindPageItem(3));
        EXPECT_EQ(TitleBar(d), "General->Call Stack Window");
        QCoreApplication::processEvents();
        qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("preferences_call_stack"));
        // A group item changes nothing.
        d.ui.treeWidget->setCurrentItem(d.ui.treeWidget->topLevelItem(1));
        EXPECT_EQ(d.ui.stackedWidget->currentIndex(), 3);
        EXPECT_EQ(TitleBar(d), "General->Call Stack Window");
        d.ui.treeWidget->setCurrentItem(d.FindPageItem(17));
        QCoreApplication::processEvents();
        qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("preferences_source_appearance"));
        // Page 3 has to be the last one shown, since the next block expects it to come back.
        d.ui.treeWidget->setCurrentItem(d.FindPageItem(3));
    }
    {
        // The last page shown comes back, even over the page the command picks.
        CPreferencesDialog d;
        d.ui.treeWidget->setCurrentItem(d.FindPageItem(15));
        // Page 15 was picked before the dialog was shown; showing replaces it with the remembered
        // 3.
        d.show();
        EXPECT_EQ(d.ui.stackedWidget->currentIndex(), 3);
        // A change of the application font closes the dialog.
        QEvent change(QEvent::ApplicationFontChange);
        // sendEvent delivers the event before it returns and leaves ownership with the caller, so
        // the event may live on the stack and the dialog can be checked at once.
        QApplication::sendEvent(&d, &change);
        EXPECT_FALSE(d.isVisible());
    }
}

TEST_F(PreferencesDialogUse, ResettingStoredAnswersHappensAfterTheDialog)
{
    // A stored answer gives the reset something to remove, so that an empty list at the end means
    // it has run.
    SetAppSetting({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}, QStringLiteral("SomeQuestion"), 1);
    bool answeredWhileOpen = false;
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* d = qobject_cast<CPreferencesDialog*>(&dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(SysVarValue(SysVarAt(PREF_RESET_DIALOG_DNSA)), 0u);
        SysVarSetValue(SysVarAt(PREF_RESET_DIALOG_DNSA), 1, false);
        // Read after the preference is set to 1 and before Close: the answers must still be there,
        // so setting the preference alone removes nothing.
        answeredWhileOpen =
            !GetAppSettingKeys({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}).isEmpty();
        d->ui.buttonBox->button(QDialogButtonBox::Close)->click();
    });
    RunPreferencesDialog(nullptr);
    SetDialogAnswerHook({});
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_TRUE(GetAppSettingKeys({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}).isEmpty());
}

TEST_F(SysVarsEditorUse, VariableBoxSelectsEditsResetsAndChecks)
{
    const int hex = PrefIndex("PREF_HEX_BLOCK_SEPARATOR");
    const int depth = PrefIndex("PREF_CALLSTACK_DEPTH_LIMIT");
    const int symbol = PrefIndex("VAR_BREAK_AT_THIS_SYMBOL");
    const int tooltips = PrefIndex("PREF_SHOW_TOOLTIPS");
    CVariableBox box;
    // The order given here is the order of the selector: 0 is hex, 1 is depth, 2 is symbol.
    box.SetVariables({hex, depth, symbol});
    EXPECT_EQ(box.GetSelectedVariable(), hex);
    QStringList shown;
    for (int i = 0; i < box.ValueBox()->count(); ++i)
        shown << box.ValueBox()->itemText(i);
    EXPECT_EQ(shown, SysVarValueListItems(SysVarAt(hex)));
    EXPECT_EQ(box.ValueBox()->currentText(), SysVarValueText(SysVarAt(hex), -1));
    EXPECT_FALSE(box.ValueBox()->isEditable());

    // A free value: typed twice with another variable in between, one run each.
    box.Selector()->setCurrentIndex(1);
    // lineEdit returns a null pointer on a combo box that is not editable, so the test must stop
    // here if the box did not switch.
    ASSERT_TRUE(box.ValueBox()->isEditable());
    EXPECT_EQ(box.ValueBox()->lineEdit()->text(), "50");
    box.ValueBox()->lineEdit()->setText(QStringLiteral("70"));
    // setText does not emit editingFinished, which the widget sends when a person presses Enter or
    // leaves the field, so it is emitted by hand.
    emit box.ValueBox()->lineEdit()->editingFinished();
    box.Selector()->setCurrentIndex(2);
    box.ValueBox()->lineEdit()->setText(QStringLiteral("my main"));
    emit box.ValueBox()->lineEdit()->editingFinished();
    box.Selector()->setCurrentIndex(1);
    EXPECT_TRUE(box.ResetButton()->isEnabled());
    // Depth has now been selected twice. If its signals were connected again at each selection,
    // this edit would run the command twice.
    box.ValueBox()->lineEdit()->setText(QStringLiteral("80"));
    emit box.ValueBox()->lineEdit()->editingFinished();
    EXPECT_EQ(SysVarValue(SysVarAt(depth)), 80u);
    // A blank makes the argument quoted, so the command takes it whole;
    // the variable holds the plain text.
    EXPECT_EQ(log.runs, QStringList({"Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|70|1)",
                                     "Edit.SysVar(VAR_BREAK_AT_THIS_SYMBOL|my main)",
                                     "Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|80|1)"}));
    EXPECT_EQ(SysVarText(SysVarAt(symbol)), "my main");

    // Reset: the default's text, applied at once; on a list, its name.
    log.runs.clear();
    box.ResetButton()->click();
    EXPECT_EQ(box.ValueBox()->lineEdit()->text(), "50");
    EXPECT_EQ(SysVarValue(SysVarAt(depth)), 50u);
    box.Selector()->setCurrentIndex(0);
    box.ValueBox()->setCurrentIndex(box.ValueBox()->findText(QStringLiteral("Comma")));
    // setCurrentIndex does not emit activated, which is kept for a choice by the user, so this too
    // is sent by hand.
    emit box.ValueBox()->activated(box.ValueBox()->currentIndex());
    box.ResetButton()->click();
    EXPECT_EQ(box.ValueBox()->currentText(), SysVarValueText(SysVarAt(hex), I64(SysVarDefaultValue(SysVarAt(hex)))));
    // The last entry is the reset of the list: it passes the default by its name, Half Space, and
    // not by number.
    EXPECT_EQ(log.runs, QStringList({"Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT|50|1)",
                                     "Edit.Preference(PREF_HEX_BLOCK_SEPARATOR|Comma|1)",
                                     "Edit.Preference(PREF_HEX_BLOCK_SEPARATOR|Half Space|1)"}));

    // Check boxes set 1 or 0; a slot call from anything else does nothing.
    log.runs.clear();
    QCheckBox* check = box.AddCheckBox(QStringLiteral("Tool tips"), tooltips);
    check->setChecked(!check->isChecked());
    // Toggling the box has run the command once through its signal. This direct call has no
    // sender, so it must add nothing and the count stays at 1.
    box.OnCheckBoxStateChanged();
    EXPECT_EQ(log.runs.size(), 1) << log.runs.join(" ; ").toStdString();
}
