#pragma once
// The breakpoint record every back end reports from its own list: by
// position (index >= 0) or, with a negative index, by the handle the caller
// put in `info`. False when there is no such breakpoint.
#include "platform/probe/Traxo.h"

#include <cstddef>
#include <cstdint>

template <class BreakpointList>
bool FillBreakpointInfo(const BreakpointList& breakpoints, int index, TRAXOARM_BP_INFO& info)
{
    const auto* bp = static_cast<const typename BreakpointList::value_type*>(nullptr);
    if (index >= 0) {
        if (static_cast<std::size_t>(index) < breakpoints.size())
            bp = &breakpoints[static_cast<std::size_t>(index)];
    } else {
        for (const auto& b : breakpoints) {
            if (b.handle == static_cast<int>(info.Handle))
                bp = &b;
        }
    }
    if (!bp)
        return false;
    info.Handle = static_cast<std::uint32_t>(bp->handle);
    info.Addr = static_cast<std::uint32_t>(bp->addr);
    info.TypeFlags = bp->typeFlags;
    info.ImpFlags = bp->impFlags;
    info.HitCount = bp->hits;
    return true;
}

// Whether an armed event (with the address mask it was armed with) is the
// one asked for again: setting it twice hands back the armed one's handle.
inline bool SameDataEvent(const TRAXOARM_DATA_EVENT& armed, std::uint32_t armedMask,
    const TRAXOARM_DATA_EVENT& event, std::uint32_t mask)
{
    return armed.Addr == event.Addr && armedMask == mask && armed.Data == event.Data
        && armed.DataMask == event.DataMask && armed.Access == event.Access && armed.AccessMask == event.AccessMask;
}

// The data event record every back end reports from its own list.
inline void FillDataEventInfo(std::uint32_t handle, const TRAXOARM_DATA_EVENT& event, std::uint32_t addrMask,
    std::uint32_t unitMask, std::uint32_t hits, TRAXOARM_WP_INFO& info)
{
    info.Handle = handle;
    info.Addr = event.Addr;
    info.AddrMask = addrMask;
    info.Data = event.Data;
    info.DataMask = event.DataMask;
    info.Access = event.Access;
    info.AccessMask = event.AccessMask;
    info.UnitMask = unitMask;
    info.HitCount = hits;
}
