/*
 * Runs call frame instructions to find, for a code address, how the CFA and each register are
 * recovered. A lookup resets the context's single internal table, runs the CIE's initial
 * instructions over it, then runs the FDE's instructions until the location passes the wanted pc.
 * The public lookups check that the FDE covers the pc and copy their answer out of that table. The
 * next lookup in the same context overwrites it, so frame_interal_table_init must come first and
 * results must not be kept by pointer.
 */
#include "debuginfo/DwarfFrameInterp.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfFrameTable.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {
// A table's rules as a value, for the initial rules and the remembered state.
struct TableCopy {
    DwarfRegisterRule cfa;
    std::vector<DwarfRegisterRule> rules;

    void take(const DwarfRegisterTable& t)
    {
        cfa = t.cfa;
        rules.assign(t.rules, t.rules + t.ruleCount);
    }
    void give(DwarfRegisterTable& t) const
    {
        // The smaller of the two counts bounds the copy, so neither array is overrun. Expression
        // rules carry their block pointer along; the block's bytes are not duplicated.
        t.cfa = cfa;
        std::copy_n(rules.begin(), std::min<size_t>(rules.size(), t.ruleCount), t.rules);
    }
};
} // namespace

// Creates the context's work table once; later calls find it and return 0. It lives in the
// context's arena, so it must not be passed to frame_regtable_free, which uses delete.
int dwarf::frame_interal_table_init(DwarfContext* context)
{
    if (!context)
        return DWE_ARGUMENT;
    if (context->internalRegisterTable)
        return 0;
    // A zero setting in the context means "not configured" and selects the built-in number. The
    // same convention holds for the other frame settings read below.
    const U16 count = context->frameRuleTableSize ? context->frameRuleTableSize : 515;
    void* p = dwarf::calloc_mem(context->arena, sizeof(DwarfRegisterTable));
    void* rules = dwarf::calloc_mem(context->arena, static_cast<U32>(count * sizeof(DwarfRegisterRule)));
    if (!p || !rules) {
        dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_frame_interal_table_init", 1);
        return DWE_MEMORY;
    }
    auto* table = new (p) DwarfRegisterTable;
    table->ruleCount = count;
    table->rules = new (rules) DwarfRegisterRule[count];
    context->internalRegisterTable = table;
    return 0;
}

// Fills the table at *destination, or allocates one of the source's size when that pointer is
// null; an allocated table is released with frame_regtable_free. An existing destination keeps its
// own rule count: surplus source rules are dropped and surplus columns become undefined. With 3
// source rules and room for 5, columns 3 and 4 get the undefined value.
int dwarf::frame_regtable_copy(DwarfContext* context, DwarfRegisterTable** destination,
                               const DwarfRegisterTable* source)
{
    if (!destination || !source) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_frame_regtable_copy", 1);
        return DWE_ARGUMENT;
    }
    if (!*destination) {
        auto* table = new (std::nothrow) DwarfRegisterTable;
        DwarfRegisterRule* rules = table ? new (std::nothrow) DwarfRegisterRule[source->ruleCount] : nullptr;
        // A table without rules is valid, so a null array counts as out of memory only when rules
        // were wanted. *destination is set only after both allocations succeed.
        if (!table || (!rules && source->ruleCount)) {
            delete table;
            dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_frame_regtable_copy", 2);
            return DWE_MEMORY;
        }
        table->ruleCount = source->ruleCount;
        table->rules = rules;
        *destination = table;
    }
    DwarfRegisterTable* d = *destination;
    d->cfa = source->cfa;
    const U16 undefined = context && context->frameUndefinedValue ? context->frameUndefinedValue : 1034;
    for (U16 i = 0; i < d->ruleCount; ++i) {
        if (i < source->ruleCount) {
            d->rules[i] = source->rules[i];
        } else {
            d->rules[i] = DwarfRegisterRule{};
            d->rules[i].reg = undefined;
        }
    }
    return 0;
}

