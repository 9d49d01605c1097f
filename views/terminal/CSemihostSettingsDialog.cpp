/*
 * Edits the semihosting settings through three groups of controls: permissions, modes and numbers.
 * Tables pair each control with its setting key, and LoadControls and StoreControls walk them in
 * opposite directions. Accepted choices are first stored in the settings, then sent as one text
 * with the configuration command, and written to the project only on request. Showing the dialog
 * reloads the controls, so edits that were cancelled do not reappear.
 */
#include "views/terminal/CSemihostSettingsDialog.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "ui/AppFonts.h"
#include "ui/WidgetHelpers.h"
#include "target/semihost/SemihostSettings.h"
#include "views/terminal/TerminalSemihostServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Set while the dialog applies its own choices: its Allow values are the
// user's and take effect at once.
bool g_applyingFromDialog = false;

// Adds a labelled combo box to a grid row. The order of items is significant, because loading and
// storing work with the item index. Label and box are created without a parent; adding them to the
// grid gives them to the widget that owns the layout.
QComboBox* AddChoiceRow(QGridLayout* grid, int row, const char* labelName, const char* labelText,
                        const char* boxName, const QStringList& items)
{
    auto* label = new QLabel(QString::fromLatin1(labelText));
    label->setObjectName(QString::fromLatin1(labelName));
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(boxName));
    box->addItems(items);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

// The counterpart of AddChoiceRow for free text; ownership passes to the grid's widget in the same
// way.
QLineEdit* AddEditRow(QGridLayout* grid, int row, const char* labelName, const char* labelText, const char* editName)
{
    auto* label = new QLabel(QString::fromLatin1(labelText));
    label->setObjectName(QString::fromLatin1(labelName));
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(editName));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// Ties a combo box to its setting key. The pointer to member lets one constant table serve any
// dialog instance.
struct AllowBox {
    QComboBox* CSemihostSettingsDialog::Ui::*box;
    const char* key;
};
// Boxes with the items Ask, Yes, No. Ask is stored as an absent setting, Yes as 1 and No as 0, so
// the item index is not the stored value.
constexpr AllowBox kAllowBoxes[] = {
    {&CSemihostSettingsDialog::Ui::comboBoxAllowFileRead, "AllowOpenRead"},
    {&CSemihostSettingsDialog::Ui::comboBoxAllowFileWrite, "AllowOpenWrite"},
    {&CSemihostSettingsDialog::Ui::comboBoxAllowFileRename, "AllowRename"},
    {&CSemihostSettingsDialog::Ui::comboBoxAllowFileRemove, "AllowRemove"},
};
// Here the item index is the stored value, with index 0 stored as an absent setting. Reordering
// the items in the constructor would therefore change the meaning of existing settings.
constexpr AllowBox kModeBoxes[] = {
    {&CSemihostSettingsDialog::Ui::comboBoxModeSVC, "ModeSVC"},
    {&CSemihostSettingsDialog::Ui::comboBoxModeBKPT, "ModeBKPT"},
    {&CSemihostSettingsDialog::Ui::comboBoxModeBP, "ModeBP"},
    {&CSemihostSettingsDialog::Ui::comboBoxInputMode, "InputViaTerminal"},
};
// Ties a line edit to its setting key; an empty edit stands for an absent setting.
struct NumberEdit {
    QLineEdit* CSemihostSettingsDialog::Ui::*edit;
    const char* key;
};
constexpr NumberEdit kNumberEdits[] = {
    {&CSemihostSettingsDialog::Ui::lineEditThumbSVCNumber, "SVCNumberThumb"},
    {&CSemihostSettingsDialog::Ui::lineEditArmSVCNumber, "SVCNumberARM"},
    {&CSemihostSettingsDialog::Ui::lineEditBKPTNumber, "BKPTNumber"},
    {&CSemihostSettingsDialog::Ui::lineEditBPAddr, "BPAddress"},
};

} // namespace

