/*
 * Turns an evaluated expression tree into steps for a small stack machine and runs those steps
 * over raw record bytes. Compile walks the tree, appends a Step for each load, constant or
 * operator, and works out how many bytes a record must have and how deep the stack grows. Run
 * interprets the steps on a stack its caller supplies; Evaluate and EvaluateRecords supply it and
 * turn a failed run into 0. EvaluateInFull is the yardstick: Compile drops a program that
 * disagrees with it. The members are filled in Compile alone and read by const methods afterwards,
 * so the expression must be evaluated before compiling, and a finished program does not change.
 */
#include "views/timeline/SampledExpressionProgram.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/AllOnes.h"
#include "symbols/CExpression.h"
#include "symbols/CTypeDesc.h"
#include "symbols/ExpressionArithmetic.h"
#include "symbols/ExpressionContext.h"
#include "symbols/ExpressionOperator.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using NumberType = SampledExpressionProgram::NumberType;
using Step = SampledExpressionProgram::Step;
using Op = SampledExpressionProgram::Op;

// The type of a value the program computes with: a base type of 1, 2, 4 or
// 8 bytes (a float or double of 4 or 8), not a bit field; false otherwise.
bool SampledNumberType(const CSymbol& symbol, NumberType* out)
{
    const CTypeDesc& type = symbol.TypeDesc();
    if (!symbol.IsValid() || !type.GetDeclarators().isEmpty() || symbol.GetBitSize() != 0)
        return false;
    const I32 tag = symbol.GetTypeTag();
    if (tag == DW_TAG_pointer_type || tag == DW_TAG_array_type || tag == DW_TAG_reference_type
        || tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type)
        return false;
    // An enumeration or typedef is not refused by its tag; what counts is that a base type code
    // stands behind it, other than a long double or pointer.
    const U32 code = type.GetBaseTypeCode();
    if (code == 0 || code == BT_LONGDOUBLE || code == BT_POINTER)
        return false;
    const U64 size = symbol.GetByteSize();
    NumberType t;
    t.isFloat = code == BT_FLOAT || code == BT_DOUBLE;
    if (t.isFloat ? size != 4 && size != 8 : size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    t.size = U8(size);
    t.isSigned = type.IsSigned();
    t.isBool = code == BT_BOOL;
    // The width of int depends on the target, so it is asked for by ELF class; 4 stands in when
    // none is known.
    U64 intSize = CTypeDesc::CTypeDescFromBaseType(symbol.GetElfClass(), BT_INT).GetStoredByteSize();
    if (intSize == 0)
        intSize = 4;
    // C's integer promotion: a type narrower than int becomes signed int even when it is unsigned.
    // With a 4-byte int, an unsigned 1-byte value computes as 4 bytes signed, while an unsigned
    // 4-byte value stays unsigned.
    if (size < intSize) {
        t.promotedSize = U8(intSize);
        t.promotedSigned = true;
    } else {
        t.promotedSize = U8(size == 8 ? 8 : intSize);
        t.promotedSigned = t.isSigned;
    }
    *out = t;
    return true;
}

// A symbol's place when it is one object in target memory; all ones else.
U64 SampledObjectAddress(const CSymbol& symbol)
{
    if (!symbol.IsValid())
        return U64_ALL_ONES;
    const ELF_SYM_LOC loc = symbol.GetLocation();
    // An object split over several places, or one whose place is not resolved, has no single
    // address a load could use.
    if (loc.count != 1 || !ELF_IsLocsInMemory(loc) || !ELF_IsLocsResolved(loc))
        return U64_ALL_ONES;
    return symbol.GetAddress();
}

// The offset of [address, address + size) in a record laid out as the
// blocks; false when no block holds it whole.
bool SampledOffsetOf(const QList<ExprMemRange>& blocks, U64 address, U64 size, U64* offset)
{
    // Sum is the record offset at which the current block starts. With blocks of 4 bytes at 0x1000
    // and 8 bytes at 0x2000, an object of 4 bytes at 0x2004 lies at 4 + 4 = 8. One that straddles
    // two blocks is refused even when their addresses touch.
    U64 sum = 0;
    for (const ExprMemRange& block : blocks) {
        // A block that reaches past the top of the address space is cut at all ones; the test
        // below likewise refuses an object whose own end wraps round.
        const U64 end = block.address + block.size < block.address ? U64_ALL_ONES : block.address + block.size;
        if (address >= block.address && address + size >= address && address + size <= end) {
            *offset = sum + (address - block.address);
            return true;
        }
        sum += block.size;
    }
    return false;
}

// Widens the stored bytes to 64 bits by the type's signedness: the byte 0xFF gives -1 when signed,
// 255 when unsigned and 1 when bool. The copies through memcpy allow any alignment, since a record
// offset need not be a multiple of the size.
I64 SampledIntegerOf(const U8* bytes, const NumberType& t)
{
    switch (t.size) {
    case 1:
        if (t.isBool)
            return bytes[0] != 0 ? 1 : 0;
        return t.isSigned ? I64(I8(bytes[0])) : I64(bytes[0]);
    case 2: {
        U16 v = 0;
        std::memcpy(&v, bytes, 2);
        return t.isSigned ? I64(I16(v)) : I64(v);
    }
    case 4: {
        U32 v = 0;
        std::memcpy(&v, bytes, 4);
        return t.isSigned ? I64(I32(v)) : I64(v);
    }
    // SampledNumberType admits no other size than 8 here. An unsigned value above the signed range
    // comes out negative, with its bits intact; SampledFloating turns it back.
    default: {
        U64 v = 0;
        std::memcpy(&v, bytes, 8);
        return I64(v);
    }
    }
}

double SampledFloatOf(const U8* bytes, const NumberType& t)
{
    if (t.size == 4) {
        float f = 0;
        std::memcpy(&f, bytes, 4);
        return double(f);
    }
    double d = 0;
    std::memcpy(&d, bytes, 8);
    return d;
}

// The constant a number, an enumerator or a sizeof stands for.
bool SampledConstant(const CSymbol& symbol, const NumberType& t, Step* step)
{
    QByteArray bytes = symbol.GetValueBytes();
    if (bytes.isEmpty())
        bytes = symbol.GetConstBytes();
    // Too few bytes would make the reads below run past the array, so the constant is refused.
    if (U64(bytes.size()) < t.size)
        return false;
    const auto* data = reinterpret_cast<const U8*>(bytes.constData());
    step->op = Op::Constant;
    step->type = t;
    if (t.isFloat)
        step->floating = SampledFloatOf(data, t);
    else
        step->integer = SampledIntegerOf(data, t);
    return true;
}

// As Run treats them: 7 to 11 are arithmetic, 13 to 17 bitwise with 16 and 17 the shifts, 18 and
// 19 logical, 21 to 26 comparisons. The gaps at 12 and 20 are unary operators. A kind added here
// needs a branch in Run as well.
bool IsSampledBinaryKind(U32 kind)
{
    return (kind >= 7 && kind <= 11) || (kind >= 13 && kind <= 19) || (kind >= 21 && kind <= 26);
}

// In Run, 5 leaves the value as promoted, 6 negates, 12 inverts the bits and 20 is the logical
// not.
bool IsSampledUnaryKind(U32 kind)
{
    return kind == 5 || kind == 6 || kind == 12 || kind == 20;
}

// What a node of the tree is to the program, once its children are done.
struct SampledShape {
    // An object at a fixed address (its value, when it has a base type, is
    // loaded by the last step).
    bool object = false;
    // A value the steps from stepsBegin compute.
    bool value = false;
    // Computed from constants alone.
    bool constant = false;
    // Index of the first step belonging to this subtree, so that a parent can cut the whole
    // subtree's steps off the end of the list.
    size_t stepsBegin = 0;
};

// A node is met twice: first to queue its children, then, with expanded set, to combine their
// shapes.
struct SampledVisit {
    const CExpressionNode* node = nullptr;
    bool expanded = false;
};

// Which children the program looks at: the names right of "." and the
// scopes of "::" are not values, and neither is sizeof's operand.
bool VisitsLeft(U32 kind)
{
    // Compile asks this both when it queues a child and when it takes the child's shape from done;
    // the answers must agree or the shapes would go to the wrong parents.
    return kind != 36 && kind != 35;
}

bool VisitsRight(U32 kind)
{
    return kind != 33 && kind != 36 && kind != 35;
}

} // namespace

