// Operand leaves of an expression tree become symbols through seven
// resolvers asked in a fixed order: numbers, locals (and members of this),
// globals and ELF symbols, types, preprocessor macros, system variables
// and script constants. A name none of them knows stays a symbol that has
// only the name.
#include "symbols/CExpression.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "foundation/TypedValueText.h"
#include "symbols/ExpressionEvaluator.h"
#include "symbols/ExpressionScopes.h"

#include <QHash>

namespace {


using Resolver = int (*)(CExpressionNode& node, bool cppNames, ExpressionEvaluator& evaluator);

ELF_SYM_LOC ConstLocation(const QByteArray& bytes)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_CONST;
    loc.pieces[0].size = 8;
    for (int i = 0; i < 8 && i < bytes.size(); ++i)
        loc.pieces[0].value[i] = U8(bytes[i]);
    return loc;
}

// A synthetic unsigned 64-bit constant (system variables, script constants).
CSymbol ConstantSymbol(const QString& name, U64 value)
{
    const QByteArray bytes = ValueBytes8(value);
    CSymbol s = CSymbol::CSymbolSynthetic(name, CTypeDesc::CTypeDescFromBaseType(0, BT_ULONGLONG), ConstLocation(bytes));
    s.SetValueBytes(bytes);
    return s;
}

int ResolveNumberOperand(CExpressionNode& node, bool, ExpressionEvaluator&)
{
    if (node.value.IsValid())
        return 0;
    const QString& text = node.token;
    const QChar c = text.isEmpty() ? QChar() : text[0];
    const bool numberStart = c.isDigit() || c == QLatin1Char('X') || c == QLatin1Char('x')
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('+');
    if (!numberStart)
        return 1;
    QString normal = text;
    // C's floating constants: double unless an "f" makes them a float.
    bool single = false;
    if (normal.size() > 1 && (normal.endsWith(QLatin1Char('f')) || normal.endsWith(QLatin1Char('F')))
        && !normal.startsWith(QLatin1String("0x")) && !normal.startsWith(QLatin1String("0X"))
        && (normal.contains(QLatin1Char('.')) || normal.contains(QLatin1Char('e')) || normal.contains(QLatin1Char('E')))) {
        normal.chop(1);
        single = true;
    }
    NormalizeNumberText(normal, 1, true);
    U32 code = 0;
    if (IsIntegerText(normal) && !single)
        code = BT_ULONGLONG;
    else if (IsDecimalNumberText(normal))
        code = single ? BT_FLOAT : BT_DOUBLE;
    else
        return 1;
    const QByteArray bytes = ParseTypedValue(normal, 0, code, 0);
    if (code == BT_ULONGLONG && bytes.size() == 8) {
        // C's type of an integer constant: the first of int, (for
        // hexadecimal and octal) unsigned int, long long and unsigned long
        // long that holds it, so that -1 < 0 and 2 * i stay signed.
        U64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | U8(bytes[i]);
        const bool decimal = !normal.startsWith(QLatin1String("0x")) && !normal.startsWith(QLatin1String("0X"))
            && !(normal.size() > 1 && normal.startsWith(QLatin1Char('0')));
        qsizetype suffixStart = text.size();
        while (suffixStart > 0 && QStringLiteral("uUlL").contains(text[suffixStart - 1]))
            --suffixStart;
        const QString suffix = text.mid(suffixStart).toLower();
        const bool isUnsigned = suffix.contains(QLatin1Char('u'));
        const bool longLong = suffix.contains(QLatin1String("ll"));
        if (!longLong && !isUnsigned && v <= 0x7FFFFFFFu)
            code = BT_INT;
        else if (!longLong && (isUnsigned || !decimal) && v <= 0xFFFFFFFFu)
            code = BT_UINT;
        else if (!isUnsigned && v <= 0x7FFFFFFFFFFFFFFFull)
            code = BT_LONGLONG;
    }
    const ELF_SYM_LOC loc = ConstLocation(bytes);
    CSymbol s = CSymbol::CSymbolSynthetic(text, CTypeDesc::CTypeDescFromBaseType(0, code), loc);
    s.SetLocation(loc);
    s.SetValueBytes(bytes);
    node.value = s;
    return 0;
}

