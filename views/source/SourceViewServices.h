#pragma once
// What the source and disassembly views ask of the layers above them: the
// register catalogue lives in the register window, which shows the tool tip
// of a register named in code; the breakpoints and tracepoints the side bars
// mark and toggle live in the breakpoint manager. The program installs one
// implementation at set-up; until then, and for each question an
// implementation does not override, no word is a register, the side bars
// read and change the device's own breakpoint table, and no line holds a
// tracepoint.
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

#include <QString>

struct CSrcLoc;

// The breakpoint mark of a source line.
struct SourceLineBreakpoint {
    BP_STATES state = BP_STATE_OFF;
    // An address breakpoint (not derived from a line breakpoint) maps to the
    // line.
    bool addressBreakpointOnLine = false;
};
// The tracepoint mark of a source line or an address.
struct SourceTracepoint {
    int state = 0;
    bool startsTrace = false;
    bool locationValid = false;
};
// The breakpoint mark of an instruction.
struct DisassemblyBreakpoint {
    bool exists = false;
    BP_STATES state = BP_STATE_OFF;
    bool derived = false; // one of the addresses of a source-line breakpoint
};

class SourceViewServices {
public:
    // Shows the register tool tip of a register name after the delay; false
    // when no register has that name.
    virtual bool ShowRegisterToolTip(const QString& name, int delayMs);

    // The breakpoint of a source line: by default the state of the device's
    // breakpoints at the line's addresses (on when any is on).
    virtual SourceLineBreakpoint BreakpointOnLine(const CSrcLoc& location);
    virtual SourceTracepoint TracepointOnLine(const CSrcLoc& location);
    virtual SourceTracepoint TracepointAt(U64 address);
    // Runs BPSet, BPClear, BPEnable or BPDisable (the catalogue's ids) for
    // the line.
    virtual void RunLineBreakpointAction(int commandId, const CSrcLoc& location);
    // Lines were inserted (delta above 0) or removed at the location's line
    // of a document.
    virtual void LinesEdited(const CSrcLoc& at, int delta);
    // The breakpoint at an instruction's address.
    virtual DisassemblyBreakpoint BreakpointAt(U64 address);
    // Runs BPSet, BPClear, BPEnable or BPDisable for the address.
    virtual void RunAddressBreakpointAction(int commandId, U64 address);

protected:
    ~SourceViewServices() = default;
};

// Installed once at set-up; null returns the code views to their own answers.
inline void SetSourceViewServices(SourceViewServices* s) { InstalledServices<SourceViewServices>::Set(s); }
// The installed services, or the code views' own answers: never null.
inline SourceViewServices& SourceViews() { return InstalledServices<SourceViewServices>::Get(); }
inline bool SourceViewServicesInstalled() { return InstalledServices<SourceViewServices>::Installed(); }
