// The operators that select an object rather than compute a number:
// address-of, dereference, member access, indexing, casts and scope
// qualification. Each hands on the CSymbol of the object, with its left
// operand as parent copy so that the result's expression text composes.
#include "symbols/ExpressionEvaluation.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "symbols/ExpressionScopes.h"
#include "target/CoreModule.h"

#include <QMutexLocker>

#include <cmath>

namespace {


QByteArray BytesOf(U64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size && i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A result found by an earlier evaluation is not kept: the index, the
// pointer or the structure it was found through may hold other values now
// (arr[i] after i changed), and the kept object would be the old one.
bool KeepsPreviousResult()
{
    return false;
}

bool IsPlainInteger(const CSymbol& s)
{
    const I32 tag = s.GetTypeTag();
    return (tag == DW_TAG_base_type || tag == DW_TAG_enumeration_type) && s.GetBitSize() == 0
        && s.TypeDesc().IsIntegral() && s.TypeDesc().GetDeclarators().isEmpty();
}

void FailMember(CExpressionOperator& op)
{
    ResultOperand() = CSymbol();
    op.failingOperand = 1;
}

// The node found below `top` in its tree with a copy of each node between
// them (an anonymous union or structure, a base-class part) as parent
// copy, and `topCopy` above them all: each keeps its own offset.
CSymbol WithParentChain(const CSymbol& node, const CSymbol& top, const CSymbol& topCopy, int depth = 0)
{
    CSymbol result = node;
    const CSymbol* parent = node.GetStructuralParent();
    if (!parent || parent == &top || depth > 20)
        result.SetParentCopy(topCopy);
    else
        result.SetParentCopy(WithParentChain(*parent, top, topCopy, depth + 1));
    return result;
}

// Element or member found below the left operand: the left operand becomes
// its parent copy.
void TakeChild(CSymbol& child, const CSymbol& parent)
{
    ResultOperand() = WithParentChain(child, parent, parent);
}

ELF_SYM_HANDLE FindScopeOfLeftOperand(const CSymbol& left)
{
    if (left.GetUserData().toInt() == 1)
        return left.GetHandle();
    const SymbolHandleList candidates = FindSymbolsByName(left.GetName(), true, false, true, false, true);
    if (candidates.isEmpty())
        return left.GetHandle();
    if (candidates.size() == 1)
        return candidates.first();
    const SymbolHandleList scopes = FilterSymbolsByTag(candidates, ScopeEntryTags());
    if (scopes.isEmpty())
        return left.GetHandle();
    // The least nested scope of the last candidate's kind.
    ELF_SYM_HANDLE choice = scopes.last();
    const U32 tag = GetSymbolTag(choice);
    qsizetype depth = GetEnclosingScopes(choice).size();
    for (qsizetype i = scopes.size() - 2; i >= 0; --i) {
        const ELF_SYM_HANDLE h = scopes[i];
        if (GetSymbolTag(h) != tag)
            continue;
        const qsizetype d = GetEnclosingScopes(h).size();
        if (d < depth) {
            choice = h;
            depth = d;
        }
    }
    return choice;
}

// A static data member of the class the scope names, which only the
// class holds when nothing defines it outside (a constant with its value
// in the class: DW_AT_const_value on the member's declaration); 0 when the
// scope is no class or has no such member.
ELF_SYM_HANDLE FindStaticMember(ELF_SYM_HANDLE scope, const QString& name)
{
    const U32 tag = GetSymbolTag(scope);
    if (tag != DW_TAG_class_type && tag != DW_TAG_structure_type && tag != DW_TAG_union_type)
        return 0;
    QMutexLocker lock(&SymbolLayerMutex);
    DebugInfoEntry* type = ELF_GetDie(scope);
    const U64 count = type ? ELF_GetNumMembers(type) : 0;
    for (U64 n = 0; n < count && n < 0x10000; ++n) {
        const ELF_SYM_HANDLE member = ELF_GetRelatedSymByIndex(ELF_MemberEntry, scope, int(n));
        DebugInfoEntry* entry = member ? ELF_GetDie(member) : nullptr;
        if (entry && (ELF_HasOwnFlag(entry, DW_AT_external) || ELF_HasOwnFlag(entry, DW_AT_declaration))
            && GetSymbolDisplayName(member, SYMBOL_NAME_PLAIN) == name)
            return member;
    }
    return 0;
}

} // namespace

ELF_SYM_LOC OnePieceLocation(U32 kind, U64 addressOrValue, U64 size)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].size = size;
    if (kind == ELF_LOC_CONST)
        ELF_SetPieceValue(loc.pieces[0], addressOrValue);
    else
        loc.pieces[0].address = addressOrValue;
    return loc;
}


