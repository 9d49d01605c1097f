#pragma once
// "Semihosting Settings": which host file operations the target may perform
// (ask, yes, no), on which traps semihosting is served, where console input
// comes from, and the trap numbers and halt address. OK applies the choices
// as a Project.ConfigSemihosting call; Save also writes it into the project.
#include "foundation/Types.h"
#include "ui/CDialog.h"

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QShowEvent;

class CSemihostSettingsDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QComboBox* comboBoxAllowFileRead = nullptr;
        QComboBox* comboBoxAllowFileWrite = nullptr;
        QComboBox* comboBoxAllowFileRename = nullptr;
        QComboBox* comboBoxAllowFileRemove = nullptr;
        QComboBox* comboBoxModeSVC = nullptr;
        QComboBox* comboBoxModeBKPT = nullptr;
        QComboBox* comboBoxModeBP = nullptr;
        QComboBox* comboBoxInputMode = nullptr;
        QGroupBox* groupBoxAdvanced = nullptr;
        QLineEdit* lineEditThumbSVCNumber = nullptr;
        QLineEdit* lineEditArmSVCNumber = nullptr;
        QLineEdit* lineEditBKPTNumber = nullptr;
        QLineEdit* lineEditBPAddr = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CSemihostSettingsDialog(QWidget* parent);
    ~CSemihostSettingsDialog() override;

    Ui ui;

    void LoadControls();
    void StoreControls();
    // Switches semihosting off on every trap, applies and saves.
    void SelectLastModeChoices();
    // The four Allow choices back to "Ask", applied and saved.
    void ResetAllowChoices();

public slots:
    void OnButtonSaveToProjectClicked();
    void OnButtonCancelClicked();
    void OnButtonOkClicked();
    void OnCheckBoxAdvancedClicked();

protected:
    void showEvent(QShowEvent* event) override;
};

// Stores the controls and runs the settings as Project.ConfigSemihosting;
// the command's result.
I64 ApplySemihostSettingsFromDialog(CSemihostSettingsDialog* dialog);
// True while the dialog runs its own settings call.
bool IsApplyingSemihostDialog();
