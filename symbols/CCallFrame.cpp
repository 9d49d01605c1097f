#include "symbols/CCallFrame.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ComputedLocation.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "platform/core/CorePluginApi.h"
#include "symbols/CCallStack.h"
#include "target/CDeviceDataManager.h"
#include "symbols/FrameRegisterInfo.h"
#include "target/CoreModule.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// A core support plug-in fills the frame's rules in the plug-in interface's
// layout of a location record.
static_assert(sizeof(ELF_SYM_LOC) == sizeof(CORE_LOC));
static_assert(offsetof(ELF_SYM_LOC, pieces) == offsetof(CORE_LOC, Pieces));
static_assert(offsetof(ELF_SYM_LOC_PIECE, reg) == offsetof(CORE_LOC_PIECE, Reg));
static_assert(offsetof(ELF_SYM_LOC_PIECE, offset) == offsetof(CORE_LOC_PIECE, Offset));
static_assert(offsetof(ELF_SYM_LOC_PIECE, innerKind) == offsetof(CORE_LOC_PIECE, InnerKind));
static_assert(offsetof(ELF_SYM_LOC_PIECE, innerOffset) == offsetof(CORE_LOC_PIECE, InnerOffset));
static_assert(ELF_LOC_REG == CORE_LOC_REG && ELF_LOC_SP_OFFSET == CORE_LOC_SP_OFFSET
              && ELF_LOC_SP_MEM == CORE_LOC_SP_MEM);
static_assert(ELF_REG_UNDEFINED == CORE_REG_UNDEFINED && ELF_REG_SAME_VALUE == CORE_REG_SAME_VALUE);

using namespace frame_registers;

namespace {

constexpr U32 kSameAsCaller = ELF_REG_SAME_VALUE;
constexpr U32 kUndefined = ELF_REG_UNDEFINED;
// Inlined ranges that directly follow each other are skipped at most this
// often when looking for the address after an inlined call.
constexpr int kMaxInlineHops = 10;

const int kMetaTypeId = qRegisterMetaType<CCallFrame>("CCallFrame");

U32 UnwindRegisterCount()
{
    return Core::IsInitialized() ? Core::GetStaticInfo().MaxUnwindRegIndex + 1 : 1;
}

ELF_SYM_LOC OnePiece(const ELF_SYM_LOC_PIECE& piece)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0] = piece;
    return loc;
}

ELF_SYM_LOC_PIECE RegisterPiece(U32 reg)
{
    ELF_SYM_LOC_PIECE piece;
    piece.kind = ELF_LOC_REG;
    piece.reg = reg;
    return piece;
}

// The rule in the callee's frame of where the caller's copy of a register
// is. The frame tables hold the rules of the registers the unwinder needs;
// those beyond them (the floating-point registers) come from the call-frame
// information at the callee's PC, so that a register the callee saved is
// read from its save, as for the core registers.
ELF_SYM_LOC_PIECE CalleeRuleOf(const CCallFrame& callee, U32 reg)
{
    U32 count = 0;
    const ELF_SYM_LOC* rules = callee.Rules(&count);
    if (rules && reg < count)
        return rules[reg].count > 0 ? rules[reg].pieces[0] : RegisterPiece(kSameAsCaller);
    // Only the core's own registers have rules worth looking up (a register
    // number from damaged debug information may be any).
    const U32 coreRegisters = Core::IsInitialized() ? Core::GetStaticInfo().RegCount : 0;
    if (!rules || callee.inlined || callee.ruleSource != 0 || callee.pcState != 0 || reg >= coreRegisters
        || reg >= ELF_MaxRegisterRules)
        return RegisterPiece(kSameAsCaller);
    std::vector<ELF_SYM_LOC> all(static_cast<size_t>(reg) + 1);
    if (GetFrameRegisterRules(callee.pc, int(reg) + 1, all.data()) <= int(reg) || all[reg].count == 0)
        return RegisterPiece(kSameAsCaller);
    return all[reg].pieces[0];
}

bool IsReturnRegister(U32 reg)
{
    const I64 returnRegister = ELF_GetReturnAddrRegister();
    return returnRegister >= 0 && reg == U32(returnRegister);
}

U64 Bytes8ToValue(const U8* bytes, U32 count)
{
    U64 value = 0;
    for (U32 i = 0; i < count && i < 8; ++i)
        value |= U64(bytes[i]) << (8 * i);
    return value;
}

