/*
 * Carries out the methods of the script object Debug: Call picks a handler by method id and puts
 * its result into args[0]. For an expression, Evaluate obtains a CSymbol and
 * BuildJavaScriptObjectRec walks its members depth first, attaching each value to its parent.
 * Address lookups search the program's ELF symbols, and for data addresses the relocations as
 * well. Instruction patterns are handed to the class of the disassembly script.
 */
#include "scripting/plugins/CJavaScriptDebugClass.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "scripting/engine/ESContext.h"
#include "scripting/plugins/CJavaScriptDasmClass.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "scripting/plugins/ScriptObjectSupport.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <cstring>

namespace {

// CreateObject binds these ids to the method names and Call switches on them, so a new method
// needs an entry in both.
enum : int32_t {
    DEBUG_EVALUATE = 2000,
    DEBUG_GETFUNCTION = 2001,
    DEBUG_GETSYMBOL = 2002,
    DEBUG_ENABLE_OVERRIDE_INST = 2003,
};

// Bounds the recursion of BuildJavaScriptObjectRec: an aggregate at depth 100 is still created and
// attached, but its members are not built.
constexpr int kMaxObjectDepth = 100;

ESValue NameValue(const QString& text)
{
    return ESValue::Name(ESInternText(text));
}

// 512 applies when the preference has no entry.
U64 SymbolMemberLimit()
{
    const SysVarEntry* entry = SysVarAt(PREF_MAX_SYMBOL_MEMBERS);
    return entry ? SysVarValue(entry) : 512;
}

// The type decides how many low bits of raw count and whether they are signed: 0xFF gives -1 as
// BT_CHAR and 255 as BT_UCHAR. When ok is false, numbers become 0 and booleans false.
ESValue BaseTypeValue(U32 code, U64 raw, bool ok)
{
    double value = 0;
    switch (code) {
    case BT_VOID:
        return ESValue::Undefined();
    case BT_CHAR: value = int8_t(raw); break;
    case BT_UCHAR: value = uint8_t(raw); break;
    case BT_SHORT: value = int16_t(raw); break;
    case BT_USHORT: value = uint16_t(raw); break;
    case BT_INT:
    case BT_LONG: value = int32_t(raw); break;
    case BT_UINT:
    case BT_ULONG: value = uint32_t(raw); break;
    // Script numbers are doubles, so 64-bit integers beyond 2^53 may be rounded.
    case BT_LONGLONG: value = double(int64_t(raw)); break;
    case BT_ULONGLONG: value = double(raw); break;
    // The low 32 bits are the float's representation and are copied, not converted: 0x3F800000
    // gives 1.0, not 1065353216.
    case BT_FLOAT: {
        float f = 0;
        const auto bits = uint32_t(raw);
        std::memcpy(&f, &bits, sizeof f);
        value = f;
        break;
    }
    case BT_DOUBLE: std::memcpy(&value, &raw, sizeof value); break;
    case BT_BOOL:
        return ESValue::Boolean(ok && raw != 0);
    default:
        value = 0;
        break;
    }
    return ESValue::Number(ok ? value : 0);
}

ESValue ScalarValue(CSymbol& symbol, I32 typeTag, int depth)
{
    if (IsFunctionSym(symbol.GetHandle()))
        return ESValue::Number(double(symbol.GetAddress()));
    // The bytes are read and stored in the symbol first, so that the number taken from it next
    // reflects the present value.
    symbol.SetValueBytes(symbol.ReadValue());
    bool ok = false;
    const U64 raw = symbol.GetUnsignedValue(&ok, false);
    const CTypeDesc& type = symbol.TypeDesc();
    if (typeTag == DW_TAG_pointer_type) {
        // A char pointer inside a structure or array yields an empty string. A script gets that
        // text by evaluating the member as an expression of its own, which makes it the top level.
        if (type.IsSinglePointer() && type.GetBaseTypeCode() == BT_CHAR) {
            // Only the top level reads the text from the target.
            if (depth != 0 || !ok)
                return NameValue(QString());
            QByteArray text;
            CDeviceDataManager::Instance()->ReadCString(raw, text);
            return NameValue(QString::fromLatin1(text));
        }
        return ESValue::Number(ok ? double(raw) : 0);
    }
    if (typeTag == DW_TAG_enumeration_type) {
        // An enumeration gives its text when there is one for the value, else the plain number, so
        // scripts must be ready for both kinds.
        const QString text = ok ? symbol.GetPropertyText(I64(raw)) : QString();
        if (!text.isEmpty())
            return NameValue(text);
        return ESValue::Number(ok ? double(raw) : 0);
    }
    return BaseTypeValue(type.GetBaseTypeCode(), raw, ok);
}

// The parent's prototype selects the key: objects take the member's name, arrays the index. At the
// top level the parent is undefined and nothing is attached.
void AttachToParent(ESContext* cx, const ESValue& parent, const QString& name, int index, const ESValue& value)
{
    ESObject* p = parent.ObjectOf();
    if (!p)
        return;
    if (p->prototype == cx->objectPrototype)
        p->cls->Put(cx, p, ESInternName(name), value);
    else if (p->prototype == cx->arrayPrototype)
        cx->SetIndexedProperty(p, index, value);
}

// An expression that gives no value returns undefined to the script and leaves a verbose log line,
// not a script error.
ESValue Evaluate(ESContext* cx, int argc, ESValue* args)
{
    if (argc != 1) {
        ReportInvalidArgumentCount(cx);
        return ESValue::Undefined();
    }
    const QString text = cx->ToString(args[0]);
    CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::Current());
    const ESValue value = BuildJavaScriptObjectRec(cx, ESValue::Undefined(), symbol, 0, 0);
    if (value.kind == ES_UNDEFINED)
        WriteLogVerbose(QStringLiteral("could not evaluate expression: ") + QuoteString(text));
    return value;
}

