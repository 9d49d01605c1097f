#pragma once
// The "System Variables" dialog: the system variables that belong to the
// project, edited in a CSysVarsEditor; "  Save to Project  " writes those
// that differ from their defaults into the project script.
#include "ui/CDialog.h"

class CSysVarsEditor;
class QAbstractButton;

class CSysVarsDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        CSysVarsEditor* editor = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CSysVarsDialog(QWidget* parent = nullptr);

    Ui ui;

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
