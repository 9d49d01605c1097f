#pragma once
// A small modal list of warnings, one line each with an exclamation icon,
// under a caption, with buttons that say how to go on: the project file
// warnings (edit the file, ignore and stop showing them, ignore, cancel),
// a failed download, the warnings of loading a snapshot. The caller builds
// it, sets its buttons, adds the warnings, runs Exec once and deletes it.
#include "ui/CDialog.h"

class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QListWidget;

class CWarningsDialog : public CDialog {
    Q_OBJECT
public:
    struct Ui {
        QFrame* frame_2 = nullptr;
        QLabel* labelAbove = nullptr;
        QListWidget* listBox = nullptr;
        QFrame* line_2 = nullptr;
        QFrame* frame = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    explicit CWarningsDialog(QWidget* parent = nullptr);

    // The own texts of Open and Retry, each when the box has that button;
    // run again after changing the button set.
    void SetupButtons();
    // A line that is enabled but cannot be selected.
    void AddWarning(const QString& text);
    // The title loses every "..." and then every "&". 1 accepted, 0
    // rejected, 2 closed with Escape.
    int Exec(const QString& title, const QString& caption);
    // Centred on the active window (or the mouse cursor), raised by the
    // title bar's height.
    void PlaceNearActiveWindow();

    Ui ui;

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
