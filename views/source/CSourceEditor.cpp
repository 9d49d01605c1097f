#include "views/source/CSourceEditor.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/AppFonts.h"
#include "ui/CToolTip.h"
#include "ui/CWindow.h"
#include "ui/WindowDeviceState.h"
#include "symbols/SrcFile.h"

#include <QAbstractSlider>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

const SourceLine& EmptySourceLine()
{
    static const SourceLine line;
    return line;
}

int PreferenceValue(int id)
{
    return int(SysVarValue(SysVarAt(id)));
}

} // namespace

SelectionRect GetSelectionRect(const EditorSelection& s)
{
    SelectionRect r;
    if (s.blockMode) {
        r.firstColumn = std::min(s.startColumn, s.endColumn);
        r.lastColumn = std::max(s.startColumn, s.endColumn);
        r.firstRow = std::min(s.startRow, s.endRow);
        r.lastRow = std::max(s.startRow, s.endRow) + 1;
        return r;
    }
    QPoint a(s.startColumn, s.startRow);
    QPoint b(s.endColumn, s.endRow);
    if (a.x() < 0 || a.y() < 0)
        a = QPoint(0, 0);
    if (b.x() < 0 || b.y() < 0)
        b = QPoint(0, 0);
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x()))
        std::swap(a, b);
    r.firstColumn = a.x();
    r.firstRow = a.y();
    r.lastColumn = b.x();
    r.lastRow = b.y();
    return r;
}

// ---------------------------------------------------------------- Construction

