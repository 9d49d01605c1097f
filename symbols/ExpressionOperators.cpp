// Operator nodes of an expression tree: the operand slots, the operand
// checks, operand reads, the dispatch over the operator kinds, the
// operators that compute a value, and the error text the user sees.
#include "symbols/CExpression.h"
#include "foundation/AllOnes.h"
#include "symbols/ExpressionEvaluation.h"

#include "debuginfo/DwarfConstants.h"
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

QByteArray FloatBytes(double value, bool single)
{
    if (single) {
        const float f = float(value);
        return QByteArray(reinterpret_cast<const char*>(&f), 4);
    }
    return QByteArray(reinterpret_cast<const char*>(&value), 8);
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
    if (IsIntegerLike(s))
        *value = double(IntegerValue(s, &ok));
    else
        *value = s.GetFloatValue(&ok);
    if (!ok)
        op.failingOperand = index;
    return ok;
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
        const U64 ua = U64(a);
        const U64 ub = U64(b);
        U64 v = 0;
        switch (op.kind) {
        case 7:
            v = ua + ub;
            break;
        case 8:
            v = ua - ub;
            break;
        case 9:
            v = ua * ub;
            break;
        case 10:
            // Division by zero is 0; the one quotient that overflows wraps.
            v = b == 0 ? 0 : (b == -1 ? U64(0) - ua : U64(a / b));
            break;
        default:
            v = b == 0 || b == -1 ? 0 : U64(a % b);
            break;
        }
        const U32 code = left.TypeDesc().IsSigned() || right.TypeDesc().IsSigned() ? BT_LONGLONG : BT_ULONGLONG;
        SetResult(BinaryName(op), ResultElfClass(), code, ValueBytes8(v));
        return 0;
    }
    double a = 0;
    double b = 0;
    if (!DoubleOf(op, left, 0, &a) || !DoubleOf(op, right, 1, &b))
        return -3;
    double v = 0;
    switch (op.kind) {
    case 7:
        v = a + b;
        break;
    case 8:
        v = a - b;
        break;
    case 9:
        v = a * b;
        break;
    case 10:
        v = b == 0 ? 0 : a / b;
        break;
    default: {
        // In integers: left - trunc(left / right) * trunc(right).
        const auto toI64 = [](double d) { return d > -9.2e18 && d < 9.2e18 ? I64(d) : I64(0); };
        const I64 q = b == 0 ? 0 : toI64(std::trunc(a / b));
        v = double(I64(U64(toI64(a)) - U64(q) * U64(toI64(std::trunc(b)))));
        break;
    }
    }
    const bool single = left.TypeDesc().GetStoredByteSize() == 4 || left.GetByteSize() == 4;
    SetResult(BinaryName(op), ResultElfClass(), single ? BT_FLOAT : BT_DOUBLE, FloatBytes(v, single));
    return 0;
}

