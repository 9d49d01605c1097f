// The breakpoint manager's changes, lookups and selection: every change
// becomes one device job, counted until the device has processed it.
#include "views/breakpoints/CBreakpointManager.h"

#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "symbols/BreakpointLocations.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"

#include <QMutexLocker>

#include <cstring>
#include <vector>

namespace {

// The most records one job may carry. Lists are held to the size of the device's own breakpoint
// table, and a source line with more start addresses than this is refused as a whole.
constexpr int kMaxJobRecords = BP_LIST_SIZE;

} // namespace

CBreakpointManager* CBreakpointManager::Instance()
{
    // Created at the first call and not deleted here, so the instance can still be used by windows
    // that disconnect from it in their destructors.
    static CBreakpointManager* instance = new CBreakpointManager();
    return instance;
}

CBreakpointManager::CBreakpointManager()
    : m_selectedWp(InvalidWatchpoint()), m_selectedTp(EmptyTracepoint())
{
}

U32 CurrentVectorCatchMask()
{
    // Each missing step on the way to the plug-in gives 0, which callers read as "no vector is
    // caught".
    if (!Core::IsInitialized())
        return 0;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    if (!api.GetVectorCatchInfo)
        return 0;
    // Cleared first, so that a plug-in which fills in nothing leaves the mask at 0.
    CORE_VECTOR_CATCH_INFO info;
    std::memset(&info, 0, sizeof info);
    api.GetVectorCatchInfo(0, &info);
    return info.Mask;
}

// ---------------------------------------------------------------- Jobs

bool CBreakpointManager::IsUpdating() const
{
    // The count means something only for the device it was made for. After a change of device an
    // old count may still be above 0, but the instance numbers differ and the answer is false.
    const CDevice* device = CDevice::Current();
    return m_jobsPending > 0 && device && device->InstanceNumber() == m_jobsDevice;
}

// The single way from this class to the device. It fills a job with up to three arguments and an
// optional record block, counts it if asked to, and queues it without waiting. With no device the
// call does nothing, so a caller that must remember something has to put it in the store itself.
void CBreakpointManager::PostJob(int type, U64 a1, U64 a2, U64 a3, const void* records, size_t size, bool counted)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    DEVICE_JOB job;
    // Arguments and parameters that a job type does not use are then 0 rather than stack contents.
    std::memset(&job, 0, sizeof job);
    job.Type = type;
    job.Arg[0] = a1;
    job.Arg[1] = a2;
    job.Arg[2] = a3;
    // A job whose list cannot be built is not queued: the device would act
    // on a count without its records.
    if (records && CopyJobParam(&job, 0, size, records) != 0) {
        FreeOfferedJobParams(&job);
        return;
    }
    if (counted) {
        // A device destroyed with reports still queued never delivers them:
        // what was counted for it is dropped.
        if (device->InstanceNumber() != m_jobsDevice) {
            // For example, 3 jobs pending for instance 7 and a new job for instance 8: the count
            // goes back to 0 and then to 1, not to 4.
            m_jobsDevice = device->InstanceNumber();
            m_jobsPending = 0;
        }
        // Counted before the job is queued, so that the count already includes it when the device
        // reports it as processed.
        ++m_jobsPending;
    }
    // A refused job is never processed: its count is taken back, so the
    // manager does not stay "updating".
    if (ScheduleJob(device, &job) != 0 && counted)
        --m_jobsPending;
}

// The records travel as raw bytes, so Record must be a plain structure without pointers to data of
// its own. The first job argument tells the device how many records the block holds.
template <typename Record>
void CBreakpointManager::PostRecords(int type, const QList<Record>& records)
{
    // One job carries the whole list; an empty list posts nothing.
    if (records.isEmpty())
        return;
    // Records beyond the limit are left out. The block must live until PostJob returns, because
    // its data is passed by pointer.
    const QList<Record> block = records.mid(0, kMaxJobRecords);
    PostJob(type, U64(block.size()), 0, 0, block.constData(), sizeof(Record) * size_t(block.size()), true);
}