void dwarf::frame_regtable_free(DwarfRegisterTable* table)
{
    if (!table)
        return;
    delete[] table->rules;
    delete table;
}

// Applies one instruction sequence to the table in place, starting from the rules already there.
// It stops at the end of the instructions, at an error, or once an advance moves the location
// beyond pc. On an error the table keeps the changes made so far, so its contents are usable only
// when 0 is returned.
int dwarf::frame_run_inst(DwarfContext* context, DwarfRegisterTable* table, const U8* instructions, U64 length,
                          U64 codeAlignment, I64 dataAlignment, U64 initialLocation, U64 pc, U64* rowLocation)
{
    static const char* const fn = "_dwarf_frame_run_inst";
    if (!context || !table || !table->rules || (!instructions && length)) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    const U16 cfaColumn = context->frameCfaColumn ? context->frameCfaColumn : 1436;
    const U16 sameValue = context->frameSameValue ? context->frameSameValue : 1035;
    const U16 undefined = context->frameUndefinedValue ? context->frameUndefinedValue : 1034;

    // The restore instructions go back to the rules as they stood on entry. For an FDE run these
    // are the rules left by the CIE's instructions, which is why the snapshot is taken before the
    // first opcode.
    TableCopy initial;
    initial.take(*table);
    TableCopy remembered;
    bool haveRemembered = false;

    const DataReader r(instructions, length, context->littleEndian);
    DataCursor c;
    U64 location = initialLocation;
    // The start of the row in effect, which trails location: an advance moves location alone, and
    // a rule change pulls row up to it. From 0x1000 with code alignment 1, "advance 4, CFA offset
    // 16, advance 8" and pc 0x1005 give row 0x1004, because the second advance reaches 0x100C and
    // ends the run.
    U64 row = location;

    // Guards each index into the rules array, since column numbers come straight from the data.
    // CFA registers skip this check: they are stored as values and never used as an index.
    auto checkReg = [&](U64 reg) {
        if (reg >= table->ruleCount) {
            dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 2);
            return false;
        }
        return true;
    };
    auto setOffset = [&](U64 reg, I64 offset, U8 type) {
        DwarfRegisterRule& rule = table->rules[reg];
        rule.offsetRelevant = 1;
        rule.valueType = type;
        // The offset is relative to the CFA, so the rule names the CFA column as its base instead
        // of a machine register.
        rule.reg = cfaColumn;
        rule.offsetOrBlockLength = offset;
        row = location;
    };

    int result = 0;
    while (c.offset() < r.size()) {
        const U8 op = r.u8(c);
        // The top two bits select the three compact opcodes, whose operand sits in the low six
        // bits. When they are zero the whole byte is the opcode, handled by the switch.
        const U8 high = op & DW_CFA_high_mask;
        const U8 low = op & DW_CFA_low_mask;
        bool moved = false;
        if (high == DW_CFA_advance_loc) {
            location += low * codeAlignment;
            moved = true;
        } else if (high == DW_CFA_offset) {
            const U64 offset = r.uleb128(c);
            if (!c)
                break;
            if (!checkReg(low)) {
                result = DWE_ARGUMENT;
                break;
            }
            // Offsets are stored factored. Byte 0x86 followed by 2, with data alignment -8, puts
            // column 6 at CFA - 16. The multiplication wraps, so extreme operands cannot cause
            // signed overflow.
            setOffset(low, WrappingMul(static_cast<I64>(offset), dataAlignment), DW_EXPR_OFFSET);
        } else if (high == DW_CFA_restore) {
            if (!checkReg(low)) {
                result = DWE_ARGUMENT;
                break;
            }
            table->rules[low] = initial.rules[low];
            row = location;
        } else {
            switch (op) {
            case DW_CFA_nop:
                break;
            case DW_CFA_set_loc:
                // An absolute address, so it replaces the location and is not scaled by the code
                // alignment.
                location = r.unsignedValue(c, context->pointerSize);
                moved = true;
                break;
            case DW_CFA_advance_loc1:
            case DW_CFA_advance_loc2:
            case DW_CFA_advance_loc4: {
                const unsigned width = op == DW_CFA_advance_loc1 ? 1 : op == DW_CFA_advance_loc2 ? 2 : 4;
                // The delta counts units of the code alignment: an operand of 3 with alignment 4
                // moves the location by 12.
                location += r.unsignedValue(c, width) * codeAlignment;
                moved = true;
                break;
            }
            case DW_CFA_offset_extended:
            case DW_CFA_offset_extended_sf:
            case DW_CFA_val_offset:
            case DW_CFA_val_offset_sf: {
                const U64 reg = r.uleb128(c);
                const bool isSigned = op == DW_CFA_offset_extended_sf || op == DW_CFA_val_offset_sf;
                const I64 offset = isSigned ? r.sleb128(c) : static_cast<I64>(r.uleb128(c));
                // Inside the switch this break leaves only the switch. The cursor check behind it
                // then reports the cut-off operand and ends the run, before any rule is changed
                // from a failed read.
                if (!c)
                    break;
                if (!checkReg(reg)) {
                    result = DWE_ARGUMENT;
                    break;
                }
                // The val forms say that the register's value is CFA + offset itself; the others
                // say that it is saved in memory at that address.
                const bool value = op == DW_CFA_val_offset || op == DW_CFA_val_offset_sf;
                setOffset(reg, WrappingMul(offset, dataAlignment), value ? DW_EXPR_VAL_OFFSET : DW_EXPR_OFFSET);
                break;
            }
            case DW_CFA_restore_extended: {
                const U64 reg = r.uleb128(c);
                if (!c)
                    break;
                if (!checkReg(reg)) {
                    result = DWE_ARGUMENT;
                    break;
                }
                table->rules[reg] = initial.rules[reg];
                row = location;
                break;
            }
            case DW_CFA_undefined:
            case DW_CFA_same_value: {
                const U64 reg = r.uleb128(c);
                if (!c)
                    break;
                if (!checkReg(reg)) {
                    result = DWE_ARGUMENT;
                    break;
                }
                table->rules[reg].offsetRelevant = 0;
                table->rules[reg].reg = op == DW_CFA_undefined ? undefined : sameValue;
                if (op == DW_CFA_undefined)
                    row = location;
                break;
            }
            // The register's old value is held in another register, so no offset applies and reg
            // names that other register.
            case DW_CFA_register: {
                const U64 reg = r.uleb128(c);
                const U64 reg2 = r.uleb128(c);
                if (!c)
                    break;
                if (!checkReg(reg)) {
                    result = DWE_ARGUMENT;
                    break;
                }
                table->rules[reg].offsetRelevant = 0;
                table->rules[reg].reg = static_cast<U16>(reg2);
                row = location;
                break;
            }
            case DW_CFA_remember_state:
                // The copy includes the CFA rule, so a later restore brings back both the CFA and
                // the registers.
                remembered.take(*table);
                haveRemembered = true;
                break;
            case DW_CFA_restore_state:
                if (haveRemembered) {
                    remembered.give(*table);
                    row = location;
                } else {
                    // A restore with nothing remembered is reported but does not end the run; the
                    // rules stay as they are.
                    dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 3);
                }
                break;
            case DW_CFA_def_cfa:
            case DW_CFA_def_cfa_sf: {
                const U64 reg = r.uleb128(c);
                // The plain form holds a byte offset, while the signed form is factored: 16 in the
                // first and -2 with data alignment -8 in the second both give 16.
                const I64 offset =
                    op == DW_CFA_def_cfa ? static_cast<I64>(r.uleb128(c)) : WrappingMul(r.sleb128(c), dataAlignment);
                if (!c)
                    break;
                table->cfa.offsetRelevant = 1;
                table->cfa.valueType = DW_EXPR_OFFSET;
                table->cfa.reg = static_cast<U16>(reg);
                table->cfa.offsetOrBlockLength = offset;
                row = location;
                break;
            }
            case DW_CFA_def_cfa_register: {
                const U64 reg = r.uleb128(c);
                if (!c)
                    break;
                // Only the base register changes; the offset set earlier stays in force, as after
                // a prologue copies the stack pointer to the frame pointer.
                table->cfa.reg = static_cast<U16>(reg);
                row = location;
                break;
            }
            case DW_CFA_def_cfa_offset:
            case DW_CFA_def_cfa_offset_sf: {
                const I64 offset =
                    op == DW_CFA_def_cfa_offset ? static_cast<I64>(r.uleb128(c)) : WrappingMul(r.sleb128(c), dataAlignment);
                if (!c)
                    break;
                table->cfa.offsetRelevant = 1;
                table->cfa.valueType = DW_EXPR_OFFSET;
                table->cfa.offsetOrBlockLength = offset;
                row = location;
                break;
            }
            case DW_CFA_def_cfa_expression: {
                const U64 blockLength = r.uleb128(c);
                const U8* block = r.bytes(c, blockLength);
                if (!c)
                    break;
                // For an expression the shared field holds the block's length, not an offset.
                // offsetRelevant and valueType tell readers which meaning applies, so they must be
                // set together with it.
                table->cfa.offsetRelevant = 0;
                table->cfa.valueType = DW_EXPR_EXPRESSION;
                table->cfa.offsetOrBlockLength = static_cast<I64>(blockLength);
                table->cfa.block = block;
                row = location;
                break;
            }
            case DW_CFA_expression:
            case DW_CFA_val_expression: {
                const U64 reg = r.uleb128(c);
                const U64 blockLength = r.uleb128(c);
                const U8* block = r.bytes(c, blockLength);
                if (!c)
                    break;
                if (!checkReg(reg)) {
                    result = DWE_ARGUMENT;
                    break;
                }
                // The expression either computes the address where the register is saved or, in
                // the val form, the register's value. The block is kept by pointer and is not
                // evaluated here.
                DwarfRegisterRule& rule = table->rules[reg];
                rule.offsetRelevant = 0;
                rule.valueType = op == DW_CFA_expression ? DW_EXPR_EXPRESSION : DW_EXPR_VAL_EXPRESSION;
                rule.offsetOrBlockLength = static_cast<I64>(blockLength);
                rule.block = block;
                row = location;
                break;
            }
            // Without knowing the opcode, the length of its operands is unknown too, so the
            // following bytes cannot be decoded and the run has to end.
            default:
                dwarf::report_error_details(context, DWE_FRAME_INSTRUCTION, fn, 4, dwarf::hex_text(op));
                result = DWE_FRAME_INSTRUCTION;
                break;
            }
        }
        if (result != 0)
            break;
        if (!c) {
            // An operand that runs past the instructions: the program is
            // malformed, so its rules cannot be trusted.
            dwarf::report_error(context, nullptr, DWE_FRAME_LENGTH, fn, 5);
            result = DWE_FRAME_LENGTH;
            break;
        }
        // Checked only after an advance. An advance that lands exactly on pc goes on, because the
        // rules that follow it already apply at pc.
        if (moved && location > pc)
            break;
    }
    if (rowLocation)
        *rowLocation = row;
    return result;
}