// The value a data read of a frame value gives, with the offset rule.
bool ReadFrameValue(const ELF_SYM_LOC& location, U32 size, U64* value)
{
    U8 bytes[8] = {};
    LiveRegisterReads live;
    if (size == 0 || CDeviceDataManager::Instance()->ReadSymData(&location, std::min<U32>(size, 8), bytes) != 0)
        return false;
    *value = Bytes8ToValue(bytes, std::min<U32>(size, 8)) + U64(FrameValueOffset(location));
    return true;
}

// An expression's reads from one frame. Entry values are what the caller
// passed, as its call site records them; calls nest at most a few deep.
class FrameComputedReads final : public ComputedLocationReads {
public:
    FrameComputedReads(const CCallFrame& frame, int depth) : m_frame(frame), m_depth(depth) {}

    bool Register(U32 reg, U64* value) override
    {
        U64 v = 0;
        U8 state = 1;
        if (m_frame.ReadLocationRegister(reg, &v, &state) != 0 || state != 0)
            return false;
        *value = v;
        return true;
    }

    bool Memory(U64 address, U32 size, U64* value) override
    {
        ELF_SYM_LOC_PIECE piece;
        piece.kind = ELF_LOC_ADDR;
        piece.address = address;
        return ReadFrameValue(OnePiece(piece), size, value);
    }

    bool FrameBase(U64* value) override
    {
        *value = m_frame.frameBase;
        return m_frame.frameBaseState == 0;
    }

    bool Cfa(U64* value) override
    {
        *value = m_frame.cfa;
        return m_frame.cfaState == 0;
    }

    bool EntryValue(const ComputedExpression& inner, U64* value) override
    {
        const int reg = ELF_ComputedSingleRegister(inner);
        if (reg < 0 || m_depth >= 4 || m_frame.IsEmpty())
            return false;
        // The function entered is the outermost of an inline chain.
        const CCallStack* stack = CCallStack::Instance();
        CCallFrame callee = m_frame;
        for (int hops = 0; callee.inlined && hops < 64; ++hops)
            callee = stack->GetFrame(callee.frameIndex + 1, callee.stackKind);
        if (callee.IsEmpty() || callee.inlined || callee.returnAddressState != 0)
            return false;
        const CCallFrame caller = stack->GetFrame(callee.frameIndex + 1, callee.stackKind);
        if (caller.IsEmpty() || caller.pcState != 0)
            return false;
        ELF_SYM_LOC passed;
        {
            // The call site's entries are read from the program's tables as
            // every other symbol query reads them: under the layer's lock.
            QMutexLocker lock(&SymbolLayerMutex);
            const ELF_SYM_HANDLE function = GetFunctionAtAddr(caller.pc, true);
            passed = ELF_CallSiteValue(function ? ELF_GetDie(function) : nullptr, callee.returnAddress, U32(reg));
        }
        const ComputedExpression* expression = passed.count ? ELF_PieceComputed(passed.pieces[0]) : nullptr;
        if (!expression)
            return false;
        FrameComputedReads callerReads(caller, m_depth + 1);
        U64 result = 0;
        switch (ELF_RunComputed(*expression, callerReads, &result)) {
        case ComputedResult::Address:
        case ComputedResult::Value:
            *value = result;
            return true;
        case ComputedResult::Register:
            return callerReads.Register(U32(result), value);
        case ComputedResult::Unavailable:
            break;
        }
        return false;
    }

private:
    const CCallFrame& m_frame;
    int m_depth;
};

QString HexAddress(U64 value)
{
    const U32 addressSize = Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 0;
    return FormatHexValue(value, int(2 * addressSize), false, true, true);
}

} // namespace

// ------------------------------------------------------------------ helpers

U32 CCallFrame::TableRow(U32 stackKind)
{
    return stackKind == kVisibleStack ? 1 : 0;
}

const CCallFrame& EmptyCallFrame()
{
    static const CCallFrame empty;
    return empty;
}

I64 FrameValueOffset(const ELF_SYM_LOC& location)
{
    if (location.count != 1)
        return 0;
    const U32 kind = location.pieces[0].kind;
    return kind == ELF_LOC_ADDR_OFFSET || kind == ELF_LOC_REG_OFFSET || kind == ELF_LOC_REG_DEREF
        ? location.pieces[0].offset
        : 0;
}

bool ProgramHoldsAddress(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return address != U64_ALL_ONES && ELF_GetProgramBytes(address, address + 1) != nullptr;
}

