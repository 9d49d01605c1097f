// Painting the source editor's canvas: gutter, row backgrounds, syntax
// colouring, selection, the inline-assembly bracket and the caret.
#include "views/source/CSourceEditor.h"

#include "foundation/FileServices.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppPainting.h"
#include "ui/ColorPreference.h"
#include "ui/WidgetHelpers.h"

#include <QAbstractSlider>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

// Draws the document in coordinates where row r starts at r times m_lineHeight, with the painter
// shifted by the scroll position. OnPaint settles the scroll bars and hands a painter to
// PaintCanvas, which lays down row backgrounds, text, selection, gutter and caret in that order,
// so later layers cover earlier ones. Syntax colours come from HighlightLine, which starts from
// the commentState stored by UpdateCommentStates and caches its result in each row's formatRanges.
// ColumnToX places the selection and the caret, and ColumnAtX is its inverse.
QRgb ColorOf(int id)
{
    return GetApplicationColor(id).rgba();
}

QColor SelectionColor(bool focused)
{
    return focused ? GetHighlightColor(true) : GetHighlightColor(false);
}

QColor SelectedTextColor(bool focused)
{
    return focused ? GetHighlightedTextColor(true) : GetHighlightedTextColor(false);
}

} // namespace

// Scans the whole text once and hands the start states out to the source lines in order. Rows
// already coloured keep their formatRanges, since nothing here empties them.
void CSourceEditor::UpdateCommentStates()
{
    QList<int> states;
    if (!m_doc.text.isEmpty())
        ScanLineStartStates(m_doc.text, states);
    int index = 0;
    for (auto& line : m_doc.lines) {
        // Instruction rows are not part of the text, so they must not use up a state; index counts
        // source lines, not rows.
        if (!line->isSourceLine)
            continue;
        line->commentState = index < states.size() ? states.at(index) : 0;
        ++index;
    }
}

bool CSourceEditor::IsPcRow(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0)
        return false;
    if (line.isSourceLine)
        return line.lineNumber == int(m_pcLocation.line) && m_pcLocation.line != 0;
    // The all-ones address stands for none; without the first test a row with no address would
    // match an equally unset m_pcAddress.
    return line.address != ~U64(0) && line.address == m_pcAddress;
}

// Recognises a call site only by its highlight colour, so the values in lineHighlights must equal
// the current application colours exactly.
bool CSourceEditor::IsCallSiteRow(int row) const
{
    const SourceLine& line = GetLine(row);
    const auto it = m_doc.lineHighlights.constFind(line.lineNumber);
    if (line.textStart < 0 || it == m_doc.lineHighlights.constEnd())
        return false;
    return *it == ColorOf(COLOR_CALL_SITE_ACTIVE) || *it == ColorOf(COLOR_CALL_SITE_INACTIVE);
}

