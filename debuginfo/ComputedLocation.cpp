/*
 * Turns decoded DWARF location operations into expressions that can be kept and run later on a
 * small stack machine. Building copies the operations, resolves their base types and passes the
 * result to a mutex-guarded pool, so equal expressions share one pointer that stays valid for the
 * run of the program. That pointer travels inside a location piece and is taken out again before a
 * run. Running asks the caller's reads object for registers, memory, frame base, CFA and entry
 * values, and yields an address, a register number, a value or unavailable. A composite holds
 * separately built parts, and one part must be selected before anything can be run.
 */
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
    // The six comparisons occupy consecutive codes from here to OpNe, and both evaluators index
    // their result tables with code - OpEq. The order of those tables has to match the codes.
    OpEq = 0x29,
    OpNe = 0x2e,
    OpSkip = 0x2f,
    OpLit0 = 0x30,
    OpLit31 = 0x4f,
    OpNop = 0x96,
    OpDerefType = 0xa6,
    OpConvert = 0xa8,
    OpReinterpret = 0xa9,
    // The GNU codes share the branches of their standard counterparts in knownOp, makeComputed and
    // runOps, so a change to one spelling has to cover both.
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

// One stack entry. The bits above the entry's width are kept zero: push masks them, and operations
// that change an entry in place mask again. Floating entries have a size of 4 or 8, so isFloat
// does not occur with the generic size 0.
struct TypedValue {
    U64 bits = 0;
    U8 size = 0; // 0: the generic type (the address size)
    bool isSigned = false;
    bool isFloat = false; // a floating base type of 4 or 8 bytes
};

