// The hex editor's display: reading the visible range through the host,
// keeping it in the view buffer, marking bytes whose value changed, the row
// texts, and painting the rows with the selection, the change colours and
// the cursor.
#include "views/memory/hexedit/CHexEditor.h"

#include "foundation/NumberFormat.h"
#include "views/memory/hexedit/CEditOverlay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstring>

namespace {

// Change colours by age; marks of age 4 and 5 are not coloured.
QColor ChangeColour(U8 age)
{
    // AgeChangeMarks() raises an age from 1, a fresh change, up to 5. The default case returns an
    // invalid QColor, which never reaches the painter because PaintRow() asks for a colour only at
    // ages 1 to 3.
    switch (age) {
    case 1:
        return QColor::fromRgba(0xFFFF0000u);
    case 2:
        return QColor::fromRgba(0xFFAA0000u);
    case 3:
        return QColor::fromRgba(0xFF770000u);
    default:
        return QColor();
    }
}

bool IsShownAsDot(U8 value)
{
    // Besides control codes this covers the space, the no-break space 0xA0 and the soft hyphen
    // 0xAD, which would leave a cell blank. 0x41 passes and shows as A, while 0x1F becomes a dot.
    return value <= 0x20 || value == 0x7F || (value >= 0x80 && value <= 0xA0) || value == 0xAD;
}

QColor HighlightColour(bool active)
{
    return QApplication::palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
}

QColor HighlightedTextColour(bool active)
{
    return QApplication::palette().color(active ? QPalette::Active : QPalette::Inactive,
                                         QPalette::HighlightedText);
}

} // namespace

// ---------------------------------------------------------------- Reading

void CHexEditor::Refresh()
{
    // Trims the view to addresses that exist before data is asked for. With a highest address of
    // 0xFFFF, a base of 0xFFF0 and a view of 64 bytes, n drops to 16; a base past the end gives 0
    // and just a repaint. Comparing n with h - base, rather than base + n with h, avoids a sum
    // that wraps at the top of 64-bit memory.
    const U64 h = HexHighestAddress();
    const U64 base = m_view.address;
    U64 n = BytesPerView();
    if (base > h)
        n = 0;
    else if (n > h - base)
        n = h - base + 1;
    if (n == 0) {
        RepaintAll();
        return;
    }
    // The buffer spans the untrimmed view, not n, since StoreReadData() compares its size with
    // BytesPerView() and resizes on a mismatch.
    if (m_view.size() != BytesPerView())
        BufferResize(BytesPerView());
    // A requestMem callback takes precedence: it gets the request and this method stores nothing
    // itself. Without it the bytes are read and stored before Refresh() returns.
    if (m_host.requestMem)
        RequestVisibleData(base, n, m_directRead);
    else
        ReadVisibleData(base, n);
}

HexMemRequest CHexEditor::MakeRequest(U64 address, U64 count) const
{
    HexMemRequest request;
    request.address = address;
    request.count = count;
    request.bytesPerRow = BytesPerRow();
    request.accessWidth = U8(m_accessWidth);
    request.direct = m_directRead;
    // The name is cut to 63 bytes to bound the copy into the request's zone field.
    const QByteArray zone = m_memZone.toLatin1().left(63);
    std::memcpy(request.zone, zone.constData(), size_t(zone.size()));
    return request;
}

void CHexEditor::RequestVisibleData(U64 address, U64 count, U8 direct)
{
    HexMemRequest request = MakeRequest(address, count);
    request.direct = direct;
    m_host.requestMem(this, &request);
}

void CHexEditor::ReadVisibleData(U64 address, U64 count)
{
    if (count == 0)
        return;
    // Both buffers start with defined contents because the result of ReadTargetMem() is not looked
    // at. With no readMem callback the bytes are stored as BYTE_UNKNOWN and show as dots instead
    // of passing for zeros.
    std::vector<U8> data(size_t(count), 0);
    std::vector<U8> states(size_t(count), BYTE_UNKNOWN);
    ReadTargetMem(address, count, data.data(), states.data());
    StoreReadData(address, count, data.data(), states.data());
}