bool ProgramCodeHoldsAddress(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (address == U64_ALL_ONES || !ELF_GetProgramBytes(address, address + 1))
        return false;
    const ElfFile* file = ELF_GetDebugProgramFile();
    if (!file || ELF_GetNumSections(file) == 0)
        return true;
    const int section = ELF_FindSectionByAddrIn(file, address, false, -1);
    return section >= 0 && (ELF_GetSectionFlags(file, U32(section)) & SHF_EXECINSTR) != 0;
}

CCallFrame::CCallFrame()
{
    registerCount = UnwindRegisterCount();
    (void)kMetaTypeId;
}

CoreRegTable* CCallFrame::TableRecord(bool allocate) const
{
    if (stackKind > kWorkStack || frameIndex >= Core::GetFrameRegCacheFrames())
        return nullptr;
    const U32 row = TableRow(stackKind);
    if (allocate && Core::AllocFrameRegs(row, frameIndex) != 0)
        return nullptr;
    CoreRegTable* tables = Core::GetFrameRegTables(row);
    return tables ? &tables[frameIndex] : nullptr;
}

const ELF_SYM_LOC* CCallFrame::Rules(U32* count) const
{
    const CoreRegTable* record = TableRecord(false);
    if (!record || !record->Locations) {
        *count = 0;
        return nullptr;
    }
    *count = record->RegCount;
    return static_cast<const ELF_SYM_LOC*>(record->Locations);
}

void CCallFrame::StoreRegister(U32 reg, U64 value, U8 state) const
{
    if (TableRecord(true))
        Core::SetFrameReg(TableRow(stackKind), frameIndex, reg, reinterpret_cast<const U8*>(&value), state);
}

// ------------------------------------------------------------- the function

void CCallFrame::LookupFunction()
{
    function = pcState != 0 ? 0 : enclosingFunction != 0 ? enclosingFunction : GetFunctionAtAddr(pc, false);
    inlined = function != 0 && GetSymbolTag(function) == DW_TAG_inlined_subroutine;
    const CAddrRange range = function != 0 ? GetSymAddrRange(function) : CAddrRange{};
    if (CoreRegTable* record = TableRecord(true)) {
        record->FuncStart = range.start;
        record->FuncEnd = range.End();
    }
}

void CCallFrame::LoadUnwindRules()
{
    CoreRegTable* record = TableRecord(true);
    if (!record || pcState != 0 || !record->Locations)
        return;
    auto* rules = static_cast<ELF_SYM_LOC*>(record->Locations);
    const U32 count = record->RegCount;
    std::fill(rules, rules + count, ELF_SYM_LOC{});

    CORE_UNWIND_RULES exchange{};
    exchange.RegCount = count;
    exchange.Rules = rules;
    // What the plug-in does not hand back stays as the frame has it.
    exchange.SP = U64_ALL_ONES;
    exchange.PC = U64_ALL_ONES;
    // A plug-in without an unwind operation leaves the frame to the
    // call-frame information, as one that declines does.
    const CorePluginUnwindFrameFn unwind = Core::GetPluginApi().UnwindFrame;
    const int result = unwind ? unwind(record, &exchange) : 1;
    if (result != 0) {
        if (MarkRegistersSameAsCaller(rules, count))
            return;
        std::fill(rules, rules + count, ELF_SYM_LOC{});
        GetFrameRegisterRules(pc, int(count), rules);
        ruleSource = 0;
        return;
    }
    ruleSource = 1;
    usageRestart = (exchange.UsageRestart & 0xFF) != 0;
    if (exchange.SP != U64_ALL_ONES) {
        sp = exchange.SP;
        spState = 0;
        StoreRegister(SpIndex(), sp, 0);
    }
    if (exchange.PC != U64_ALL_ONES) {
        pc = exchange.PC;
        pcState = 0;
        StoreRegister(PcIndex(), pc, 0);
    }
}

bool CCallFrame::MarkRegistersSameAsCaller(ELF_SYM_LOC* rules, U32 count)
{
    if (!inlined)
        return false;
    for (U32 i = 0; rules && i < count; ++i)
        rules[i] = OnePiece(RegisterPiece(kSameAsCaller));
    ruleSource = 0;
    return true;
}

// ----------------------------------------------------------- the frame base