// The first rule that applies wins: missing row, cursor row, highlight of the source line,
// highlight of the address, block shade. Text, gutter and caret painting ask here too, so they
// agree on a row's colour.
QColor CSourceEditor::GetRowBackground(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0)
        return GetBaseColor();
    // The cursor row gets its own colour only while nothing is selected. A backtrace selection
    // beats everything; otherwise PC and call-site rows fall through and keep their highlight.
    if (row == m_cursor.y() && m_selection.IsEmpty()) {
        if (GetBacktraceSelection().position >= 0)
            return GetApplicationColor(COLOR_PC_BACKTRACE);
        if (!IsPcRow(row) && !IsCallSiteRow(row))
            return GetApplicationColor(COLOR_SELECTION_SRC_VIEWER);
    }
    if (line.isSourceLine) {
        const auto it = m_doc.lineHighlights.constFind(line.lineNumber);
        if (it == m_doc.lineHighlights.constEnd())
            return GetBaseColor();
        const QRgb h = *it;
        const U64 maxLength = std::max<U32>(Core::GetMaxInstLength(), 1);
        // Finds the line's first highlighted instruction. If it directly follows the instruction
        // before it in the list, the line was entered earlier and gets the inactive colour. With a
        // maximum length of 4 and addresses 0x100 and 0x104, a highlight on 0x104 gives a
        // difference of 4 and the inactive colour; with 0x100 and 0x200 the loop ends and the full
        // colour stays.
        for (int d = 0; d < line.instructionAddresses.size(); ++d) {
            if (!m_doc.addressHighlights.contains(line.instructionAddresses.at(d)))
                continue;
            if (d > 0) {
                const U64 a = line.instructionAddresses.at(d);
                const U64 b = line.instructionAddresses.at(d - 1);
                // A lower address than the previous one gives 0 instead of wrapping round to a
                // huge value, and so counts as adjacent.
                const U64 diff = a < b ? 0 : a - b;
                if (diff <= maxLength) {
                    if (h == ColorOf(COLOR_PC_ACTIVE))
                        return GetApplicationColor(COLOR_PC_INACTIVE);
                    if (h == ColorOf(COLOR_CALL_SITE_ACTIVE))
                        return GetApplicationColor(COLOR_CALL_SITE_INACTIVE);
                    return GetBaseColor();
                }
            }
            break;
        }
        return QColor::fromRgba(h);
    }
    const auto it = m_doc.addressHighlights.constFind(line.address);
    if (it != m_doc.addressHighlights.constEnd())
        return QColor::fromRgba(*it);
    // Neighbouring blocks alternate between two shades: block 3 takes shade 1, block 4 takes shade
    // 0.
    return GetBaseShadeColor(line.block % 2 ? 1 : 0);
}

// Follows the first two cases of GetRowBackground: a missing row has the base colour on itself,
// and the backtrace colour gets black text.
QColor CSourceEditor::GetRowForeground(int row) const
{
    if (GetLine(row).textStart < 0)
        return GetBaseColor();
    if (row == m_cursor.y() && m_selection.IsEmpty() && GetBacktraceSelection().position >= 0)
        return Qt::black;
    return GetTextColor(true);
}

// Rebuilds the row's formatRanges. Starts and lengths count characters of the raw text, before
// tabs are expanded.
void CSourceEditor::HighlightLine(int row)
{
    if (row < 0 || row >= GetRowCount())
        return;
    SourceLine& line = *m_doc.lines[size_t(row)];
    const QString text = GetRawLineText(row);
    int language = SLK_DISASSEMBLY;
    int prefix = 0;
    if (line.isSourceLine) {
        language = SourceLanguageOfSuffix(m_doc.suffix);
    } else {
        // The prefix is the width of the columns before the instruction, two characters per byte
        // plus three. A 4-byte address gives 11; encodings of at most 4 bytes add another 11,
        // making 22.
        const U32 addressSize = Core::GetStaticInfo().AddressSize ? Core::GetStaticInfo().AddressSize : 4;
        prefix = int(2 * addressSize + 3);
        if (SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_SRC)) != 0)
            prefix += int(2 * std::max<U32>(Core::GetMaxInstLength(), 1) + 3);
    }
    QList<TokenRange> ranges;
    QList<SyntaxTokenKind> kinds;
    // The tokenizer gets a copy to change, so the row's stored start state survives and the row
    // can be coloured again.
    int state = line.commentState;
    TokenizeSourceLine(language, prefix, text, ranges, kinds, &state);
    // PaintHighlightedLineText sets each piece directly after the one before, so any text outside
    // the ranges would vanish and pull the rest of the row to the left.
    FillRangeGaps(ranges, kinds, int(text.size()));
    const QColor plain = GetTextColor(true);
    line.formatRanges.clear();
    for (int i = 0; i < ranges.size(); ++i) {
        // A range without a kind counts as kind 0. Kinds 0, 5 and those above 9 have no preference
        // looked up and use the plain text colour.
        const int kind = i < kinds.size() ? int(kinds.at(i)) : 0;
        QColor colour = kind == 0 || kind == 5 || kind > 9 ? plain : GetColorPreference(kind);
        if (!line.isSourceLine && colour == plain)
            colour = ShiftColorLightness(plain, 110);
        line.formatRanges.append(FormatRange{ranges.at(i).start, ranges.at(i).length, colour.rgba()});
    }
    // A row with text must end up with at least one range, since an empty list means not yet
    // coloured and would draw nothing.
    if (line.formatRanges.isEmpty() && !text.isEmpty())
        line.formatRanges.append(FormatRange{0, int(text.size()), plain.rgba()});
}

