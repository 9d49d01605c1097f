#pragma once
// The modal "Host Interface Settings" dialog: how the debugger reaches the
// probe, over USB (optionally the probe with a given serial number) or over
// TCP/IP (a probe's address, or a GDB server's host:port). It lists what the
// probe library finds and the configured GDB servers, refreshed every 5 s,
// and reads and writes the "HostInterface" element of the probe settings.
#include "ui/CDialog.h"

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QShowEvent;
class QTableWidget;
class QTimer;

class CHostInterfaceDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QRadioButton* radioButtonUSB = nullptr;
        QLabel* labelSerialNo = nullptr;
        QLineEdit* lineEditSerialNo = nullptr;
        QRadioButton* radioButtonIP = nullptr;
        QLabel* labelHostName = nullptr;
        QLineEdit* lineEditHostName = nullptr;
        QGroupBox* groupBoxUSB = nullptr;
        QTableWidget* tableWidgetUSB = nullptr;
        QGroupBox* groupBoxIP = nullptr;
        QTableWidget* tableWidgetIP = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CHostInterfaceDialog(QWidget* parent = nullptr);

    bool IsAccepted() const { return m_accepted; }
    void LoadSettings(const QString& text);
    // The "HostInterface" element as text.
    QString SaveSettings() const;
    bool IsInputValid() const;
    void UpdateOkButton();
    void UpdateUSBProbeList();
    void UpdateIPProbeList();
    QTimer* RefreshTimer() const { return m_timer; }

    Ui ui;

public slots:
    void OnTextBoxSerialNoEdited();
    void OnTextBoxHostNameEdited();
    void OnCheckboxUseSerialNoClicked();
    void OnRadioButtonHostIFClicked();
    void OnTableWidgetIPCellSelected(int row, int column);
    void OnTableWidgetUSBCellSelected(int row, int column);
    void OnEditBoxHostOptionTextChanged(const QString& text);
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();
    void OnUpdateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void Init();
    void ConnectSignals();
    void UpdateProbeList(int mask, QTableWidget* table);

    QTimer* m_timer = nullptr;
    bool m_accepted = false;
};
