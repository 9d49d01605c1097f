#pragma once
// The "Code Profile" window: the statistics tree of source files, functions,
// lines and instructions with load, coverage and execution counts. Execution
// counts enter the system here: live trace and the probe's instruction
// statistics go into the execution counters, and the tree is refreshed when
// new counts arrive. Carries the code profile's filter, export and reset
// commands. One per process.
#include "ui/CModelViewWindow.h"
#include "ui/EventLoopPass.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <QElapsedTimer>
#include <QStringList>

class QAction;
class QTimer;

class CCodeProfileWindow : public CModelViewWindow {
    Q_OBJECT
public:
    // User settings.
    enum : int {
        SETTING_GROUP_BY_FILES = 34,
        SETTING_SORT_RESPECTS_FILTERS = 35,
        SETTING_PARENT_RELATIVE_LOAD = 36,
        SETTING_EXEC_COUNTERS_IN_SRC = 37,
        SETTING_EXEC_COUNTERS_IN_DASM = 38,
    };

    static CCodeProfileWindow* Instance(QWidget* parent = nullptr);
    static CCodeProfileWindow* ExistingInstance();
    ~CCodeProfileWindow() override;

    CCodeProfileDataModel* GetDataModel() const { return m_model; }
    const QStringList& FilterHistory() const { return m_filterHistory; }

    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QString GetEmptyWindowButtonText(DEBUG_STATES state) override;
    QString GetStatusText() override;
    bool IsEmpty() override;
    bool IsUpdating() override;
    void Clear() override;
    void SetPreference(int id, I64 value) override;
    void Update(U64 pc, U8 running) override;
    QList<int> GetUserSettings() override;
    int GetUserSetting(const QString& name) override;
    QString GetUserSettingName(int id) override;
    QString GetUserSettingValueStr(int id) override;
    bool SetUserSetting(const QString& name, const QString& text) override;
    void OnDebugSnapshotLoaded() override;
    void OnProjectFileOpened(QString path) override;
    void OnVisibilityChanged(bool visible) override;
    void UpdateActions() override;
    void ConnectSignals() override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceReadInstTraceDone(U32 count, int read, int partial, int steppedSinceRead, U64* pcs, void* stamps,
                                   int stampCount) override;
    void OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, int entries, U64 totalFetched, U64 totalSkipped,
                                   void* fetched, void* skipped) override;

    // The live-data cycle and the refresh; public for the benchmark and
    // the tests, which drive them without a timer.
    void RefreshTree();
    void ResetLiveData();
    // The source rows (column 0) the view shows, top to bottom.
    QList<QModelIndex> RowsInView();
    // Run time in milliseconds (the accumulated time and the running clock).
    qint64 RunTimeMs() const;
    void SetRunTimeMs(qint64 ms) { m_runTimeMs = ms; }

    QAction* actionCPShowLoad = nullptr;
    QAction* actionCPShowCoverage = nullptr;
    QAction* actionCPReset = nullptr;
    QAction* actionCPToggleFilters = nullptr;
    QAction* actionCPRemoveAllFilters = nullptr;
    QAction* actionCPFileOpen = nullptr;
    QAction* actionCPGroupBySrcFile = nullptr;
    QAction* actionProfileExport = nullptr;
    QAction* actionProfileExportCSV = nullptr;
    QAction* actionProfileReset = nullptr;
    QAction* actionProfileInclude = nullptr;
    QAction* actionProfileExclude = nullptr;
    QAction* actionCPExport = nullptr;
    QAction* actionCPShowInSource = nullptr;
    QAction* actionCPShowInDisassembly = nullptr;
    QAction* actionCPExcludeFromLoad = nullptr;
    QAction* actionCPExcludeFromCov = nullptr;
    QAction* actionCoverageInclude = nullptr;
    QAction* actionCoverageExclude = nullptr;
    QAction* actionCoverageExcludeNOPs = nullptr;
    QAction* actionCPShowFilters = nullptr;
    QAction* actionCPSortWithFilter = nullptr;
    QAction* actionCPParentRelativeLoad = nullptr;