SymbolHandleList GlobalCandidates(const QString& name, ExpressionEvaluator& evaluator)
{
    return evaluator.OrderByContext(FindSymbolsByName(name, true, false, false, true, true));
}

int ResolveLocalOperand(CExpressionNode& node, bool cppNames, ExpressionEvaluator& evaluator)
{
    const QString& name = node.token;
    const SymbolHandleList locals = InnermostLocalsFirst(evaluator.OrderByContext(evaluator.FindLocals(name)));
    ELF_SYM_HANDLE h = locals.isEmpty() ? 0 : locals.first();
    if (h != 0) {
        node.value = CSymbol::CSymbolFromEntry(h, evaluator.LocalsPC(), 0, nullptr);
    } else if (cppNames) {
        CExpression member(QStringLiteral("this->") + name);
        member.SetCppNames(false);
        if (member.EvaluateWithin(evaluator) >= 0 || member.GetResult().IsValid()) {
            const CSymbol result = member.GetResult();
            if (result.IsValid()) {
                node.value = result;
                h = result.GetHandle();
            }
        }
    }
    if (h == 0)
        return 1;
    if (!node.value.HasLocation()) {
        // A global variable of the name stands in for a local with no place
        // here; a function or a class's member does not (a dropped local
        // keeps its own type).
        const SymbolHandleList globals = GlobalCandidates(name, evaluator);
        if (!globals.isEmpty() && IsVariableSym(globals.first()) && GetSymbolTag(globals.first()) != DW_TAG_member)
            return 1;
    }
    return 0;
}

int ResolveGlobalOperand(CExpressionNode& node, bool, ExpressionEvaluator& evaluator)
{
    const SymbolHandleList globals = GlobalCandidates(node.token, evaluator);
    if (globals.isEmpty() || globals.first() == 0)
        return 1;
    node.value = CSymbol::CSymbolFromEntry(globals.first(), U64_ALL_ONES, 0, nullptr);
    return 0;
}

// An enumerator by its plain name: a constant of its enumeration.
int ResolveEnumeratorOperand(CExpressionNode& node, bool, ExpressionEvaluator& evaluator)
{
    const SymbolHandleList found = evaluator.OrderByContext(FindEnumeratorsByName(node.token));
    if (found.isEmpty() || found.first() == 0)
        return 1;
    node.value = CSymbol::CSymbolFromEntry(found.first(), U64_ALL_ONES, 0, nullptr);
    return 0;
}

int ResolveTypeOperand(CExpressionNode& node, bool, ExpressionEvaluator& evaluator)
{
    const CTypeDesc type = CTypeDesc::CTypeDescFromText(0, node.token);
    // "enum tag" is the program's enumeration, with the size it gives.
    const bool programEnum = type.GetBaseTypeCode() == BT_ENUM && type.GetDeclarators().isEmpty()
        && !type.GetBaseName().isEmpty();
    if (!programEnum && (!type.GetDeclarators().isEmpty() || type.GetBaseTypeCode() != 0)) {
        if (type.GetFullTypeText().isEmpty())
            return 1;
        // An array of a program's type measures its elements by that type;
        // a type with an array nothing measures (of a type the program does
        // not name, with a dimension that is no number, larger than memory)
        // is none, also behind pointers.
        const std::optional<CTypeDesc> sized = ProgramSizedTypeDesc(0, node.token);
        if (!sized)
            return 1;
        for (std::optional<CTypeDesc> inner = sized; !inner->GetDeclarators().isEmpty();) {
            const QString element = ElementTypeText(*inner);
            if (element.isEmpty())
                break;
            inner = ProgramSizedTypeDesc(0, element);
            if (!inner)
                return 1;
        }
        node.value = CSymbol::CSymbolSynthetic(type.GetFullTypeText(), *sized, ELF_SYM_LOC{});
        return 0;
    }
    const SymbolHandleList types = evaluator.OrderByContext(FindTypesByQualifiedName(type.GetBaseName()));
    if (types.isEmpty() || types.first() == 0)
        return 1;
    node.value = CSymbol::CSymbolFromEntry(types.first(), U64_ALL_ONES, 0, nullptr);
    return 0;
}

