#pragma once
// Sets or edits one data breakpoint: its data location (an expression, or
// an address with an address mask), the access condition (type and size)
// and an optional value condition. It remembers its inputs across uses, in
// the application settings, whether it was accepted or not.
#include "target/BreakpointRecords.h"
#include "ui/CDialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QShowEvent;

class CWatchpointDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* groupBoxDataLocation = nullptr;
        QRadioButton* radioButtonExpression = nullptr;
        QRadioButton* radioButtonManual = nullptr;
        QButtonGroup* buttonGroup = nullptr;
        QFrame* frameExpression = nullptr;
        QLabel* labelExpression = nullptr;
        QComboBox* comboBoxExpression = nullptr;
        QFrame* frameAddress = nullptr;
        QLabel* labelAddress = nullptr;
        QLineEdit* editBoxAddress = nullptr;
        QLabel* labelAddrMask = nullptr;
        QComboBox* comboBoxAddrMask = nullptr;
        QGroupBox* groupBoxAccessCondition = nullptr;
        QComboBox* comboBoxAccessType = nullptr;
        QFrame* frameAccessSize = nullptr;
        QLabel* labelAccessSize = nullptr;
        QComboBox* comboBoxAccessSize = nullptr;
        QGroupBox* groupBoxValueCondition = nullptr;
        QCheckBox* checkBoxIgnoreValue = nullptr;
        QFrame* frameValue = nullptr;
        QLabel* labelValue = nullptr;
        QLineEdit* editBoxValue = nullptr;
        QLabel* labelValueMask = nullptr;
        QComboBox* comboBoxValueMask = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CWatchpointDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CWatchpointDialog() override;

    // 0 set, 1 edit (the location cannot change).
    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    void SetWatchpoint(const WP& record);
    // The invalid record when the inputs describe no data breakpoint.
    WP GetWatchpoint() const;

    Ui ui;

public slots:
    void OnRadioGroupSelectionChanged();
    void OnCheckboxIgnoreValueClicked();
    void OnComboBoxExpressionTextChanged();
    void OnInputFieldTextChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void RestoreSettings();
    void SaveSettings() const;
    void UpdateControls();

    int m_mode = 0;
};