CSourceEditor::CSourceEditor(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
    qRegisterMetaType<EDIT_EVENT>("EDIT_EVENT");
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SourceEditor"));
    resize(615, 720);
    setWindowTitle(QStringLiteral("SourceEditor"));
    m_layout = new QGridLayout(this);
    m_layout->setObjectName(QStringLiteral("gridLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("CanvasWidget"));
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(m_canvas, 0, 0, 2, 1);

    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(500);
    m_canvas->setCursor(Qt::IBeamCursor);
    m_canvas->setMouseTracking(true);
    m_canvas->setFocusPolicy(Qt::StrongFocus);
    m_canvas->setAutoFillBackground(false);
    m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusProxy(m_canvas);
    setAttribute(Qt::WA_AcceptTouchEvents);

    m_tabSpacing = PreferenceValue(PREF_TAB_SPACING);
    m_lineNumbersShown = PreferenceValue(PREF_LINE_NUMBER_FREQ) != 0;
    m_indicatorsShown = PreferenceValue(PREF_SHOW_EXP_INDICATORS) != 0;
    connect(this, &CSourceEditor::DocumentEdited, this, &CSourceEditor::OnDocumentEdited);
    connect(m_blinkTimer, &QTimer::timeout, this, &CSourceEditor::OnCursorBlinkTimerTimeout);
    m_canvas->installEventFilter(this);
    installEventFilter(this);
    OnFontChanged(GetApplicationFont(FONT_SRC_CODE));
    Reset();
}

CSourceEditor::~CSourceEditor()
{
    qDeleteAll(m_editBuffers);
}

void CSourceEditor::Reset()
{
    m_blinkTimer->stop();
    qDeleteAll(m_editBuffers);
    m_editBuffers.clear();
    m_documentStates.clear();
    LoadDocument(QString(), QString());
    m_selection.Clear();
    m_cursor = QPoint(-1, -1);
    m_desiredColumn = 0;
    m_cursorShown = false;
    m_pcAddress = ~U64(0);
}

// ---------------------------------------------------------------- Document

void CSourceEditor::LoadDocument(const QString& text, const QString& path)
{
    const U32 number = SourceDocumentNumber(path);
    QString shown = text;
    if (QPlainTextEdit* buffer = m_editBuffers.value(number))
        shown = buffer->toPlainText();
    SetDocument(shown, path);
    const QSet<int> expanded = m_expandedLines.value(number);
    if (!expanded.isEmpty() && !path.isEmpty()) {
        QList<int> lines(expanded.cbegin(), expanded.cend());
        std::sort(lines.begin(), lines.end());
        QList<CSrcLoc> locs;
        for (int line : std::as_const(lines))
            locs.append(CSrcLoc{number, U32(line), 0, 0});
        RequestLineExpansions(locs);
    }
    if (!shown.isEmpty() && HasEditorFocus())
        m_blinkTimer->start();
    CToolTip::Instance()->Cancel();
    UpdateScrollBars();
    RepaintCanvas();
}

void CSourceEditor::SetDocument(const QString& text, const QString& path)
{
    m_doc.instructionTexts.clear();
    m_doc.addressRows.clear();
    m_doc.lineHighlights.clear();
    m_doc.codeLineCount = 0;
    m_doc.path = path;
    m_doc.suffix = FileSuffix(path);
    m_doc.number = path.isEmpty() ? 0 : SourceDocumentNumber(path);
    m_doc.text = text;
    m_doc.lines.clear();
    m_doc.maxLineWidth = -1;
    m_shownInstructionAddresses.clear();
    if (!text.isEmpty()) {
        const QChar* data = text.constData();
        const int size = int(text.size());
        m_doc.lines.reserve(size_t(std::count(text.cbegin(), text.cend(), QLatin1Char('\n')) + 1));
        int start = 0;
        int number = 1;
        for (;;) {
            int end = start;
            bool ascii = true;
            while (end < size && data[end] != QLatin1Char('\n')) {
                if (data[end].unicode() >= 128)
                    ascii = false;
                ++end;
            }
            auto line = std::make_unique<SourceLine>();
            line->isSourceLine = true;
            line->isAscii = ascii;
            line->hasCode = -1;
            line->textStart = start;
            line->textLength = end - start;
            line->indent = -1;
            line->tabCount = -1;
            line->lineNumber = number;
            m_doc.lines.push_back(std::move(line));
            if (end >= size)
                break;
            start = end + 1;
            ++number;
        }
        m_doc.lineCount = number;
        // Only files of the program have line-table entries.
        if (m_doc.number != 0 && !GetSourceFilePath(m_doc.number).isEmpty()) {
            for (int n = 1; n <= number; ++n) {
                if (GetSourceLineAddr(CSrcLoc{m_doc.number, U32(n), 0, 0}) != ~U64(0))
                    ++m_doc.codeLineCount;
            }
        }
    } else {
        m_doc.lineCount = 0;
    }
    UpdateCommentStates();
}

void CSourceEditor::SetHighlightingOn(bool on)
{
    m_highlightingOn = on;
}

// ---------------------------------------------------------------- Rows

const SourceLine& CSourceEditor::GetLine(int row) const
{
    if (row < 0 || row >= int(m_doc.lines.size()))
        return EmptySourceLine();
    return *m_doc.lines[size_t(row)];
}

QString CSourceEditor::GetRawLineText(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0)
        return {};
    if (!line.isSourceLine)
        return m_doc.instructionTexts.value(line.address);
    return m_doc.text.mid(line.textStart, line.textLength);
}

QString CSourceEditor::GetLineText(int row) const
{
    const SourceLine& line = GetLine(row);
    QString text = ExpandTabs(GetRawLineText(row), m_tabSpacing);
    if (!line.isSourceLine && line.textStart >= 0 && !text.isEmpty())
        text.prepend(QString(GetLineIndent(row), QLatin1Char(' ')));
    return text;
}

int CSourceEditor::GetLineLength(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0)
        return 1;
    if (!line.isSourceLine)
        return line.textLength + GetLineIndent(row) + 1;
    if (line.tabCount < 0) {
        auto& mutableLine = const_cast<SourceLine&>(line);
        mutableLine.tabCount = int(QStringView(m_doc.text).mid(line.textStart, line.textLength).count(QLatin1Char('\t')));
    }
    return line.textLength + (m_tabSpacing - 1) * line.tabCount;
}