bool CSourceEditor::OnPaint(QWidget* widget)
{
    if (widget != m_canvas)
        return false;
    // Comes before painting because PaintCanvas reads the horizontal scroll value.
    UpdateScrollBars();
    QPainter painter(m_canvas);
    PaintCanvas(painter);
    return true;
}

void CSourceEditor::PaintCanvas(QPainter& painter)
{
    painter.setFont(m_canvas->font());
    painter.fillRect(QRect(0, 0, m_canvas->width(), m_canvas->height()), GetBaseColor());
    const int h = m_hScrollBar ? m_hScrollBar->value() : 0;
    const int first = GetFirstVisibleRow();
    painter.save();
    // From here on the helpers use document coordinates: with a line height of 16 and first row
    // 10, row 10 is drawn at y 160 and lands at the canvas top.
    painter.translate(-h, -first * m_lineHeight);
    const int visible = GetVisibleRows();
    const int textLeft = GetTextLeft();
    // Reaches to the end of the widest line, so row colours still fill the canvas when it is
    // scrolled sideways.
    const int width = std::max(m_canvas->width(), textLeft + GetMaxLineWidth() * m_charWidth);
    const bool indentAsm = SysVarValue(SysVarAt(PREF_INDENT_INLINE_ASSEMBLY)) != 0;
    for (int i = 0; i < visible; ++i) {
        const int row = first + i;
        if (row >= GetRowCount())
            break;
        const QColor background = GetRowBackground(row);
        // Opaque white counts as no row colour and leaves the base fill showing.
        if (background.rgba() != 0xFFFFFFFFu)
            painter.fillRect(QRect(0, row * m_lineHeight, width, m_lineHeight), background);
    }
    // Text needs a second pass: the assembly bracket reaches one pixel into the rows above and
    // below, and in a single loop the next row's background would cover it.
    for (int i = 0; i < visible; ++i) {
        const int row = first + i;
        if (row >= GetRowCount())
            break;
        if (!GetLine(row).isSourceLine && indentAsm)
            PaintInlineAsmBracket(painter, row);
        if (m_highlightingOn)
            PaintHighlightedLineText(painter, row);
        else
            PaintLineText(painter, row, GetTextColor(true), 0, -1);
    }
    // The selection fill goes over text already drawn, so the selected part is drawn again on top
    // of it.
    if (!m_selection.IsEmpty()) {
        PaintSelection(painter);
        PaintSelectedText(painter);
    }
    // The gutter follows text and selection because it has to cover whatever is scrolled beneath
    // it.
    PaintGutter(painter);
    PaintGutterMarks(painter);
    if (HasEditorFocus())
        PaintCursor(painter);
    painter.restore();
}

// Draws the row piece by piece, colouring it first if its cache is empty. A row with no text stays
// uncached and passes through HighlightLine on each paint.
void CSourceEditor::PaintHighlightedLineText(QPainter& painter, int row)
{
    SourceLine& line = *m_doc.lines[size_t(row)];
    if (line.formatRanges.isEmpty())
        HighlightLine(row);
    const QFont font = GetApplicationFont(FONT_SRC_CODE);
    if (painter.font().key() != font.key())
        painter.setFont(font);
    const QString text = GetRawLineText(row);
    // On the focused highlight colour, syntax colours give way to one foreground. An invalid
    // QColor means no override.
    const bool selectedBackground = GetRowBackground(row) == GetHighlightColor(true);
    const QColor override = selectedBackground ? GetRowForeground(row) : QColor();
    QRectF rect(GetTextLeft() + GetLineIndent(row) * m_charWidth, row * m_lineHeight, 10000, m_lineHeight);
    for (const FormatRange& range : std::as_const(line.formatRanges)) {
        if (range.length <= 0)
            continue;
        const QString piece = ExpandTabs(text.mid(range.start, range.length), m_tabSpacing);
        painter.setPen(override.isValid() ? override : QColor::fromRgba(range.color));
        painter.drawText(rect, Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, piece);
        // The font's own advance: whole-pixel character widths would let the
        // pieces of a long row drift into each other.
        rect.setLeft(rect.left() + m_metrics->horizontalAdvance(piece));
    }
}

