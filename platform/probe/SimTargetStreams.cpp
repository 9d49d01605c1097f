// The simulated target's capabilities and its streams: instruction trace,
// SWO, data exchange, sampled values and power.
#include "platform/probe/SimTarget.h"

#include "platform/probe/SimTargetPause.h"

#include <algorithm>

namespace traxo {

bool SimTarget::HasCapability(int cap) const
{
    switch (cap) {
    case TRAXOARM_CAP_HW_BREAKPOINTS:
    case TRAXOARM_CAP_SW_BREAKPOINTS:
    case TRAXOARM_CAP_DATA_EVENTS:
    case TRAXOARM_CAP_BG_MEM_ACCESS:
    case TRAXOARM_CAP_FLASH_DOWNLOAD:
    case TRAXOARM_CAP_MEM_ZONES:
    case TRAXOARM_CAP_REGISTER_ACCESS:
    case TRAXOARM_CAP_SIMULATED_CLOCK:
        return true;
    case TRAXOARM_CAP_SWO:
        // SWO is answered per core family: yes for a Cortex-M device, no for others. The
        // capabilities above hold for whatever device is set.
        return TRAXOARM_CORE_FAMILY(m_device.coreId) == TRAXOARM_CORE_FAMILY_CORTEX_M;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Streams

void SimTarget::StopStreams()
{
    // Takes no Pause of its own. Pause holds a non-recursive mutex, so a method that already has
    // one may call this, but not the public stream methods below.
    m_trace.Reset();
    // All port bits set turns every port off; Clear then drops what was already held, so nothing
    // from before is read later.
    m_swo.Disable(0xFFFFFFFFu);
    m_swo.Clear();
    m_vdx.Stop();
    m_sampler->KvbStop();
    m_sampler->PowerReset();
}

// Reads fill data and writes take source; the other pointer goes unused and may be null. Writes
// are accepted in RAM only, reads in RAM and flash.
bool SimTarget::StreamAccess(std::uint64_t addr, void* data, std::uint32_t count, bool write, const void* source)
{
    // Flash and RAM only: the streams must not touch the core's registers.
    std::uint64_t end = 0;
    const Region region = RegionOf(addr, end);
    // The size is compared with what is left of the region, since addr + count could wrap. With
    // addr 0x20000FFC and end 0x20001000, four bytes pass and five are refused. An access is never
    // split over two regions.
    if (count == 0 || (region != Region::Ram && (write || region != Region::Flash)) || count > end - addr)
        return false;
    return write ? uc_mem_write(m_uc, addr, source, count) == UC_ERR_OK : uc_mem_read(m_uc, addr, data, count) == UC_ERR_OK;
}

SimVdx::Memory SimTarget::VdxMemory()
{
    // The callbacks hold this target's pointer and take no lock, so they must run while the
    // caller's Pause lasts. Each caller builds a fresh set for one call.
    SimVdx::Memory mem;
    mem.read = [this](std::uint64_t addr, void* data, std::uint32_t count) { return StreamAccess(addr, data, count, false, nullptr); };
    mem.write = [this](std::uint64_t addr, const void* data, std::uint32_t count) { return StreamAccess(addr, nullptr, count, true, data); };
    return mem;
}

int SimTarget::TraceStart()
{
    Pause pause(*this);
    m_trace.Start();
    // These fields are set again even if the trace was already running, in which case Start itself
    // changes nothing. The stretch is measured from the current cycle.
    m_traceEverything = false;
    m_traceStretchStart = m_cycles;
    m_traceStretchLength = kTraceStretch;
    m_traceNeedy = 0;
    m_watchNeedyInRanges = 0;
    return 0;
}

int SimTarget::TraceStop()
{
    Pause pause(*this);
    m_trace.Stop();
    return 0;
}

int SimTarget::TraceRead(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps)
{
    Pause pause(*this);
    return static_cast<int>(m_trace.Read(addrs, count, stamps));
}

int SimTarget::TraceStatistics(TRAXO_STRACE_INST_STAT* items, std::uint64_t addr, std::uint32_t count, std::uint32_t kinds)
{
    Pause pause(*this);
    // Statistics reads the per-address pages only. Counts still kept per block have to be spread
    // over them first, or the result would be too low.
    m_trace.SettleCounts();
    return m_trace.Statistics(items, addr, count, kinds) ? 0 : -1;
}

int SimTarget::TraceAddEvent(std::uint8_t op, std::uint64_t addr, std::uint32_t& handle)
{
    Pause pause(*this);
    // Trace events match on the exact address, so the event is stored under what BreakpointAddress
    // returns rather than the caller's value.
    return m_trace.AddEvent(op, m_arch->BreakpointAddress(addr), handle);
}

int SimTarget::TraceRemoveEvent(std::uint32_t handle)
{
    Pause pause(*this);
    // All ones removes every event and succeeds even if there are none, whereas an unknown single
    // handle gives -1.
    if (handle == 0xFFFFFFFFu) {
        m_trace.RemoveEvents();
        return 0;
    }
    return m_trace.RemoveEvent(handle);
}

int SimTarget::TraceInfo(TRAXO_STRACE_INFO& info)
{
    Pause pause(*this);
    m_trace.Info(info);
    // The trace does not know the target's cycle count, so it is filled in here, under the same
    // Pause as the rest.
    info.Cycles = m_cycles;
    return 0;
}

int SimTarget::SwoEnable(std::uint32_t portMask)
{
    Pause pause(*this);
    m_swo.Enable(portMask);
    return 0;
}

int SimTarget::SwoDisable(std::uint32_t portMask)
{
    Pause pause(*this);
    m_swo.Disable(portMask);
    return 0;
}

int SimTarget::SwoRead(unsigned port, std::uint8_t* data, std::uint32_t count)
{
    Pause pause(*this);
    return static_cast<int>(m_swo.Read(port, data, count));
}

int SimTarget::SwoDrop(std::uint32_t count)
{
    Pause pause(*this);
    // All ones means everything held, not a number of bytes.
    if (count == 0xFFFFFFFFu)
        m_swo.Clear();
    else
        m_swo.Drop(count);
    return 0;
}

std::int64_t SimTarget::SwoHeld()
{
    Pause pause(*this);
    return static_cast<std::int64_t>(m_swo.Held());
}

int SimTarget::VdxStart(std::uint64_t fixedAddr, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges)
{
    Pause pause(*this);
    // Only what the target has: the search clips the ranges to its RAM and
    // flash, and without ranges searches all of its RAM.
    SimVdx::Ranges clipped;
    // Adds one piece for each area the range overlaps. With RAM at 0x20000000 of 0x10000 bytes, a
    // range at 0x2000F000 of 0x2000 bytes gives lo 0x2000F000 and hi 0x20010000, so 0x1000 bytes
    // remain. A range that only touches an area's edge has lo equal to hi and adds nothing.
    auto clip = [&](const std::vector<MemoryArea>& areas, std::uint64_t start, std::uint64_t size) {
        for (const MemoryArea& a : areas) {
            const std::uint64_t lo = std::max<std::uint64_t>(start, a.addr);
            const std::uint64_t hi = std::min<std::uint64_t>(start + size, std::uint64_t(a.addr) + a.size);
            if (lo < hi)
                clipped.emplace_back(lo, hi - lo);
        }
    };
    // Only an empty request falls back to all RAM. Ranges that miss the target's memory leave the
    // list empty instead.
    if (ranges.empty()) {
        for (const MemoryArea& a : m_device.ram)
            clipped.emplace_back(a.addr, a.size);
    }
    for (const auto& [start, size] : ranges) {
        clip(m_device.ram, start, size);
        clip(m_device.flash, start, size);
    }
    m_vdx.Start(fixedAddr, std::move(clipped));
    return 0;
}

int SimTarget::VdxStop()
{
    Pause pause(*this);
    m_vdx.Stop();
    return 0;
}

int SimTarget::VdxRead(std::uint32_t index, std::uint8_t* data, std::uint32_t count)
{
    Pause pause(*this);
    // The -1 tells a caller that nothing was started, before the target's memory is touched.
    // VdxStatus has no such check and can be asked at any time.
    if (!m_vdx.Started())
        return -1;
    return m_vdx.Read(VdxMemory(), index, data, count);
}

int SimTarget::VdxWrite(std::uint32_t index, const std::uint8_t* data, std::uint32_t count)
{
    Pause pause(*this);
    if (!m_vdx.Started())
        return -1;
    return m_vdx.Write(VdxMemory(), index, data, count);
}

int SimTarget::VdxStatus(TRAXO_VDX_STATUS& status)
{
    Pause pause(*this);
    m_vdx.Status(VdxMemory(), status);
    return 0;
}

int SimTarget::KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, std::uint32_t intervalUs)
{
    Pause pause(*this);
    // The current cycle count goes along as the starting point for the sampling interval.
    return m_sampler->KvbStart(blocks, count, intervalUs, m_cycles);
}

int SimTarget::KvbStop()
{
    Pause pause(*this);
    // Stopping twice is reported as an error here, unlike PowerStop, which returns 0 either way.
    if (!m_sampler->KvbStarted())
        return -1;
    m_sampler->KvbStop();
    return 0;
}

int SimTarget::KvbRead(std::uint8_t* data, std::uint32_t count)
{
    Pause pause(*this);
    return static_cast<int>(m_sampler->KvbRead(data, count));
}

int SimTarget::PowerSetup(std::uint32_t frequency, bool microamps)
{
    Pause pause(*this);
    return static_cast<int>(m_sampler->PowerSetup(frequency, microamps));
}

int SimTarget::PowerStart()
{
    Pause pause(*this);
    if (!m_sampler->PowerConfigured())
        return -1;
    // A second start succeeds but leaves the running measurement alone, so its starting cycle and
    // memory access count are kept.
    if (!m_sampler->PowerStarted())
        m_sampler->PowerStart(m_cycles, m_memoryAccesses);
    return 0;
}

int SimTarget::PowerStop()
{
    Pause pause(*this);
    m_sampler->PowerStop();
    return 0;
}

int SimTarget::PowerFlush()
{
    Pause pause(*this);
    m_sampler->PowerFlush();
    return 0;
}

int SimTarget::PowerRead(std::uint64_t* samples, std::uint32_t count)
{
    Pause pause(*this);
    return static_cast<int>(m_sampler->PowerRead(samples, count));
}

// The return value says whether the name is known; the outcome is in result. A known command with
// a bad argument therefore returns true with result -1 and a text in error, while an unknown name
// leaves both untouched.
bool SimTarget::Command(const std::string& name, const std::string& args, std::string& error, int& result)
{
    if (name == "simpowercycle") {
        PowerCycle();
        result = 0;
        return true;
    }
    if (name == "simperinstruction") {
        if (args != "0" && args != "1") {
            error = "Invalid value \"" + args + "\"";
            result = -1;
            return true;
        }
        // Taken only after the argument is checked, so a bad value does not stop the CPU. The flag
        // is set before UpdatePreciseHook so that the hook is chosen by the new value.
        Pause pause(*this);
        m_perInstruction = args == "1";
        UpdatePreciseHook();
        result = 0;
        return true;
    }
    return false;
}

} // namespace traxo
