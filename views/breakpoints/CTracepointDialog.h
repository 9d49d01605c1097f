#pragma once
// "Set Tracepoint": asks for the operation (start or stop the trace) and
// the location of one tracepoint. Only the Ok button accepts it.
#include "target/BreakpointRecords.h"
#include "ui/CDialog.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CTracepointDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QGroupBox* groupBox = nullptr;
        QRadioButton* radioButtonStart = nullptr;
        QRadioButton* radioButtonStop = nullptr;
        QGroupBox* groupBox_2 = nullptr;
        QLabel* label = nullptr;
        QLabel* label_2 = nullptr;
        QLineEdit* lineEditLocation = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CTracepointDialog(QWidget* parent = nullptr);

    TP GetTracepoint() const;

    Ui ui;

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
