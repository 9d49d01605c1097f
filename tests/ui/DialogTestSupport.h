#pragma once
// Answers the message boxes a test causes, through the dialog answer hook,
// and records what each one asked. No box is ever shown.
#include "ui/CMessageBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace ui_test {

struct AskedBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QString icon;
    QDialogButtonBox::StandardButtons buttons;
    QStringList buttonTexts; // in the box's order
    bool centred = false;
    bool checkBoxShown = false;
    QString checkBoxText;
};

struct Reply {
    enum Kind { Click, Escape, TitleBarClose, Nothing } kind = Click;
    QDialogButtonBox::StandardButton button = QDialogButtonBox::NoButton;
    bool doNotShowAgain = false;
};

inline Reply Click(QDialogButtonBox::StandardButton button, bool doNotShowAgain = false)
{
    return {Reply::Click, button, doNotShowAgain};
}

// Presses Escape in a dialog that is not shown.
inline void PressEscape(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(Reply reply = {})
        : m_reply(reply)
    {
        SetDialogAnswerHook([this](CDialog& dialog) { Answer(dialog); });
    }
    ~MessageBoxAnswerer() { SetDialogAnswerHook({}); }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    void Set(Reply reply) { m_reply = reply; }
    // When set, chooses the reply for each box from what it asks.
    std::function<Reply(const AskedBox&)> decide;
    QList<AskedBox> asked;

private:
    void Answer(CDialog& dialog)
    {
        auto* box = qobject_cast<CMessageBox*>(&dialog);
        if (!box)
            return;
        AskedBox a;
        a.title = box->windowTitle();
        a.text = box->ui.labelMessage->text();
        a.format = box->ui.labelMessage->textFormat();
        a.icon = box->GetIconName();
        a.buttons = box->ui.buttonBox->standardButtons();
        for (QAbstractButton* b : box->ui.buttonBox->buttons())
            a.buttonTexts.append(b->text());
        a.centred = box->ui.buttonBox->centerButtons();
        a.checkBoxShown = !box->ui.checkBoxDoNotShowAgain->isHidden();
        a.checkBoxText = box->ui.checkBoxDoNotShowAgain->text();
        asked.append(a);
        if (decide)
            m_reply = decide(a);
        if (m_reply.doNotShowAgain)
            box->ui.checkBoxDoNotShowAgain->setChecked(true);
        switch (m_reply.kind) {
        case Reply::Click:
            // Yes stands for Ok in a box without Yes.
            if (QPushButton* button = box->ui.buttonBox->button(m_reply.button))
                button->click();
            else if (m_reply.button == QDialogButtonBox::Yes && box->ui.buttonBox->button(QDialogButtonBox::Ok))
                box->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
            break;
        case Reply::Escape:
            PressEscape(box);
            break;
        case Reply::TitleBarClose:
            box->close();
            break;
        case Reply::Nothing:
            break;
        }
    }

    Reply m_reply;
};

} // namespace ui_test
