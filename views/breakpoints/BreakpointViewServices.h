#pragma once
// The breakpoint manager's answers to the code views: what the source and
// disassembly side bars mark comes from its store, and their clicks run as
// the Break.* commands, so that a change made there is echoed in the
// console like a typed command. The program's code-view services are these
// (and the register window's tool tips).
#include "views/source/SourceViewServices.h"

class BreakpointManagerViewServices : public SourceViewServices {
public:
    SourceLineBreakpoint BreakpointOnLine(const CSrcLoc& location) override;
    SourceTracepoint TracepointOnLine(const CSrcLoc& location) override;
    SourceTracepoint TracepointAt(U64 address) override;
    void RunLineBreakpointAction(int commandId, const CSrcLoc& location) override;
    void LinesEdited(const CSrcLoc& at, int delta) override;
    DisassemblyBreakpoint BreakpointAt(U64 address) override;
    void RunAddressBreakpointAction(int commandId, U64 address) override;

protected:
    ~BreakpointManagerViewServices() = default;
};
