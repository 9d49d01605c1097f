// Operator nodes of an expression tree: the operand slots, the operand
// checks, operand reads, the dispatch over the operator kinds, the
// operators that compute a value, and the error text the user sees.
#include "symbols/CExpression.h"
#include "foundation/AllOnes.h"
#include "symbols/ExpressionArithmetic.h"
#include "symbols/ExpressionEvaluation.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {


bool IsScalar(const CTypeDesc& t)
{
    return (t.GetBaseTypeCode() != 0 && t.GetDeclarators().isEmpty()) || t.GetLastDeclarator() == QLatin1String("*");
}

bool IsPlainBase(const CTypeDesc& t)
{
    return t.GetBaseTypeCode() != 0 && t.GetDeclarators().isEmpty();
}

bool IsPointerOrArray(const CTypeDesc& t)
{
    const QString last = t.GetLastDeclarator();
    return last == QLatin1String("*") || last == QLatin1String("[");
}

bool IsStructPointer(const CTypeDesc& t)
{
    return t.GetBaseTypeCode() == 0 && t.GetDeclarators() == QStringList{QStringLiteral("*")};
}

bool IsStructValue(const CTypeDesc& t)
{
    return t.GetBaseTypeCode() == 0 && !t.GetPlainTypeText().isEmpty() && t.GetDeclarators().isEmpty();
}

bool IsIntegerLike(const CSymbol& s)
{
    const CTypeDesc& t = s.TypeDesc();
    if (t.GetLastDeclarator() == QLatin1String("*"))
        return true;
    return IsPlainBase(t) && t.GetBaseTypeCode() != BT_FLOAT && t.GetBaseTypeCode() != BT_DOUBLE;
}

// Reads the operand when its slot holds no bytes.
int ReadIfNeeded(CExpressionOperator& op, CSymbol& operand, int index)
{
    return OperandNeedsRead(operand) ? ReadOperandValue(op, operand, index) : 0;
}

// The type of a comparison's or a logical operator's result: bool in C++,
// int in C, by the language of the unit whose code the frame runs (a
// program may mix both); int where no frame tells.
U32 TruthTypeCode()
{
    const U64 pc = RunningEvaluator().FramePC();
    const ELF_SYM_HANDLE function = pc == U64_ALL_ONES ? 0 : GetFunctionAtAddr(pc, false);
    if (function == 0)
        return BT_INT;
    std::lock_guard lock(SymbolLayerMutex);
    DebugInfoEntry* entry = ELF_GetDie(function);
    return entry && ELF_GetUnitLanguage(ELF_GetUnitEntry(entry)) == 2 ? BT_BOOL : BT_INT;
}

U32 ResultElfClass()
{
    return LeftOperand().GetElfClass() != 0 ? LeftOperand().GetElfClass() : RightOperand().GetElfClass();
}

// A synthetic result holding its bytes in a constant location.
void SetResult(const QString& name, U32 elfClass, U32 code, const QByteArray& bytes)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_CONST;
    loc.pieces[0].size = U64(bytes.size());
    std::memcpy(loc.pieces[0].value, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), 8)));
    CSymbol result = CSymbol::CSymbolSynthetic(name, CTypeDesc::CTypeDescFromBaseType(elfClass, code), loc);
    result.SetValueBytes(bytes);
    ResultOperand() = result;
}

QString BinaryName(const CExpressionOperator& op)
{
    return LeftOperand().GetExpression() + op.token + RightOperand().GetExpression();
}


// A bit field's own bits, sign-extended when its type is signed: the
// storage unit's reading would mix in the neighbouring fields.
I64 BitFieldValue(const CSymbol& s, bool* ok)
{
    const U64 v = s.GetUnsignedValue(ok, true);
    const U64 bits = s.GetBitSize();
    if (!s.TypeDesc().IsSigned() || bits == 0 || bits >= 64 || (v & (U64(1) << (bits - 1))) == 0)
        return I64(v);
    return I64(v | (~U64(0) << bits));
}

