/*
 * Compares symbol locations and classifies them by the kinds of their pieces. The whole-location
 * tests combine the per-piece answers for at most two pieces. No state is kept between calls.
 */
#include "debuginfo/ElfSymLoc.h"

#include <cstring>

bool ELF_SYM_LOC_PIECE::operator==(const ELF_SYM_LOC_PIECE& o) const
{
    return kind == o.kind && address == o.address && size == o.size && reg == o.reg && offset == o.offset
           && std::memcmp(value, o.value, sizeof value) == 0 && innerKind == o.innerKind
           && innerAddress == o.innerAddress && innerReg == o.innerReg && innerOffset == o.innerOffset;
}

bool ELF_SYM_LOC::operator==(const ELF_SYM_LOC& o) const
{
    // Both pieces count even when count is 1, so a leftover second piece makes otherwise equal
    // locations differ.
    return count == o.count && pieces[0] == o.pieces[0] && pieces[1] == o.pieces[1];
}

void ELF_RegisterSymLocMetaTypes()
{
    // Qt finds a queued argument's type by name, so this must run before such a signal is
    // delivered.
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
}

U64 ELF_PieceValue(const ELF_SYM_LOC_PIECE& piece)
{
    U64 v = 0;
    // Copying bytes avoids alignment and aliasing trouble; on a little-endian host, bytes 1, 2 and
    // six zeros give 513.
    std::memcpy(&v, piece.value, sizeof v);
    return v;
}

void ELF_SetPieceValue(ELF_SYM_LOC_PIECE& piece, U64 value)
{
    std::memcpy(piece.value, &value, sizeof value);
}

bool ELF_IsLocInMemory(const ELF_SYM_LOC_PIECE& piece)
{
    switch (piece.kind) {
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
    case ELF_LOC_REG_DEREF:
    case ELF_LOC_SP_MEM:
    case ELF_LOC_FB_MEM:
    case ELF_LOC_CFA_MEM:
    case ELF_LOC_ENTRY_VALUE:
    case ELF_LOC_STACK_VALUE:
    case ELF_LOC_COMPUTED:
        return true;
    default:
        return false;
    }
}

bool ELF_IsLocResolved(const ELF_SYM_LOC_PIECE& piece)
{
    switch (piece.kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
        return true;
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET:
        // The two pseudo registers, 1034 and 1035, name no real register to read.
        return piece.reg != ELF_REG_UNDEFINED && piece.reg != ELF_REG_SAME_VALUE;
    default:
        return false;
    }
}

bool ELF_IsLocsResolved(const ELF_SYM_LOC& loc)
{
    // The bound of 2 keeps a larger count inside the array; a count of 0 yields true.
    for (U32 i = 0; i < loc.count && i < 2; ++i) {
        if (!ELF_IsLocResolved(loc.pieces[i]))
            return false;
    }
    return true;
}

namespace {
bool isRegisterPiece(const ELF_SYM_LOC_PIECE& p)
{
    return p.kind == ELF_LOC_REG || p.kind == ELF_LOC_REG_OFFSET;
}
} // namespace

bool ELF_IsLocsMixed(const ELF_SYM_LOC& loc)
{
    bool reg = false;
    bool memory = false;
    for (U32 i = 0; i < loc.count && i < 2; ++i) {
        reg = reg || isRegisterPiece(loc.pieces[i]);
        memory = memory || ELF_IsLocInMemory(loc.pieces[i]);
    }
    // A register with a frame-base memory piece is mixed; a register with a constant is not.
    return reg && memory;
}

bool ELF_IsLocsInMemory(const ELF_SYM_LOC& loc)
{
    if (loc.count == 1)
        return ELF_IsLocInMemory(loc.pieces[0]);
    // Count 0 also gets here, and a default first piece, ELF_LOC_NONE, gives false.
    return ELF_IsLocInMemory(loc.pieces[0]) && !ELF_IsLocsMixed(loc);
}

bool ELF_IsLocsInRegister(const ELF_SYM_LOC& loc)
{
    if (loc.count == 0)
        return false;
    if (loc.count == 1)
        return isRegisterPiece(loc.pieces[0]);
    // The second piece need not be a register; only one in memory turns the answer to false.
    return isRegisterPiece(loc.pieces[0]) && !ELF_IsLocsMixed(loc);
}

bool ELF_IsLocsConstant(const ELF_SYM_LOC& loc)
{
    return loc.pieces[0].kind == ELF_LOC_CONST && !ELF_IsLocsMixed(loc);
}
