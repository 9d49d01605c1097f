// Drawing the disassembly lines: columns, colours, syntax colouring, the
// incremental repaint of single rows, the scroll bars, the text selection
// and the value tool tips.
#include "views/source/CDisassemblyWindow.h"

#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "ui/ColorPreference.h"
#include "ui/WidgetHelpers.h"
#include "views/source/SourceViewServices.h"
#include "target/trace/CodeAnalysis.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>

namespace {

// Cursor value that stands for "the line of the PC". It is negative so that it cannot be a table
// index, and it has to be resolved with FindLineOfAddress before it is compared with a line.
constexpr int kPcLine = -100;
// Column within the instruction text, not within the whole line. AlignComment pads to it and
// ShowToolTipAt counts back from it, so both depend on the same value.
constexpr int kCommentColumn = 45;
// Upper bound for the per-row call site flags, whatever row count the view reports.
constexpr int kMaxVisibleRows = 10000;

// Columns below this length count as the mnemonic, where no value tool tip is offered. 8 serves as
// the width until the core can be asked.
int MaxMnemonicLength()
{
    return int(Core::IsInitialized() ? Core::GetStaticInfo().MaxMnemonicLength : 8);
}

} // namespace

// ---------------------------------------------------------------- Texts

QString CDisassemblyWindow::AddressText(U64 address) const
{
    // Half Space counts as None for the address column.
    SysVarEntry* entry = SysVarAt(PREF_HEX_BLOCK_SEPARATOR);
    // Without the entry the value 0 is used, which formats the address without taking the half
    // space path.
    const U64 saved = entry ? SysVarValue(entry) : 0;
    const bool halfSpace = saved == 1;
    if (halfSpace)
        SysVarSetValue(entry, 0, false);
    // The separator is shared by the number formatting, so it is replaced just for this call and
    // put back below. An early return in between would leave other hexadecimal output with the
    // wrong separator.
    const char16_t savedSeparator = HexBlockSeparator.load();
    const char16_t separator = BlockSeparatorForPreference(halfSpace ? 0 : I64(saved));
    HexBlockSeparator.store(separator);
    const U32 size = Core::GetAddressSize();
    // An address size of 4 keeps the low 32 bits and gives 8 digits. Sizes of 8 and more skip the
    // mask, because shifting a 64-bit value by 64 is undefined in C++.
    const U64 value = size >= 8 ? address : address & ((U64(1) << (size * 8)) - 1);
    const QString text = FormatHexValue(value, int(2 * size), false, true, false);
    HexBlockSeparator.store(savedSeparator);
    if (halfSpace)
        SysVarSetValue(entry, saved, false);
    return text;
}

QString CDisassemblyWindow::GetInstructionEncodingText(U64 address) const
{
    char buffer[512] = {};
    // A negative result means there is no encoding; the column stays empty then.
    if (Core::GetItemEncodingText(address, buffer, sizeof buffer) < 0)
        return {};
    // The last byte is forced to zero so that fromLatin1 finds an end even if the buffer was
    // filled completely.
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromLatin1(buffer);
}

QString CDisassemblyWindow::AlignComment(const QString& text)
{
    // The double slash is looked for first, and a semicolon counts just when there is none. Text
    // without either marker is returned unchanged.
    qsizetype at = text.indexOf(QStringLiteral("//"));
    if (at < 0)
        at = text.indexOf(QLatin1Char(';'));
    if (at < 0)
        return text;
    const QString head = text.left(at);
    // A head of 11 characters gets 34 spaces, which puts the marker at column 45. A head of 50 is
    // already past that and gets the minimum of one space.
    const qsizetype pad = std::max<qsizetype>(1, kCommentColumn - head.size());
    return head + QString(pad, QLatin1Char(' ')) + text.mid(at);
}

// First column of the instruction text. Each encoded byte takes two hex digits and four columns
// separate it from the instruction: an address column of 11 and a maximum length of 4 bytes give
// 11 + 8 + 4 = 23. PaintLineText and the tool tip methods repeat this sum with their own encodings
// flag, so a change here must be made there too.
int CDisassemblyWindow::InstructionColumn() const
{
    int column = m_addressColumnWidth;
    if (EncodingsShown())
        column += 2 * int(Core::GetMaxInstLengthOrDefault()) + 4;
    return column;
}

