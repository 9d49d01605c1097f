// Call-frame register rules and the selected frame's view of locations.
#include "debuginfo/symbollayer/FrameRules.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "foundation/RegisterCache.h"
#include "target/CoreModule.h"
#include "target/CoreModuleServices.h"

#include <algorithm>

namespace {


// The program's own address of a target address.
U64 fileAddress(U64 pc)
{
    return ELF_HasSymbolRelocations() ? ELF_UnrelocateAddr(pc, 0) : pc;
}

// A register's value in a frame: other frames from the frame register
// tables the call stack fills, frame 0 from the register cache. False while
// the value is not known.
bool readFrameRegister(U32 frame, U32 reg, U64* value)
{
    if (frame != 0) {
        const CoreRegTable* tables = Core::GetFrameRegTables(1);
        if (!tables || frame >= Core::GetFrameRegCacheFrames())
            return false;
        const CoreRegTable& table = tables[frame];
        if (reg >= table.RegCount || !table.Values || !table.States || table.States[reg] != 0)
            return false;
        *value = table.Values[reg];
        return true;
    }
    const int index = Core::GetProbeRegIndex(reg);
    if (index < 0 || !RegCacheIsInitialized() || U32(index) >= RegCacheCount())
        return false;
    const U32 id = U32(index);
    const U64* values = nullptr;
    const U8* states = nullptr;
    if (RegCacheRead(1, &id, &values, &states) != CS_VALID || !values)
        return false;
    *value = values[0];
    return true;
}

// The core description the program file is read with.
ElfCoreInfo programCore()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return ELF_GetCoreInfo(Db().ProgramFile);
}

U64 builtinProgramCounter()
{
    const ElfCoreInfo core = programCore();
    if (core.spRegisterIndex == core.pcRegisterIndex)
        return U64_ALL_ONES;
    U64 pc = 0;
    return readFrameRegister(CoreServices().SelectedFrame(), core.pcRegisterIndex, &pc) ? pc : U64_ALL_ONES;
}

// Evaluates frame-relative values of one frame; each of the CFA and the
// frame base is worked out once per resolution.
class FrameValues {
public:
    FrameValues(U32 frame, U64 pc) : m_frame(frame), m_pc(pc) {}

    // The value a piece of a value kind (constant, register, register plus
    // offset, SP/frame base/CFA plus offset) stands for.
    bool valueOf(const ELF_SYM_LOC_PIECE& piece, U64* value, int depth = 0)
    {
        U64 base = 0;
        switch (piece.kind) {
        case ELF_LOC_CONST:
            *value = ELF_PieceValue(piece);
            return true;
        case ELF_LOC_REG:
            return register_(piece.reg, value);
        case ELF_LOC_REG_OFFSET:
            if (!register_(piece.reg, &base))
                return false;
            break;
        case ELF_LOC_SP_OFFSET:
        case ELF_LOC_SP_MEM:
            if (!register_(programCore().spRegisterIndex, &base))
                return false;
            break;
        case ELF_LOC_FB_OFFSET:
        case ELF_LOC_FB_MEM:
            if (depth > 1 || !frameBase(&base, depth))
                return false;
            break;
        case ELF_LOC_CFA_OFFSET:
        case ELF_LOC_CFA_MEM:
            if (depth > 1 || !cfa(&base, depth))
                return false;
            break;
        case ELF_LOC_REG_DEREF: {
            // The evaluator keeps the register and offset in the base
            // location; a piece built elsewhere may carry them itself.
            const bool inner = piece.innerKind == ELF_LOC_REG_OFFSET;
            if (!register_(inner ? U32(piece.innerReg) : piece.reg, &base))
                return false;
            *value = base + U64(inner ? piece.innerOffset : piece.offset);
            return true;
        }
        default:
            return false;
        }
        *value = base + U64(piece.offset);
        return true;
    }

private:
    bool register_(U32 reg, U64* value)
    {
        if (reg == ELF_REG_UNDEFINED || reg == ELF_REG_SAME_VALUE)
            return false;
        return readFrameRegister(m_frame, reg, value);
    }

