// The device's tables of code breakpoints, data breakpoints and tracepoints,
// and keeping the probe's breakpoints and data events in step with them.
// The device thread writes the tables under the device thread lock (held for
// each batch); every entry point here takes that lock too, so other threads
// read consistent copies.
#include "target/CDevice.h"

#include "target/CoreModule.h"
#include "target/TraxoApi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Asks the slot table itself, so the loops in this file and the table agree on which records count
// as unused.
template <typename Record>
bool IsFree(const Record& record)
{
    return DeviceSlotTable<Record>::IsFree(record);
}

// True for the states in which SetBreakpoint has to place a breakpoint in the probe; other states
// are recorded in the table alone.
bool IsSetInProbe(int state)
{
    // 3 has no name but is set like the other two.
    return state == BP_STATE_ON || state == BP_STATE_ON_HIDDEN || state == 3;
}

// Identity of a watchpoint: the condition it watches for, without State or ErrorCode. Enabling or
// disabling one therefore updates its existing slot, while two watchpoints on one address with
// different Data are separate entries.
bool SameWatch(const WP& a, const WP& b)
{
    return a.Addr == b.Addr && a.AddrMask == b.AddrMask && a.Data == b.Data && a.DataMask == b.DataMask
           && a.AccessType == b.AccessType && a.AccessWidth == b.AccessWidth;
}

// The probe's access byte and access mask of a watchpoint.
U8 DataEventAccess(const WP& wp)
{
    // Bit 0 is set for write-only. A watchpoint for reads leaves it clear, and so does read-write,
    // for which DataEventAccessMask sets the same bit in the mask.
    U8 access = wp.AccessType == AT_WRITE_ONLY ? 1 : 0;
    if (wp.AccessWidth == AW_HALF_WORD || wp.AccessWidth == AW_WORD)
        access |= U8(wp.AccessWidth);
    return access;
}

U8 DataEventAccessMask(const WP& wp)
{
    // The mask depends on the access type and width together: read-write with any width gives 1 |
    // 6 | 0x10 = 0x17, while write-only with word width gives just 0x10. FindDataEvent compares
    // this value with what the probe reports, so setting and finding must both use this function.
    U8 mask = wp.AccessType == AT_READ_WRITE ? 1 : 0;
    if (wp.AccessWidth == AW_ANY)
        mask |= 6;
    return mask | 0x10;
}

I64 SignExtend32(U64 value)
{
    // Keeps the low 32 bits and widens them with their sign, so masks that differ only in the
    // upper half compare equal: 0xFFFFFFFF and 0xFFFFFFFFFFFFFFFF both become -1.
    return I64(I32(U32(value)));
}

} // namespace

// ---- Code breakpoint table ------------------------------------------------

int CDevice::BpListFind(U64 address) const
{
    // Returns the slot number or -1. The search ends at the first free slot, which is correct only
    // because BpListRemove closes the gap it makes.
    Lock lock(m_threadLock);
    // The used slots are 0..count-1.
    for (int slot = 0; slot < BP_LIST_SIZE && !IsFree(m_bps[slot]); ++slot) {
        if (m_bps[slot].Addr == address)
            return slot;
    }
    return -1;
}

int CDevice::BpListGetInsertPos() const
{
    Lock lock(m_threadLock);
    return m_bps.FirstFree();
}

// Adds a breakpoint or updates the one already at this address, so an address has one slot at
// most. Returns the slot, or -1 when a new one is needed and the table is full. It does not touch
// the probe.
int CDevice::BpListInsert(U64 address, BP_STATES state, BP_TYPES type)
{
    // BpListFind and BpListGetInsertPos lock again, which the recursive mutex allows. Holding the
    // lock across the whole function keeps the slot they return valid until it is written.
    Lock lock(m_threadLock);
    int slot = BpListFind(address);
    if (slot < 0) {
        slot = BpListGetInsertPos();
        if (slot < 0) {
            LogErrorMsg("breakpoint list full.");
            return -1;
        }
        m_bps.Take(slot);
    }
    BP& bp = m_bps[slot];
    bp.Addr = address;
    bp.State = state;
    bp.PermittedType = type;
    // The kind of breakpoint the probe really used is unknown again after a change;
    // UpdateBPImplTypes fills it in later. HitCount and HasCondition of an existing slot are left
    // as they were.
    bp.ImplType = BP_TYPE_ANY;
    bp.InTable = 1;
    return slot;
}

