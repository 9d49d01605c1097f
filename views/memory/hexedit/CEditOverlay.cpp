#include "views/memory/hexedit/CEditOverlay.h"

#include <QKeyEvent>

CEditOverlay::CEditOverlay(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("HexEditOverlay"));
    setStyleSheet(QStringLiteral("QLineEdit {border: 1px solid dark gray; border-radius: 0px;}"));
    setMaxLength(255);
    connect(this, &QLineEdit::editingFinished, this, &CEditOverlay::OnEditingFinished);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CEditOverlay::OnCursorPosChanged);
    connect(this, &QLineEdit::textEdited, this, &CEditOverlay::OnTextChanged);
    installEventFilter(this);
    hide();
}

void CEditOverlay::PrepareForItem(int digits)
{
    Accepted = 0;
    Result.clear();
    ItemAddress = 0;
    Completed = 0;
    CompletedText.clear();
    setInputMask(QString(digits, QLatin1Char('H')));
    setMaxLength(digits);
}

bool CEditOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        OnKeyPressed(key);
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void CEditOverlay::showEvent(QShowEvent* event)
{
    Closing = 0;
    QLineEdit::showEvent(event);
}

// Hiding ends the edit as losing the focus does, also when the focus was
// never given (an inactive window).
void CEditOverlay::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    if (!Closing && hasAcceptableInput())
        OnEditingFinished();
}

void CEditOverlay::OnKeyPressed(QKeyEvent* event)
{
    if (Closing)
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        Accepted = 0;
        Result.clear();
        CloseByKey();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Accepted = 1;
        Result.clear();
        CloseByKey();
        break;
    default:
        break;
    }
}

void CEditOverlay::OnCursorPosChanged(int oldPos, int newPos)
{
    if (Closing)
        return;
    const int n = maxLength();
    if (oldPos == n - 1 && newPos == n) {
        // The last digit was just typed: hold the cursor on it, so that the
        // next key is seen as typed past the end.
        CompletedText = text();
        Completed = 1;
        setCursorPosition(n - 1);
    } else if (newPos > oldPos) {
        Completed = 0;
    }
}

void CEditOverlay::OnTextChanged(const QString& typed)
{
    if (Closing || !Completed)
        return;
    // A key typed on the held last digit: it belongs to the next item.
    if (!CompletedText.isEmpty())
        setText(CompletedText);
    Accepted = 0;
    Result = typed;
    CloseByKey();
}

// A key ends the edit. The keys go back to the view the box stands on
// before the box goes: hiding the focused box would hand them along the
// tab chain, and its focus-out would end the box of the next item that
// typing runs on into. The box is gone before Closed() opens that one.
void CEditOverlay::CloseByKey()
{
    if (Closing)
        return;
    const bool complete = hasAcceptableInput();
    Closing = 1;
    if (hasFocus() && parentWidget())
        parentWidget()->setFocus();
    hide();
    if (complete)
        emit Closed();
}

void CEditOverlay::OnEditingFinished()
{
    if (Closing)
        return;
    Closing = 1;
    hide();
    emit Closed();
}