    bool cfa(U64* value, int depth)
    {
        if (!m_cfaDone) {
            m_cfaDone = true;
            if (Db().ProgramFile) {
                const ELF_SYM_LOC rule = ELF_GetCfaRule(Db().ProgramFile, fileAddress(m_pc));
                m_cfaKnown = rule.count != 0 && valueOf(rule.pieces[0], &m_cfa, depth + 1);
            }
        }
        *value = m_cfa;
        return m_cfaKnown;
    }

    // The frame base of the subprogram that holds the program counter.
    bool frameBase(U64* value, int depth)
    {
        if (!m_fbDone) {
            m_fbDone = true;
            const ELF_SYM_HANDLE function = FunctionAtAddr(m_pc, true);
            if (function != 0) {
                const ELF_SYM_LOC base = ELF_HasSymbolRelocations() ? ELF_GetSymLocsRelocated(function, m_pc)
                                                                    : ELF_GetSymLocs(function, m_pc);
                m_fbKnown = base.count == 1 && valueOf(base.pieces[0], &m_fb, depth + 1);
            }
        }
        *value = m_fb;
        return m_fbKnown;
    }

    U32 m_frame;
    U64 m_pc;
    bool m_cfaDone = false, m_cfaKnown = false, m_fbDone = false, m_fbKnown = false;
    U64 m_cfa = 0, m_fb = 0;
};

bool builtinResolve(const ELF_SYM_LOC& loc, ELF_SYM_LOC* out)
{
    *out = loc;
    const U64 pc = GetSelectedCallFrame();
    FrameValues frame(CoreServices().SelectedFrame(), pc);
    bool resolved = true;
    const U32 count = std::min<U32>(loc.count, 2);
    for (U32 i = 0; i < count; ++i) {
        ELF_SYM_LOC_PIECE& piece = out->pieces[i];
        const U32 kind = piece.kind;
        const bool asValue = kind == ELF_LOC_SP_OFFSET || kind == ELF_LOC_FB_OFFSET || kind == ELF_LOC_CFA_OFFSET;
        const bool inMemory = kind == ELF_LOC_SP_MEM || kind == ELF_LOC_FB_MEM || kind == ELF_LOC_CFA_MEM
            || kind == ELF_LOC_REG_DEREF;
        if (!asValue && !inMemory)
            continue;
        U64 value = 0;
        if (pc == U64_ALL_ONES || !frame.valueOf(piece, &value)) {
            resolved = false;
            continue;
        }
        const U64 size = piece.size;
        piece = ELF_SYM_LOC_PIECE{};
        piece.size = size;
        if (asValue) {
            piece.kind = ELF_LOC_CONST;
            ELF_SetPieceValue(piece, value);
        } else {
            piece.kind = ELF_LOC_ADDR;
            piece.address = value;
        }
    }
    return resolved;
}

} // namespace

int GetFrameRegisterRules(U64 pc, int count, ELF_SYM_LOC* out)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!Db().ProgramFile || count <= 0 || !out)
        return 0;
    // The rules hold registers and offsets only: nothing to translate back.
    return int(ELF_ComputeRegisterRules(Db().ProgramFile, fileAddress(pc), U32(count), out));
}

U64 GetSelectedCallFrame()
{
    const std::optional<U64> answer = CoreServices().SelectedProgramCounter();
    return answer ? *answer : builtinProgramCounter();
}

bool ResolveLocationInSelectedFrame(const ELF_SYM_LOC& loc, ELF_SYM_LOC* out)
{
    if (!out)
        return false;
    if (const std::optional<bool> answer = CoreServices().ResolveInSelectedFrame(loc, out))
        return *answer;
    QMutexLocker lock(&SymbolLayerMutex);
    return builtinResolve(loc, out);
}
