#pragma once
// What one evaluation reads besides its text, made by whoever evaluates: the
// source location in whose scope names resolve, the device whose halted
// program counter places the locals, and the call frame whose scope orders
// names that several scopes declare. The program's debug information is the
// one the symbol layer holds open.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <optional>

class CDevice;

struct ExpressionContext {
    // All zero: the frame decides the scope.
    CSrcLoc location;
    // The target the locals' program counter comes from; null for none.
    const CDevice* device = nullptr;
    // The program counter of the frame whose scope orders names (all ones
    // for no frame). None: the selected frame of the visible call stack,
    // asked once per evaluation when a name needs it.
    std::optional<U64> framePC;

    // The program's own context: the current device and the selected frame,
    // with the source location given.
    static ExpressionContext Current(const CSrcLoc& location = CSrcLoc{});
};