// Rebuilds an instruction line as plain text for GetSelectedText, which cuts it by column. A
// change to the painted column layout therefore has to be carried over here.
QString CDisassemblyWindow::InstructionLineText(U64 address) const
{
    QString text;
    // Stands for the shift of one character that PaintRows gives instruction lines while extra
    // lines are shown.
    if (ExtrasShown())
        text += QLatin1Char(' ');
    text += AddressText(address) + QStringLiteral("   ");
    if (EncodingsShown())
        text += GetInstructionEncodingText(address);
    const int pad = InstructionColumn() + 1 - int(text.size());
    // An encoding that already reaches the instruction column gets no padding, since a negative
    // count is not a valid length.
    if (pad > 0)
        text += QString(pad, QLatin1Char(' '));
    text += AlignComment(GetInstructionText(address));
    return text;
}

void CDisassemblyWindow::UpdateAddressColumnWidth()
{
    // The all-ones address has the full number of digits for the current address size. The 3
    // matches the three spaces that InstructionLineText puts after the address. The width has to
    // be computed again when the address size changes.
    m_addressColumnWidth = int(AddressText(U64_ALL_ONES).size()) + 3;
}

// ---------------------------------------------------------------- Colours

QColor CDisassemblyWindow::DefaultBackground()
{
    // The colour is worked out once and kept, so a change of the application colours shows up just
    // after m_defaultBackground has been made invalid. A base colour brighter than 100 counts as a
    // light scheme and uses the disassembly background; a dark one is used as it is.
    if (!m_defaultBackground.isValid())
        m_defaultBackground =
            GetBaseColor().value() > 100 ? GetApplicationColor(COLOR_ASM_BACKG) : GetBaseColor();
    return m_defaultBackground;
}

// The tests run from highest to lowest priority and the first match decides: backtrace position,
// PC line, call site, cursor line, the line's own colour, default. LineTextColor follows the same
// order for its first four tests, and the two must stay in step or text could get a colour chosen
// for another background.
QColor CDisassemblyWindow::LineBackgroundColor(int line) const
{
    const bool stopped = IsStopped();
    const int row = line - m_top;
    if (line == m_cursor && GetBacktraceSelection().position >= 0)
        return GetApplicationColor(COLOR_PC_BACKTRACE);
    if (line == FindLineOfAddress(m_pcAddress) && m_pcAddress != U64_ALL_ONES && stopped)
        return GetPcColor(const_cast<CDisassemblyWindow*>(this)->IsActive());
    // The flags are kept per visible row, not per line, so they fit just the top line for which
    // RefreshCallSites last filled them.
    if (stopped && row >= 0 && row < int(m_callSiteRows.size()) && m_callSiteRows[row])
        return GetCallSiteColor(const_cast<CDisassemblyWindow*>(this)->IsActive());
    const int cursor = m_cursor == kPcLine ? FindLineOfAddress(m_pcAddress) : m_cursor;
    // While a text selection exists the cursor line loses its highlight, since the selection is
    // filled with the same highlight colour and could not be told apart.
    if (line == cursor && !HasSelection())
        return GetHighlightColor(textArea->hasFocus());
    // A stored background colour of 0 means the line has none of its own.
    if (line >= 0 && line < int(m_table.lines.size()) && m_table.lines[line].backColor != 0)
        return DisassemblyLineColor(m_table.lines[line].backColor);
    return const_cast<CDisassemblyWindow*>(this)->DefaultBackground();
}

QColor CDisassemblyWindow::LineTextColor(int line) const
{
    const bool stopped = IsStopped();
    const int row = line - m_top;
    if (line == m_cursor && GetBacktraceSelection().position >= 0)
        return QColor(Qt::black);
    if (line == FindLineOfAddress(m_pcAddress) && m_pcAddress != U64_ALL_ONES && stopped)
        return GetTextColor(true);
    if (stopped && row >= 0 && row < int(m_callSiteRows.size()) && m_callSiteRows[row])
        return GetTextColor(true);
    const int cursor = m_cursor == kPcLine ? FindLineOfAddress(m_pcAddress) : m_cursor;
    if (line == cursor && !HasSelection())
        return GetHighlightedTextColor(textArea->hasFocus());
    // Extra lines are drawn whole in their own colour. For instruction lines the colour returned
    // here serves the address and the encoding; the instruction itself is coloured token by token
    // in PaintSyntaxColored unless it is drawn plain.
    if (IsExtraLine(line))
        return DisassemblyLineColor(m_table.lines[line].textColor);
    return GetTextColor(true);
}

// ---------------------------------------------------------------- Repaint bookkeeping