void CCallFrame::EvaluateFrameBase()
{
    if (pcState != 0)
        return;
    const ELF_SYM_HANDLE physical = GetFunctionAtAddr(pc, true);
    if (physical == 0)
        return;
    ELF_SYM_LOC location = ResolveLocation(GetSymbolLocation(physical, pc));
    const U32 spSize = SpSize();
    if (location.count > 0 && ELF_IsLocsInMemory(location) && ELF_IsLocsResolved(location) && spSize != 0
        && location.pieces[0].address % spSize != 0) {
        WriteLogVerbose(QStringLiteral("function base pointer memory location not word-aligned. Function @ 0x%1 BP @ 0x%2")
                            .arg(GetSymbolAddress(physical, false), 0, 16)
                            .arg(location.pieces[0].address, 0, 16));
        location.pieces[0].address = AlignDown(location.pieces[0].address, spSize);
    }
    frameBaseLocation = location;
}

void CCallFrame::InitFrameBase(U64 stackPointer)
{
    EvaluateFrameBase();
    U64 value = 0;
    if (frameBaseLocation.count > 0 && ELF_IsLocsResolved(frameBaseLocation)
        && ReadFrameValue(frameBaseLocation, SpSize(), &value)) {
        frameBase = value;
        frameBaseState = 0;
        return;
    }
    if (function != 0)
        WriteLogVerbose(QStringLiteral("Invalid BP data location for function ")
                        + GetSymbolDisplayName(function, SYMBOL_NAME_PLAIN) + QStringLiteral(". Falling back to SP"));
    frameBase = stackPointer;
    frameBaseState = 0;
}

// ------------------------------------------------------------ locations

