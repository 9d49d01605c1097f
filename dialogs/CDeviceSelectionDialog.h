#pragma once
// The modal "Target Device Settings" dialog: the user picks the target
// device from the probe library's device table, with its byte order and
// core. ChooseDevice builds, runs and deletes it.
#include "foundation/Types.h"
#include "ui/CDialog.h"

#include <QString>

class CDeviceDataModel;
class CDeviceDataProxyModel;
class CDeviceItemDelegate;
class CTableView;
class QComboBox;
class QDialogButtonBox;
class QEvent;
class QFont;
class QFrame;
class QGridLayout;
class QLabel;
class QModelIndex;
class QShowEvent;

// What the user chose; every field -1 or empty when cancelled.
struct DeviceSelection {
    bool accepted = false;
    bool bigEndian = false;
    I32 coreIndex = -1;
    I32 coreId = -1;
    I32 deviceIndex = -1;
    QString deviceName;
};

class CDeviceSelectionDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGridLayout* gridLayout = nullptr;
        QFrame* frameFilter = nullptr;
        QLabel* labelSelectedDeviceText = nullptr;
        QLabel* labelSelectedDevice = nullptr;
        QComboBox* comboBoxEndian = nullptr;
        QComboBox* comboBoxSelectedCore = nullptr;
        QFrame* frameTable = nullptr;
        CTableView* tableView = nullptr;
        QFrame* lineButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    // Shows the dialog and waits for the user. settings is a TargetDevice
    // fragment or empty: a fragment preselects its core, byte order and
    // device and is rewritten on acceptance; an empty one stays empty. The
    // big-endian default applies when there is no fragment; a device name,
    // when given and known, is preselected over the fragment's.
    static DeviceSelection ChooseDevice(QString& settings, bool bigEndianDefault, const QString& deviceName);

    explicit CDeviceSelectionDialog(QWidget* parent = nullptr);

    void LoadSettings(const QString& text);
    QString SaveSettings() const;
    void SelectRow(int deviceIndex);
    // A name no device has changes nothing.
    void SelectDeviceByName(const QString& name);
    void ScrollToDevice(int deviceIndex);
    void CenterOnParent();
    void InitColumnWidths(const QFont& font);
    // The choice of the last accept or reject (GetResult is the dialog's result code).
    DeviceSelection GetSelection() const { return m_result; }

    CDeviceDataModel* GetModel() const { return m_model; }
    CDeviceDataProxyModel* GetProxy() const { return m_proxy; }
    CDeviceItemDelegate* GetDelegate() const { return m_delegate; }

    // The text between the first opening and the first closing tag of the
    // name; empty when either is missing.
    static QString GetTagValue(const QString& text, const QString& name);

    Ui ui;

public slots:
    void accept() override;
    void reject() override;
    void OnButtonAcceptClicked();
    void OnButtonRejectClicked();
    void OnTableSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
    void OnLabelSelectedDeviceClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Init();
    void BuildForm();
    void ConnectSignals();
    static void AppendTagLine(QString& text, const QString& name, const QString& value, bool opening);

    CDeviceDataProxyModel* m_proxy = nullptr;
    CDeviceDataModel* m_model = nullptr;
    CDeviceItemDelegate* m_delegate = nullptr;
    DeviceSelection m_result;
    int m_rowHeight = 0;
};