// Removing a breakpoint renumbers those behind it, so slot numbers obtained earlier must be looked
// up again. Returns -1 for a slot that is not in use.
int CDevice::BpListRemove(int slot)
{
    Lock lock(m_threadLock);
    if (!m_bps.Occupied(slot))
        return -1;
    // Halt handling and the views rely on the used slots being 0..count-1.
    m_bps.Release(slot, true);
    return 0;
}

int CDevice::BpListOccupied(int slot) const
{
    Lock lock(m_threadLock);
    return m_bps.Occupied(slot) ? 1 : 0;
}

int CDevice::BpListCopyUsed(BP* out) const
{
    return CopyUsedSlots(m_bps, m_bpsCopy, out);
}

// Changes the table only; the probe is not told. Returns false when no breakpoint is recorded at
// the address.
bool CDevice::SetBpConditionFlag(U64 address, bool on)
{
    Lock lock(m_threadLock);
    const int slot = BpListFind(address);
    if (slot < 0)
        return false;
    m_bps[slot].HasCondition = on ? 1 : 0;
    return true;
}

U32 CDevice::GetBPTypeFlags(U64 address, BP_TYPES type)
{
    // Types other than ANY and HARD, such as the flash and RAM types, ask for a software
    // breakpoint.
    const U32 base = type == BP_TYPE_ANY ? TRAXOARM_BP_TYPE_ANY
                     : type == BP_TYPE_HARD ? TRAXOARM_BP_TYPE_HW
                                            : TRAXOARM_BP_TYPE_SW;
    // The core plugin may lack this function. Without it the flags hold just the requested type;
    // with it, its flags for the address and section mode are added.
    const auto query = Core::GetPluginApi().GetBPTypeFlags;
    if (!query)
        return base;
    return base | query(Core::GetSectionMode(address), address, 0, 0);
}

// ---- Code breakpoints in the probe ---------------------------------------

int CDevice::SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type)
{
    // The steps from the search to the final insert must see one unchanged table, so the lock
    // spans them along with the probe calls.
    Lock lock(m_threadLock);
    if (state == BP_STATE_OFF)
        return ClearBreakpoint(address);
    // Refused before the probe is touched, so the probe never holds a
    // breakpoint that the table does not know.
    if (BpListFind(address) < 0 && BpListGetInsertPos() < 0) {
        LogErrorMsg("breakpoint list full.");
        return -1;
    }
    // Without a connection the table is the only record, and the state is stored as requested.
    if (!IsConnected())
        return BpListInsert(address, state, type) < 0 ? -1 : 0;

    bool cleared = false;
    // The probe is asked, not the table, because it may hold a breakpoint the table has no entry
    // for, or lack one that the table shows, as after ClearBreakpointsBeforeFlashDL.
    if (Traxo().TRAXOARM_FindBP(U32(address)) != 0) {
        const int slot = BpListFind(address);
        // Switching between shown and hidden changes only the table.
        if (slot >= 0 && m_bps[slot].PermittedType == type && state != BP_STATE_DISABLED)
            return BpListInsert(address, state, type) < 0 ? -1 : 0;
        // Reached when the type changes, the breakpoint is being disabled, or the table does not
        // know it. ClearBreakpoint also drops the table entry, so the insert below may give the
        // breakpoint a different slot.
        if (ClearBreakpoint(address) != 0) {
            LogErrorMsg("SetBreakpoint: TRAXO API call failed");
            return -1;
        }
        cleared = true;
    }
    bool failed = false;
    // A disabled breakpoint skips this call and goes straight to the table. A return of 0 is the
    // failure case here, unlike the clear calls, where nonzero is.
    if (IsSetInProbe(state) && Traxo().TRAXO_SetBPEx_64(address, GetBPTypeFlags(address, type)) == 0) {
        LogErrorMsg("SetBreakpoint: TRAXO API call failed");
        if (!cleared)
            return -1;
        // The old breakpoint is gone from the probe: keep showing it, but
        // as what it now is.
        state = BP_STATE_DISABLED;
        failed = true;
    }
    if (BpListInsert(address, state, type) < 0)
        return -1;
    // The table can have been updated even though -1 is returned: that happens when the old
    // breakpoint was cleared and the new one was refused.
    return failed ? -1 : 0;
}