void CDisassemblyWindow::ScheduleRepaintAll()
{
    // Rows, not lines, are collected, so a set gathered before scrolling refers to whatever line
    // is on that row when it is painted.
    const int n = VisibleLineCount();
    for (int r = 0; r < n; ++r)
        m_repaintRows.insert(r);
}

void CDisassemblyWindow::MarkRowDirty(int row)
{
    // Rows outside the accepted range are dropped. If nothing is marked at all, the next OnPaint
    // repaints the whole view, so an empty set does not mean "nothing to do".
    if (row >= 0 && row < VisibleLineCount() - 1)
        m_repaintRows.insert(row);
}

void CDisassemblyWindow::ScheduleUpdate()
{
    // A running timer is left alone, so repeated calls do not keep postponing its work.
    if (!m_workTimer->isActive())
        m_workTimer->start();
    textArea->viewport()->update();
}

void CDisassemblyWindow::UpdateVerticalScrollBar()
{
    const int visible = VisibleLineCount();
    const int count = int(m_table.lines.size());
    // The range is set before the value because Qt limits the value to the current range. With
    // 1000 lines and 40 visible the maximum is 960 and a page is 39 lines. setValue does not emit
    // actionTriggered, so this does not lead back into the scroll handler.
    scrollBar->setRange(0, std::max(1, count - visible));
    scrollBar->setPageStep(std::max(1, visible - 1));
    scrollBar->setSingleStep(1);
    scrollBar->setValue(m_top);
}

void CDisassemblyWindow::UpdateHorizontalScrollBar()
{
    // m_widest is the widest text in pixels seen while painting. A widest line of 900, a character
    // width of 8 and a text area of 700 give a scroll range of 210.
    const int maximum = std::max(0, m_widest + m_charWidth - textArea->width() + 2);
    if (scrollBarH->maximum() != maximum)
        scrollBarH->setRange(0, maximum);
    const bool show = maximum > 0;
    // isVisibleTo tells whether the bar would be visible if its frame were, so the comparison also
    // holds while the window is hidden. Changing range and visibility just on a difference avoids
    // needless layout work from within a paint.
    if (scrollBarH->isVisibleTo(frameHorizScrollBar) != show)
        scrollBarH->setVisible(show);
    scrollBarH->setSingleStep(std::max(1, m_lineHeight));
}

void CDisassemblyWindow::RefreshCallSites()
{
    // Flags from the last stop stay in place while the target runs; they do no harm because the
    // colour methods test for a stop themselves.
    if (!IsStopped())
        return;
    const int visible = std::min(VisibleLineCount(), kMaxVisibleRows);
    if (m_callSiteRows.size() != visible)
        m_callSiteRows = QVector<bool>(visible, false);
    // m_anyCallSite spares clearing the flags when none was set.
    if (m_anyCallSite) {
        m_callSiteRows.fill(false);
        m_anyCallSite = false;
    }
    for (const U64 a : CCallStack::Instance()->GetCallSiteAddresses()) {
        const int row = FindLineOfAddress(a) - m_top;
        // The line is tested on its own as well as the row: with a negative top line, an address
        // that was not found could otherwise end up as a valid row.
        if (FindLineOfAddress(a) >= 0 && row >= 0 && row < visible) {
            m_callSiteRows[row] = true;
            m_anyCallSite = true;
        }
    }
}

// ---------------------------------------------------------------- Painting

