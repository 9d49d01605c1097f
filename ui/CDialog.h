#pragma once
// The base of every dialog: its own result code, so that a dialog that ends
// through close() still tells which button ended it, and Escape closing with
// result code 2. Dialogs run through RunModal, which hands them to the answer
// hook instead of showing them while one is installed (tests answer every
// question that way, without a window).
#include "commands/CUserFile.h"

#include <QDialog>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QKeyEvent;

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The dialog's lines of the project's per-user file; none by default.
    virtual void ConfigureUser(CUserFile file);
    virtual QString GetUserConfigStr(CUserFile file);
    // The result code; QDialog::result() while it is unset (-1).
    virtual int GetResult() const;
    void SetResult(int code) { m_resultCode = code; }

    // exec(), or the answer hook when one is installed; then GetResult().
    // On the offscreen platform without a hook the dialog is left
    // unanswered (with a warning) instead of blocking.
    int RunModal();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_resultCode = -1;
};

// Where every modal dialog goes instead of being shown: the hook answers it
// (clicks a button, ticks a box, presses Escape, closes it) and returns. The
// program installs none; tests install one. An empty function removes it.
using DialogAnswerHook = std::function<void(CDialog& dialog)>;
void SetDialogAnswerHook(DialogAnswerHook hook);
bool HasDialogAnswerHook();

// The first QDialogButtonBox among the widget's descendants, or null.
QDialogButtonBox* FindDialogButtonBox(QObject* widget);