int EvaluateAddressOf(CExpressionOperator& op)
{
    CSymbol operand = LeftOperand();
    op.failingOperand = 1;
    if (!operand.IsValid())
        return -2;
    const U64 address = operand.GetAddress();
    if (address == U64_ALL_ONES)
        return -3;
    const CTypeDesc type = CTypeDesc::CTypeDescFromText(operand.GetElfClass(), operand.GetTypeName() + QLatin1Char('*'));
    CSymbol result = CSymbol::CSymbolSynthetic(QLatin1Char('@') + operand.GetExpression(), type,
                                               OnePieceLocation(ELF_LOC_CONST, address, 8));
    ELF_SYM_LOC atValue;
    atValue.count = 1;
    atValue.pieces[0].kind = ELF_LOC_PARENT_VALUE;
    atValue.pieces[0].size = operand.GetByteSize();
    operand.SetLocation(atValue);
    result.SetOwnedChild(0, operand);
    U32 pointerSize = Core::GetPointerSize(address);
    if (pointerSize != 4 && pointerSize != 8)
        pointerSize = 4;
    result.SetValueBytes(BytesOf(address, int(pointerSize)));
    ResultOperand() = result;
    return 0;
}

int EvaluateDereference(CExpressionOperator& op)
{
    CSymbol& operand = LeftOperand();
    if (!CheckRightOperandType(op, 31, operand))
        return -2;
    if (operand.GetTypeTag() == DW_TAG_pointer_type && OperandNeedsRead(operand)) {
        if (const int r = ReadOperandValue(op, operand, 0); r != 0) {
            op.failingOperand = 0;
            return r;
        }
    }
    if (KeepsPreviousResult())
        return 0;
    // *a of an array of arrays is its first row, itself an array.
    if (operand.GetTypeTag() == DW_TAG_array_type && operand.TypeDesc().GetArrayInfo().dimensionCount > 1) {
        CSymbol row = operand.BuildArrayRow(0);
        if (row.IsValid()) {
            TakeChild(row, operand);
            return 0;
        }
    }
    CSymbol& child = operand.GetChild(0);
    if (!child.IsValid()) {
        ResultOperand() = CSymbol();
        return 0;
    }
    TakeChild(child, operand);
    return 0;
}

int EvaluateArrow(CExpressionOperator& op)
{
    CSymbol& left = LeftOperand();
    if (!CheckLeftOperandType(op, 32) || !CheckRightOperandType(op, 32, RightOperand()))
        return -2;
    if (left.GetTypeTag() == DW_TAG_pointer_type && OperandNeedsRead(left)) {
        if (ReadOperandValue(op, left, 0) != 0)
            left.SetValueBytes(QByteArray());
    }
    if (KeepsPreviousResult())
        return 0;
    CSymbol& pointee = left.GetChild(0);
    if (pointee.IsValid()) {
        CSymbol& member = pointee.GetChildByPath(RightOperand().GetName());
        if (member.IsValid()) {
            CSymbol structure = pointee;
            structure.SetParentCopy(left);
            ResultOperand() = WithParentChain(member, pointee, structure);
            return 0;
        }
    }
    FailMember(op);
    return -3;
}

