#pragma once
// One frame of the call stack of a halted target: its function, program
// counter, stack pointer, frame base, canonical frame address and return
// address (each with a state byte: 0 valid, 1 not available, 3 not worked
// out yet), its size, and the operations on one frame: finding its function,
// loading the rules that say where the caller's registers are, resolving a
// location in the frame through the rules of the frames inside it, reading
// one of its registers and building its caller.
//
// A plain value record, copied by value between the unwinder and everyone
// who evaluates in a frame. The registers themselves live in the core
// module's frame register tables, addressed by (stack kind, frame index).
// User-interface thread only.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/AllOnes.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QMetaType>
#include <QString>

struct CoreRegTable;

class CCallFrame {
public:
    static constexpr U32 kNoIndex = ~U32(0);
    static constexpr U64 kNone = U64_ALL_ONES;
    // Stack kinds: the call stack everyone reads, and the one being unwound.
    static constexpr U32 kVisibleStack = 0;
    static constexpr U32 kWorkStack = 1;

    CCallFrame();

    U32 stackKind = kNoIndex;
    U32 frameIndex = kNoIndex;
    bool inlined = false;
    bool usageRestart = false;
    U32 frameSize = 0;
    U32 registerCount = 1;
    U64 returnAddress = 0;
    U64 frameBase = 0;
    U64 pc = 0;
    U64 sp = 0;
    U64 cfa = 0;
    U8 returnAddressState = 3;
    U8 frameBaseState = 3;
    U8 pcState = 3;
    U8 spState = 3;
    U8 cfaState = 3;
    // 0: the rules come from the debug information, 1: from the core
    // support plug-in.
    I32 ruleSource = 0;
    ELF_SYM_LOC frameBaseLocation;
    U64 function = 0;
    // The function of the caller of an inline expansion: the scope that
    // holds the expansion, which its PC alone may not tell.
    U64 enclosingFunction = 0;
    // Where the frame's variables and scopes are looked up when that is not
    // its PC: in the caller of a call, the last byte of the call instruction
    // (the return address - 1, as gdb looks up); in the frames of a chain of
    // inline expansions, which share one PC and its registers, the
    // innermost frame's place.
    U64 inlineChainPc = kNone;

    // The address the frame's variables' locations and scopes are those at.
    U64 RunningPc() const { return inlineChainPc != kNone ? inlineChainPc : pc; }
    bool IsEmpty() const { return stackKind == kNoIndex || frameIndex == kNoIndex; }

    void LookupFunction();
    void LoadUnwindRules();
    bool MarkRegistersSameAsCaller(ELF_SYM_LOC* rules, U32 count);
    void EvaluateFrameBase();
    void InitFrameBase(U64 stackPointer);
    ELF_SYM_LOC ResolveLocation(const ELF_SYM_LOC& location) const;
    // A variable's location resolved in the frame, its registers read as
    // the code holds them (ReadLocationRegister).
    ELF_SYM_LOC ResolveVariableLocation(const ELF_SYM_LOC& location) const;
    int ReadRegister(U32 reg, U64* value, U8* state) const;
    // The register as a location in the frame names it, and as gdb shows
    // a frame's registers: in the frames that run on the innermost frame's
    // registers the return-address register is whatever the code keeps there
    // (GCC allocates LR once the prologue has saved it), in a caller the
    // address its call put there, not the frame's own return address.
    int ReadLocationRegister(U32 reg, U64* value, U8* state) const;
    // Frame 0, or a caller of inline expansions down to frame 0: the code of
    // one function, on the processor's registers.
    bool SharesInnermostRegisters() const;
    CCallFrame GetCalleeFrame() const;
    CCallFrame MakeCallerFrame();
    CCallFrame MakeInlinedCallerFrame();

    CSrcLoc GetSourceLocation() const;
    QString GetFunctionName() const;
    QString GetSourceText() const;
    QString GetReturnAddressText() const;

    // The frame's record of the frame register tables; null outside the
    // tables. allocate: make the record on first use.
    CoreRegTable* TableRecord(bool allocate) const;
    // The record's rule array (one location per register) and its length.
    const ELF_SYM_LOC* Rules(U32* count) const;
    // Stores a value of the frame into the tables.
    void StoreRegister(U32 reg, U64 value, U8 state) const;

    // The row of the core module's frame register tables that holds the
    // frames of a stack kind: the frames on display are in row 1, those
    // being unwound in row 0.
    static U32 TableRow(U32 stackKind);
};

// One piece resolved in a frame: frame-relative memory and values become
// absolute, registers follow the rules of the frames inside it down to the
// live registers.
ELF_SYM_LOC_PIECE ResolveRegisterLocation(const CCallFrame& frame, const ELF_SYM_LOC_PIECE& piece);

// The offset rule of frame values: a one-piece location of kind 3, 5 or 6
// reads as the value found there plus the piece's offset.
I64 FrameValueOffset(const ELF_SYM_LOC& location);

// The shared empty frame.
const CCallFrame& EmptyCallFrame();

// Whether the program file holds a byte at the address.
bool ProgramHoldsAddress(U64 address);
// Whether the address lies in the program's code: in a section of
// instructions, or anywhere in the program when the file names no sections.
bool ProgramCodeHoldsAddress(U64 address);

Q_DECLARE_METATYPE(CCallFrame)