bool CDisassemblyWindow::OnPaint(QWidget* widget)
{
    if (widget != textArea->viewport())
        return CWindow::OnPaint(widget);
    // An empty set means the paint was asked for without marked rows, for example by Qt after the
    // window was uncovered, so each row is drawn.
    if (m_repaintRows.isEmpty())
        ScheduleRepaintAll();
    QPainter painter(widget);
    painter.setFont(textArea->font());
    const int visible = VisibleLineCount();
    // Just a full repaint clears the whole area, including the part below the last line. A partial
    // one leaves unmarked rows as they are.
    if (m_repaintRows.size() >= visible)
        painter.fillRect(widget->rect(), DefaultBackground());
    if (IsEmpty())
        return true;
    RefreshCallSites();
    const int hscroll = scrollBarH->value();
    for (const int row : std::as_const(m_repaintRows)) {
        // The set may hold rows from before the view became smaller.
        if (row >= visible)
            continue;
        // Backgrounds of all marked rows come first, then the selection, then the text, so no
        // later fill covers text already drawn. The rectangle starts left of the viewport by the
        // scroll offset.
        painter.fillRect(QRect(-hscroll, row * m_lineHeight, 10000, m_lineHeight),
                         LineBackgroundColor(m_top + row));
    }
    const QRect selection = SelectionRect();
    if (!selection.isEmpty())
        painter.fillRect(selection, GetHighlightColor(textArea->hasFocus()));
    if (!HasSelection() || selection.isEmpty()) {
        PaintRows(painter, false);
    } else {
        // The rows are drawn twice with complementary clips: inside the selection in a single
        // colour, outside it in the normal colours. A character cut by the selection edge gets
        // both colours, each on its side.
        painter.setClipRect(selection);
        painter.setPen(GetHighlightedTextColor(textArea->hasFocus()));
        PaintRows(painter, true);
        painter.setClipRegion(QRegion(widget->rect()).subtracted(selection));
        PaintRows(painter, false);
        painter.setClipping(false);
    }
    // This has to follow the drawing, because the drawing is what widens m_widest.
    UpdateHorizontalScrollBar();
    // Both passes walk this set, so it is emptied after the last of them.
    m_repaintRows.clear();
    return true;
}

void CDisassemblyWindow::PaintRows(QPainter& painter, bool selected)
{
    const int visible = VisibleLineCount();
    const int hscroll = scrollBarH->value();
    const bool extras = ExtrasShown();
    const bool encodings = EncodingsShown();
    for (const int row : std::as_const(m_repaintRows)) {
        if (row >= visible)
            continue;
        const int line = m_top + row;
        if (line < 0 || line >= int(m_table.lines.size()))
            continue;
        QRect rect(-hscroll, row * m_lineHeight, 10000, m_lineHeight);
        // In the selected pass the pen set by OnPaint has to stay, so the line colour is left out.
        if (!selected)
            painter.setPen(LineTextColor(line));
        if (IsExtraLine(line)) {
            const QString& text = m_table.lines[line].text;
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
            m_widest = std::max(m_widest, int(text.size()) * m_charWidth);
            continue;
        }
        // Instruction lines are indented by one character against the extra lines, which start at
        // the left edge.
        if (extras)
            rect.translate(m_charWidth, 0);
        // On the selection and on the highlighted cursor line, syntax colours could be hard to
        // read, so the text keeps the current pen.
        const bool plain = selected || LineBackgroundColor(line) == GetHighlightColor(textArea->hasFocus());
        PaintLineText(&painter, rect, m_table.lines[line].address, plain, encodings, true);
    }
}

// Draws address, optional encoding and instruction at fixed columns and returns the number of
// columns used. With an address column of 11, a maximum length of 4 bytes and 8 pixels per
// character, the instruction starts 23 * 8 = 184 pixels from the left edge of rect.
int CDisassemblyWindow::PaintLineText(QPainter* painter, QRect rect, U64 address, bool plain, bool showEncodings,
                                      bool alignComment)
{
    const int left = rect.left();
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, AddressText(address));
    int column = m_addressColumnWidth;
    if (showEncodings) {
        rect.moveLeft(left + m_addressColumnWidth * m_charWidth);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, GetInstructionEncodingText(address));
        column = m_addressColumnWidth + 2 * int(Core::GetMaxInstLengthOrDefault()) + 4;
    }
    rect.moveLeft(left + column * m_charWidth);
    QString text = GetInstructionText(address);
    if (alignComment)
        text = AlignComment(text);
    if (plain)
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    else
        PaintSyntaxColored(painter, text, rect);
    // rect already contains the negative scroll offset; adding the scroll value back makes the
    // width independent of the current scroll position.
    m_widest = std::max(m_widest, rect.left() + int(text.size()) * m_charWidth + scrollBarH->value());
    return column + int(text.size());
}