// Refuses a missing name and names that start with ".L", "$" or "?": "main" passes, "$t" does not.
bool IsAcceptableSymbolName(const char* name)
{
    if (!name)
        return false;
    const QByteArray text(name);
    return !text.startsWith(".L") && !text.startsWith('$') && !text.startsWith('?');
}

// The symbol that starts exactly at a code address: the function symbol
// there, else any symbol there, else an untyped one; its demangled name
// when acceptable, else empty.
QString SymbolNameStartingAt(U64 address)
{
    const U32 alignment = Core::GetInstAlignment();
    U64 key = address;
    // Rounds down to an instruction boundary: with an alignment of 2, 0x8001 is looked up as
    // 0x8000. The all-ones address is left as it is.
    if (key != U64_ALL_ONES && alignment > 1)
        key -= key % alignment;
    // The function lookup takes an address without relocation, while the comparisons below use
    // relocated symbol addresses.
    key = ELF_UnrelocateAddr(key, 0);
    const ElfFile* file = ELF_GetDebugProgramFile();
    I64 index = ELF_FindFuncSymIndex(file, key, true);
    // Drops a symbol that does not start at the address: for a function at 0x8000, the address
    // 0x8004 gives no name.
    if (index >= 0 && ELF_GetSymAddrRelocated(ELF_GetSymHandle(file, U32(index))) != address)
        index = -1;
    // The order sets the preference. The loop ends at the first hit, so an untyped symbol is tried
    // after an object symbol has failed.
    for (const U32 type : {U32(STT_OBJECT), U32(STT_NOTYPE)}) {
        if (index >= 0)
            break;
        index = ELF_FindSymIndexByAddr(address, true, type);
        if (index >= 0 && ELF_GetSymAddrRelocated(ELF_GetSymHandle(file, U32(index))) != address)
            index = -1;
    }
    if (index < 0)
        return QString();
    const char* name = ELF_GetSymNameDemangled(ELF_GetSymHandle(file, U32(index)));
    // A refused name ends the search with an empty text; no other symbol at the address is tried.
    return IsAcceptableSymbolName(name) ? QString::fromLatin1(name) : QString();
}

// A wrong argument count gives the number -1 and a wrong kind the text "?". Otherwise the answer
// is a text, empty when no symbol was found.
ESValue GetSymbol(ESContext* cx, int argc, ESValue* args)
{
    if (argc != 1) {
        CJavaScriptManager::Instance()->ReportError(cx, QStringLiteral("invalid number of function arguments"));
        return ESValue::Number(-1);
    }
    if (args[0].kind != ES_NUMBER) {
        ReportInvalidArgumentType(cx, 0, args[0]);
        return NameValue(QStringLiteral("?"));
    }
    const U64 address = cx->ToUint64(args[0]);
    // An address outside data is looked up itself. A data address is treated as the place of a
    // pointer, and the symbol it points to is named.
    if (!Core::IsDataAddr(address))
        return NameValue(SymbolNameStartingAt(address));

    // A pointer stored in the program: the symbol its relocation names,
    // else the symbol at the address it holds.
    U64 stored = 0;
    if (Core::ReadProgramValue(address, Core::GetPointerSize(address), &stored) < 0)
        return NameValue(QString());
    const char* relocName = nullptr;
    U64 relocAddress = 0;
    const I64 reloc = ELF_FindRelocSymbol(address, &relocName, &relocAddress);
    const QString relocText = reloc >= 0 && relocName ? QString::fromLatin1(relocName) : QString();
    if (reloc >= 0) {
        const U32 tag = ELF_GetSymTag(ELF_GetSymHandle(ELF_GetDebugProgramFile(), U32(reloc)));
        const bool function = tag == 2 || tag == 13;
        // The relocation's name is taken at once if its address agrees with the pointer now
        // stored. If the program has since stored another pointer, the symbol at the new target
        // comes first.
        if (!Core::AddrsDiffer(relocAddress, stored, function) && !relocText.isEmpty())
            return NameValue(relocText);
    }
    if (stored != 0) {
        const QString candidate = SymbolNameStartingAt(stored);
        if (!candidate.isEmpty())
            return NameValue(candidate);
    }
    // The last resort is the relocation's name even though the addresses differ, or an empty text
    // without one.
    return NameValue(relocText);
}

