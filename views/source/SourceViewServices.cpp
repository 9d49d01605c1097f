// The code views' own answers: without the breakpoint manager the side bars
// show and change the device's breakpoint table directly.
#include "views/source/SourceViewServices.h"

#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/HookRegistry.h"
#include "foundation/SrcLoc.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace {

// Answers the code views from the current device's breakpoint list. Questions about a line are
// first turned into instruction addresses by the debug information and then matched against a
// fresh copy of the list; changes go out through the device's asynchronous calls. Without a
// device, queries report no breakpoint and actions do nothing.
[[maybe_unused]] const bool kSourceViewServicesRegistered =
    RegisterHook("SetSourceViewServices", &InstalledServices<SourceViewServices>::Installed);

std::vector<BP> DeviceBreakpointList()
{
    std::vector<BP> list;
    CDevice* device = CDevice::Current();
    if (!device)
        return list;
    // The copy writes into the vector's storage, so it is sized for a full list first and then cut
    // to the count returned; a negative count becomes an empty list.
    list.resize(BP_LIST_SIZE);
    list.resize(size_t(std::max(device->BpListCopyUsed(list.data()), 0)));
    return list;
}

} // namespace

bool SourceViewServices::ShowRegisterToolTip(const QString&, int)
{
    return false;
}

SourceLineBreakpoint SourceViewServices::BreakpointOnLine(const CSrcLoc& location)
{
    SourceLineBreakpoint result;
    const QList<U64> addresses = GetSourceLineAddrs(location);
    if (addresses.isEmpty())
        return result;
    for (const BP& bp : DeviceBreakpointList()) {
        if (!addresses.contains(bp.Addr) || bp.State == BP_STATE_OFF)
            continue;
        // The first state found stands unless a later one is BP_STATE_ON, so disabled followed by
        // on gives on. A hidden breakpoint that is taken is reported as plain on.
        if (result.state == BP_STATE_OFF || bp.State == BP_STATE_ON)
            result.state = bp.State == BP_STATE_ON_HIDDEN ? BP_STATE_ON : bp.State;
    }
    return result;
}

SourceTracepoint SourceViewServices::TracepointOnLine(const CSrcLoc&)
{
    return {};
}

SourceTracepoint SourceViewServices::TracepointAt(U64)
{
    return {};
}

void SourceViewServices::RunLineBreakpointAction(int commandId, const CSrcLoc& location)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    switch (commandId) {
    case CommandId::BPSet:
    case CommandId::BPEnable:
    case CommandId::BPDisable: {
        const U64 address = GetSourceLineAddr(location);
        // All ones means the line has no address, so nothing is set.
        if (address != ~U64(0))
            device->SetBreakpointAsync(address, commandId == CommandId::BPDisable ? BP_STATE_DISABLED : BP_STATE_ON,
                                       BP_TYPE_ANY);
        break;
    }
    case CommandId::BPClear: {
        const QList<U64> addresses = GetSourceLineAddrs(location);
        QList<U64> set;
        // A line can own several addresses, while setting uses just one. Only those present in the
        // device's list are collected, and with none of them there no call is made.
        for (const BP& bp : DeviceBreakpointList()) {
            if (addresses.contains(bp.Addr))
                set.append(bp.Addr);
        }
        if (set.size() == 1)
            device->ClearBreakpointAsync(set.first());
        else if (!set.isEmpty())
            device->ClearBreakpointsAsync(U32(set.size()), set.constData());
        break;
    }
    default:
        break;
    }
}

void SourceViewServices::LinesEdited(const CSrcLoc&, int) {}

// The scan runs to the end, so if an address is listed twice the last entry's state is reported.
DisassemblyBreakpoint SourceViewServices::BreakpointAt(U64 address)
{
    DisassemblyBreakpoint result;
    for (const BP& bp : DeviceBreakpointList()) {
        if (bp.Addr == address) {
            result.exists = true;
            result.state = bp.State;
        }
    }
    return result;
}

void SourceViewServices::RunAddressBreakpointAction(int commandId, U64 address)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    switch (commandId) {
    case CommandId::BPSet:
    case CommandId::BPEnable:
        device->SetBreakpointAsync(address, BP_STATE_ON, BP_TYPE_ANY);
        break;
    case CommandId::BPDisable:
        device->SetBreakpointAsync(address, BP_STATE_DISABLED, BP_TYPE_ANY);
        break;
    case CommandId::BPClear:
        device->ClearBreakpointAsync(address);
        break;
    default:
        break;
    }
}