// Columns are those of the row on screen, indent included and tabs expanded. A fromColumn of 0
// with a toColumn of -1 draws the whole row.
void CSourceEditor::PaintLineText(QPainter& painter, int row, const QColor& colour, int fromColumn, int toColumn)
{
    const QFont font = GetApplicationFont(FONT_SRC_CODE);
    if (painter.font().key() != font.key())
        painter.setFont(font);
    QString text = ExpandTabs(GetRawLineText(row), m_tabSpacing);
    const int indent = GetLineIndent(row);
    int left = GetTextLeft() + indent * m_charWidth;
    if (fromColumn > 0 || toColumn >= 0) {
        // The text itself lacks the indent, so it is taken off. With an indent of 4, columns 6 to
        // 9 become 2 to 5 and three characters are drawn.
        const int from = std::max(0, fromColumn - indent);
        const int to = toColumn < 0 ? int(text.size()) : std::max(0, toColumn - indent);
        // Only the distance from the indent is added, because left already includes the indent.
        left += ColumnToX(row, from + indent) - ColumnToX(row, indent);
        // The lower bound matters: QString::mid takes a length of -1 as the rest of the string, so
        // a reversed range would draw too much.
        text = text.mid(from, std::max(0, to - from));
    }
    painter.setPen(colour);
    painter.drawText(QRectF(left, row * m_lineHeight, 10000, m_lineHeight), Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, text);
}

void CSourceEditor::PaintInlineAsmBracket(QPainter& painter, int row)
{
    painter.setPen(QPen(Qt::gray, m_bracketPenWidth));
    const int x = GetTextLeft() + GetLineIndent(row) * m_charWidth - int(m_charWidth * 0.6666);
    const int top = row * m_lineHeight;
    const int bottom = top + m_lineHeight - 1;
    // One pixel beyond the row at both ends joins the strokes of neighbouring instruction rows
    // into one line.
    painter.drawLine(x, top - 1, x, bottom + 1);
    // The foot closes the bracket on the last instruction row. This relies on GetLine answering a
    // row past the end with a negative textStart.
    if (GetLine(row + 1).isSourceLine || GetLine(row + 1).textStart < 0)
        painter.drawLine(x, bottom + 1, x + m_charWidth, bottom + 1);
}

void CSourceEditor::PaintSelection(QPainter& painter)
{
    const SelectionRect r = GetSelectionRect(m_selection);
    const bool focused = HasEditorFocus();
    const int textLeft = GetTextLeft();
    if (m_selection.blockMode) {
        // One rectangle covers the block. Because lastRow is one past it, the right edge is
        // measured on the row before.
        const QRect rect(QPoint(textLeft + ColumnToX(r.firstRow, r.firstColumn), r.firstRow * m_lineHeight),
                         QPoint(textLeft + ColumnToX(r.lastRow - 1, r.lastColumn), r.lastRow * m_lineHeight));
        painter.fillRect(rect, SelectionColor(focused));
        return;
    }
    QColor colour;
    // Three or more rows use the general selection colour; one or two rows use the source viewer's
    // own colour when the editor has no focus.
    if (r.lastRow - r.firstRow > 1)
        colour = SelectionColor(focused);
    else
        colour = focused ? GetHighlightColor(true) : GetApplicationColor(COLOR_SELECTION_SRC_VIEWER);
    const int first = GetFirstVisibleRow();
    const int last = first + GetVisibleRows();
    for (int row = std::max(r.firstRow, first); row <= std::min(r.lastRow, last); ++row) {
        const int left = textLeft + (row == r.firstRow ? ColumnToX(row, r.firstColumn) : 0);
        // A QRect built from two points includes both corners, hence the minus one. A selection
        // ending at column 0 gives right = left - 1, and that row is not filled.
        const int right = textLeft + (row == r.lastRow ? ColumnToX(row, r.lastColumn) : ColumnToX(row, GetLineLength(row))) - 1;
        if (right >= left)
            painter.fillRect(QRect(QPoint(left, row * m_lineHeight), QPoint(right, (row + 1) * m_lineHeight - 1)), colour);
    }
}