int EvaluatePointerAdd(CExpressionOperator& op)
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
    CORE_BASE_TYPE_INFO info{};
    U64 sum = U64(base);
    if (Core::GetBaseTypeInfo(left.TypeDesc().GetBaseTypeCode(), left.TypeDesc().GetElfClass(), &info) == 0) {
        if (I32(info.Size) == -1)
            sum = U64(base) + U64(offset);
        else
            sum = U64(base) + U64(offset) * U64(info.Size);
    }
    CSymbol result = left;
    result.SetParentCopy(CSymbol());
    result.SetName(QLatin1Char('(') + left.GetExpression() + QLatin1Char('+') + QString::number(offset)
                   + QLatin1Char(')'));
    ELF_SYM_LOC loc;
    loc.count = 1;
    if (left.GetTypeTag() == DW_TAG_array_type) {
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

int EvaluateBitwise(CExpressionOperator& op)
{
    if (const int r = CheckAndReadBoth(op); r != 0)
        return r;
    I64 a = 0;
    I64 b = 0;
    if (!SignedOf(op, LeftOperand(), 0, &a) || !SignedOf(op, RightOperand(), 1, &b))
        return -3;
    if ((op.kind == 16 || op.kind == 17) && U64(b) >= 32) {
        op.failingOperand = 1;
        return -3;
    }
    U64 v = 0;
    switch (op.kind) {
    case 13:
        v = U64(a) & U64(b);
        break;
    case 14:
        v = U64(a) | U64(b);
        break;
    case 15:
        v = U64(a) ^ U64(b);
        break;
    case 16:
        v = U64(a) << b;
        break;
    default:
        v = U64(a >> b);
        break;
    }
    // 32 significant bits, sign-extended.
    v = U64(I64(I32(U32(v & 0xFFFFFFFFu))));
    const U32 code = LeftOperand().TypeDesc().IsSigned() ? BT_LONGLONG : BT_ULONGLONG;
    SetResult(BinaryName(op), ResultElfClass(), code, ValueBytes8(v));
    return 0;
}

int EvaluateComparison(CExpressionOperator& op)
{
    if (const int r = CheckAndReadBoth(op); r != 0)
        return r;
    double a = 0;
    double b = 0;
    if (!DoubleOf(op, LeftOperand(), 0, &a) || !DoubleOf(op, RightOperand(), 1, &b))
        return -3;
    bool v = false;
    switch (op.kind) {
    case 18:
        v = a != 0 && b != 0;
        break;
    case 19:
        v = a != 0 || b != 0;
        break;
    case 21:
        v = a == b;
        break;
    case 22:
        v = a != b;
        break;
    case 23:
        v = a < b;
        break;
    case 24:
        v = a > b;
        break;
    case 25:
        v = a <= b;
        break;
    default:
        v = a >= b;
        break;
    }
    SetResult(BinaryName(op), ResultElfClass(), BT_LONGLONG, ValueBytes8(v ? 1 : 0));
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
        const U64 r = minus ? U64(0) - U64(v) : U64(v);
        const U32 code = minus || operand.TypeDesc().IsSigned() ? BT_LONGLONG : BT_ULONGLONG;
        SetResult(name, operand.GetElfClass(), code, ValueBytes8(r));
        return 0;
    }
    double d = 0;
    if (!DoubleOf(op, operand, 1, &d))
        return -3;
    const U64 size = operand.GetByteSize();
    if (size != 4 && size != 8)
        return 0;
    SetResult(name, operand.GetElfClass(), size == 4 ? BT_FLOAT : BT_DOUBLE, FloatBytes(minus ? -d : d, size == 4));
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
        SetResult(name, operand.GetElfClass(), BT_ULONGLONG, ValueBytes8(~U64(v)));
        return 0;
    }
    double d = 0;
    if (!DoubleOf(op, operand, 1, &d))
        return -3;
    SetResult(name, operand.GetElfClass(), BT_LONGLONG, ValueBytes8(d == 0 ? 1 : 0));
    return 0;
}

int EvaluateSizeof(CExpressionOperator& op)
{
    CSymbol& operand = LeftOperand();
    op.failingOperand = 1;
    if (!operand.IsValid())
        return -2;
    const CTypeDesc& t = operand.TypeDesc();
    U64 size = 0;
    if (t.GetBaseTypeCode() != 0)
        size = t.GetByteSize();
    else if (!t.GetPlainTypeText().isEmpty() && t.GetDeclarators().isEmpty())
        size = operand.GetByteSize();
    else
        size = t.GetByteSize();
    SetResult(QStringLiteral("sizeof") + Parenthesize(operand.GetExpression()), operand.GetElfClass(), BT_ULONGLONG,
              ValueBytes8(size));
    return 0;
}

} // namespace

CSymbol& LeftOperand()
{
    static CSymbol* slot = new CSymbol;
    return *slot;
}

CSymbol& RightOperand()
{
    static CSymbol* slot = new CSymbol;
    return *slot;
}

CSymbol& ResultOperand()
{
    static CSymbol* slot = new CSymbol;
    return *slot;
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
    switch (op.kind) {
    case 5:
    case 6:
        return EvaluateSignOperator(op);
    case 7: {
        const I32 tag = LeftOperand().GetTypeTag();
        return tag == DW_TAG_pointer_type || tag == DW_TAG_array_type ? EvaluatePointerAdd(op) : EvaluateArithmetic(op);
    }
    case 8:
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

int CExpression::EvaluateNode(CExpressionNode* node)
{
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
