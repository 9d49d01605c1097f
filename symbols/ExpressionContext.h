#pragma once
// What one evaluation reads besides its text, made by whoever evaluates: the
// source location in whose scope names resolve, the device whose halted
// program counter places the locals, and the call frame whose locals the
// names find and whose registers their values come from. The program's
// debug information is the one the symbol layer holds open.
#include "debuginfo/SymbolHandle.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <optional>

class CDevice;

// A frame of the visible call stack as an evaluation sees it.
struct ExpressionFrame {
    // Its place in the visible call stack: whose registers and frame values
    // the locals' locations are resolved with.
    int index = 0;
    // Where its variables' locations apply (for the caller of an inline
    // expansion, the expansion's PC); all ones when unknown.
    U64 pc = ~U64(0);
    // The function or inline expansion whose locals are visible; 0 for none.
    ELF_SYM_HANDLE function = 0;
};

struct ExpressionContext {
    // All zero: the frame decides the scope.
    CSrcLoc location;
    // The target the locals' program counter comes from; null for none.
    const CDevice* device = nullptr;
    // The frame whose locals the names find and whose scope orders names
    // that several scopes declare. None: the locals made current for the
    // last halt or frame selection, resolved in the selected frame, with
    // the selected frame's scope asked once per evaluation when a name
    // needs it.
    std::optional<ExpressionFrame> frame;

    // The program's own context: the current device and the selected frame,
    // with the source location given.
    static ExpressionContext Current(const CSrcLoc& location = CSrcLoc{});
    // The current device and the visible call stack's frame index, whatever
    // frame is selected; a frame the stack does not hold has no locals.
    // Frame 0 of a stack not unwound yet is the halt's own scope (Current).
    static ExpressionContext OfFrame(int index, const CSrcLoc& location = CSrcLoc{});
    // OfFrame of the frame selected now: later selections do not move it.
    static ExpressionContext OfSelectedFrame(const CSrcLoc& location = CSrcLoc{});
};
