#pragma once
// The "Watched Data" window: C expressions typed by the user, each
// evaluated into a result symbol shown as an expandable tree with its
// value, location and type, evaluated again at every halt and frame change,
// and, with a probe that reads memory while the target runs, refreshed live
// at a per-row rate in a per-row memory zone. Expressions enter by typing
// in the last row, by command, by drag and drop and from the per-user file.
// User-interface thread only.
#include "symbols/ExpressionContext.h"
#include "views/data/CSymbolsWindow.h"

#include <QHash>

class CExpression;
class CTimer;
class CWatchDataModel;
class QMenu;

// One watched expression as the per-user file keeps it.
struct WatchLineSettings {
    int refreshRate = 0;
    int displayFormat = 0;
    QString expression;
    QString memZone;
};

class CWatchWindow : public CSymbolsWindow {
    Q_OBJECT
public:
    explicit CWatchWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWatchWindow() override;

    QAction* actionEditRefreshRate = nullptr;
    QAction* actionEditMemZone = nullptr;
    QAction* actionWatchMoveUp = nullptr;
    QAction* actionWatchMoveDown = nullptr;

    CWatchDataModel* GetWatchModel() const { return m_watch; }
    CTimer* GetLiveTimer() const { return m_liveTimer; }
    bool IsLiveMode() const { return m_liveMode; }
    int ExpressionCount() const;
    // A menu shown in place of the built one (the quick-watch dialog's).
    void SetPresetContextMenu(QMenu* menu) { m_presetMenu = menu; }

    // ---- expressions
    bool AddItem(const QString& text) override;
    // Refuses a text too long or too deep to be an expression.
    bool InsertItem(const QString& text, int row) override;
    void RemoveItem(const QString& text) override;
    void SetItemText(const QModelIndex& index, const QString& text) override;
    bool RemoveExpression(const QString& text);
    void BackupState(int id) override;
    void RestoreState(int id, U32 skip = 0) override;
    void Clear() override;

    // ---- evaluation and live update
    // In the context given: a refresh makes one for all its rows.
    CSymbol EvaluateExpression(CExpression& expression, int row, const ExpressionContext& context);
    CSymbol EvaluateNewExpression(CExpression& expression, int row);
    QList<CSymbol> EvaluateRows(const QList<QModelIndex>& rows);
    // True while a halt's evaluation of many expressions goes on in slices.
    bool IsEvaluating() const { return m_pending.active; }
    // How many of the rows that evaluation has evaluated so far.
    qsizetype RowsEvaluatedSoFar() const;
    void UpdateScope();
    void SetItemRefreshRate(const QModelIndex& index, int rate);
    static int StoredRefreshRate(int rate);
    bool HasLiveItems();
    void UpdateLiveAccessFlag();
    void UpdateRefreshColumn();
    void UpdateLiveTimer();
    QList<QModelIndex> GetDueItems();

    // ---- per-user lines
    QStringList ComposeWatchLines();
    static QList<WatchLineSettings> ReadWatchLines(const CUserFile& file);
    QString GetUserConfigStr(CUserFile file) override;
    void ConfigureUser(CUserFile file) override;

    // ---- window operations
    bool IsEmpty() override;
    bool IsBackgrMemAccRequired() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QString GetClearAllPostfix() override;
    bool IsEscapeKeyOpActive() override;
    void CancelOperation() override;
    void CreateToolBar() override;
    void ConnectSignals() override;
    QDrag* CreateDrag(const QModelIndex& index) override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceConfigParamChanged(int id, int value) override;

public slots:
    void OnUpdateTimerTimeout() override;
    void OnCallFrameEvaluated(int frame, U32 count, U64* values, U8* states) override;
    void OnSysVarChanged(int id, I64 value) override;
    void OnContentChanged() override;
    void OnItemExpanded(const QModelIndex& index) override;
    void OnItemCollapsed(const QModelIndex& index) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnActionAddTriggered() override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragMove(QDragMoveEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnLiveUpdateTimerTimeout();
    void OnActionSetItemRefreshRateTriggered();
    void OnActionSetItemMemZoneTriggered();
    void OnActionMoveUpTriggered();
    void OnActionMoveDownTriggered();
    void OnRefreshRateMenuActionTriggered();
    void OnMemZoneMenuActionTriggered();

private:
    void BuildWatchForm();
    void RemoveRow(int row);
    void MoveCurrentRow(int step);
    void RestartLiveTimer(int interval);
    QModelIndex FindExpressionRow(int command, const QString& text);

    CWatchDataModel* m_watch = nullptr;
    bool m_liveMode = false;
    QHash<U64, qint64> m_lastRefresh;
    QMenu* m_presetMenu = nullptr;
    CTimer* m_liveTimer = nullptr;
    // A halt's evaluation of every expression. Hundreds of them take long
    // enough to stall the window, so they are evaluated a slice at a time
    // with the event loop running between; a new frame or another list of
    // expressions starts it again.
    struct PendingEvaluation {
        bool active = false;
        U64 pc = ~U64(0);
        U64 function = 0;
        QStringList texts;
        QList<CSymbol> results;
    };
    PendingEvaluation m_pending;
    // A slice of it is queued to run on the next pass of the event loop.
    bool m_sliceQueued = false;
    U64 m_lastFramePc = ~U64(0);
    U64 m_lastFrameFunction = 0;
    bool m_frameEvaluated = false;
    int m_dragSourceRow = -1;
    bool m_contentChangePending = false;
};