I32 CHexEditor::ReadTargetMem(U64 address, U64 count, U8* data, U8* states)
{
    // Without a reader, a count or a data buffer the host is not called and the result is 0;
    // otherwise the host's own result is passed through.
    if (!m_host.readMem || count == 0 || !data)
        return 0;
    const HexMemRequest request = MakeRequest(address, count);
    return m_host.readMem(&request, data, states);
}

I32 CHexEditor::WriteTargetMem(U64 address, U64 count, const U8* data)
{
    // A negative result means failure. A missing callback, a zero count or null data leaves -1 in
    // place, so these cases are logged and reported just like a write the host refuses.
    int result = -1;
    if (m_host.writeMem && count != 0 && data) {
        const HexMemRequest request = MakeRequest(address, count);
        result = m_host.writeMem(&request, data);
        if (result >= 0)
            return result;
    }
    LogWarning(QStringLiteral("failed to write target memory"));
    return result;
}

void CHexEditor::StoreReadData(U64 address, U64 count, const U8* data, const U8* states)
{
    // Accepts a block that covers more or less than the view or lies partly outside it. Order
    // matters: rows and bytes are compared with the old buffer before the copy, since copying
    // first would make old and new equal and hide the change.
    if (count == 0 || count >= (1ull << 31))
        return;
    const U64 h = HexHighestAddress();
    const U64 last = ClampedLastAddress(address, count);
    const U32 view = BytesPerView();
    const U64 base = m_view.address;
    if (view != 0) {
        if (m_view.size() == view) {
            // A block that misses the view is dropped before anything is touched. After a resize
            // this test is not made, but the first <= end check further down still keeps such a
            // block out of the buffer.
            if (last < base || ClampedLastAddress(base, view) < address)
                return;
        } else {
            BufferResize(view);
        }
    } else {
        BufferReset();
        InvalidateCache();
    }
    if (m_view.size() == 0 || address > h)
        return;
    // Starting from the pending set keeps rows that already wait for a repaint; the changed ones
    // join them.
    QSet<int> dirty = m_dirtyLines;
    if (BytesPerRow() != 0)
        CollectChangedRows(address, last, data, dirty);
    // The overlap of block and buffer, both ends included. For 0x40 bytes at 0xF0 and a 0x100-byte
    // buffer at 0x100, first is 0x100 and end is 0x12F: the copy skips 0x10 bytes of data, starts
    // at offset 0 of the buffer and takes 0x30 bytes.
    const U64 first = std::max(address, base);
    const U64 bufferLast = ClampedLastAddress(base, m_view.size());
    const U64 end = std::min(last, bufferLast);
    if (first <= end) {
        RecordChangedBytes(first, end, data + (first - address), states + (first - address));
        std::memcpy(m_view.data.data() + (first - base), data + (first - address), size_t(end - first + 1));
        std::memcpy(m_view.states.data() + (first - base), states + (first - address), size_t(end - first + 1));
    }
    m_dirtyLines = dirty;
    RequestRepaint();
    UpdateScrollBarFromBase();
    UpdateActionStates();
}

void CHexEditor::UpdateScrollBarFromBase()
{
    const U64 h = HexHighestAddress();
    // The bar shows a percentage of span, the highest address less the view without one row. With
    // a highest address of 0xFF, 64 bytes in view and 16 per row, span is 255 - 48 = 207, and a
    // base of 104 gives 50. A span of 0 yields 0 instead of a division by zero.
    const U64 span = h - std::min<U64>(h, U64(BytesPerView()) - std::min<U64>(BytesPerView(), BytesPerRow()));
    const float p = span ? float(m_view.address) / float(span) * 100.0f : 0.0f;
    const int value = int(std::min(100.0f, p));
    if (pScrollBar->value() != value) {
        // The bar follows the base here, so its signals are blocked to keep a valueChanged handler
        // from taking this for scrolling by the user.
        const QSignalBlocker block(pScrollBar);
        pScrollBar->setValue(value);
    }
}

