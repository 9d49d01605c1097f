#pragma once
// The modal "Traxo Settings" dialog: how the debugger reaches the target,
// the device, the target interface and the host interface, each as a
// summary line with a "..." button that opens its own dialog. It edits a
// copy of the device's probe settings text and never writes it back: OK
// runs the catalogue commands of each group that changed, and
// "  Save to Project  " also writes those command calls into the project.
#include "ui/CDialog.h"

#include <QList>
#include <QString>
#include <QStringList>

class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QShowEvent;
class QToolButton;

// The values of a probe settings text; each from the first element of its
// name anywhere in the text, the default when missing or not a number.
struct ProbeSettingsValues {
    int connectMode = 1;
    int useSerialNo = 0;
    int usbSerialNo = 0;
    int coreIndex = 0;
    int endian = 0;
    int targetInterface = 1;
    int drPre = 0;
    int irPre = 0;
    // Hz; 0xFFFF adaptive, 0 automatic.
    int speed = 0;
    bool multipleTargets = false;
    bool useAdaptive = false;
    bool useMaxSpeed = false;
    QString hostName;
    QString deviceName;
};

class CTraxoSettingsDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* frameTraxoInfo = nullptr;
        QLabel* labelModel = nullptr;
        QLabel* labelSerialNo = nullptr;
        QLabel* labelDLLVersion = nullptr;
        QLabel* labelTargetDevice = nullptr;
        QFrame* frameTargetDevice = nullptr;
        QLineEdit* editBoxTargetDevice = nullptr;
        QToolButton* buttonSelectDevice = nullptr;
        QLabel* labelTargetInterface = nullptr;
        QFrame* frameHostInterface = nullptr;
        QLineEdit* editBoxTargetInterface = nullptr;
        QToolButton* buttonSelectTargetIF = nullptr;
        QLabel* labelHostInterface = nullptr;
        QFrame* frameTargetInterface = nullptr;
        QLineEdit* editBoxHostInterface = nullptr;
        QToolButton* buttonSelectHostIF = nullptr;
        QFrame* line = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CTraxoSettingsDialog(QWidget* parent = nullptr);

    int GetResult() const override;

    static ProbeSettingsValues ParseProbeSettings(const QString& text);
    // Command ids, each with its arguments stored in the command.
    QList<int> GetTargetDeviceSettings();
    QList<int> GetHostInterfaceSettings();
    QList<int> GetTargetInterfaceSettings();
    QString GetDeviceSummary() const;
    QString GetTargetInterfaceSummary() const;
    QString GetHostInterfaceSummary() const;
    void UpdateSummaries();
    // Splices a whole element a sub-dialog returned into the working text;
    // anything that does not replace one element leaves the text intact.
    void ReplaceSettingsElement(const QString& element);
    void Apply();
    QStringList SaveToProject();

    QString WorkingSettings() const { return m_working; }
    bool IsLocked() const { return m_locked; }

    // The core id of the last accepted device selection; outlives the dialog.
    static int RememberedCoreId();

    Ui ui;

public slots:
    void OnButtonSelectDeviceClicked();
    void OnButtonSelectHostInterfaceClicked();
    void OnButtonSelectTargetInterfaceClicked();
    virtual void OnButtonOkClicked();
    virtual void OnButtonCancelClicked();
    void OnButtonSaveToProjectClicked();

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();

    int m_resultCode = 0;
    bool m_locked = false;
    QString m_working;
    QString m_shown;
};
