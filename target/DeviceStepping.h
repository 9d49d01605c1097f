#pragma once
// What the device's run-control and step files share: the probe's index of a
// core register, the line test of a source step, its instruction bound, and
// the kinds of run to a hidden breakpoint that a source step remembers for
// the halt that ends it.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "target/CoreModule.h"

// The most single instructions one source step takes before it gives up or
// runs to a hidden breakpoint instead.
constexpr int kMaxStepInstructions = 1000;

constexpr int kKindStepOverAlt = 7;
constexpr int kKindStepOver = 8;
constexpr int kKindStepOut = 9;

// The probe index of a core register number through the plug-in; all ones
// when the plug-in cannot map it.
inline U32 ProbeIndexOf(U32 coreReg)
{
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    const int index = api.GetProbeRegIndex ? api.GetProbeRegIndex(coreReg) : -1;
    return U32(index);
}

inline bool SameLine(const CSrcLoc& a, const CSrcLoc& b)
{
    return a.fileId == b.fileId && a.line == b.line;
}