void CHexEditor::CollectChangedRows(U64 address, U64 last, const U8* data, QSet<int>& rows) const
{
    const U32 r = BytesPerRow();
    const U64 base = m_view.address;
    const U64 h = HexHighestAddress();
    const U32 count = VisibleRowCount();
    // Compares the part of a row that the block covers and stops at the first difference, as one
    // byte is enough to repaint the row. Stored bytes that are unknown or unreadable count as
    // different whatever their value.
    for (U32 i = 0; i < count; ++i) {
        const U64 offset = U64(i) * r;
        if (base > h || offset > h - base)
            break;
        const U64 rowFirst = base + offset;
        const U64 rowLast = ClampedLastAddress(rowFirst, r);
        const U64 a = std::max(rowFirst, address);
        const U64 b = std::min(rowLast, last);
        if (a > b)
            continue;
        for (U64 x = a; x <= b; ++x) {
            const U64 at = x - base;
            // A byte past the end of the buffer has no old value to compare, so its row counts as
            // changed.
            if (at >= m_view.size()) {
                rows.insert(int(i));
                break;
            }
            const U8 state = U8(m_view.states[qsizetype(at)]);
            if (state == BYTE_UNKNOWN || state == BYTE_UNREADABLE || U8(m_view.data[qsizetype(at)]) != data[x - address]) {
                rows.insert(int(i));
                break;
            }
            // The loop condition alone would not end the loop when b is the highest 64-bit
            // address, because ++x wraps to 0.
            if (x == b)
                break;
        }
    }
}

void CHexEditor::RecordChangedBytes(U64 first, U64 last, const U8* data, const U8* states)
{
    for (U64 x = first;; ++x) {
        const qsizetype at = qsizetype(x - m_view.address);
        const U64 i = x - first;
        // A mark needs two valid readings: the first read of an unknown byte, or the return of an
        // unreadable one, is no change of value. Writing 1 also restarts the ageing of an older
        // mark.
        if (U8(m_view.states[at]) == BYTE_VALID && states[i] == BYTE_VALID && U8(m_view.data[at]) != data[i])
            m_changed[x] = 1;
        if (x == last)
            break;
    }
}

// ---------------------------------------------------------------- Change marks

void CHexEditor::MarkBytesChanged(U64 address, U64 count)
{
    if (count == 0)
        return;
    U64 last = address + count - 1;
    if (address > HexHighestAddress() || count - 1 > HexHighestAddress() - address)
        last = HexHighestAddress() - 1;
    for (U64 x = address; x <= last; ++x) {
        // Age 1 is the freshest, so a byte that was already fading starts anew.
        m_changed[x] = 1;
        if (x == last)
            break;
    }
}

void CHexEditor::AgeChangeMarks()
{
    const U32 r = BytesPerRow();
    const U64 base = m_view.address;
    const U64 last = m_view.size() ? ClampedLastAddress(base, m_view.size()) : base;
    for (auto it = m_changed.begin(); it != m_changed.end(); ++it) {
        // Age 5 is the resting state: the mark stays in the map but no longer makes its row dirty.
        // Age 4 still does, because the step from 3 to 4 is the one that takes the colour off the
        // screen. Marks outside the buffer age too, without a repaint.
        if (it.value() < 5)
            ++it.value();
        if (it.value() <= 4 && r != 0 && m_view.size() && it.key() >= base && it.key() <= last)
            m_dirtyLines.insert(int((it.key() - base) / r));
    }
    RequestRepaint();
}

void CHexEditor::InvalidateCache()
{
    // What is cleared here is the change marks, not the bytes and states in m_view.
    m_changed.clear();
    RepaintAll();
}

void CHexEditor::MarkAllRowsDirty()
{
    // For a hidden editor the row count is 0 and the set stays empty, which RequestRepaint() also
    // takes as a request for everything.
    m_dirtyLines.clear();
    const U32 rows = VisibleRowCount();
    for (U32 i = 0; i < rows; ++i)
        m_dirtyLines.insert(int(i));
}

// Rows to paint go to Qt as update regions; no dirty row asks for all.
void CHexEditor::RequestRepaint()
{
    QWidget* viewport = pTextEditor->viewport();
    // The set is not cleared here. PaintView() does that after drawing, so rows marked by several
    // callers add up until then.
    if (m_dirtyLines.isEmpty() || int(m_dirtyLines.size()) >= int(VisibleRowCount())) {
        viewport->update();
        return;
    }
    for (int row : std::as_const(m_dirtyLines))
        viewport->update(0, row * m_lineHeight, viewport->width(), m_lineHeight);
}