// A floating value's number, and the bits of a number in a floating type
// of that size (rounded to its precision).
double floatingOf(U64 bits, U8 size)
{
    // The bits are copied with memcpy because a cast would convert the integer's number instead of
    // reading its pattern: 0x3F800000 with size 4 gives 1.0. Any size other than 4 is read as a
    // double.
    if (size == 4) {
        const U32 raw = static_cast<U32>(bits);
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return static_cast<double>(f);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

U64 floatingBits(double value, U8 size)
{
    // Narrowing to float comes first, so the stored pattern has the precision of the target type.
    // The 4-byte pattern is returned with its upper half zero, as the stack entries require.
    if (size == 4) {
        const float f = static_cast<float>(value);
        U32 raw = 0;
        std::memcpy(&raw, &f, sizeof raw);
        return raw;
    }
    U64 raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// Mask of the low bytes: 2 gives 0xFFFF. Widths of 8 and more are handled apart, since shifting a
// 64-bit value by 64 is undefined.
U64 maskOf(U8 bytes)
{
    return bytes >= 8 ? ~U64(0) : (U64(1) << (bytes * 8)) - 1;
}

// Sign-extends the low bytes to 64 bits. Flipping the sign bit and then subtracting it carries the
// sign upwards: for 0xFE in one byte, 0xFE ^ 0x80 = 0x7E, and 0x7E - 0x80 = -2. The width must be
// at least 1, which callers ensure by replacing size 0 with the generic size.
I64 signedOf(U64 bits, U8 bytes)
{
    if (bytes >= 8)
        return static_cast<I64>(bits);
    const U64 sign = U64(1) << (bytes * 8 - 1);
    bits &= maskOf(bytes);
    return static_cast<I64>((bits ^ sign) - sign);
}

// Gate used by makeComputed: a single operation rejected here makes the whole expression fail to
// build, so nothing is kept that would be computed halfway. An operation added to runOps has to be
// admitted here too. DW_OP_piece is left out, because ELF_MakeComposite splits at the pieces
// before building.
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
    // Code 0x18 lies inside the stack-operation range but has no branch in runOps, so it is cut
    // out. The range from OpAbs to OpLit31 also takes in DW_OP_plus_uconst, the branches and the
    // comparisons.
    return (code >= DW_OP_const1u && code <= DW_OP_const8s) || (code >= OpDup && code <= OpRot && code != 0x18)
           || (code >= OpAbs && code <= OpLit31) || (code >= DW_OP_reg0 && code <= DW_OP_breg31);
}

// The size and signedness of the base type at the unit-relative offset.
void resolveType(ElfFile* file, const DwarfUnit* unit, U64 typeOffset, ComputedOp& op)
{
    // These defaults mean the generic type. They remain when the offset is 0, the entry can't be
    // read or its size is not 1 to 8, so an unresolved type does not fail the build.
    op.typeSize = 0;
    op.typeSigned = false;
    op.typeFloat = false;
    if (!file || !unit || typeOffset == 0)
        return;
    // The operand counts from the start of the unit, while the entry is looked up by its offset
    // including the unit's own.
    DebugInfoEntry* type = ELF_ReadEntryAt(file, unit->offset + typeOffset, unit->kind, false, nullptr);
    if (!type)
        return;
    bool has = false;
    const U64 size = ELF_GetAttrUnsigned(type, DW_AT_byte_size, &has);
    // Set before the encoding is examined, because the floating flag depends on it: a float
    // encoding with a size other than 4 or 8 stays non-floating.
    if (has && size > 0 && size <= 8)
        op.typeSize = static_cast<U8>(size);
    const U64 encoding = ELF_GetAttrUnsigned(type, DW_AT_encoding, &has);
    // DW_ATE_signed and DW_ATE_signed_char.
    op.typeSigned = has && (encoding == 0x05 || encoding == 0x06);
    // DW_ATE_float: only the sizes the machine computes in.
    op.typeFloat = has && encoding == 0x04 && (op.typeSize == 4 || op.typeSize == 8);
    // The entry is a copy owned by this function, so every path after the successful read must
    // come through here.
    ELF_ReleaseEntryCopy(type);
}

// Serialises what distinguishes two expressions into a byte string for the pool. Nested and part
// expressions enter as pointers, which is enough because they come from the pool themselves: equal
// content means equal pointer. A new field that affects a run must be added here, or different
// expressions would be merged.
std::string keyOf(const ComputedExpression& e)
{
    std::string key(1, static_cast<char>(e.addressSize));
    for (const ComputedOp& op : e.ops) {
        key.append(reinterpret_cast<const char*>(&op.code), 1);
        key.append(reinterpret_cast<const char*>(&op.operand1), sizeof op.operand1);
        key.append(reinterpret_cast<const char*>(&op.operand2), sizeof op.operand2);
        // The byte offset belongs to the key because branches are resolved through it. As a
        // consequence, equal operations at different positions get separate pool entries.
        key.append(reinterpret_cast<const char*>(&op.offset), sizeof op.offset);
        key.append(reinterpret_cast<const char*>(&op.typeSize), 1);
        // One letter is enough: the encodings that set the floating flag and the signed flag
        // exclude each other.
        key.append(op.typeFloat ? "f" : op.typeSigned ? "s" : "u", 1);
        key.append(reinterpret_cast<const char*>(&op.nested), sizeof op.nested);
        key.append(reinterpret_cast<const char*>(op.bytes), sizeof op.bytes);
    }
    key.append(reinterpret_cast<const char*>(&e.partOffset), sizeof e.partOffset);
    for (const ComputedPart& part : e.parts) {
        key.append("p", 1);
        key.append(reinterpret_cast<const char*>(&part.offset), sizeof part.offset);
        key.append(reinterpret_cast<const char*>(&part.size), sizeof part.size);
        key.append(reinterpret_cast<const char*>(&part.expression), sizeof part.expression);
    }
    return key;
}

// Returns the pooled twin of the expression, or stores it and returns the new one. Entries are not
// removed, and each lives in its own allocation, so a returned pointer survives rehashing of the
// map. Callers share the object and must copy it before changing anything, as ELF_CompositePart
// does.
const ComputedExpression* intern(ComputedExpression&& expression)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::unique_ptr<ComputedExpression>> pool;
    // Built before the expression is moved from, and outside the lock, so other threads wait just
    // for the lookup and the insertion.
    std::string key = keyOf(expression);
    const std::lock_guard guard(lock);
    if (const auto it = pool.find(key); it != pool.end())
        return it->second.get();
    // A full pool still finds expressions it already holds, since the lookup comes first; only new
    // ones get null.
    if (pool.size() >= kMaxPooled)
        return nullptr;
    auto kept = std::make_unique<ComputedExpression>(std::move(expression));
    const ComputedExpression* result = kept.get();
    pool.emplace(std::move(key), std::move(kept));
    return result;
}

// Copies the operations one by one, replacing pointers into the DWARF data with owned bytes or
// pooled expressions, so the result no longer depends on desc. It calls itself for entry values,
// and the depth limit stops nesting after five levels (0 to 4). Null means the expression can't be
// represented, and the failure of an inner expression fails the outer one.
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
            // For block operations operand1 is the length and operand2 holds the address of the
            // bytes.
            const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(in.operand2));
            DwarfLocDesc* inner = nullptr;
            if (!bytes || in.operand1 == 0
                || dwarf::loc_fill_locexpr(context, &inner, bytes, in.operand1, expression.addressSize) != 0)
                return nullptr;
            // Owns the decoded inner description from here on, so it is freed on success and on
            // failure alike. The nested expression has its own copy of the operations.
            const dwarf::LocDescPtr owned(inner);
            op.nested = makeComputed(file, context, unit, inner, depth + 1);
            if (!op.nested)
                return nullptr;
            // The pointer has served its purpose. Left in place it would enter the key and keep
            // equal expressions from different places apart.
            op.operand2 = 0;
            break;
        }
        case DW_OP_implicit_value:
        case DW_OP_const_type:
        case DW_OP_GNU_const_type: {
            const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(in.operand2));
            // Constants are held in an operand of at most 8 bytes, so a longer block, such as a
            // 16-byte vector, makes the build fail.
            if (!bytes || in.operand1 > 8)
                return nullptr;
            std::memcpy(op.bytes, bytes, in.operand1);
            op.operand2 = 0;
            if (in.opcode != DW_OP_implicit_value)
                resolveType(file, unit, in.typeOffset, op);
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
    // Needs an exact match: a branch into the middle of an operation finds nothing and ends the
    // run as unavailable.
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

