#pragma once
// The RTOS task window: a plug-in window whose "Task List" table lists the
// target's tasks as an RTOS awareness plug-in (script or library) reports
// them. It finds the task columns and the running task, draws state icons,
// and lets the user activate a task: the call stack, registers and program
// counter shown everywhere are then the task's until the next halt or step
// brings back the processor's own context. User-interface thread only.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"
#include "views/rtos/CPluginWindow.h"

#include <QList>
#include <QMap>
#include <QRegularExpression>

#include <memory>

class QAction;
class QLabel;
class RtosTaskView;

struct TaskInfo {
    U32 id = 0;
    int handle = 0;
    QString name;
    QString status;
};

class CRTOSWindow : public CPluginWindow {
    Q_OBJECT
public:
    CRTOSWindow(QWidget* parent, const QString& name, int flags = 0);
    ~CRTOSWindow() override;

    static CRTOSWindow* Create(QWidget* parent);
    static CRTOSWindow* Instance();

    // Makes the row's task (-1: the running one) the shown context; 0 on
    // success.
    int ActivateTask(int row);
    TaskInfo GetTaskInfo(int row);
    int FindTask(const QString& name);
    void SetTaskHandle(int row, int handle);
    void SetTaskRegisters(const QList<unsigned int>& registers);
    void SetStatePatterns(const QList<QRegularExpression>& patterns);
    int CreateView(const QString& name, bool defaultColumns);
    int CreateView(const QString& name) override { return CreateView(name, false); }

    int AddRow() override;
    int AddColumn(const QString& header) override;
    CTreeView* GetMainView() override;
    void Refresh(bool force) override;
    QString GetName() const override;
    void SetColor(int id, QColor& colour) override;

    int RunningTaskRow() const { return m_runningRow; }
    int ActiveTaskRow() const { return m_activeRow; }
    // The processor's own context back in every view; 0 on success.
    int RestoreCpuContext();
    // After the plug-ins went (the project closed): their tables, task
    // handles and any task context they showed go too, and the window says
    // again how to load one.
    void OnRtosPluginsUnloaded();

    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 pc) override;

public slots:
    void OnItemActivated(QObject* source, const QModelIndex& index) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnMenuActionTriggered(QAction* action);
    void OnActionEditTriggered();
    void OnActionRefreshTriggered();
    void OnActionReloadTriggered();

private:
    void FindTaskColumns();
    void FindRunningTask();
    void OnTaskActivated(int row);
    void AddPluginActions(class QMenu* menu);
    void AddViewActions(class QMenu* menu);
    int GetTaskRegsFromScript(int row, CoreRegTable* out);
    int GetTaskRegsFromLibrary(U32 id, CoreRegTable* out);
    int FillTaskRegsFromCache();
    void ShowTaskContext(const CoreRegTable* registers);
    void LeaveTaskContextIfShown();
    // Without a plug-in the window says why it is empty and how to load one.
    void UpdatePluginNote();
    // Whether the plug-in may read the target: there is one, or a debug
    // snapshot stands for it.
    bool HasTargetToRead() const;
    void OnDebugSnapshotLoaded() override;

    int m_runningRow = -1;
    int m_activeRow = -1;
    int m_idColumn = -1;
    int m_nameColumn = -1;
    int m_statusColumn = -1;
    QMap<int, int> m_handles;
    QList<unsigned int> m_taskRegisters;
    std::unique_ptr<RtosTaskView> m_scriptView;
    QLabel* m_pluginNote = nullptr;
    bool m_snapshotLoaded = false;
};