// The signed reading of an integer-like operand. An unsigned char and a
// one-byte enumeration of an unsigned type are not sign-extended (the
// symbol's own reading extends every one-byte value).
I64 IntegerValue(const CSymbol& s, bool* ok)
{
    if (s.GetBitSize() != 0)
        return BitFieldValue(s, ok);
    const U32 code = s.TypeDesc().GetBaseTypeCode();
    if (s.GetByteSize() == 1 && s.TypeDesc().GetDeclarators().isEmpty()
        && (code == BT_UCHAR || (code == BT_ENUM && !s.TypeDesc().IsSigned())))
        return I64(s.GetUnsignedValue(ok, false));
    return s.GetSignedValue(ok);
}

// The signed or floating reading of an operand; false (with the failing
// operand set) when it cannot be taken.
bool SignedOf(CExpressionOperator& op, const CSymbol& s, int index, I64* value)
{
    bool ok = false;
    *value = IntegerValue(s, &ok);
    if (!ok)
        op.failingOperand = index;
    return ok;
}

bool DoubleOf(CExpressionOperator& op, const CSymbol& s, int index, double* value)
{
    bool ok = false;
    *value = OperandFloatingValue(s, &ok);
    if (!ok)
        op.failingOperand = index;
    return ok;
}

// A floating operand of 8 bytes or more: C's double and long double.
bool IsDoubleOperand(const CSymbol& s)
{
    return !IsIntegerLike(s) && s.GetByteSize() >= 8;
}

U64 IntSize(U32 elfClass)
{
    const U64 size = CTypeDesc::CTypeDescFromBaseType(elfClass, BT_INT).GetStoredByteSize();
    return size == 0 ? 4 : size;
}

// Types smaller than int (char, short, bool, small enumerations, narrow
// bit fields) become int; the others keep their size and signedness.
PromotedInt Promoted(const CSymbol& s)
{
    const U64 intSize = IntSize(s.GetElfClass());
    if (s.GetTypeTag() == DW_TAG_pointer_type || s.GetTypeTag() == DW_TAG_array_type) {
        const U64 size = s.GetByteSize();
        return {size == 8 ? U64(8) : U64(4), false};
    }
    if (s.GetBitSize() != 0 && s.GetBitSize() < intSize * 8)
        return {intSize, true};
    const U64 size = s.GetByteSize();
    if (size < intSize)
        return {intSize, true};
    if (size > 8)
        return {8, true};
    return {size == 8 ? U64(8) : intSize, s.TypeDesc().IsSigned()};
}

U32 CodeOf(PromotedInt t, U32 elfClass)
{
    if (t.size == IntSize(elfClass))
        return t.isSigned ? BT_INT : BT_UINT;
    return t.isSigned ? BT_LONGLONG : BT_ULONGLONG;
}

bool CheckBoth(CExpressionOperator& op)
{
    return CheckLeftOperandType(op, op.kind) && CheckRightOperandType(op, op.kind, RightOperand());
}

int ReadBoth(CExpressionOperator& op)
{
    if (const int r = ReadIfNeeded(op, LeftOperand(), 0); r != 0)
        return r;
    return ReadIfNeeded(op, RightOperand(), 1);
}

// The prologue of the two-operand value operators: -2 when a type is wrong,
// else the result of reading both operands.
int CheckAndReadBoth(CExpressionOperator& op)
{
    if (!CheckBoth(op))
        return -2;
    return ReadBoth(op);
}

int EvaluateArithmetic(CExpressionOperator& op)
{
    if (const int r = CheckAndReadBoth(op); r != 0)
        return r;
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (IsIntegerLike(left) && IsIntegerLike(right)) {
        I64 a = 0;
        I64 b = 0;
        if (!SignedOf(op, left, 0, &a) || !SignedOf(op, right, 1, &b))
            return -3;
        const PromotedInt type = CommonPromoted(Promoted(left), Promoted(right));
        const U64 ua = FitPromoted(U64(a), type);
        const U64 ub = FitPromoted(U64(b), type);
        const U64 v = IntegerArithmetic(op.kind, ua, ub, type.isSigned);
        const U32 elfClass = ResultElfClass();
        SetResult(BinaryName(op), elfClass, CodeOf(type, elfClass), ValueBytes8(FitPromoted(v, type)));
        return 0;
    }
    double a = 0;
    double b = 0;
    if (!DoubleOf(op, left, 0, &a) || !DoubleOf(op, right, 1, &b))
        return -3;
    const double v = FloatingArithmetic(op.kind, a, b);
    // The wider operand decides: float only when neither is a double.
    const bool single = !IsDoubleOperand(left) && !IsDoubleOperand(right);
    SetResult(BinaryName(op), ResultElfClass(), single ? BT_FLOAT : BT_DOUBLE, FloatingBytes(v, single));
    return 0;
}

