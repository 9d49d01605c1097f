// The hex editor's commands over a range or the whole view: load, save and
// fill (confirmed in the memory data dialog and echoed in their script
// form), go to, show data, source or disassembly at the item under the
// cursor, go back, the item size, the access width and the periodic
// refresh.
#include "views/memory/hexedit/CHexEditor.h"

#include "foundation/SaveFile.h"
#include "views/memory/hexedit/CMemDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>

#include <vector>

namespace {

// Gives the digits without a prefix; the command echoes put 0x in front themselves.
QString HexNumber(U64 value)
{
    return QString::number(value, 16);
}

// Offers the value of the item under the cursor, so that a pointer in memory can be followed at
// once; when that item has not been read, the last text entered is offered. Cancelling gives an
// empty string, which the caller takes as nothing to do.
QString AskGoToText(CHexEditor* editor)
{
    const U64 i = U64(editor->BytesPerItem());
    const U64 p = editor->CursorRecord().address;
    bool present = false;
    // Rounds the cursor down to its item: address 0x1006 with 4-byte items reads the item at
    // 0x1004.
    const U64 value = editor->ItemValueAt(p - p % i, U32(i), &present);
    QInputDialog dialog(editor);
    dialog.setWindowTitle(QStringLiteral("Go To"));
    dialog.setWindowIcon(editor->pActionMemoryGoto->icon());
    dialog.setLabelText(QStringLiteral("Address:      \t e.g. 0x20000000\nAddress Range:\t e.g. 0x20000000,1024\n"
                                       "Symbol:       \t e.g. main\nRegister:     \t e.g. R13\n"
                                       "Expression:   \t e.g. (MyStruct*)0x100"));
    dialog.setTextValue(present ? HexAddressText(value) : editor->LastInputText);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString AskRefreshInterval(CHexEditor* editor)
{
    QInputDialog dialog(editor);
    dialog.setWindowIcon(editor->pActionMemoryAutoRefresh->icon());
    // The action's menu text serves as the title, without its dots and its shortcut marker.
    dialog.setWindowTitle(editor->pActionMemoryAutoRefresh->text().remove(QStringLiteral("...")).remove(u'&'));
    dialog.setLabelText(QStringLiteral("Interval"));
    dialog.setComboBoxItems(CHexEditor::kRefreshRateTexts);
    dialog.setComboBoxEditable(false);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

CHexEditor::MemDialogAnswer RunMemDialog(CHexEditor* editor, int mode, U64 start, U64 size, bool range)
{
    CMemDialog dialog(editor, Qt::WindowFlags(), &editor->Host());
    // Load is called without a range, but the start address at the cursor is still wanted in the
    // dialog.
    if (mode == CMemDialog::MODE_LOAD)
        dialog.SetStartAddress(start);
    dialog.SetMode(mode);
    if (range) {
        dialog.SetStartAddress(start);
        dialog.SetNumBytes(size);
    }
    CHexEditor::MemDialogAnswer answer;
    // The fields are read after a cancel as well, so callers must test accepted before using them.
    answer.accepted = dialog.exec() == 1;
    answer.value = dialog.GetFileName();
    answer.start = dialog.GetStartAddress();
    answer.size = dialog.GetNumBytes();
    return answer;
}

// The questions go through these pointers so that they can be replaced, for instance to answer
// without a dialog. They are shared by all editors, and passing null to a setter brings back the
// built-in dialog.
CHexEditor::TextQuestion gGoToQuestion = &AskGoToText;
CHexEditor::TextQuestion gRefreshQuestion = &AskRefreshInterval;
CHexEditor::MemDialogRunner gMemDialogRunner = &RunMemDialog;

// The text an action was triggered with, when it carries one; false when
// it carries a list of another length.
bool ActionArgument(const QAction* action, QString* text)
{
    // An action without a list is no error: the text stays empty and the caller asks the user
    // instead.
    const QVariant data = action->data();
    if (data.typeId() != QMetaType::QStringList)
        return true;
    const QStringList list = data.toStringList();
    if (list.size() != 1)
        return false;
    *text = list.first();
    return true;
}

} // namespace

void CHexEditor::SetGoToQuestion(TextQuestion question)
{
    gGoToQuestion = question ? question : &AskGoToText;
}

void CHexEditor::SetRefreshQuestion(TextQuestion question)
{
    gRefreshQuestion = question ? question : &AskRefreshInterval;
}

void CHexEditor::SetMemDialogRunner(MemDialogRunner runner)
{
    gMemDialogRunner = runner ? runner : &RunMemDialog;
}

// ---------------------------------------------------------------- Load, save, fill

void CHexEditor::OnActionLoadTriggered()
{
    if (!IsEditorEnabled())
        return;
    // The same starting point as for a paste: the exact byte in the text column, the item's start
    // in the hex cells.
    const U64 start = m_cursorInText ? m_cursor.address : ItemStart(m_cursor.address);
    const MemDialogAnswer answer = gMemDialogRunner(this, CMemDialog::MODE_LOAD, start, 0, false);
    if (answer.accepted)
        LoadMemoryFromFile(answer.start, answer.size, answer.value);
}

// Reads at most 2 GiB from the file, and fails only when it cannot be opened. The size is an upper
// limit: a file of 0x80 bytes loaded with size 0x100 writes 0x80 bytes.
bool CHexEditor::LoadMemoryFromFile(U64 start, U64 size, const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        LogWarning(QStringLiteral("could not open file for reading"));
        return false;
    }
    // A file that has become shorter than the size given: only its bytes.
    const QByteArray data = in.read(qint64(std::min<U64>(size, U64(1) << 31)));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty file, or a size of 0, writes nothing, but the command is still echoed and counts as
    // done.
    if (!data.isEmpty())
        WriteTargetMem(start, U64(data.size()), reinterpret_cast<const U8*>(data.constData()));
    LogInfo(QStringLiteral("Target.LoadMemory (\"%1\", 0x%2);").arg(file, HexNumber(start)));
    QApplication::restoreOverrideCursor();
    return true;
}

void CHexEditor::OnActionSaveTriggered()
{
    if (!IsEditorEnabled())
        return;
    U64 start = 0;
    U64 size = 0;
    GetDefaultRange(&start, &size);
    // A default size of 0 means there is no range to propose, so the dialog is opened without one.
    const MemDialogAnswer answer = gMemDialogRunner(this, CMemDialog::MODE_SAVE, start, size, size != 0);
    if (!answer.accepted)
        return;
    // An answer below 1 keeps the existing file and ends the save. A host without this callback is
    // not asked.
    if (m_host.confirmOverwrite && m_host.confirmOverwrite(answer.value) < 1)
        return;
    SaveMemoryToFile(answer.start, answer.size, answer.value);
}

// Reads the whole range into memory before the file is touched, so a failed read leaves an
// existing file alone.
bool CHexEditor::SaveMemoryToFile(U64 start, U64 size, const QString& file)
{
    // A failed save says its command too, so that its error is not read as
    // the previous line's.
    const auto fail = [&](const QString& error) {
        LogInfo(QStringLiteral("Target.SaveMemory (\"%1\", 0x%2, 0x%3);").arg(file, HexNumber(start), HexNumber(size)));
        LogWarning(error);
        return false;
    };
    const QString unread = QStringLiteral("failed to save memory data: not all bytes were sucessfully read from the target");
    // Checked before the buffers are allocated, which needs a size that is neither 0 nor above 1
    // GiB.
    if (size == 0 || size > (U64(1) << 30))
        return fail(unread);
    QByteArray data(qsizetype(size), '\0');
    std::vector<U8> states(size_t(size), BYTE_UNKNOWN);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const I32 read = ReadTargetMem(start, size, reinterpret_cast<U8*>(data.data()), states.data());
    bool ok = false;
    // A negative result is an error, and a short count is refused too: 0xFF bytes read out of
    // 0x100 save nothing.
    if (read >= 0 && U64(read) == size) {
        ok = WriteMemoryFile(start, data, file);
        if (!ok)
            fail(QStringLiteral("could not open file for writing"));
    } else {
        fail(unread);
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

// Written whole or not at all: an existing file stays as it was on failure.
bool CHexEditor::WriteMemoryFile(U64 start, const QByteArray& data, const QString& file)
{
    CSaveFile out(file);
    // The order matters: commit is reached only after every byte has been accepted, and it is what
    // replaces the old file.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return false;
    LogInfo(QStringLiteral("Target.SaveMemory (\"%1\", 0x%2, 0x%3);")
                .arg(file, HexNumber(start), HexNumber(U64(data.size()))));
    return true;
}

void CHexEditor::OnActionFillTriggered()
{
    if (!IsEditorEnabled())
        return;
    U64 start = 0;
    U64 size = 0;
    GetDefaultRange(&start, &size);
    const MemDialogAnswer answer = gMemDialogRunner(this, CMemDialog::MODE_FILL, start, size, size != 0);
    if (!answer.accepted)
        return;
    bool ok = false;
    // Read as hexadecimal with or without a prefix, so 10 and 0x10 both mean sixteen.
    U32 value = answer.value.trimmed().toUInt(&ok, 16);
    if (!ok)
        value = 0;
    FillMemory(answer.start, answer.size, value);
}

// Fills with the lowest byte of the value only: 0x1234 writes 0x34 throughout, while the echoed
// command shows the value as given. The pattern is built in memory at full size, hence the limit
// of 1 GiB.
bool CHexEditor::FillMemory(U64 start, U64 size, U32 value)
{
    if (size > (U64(1) << 30)) {
        LogWarning(QStringLiteral("failed to write target memory"));
        return false;
    }
    const QByteArray data(qsizetype(size), char(value & 0xFF));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteTargetMem(start, size, reinterpret_cast<const U8*>(data.constData()));
    LogInfo(QStringLiteral("Target.FillMemory (0x%1, 0x%2, 0x%3);")
                .arg(HexNumber(start), HexNumber(size), HexNumber(value)));
    QApplication::restoreOverrideCursor();
    return true;
}

// ---------------------------------------------------------------- Go to and follow

void CHexEditor::OnActionGotoTriggered()
{
    if (!IsEditorEnabled())
        return;
    QString text;
    if (!ActionArgument(pActionMemoryGoto, &text))
        return;
    if (text.isEmpty()) {
        text = gGoToQuestion(this);
        // Only an answer given in the dialog is remembered for the next question, not text carried
        // by the action.
        if (!text.isEmpty())
            LastInputText = text;
    }
    if (text.isEmpty())
        return;
    // From here on the text takes the same route as one entered in the address box, so expressions
    // and ranges need no handling of their own here.
    AddAddressToHistory(text);
    OnAddrBoxEditingFinished();
}

// Follows the item under the cursor as a pointer: if it holds 0x20000100, the view goes there. An
// item that has not been read gives no target, and the view stays.
void CHexEditor::OnActionShowDataTriggered()
{
    if (!IsEditorEnabled())
        return;
    const U64 i = U64(m_bytesPerItem);
    const U64 p = m_cursor.address;
    bool present = false;
    const U64 value = ItemValueAt(p - p % i, U32(i), &present);
    if (present)
        GoTo(value, 0, true);
}

void CHexEditor::OnActionShowDasmTriggered()
{
    if (!IsEditorEnabled())
        return;
    const U64 i = U64(m_bytesPerItem);
    bool present = false;
    const U64 value = ItemValueAt(m_cursor.address - m_cursor.address % i, U32(i), &present);
    // The host may leave this callback unset. For an item that has not been read it is called with
    // address 0.
    if (m_host.showDisassembly)
        m_host.showDisassembly(present ? value : 0);
}

void CHexEditor::OnActionShowSrcTriggered()
{
    if (!IsEditorEnabled())
        return;
    const U64 i = U64(m_bytesPerItem);
    bool present = false;
    const U64 value = ItemValueAt(m_cursor.address - m_cursor.address % i, U32(i), &present);
    // Works as for the disassembly: the item's value is handed over as an address, or 0 when it is
    // not known.
    if (m_host.showSource)
        m_host.showSource(present ? value : 0);
}

void CHexEditor::OnActionGoBackTriggered()
{
    if (!IsEditorEnabled())
        return;
    if (!m_goBack.empty()) {
        // The newest address is taken off before the view moves, and the action states are updated
        // last so that they see the shortened list.
        const U64 address = m_goBack.back();
        m_goBack.pop_back();
        MoveViewTo(address);
        UpdateActionStates();
    }
    pToolBar->update();
}

// ---------------------------------------------------------------- Item size, access width, refresh

void CHexEditor::OnActionDisplayFormatTriggered()
{
    const QObject* from = sender();
    // The action that sent the signal decides the size; any other sender leaves the current size
    // as it is.
    int size = m_bytesPerItem;
    if (from == pActionMemoryView1ByteItems)
        size = 1;
    else if (from == pActionMemoryView2ByteItems)
        size = 2;
    else if (from == pActionMemoryView4ByteItems)
        size = 4;
    else if (from == pActionMemoryView8ByteItems)
        size = 8;
    SetBytesPerItem(size);
}

void CHexEditor::OnActionAccessWidthTriggered()
{
    const QObject* from = sender();
    // Starts at 0, the automatic width, so the automatic action needs no branch of its own.
    int width = 0;
    if (from == pActionMemoryAccess1ByteItems)
        width = 1;
    else if (from == pActionMemoryAccess2ByteItems)
        width = 2;
    else if (from == pActionMemoryAccess4ByteItems)
        width = 4;
    else if (from == pActionMemoryAccess8ByteItems)
        width = 8;
    SetAccessWidth(width);
}

void CHexEditor::SetAccessWidth(int width)
{
    // Any unsupported width, such as 3, becomes automatic, so exactly one of the five actions
    // below ends up checked.
    if (width != 1 && width != 2 && width != 4 && width != 8)
        width = 0;
    m_accessWidth = width;
    pActionMemoryAccess1ByteItems->setChecked(width == 1);
    pActionMemoryAccess2ByteItems->setChecked(width == 2);
    pActionMemoryAccess4ByteItems->setChecked(width == 4);
    pActionMemoryAccess8ByteItems->setChecked(width == 8);
    pActionMemoryAccessWidthAuto->setChecked(width == 0);
    // The next read bypasses the cache, so it is made with the new width.
    m_directRead = 1;
    Refresh();
    // Switched off again at once, so that later reads may use the cache.
    m_directRead = 0;
}

void CHexEditor::OnActionAutoRefreshTriggered()
{
    QString text;
    if (!ActionArgument(pActionMemoryAutoRefresh, &text))
        return;
    if (text.isEmpty())
        text = gRefreshQuestion(this);
    if (text.isEmpty())
        return;
    const int index = int(kRefreshRateTexts.indexOf(text));
    // Changing the box is what sets the rate, through its change handler. Unknown text selects the
    // last entry.
    pRefreshRateBox->setCurrentIndex(index >= 0 ? index : int(kRefreshRateTexts.size()) - 1);
}

void CHexEditor::OnComboBoxRefreshRateIndexChanged()
{
    // A hidden box must not alter the interval, so code that changes it while hidden has to call
    // SetRefreshInterval itself.
    if (!m_refreshBoxAction || !m_refreshBoxAction->isVisible())
        return;
    const int index = pRefreshRateBox->currentIndex();
    // The range check protects the table of seven intervals; an index outside it, including -1 for
    // no entry, turns the refresh off.
    const int ms = index >= 0 && index < 7 ? kRefreshRateIntervals[index] : 0;
    SetRefreshInterval(ms);
    // Once a rate is chosen the keyboard goes back to the memory text, so that further keys do not
    // change the box.
    if (ms > 0)
        pTextEditor->setFocus();
}

// Stores the rate, and starts the timer only while the host has marked the refresh active. A rate
// of 500 ms picked during a halt is therefore kept and takes effect when the target resumes.
void CHexEditor::SetRefreshInterval(int milliseconds)
{
    if (milliseconds > 0) {
        AutoUpdateTimer->setInterval(milliseconds);
        if (AutoRefreshActive)
            AutoUpdateTimer->start();
    } else {
        // The interval itself must become 0, not just the ticking stop, because the host treats a
        // positive interval as a wish to refresh and would start the timer again.
        AutoUpdateTimer->setInterval(0);
        AutoUpdateTimer->stop();
    }
    UpdateWindowTitle();
}

void CHexEditor::SetPeriodicRefreshAvailable(bool on)
{
    m_refreshLabelAction->setVisible(on);
    m_refreshBoxAction->setVisible(on);
    // Hiding the box also clears the rate, since the user could no longer see it or switch it off
    // there.
    if (!on) {
        AutoUpdateTimer->setInterval(0);
        AutoUpdateTimer->stop();
        UpdateWindowTitle();
    }
}

void CHexEditor::OnAutoUpdateTimerTimeout()
{
    // The marks are aged before the read, so that the ageing does not touch the marks of changes
    // this read finds.
    AgeChangeMarks();
    Refresh();
}

void CHexEditor::OnActionShowToolbarTriggered()
{
    // A checkable action has already switched its state when it triggers, so the value read here
    // is the one wanted.
    if (IsEditorEnabled())
        SetToolbarVisible(pActionMemoryShowToolbar->isChecked());
}