std::shared_ptr<const SampledExpressionProgram> SampledExpressionProgram::Compile(const CExpression& expression,
                                                                                  const QList<ExprMemRange>& blocks)
{
    // The nodes carry the symbols of the last evaluation, and the addresses fixed below come from
    // them. A register has no place in a record, so an expression with one is refused.
    const CExpressionNode* root = expression.GetEvaluatedTree();
    if (!root || expression.ContainsRegisterVariables())
        return nullptr;
    auto program = std::make_shared<SampledExpressionProgram>();
    std::vector<Step>& steps = program->m_steps;
    // Children before their parent, without recursion: a chain of one
    // operator is as deep as it is long.
    std::vector<SampledVisit> pending{{root, false}};
    std::vector<SampledShape> done;
    while (!pending.empty()) {
        // This reference points into pending, and push_back can move the elements. The node is
        // therefore copied and the flag set before a child is pushed.
        SampledVisit& visit = pending.back();
        const CExpressionNode* node = visit.node;
        const U32 kind = (node->left || node->right) ? FindOperator(node->token).kind : 0;
        if (!visit.expanded) {
            visit.expanded = true;
            // The right child goes in first so that the left one is finished first. For a - b the
            // steps are then load a, load b, subtract, which is the order Run expects on its
            // stack.
            if (node->right && VisitsRight(kind))
                pending.push_back({node->right.get(), false});
            if (node->left && VisitsLeft(kind))
                pending.push_back({node->left.get(), false});
            continue;
        }
        pending.pop_back();
        SampledShape right;
        SampledShape left;
        // The right child finished last, so its shape lies on top and must be taken before the
        // left one.
        if (node->right && VisitsRight(kind)) {
            right = done.back();
            done.pop_back();
        }
        if (node->left && VisitsLeft(kind)) {
            left = done.back();
            done.pop_back();
        }
        SampledShape shape;
        shape.stepsBegin = (node->left && VisitsLeft(kind)) ? left.stepsBegin : steps.size();
        const CSymbol& symbol = node->value;
        NumberType type;
        // False is not yet a refusal: a structure or an array is no number but can still be the
        // base of a member or an element.
        const bool number = SampledNumberType(symbol, &type);
        bool object = false;
        if (kind == 0) {
            object = SampledObjectAddress(symbol) != U64_ALL_ONES;
            if (!object) {
                Step step;
                if (!number || !SampledConstant(symbol, type, &step))
                    return nullptr;
                steps.push_back(step);
                shape.value = true;
                shape.constant = true;
            }
        } else if (kind == 33 || kind == 36) {
            // A name qualified by scopes needs just its own address. A member also needs a left
            // side that is a fixed object, which shuts out a record reached through a pointer.
            object = (kind == 36 || left.object) && SampledObjectAddress(symbol) != U64_ALL_ONES;
            if (!object)
                return nullptr;
        } else if (kind == 27) {
            // The left side must be an array: indexing a pointer would depend on the pointer's
            // value in each record. The index may be computed, as in a[1 + 2], but from constants
            // alone, since the element's address is taken from the evaluated tree.
            object = left.object && right.constant && node->left->value.GetTypeTag() == DW_TAG_array_type
                && SampledObjectAddress(symbol) != U64_ALL_ONES;
            if (!object)
                return nullptr;
        } else if (kind == 35) {
            Step step;
            if (!number || !SampledConstant(symbol, type, &step))
                return nullptr;
            steps.push_back(step);
            shape.value = true;
            shape.constant = true;
        } else if (number && IsSampledUnaryKind(kind) && left.value && !node->right) {
            Step step;
            step.op = Op::Unary;
            step.kind = kind;
            step.type = type;
            if (!SampledNumberType(node->left->value, &step.left))
                return nullptr;
            steps.push_back(step);
            shape.value = true;
            // Constness passes upward through operators, so a negated or summed constant still
            // serves as an array index.
            shape.constant = left.constant;
        } else if (number && IsSampledBinaryKind(kind) && left.value && right.value) {
            Step step;
            step.op = Op::Binary;
            step.kind = kind;
            step.type = type;
            if (!SampledNumberType(node->left->value, &step.left) || !SampledNumberType(node->right->value, &step.right))
                return nullptr;
            steps.push_back(step);
            shape.value = true;
            shape.constant = left.constant && right.constant;
        } else {
            return nullptr;
        }
        if (object) {
            // The object's place is fixed: the steps that led to it (an
            // element's constant index) are not needed.
            steps.resize(shape.stepsBegin);
            shape.object = true;
            // For a[2] the constant 2 has just been dropped and one load takes its place. An
            // object that is no number gets no load and no value, so using it as an operand or as
            // the whole expression ends in a refusal.
            if (number) {
                Step step;
                step.op = Op::Load;
                step.type = type;
                if (!SampledOffsetOf(blocks, SampledObjectAddress(symbol), type.size, &step.offset))
                    return nullptr;
                // The furthest end of a load: 4 bytes at offset 8 need a record of 12. Run checks
                // this once instead of at every load.
                program->m_bytesNeeded = std::max(program->m_bytesNeeded, step.offset + type.size);
                steps.push_back(step);
                shape.value = true;
            }
        }
        done.push_back(shape);
    }
    if (done.size() != 1 || !done.back().value || steps.empty())
        return nullptr;
    // Replays the stack's growth: loads and constants push, a unary operator works in place, a
    // binary one leaves one value of two. For a + b * c the depth goes 1, 2, 3, 2, 1, so 3 slots
    // are kept.
    size_t depth = 0;
    for (const Step& step : steps) {
        if (step.op == Op::Load || step.op == Op::Constant)
            program->m_stackDepth = std::max(program->m_stackDepth, ++depth);
        else if (step.op == Op::Binary)
            --depth;
    }
    // The full evaluation decides: on records of several patterns the
    // program must give its values exactly, else the expression is left to
    // it.
    U64 total = 0;
    for (const ExprMemRange& block : blocks)
        total += block.size;
    // Test records are built at full size, so more than 16777216 bytes are refused.
    if (total > (U64(1) << 24))
        return nullptr;
    // A second expression made from the same text takes the test images, which leaves the caller's
    // expression and its result alone.
    CExpression check(expression.GetText());
    check.SetMemZone(expression.GetMemZone());
    QByteArray record(qsizetype(total), '\0');
    auto* bytes = reinterpret_cast<U8*>(record.data());
    // The start is fixed, so the same expression meets the same test bytes each time. It must not
    // be zero, because the shifts and exclusive ors below would then yield nothing but zeros.
    U64 state = 0x9E3779B97F4A7C15ull;
    // All bits set (sign bits, the largest values) and random bytes: the
    // full evaluation of a long text is slow, so two records only.
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (U64 i = 0; i < total; ++i) {
            if (pattern == 0) {
                bytes[i] = 0xFF;
                continue;
            }
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            bytes[i] = U8(state >> 24);
        }
        const double full = EvaluateInFull(check, blocks, bytes, total);
        const double fast = program->Evaluate(bytes, total);
        // NaN is unequal even to itself, and a float with all bits set is NaN, so two NaNs are
        // counted as agreement. Failure is 0 on both sides and agrees too.
        if (!(full == fast || (std::isnan(full) && std::isnan(fast))))
            return nullptr;
    }
    return program;
}

