#pragma once
// The breakpoint manager: keeps the program's code breakpoints, data
// breakpoints and tracepoints and carries every change to the target as
// one device job. It never waits for the device: the device's tables are
// the truth for what is set, and the store is rebuilt from them whenever
// the device reports a change. It answers the device's question whether to
// stay halted at a breakpoint with a condition, runs the actions of a
// breakpoint at a halt, and moves breakpoints when a source file is edited
// or the same program is opened again after a rebuild.
// One instance for the program; user-interface thread only.
#include "target/CDeviceEventListener.h"
#include "views/breakpoints/BreakpointStore.h"

#include <QObject>

#include <functional>

class CBreakpointManager : public QObject, public CDeviceEventListener {
    Q_OBJECT
public:
    static CBreakpointManager* Instance();

    // ---- Changes (each becomes device jobs)
    // States outside 0 to 4 are ignored.
    void SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
    void SetBreakpointOnSrcLoc(const CSrcLoc& location, BP_STATES state, BP_TYPES type);
    void ClearBreakpoint(U64 address);
    void ClearBreakpointOnSrcLoc(const CSrcLoc& location);
    void ClearAllBreakpoints();
    // Every code breakpoint again with the type / with its own type.
    void ApplyBreakpointType(BP_TYPES type);
    void ResendAllBreakpoints();
    // Stores edited properties; no job.
    void UpdateBreakpoint(const BP_PROPERTIES& record);
    // The same for a breakpoint whose set job may not have run yet: an
    // address the device does not hold takes them when it appears.
    void StoreProperties(const BP_PROPERTIES& record);
    void SetWatchpoint(const WP& record);
    void SetWatchpoints(const QList<WP>& records);
    void ClearWatchpoints(const QList<WP>& records);
    void SetTracepoint(const TP& record);
    void SetTracepoints(const QList<TP>& records);
    void ClearTracepoints(const QList<TP>& records);
    void ClearAllWatchpoints();
    void ClearAllTracepoints();
    // The vector-catch mask of the core support plug-in written again.
    void ResendVectorCatch();
    void WriteVectorCatch(U32 mask);
    // All code breakpoints, data breakpoints and tracepoints.
    void Clear();
    // True while breakpoint jobs it counted are not processed yet by the
    // device that has them.
    bool IsUpdating() const;
    int PendingJobCount() const { return m_jobsPending; }
    // Rebuilds the store from the device and refreshes the code views.
    void Refresh();

    // ---- Lookups (from the store; none talks to the target)
    BP_PROPERTIES GetBreakpoint(U64 address) const;
    BP_PROPERTIES GetBreakpointOnSrcLoc(const CSrcLoc& location) const;
    BP_PROPERTIES GetBreakpointByLocation(const QString& text) const;
    QList<BP_PROPERTIES> GetBreakpoints(bool excludeDerived) const;
    bool HasBreakpointOnSrcLine(const CSrcLoc& location) const;
    bool IsBreakpointOnSrcLocInState(const CSrcLoc& location, BP_STATES state, BP_TYPES type) const;
    bool IsBreakpointInState(U64 address, BP_STATES state, BP_TYPES type) const;
    QList<WP> GetWatchpoints() const;
    QList<WP> GetWatchpointsAt(U64 address) const;
    QList<WP> FindWatchpointsByArgs(const QStringList& arguments) const;
    QList<TP> GetTracepoints() const;
    TP GetTracepointByLocation(const QString& text) const;
    TP GetTracepointOnSrcLoc(const CSrcLoc& location) const;
    TP GetTracepointAt(U64 address) const;

    // ---- Selection: the records the breakpoint actions act on
    void SelectAtSrcLoc(const CSrcLoc& location);
    void SelectAtInst(U64 address);
    void SelectAtSymbol(const QString& name);
    void RefreshSelection();
    // A row of the breakpoint window chosen: its record, the others none.
    void SetSelection(const BP_PROPERTIES& breakpoint, const WP& watchpoint, const TP& tracepoint);
    BP_PROPERTIES SelectedBreakpoint() const { return m_selectedBp; }
    WP SelectedWatchpoint() const { return m_selectedWp; }
    TP SelectedTracepoint() const { return m_selectedTp; }

    // ---- Halts, edits and reloads
    // The console, popup and script actions of the breakpoint at the halt
    // address; runScript runs a project-script function by name.
    void ExecuteBreakpointActions(U64 address, const std::function<void(const QString&)>& runScript);
    void AdjustBreakpointsToEdit(const CSrcLoc& editLocation, int delta);
    void ReloadBreakpointsForProgram();

    // ---- Device events
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceEvalBPCondition(U64 address) override;
    void OnDeviceWPStateChanged() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnDeviceWriteAccess(bool) override;

public slots:
    void OnProgramFileOpened(QString path);
    void OnProgramFileDownloaded(QString path);
    void OnPluginLoaded(QString name, int type);

signals:
    // The store was rebuilt.
    void ContentChanged();

private:
    CBreakpointManager();

    // Posts the job, counted as pending when counted is set; a job the
    // device refuses takes its count back.
    void PostJob(int type, U64 a1, U64 a2, U64 a3, const void* records, size_t size, bool counted);
    template <typename Record>
    void PostRecords(int type, const QList<Record>& records);
    void SendEverything();
    void RelocateSourceBreakpoint(BP_PROPERTIES record);
    void RelocateAddressBreakpoint(BP_PROPERTIES record);
    void RelocateWatchpoint(const WP& record);
    void RelocateSourceTracepoint(TP record);
    void RelocateAddressTracepoint(TP record);
    void RefreshCodeViews();

    BreakpointStore m_store;
    int m_jobsPending = 0;
    // The device the counted jobs went to (its instance number).
    U64 m_jobsDevice = 0;
    bool m_resendAfterDownload = false;
    QString m_programFilePath;
    BP_PROPERTIES m_selectedBp;
    WP m_selectedWp;
    TP m_selectedTp;
};

// The mask the core support plug-in reports for its vector catch; 0
// without a plug-in.
U32 CurrentVectorCatchMask();