// The bytes one step of pointer arithmetic moves: the pointed-to object,
// a whole row for an array of arrays; 0 when the element has no size.
U64 ElementStride(CSymbol& left)
{
    if (left.GetTypeTag() == DW_TAG_array_type) {
        const ElfArrayInfo& info = left.TypeDesc().GetArrayInfo();
        if (info.dimensionCount >= 2 && info.dimensions[0] != 0)
            return left.GetByteSize() / info.dimensions[0];
    }
    CSymbol& element = left.GetChild(0);
    return element.IsValid() ? element.GetByteSize() : 0;
}

// The stride, or the core's size of the left type's base type where the
// element has none (void *); 1 without either.
U64 PointerStep(CSymbol& left)
{
    if (const U64 stride = ElementStride(left); stride != 0)
        return stride;
    CORE_BASE_TYPE_INFO info{};
    if (Core::GetBaseTypeInfo(left.TypeDesc().GetBaseTypeCode(), left.TypeDesc().GetElfClass(), &info) == 0
        && I32(info.Size) > 0 && left.TypeDesc().GetBaseTypeCode() != BT_VOID)
        return info.Size;
    return 1;
}

// p + n and p - n, n counted in elements: a pointer to the element n
// places on. A one-dimensional array decays to a pointer to its element; an
// array of arrays is placed at the row n rows on.
int EvaluatePointerAdd(CExpressionOperator& op, bool subtract)
{
    if (!CheckBoth(op))
        return -2;
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (left.GetTypeTag() == DW_TAG_pointer_type) {
        if (const int r = ReadIfNeeded(op, left, 0); r != 0)
            return r;
    }
    if (const int r = ReadIfNeeded(op, right, 1); r != 0)
        return r;
    I64 base = 0;
    if (left.GetTypeTag() == DW_TAG_array_type) {
        base = I64(left.GetAddress());
    } else if (!SignedOf(op, left, 0, &base)) {
        return -3;
    }
    if (base < 0) {
        op.failingOperand = 0;
        return -3;
    }
    I64 offset = 0;
    if (!SignedOf(op, right, 1, &offset))
        return -3;
    if (offset < 0) {
        op.failingOperand = 1;
        return -3;
    }
    const U64 step = U64(offset) * PointerStep(left);
    const U64 sum = subtract ? U64(base) - step : U64(base) + step;
    const QString name = QLatin1Char('(') + left.GetExpression() + (subtract ? QLatin1Char('-') : QLatin1Char('+'))
        + QString::number(offset) + QLatin1Char(')');
    ELF_SYM_LOC loc;
    loc.count = 1;
    const bool rows = left.GetTypeTag() == DW_TAG_array_type && left.TypeDesc().GetArrayInfo().dimensionCount >= 2;
    if (left.GetTypeTag() == DW_TAG_array_type && !rows) {
        CSymbol element = left.GetChild(0);
        const CTypeDesc type = CTypeDesc::CTypeDescFromText(left.GetElfClass(), element.GetTypeName() + QLatin1Char('*'));
        CSymbol result = CSymbol::CSymbolSynthetic(name, type, OnePieceLocation(ELF_LOC_CONST, sum, 8));
        element.SetParentCopy(CSymbol());
        element.SetLocation(OnePieceLocation(ELF_LOC_PARENT_VALUE, 0, element.GetByteSize()));
        result.SetOwnedChild(0, element);
        U32 pointerSize = Core::GetPointerSize(sum);
        if (pointerSize != 4 && pointerSize != 8)
            pointerSize = 4;
        result.SetValueBytes(ValueBytes8(sum).left(int(pointerSize)));
        ResultOperand() = result;
        return 0;
    }
    CSymbol result = left;
    result.SetParentCopy(CSymbol());
    result.SetName(name);
    if (rows) {
        loc.pieces[0].kind = ELF_LOC_ADDR;
        loc.pieces[0].address = sum;
        loc.pieces[0].size = left.GetByteSize();
        result.SetLocation(loc);
        result.SetValueBytes(ValueBytes8(sum));
    } else {
        loc.pieces[0].kind = ELF_LOC_CONST;
        loc.pieces[0].size = 8;
        ELF_SetPieceValue(loc.pieces[0], sum);
        result.SetConstBytes(QByteArray());
        result.SetLocation(loc);
        result.SetValueBytes(ValueBytes8(sum));
    }
    ResultOperand() = result;
    return 0;
}

