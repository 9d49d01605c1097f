#pragma once
// The text canvas of the source window: one document at a time, split into
// rows, with source lines that expand into one row per machine instruction.
// It owns the caret, the selection, the line and address highlights, the
// scroll arithmetic and one hidden editing buffer per edited document, and
// reports caret moves, selection changes, expansion requests and edits by
// signals.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "views/source/SourceEditorTypes.h"

#include <QAbstractSlider>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class QFontMetricsF;
class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QPlainTextEdit;
class QTimer;
class QWheelEvent;

class CSourceEditor : public QFrame {
    Q_OBJECT
public:
    explicit CSourceEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSourceEditor() override;

    // ---- document
    void Reset();
    // Shows a document; its editing buffer, when it has one, wins over text.
    void LoadDocument(const QString& text, const QString& path);
    void SetDocument(const QString& text, const QString& path);
    U32 GetDocumentNumber() const { return m_doc.number; }
    const QString& GetDocumentPath() const { return m_doc.path; }
    const QString& GetDocumentText() const { return m_doc.text; }
    int GetLineCount() const { return m_doc.lineCount; }
    int GetCodeLineCount() const { return m_doc.codeLineCount; }
    int GetRowCount() const { return int(m_doc.lines.size()); }
    bool ShowsDocument() const { return m_showsDocument; }
    void SetShowsDocument(bool on) { m_showsDocument = on; }
    bool GetSavedMark() const { return m_savedMark; }
    void SetSavedMark(bool on) { m_savedMark = on; }
    void SetHighlightingOn(bool on);

    // ---- rows
    const SourceLine& GetLine(int row) const;
    QString GetLineText(int row) const;
    // The row's characters (tabs not expanded; an instruction row's text).
    QString GetRawLineText(int row) const;
    int GetLineLength(int row) const;
    int GetLineIndent(int row) const;
    U64 GetLineAddress(int row) const;
    U64 GetLineBlockEnd(int row) const;
    int GetMaxLineWidth() const;
    // The first row showing the source line (1-based); -1 when none.
    int GetRowOfSourceLine(int line) const;

    // ---- caret and selection
    QPoint GetCursorTextPos() const { return m_cursor; }
    void SetCursorTextPos(const QPoint& pos);
    QPoint GetTextPosOfSrcLoc(const CSrcLoc& loc) const;
    QPoint GetTextPosOfAddress(U64 address) const;
    void MoveCursorToPc();
    int GetCursorOrPcRow() const;
    const EditorSelection& GetSelection() const { return m_selection; }
    void SetSelection(const EditorSelection& selection);
    void ClearSelection();
    void SelectAll();
    void SelectTextAt(const QPoint& pos, int length);
    QString GetSelectedText() const;
    int GetDesiredColumn() const { return m_desiredColumn; }

    // ---- highlights and the program counter
    void SetPcAddress(U64 address) { m_pcAddress = address; }
    U64 GetPcAddress() const { return m_pcAddress; }
    void SetPcLocation(const CSrcLoc& loc);
    CSrcLoc GetPcLocation() const { return m_pcLocation; }
    void SetAddressHighlight(U64 address, const QColor& colour);
    void SetLineHighlight(const CSrcLoc& loc, const QColor& colour);
    void ClearHighlights(const QColor& colour);
    QRgb GetLineHighlight(int line) const { return m_doc.lineHighlights.value(line, 0); }
    bool HasLineHighlight(int line) const { return m_doc.lineHighlights.contains(line); }

    // ---- scrolling
    void SetScrollBars(QAbstractSlider* horizontal, QAbstractSlider* vertical);
    QAbstractSlider* GetHScrollBar() const { return m_hScrollBar; }
    QAbstractSlider* GetVScrollBar() const { return m_vScrollBar; }
    int GetVisibleRows() const;
    int GetFirstVisibleRow() const;
    int GetLineHeight() const { return m_lineHeight; }
    int GetCharWidth() const { return m_charWidth; }
    int GetTextLeft() const;
    int GetRowAtY(int y) const;
    int RowToLine(int viewIndex) const;
    int LineToRow(int row) const;
    QRect GetViewRect() const;
    void EnsureColumnVisible(int column, int margin);
    void EnsureLineVisible(int row, int margin);
    void EnsureCursorVisible();
    void ScrollToLine(int row, bool centre);
    void ScrollPageUp();
    void ScrollPageDown();
    void UpdateScrollBars();
    QWidget* GetCanvas() const { return m_canvas; }

    // ---- line expansion
    bool IsLineExpandable(int row) const;
    void RequestLineExpansion(const CSrcLoc& loc);
    void RequestLineExpansions(const QList<CSrcLoc>& locs);
    QList<U64> GetRequestedExpansionAddrs() const;
    void ExpandRequestedLines();
    void ExpandAllLines();
    void CollapseLineAt(int row);
    void CollapseAllLines(bool forget);
    void ToggleLineExpansion(int row);
    bool AreAllLinesExpanded() const;
    bool AreAllLinesCollapsed() const;
    bool IsLineExpandedIn(const CSrcLoc& loc) const;
    QStringList GetSrcLocInstructionLines(const CSrcLoc& loc);
    void ClearExpansionRequests();
    // The text of an instruction row for the address.
    QString MakeInstructionText(U64 address) const;

    // ---- editing buffers
    QString GetDocText(const QString& path) const;
    QString GetDocText(U32 number) const;
    bool HasEditBuffer(U32 number) const { return m_editBuffers.contains(number); }
    void MarkDocumentSaved(U32 number);
    void CloseDocument(U32 number);
    // Forgets the expanded lines of a document.
    void ForgetExpandedLines(U32 number);
    bool IsDocumentModified(U32 number) const;
    int GetUndoSteps(U32 number) const;

