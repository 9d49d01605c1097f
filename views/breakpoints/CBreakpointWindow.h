#pragma once
// "Break & Tracepoints": the visible side of the breakpoint manager. A
// vertical splitter holds the list of code breakpoints, data breakpoints
// and tracepoints on top and the vector catches of the connected core
// below. Its actions act on the selected records (a row here, or a source
// line, instruction or symbol selected in another window) and run the
// Break.* and Trace.* commands, so that every change is echoed in the
// console; four dialogs set and edit what the actions cannot say in one
// click. It writes the breakpoints into the project's user file and sets
// them again from it. One instance; user-interface thread only.
#include "target/BreakpointRecords.h"
#include "ui/CModelViewWindow.h"
#include "commands/breakpoints/BreakpointProperties.h"

class CBreakpointsDataModel;
class CFilterHeaderView;
class CVectorCatchDataModel;
class QFrame;
class QMenu;
class QSplitter;

class CBreakpointWindow : public CModelViewWindow {
    Q_OBJECT
public:
    explicit CBreakpointWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBreakpointWindow() override;

    // The form's actions, in its order.
    QAction* actionBPSet = nullptr;
    QAction* actionBPClear = nullptr;
    QAction* actionBPEnable = nullptr;
    QAction* actionBPDisable = nullptr;
    QAction* actionBPEditDialog = nullptr;
    QAction* actionBPSetDialog = nullptr;
    QAction* actionBPClearAllBP = nullptr;
    QAction* actionBPSetWP = nullptr;
    QAction* actionBPClearWP = nullptr;
    QAction* actionBPEnableWP = nullptr;
    QAction* actionBPDisableWP = nullptr;
    QAction* actionBPEditDialogWP = nullptr;
    QAction* actionBPSetDialogWP = nullptr;
    QAction* actionBPClearAllWP = nullptr;
    QAction* actionBPSetStartTP = nullptr;
    QAction* actionBPSetStopTP = nullptr;
    QAction* actionBPClearStartTP = nullptr;
    QAction* actionBPClearStopTP = nullptr;
    QAction* actionBPEnableStartTP = nullptr;
    QAction* actionBPEnableStopTP = nullptr;
    QAction* actionBPDisableStartTP = nullptr;
    QAction* actionBPDisableStopTP = nullptr;
    QAction* actionBPSetDialogTP = nullptr;
    QAction* actionBPClearAllTP = nullptr;
    QAction* actionBPSetVC = nullptr;
    QAction* actionBPClearVC = nullptr;
    QAction* actionBPClearAllVC = nullptr;
    QAction* actionBPToggleViewVC = nullptr;

    CBreakpointsDataModel* GetBreakpointModel() const { return m_model; }
    CVectorCatchDataModel* GetVectorCatchModel() const { return m_vectorCatchModel; }
    CTreeView* GetVectorCatchView() const { return m_vectorCatchView; }
    QSplitter* GetSplitter() const { return m_splitter; }
    QString GetLastDialogInput() const { return m_lastDialogInput; }
    bool IsShortTexts() const { return m_shortTexts; }

    // The records the actions act on (the breakpoint manager's selection).
    BP_PROPERTIES SelectedBreakpoint() const;
    WP SelectedWatchpoint() const;
    TP SelectedTracepoint() const;

    // Rebuilds both lists from the manager and the core plug-in.
    void Refresh();
    void ShowVectorCatchPane(bool show);
    void ApplyActionTexts();
    void UpdateActions() override;
    void ConnectSignals() override;
    void Clear() override;
    bool IsUpdating() override;
    bool IsFlat() override;
    bool IsEmpty() override;
    QString GetClearAllPostfix() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;

