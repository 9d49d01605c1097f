/*
 * Tells, for a code address, where the caller's registers and the canonical frame address (CFA)
 * are found, from the DWARF call frame information of an ELF file. ELF_LoadFrameInfo comes first:
 * it sets the counts, the return-address register and the CFA scale, and empties the CFA cache.
 * The rule queries then find the FDE that covers the address, fetch its rules and turn them into
 * location pieces through ELF_MakeRegisterRuleLoc. Lookups by address and by index both go through
 * frameTable, which gives nothing while the file's tables are pending.
 */
#include "debuginfo/CallFrameInfo.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfFrameInterp.h"
#include "debuginfo/DwarfFrameTable.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace {
// The rule row, grown to the largest row asked for and reused.
thread_local std::vector<DwarfRegisterRule> g_ruleBuffer;

DwarfFrameTable* frameTable(ElfFile* file)
{
    if (!file || !file->dwarf || file->frameTablesPending)
        return nullptr;
    auto* table = static_cast<DwarfFrameTable*>(file->dwarf->frameTable);
    // An empty table is reported as null too, so a non-null result has at least one FDE.
    return table && table->fdeCount ? table : nullptr;
}

// The FDE that covers pc, null when none.
DwarfFdeRecord* findFde(ElfFile* file, U64 pc)
{
    DwarfFrameTable* table = frameTable(file);
    if (!table)
        return nullptr;
    DwarfFdeRecord* fde = nullptr;
    if (dwarf_get_fde_at_pc(table->fdes, pc, &fde, nullptr, nullptr) != 0)
        return nullptr;
    return fde;
}

ELF_SYM_LOC onePiece(U32 kind, U32 reg, I64 offset)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].reg = reg;
    loc.pieces[0].offset = offset;
    return loc;
}
} // namespace

int ELF_LoadFrameInfo(ElfFile* file)
{
    if (!file || !file->dwarf)
        return -1;
    // ELF_ComputeRegisterRules multiplies the CFA offset by this scale: an offset of 2 becomes 8
    // in a file with this section and stays 2 in others.
    file->cfaOffsetScale = ELF_FindSection(file, ".note.iar") >= 0 ? 4 : 1;
    // -1 marks the cache as empty, so a rule kept from before this load cannot answer for the new
    // tables.
    file->cachedRulePc = -1;
    DwarfCieRecord** cies = nullptr;
    DwarfFdeRecord** fdes = nullptr;
    U64 cieCount = 0;
    U64 fdeCount = 0;
    if (dwarf_get_fde_list(file->dwarf, &cies, &cieCount, &fdes, &fdeCount) != 0)
        return -1;
    // The first CIE speaks for the whole file. Without a CIE the field is not set here, which is
    // why ELF_GetReturnAddrRegister checks the count before reading it.
    if (cieCount > 0)
        file->returnAddressRegister = static_cast<U32>(cies[0]->returnAddressRegister);
    file->cieCount = static_cast<U32>(cieCount);
    file->fdeCount = static_cast<U32>(fdeCount);
    return 0;
}

ELF_SYM_LOC ELF_MakeRegisterRuleLoc(const ElfFile* file, U8 valueType, U8 offsetRelevant, U32 column, I64 offset,
                                    U32 reg)
{
    switch (valueType) {
    case DW_EXPR_OFFSET:
        if (offsetRelevant) {
            // For the stack pointer the rule is the CFA itself, a register plus an offset. For
            // another column the offset names the memory slot, relative to the CFA, where the
            // register was saved: -4 means the word at CFA - 4.
            if (column == ELF_GetCoreInfo(file).spRegisterIndex)
                return onePiece(ELF_LOC_REG_OFFSET, reg, offset);
            return onePiece(ELF_LOC_CFA_MEM, reg, offset);
        }
        return onePiece(ELF_LOC_REG, reg, 0);
    case DW_EXPR_VAL_OFFSET:
        // The value is the CFA plus the offset, not what memory holds there, so no register is
        // named.
        return onePiece(ELF_LOC_CFA_OFFSET, 0, offset);
    case DW_EXPR_EXPRESSION:
        ELF_ReportWarning(ELF_ERR_EXPR_EXPRESSION);
        return {};
    case DW_EXPR_VAL_EXPRESSION:
        ELF_ReportWarning(ELF_ERR_EXPR_VAL_EXPRESSION);
        return {};
    default:
        ELF_ReportWarning(ELF_ERR_CFI_VALUE_TYPE);
        return {};
    }
}