// Builds the controls, loads them and only then connects the signals, so the slots do not run
// during construction except where LoadControls calls one itself.
CSemihostSettingsDialog::CSemihostSettingsDialog(QWidget* parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("SemihostSettingsDialog"));
    setWindowTitle(QStringLiteral("Semihosting Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/application-terminal.png")));
    resize(366, 476);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    // Shared by the four permission boxes. LoadControls and StoreControls rely on this order: 0 is
    // Ask, 1 is Yes, 2 is No.
    const QStringList askYesNo = {QStringLiteral("Ask"), QStringLiteral("Yes"), QStringLiteral("No")};
    auto* ops = new QGroupBox(QStringLiteral("Semihosting Operations"), this);
    ops->setObjectName(QStringLiteral("groupBoxSemiOps"));
    auto* opsGrid = new QGridLayout(ops);
    opsGrid->setObjectName(QStringLiteral("gridLayout_3"));
    ui.comboBoxAllowFileRead =
        AddChoiceRow(opsGrid, 0, "labelAllowFileRead", "Allow File Read: ", "comboBoxAllowFileRead", askYesNo);
    ui.comboBoxAllowFileWrite =
        AddChoiceRow(opsGrid, 1, "labelAllowFileWrite", "Allow File Write: ", "comboBoxAllowFileWrite", askYesNo);
    ui.comboBoxAllowFileRename =
        AddChoiceRow(opsGrid, 2, "labelAllowFileRename", "Allow File Rename: ", "comboBoxAllowFileRename", askYesNo);
    ui.comboBoxAllowFileRemove =
        AddChoiceRow(opsGrid, 3, "labelAllowFileRemove", "Allow File Remove: ", "comboBoxAllowFileRemove", askYesNo);
    layout->addWidget(ops);

    auto* config = new QGroupBox(QStringLiteral("Semihosting Configuration"), this);
    config->setObjectName(QStringLiteral("groupBoxSemiConfig"));
    auto* configGrid = new QGridLayout(config);
    configGrid->setObjectName(QStringLiteral("gridLayout_4"));
    ui.comboBoxModeSVC = AddChoiceRow(configGrid, 0, "labelModeSVC", "Semihosting on SVC: ", "comboBoxModeSVC",
                                      {QStringLiteral("Yes, ask on non-semihosting SVC"), QStringLiteral("Yes"),
                                       QStringLiteral("No")});
    ui.comboBoxModeBKPT = AddChoiceRow(configGrid, 1, "labelModeBKPT", "Semihosting on BKPT: ", "comboBoxModeBKPT",
                                       {QStringLiteral("Yes"), QStringLiteral("No and continue"),
                                        QStringLiteral("No and halt")});
    ui.comboBoxModeBP = AddChoiceRow(configGrid, 2, "labelModeBP", "Semihosting on Breakpoint: ", "comboBoxModeBP",
                                     {QStringLiteral("Yes"), QStringLiteral("No")});
    ui.comboBoxInputMode = AddChoiceRow(configGrid, 3, "labelInputMode", "User Input:", "comboBoxInputMode",
                                        {QStringLiteral("User input via popup dialog"),
                                         QStringLiteral("User input via terminal window")});
    layout->addWidget(config);

    ui.groupBoxAdvanced = new QGroupBox(QStringLiteral("Advanced Configuration"), this);
    ui.groupBoxAdvanced->setObjectName(QStringLiteral("groupBoxAdvanced"));
    // The check mark in the title serves as the switch that opens and collapses the group.
    ui.groupBoxAdvanced->setCheckable(true);
    auto* advancedGrid = new QGridLayout(ui.groupBoxAdvanced);
    advancedGrid->setObjectName(QStringLiteral("gridLayout"));
    auto* frame = new QFrame(ui.groupBoxAdvanced);
    frame->setObjectName(QStringLiteral("frameAdvanced"));
    auto* frameGrid = new QGridLayout(frame);
    frameGrid->setObjectName(QStringLiteral("gridLayout_2"));
    frameGrid->setContentsMargins(0, 0, 0, 0);
    ui.lineEditThumbSVCNumber = AddEditRow(frameGrid, 0, "labelSVC", "Thumb SVC Number:", "lineEditThumbSVCNumber");
    ui.lineEditArmSVCNumber = AddEditRow(frameGrid, 1, "labelSVCNumber", "ARM SVC Number:", "lineEditArmSVCNumber");
    ui.lineEditBKPTNumber = AddEditRow(frameGrid, 2, "labelBKPTNumber", "BKPT Number:", "lineEditBKPTNumber");
    ui.lineEditBPAddr = AddEditRow(frameGrid, 3, "labelBPAddress", "BP Address:", "lineEditBPAddr");
    advancedGrid->addWidget(frame, 0, 0);
    layout->addWidget(ui.groupBoxAdvanced);
    layout->addSpacing(6);
    layout->addStretch(1);

    ui.buttonBox = new QDialogButtonBox(this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* save = ui.buttonBox->addButton(QDialogButtonBox::Save);
    save->setText(QStringLiteral("  Save to Project  "));
    save->setToolTip(QStringLiteral("Save configuration to project file"));
    QPushButton* ok = ui.buttonBox->addButton(QDialogButtonBox::Ok);
    ok->setToolTip(QStringLiteral("Accept configuration and close dialog"));
    // Makes Enter accept the dialog instead of saving to the project.
    ok->setDefault(true);
    QPushButton* cancel = ui.buttonBox->addButton(QDialogButtonBox::Cancel);
    cancel->setToolTip(QStringLiteral("Reject configuration"));
    layout->addWidget(ui.buttonBox);
    InitDialogStyle(this);

    // setTabOrder needs both widgets in the same window, so the chain is set up after the controls
    // have been placed in their groups.
    setTabOrder(ui.buttonBox, ui.comboBoxAllowFileRead);
    setTabOrder(ui.comboBoxAllowFileRead, ui.comboBoxAllowFileWrite);
    setTabOrder(ui.comboBoxAllowFileWrite, ui.comboBoxAllowFileRename);
    setTabOrder(ui.comboBoxAllowFileRename, ui.comboBoxAllowFileRemove);
    setTabOrder(ui.comboBoxAllowFileRemove, ui.comboBoxModeSVC);
    setTabOrder(ui.comboBoxModeSVC, ui.comboBoxModeBKPT);
    setTabOrder(ui.comboBoxModeBKPT, ui.comboBoxModeBP);
    setTabOrder(ui.comboBoxModeBP, ui.groupBoxAdvanced);
    setTabOrder(ui.groupBoxAdvanced, ui.lineEditThumbSVCNumber);
    setTabOrder(ui.lineEditThumbSVCNumber, ui.lineEditArmSVCNumber);
    setTabOrder(ui.lineEditArmSVCNumber, ui.lineEditBKPTNumber);
    setTabOrder(ui.lineEditBKPTNumber, ui.lineEditBPAddr);

    LoadControls();
    connect(ok, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonCancelClicked);
    connect(save, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonSaveToProjectClicked);
    connect(ui.groupBoxAdvanced, &QGroupBox::toggled, this, &CSemihostSettingsDialog::OnCheckBoxAdvancedClicked);
}

