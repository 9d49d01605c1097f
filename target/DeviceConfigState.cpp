/*
 * Holds one device's connection settings and its capability values, and changes them one parameter
 * at a time. The settings start as a copy of the defaults; ApplyParam and AddVdxSearchRange then
 * alter them under the same mutex, so linked fields change together for whoever takes it. The
 * capabilities are atomics outside that mutex.
 */
#include "target/DeviceConfigState.h"

#include <algorithm>
#include <cstring>
#include <iterator>

DeviceConfigState::DeviceConfigState()
{
    std::memcpy(&settings, &DefaultDeviceSettings(), sizeof settings);
    SetCapabilities(1);
}

// An unknown id returns false and changes nothing. Values for I32 fields are narrowed from 64 bits
// without a range check.
bool DeviceConfigState::ApplyParam(DEV_CONFIG_PARAMS id, I64 value)
{
    std::lock_guard<std::mutex> guard(lock);
    DEVICE_SETTINGS& s = settings;
    switch (id) {
    case DCP_DEVICE_INDEX: s.DeviceIndex = I32(value); break;
    case DCP_CORE_INDEX: s.CoreIndex = I32(value); break;
    case DCP_USB_SERIAL_NO: s.USBSerialNo = I32(value); break;
    case DCP_USE_SERIAL_NO: s.UseSerialNo = I32(value); break;
    case DCP_HOST_IF: s.HostIF = I32(value); break;
    case DCP_TARGET_IF: s.TargetIF = I32(value); break;
    case DCP_ENDIAN: s.Endian = I32(value); break;
    case DCP_DR_PRE: s.DRPre = I32(value); break;
    case DCP_IR_PRE: s.IRPre = I32(value); break;
    case DCP_MULTIPLE_TARGETS: s.MultipleTargets = I32(value); break;
    case DCP_RESERVED: s.Reserved = I32(value); break;
    case DCP_VDX_SEARCH_RANGE_COUNT: s.VDXSearchRangeCount = I32(value); break;
    case DCP_SUPPRESS_MESSAGES:
        // Read without the lock by every thread that posts a message.
        std::atomic_ref<I32>(s.SuppressMessages).store(I32(value), std::memory_order_relaxed);
        break;
    case DCP_BREAK_ADDR: s.BreakAddress = U64(value); break;
    case DCP_VDX_CTRL_BLOCK_ADDR: s.VDXControlBlockAddress = U64(value); break;
    case DCP_SEMIHOST_BP_ADDR: s.SemihostingBPAddress = U64(value); break;
    // The speed decides both flags: 0 selects the maximum, 0xFFFF adaptive clocking, and 4000
    // clears both.
    case DCP_TIF_SPEED:
        s.Speed = I32(value);
        s.UseMaxSpeed = value == 0;
        s.UseAdaptive = value == 0xFFFF;
        break;
    // Switching the flag on also sets the matching speed of 0, while a value of 0 leaves Speed as
    // it was.
    case DCP_USE_MAX_SPEED:
        s.UseMaxSpeed = I32(value);
        if (value > 0)
            s.Speed = 0;
        break;
    case DCP_USE_ADAPTIVE:
        s.UseAdaptive = I32(value);
        if (value > 0)
            s.Speed = 0xFFFF;
        break;
    default:
        return false;
    }
    return true;
}

bool DeviceConfigState::AddVdxSearchRange(U64 address, U64 size)
{
    std::lock_guard<std::mutex> guard(lock);
    DEVICE_SETTINGS& s = settings;
    // ApplyParam can store any count, so a negative one is taken as 0 before it serves as an
    // index.
    const int count = std::max(s.VDXSearchRangeCount, 0);
    if (count >= int(std::size(s.VDXSearchRanges)))
        return false;
    s.VDXSearchRanges[count][0] = address;
    s.VDXSearchRanges[count][1] = size;
    s.VDXSearchRangeCount = count + 1;
    return true;
}

// Each slot is stored on its own, so a concurrent reader may see old and new values side by side.
void DeviceConfigState::SetCapabilities(U8 value)
{
    for (auto& capability : capabilities)
        capability.store(value, std::memory_order_release);
}
