#pragma once
// What one evaluation reads besides its text, made by whoever evaluates: the
// program whose names, types, scopes and macros the text is read against,
// the source location in whose scope names resolve, the device whose halted
// program counter places the locals, and the call frame whose locals the
// names find and whose registers their values come from.
#include "debuginfo/SymbolHandle.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <memory>
#include <optional>

class CDevice;
class ProgramDatabase;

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
    // The program every lookup of the evaluation reads, kept while the
    // context lives; null: the program open when the evaluation starts. A
    // program closed since reads as an empty one.
    std::shared_ptr<ProgramDatabase> program;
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

    // The program's own context: the open program, the current device and
    // the selected frame, with the source location given.
    static ExpressionContext Current(const CSrcLoc& location = CSrcLoc{});
    // Another open program (one opened beside the current one): its
    // globals, types, enumerators and macros, with no device and no frame.
    static ExpressionContext OfProgram(std::shared_ptr<ProgramDatabase> program,
                                       const CSrcLoc& location = CSrcLoc{});
    // The current device and the visible call stack's frame index, whatever
    // frame is selected; a frame the stack does not hold has no locals.
    // Frame 0 of a stack not unwound yet is the halt's own scope (Current).
    static ExpressionContext OfFrame(int index, const CSrcLoc& location = CSrcLoc{});
    // OfFrame of the frame selected now: later selections do not move it.
    static ExpressionContext OfSelectedFrame(const CSrcLoc& location = CSrcLoc{});
};