// The distance of two pointers in elements of the left one's type, a
// signed number of the pointer's size (gdb's long).
int EvaluatePointerDifference(CExpressionOperator& op)
{
    // An array operand stands for the address of its first element.
    op.failingOperand = 0;
    if (!LeftOperand().IsValid() || !RightOperand().IsValid())
        return -2;
    if (const int r = ReadBoth(op); r != 0)
        return r;
    I64 a = 0;
    I64 b = 0;
    if (!SignedOf(op, LeftOperand(), 0, &a) || !SignedOf(op, RightOperand(), 1, &b))
        return -3;
    const I64 step = I64(PointerStep(LeftOperand()));
    const I64 difference = I64(U64(a) - U64(b)) / (step > 0 ? step : 1);
    const U32 elfClass = ResultElfClass();
    SetResult(BinaryName(op), elfClass, BT_LONG, ValueBytes8(U64(difference)));
    return 0;
}

int EvaluateBitwise(CExpressionOperator& op)
{
    if (const int r = CheckAndReadBoth(op); r != 0)
        return r;
    I64 a = 0;
    I64 b = 0;
    if (!SignedOf(op, LeftOperand(), 0, &a) || !SignedOf(op, RightOperand(), 1, &b))
        return -3;
    // A shift has the promoted type of its left operand; the others the
    // common type of both.
    const bool shift = op.kind == 16 || op.kind == 17;
    const PromotedInt type = shift ? Promoted(LeftOperand()) : CommonPromoted(Promoted(LeftOperand()), Promoted(RightOperand()));
    if (shift && U64(b) >= type.size * 8) {
        op.failingOperand = 1;
        return -3;
    }
    const U64 ua = FitPromoted(U64(a), type);
    const U64 v = IntegerBitwise(op.kind, ua, shift ? U64(b) : FitPromoted(U64(b), type), type.isSigned);
    const U32 elfClass = ResultElfClass();
    U32 code = CodeOf(type, elfClass);
    // A shift's left operand that promotion leaves alone keeps its own type
    // (a long stays long where long and int have one size).
    const CSymbol& left = LeftOperand();
    const U32 leftCode = left.TypeDesc().GetBaseTypeCode();
    if (shift && IsPlainBase(left.TypeDesc()) && left.GetBitSize() == 0 && leftCode != BT_ENUM && leftCode != BT_BOOL
        && left.GetByteSize() == type.size)
        code = leftCode;
    SetResult(BinaryName(op), elfClass, code, ValueBytes8(FitPromoted(v, type)));
    return 0;
}