// ---------------------------------------------------------------- Values and settings

U64 CHexEditor::ItemValueOf(const U8* bytes, U32 size) const
{
    // Builds the value from the most significant byte down. The bytes 34 12 give 0x1234 in
    // little-endian order, where the loop starts at the last byte, and 0x3412 in big-endian order.
    // A size other than 1, 2, 4 or 8 gives 0.
    U64 value = 0;
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return 0;
    for (U32 i = 0; i < size; ++i) {
        const U8 b = BigEndian ? bytes[i] : bytes[size - 1 - i];
        value = (value << 8) | b;
    }
    return value;
}

U64 CHexEditor::ItemValueAt(U64 address, U32 size, bool* present) const
{
    const U64 base = m_view.address;
    *present = false;
    if (m_view.size() == 0 || address < base || size == 0)
        return 0;
    const U64 bufLast = ClampedLastAddress(base, m_view.size());
    // The item must lie wholly inside the buffer: with 64 bytes at 0x100, a 4-byte item at 0x13C
    // fits and one at 0x13E is refused. The present flag speaks of position only; the states are
    // not consulted, so bytes that were never read also count as present.
    if (ClampedLastAddress(address, size) > bufLast || address - base + size > m_view.size())
        return 0;
    *present = true;
    return ItemValueOf(reinterpret_cast<const U8*>(m_view.data.constData()) + (address - base), size);
}

void CHexEditor::SetAddressSize(int bytes)
{
    SetHexAddressBytes(bytes);
    // The size is read back so that the actions match what is in effect. Widths above the address
    // size are hidden: 4-byte addresses hide the 8-byte actions.
    const int n = HexAddressBytes();
    pActionMemoryAccess1ByteItems->setVisible(n >= 1);
    pActionMemoryAccess2ByteItems->setVisible(n >= 2);
    pActionMemoryAccess4ByteItems->setVisible(n >= 4);
    pActionMemoryAccess8ByteItems->setVisible(n >= 8);
    pActionMemoryView1ByteItems->setVisible(n >= 1);
    pActionMemoryView2ByteItems->setVisible(n >= 2);
    pActionMemoryView4ByteItems->setVisible(n >= 4);
    pActionMemoryView8ByteItems->setVisible(n >= 8);
    Refresh();
}

void CHexEditor::SetBytesPerItem(int bytes)
{
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
        bytes = 1;
    m_bytesPerItem = bytes;
    pActionMemoryView1ByteItems->setChecked(bytes == 1);
    pActionMemoryView2ByteItems->setChecked(bytes == 2);
    pActionMemoryView4ByteItems->setChecked(bytes == 4);
    pActionMemoryView8ByteItems->setChecked(bytes == 8);
    // BytesPerRow() depends on both item and group size, so both must be set before
    // OnItemFormatChanged() compares the view size. Groups of 8 would put a gap after every 8-byte
    // item, hence 16 for those.
    m_groupSize = bytes == 8 ? 16 : 8;
    OnItemFormatChanged();
}

void CHexEditor::OnItemFormatChanged()
{
    MarkAllRowsDirty();
    // A new item size can change how many bytes fit in a row. Then the buffer no longer matches
    // the view and has to be read again; otherwise the same bytes are just formatted anew.
    if (BytesPerView() != m_view.size())
        Refresh();
    else
        RequestRepaint();
}

void CHexEditor::SetEnabled(bool on)
{
    pTextEditor->setEnabled(on);
    pToolBar->setEnabled(on);
    pScrollBar->setEnabled(on);
}

bool CHexEditor::IsEditorEnabled() const
{
    // The scroll bar stands for the three widgets that SetEnabled() switches together. While this
    // is false, PaintRow() leaves out selection, change colours and cursor.
    return pScrollBar->isEnabled();
}

