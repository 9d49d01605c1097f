/*
 * Holds the single snapshot dialog and its widgets, settings, sub-dialogs and load warnings.
 * RunInMode sets the save or load mode first, because the path check, the overwrite question and
 * the size on showing all depend on it. Typing or choosing a path leads to OnFilePathInputChanged,
 * which alone decides whether OK is enabled. The content boxes and "Select All" update each other
 * through signals, with a flag that keeps them from answering their own changes. A register
 * selection waits in m_selectionToApply until the register tree has been read, while the warnings
 * gather in a separate dialog until they are shown.
 */
#include "views/timeline/CSnapshotDialog.h"

#include "commands/CProject.h"
#include "views/wizard/CWarningsDialog.h"
#include "foundation/AppSettings.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "views/memory/registers/CRegisterSelectionDialog.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "target/snapshot/DebugSnapshot.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The pointer goes null by itself when the main window deletes the dialog. Instance then makes a
// new one and Existing returns null, where a plain pointer would keep a stale address.
QPointer<CSnapshotDialog>& SnapshotDialogInstance()
{
    static QPointer<CSnapshotDialog> dialog;
    return dialog;
}

// Constructor and destructor must use the same group, or the stored path and flags would not be
// found at the next start.
const QStringList& SnapshotDialogSettingsGroup()
{
    static const QStringList groups{QStringLiteral("AppData"), QStringLiteral("SnapshotDialog")};
    return groups;
}

// Boxes start checked, which matches exclude flags of 0: nothing is left out. SetupForm calls this
// before the constructor connects any signal, so setting the check mark runs no slot.
QCheckBox* MakeSnapshotCheckBox(QWidget* parent, const char* name, const char* text)
{
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    return box;
}

} // namespace

CSnapshotDialog* CSnapshotDialog::Instance()
{
    QPointer<CSnapshotDialog>& dialog = SnapshotDialogInstance();
    if (!dialog)
        dialog = new CSnapshotDialog(GetMainWindowWidget());
    return dialog;
}

CSnapshotDialog* CSnapshotDialog::Existing()
{
    return SnapshotDialogInstance();
}

// The order matters: SetupForm must have made the widgets before they are connected, and the
// connections must stand before the stored path and flags are set, so that those changes already
// run the path check and the "Select All" update.
CSnapshotDialog::CSnapshotDialog(QWidget* parent)
    : CDialog(parent)
{
    memoryRegionDialog = new CMemMapConfigDialog(this);
    registerDialog = new CRegisterSelectionDialog(this);
    SetupForm();
    InitDialogStyle(this);
    ui.frameSnapshot->setMinimumHeight(9 * GetLineHeight(0));
    memoryRegionDialog->setWindowTitle(QStringLiteral("Select Snapshot Memory Regions"));
    registerDialog->setWindowTitle(QStringLiteral("Select Snapshot Registers"));

    // The parent is the main window, not this dialog, so warnings can be shown while this dialog
    // is hidden. It can therefore also be deleted first, and its users test the pointer.
    warningsDialog = new CWarningsDialog(parent);
    // The Open button is the one ShowWarnings hides for a refused load, so it has to stay among
    // the standard buttons.
    warningsDialog->ui.buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Close);
    warningsDialog->SetupButtons();

    connect(ui.editBoxFile, &QLineEdit::textChanged, this, &CSnapshotDialog::OnFilePathInputChanged);
    connect(ui.checkBoxSelectAll, &QCheckBox::stateChanged, this, &CSnapshotDialog::OnCheckboxSelectAllToggled);
    connect(ui.buttonSelectFile, &QToolButton::clicked, this, &CSnapshotDialog::OnButtonSelectFileClicked);
    connect(ui.buttonSelectMem, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegionsClicked);
    connect(ui.buttonSelectRegs, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegsClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CSnapshotDialog::OnButtonOkClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CSnapshotDialog::OnButtonCancelClicked);
    for (QCheckBox* box : ContentCheckBoxes())
        connect(box, &QCheckBox::stateChanged, this, &CSnapshotDialog::UpdateCheckboxSelectAll);

    // Has to be read before InitialFilePath, which prefers this path to a name made from the
    // project.
    m_defaultPath = GetAppSetting(SnapshotDialogSettingsGroup(), QStringLiteral("DefaultPath"), QString()).toString();
    // Setting the text emits textChanged, so the path is checked here already, in load mode, since
    // m_saveMode is still false.
    ui.editBoxFile->setText(InitialFilePath());
    // With nothing stored the flags are 0 and every box stays checked. No box then emits a change,
    // and it is the closing UpdateCheckboxSelectAll in SetExcludeFlags that first sets
    // m_selectAllSync and so lets "Select All" react to clicks.
    SetExcludeFlags(GetAppSetting(SnapshotDialogSettingsGroup(), QStringLiteral("Flags"), 0u).toUInt());
}