ESValue GetFunction(ESContext* cx, int argc, ESValue* args)
{
    if (argc != 1 || args[0].kind != ES_NUMBER) {
        ReportInvalidArgumentType(cx, 0, args[0]);
        return NameValue(QStringLiteral("?"));
    }
    const ELF_SYM_HANDLE handle = GetFunctionAtAddr(cx->ToUint64(args[0]), false);
    return NameValue(GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN));
}

} // namespace

// ES_STRING and ES_NAME are both string values to a script, so they share one kind name.
QString GetValueKindName(const ESValue& value)
{
    switch (value.kind) {
    case ES_NULL: return QStringLiteral("NULL");
    case ES_BOOLEAN: return QStringLiteral("BOOL");
    case ES_NUMBER: return QStringLiteral("NUMBER");
    case ES_STRING:
    case ES_NAME: return QStringLiteral("STRING");
    case ES_OBJECT: return QStringLiteral("OBJECT");
    default: return QStringLiteral("UNDEF");
    }
}

// Creates the value for one symbol, attaches it to parent and then calls itself for each member
// with the new value as parent. Types outside the three groups below return undefined and are not
// attached.
ESValue BuildJavaScriptObjectRec(ESContext* cx, const ESValue& parent, CSymbol& symbol, int index, int depth)
{
    if (!cx)
        return ESValue::Undefined();
    const QString name = symbol.GetName();
    const I32 tag = symbol.GetTypeTag();
    ESValue result;
    U64 count = 0;
    if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type
        || IsFunctionSym(symbol.GetHandle())) {
        // Base classes count as members here, so a structure with 3 members and 1 base gets the
        // length 4.
        count = U64(symbol.GetChildCount()) + symbol.GetBaseCount();
        result = ESValue::Object(cx->NewObjectWithValue(cx->objectPrototype, cx->objectClass,
                                                        ESValue::Number(double(symbol.GetAddress()))));
    } else if (tag == DW_TAG_array_type) {
        // With a limit of 512, an array of 1000 elements is built with 512 and reports that as its
        // length.
        count = std::min<U64>(U64(symbol.GetChildCount()) + symbol.GetBaseCount(), SymbolMemberLimit());
        result = ESValue::Object(cx->NewObjectWithValue(cx->arrayPrototype, cx->arrayClass,
                                                        ESValue::Number(double(symbol.GetAddress()))));
    } else if (tag == DW_TAG_base_type || tag == DW_TAG_pointer_type || tag == DW_TAG_enumeration_type) {
        result = ScalarValue(symbol, tag, depth);
    } else {
        return ESValue::Undefined();
    }
    AttachToParent(cx, parent, name, index, result);
    // Scalars end here, because their count stays 0.
    if (count == 0)
        return result;
    if (depth >= kMaxObjectDepth) {
        WriteLogError(QStringLiteral("in function BuildJavaScriptObjectRec: recursion limit reached"));
        return result;
    }
    for (U64 i = 0; i < count; ++i) {
        // Reports native work to the context, so that the execution time limit can also end a long
        // walk through members.
        cx->NativeLoopStep();
        // The returned value is not needed, since the call has already attached the child to
        // result.
        BuildJavaScriptObjectRec(cx, result, symbol.GetChild(U32(i)), int(i), depth + 1);
    }
    ESObject* object = result.ObjectOf();
    object->cls->Put(cx, object, ESNames().length, ESValue::Number(double(count)));
    return result;
}

ESObject* CJavaScriptDebugClass::CreateObject(ESContext* cx)
{
    // The names are what scripts write and are case-sensitive: getfunction has a small f,
    // getSymbol a capital S.
    return InstallScriptObject(cx, this, "Debug",
                               {{"evaluate", DEBUG_EVALUATE, 1},
                                {"getfunction", DEBUG_GETFUNCTION, 1},
                                {"getSymbol", DEBUG_GETSYMBOL, 1},
                                {"enableOverrideInst", DEBUG_ENABLE_OVERRIDE_INST, 1}});
}

// args[0] is both the first argument and the place of the result, so a handler must be done with
// its arguments before the slot is overwritten.
void CJavaScriptDebugClass::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    switch (function->methodId) {
    case DEBUG_EVALUATE:
        args[0] = Evaluate(cx, argc, args);
        return;
    case DEBUG_GETFUNCTION:
        args[0] = GetFunction(cx, argc, args);
        return;
    case DEBUG_GETSYMBOL:
        args[0] = GetSymbol(cx, argc, args);
        return;
    case DEBUG_ENABLE_OVERRIDE_INST:
        // Debug is installed for both script kinds, but the patterns live in the disassembly
        // script's class. Without that script loaded the method returns undefined.
        if (CJavaScriptDasmClass* dasm = CJavaScriptManager::Instance()->GetDasmClass())
            args[0] = dasm->EnableOverride(cx, argc, args);
        else
            args[0] = ESValue::Undefined();
        return;
    default:
        ReportMethodNotImplemented(cx, function);
        return;
    }
}