int EvaluateComparison(CExpressionOperator& op)
{
    if (const int r = CheckAndReadBoth(op); r != 0)
        return r;
    const U32 elfClass = ResultElfClass();
    if (op.kind >= 21 && IsIntegerLike(LeftOperand()) && IsIntegerLike(RightOperand())) {
        // Integers compare in their common type: -1 < 1u is false.
        I64 x = 0;
        I64 y = 0;
        if (!SignedOf(op, LeftOperand(), 0, &x) || !SignedOf(op, RightOperand(), 1, &y))
            return -3;
        const PromotedInt type = CommonPromoted(Promoted(LeftOperand()), Promoted(RightOperand()));
        const U64 ux = FitPromoted(U64(x), type);
        const U64 uy = FitPromoted(U64(y), type);
        const bool r = IntegerComparison(op.kind, ux, uy, type.isSigned);
        SetResult(BinaryName(op), elfClass, TruthTypeCode(), ValueBytes8(r ? 1 : 0));
        return 0;
    }
    double a = 0;
    double b = 0;
    if (!DoubleOf(op, LeftOperand(), 0, &a) || !DoubleOf(op, RightOperand(), 1, &b))
        return -3;
    const bool v = FloatingComparison(op.kind, a, b);
    SetResult(BinaryName(op), elfClass, TruthTypeCode(), ValueBytes8(v ? 1 : 0));
    return 0;
}

int EvaluateSignOperator(CExpressionOperator& op)
{
    CSymbol& operand = LeftOperand();
    if (!CheckRightOperandType(op, 6, operand))
        return -2;
    if (OperandNeedsRead(operand)) {
        if (const int r = ReadOperandValue(op, operand, 1); r != 0)
            return r;
    }
    const QString name = op.token + operand.GetExpression();
    const bool minus = op.kind == 6;
    if (IsIntegerLike(operand)) {
        I64 v = 0;
        if (!SignedOf(op, operand, 1, &v))
            return -3;
        const PromotedInt type = Promoted(operand);
        const U64 r = FitPromoted(minus ? U64(0) - U64(v) : U64(v), type);
        SetResult(name, operand.GetElfClass(), CodeOf(type, operand.GetElfClass()), ValueBytes8(r));
        return 0;
    }
    double d = 0;
    if (!DoubleOf(op, operand, 1, &d))
        return -3;
    const U64 size = operand.GetByteSize();
    if (size != 4 && size != 8)
        return 0;
    SetResult(name, operand.GetElfClass(), size == 4 ? BT_FLOAT : BT_DOUBLE, FloatingBytes(minus ? -d : d, size == 4));
    return 0;
}

int EvaluateComplement(CExpressionOperator& op)
{
    CSymbol& operand = LeftOperand();
    if (!CheckRightOperandType(op, op.kind, operand))
        return -2;
    if (OperandNeedsRead(operand)) {
        if (const int r = ReadOperandValue(op, operand, 1); r != 0)
            return r;
    }
    const QString name = op.token + operand.GetExpression();
    if (op.kind == 12) {
        I64 v = 0;
        if (!SignedOf(op, operand, 1, &v))
            return -3;
        const PromotedInt type = Promoted(operand);
        SetResult(name, operand.GetElfClass(), CodeOf(type, operand.GetElfClass()), ValueBytes8(FitPromoted(~U64(v), type)));
        return 0;
    }
    double d = 0;
    if (!DoubleOf(op, operand, 1, &d))
        return -3;
    SetResult(name, operand.GetElfClass(), TruthTypeCode(), ValueBytes8(d == 0 ? 1 : 0));
    return 0;
}

int EvaluateSizeof(CExpressionOperator& op)
{
    CSymbol& operand = LeftOperand();
    op.failingOperand = 1;
    // A name nothing in the program knows has no size: an error, not 0.
    if (!operand.IsValid() || operand.TypeDesc().GetFullTypeText().isEmpty())
        return -2;
    const CTypeDesc& t = operand.TypeDesc();
    U64 size = 0;
    // An enumeration has the size its debug information gives (one byte
    // for a packed or int8_t-based one, eight for a 64-bit one).
    if (t.GetBaseTypeCode() == BT_ENUM && t.GetDeclarators().isEmpty() && operand.GetByteSize() != 0)
        size = operand.GetByteSize();
    else if (t.GetBaseTypeCode() != 0)
        size = t.GetByteSize();
    else if (!t.GetPlainTypeText().isEmpty() && t.GetDeclarators().isEmpty())
        size = operand.GetByteSize();
    else
        size = t.GetByteSize();
    SetResult(QStringLiteral("sizeof") + Parenthesize(operand.GetExpression()), operand.GetElfClass(), BT_ULONGLONG,
              ValueBytes8(size));
    return 0;
}

