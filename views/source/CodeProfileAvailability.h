#pragma once
// Whether the selected trace source can deliver the execution counts the
// code views show: the target access layer's capability for it (trace pins,
// trace buffer, or any other source).
#include "foundation/SysVars.h"
#include "target/CDevice.h"

inline bool IsCodeProfileTraceAvailable()
{
    const I64 source = I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
    const int capability = source == 1 ? 3 : source == 2 ? 4 : 5;
    const CDevice* device = CDevice::Current();
    return device && device->GetCapability(capability) != 0;
}