int CDevice::SetBreakpoint(const BP& bp)
{
    Lock lock(m_threadLock);
    // The other overload does the probe work and creates the slot. For BP_STATE_OFF it removes the
    // slot instead, so the search below finds nothing and no record is written back.
    const int result = SetBreakpoint(bp.Addr, bp.State, bp.PermittedType);
    const int slot = BpListFind(bp.Addr);
    // The manager's hit count and condition flag reach the table; a refused
    // set keeps the state the table recorded.
    if (slot >= 0 && result == 0) {
        m_bps[slot] = bp;
        // The assignment above copied the caller's InTable as well, which need not be set, so the
        // slot is marked as used again.
        m_bps[slot].InTable = 1;
    }
    return result;
}

int CDevice::SetBreakpoints(U32 count, const U64* addresses, BP_STATES state, BP_TYPES type)
{
    if (!addresses)
        return 0;
    Lock lock(m_threadLock);
    // The result counts the addresses that succeeded; a failure does not stop the loop. A caller
    // detects a partial failure by comparing the result with count.
    int handled = 0;
    for (U32 i = 0; i < count; ++i) {
        if (SetBreakpoint(addresses[i], state, type) == 0)
            ++handled;
    }
    return handled;
}

int CDevice::ClearBreakpoint(U64 address)
{
    Lock lock(m_threadLock);
    if (IsConnected()) {
        // Handle 0 means the probe has no breakpoint there, which is no error: the table entry is
        // still removed and the result is 0.
        const int handle = Traxo().TRAXOARM_FindBP(U32(address));
        if (handle != 0 && Traxo().TRAXOARM_ClrBPEx(handle) != 0) {
            LogWarnMsg("ClearBreakpoint: TRAXO API call failed");
            // The table entry stays when the probe refuses, so the table still shows what the
            // probe holds.
            return -1;
        }
    }
    const int slot = BpListFind(address);
    if (slot >= 0)
        BpListRemove(slot);
    return 0;
}

int CDevice::ClearBreakpoints(U32 count, const U64* addresses)
{
    if (!addresses)
        return 0;
    Lock lock(m_threadLock);
    int cleared = 0;
    for (U32 i = 0; i < count; ++i) {
        if (ClearBreakpoint(addresses[i]) == 0)
            ++cleared;
    }
    return cleared;
}

int CDevice::ClearAllBreakpoints()
{
    Lock lock(m_threadLock);
    // Handle -1 clears the probe's breakpoints in one call. This comes before the table is emptied
    // so that a failure leaves the entries in place.
    if (IsConnected() && Traxo().TRAXOARM_ClrBPEx(-1) != 0) {
        LogWarnMsg("ClearAllBreakpoints: TRAXO API call failed");
        return -1;
    }
    m_bps.Clear();
    return 0;
}

int CDevice::ClearAllBreakpoints(BP_STATES state)
{
    Lock lock(m_threadLock);
    int cleared = 0;
    int slot = 0;
    while (slot < BP_LIST_SIZE && !IsFree(m_bps[slot])) {
        // A removal moves the next slot into this one: look at it again.
        if (m_bps[slot].State == state && ClearBreakpoint(m_bps[slot].Addr) == 0) {
            ++cleared;
            continue;
        }
        ++slot;
    }
    return cleared;
}

int CDevice::ResetBreakpoints()
{
    Lock lock(m_threadLock);
    for (BP& bp : m_bps)
        bp.HitCount = 0;
    return 0;
}