int ResolveMacroOperand(CExpressionNode& node, bool, ExpressionEvaluator& evaluator)
{
    const QString& name = node.token;
    const QString definition = GetMacroDefinition(name);
    if (definition.isEmpty())
        return 1;
    CExpression nested(definition);
    CSymbol result;
    QList<QString>& stack = evaluator.MacroStack();
    if (!stack.contains(name)) {
        stack.append(name);
        const int code = nested.EvaluateWithin(evaluator);
        stack.removeLast();
        evaluator.UncountExpandedLeaf();
        if (code < 0)
            return 1;
        result = nested.GetResult();
    }
    result.SetName(name);
    node.value = result;
    return 0;
}

int ResolveSysVarOperand(CExpressionNode& node, bool, ExpressionEvaluator&)
{
    if (node.value.IsValid())
        return 0;
    // Per thread: evaluations on different threads share no working state.
    thread_local QHash<U32, int> cache;
    const U32 key = StringHash(node.token);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, SysVarIndexFromText(node.token, false));
    const int index = *it;
    if (index < 0 || index > SYSVAR_LAST_INDEX)
        return 1;
    const SysVarEntry* entry = FindSysVar(SysVarName(index));
    if (!entry || !entry->current)
        return 1;
    U64 value = SysVarValue(entry);
    if (SysVarValueWidth(entry) != 8)
        value &= 0xFFFFFFFFu;
    node.value = ConstantSymbol(node.token, value);
    return 0;
}

int ResolveConstantOperand(CExpressionNode& node, bool, ExpressionEvaluator&)
{
    if (node.value.IsValid())
        return 0;
    I64 value = 0;
    SymbolLayerServices* services = InstalledSymbolLayerServices();
    if (!services || !services->ExpressionConstant(node.token, &value))
        return 1;
    node.value = ConstantSymbol(node.token, U64(value));
    return 0;
}

constexpr Resolver kOperandResolvers[] = {ResolveNumberOperand, ResolveLocalOperand,  ResolveGlobalOperand,
                                          ResolveTypeOperand,   ResolveEnumeratorOperand, ResolveMacroOperand,
                                          ResolveSysVarOperand, ResolveConstantOperand};

} // namespace

int CExpression::EvaluateOperand(CExpressionNode* node, ExpressionEvaluator& evaluator)
{
    if (!node || node->token.isEmpty())
        return -3;
    CExpressionNode work;
    work.token = node->token;
    bool accepted = false;
    for (Resolver resolve : kOperandResolvers) {
        if (resolve(work, m_cppNames, evaluator) == 0) {
            accepted = true;
            break;
        }
    }
    if (!accepted) {
        node->value = CSymbol::CSymbolSynthetic(node->token, CTypeDesc(), ELF_SYM_LOC{});
        return 0;
    }
    node->value = work.value;
    const CSymbol& value = node->value;
    if (const CSymbol* root = value.GetRoot()) {
        const bool local = root->GetName() == QLatin1String("this") || IsLocalSym(root->GetHandle());
        if (local && !IsFunctionSym(value.GetHandle()) && value.GetStoredLocation().count > 0
            && ELF_IsLocsInRegister(value.GetStoredLocation()))
            m_containsRegisterVariables = true;
    }
    return 0;
}
