#pragma once
// The call frame the user selected, as the layers below the call stack see
// it: the core module (frame registers of unwound frames, the size of its
// frame register cache), the symbol database (the frame's program counter,
// locations resolved in the frame) and the data manager (which frame's
// registers a variable is read from). The call stack installs its answers
// once; a null member keeps the built-in answer of the layer that asks.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/Types.h"

struct SelectedFrameSource {
    // The selected frame, 0 the innermost. Built in: 0.
    U32 (*selectedFrame)() = nullptr;
    // How many frames the call stack unwinds at most. Built in: the call
    // stack depth preference.
    U32 (*frameCount)() = nullptr;
    // A register's value in a frame: 0 with the value and its state
    // (0 = known), negative when the frame or register is unknown. Built
    // in: not known.
    int (*readFrameRegister)(U32 frameNo, U32 reg, U64* value, U8* state) = nullptr;
    // The selected frame's program counter; all ones when not known. Built
    // in: from the frame register tables or the register cache.
    U64 (*programCounter)() = nullptr;
    // A location's frame-relative pieces resolved in the selected frame.
    // Built in: from the call-frame rules of the debug information.
    bool (*resolveLocation)(const ELF_SYM_LOC& loc, ELF_SYM_LOC* out) = nullptr;
};

void SetSelectedFrameSource(const SelectedFrameSource& source);
// A copy of the installed answers.
SelectedFrameSource GetSelectedFrameSource();

// The selected frame (0 without an installed answer).
U32 SelectedFrameNumber();
