// The warnings dialog: title and caption, what each button does and
// returns, lines that cannot be selected, and the project file warnings
// with the project's hints.
#include "WizardTestSupport.h"

#include "views/wizard/CWarningsDialog.h"
#include "views/wizard/ProjectWarningsDialog.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"
#include "tests/support/FoundationOverrides.h"

#include <QtTest/qtestkeyboard.h>

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace {

using namespace wizard_test;

// Copies of what a dialog showed, taken while it was open, so that a test can check them after
// Exec has returned. The defaultButton stays empty if no button is the default.
struct Seen {
    QString title;
    QString caption;
    QStringList lines;
    QStringList buttons;
    QString defaultButton;
};

// Answers every dialog with the action and records what it showed.
class Answerer {
public:
    // The hook keeps a pointer to this object, so it has to live until the dialog's Exec returns.
    // There is one hook for all dialogs, so two of these must not overlap: the destructor clears
    // the hook and does not bring back an earlier one.
    explicit Answerer(std::function<void(CWarningsDialog&)> act)
        : m_act(std::move(act))
    {
        SetDialogAnswerHook([this](CDialog& dialog) {
            // Dialogs of another class are neither recorded nor answered here.
            auto* w = qobject_cast<CWarningsDialog*>(&dialog);
            if (!w)
                return;
            Seen s;
            s.title = w->windowTitle();
            s.caption = w->ui.labelAbove->text();
            for (int i = 0; i < w->ui.listBox->count(); ++i)
                s.lines << w->ui.listBox->item(i)->text();
            // Texts are taken in the order the button box reports. The default flag exists only on
            // QPushButton, hence the cast.
            for (QAbstractButton* b : w->ui.buttonBox->buttons()) {
                s.buttons << b->text();
                if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault())
                    s.defaultButton = b->text();
            }
            // Recorded before the action runs, because the action may close the dialog or change
            // what it shows.
            seen.append(s);
            if (m_act)
                m_act(*w);
        });
    }
    ~Answerer() { SetDialogAnswerHook({}); }
    QList<Seen> seen;

private:
    std::function<void(CWarningsDialog&)> m_act;
};

// Returns an action that clicks one standard button. QDialogButtonBox::button gives null for a
// button the box lacks, so the dialog under test must have it.
std::function<void(CWarningsDialog&)> Press(QDialogButtonBox::StandardButton which)
{
    return [which](CWarningsDialog& w) { w.ui.buttonBox->button(which)->click(); };
}

class WarningsDialog : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // Lets the commands behind the dialog's buttons run with their arguments. TearDown takes
        // the runner out again.
        SetCommandRunner(&ExecuteCommandWithValues);
        // Edit.Preference as the preferences' own handler runs it.
        const int id = project_test::Id("Edit.Preference");
        m_window.setHandler(id, [id] {
            const QStringList args = GetCommandArguments(id);
            // Recorded before the arguments are checked, so a rejected call shows up too. At most
            // two arguments are joined, giving for example "Edit.Preference
            // PREF_SHOW_PROJECT_WARNINGS_DIALOG|no".
            project_test::Ran() << "Edit.Preference " + args.mid(0, 2).join('|');
            SysVarEntry* entry = FindSysVar(args.value(0));
            bool ok = false;
            const U64 value = SysVarValueFromText(entry, args.value(1), &ok);
            // An unknown variable or a value that cannot be converted reports an error and leaves
            // the preference as it was.
            if (!entry || !ok) {
                SetCommandError(id, "Invalid parameter", args.value(1));
                return;
            }
            SysVarSetValue(entry, value, true);
            SetCommandResult(id, 0);
        });
        SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, true);
    }
    void TearDown() override
    {
        // Tests here switch the preference off, so it is turned on again for whatever runs next.
        SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, true);
        SetCommandRunner(nullptr);
        WizardFixture::TearDown();
    }
};

TEST_F(WarningsDialog, ButtonsResultsAndTitle)
{
    // What one way of closing the dialog must lead to: the result of Exec, the commands run, and
    // the preference's value afterwards.
    struct Case {
        const char* name;
        std::function<void(CWarningsDialog&)> act;
        int result;
        QStringList ran;
        U64 preference;
    };
    // The dialog reuses standard buttons for its own purposes: Open edits the project file and
    // Retry stops further warnings. Cancel gives 0, the other buttons 1, and Escape 2, so callers
    // can tell Escape from Cancel.
    const Case cases[] = {
        {"Cancel", Press(QDialogButtonBox::Cancel), 0, {}, 1},
        {"Ignore", Press(QDialogButtonBox::Ignore), 1, {}, 1},
        {"Edit Project File", Press(QDialogButtonBox::Open), 1, {"File.OpenProjectInEditor"}, 1},
        {"Do Not Show Again", Press(QDialogButtonBox::Retry), 1, {"Edit.Preference PREF_SHOW_PROJECT_WARNINGS_DIALOG|no"}, 0},
        {"Escape", [](CWarningsDialog& w) {
             // Sent straight to the dialog, so the case does not depend on which widget has the
             // keyboard focus.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&w, &press);
         }, 2, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project_test::Ran().clear();
        // The "Do Not Show Again" case leaves the preference at 0, so it is set back to 1 before
        // each round.
        SysVarSetValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 1, true);
        Answerer answerer(c.act);
        CWarningsDialog dialog;
        EXPECT_EQ(dialog.ui.listBox->count(), 0); // the form's samples are gone
        // The title is given as a menu text: the mnemonic's ampersand and the trailing dots have
        // to go, turning "&Load Snapshot..." into "Load Snapshot".
        EXPECT_EQ(dialog.Exec("&Load Snapshot...", "Some caption:"), c.result);
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Load Snapshot");
        EXPECT_EQ(answerer.seen[0].caption, "Some caption:");
        EXPECT_EQ(project_test::Ran(), c.ran);
        EXPECT_EQ(SysVarValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG)), c.preference);
    }
}