CSemihostSettingsDialog::~CSemihostSettingsDialog() = default;

// Fills the controls from the current settings and discards whatever was entered before. It also
// opens or collapses the advanced group to match.
void CSemihostSettingsDialog::LoadControls()
{
    for (const NumberEdit& e : kNumberEdits)
        (ui.*e.edit)->clear();
    for (const AllowBox& b : kAllowBoxes) {
        // An absent setting shows Ask, the value 1 shows Yes, and any other present value shows
        // No.
        const bool absent = SemihostSettingIndex(b.key) < 0;
        (ui.*b.box)->setCurrentIndex(absent ? 0 : GetSemihostSettingValue(b.key) == 1 ? 1 : 2);
    }
    for (const AllowBox& b : kModeBoxes) {
        const bool absent = SemihostSettingIndex(b.key) < 0;
        // A value without a matching item falls back to item 0, and the check comes before the
        // cast to int. ModeBP has two items, so a stored 2 shows "Yes".
        const U64 value = GetSemihostSettingValue(b.key);
        (ui.*b.box)->setCurrentIndex(absent || value >= U64((ui.*b.box)->count()) ? 0 : int(value));
    }
    // One number that is set is enough to open the advanced group, so that it is not hidden from
    // the user.
    bool any = false;
    for (const NumberEdit& e : kNumberEdits) {
        (ui.*e.edit)->setText(GetSemihostSettingText(e.key));
        any = any || !(ui.*e.edit)->text().isEmpty();
    }
    // Signals are blocked so that setChecked does not run the slot; the direct call below runs it
    // exactly once, even if the check mark did not change.
    const bool blocked = ui.groupBoxAdvanced->blockSignals(true);
    ui.groupBoxAdvanced->setChecked(any);
    ui.groupBoxAdvanced->blockSignals(blocked);
    OnCheckBoxAdvancedClicked();
}

