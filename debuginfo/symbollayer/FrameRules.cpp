// Call-frame register rules and the selected frame's view of locations.
#include "debuginfo/symbollayer/FrameRules.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ComputedLocation.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfReader.h"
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
#include <memory>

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

// Target memory through the core module's device access (none without a
// device); the words in the program's byte order.
bool readTargetWord(U64 address, U32 size, U64* value)
{
    U8 bytes[8] = {};
    size = std::min<U32>(size, 8);
    if (size == 0 || CoreServices().ReadTargetMemory(address, nullptr, size, bytes) != int(size))
        return false;
    const bool bigEndian = Db().ProgramFile && ELF_GetEndianness(Db().ProgramFile) == 1;
    U64 v = 0;
    for (U32 i = 0; i < size; ++i)
        v = (v << 8) | bytes[bigEndian ? i : size - 1 - i];
    *value = v;
    return true;
}

// Evaluates frame-relative values of one frame; each of the CFA and the
// frame base is worked out once per resolution. A caller's frame has no
// register tables of its own here: its registers are the callee's call-
// frame rules applied to the callee's values.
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

    bool register_(U32 reg, U64* value)
    {
        if (reg == ELF_REG_UNDEFINED || reg == ELF_REG_SAME_VALUE)
            return false;
        if (!m_callee)
            return readFrameRegister(m_frame, reg, value);
        // The callee's rule for the register.
        if (reg >= kRuleCount)
            return false;
        const ELF_SYM_LOC& rule = m_rules[reg];
        if (rule.count == 0)
            return false;
        const ELF_SYM_LOC_PIECE& piece = rule.pieces[0];
        switch (piece.kind) {
        case ELF_LOC_REG:
            return m_callee->register_(piece.reg, value);
        case ELF_LOC_REG_OFFSET:
        case ELF_LOC_CFA_OFFSET:
            return m_callee->valueOf(piece, value);
        case ELF_LOC_CFA_MEM: {
            U64 address = 0;
            return m_callee->valueOf(piece, &address) && readTargetWord(address, Core::GetPointerSize(address), value);
        }
        default:
            return false;
        }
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

    // The frame that called this one, its registers by this frame's
    // call-frame rules; null when the return address is not known.
    FrameValues* caller()
    {
        if (m_callerDone)
            return m_caller.get();
        m_callerDone = true;
        const ElfCoreInfo core = programCore();
        if (!Db().ProgramFile || m_pc == U64_ALL_ONES || core.pcRegisterIndex >= kRuleCount)
            return nullptr;
        auto up = std::make_unique<FrameValues>(m_frame + 1, U64_ALL_ONES);
        up->m_callee = this;
        if (ELF_ComputeRegisterRules(Db().ProgramFile, fileAddress(m_pc), kRuleCount, up->m_rules) == 0)
            return nullptr;
        U64 returnAddress = 0;
        if (!up->register_(core.pcRegisterIndex, &returnAddress) || returnAddress == 0)
            return nullptr;
        up->m_pc = returnAddress;
        m_caller = std::move(up);
        return m_caller.get();
    }

    U64 pc() const { return m_pc; }

private:
    static constexpr U32 kRuleCount = 64;

    U32 m_frame;
    U64 m_pc;
    bool m_cfaDone = false, m_cfaKnown = false, m_fbDone = false, m_fbKnown = false;
    U64 m_cfa = 0, m_fb = 0;
    FrameValues* m_callee = nullptr;
    ELF_SYM_LOC m_rules[kRuleCount] = {};
    bool m_callerDone = false;
    std::unique_ptr<FrameValues> m_caller;
};

// A computed expression's reads from one frame. An entry value is what the
// caller passed, as its call site records it; calls nest at most a few
// deep.
class FrameValueReads final : public ComputedLocationReads {
public:
    FrameValueReads(FrameValues& frame, int depth) : m_frame(frame), m_depth(depth) {}

    bool Register(U32 reg, U64* value) override { return m_frame.register_(reg, value); }
    bool Memory(U64 address, U32 size, U64* value) override { return readTargetWord(address, size, value); }
    bool FrameBase(U64* value) override { return m_frame.frameBase(value, 0); }
    bool Cfa(U64* value) override { return m_frame.cfa(value, 0); }

    bool EntryValue(const ComputedExpression& inner, U64* value) override
    {
        const int reg = ELF_ComputedSingleRegister(inner);
        FrameValues* caller = reg >= 0 && m_depth < 4 ? m_frame.caller() : nullptr;
        if (!caller)
            return false;
        // The call returns to the caller's program counter; the call
        // itself lies just before it.
        const U64 returnAddress = caller->pc();
        const ELF_SYM_HANDLE function = FunctionAtAddr((returnAddress & ~U64(1)) - 1, true);
        const ELF_SYM_LOC passed
            = ELF_CallSiteValue(function ? ELF_GetDie(function) : nullptr, fileAddress(returnAddress), U32(reg));
        const ComputedExpression* expression = passed.count ? ELF_PieceComputed(passed.pieces[0]) : nullptr;
        if (!expression)
            return false;
        FrameValueReads callerReads(*caller, m_depth + 1);
        U64 result = 0;
        switch (ELF_RunComputed(*expression, callerReads, &result)) {
        case ComputedResult::Address:
        case ComputedResult::Value:
            *value = result;
            return true;
        case ComputedResult::Register:
            return caller->register_(U32(result), value);
        case ComputedResult::Unavailable:
            break;
        }
        return false;
    }

private:
    FrameValues& m_frame;
    int m_depth;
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
        const U64 size = piece.size;
        if (kind == ELF_LOC_COMPUTED) {
            const ComputedExpression* expression = ELF_PieceComputed(piece);
            FrameValueReads reads(frame, 0);
            U64 result = 0;
            const ComputedResult how = pc == U64_ALL_ONES || !expression ? ComputedResult::Unavailable
                                                                         : ELF_RunComputed(*expression, reads, &result);
            if (how == ComputedResult::Unavailable) {
                // Nothing records the value here (optimized out): no
                // location at all, as where a location list has no entry.
                *out = ELF_SYM_LOC{};
                return false;
            }
            piece = ELF_SYM_LOC_PIECE{};
            piece.size = size;
            if (how == ComputedResult::Register) {
                piece.kind = ELF_LOC_REG;
                piece.reg = U32(result);
            } else if (how == ComputedResult::Address) {
                piece.kind = ELF_LOC_ADDR;
                piece.address = result;
            } else {
                piece.kind = ELF_LOC_CONST;
                ELF_SetPieceValue(piece, result);
            }
            continue;
        }
        if (kind == ELF_LOC_STACK_VALUE || kind == ELF_LOC_ENTRY_VALUE) {
            // The value of the inner piece here, or in the caller for what
            // a register held on entry.
            ELF_SYM_LOC_PIECE inner;
            inner.kind = piece.innerKind;
            inner.address = piece.innerAddress;
            inner.reg = U32(piece.innerReg);
            inner.offset = piece.innerOffset;
            FrameValues* where = kind == ELF_LOC_ENTRY_VALUE ? frame.caller() : &frame;
            U64 value = 0;
            if (pc == U64_ALL_ONES || !where || !where->valueOf(inner, &value)) {
                resolved = false;
                continue;
            }
            piece = ELF_SYM_LOC_PIECE{};
            piece.size = size;
            piece.kind = ELF_LOC_CONST;
            ELF_SetPieceValue(piece, value);
            continue;
        }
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