void CHexEditor::UpdateWindowTitle()
{
    const int a = HexAddressBytes();
    const U64 cut = a == 8 ? m_view.address : m_view.address & HexHighestAddress();
    // The base as the window's name and the other windows write addresses.
    QString title = objectName() + QStringLiteral(" @ ") + FormatHexValue(cut, 2 * a, false, true, false);
    if (AutoUpdateTimer->isActive() && pRefreshRateBox)
        title += QStringLiteral(", ") + pRefreshRateBox->currentText().trimmed() + QStringLiteral(" refresh");
    if (!m_memZone.isEmpty())
        title += QStringLiteral(", Zone: ") + m_memZone;
    // Stopping at an unchanged title keeps repeated calls from emitting TitleChanged again.
    if (title == windowTitle())
        return;
    setWindowTitle(title);
    if (parentWidget() && parentWidget()->parentWidget())
        parentWidget()->parentWidget()->setWindowTitle(title);
    emit TitleChanged(title);
}

// ---------------------------------------------------------------- Row texts

QString CHexEditor::FormatHexArea(U64 rowStart, U32 count, const U8* data, const U8* states) const
{
    const int i = m_bytesPerItem;
    const int g = m_groupSize;
    QString out;
    if (i == 0)
        return out;
    // Writes whole items only. Null data gives dots of the same width as digits, so the columns
    // stay where the geometry methods expect them.
    const U32 items = count / U32(i);
    out.reserve(int(items) * (2 * i + 2));
    Q_UNUSED(rowStart);
    for (U32 k = 0; k < items; ++k) {
        if (!data) {
            out += QString(2 * i, QLatin1Char('.'));
        } else {
            // The state of an item's first byte decides for the whole item: a 4-byte item that
            // starts with an unreadable byte shows eight dashes, whatever the other three hold.
            const U8 st = states[k * U32(i)];
            if (st == BYTE_UNKNOWN)
                out += QString(2 * i, QLatin1Char('.'));
            else if (st == BYTE_UNREADABLE)
                out += QString(2 * i, QLatin1Char('-'));
            else
                out += QString::number(ItemValueOf(data + k * U32(i), U32(i)), 16).toUpper().rightJustified(
                    2 * i, QLatin1Char('0'));
        }
        out += QLatin1Char(' ');
        // The second space ends a group: with 2-byte items and groups of 8 it follows the fourth
        // item (k = 3, 4 * 2 = 8). The last item gets none, in agreement with HexAreaWidth().
        if (k + 1 < items && g > 0 && ((k + 1) * U32(i)) % U32(g) == 0)
            out += QLatin1Char(' ');
    }
    return out;
}

QString CHexEditor::FormatTextColumn(U32 count, const U8* data, const U8* states) const
{
    QString out;
    out.reserve(int(count));
    for (U32 k = 0; k < count; ++k) {
        // Here a byte goes by its own state, so it can show as a character while its item in the
        // hex area is dashes.
        if (!data || states[k] != BYTE_VALID || IsShownAsDot(data[k]))
            out += QLatin1Char('.');
        else
            out += QChar(ushort(data[k])); // Latin-1
    }
    return out;
}

QString CHexEditor::FormatRow(U64 rowStart, U32 count, const U8* data, const U8* states) const
{
    const U64 h = HexHighestAddress();
    const int a = HexAddressBytes();
    // A row that would pass the highest address shows no data.
    if (count == 0 || rowStart > h - (count - 1))
        data = nullptr;
    const U64 cut = a == 8 ? rowStart : rowStart & h;
    // The spacing must agree with the geometry methods. With 4-byte addresses and 16 single bytes
    // the hex text is 49 characters long, so the characters start at 8 + 2 + 49 + 1 = 60, the same
    // as 8 + 4 + 48 in TextColumnOfAddress().
    return QString::number(cut, 16).toUpper().rightJustified(2 * a, QLatin1Char('0')) + QStringLiteral("  ")
        + FormatHexArea(rowStart, count, data, states) + QLatin1Char(' ') + FormatTextColumn(count, data, states);
}

// ---------------------------------------------------------------- Painting

