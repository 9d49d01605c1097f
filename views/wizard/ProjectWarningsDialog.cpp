#include "views/wizard/ProjectWarningsDialog.h"

#include "commands/CProject.h"
#include "views/wizard/CWarningsDialog.h"
#include "foundation/SysVars.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <memory>

int ShowProjectWarningsDialog(QWidget* parent)
{
    auto dialog = std::make_unique<CWarningsDialog>(parent);
    for (const QString& hint : CProject::Instance()->BuildProjectHints())
        dialog->AddWarning(hint);
    dialog->ui.buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry
                                             | QDialogButtonBox::Ignore | QDialogButtonBox::Cancel);
    dialog->SetupButtons();
    if (QPushButton* ignore = dialog->ui.buttonBox->button(QDialogButtonBox::Ignore))
        ignore->setDefault(true);
    const int result =
        dialog->Exec(QStringLiteral("Project File Warnings"), QStringLiteral("The project file contains errors:"));
    // Shown at start-up before the main window was ever active, the dialog
    // leaves no window active when it closes under some window managers:
    // the user's next key (F5) would reach no shortcut.
    if (parent && !QApplication::activeWindow())
        parent->window()->activateWindow();
    return result;
}

bool IsProjectWarningsDialogDue()
{
    const SysVarEntry* preference = SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG);
    if (!preference || SysVarValue(preference) == 0)
        return false;
    return !CProject::Instance()->BuildProjectHints().isEmpty();
}