// Changes only the device. The store follows when it is next rebuilt from the device's table, so a
// lookup right after this call can still give the old state.
void CBreakpointManager::SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type)
{
    if (int(state) < BP_STATE_OFF || int(state) > BP_STATE_DISABLED)
        return;
    // The detour over I64 keeps the sign of an enum value: -1 arrives as all ones and reads as -1
    // again when taken as signed.
    PostJob(JT_SET_BP, address, U64(I64(state)), U64(I64(type)), nullptr, 0, true);
}

// One source line can have several start addresses, for instance when its code was inlined more
// than once. The breakpoint is recorded in the store for the line, and then every address is sent
// to the device.
void CBreakpointManager::SetBreakpointOnSrcLoc(const CSrcLoc& location, BP_STATES state, BP_TYPES type)
{
    if (!location.IsValid())
        return;
    const QList<U64> addresses = SourceLineStartAddrs(location);
    // Checked before the store is changed, so a refused line leaves neither a stored breakpoint
    // nor a job behind.
    if (addresses.size() > kMaxJobRecords) {
        WriteLogWarning(BreakpointDiagText(120));
        return;
    }
    m_store.SetSourceBreakpoint(location, state, type);
    // No job is posted on this path, so the refresh has to be done here.
    if (addresses.isEmpty()) {
        // Nothing at address 0 is touched for a line without code: the
        // breakpoint waits in the store for a program that has it.
        Refresh();
        return;
    }
    // Mixed is a summary over several addresses and not a state one address can be given. Each
    // address is therefore sent its present state with the new type: with one address on and one
    // disabled, two jobs go out, one for each state.
    if (state == BP_STATE_MIXED) {
        // Sized for a full table, because the device copies its entries straight into this buffer.
        std::vector<BP> table(BP_LIST_SIZE);
        const CDevice* device = CDevice::Current();
        const int count = device ? device->BpListCopyUsed(table.data()) : 0;
        for (const U64 address : addresses) {
            // An address the device does not hold is set on.
            BP_STATES own = BP_STATE_ON;
            for (int i = 0; i < count; ++i) {
                if (table[size_t(i)].Addr == address)
                    own = table[size_t(i)].State;
            }
            PostJob(JT_SET_BP, address, U64(I64(own)), U64(I64(type)), nullptr, 0, true);
        }
        return;
    }
    if (addresses.size() == 1) {
        PostJob(JT_SET_BP, addresses.first(), U64(I64(state)), U64(I64(type)), nullptr, 0, true);
        return;
    }
    // This job has one state and one type for all its addresses, which is why the mixed case above
    // cannot use it.
    PostJob(JT_SET_BPS, U64(addresses.size()), U64(I64(state)), U64(I64(type)), addresses.constData(),
            sizeof(U64) * size_t(addresses.size()), true);
}

void CBreakpointManager::ClearBreakpoint(U64 address)
{
    PostJob(JT_CLEAR_BP, address, 0, 0, nullptr, 0, true);
}

// Takes the same steps as setting: limit check, store, then device. A line without code needs only
// the store changed and a refresh.
void CBreakpointManager::ClearBreakpointOnSrcLoc(const CSrcLoc& location)
{
    if (!location.IsValid())
        return;
    const QList<U64> addresses = SourceLineStartAddrs(location);
    if (addresses.size() > kMaxJobRecords) {
        WriteLogWarning(BreakpointDiagText(120));
        return;
    }
    m_store.RemoveSourceBreakpoint(location);
    if (addresses.isEmpty()) {
        Refresh();
        return;
    }
    PostJob(JT_CLEAR_BPS, U64(addresses.size()), 0, 0, addresses.constData(), sizeof(U64) * size_t(addresses.size()),
            true);
}

void CBreakpointManager::ClearAllBreakpoints()
{
    // Source breakpoints are kept in the store even when they have no address, so clearing the
    // device's table alone would not remove them.
    m_store.RemoveSourceBreakpoints();
    PostJob(JT_CLEAR_ALL_BPS, 0, 0, 0, nullptr, 0, true);
}