// a = a op b for operands of which one is floating: both are taken as
// numbers and the result is a's floating type (b's when a is an integer),
// computed in that precision; comparisons give the generic 1 or 0. False
// for operations a floating value has no meaning in.
bool floatingBinary(U8 code, TypedValue& a, const TypedValue& b, U8 generic)
{
    // Signed integers are sign-extended from their own width, while unsigned and generic ones
    // count as unsigned: four bytes 0xFFFFFFFF are -1 when signed and 4294967295 otherwise.
    const auto numberOf = [generic](const TypedValue& v) {
        if (v.isFloat)
            return floatingOf(v.bits, v.size);
        return v.isSigned ? static_cast<double>(signedOf(v.bits, v.size ? v.size : generic))
                          : static_cast<double>(v.bits);
    };
    const U8 size = a.isFloat ? a.size : b.size;
    const double x = numberOf(a);
    const double y = numberOf(b);
    double r = 0;
    switch (code) {
    case OpPlus: r = x + y; break;
    case OpMinus: r = x - y; break;
    case OpMul: r = x * y; break;
    case OpDiv: r = x / y; break;
    default:
        if (code >= OpEq && code <= OpNe) {
            // eq, ge, gt, le, lt, ne in that order.
            const bool results[6] = {x == y, x >= y, x > y, x <= y, x < y, x != y};
            // A comparison leaves the floating type behind and pushes a generic number, which a
            // following OpBra can test. With a NaN operand only "ne" gives 1.
            a = TypedValue{results[code - OpEq] ? U64(1) : U64(0), 0, false, false};
            return true;
        }
        return false;
    }
    // The sum was formed in double, so a 4-byte type needs this rounding before it is stored:
    // float 1.5 plus integer 2 becomes 3.0, bits 0x40400000.
    if (size == 4)
        r = static_cast<double>(static_cast<float>(r));
    a = TypedValue{floatingBits(r, size), size, false, true};
    return true;
}

