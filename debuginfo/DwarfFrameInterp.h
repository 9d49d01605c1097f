#pragma once
// The call-frame instruction interpreter: runs a CIE's initial instructions
// and an FDE's instructions up to an address into a register table (the CFA
// rule and one rule per DWARF register column).
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DwarfFdeRecord;

// Call-frame instruction opcodes. The three primary ones carry their operand
// in the low six bits (DW_CFA_low_mask) and are told by the high two
// (DW_CFA_high_mask).
enum : U8 {
    DW_CFA_nop = 0x00,
    DW_CFA_set_loc = 0x01,
    DW_CFA_advance_loc1 = 0x02,
    DW_CFA_advance_loc2 = 0x03,
    DW_CFA_advance_loc4 = 0x04,
    DW_CFA_offset_extended = 0x05,
    DW_CFA_restore_extended = 0x06,
    DW_CFA_undefined = 0x07,
    DW_CFA_same_value = 0x08,
    DW_CFA_register = 0x09,
    DW_CFA_remember_state = 0x0A,
    DW_CFA_restore_state = 0x0B,
    DW_CFA_def_cfa = 0x0C,
    DW_CFA_def_cfa_register = 0x0D,
    DW_CFA_def_cfa_offset = 0x0E,
    DW_CFA_def_cfa_expression = 0x0F,
    DW_CFA_expression = 0x10,
    DW_CFA_offset_extended_sf = 0x11,
    DW_CFA_def_cfa_sf = 0x12,
    DW_CFA_def_cfa_offset_sf = 0x13,
    DW_CFA_val_offset = 0x14,
    DW_CFA_val_offset_sf = 0x15,
    DW_CFA_val_expression = 0x16,
    DW_CFA_advance_loc = 0x40,
    DW_CFA_offset = 0x80,
    DW_CFA_restore = 0xC0,
    DW_CFA_high_mask = 0xC0,
    DW_CFA_low_mask = 0x3F,
};

enum : U8 {
    DW_EXPR_OFFSET = 0,
    DW_EXPR_VAL_OFFSET = 1,
    DW_EXPR_EXPRESSION = 2,
    DW_EXPR_VAL_EXPRESSION = 3,
};

struct DwarfRegisterRule {
    U8 offsetRelevant = 0;
    U8 valueType = 0;
    U16 reg = 0;              // a register, or 1436 (CFA), 1035 (same value), 1034 (undefined)
    I64 offsetOrBlockLength = 0;
    const U8* block = nullptr; // value types 2 and 3
};

struct DwarfRegisterTable {
    DwarfRegisterRule cfa;
    U16 ruleCount = 0;
    DwarfRegisterRule* rules = nullptr;
};

namespace dwarf {
// Creates the context's internal table of 515 rules once.
int frame_interal_table_init(DwarfContext* context);

// Creates *destination (heap, released with dwarf::frame_regtable_free) with
// the source's rule count when it is null.
int frame_regtable_copy(DwarfContext* context, DwarfRegisterTable** destination,
                        const DwarfRegisterTable* source);
void frame_regtable_free(DwarfRegisterTable* table);

int frame_run_inst(DwarfContext* context, DwarfRegisterTable* table, const U8* instructions, U64 length,
                   U64 codeAlignment, I64 dataAlignment, U64 initialLocation, U64 pc, U64* rowLocation);
int frame_get_internal_table(DwarfFdeRecord* fde, U64 pc, DwarfRegisterTable** table, U64* rowLocation);
} // namespace dwarf

int dwarf_get_fde_info_for_all_regs3(DwarfFdeRecord* fde, U64 pc, DwarfRegisterTable* table, U64* rowLocation);
int dwarf_get_fde_info_for_cfa_reg3(DwarfFdeRecord* fde, U64 pc, U8* offsetRelevant, U8* valueType, U16* reg,
                                    I64* offset, U64* rowLocation);
