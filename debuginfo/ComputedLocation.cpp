#include "debuginfo/ComputedLocation.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfLoc.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/EntryStore.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {
// Operations beyond the ones the location translation names.
enum : U8 {
    OpDeref = 0x06,
    OpDup = 0x12,
    OpDrop = 0x13,
    OpOver = 0x14,
    OpPick = 0x15,
    OpSwap = 0x16,
    OpRot = 0x17,
    OpAbs = 0x19,
    OpAnd = 0x1a,
    OpDiv = 0x1b,
    OpMinus = 0x1c,
    OpMod = 0x1d,
    OpMul = 0x1e,
    OpNeg = 0x1f,
    OpNot = 0x20,
    OpOr = 0x21,
    OpPlus = 0x22,
    OpShl = 0x24,
    OpShr = 0x25,
    OpShra = 0x26,
    OpXor = 0x27,
    OpBra = 0x28,
    OpEq = 0x29,
    OpNe = 0x2e,
    OpSkip = 0x2f,
    OpLit0 = 0x30,
    OpLit31 = 0x4f,
    OpNop = 0x96,
    OpDerefType = 0xa6,
    OpConvert = 0xa8,
    OpReinterpret = 0xa9,
    OpGnuDerefType = 0xf6,
    OpGnuConvert = 0xf7,
    OpGnuReinterpret = 0xf9,
};

// Operations of a computed expression are bounded: a branch loop or a
// deep stack ends the run as unavailable.
constexpr int kMaxSteps = 4096;
constexpr size_t kMaxStack = 64;
// Distinct expressions kept for the run of the program; past this the
// location is left to the plain translation.
constexpr size_t kMaxPooled = 1u << 20;

struct TypedValue {
    U64 bits = 0;
    U8 size = 0; // 0: the generic type (the address size)
    bool isSigned = false;
};

U64 maskOf(U8 bytes)
{
    return bytes >= 8 ? ~U64(0) : (U64(1) << (bytes * 8)) - 1;
}

I64 signedOf(U64 bits, U8 bytes)
{
    if (bytes >= 8)
        return static_cast<I64>(bits);
    const U64 sign = U64(1) << (bytes * 8 - 1);
    bits &= maskOf(bytes);
    return static_cast<I64>((bits ^ sign) - sign);
}

bool knownOp(U8 code)
{
    switch (code) {
    case DW_OP_addr:
    case DW_OP_constu:
    case DW_OP_consts:
    case DW_OP_plus_uconst:
    case DW_OP_regx:
    case DW_OP_fbreg:
    case DW_OP_bregx:
    case DW_OP_deref_size:
    case DW_OP_call_frame_cfa:
    case DW_OP_implicit_value:
    case DW_OP_stack_value:
    case DW_OP_entry_value:
    case DW_OP_GNU_entry_value:
    case DW_OP_const_type:
    case DW_OP_GNU_const_type:
    case DW_OP_regval_type:
    case DW_OP_GNU_regval_type:
    case OpDeref:
    case OpNop:
    case OpDerefType:
    case OpGnuDerefType:
    case OpConvert:
    case OpGnuConvert:
    case OpReinterpret:
    case OpGnuReinterpret:
        return true;
    default:
        break;
    }
    return (code >= DW_OP_const1u && code <= DW_OP_const8s) || (code >= OpDup && code <= OpRot && code != 0x18)
           || (code >= OpAbs && code <= OpLit31) || (code >= DW_OP_reg0 && code <= DW_OP_breg31);
}