// The child widgets still exist while this body runs, since QWidget deletes them afterwards, so
// the path and the boxes can still be read. What is stored is their state at this moment, even if
// the last run was cancelled.
CSnapshotDialog::~CSnapshotDialog()
{
    SetAppSetting(SnapshotDialogSettingsGroup(), QStringLiteral("DefaultPath"), GetFilePath());
    SetAppSetting(SnapshotDialogSettingsGroup(), QStringLiteral("Flags"), GetExcludeFlags());
    // With a parent, the main window deletes the warnings dialog; deleting it here is needed only
    // when there is none. The pointer is null if it has gone already.
    if (warningsDialog && !warningsDialog->parent())
        delete warningsDialog;
}

// Builds the widgets of both modes once. In the outer grid, row 0 holds the save choices, row 2
// the file path, row 3 the information text and row 5 the buttons; RunInMode shows either row 0 or
// row 3.
void CSnapshotDialog::SetupForm()
{
    setObjectName(QStringLiteral("SnapshotDialog"));
    setWindowTitle(QStringLiteral("Save Debug Snapshot"));
    resize(309, 421);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);

    ui.frameSaveSnapshot = new QFrame(this);
    ui.frameSaveSnapshot->setObjectName(QStringLiteral("frameSaveSnapshot"));
    ui.frameSaveSnapshot->setFrameShape(QFrame::NoFrame);
    auto* saveGrid = new QGridLayout(ui.frameSaveSnapshot);
    saveGrid->setContentsMargins(0, 0, 0, 0);

    ui.frame = new QFrame(ui.frameSaveSnapshot);
    ui.frame->setObjectName(QStringLiteral("frame"));
    auto* selectAllLayout = new QHBoxLayout(ui.frame);
    selectAllLayout->setContentsMargins(11, 0, 0, 0);
    ui.checkBoxSelectAll = MakeSnapshotCheckBox(ui.frame, "checkBoxSelectAll", "Select All");
    selectAllLayout->addWidget(ui.checkBoxSelectAll);
    saveGrid->addWidget(ui.frame, 0, 0);

    ui.groupBoxTargetState = new QGroupBox(QStringLiteral("Target State"), ui.frameSaveSnapshot);
    ui.groupBoxTargetState->setObjectName(QStringLiteral("groupBoxTargetState"));
    auto* targetGrid = new QGridLayout(ui.groupBoxTargetState);
    targetGrid->setVerticalSpacing(4);
    ui.checkBoxRAM = MakeSnapshotCheckBox(ui.groupBoxTargetState, "checkBoxRAM", "Memory Regions");
    ui.checkBoxRAM->setToolTip(QStringLiteral("Target RAM areas"));
    ui.checkBoxRAM->setStatusTip(QStringLiteral("Target RAM areas"));
    ui.buttonSelectMem = new QPushButton(QStringLiteral("Select..."), ui.groupBoxTargetState);
    ui.buttonSelectMem->setObjectName(QStringLiteral("buttonSelectMem"));
    ui.checkBoxRegs = MakeSnapshotCheckBox(ui.groupBoxTargetState, "checkBoxRegs", "Registers");
    ui.checkBoxRegs->setToolTip(QStringLiteral("Base and floating-point CPU registers"));
    ui.buttonSelectRegs = new QPushButton(QStringLiteral("Select..."), ui.groupBoxTargetState);
    ui.buttonSelectRegs->setObjectName(QStringLiteral("buttonSelectRegs"));
    targetGrid->addWidget(ui.checkBoxRAM, 0, 0);
    targetGrid->addWidget(ui.buttonSelectMem, 0, 1);
    targetGrid->addWidget(ui.checkBoxRegs, 1, 0);
    targetGrid->addWidget(ui.buttonSelectRegs, 1, 1);
    saveGrid->addWidget(ui.groupBoxTargetState, 1, 0);

    ui.groupBoxSessionData = new QGroupBox(QStringLiteral("Session Data"), ui.frameSaveSnapshot);
    ui.groupBoxSessionData->setObjectName(QStringLiteral("groupBoxSessionData"));
    auto* sessionGrid = new QGridLayout(ui.groupBoxSessionData);
    ui.checkBoxTrace = MakeSnapshotCheckBox(ui.groupBoxSessionData, "checkBoxTrace", "Trace");
    ui.checkBoxKVB = MakeSnapshotCheckBox(ui.groupBoxSessionData, "checkBoxKVB", "Data Graphs");
    ui.checkBoxPowerTrace = MakeSnapshotCheckBox(ui.groupBoxSessionData, "checkBoxPowerTrace", "Power Graphs");
    ui.checkBoxTerminal = MakeSnapshotCheckBox(ui.groupBoxSessionData, "checkBoxTerminal", "Terminal Log");
    ui.checkBoxConsole = MakeSnapshotCheckBox(ui.groupBoxSessionData, "checkBoxConsole", "Console Log");
    sessionGrid->addWidget(ui.checkBoxTrace, 0, 0);
    sessionGrid->addWidget(ui.checkBoxKVB, 1, 0);
    sessionGrid->addWidget(ui.checkBoxPowerTrace, 2, 0);
    sessionGrid->addWidget(ui.checkBoxTerminal, 0, 1);
    sessionGrid->addWidget(ui.checkBoxConsole, 1, 1);
    saveGrid->addWidget(ui.groupBoxSessionData, 2, 0);
    grid->addWidget(ui.frameSaveSnapshot, 0, 0, 1, 2);

    ui.groupBoxFile = new QGroupBox(QStringLiteral("Output File"), this);
    ui.groupBoxFile->setObjectName(QStringLiteral("groupBoxFile"));
    auto* fileLayout = new QVBoxLayout(ui.groupBoxFile);
    ui.frameFile = new QFrame(ui.groupBoxFile);
    ui.frameFile->setObjectName(QStringLiteral("frameFile"));
    ui.frameFile->setFrameShape(QFrame::StyledPanel);
    ui.frameFile->setFrameShadow(QFrame::Sunken);
    auto* pathLayout = new QHBoxLayout(ui.frameFile);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(0);
    ui.editBoxFile = new QLineEdit(ui.frameFile);
    ui.editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    ui.editBoxFile->setFrame(false);
    // Room for a typical project path; the dialog stays resizable for longer ones.
    ui.editBoxFile->setMinimumWidth(ui.editBoxFile->fontMetrics().averageCharWidth() * 48);
    ui.buttonSelectFile = new QToolButton(ui.frameFile);
    ui.buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    ui.buttonSelectFile->setText(QStringLiteral("..."));
    ui.buttonSelectFile->setIcon(GetIcon(QStringLiteral("folder-horizontal-open.png")));
    ui.buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pathLayout->addWidget(ui.editBoxFile);
    pathLayout->addWidget(ui.buttonSelectFile);
    fileLayout->addWidget(ui.frameFile);
    // The fixed height keeps the path box from growing, so that extra height goes to the
    // information text in row 3.
    ui.groupBoxFile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grid->addWidget(ui.groupBoxFile, 2, 0, 1, 2);

    ui.groupBoxSnapshotInfo = new QGroupBox(QStringLiteral("Snapshot Info"), this);
    ui.groupBoxSnapshotInfo->setObjectName(QStringLiteral("groupBoxSnapshotInfo"));
    auto* infoLayout = new QVBoxLayout(ui.groupBoxSnapshotInfo);
    ui.frameSnapshot = new QFrame(ui.groupBoxSnapshotInfo);
    ui.frameSnapshot->setObjectName(QStringLiteral("frameSnapshot"));
    ui.frameSnapshot->setFrameShape(QFrame::StyledPanel);
    ui.frameSnapshot->setFrameShadow(QFrame::Sunken);
    SetWidgetBackgroundColor(ui.frameSnapshot, Qt::white);
    auto* labelLayout = new QVBoxLayout(ui.frameSnapshot);
    ui.label = new QLabel(ui.frameSnapshot);
    ui.label->setObjectName(QStringLiteral("label"));
    ui.label->setMinimumWidth(250);
    ui.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text comes from the file: shown as it is, never as markup.
    ui.label->setTextFormat(Qt::PlainText);
    ui.label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                      | Qt::LinksAccessibleByMouse);
    labelLayout->addWidget(ui.label);
    infoLayout->addWidget(ui.frameSnapshot);
    grid->addWidget(ui.groupBoxSnapshotInfo, 3, 0, 1, 2);
    // A taller load dialog gives its room to the information text.
    grid->setRowStretch(3, 1);

    grid->addItem(new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(ui.buttonBox, 5, 0, 1, 2);

    // Each widget is linked to the one before it, so all of them must exist by now. A new control
    // needs a place in this list to be reached in the intended order.
    QWidget* order[] = {ui.buttonBox, ui.checkBoxSelectAll, ui.checkBoxRAM, ui.buttonSelectMem, ui.checkBoxRegs,
                        ui.buttonSelectRegs, ui.checkBoxTrace, ui.checkBoxKVB, ui.checkBoxPowerTrace,
                        ui.checkBoxTerminal, ui.checkBoxConsole, ui.editBoxFile, ui.buttonSelectFile};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// In the order of the exclude flags' bits.
QList<QCheckBox*> CSnapshotDialog::ContentCheckBoxes() const
{
    // A box's place here is its bit: Memory Regions 0, Registers 1, Trace 2, Power Graphs 3, Data
    // Graphs 4, Terminal Log 5, Console Log 6. This is not the order on screen. The flags are kept
    // in the settings, so moving an entry would change the meaning of values already stored.
    return {ui.checkBoxRAM,      ui.checkBoxRegs,     ui.checkBoxTrace,  ui.checkBoxPowerTrace,
            ui.checkBoxKVB,      ui.checkBoxTerminal, ui.checkBoxConsole};
}

// Cuts at the last dot only: blinky.v2.proj becomes blinky.v2_YYMMDD.tqsnap. A name without a dot
// is kept whole.
QString CSnapshotDialog::DefaultFileName(const QString& projectPath, const QDate& date)
{
    QString name = FileNameOfPath(projectPath);
    const int dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name + u'_' + FormatDate(date) + QStringLiteral(".tqsnap");
}

// A path from the settings wins. An empty one, as at the first start or after the field was left
// empty, leads to a suggestion made from the project and today's date. Only the constructor asks,
// so opening another project later does not change the path in the field.
QString CSnapshotDialog::InitialFilePath() const
{
    if (!m_defaultPath.isEmpty())
        return m_defaultPath;
    const QString projectPath = CProject::Instance()->GetProjectFilePath();
    const QString name = DefaultFileName(projectPath, QDate::currentDate());
    if (projectPath.isEmpty())
        return name;
    const QString path = DirectoryOfPath(projectPath) + u'/' + name;
    // When no file can be created beside the project, as in a read-only folder, the bare name is
    // offered without a directory.
    return CanCreateFile(path) ? path : name;
}

int CSnapshotDialog::RunInMode(bool saveMode)
{
    // Must come before the path check below and before showEvent, which both read it.
    m_saveMode = saveMode;
    ui.frameSaveSnapshot->setVisible(saveMode);
    ui.groupBoxSnapshotInfo->setVisible(!saveMode);
    ui.groupBoxFile->setTitle(saveMode ? QStringLiteral("Output File") : QStringLiteral("File"));
    setWindowTitle(saveMode ? QStringLiteral("Save Debug Snapshot") : QStringLiteral("Load Debug Snapshot"));
    // Called directly because the text may be the same as in the last run, so that no textChanged
    // comes, while the mode or the file on disk may have changed.
    OnFilePathInputChanged();
    const QFont font = GetApplicationFont(0);
    // The warnings dialog is no child of this one and is therefore listed itself; it may be gone,
    // hence the null test. Setting the fonts at each run picks up an application font changed
    // since the last one.
    for (QWidget* w : std::initializer_list<QWidget*>{this, warningsDialog.data(), memoryRegionDialog, registerDialog}) {
        if (w)
            SetWidgetFontRecursive(w, font);
    }
    // The dialog is used again and again: no result of an earlier run counts.
    SetResult(-1);
    setResult(0);
    return RunModal();
}

QString CSnapshotDialog::GetFilePath() const
{
    return ui.editBoxFile->text();
}

// Builds the mask from the unchecked boxes. With only Trace (bit 2) and Console Log (bit 6)
// unchecked, the result is 4 + 64 = 68.
U32 CSnapshotDialog::GetExcludeFlags() const
{
    U32 flags = 0;
    const QList<QCheckBox*> boxes = ContentCheckBoxes();
    for (int bit = 0; bit < boxes.size(); ++bit) {
        if (!boxes[bit]->isChecked())
            flags |= 1u << bit;
    }
    return flags;
}

// The reverse of GetExcludeFlags: 68 unchecks Trace and Console Log and checks the other five.
// Bits above 6 have no box and are dropped, so they do not come back from GetExcludeFlags.
void CSnapshotDialog::SetExcludeFlags(U32 flags)
{
    const QList<QCheckBox*> boxes = ContentCheckBoxes();
    for (int bit = 0; bit < boxes.size(); ++bit)
        boxes[bit]->setChecked(!(flags & (1u << bit)));
    // Boxes that already had the wanted state emit no signal, so "Select All" is brought up to
    // date here in any case.
    UpdateCheckboxSelectAll();
}

// Gives the list whatever the "Memory Regions" box says, since that choice travels in the exclude
// flags. Nothing is filtered here; SnapshotDialogHost::Selection skips regions of size zero.
QAddrRanges CSnapshotDialog::GetMemoryRegions() const
{
    return memoryRegionDialog ? memoryRegionDialog->GetRegions() : QAddrRanges();
}

// An empty list does not mean that no registers are to be saved: SnapshotDialogHost::Selection
// puts the core registers in its place when nobody has chosen any.
QList<U32> CSnapshotDialog::GetSelectedRegisters() const
{
    return registerDialog ? registerDialog->GetSelectedRegisters() : QList<U32>();
}

QAddrRanges CSnapshotDialog::GetSelectedRegisterAddresses() const
{
    return registerDialog ? registerDialog->GetSelectedAddresses() : QAddrRanges();
}

// Runs at each change of the text and at the start of each run. Load mode needs both a valid
// snapshot and a usable path, save mode only the usable path.
bool CSnapshotDialog::OnFilePathInputChanged()
{
    const QString path = GetFilePath();
    if (!m_saveMode) {
        QString info;
        // A result of 0 means a valid snapshot, and info then holds the text to show. The message
        // for a failed check is fetched further down, before another check can take place.
        m_snapshotFileValid = CheckSnapshotFile(path, info) == 0;
        // Why not, on the line below, wrapped to the box.
        ui.label->setWordWrap(!m_snapshotFileValid);
        ui.label->setText(m_snapshotFileValid ? info
                                              : QStringLiteral("not a valid snapshot file\n") + CopySnapshotMessage());
    }
    const bool usable = IsSnapshotPathUsable(path);
    // Save mode leaves m_snapshotFileValid as the last load check set it, so the value must not
    // count there.
    const bool enabled = usable && (m_saveMode || m_snapshotFileValid);
    if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(enabled);
    return enabled;
}

// Derives the state of "Select All" from the boxes: all seven checked gives Checked, none gives
// Unchecked, and one to six give PartiallyChecked.
void CSnapshotDialog::UpdateCheckboxSelectAll()
{
    int checked = 0;
    const QList<QCheckBox*> boxes = ContentCheckBoxes();
    for (const QCheckBox* box : boxes)
        checked += box->isChecked();
    const Qt::CheckState state = checked == boxes.size() ? Qt::Checked
                                 : checked == 0          ? Qt::Unchecked
                                                         : Qt::PartiallyChecked;
    // setCheckState emits stateChanged at once, and without this flag OnCheckboxSelectAllToggled
    // would take it for a click and change all the boxes.
    m_selectAllSync = false;
    ui.checkBoxSelectAll->setCheckState(state);
    m_selectAllSync = true;
    // Kept because the toggle slot runs after the check box has changed and could no longer tell
    // the state before the click.
    m_selectAllState = state;
}

// Decides by the state before the click, not the new one. Once PartiallyChecked has been set, Qt
// makes the box three-state, and a click on an unchecked box then gives PartiallyChecked. So from
// Unchecked all enabled boxes are checked, and from Checked or PartiallyChecked all are cleared.
// With four of seven checked, one click clears them and a second one checks all seven.
void CSnapshotDialog::OnCheckboxSelectAllToggled()
{
    if (!m_selectAllSync)
        return;
    // A local copy is needed because the loop below changes m_selectAllState through
    // UpdateCheckboxSelectAll after the first box that changes.
    const int before = m_selectAllState;
    m_selectAllState = ui.checkBoxSelectAll->checkState();
    // Each box's change brings "Select All" up to date through
    // UpdateCheckboxSelectAll, which keeps this slot out meanwhile.
    for (QCheckBox* box : ContentCheckBoxes())
        box->setChecked(before == Qt::Unchecked && box->isEnabled());
    // Needed when no box changed, for example because they are all disabled: the click has altered
    // "Select All" itself, and this puts it back in line with the boxes.
    UpdateCheckboxSelectAll();
}

void CSnapshotDialog::OnButtonSelectFileClicked()
{
    const QString filter = QStringLiteral("Quelt Debug Snapshot (*.tqsnap)") + QStringLiteral(";;") + AllFilesFilter();
    QWidget* main = GetMainWindowWidget();
    const QString chosen =
        m_saveMode
            ? AskSaveFileName(main, this, QStringLiteral("Save Debug Snapshot"), GetFilePath(), filter, true)
            : AskOpenFileName(main, this, QStringLiteral("Load Debug Snapshot"), GetFilePath(), filter);
    // An empty answer means the user cancelled, and the old path stays. A new path goes through
    // textChanged, so the check and the OK button follow without a call here.
    if (!chosen.isEmpty())
        ui.editBoxFile->setText(chosen);
}

void CSnapshotDialog::OnButtonSelectRegionsClicked()
{
    memoryRegionDialog->Run();
    // The closing button belongs to this showing only: what was saved to
    // the project now stays saved when a later showing is cancelled.
    if (memoryRegionDialog->GetExitButton() == CMemMapConfigDialog::EXIT_SAVE_TO_PROJECT)
        m_memoryRegionLines = MemoryRegionLines();
}

// Shows what a save would use. Once a selection was confirmed or came from the user file, the
// marks are left as they are.
void CSnapshotDialog::OnButtonSelectRegsClicked()
{
    // The tree may have been empty when the project opened: the default,
    // the core registers, is shown as it will be saved.
    if (!IsRegisterSelectionChosen()) {
        registerDialog->UnselectAll();
        registerDialog->ResetSelection();
    }
    if (registerDialog->Run() == QDialog::Accepted) {
        // A confirmed choice replaces a selection still waiting for the register tree. Without the
        // reset, ApplyRegisterSelection would overwrite the user's marks when the tree has been
        // read. After a cancel the waiting selection stays.
        m_registersChosen = true;
        m_selectionToApply.reset();
    }
}

void CSnapshotDialog::OnButtonOkClicked()
{
    const QFileInfo file(GetFilePath());
    // Only a regular file in save mode brings up the question. Any answer but 1 returns without
    // closing the dialog, so the user can choose another path.
    if (m_saveMode && file.exists() && file.isFile() && AskConfirmOverwrite(file.fileName()) != 1)
        return;
    // Warnings of earlier loads are dropped only now, when a new save or load is about to start; a
    // cancelled dialog keeps them.
    if (warningsDialog)
        warningsDialog->ui.listBox->clear();
    accept();
}

// Nothing is put back: an edited path and changed boxes remain for the next run and are also what
// the destructor stores.
void CSnapshotDialog::OnButtonCancelClicked()
{
    reject();
}

// Sets the size at each showing, so a size the user dragged does not last. Asking for 0 by 0
// shrinks the save form to the smallest size its layout allows, while load mode gets room for
// about 70 digits by 25 lines.
void CSnapshotDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    if (m_saveMode)
        resize(0, 0);
    else
        resize(70 * GetTextWidth(0, QStringLiteral("0")), 25 * GetLineHeight(0));
    // Lets pending layout and resize events finish, so that centring uses the final size. User
    // input is held back so that no click is handled in the middle of showing.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    CenterWidgetOnParent(this);
}