// The slot's reference replaced by the object it refers to, located
// through the reference's value.
int TakeReferent(CExpressionOperator& op, CSymbol& slot, int index)
{
    if (slot.GetTypeTag() != DW_TAG_reference_type)
        return 0;
    if (OperandNeedsRead(slot)) {
        if (const int r = ReadOperandValue(op, slot, index); r != 0)
            return r;
    }
    CSymbol& referent = slot.GetChild(0);
    if (!referent.IsValid())
        return 0;
    CSymbol object = referent;
    object.SetParentCopy(slot);
    slot = object;
    return 0;
}

} // namespace

double OperandFloatingValue(const CSymbol& s, bool* ok)
{
    if (!IsIntegerLike(s))
        return s.GetFloatValue(ok);
    const I64 v = IntegerValue(s, ok);
    // An unsigned 64-bit value above the signed range stays positive.
    if (s.GetByteSize() == 8 && s.GetBitSize() == 0 && !s.TypeDesc().IsSigned() && v < 0)
        return double(U64(v));
    return double(v);
}

QByteArray FloatingBytes(double value, bool single)
{
    if (single) {
        const float f = float(value);
        return QByteArray(reinterpret_cast<const char*>(&f), 4);
    }
    return QByteArray(reinterpret_cast<const char*>(&value), 8);
}

CSymbol& LeftOperand()
{
    return RunningEvaluator().Left();
}

CSymbol& RightOperand()
{
    return RunningEvaluator().Right();
}

CSymbol& ResultOperand()
{
    return RunningEvaluator().Result();
}

bool CheckLeftOperandType(CExpressionOperator& op, U32 kind)
{
    op.failingOperand = 0;
    const CSymbol& s = LeftOperand();
    if (!s.IsValid())
        return false;
    const CTypeDesc& t = s.TypeDesc();
    switch (kind) {
    case 7:
        return IsScalar(t) || t.GetLastDeclarator() == QLatin1String("[");
    case 8:
    case 11:
    case 18:
    case 19:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return IsScalar(t);
    case 9:
    case 10:
        return IsPlainBase(t);
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        return t.IsIntegral();
    case 27:
        return IsPointerOrArray(t);
    case 32:
        return IsStructPointer(t);
    case 33:
        return IsStructValue(t);
    case 34:
        return IsPointerOrArray(t) || IsPlainBase(t);
    case 36:
        return true;
    default:
        return true;
    }
}

bool CheckRightOperandType(CExpressionOperator& op, U32 kind, const CSymbol& s)
{
    op.failingOperand = 1;
    if (!s.IsValid())
        return false;
    const CTypeDesc& t = s.TypeDesc();
    switch (kind) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return IsScalar(t);
    case 9:
    case 10:
        return IsPlainBase(t);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 27:
        return t.IsIntegral();
    case 31:
        return IsPointerOrArray(t);
    case 32:
    case 33:
    case 36:
        return IsSymbolPathText(s.GetName());
    case 34:
        return t.IsIntegral() || IsStructValue(t) || t.GetLastDeclarator() == QLatin1String("[");
    default:
        return true;
    }
}

int ReadOperandValue(CExpressionOperator& op, CSymbol& operand, int index)
{
    if (!operand.IsValid()) {
        op.failingOperand = index;
        return -1;
    }
    const ELF_SYM_LOC loc = operand.GetLocation();
    if (loc.count == 0)
        return 0;
    const U64 address = operand.GetAddress();
    const U64 size = operand.GetByteSize();
    if (size != 0 && address != U64_ALL_ONES)
        op.rangesRead.append({address, address + size < address ? 0 : size});
    operand.SetValueBytes(operand.ReadTargetValue(address, size, op.memoryImage));
    return 0;
}