int CSourceEditor::GetLineIndent(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.isSourceLine || line.textStart < 0)
        return 0;
    if (line.indent < 0) {
        int indent = 0;
        if (PreferenceValue(PREF_INDENT_INLINE_ASSEMBLY) != 0) {
            const SourceLine& owner = GetLine(row - line.ownerOffset);
            indent = std::clamp(owner.textLength - 1, 0, 5);
        }
        const_cast<SourceLine&>(line).indent = indent;
    }
    return line.indent;
}

U64 CSourceEditor::GetLineAddress(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0)
        return ~U64(0);
    if (line.isSourceLine && line.address == ~U64(0) && line.hasCode != 0)
        const_cast<SourceLine&>(line).address = GetSourceLineAddr(CSrcLoc{m_doc.number, U32(line.lineNumber), 0, 0});
    return line.address;
}

int CSourceEditor::GetMaxLineWidth() const
{
    if (m_doc.maxLineWidth < 0) {
        int widest = 0;
        for (int row = 0; row < int(m_doc.lines.size()); ++row)
            widest = std::max(widest, GetLineLength(row));
        const_cast<EditorDocument&>(m_doc).maxLineWidth = widest;
    }
    return m_doc.maxLineWidth;
}

int CSourceEditor::GetRowOfSourceLine(int line) const
{
    if (line <= 0)
        return -1;
    const auto begin = m_doc.lines.begin() + std::min<qsizetype>(line - 1, qsizetype(m_doc.lines.size()));
    const auto it = std::lower_bound(begin, m_doc.lines.end(), line,
                                     [](const std::unique_ptr<SourceLine>& l, int n) { return l->lineNumber < n; });
    if (it == m_doc.lines.end())
        return -1;
    return int(it - m_doc.lines.begin());
}

// ---------------------------------------------------------------- Caret

void CSourceEditor::SetCursorTextPos(const QPoint& pos)
{
    if (pos.x() != m_cursor.x())
        m_desiredColumn = pos.x();
    const int column = std::clamp(pos.x(), 0, std::max(0, GetLineLength(pos.y())));
    m_cursor = QPoint(column, pos.y());
    EnsureColumnVisible(column, -1);
    RepaintCanvas();
    emit CursorPositionChanged(m_cursor);
}

void CSourceEditor::MoveCaretClamped(int column, int row)
{
    const int clamped = std::clamp(column, 0, std::max(0, GetLineLength(row)));
    if (clamped != m_cursor.x())
        m_desiredColumn = clamped;
    m_cursor = QPoint(clamped, row);
}

QPoint CSourceEditor::GetTextPosOfSrcLoc(const CSrcLoc& loc) const
{
    const int lineNumber = int(loc.line);
    const int from = std::max(lineNumber - 1, 0);
    if (from > int(m_doc.lines.size()))
        return QPoint(0, int(m_doc.lines.size()));
    const auto it = std::lower_bound(m_doc.lines.begin() + from, m_doc.lines.end(), lineNumber,
                                     [](const std::unique_ptr<SourceLine>& l, int n) { return l->lineNumber < n; });
    const int row = int(it - m_doc.lines.begin());
    if (loc.column == 0)
        return QPoint(0, row);
    const SourceLine& line = GetLine(row);
    const int k = int(loc.column);
    if (line.textStart < 0 || line.textStart + k > m_doc.text.size())
        return QPoint(0, 0);
    const int tabs = int(QStringView(m_doc.text).mid(line.textStart, k).count(QLatin1Char('\t')));
    return QPoint(k + (m_tabSpacing - 1) * tabs, row);
}

