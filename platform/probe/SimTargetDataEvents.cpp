// The simulated target's data events: setting and clearing them, watching their
// ranges through pages or memory hooks, and matching the accesses.
#include "platform/probe/SimTarget.h"

#include "platform/probe/BreakpointInfo.h"
#include "platform/probe/SimTargetPause.h"

#include <algorithm>

namespace traxo {

namespace {

// An event whose range spans more pages than this is watched by memory
// hooks: taking much of RAM out of the CPU's memory would cost more than
// the slow path of every access.
constexpr std::uint64_t kMaxWatchedPages = 16;

std::uint32_t EventSize(std::uint8_t access)
{
    switch (access & TRAXOARM_EVENT_ACCESS_MASK_SIZE) {
    case TRAXOARM_EVENT_ACCESS_SIZE_HALF: return 2;
    case TRAXOARM_EVENT_ACCESS_SIZE_WORD: return 4;
    case TRAXOARM_EVENT_ACCESS_SIZE_BYTE: return 1;
    default: return 0;
    }
}

bool WatchesReads(const TRAXOARM_DATA_EVENT& e)
{
    return (e.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_DIR) || !(e.Access & TRAXOARM_EVENT_ACCESS_W);
}

bool WatchesWrites(const TRAXOARM_DATA_EVENT& e)
{
    return (e.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_DIR) || (e.Access & TRAXOARM_EVENT_ACCESS_W);
}

} // namespace

// ---------------------------------------------------------------------------
// Matching accesses (inside a slice)

void SimTarget::OnDataAccess(uc_engine*, uc_mem_type type, std::uint64_t addr, int size, std::int64_t value, void* self)
{
    if (size > 0)
        static_cast<SimTarget*>(self)->MatchDataAccess(addr, static_cast<unsigned>(size), static_cast<std::uint64_t>(value), type == UC_MEM_WRITE, false);
}

void SimTarget::OnPageAccess(void* self, std::uint64_t addr, unsigned size, std::uint64_t value, bool write)
{
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_cpuAccesses)
        t->MatchDataAccess(addr, size, value, write, true);
}

void SimTarget::MatchDataAccess(std::uint64_t addr, unsigned size, std::uint64_t value, bool write, bool paged)
{
    if (m_dataHit || size == 0)
        return;
    const std::uint64_t last = addr + size - 1;
    for (DataEvent& d : m_dataEvents) {
        // Each event is seen one way only, even where a hook's widened
        // range reaches a watched page.
        if (d.paged != paged)
            continue;
        const TRAXOARM_DATA_EVENT& e = d.event;
        if (!(e.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_DIR) && ((e.Access & TRAXOARM_EVENT_ACCESS_W) != 0) != write)
            continue;
        if (!(e.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_SIZE) && EventSize(e.Access) != size)
            continue;
        if (last < d.First() || addr > d.Last())
            continue;
        if (e.DataMask != 0xFFFFFFFFu) {
            const std::uint32_t sizeMask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1u);
            if (((static_cast<std::uint32_t>(value) ^ e.Data) & ~e.DataMask & sizeMask) != 0)
                continue;
        }
        if (m_wholeBlock) {
            // No hook sees the next instruction: the CPU stops here, as it
            // was before the accessing one, which runs again under the hook.
            m_wholeHit = true;
            m_wholeHitShape = SimAccessShape(write, size);
            m_coverBegin = ChargedStart();
            m_coverEnd = ChargedEnd();
            uc_emu_stop(m_uc);
            return;
        }
        ++d.hits;
        m_dataHit = true;
        m_attentionAt.store(0, std::memory_order_relaxed);
        m_dataHitAddr = addr;
        m_dataHitHandle = d.handle;
        return;
    }
}

// ---------------------------------------------------------------------------
// Setting and clearing


int SimTarget::SetDataEvent(const TRAXOARM_DATA_EVENT& event, std::uint32_t& handle)
{
    Pause pause(*this);
    if (!(event.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_SIZE) && EventSize(event.Access) == 0)
        return TRAXOARM_EVENT_ERR_INVALID;
    std::uint32_t mask = event.AddrMask;
    if (!(event.AccessMask & TRAXOARM_EVENT_ACCESS_MASK_SIZE))
        mask |= EventSize(event.Access) - 1u;
    for (const DataEvent& d : m_dataEvents) {
        if (SameDataEvent(d.event, d.addrMask, event, mask)) {
            handle = d.handle;
            return 0;
        }
    }
    if (static_cast<int>(m_dataEvents.size()) >= m_arch->DataEventUnits())
        return TRAXOARM_EVENT_ERR_NO_UNITS;
    std::uint32_t usedUnits = 0;
    for (const DataEvent& d : m_dataEvents)
        usedUnits |= 1u << d.unit;
    std::uint32_t unit = 0;
    while (usedUnits & (1u << unit))
        ++unit;

    DataEvent d{m_nextDataEventHandle, event, mask, unit, 0, 0, 0, false};
    if (!WatchByPages(d) && !AddDataHooks(d))
        return TRAXOARM_EVENT_ERR_REFUSED;
    ++m_nextDataEventHandle;
    m_dataEvents.push_back(d);
    handle = d.handle;
    UpdatePreciseHook();
    return 0;
}