void CBreakpointManager::ApplyBreakpointType(BP_TYPES type)
{
    // The loop runs over a copy of the list. That matters because setting a source breakpoint
    // changes the store, and may even rebuild it, while the loop is still going.
    for (const BP_PROPERTIES& record : GetBreakpoints(false)) {
        if (record.IsOnSrcLoc())
            SetBreakpointOnSrcLoc(record.SrcLoc, record.State, type);
        else
            SetBreakpoint(record.Address, record.State, type);
    }
}

// Sends the type each breakpoint is permitted to use, not the one it actually got, so the device
// is free to choose again within that limit.
void CBreakpointManager::ResendAllBreakpoints()
{
    for (const BP_PROPERTIES& record : GetBreakpoints(false)) {
        if (record.IsOnSrcLoc())
            SetBreakpointOnSrcLoc(record.SrcLoc, record.State, record.PermittedType);
        else
            SetBreakpoint(record.Address, record.State, record.PermittedType);
    }
}

void CBreakpointManager::UpdateBreakpoint(const BP_PROPERTIES& record)
{
    m_store.StoreBreakpoint(record);
    Refresh();
}

void CBreakpointManager::StoreProperties(const BP_PROPERTIES& record)
{
    m_store.StoreBreakpoint(record, true);
    Refresh();
}

void CBreakpointManager::SetWatchpoint(const WP& record)
{
    SetWatchpoints({record});
}

void CBreakpointManager::SetWatchpoints(const QList<WP>& records)
{
    PostRecords(JT_SET_WPS, records);
}

void CBreakpointManager::ClearWatchpoints(const QList<WP>& records)
{
    PostRecords(JT_CLEAR_WPS, records);
}

void CBreakpointManager::SetTracepoint(const TP& record)
{
    SetTracepoints({record});
}

void CBreakpointManager::SetTracepoints(const QList<TP>& records)
{
    PostRecords(JT_SET_TPS, records);
}

void CBreakpointManager::ClearTracepoints(const QList<TP>& records)
{
    PostRecords(JT_CLEAR_TPS, records);
}

void CBreakpointManager::ClearAllWatchpoints()
{
    PostJob(JT_CLEAR_ALL_WPS, 0, 0, 0, nullptr, 0, true);
}

void CBreakpointManager::ClearAllTracepoints()
{
    PostJob(JT_CLEAR_ALL_TPS, 0, 0, 0, nullptr, 0, true);
}

void CBreakpointManager::WriteVectorCatch(U32 mask)
{
    // Not counted, so writing the mask does not make the manager report that it is updating.
    PostJob(JT_WRITE_VECTOR_CATCH, mask, 0, 0, nullptr, 0, false);
}

void CBreakpointManager::ResendVectorCatch()
{
    WriteVectorCatch(CurrentVectorCatchMask());
}

// Posts three separate counted jobs, one for each kind, so the pending count can rise by 3.
void CBreakpointManager::Clear()
{
    ClearAllBreakpoints();
    ClearAllWatchpoints();
    ClearAllTracepoints();
}

// The store comes first, then the selection that is looked up in it, and only then the signal.
// Listeners such as the breakpoint window read both at once and would otherwise show the old
// records.
void CBreakpointManager::Refresh()
{
    m_store.Reload();
    RefreshSelection();
    emit ContentChanged();
    // Reads the device's own table, because the error code of a data breakpoint is set there.
    // Without a device, or when the copy gives a negative count, the list is empty.
    const std::vector<WP> used = [] {
        std::vector<WP> list(BP_LIST_SIZE);
        const CDevice* device = CDevice::Current();
        list.resize(size_t(device ? std::max(device->WpListCopyUsed(list.data()), 0) : 0));
        return list;
    }();
    for (const WP& record : used) {
        // Records whose error code has no text are passed over. The others are logged at each
        // refresh for as long as the device keeps the code.
        const QString error = QString::fromLatin1(BreakpointUnitErrorText(record.ErrorCode));
        if (!error.isEmpty())
            WriteLogError(QStringLiteral("Error setting data breakpoint @ ")
                          + FormatHexValue(record.Addr, 0, true, false, false) + QStringLiteral(": ") + error);
    }
    RefreshCodeViews();
}

