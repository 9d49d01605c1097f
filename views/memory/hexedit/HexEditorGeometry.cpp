// The hex editor's character grid (address, hex area, characters), the
// conversions between addresses and cells, the edit cursor with the keys
// that move it, and the selection record.
#include "views/memory/hexedit/CHexEditor.h"

#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- Grid

U32 CHexEditor::BytesPerRow() const
{
    // Works out how many bytes fit side by side. per is the number of cells a byte needs: two
    // digits, one character and its share of item space and group gap. With 100 cells, 4-byte
    // addresses, single bytes and groups of 8 this is 89 / 4.125 = 21.5, and the loop settles on
    // the power of two 16. Below 25 cells the result is 0, which callers must check before
    // dividing by it.
    const int k = int(I16(pTextEditor->width())) / std::max(1, m_charWidth);
    const int i = m_bytesPerItem;
    if (k < 25 || i == 0)
        return 0;
    const int a = HexAddressBytes();
    const float per = 3.0f + 1.0f / float(i) + (m_groupSize ? 1.0f / float(m_groupSize) : 0.0f);
    const float nf = float(k - 2 * a - 3) / per;
    const I64 n = nf > 0 ? I64(nf) : 0;
    U32 r = 1;
    if (n >= 65536) {
        r = U32(n);
    } else {
        while (r * 2 <= U32(std::max<I64>(n, 1)) && r < 32768)
            r *= 2;
    }
    // Never more than the row formatting is made for; and always whole items.
    r = std::min(r, kMaxBytesPerRow);
    return r;
}

U32 CHexEditor::VisibleRowCount() const
{
    if (!isVisible())
        return 0;
    // One row is added for the strip left at the bottom: 200 pixels at 16 per line give 12 + 1 =
    // 13. PageBytes() leaves that row out.
    return U32(int(I16(pTextEditor->height())) / std::max(1, m_lineHeight) + 1);
}

U32 CHexEditor::BytesPerView() const
{
    return BytesPerRow() * VisibleRowCount();
}

U64 CHexEditor::RowStartAddress(U64 address) const
{
    const U32 r = BytesPerRow();
    if (r == 0)
        return address;
    // Rows are counted from the base, which need not be a multiple of r. With base 0x1003 and 16
    // bytes per row, 0x1015 belongs to the row that starts at 0x1013.
    return address - ((address - (m_view.address % r)) % r);
}

I32 CHexEditor::RowOfAddress(U64 address) const
{
    const U32 r = BytesPerRow();
    if (r == 0 || address < m_view.address)
        return -1;
    const U64 row = (address - m_view.address) / r;
    // -1 stands for an address above the view. A row below the visible ones is returned as it is,
    // so callers compare it with VisibleRowCount().
    return row < (1ull << 31) ? I32(row) : -1;
}

I32 CHexEditor::DisplayByteIndex(U64 address) const
{
    const int i = m_bytesPerItem;
    if (i == 0)
        return 0;
    const I32 k = I32((address - RowStartAddress(address)) % U64(i));
    // The byte's place in its item, counted from the left: offset 1 of a 4-byte item is 1 in
    // big-endian and 2 in little-endian order.
    return BigEndian ? k : i - 1 - k;
}

I32 CHexEditor::HexAreaWidth() const
{
    const U32 r = BytesPerRow();
    const int i = m_bytesPerItem;
    if (i == 0 || r / U32(i) == 0)
        return 0;
    const I32 n = I32(r / U32(i));
    const I32 groups = m_groupSize ? I32(r) / m_groupSize : 0;
    // Digits, one space between items and one more between groups, without a trailing space: 16
    // single bytes in groups of 8 give 16 + 32 - 1 + 1 = 48.
    return n + 2 * I32(r) - 1 + std::max(groups - 1, 0);
}

I32 CHexEditor::HexColumnOfAddress(U64 address, U8 digit) const
{
    const int i = m_bytesPerItem;
    if (i == 0)
        return 0;
    const I64 d = I64(address - RowStartAddress(address));
    const I64 h = d / i;
    const I64 g = DisplayByteIndex(address);
    const I64 m = m_groupSize ? d / m_groupSize : 0;
    // Example with 4-byte addresses, little-endian 2-byte items and groups of 8: offset 9 is in
    // item 4, display index 0, after one group gap, so its first digit is at 10 + 16 + 4 + 1 = 31.
    return I32(2 * HexAddressBytes() + 2 + 2 * (h * i + g) + digit + h + m);
}

I32 CHexEditor::TextColumnOfAddress(U64 address) const
{
    return I32(address - RowStartAddress(address)) + 2 * HexAddressBytes() + 4 + HexAreaWidth();
}