// Asks the probe how it implemented the breakpoints and records that in ImplType. PermittedType,
// the type that was asked for, is unchanged.
int CDevice::UpdateBPImplTypes()
{
    Lock lock(m_threadLock);
    const bool connected = IsConnected();
    for (BP& bp : m_bps) {
        if (IsFree(bp))
            continue;
        // This value remains when there is no connection, the probe does not know the address, or
        // none of the flags below is set.
        bp.ImplType = BP_TYPE_HARD;
        if (!connected)
            continue;
        const int handle = Traxo().TRAXOARM_FindBP(U32(bp.Addr));
        if (handle == 0)
            continue;
        TRAXOARM_BP_INFO info;
        // The result of the query is not checked; zeroed flags make a query that fills in nothing
        // leave the default from above.
        std::memset(&info, 0, sizeof info);
        info.SizeOfStruct = sizeof info;
        info.Handle = U32(handle);
        Traxo().TRAXOARM_GetBPInfoEx(-1, &info);
        // The order decides when more than one flag is set: flash comes before RAM, then hardware,
        // then pending.
        if (info.ImpFlags & TRAXOARM_BP_IMP_SW_FLASH)
            bp.ImplType = BP_TYPE_FLASH;
        else if (info.ImpFlags & TRAXOARM_BP_IMP_SW_RAM)
            bp.ImplType = BP_TYPE_RAM;
        else if (info.ImpFlags & TRAXOARM_BP_IMP_HW)
            bp.ImplType = BP_TYPE_HARD;
        else if (info.ImpFlags & TRAXOARM_BP_IMP_PENDING)
            bp.ImplType = BP_TYPE_PENDING;
    }
    return 0;
}

int CDevice::ClearBreakpointsBeforeFlashDL()
{
    Lock lock(m_threadLock);
    // The count tells RestoreBreakpointsAfterFlashDL how many slots to set again; 0 turns that
    // call into a no-op.
    m_savedBpCount = m_bps.Count();
    if (m_savedBpCount == 0)
        return 0;
    // The table keeps showing the breakpoints while the probe holds none.
    const DeviceSlotTable<BP> saved = m_bps;
    // This empties the table as well as the probe, which is why the table was copied first and is
    // put back afterwards.
    ClearAllBreakpoints();
    m_bps = saved;
    return 0;
}

int CDevice::RestoreBreakpointsAfterFlashDL()
{
    Lock lock(m_threadLock);
    if (m_savedBpCount == 0)
        return 0;
    // SetBreakpoint can clear and re-insert an entry, which shifts slots. Walking a copy means
    // that no breakpoint is skipped or handled twice.
    const DeviceSlotTable<BP> saved = m_bps;
    for (int i = 0; i < std::min(m_savedBpCount, BP_LIST_SIZE); ++i) {
        if (SetBreakpoint(saved[i].Addr, saved[i].State, saved[i].PermittedType) < 0)
            LogWarnMsg("Failed to restore breakpoint following flash download at address %llX",
                       static_cast<unsigned long long>(saved[i].Addr));
    }
    // Reset even if some breakpoints failed, so a second call does nothing. Failures are logged
    // and do not change the result.
    m_savedBpCount = 0;
    return 0;
}

int CDevice::WriteVectorCatch(U32 mask)
{
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    // Both plugin functions must be present, although only SetVectorCatch is called. A missing
    // function and a failing call give the same warning and -1.
    if (api.GetVectorCatchInfo && api.SetVectorCatch && api.SetVectorCatch(mask) == 0)
        return 0;
    LogWarnMsg("SetVectorCatch: CORE API call failed");
    return -1;
}

// ---- Watchpoint table -------------------------------------------------------

int CDevice::WpListGetInsertPos() const
{
    Lock lock(m_threadLock);
    return m_wps.FirstFree();
}

int CDevice::WpListFind(const WP& wp) const
{
    Lock lock(m_threadLock);
    // Free slots are skipped: a watchpoint on address 0 would match one.
    return m_wps.Find([&](const WP& used) { return SameWatch(used, wp); });
}

