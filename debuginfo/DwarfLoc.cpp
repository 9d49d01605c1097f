/*
 * Decodes the bytes of a DWARF location expression into an array of operations and wraps it in a
 * location descriptor. The opcode picks an operand layout, and one decoding loop reads operands by
 * that layout. The loop runs twice over the same bytes: first without a descriptor, to count
 * operations and reject malformed input, then again to fill an array of the counted size.
 * Descriptors built here record whether their operations live in an arena, which decides how they
 * are freed later.
 */
#include "debuginfo/DwarfLoc.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfCodeNames.h"

#include <new>

namespace {
// How the bytes after an opcode are laid out. A new layout needs a case in loc_fill_loc as well,
// or its operand bytes would be taken for opcodes.
enum class Operands {
    None,
    Address,
    U1,
    U2,
    U4,
    U8,
    Uleb,
    Sleb,
    UlebSleb,
    UlebUleb,
    Block,        // ULEB length, then the bytes
    OffsetSleb,   // section offset of the context's offset size, SLEB
    Offset,       // section offset of the context's offset size
    TypedConst,   // ULEB type offset, one-byte size, the bytes
    SizeUleb,     // one-byte size, ULEB type offset
    ZeroUleb,     // ULEB type offset in operand 2
    Unsupported,
};

Operands operandsOf(U8 op)
{
    // Signed and unsigned constants of one size share a layout, such as 0x08 and 0x09, so the sign
    // is not applied here but in const_op_value.
    switch (op) {
    case 0x03: return Operands::Address;
    case 0x08: case 0x09: case 0x15: case 0x94: case 0x95: return Operands::U1;
    case 0x0a: case 0x0b: case 0x28: case 0x2f: case 0x98: return Operands::U2;
    case 0x0c: case 0x0d: case 0x99: return Operands::U4;
    case 0x0e: case 0x0f: return Operands::U8;
    case 0x10: case 0x23: case 0x90: case 0x93: return Operands::Uleb;
    case 0x11: case 0x91: return Operands::Sleb;
    case 0x92: return Operands::UlebSleb;
    case 0x9d: case 0xa5: case 0xf5: return Operands::UlebUleb;
    case 0x9e: case 0xa3: case 0xf3: return Operands::Block;
    case 0xa0: case 0xf2: return Operands::OffsetSleb;
    case 0x9a: return Operands::Offset;
    case 0xa1: case 0xa2: case 0xa8: case 0xf7: case 0xfb: case 0xfc: return Operands::Uleb;
    case 0xa4: case 0xf4: return Operands::TypedConst;
    case 0xa6: case 0xa7: case 0xf6: return Operands::SizeUleb;
    case 0xa9: case 0xf9: return Operands::ZeroUleb;
    default: break;
    }
    if (op >= 0x70 && op <= 0x8f)
        return Operands::Sleb;
    // The gaps in these ranges (0x15, 0x23, 0x28, 0x2f) are opcodes with operands, which the
    // switch has already returned.
    if (op == 0x06 || (op >= 0x12 && op <= 0x14) || (op >= 0x16 && op <= 0x22) || (op >= 0x24 && op <= 0x27)
        || (op >= 0x29 && op <= 0x2e) || (op >= 0x30 && op <= 0x6f) || op == 0x96 || op == 0x9b || op == 0x9c
        || op == 0x9f || op == 0xe0 || op == 0xf0)
        return Operands::None;
    // Without a known layout the start of the next operation cannot be found, so loc_fill_loc
    // gives up on the whole expression.
    return Operands::Unsupported;
}

U64 pointerValue(const U8* p)
{
    return static_cast<U64>(reinterpret_cast<uintptr_t>(p));
}
} // namespace

bool dwarf::is_const_op(U8 opcode)
{
    return (opcode >= DW_OP_const1u && opcode <= DW_OP_const8s) || opcode == DW_OP_constu || opcode == DW_OP_consts;
}