void CDisassemblyWindow::PaintSyntaxColored(QPainter* painter, const QString& text, QRect rect)
{
    QList<TokenRange> ranges;
    QList<SyntaxTokenKind> kinds;
    int state = 0;
    TokenizeSourceLine(SLK_DISASSEMBLY, 0, text, ranges, kinds, &state);
    // The loop below draws just what lies in a range, so the text between tokens needs ranges too
    // or it would be missing.
    FillRangeGaps(ranges, kinds, int(text.size()));
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const TokenRange& r = ranges[i];
        // Token positions are columns times character width, which fits the drawn text just with a
        // fixed-pitch font.
        const int left = rect.left() + m_charWidth * r.start;
        const QRect part(left, rect.top(), r.length * m_charWidth, rect.height());
        QColor colour;
        switch (kinds[i]) {
        case STK_MNEMONIC:
        case STK_LABEL:
        case STK_IMMEDIATE:
        case STK_REGISTER:
        case STK_COMMENT:
        case STK_STRING:
        case STK_KEYWORD:
        case STK_DIRECTIVE:
            colour = GetColorPreference(kinds[i]);
            break;
        default:
            colour = GetTextColor(true);
            break;
        }
        // The pen is left at the colour of the last token; PaintRows sets it again before the next
        // line.
        if (painter->pen().color() != colour)
            painter->setPen(colour);
        painter->drawText(part, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text.mid(r.start, r.length));
        m_widest = std::max(m_widest, left + r.length * m_charWidth + scrollBarH->value());
    }
}

// ---------------------------------------------------------------- Selection

bool CDisassemblyWindow::HasSelection() const
{
    // A click without dragging sets both points to the same place and so counts as no selection.
    return m_selAnchor != m_selCurrent;
}

void CDisassemblyWindow::ClearSelection()
{
    m_selAnchor = QPoint();
    m_selCurrent = QPoint();
}

// The selection is a block: the same column range on each line, whichever corner the drag began
// at. A drag straight down covers no columns and gives an empty rectangle although HasSelection is
// true.
QRect CDisassemblyWindow::SelectionRect() const
{
    if (!HasSelection() || m_selAnchor.x() == m_selCurrent.x())
        return {};
    const int hscroll = scrollBarH->value();
    const int c0 = std::min(m_selAnchor.x(), m_selCurrent.x());
    const int c1 = std::max(m_selAnchor.x(), m_selCurrent.x());
    const int l0 = std::min(m_selAnchor.y(), m_selCurrent.y());
    const int l1 = std::max(m_selAnchor.y(), m_selCurrent.y());
    return QRect(QPoint(c0 * m_charWidth - hscroll, (l0 - m_top) * m_lineHeight),
                 QPoint(c1 * m_charWidth - hscroll - 1, (l1 + 1 - m_top) * m_lineHeight - 1));
}

void CDisassemblyWindow::StartSelection(QPoint pos)
{
    // Adding half a character picks the nearest gap between characters: at width 8, x = 11 gives
    // column 1 and x = 13 gives column 2.
    const int column = m_charWidth < 1 ? 0 : (pos.x() + scrollBarH->value() + m_charWidth / 2) / m_charWidth;
    const int line = (m_lineHeight ? pos.y() / m_lineHeight : 0) + m_top;
    // Points hold a text column and a table line, not pixels, so the selection stays on its text
    // when the view scrolls.
    m_selAnchor = QPoint(column, line);
    m_selCurrent = m_selAnchor;
    Repaint();
}

void CDisassemblyWindow::ExtendSelection(QPoint pos)
{
    const int column = m_charWidth < 1 ? 0 : (pos.x() + scrollBarH->value() + m_charWidth / 2) / m_charWidth;
    const int line = (m_lineHeight ? pos.y() / m_lineHeight : 0) + m_top;
    // Just the moving end changes. The anchor stays, and the methods that use the points sort
    // them, so dragging up or left works as well.
    m_selCurrent = QPoint(column, line);
    Repaint();
}