// Adds the watchpoint or overwrites the slot with the same condition, taking over the caller's
// State and ErrorCode. Returns the slot, or -1 when the table is full.
int CDevice::WpListInsert(const WP& wp)
{
    Lock lock(m_threadLock);
    int slot = WpListFind(wp);
    if (slot < 0) {
        slot = WpListGetInsertPos();
        if (slot < 0) {
            LogWarnMsg("data breakpoint list full");
            return -1;
        }
        m_wps.Take(slot);
    }
    m_wps[slot] = wp;
    m_wps[slot].InTable = 1;
    return slot;
}

int CDevice::WpListRemove(int slot)
{
    Lock lock(m_threadLock);
    if (!m_wps.Occupied(slot))
        return -1;
    // Unlike code breakpoints, the other watchpoints keep their slots and a gap may remain.
    // Searches of this table must therefore skip free slots rather than stop at the first one.
    m_wps.Release(slot, false);
    return 0;
}

int CDevice::WpListOccupied(int slot) const
{
    Lock lock(m_threadLock);
    return m_wps.Occupied(slot) ? 1 : 0;
}

int CDevice::WpListCopyUsed(WP* out) const
{
    // Every watchpoint enters the table through WpListInsert, which counts
    // it: with none, the slots need no scan (data windows ask for each row
    // they draw).
    return CopyUsedSlots(m_wps, m_wpsCopy, out, true);
}

template <typename Record>
int CDevice::CopyUsedSlots(const DeviceSlotTable<Record>& table, const DeviceSlotTable<Record>& published,
                           Record* out, bool counted) const
{
    // With counted set, an empty table is recognised by its count and returns 0 without a scan.
    // The check runs on whichever table is read, live or published.
    const auto copy = [&](const DeviceSlotTable<Record>& from) {
        return counted && from.Count() == 0 ? 0 : from.CopyUsed(out);
    };
    // Trying first avoids making a reader wait for a whole batch. On the thread that already holds
    // the recursive lock the attempt succeeds, so the device thread reads its own live table.
    std::unique_lock<std::recursive_mutex> lock(m_threadLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (m_inBatch.load(std::memory_order_acquire)) {
            // The published copy may lag behind the live table until the next PublishTableCopies.
            // This path returns without waiting for the thread lock, so it cannot deadlock with
            // the device thread, which takes this mutex while holding the thread lock.
            std::lock_guard<std::mutex> copyLock(m_tableCopyMutex);
            return copy(published);
        }
        // Outside a batch the lock is expected to be held briefly, so waiting for it gives the
        // live table.
        lock.lock();
    }
    return copy(table);
}

namespace {

// Copies a table to its published copy when they differ; true when it did.
// Only the device thread writes the copies, so they are compared without
// their lock: most calls find nothing changed.
template <typename Record>
bool TableDiffers(const DeviceSlotTable<Record>& table, const DeviceSlotTable<Record>& published)
{
    // The byte comparison here and the memcpy in PublishTableCopies both need this. Padding bytes
    // are compared too, so equal fields may still count as different; the cost is one extra copy.
    // This function only compares and copies nothing.
    static_assert(std::is_trivially_copyable_v<DeviceSlotTable<Record>>);
    return std::memcmp(&published, &table, sizeof table) != 0;
}

} // namespace

void CDevice::PublishTableCopies()
{
    // The comparisons come before the mutex is taken, so a call that finds nothing changed does
    // not hold up readers.
    const bool bps = TableDiffers(m_bps, m_bpsCopy);
    const bool wps = TableDiffers(m_wps, m_wpsCopy);
    const bool tps = TableDiffers(m_tps, m_tpsCopy);
    if (!bps && !wps && !tps)
        return;
    // Keeps CopyUsedSlots from reading a copy that is half written.
    std::lock_guard<std::mutex> copyLock(m_tableCopyMutex);
    if (bps)
        std::memcpy(static_cast<void*>(&m_bpsCopy), &m_bps, sizeof m_bps);
    if (wps)
        std::memcpy(static_cast<void*>(&m_wpsCopy), &m_wps, sizeof m_wps);
    if (tps)
        std::memcpy(static_cast<void*>(&m_tpsCopy), &m_tps, sizeof m_tps);
}