void CSourceEditor::PaintSelectedText(QPainter& painter)
{
    const SelectionRect r = GetSelectionRect(m_selection);
    const QColor colour = SelectedTextColor(HasEditorFocus());
    const int first = GetFirstVisibleRow();
    const int last = first + GetVisibleRows();
    // In block mode lastRow is one past the block, otherwise it is itself selected.
    const int end = m_selection.blockMode ? r.lastRow - 1 : r.lastRow;
    for (int row = std::max(r.firstRow, first); row <= std::min(end, last); ++row) {
        // The defaults take whole rows, as for the rows between the ends. A last column of 0 is
        // passed on as 0, not -1, so that row draws no text.
        int from = 0;
        int to = -1;
        if (m_selection.blockMode) {
            from = r.firstColumn;
            to = r.lastColumn;
        } else {
            if (row == r.firstRow)
                from = r.firstColumn;
            if (row == r.lastRow)
                to = r.lastColumn;
        }
        PaintLineText(painter, row, colour, from, to);
    }
}

void CSourceEditor::PaintGutter(QPainter& painter)
{
    const QRect view = GetViewRect();
    const int textLeft = GetTextLeft();
    const int first = GetFirstVisibleRow();
    const int visible = GetVisibleRows();
    // Wipes out text that sideways scrolling has moved under the gutter before the row colours are
    // laid on again.
    painter.fillRect(QRect(view.left(), first * m_lineHeight, textLeft - 1, visible * m_lineHeight), GetBaseColor());
    for (int i = 0; i < visible; ++i) {
        const int row = first + i;
        if (row >= GetRowCount())
            break;
        const QColor background = GetRowBackground(row);
        if (background != GetBaseColor() && background.rgba() != 0xFFFFFFFFu)
            painter.fillRect(QRect(view.left(), row * m_lineHeight, textLeft - 1, m_lineHeight), background);
    }
}

void CSourceEditor::PaintGutterMarks(QPainter& painter)
{
    const QRect view = GetViewRect();
    const int first = GetFirstVisibleRow();
    const int visible = GetVisibleRows();
    const int numberArea = GutterNumberArea();
    if (m_indicatorsShown) {
        const int x = view.left() + numberArea + m_lineHeight + 1;
        painter.setPen(GetBaseWindowMixColor());
        painter.drawLine(x, 0, x, (GetRowCount() + visible + first) * m_lineHeight);
        // The box side is rounded up to an even number and centred in the row: a line height of 16
        // gives 9, then 10, with an offset of 3.
        int side = int(m_lineHeight / 1.66666);
        if (side % 2)
            ++side;
        const int offset = (m_lineHeight - side) / 2;
        for (int i = 0; i < visible; ++i) {
            const int row = first + i;
            if (row >= GetRowCount())
                break;
            if (!IsLineExpandable(row))
                continue;
            const QRect box(view.left() + numberArea + offset, row * m_lineHeight + offset, side, side);
            PaintBoxFrame(box, &painter, GetLine(row).isExpanded);
        }
    }
    if (!m_lineNumbersShown)
        return;
    const int frequency = int(SysVarValue(SysVarAt(PREF_LINE_NUMBER_FREQ)));
    painter.setFont(GetApplicationFont(FONT_LINE_NUMBERS));
    painter.setPen(GetTextColor(false));
    const int digits = DigitCount();
    // Centres a narrower digit in a text column: widths of 9 and 7 give a shift of 1.
    const int p = m_charWidth >= m_numberDigitWidth ? (m_charWidth - m_numberDigitWidth + 1) / 2 : 0;
    for (int i = 0; i < visible; ++i) {
        const int row = first + i;
        if (row >= GetRowCount())
            break;
        const SourceLine& line = GetLine(row);
        if (!line.isSourceLine)
            continue;
        const bool caret = row == m_cursor.y();
        bool shown = true;
        // Setting 1 numbers only the caret's row, 3 every fifth line and 4 every tenth, each with
        // the caret's row; other values number every source line.
        switch (frequency) {
        case 1:
            shown = caret;
            break;
        case 3:
            shown = caret || line.lineNumber % 5 == 0;
            break;
        case 4:
            shown = caret || line.lineNumber % 10 == 0;
            break;
        default:
            break;
        }
        if (!shown)
            continue;
        const QRect box(QPoint(view.left() + m_leftMargin + p, row * m_lineHeight),
                        QPoint(view.left() + digits * m_charWidth + p + 2 * m_leftMargin + 1, (row + 1) * m_lineHeight - 1));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::number(line.lineNumber));
    }
}