ELF_SYM_LOC_PIECE ResolveRegisterLocation(const CCallFrame& frame, const ELF_SYM_LOC_PIECE& in)
{
    ELF_SYM_LOC_PIECE out = in;
    auto toAddress = [&out](U64 base, U8 state) {
        if (state != 0)
            return;
        out.kind = ELF_LOC_ADDR;
        out.address = base + U64(out.offset);
        out.offset = 0;
    };
    auto toValue = [&out](U64 base, U8 state) {
        if (state != 0)
            return;
        out.kind = ELF_LOC_CONST;
        ELF_SetPieceValue(out, base + U64(out.offset));
        out.offset = 0;
    };
    switch (in.kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
        break;
    case ELF_LOC_FB_MEM:
        toAddress(frame.frameBase, frame.frameBaseState);
        break;
    case ELF_LOC_SP_MEM:
        toAddress(frame.sp, frame.spState);
        break;
    case ELF_LOC_CFA_MEM:
        toAddress(frame.cfa, frame.cfaState);
        break;
    case ELF_LOC_SP_OFFSET:
        toValue(frame.sp, frame.spState);
        break;
    case ELF_LOC_FB_OFFSET:
        toValue(frame.frameBase, frame.frameBaseState);
        break;
    case ELF_LOC_CFA_OFFSET:
        toValue(frame.cfa, frame.cfaState);
        break;
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET: {
        const CCallFrame callee = frame.GetCalleeFrame();
        // Without a callee (frame 0) the register is the live one.
        if (callee.pcState != 0 || callee.spState != 0 || callee.stackKind >= 2)
            break;
        const ELF_SYM_LOC_PIECE rule = CalleeRuleOf(callee, in.reg);
        if (rule.kind == ELF_LOC_REG || rule.kind == ELF_LOC_REG_OFFSET) {
            if (rule.reg == kSameAsCaller) {
                out = ResolveRegisterLocation(callee, in);
                break;
            }
            if (rule.reg == kUndefined)
                return ELF_SYM_LOC_PIECE{};
        }
        ELF_SYM_LOC_PIECE result = ResolveRegisterLocation(callee, rule);
        if (in.kind == ELF_LOC_REG_OFFSET) {
            switch (result.kind) {
            case ELF_LOC_CONST:
                ELF_SetPieceValue(result, ELF_PieceValue(result) + U64(in.offset));
                break;
            case ELF_LOC_ADDR:
                result.kind = ELF_LOC_ADDR_OFFSET;
                result.offset = in.offset;
                break;
            case ELF_LOC_ADDR_OFFSET:
            case ELF_LOC_REG_OFFSET:
            case ELF_LOC_REG_DEREF:
                result.offset += in.offset;
                break;
            case ELF_LOC_REG:
                result.kind = ELF_LOC_REG_OFFSET;
                result.offset = in.offset;
                break;
            default:
                break;
            }
        }
        // The location keeps the size it was asked with.
        result.size = in.size;
        out = result;
        break;
    }
    case ELF_LOC_REG_DEREF: {
        ELF_SYM_LOC_PIECE inner;
        inner.kind = in.innerKind;
        inner.address = in.innerAddress;
        inner.reg = U32(in.innerReg);
        inner.offset = in.innerOffset;
        const ELF_SYM_LOC_PIECE base = ResolveRegisterLocation(frame, inner);
        if (!ELF_IsLocResolved(base))
            break;
        U8 bytes[8] = {};
        const U32 size = std::min<U32>(Core::GetPointerSize(in.innerAddress), 8);
        const ELF_SYM_LOC baseLoc = OnePiece(base);
        LiveRegisterReads live;
        if (CDeviceDataManager::Instance()->ReadSymData(&baseLoc, size, bytes) != 0)
            break;
        out.kind = ELF_LOC_ADDR_OFFSET;
        out.address = Bytes8ToValue(bytes, size) + U64(base.offset);
        out.offset = in.offset;
        break;
    }
    case ELF_LOC_ENTRY_VALUE: {
        const CCallFrame& caller = CCallStack::Instance()->GetFrame(frame.frameIndex + 1, frame.stackKind);
        if (caller.pcState != 0 || caller.spState != 0 || caller.stackKind >= 2)
            break;
        ELF_SYM_LOC_PIECE inner;
        inner.kind = in.innerKind;
        inner.address = in.innerAddress;
        inner.reg = U32(in.innerReg);
        inner.offset = in.innerOffset;
        out = ResolveRegisterLocation(caller, inner);
        break;
    }
    case ELF_LOC_COMPUTED: {
        const ComputedExpression* expression = ELF_PieceComputed(in);
        if (!expression)
            break;
        FrameComputedReads reads(frame, 0);
        U64 result = 0;
        switch (ELF_RunComputed(*expression, reads, &result)) {
        case ComputedResult::Address:
            out = ELF_SYM_LOC_PIECE{};
            out.kind = ELF_LOC_ADDR;
            out.address = result;
            out.size = in.size;
            break;
        case ComputedResult::Value:
            out = ELF_SYM_LOC_PIECE{};
            out.kind = ELF_LOC_CONST;
            out.size = in.size;
            ELF_SetPieceValue(out, result);
            break;
        case ComputedResult::Register: {
            ELF_SYM_LOC_PIECE reg = RegisterPiece(U32(result));
            reg.size = in.size;
            out = ResolveRegisterLocation(frame, reg);
            break;
        }
        case ComputedResult::Unavailable:
            out = ELF_SYM_LOC_PIECE{};
            break;
        }
        break;
    }
    case ELF_LOC_STACK_VALUE: {
        ELF_SYM_LOC_PIECE inner;
        inner.kind = in.innerKind;
        inner.address = in.innerAddress;
        inner.reg = U32(in.innerReg);
        inner.offset = in.innerOffset;
        const ELF_SYM_LOC_PIECE value = ResolveRegisterLocation(frame, inner);
        if (value.kind == ELF_LOC_REG || value.kind == ELF_LOC_REG_OFFSET) {
            // A register's value plus the offset is the value itself.
            ELF_SYM_LOC_PIECE reg = value;
            reg.kind = ELF_LOC_REG;
            reg.offset = 0;
            const U32 size = std::min<U32>(Core::GetStaticInfo().RegSize, 8);
            reg.size = size;
            U8 bytes[8] = {};
            const ELF_SYM_LOC regLoc = OnePiece(reg);
            LiveRegisterReads live;
            if (CDeviceDataManager::Instance()->ReadSymData(&regLoc, size, bytes) != 0)
                break;
            const U64 v = Bytes8ToValue(bytes, size) + U64(value.kind == ELF_LOC_REG_OFFSET ? value.offset : 0);
            out = ELF_SYM_LOC_PIECE{};
            out.kind = ELF_LOC_CONST;
            out.size = in.size;
            ELF_SetPieceValue(out, v);
            break;
        }
        if (value.kind != ELF_LOC_NONE || in.innerKind == ELF_LOC_NONE) {
            // A constant carries its number in the value bytes.
            const U64 v = value.kind == ELF_LOC_CONST ? ELF_PieceValue(value) : value.address;
            out = ELF_SYM_LOC_PIECE{};
            out.kind = ELF_LOC_CONST;
            out.size = in.size;
            ELF_SetPieceValue(out, v);
        }
        break;
    }
    default:
        break;
    }
    if (out.kind == ELF_LOC_NONE && in.kind != ELF_LOC_NONE)
        WriteLogVerbose(QStringLiteral("Failed to evaluate register data location: ")
                        + GetSymbolLocationText(OnePiece(in)));
    return out;
}