// Lets other threads see changes made so far while a batch is still running. Outside a batch, or
// on another thread, it does nothing.
void CDevice::PublishTablesInBatch()
{
    // The device thread holds its lock for the whole batch.
    if (m_inBatch.load(std::memory_order_acquire) && IsDeviceThread())
        PublishTableCopies();
}

// ---- Data events in the probe -------------------------------------------------

int CDevice::FindDataEvent(const WP& wp) const
{
    TRAXOARM_WP_INFO info;
    std::memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    // Index -1 asks for the number of watchpoints in the probe. A negative result simply skips the
    // loop, and the event counts as not found.
    const int count = Traxo().TRAXOARM_GetWPInfoEx(-1, &info);
    // The probe's entry is recognised by its contents, since the table stores no handle. A
    // word-wide watchpoint with AddrMask 0 is looked up with mask 3, and a half-word one with mask
    // 1.
    I64 addrMask = SignExtend32(wp.AddrMask);
    // The probe stores the alignment bits of the access size with the mask.
    if (wp.AccessWidth == AW_HALF_WORD)
        addrMask |= 1;
    else if (wp.AccessWidth == AW_WORD)
        addrMask |= 3;
    const U32 access = DataEventAccess(wp);
    const U32 accessMask = DataEventAccessMask(wp);
    for (int i = 0; i < count; ++i) {
        // The structure is reused, so it is reset before each query to keep values of the previous
        // entry out of the comparison.
        std::memset(&info, 0, sizeof info);
        info.SizeOfStruct = sizeof info;
        if (Traxo().TRAXOARM_GetWPInfoEx(i, &info) < 0)
            continue;
        if (wp.Addr == U64(info.Addr) && addrMask == SignExtend32(info.AddrMask) && access == info.Access
            && accessMask == info.AccessMask && wp.Data == U64(info.Data)
            && SignExtend32(wp.DataMask) == SignExtend32(info.DataMask))
            return int(info.Handle);
    }
    return -1;
}

// Takes the watchpoint by value because State and ErrorCode may be changed to reflect the probe's
// answer before the record is stored.
int CDevice::SetWatchpoint(WP wp)
{
    Lock lock(m_threadLock);
    if (wp.State == BP_STATE_OFF)
        return ClearWatchpoint(wp);
    // As for code breakpoints: nothing goes to the probe that the table
    // cannot record.
    if (WpListFind(wp) < 0 && WpListGetInsertPos() < 0) {
        LogWarnMsg("data breakpoint list full");
        return -1;
    }
    if (!IsConnected())
        return WpListInsert(wp) < 0 ? -1 : 0;

    const int handle = FindDataEvent(wp);
    // An event already in the probe is not sent twice: with a handle found, switching between
    // shown and hidden reaches just the table.
    if (handle < 0 && (wp.State == BP_STATE_ON || wp.State == BP_STATE_ON_HIDDEN)) {
        TRAXOARM_DATA_EVENT event;
        std::memset(&event, 0, sizeof event);
        event.SizeOfStruct = sizeof event;
        event.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
        event.Addr = U32(wp.Addr);
        event.AddrMask = U32(wp.AddrMask);
        event.Data = U32(wp.Data);
        event.DataMask = U32(wp.DataMask);
        event.Access = DataEventAccess(wp);
        event.AccessMask = DataEventAccessMask(wp);
        // The call needs somewhere to put the handle, but it is not kept; later calls find the
        // event again through FindDataEvent.
        U32 newHandle = 0;
        const int result = Traxo().TRAXOARM_SetDataEvent(&event, &newHandle);
        if (result < 0) {
            // A refused watchpoint is still recorded, shown as disabled with the probe's error
            // code, and that negative code is also what the caller gets.
            wp.State = BP_STATE_DISABLED;
            wp.ErrorCode = result;
            LogWarnMsg("SetWatchpoint: TRAXO API call failed with error code %d", result);
        } else {
            wp.ErrorCode = 0;
        }
    } else if (handle >= 0 && wp.State == BP_STATE_DISABLED) {
        const int result = Traxo().TRAXOARM_ClrDataEvent(U32(handle));
        if (result != 0) {
            wp.ErrorCode = result;
            LogWarnMsg("SetWatchpoint: TRAXO API call failed");
        }
    }
    if (WpListInsert(wp) < 0)
        return -1;
    return wp.ErrorCode;
}

