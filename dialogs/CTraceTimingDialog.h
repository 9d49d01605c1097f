#pragma once
// The "Trace Timing" dialog: the sampling delays of the trace port's data
// lines D0-D3, in picoseconds. It belongs to the trace settings dialog,
// which tells it the port width before each run, shows its summary and
// includes its command in its own OK and Save to Project. Its own OK
// applies at once through the console.
#include "ui/CDialog.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QShowEvent;

class CTraceTimingDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QFrame* frameTraceTimingOuter = nullptr;
        QCheckBox* checkBoxOverrideTimings = nullptr;
        QFrame* line = nullptr;
        QFrame* frameTraceTiming = nullptr;
        QCheckBox* checkBoxIdenticalDelays = nullptr;
        QFrame* frameDelays = nullptr;
        QFrame* frameDelay[4] = {};
        QLabel* labelDelay[4] = {};
        QComboBox* comboBoxDelay[4] = {};
        QFrame* frameDialogButtons = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    static constexpr int kDefaultDelay = 2000;

    explicit CTraceTimingDialog(QWidget* parent = nullptr);

    // Data lines in use (1, 2 or 4); decides the rows shown and the summary.
    void SetPortWidth(int width) { m_portWidth = width; }
    int PortWidth() const { return m_portWidth; }
    // Selection modes: 0 always, 1 when changed against the variables, 2
    // when not at the defaults.
    QStringList BuildCommandList(int mode) const;
    QString GetSummaryText() const;

    // "+2.00 ns" with the blank, "+2.00ns" without; 0 has no sign.
    static QString FormatDelayText(int picoseconds, bool blank);
    int GetDelay(int line) const;
    bool IsTimingDefault() const;
    bool HasChanges() const;
    void GetCommands(int mode, QStringList& lines) const;
    void Apply();
    void LoadValues();
    void UpdateControls();

    Ui ui;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnComboBoxDelayValueChanged();
    void OnCheckBoxIdenticalDelaysClicked();
    void OnCheckBoxOverrideTimingsClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

private:
    void BuildForm();
    void FillDelayCombos();

    int m_portWidth = 1;
    bool m_suppressUpdates = true;
};