void CSourceEditor::PaintCursor(QPainter& painter)
{
    if (m_cursor.y() < 0)
        return;
    const int x = GetTextLeft() + ColumnToX(m_cursor.y(), m_cursor.x());
    // Both sides are in scrolled coordinates, so this drops a caret that would stand in the
    // gutter.
    if (x < GetViewRect().left() + GetTextLeft())
        return;
    // In the hidden phase the caret is drawn in the row's background colour.
    painter.setPen(m_cursorShown ? GetRowForeground(m_cursor.y()) : GetRowBackground(m_cursor.y()));
    const int top = m_cursor.y() * m_lineHeight;
    const int bottom = top + m_lineHeight - 1;
    // The two strokes lie side by side: x = 100 gives 99 and 100, a caret two pixels wide.
    painter.drawLine(int(x - 0.5), top, int(x - 0.5), bottom);
    painter.drawLine(int(x + 0.5), top, int(x + 0.5), bottom);
}

// The result is relative to the left edge of the text, so callers add GetTextLeft. ASCII and
// instruction rows use the fixed character width; other rows are measured with the font after tab
// expansion. The answer is -1 without a row or, for measured rows, without metrics.
int CSourceEditor::ColumnToX(int row, int column) const
{
    if (row < 0)
        return -1;
    const SourceLine& line = GetLine(row);
    if (line.isAscii || !line.isSourceLine)
        return column * m_charWidth;
    if (!m_metrics)
        return -1;
    const QString text = ExpandTabs(GetRawLineText(row), m_tabSpacing);
    if (column <= text.size())
        return int(m_metrics->horizontalAdvance(text.left(column)));
    // Columns past the end go on at the fixed width: column 13 of a 10-character text lies three
    // character widths after it.
    return int(m_metrics->horizontalAdvance(text)) + (column - int(text.size())) * m_charWidth;
}

// For fixed-width rows this gives the column that contains x; for measured rows it gives the
// nearest column boundary within the text.
int CSourceEditor::ColumnAtX(int row, double x) const
{
    if (row < 0 || x < 0)
        return -1;
    const SourceLine& line = GetLine(row);
    if (line.isAscii || !line.isSourceLine)
        return m_charWidth > 0 ? int(x) / m_charWidth : -1;
    const QString text = ExpandTabs(GetRawLineText(row), m_tabSpacing);
    const int n = int(text.size());
    const auto width = [&](int count) { return m_metrics->horizontalAdvance(text.left(count)); };
    int lo = 0;
    int hi = n;
    // Halves the range while the text up to lo is no wider than x. The full length n is a bound
    // that is never measured itself.
    while (hi - lo > 1) {
        const int mid = std::min((lo + hi) / 2, n);
        const double w = width(mid);
        if (std::abs(w - x) < 1e-15)
            return mid;
        if (w < x)
            lo = mid;
        else
            hi = mid;
    }
    // Takes the closer of two neighbouring boundaries, the left one on a tie. With five characters
    // of width 10, x = 34 ends at lo = 3 and compares 4 with 6, giving column 3.
    if (lo < n - 1) {
        const double w1 = width(lo);
        const double w2 = width(lo + 1);
        return std::abs(x - w1) > std::abs(x - w2) ? lo + 1 : lo;
    }
    // Reached at the last character or on an empty text. With the same five characters, x = 73
    // stops at lo = 4 and adds int(33 / 10), giving column 7, past the end.
    const double w = width(lo);
    return w < x ? lo + int((x - w) / m_charWidth) : lo;
}