void CBreakpointManager::RefreshCodeViews()
{
    // Only views that exist: a manager without a main window (tests, start-
    // up) creates no windows.
    if (CSourceWindow* source = CSourceWindow::ExistingInstance()) {
        source->UpdateSidebarRowAddrs();
        source->UpdateSidebarIcons();
    }
    if (CDisassemblyWindow* disassembly = CDisassemblyWindow::Existing())
        disassembly->UpdateSidebar();
}

// ---------------------------------------------------------------- Lookups

BP_PROPERTIES CBreakpointManager::GetBreakpoint(U64 address) const
{
    return m_store.FindBreakpoint(address);
}

BP_PROPERTIES CBreakpointManager::GetBreakpointOnSrcLoc(const CSrcLoc& location) const
{
    return m_store.FindBreakpointOnSrcLoc(location);
}

BP_PROPERTIES CBreakpointManager::GetBreakpointByLocation(const QString& text) const
{
    return m_store.FindBreakpointByLocation(text);
}

QList<BP_PROPERTIES> CBreakpointManager::GetBreakpoints(bool excludeDerived) const
{
    // The store hands out a copy, so removing the derived records here does not change the store.
    QList<BP_PROPERTIES> list = m_store.GetCodeBreakpoints();
    if (excludeDerived)
        list.removeIf([](const BP_PROPERTIES& record) { return record.IsDerived; });
    return list;
}

// Answers for breakpoints set by address that happen to lie on the line. Those set on a source
// location, and the derived ones, are passed over. Only file and line are compared, so any column
// matches.
bool CBreakpointManager::HasBreakpointOnSrcLine(const CSrcLoc& location) const
{
    // Held over the whole scan, as the symbol data is queried once for each breakpoint address.
    QMutexLocker lock(&SymbolLayerMutex);
    for (const BP_PROPERTIES& record : m_store.GetCodeBreakpoints()) {
        if (record.IsOnSrcLoc() || record.IsDerived)
            continue;
        for (const CSrcLoc& at : GetSourceLocsAtAddr(record.Address)) {
            if (at.fileId == location.fileId && at.line == location.line)
                return true;
        }
    }
    return false;
}

bool CBreakpointManager::IsBreakpointOnSrcLocInState(const CSrcLoc& location, BP_STATES state, BP_TYPES type) const
{
    const BP_PROPERTIES record = GetBreakpointOnSrcLoc(location);
    // Compares the type the breakpoint actually got, not the permitted one. BP_TYPE_ANY skips that
    // comparison.
    return record.State == state && (type == BP_TYPE_ANY || record.ActualType == type);
}

bool CBreakpointManager::IsBreakpointInState(U64 address, BP_STATES state, BP_TYPES type) const
{
    const BP_PROPERTIES record = GetBreakpoint(address);
    return record.State == state && (type == BP_TYPE_ANY || record.ActualType == type);
}

QList<WP> CBreakpointManager::GetWatchpoints() const
{
    return m_store.GetWatchpoints();
}

QList<WP> CBreakpointManager::GetWatchpointsAt(U64 address) const
{
    return m_store.FindWatchpointsAtAddr(address);
}

QList<WP> CBreakpointManager::FindWatchpointsByArgs(const QStringList& arguments) const
{
    return m_store.FindWatchpoints(arguments);
}

QList<TP> CBreakpointManager::GetTracepoints() const
{
    return m_store.GetTracepoints();
}

TP CBreakpointManager::GetTracepointByLocation(const QString& text) const
{
    return m_store.FindTracepointByLocation(text);
}

TP CBreakpointManager::GetTracepointOnSrcLoc(const CSrcLoc& location) const
{
    return m_store.FindTracepointOnSrcLoc(location);
}

TP CBreakpointManager::GetTracepointAt(U64 address) const
{
    return m_store.FindTracepointAt(address);
}

// ---------------------------------------------------------------- Selection