U64 dwarf::const_op_value(U8 opcode, U64 operand)
{
    // DW_OP_const1s, 2s, 4s (odd codes below DW_OP_const8s): the operand
    // was read as an unsigned number of 1, 2 or 4 bytes.
    if (opcode >= DW_OP_const1u && opcode < DW_OP_const8s && (opcode & 1)) {
        // Each signed and unsigned pair shares a width: 0x09 gives 8 bits, 0x0b gives 16 and 0x0d
        // gives 32. DW_OP_const8s stays out because it already fills 64 bits, and a shift by 64
        // below would be undefined.
        const unsigned bits = 8u << ((opcode - DW_OP_const1u) / 2);
        const U64 sign = U64(1) << (bits - 1);
        operand &= (U64(1) << bits) - 1;
        // Flipping the sign bit and subtracting it extends the sign without a branch. For
        // DW_OP_const1s with 0xFE, 0xFE ^ 0x80 is 0x7E, and less 0x80 that is -2 as a U64; 0x05
        // becomes 0x85 and then 5 again.
        return (operand ^ sign) - sign;
    }
    return operand;
}

const char* dwarf::loc_op_text(U8 opcode)
{
    const char* name = nullptr;
    if (dwarf::op_code_name(opcode, &name) == 0 && name)
        return name;
    return dwarf::hex_text(opcode);
}

// Returns the number of operations decoded, or -1 when the expression is malformed. With a null
// descriptor, or one without an operation array, it just counts.
int dwarf::loc_fill_loc(DwarfContext* context, DwarfLocDesc* desc, U8 addressSize, const U8* bytes, U64 length)
{
    static const char* const fn = "_dwarf_loc_fill_loc";
    if (!context) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    // Null bytes are read as an empty expression whatever the length says, which gives a count of
    // 0.
    const DataReader r(bytes, bytes ? length : 0, context->littleEndian);
    DataCursor c;
    int count = 0;
    while (c.offset() < r.size()) {
        DwarfLocOp op;
        op.offset = c.offset();
        op.opcode = r.u8(c);
        switch (operandsOf(op.opcode)) {
        case Operands::None: break;
        case Operands::Address: op.operand1 = r.unsignedValue(c, addressSize); break;
        case Operands::U1: op.operand1 = r.u8(c); break;
        case Operands::U2: op.operand1 = r.u16(c); break;
        case Operands::U4: op.operand1 = r.u32(c); break;
        case Operands::U8: op.operand1 = r.u64(c); break;
        case Operands::Uleb: op.operand1 = r.uleb128(c); break;
        case Operands::Sleb: op.operand1 = static_cast<U64>(r.sleb128(c)); break;
        case Operands::UlebSleb:
            op.operand1 = r.uleb128(c);
            op.operand2 = static_cast<U64>(r.sleb128(c));
            break;
        case Operands::UlebUleb:
            op.operand1 = r.uleb128(c);
            op.operand2 = r.uleb128(c);
            break;
        case Operands::Block:
            op.operand1 = r.uleb128(c);
            // Operand 2 carries the address of the block's bytes, not a copy of them, so that
            // memory must outlive the operation.
            op.operand2 = pointerValue(r.bytes(c, op.operand1));
            break;
        case Operands::OffsetSleb:
            op.operand1 = r.unsignedValue(c, context->offsetSize);
            op.operand2 = static_cast<U64>(r.sleb128(c));
            break;
        case Operands::Offset: op.operand1 = r.unsignedValue(c, context->offsetSize); break;
        case Operands::TypedConst:
            op.typeOffset = static_cast<U32>(r.uleb128(c));
            op.operand1 = r.u8(c);
            op.operand2 = pointerValue(r.bytes(c, op.operand1));
            break;
        case Operands::SizeUleb:
            op.operand1 = r.u8(c);
            op.operand2 = r.uleb128(c);
            break;
        case Operands::ZeroUleb: op.operand2 = r.uleb128(c); break;
        case Operands::Unsupported:
            dwarf::report_error_details(context, DWE_LOC_OPERATION, fn, 2, dwarf::loc_op_text(op.opcode));
            return -1;
        }
        // One test after the switch covers all reads of the operation, so the cases above need no
        // checks of their own.
        if (!c) {
            // An operand that runs past the expression: the expression is
            // malformed and none of it is used.
            dwarf::report_error_details(context, DWE_LOC_RANGE, fn, 3, dwarf::loc_op_text(op.opcode));
            return -1;
        }
        if (desc && desc->ops) {
            // Ends the loop once the array is full, which happens when the caller had to cut the
            // count to 16 bits.
            if (count >= desc->opCount)
                break;
            desc->ops[count] = op;
        }
        ++count;
    }
    return count;
}