bool SimTarget::DataEventsInRam() const
{
    return std::all_of(m_dataEvents.begin(), m_dataEvents.end(), [this](const DataEvent& d) {
        std::uint64_t end = 0;
        return RegionOf(d.First(), end) == Region::Ram && d.Last() < end;
    });
}

bool SimTarget::WatchByPages(DataEvent& d)
{
    const std::uint64_t first = d.First();
    const std::uint64_t last = d.Last();
    std::uint64_t end = 0;
    if (RegionOf(first, end) != Region::Ram || last >= end)
        return false;
    const std::uint64_t pageSize = m_watchPages->PageSize();
    const std::uint64_t firstPage = m_watchPages->PageOf(first);
    const std::uint64_t lastPage = m_watchPages->PageOf(last);
    if ((lastPage - firstPage) / pageSize >= kMaxWatchedPages)
        return false;
    for (const std::uint64_t page : m_codePages) {
        if (page >= firstPage && page <= lastPage)
            return false;
    }
    d.paged = m_watchPages->Take(first, last, WatchesReads(d.event));
    return d.paged;
}

bool SimTarget::AddDataHooks(DataEvent& d)
{
    // Unicorn checks a hook's range against the first byte of an access;
    // widen it so that wider accesses that overlap the range are seen.
    const TRAXOARM_DATA_EVENT& event = d.event;
    const std::uint64_t lo = d.First();
    const std::uint64_t begin = lo >= 7 ? lo - 7 : 0;
    const bool reads = WatchesReads(event);
    const bool writes = WatchesWrites(event);
    bool ok = true;
    if (reads)
        ok = uc_hook_add(m_uc, &d.readHook, UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void*>(&SimTarget::OnDataAccess), this, begin, d.Last()) == UC_ERR_OK;
    if (ok && writes)
        ok = uc_hook_add(m_uc, &d.writeHook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&SimTarget::OnDataAccess), this, begin, d.Last()) == UC_ERR_OK;
    if (!ok) {
        DeleteHook(d.readHook);
        DeleteHook(d.writeHook);
        return false;
    }
    // Unicorn decides at translation whether a block's accesses call the
    // memory hooks: blocks translated without them would not.
    InvalidateAllCode();
    return true;
}

void SimTarget::Unwatch(DataEvent& d)
{
    if (d.paged)
        m_watchPages->Give(d.First(), d.Last(), WatchesReads(d.event));
    d.paged = false;
    DeleteHook(d.readHook);
    DeleteHook(d.writeHook);
}

bool SimTarget::ReturnCodePage(std::uint64_t addr)
{
    if (!m_watchPages->Holds(addr))
        return false;
    const std::uint64_t page = m_watchPages->PageOf(addr);
    const std::uint64_t pageEnd = page + m_watchPages->PageSize();
    m_codePages.push_back(page);
    for (DataEvent& d : m_dataEvents) {
        if (d.paged && d.First() < pageEnd && d.Last() >= page) {
            Unwatch(d);
            AddDataHooks(d);
        }
    }
    return true;
}

int SimTarget::ClearDataEvent(std::uint32_t handle)
{
    Pause pause(*this);
    bool found = false;
    bool hooksGone = false;
    for (auto it = m_dataEvents.begin(); it != m_dataEvents.end();) {
        if (handle == 0xFFFFFFFFu || it->handle == handle) {
            hooksGone = hooksGone || !it->paged;
            Unwatch(*it);
            it = m_dataEvents.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (found)
        UpdatePreciseHook();
    // Blocks translated while memory hooks existed keep their slow path.
    if (hooksGone && std::all_of(m_dataEvents.begin(), m_dataEvents.end(), [](const DataEvent& d) { return d.paged; }))
        InvalidateAllCode();
    return (found || handle == 0xFFFFFFFFu) ? 0 : 1;
}

int SimTarget::DataEventCount()
{
    Pause pause(*this);
    return static_cast<int>(m_dataEvents.size());
}

bool SimTarget::DataEventInfo(int index, TRAXOARM_WP_INFO& info)
{
    Pause pause(*this);
    if (index < 0 || static_cast<std::size_t>(index) >= m_dataEvents.size())
        return false;
    const DataEvent& d = m_dataEvents[static_cast<std::size_t>(index)];
    FillDataEventInfo(d.handle, d.event, d.addrMask, 1u << d.unit, d.hits, info);
    return true;
}

int SimTarget::DataEventUnits() const
{
    return m_arch ? m_arch->DataEventUnits() : 0;
}

} // namespace traxo
