#pragma once
// DWARF location expressions decoded into operation records (opcode and up
// to two operands), without evaluating anything.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"
#include "debuginfo/DwarfOwner.h"

struct DwarfLocOp {
    U8 opcode = 0;
    U32 typeOffset = 0; // DW_OP_const_type: its base type (unit-relative)
    U64 operand1 = 0;
    U64 operand2 = 0; // for block operands: the address of the block's bytes
    U64 offset = 0;   // of the operation from the start of its expression
};

struct DwarfLocDesc {
    U64 lowPc = 0;
    U64 highPc = 0;
    U16 opCount = 0;
    DwarfLocOp* ops = nullptr;
    bool opsInArena = false; // list entries: released with the arena
};

namespace dwarf {
// The operations of an expression: with no description their number; with
// one, fills at most its opCount records and returns the number decoded. -1
// after code 10 (unsupported operation) or code 11 (an operand runs past the
// expression); code 25 without a context.
int loc_fill_loc(DwarfContext* context, DwarfLocDesc* desc, U8 addressSize, const U8* bytes, U64 length);
// Counts, allocates (from arena when given, else the heap) and fills.
int loc_fill_locdesc(DwarfContext* context, DwarfLocDesc* desc, const U8* bytes, U64 length,
                     U8 addressSize, DwarfArena* arena = nullptr);
// A new heap description (low pc 0, high pc all ones); release it with
// dwarf::loc_desc_free.
int loc_fill_locexpr(DwarfContext* context, DwarfLocDesc** desc, const U8* bytes, U64 length,
                     U8 addressSize);
void loc_desc_free(DwarfLocDesc* desc);
using LocDescPtr = Owned<DwarfLocDesc, loc_desc_free>;
} // namespace dwarf

// One description of the expression with the context's pointer size. The
// array and its description are the caller's: dwarf::loc_desc_free(
// (*descs)[0]) and delete[] *descs.
int dwarf_loclist_from_expr(DwarfContext* context, const U8* bytes, U64 length, DwarfLocDesc*** descs,
                            I64* count);

namespace dwarf {
// Whether the operation pushes a constant of its own (DW_OP_const1u ...
// DW_OP_const8s, DW_OP_constu, DW_OP_consts), and the number it pushes: the
// signed forms sign-extended from their size, the others as they stand.
bool is_const_op(U8 opcode);
U64 const_op_value(U8 opcode, U64 operand);

// The name of an operation for reports: its DW_OP name, else its code in
// hexadecimal.
const char* loc_op_text(U8 opcode);
} // namespace dwarf

// Operation codes the database translates.
enum : U8 {
    DW_OP_addr = 0x03,
    DW_OP_const1u = 0x08,
    DW_OP_const8s = 0x0f,
    DW_OP_constu = 0x10,
    DW_OP_consts = 0x11,
    DW_OP_plus_uconst = 0x23,
    DW_OP_reg0 = 0x50,
    DW_OP_reg31 = 0x6f,
    DW_OP_breg0 = 0x70,
    DW_OP_breg31 = 0x8f,
    DW_OP_regx = 0x90,
    DW_OP_fbreg = 0x91,
    DW_OP_bregx = 0x92,
    DW_OP_piece = 0x93,
    DW_OP_deref_size = 0x94,
    DW_OP_push_object_address = 0x97,
    DW_OP_call_frame_cfa = 0x9c,
    DW_OP_bit_piece = 0x9d,
    DW_OP_implicit_value = 0x9e,
    DW_OP_stack_value = 0x9f,
    DW_OP_entry_value = 0xa3,
    DW_OP_const_type = 0xa4,
    DW_OP_regval_type = 0xa5,
    DW_OP_GNU_uninit = 0xf0,
    DW_OP_GNU_entry_value = 0xf3,
    DW_OP_GNU_const_type = 0xf4,
    DW_OP_GNU_regval_type = 0xf5,
};