int CDevice::SetWatchpoints(U32 count, const WP* wps)
{
    if (!wps)
        return 0;
    Lock lock(m_threadLock);
    int handled = 0;
    // No more than BP_LIST_SIZE entries of the input are looked at, so the result can be below
    // count without a failure.
    for (U32 i = 0; i < std::min<U32>(count, BP_LIST_SIZE); ++i) {
        if (SetWatchpoint(wps[i]) == 0)
            ++handled;
    }
    return handled;
}

int CDevice::ClearWatchpoint(const WP& wp)
{
    Lock lock(m_threadLock);
    if (IsConnected()) {
        const int handle = FindDataEvent(wp);
        // A watchpoint the probe does not hold, such as a disabled one, gives a negative handle
        // and is just removed from the table.
        if (handle >= 0 && Traxo().TRAXOARM_ClrDataEvent(U32(handle)) != 0) {
            LogWarnMsg("ClearWatchpoint: TRAXO API call failed");
            return -1;
        }
    }
    const int slot = WpListFind(wp);
    if (slot >= 0)
        WpListRemove(slot);
    return 0;
}

int CDevice::ClearWatchpoints(U32 count, const WP* wps)
{
    if (!wps)
        return 0;
    Lock lock(m_threadLock);
    int cleared = 0;
    for (U32 i = 0; i < count; ++i) {
        if (ClearWatchpoint(wps[i]) == 0)
            ++cleared;
    }
    return cleared;
}

int CDevice::ClearAllWatchpoints()
{
    Lock lock(m_threadLock);
    if (IsConnected() && Traxo().TRAXOARM_ClrDataEvent(0xFFFFFFFFu) != 0) {
        LogWarnMsg("ClearAllWatchpoints: TRAXO API call failed");
        return -1;
    }
    m_wps.Clear();
    return 0;
}

int CDevice::ClearAllWatchpoints(BP_STATES state)
{
    Lock lock(m_threadLock);
    int cleared = 0;
    for (int slot = 0; slot < BP_LIST_SIZE; ++slot) {
        if (IsFree(m_wps[slot]) || m_wps[slot].State != state)
            continue;
        // ClearWatchpoint takes a reference and releases the slot, so it is given a copy that does
        // not change with the table. Since the other slots stay in place, the loop can move on
        // after a removal.
        const WP wp = m_wps[slot];
        if (ClearWatchpoint(wp) == 0)
            ++cleared;
    }
    return cleared;
}

// ---- Tracepoint table ---------------------------------------------------------

int CDevice::TpListGetInsertPos() const
{
    Lock lock(m_threadLock);
    return m_tps.FirstFree();
}

int CDevice::TpListFind(const TP& tp) const
{
    Lock lock(m_threadLock);
    // The address alone identifies a tracepoint, so a start and a stop tracepoint cannot share one
    // address: the later insert replaces the earlier.
    return m_tps.Find([&](const TP& used) { return used.Addr == tp.Addr; });
}

int CDevice::TpListInsert(const TP& tp)
{
    Lock lock(m_threadLock);
    int slot = TpListFind(tp);
    if (slot < 0) {
        slot = TpListGetInsertPos();
        if (slot < 0) {
            LogWarnMsg("data breakpoint list full");
            return -1;
        }
        m_tps.Take(slot);
    }
    m_tps[slot] = tp;
    m_tps[slot].InTable = 1;
    return slot;
}