public slots:
    void Init() override;
    bool IsFlat() override;
    void OnUpdateTimerTimeout() override;
    void OnItemClicked(const QModelIndex& sourceIndex) override;
    void OnItemActivated(const QModelIndex& sourceIndex) override;
    void OnItemAboutToExpand(const QModelIndex& index, bool& allow) override;
    void OnContextMenuRequested(QPoint pos) override;

    void OnActionFileOpenTriggered();
    void OnActionShowFiltersTriggered();
    void OnActionGroupBySrcFileTriggered();
    void OnActionResetTriggered();
    void OnActionRemoveAllFiltersTriggered();
    void OnActionExportDialogTriggered();
    void OnActionExportTriggered();
    void OnActionExportCSVTriggered();
    void OnActionSortWithFilterTriggered();
    void OnActionParentRelativeLoadTriggered();
    void OnActionShowProfileInSrcTriggered();
    void OnActionShowProfileInDasmTriggered();
    void OnActionToggleFiltersTriggered();
    void OnActionExcludeDialogTriggered();
    void OnActionIncludeDialogTriggered();
    void OnActionExcludeFromLoadTriggered();
    void OnActionExcludeFromCovTriggered();
    void OnActionProfileExcludeTriggered();
    void OnActionProfileIncludeTriggered();
    void OnActionProfileResetTriggered();
    void OnActionCoverageExcludeTriggered();
    void OnActionCoverageExcludeNOPsTriggered();
    void OnActionCoverageIncludeTriggered();
    void ClearDataWithNotification();

protected:
    explicit CCodeProfileWindow(QWidget* parent);
    void showEvent(QShowEvent* event) override;

private:
    void BuildActions();
    // The action of a user setting of this window; null for another id.
    QAction* SettingAction(int id) const;
    const CCodeProfileNode& CurrentNode();
    void ResetProfile();
    void ApplyDisplayOption(QAction* action, U32 option);
    void ReapplySort();
    void RunFilterCommand(int commandId, bool include, int filterType);
    void OpenFilterDialog(int mode);
    bool CheckExportPath(int commandId, QString* path);
    void PostStatisticsRequest();
    // Brings the execution counters to the probe's current counts before an
    // export builds its rows (the live refresh runs only while shown).
    void FetchCountsForExport();
    void UpdateRunTime();
    // Announces the changed rows the view shows, a contiguous run of rows at
    // a time; changed rows out of view are read when they come into view.
    void AnnounceShownChanges(const CCodeProfileDataModel::CountChanges& changes, const QList<QModelIndex>& shown);
    // The rows out of view that a sort by counts would bring into it.
    void AnnounceRowsSortedIntoView(const CCodeProfileDataModel::CountChanges& changes,
                                    const QList<QModelIndex>& shown);
    // A sort by counts whose rows out of view kept their places sorts again
    // once the view moves.
    void MarkSortStale();
    void ResortIfStale();

    CCodeProfileDataModel* m_model = nullptr;
    QStringList m_filterHistory;
    bool m_showInSource = false;
    bool m_showInDisassembly = false;

    // Live data.
    QElapsedTimer m_runClock;
    qint64 m_runTimeMs = 0;
    bool m_haveStatsTotal = false;
    U64 m_lastStatsTotal = 0;
    bool m_haveRefreshedTotal = false;
    U64 m_lastRefreshedTotal = 0;
    qint64 m_lastStatsCheck = 0;
    qint64 m_lastRefresh = 0;
    int m_stallCount = 0;
    bool m_updating = false;
    // A refresh that is due waits while the loop's pass is busy (it often
    // meets the halt's delivery and the paint it causes), and is tried
    // again in the next pass rather than at the next tick.
    CPassDeferral m_refreshDeferral{EventLoopPass::kDeferrableShareMs, 4};
    QTimer* m_refreshRetry = nullptr;
    U64 m_lastDataFetchCount = 0;
    // Rows out of view changed counts under a sort by counts.
    bool m_sortStale = false;
};
