#pragma once
// The "Instruction Trace" window: the instructions the target executed
// before it halted, read from the probe after each halt into the trace
// store and taken from there in batches, grouped into blocks of one
// function each and drawn as a custom-painted list that grows upward (the
// program counter at the bottom). Rows are made only for what is visible,
// so a deep trace costs a paint no more than a short one. The user selects,
// expands and collapses blocks, steps through them, sets time references
// and exports the trace as CSV. One per process.
#include "ui/CWindow.h"
#include "views/trace/itrace/InstTraceBlock.h"

#include <QPoint>
#include <QRect>

class CSideBar;
class QAction;
class QActionGroup;
class QFrame;
class QScrollBar;
class QTimer;

class CInstTraceWindow : public CWindow {
    Q_OBJECT
public:
    enum : int { SETTING_INST_ENCODINGS_SHOWN = 31 };

    // The one window; made on first use (with the given parent) when none
    // exists.
    static CInstTraceWindow* Instance(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    static CInstTraceWindow* ExistingInstance();
    ~CInstTraceWindow() override;

    // ---- Data
    void AddPositions(U64 count, const U64* addresses);
    // Takes what the store holds beyond the shown positions (at most one
    // batch); returns the number taken.
    U64 FetchFromStore();
    const InstTraceBlock& GetBlock(int index) const;
    int BlockCount() const { return int(m_blocks.size()); }
    const InstTraceBlockList& Blocks() const { return m_blocks; }
    U64 ShownCount() const { return m_shownCount; }
    U64 EmptyReadCount() const { return m_emptyReads; }
    bool IsReadWanted() const;

    // ---- Layout
    int RowHeight() const { return m_rh; }
    int HeaderHeight() const { return m_hh; }
    int CharWidth() const { return m_cw; }
    I64 BlockHeight(int k) const;
    void RelayoutBlocks(int first, int end, I64 delta);
    QRect BlockRect(int k) const;
    QRect RowRect(int k, int row) const;
    QRect HeaderRect(int k) const;
    QPoint ToCanvas(QPoint content) const;
    QRect ToCanvas(const QRect& content) const;
    int FindBlock(I64 value, bool byOffset) const;
    int PinnedBlock() const { return m_pinned; }
    QRect ContentRect() const { return m_content; }
    QWidget* Canvas() const { return m_canvas; }
    QScrollBar* VerticalBar() const { return m_vbar; }
    int TimestampColumnWidth() const { return m_tsWidth; }
    bool NeedsRepaint();

    // ---- Navigation
    InstTraceRow Selection() const { return m_sel; }
    void SelectRow(InstTraceRow row);
    void GoToRow(InstTraceRow row);
    void ExpandBlock(int k);
    void CollapseBlock(int k);
    void EnsureVisible(InstTraceRow row, int margin);
    InstTraceRow HitTest(QPoint canvasPoint) const;
    I64 PositionOfRow(InstTraceRow row) const;
    InstTraceRow RowOfPosition(I64 position) const;
    // The (non-empty) header's right text: count, or duration and count.
    QString HeaderRightText(int k) const;
    QString HeaderName(int k) const;

    // ---- CWindow
    void Clear() override;
    void Update(U64 pc, U8 running) override;
    bool IsUpdating() override;
    bool IsEmpty() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QString GetEmptyWindowButtonText(DEBUG_STATES state) override;
    void OnEmptyWindowButtonClicked() override;
    QString GetStatusText() override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void OnContextMenuRequested(QPoint pos) override;
    void ShowContextMenu(QPoint pos) override;
    void OnDebugSnapshotLoaded() override;
    void OnSysVarChanged(int id, I64 value) override;
    void CollapseAll() override;
    void ExpandAll() override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    void OnFocusChanged(bool on) override;
    void OnBacktraceSelectionChanged(I64 position) override;
    bool OnPaint(QWidget* widget) override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void ScrollBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStartInstTraceFailed() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceReadInstTraceDone(U32 count, int read, int partial, int steppedSinceRead, U64* pcs, void* stamps,
                                   int stampCount) override;
    void OnDeviceInstTraceFailed(int a, int b) override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;

    // The form's actions.
    QAction* actionITraceGotoLastInstr = nullptr;
    QAction* actionITraceGotoFirstInstr = nullptr;
    QAction* actionITraceCollapseAll = nullptr;
    QAction* actionITraceExpandAll = nullptr;
    QAction* actionITraceShowInstEnc = nullptr;
    QAction* actionITraceToggleTimeRef = nullptr;
    QAction* actionITraceClearTimeRefs = nullptr;
    QAction* actionITraceGotoTimeRef = nullptr;

public slots:
    void OnUpdateTimerTimeout();
    void OnActionSelectLastInstrTriggered();
    void OnActionSelectFirstInstrTriggered();
    void OnActionExpandAllTriggered();
    void OnActionCollapseAllTriggered();
    void OnActionExportCSVTriggered();
    void OnActionShowInstEncodingsTriggered();
    void OnActionToggleTimeRefTriggered();
    void OnActionClearAllTimeRefs();
    void OnActionGotoTimeRefTriggered();
    void OnActionTimestampFormatTriggered(QAction* action);
    void OnScrollBarActionTriggered(int action);
    void OnScrollBarValueChanged();

private:
    // Clear without announcing the empty window.
    void ClearRows();
    CInstTraceWindow(QWidget* parent, Qt::WindowFlags flags);
    void BuildForm();
    int BuildBlocks(U64 count, const U64* addresses);
    void UpdateScrollBars();
    void ComputePinned();
    QPair<int, int> VisibleBlocks() const;
    void PaintBlock(class QPainter& p, int k);
    int PaintRow(class QPainter& p, int k, int i, const QRect& rect);
    void PaintHeader(class QPainter& p, int k);
    void PaintSourceGroups(class QPainter& p, int k, int lo, int hi, const QList<int>& columns);
    QString GroupText(int k, int i) const;
    void RowAbove();
    void RowBelow();
    void PageSelect(bool up);
    I64 InstTimeOfSelection(int delta) const;
    int VisibleTop() const;    // content y at the top of the view
    int VisibleBottom() const; // content y at the bottom of the view
    int ContentYOf(int canvasY) const;

    InstTraceBlockList m_blocks;
    U64 m_shownCount = 0;
    U64 m_emptyReads = 0;
    bool m_updating = false;
    bool m_collapseMode = false;
    QTimer* m_updateTimer = nullptr;
    qint64 m_lastRead = 0;
    qint64 m_lastFetch = 0;

    QWidget* m_canvas = nullptr;
    QScrollBar* m_vbar = nullptr;
    QScrollBar* m_hbar = nullptr;
    QFrame* m_spacer = nullptr;
    CSideBar* m_sideBar = nullptr;

    int m_rh = 14;
    int m_cw = 7;
    int m_hh = 17;
    int m_tsWidth = 0;
    int m_scroll = 0;
    int m_pinned = -1;
    QRect m_content;

    InstTraceRow m_sel;
    InstTraceRow m_pendingRow;
    int m_pendingMargin = 0;
    bool m_pending = false;
    QPoint m_pageAnchor;
    bool m_lastDirectionDown = false;

    struct Snapshot {
        int blocks = -1;
        U64 shown = 0;
        int refs = 0;
        QRect content;
        int v = 0;
        int h = 0;
        InstTraceRow sel;
        QRect canvas;
        bool backtrace = false;
        bool operator==(const Snapshot&) const = default;
    } m_snapshot;
};