// Replaces the selections of the project before. ConfigureUser has to come after this if the user
// file's lines are to count, since this removes the regions and asks for the default registers
// again.
void CSnapshotDialog::OnProjectOpened()
{
    memoryRegionDialog->RemoveAllRegions();
    memoryRegionDialog->AddDeviceRegions();
    memoryRegionDialog->AddElfRegions();
    m_registersChosen = false;
    // An empty list is not the same as no value: it asks ApplyRegisterSelection for the default
    // registers, where std::nullopt would make it return without doing anything.
    m_selectionToApply = QStringList();
    ApplyRegisterSelection();
}

// Called directly on a project open and again as a slot when register files have been loaded.
// While a tree is being read the request just waits, and a newer one replaces it: if
// OnProjectOpened asks for the default and ConfigureUser then names registers, only the names are
// applied.
void CSnapshotDialog::ApplyRegisterSelection()
{
    if (!m_selectionToApply)
        return;
    // Marks set on a tree that is being replaced would be lost: they are
    // set once the new one is shown, and the open does not wait for it.
    if (CRegistersDataModel* reading = registerDialog->ModelBeingRead()) {
        // Both callers can arrive here while the same model is being read; the unique connection
        // keeps the slot from being attached twice.
        connect(reading, &CRegistersDataModel::RegisterFilesLoaded, this, &CSnapshotDialog::ApplyRegisterSelection,
                Qt::UniqueConnection);
        return;
    }
    // Takes the request and empties it in one step. The connection stays in place, so a later load
    // signal finds nothing waiting and leaves the user's marks alone.
    const QStringList names = *std::exchange(m_selectionToApply, std::nullopt);
    registerDialog->UnselectAll();
    if (names.isEmpty())
        registerDialog->ResetSelection();
    else
        registerDialog->SetSelection(names);
}

