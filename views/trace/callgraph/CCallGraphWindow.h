#pragma once
// The "Call Graph" window: for every function of the loaded program the
// functions it calls, with stack usage and code size, as a tree built one
// level ahead of what is expanded. Opens the tree at a function on request,
// shows a function's call site or implementation and the path of maximum
// stack usage. One per process.
#include "ui/CModelViewWindow.h"
#include "views/trace/callgraph/CallGraphModel.h"

class QAction;

class CCallGraphWindow : public CModelViewWindow {
    Q_OBJECT
public:
    static CCallGraphWindow* Instance(QWidget* parent = nullptr);
    static CCallGraphWindow* ExistingInstance();
    ~CCallGraphWindow() override;

    CCallGraphDataModel* GetDataModel() const { return m_model; }
    void ShowCallGraph(const QString& functionName);
    void ExpandPath(const QList<U32>& path, bool select);
    CallGraphNode* GetCurrentNode();
    const QList<QList<U32>>& SavedPaths() const;

    void BackupState(int id) override;
    void Clear() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    bool IsEmpty() override;
    void RestoreState(int id, U32 flags = 0) override;
    void SetPreference(int id, I64 value) override;
    void OnPluginLoaded(QString name, int type) override;
    void OnPluginReconfigured(QString name, int type) override;
    void OnContextMenuRequested(QPoint pos) override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void Init() override;
    void OnItemActivated(const QModelIndex& index) override;
    void OnItemExpanded(const QModelIndex& index) override;

    QAction* actionCallGraphShowCallSite = nullptr;
    QAction* actionCallGraphShowImpl = nullptr;
    QAction* actionCallGraphGroupCallees = nullptr;
    QAction* actionCallGraphShowMaxPath = nullptr;
    QAction* actionCallGraphGroupByRootFuncs = nullptr;

public slots:
    void OnActionShowCallSiteTriggered();
    void OnActionShowImplementationTriggered();
    void OnActionShowStackUsagePathTriggered();
    void OnActionGroupCalleesTriggered();
    void OnActionViewModeTriggered();

private:
    explicit CCallGraphWindow(QWidget* parent);

    CCallGraphDataModel* m_model = nullptr;
};

// The path (call-graph rows, root first) from the first top-level function
// that reaches the named function; empty when none.
QList<U32> CallGraphFindPathTo(const QString& functionName);
// The path to the node followed by the chain of maximum stack usage below.
QList<U32> CallGraphMaxStackPath(const CallGraphNode* node);