int EvaluateDot(CExpressionOperator& op)
{
    CSymbol& left = LeftOperand();
    if (!CheckLeftOperandType(op, 33) || !CheckRightOperandType(op, 33, RightOperand()))
        return -2;
    if (left.GetTypeTag() == DW_TAG_reference_type && OperandNeedsRead(left)) {
        if (ReadOperandValue(op, left, 0) != 0)
            left.SetValueBytes(QByteArray());
    }
    if (KeepsPreviousResult())
        return 0;
    CSymbol& member = left.GetChildByPath(RightOperand().GetName());
    if (member.IsValid()) {
        TakeChild(member, left);
        return 0;
    }
    FailMember(op);
    return -3;
}

int EvaluateIndex(CExpressionOperator& op)
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (!CheckLeftOperandType(op, 27) || !CheckRightOperandType(op, 27, right))
        return -2;
    ReadOperandValue(op, right, 1);
    bool ok = false;
    const U64 index = right.GetUnsignedValue(&ok, true);
    if (!ok) {
        op.failingOperand = 1;
        return -3;
    }
    if (left.GetTypeTag() == DW_TAG_pointer_type) {
        if (OperandNeedsRead(left)) {
            if (const int r = ReadOperandValue(op, left, 0); r != 0) {
                op.failingOperand = 0;
                return r;
            }
        }
        if (left.GetUnsignedValue(&ok, false) == 0) {
            op.failingOperand = 0;
            return -3;
        }
    }
    if (KeepsPreviousResult())
        return 0;
    // t[i] of a two-dimensional array is its row i, itself an array.
    if (left.GetTypeTag() == DW_TAG_array_type && left.TypeDesc().GetArrayInfo().dimensionCount > 1) {
        CSymbol row = left.BuildArrayRow(index);
        if (!row.IsValid()) {
            FailMember(op);
            return -3;
        }
        TakeChild(row, left);
        return 0;
    }
    // A flexible array member has as many elements as the object holds:
    // element i lies i elements behind the first, as through a pointer.
    if (left.GetTypeTag() == DW_TAG_array_type && index >= left.GetChildCount() && index <= 0xFFFFFFFFull
        && HasOpenArrayType(left.GetHandle())) {
        CSymbol& first = left.GetChild(0);
        const U64 base = left.GetAddress();
        if (!first.IsValid() || base == U64_ALL_ONES) {
            FailMember(op);
            return -3;
        }
        CSymbol element = first;
        element.SetName(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
        element.SetLocation(OnePieceLocation(ELF_LOC_ADDR, base + index * first.GetByteSize(), first.GetByteSize()));
        TakeChild(element, left);
        return 0;
    }
    // An index past 32 bits names no element.
    CSymbol& element = index > 0xFFFFFFFFull ? CSymbol::GetNullChild() : left.GetChild(U32(index));
    if (!element.IsValid()) {
        FailMember(op);
        return -3;
    }
    TakeChild(element, left);
    return 0;
}

// The type text without a tag keyword, qualifiers, "virtual" and blanks:
// "struct Second" and "Second" name the same class.
QString PlainClassName(const CTypeDesc& type)
{
    QString name = type.GetBaseName();
    // A virtual base's part is typed "virtual struct Root".
    if (name.startsWith(QLatin1String("virtual ")))
        name.remove(0, 8);
    return name.remove(QLatin1Char(' '));
}

// Where the base-class part of that class lies in the object, searched
// through the bases of bases; -1 when the object has no such base or it is
// a virtual base (its place is known only to the object at run time).
I64 BaseClassOffset(CSymbol& object, const QString& baseName, int depth)
{
    if (depth > 8)
        return -1;
    for (U32 i = 0; i < object.GetBaseCount(); ++i) {
        CSymbol& part = object.GetChild(object.GetChildCount() + i);
        const ELF_SYM_LOC& loc = part.GetStoredLocation();
        if (!part.IsValid() || loc.count != 1 || loc.pieces[0].kind != ELF_LOC_PARENT_OFFSET)
            continue;
        if (PlainClassName(part.TypeDesc()) == baseName)
            return loc.pieces[0].offset;
        if (const I64 inner = BaseClassOffset(part, baseName, depth + 1); inner >= 0)
            return loc.pieces[0].offset + inner;
    }
    return -1;
}

