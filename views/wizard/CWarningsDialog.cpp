/*
 * Builds a modal list of warnings and turns the button pressed into an action and a dialog result.
 * The constructor lays out the widgets with a default button set; a caller may then change the
 * buttons, add lines and call Exec, which sets the texts, positions the window and blocks until it
 * closes. Open, Retry and Ignore all end as accepted, so what sets them apart happens in the click
 * handler and not in the caller.
 */
#include "views/wizard/CWarningsDialog.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ActionRegistry.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "ui/AppIcons.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kWarningIcon = QStringLiteral("exclamation-button.png");

} // namespace

CWarningsDialog::CWarningsDialog(QWidget* parent)
    : CDialog(parent)
{
    // The widgets get a parent here or through their frame, so Qt deletes them with the dialog and
    // the ui pointers own nothing.
    setObjectName(QStringLiteral("WarningsDialog"));
    resize(473, 248);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--exclamation.png")));
    setWindowTitle(QStringLiteral("Project File Warnings"));

    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    ui.frame_2 = new QFrame(this);
    ui.frame_2->setObjectName(QStringLiteral("frame_2"));
    auto* top = new QVBoxLayout(ui.frame_2);
    top->setSpacing(16);
    top->setContentsMargins(11, 16, 11, 11);
    ui.labelAbove = new QLabel(QStringLiteral("The Project File contains Errors:"), ui.frame_2);
    ui.labelAbove->setObjectName(QStringLiteral("labelAbove"));
    top->addWidget(ui.labelAbove);
    ui.listBox = new QListWidget(ui.frame_2);
    ui.listBox->setObjectName(QStringLiteral("listBox"));
    ui.listBox->setFrameShape(QFrame::Box);
    ui.listBox->setAutoScroll(false);
    ui.listBox->setSpacing(1);
    for (const char* sample : {"Warning 1", "Warning 2"})
        new QListWidgetItem(GetIcon(kWarningIcon), QString::fromLatin1(sample), ui.listBox);
    top->addWidget(ui.listBox);
    grid->addWidget(ui.frame_2, 0, 0);

    ui.line_2 = new QFrame(this);
    ui.line_2->setObjectName(QStringLiteral("line_2"));
    ui.line_2->setFrameShape(QFrame::HLine);
    ui.line_2->setFrameShadow(QFrame::Sunken);
    grid->addWidget(ui.line_2, 1, 0);

    ui.frame = new QFrame(this);
    ui.frame->setObjectName(QStringLiteral("frame"));
    auto* bottom = new QVBoxLayout(ui.frame);
    bottom->setSpacing(7);
    bottom->setContentsMargins(10, 11, 11, 11);
    ui.buttonBox = new QDialogButtonBox(ui.frame);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui.buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry | QDialogButtonBox::Ignore
                                     | QDialogButtonBox::Cancel);
    bottom->addWidget(ui.buttonBox);
    grid->addWidget(ui.frame, 2, 0);

    // The sample lines are still in the list at this call; they are cleared right after it, so
    // AddWarning starts from an empty list.
    LinkWidgetActions(this);
    ui.listBox->clear();
    // The flags leave out the minimise and maximise buttons. Changing window flags hides a visible
    // window, so this belongs before the dialog is shown.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    SetupButtons();
    // The box's clicked signal passes the button itself, which accepted and rejected would not.
    // Being connected to the box, it also covers buttons created later by setStandardButtons.
    connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &CWarningsDialog::OnButtonClicked);
}

// Changing the standard buttons creates new ones with Qt's default texts, which is why these texts
// have to be set again. The doubled ampersand shows as one; a single one would mark a shortcut
// key.
void CWarningsDialog::SetupButtons()
{
    if (QPushButton* open = ui.buttonBox->button(QDialogButtonBox::Open))
        open->setText(QStringLiteral("  Edit Project File  "));
    if (QPushButton* retry = ui.buttonBox->button(QDialogButtonBox::Retry))
        retry->setText(QStringLiteral("  Ignore && Do Not Show Again  "));
}

void CWarningsDialog::AddWarning(const QString& text)
{
    auto* item = new QListWidgetItem(GetIcon(kWarningIcon), text, ui.listBox);
    item->setFlags(Qt::ItemIsEnabled);
}

int CWarningsDialog::Exec(const QString& title, const QString& caption)
{
    // Lets a caller pass a menu text as the title: "&Download..." becomes "Download".
    QString shown = title;
    shown.remove(QStringLiteral("..."));
    shown.remove(u'&');
    setWindowTitle(shown);
    ui.labelAbove->setText(caption);
    // The constructor's button set has no Ok, so this takes effect just for callers that put one
    // in the box.
    if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok))
        ok->setFocus();
    PlaceNearActiveWindow();
    return RunModal();
}

void CWarningsDialog::PlaceNearActiveWindow()
{
    QPoint centre;
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        centre = active->mapToGlobal(active->rect().center());
    else
        centre = QCursor::pos();
    // move places the window frame, while height leaves out the title bar. With the centre at
    // (960, 540), a size of 473 x 248 and a title bar of 30, the corner lands at (724, 386).
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    move(centre.x() - width() / 2, centre.y() - height() / 2 - titleBar);
}

void CWarningsDialog::OnButtonClicked(QAbstractButton* button)
{
    if (!button)
        return;
    switch (ui.buttonBox->standardButton(button)) {
    case QDialogButtonBox::Open:
        ExecuteCommand(FindCommandIdByName(QStringLiteral("File.OpenProjectInEditor")));
        accept();
        break;
    case QDialogButtonBox::Retry:
        // The preference becomes 0, the value at which IsProjectWarningsDialogDue answers false.
        SetPreferenceAndRun(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0, true, true);
        accept();
        break;
    case QDialogButtonBox::Ignore:
    case QDialogButtonBox::Ok:
    case QDialogButtonBox::Close:
        accept();
        break;
    case QDialogButtonBox::Cancel:
        reject();
        break;
    // A button that is not one of the box's standard buttons gets here and leaves the dialog open.
    default:
        break;
    }
}