// Writes the controls back into the settings, the inverse of LoadControls. It does not run the
// configuration command; ApplySemihostSettingsFromDialog does that afterwards.
void CSemihostSettingsDialog::StoreControls()
{
    for (const AllowBox& b : kAllowBoxes) {
        const int index = (ui.*b.box)->currentIndex();
        // Ask, or no selection at all (-1), removes the setting instead of storing a value for it.
        if (index <= 0)
            RemoveSemihostSetting(b.key);
        else
            SetSemihostSettingValue(b.key, index == 1 ? 1 : 0);
    }
    for (const AllowBox& b : kModeBoxes) {
        const int index = (ui.*b.box)->currentIndex();
        // The first item is the default and leaves no entry. "No and halt" for BKPT has index 2
        // and is stored as 2.
        if (index <= 0)
            RemoveSemihostSetting(b.key);
        else
            SetSemihostSettingValue(b.key, U64(index));
    }
    for (const NumberEdit& e : kNumberEdits) {
        // Blanks alone count as empty and remove the setting. The check mark of the advanced group
        // is not consulted, so collapsing the group does not drop its numbers.
        const QString text = (ui.*e.edit)->text().trimmed();
        if (text.isEmpty())
            RemoveSemihostSetting(e.key);
        else
            SetSemihostSettingValue(e.key, text.toULongLong(nullptr, 0));
    }
}

// Stores the controls first, because the command text is built from the settings and not from the
// controls. The flag is up only while the command is echoed and executed, and the command's result
// is handed to the caller.
I64 ApplySemihostSettingsFromDialog(CSemihostSettingsDialog* dialog)
{
    dialog->StoreControls();
    g_applyingFromDialog = true;
    const QString text = SemihostSettingsText();
    FormatCommandEcho(CommandId::ConfigSemihosting, text);
    const I64 result = ExecuteCommand(CommandId::ConfigSemihosting, text);
    g_applyingFromDialog = false;
    return result;
}

// Lets the code that carries out the command tell the dialog's own choices from settings that come
// from elsewhere.
bool IsApplyingSemihostDialog()
{
    return g_applyingFromDialog;
}

// Relies on the last item of these three boxes being their "No" choice; for BKPT that is "No and
// halt". The other controls are applied with the values they hold, and the result is saved to the
// project without closing the dialog.
void CSemihostSettingsDialog::SelectLastModeChoices()
{
    ui.comboBoxModeBKPT->setCurrentIndex(ui.comboBoxModeBKPT->count() - 1);
    ui.comboBoxModeBP->setCurrentIndex(ui.comboBoxModeBP->count() - 1);
    ui.comboBoxModeSVC->setCurrentIndex(ui.comboBoxModeSVC->count() - 1);
    ApplySemihostSettingsFromDialog(this);
    SaveSemihostSettingsToProject();
}

// Reloads first so that pending edits in the other controls are not applied along with the reset.
// Index 0 is Ask, so storing removes the four permission settings before the project is saved.
void CSemihostSettingsDialog::ResetAllowChoices()
{
    LoadControls();
    for (const AllowBox& b : kAllowBoxes)
        (ui.*b.box)->setCurrentIndex(0);
    ApplySemihostSettingsFromDialog(this);
    SaveSemihostSettingsToProject();
}

// Applies the choices without writing them to the project; only the save button does that.
void CSemihostSettingsDialog::OnButtonOkClicked()
{
    ApplySemihostSettingsFromDialog(this);
    accept();
}

void CSemihostSettingsDialog::OnButtonSaveToProjectClicked()
{
    // Must precede the save, since this call moves the choices from the controls into the
    // settings.
    ApplySemihostSettingsFromDialog(this);
    SaveSemihostSettingsToProject();
    accept();
}

// The controls are not stored, so the settings stay as they were.
void CSemihostSettingsDialog::OnButtonCancelClicked()
{
    reject();
}

// Opens or collapses the advanced group and fits the height of the dialog to it; the width is
// kept.
void CSemihostSettingsDialog::OnCheckBoxAdvancedClicked()
{
    if (ui.groupBoxAdvanced->isChecked()) {
        ui.groupBoxAdvanced->setFlat(false);
        // This is Qt's largest widget size and lifts the limit that the collapsed state sets.
        ui.groupBoxAdvanced->setMaximumHeight(16777215);
    } else {
        ui.groupBoxAdvanced->setFlat(true);
        // Leaves room for one text line, so the title with its check mark stays usable.
        ui.groupBoxAdvanced->setMaximumHeight(GetLineHeight(0));
    }
    // Lets pending layout events run so that minimumSizeHint reflects the new group height. User
    // input is held back so that a click cannot re-enter the dialog in between.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    resize(width(), minimumSizeHint().height());
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void CSemihostSettingsDialog::showEvent(QShowEvent* event)
{
    // Comes before centring because loading can change the height of the dialog.
    LoadControls();
    CDialog::showEvent(event);
    CenterWidgetOnParent(this);
}