U8 CHexEditor::ChangeAgeOfItem(U64 address) const
{
    // The youngest coloured age among the item's bytes wins: ages 3 and 1 give 1. Ages 4 and 5
    // count as unmarked, and 0 means no colour.
    U8 age = 0;
    for (int k = 0; k < m_bytesPerItem; ++k) {
        const U8 a = m_changed.value(address + U64(k), 0);
        if (a >= 1 && a <= 3 && (age == 0 || a < age))
            age = a;
    }
    return age;
}

// The selection's ends and the row's first and last address; false when
// the row holds no selected byte.
bool CHexEditor::SelectionInRow(int row, U64* lo, U64* hi, U64* first, U64* last) const
{
    const U32 r = BytesPerRow();
    // On this early return the four outputs are left unset, so callers must test the result before
    // using them.
    if (m_selection.length == 0 || r == 0)
        return false;
    *lo = std::min(m_selection.anchor, m_selection.end);
    *hi = std::max(m_selection.anchor, m_selection.end);
    *first = m_view.address + U64(row) * r;
    *last = *first + r - 1;
    return *hi >= *first && *lo <= *last;
}

void CHexEditor::HexSelectionCells(int row, int* first, int* last) const
{
    *first = 0;
    *last = -1;
    U64 lo, hi, s, t;
    if (!SelectionInRow(row, &lo, &hi, &s, &t))
        return;
    const int a = HexAddressBytes();
    // A fully selected row takes the whole hex area, cells 10 to 57 for 4-byte addresses and a
    // width of 48. A partly selected row is narrowed to the cells of its selected bytes.
    if (lo <= s && hi >= t) {
        *first = 2 * a + 2;
        *last = 2 * a + 1 + HexAreaWidth();
        return;
    }
    HexCellsOfBytes(std::max(lo, s), std::min(hi, t), first, last);
}

void CHexEditor::HexCellsOfBytes(U64 from, U64 to, int* first, int* last) const
{
    // Both ends are searched for because addresses run right to left inside a little-endian item.
    // Bytes 1 and 2 of a 4-byte item have display indexes 2 and 1, which gives cells 2 to 5 of
    // that item.
    int minCell = INT32_MAX;
    int maxCell = -1;
    for (U64 b = from; b <= to; ++b) {
        minCell = std::min(minCell, HexColumnOfAddress(b, 0));
        maxCell = std::max(maxCell, HexColumnOfAddress(b, 1));
        if (b == to)
            break;
    }
    *first = minCell;
    *last = maxCell;
}

void CHexEditor::TextSelectionCells(int row, int* first, int* last) const
{
    *first = 0;
    *last = -1;
    U64 lo, hi, s, t;
    if (!SelectionInRow(row, &lo, &hi, &s, &t))
        return;
    // For a row 0x100 to 0x10F and a selection 0x104 to 0x107, first is start + 4 and last is
    // start + 15 - 8 = start + 7.
    const int start = HexAreaWidth() + 2 * HexAddressBytes() + 4;
    *first = start + int(lo >= s ? lo - s : 0);
    *last = start + int(t - s) - int(hi <= t ? t - hi : 0);
}

bool CHexEditor::PaintView(QPaintEvent* event)
{
    QWidget* viewport = pTextEditor->viewport();
    QPainter painter(viewport);
    painter.setFont(pTextEditor->font());
    const QColor base = pTextEditor->palette().color(QPalette::Base);
    if (BytesPerView() == 0 || m_view.size() == 0) {
        painter.fillRect(viewport->rect(), base);
        m_dirtyLines.clear();
        return true;
    }
    // The rows come from the event's rectangle, not from m_dirtyLines, because Qt also asks for
    // repaints of its own, for instance after a resize.
    const int firstRow = std::max(0, event->rect().top() / m_lineHeight);
    const int lastRow = std::min(int(VisibleRowCount()) - 1, event->rect().bottom() / m_lineHeight);
    painter.fillRect(event->rect(), base);
    for (int row = firstRow; row <= lastRow; ++row)
        PaintRow(painter, row);
    m_dirtyLines.clear();
    return true;
}