QPoint CSourceEditor::GetTextPosOfAddress(U64 address) const
{
    if (address == ~U64(0))
        return QPoint(0, 0);
    const CSrcLoc loc = GetSourceLocAtAddr(address);
    if (loc.line == 0 || loc.fileId == 0 || loc.fileId == 0xFFFFFFFFu)
        return QPoint(0, 0);
    const int row = GetRowOfSourceLine(int(loc.line));
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0 || line.lineNumber != int(loc.line))
        return QPoint(0, 0);
    if (line.isSourceLine) {
        for (int i = 1; i <= line.subLineCount; ++i) {
            if (GetLine(row + i).address == address)
                return QPoint(0, row + i);
        }
    } else if (line.address == address) {
        return QPoint(0, row);
    }
    return QPoint(0, 0);
}

void CSourceEditor::MoveCursorToPc()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    QPoint pos = GetTextPosOfAddress(state.haltPc);
    if (pos == QPoint(0, 0))
        pos = GetTextPosOfSrcLoc(m_pcLocation);
    SetCursorTextPos(pos);
}

int CSourceEditor::GetCursorOrPcRow() const
{
    const int first = GetFirstVisibleRow();
    if (m_cursor.y() >= first && m_cursor.y() < first + GetVisibleRows())
        return m_cursor.y();
    return GetTextPosOfSrcLoc(m_pcLocation).y();
}

// ---------------------------------------------------------------- Selection

void CSourceEditor::SetSelection(const EditorSelection& selection)
{
    m_selection = selection;
    RepaintCanvas();
    emit TextSelectionChanged();
}

void CSourceEditor::ClearSelection()
{
    m_selection.Clear();
    RepaintCanvas();
}

void CSourceEditor::SelectAll()
{
    m_selection.blockMode = false;
    m_selection.startColumn = 0;
    m_selection.startRow = 0;
    m_selection.endColumn = GetLineLength(GetRowCount());
    m_selection.endRow = GetRowCount();
    RepaintCanvas();
    emit TextSelectionChanged();
}

void CSourceEditor::SelectTextAt(const QPoint& pos, int length)
{
    const int row = pos.y();
    if (row < 0 || row > GetRowCount())
        return;
    const int lineLength = GetLineLength(row);
    int start = pos.x();
    int n = length;
    if (lineLength < start) {
        start = lineLength;
        n = 0;
    } else if (start + n > lineLength) {
        n = lineLength - start;
    }
    if (!GetLine(row).isSourceLine && GetLine(row).textStart >= 0)
        start += GetLineIndent(row);
    m_selection.startColumn = start;
    m_selection.startRow = row;
    m_selection.endColumn = start + n;
    m_selection.endRow = row;
    RepaintCanvas();
    emit TextSelectionChanged();
    MoveCaretClamped(start + n, row);
    EnsureColumnVisible(m_cursor.x(), -1);
}

