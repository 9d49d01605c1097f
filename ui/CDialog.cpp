#include "ui/CDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

DialogAnswerHook& AnswerHook()
{
    static DialogAnswerHook hook;
    return hook;
}

} // namespace

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

void CDialog::ConfigureUser(CUserFile) {}

QString CDialog::GetUserConfigStr(CUserFile)
{
    return {};
}

int CDialog::GetResult() const
{
    return m_resultCode == -1 ? result() : m_resultCode;
}

int CDialog::RunModal()
{
    if (const DialogAnswerHook& hook = AnswerHook()) {
        hook(*this);
    } else if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // No one can answer a dialog nobody sees: return unanswered rather
        // than wait for ever.
        qWarning("Unanswered dialog \"%s\": no answer hook on a screen without a user",
                 qPrintable(windowTitle().trimmed()));
    } else {
        exec();
    }
    return GetResult();
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        m_resultCode = 2;
        return;
    }
    // An event a child already handled (Return in a line edit) must not
    // press the default button as well.
    if (!event->isAccepted())
        QDialog::keyPressEvent(event);
}

void SetDialogAnswerHook(DialogAnswerHook hook)
{
    AnswerHook() = std::move(hook);
}

bool HasDialogAnswerHook()
{
    return bool(AnswerHook());
}

QDialogButtonBox* FindDialogButtonBox(QObject* widget)
{
    return widget ? widget->findChild<QDialogButtonBox*>() : nullptr;
}
