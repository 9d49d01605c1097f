#pragma once
// The call-frame side of the data-location queries: the register rules the
// unwinder reads at a program counter, and what the queries need of the
// call stack (the selected frame's program counter, and a location resolved
// in that frame).
//
// The call stack owns the selected frame (target/CoreModuleServices.h). Where it
// leaves an answer to the built-in one, the frame's registers come from the
// core module's frame register tables, or for frame 0 from the register
// cache.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/Types.h"

// Rules of register columns 0 .. count - 1 at pc, the CFA rule at the
// stack pointer's column; at most count and at most 16,400 records. 0 when
// no program is open, count is not positive or no rule covers pc.
int GetFrameRegisterRules(U64 pc, int count, ELF_SYM_LOC* out);

// The program counter of the selected call frame; all ones when it is not
// known.
U64 GetSelectedCallFrame();

// Every frame-relative piece of loc resolved in the selected frame: memory
// at SP, frame base or CFA plus an offset becomes an absolute address
// (kind 2), such a value a constant (kind 1), memory at a register plus an
// offset an absolute address. False when some piece could not be resolved
// (its register or rule is unknown); out then holds what could be.
bool ResolveLocationInSelectedFrame(const ELF_SYM_LOC& loc, ELF_SYM_LOC* out);