double SampledExpressionProgram::EvaluateInFull(CExpression& expression, const QList<ExprMemRange>& blocks,
                                                const U8* bytes, U64 size)
{
    if (expression.GetText().isEmpty())
        return 0;
    ExprMemoryImage image;
    image.blocks = blocks;
    // With no bytes the buffer still gets one zero byte, so it is never empty like that of the
    // blank image set after the evaluation.
    if (bytes && size > 0)
        image.buffer = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    else
        image.buffer = QByteArray(1, '\0');
    expression.SetMemoryImage(image);
    const int result = expression.Evaluate(ExpressionContext::Current());
    // Taken off before the result is looked at, so that a failed evaluation does not leave the
    // image in the caller's expression either.
    expression.SetMemoryImage(ExprMemoryImage());
    if (result < 0)
        return 0;
    const CSymbol symbol = expression.GetResult();
    if (!symbol.IsValid())
        return 0;
    bool ok = false;
    double value = 0;
    const U32 code = symbol.TypeDesc().GetBaseTypeCode();
    // The declarators matter because a pointer to float also has the base type float, yet its
    // value is an address and is read as an integer below.
    if (symbol.TypeDesc().GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE)) {
        value = symbol.GetFloatValue(&ok);
    } else if (const U64 width = symbol.GetBitSize(); width != 0 && width < 64) {
        // A bit field's own bits, not the word that holds it; a signed one
        // keeps its sign.
        U64 bits = symbol.GetUnsignedValue(&ok, true);
        // For a signed field of 3 bits holding 101, the top bit is set, the bits above it are
        // filled with ones and the value is -3; unsigned it is 5. A width of 64 never comes here,
        // as a shift by 64 is undefined.
        const bool isSigned = symbol.TypeDesc().IsSigned();
        if (isSigned && ((bits >> (width - 1)) & 1) != 0)
            bits |= ~U64(0) << width;
        value = isSigned ? double(I64(bits)) : double(bits);
    } else if (symbol.TypeDesc().IsSigned()) {
        value = double(symbol.GetSignedValue(&ok));
    } else {
        value = double(symbol.GetUnsignedValue(&ok, true));
    }
    return ok ? value : 0;
}