U32 ELF_ComputeRegisterRules(ElfFile* file, U64 pc, U32 count, ELF_SYM_LOC* locs)
{
    // The early returns give 0 before locs is touched. On success the first n entries are filled
    // and n is returned.
    if (ELF_FindSlot(file) < 0 || count == 0 || !locs || pc == ~U64(0))
        return 0;
    DwarfFrameTable* table = frameTable(file);
    if (!table)
        return 0;
    DwarfFdeRecord* fde = nullptr;
    if (dwarf_get_fde_at_pc(table->fdes, pc, &fde, nullptr, nullptr) != 0)
        return 0;
    if (!fde) {
        dwarf::report_error(file->dwarf, nullptr, DWE_ARGUMENT, "dwarf_get_fde_info_for_all_regs3", 439);
        return 0;
    }
    // With 13 columns asked for and return-address column 14, n is 13 but 15 rows are fetched,
    // provided 14 is below the limit.
    const U32 n = count < ELF_MaxRegisterRules ? count : ELF_MaxRegisterRules;
    const U32 ra = file->returnAddressRegister;
    const ElfCoreInfo core = ELF_GetCoreInfo(file);
    // The return-address column is read for the program counter even when it
    // lies beyond the columns asked for.
    const U32 rows = std::max<U32>(n, ra < ELF_MaxRegisterRules ? ra + 1 : n);
    try {
        if (g_ruleBuffer.size() < rows)
            g_ruleBuffer.resize(rows);
    } catch (const std::bad_alloc&) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return 0;
    }
    // The distance from the start is compared rather than start plus range, a sum that could wrap.
    // A start of 0x1000 with range 0x20 covers 0x1000 to 0x101F.
    if (pc < fde->initialLocation || pc - fde->initialLocation >= fde->addressRange) {
        dwarf::report_error(file->dwarf, nullptr, DWE_ARGUMENT, "dwarf_get_fde_info_for_all_regs3", 446);
        return 0;
    }
    DwarfRegisterTable* internal = nullptr;
    if (dwarf::frame_get_internal_table(fde, pc, &internal, nullptr) != 0)
        return 0;
    DwarfRegisterTable row;
    row.ruleCount = static_cast<U16>(std::min<U32>(rows, 0xFFFF));
    // row borrows the thread's buffer, so the copy below writes straight into it. The next call on
    // this thread overwrites the rules, so they must reach locs before the return.
    row.rules = g_ruleBuffer.data();
    DwarfRegisterTable* rowPointer = &row;
    if (dwarf::frame_regtable_copy(file->dwarf, &rowPointer, internal) != 0)
        return 0;
    // Columns past the 16-bit rule count stay undefined.
    for (U32 j = row.ruleCount; j < rows; ++j) {
        g_ruleBuffer[j] = DwarfRegisterRule{};
        g_ruleBuffer[j].reg = ELF_REG_UNDEFINED;
    }

    for (U32 j = 0; j < n; ++j) {
        DwarfRegisterRule rule;
        U32 column = j;
        // The caller's program counter is the return address, so both rule and column number come
        // from ra. With pc index 15 and ra 14, an unchanged column 14 makes locs[15] "register
        // 14".
        if (j == core.pcRegisterIndex) {
            rule = ra < rows ? g_ruleBuffer[ra] : DwarfRegisterRule{0, 0, ELF_REG_UNDEFINED, 0, nullptr};
            column = ra;
        } else if (j == core.spRegisterIndex) {
            // The caller's stack pointer is taken to be the CFA, so the CFA rule replaces that of
            // the column.
            rule = row.cfa;
            rule.offsetOrBlockLength = WrappingMul(rule.offsetOrBlockLength, file->cfaOffsetScale);
        } else {
            rule = g_ruleBuffer[j];
        }
        // This marker sits in the register field, so it must be tested first;
        // ELF_MakeRegisterRuleLoc would take it for a register number.
        if (rule.reg == ELF_REG_SAME_VALUE)
            locs[j] = onePiece(ELF_LOC_REG, column, 0);
        else
            locs[j] = ELF_MakeRegisterRuleLoc(file, rule.valueType, rule.offsetRelevant, column,
                                              rule.offsetOrBlockLength, rule.reg);
        // The caller's return-address register is lost: its value became
        // the caller's program counter.
        if (j == ra && j != core.pcRegisterIndex)
            locs[j] = onePiece(ELF_LOC_REG, ELF_REG_UNDEFINED, 0);
    }
    return n;
}

