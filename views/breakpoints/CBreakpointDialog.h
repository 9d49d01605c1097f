#pragma once
// "Breakpoint Properties": edits one code breakpoint's enabled state, the
// implementation it may use, its skip count, task filter, condition and the
// extra actions run at a halt. The caller loads a record, runs the dialog
// and, when it was accepted, applies the record it gives back; the dialog
// itself changes no breakpoint.
#include "ui/CDialog.h"
#include "commands/breakpoints/BreakpointProperties.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QShowEvent;
class QTimer;

class CBreakpointDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* groupBox = nullptr;
        QLabel* labelLocationStatic = nullptr;
        QLabel* labelLocation = nullptr;
        QGroupBox* groupBoxExtraActions = nullptr;
        QFrame* frameMessageBox = nullptr;
        QFrame* frameConsoleText = nullptr;
        QLabel* labelMsgBox = nullptr;
        QLineEdit* lineEditMsgBoxText = nullptr;
        QLabel* labelConsoleMsg = nullptr;
        QLineEdit* lineEditConsoleText = nullptr;
        QLabel* labelScriptCallback = nullptr;
        QLineEdit* lineEditScriptCallback = nullptr;
        QGroupBox* groupBoxExpression = nullptr;
        QRadioButton* radioButtonTriggerWhenTrue = nullptr;
        QRadioButton* radioButtonTriggerWhenChanged = nullptr;
        QComboBox* comboBoxExpression = nullptr;
        QGroupBox* groupBoxState = nullptr;
        QCheckBox* checkBoxEnabled = nullptr;
        QGroupBox* groupBoxType = nullptr;
        QComboBox* comboBoxType = nullptr;
        QGroupBox* groupBoxSkipCount = nullptr;
        QLineEdit* lineEditSkipCount = nullptr;
        QCheckBox* checkBoxReloadSkip = nullptr;
        QGroupBox* groupBoxTaskFilter = nullptr;
        QComboBox* comboBoxTaskFilter = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CBreakpointDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void SetBreakpoint(const BP_PROPERTIES& record);
    BP_PROPERTIES GetBreakpoint() const;

    Ui ui;

public slots:
    void accept() override;
    void OnCheckBoxExtraActionsStateChanged();
    void OnCheckBoxEnabledStateChanged();
    void OnSizeUpdateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void FillTaskFilterList();
    void ShowExtraActions(bool show);

    QTimer* m_sizeTimer = nullptr;
    BP_PROPERTIES m_record;
};