U8 CHexEditor::DigitAtColumn(I32 cell) const
{
    const int a = HexAddressBytes();
    const int i = m_bytesPerItem;
    const I32 w = HexAreaWidth();
    if (cell < 2 * a + 2 || cell >= 2 * a + 4 + w || i == 0)
        return 1;
    I32 e = cell - (2 * a + 2);
    const I32 p = 2 * i + 1;
    const I32 q = (m_groupSize / i) * p + 1;
    // Takes out the group gaps so that items repeat every p cells. For single bytes in groups of
    // 8, p is 3 and q is 25: cell 25 of the hex area becomes 24, the first digit of the ninth
    // byte.
    if (q > 0)
        e -= e / q;
    if ((e + 1) % p == 0)
        return 1;
    return U8((e % p) % 2);
}

U64 CHexEditor::AddressAtCell(I32 row, I32 cell) const
{
    const int a = HexAddressBytes();
    const int i = std::max(1, m_bytesPerItem);
    const U32 r = BytesPerRow();
    const I32 w = HexAreaWidth();
    I64 item = 0;
    I64 k = 0;
    I64 t = -1;
    if (cell >= 2 * a + 2) {
        I64 e = cell - (2 * a + 2);
        const I64 p = 2 * i + 1;
        const I64 q = (m_groupSize / i) * p + 1;
        if (q > 0)
            e -= e / q;
        item = e / p;
        k = e % p;
        t = I64(cell) - (2 * a + 4) - w;
        // Mirrors the digits for little-endian items: the leftmost digit of a 4-byte item turns
        // from k = 0 into 7, which is byte 3.
        if (!BigEndian)
            k = 2 * i - k - 1;
    }
    const I64 j = I64(i) * item + k / 2;
    // A j of r or more means the cell lies beyond the hex area; t, counted from the first
    // character column, then gives the byte.
    const I64 offset = j < I64(r) ? I64(row) * r + j : I64(row) * r + t;
    const U64 base = m_view.address;
    // Results are held between 0 and the highest address, so a point above the view near address 0
    // does not wrap.
    if (offset < 0)
        return U64(-offset) > base ? 0 : base - U64(-offset);
    const U64 h = HexHighestAddress();
    return U64(offset) > h - std::min(h, base) ? h : base + U64(offset);
}

// ---------------------------------------------------------------- Cursor

void CHexEditor::SetCursorAddress(U64 address, U8 digit)
{
    // The old row must be found before the cursor changes, as both rows need repainting. If
    // neither is visible the set stays empty and the whole view is repainted.
    const I32 oldRow = RowOfAddress(m_cursor.address);
    m_cursor.address = address;
    m_cursor.digit = digit;
    const I32 newRow = RowOfAddress(address);
    m_dirtyLines.clear();
    const I32 rows = I32(VisibleRowCount());
    for (I32 row : {oldRow, newRow}) {
        if (row >= 0 && row < rows)
            m_dirtyLines.insert(row);
    }
    RequestRepaint();
    UpdateActionStates();
}

void CHexEditor::MoveCursorToPoint(QPoint point)
{
    const I32 row = m_lineHeight ? point.y() / m_lineHeight : -1;
    I32 cell = m_charWidth ? (point.x() - m_margin) / m_charWidth : -1;
    // Integer division would round a point slightly left of the margin to cell 0, hence the
    // explicit -1.
    if (point.x() < m_margin)
        cell = -1;
    SetCursorAddress(AddressAtCell(row, cell), DigitAtColumn(cell));
}

void CHexEditor::MoveCursorUp()
{
    const U32 r = BytesPerRow();
    const U64 p = m_cursor.address;
    if (r == 0 || p < r)
        return;
    if (RowOfAddress(p) <= 0)
        ScrollRows(1);
    else
        SetCursorAddress(p - r, m_cursor.digit);
}

void CHexEditor::MoveCursorDown()
{
    const U32 r = BytesPerRow();
    const U64 p = m_cursor.address;
    if (r == 0 || p > HexHighestAddress() - r)
        return;
    // The last counted row may be cut off, so the cursor goes no further down than index count - 2
    // before the view scrolls.
    if (RowOfAddress(p) >= I32(VisibleRowCount()) - 2)
        ScrollRows(-1);
    else
        SetCursorAddress(p + r, m_cursor.digit);
}