ELF_SYM_LOC CCallFrame::ResolveLocation(const ELF_SYM_LOC& location) const
{
    ELF_SYM_LOC resolved = location;
    const U32 count = std::min<U32>(location.count, 2);
    for (U32 i = 0; i < count; ++i) {
        resolved.pieces[i] = ResolveRegisterLocation(*this, location.pieces[i]);
        // A computed value nothing records here (optimized out) is no
        // location at all, as where the location list has no entry.
        if (location.pieces[i].kind == ELF_LOC_COMPUTED && resolved.pieces[i].kind == ELF_LOC_NONE)
            return {};
    }
    return resolved;
}

ELF_SYM_LOC CCallFrame::ResolveVariableLocation(const ELF_SYM_LOC& location) const
{
    ELF_SYM_LOC resolved = ResolveLocation(location);
    if (frameIndex == 0 || !SharesInnermostRegisters())
        return resolved;
    // A caller frame's registers are read from its table, where the
    // return-address register holds the frame's return address: a value the
    // code keeps in that register is read now.
    for (U32 i = 0; i < std::min<U32>(resolved.count, 2); ++i) {
        ELF_SYM_LOC_PIECE& piece = resolved.pieces[i];
        if ((piece.kind != ELF_LOC_REG && piece.kind != ELF_LOC_REG_OFFSET) || !IsReturnRegister(piece.reg))
            continue;
        U64 value = 0;
        U8 state = 1;
        const bool read = ReadLocationRegister(piece.reg, &value, &state) == 0 && state == 0;
        const I64 offset = piece.kind == ELF_LOC_REG_OFFSET ? piece.offset : 0;
        const U64 size = piece.size;
        piece = ELF_SYM_LOC_PIECE{};
        if (!read)
            continue;
        piece.kind = ELF_LOC_CONST;
        piece.size = size;
        ELF_SetPieceValue(piece, value + U64(offset));
    }
    return resolved;
}

bool CCallFrame::SharesInnermostRegisters() const
{
    if (IsEmpty())
        return false;
    const CCallStack* stack = CCallStack::Instance();
    for (U32 i = 0; i < frameIndex; ++i) {
        if (!stack->GetFrame(i, stackKind).inlined)
            return false;
    }
    return true;
}

int CCallFrame::ReadLocationRegister(U32 reg, U64* value, U8* state) const
{
    if (!IsReturnRegister(reg))
        return ReadRegister(reg, value, state);
    ELF_SYM_LOC location = OnePiece(RegisterPiece(reg));
    if (!SharesInnermostRegisters()) {
        // A caller's return-address register holds what its call put there:
        // the address the physical frame inside it returns to, as that frame
        // saved it (with the instruction-set bit). An exception's entry
        // keeps its own rules (ReadRegister).
        CCallFrame callee = GetCalleeFrame();
        while (callee.inlined)
            callee = callee.GetCalleeFrame();
        U32 count = 0;
        const ELF_SYM_LOC* rules = callee.Rules(&count);
        if (callee.IsEmpty() || callee.ruleSource != 0 || !rules || PcIndex() >= count || rules[PcIndex()].count == 0)
            return ReadRegister(reg, value, state);
        location = callee.ResolveLocation(rules[PcIndex()]);
    }
    // Else the processor's own register, as frame 0 reads it.
    const U32 size = std::min<U32>(Core::GetStaticInfo().RegSize, 8);
    U64 result = 0;
    const bool read = size != 0 && location.count > 0 && location.pieces[0].kind != ELF_LOC_NONE
        && ReadFrameValue(location, size, &result);
    if (value)
        *value = read ? result : 0;
    if (state)
        *state = read ? 0 : 1;
    return read ? 0 : -1;
}

