#pragma once
// The new-project wizard: three pages that ask for the target device, its
// register set and peripheral description, the target and host interfaces
// with the probe, and the program file. Finishing asks the device thread
// about the device and, when it answers, turns the answers into the script
// lines of the new project's generated settings and emits them. Every
// answer is remembered in the application settings and offered again.
// User-interface thread only.
#include "foundation/Types.h"
#include "target/CDeviceEventListener.h"
#include "ui/CDialog.h"

#include <QStringList>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolButton;

class CProjectWizard : public CDialog, public CDeviceEventListener {
    Q_OBJECT
public:
    struct Ui {
        QLabel* labelTitle = nullptr;
        QLabel* labelSubTitle = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
        QPushButton* buttonBack = nullptr;
        QPushButton* buttonNext = nullptr;
        QPushButton* buttonCancel = nullptr;
        // Page 0
        QWidget* pageTargetSettings = nullptr;
        QLabel* labelTargetDevice = nullptr;
        QLineEdit* editBoxTargetDevice = nullptr;
        QToolButton* buttonSelectDevice = nullptr;
        QLabel* labelCpuSvd = nullptr;
        QComboBox* comboBoxCpuSvdFile = nullptr;
        QToolButton* buttonSelectCpuSvdFile = nullptr;
        QLabel* labelTargetPeripherals = nullptr;
        QLineEdit* editBoxTargetPeripherals = nullptr;
        QToolButton* buttonSelectPeripherals = nullptr;
        // Page 1
        QWidget* pageConnectionSettings = nullptr;
        QLabel* labelTargetInterface = nullptr;
        QComboBox* comboBoxTargetInterface = nullptr;
        QLabel* labelTIFSpeed = nullptr;
        QComboBox* comboBoxTIFSpeed = nullptr;
        QLabel* labelHostInterface = nullptr;
        QComboBox* comboBoxHostInterface = nullptr;
        QLabel* labelHostOption = nullptr;
        QLineEdit* editBoxHostOption = nullptr;
        QFrame* frameUSB = nullptr;
        QLabel* labelUSB = nullptr;
        QTableWidget* tableWidgetUSB = nullptr;
        QFrame* frameIP = nullptr;
        QLabel* labelIP = nullptr;
        QTableWidget* tableWidgetIP = nullptr;
        // Page 2
        QWidget* pageProgramFile = nullptr;
        QLabel* labelProgramFile = nullptr;
        QLineEdit* editBoxProgramFile = nullptr;
        QToolButton* buttonSelectProgramFile = nullptr;
    };

    explicit CProjectWizard(QWidget* parent = nullptr);
    // Stores the answers, finished or not.
    ~CProjectWizard() override;

    // The device field's text, without a "(Big Endian)" or other
    // parenthesised tail.
    QString GetDeviceName() const;
    QString GetCpuSvdFile() const;
    QString GetPeripheralFile() const;
    QString GetProgramFile() const;

    // The register-set list: the description files of the folder.
    void FillCpuSvdFileList(const QString& folder);
    // Adds an SVD or XML file under its display name; false for other files.
    bool AddCpuSvdFileItem(const QString& path);
    // Makes current the first item whose file has the path's base name.
    bool SelectCpuSvdFileItem(const QString& path);

    // The generated lines for the device name (empty until finish ran).
    QStringList GetGeneratedLines() const { return m_lines; }

    void OnDeviceGetDeviceInfoDone(const char* name, U32 core) override;
    void OnDeviceGetDeviceInfoFailed(const char* name) override;

    Ui ui;

signals:
    void Finished(QStringList& lines);

public slots:
    void ValidatePageTargetSettings();
    void ValidatePageConnectionSettings();
    void ValidatePageProgramFile();
    void UpdateEmulatorList_IP();
    void UpdateEmulatorList_USB();
    void finish(const char* device, U32 core);
    void OnCurrentPageChanged(int page);
    void OnButtonSelectDevicePressed();
    void OnButtonSelectCpuSvdFilePressed();
    void OnButtonSelectPeripheralsPressed();
    void OnButtonSelectProgramFilePressed();
    void OnComboBoxHostInterfaceItemChanged();
    void OnButtonNextPressed();
    void OnButtonBackPressed();
    void OnButtonFinishPressed();
    void OnButtonCancelPressed();
    void OnUpdateTimerTimeout();
    void OnEditBoxHostOptionTextChanged(const QString& text);
    void OnTableWidgetIPCellChanged(int row, int column);
    void OnTableWidgetUSBCellChanged(int row, int column);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void SetupProbeTables();
    void RestoreAnswers();
    void StoreAnswers();
    void SortCpuSvdFileItems();
    void UpdateEmulatorList(QTableWidget* table, int mask);
    QTableWidget* CurrentProbeTable() const;

    QTimer* m_updateTimer = nullptr;
    QStringList m_lines;
    bool m_finished = false;
};

// The text of the element DisplayName near the start of a register set
// description file (its first 1000 bytes, before the register groups);
// empty when there is none.
QString GetRegisterFileDisplayName(const QString& path);
// The CPU register set description file of a core, as its core support
// plug-in names it, else as the project services know it for the device.
QString GetCpuRegisterFileName(U32 core, const QString& device);