void CHexEditor::MoveCursorRight()
{
    const U64 h = HexHighestAddress();
    const U32 r = BytesPerRow();
    const U64 p = m_cursor.address;
    const U64 base = m_view.address;
    const int i = m_bytesPerItem;
    if (m_cursorInText) {
        const U64 e = m_view.size() ? ClampedLastAddress(base, m_view.size()) : base;
        if (p + r < e) {
            SetCursorAddress(p + 1, m_cursor.digit);
        } else if (e < h && p + 1 >= r) {
            SetCursorAddress(p - r + 1, m_cursor.digit);
            ScrollRows(-1);
        }
        return;
    }
    if (m_cursor.digit == 0) {
        SetCursorAddress(p, 1);
        return;
    }
    U64 t;
    // Steps to the byte on the right on screen. In little-endian items that is the lower address,
    // until the item's first byte; from there it is the leftmost byte of the next item: with
    // 4-byte items 0x100 leads to 0x107.
    if (BigEndian)
        t = std::min(p + 1, h);
    else if ((p - base) % U64(i) != 0)
        t = p == 0 ? 0 : p - 1;
    else
        t = p > h - (2 * i - 1) ? h : p + 2 * i - 1;
    const U64 view = BytesPerView();
    const U64 last = base + view >= r ? base + view - r : 0;
    if (t <= last) {
        SetCursorAddress(t, 0);
    } else {
        SetCursorAddress(t - r, 0);
        ScrollRows(-1);
    }
}

void CHexEditor::MoveCursorLeft()
{
    const U64 h = HexHighestAddress();
    const U32 r = BytesPerRow();
    const U64 p = m_cursor.address;
    const U64 base = m_view.address;
    const int i = m_bytesPerItem;
    if (m_cursorInText) {
        if (p > base)
            SetCursorAddress(p - 1, m_cursor.digit);
        else if (base != 0) {
            SetCursorAddress(p + r - 1, m_cursor.digit);
            ScrollRows(1);
        }
        return;
    }
    if (m_cursor.digit == 1) {
        SetCursorAddress(p, 0);
        return;
    }
    U64 t;
    // The mirror of MoveCursorRight(): with little-endian 4-byte items 0x107 leads to 0x100, and
    // other bytes step up by one.
    if (BigEndian)
        t = p == 0 ? 0 : p - 1;
    else if ((p - base) % U64(i) == U64(i - 1))
        t = p < U64(2 * i - 1) ? 0 : p - (2 * i - 1);
    else
        t = std::min(p + 1, h);
    if (t >= base) {
        SetCursorAddress(t, 1);
    } else if (base != 0) {
        SetCursorAddress(t + r, 1);
        ScrollRows(1);
    }
}

void CHexEditor::MoveBaseTo(U64 base)
{
    HideEditOverlay();
    m_view.address = base;
    // The old bytes belong to other addresses; left in place, they would be compared with the new
    // ones and produce false change marks.
    BufferReset();
    Refresh();
    UpdateWindowTitle();
}

U32 CHexEditor::PageBytes() const
{
    return isVisible() ? U32(pTextEditor->height() / std::max(1, m_lineHeight)) * BytesPerRow() : 0;
}

// The page keys set the cursor themselves and move the base only when it
// changes.
void CHexEditor::FinishPageMove(U64 base)
{
    if (base != m_view.address)
        MoveBaseTo(base);
    RepaintAll();
    UpdateActionStates();
}

void CHexEditor::PageUp()
{
    const U32 r = BytesPerRow();
    const U32 s = PageBytes();
    const U64 base = m_view.address;
    const U64 n = base < s ? 0 : base - s;
    // Less than a page from address 0 the cursor goes to the first row instead of wrapping, at p %
    // r.
    m_cursor.address = m_cursor.address < s ? (r ? m_cursor.address % r : 0) : m_cursor.address - s;
    FinishPageMove(n);
}

void CHexEditor::PageDown()
{
    const U32 r = BytesPerRow();
    if (r == 0)
        return;
    const U64 h = HexHighestAddress();
    const U32 s = PageBytes();
    const U64 base = m_view.address;
    U64 n = base <= h - s ? base + s : h;
    n = std::min(n, LastViewBase());
    const U64 p = m_cursor.address;
    // Near the end the cursor lands in the last row at the same column: with a highest address of
    // 0xFF and 16 per row, 0xF5 gives 5 + 255 - 16 + 1 = 0xF5.
    m_cursor.address = p > h - s ? (p % r) + h - r + 1 : p + s;
    FinishPageMove(n);
}

void CHexEditor::MoveCursorToRowEnd()
{
    const U32 r = BytesPerRow();
    if (r == 0)
        return;
    const U64 e = RowStartAddress(m_cursor.address) + r - 1;
    // The rightmost byte of a little-endian item has its lowest address: a row ending at 0x10F
    // with 4-byte items puts the cursor on 0x10C.
    const U64 i = U64(m_bytesPerItem);
    if (BigEndian)
        SetCursorAddress(e, 1);
    else
        SetCursorAddress(e < i - 1 ? 0 : e - i + 1, 1);
}