QString CDisassemblyWindow::GetSelectedText() const
{
    if (!HasSelection() || m_selAnchor.x() == m_selCurrent.x())
        return {};
    const int c0 = std::min(m_selAnchor.x(), m_selCurrent.x());
    const int c1 = std::max(m_selAnchor.x(), m_selCurrent.x());
    const int l0 = std::min(m_selAnchor.y(), m_selCurrent.y());
    const int l1 = std::max(m_selAnchor.y(), m_selCurrent.y());
    QStringList pieces;
    for (int line = l0; line <= l1; ++line) {
        if (line < 0 || line >= int(m_table.lines.size()))
            continue;
        const QString text =
            IsExtraLine(line) ? m_table.lines[line].text : InstructionLineText(m_table.lines[line].address);
        // A line shorter than the first selected column adds an empty piece, so the copied text
        // still has one line for it.
        pieces.append(text.mid(c0, c1 - c0));
    }
    return StripNonAscii(pieces.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- Tool tips

void CDisassemblyWindow::OnEditorHover(QPoint pos)
{
    const int line = m_lineHeight ? pos.y() / m_lineHeight + m_top : -1;
    const QString text = GetInstructionText(RowAddress(line));
    if (text.isEmpty())
        return;
    // The scroll offset is added so that the position counts from the start of the line and can be
    // turned into a text column.
    ShowToolTipAt(QPoint(pos.x() + scrollBarH->value(), pos.y()), m_charWidth, m_charWidth, EncodingsShown(), true,
                  text);
}

bool CDisassemblyWindow::ShowToolTipAt(QPoint pos, int xOffset, int charWidth, bool encodingsShown,
                                       bool instructionText, const QString& text)
{
    bool shown = false;
    if (charWidth > 0) {
        int instructionColumn = m_addressColumnWidth;
        if (encodingsShown)
            instructionColumn += 2 * int(Core::GetMaxInstLengthOrDefault()) + 4;
        // Column within the instruction text. With an instruction column of 23, a character width
        // and offset of 8, x = 272 gives (272 - 8 - 184) / 8 = 10, which is past a mnemonic width
        // of 8 and so leads to a word lookup.
        const int column = (pos.x() - xOffset - instructionColumn * m_charWidth) / charWidth;
        if (column >= MaxMnemonicLength()) {
            const QString selected = GetSelectedText();
            if (!selected.isEmpty()) {
                // While a button is held the selection may still be growing, so it is not
                // evaluated yet.
                if (QGuiApplication::mouseButtons() == Qt::NoButton) {
                    if (SelectionRect().adjusted(-8, -8, 8, 8).contains(pos)) {
                        shown = ShowValueToolTip(INT32_MAX, selected, encodingsShown, 450);
                    } else {
                        CToolTip::Instance()->Cancel();
                        return false;
                    }
                }
            } else {
                QString body = text;
                if (instructionText) {
                    const qsizetype semicolon = text.indexOf(QLatin1Char(';'));
                    if (semicolon >= 0) {
                        const QString comment = text.mid(semicolon + 1);
                        // The painted comment was moved by AlignComment but text here was not, so
                        // the position is counted from the comment column and not from where the
                        // semicolon stands in text.
                        const int within = pos.x() / charWidth - instructionColumn - kCommentColumn;
                        if (within >= 0) {
                            int start = 0;
                            int length = 0;
                            FindWordBounds(comment, within, &start, &length);
                            if (length > 0) {
                                ShowValueToolTip(INT32_MAX, comment.mid(start, length), encodingsShown, 450);
                                return true;
                            }
                        }
                        // Cutting the comment off keeps its words from being found at columns
                        // where the screen shows padding.
                        body = text.left(semicolon);
                    }
                }
                int start = 0;
                int length = 0;
                FindQualifiedWordBounds(body, column, &start, &length);
                if (length > 0)
                    shown = ShowValueToolTip(INT32_MAX, body.mid(start, length), encodingsShown, 450);
            }
        }
    }
    if (!shown) {
        CToolTip* tip = CToolTip::Instance();
        tip->Reset();
    }
    return shown;
}

// Shows the value of a word, trying registers first and then the expression evaluator. Returns
// false when there is nothing to show, which lets the caller reset the tool tip.
bool CDisassemblyWindow::ShowValueToolTip(int x, const QString& word, bool encodingsShown, int delayMs)
{
    if (word.isEmpty())
        return false;
    // Register names first: a register's tool tip shows its fields.
    if (SourceViews().ShowRegisterToolTip(word, delayMs))
        return true;
    int instructionColumn = m_addressColumnWidth;
    if (encodingsShown)
        instructionColumn += 2 * int(Core::GetMaxInstLengthOrDefault()) + 4;
    // Rejects positions over the address, encoding or mnemonic. ShowToolTipAt has made its own
    // column test and passes INT32_MAX, which passes here.
    if (x < (instructionColumn + MaxMnemonicLength()) * m_charWidth)
        return false;
    CSymbol symbol = CExpression::EvaluateText(word, ExpressionContext::Current());
    // A symbol out of scope is replaced by a blank one, so its name and type do not reach the tool
    // tip.
    if (symbol.GetLocationText(false) == QLatin1String("<outofscope>"))
        symbol = CSymbol();
    if (symbol.GetName().isEmpty() && symbol.GetTypeName().isEmpty())
        return false;
    CToolTip* tip = CToolTip::Instance();
    tip->SetText(symbol.GetToolTipText(false));
    // The text is set before the request, and the tip is placed at the pointer position of this
    // moment, not at the one where the delay ends.
    tip->RequestShow(QCursor::pos(), delayMs);
    return true;
}