// An empty path is refused before the disk is touched. For other paths CanCreateFile tries the
// real location, so the answer holds only for the moment of the call.
bool IsSnapshotPathUsable(const QString& path)
{
    return !path.isEmpty() && CanCreateFile(path);
}

// Only collects: nothing appears until ShowWarnings runs. When the main window has already deleted
// the warnings dialog, the text is dropped.
void CSnapshotDialog::AddLoadWarning(const QString& text)
{
    if (warningsDialog)
        warningsDialog->AddWarning(text);
}

void CSnapshotDialog::ShowLoadWarnings(const QString& path)
{
    ShowWarnings(QStringLiteral("Load Snapshot"), QStringLiteral("Warnings occurred during loading of debug snapshot: \n")
                                                      + (path.isEmpty() ? GetFilePath() : path));
}

// Does nothing when no warning was collected, so callers need not count them first. The list is
// not emptied here; that happens in OnButtonOkClicked.
void CSnapshotDialog::ShowWarnings(const QString& title, const QString& text, bool refused)
{
    if (!warningsDialog || warningsDialog->ui.listBox->count() == 0)
        return;
    // A file refused whole (damaged, no snapshot, a folder or a pipe) is
    // nothing the project file could mend.
    QAbstractButton* edit = warningsDialog->ui.buttonBox->button(QDialogButtonBox::Open);
    if (edit)
        edit->setVisible(!refused);
    warningsDialog->Exec(title, text);
    // The same dialog serves the next warnings, which may well concern the project file, so the
    // button must not stay hidden.
    if (edit)
        edit->setVisible(true);
}