// (Base *)p for a p pointing to a class derived from Base: the address of
// the Base part, as C++ converts the pointer; 0 where no base matches.
I64 DerivedToBaseOffset(CSymbol& left, CSymbol& right)
{
    const CTypeDesc& to = left.TypeDesc();
    const CTypeDesc& from = right.TypeDesc();
    const QStringList one{QStringLiteral("*")};
    if (to.GetBaseTypeCode() != 0 || from.GetBaseTypeCode() != 0 || to.GetDeclarators() != one
        || from.GetDeclarators() != one || right.GetTypeTag() != DW_TAG_pointer_type)
        return 0;
    const QString baseName = PlainClassName(to);
    if (baseName.isEmpty() || baseName == PlainClassName(from))
        return 0;
    bool ok = false;
    U64 address = right.GetUnsignedValue(&ok, false);
    if (!ok) {
        right.SetValueBytes(right.ReadValue());
        address = right.GetUnsignedValue(&ok, false);
    }
    if (!ok || address == 0)
        return 0;
    // The object at the pointer's value, standing alone: a virtual base's
    // place is read from the object itself.
    CSymbol object = right.GetChild(0);
    if (!object.IsValid())
        return 0;
    object.SetParentCopy(CSymbol());
    object.SetLocation(OnePieceLocation(ELF_LOC_ADDR, address, object.GetByteSize()));
    const I64 offset = BaseClassOffset(object, baseName, 0);
    return offset > 0 ? offset : 0;
}

// (int)f, (double)i, (float)d: a cast that converts the number by its
// value as C does (a floating value to an integer type truncated toward
// zero, any number to a floating type); false when the operands are not of
// that kind.
bool CastByValue(CExpressionOperator& op, int* code)
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (!left.IsValid() || !right.IsValid() || !left.TypeDesc().GetDeclarators().isEmpty()
        || !right.TypeDesc().GetDeclarators().isEmpty() || right.TypeDesc().GetBaseTypeCode() == 0)
        return false;
    const U32 from = right.TypeDesc().GetBaseTypeCode();
    const U32 to = left.TypeDesc().GetBaseTypeCode();
    const bool toFloating = to == BT_FLOAT || to == BT_DOUBLE;
    if (!toFloating && !(IsPlainInteger(left) && (from == BT_FLOAT || from == BT_DOUBLE)))
        return false;
    op.failingOperand = 1;
    *code = 0;
    if (OperandNeedsRead(right)) {
        if (const int r = ReadOperandValue(op, right, 1); r != 0) {
            *code = r;
            return true;
        }
    }
    bool ok = false;
    const double d = OperandFloatingValue(right, &ok);
    if (!ok || (!toFloating && std::isnan(d))) {
        *code = -3;
        return true;
    }
    U64 v = 0;
    if (toFloating) {
        const QByteArray bytes = FloatingBytes(d, left.GetByteSize() == 4);
        for (qsizetype i = bytes.size() - 1; i >= 0; --i)
            v = (v << 8) | U8(bytes[i]);
    } else {
        const double t = std::trunc(d);
        v = t >= 9.2e18 ? U64(I64(0x7FFFFFFFFFFFFFFF)) : (t <= -9.2e18 ? U64(1) << 63 : U64(I64(t)));
    }
    CSymbol result = left;
    result.SetName(QLatin1Char('(') + left.GetTypeName() + QLatin1Char(')') + right.GetName());
    result.SetConstBytes(QByteArray());
    result.SetLocation(OnePieceLocation(ELF_LOC_CONST, v, 8));
    ResultOperand() = result;
    return true;
}