// The size and signedness of the base type at the unit-relative offset.
void resolveType(ElfFile* file, const DwarfUnit* unit, U64 typeOffset, ComputedOp& op)
{
    op.typeSize = 0;
    op.typeSigned = false;
    if (!file || !unit || typeOffset == 0)
        return;
    DebugInfoEntry* type = ELF_ReadEntryAt(file, unit->offset + typeOffset, unit->kind, false, nullptr);
    if (!type)
        return;
    bool has = false;
    const U64 size = ELF_GetAttrUnsigned(type, DW_AT_byte_size, &has);
    if (has && size > 0 && size <= 8)
        op.typeSize = static_cast<U8>(size);
    const U64 encoding = ELF_GetAttrUnsigned(type, DW_AT_encoding, &has);
    // DW_ATE_signed and DW_ATE_signed_char.
    op.typeSigned = has && (encoding == 0x05 || encoding == 0x06);
    ELF_ReleaseEntryCopy(type);
}

std::string keyOf(const ComputedExpression& e)
{
    std::string key(1, static_cast<char>(e.addressSize));
    for (const ComputedOp& op : e.ops) {
        key.append(reinterpret_cast<const char*>(&op.code), 1);
        key.append(reinterpret_cast<const char*>(&op.operand1), sizeof op.operand1);
        key.append(reinterpret_cast<const char*>(&op.operand2), sizeof op.operand2);
        key.append(reinterpret_cast<const char*>(&op.offset), sizeof op.offset);
        key.append(reinterpret_cast<const char*>(&op.typeSize), 1);
        key.append(op.typeSigned ? "s" : "u", 1);
        key.append(reinterpret_cast<const char*>(&op.nested), sizeof op.nested);
        key.append(reinterpret_cast<const char*>(op.bytes), sizeof op.bytes);
    }
    return key;
}

const ComputedExpression* intern(ComputedExpression&& expression)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::unique_ptr<ComputedExpression>> pool;
    std::string key = keyOf(expression);
    const std::lock_guard guard(lock);
    if (const auto it = pool.find(key); it != pool.end())
        return it->second.get();
    if (pool.size() >= kMaxPooled)
        return nullptr;
    auto kept = std::make_unique<ComputedExpression>(std::move(expression));
    const ComputedExpression* result = kept.get();
    pool.emplace(std::move(key), std::move(kept));
    return result;
}

const ComputedExpression* makeComputed(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                       const DwarfLocDesc* desc, int depth)
{
    if (!desc || !desc->ops || desc->opCount == 0 || depth > 4)
        return nullptr;
    ComputedExpression expression;
    expression.addressSize = unit ? unit->addressSize : 4;
    for (U16 i = 0; i < desc->opCount; ++i) {
        const DwarfLocOp& in = desc->ops[i];
        if (!knownOp(in.opcode))
            return nullptr;
        ComputedOp op;
        op.code = in.opcode;
        op.operand1 = in.operand1;
        op.operand2 = in.operand2;
        op.offset = in.offset;
        switch (in.opcode) {
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value: {
            const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(in.operand2));
            DwarfLocDesc* inner = nullptr;
            if (!bytes || in.operand1 == 0
                || dwarf::loc_fill_locexpr(context, &inner, bytes, in.operand1, expression.addressSize) != 0)
                return nullptr;
            const dwarf::LocDescPtr owned(inner);
            op.nested = makeComputed(file, context, unit, inner, depth + 1);
            if (!op.nested)
                return nullptr;
            op.operand2 = 0;
            break;
        }
        case DW_OP_implicit_value:
        case DW_OP_const_type:
        case DW_OP_GNU_const_type: {
            const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(in.operand2));
            if (!bytes || in.operand1 > 8)
                return nullptr;
            std::memcpy(op.bytes, bytes, in.operand1);
            op.operand2 = 0;
            break;
        }
        case OpConvert:
        case OpGnuConvert:
        case OpReinterpret:
        case OpGnuReinterpret:
            resolveType(file, unit, in.opcode == OpConvert || in.opcode == OpGnuConvert ? in.operand1 : in.operand2,
                        op);
            break;
        case DW_OP_regval_type:
        case DW_OP_GNU_regval_type:
            resolveType(file, unit, in.operand2, op);
            break;
        case OpDerefType:
        case OpGnuDerefType:
            resolveType(file, unit, in.operand2, op);
            break;
        default:
            break;
        }
        expression.ops.push_back(op);
    }
    return intern(std::move(expression));
}