void CHexEditor::PaintRow(QPainter& painter, int row)
{
    const U32 r = BytesPerRow();
    const U64 h = HexHighestAddress();
    const U64 offset = U64(U32(row) * r);
    const U64 base = m_view.address;
    if (r == 0 || base >= h || offset >= h - base)
        return;
    const U64 s = base + offset;
    // BytesPerRow() is capped at kMaxBytesPerRow, and these fixed buffers rely on that cap.
    U8 data[kMaxBytesPerRow];
    U8 states[kMaxBytesPerRow];
    FillRowBuffers(s, r, data, states);
    const QString text = FormatRow(s, r, data, states);
    const int y = row * m_lineHeight;
    const int ascent = painter.fontMetrics().ascent();
    const bool enabled = IsEditorEnabled();
    const bool focus = pTextEditor->hasFocus();
    const auto cellRect = [&](int first, int last) {
        return QRect(m_margin + m_charWidth * first, y, m_charWidth * (last - first + 1), m_lineHeight);
    };
    int hexFirst = 0, hexLast = -1, textFirst = 0, textLast = -1;
    if (enabled) {
        HexSelectionCells(row, &hexFirst, &hexLast);
        TextSelectionCells(row, &textFirst, &textLast);
    }
    // Painting runs from back to front: selection background, characters, age colours, cursor. The
    // region is kept so that later steps can ask whether a cell lies on the selection.
    QRegion selected;
    if (hexLast >= hexFirst)
        selected += cellRect(hexFirst, hexLast);
    if (textLast >= textFirst)
        selected += cellRect(textFirst, textLast);
    for (const QRect& rect : selected)
        painter.fillRect(rect, HighlightColour(focus));
    const QColor textColour = pTextEditor->palette().color(QPalette::Text);
    const auto drawCells = [&](int first, const QString& cells, const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(m_margin + m_charWidth * first, y + ascent, cells);
    };
    // Characters are drawn cell by cell, so a font whose glyphs are not all
    // of one width still lines up with the grid.
    for (int c = 0; c < text.size(); ++c) {
        if (text[c] == QLatin1Char(' '))
            continue;
        const QPoint cell(m_margin + m_charWidth * c + 1, y + 1);
        drawCells(c, QString(text[c]), selected.contains(cell) ? HighlightedTextColour(focus) : textColour);
    }
    if (!enabled)
        return;
    // Changed values keep their age colour, also inside the selection.
    const int a = HexAddressBytes();
    const int i = m_bytesPerItem;
    if (!m_changed.isEmpty()) {
        for (U32 k = 0; k + U32(i) <= r; k += U32(i)) {
            const U8 age = ChangeAgeOfItem(s + k);
            if (age == 0)
                continue;
            // Steps back to the item's leftmost cell. In a little-endian 4-byte item the first
            // byte has display index 3, so 6 cells are taken off its column.
            const int col = HexColumnOfAddress(s + k, 0) - 2 * DisplayByteIndex(s + k);
            drawCells(col, text.mid(col, 2 * i), ChangeColour(age));
        }
        const int textStart = HexAreaWidth() + 2 * a + 4;
        // The text column colours single bytes by their own age, whereas the hex area colours a
        // whole item by its youngest byte.
        for (U32 k = 0; k < r; ++k) {
            const U8 age = m_changed.value(s + k, 0);
            if (age >= 1 && age <= 3)
                drawCells(textStart + int(k), text.mid(textStart + int(k), 1), ChangeColour(age));
        }
    }
    // The cursor: its digit in the hex area and its byte in the text column.
    if (RowOfAddress(m_cursor.address) != row)
        return;
    for (int cell : {HexColumnOfAddress(m_cursor.address, m_cursor.digit), TextColumnOfAddress(m_cursor.address)}) {
        const QRect rect = cellRect(cell, cell);
        const bool inSelection = selected.contains(rect.center());
        // On a focused selection the highlight colour equals the background already painted, and
        // the cursor would vanish, so another colour is used there.
        painter.fillRect(rect, inSelection && focus ? QColor::fromRgba(0xFF778899u) : HighlightColour(focus));
        if (cell >= 0 && cell < text.size())
            drawCells(cell, QString(text[cell]), HighlightedTextColour(focus));
    }
}
