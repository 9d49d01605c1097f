#pragma once
// A symbol's location at a program counter: at most two pieces, each one of
// seventeen kinds (constant, address, register, register plus offset, memory
// relative to the stack pointer, frame base or canonical frame address,
// offset from the enclosing object, value on entry, computed value, an
// expression run against the frame).
// Plain value records, copied by value and carried in queued signals.
#include "foundation/Types.h"

#include <QList>
#include <QMetaType>

enum ElfSymLocKind : U32 {
    ELF_LOC_NONE = 0,
    ELF_LOC_CONST = 1,
    ELF_LOC_ADDR = 2,
    ELF_LOC_ADDR_OFFSET = 3,
    ELF_LOC_REG = 4,
    ELF_LOC_REG_OFFSET = 5,
    ELF_LOC_REG_DEREF = 6,
    ELF_LOC_SP_OFFSET = 7,
    ELF_LOC_FB_OFFSET = 8,
    ELF_LOC_CFA_OFFSET = 9,
    ELF_LOC_SP_MEM = 10,
    ELF_LOC_FB_MEM = 11,
    ELF_LOC_CFA_MEM = 12,
    ELF_LOC_PARENT_VALUE = 13,
    ELF_LOC_PARENT_OFFSET = 14,
    ELF_LOC_ENTRY_VALUE = 15,
    ELF_LOC_STACK_VALUE = 16,
    // An expression run against the frame (see ComputedLocation.h).
    ELF_LOC_COMPUTED = 17,
};

// Pseudo registers of call-frame rules.
enum : U32 { ELF_REG_UNDEFINED = 1034, ELF_REG_SAME_VALUE = 1035 };

struct ELF_SYM_LOC_PIECE {
    U32 kind = 0;
    U64 address = 0;
    U64 size = 0;
    U32 reg = 0;
    I64 offset = 0;
    U8 value[8] = {};
    U32 innerKind = 0;
    U64 innerAddress = 0;
    U64 innerReg = 0;
    I64 innerOffset = 0;

    bool operator==(const ELF_SYM_LOC_PIECE& o) const;
};

struct ELF_SYM_LOC {
    U32 count = 0;
    ELF_SYM_LOC_PIECE pieces[2];

    bool operator==(const ELF_SYM_LOC& o) const;
};

using ELF_SYM_LOCS = QList<ELF_SYM_LOC>;

Q_DECLARE_METATYPE(ELF_SYM_LOC)
Q_DECLARE_METATYPE(ELF_SYM_LOCS)

// Registers both meta types once; safe to call repeatedly.
void ELF_RegisterSymLocMetaTypes();

// A piece's value field as an unsigned 64-bit number (host order), and back.
U64 ELF_PieceValue(const ELF_SYM_LOC_PIECE& piece);
void ELF_SetPieceValue(ELF_SYM_LOC_PIECE& piece, U64 value);

bool ELF_IsLocInMemory(const ELF_SYM_LOC_PIECE& piece);
bool ELF_IsLocResolved(const ELF_SYM_LOC_PIECE& piece);
bool ELF_IsLocsResolved(const ELF_SYM_LOC& loc);
bool ELF_IsLocsMixed(const ELF_SYM_LOC& loc);
bool ELF_IsLocsInMemory(const ELF_SYM_LOC& loc);
bool ELF_IsLocsInRegister(const ELF_SYM_LOC& loc);
bool ELF_IsLocsConstant(const ELF_SYM_LOC& loc);
