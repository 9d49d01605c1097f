// The hex editor's clipboard: the selection copied as hex text, as
// characters, as raw bytes and as a C initializer list, each read afresh
// from the target; and raw bytes pasted at the cursor.
#include "views/memory/hexedit/CHexEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <vector>

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");

} // namespace

// Reads the selected rows one by one and cuts each to the selected part, as hex cells or as
// characters. An empty selection or a row width of 0 gives no lines.
QStringList CHexEditor::SelectionRows(bool hex)
{
    const U32 r = BytesPerRow();
    QStringList lines;
    if (r == 0 || m_selection.length == 0)
        return lines;
    const U64 lo = std::min(m_selection.anchor, m_selection.end);
    const U64 hi = std::max(m_selection.anchor, m_selection.end);
    const int a = HexAddressBytes();
    std::vector<U8> data(r);
    std::vector<U8> states(r);
    for (U64 addr = m_selection.firstRowAddress; addr <= m_selection.lastRowEnd; addr += r) {
        // Both buffers are reset for each row, so a byte that could not be read does not show up
        // with the previous row's value or state.
        std::fill(data.begin(), data.end(), 0);
        std::fill(states.begin(), states.end(), U8(BYTE_UNKNOWN));
        ReadTargetMem(addr, r, data.data(), states.data());
        // Only what lies between the first and the last selected byte.
        const U64 first = std::max(lo, addr);
        // Both ends are inclusive. With 16-byte rows and a selection from 0x1004 to 0x1013, the
        // first row gives 0x1004 to 0x100F and the second 0x1010 to 0x1013.
        const U64 last = std::min(hi, addr + r - 1);
        if (hex) {
            QString line = FormatHexArea(addr, r, data.data(), states.data());
            line.chop(1);
            if (first <= last) {
                int from = 0;
                int to = 0;
                HexCellsOfBytes(first, last, &from, &to);
                // The cell columns count from the start of a full line, address included, while
                // this text begins at the first cell. With a 4-byte address the shift is 2 * 4 + 2
                // = 10 columns.
                line = line.mid(from - (2 * a + 2), to - from + 1);
            }
            lines << line;
        } else {
            const QString line = FormatTextColumn(r, data.data(), states.data());
            lines << (first <= last ? line.mid(int(first - addr), int(last - first + 1)) : QString());
        }
        // In the topmost row the next address would wrap round to 0 and the loop would start again
        // from the bottom of memory.
        if (addr > ~0ull - r)
            break;
    }
    return lines;
}

QString CHexEditor::SelectionHexText()
{
    return SelectionRows(true).join(QLatin1Char('\n'));
}

QString CHexEditor::SelectionCharText()
{
    return SelectionRows(false).join(QLatin1Char('\n'));
}

QByteArray CHexEditor::ReadSelectionBytes()
{
    const U64 length = m_selection.length;
    // The limit of 1 GiB is checked before the buffers are allocated. Callers see an empty array
    // both for no selection and for one that is too large.
    if (length == 0 || length > (1ull << 30))
        return QByteArray();
    QByteArray data(qsizetype(length), '\0');
    std::vector<U8> states(size_t(length), BYTE_UNKNOWN);
    ReadTargetMem(std::min(m_selection.anchor, m_selection.end), length, reinterpret_cast<U8*>(data.data()),
                  states.data());
    return data;
}

// The caller must have checked that the item size lies between 1 and 8, because it is used as a
// divisor here. Bytes that do not fill an item are dropped: 10 bytes as 4-byte items give two
// values.
QString CHexEditor::SelectionIntList()
{
    const QByteArray data = ReadSelectionBytes();
    const U32 i = U32(m_bytesPerItem);
    const U32 n = U32(data.size()) / i;
    // A row narrower than an item puts one item on each line.
    const U32 k = std::max<U32>(1, BytesPerRow() / i);
    QString text;
    for (U32 j = 0; j < n; ++j) {
        const U64 value = ItemValueOf(reinterpret_cast<const U8*>(data.constData()) + j * i, i);
        // Padded to the full item width, so a 2-byte value 0x1F becomes 0x001F.
        text += QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(int(2 * i), u'0');
        // A full line ends in a comma even when it is the last, which a C initializer permits; a
        // shorter last line ends without one.
        if ((j + 1) % k == 0)
            text += QStringLiteral(",\n");
        else if (j + 1 < n)
            text += QStringLiteral(", ");
    }
    return text;
}

// Takes ownership of the data: the clipboard receives it, or it is deleted here when there is
// none. Callers must not touch it afterwards.
void CHexEditor::SetClipboard(QMimeData* data, const QString& format)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        delete data;
        return;
    }
    clipboard->setMimeData(data, QClipboard::Clipboard);
    LogInfo(QStringLiteral("Memory selection copied to the clipboard (format=%1)").arg(format));
}

void CHexEditor::OnActionCopyTriggered()
{
    OnActionCopyHexTriggered();
}

void CHexEditor::OnActionCopyHexTriggered()
{
    auto* data = new QMimeData;
    data->setText(SelectionHexText());
    SetClipboard(data, QStringLiteral("hex"));
}

void CHexEditor::OnActionCopyTextTriggered()
{
    auto* data = new QMimeData;
    // The line breaks between rows come from the display width, not from memory, so the characters
    // are joined into one string.
    data->setText(SelectionCharText().remove(QLatin1Char('\n')));
    SetClipboard(data, QStringLiteral("text"));
}

void CHexEditor::OnActionCopyBinaryTriggered()
{
    const QByteArray bytes = ReadSelectionBytes();
    // Leaves the clipboard's present contents alone when there is nothing to copy.
    if (bytes.isEmpty()) {
        LogWarning(QStringLiteral("Copy action could not be performed: no data to copy"));
        return;
    }
    auto* data = new QMimeData;
    data->setData(kOctetStream, bytes);
    SetClipboard(data, QStringLiteral("binary"));
}

void CHexEditor::OnActionCopyIntListTriggered()
{
    if (m_selection.length == 0) {
        LogWarning(QStringLiteral("Copy action could not be performed: no data to copy"));
        return;
    }
    // Keeps SelectionIntList from dividing by zero and each value within 64 bits.
    if (m_bytesPerItem < 1 || m_bytesPerItem > 8) {
        LogWarning(QStringLiteral("Copy action could not performed: invalid item size"));
        return;
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), SelectionIntList().toLatin1());
    SetClipboard(data, QStringLiteral("hex as C initializer"));
}

void CHexEditor::OnActionPasteTriggered()
{
    if (!IsEditorEnabled())
        return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime)
        return;
    QByteArray bytes;
    // Text wins when both forms are offered, and its characters are written as they are, not
    // parsed as hex: the text "12" writes the bytes 0x31 and 0x32.
    if (mime->hasFormat(QStringLiteral("text/plain")))
        bytes = mime->data(QStringLiteral("text/plain"));
    else if (mime->hasFormat(kOctetStream))
        bytes = mime->data(kOctetStream);
    else {
        LogWarning(QStringLiteral("Cannot paste clipboard contents: unsupported content type"));
        return;
    }
    PasteBytes(bytes);
}

void CHexEditor::PasteBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // In the text column the paste begins at the very byte under the cursor, in the hex cells at
    // the start of its item.
    const U64 at = m_cursorInText ? m_cursor.address : ItemStart(m_cursor.address);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteTargetMem(at, U64(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()));
    QApplication::restoreOverrideCursor();
}