int CCallFrame::ReadRegister(U32 reg, U64* value, U8* state) const
{
    const U32 size = std::min<U32>(Core::GetStaticInfo().RegSize, 8);
    U64 result = 0;
    U8 resultState = 1;
    int rc = -1;
    auto finish = [&] {
        if (value)
            std::memcpy(value, &result, size);
        if (state)
            *state = resultState;
        return rc;
    };
    if (frameIndex == 0) {
        // A register of the visible frame 0 marked not available (after a
        // disconnect, say) is not read live.
        CCallFrame visible;
        visible.stackKind = kVisibleStack;
        visible.frameIndex = 0;
        const CoreRegTable* record = visible.TableRecord(false);
        if (record && record->States && reg < record->RegCount && record->States[reg] == 1)
            return finish();
    }
    const bool link = IsReturnRegister(reg);
    // Where an exception was taken the link register is not the return
    // address, which the processor stacked apart from it: the interrupted
    // frame's is the one the processor stacked (its callee's rules say
    // where), the exception entry's the EXC_RETURN value the handler was
    // entered with (the handler's return address).
    const CCallFrame callee = link && frameIndex != 0 ? GetCalleeFrame() : CCallFrame();
    if (link && ruleSource == 1 && !callee.IsEmpty()) {
        result = callee.returnAddress;
        resultState = callee.returnAddressState;
        rc = resultState == 0 ? 0 : -1;
        return finish();
    }
    if (reg == SpIndex() || reg == PcIndex() || (link && callee.ruleSource != 1)) {
        result = reg == SpIndex() ? sp : reg == PcIndex() ? pc : returnAddress;
        resultState = reg == SpIndex() ? spState : reg == PcIndex() ? pcState : returnAddressState;
        rc = 0;
        return finish();
    }
    const ELF_SYM_LOC location = ResolveLocation(OnePiece(RegisterPiece(reg)));
    if (location.count > 0 && ELF_IsLocsResolved(location) && size != 0 && ReadFrameValue(location, size, &result)) {
        rc = 0;
        resultState = 0;
    } else {
        result = 0;
    }
    return finish();
}

// --------------------------------------------------------------- callers

CCallFrame CCallFrame::GetCalleeFrame() const
{
    if (frameIndex == 0 || frameIndex == kNoIndex)
        return EmptyCallFrame();
    return CCallStack::Instance()->GetFrame(frameIndex - 1, stackKind);
}

CCallFrame CCallFrame::MakeCallerFrame()
{
    if (inlined)
        return MakeInlinedCallerFrame();
    if (cfaState != 0 || returnAddressState != 0)
        return CCallFrame();
    // The caller's PC: the start of the instruction that ends at the return
    // address. An exception's entry (rules of the core support plug-in)
    // returns to the instruction it interrupted, which has not run; no
    // instruction of the program ends at an address the program holds no
    // byte before (EXC_RETURN, say).
    const U64 ra = returnAddress;
    const U32 alignment = Alignment();
    const U32 maxLength = Core::GetMaxInstLength();
    U64 s = AlignDown(ra < maxLength ? 0 : ra - maxLength, alignment);
    U64 callerPc = ra;
    const bool afterInstruction = ruleSource != 1 && ra != 0 && ProgramHoldsAddress(ra - 1);
    while (afterInstruction && s <= ra) {
        const U32 size = Core::GetItemSize(s);
        if (size != 0 && s + size >= ra) {
            callerPc = s;
            break;
        }
        if (s + alignment < s)
            break;
        s += alignment;
    }
    CCallFrame caller;
    caller.stackKind = kWorkStack;
    caller.frameIndex = frameIndex + 1;
    caller.sp = cfa;
    caller.spState = 0;
    caller.pc = callerPc;
    caller.pcState = 0;
    // The caller's variables and scopes are those at the last byte of the
    // call (the return address - 1): the compiler ends a register's range
    // there when the call changes the register.
    const U64 resumeAt = AlignDown(ra, alignment);
    if (callerPc != ra && resumeAt > callerPc)
        caller.inlineChainPc = resumeAt - 1;
    caller.StoreRegister(SpIndex(), caller.sp, 0);
    caller.StoreRegister(PcIndex(), caller.pc, 0);
    caller.LookupFunction();
    return caller;
}