    // ---- per-user settings and lines
    QList<int> GetUserSettings() override;
    QString GetUserSettingName(int id) override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& value) override;
    QString GetUserConfigStr(CUserFile file) override;
    void ConfigureUser(CUserFile file) override;
    QStringList GetBreakpointConfigLines() const;
    bool ApplyBreakpointConfigLine(const QString& line);
    bool ApplyDataBreakpointConfigLine(const QString& line);
    bool ApplyTracepointConfigLine(const QString& line);

    // The menus the context-menu slots show, built but not shown.
    QMenu* CreateContextMenu();
    QMenu* CreateVectorCatchMenu();
    // What a drop of the text sets: a data breakpoint on a variable, else
    // a code breakpoint.
    void DropBreakpointText(const QString& text);

    void OnDeviceWriteVectorCatchDone(U32 mask) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;

public slots:
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemClickedBP(const QModelIndex& index);
    void OnItemClickedWP(const QModelIndex& index);
    void OnItemClickedTP(const QModelIndex& index);
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    void OnItemActivatedBP(const QModelIndex& index);
    void OnItemActivatedWP(const QModelIndex& index);
    void OnItemActivatedTP(const QModelIndex& index);
    void OnDragDrop(QDropEvent* event) override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnFocusChanged(bool focus) override;
    // Delete removes the selected breakpoint, data breakpoint or tracepoint.
    void OnKeyPressed(QKeyEvent* event) override;
    void OnInstSelected(U64 address) override;
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    void OnSymbolSelected(U64 symbol) override;
    void OnInputDialogValueChanged(QString text);
    void OnFloatingStateChanged(bool floating) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnHeaderContextMenuRequested(QPoint pos) override;
    void OnContextMenuVectorCatchRequested(QPoint pos);
    void OnSysVarChanged(int id, I64 value) override;

    void OnActionSetTriggeredBP();
    void OnActionClearTriggeredBP();
    void OnActionEnableTriggeredBP();
    void OnActionDisableTriggeredBP();
    void OnActionEditDialogTriggeredBP();
    void OnActionClearAllTriggeredBP();
    void OnActionSetTriggeredWP();
    void OnActionClearTriggeredWP();
    void OnActionEnableTriggeredWP();
    void OnActionDisableTriggeredWP();
    void OnActionEditDialogTriggeredWP();
    void OnActionClearAllTriggeredWP();
    void OnActionSetStartTriggeredTP();
    void OnActionSetStopTriggeredTP();
    void OnActionClearTriggeredTP();
    void OnActionEnableTriggeredTP();
    void OnActionDisableTriggeredTP();
    void OnActionClearAllTriggeredTP();
    void OnActionSetTriggeredVC();
    void OnActionClearTriggeredVC();
    void OnActionClearAllTriggeredVC();
    void OnActionToggleViewTriggeredVC();
    void OnActionSetDialogTriggeredBP();
    void OnActionSetDialogTriggeredWP();
    void OnActionSetDialogTriggeredTP();

private:
    void BuildForm();
    void BuildViews();
    void ReadSettings();
    void WriteSettings() const;
    void UpdateCodeActions();
    void UpdateDataActions();
    void UpdateTraceActions();
    void UpdateVectorCatchActions();
    void ApplyCellExtras();
    void SelectRecords(const BP_PROPERTIES& breakpoint, const WP& watchpoint, const TP& tracepoint);
    void AfterSelection();
    void RunWatchpointDialog(bool edit);
    void RunTracepointCommand(int startId, int stopId, bool withOperation);
    void RunWatchpointCommand(int symbolId, int dataId);
    void SetVectorCatchBit(bool on);

    CBreakpointsDataModel* m_model = nullptr;
    CVectorCatchDataModel* m_vectorCatchModel = nullptr;
    CTreeView* m_vectorCatchView = nullptr;
    QSplitter* m_splitter = nullptr;
    CFilterHeaderView* m_filterHeaderVectorCatch = nullptr;
    QFrame* m_frameVectorCatch = nullptr;
    QString m_lastDialogInput;
    bool m_shortTexts = true;
    // Set while a refresh restores the selection: that is no user's choice,
    // and the code views keep showing what they show (the halt).
    bool m_refreshing = false;
};