// The index of the operation at the byte offset, or -1.
int opAt(const ComputedExpression& e, U64 offset)
{
    for (size_t i = 0; i < e.ops.size(); ++i) {
        if (e.ops[i].offset == offset)
            return static_cast<int>(i);
    }
    return -1;
}

// The byte offset just behind the operation at index i (the next one's, or
// the end for the last, which a branch may target).
U64 endOf(const ComputedExpression& e, size_t i)
{
    return i + 1 < e.ops.size() ? e.ops[i + 1].offset : ~U64(0);
}
} // namespace

ComputedResult ELF_RunComputed(const ComputedExpression& e, ComputedLocationReads& reads, U64* out)
{
    const U8 generic = e.addressSize ? e.addressSize : 4;
    std::vector<TypedValue> stack;
    stack.reserve(8);
    auto push = [&](U64 bits, U8 size = 0, bool isSigned = false) {
        if (stack.size() >= kMaxStack)
            return false;
        stack.push_back({bits & maskOf(size ? size : generic), size, isSigned});
        return true;
    };
    auto width = [generic](const TypedValue& v) { return v.size ? v.size : generic; };
    bool isValue = false;
    int steps = 0;
    size_t i = 0;
    while (i < e.ops.size()) {
        if (++steps > kMaxSteps)
            return ComputedResult::Unavailable;
        const ComputedOp& op = e.ops[i];
        const U8 code = op.code;
        size_t next = i + 1;
        U64 v = 0;
        bool ok = true;
        if (isValue && code != DW_OP_piece)
            return ComputedResult::Unavailable; // stack_value ends the expression
        if (code == DW_OP_addr || code == DW_OP_constu || (code >= DW_OP_const1u && code <= DW_OP_const8s)) {
            U64 bits = op.operand1;
            // The signed forms come sign-extended from their size.
            if (code >= DW_OP_const1u && code <= DW_OP_const8s && (code & 1))
                bits = static_cast<U64>(signedOf(bits, U8(1u << ((code - DW_OP_const1u) / 2))));
            ok = push(bits);
        } else if (code == DW_OP_consts) {
            ok = push(op.operand1);
        } else if (code >= OpLit0 && code <= OpLit31) {
            ok = push(code - OpLit0);
        } else if ((code >= DW_OP_breg0 && code <= DW_OP_breg31) || code == DW_OP_bregx) {
            const U32 reg = code == DW_OP_bregx ? U32(op.operand1) : U32(code - DW_OP_breg0);
            ok = reads.Register(reg, &v) && push(v + (code == DW_OP_bregx ? op.operand2 : op.operand1));
        } else if (code == DW_OP_regval_type || code == DW_OP_GNU_regval_type) {
            ok = reads.Register(U32(op.operand1), &v) && push(v, op.typeSize, op.typeSigned);
        } else if ((code >= DW_OP_reg0 && code <= DW_OP_reg31) || code == DW_OP_regx) {
            // A register location: only as the whole expression.
            if (e.ops.size() != 1)
                return ComputedResult::Unavailable;
            *out = code == DW_OP_regx ? op.operand1 : U64(code - DW_OP_reg0);
            return ComputedResult::Register;
        } else if (code == DW_OP_fbreg) {
            ok = reads.FrameBase(&v) && push(v + op.operand1);
        } else if (code == DW_OP_call_frame_cfa) {
            ok = reads.Cfa(&v) && push(v);
        } else if (code == OpDeref || code == DW_OP_deref_size || code == OpDerefType || code == OpGnuDerefType) {
            if (stack.empty())
                return ComputedResult::Unavailable;
            const U8 size = code == OpDeref ? generic : U8(op.operand1);
            if (size == 0 || size > 8)
                return ComputedResult::Unavailable;
            const U64 address = stack.back().bits;
            stack.pop_back();
            const bool typed = code == OpDerefType || code == OpGnuDerefType;
            ok = reads.Memory(address, size, &v) && push(v, typed ? op.typeSize : 0, typed && op.typeSigned);
        } else if (code == OpDup || code == OpOver || code == OpPick) {
            const size_t back = code == OpDup ? 0 : code == OpOver ? 1 : op.operand1;
            if (back >= stack.size())
                return ComputedResult::Unavailable;
            const TypedValue copy = stack[stack.size() - 1 - back];
            ok = push(copy.bits, copy.size, copy.isSigned);
        } else if (code == OpDrop) {
            if (stack.empty())
                return ComputedResult::Unavailable;
            stack.pop_back();
        } else if (code == OpSwap) {
            if (stack.size() < 2)
                return ComputedResult::Unavailable;
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
        } else if (code == OpRot) {
            if (stack.size() < 3)
                return ComputedResult::Unavailable;
            const TypedValue top = stack.back();
            stack[stack.size() - 1] = stack[stack.size() - 2];
            stack[stack.size() - 2] = stack[stack.size() - 3];
            stack[stack.size() - 3] = top;
        } else if (code == OpAbs || code == OpNeg || code == OpNot || code == DW_OP_plus_uconst) {
            if (stack.empty())
                return ComputedResult::Unavailable;
            TypedValue& t = stack.back();
            const U8 w = width(t);
            const I64 s = signedOf(t.bits, w);
            if (code == OpAbs)
                t.bits = static_cast<U64>(s < 0 ? -s : s);
            else if (code == OpNeg)
                t.bits = static_cast<U64>(-s);
            else if (code == OpNot)
                t.bits = ~t.bits;
            else
                t.bits += op.operand1;
            t.bits &= maskOf(w);
        } else if ((code >= OpAnd && code <= OpPlus && code != OpAbs && code != OpNeg && code != OpNot)
                   || (code >= OpShl && code <= OpXor) || (code >= OpEq && code <= OpNe)) {
            if (stack.size() < 2)
                return ComputedResult::Unavailable;
            const TypedValue b = stack.back();
            stack.pop_back();
            TypedValue& a = stack.back();
            const U8 w = width(a);
            // The generic type divides and compares as signed.
            const bool sgn = a.size == 0 ? true : a.isSigned;
            const I64 sa = signedOf(a.bits, w);
            const I64 sb = signedOf(b.bits, width(b));
            const U64 ua = a.bits & maskOf(w);
            const U64 ub = b.bits & maskOf(width(b));
            U64 r = 0;
            switch (code) {
            case OpAnd: r = ua & ub; break;
            case OpOr: r = ua | ub; break;
            case OpXor: r = ua ^ ub; break;
            case OpPlus: r = ua + ub; break;
            case OpMinus: r = ua - ub; break;
            case OpMul: r = ua * ub; break;
            case OpDiv:
                if (ub == 0)
                    return ComputedResult::Unavailable;
                r = sgn ? static_cast<U64>(sb == -1 ? -sa : sa / sb) : ua / ub;
                break;
            case OpMod:
                if (ub == 0)
                    return ComputedResult::Unavailable;
                r = a.size != 0 && a.isSigned ? static_cast<U64>(sb == -1 ? 0 : sa % sb) : ua % ub;
                break;
            case OpShl: r = ub >= 64 ? 0 : ua << ub; break;
            case OpShr: r = ub >= 64 ? 0 : ua >> ub; break;
            case OpShra: r = static_cast<U64>(ub >= 64 ? (sa < 0 ? -1 : 0) : sa >> ub); break;
            default: {
                // eq, ge, gt, le, lt, ne in that order.
                const int c = sgn ? (sa < sb ? -1 : sa > sb) : (ua < ub ? -1 : ua > ub);
                static const bool table[6][3] = {{false, true, false}, {false, true, true}, {false, false, true},
                                                 {true, true, false},  {true, false, false}, {true, false, true}};
                r = table[code - OpEq][c + 1] ? 1 : 0;
                a.size = 0;
                a.isSigned = false;
                break;
            }
            }
            a.bits = r & maskOf(width(a));
        } else if (code == OpSkip || code == OpBra) {
            bool take = true;
            if (code == OpBra) {
                if (stack.empty())
                    return ComputedResult::Unavailable;
                take = stack.back().bits != 0;
                stack.pop_back();
            }
            if (take) {
                const U64 end = endOf(e, i);
                if (end == ~U64(0))
                    return ComputedResult::Unavailable;
                const U64 target = end + static_cast<U64>(static_cast<I64>(static_cast<int16_t>(op.operand1)));
                const int index = opAt(e, target);
                if (index < 0)
                    return ComputedResult::Unavailable;
                next = static_cast<size_t>(index);
            }
        } else if (code == OpConvert || code == OpGnuConvert || code == OpReinterpret || code == OpGnuReinterpret) {
            if (stack.empty())
                return ComputedResult::Unavailable;
            TypedValue& t = stack.back();
            if ((code == OpConvert || code == OpGnuConvert) && t.isSigned)
                t.bits = static_cast<U64>(signedOf(t.bits, width(t)));
            t.size = op.typeSize;
            t.isSigned = op.typeSigned;
            t.bits &= maskOf(width(t));
        } else if (code == DW_OP_entry_value || code == DW_OP_GNU_entry_value) {
            ok = op.nested && reads.EntryValue(*op.nested, &v) && push(v);
        } else if (code == DW_OP_implicit_value || code == DW_OP_const_type || code == DW_OP_GNU_const_type) {
            std::memcpy(&v, op.bytes, sizeof v);
            ok = push(v & maskOf(U8(op.operand1)), code == DW_OP_implicit_value ? 0 : U8(op.operand1));
            if (code == DW_OP_implicit_value)
                isValue = true;
        } else if (code == DW_OP_stack_value) {
            isValue = true;
        } else if (code != OpNop) {
            return ComputedResult::Unavailable;
        }
        if (!ok)
            return ComputedResult::Unavailable;
        i = next;
    }
    if (stack.empty())
        return ComputedResult::Unavailable;
    const TypedValue& top = stack.back();
    *out = top.isSigned ? static_cast<U64>(signedOf(top.bits, width(top))) : top.bits;
    return isValue ? ComputedResult::Value : ComputedResult::Address;
}

const ComputedExpression* ELF_MakeComputed(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                           const DwarfLocDesc* desc)
{
    return makeComputed(file, context, unit, desc, 0);
}

ELF_SYM_LOC_PIECE ELF_ComputedPiece(const ComputedExpression* expression)
{
    ELF_SYM_LOC_PIECE piece;
    piece.kind = expression ? ELF_LOC_COMPUTED : ELF_LOC_NONE;
    piece.innerAddress = static_cast<U64>(reinterpret_cast<uintptr_t>(expression));
    return piece;
}

const ComputedExpression* ELF_PieceComputed(const ELF_SYM_LOC_PIECE& piece)
{
    if (piece.kind != ELF_LOC_COMPUTED)
        return nullptr;
    return reinterpret_cast<const ComputedExpression*>(static_cast<uintptr_t>(piece.innerAddress));
}

int ELF_ComputedSingleRegister(const ComputedExpression& expression)
{
    if (expression.ops.size() != 1)
        return -1;
    const ComputedOp& op = expression.ops[0];
    if (op.code >= DW_OP_reg0 && op.code <= DW_OP_reg31)
        return op.code - DW_OP_reg0;
    if (op.code == DW_OP_regx)
        return static_cast<int>(op.operand1);
    return -1;
}