QString CSourceEditor::GetSelectedText() const
{
    if (m_selection.IsEmpty())
        return {};
    const SelectionRect r = GetSelectionRect(m_selection);
    QStringList pieces;
    if (m_selection.blockMode) {
        for (int row = r.firstRow; row < r.lastRow; ++row)
            pieces.append(GetLineText(row).mid(r.firstColumn, r.lastColumn - r.firstColumn));
    } else {
        for (int row = r.firstRow; row <= r.lastRow; ++row) {
            const QString text = GetLineText(row);
            if (row == r.firstRow && row == r.lastRow)
                pieces.append(text.mid(r.firstColumn, r.lastColumn - r.firstColumn));
            else if (row == r.firstRow)
                pieces.append(text.mid(r.firstColumn));
            else if (row == r.lastRow)
                pieces.append(text.left(r.lastColumn));
            else
                pieces.append(text);
        }
    }
    return pieces.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- Highlights

void CSourceEditor::SetPcLocation(const CSrcLoc& loc)
{
    m_pcLocation = loc;
    m_pcLocation.column = 0;
}

void CSourceEditor::SetAddressHighlight(U64 address, const QColor& colour)
{
    m_doc.addressHighlights.insert(address, colour.rgba());
    RepaintCanvas();
}

void CSourceEditor::SetLineHighlight(const CSrcLoc& loc, const QColor& colour)
{
    m_doc.lineHighlights.insert(int(loc.line), colour.rgba());
}

void CSourceEditor::ClearHighlights(const QColor& colour)
{
    if (m_doc.path.isEmpty())
        return;
    if (!colour.isValid()) {
        m_doc.addressHighlights.clear();
        m_doc.lineHighlights.clear();
    } else {
        const QRgb value = colour.rgba();
        for (auto it = m_doc.addressHighlights.begin(); it != m_doc.addressHighlights.end();)
            it = it.value() == value ? m_doc.addressHighlights.erase(it) : std::next(it);
        for (auto it = m_doc.lineHighlights.begin(); it != m_doc.lineHighlights.end();)
            it = it.value() == value ? m_doc.lineHighlights.erase(it) : std::next(it);
    }
    RepaintCanvas();
}

// ---------------------------------------------------------------- Scrolling

void CSourceEditor::SetScrollBars(QAbstractSlider* horizontal, QAbstractSlider* vertical)
{
    m_hScrollBar = horizontal;
    m_vScrollBar = vertical;
}

int CSourceEditor::GetVisibleRows() const
{
    const int h = std::max(m_lineHeight, 1);
    return (m_canvas->height() + h - 1) / h;
}

int CSourceEditor::GetFirstVisibleRow() const
{
    return m_vScrollBar ? m_vScrollBar->value() : 0;
}

int CSourceEditor::GetRowAtY(int y) const
{
    return y / std::max(m_lineHeight, 1) + GetFirstVisibleRow();
}

int CSourceEditor::RowToLine(int viewIndex) const
{
    return viewIndex + GetFirstVisibleRow();
}

int CSourceEditor::LineToRow(int row) const
{
    return row - GetFirstVisibleRow();
}

QRect CSourceEditor::GetViewRect() const
{
    const int h = m_hScrollBar ? m_hScrollBar->value() : 0;
    return QRect(h, GetFirstVisibleRow() * std::max(m_lineHeight, 1), m_canvas->width(), m_canvas->height());
}

int CSourceEditor::DigitCount() const
{
    int digits = 1;
    for (int n = m_doc.lineCount; n >= 10; n /= 10)
        ++digits;
    return digits;
}

int CSourceEditor::GutterNumberArea() const
{
    return m_lineNumbersShown ? m_leftMargin + DigitCount() * m_charWidth + 2 : 0;
}

int CSourceEditor::GetTextLeft() const
{
    if (m_indicatorsShown)
        return GutterNumberArea() + m_lineHeight + 2;
    return m_lineNumbersShown ? m_leftMargin + DigitCount() * m_charWidth + 6 : 4;
}

void CSourceEditor::UpdateScrollBars()
{
    if (!m_hScrollBar || !m_vScrollBar)
        return;
    const int hMax = GetTextLeft() + GetMaxLineWidth() * m_charWidth + m_leftMargin - m_canvas->width();
    if (hMax >= 0 && hMax != m_hScrollBar->maximum()) {
        m_hScrollBar->setRange(0, hMax);
        m_hScrollBar->setSingleStep(m_charWidth);
        m_hScrollBar->setPageStep(m_canvas->width());
    }
    const int visible = GetVisibleRows();
    const int vMax = std::max(0, GetRowCount() - visible + 1);
    if (vMax != m_vScrollBar->maximum()) {
        m_vScrollBar->setRange(0, vMax);
        m_vScrollBar->setSingleStep(1);
        m_vScrollBar->setPageStep(std::max(visible - 1, 0));
    }
    if (hMax <= 0 && m_hScrollBar->maximum() != 0)
        m_hScrollBar->setRange(0, 0);
    m_hScrollBar->setVisible(m_hScrollBar->maximum() > 0);
    m_vScrollBar->setVisible(qint64(GetRowCount()) * m_lineHeight > m_canvas->height());
}

void CSourceEditor::EnsureColumnVisible(int column, int margin)
{
    if (!m_hScrollBar || !m_vScrollBar)
        return;
    const int x = GetTextLeft() + column * m_charWidth;
    const QRect view = GetViewRect();
    if (margin == 1 && x >= view.left() && x <= view.right())
        return;
    const int m = margin == -1 ? 10 : margin;
    int value = m_hScrollBar->value();
    const int leftLimit = view.left() + m_lineHeight + m * m_charWidth + GutterNumberArea();
    const int rightLimit = view.right() - m * m_charWidth;
    if (x < leftLimit)
        value -= leftLimit - x;
    else if (x > rightLimit)
        value += x - rightLimit;
    else
        return;
    value = std::clamp(value, 0, m_hScrollBar->maximum());
    if (value != m_hScrollBar->value()) {
        m_hScrollBar->setValue(value);
        CToolTip::Instance()->Cancel();
    }
}

void CSourceEditor::EnsureLineVisible(int row, int margin)
{
    if (!m_hScrollBar || !m_vScrollBar)
        return;
    const int v = row - m_vScrollBar->value();
    const int n = GetVisibleRows();
    int top;
    if (v < 0)
        top = row - margin;
    else if (v <= n - 3)
        return;
    else
        top = row - n + margin + 2;
    m_vScrollBar->setValue(std::clamp(top, 0, m_vScrollBar->maximum()));
    CToolTip::Instance()->Cancel();
}

void CSourceEditor::EnsureCursorVisible()
{
    m_cursorShown = true;
    if (m_blinkTimer->isActive())
        m_blinkTimer->start();
    const int first = GetFirstVisibleRow();
    const int n = GetVisibleRows();
    if (m_cursor.y() >= first - 1 && m_cursor.y() <= first + n - 1) {
        EnsureLineVisible(m_cursor.y(), 0);
        EnsureColumnVisible(m_cursor.x(), 0);
    } else {
        EnsureLineVisible(m_cursor.y(), n / 4);
        EnsureColumnVisible(m_cursor.x(), -1);
    }
}

void CSourceEditor::ScrollToLine(int row, bool centre)
{
    if (!m_hScrollBar || !m_vScrollBar)
        return;
    UpdateScrollBars();
    const int top = centre ? row - GetVisibleRows() / 4 : row - 1;
    m_vScrollBar->setValue(std::clamp(top, 0, m_vScrollBar->maximum()));
    m_hScrollBar->setValue(0);
    CToolTip::Instance()->Cancel();
}

void CSourceEditor::ScrollPageUp()
{
    if (!m_vScrollBar || m_vScrollBar->pageStep() == 0)
        return;
    m_vScrollBar->setValue(std::clamp(m_vScrollBar->value() - m_vScrollBar->pageStep(), 0, m_vScrollBar->maximum()));
}

void CSourceEditor::ScrollPageDown()
{
    if (!m_vScrollBar || m_vScrollBar->pageStep() == 0)
        return;
    m_vScrollBar->setValue(std::clamp(m_vScrollBar->value() + m_vScrollBar->pageStep(), 0, m_vScrollBar->maximum()));
}

void CSourceEditor::OnHScrollBarValueChanged(int)
{
    RepaintCanvas();
}

void CSourceEditor::OnVScrollBarValueChanged(int)
{
    RepaintCanvas();
}

// ---------------------------------------------------------------- Editing buffers

QString CSourceEditor::GetDocText(const QString& path) const
{
    return GetDocText(SourceDocumentNumber(path));
}

QString CSourceEditor::GetDocText(U32 number) const
{
    const QPlainTextEdit* buffer = m_editBuffers.value(number);
    return buffer ? buffer->toPlainText() : QString();
}

int CSourceEditor::GetUndoSteps(U32 number) const
{
    const QPlainTextEdit* buffer = m_editBuffers.value(number);
    return buffer ? buffer->document()->availableUndoSteps() : 0;
}

QPlainTextEdit* CSourceEditor::EnsureEditBuffer()
{
    QPlainTextEdit*& buffer = m_editBuffers[m_doc.number];
    if (!buffer) {
        buffer = new QPlainTextEdit();
        buffer->setPlainText(m_doc.text);
        buffer->document()->setMetaInformation(QTextDocument::DocumentUrl, m_doc.path);
        m_documentStates.insert(m_doc.number, DocumentEditState());
    }
    return buffer;
}

void CSourceEditor::OnDocumentEdited(const EDIT_EVENT&)
{
    const U32 number = m_doc.number;
    if (!m_editBuffers.contains(number))
        return;
    m_documentStates[number].editedWithUndo = GetUndoSteps(number) > 0;
    emit DocumentStateChanged(number, IsDocumentModified(number));
}

void CSourceEditor::MarkDocumentSaved(U32 number)
{
    DocumentEditState& state = m_documentStates[number];
    state.undoStepsAtSave = GetUndoSteps(number);
    state.editedWithUndo = false;
    emit DocumentStateChanged(number, IsDocumentModified(number));
}

void CSourceEditor::CloseDocument(U32 number)
{
    QPlainTextEdit* buffer = m_editBuffers.take(number);
    if (!buffer)
        return;
    delete buffer;
    m_documentStates.remove(number);
    emit DocumentStateChanged(number, false);
    RepaintCanvas();
}

void CSourceEditor::ForgetExpandedLines(U32 number)
{
    m_expandedLines.remove(number);
}

bool CSourceEditor::IsDocumentModified(U32 number) const
{
    const auto it = m_documentStates.constFind(number);
    if (it == m_documentStates.constEnd())
        return false;
    if (it->editedWithUndo)
        return true;
    return GetUndoSteps(number) != it->undoStepsAtSave;
}

// ---------------------------------------------------------------- Appearance

void CSourceEditor::SetTabSpacing(int spacing)
{
    m_tabSpacing = spacing;
    for (auto& line : m_doc.lines) {
        line->indent = -1;
        line->formatRanges.clear();
    }
    m_doc.maxLineWidth = -1;
    GetMaxLineWidth();
    RepaintCanvas();
}

void CSourceEditor::SetLineNumbersShown(bool on)
{
    m_lineNumbersShown = on;
    RepaintCanvas();
}

void CSourceEditor::SetExpansionIndicatorsShown(bool on)
{
    m_indicatorsShown = on;
    RepaintCanvas();
}

void CSourceEditor::ClearLineFormats()
{
    for (auto& line : m_doc.lines)
        line->formatRanges.clear();
}

bool CSourceEditor::HasEditorFocus() const
{
    if (CWindow* window = CWindow::FindParentWindow(const_cast<CSourceEditor*>(this)))
        return window->HasFocus();
    return m_canvas->hasFocus() || hasFocus();
}

void CSourceEditor::RepaintCanvas()
{
    m_canvas->update();
}

void CSourceEditor::OnCursorBlinkTimerTimeout()
{
    m_cursorShown = !m_cursorShown;
    RepaintCanvas();
}

void CSourceEditor::OnFontChanged(const QFont& font)
{
    m_canvas->setFont(font);
    setFont(font);
    m_metrics = std::make_unique<QFontMetricsF>(font);
    m_charWidth = std::max(1, int(m_metrics->horizontalAdvance(QLatin1Char('0'))));
    m_lineHeight = std::max(1, int(m_metrics->height()));
    m_bracketPenWidth = MeasureFontGlyphBox(font);
    m_numberLineHeight = ::GetLineHeight(FONT_LINE_NUMBERS);
    m_numberDigitWidth = GetTextWidth(FONT_LINE_NUMBERS, QStringLiteral("0"));
    m_doc.maxLineWidth = -1;
    RepaintCanvas();
}

void CSourceEditor::OnActionSelectAllTriggered()
{
    SelectAll();
}

void CSourceEditor::OnActionCollapseAllTriggered()
{
    CollapseAllLines(true);
}

void CSourceEditor::OnActionExpandAllTriggered()
{
    ExpandAllLines();
}