void CHexEditor::MoveCursorToRowStart()
{
    if (BytesPerRow() == 0)
        return;
    const U64 s = RowStartAddress(m_cursor.address);
    SetCursorAddress(BigEndian ? s : s + U64(m_bytesPerItem) - 1, 0);
}

// The base at which the last full row of the view ends at the highest
// address.
U64 CHexEditor::LastViewBase() const
{
    const U64 h = HexHighestAddress();
    const U64 view = BytesPerView();
    // One row is left out because it is the possibly cut one at the bottom. With 21 rows of 16 and
    // a highest address of 0xFFFF, back is 320 and the base 0xFEC0.
    const U64 back = view - std::min<U64>(view, BytesPerRow());
    if (back > h)
        return 0;
    return back == 0 ? h : h - back + 1;
}

void CHexEditor::MoveCursorToMemoryEnd()
{
    const U32 view = BytesPerView();
    if (view == 0)
        return;
    const U64 h = HexHighestAddress();
    // The base moves first, since SetCursorAddress() works out rows from it.
    MoveBaseTo(LastViewBase());
    const U64 i = U64(m_bytesPerItem);
    SetCursorAddress(BigEndian ? h : h - i + 1, 1);
    RepaintAll();
}

void CHexEditor::MoveCursorToMemoryStart()
{
    MoveBaseTo(0);
    SetCursorAddress(BigEndian ? 0 : U64(m_bytesPerItem) - 1, 0);
    RepaintAll();
}

// ---------------------------------------------------------------- Selection

void CHexEditor::ClearSelection()
{
    m_selection = Selection();
    RepaintAll();
}

void CHexEditor::ExtendSelectionToCursor(bool shiftHeld)
{
    if (!shiftHeld)
        return;
    const U64 at = m_cursor.address;
    // The first call with shift held fixes the anchor at the cursor's present address; later calls
    // move only the end before widening.
    if (m_selection.length != 0) {
        m_selection.end = at;
    } else {
        m_selection.anchor = at;
        m_selection.end = at;
    }
    WidenSelectionToItems();
    m_dirtyLines.clear();
    RequestRepaint();
}

U64 CHexEditor::ItemStart(U64 address) const
{
    const U64 i = U64(m_bytesPerItem);
    if (i == 0)
        return address;
    const U64 off = (address - RowStartAddress(address)) % i;
    return address < off ? 0 : address - off;
}

void CHexEditor::WidenSelectionToItems()
{
    const U64 i = U64(m_bytesPerItem);
    Selection& s = m_selection;
    // Widens outwards, so the anchor's item stays covered in either direction. With 4-byte items,
    // anchor 0x106 and end 0x101 become 0x107 and 0x100, length 8.
    if (s.end < s.anchor) {
        s.anchor = ItemStart(s.anchor) + i - 1;
        s.end = ItemStart(s.end);
    } else {
        s.end = ItemStart(s.end) + i - 1;
        s.anchor = ItemStart(s.anchor);
    }
    s.length = (s.end > s.anchor ? s.end - s.anchor : s.anchor - s.end) + 1;
    UpdateSelectionRows();
}

void CHexEditor::UpdateSelectionRows()
{
    const U64 lo = std::min(m_selection.anchor, m_selection.end);
    const U64 hi = std::max(m_selection.anchor, m_selection.end);
    const U32 r = BytesPerRow();
    m_selection.firstRowAddress = RowStartAddress(lo);
    m_selection.lastRowEnd = r ? RowStartAddress(hi) + r - 1 : hi;
}

void CHexEditor::SetSelection(U64 start, U64 size)
{
    // A size of 0 keeps the previous selection; ClearSelection() is the way to drop it.
    if (size == 0)
        return;
    m_selection.anchor = start;
    m_selection.end = start + size - 1;
    m_selection.length = size;
    m_selection.mouseSelecting = false;
    UpdateSelectionRows();
    RepaintAll();
}

void CHexEditor::SetSelectionCells(QPoint anchorCell, QPoint endCell)
{
    // A cell is (row, column) in x and y; (0, 0) leaves that end alone.
    if (anchorCell != QPoint(0, 0))
        m_selection.anchor = AddressAtCell(anchorCell.x(), anchorCell.y());
    if (endCell != QPoint(0, 0))
        m_selection.end = AddressAtCell(endCell.x(), endCell.y());
    const Selection& s = m_selection;
    // Both ends are inclusive and may be in either order, so equal ends give a length of 1.
    m_selection.length = (s.end > s.anchor ? s.end - s.anchor : s.anchor - s.end) + 1;
    RepaintAll();
}