U32 ELF_GetFrameRegisterRules(U64 pc, U32 count, ELF_SYM_LOC* locs)
{
    // Relocation of the program (moved load addresses) is applied by the
    // relocation records when they exist; without them the file's addresses
    // are the target's.
    return ELF_ComputeRegisterRules(ELF_GetCurrentFile(), pc, count, locs);
}

ELF_SYM_LOC ELF_GetCfaRule(ElfFile* file, U64 pc)
{
    if (ELF_FindSlot(file) < 0)
        return {};
    // As -1 means an empty cache, the address of all ones is looked up anew each time.
    if (!file->frameTablesPending && file->cachedRulePc != -1 && static_cast<U64>(file->cachedRulePc) == pc)
        return file->cachedCfaRule;
    DwarfFdeRecord* fde = findFde(file, pc);
    if (!fde) {
        dwarf::report_error(file->dwarf, nullptr, DWE_ARGUMENT, "dwarf_get_fde_info_for_cfa_reg3", 403);
        return {};
    }
    U8 offsetRelevant = 0;
    U8 valueType = 0;
    U16 reg = 0;
    I64 offset = 0;
    if (pc < fde->initialLocation || pc - fde->initialLocation >= fde->addressRange) {
        dwarf::report_error(file->dwarf, nullptr, DWE_ARGUMENT, "dwarf_get_fde_info_for_cfa_reg3", 408);
        return {};
    }
    if (dwarf_get_fde_info_for_cfa_reg3(fde, pc, &offsetRelevant, &valueType, &reg, &offset, nullptr) != 0)
        return {};
    const U32 sp = ELF_GetCoreInfo(file).spRegisterIndex;
    const ELF_SYM_LOC loc = reg == ELF_REG_SAME_VALUE
        ? onePiece(ELF_LOC_REG, sp, 0)
        : ELF_MakeRegisterRuleLoc(file, valueType, offsetRelevant, sp, offset, reg);
    // Failed lookups return before this point, so they are searched and reported again on the next
    // call. An empty location for an unsupported rule is kept, and its warning is not repeated
    // while it stays cached.
    file->cachedCfaRule = loc;
    file->cachedRulePc = static_cast<I64>(pc);
    return loc;
}