int EvaluateCast(CExpressionOperator& op)
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    if (int code = 0; CastByValue(op, &code))
        return code;
    if (!CheckLeftOperandType(op, 34) || !CheckRightOperandType(op, 34, right))
        return -2;
    const I32 lt = left.GetTypeTag();
    const I32 rt = right.GetTypeTag();
    const bool pointerAndArray = (lt == DW_TAG_pointer_type && rt == DW_TAG_array_type)
        || (lt == DW_TAG_array_type && rt == DW_TAG_pointer_type);
    // A wider integer type takes the operand's value, sign- or
    // zero-extended, not the bytes that follow the operand in memory.
    const bool widening = IsPlainInteger(left) && IsPlainInteger(right) && left.GetByteSize() > right.GetByteSize();
    // A pointer converted to a base class's pointer takes the pointer's
    // value, moved to the base part.
    const I64 baseOffset = DerivedToBaseOffset(left, right);
    ELF_SYM_LOC loc;
    bool built = false;
    if (!pointerAndArray && !widening && baseOffset == 0) {
        const U64 a = right.GetAddress();
        if (a != U64_ALL_ONES) {
            loc = OnePieceLocation(ELF_LOC_ADDR, a, left.GetByteSize());
            built = true;
        }
    }
    if (!built) {
        bool ok = false;
        U64 v = right.GetUnsignedValue(&ok, true);
        if (!ok) {
            right.SetValueBytes(right.ReadValue());
            v = right.GetUnsignedValue(&ok, true);
        }
        if (!ok) {
            op.failingOperand = 1;
            return -3;
        }
        if (widening && right.TypeDesc().IsSigned())
            v = U64(right.GetSignedValue(&ok));
        if (v != 0)
            v += U64(baseOffset);
        loc = lt == DW_TAG_array_type ? OnePieceLocation(ELF_LOC_ADDR, v, left.GetByteSize()) : OnePieceLocation(ELF_LOC_CONST, v, 8);
    }
    CSymbol result = left;
    result.SetName(QLatin1Char('(') + left.GetTypeName() + QLatin1Char(')') + right.GetName());
    result.SetConstBytes(QByteArray());
    result.SetLocation(loc);
    ResultOperand() = result;
    return 0;
}

int EvaluateScope(CExpressionOperator& op)
{
    CSymbol& left = LeftOperand();
    CSymbol& right = RightOperand();
    op.failingOperand = 0;
    if (!left.IsValid())
        return -2;
    if (!CheckRightOperandType(op, 36, right))
        return -2;
    const ELF_SYM_HANDLE scope = FindScopeOfLeftOperand(left);
    const QString scopeText = scope != 0 ? ScopeNameOfHandle(scope) : left.GetName();
    const QString fullName = scopeText.isEmpty() ? right.GetName() : scopeText + QStringLiteral("::") + right.GetName();
    CSymbol result;
    for (ELF_SYM_HANDLE h : FindSymbolsByName(right.GetName(), true, true, true, true, true)) {
        if (GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED) == fullName) {
            result = CSymbol::CSymbolFromEntry(h, U64_ALL_ONES, -1, nullptr);
            break;
        }
    }
    if (!result.IsValid()) {
        for (const ELF_SYM_HANDLE h : FindEnumeratorsByName(right.GetName())) {
            if (EnumeratorHasQualifiedName(h, fullName)) {
                result = CSymbol::CSymbolFromEntry(h, U64_ALL_ONES, -1, nullptr);
                break;
            }
        }
    }
    if (!result.IsValid()) {
        if (const ELF_SYM_HANDLE member = FindStaticMember(scope, right.GetName()))
            result = CSymbol::CSymbolFromEntry(member, U64_ALL_ONES, -1, nullptr);
    }
    result.SetUserData(QVariant(1));
    ResultOperand() = result;
    return 0;
}