// Computes the rules for pc in the context's internal table and hands out a pointer to it. *out
// and *rowLocation are written only on success. A missing context, table or CIE returns a code
// without raising a report.
int dwarf::frame_get_internal_table(DwarfFdeRecord* fde, U64 pc, DwarfRegisterTable** out, U64* rowLocation)
{
    if (!fde) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "_dwarf_frame_get_internal_table", 1);
        return DWE_ARGUMENT;
    }
    DwarfContext* context = fde->context;
    if (!context || !context->internalRegisterTable || !fde->cie)
        return DWE_UNUSED_24;
    auto* table = static_cast<DwarfRegisterTable*>(context->internalRegisterTable);
    // The fallback equals the one for "same value", so in an unconfigured context a register that
    // no instruction mentions counts as unchanged.
    const U16 initialValue = context->frameRuleInitialValue ? context->frameRuleInitialValue : 1035;
    table->cfa = DwarfRegisterRule{};
    for (U16 i = 0; i < table->ruleCount; ++i) {
        table->rules[i] = DwarfRegisterRule{};
        table->rules[i].reg = initialValue;
    }
    const DwarfCieRecord* cie = fde->cie;
    U64 row = 0;
    // The largest U64 as pc can never be exceeded by the location, so the initial instructions run
    // to their end.
    int code = dwarf::frame_run_inst(context, table, cie->initialInstructions, cie->initialInstructionsLength,
                                     cie->codeAlignment, cie->dataAlignment, 0, ~U64(0), &row);
    if (code != 0)
        return code;
    // The second run starts from the table the first one left, so the order matters: the CIE's
    // rules are the base that the FDE changes and restores to. It also replaces the row with one
    // counted from the FDE's start.
    if (pc >= fde->initialLocation) {
        code = dwarf::frame_run_inst(context, table, fde->instructions, fde->instructionsLength,
                                     cie->codeAlignment, cie->dataAlignment, fde->initialLocation, pc, &row);
        if (code != 0)
            return code;
    }
    *out = table;
    if (rowLocation)
        *rowLocation = row;
    return 0;
}