// Converts the value on the stack to the base type of the size given.
bool convertFloating(TypedValue& t, U8 size, bool isSigned, bool toFloat, U8 width, U8 generic)
{
    // Covers integer to floating and one floating size to another. Width is that of the value
    // before conversion, size that of the target.
    if (toFloat) {
        double d = 0;
        if (t.isFloat)
            d = floatingOf(t.bits, t.size);
        else
            d = t.isSigned ? static_cast<double>(signedOf(t.bits, width)) : static_cast<double>(t.bits & maskOf(width));
        t = TypedValue{floatingBits(d, size), size, false, true};
        return true;
    }
    const double d = floatingOf(t.bits, t.size);
    // Out of range (or not a number) has no integer value.
    if (!(d > -9.3e18 && d < 1.8e19))
        return false;
    // Negative numbers pass through I64, because converting a negative double directly to an
    // unsigned type is undefined; others use U64 to reach beyond the signed range. Into four
    // bytes, -2.5 becomes -2 and is stored as 0xFFFFFFFE.
    const U64 bits = d < 0 ? static_cast<U64>(static_cast<I64>(d)) : static_cast<U64>(d);
    t = TypedValue{bits & maskOf(size ? size : generic), size, isSigned, false};
    return true;
}
} // namespace

namespace {
ComputedResult runOps(const ComputedExpression& e, ComputedLocationReads& reads, U64* out);
} // namespace

// Runs the expression and then applies partOffset, which selects bytes further inside the object:
// an address just moves up, whereas a register or value has its lower bytes shifted away. The
// output is meaningful only if the result is not Unavailable.
ComputedResult ELF_RunComputed(const ComputedExpression& e, ComputedLocationReads& reads, U64* out)
{
    // A composite has no one place or value: its parts are run alone.
    if (!e.parts.empty())
        return ComputedResult::Unavailable;
    ComputedResult result = runOps(e, reads, out);
    if (e.partOffset == 0 || result == ComputedResult::Unavailable)
        return result;
    switch (result) {
    case ComputedResult::Address:
        *out += e.partOffset;
        return result;
    case ComputedResult::Register: {
        U64 value = 0;
        // Bytes inside a register have no register number of their own, so the register is read
        // and the result turns from a place into a value.
        if (!reads.Register(U32(*out), &value))
            return ComputedResult::Unavailable;
        *out = value;
        break;
    }
    default:
        break;
    }
    // The part's bytes of a value (held in 8 bytes, least significant
    // first).
    if (e.partOffset >= 8)
        return ComputedResult::Unavailable;
    *out >>= 8 * e.partOffset;
    return ComputedResult::Value;
}