    // ---- appearance
    void SetTabSpacing(int spacing);
    int GetTabSpacing() const { return m_tabSpacing; }
    void SetLineNumbersShown(bool on);
    void SetExpansionIndicatorsShown(bool on);
    void ClearLineFormats();
    QColor GetRowBackground(int row) const;
    QColor GetRowForeground(int row) const;
    int ColumnToX(int row, int column) const;
    int ColumnAtX(int row, double x) const;
    void SendKey(int key, Qt::KeyboardModifiers modifiers);
    bool HasEditorFocus() const;
    // Paints the canvas into a painter of the canvas's size (tests, benchmarks).
    void PaintCanvas(QPainter& painter);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- input: caret removal and word-boundary moves
    // Hides the caret: no position until it is set again.
    void RemoveCursor();
    // The caret position after Ctrl+Right / Ctrl+Left from pos.
    QPoint NextWordBoundary(const QPoint& pos) const;
    QPoint PrevWordBoundary(const QPoint& pos) const;
    // ---- end of the input block

signals:
    void CursorPositionChanged(const QPoint& pos);
    void TextSelectionChanged();
    void CustomContextMenuRequested(const QPoint& pos);
    void LineExpansionStateToggled(int line);
    void LineExpansionRequested();
    void DocumentStateChanged(U32 number, bool modified);
    void DocumentEdited(const EDIT_EVENT& event);

public slots:
    bool OnPaint(QWidget* widget);
    void OnFontChanged(const QFont& font);
    void OnDocumentEdited(const EDIT_EVENT& event);
    void OnActionSelectAllTriggered();
    void OnActionCopyTriggered();
    void OnActionCollapseAllTriggered();
    void OnActionExpandAllTriggered();
    void OnCursorBlinkTimerTimeout();
    void OnHScrollBarValueChanged(int value);
    void OnVScrollBarValueChanged(int value);
    void OnMouseButtonClicked(const QMouseEvent* event);
    void OnMouseButtonDoubleClicked(const QMouseEvent* event);
    void OnMouseButtonReleased(const QMouseEvent* event);
    void OnMouseMoved(const QMouseEvent* event);
    void OnMouseWheelScrolled(const QWheelEvent* event);
    void OnPageKeyPressedViewMode(const QKeyEvent* event);
    void OnArrowKeyPressedViewMode(const QKeyEvent* event);
    void OnHomeEndKeyPressedViewMode(const QKeyEvent* event);
    bool OnKeyPressedEditMode(const QKeyEvent* event);
    bool OnKeyPressedViewMode(const QKeyEvent* event);
    bool OnKeyPressed(QKeyEvent* event);
    void OnKeyReleased(const QKeyEvent* event);

private:
    void RepaintCanvas();
    int GutterNumberArea() const;
    int DigitCount() const;
    void ExpandLine(const CSrcLoc& loc);
    void CollapseLine(int row, bool forget);
    void UpdateCommentStates();
    void HighlightLine(int row);
    void PaintHighlightedLineText(QPainter& painter, int row);
    void PaintLineText(QPainter& painter, int row, const QColor& colour, int fromColumn, int toColumn);
    void PaintInlineAsmBracket(QPainter& painter, int row);
    void PaintSelection(QPainter& painter);
    void PaintSelectedText(QPainter& painter);
    void PaintGutter(QPainter& painter);
    void PaintGutterMarks(QPainter& painter);
    void PaintCursor(QPainter& painter);
    bool IsPcRow(int row) const;
    bool IsCallSiteRow(int row) const;
    QPoint TextPosAtPoint(const QPoint& point, bool round) const;
    void SetCursorToPoint(const QPoint& point);
    void StartSelection(const QPoint& point, bool block);
    void ExtendSelection(const QPoint& point);
    QPlainTextEdit* EnsureEditBuffer();
    void MoveCaretClamped(int column, int row);

    U64 m_pcAddress = ~U64(0);
    QGridLayout* m_layout = nullptr;
    QWidget* m_canvas = nullptr;
    QPointer<QAbstractSlider> m_vScrollBar;
    QPointer<QAbstractSlider> m_hScrollBar;
    QTimer* m_blinkTimer = nullptr;
    EditorSelection m_selection;
    int m_desiredColumn = 0;
    QPoint m_cursor{-1, -1};
    bool m_cursorShown = false;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    int m_bracketPenWidth = 1;
    std::unique_ptr<QFontMetricsF> m_metrics;
    int m_numberLineHeight = 0;
    int m_numberDigitWidth = 0;
    EditorDocument m_doc;
    QPoint m_savedScroll{-1, -1};
    CSrcLoc m_pcLocation;
    QList<CSrcLoc> m_expansionRequests;
    QSet<U64> m_expansionRequestAddrs;
    QHash<U64, bool> m_shownInstructionAddresses;
    QHash<U32, QSet<int>> m_expandedLines;
    QHash<U32, bool> m_editConfirmed;
    QHash<U32, QPlainTextEdit*> m_editBuffers;
    QHash<U32, DocumentEditState> m_documentStates;
    int m_leftMargin = 2;
    int m_tabSpacing = 2;
    bool m_highlightingOn = true;
    bool m_lineNumbersShown = true;
    bool m_indicatorsShown = false;
    bool m_showsDocument = false;
    bool m_savedMark = false;
};