// Scans the FDE's instructions without running them and returns the largest magnitude among the
// CFA offsets they define, 0 when they define none and -1 without an FDE. pc only selects the FDE:
// the result covers its whole range. The CIE's initial instructions are not scanned.
I64 ELF_GetMaxCfaOffset(ElfFile* file, U64 pc)
{
    DwarfFdeRecord* fde = findFde(file, pc);
    if (!fde)
        return -1;
    const I64 dataAlignment = fde->cie ? fde->cie->dataAlignment : 1;
    const DataReader r(fde->instructions, fde->instructionsLength, file->dwarf->littleEndian);
    DataCursor c;
    // LEB128 values as the frame walk has always read them: 32 bits.
    auto leb = [&](bool isSigned) -> I64 {
        U32 value = 0;
        unsigned shift = 0;
        unsigned count = 0;
        U8 byte = 0;
        do {
            byte = r.u8(c);
            if (!c)
                return 0;
            // Bits that do not fit are dropped, but the loop still consumes the remaining bytes,
            // so the cursor ends on the next instruction. The bytes 0x90 0x01 give 0x10 + (1 << 7)
            // = 144.
            if (count < 9 && shift < 32)
                value |= static_cast<U32>(byte & 0x7F) << shift;
            shift += 7;
            ++count;
        } while (byte & 0x80);
        // Bit 6 of the last byte is the sign: the single byte 0x7F becomes 0xFFFFFFFF, that is -1.
        // The shift test keeps the shift below the width of the value.
        if (isSigned && shift < 32 && (byte & 0x40))
            value |= ~U32(0) << shift;
        return isSigned ? static_cast<I64>(static_cast<I32>(value)) : static_cast<I64>(value);
    };
    I64 largest = 0;
    auto seen = [&](I64 v) {
        // The smallest I64 has no positive counterpart, so its magnitude is clamped to the largest
        // one.
        const I64 magnitude = v >= 0 ? v : v == std::numeric_limits<I64>::min() ? std::numeric_limits<I64>::max() : -v;
        if (magnitude > largest)
            largest = magnitude;
    };
    while (c && c.offset() < r.size()) {
        const U8 op = r.u8(c);
        // These opcodes use the top two bits and carry an operand in the low six. Of them only
        // DW_CFA_offset has a LEB128 after it: 0x8E is an offset rule for column 14 with one
        // number following.
        if (op >= DW_CFA_advance_loc) {
            if ((op & DW_CFA_high_mask) == DW_CFA_offset)
                leb(false);
            continue;
        }
        // Operands must be consumed even where their values do not matter, or their bytes would be
        // read as opcodes.
        switch (op) {
        case DW_CFA_set_loc: r.skip(c, 4); break;
        case DW_CFA_advance_loc1: r.skip(c, 1); break;
        case DW_CFA_advance_loc2: r.skip(c, 2); break;
        case DW_CFA_advance_loc4: r.skip(c, 4); break;
        // The signed operands of the _sf forms are read as unsigned here, since only their length
        // counts and it is the same either way.
        case DW_CFA_offset_extended: case DW_CFA_register: case DW_CFA_val_offset:
        case DW_CFA_offset_extended_sf: case DW_CFA_val_offset_sf:
            leb(false);
            leb(false);
            break;
        case DW_CFA_def_cfa:
            leb(false);
            seen(leb(false));
            break;
        case DW_CFA_def_cfa_offset: seen(leb(false)); break;
        // The _sf forms hold a factored offset: -4 with a data alignment of -4 gives 16. The plain
        // forms hold bytes and are used as they are.
        case DW_CFA_def_cfa_sf:
            leb(false);
            seen(WrappingMul(leb(true), dataAlignment));
            break;
        case DW_CFA_def_cfa_offset_sf: seen(WrappingMul(leb(true), dataAlignment)); break;
        // The block is skipped unevaluated, so a CFA given by an expression adds nothing to the
        // maximum.
        case DW_CFA_def_cfa_expression: r.skip(c, static_cast<U64>(leb(false))); break;
        case DW_CFA_expression: case DW_CFA_val_expression:
            leb(false);
            r.skip(c, static_cast<U64>(leb(false)));
            break;
        case DW_CFA_restore_extended: case DW_CFA_undefined: case DW_CFA_same_value:
        case DW_CFA_def_cfa_register:
            leb(false);
            break;
        // Opcodes not listed above are taken to have no operands.
        default: break;
        }
    }
    return largest;
}

I64 ELF_GetReturnAddrRegister()
{
    ElfFile* file = ELF_GetCurrentFile();
    if (!ELF_IsFileReady(file) || file->cieCount == 0)
        return -1;
    return file->returnAddressRegister;
}

namespace {
// n is an index into the current file's table. A file that is not ready and an index past the end
// both give null, which the two address functions turn into -1.
DwarfFdeRecord* fdeAt(U32 n)
{
    ElfFile* file = ELF_GetCurrentFile();
    if (!ELF_IsFileReady(file))
        return nullptr;
    DwarfFrameTable* table = frameTable(file);
    return table && n < table->fdeCount ? table->fdes[n] : nullptr;
}
} // namespace

I64 ELF_GetFdeStartAddr(U32 n)
{
    const DwarfFdeRecord* fde = fdeAt(n);
    return fde ? static_cast<I64>(fde->initialLocation) : -1;
}

I64 ELF_GetFdeEndAddr(U32 n)
{
    const DwarfFdeRecord* fde = fdeAt(n);
    // The end is exclusive: start 0x1000 with range 0x20 gives 0x1020, the first address past the
    // FDE.
    return fde ? static_cast<I64>(fde->initialLocation + fde->addressRange) : -1;
}
