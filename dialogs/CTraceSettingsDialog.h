#pragma once
// The "Trace Settings" dialog: trace source, port width, CPU clock, maximum
// instruction count, time stamps, data-line timing and the SWO clocks. It
// keeps no copy of a setting: OK turns what the user changed into catalogue
// commands and runs them through the console, as if typed; Save to Project
// writes the settings that differ from their defaults into the project.
#include "target/CDeviceEventListener.h"
#include "ui/CDialog.h"

#include <QList>
#include <QStringList>

class CSpinBox;
class CTraceTimingDialog;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class QStackedWidget;
class QToolButton;

class CTraceSettingsDialog : public CDialog, public CDeviceEventListener {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* groupBoxTraceSource = nullptr;
        QComboBox* comboBoxTraceSource = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        QWidget* pageNone = nullptr;
        QWidget* pageTracePort = nullptr;
        QWidget* pageSWO = nullptr;
        QWidget* pageBuffer = nullptr;
        QGroupBox* groupBoxInstrumentation = nullptr;
        QCheckBox* checkBoxTimestamps = nullptr;
        QGroupBox* groupBoxCoreClock = nullptr;
        QLineEdit* editBoxCpuClock = nullptr;
        QLabel* labelCpuClockInputExample = nullptr;
        QGroupBox* groupBoxTracePortWidth = nullptr;
        QComboBox* comboBoxTracePortWidth = nullptr;
        QGroupBox* groupBoxMaxInstCnt = nullptr;
        QLineEdit* editBoxMaxInstCnt = nullptr;
        QLabel* labelExamples = nullptr;
        // What the probe keeps at most, when the device says.
        QLabel* labelProbeLimit = nullptr;
        QGroupBox* groupBoxTraceTiming = nullptr;
        QFrame* frameTraceTimingInner = nullptr;
        QLineEdit* editBoxTraceTiming = nullptr;
        QToolButton* buttonTraceTiming = nullptr;
        QGroupBox* groupBoxTraceFile = nullptr;
        QFrame* frameTraceFileInner = nullptr;
        QLineEdit* editBoxTraceFile = nullptr;
        QToolButton* buttonTraceFile = nullptr;
        QGroupBox* groupBoxInstrumentationSWO = nullptr;
        QCheckBox* checkBoxTimestampsSWO = nullptr;
        QGroupBox* groupBoxSWOCoreClock = nullptr;
        QFrame* frameCPUClockInner = nullptr;
        QCheckBox* checkBoxAutoSelectCpuClock = nullptr;
        CSpinBox* spinBoxCpuClockSWO = nullptr;
        QLabel* labelCPUClockHz = nullptr;
        QGroupBox* groupBoxSWOFreq = nullptr;
        QFrame* frameSWOClockInner = nullptr;
        QCheckBox* checkBoxAutoSelectSWOClock = nullptr;
        QComboBox* comboBoxSWOClock = nullptr;
        QLabel* labelSWOClockHz = nullptr;
        QGroupBox* groupBoxCoreClockBuffer = nullptr;
        QLineEdit* editBoxCpuClockTraceBuffer = nullptr;
        QLabel* labelCpuClockInputExampleBuffer = nullptr;
        QFrame* frameDialogButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CTraceSettingsDialog(QWidget* parent = nullptr);

    // Selection modes: 0 every setting, 1 those that differ from the current
    // values (OK), 2 those that differ from the defaults (Save to Project).
    QStringList GetCommands(int mode) const;
    bool IsSettingChanged(int index, U64 value, int mode) const;
    int AddSysVarCommand(int mode, int index, U64 value, QString& line) const;
    // The count the instruction-count box spells; ok false when it is no
    // number (OK and Save to Project then refuse to close).
    U64 GetMaxInstCount(bool* ok = nullptr) const;
    // The instructions the probe's trace keeps at most (0: not known); the
    // connected device's when the dialog is shown. A larger count is cut to
    // it, and the dialog says so.
    void SetProbeTraceCapacity(U64 count);
    U64 ProbeTraceCapacity() const { return m_probeCapacity; }
    int GetSWOCpuSpeed() const;
    int GetSWOSpeed() const;
    void Apply();
    CTraceTimingDialog* TimingDialog() const { return m_timing; }

    void OnDeviceGetSWOSpeedsDone(U32 cpuHz, U32 count, U32* speeds) override;
    void OnDeviceMeasureCoreSpeedDone(I64 hz) override;

    Ui ui;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnComboBoxTraceSourceIndexChanged();
    void OnComboBoxTracePortWidthIndexChanged();
    void OnSpinBoxCPUClockValueChanged();
    void OnEditBoxCPUClockTextChanged();
    void OnActionAutoSelectCpuSpeedTriggered();
    void OnActionAutoSelectSWOSpeedTriggered();
    void OnButtonTraceTimingClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnButtonSaveToProjectClicked();

private:
    void BuildForm();
    void ConnectSignals();
    void FillTracePortWidthCombo();
    void LoadValues();
    void SelectSourcePage();
    void ShowValues();
    void RequestSWOSpeeds(U32 cpuHz);
    void ShowSWOSpeed(U64 speed);
    void FillSWOSpeedCombo(const QList<U32>& speeds);
    void UpdateControls();
    void RequestCoreClockMeasurement();
    int SelectedPortWidth() const;
    bool IsSwoSelected() const;
    // Refuses an instruction count that does not read, with a message.
    bool CheckValues();

    CTraceTimingDialog* m_timing = nullptr;
    U64 m_probeCapacity = 0;
};