int EvaluateOperator(CExpressionOperator& op)
{
    op.rangesRead.clear();
    if (op.twoOperands)
        op.failingOperand = 0;
    // A reference stands for the object it refers to: r.m, &r, r + 1. The
    // names on the right of ".", "->" and "::", the scope on the left of
    // "::" and a cast's type stay as they are.
    if (op.kind != 34 && op.kind != 36) {
        if (const int r = TakeReferent(op, LeftOperand(), op.twoOperands ? 0 : 1); r != 0)
            return r;
    }
    if (op.twoOperands && op.kind != 32 && op.kind != 33 && op.kind != 36) {
        if (const int r = TakeReferent(op, RightOperand(), 1); r != 0)
            return r;
    }
    switch (op.kind) {
    case 5:
    case 6:
        return EvaluateSignOperator(op);
    case 7: {
        const I32 tag = LeftOperand().GetTypeTag();
        return tag == DW_TAG_pointer_type || tag == DW_TAG_array_type ? EvaluatePointerAdd(op, false)
                                                                      : EvaluateArithmetic(op);
    }
    case 8: {
        const bool leftPointer = IsPointerOrArray(LeftOperand().TypeDesc());
        if (leftPointer && IsPointerOrArray(RightOperand().TypeDesc()))
            return EvaluatePointerDifference(op);
        if (leftPointer && RightOperand().TypeDesc().IsIntegral())
            return EvaluatePointerAdd(op, true);
        return EvaluateArithmetic(op);
    }
    case 9:
    case 10:
    case 11:
        return EvaluateArithmetic(op);
    case 12:
    case 20:
        return EvaluateComplement(op);
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        return EvaluateBitwise(op);
    case 18:
    case 19:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return EvaluateComparison(op);
    case 27:
        return EvaluateIndex(op);
    case 30:
        return EvaluateAddressOf(op);
    case 31:
        return EvaluateDereference(op);
    case 32:
        return EvaluateArrow(op);
    case 33:
        return EvaluateDot(op);
    case 34:
        return EvaluateCast(op);
    case 35:
        return EvaluateSizeof(op);
    case 36:
        return EvaluateScope(op);
    default:
        return -1;
    }
}

QString FormatOperatorError(const CExpressionOperator& op, int code)
{
    QString text = QStringLiteral("Error evaluating operator ") + op.token + QStringLiteral(" : ");
    const bool right = op.failingOperand == 1;
    // A one-operand operator's operand is in the left slot, although its
    // checks name it the right operand.
    CSymbol& operand = right && op.twoOperands ? RightOperand() : LeftOperand();
    const QString side = right ? QStringLiteral("right") : QStringLiteral("left");
    switch (code) {
    case -2:
        return text + side + QStringLiteral(" operand has invalid type ") + QuoteString(operand.GetTypeName());
    case -3:
        return text + side + QStringLiteral(" operand has invalid value ") + operand.FormatValue(10, true)
            + QLatin1Char(' ') + Parenthesize(operand.FormatValue(16, true));
    case -5:
        return text + side + QStringLiteral(" operand value could not be read from target hardware");
    default:
        return text + QStringLiteral("unknown error");
    }
}

int CExpression::EvaluateNode(CExpressionNode* node, ExpressionEvaluator& evaluator)
{
    // The operators find their operands through the evaluator running on
    // this thread: the one walking this tree.
    Q_ASSERT(ExpressionEvaluator::Running() == &evaluator);
    CExpressionOperator op = FindOperator(node->token);
    op.memoryImage = m_memoryImage;
    LeftOperand() = CSymbol();
    RightOperand() = CSymbol();
    ResultOperand() = node->value;
    if (node->left)
        LeftOperand() = node->left->value;
    if (node->right)
        RightOperand() = node->right->value;
    const int c = EvaluateOperator(op);
    m_rangesRead.append(op.rangesRead);
    if (c == 0) {
        node->value = ResultOperand();
        return 0;
    }
    node->value = CSymbol();
    m_errorText = FormatOperatorError(op, c);
    if (c == -2 || c == -3)
        return -3;
    return c == -5 ? -4 : -1;
}

bool OperandNeedsRead(const CSymbol& operand)
{
    return operand.GetValueBytes().isEmpty() && operand.GetConstBytes().isEmpty();
}