TEST_F(WarningsDialog, OkOnlyBoxAndUnselectableLines)
{
    CWarningsDialog dialog;
    dialog.ui.buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    // Changing the standard buttons replaces the button objects, so the dialog has to set up the
    // new OK button before it is used.
    dialog.SetupButtons();
    QPushButton* ok = dialog.ui.buttonBox->button(QDialogButtonBox::Ok);
    // Kept to check that Exec leaves the OK button's own label alone.
    const QString okText = ok->text();
    dialog.AddWarning("first");
    dialog.AddWarning("second");
    Answerer answerer([](CWarningsDialog& w) {
        EXPECT_EQ(w.focusWidget(), w.ui.buttonBox->button(QDialogButtonBox::Ok));
        // Shown first so that the list is laid out and the item's rectangle is valid for the
        // click.
        w.show();
        QListWidget* list = w.ui.listBox;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_TRUE(list->selectedItems().isEmpty());
        // The line refuses selection yet stays enabled, so it is not drawn greyed out.
        EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsEnabled);
        w.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog.Exec("Download failed", "The download failed:"), 1);
    EXPECT_EQ(ok->text(), okText);
    EXPECT_EQ(answerer.seen.value(0).lines, (QStringList{"first", "second"}));
}

// The project's hints in the project file warnings, with its texts; after
// "Ignore & Do Not Show Again" the next project with hints shows none.
TEST_F(WarningsDialog, ProjectHintsAndScreenshot)
{
    // Arranges the target for three hints: the core plug-in is not loaded, the pxCurrentTCB symbol
    // points to FreeRTOS, and the project made below names no register file. The device itself is
    // known.
    Target().settings.deviceName = QStringLiteral("QUELT_SIM_CM4");
    Target().knownDevices = QStringList{"QUELT_SIM_CM4"};
    Target().corePluginLoaded = false;
    Target().symbols = QStringList{"pxCurrentTCB"};
    ASSERT_EQ(project()->LoadNewProject({"Project.SetDevice (\"QUELT_SIM_CM4\");"}), 0);
    const QStringList hints = project()->BuildProjectHints();
    ASSERT_GE(hints.size(), 3);
    EXPECT_TRUE(IsProjectWarningsDialogDue());

    Answerer answerer([](CWarningsDialog& w) {
        w.show();
        EXPECT_FALSE(qtest_support::saveScreenshot(&w, "wizard", "project_file_warnings").isEmpty());
        w.ui.buttonBox->button(QDialogButtonBox::Retry)->click();
    });
    EXPECT_EQ(ShowProjectWarningsDialog(nullptr), 1);
    ASSERT_EQ(answerer.seen.size(), 1);
    const Seen& s = answerer.seen[0];
    EXPECT_EQ(s.title, "Project File Warnings");
    EXPECT_EQ(s.caption, "The project file contains errors:");
    EXPECT_EQ(s.lines, hints);
    // The catalogue's texts, as the hints build them.
    EXPECT_TRUE(s.lines.join('\n').contains("CPU register set description file not found - debugging w/o core "
                                            "registers. Check setting of project command 'Project.AddSvdFile'"));
    EXPECT_TRUE(s.lines.join('\n').contains("The core support plugin for the selected target could not be loaded."));
    EXPECT_TRUE(s.lines.join('\n').contains("FreeRTOS-awareness is not enabled"));
    EXPECT_EQ(s.buttons.size(), 4);
    // The doubled ampersand is Qt's escape for a single visible one; the spaces around the labels
    // are part of the text.
    EXPECT_TRUE(s.buttons.contains("  Edit Project File  "));
    EXPECT_TRUE(s.buttons.contains("  Ignore && Do Not Show Again  "));
    // A fresh button box supplies the expected label, since Qt's text for Ignore can depend on
    // platform and translation.
    QDialogButtonBox standard(QDialogButtonBox::Ignore);
    EXPECT_EQ(s.defaultButton, standard.button(QDialogButtonBox::Ignore)->text());

    // Switched off: the next project with hints is not due for the dialog.
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG)), 0u);
    // The hints have not changed, so it is the preference alone that now holds the dialog back.
    EXPECT_FALSE(IsProjectWarningsDialogDue());
}

} // namespace