namespace {
bool coversPc(const DwarfFdeRecord* fde, U64 pc, const char* fn, int site)
{
    // Comparing the distance from the start avoids computing start + range, which could wrap near
    // the top of the address space. A start of 0x1000 with range 0x20 accepts 0x101F and rejects
    // 0x1020.
    if (pc < fde->initialLocation || pc - fde->initialLocation >= fde->addressRange) {
        dwarf::report_error(fde->context, nullptr, DWE_ARGUMENT, fn, site);
        return false;
    }
    return true;
}
} // namespace

// The caller provides the table with its rules array and ruleCount already set; these decide how
// many columns come back. Returns 0 on success and 1 for any failure.
int dwarf_get_fde_info_for_all_regs3(DwarfFdeRecord* fde, U64 pc, DwarfRegisterTable* callerTable,
                                     U64* rowLocation)
{
    static const char* const fn = "dwarf_get_fde_info_for_all_regs3";
    if (!fde || !callerTable) {
        dwarf::report_error(fde ? fde->context : nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    if (!coversPc(fde, pc, fn, 2))
        return 1;
    DwarfRegisterTable* table = nullptr;
    if (dwarf::frame_get_internal_table(fde, pc, &table, rowLocation) != 0)
        return 1;
    // callerTable is known to be non-null here, so the copy fills it in place and allocates
    // nothing.
    return dwarf::frame_regtable_copy(fde->context, &callerTable, table) == 0 ? 0 : 1;
}

// Returns just the CFA rule, but runs the same full interpretation as the lookup of all registers.
// For a CFA given by an expression, *offset receives the block's length, and *offsetRelevant is 0.
int dwarf_get_fde_info_for_cfa_reg3(DwarfFdeRecord* fde, U64 pc, U8* offsetRelevant, U8* valueType, U16* reg,
                                    I64* offset, U64* rowLocation)
{
    static const char* const fn = "dwarf_get_fde_info_for_cfa_reg3";
    if (!fde || !offsetRelevant || !valueType || !reg || !offset) {
        dwarf::report_error(fde ? fde->context : nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    if (!coversPc(fde, pc, fn, 2))
        return 1;
    DwarfRegisterTable* table = nullptr;
    if (dwarf::frame_get_internal_table(fde, pc, &table, rowLocation) != 0)
        return 1;
    *offsetRelevant = table->cfa.offsetRelevant;
    *valueType = table->cfa.valueType;
    *reg = table->cfa.reg;
    *offset = table->cfa.offsetOrBlockLength;
    return 0;
}
