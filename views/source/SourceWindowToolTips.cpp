// Delayed value tool tips of the source window: the C expression under the
// mouse or the selected text, evaluated at the hovered line; on instruction
// rows the disassembly window's tool tip of the word under the mouse.
#include "views/source/CSourceWindow.h"

#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/SourceViewServices.h"

#include <QApplication>
#include <QCursor>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cstdlib>

// Decides on a mouse move whether the tool tip timer runs. Starting a running timer restarts it,
// so the tip is worked out only once these calls pause for the whole interval.
void CSourceWindow::ShowTooltipDelayed(QPoint pos)
{
    // A visible tip is followed by the next one after 50 ms; the first one takes 200 ms.
    m_tooltipDelayTimer->setInterval(CToolTip::Instance()->isVisible() ? 50 : 200);
    // The last mouse point is kept in canvas coordinates and has to be mapped to the window before
    // it is compared with pos.
    const QPoint last = ui.textEditor ? ui.textEditor->GetCanvas()->mapTo(this, m_lastMousePoint) : m_lastMousePoint;
    const QPoint d = pos - last;
    // The larger of the two axis distances counts: an offset of (5, 5) stops the timer, while (6,
    // 0) lets it start.
    if (std::max(std::abs(d.x()), std::abs(d.y())) < 6) {
        m_tooltipDelayTimer->stop();
        return;
    }
    if (QApplication::activeWindow())
        m_tooltipDelayTimer->start();
}

// Cancels a tip whose anchor lies outside the editor. A null anchor counts as no tip, and a tip
// still waiting to be shown is left alone.
void CSourceWindow::HideTooltipWhenCursorOutsideEditor()
{
    CToolTip* tip = CToolTip::Instance();
    const QPoint anchor = tip->AnchorPos();
    if (anchor.isNull() || !ui.textEditor || tip->IsShowPending())
        return;
    const QRect editorRect(ui.textEditor->mapToGlobal(QPoint(0, 0)), ui.textEditor->size());
    if (!editorRect.contains(anchor))
        tip->Cancel();
}

void CSourceWindow::OnTooltipDelayTimerTimeout()
{
    CSourceEditor* editor = ui.textEditor;
    if (m_menuOpen || !editor)
        return;
    QWidget* canvas = editor->GetCanvas();
    // The cursor is read again because it may have moved, or left the canvas, since the timer was
    // started.
    const QPoint point = canvas->mapFromGlobal(QCursor::pos());
    if (!canvas->rect().contains(point))
        return;
    const int row = editor->GetRowAtY(point.y());
    // A selection takes precedence over the expression under the mouse.
    if (!editor->GetSelection().IsEmpty()) {
        ShowSelectionToolTip(point, row);
        return;
    }
    const QPoint textPos = GetTextPosAt(point);
    const QString line = editor->GetLineText(row);
    int start = 0;
    int length = 0;
    FindExpressionAt(line, textPos.x(), &start, &length);
    // An empty text is passed on as well: instruction rows find their own word, and other rows
    // cancel the tip.
    ShowValueToolTip(length > 0 ? line.mid(start, length) : QString(), point, row, true);
}

// Shows the value of the selected text while the mouse is on or near the selection, and otherwise
// cancels a tip that is not pending.
void CSourceWindow::ShowSelectionToolTip(QPoint point, int row)
{
    CToolTip* tip = CToolTip::Instance();
    // A held button may mean the selection is still being dragged, so nothing is evaluated yet.
    if (QApplication::mouseButtons() != Qt::NoButton) {
        if (!tip->IsShowPending())
            tip->Cancel();
        return;
    }
    CSourceEditor* editor = ui.textEditor;
    const SelectionRect r = GetSelectionRect(editor->GetSelection());
    const QPoint topLeft = GetWindowPos(QPoint(r.firstColumn, r.firstRow));
    const QPoint bottomRight = GetWindowPos(QPoint(r.lastColumn, std::max(r.lastRow, r.firstRow)));
    const QPoint windowPoint = editor->GetCanvas()->mapTo(this, point);
    // Taking the smaller and larger x keeps the rectangle valid when the last column lies left of
    // the first. The bottom is lowered by one line height to take in the last row.
    QRect area(QPoint(std::min(topLeft.x(), bottomRight.x()), topLeft.y()),
               QPoint(std::max(topLeft.x(), bottomRight.x()), bottomRight.y() + editor->GetLineHeight()));
    // A selection over several rows covers the start of its later rows, so the area has to begin
    // at column 0.
    if (r.lastRow > r.firstRow)
        area.setLeft(GetWindowPos(QPoint(0, r.firstRow)).x());
    // Eight pixels around the selection still count as a hit.
    if (area.adjusted(-8, -8, 8, 8).contains(windowPoint))
        ShowValueToolTip(editor->GetSelectedText(), point, row, false);
    else if (!tip->IsShowPending())
        tip->Cancel();
}

