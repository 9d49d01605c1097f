#pragma once
// The modal "Target Interface Settings" dialog: interface (JTAG, cJTAG,
// SWD), speed (auto, adaptive or a fixed frequency) and the target's place
// in a JTAG scan chain. It reads and writes the "TargetInterface" element of
// the probe settings text; while a target is connected only the speed can
// change.
#include "ui/CDialog.h"

#include <QString>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QShowEvent;

class CTargetInterfaceDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* groupBoxTargetIF = nullptr;
        QComboBox* comboBoxTargetIF = nullptr;
        QGroupBox* groupBoxMultipleTargets = nullptr;
        QLabel* labelDRPre = nullptr;
        QComboBox* comboBoxDRPre = nullptr;
        QLabel* labelIRPre = nullptr;
        QLineEdit* lineEditIRPre = nullptr;
        QGroupBox* groupBoxSpeed = nullptr;
        QRadioButton* radioButtonSpeedAuto = nullptr;
        QRadioButton* radioButtonSpeedAdaptive = nullptr;
        QRadioButton* radioButtonSpeedManual = nullptr;
        QComboBox* comboBoxSpeed = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CTargetInterfaceDialog(QWidget* parent = nullptr);

    // Set by the caller from the device's connected flag before loading.
    void SetLocked(bool locked) { m_locked = locked; }
    bool IsLocked() const { return m_locked; }
    bool IsAccepted() const { return m_accepted; }

    void LoadSettings(const QString& text);
    // The "TargetInterface" element as text.
    QString SaveSettings() const;
    void UpdateOkButton();
    void FillSpeedCombo();
    // Hz of the speed combo's text: 0 automatic, 0xFFFF adaptive, -1 unreadable.
    int GetSpeed() const;
    // 0 JTAG, 1 SWD, 7 cJTAG; 0 for a text that is no interface constant.
    int GetInterface() const;

    Ui ui;

public slots:
    void OnComboBoxDRPreItemChanged();
    void OnTextBoxIRPreEdited();
    void OnRadioButtonSpeedClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void Init();
    void ConnectSignals();

    bool m_locked = false;
    bool m_accepted = false;
};