int CDevice::TpListRemove(int slot)
{
    Lock lock(m_threadLock);
    if (!m_tps.Occupied(slot))
        return -1;
    m_tps.Release(slot, false);
    return 0;
}

int CDevice::TpListOccupied(int slot) const
{
    Lock lock(m_threadLock);
    return m_tps.Occupied(slot) ? 1 : 0;
}

int CDevice::TpListCopyUsed(TP* out) const
{
    return CopyUsedSlots(m_tps, m_tpsCopy, out);
}

// ---- Trace events in the probe --------------------------------------------------

int CDevice::UpdateTraceEventsTraxo()
{
    Lock lock(m_threadLock);
    if (!IsConnected())
        return -1;
    // The probe ends up holding exactly the active tracepoints.
    if (Traxo().TRAXO_STRACE_Control(TRAXO_STRACE_CMD_REMOVE_EVENTS, nullptr) < 0)
        return -1;
    int combined = 0;
    for (const TP& tp : m_tps) {
        if (IsFree(tp) || tp.State != 1)
            continue;
        TRAXO_STRACE_EVENT_INFO event;
        std::memset(&event, 0, sizeof event);
        event.SizeOfStruct = sizeof event;
        event.Op = tp.Op != TP_OP_START_TRACE ? TRAXO_STRACE_EVENT_OP_STOP : TRAXO_STRACE_EVENT_OP_START;
        event.Addr = tp.Addr;
        // Or-ing the results remembers a failure while the remaining tracepoints are still sent:
        // 0, -1, 0 gives -1. A nonzero result may thus leave part of the events set.
        combined |= Traxo().TRAXO_STRACE_Control(TRAXO_STRACE_CMD_ADD_EVENT, &event);
    }
    return combined != 0 ? -1 : 0;
}

int CDevice::SetTracepoint(TP tp)
{
    Lock lock(m_threadLock);
    if (tp.State == 0)
        return ClearTracepoint(tp);
    // The table is written before the probe because the events are rebuilt from it. If the rebuild
    // fails, the tracepoint remains in the table and -1 is returned.
    if (TpListInsert(tp) < 0)
        return -1;
    // While not connected the table alone holds it; the breakpoint manager
    // sends every tracepoint again after a connect.
    if (IsConnected() && UpdateTraceEventsTraxo() != 0)
        return -1;
    return 0;
}

int CDevice::SetTracepoints(U32 count, const TP* tps)
{
    if (!tps)
        return 0;
    Lock lock(m_threadLock);
    int handled = 0;
    for (U32 i = 0; i < std::min<U32>(count, BP_LIST_SIZE); ++i) {
        // While connected, each successful insert resends the active tracepoints, so later entries
        // repeat the work of earlier ones.
        if (SetTracepoint(tps[i]) == 0)
            ++handled;
    }
    return handled;
}

int CDevice::ClearTracepoint(const TP& tp)
{
    Lock lock(m_threadLock);
    const int slot = TpListFind(tp);
    if (slot >= 0)
        TpListRemove(slot);
    // The rebuild runs even if the address was not in the table, which also brings the probe back
    // in step. On failure the table entry is already gone.
    if (IsConnected() && UpdateTraceEventsTraxo() != 0)
        return -1;
    return 0;
}

int CDevice::ClearTracepoints(U32 count, const TP* tps)
{
    if (!tps || count == 0)
        return 0;
    Lock lock(m_threadLock);
    int cleared = 0;
    for (U32 i = 0; i < count; ++i) {
        if (ClearTracepoint(tps[i]) == 0)
            ++cleared;
    }
    return cleared;
}

int CDevice::ClearAllTracepoints()
{
    Lock lock(m_threadLock);
    // The probe goes first here, unlike in ClearTracepoint: no rebuild is needed, and a failure
    // leaves the table untouched.
    if (IsConnected() && Traxo().TRAXO_STRACE_Control(TRAXO_STRACE_CMD_REMOVE_EVENTS, nullptr) != 0) {
        LogWarnMsg("ClearAllTracepoints: TRAXO API call failed");
        return -1;
    }
    m_tps.Clear();
    return 0;
}
