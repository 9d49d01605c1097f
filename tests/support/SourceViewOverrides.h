#pragma once
// Tests replace the code views' register tool tips and the side bars'
// breakpoints at addresses: the function set below answers; without one
// (after it is set to null) the services installed before the first override
// answer (the program's, when a test installed them) or the code views' own.
#include "views/source/SourceViewServices.h"
#include "tests/support/ServiceOverrides.h"

#include <atomic>
#include <functional>

using RegisterToolTipSource = std::function<bool(const QString& name, int delayMs)>;
// The breakpoint at an address, and what a click on its mark runs.
struct AddressBreakpointSource {
    std::function<DisassemblyBreakpoint(U64 address)> breakpointAt;
    std::function<void(int commandId, U64 address)> runAction;
};

namespace source_view_test {

class OverridingSourceViewServices final : public OverridesOf<SourceViewServices> {
public:
    RegisterToolTipSource toolTips;
    AddressBreakpointSource addressBreakpoints;

    bool ShowRegisterToolTip(const QString& name, int delayMs) override
    {
        return toolTips ? toolTips(name, delayMs) : Base().ShowRegisterToolTip(name, delayMs);
    }
    SourceLineBreakpoint BreakpointOnLine(const CSrcLoc& location) override
    {
        return Base().BreakpointOnLine(location);
    }
    SourceTracepoint TracepointOnLine(const CSrcLoc& location) override { return Base().TracepointOnLine(location); }
    SourceTracepoint TracepointAt(U64 address) override { return Base().TracepointAt(address); }
    void RunLineBreakpointAction(int commandId, const CSrcLoc& location) override
    {
        Base().RunLineBreakpointAction(commandId, location);
    }
    void LinesEdited(const CSrcLoc& at, int delta) override { Base().LinesEdited(at, delta); }
    DisassemblyBreakpoint BreakpointAt(U64 address) override
    {
        return addressBreakpoints.breakpointAt ? addressBreakpoints.breakpointAt(address)
                                               : Base().BreakpointAt(address);
    }
    void RunAddressBreakpointAction(int commandId, U64 address) override
    {
        if (addressBreakpoints.runAction)
            addressBreakpoints.runAction(commandId, address);
        else
            Base().RunAddressBreakpointAction(commandId, address);
    }
};

inline OverridingSourceViewServices& Overrides()
{
    return InstallOverrides<OverridingSourceViewServices>();
}

} // namespace source_view_test

// User-interface thread only, as the code views' tool tips.
inline void SetRegisterToolTipSource(RegisterToolTipSource source)
{
    source_view_test::Overrides().toolTips = std::move(source);
}
// User-interface thread only, as the side bars; an empty source gives the
// questions back.
inline void SetAddressBreakpointSource(AddressBreakpointSource source)
{
    source_view_test::Overrides().addressBreakpoints = std::move(source);
}