namespace {

// The type decides which half of a stack value is current; the other half may be left over from an
// earlier step.
double SampledFloating(I64 integer, double floating, const NumberType& t)
{
    if (t.isFloat)
        return floating;
    // An unsigned 64-bit value above the signed range stays positive.
    if (t.size == 8 && !t.isSigned && integer < 0)
        return double(U64(integer));
    return double(integer);
}

} // namespace

// The stack must have at least m_stackDepth entries, as no step checks its bounds. Nothing but the
// stack and the result is written, so threads can share a program when each brings its own stack.
// False means that the record has no value.
bool SampledExpressionProgram::Run(const U8* bytes, U64 size, Value* stack, double* result) const
{
    if (size < m_bytesNeeded || (m_bytesNeeded > 0 && !bytes))
        return false;
    size_t sp = 0;
    for (const Step& step : m_steps) {
        switch (step.op) {
        case Op::Load: {
            // Just the half that matches the type is written. The steps carry their operand types,
            // so later steps do not read the stale half.
            Value& v = stack[sp++];
            if (step.type.isFloat)
                v.floating = SampledFloatOf(bytes + step.offset, step.type);
            else
                v.integer = SampledIntegerOf(bytes + step.offset, step.type);
            break;
        }
        case Op::Constant:
            stack[sp].integer = step.integer;
            stack[sp].floating = step.floating;
            ++sp;
            break;
        case Op::Unary: {
            Value& v = stack[sp - 1];
            const NumberType& t = step.left;
            // Works for integers and floats alike through double, and leaves its answer in the
            // integer half.
            if (step.kind == 20) {
                v.integer = SampledFloating(v.integer, v.floating, t) == 0 ? 1 : 0;
            } else if (!t.isFloat) {
                const U64 u = U64(v.integer);
                // Negation is done unsigned, where the smallest signed value cannot overflow. The
                // result is then cut to the promoted type: inverting an unsigned byte 0x0F gives
                // -16 with a 4-byte int, not 240.
                const U64 r = step.kind == 12 ? ~u : step.kind == 6 ? U64(0) - u : u;
                v.integer = I64(FitPromoted(r, {t.promotedSize, t.promotedSigned}));
            } else if (step.kind == 6) {
                v.floating = t.size == 4 ? double(float(-v.floating)) : -v.floating;
            } else if (step.kind == 12) {
                return false;
            }
            break;
        }
        case Op::Binary: {
            // The right operand was pushed last and comes off first; the result replaces the left
            // one in its slot.
            const Value b = stack[--sp];
            Value& a = stack[sp - 1];
            const NumberType& lt = step.left;
            const NumberType& rt = step.right;
            const bool integers = !lt.isFloat && !rt.isFloat;
            const U32 kind = step.kind;
            if (kind >= 13 && kind <= 17) {
                if (!integers)
                    return false;
                // A shift has the promoted type of its left operand; the
                // others the common type of both.
                const bool shift = kind == 16 || kind == 17;
                const PromotedInt lp{lt.promotedSize, lt.promotedSigned};
                const PromotedInt type = shift ? lp : CommonPromoted(lp, {rt.promotedSize, rt.promotedSigned});
                // The limit is the promoted width: an unsigned byte may be shifted by 8 up to 31
                // with a 4-byte int, but not by 32. A negative count turns into a huge unsigned
                // one and fails as well.
                if (shift && U64(b.integer) >= type.size * 8)
                    return false;
                const U64 ua = FitPromoted(U64(a.integer), type);
                const U64 ub = shift ? U64(b.integer) : FitPromoted(U64(b.integer), type);
                a.integer = I64(FitPromoted(IntegerBitwise(kind, ua, ub, type.isSigned), type));
                break;
            }
            const PromotedInt type =
                CommonPromoted({lt.promotedSize, lt.promotedSigned}, {rt.promotedSize, rt.promotedSigned});
            if (kind >= 7 && kind <= 11) {
                if (integers) {
                    // Both operands take the common type before the operation, since that decides
                    // the result: -1 as a 4-byte int next to an unsigned 4-byte operand counts as
                    // 4294967295.
                    const U64 ua = FitPromoted(U64(a.integer), type);
                    const U64 ub = FitPromoted(U64(b.integer), type);
                    a.integer = I64(FitPromoted(IntegerArithmetic(kind, ua, ub, type.isSigned), type));
                    break;
                }
                const double v = FloatingArithmetic(kind, SampledFloating(a.integer, a.floating, lt),
                                                    SampledFloating(b.integer, b.floating, rt));
                // Unless one side is an 8-byte float, the result is rounded to single precision,
                // so float with int gives a float as in C.
                const bool single = !(lt.isFloat && lt.size >= 8) && !(rt.isFloat && rt.size >= 8);
                a.floating = single ? double(float(v)) : v;
                break;
            }
            // Integers are compared as integers because doubles would merge large ones, such as
            // 2^53 and 2^53 + 1. The logical kinds 18 and 19 lie below 21 and take the floating
            // path for every type.
            const bool r = kind >= 21 && integers
                ? IntegerComparison(kind, FitPromoted(U64(a.integer), type), FitPromoted(U64(b.integer), type),
                                    type.isSigned)
                : FloatingComparison(kind, SampledFloating(a.integer, a.floating, lt),
                                     SampledFloating(b.integer, b.floating, rt));
            a.integer = r ? 1 : 0;
            break;
        }
        }
    }
    // Compile returns no program without steps, so there is a last one, and its type is that of
    // the whole expression.
    const Step& last = m_steps.back();
    const Value& v = stack[0];
    // A load can come last only when it is the sole step. A bool then gives its raw byte, so a
    // stored 2 yields 2, although as an operand it would count as 1.
    if (last.type.isFloat)
        *result = v.floating;
    else if (last.op == Op::Load && last.type.isBool)
        *result = double(bytes[last.offset]);
    else
        *result = SampledFloating(v.integer, v.floating, last.type);
    return true;
}

// Allocates a stack on each call; for many records EvaluateRecords makes one do for all.
double SampledExpressionProgram::Evaluate(const U8* bytes, U64 size) const
{
    std::vector<Value> stack(m_stackDepth + 1);
    double result = 0;
    return Run(bytes, size, stack.data(), &result) ? result : 0;
}

void SampledExpressionProgram::EvaluateRecords(const U8* records, U64 stride, U64 size, U64 count, double* out) const
{
    // The stack is not cleared between records, since each run writes a slot before reading it. A
    // record that fails gets 0 and the rest still run.
    std::vector<Value> stack(m_stackDepth + 1);
    for (U64 i = 0; i < count; ++i) {
        double result = 0;
        out[i] = Run(records + i * stride, size, stack.data(), &result) ? result : 0;
    }
}
