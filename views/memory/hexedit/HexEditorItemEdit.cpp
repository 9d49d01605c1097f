// Typing into the hex editor: a hex digit opens the edit overlay over the
// cursor's item, a character in the text column becomes a one-byte write.
// New bytes show at once and wait in the pending list until no key was
// typed for half a second.
#include "views/memory/hexedit/CHexEditor.h"

#include "views/memory/hexedit/CEditOverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

void CHexEditor::BeginItemEdit(U64 address, U8 digit, const QString& typed)
{
    const int i = m_bytesPerItem;
    const U64 item = ItemStart(address);
    const int pos = digit + 2 * DisplayByteIndex(address);
    bool present = false;
    const U64 value = ItemValueAt(item, U32(i), &present);
    QString text = typed;
    if (present) {
        text = QString::number(value, 16).toUpper().rightJustified(2 * i, QLatin1Char('0'));
        if (!typed.isEmpty() && pos >= 0 && pos < 2 * i)
            text[pos] = typed[0].toUpper();
    }
    m_overlay->resize(2 * (m_charWidth * i + m_overlay->textMargins().left() + 2) + 1, m_lineHeight + 4);
    m_overlay->PrepareForItem(2 * i);
    m_overlay->setText(text);
    m_overlay->setCursorPosition(pos + 1);
    m_overlay->Accepted = 0;
    m_overlay->Result.clear();
    m_overlay->ItemAddress = item;
    m_overlay->move(HexColumnOfAddress(item + U64(DisplayByteIndex(item)), 0) * m_charWidth + m_margin,
                    RowOfAddress(item) * m_lineHeight);
    m_overlay->show();
    m_overlay->setFocus();
    // A key typed on the item's last digit completes it at once: the cursor
    // is held on that digit, as for a last digit typed in the box, so that
    // the next key runs on into the next item.
    if (present && !typed.isEmpty() && pos == 2 * i - 1) {
        m_overlay->CompletedText = text;
        m_overlay->Completed = 1;
        m_overlay->setCursorPosition(pos);
    }
}

void CHexEditor::OnItemEditingFinished()
{
    RepaintAll();
    const int i = m_bytesPerItem;
    if (!m_lineHeight || !m_charWidth || !i)
        return;
    m_addrBoxReady = false;
    const QString result = m_overlay->ResultText();
    const int pos = m_overlay->cursorPosition();
    const I32 row = m_overlay->y() / m_lineHeight;
    const I32 cell = m_overlay->x() >= m_margin ? (m_overlay->x() - m_margin) / m_charWidth : -1;
    const U64 item = ItemStart(AddressAtCell(row, cell));
    const U64 at = AddressAtCell(row, cell + pos);
    const U8 digit = DigitAtColumn(cell + pos);
    const U64 h = HexHighestAddress();
    U64 next = item > h - U64(i) ? h : item + U64(i);
    const U64 shown = U64(DisplayByteIndex(next));
    next = next > h - shown ? h : next + shown;
    const bool runOn = m_overlay->Completed && !result.isEmpty();
    m_cursor = Cursor{runOn ? next : at, digit};
    // An edit ended by a click elsewhere leaves the keys where the user
    // clicked: the hex view takes them back only from its own overlay.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == m_overlay || focus == pTextEditor)
        pTextEditor->setFocus();
    if (m_overlay->Accepted || m_overlay->Completed) {
        bool ok = false;
        U64 value = m_overlay->text().toULongLong(&ok, 16);
        if (!ok)
            value = 0;
        Block block;
        block.address = item;
        block.data.resize(i);
        block.states.fill(char(BYTE_VALID), i);
        for (int k = 0; k < i; ++k) {
            const U8 b = U8(value >> (8 * k));
            block.data[BigEndian ? i - 1 - k : k] = char(b);
        }
        m_pending.append(block);
        EditUpdateTimer->start();
        StoreReadData(item, U64(i), reinterpret_cast<const U8*>(block.data.constData()),
                      reinterpret_cast<const U8*>(block.states.constData()));
        MarkBytesChanged(item, U64(i));
    }
    if (runOn)
        BeginItemEdit(next, 0, result.right(1));
    m_addrBoxReady = true;
    RepaintAll();
}

void CHexEditor::TypeTextCharacter(QKeyEvent* event)
{
    const bool backspace = event->key() == Qt::Key_Backspace;
    if (event->text().isEmpty() && !backspace)
        return;
    const QChar ch = backspace ? QChar(0) : event->text().at(0);
    if (!backspace && !ch.isPrint())
        return;
    Block block;
    block.address = m_cursor.address;
    block.data = QByteArray(1, char(ch.unicode() <= 0xFF ? ch.unicode() : 0));
    block.states = QByteArray(1, char(BYTE_VALID));
    m_pending.append(block);
    StoreReadData(block.address, 1, reinterpret_cast<const U8*>(block.data.constData()),
                  reinterpret_cast<const U8*>(block.states.constData()));
    MarkBytesChanged(block.address, 1);
    if (m_lastKey == Qt::Key_Backspace)
        MoveCursorLeft();
    else
        MoveCursorRight();
    EditUpdateTimer->start(500);
}