int dwarf::loc_fill_locdesc(DwarfContext* context, DwarfLocDesc* desc, const U8* bytes, U64 length,
                            U8 addressSize, DwarfArena* arena)
{
    if (!context || !desc) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_loc_fill_locdesc", 1);
        return DWE_ARGUMENT;
    }
    const int count = dwarf::loc_fill_loc(context, nullptr, addressSize, bytes, length);
    // Both causes of -1 come back as this one code; the more exact one has already been reported.
    // The descriptor is still untouched here.
    if (count < 0)
        return DWE_LOC_OPERATION;
    if (count == 0) {
        desc->opCount = 0;
        desc->ops = nullptr;
        return 0;
    }
    // The operation count is 16-bit; longer expressions keep their first
    // 65,535 operations.
    const U16 opCount = count > 0xFFFF ? 0xFFFF : static_cast<U16>(count);
    DwarfLocOp* ops = nullptr;
    if (arena) {
        void* p = dwarf::calloc_mem(arena, static_cast<U32>(opCount * sizeof(DwarfLocOp)));
        // Arena memory is raw, so the operations are constructed in place.
        ops = p ? new (p) DwarfLocOp[opCount] : nullptr;
    } else {
        ops = new (std::nothrow) DwarfLocOp[opCount];
    }
    if (!ops) {
        dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_loc_fill_locdesc", 2);
        return DWE_MEMORY;
    }
    desc->ops = ops;
    desc->opCount = opCount;
    desc->opsInArena = arena != nullptr;
    // The array and its size must be set before this pass, or it would only count again. Its
    // result needs no check, since the first pass accepted the same bytes.
    dwarf::loc_fill_loc(context, desc, addressSize, bytes, length);
    return 0;
}

int dwarf::loc_fill_locexpr(DwarfContext* context, DwarfLocDesc** out, const U8* bytes, U64 length,
                            U8 addressSize)
{
    if (!out) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_loc_fill_locexpr", 1);
        return DWE_ARGUMENT;
    }
    *out = nullptr;
    dwarf::LocDescPtr desc(new (std::nothrow) DwarfLocDesc);
    if (!desc) {
        dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_loc_fill_locexpr", 2);
        return DWE_MEMORY;
    }
    // A bare expression has no address range of its own, so it is given the widest one, from 0 to
    // the highest 64-bit address.
    desc->lowPc = 0;
    desc->highPc = ~U64(0);
    const int code = dwarf::loc_fill_locdesc(context, desc.get(), bytes, length, addressSize);
    if (code != 0)
        return code;
    *out = desc.release();
    return 0;
}

void dwarf::loc_desc_free(DwarfLocDesc* desc)
{
    if (!desc)
        return;
    // Operations in an arena belong to the arena. The descriptor itself is deleted either way, so
    // it must have come from new.
    if (!desc->opsInArena)
        delete[] desc->ops;
    delete desc;
}

// Presents a single expression as a location list with one entry. Failures of any kind return 1
// and leave both outputs unwritten; on success the caller owns the array and the descriptor in it.
// An empty expression is refused here, though loc_fill_locexpr accepts one.
int dwarf_loclist_from_expr(DwarfContext* context, const U8* bytes, U64 length, DwarfLocDesc*** descs,
                            I64* count)
{
    if (!context || !bytes || length == 0 || !descs || !count) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_loclist_from_expr", 223);
        return 1;
    }
    DwarfLocDesc* filled = nullptr;
    if (dwarf::loc_fill_locexpr(context, &filled, bytes, length, context->pointerSize) != 0)
        return 1;
    // Keeps ownership until the array exists, so a failed allocation below does not leak the
    // descriptor.
    dwarf::LocDescPtr desc(filled);
    auto** array = new (std::nothrow) DwarfLocDesc*[1];
    if (!array) {
        dwarf::report_error(context, nullptr, DWE_MEMORY, "dwarf_loclist_from_expr", 2);
        return 1;
    }
    array[0] = desc.release();
    *descs = array;
    *count = 1;
    return 0;
}
