#pragma once
// The call-frame instruction interpreter: runs a CIE's initial instructions
// and an FDE's instructions up to an address into a register table (the CFA
// rule and one rule per DWARF register column).
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DwarfFdeRecord;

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