// Handles instruction rows first, then tries the text as an expression, and last as a register
// name. wordUnderMouse tells a hovered word from a selection, whose out-of-scope result is kept.
void CSourceWindow::ShowValueToolTip(const QString& text, QPoint point, int row, bool wordUnderMouse)
{
    CSourceEditor* editor = ui.textEditor;
    CToolTip* tip = CToolTip::Instance();
    const SourceLine& line = editor->GetLine(row);
    if (line.textStart >= 0 && !line.isSourceLine) {
        const int scroll = ui.horizontalScrollBar ? ui.horizontalScrollBar->value() : 0;
        // Scrolling, left margin and indent are taken out to get a position within the row text.
        // With x = 100, no scroll, a margin of 40, an indent of 2 and characters 8 wide, 44
        // remains, which is column 5.
        const int x = point.x() + scroll - editor->GetTextLeft() - editor->GetLineIndent(row) * editor->GetCharWidth();
        const QString rowText = editor->GetRawLineText(row);
        const int column = std::max(x, 0) / std::max(editor->GetCharWidth(), 1);
        int start = 0;
        int length = 0;
        FindWordBounds(rowText, column, &start, &length);
        const bool encodings = SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_SRC)) != 0;
        // Only operands have values: the mnemonic is the row's first word.
        const int mnemonicEnd = int(rowText.indexOf(QRegularExpression(QStringLiteral("\\s"))));
        // In "MOV R0, #1" the first blank is at 3, so R0 at 4 is an operand and MOV at 0 is not. A
        // row without a blank has no operands.
        const bool operand = length > 0 && mnemonicEnd >= 0 && start > mnemonicEnd;
        // The disassembly window measures its own columns; an operand lies
        // past all of them.
        if (!operand
            || !CDisassemblyWindow::Instance()->ShowValueToolTip(INT_MAX / 4, rowText.mid(start, length), encodings, 0))
            tip->Cancel();
        return;
    }
    if (text.trimmed().isEmpty()) {
        if (!tip->IsShowPending())
            tip->Cancel();
        return;
    }
    // Stays at its default for a point of (0, 0), a row without text or no active document; the
    // expression is then evaluated without a source position.
    CSrcLoc loc;
    if (point != QPoint(0, 0) && line.textStart >= 0 && m_activeDoc != -1)
        loc = CSrcLoc{U32(m_activeDoc), U32(line.lineNumber), U32(std::max(GetTextPosAt(point).x(), 0)), 0};
    CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::OfSelectedFrame(loc));
    if (wordUnderMouse && symbol.GetLocationText(false) == QLatin1String("<outofscope>"))
        symbol = CSymbol();
    // An empty result still answers a made-up "<<anonymous>_n>" name.
    const CTypeDesc& type = symbol.TypeDesc();
    const bool named = symbol.IsValid() && !symbol.GetName().startsWith(QLatin1String("<<anonymous>"));
    // An unnamed result still counts when its type is a struct, union, enum or class.
    const bool isSymbol = named || type.IsStruct() || type.IsUnion() || type.IsEnum() || type.IsClass();
    if (isSymbol) {
        QList<QPair<QString, QString>> rows;
        tip->Reset();
        // This call also fills rows, so it must come before the names and values are split up.
        tip->SetText(symbol.GetToolTipText(true, &rows));
        QStringList names;
        QStringList values;
        for (const auto& pair : std::as_const(rows)) {
            names.append(pair.first);
            values.append(pair.second);
        }
        tip->SetRows(names, values);
        tip->RequestShow(QCursor::pos(), 0);
        return;
    }
    // What is no symbol may still be a register; if that lookup fails too, the old tip must go.
    const QString name = text.trimmed();
    if (name.isEmpty() || !SourceViews().ShowRegisterToolTip(name, 0))
        tip->Cancel();
}