namespace {
// Interprets the operations with an index that branches may redirect. A branch of the chain either
// sets ok to false or returns at once when an operand is missing or a read fails, and both end as
// Unavailable. The output is written only on success.
ComputedResult runOps(const ComputedExpression& e, ComputedLocationReads& reads, U64* out)
{
    const U8 generic = e.addressSize ? e.addressSize : 4;
    std::vector<TypedValue> stack;
    stack.reserve(8);
    // Single way to add an entry: it enforces the depth limit and cuts the bits to the entry's
    // width, with size 0 meaning the generic one. A sum that ran past four bytes therefore wraps
    // as an address of that size does.
    auto push = [&](U64 bits, U8 size = 0, bool isSigned = false, bool isFloat = false) {
        if (stack.size() >= kMaxStack)
            return false;
        stack.push_back({bits & maskOf(size ? size : generic), size, isSigned, isFloat && size != 0});
        return true;
    };
    auto width = [generic](const TypedValue& v) { return v.size ? v.size : generic; };
    // Set once the top of the stack is the object's value itself and not the address where it
    // lies.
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
        if (code == DW_OP_addr) {
            ok = push(op.operand1);
        } else if (dwarf::is_const_op(code)) {
            ok = push(dwarf::const_op_value(code, op.operand1));
        } else if (code >= OpLit0 && code <= OpLit31) {
            ok = push(code - OpLit0);
        } else if ((code >= DW_OP_breg0 && code <= DW_OP_breg31) || code == DW_OP_bregx) {
            const U32 reg = code == DW_OP_bregx ? U32(op.operand1) : U32(code - DW_OP_breg0);
            // The addition wraps in 64 bits and push then masks it, so negative offsets work:
            // 0x20000010 with -16 gives 0x20000000 for 4-byte addresses.
            ok = reads.Register(reg, &v) && push(v + (code == DW_OP_bregx ? op.operand2 : op.operand1));
        } else if (code == DW_OP_regval_type || code == DW_OP_GNU_regval_type) {
            ok = ELF_ReadTypedRegister(reads, U32(op.operand1), op.typeSize, generic, &v)
                 && push(v, op.typeSize, op.typeSigned, op.typeFloat);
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
            // Plain OpDeref reads a full address, the others take their size from the operand.
            // Without a type the bytes read are zero-extended to the generic type.
            const U8 size = code == OpDeref ? generic : U8(op.operand1);
            if (size == 0 || size > 8)
                return ComputedResult::Unavailable;
            const U64 address = stack.back().bits;
            stack.pop_back();
            const bool typed = code == OpDerefType || code == OpGnuDerefType;
            ok = reads.Memory(address, size, &v)
                 && push(v, typed ? op.typeSize : 0, typed && op.typeSigned, typed && op.typeFloat);
        } else if (code == OpDup || code == OpOver || code == OpPick) {
            // Counts back from the top: with A, B, C on the stack and C on top, OpDup takes C,
            // OpOver takes B and OpPick with 2 takes A.
            const size_t back = code == OpDup ? 0 : code == OpOver ? 1 : op.operand1;
            if (back >= stack.size())
                return ComputedResult::Unavailable;
            const TypedValue copy = stack[stack.size() - 1 - back];
            ok = push(copy.bits, copy.size, copy.isSigned, copy.isFloat);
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
            // The top moves to third place and the two below it rise: A, B, C with C on top
            // becomes C, A, B. The saved copy is needed because its slot is overwritten first.
            const TypedValue top = stack.back();
            stack[stack.size() - 1] = stack[stack.size() - 2];
            stack[stack.size() - 2] = stack[stack.size() - 3];
            stack[stack.size() - 3] = top;
        } else if (code == OpAbs || code == OpNeg || code == OpNot || code == DW_OP_plus_uconst) {
            if (stack.empty())
                return ComputedResult::Unavailable;
            TypedValue& t = stack.back();
            const U8 w = width(t);
            if (t.isFloat) {
                // A floating value negates and takes its magnitude as a
                // number; the bitwise operations have no meaning for it.
                if (code != OpAbs && code != OpNeg)
                    return ComputedResult::Unavailable;
                const double d = floatingOf(t.bits, w);
                t.bits = floatingBits(code == OpNeg ? -d : (d < 0 ? -d : d), w);
                i = next;
                continue;
            }
            // Magnitude and negation work on the sign-extended number, and the mask below returns
            // it to the entry's width: four-byte 5 negates to 0xFFFFFFFB.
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
            // The top is the right-hand operand, so OpMinus computes second minus top. It is
            // copied before the pop destroys it, while the result replaces the left operand in
            // place and keeps that operand's type, except for comparisons.
            const TypedValue b = stack.back();
            stack.pop_back();
            TypedValue& a = stack.back();
            const U8 w = width(a);
            if (a.isFloat || b.isFloat) {
                if (!floatingBinary(code, a, b, generic))
                    return ComputedResult::Unavailable;
                i = next;
                continue;
            }
            // The generic type divides and compares as signed.
            const bool sgn = a.size == 0 ? true : a.isSigned;
            // Each operand is extended from its own width, so a narrow signed operand still counts
            // with its sign beside a wider one.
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
                // Unlike division, the remainder treats the generic type as unsigned: four-byte
                // 0xFFFFFFF9 mod 4 is 1, though OpDiv sees -7. A divisor of -1 is answered with 0
                // directly, because the smallest 64-bit number % -1 overflows.
                r = a.size != 0 && a.isSigned ? static_cast<U64>(sb == -1 ? 0 : sa % sb) : ua % ub;
                break;
            // C++ leaves shifts by 64 or more undefined, so the outcome is given explicitly: zero
            // here and for OpShr, copies of the sign for OpShra.
            case OpShl: r = ub >= 64 ? 0 : ua << ub; break;
            case OpShr: r = ub >= 64 ? 0 : ua >> ub; break;
            case OpShra: r = static_cast<U64>(ub >= 64 ? (sa < 0 ? -1 : 0) : sa >> ub); break;
            default: {
                // eq, ge, gt, le, lt, ne in that order.
                const int c = sgn ? (sa < sb ? -1 : sa > sb) : (ua < ub ? -1 : ua > ub);
                static const bool table[6][3] = {{false, true, false}, {false, true, true}, {false, false, true},
                                                 {true, true, false},  {true, false, false}, {true, false, true}};
                // Row is the operation, column the order of the operands (less, equal, greater).
                // For 3 lt 5, c is -1 and the row is 4, so the first column gives 1.
                r = table[code - OpEq][c + 1] ? 1 : 0;
                // The result of a comparison is generic, so the type must be reset before the mask
                // below takes its width from it.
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
                // The condition is popped whether or not the branch is taken.
                take = stack.back().bits != 0;
                stack.pop_back();
            }
            if (take) {
                const U64 end = endOf(e, i);
                if (end == ~U64(0))
                    return ComputedResult::Unavailable;
                // The distance is a signed 16-bit number counted from the end of the branch. With
                // the next operation at offset 7, an operand of 0xFFFB (-5) leads to offset 2.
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
            const bool convert = code == OpConvert || code == OpGnuConvert;
            const bool toFloat = op.typeFloat;
            if (convert && (t.isFloat || toFloat)) {
                // A conversion changes the number's representation: integer
                // to floating, floating to integer (toward zero), or
                // between floating precisions.
                if (!convertFloating(t, op.typeSize, op.typeSigned, toFloat, width(t), generic))
                    return ComputedResult::Unavailable;
                i = next;
                continue;
            }
            // Extending before the type changes preserves the number when it widens: signed byte
            // 0xFF converted to four bytes is 0xFFFFFFFF. A reinterpretation skips this and would
            // leave 0xFF.
            if (convert && t.isSigned)
                t.bits = static_cast<U64>(signedOf(t.bits, width(t)));
            t.size = op.typeSize;
            t.isSigned = op.typeSigned;
            t.isFloat = toFloat;
            t.bits &= maskOf(width(t));
        } else if (code == DW_OP_entry_value || code == DW_OP_GNU_entry_value) {
            // A typed register's value on entry keeps the register's type
            // (a float passed in s0 adds as a float).
            const ComputedOp* typed = op.nested && op.nested->ops.size() == 1
                    && (op.nested->ops[0].code == DW_OP_regval_type || op.nested->ops[0].code == DW_OP_GNU_regval_type)
                ? &op.nested->ops[0]
                : nullptr;
            ok = op.nested && reads.EntryValue(*op.nested, &v)
                && (typed ? push(v & maskOf(typed->typeSize), typed->typeSize, typed->typeSigned, typed->typeFloat)
                          : push(v));
        } else if (code == DW_OP_implicit_value || code == DW_OP_const_type || code == DW_OP_GNU_const_type) {
            std::memcpy(&v, op.bytes, sizeof v);
            if (code == DW_OP_implicit_value)
                ok = push(v & maskOf(U8(op.operand1)));
            else
                ok = push(v & maskOf(U8(op.operand1)), U8(op.operand1), op.typeSigned,
                          op.typeFloat && op.typeSize == U8(op.operand1));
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
    // Reached, for example, by an expression of nothing but OpNop, which leaves no result.
    if (stack.empty())
        return ComputedResult::Unavailable;
    const TypedValue& top = stack.back();
    *out = top.isSigned && !top.isFloat ? static_cast<U64>(signedOf(top.bits, width(top))) : top.bits;
    return isValue ? ComputedResult::Value : ComputedResult::Address;
}

} // namespace

const ComputedExpression* ELF_MakeComputed(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                           const DwarfLocDesc* desc)
{
    return makeComputed(file, context, unit, desc, 0);
}

// Builds a composite from the pieces of a description. Null means either that the pieces are
// simple enough for a plain location, or that one of them can't be built; a single failing piece
// rejects the whole.
const ComputedExpression* ELF_MakeComposite(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                            const DwarfLocDesc* desc)
{
    if (!desc || !desc->ops || desc->opCount == 0)
        return nullptr;
    // Pieces of one plain operation each, two at most, are what a location
    // holds itself.
    size_t pieces = 0;
    // Becomes true when a piece needs more than one operation or is an implicit value. Two
    // registers with a piece each stay plain, while three such pieces become a composite by their
    // number alone.
    bool worthIt = false;
    for (U16 i = 0, first = 0; i < desc->opCount; ++i) {
        if (desc->ops[i].opcode != DW_OP_piece)
            continue;
        if (i - first > 1 || (i - first == 1 && desc->ops[first].opcode == DW_OP_implicit_value))
            worthIt = true;
        ++pieces;
        first = static_cast<U16>(i + 1);
    }
    if (pieces == 0 || (!worthIt && pieces <= 2))
        return nullptr;
    ComputedExpression composite;
    composite.addressSize = unit ? unit->addressSize : 4;
    U64 offset = 0;
    U16 first = 0;
    for (U16 i = 0; i < desc->opCount; ++i) {
        const U8 code = desc->ops[i].opcode;
        // Parts are measured in whole bytes, so a description with bit pieces is not represented.
        if (code == DW_OP_bit_piece)
            return nullptr;
        if (code != DW_OP_piece)
            continue;
        ComputedPart part;
        part.offset = offset;
        part.size = desc->ops[i].operand1;
        // A piece with no operations before it describes bytes that are not available. It stays in
        // the list without an expression, so the parts after it keep their offsets.
        if (i > first) {
            // The operations since the last piece, run as an expression of
            // their own.
            DwarfLocDesc slice;
            slice.lowPc = desc->lowPc;
            slice.highPc = desc->highPc;
            slice.opCount = static_cast<U16>(i - first);
            // Borrows the operations from desc, and makeComputed copies them. Their byte offsets
            // still count from the start of the whole description, which does not disturb branches
            // within the slice.
            slice.ops = desc->ops + first;
            part.expression = makeComputed(file, context, unit, &slice, 0);
            if (!part.expression)
                return nullptr;
        }
        // Empty parts and a wrapping total are refused, so the parts are contiguous, in ascending
        // order and free of overlap, as ELF_CompositePart relies on.
        if (part.size == 0 || offset + part.size < offset)
            return nullptr;
        offset += part.size;
        composite.parts.push_back(part);
        first = static_cast<U16>(i + 1);
    }
    // Operations after the last piece belong to no part.
    if (composite.parts.empty() || first != desc->opCount)
        return nullptr;
    return intern(std::move(composite));
}

// Location of size bytes at offset within the object. The range must lie in one part: with two
// 8-byte parts, offset 12 and size 4 falls in the second at inside 4, whereas size 5 gives an
// empty location. So does a part without an expression.
ELF_SYM_LOC ELF_CompositePart(const ComputedExpression& composite, U64 offset, U64 size)
{
    for (const ComputedPart& part : composite.parts) {
        // The second test subtracts instead of adding offset and size, so it can't overflow; the
        // first ensures that the subtraction does not go below zero.
        if (offset < part.offset || offset - part.offset >= part.size)
            continue;
        const U64 inside = offset - part.offset;
        if (!part.expression || size > part.size - inside || inside > 0xFFFFFFFFu)
            return {};
        const ComputedExpression* expression = part.expression;
        if (inside != 0) {
            // Pooled expressions are shared, so the offset goes into a copy. It is part of the
            // key, and the copy therefore gets its own pool entry.
            ComputedExpression moved = *expression;
            moved.partOffset = static_cast<U32>(inside);
            expression = intern(std::move(moved));
        }
        ELF_SYM_LOC loc;
        if (!expression)
            return loc;
        loc.count = 1;
        loc.pieces[0] = ELF_ComputedPiece(expression);
        loc.pieces[0].size = size;
        return loc;
    }
    return {};
}

// The piece carries the expression's pointer in innerAddress and does not own it, so the
// expression has to come from the pool. Null gives a piece of kind ELF_LOC_NONE.
ELF_SYM_LOC_PIECE ELF_ComputedPiece(const ComputedExpression* expression)
{
    ELF_SYM_LOC_PIECE piece;
    piece.kind = expression ? ELF_LOC_COMPUTED : ELF_LOC_NONE;
    piece.innerAddress = static_cast<U64>(reinterpret_cast<uintptr_t>(expression));
    return piece;
}

// Reverses ELF_ComputedPiece. The kind is tested first because innerAddress is to be read as a
// pointer for computed pieces alone.
const ComputedExpression* ELF_PieceComputed(const ELF_SYM_LOC_PIECE& piece)
{
    if (piece.kind != ELF_LOC_COMPUTED)
        return nullptr;
    return reinterpret_cast<const ComputedExpression*>(static_cast<uintptr_t>(piece.innerAddress));
}

// Names the register if the expression is nothing more than one register, typed or not, and gives
// -1 otherwise. Register-relative operations such as DW_OP_breg0 don't count, since they form an
// address from the contents.
int ELF_ComputedSingleRegister(const ComputedExpression& expression)
{
    if (expression.ops.size() != 1)
        return -1;
    const ComputedOp& op = expression.ops[0];
    if (op.code >= DW_OP_reg0 && op.code <= DW_OP_reg31)
        return op.code - DW_OP_reg0;
    if (op.code == DW_OP_regx || op.code == DW_OP_regval_type || op.code == DW_OP_GNU_regval_type)
        return static_cast<int>(op.operand1);
    return -1;
}

// Reads a value of size bytes from registers of width bytes, taking at most two. The value is not
// cut to size, so callers mask it. On failure the output is left untouched.
bool ELF_ReadTypedRegister(ComputedLocationReads& reads, U32 reg, U8 size, U8 width, U64* value)
{
    U64 low = 0;
    if (!reads.Register(reg, &low))
        return false;
    // One register suffices, which includes an unresolved type with size 0. Excluding widths of 8
    // and more also keeps the shift below under 64 bits.
    if (size <= width || width == 0 || width >= 8) {
        *value = low;
        return true;
    }
    // A value wider than a register continues in the next one (a double
    // in r0 and r1, or in s0 and s1), least significant part first.
    U64 high = 0;
    // With 4-byte registers, a low word of 0 and a next register of 0x3FF00000 join to
    // 0x3FF0000000000000, the double 1.0. A value that would need a third register is refused.
    if (size > 2 * width || !reads.Register(reg + 1, &high))
        return false;
    *value = (low & maskOf(width)) | (high << (8 * width));
    return true;
}