CCallFrame CCallFrame::MakeInlinedCallerFrame()
{
    LookupFunction();
    U64 end = GetSymAddrRange(function).End();
    cfa = sp;
    cfaState = 0;
    frameSize = 0;

    // The caller is the scope that holds the expansion (an enclosing
    // expansion or the function itself), whatever code lies near it.
    ELF_SYM_HANDLE holder = 0;
    for (const ELF_SYM_HANDLE scope : GetScopeChain(function)) {
        const U32 tag = GetSymbolTag(scope);
        if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram) {
            holder = scope;
            break;
        }
    }

    // The caller runs on this frame's registers, at its PC: it shows the
    // line of the expansion's call site (GetSourceLocation), and its
    // registers and call-frame rules are those of the code that runs.
    const U64 runningPc = RunningPc();

    // The return address: after this inlined range and any inlined ranges
    // that directly follow it.
    for (int i = 0; i < kMaxInlineHops; ++i) {
        const ELF_SYM_HANDLE next = GetFunctionAtAddr(end, false);
        if (next == 0 || GetSymbolTag(next) != DW_TAG_inlined_subroutine)
            break;
        end = GetSymAddrRange(next).End();
    }
    if (ruleSource == 1)
        end += Core::GetItemSize(end);
    returnAddress = end;
    returnAddressState = 0;
    const I64 returnRegister = ELF_GetReturnAddrRegister();
    if (returnRegister >= 0)
        StoreRegister(U32(returnRegister), end, 0);

    CCallFrame caller;
    caller.stackKind = kWorkStack;
    caller.frameIndex = frameIndex + 1;
    caller.enclosingFunction = holder;
    caller.inlineChainPc = runningPc;
    caller.frameBase = frameBase;
    caller.frameBaseState = frameBaseState;
    caller.pc = pc;
    caller.pcState = 0;
    caller.sp = sp;
    caller.spState = 0;
    caller.StoreRegister(PcIndex(), caller.pc, 0);
    caller.StoreRegister(SpIndex(), caller.sp, 0);
    return caller;
}

// ----------------------------------------------------------------- texts

CSrcLoc CCallFrame::GetSourceLocation() const
{
    CSrcLoc location;
    const CCallFrame callee = GetCalleeFrame();
    if (callee.function != 0 && callee.inlined)
        location = GetCallSiteLoc(callee.function);
    if ((location.fileId == 0 || location.fileId == ~U32(0) || location.line == 0) && pcState == 0)
        location = GetSourceLocAtAddr(pc);
    return location;
}

QString CCallFrame::GetFunctionName() const
{
    if (ruleSource == 1) {
        const CorePluginGetFrameTextFn text = Core::GetPluginApi().GetFrameText;
        const CoreRegTable* record = TableRecord(false);
        if (!text || !record)
            return {};
        char buffer[64] = {};
        if (text(record, buffer, sizeof buffer, record) != 0)
            return {};
        buffer[sizeof buffer - 1] = 0;
        return QString::fromLatin1(buffer);
    }
    if (function != 0)
        return GetSymbolDisplayName(function, SYMBOL_NAME_PLAIN);
    // Code that only a label heads is named by it, as the profile names it.
    if (pcState == 0) {
        if (const ELF_SYM_HANDLE label = GetCodeLabelAt(pc))
            return GetSymbolDisplayName(label, SYMBOL_NAME_PLAIN);
    }
    return QStringLiteral("@ ") + HexAddress(pc);
}

QString CCallFrame::GetSourceText() const
{
    if (pcState == 0) {
        // The caller of an inline expansion is at the expansion's call site.
        const CSrcLoc location = GetSourceLocation();
        if (location.IsValid()) {
            QString text = QFileInfo(GetSourceFilePath(location.fileId)).fileName() + QLatin1Char(':')
                + QString::number(location.line);
            if (location.column != 0)
                text += QLatin1Char(':') + QString::number(location.column);
            return text;
        }
    }
    return GetFunctionSourceFile(function);
}

QString CCallFrame::GetReturnAddressText() const
{
    QString prefix;
    if (inlined) {
        prefix = QStringLiteral("<inline>");
    } else {
        U32 count = 0;
        const ELF_SYM_LOC* rules = Rules(&count);
        const U32 pcIndex = PcIndex();
        const ELF_SYM_LOC rule = rules && pcIndex < count ? rules[pcIndex] : ELF_SYM_LOC{};
        const QString na = QStringLiteral("N/A");
        prefix = rule.count > 0 ? GetSymbolLocationText(ResolveLocation(rule)) : na;
        if (prefix == na)
            prefix = rule.count > 0 ? GetSymbolLocationText(rule) : na;
        if (prefix == na)
            return QStringLiteral("<no symbols>");
    }
    return prefix + QStringLiteral(": ") + HexAddress(returnAddress);
}
