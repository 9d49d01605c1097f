/*
 * Asks for one file path in a small form and remembers the answer between runs. The path has two
 * copies: the text in the box, which browsing replaces at once, and the stored path, which follows
 * only when the user confirms and is then written to the settings. Construction builds the form,
 * connects the buttons and fills the box from the stored path. The function at the end runs the
 * dialog and hands the box text to its caller.
 */
#include "dialogs/CFileSelectionDialog.h"

#include "commands/ActionRegistry.h"
#include "foundation/AppSettings.h"
#include "foundation/FileServices.h"
#include "foundation/UiThread.h"
#include "ui/WidgetHelpers.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLastPathKey = QStringLiteral("LastInputFilePath");

} // namespace

CFileSelectionDialog::CFileSelectionDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    // The form comes first: the connections need its widgets, and LoadState needs both the path
    // box and the object name set there, which is part of the settings location.
    BuildForm();
    LinkWidgetActions(this);
    InitDialogStyle(this);
    connect(ui.buttonSelectFile, &QToolButton::clicked, this, &CFileSelectionDialog::OnButtonSelectFileClicked);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CFileSelectionDialog::OnAcceptButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CFileSelectionDialog::OnRejectButtonClicked);
    LoadState();
}

CFileSelectionDialog::~CFileSelectionDialog() = default;

void CFileSelectionDialog::BuildForm()
{
    setObjectName(QStringLiteral("FileSelectionDialog"));
    resize(329, 104);
    setModal(true);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
    setWindowTitle(QStringLiteral("About Quelt"));

    auto* top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout"));
    top->setSpacing(7);
    top->setContentsMargins(9, 9, 6, 7);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    frameLayout->setSpacing(9);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    ui.label = new QLabel(QStringLiteral("A message here"), frame);
    ui.label->setObjectName(QStringLiteral("label"));
    frameLayout->addWidget(ui.label);

    auto* outer = new QFrame(frame);
    outer->setObjectName(QStringLiteral("frameFileOuter"));
    auto* grid = new QGridLayout(outer);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(6);
    auto* panel = new QFrame(outer);
    panel->setObjectName(QStringLiteral("frameFile"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setLineWidth(1);
    auto* row = new QHBoxLayout(panel);
    row->setObjectName(QStringLiteral("horizontalLayout_5"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    ui.editBoxFile = new QLineEdit(panel);
    ui.editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    ui.editBoxFile->setFrame(false);
    ui.editBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The text comes from LoadState or from browsing; the user can't type a path.
    ui.editBoxFile->setReadOnly(true);
    ui.buttonSelectFile = new QToolButton(panel);
    ui.buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    ui.buttonSelectFile->setText(QStringLiteral("..."));
    ui.buttonSelectFile->setToolTip(QStringLiteral("Choose via Dialog"));
    ui.buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    ui.buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(ui.editBoxFile);
    row->addWidget(ui.buttonSelectFile);
    grid->addWidget(panel, 1, 0, 1, 2);
    frameLayout->addWidget(outer);
    top->addWidget(frame);

    top->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(ui.buttonBox);
}

// Gives the text in the box even after a cancel, so a caller checks the dialog's result first.
QString CFileSelectionDialog::GetFilePath() const
{
    return ui.editBoxFile->text();
}

void CFileSelectionDialog::LoadState()
{
    m_storedPath = GetAppSetting({QStringLiteral("AppData"), objectName()}, kLastPathKey, QString()).toString();
    ui.editBoxFile->setText(m_storedPath);
}

// Writes the stored path, not the box, so OnAcceptButtonClicked copies the box over before the
// call.
void CFileSelectionDialog::SaveState()
{
    SetAppSetting({QStringLiteral("AppData"), objectName()}, kLastPathKey, m_storedPath);
}

// Changes the box only. Until OK is pressed, a second browse starts again in the folder of the
// stored path, not of the file just picked. With a suffix of "so" the first filter entry reads
// Library Files (*.so), and the two semicolons separate it from the next entry.
void CFileSelectionDialog::OnButtonSelectFileClicked()
{
    const QString filter =
        QStringLiteral(" Library Files (*.") + LibraryFileSuffix() + QStringLiteral(");;") + AllFilesFilter();
    // A cancelled file dialog empties the box, as the user's last word.
    ui.editBoxFile->setText(AskOpenFileName(this, parentWidget(), QStringLiteral("Open File"),
                                            DirectoryOfPath(m_storedPath), filter));
}

// An empty box is accepted like a path: the stored path becomes empty, and the next dialog starts
// with an empty box.
void CFileSelectionDialog::OnAcceptButtonClicked()
{
    m_storedPath = ui.editBoxFile->text();
    SaveState();
    accept();
}

void CFileSelectionDialog::OnRejectButtonClicked()
{
    reject();
}

QString AskCorePluginLocationWithFileSelection(const QString& title, const QString& text, const QString& iconName)
{
    // A modal dialog needs the user-interface thread and a widget
    // application; anywhere else the question counts as cancelled.
    if (!IsUiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    // The active window may be null, which leaves the dialog without a parent.
    CFileSelectionDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.ui.label->setText(text);
    dialog.ui.label->setWordWrap(true);
    const QIcon icon(QStringLiteral(":/Resources/Icons/") + iconName);
    // A null icon leaves the one from BuildForm in place.
    if (!icon.isNull())
        dialog.setWindowIcon(icon);
    // The box starts with the last confirmed path, so without this test a cancel would return that
    // path as if it had just been chosen.
    if (dialog.RunModal() != QDialog::Accepted)
        return {};
    return dialog.GetFilePath();
}
