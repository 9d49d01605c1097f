/*
 * Puts the project's system variables into a sorted CSysVarsEditor and offers to save them. The
 * editor applies each value as soon as its cell is committed, so Close does not undo edits; Save
 * additionally writes the variables to the project before closing.
 */
#include "dialogs/CSysVarsDialog.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "dialogs/CSysVarsEditor.h"
#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>

CSysVarsDialog::CSysVarsDialog(QWidget* parent)
    : CDialog(parent)
{
    setObjectName(QStringLiteral("SysVarsDialog"));
    setWindowTitle(QStringLiteral("System Variables"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    ui.editor = new CSysVarsEditor(this);
    ui.editor->setSortingEnabled(true);
    ui.editor->setFocusPolicy(Qt::StrongFocus);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(ui.editor, 0, 0);
    grid->addWidget(line, 1, 0);
    grid->addWidget(ui.buttonBox, 2, 0);

    InitDialogStyle(this);
    LinkWidgetActions(this);
    // SetVariables sizes the columns to their contents, so it must run before the header length is
    // used for the dialog's width, and the resize before the centring.
    ui.editor->SetVariables(GetProjectSysVarIds());
    ui.editor->sortItems(CSysVarsEditor::COLUMN_NAME, Qt::AscendingOrder);
    resize(ui.editor->horizontalHeader()->length() + 40, 659);
    CenterWidgetOnParent(this);
    ui.buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &CSysVarsDialog::OnButtonClicked);
}

void CSysVarsDialog::OnButtonClicked(QAbstractButton* button)
{
    // One slot serves both buttons and tells them apart by pointer, so the changed label on Save
    // has no effect here.
    if (button == ui.buttonBox->button(QDialogButtonBox::Close)) {
        close();
    } else if (button == ui.buttonBox->button(QDialogButtonBox::Save)) {
        // Leaving the current cell commits a value still being typed.
        ui.editor->setCurrentItem(nullptr);
        CProject::Instance()->SaveSystemVariables();
        close();
    }
}