void CBreakpointManager::SelectAtSrcLoc(const CSrcLoc& location)
{
    // A source line names no data address, so no data breakpoint is selected with it.
    m_selectedWp = InvalidWatchpoint();
    U64 first = ~U64(0);
    {
        // The lock covers the symbol query alone and is released before the store is searched.
        QMutexLocker lock(&SymbolLayerMutex);
        first = GetSourceLineAddr(location);
    }
    m_selectedTp = m_store.FindTracepointAt(first);
    // All ones stands for "no address". In that case, or when no tracepoint is found, an off
    // record for the line is selected, so that a set action has a place to work on.
    if (!TracepointExists(m_selectedTp) || first == ~U64(0)) {
        m_selectedTp = EmptyTracepoint();
        m_selectedTp.Op = TP_OP_START_TRACE;
        m_selectedTp.Addr = first;
        m_selectedTp.State = BP_STATE_OFF;
        m_selectedTp.SrcLoc = CSrcLoc{location.fileId, location.line, 0, 0};
    }
    m_selectedBp = GetBreakpointOnSrcLoc(location);
    // The selection still names the line when nothing is set there.
    if (!m_selectedBp.Exists())
        m_selectedBp = BP_PROPERTIES::ConstructOnSrcLoc(location);
}

void CBreakpointManager::SelectAtInst(U64 address)
{
    m_selectedWp = FirstWatchpoint(GetWatchpointsAt(address));
    if (!IsWatchpointValid(m_selectedWp)) {
        m_selectedWp = InvalidWatchpoint();
        // Data addresses are cut to 32 bits here: 0x120000000 becomes 0x20000000. The code and
        // trace records below keep the full address.
        m_selectedWp.Addr = address & 0xFFFFFFFFu;
        m_selectedWp.InTable = 1;
        m_selectedWp.State = BP_STATE_OFF;
    }
    m_selectedTp = m_store.FindTracepointAt(address);
    if (!TracepointExists(m_selectedTp)) {
        m_selectedTp = EmptyTracepoint();
        m_selectedTp.Addr = address;
    }
    m_selectedBp = GetBreakpoint(address);
    if (!m_selectedBp.Exists())
        m_selectedBp = BP_PROPERTIES::ConstructAt(address, BP_STATE_OFF, BP_TYPE_ANY);
}

void CBreakpointManager::SelectAtSymbol(const QString& name)
{
    m_selectedBp = BP_PROPERTIES();
    m_selectedTp = EmptyTracepoint();
    const QList<WP> found = m_store.FindWatchpointsOnSymbol(name);
    // The first match is taken when several lie on the symbol. With none, an off record for write
    // accesses is prepared, ready to be set.
    m_selectedWp = !found.isEmpty() ? found.first()
                                    : MakeWatchpointOnSymbol(name, BP_STATE_OFF, AT_WRITE_ONLY, AW_ANY, 0, ~U64(0));
}

void CBreakpointManager::SetSelection(const BP_PROPERTIES& breakpoint, const WP& watchpoint, const TP& tracepoint)
{
    m_selectedBp = breakpoint;
    m_selectedWp = watchpoint;
    m_selectedTp = tracepoint;
}

// Replaces each selected record by its current version in the store. One that has gone stays
// selected but turns off, so the user can set it again from the same place.
void CBreakpointManager::RefreshSelection()
{
    if (m_selectedBp.Exists()) {
        // A source breakpoint is found again by its line, since its addresses may change, and any
        // other by its address.
        const BP_PROPERTIES found = m_selectedBp.IsOnSrcLoc() ? GetBreakpointOnSrcLoc(m_selectedBp.SrcLoc)
                                                              : GetBreakpoint(m_selectedBp.Address);
        if (found.Exists())
            m_selectedBp = found;
        else
            m_selectedBp.State = BP_STATE_OFF;
    }
    if (IsWatchpointValid(m_selectedWp)) {
        // Matched by address alone: of several data breakpoints there, the first becomes the
        // selected one.
        const WP found = FirstWatchpoint(GetWatchpointsAt(m_selectedWp.Addr));
        if (IsWatchpointValid(found))
            m_selectedWp = found;
        else
            m_selectedWp.State = BP_STATE_OFF;
    }
    if (TracepointExists(m_selectedTp)) {
        const TP found = m_store.FindTracepointAt(m_selectedTp.Addr);
        if (TracepointExists(found))
            m_selectedTp = found;
        else
            m_selectedTp.State = BP_STATE_OFF;
    }
}
