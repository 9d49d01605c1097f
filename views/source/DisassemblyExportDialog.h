#pragma once
// The disassembly export dialog: the interactive form of an export and the
// holder of its parameters; the two writers read them from its controls, so
// an export without user interaction runs on a dialog that is never shown.
#include "foundation/CAddrRange.h"
#include "ui/CDialog.h"
#include "views/source/DisassemblyExport.h"

class CTimer;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

class CDisassemblyExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CDisassemblyExportDialog(QWidget* parent = nullptr);
    ~CDisassemblyExportDialog() override;

    DasmExportParams GetExportParams() const;
    void SetExportParams(const DasmExportParams& params);
    // The address ranges (start, size) of the current parameters, by start.
    QList<CAddrRange> GetExportRanges() const;

    DasmExportResult WriteCsvFile();
    DasmExportResult WriteAssemblyFile();

    // The default output path (remembered directory or home, the fixed
    // prefix, the date as YYMMDD, the format's extension).
    QString DefaultOutputPath() const;
    bool IsInputValid() const;

    // ---- Form
    QGroupBox* groupBox_2 = nullptr;
    QRadioButton* radioButtonCSV = nullptr;
    QRadioButton* radioButtonText = nullptr;
    QGroupBox* groupBoxEntity = nullptr;
    QRadioButton* radioButtonAllFunctions = nullptr;
    QRadioButton* radioButtonFunction = nullptr;
    QRadioButton* radioButtonAddrRange = nullptr;
    QGroupBox* groupBoxSetting = nullptr;
    QFrame* frameComboBox = nullptr;
    QComboBox* comboBoxFunction = nullptr;
    QFrame* frameEditBoxes = nullptr;
    QLineEdit* editBoxStartAddr = nullptr;
    QLabel* label = nullptr;
    QLineEdit* editBoxEndAddr = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QCheckBox* checkBoxFilterNOPs = nullptr;
    QGroupBox* groupBox = nullptr;
    QFrame* frameFile = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnExportEntityChanged();
    void OnButtonSelectFileClicked();
    void OnRadioButtonFormatChanged();
    void OnValidateTimerTimeout();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildForm();
    void FillFunctionList();
    void LoadSettings();
    void SaveSettings();
    void Validate();
    void AdjustHeight();

    CTimer* m_validateTimer = nullptr;
    QString m_directory;
};
