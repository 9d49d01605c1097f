// Children of a symbol (members, base-class parts, elements, the object a
// pointer or reference refers to), lookups through the tree, display names
// and expression texts.
#include "symbols/CSymbol.h"

#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "symbols/CTypeDesc.h"
#include "target/CDeviceDataManager.h"

#include <QMutexLocker>

namespace {

// Marks a base-class part: BuildBasePart gives the part this name and BuildExpression compares
// against it to leave the part out of expressions. The local static makes it safe to return by
// reference.
const QString& InheritedName()
{
    static const QString name = QStringLiteral("<inherited members>");
    return name;
}

bool IsAggregateTag(I32 tag)
{
    return tag == DW_TAG_structure_type || tag == DW_TAG_union_type || tag == DW_TAG_class_type;
}

// Builds a location of a single piece relative to the parent. Only kind and offset are set; the
// piece's other fields keep their defaults.
ELF_SYM_LOC OnePiece(U32 kind, I64 offset)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].offset = offset;
    return loc;
}

} // namespace

// Turns a flat element index into one bracketed digit per dimension, the last dimension running
// fastest. For [2][3] and index 4, the first digit is 4 / 3 = 1 and the second is 4 % 3 = 1,
// giving "[1][1]".
QString FormatArrayIndex(const CTypeDesc& type, U32 index)
{
    const ElfArrayInfo& info = type.GetArrayInfo();
    // Clamped to the capacity of info.dimensions, so a larger dimensionCount cannot index past the
    // array.
    const U64 n = std::min<U64>(info.dimensionCount, ELF_MaxArrayDims);
    QString text;
    for (U64 j = 0; j < n; ++j) {
        U64 product = 1;
        for (U64 k = j + 1; k < n; ++k) {
            // An inner dimension of 0 is left out of the product, which therefore stays at least 1
            // as a divisor.
            if (info.dimensions[k] != 0)
                product *= info.dimensions[k];
        }
        U64 digit = U64(index) / product;
        // A dimension of 0 (an open bound) does not wrap the digit.
        if (info.dimensions[j] != 0)
            digit %= info.dimensions[j];
        text += QLatin1Char('[') + QString::number(digit) + QLatin1Char(']');
    }
    return text;
}

namespace {

// A template argument that is a base type in the spelling of one compiler
// (gcc: "short int", "long unsigned int"; clang: "short", "unsigned long"),
// with a pointer's declarators kept; any other argument as it stands.
QString TemplateArgumentIn(const QString& argument, bool gccSpelling)
{
    // Both tables are indexed by the BT_ codes, so their order has to follow the codes; a new base
    // type needs an entry in each.
    static const char* const gcc[] = {"void",          "char",      "unsigned char", "short int",
                                      "short unsigned int", "int",   "unsigned int",  "long int",
                                      "long unsigned int", "long long int", "long long unsigned int", "float",
                                      "double",        "long double", "bool"};
    static const char* const clang[] = {"void", "char", "unsigned char", "short", "unsigned short",
                                        "int", "unsigned int", "long", "unsigned long", "long long",
                                        "unsigned long long", "float", "double", "long double", "bool"};
    QString word = argument.trimmed();
    QString declarators;
    // Declarators are taken from the right and prepended, which keeps their order: "int*&" leaves
    // the word "int" and the declarators "*&", later joined as "int *&".
    while (word.endsWith(QLatin1Char('*')) || word.endsWith(QLatin1Char('&'))) {
        declarators.prepend(word.back());
        word.chop(1);
        word = word.trimmed();
    }
    // "signed char" is not plain char's name and stays as it is.
    const QString normal = NormalizeBaseTypeName(word);
    // The comparison uses the normalized name, so either compiler's spelling of a base type finds
    // the same code and can be turned into the other's.
    for (U32 code = BT_CHAR; code <= BT_BOOL; ++code) {
        if (normal != GetBaseTypeName(code))
            continue;
        const QString spelled = QLatin1String((gccSpelling ? gcc : clang)[code]);
        return (declarators.isEmpty() ? spelled : spelled + QLatin1Char(' ') + declarators);
    }
    return argument.trimmed();
}

// The name with every template argument that is a base type spelt as the
// compiler spells it in the debug information.
QString TemplateNameIn(const QString& name, bool gccSpelling)
{
    // Text outside the brackets goes straight to result; text inside collects in argument until a
    // comma or the closing bracket at depth 1 ends it. A nested template is therefore one argument
    // and keeps its own spelling: "Pair<short,Box<int>>" becomes "Pair<short int, Box<int> >" for
    // gcc.
    QString result;
    QString argument;
    int depth = 0;
    for (const QChar c : name) {
        if (depth == 0) {
            result += c;
            if (c == QLatin1Char('<'))
                depth = 1;
            continue;
        }
        if (c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('>') && --depth == 0) {
            result += TemplateArgumentIn(argument, gccSpelling);
            // gcc keeps "> >" apart.
            result += gccSpelling && result.endsWith(QLatin1Char('>')) ? QStringLiteral(" >") : QStringLiteral(">");
            argument.clear();
            continue;
        } else if (c == QLatin1Char(',') && depth == 1) {
            result += TemplateArgumentIn(argument, gccSpelling) + QStringLiteral(", ");
            argument.clear();
            continue;
        }
        argument += c;
    }
    // Unbalanced brackets give the name back unchanged, which FindTypesByQualifiedName takes as
    // nothing new to look up.
    return depth == 0 ? result : name;
}

SymbolHandleList FindTypesNamed(const QString& text)
{
    // The scope is cut at the last "::" before the first '<', so one inside a template argument
    // does not count: "ns::Box<std::string>" is looked up as "Box<std::string>". Without a '<' the
    // start position is -1, which makes Qt search from the end of the text.
    const qsizetype at = text.lastIndexOf(QLatin1String("::"), text.indexOf(QLatin1Char('<')));
    if (at < 0)
        return FindSymbolsByName(text, false, false, true, false, true);
    SymbolHandleList types;
    for (ELF_SYM_HANDLE h : FindSymbolsByName(text.mid(at + 2), false, false, true, false, true)) {
        // The lookup by the bare name also finds types of that name in other scopes; comparing the
        // qualified display name drops them.
        if (GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED) == text)
            types.append(h);
    }
    return types;
}

} // namespace

// Brings the spacing around "::" to one form and drops a leading "::", then tries the name as
// written. Only when that finds nothing are template arguments respelled. The result is empty when
// no type matches.
SymbolHandleList FindTypesByQualifiedName(const QString& name)
{
    QString text = name.trimmed();
    text.replace(QStringLiteral(" ::"), QStringLiteral("::"));
    text.replace(QStringLiteral(":: "), QStringLiteral("::"));
    if (text.startsWith(QLatin1String("::")))
        text.remove(0, 2);
    SymbolHandleList types = FindTypesNamed(text);
    // A class template's name: the arguments as the user wrote them may be
    // spelt otherwise in the debug information ("Box<short>" is gcc's
    // "Box<short int>").
    if (types.isEmpty() && text.contains(QLatin1Char('<'))) {
        // The gcc spelling is tried first and the first spelling that finds a type ends the
        // search, so results of the two are never mixed.
        for (const bool gcc : {true, false}) {
            const QString spelled = TemplateNameIn(text, gcc);
            if (spelled != text)
                types = FindTypesNamed(spelled);
            if (!types.isEmpty())
                break;
        }
    }
    return types;
}

// Takes the first match when several types share the name, and returns 0 when there is none.
ELF_SYM_HANDLE FindTypeByName(const QString& name)
{
    const SymbolHandleList types = FindTypesByQualifiedName(name);
    return types.isEmpty() ? 0 : types.first();
}

namespace {

// The dimensions an array type text ends in, outermost first, and the text
// before them; false when it ends in none or in one that is no number.
bool SplitTrailingDimensions(const QString& text, QString* element, QList<U64>* dimensions)
{
    QString rest = text.trimmed();
    dimensions->clear();
    while (rest.endsWith(QLatin1Char(']'))) {
        // Dimensions are peeled off from the right and prepended: "int [2][3]" yields 3, then 2,
        // so the list reads 2, 3 and the element is "int". Empty brackets fail the number
        // conversion and so the whole split.
        const qsizetype open = rest.lastIndexOf(QLatin1Char('['));
        if (open < 0)
            return false;
        bool ok = false;
        const U64 dimension = rest.mid(open + 1, rest.size() - open - 2).trimmed().toULongLong(&ok, 10);
        if (!ok)
            return false;
        dimensions->prepend(dimension);
        rest = rest.left(open).trimmed();
    }
    *element = rest;
    return !dimensions->isEmpty();
}

// The size of an array's element named by its text (never an array: its
// dimensions are the array's), as the program lays it out; 0 when nothing
// tells it.
U64 ProgramTypeSize(U32 elfClass, const QString& text)
{
    const CTypeDesc type = CTypeDesc::CTypeDescFromText(elfClass, text);
    // Pointers and built-in types get their size from the text alone. An enumeration or a named
    // type goes on to the program's debug information, since its name does not tell its size.
    if (!type.GetDeclarators().isEmpty() || (type.GetBaseTypeCode() != 0 && type.GetBaseTypeCode() != BT_ENUM))
        return type.GetByteSize();
    // BuildElement can arrive here through ProgramSizedTypeDesc with this mutex already held, so
    // SymbolLayerMutex has to allow the same thread to lock it again.
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE named = FindTypeByName(type.GetBaseName());
    if (named == 0)
        return type.GetByteSize();
    return CSymbol::CSymbolFromEntry(named, ~U64(0), 0, nullptr).GetByteSize();
}

} // namespace

// The type left after removing the last declarator, empty when there is none. An array loses all
// its trailing dimensions at once: "int [2][3]" gives "int", "char * [4]" gives "char *", and
// "uint16_t [4] *" gives "uint16_t [4]".
QString ElementTypeText(const CTypeDesc& type)
{
    const QString last = type.GetLastDeclarator();
    if (last == QLatin1String("[")) {
        QString element;
        QList<U64> dimensions;
        return SplitTrailingDimensions(type.GetFullTypeText(), &element, &dimensions) ? element : QString();
    }
    if (last.isEmpty())
        return {};
    const qsizetype at = type.GetFullTypeText().lastIndexOf(last.at(0));
    return at < 0 ? QString() : type.GetFullTypeText().left(at).trimmed();
}

// Parses a type text and, for an array, fills in its layout from the program's own element size.
// "uint16_t [4]" with elements of 2 bytes gets a count of 4 and a total of 8. Any other type is
// returned as parsed; nullopt means an array whose layout cannot be determined.
std::optional<CTypeDesc> ProgramSizedTypeDesc(U32 elfClass, const QString& text)
{
    CTypeDesc type = CTypeDesc::CTypeDescFromText(elfClass, text);
    QString element;
    QList<U64> dimensions;
    if (type.GetLastDeclarator() != QLatin1String("["))
        return type;
    if (!SplitTrailingDimensions(type.GetFullTypeText(), &element, &dimensions) || dimensions.size() > ELF_MaxArrayDims)
        return std::nullopt;
    ElfArrayInfo info;
    info.elementSize = ProgramTypeSize(elfClass, element);
    // Elements of a type the program does not name have no size.
    if (info.elementSize == 0 || info.elementSize >= 0xFFFFFFFFu)
        return std::nullopt;
    for (const U64 dimension : dimensions) {
        info.dimensions[info.dimensionCount++] = dimension;
        // A dimension of 0 counts as unset, as the type parser has it.
        if (info.elementCount == 0)
            info.elementCount = dimension;
        else if (dimension != 0 && __builtin_mul_overflow(info.elementCount, dimension, &info.elementCount))
            return std::nullopt;
    }
    // Rejects a total size that overflows 64 bits and a count that does not fit 32 bits, the width
    // of the child index GetChild takes.
    if (__builtin_mul_overflow(info.elementCount, info.elementSize, &info.totalSize)
        || info.elementCount > 0xFFFFFFFFull)
        return std::nullopt;
    type.SetArrayInfo(info);
    // With a total of 0 the size the parser stored is left alone.
    if (info.totalSize != 0)
        type.SetStoredByteSize(info.totalSize);
    return type;
}

// Adds the scope only when the lookup finds more than one symbol of this name, so unambiguous
// names stay short. A symbol without a scope keeps its plain name even then.
QString QualifyAmbiguousName(const QString& name, ELF_SYM_HANDLE handle)
{
    if (FindSymbolsByName(name, true, true, false, false, false).size() <= 1)
        return name;
    const QString scope = GetSymbolScopeName(handle);
    return scope.isEmpty() ? name : scope + QStringLiteral("::") + name;
}

void CSymbol::KeepQualifiers(const CTypeDesc& declared)
{
    // The element of a const char * or of a const array, and a member of a
    // const structure, are const themselves (gdb: *(msg + 5) is a const
    // char); the debug information's own entry for them may not say so.
    QStringList missing;
    // Collects only const and volatile, each once, and only those m_type lacks; a qualifier
    // already present is not doubled.
    for (const QString& q : declared.GetQualifiers()) {
        if ((q == QLatin1String("const") || q == QLatin1String("volatile")) && !m_type.GetQualifiers().contains(q)
            && !missing.contains(q))
            missing << q;
    }
    if (missing.isEmpty() || m_type.GetFullTypeText().isEmpty())
        return;
    // The description is parsed anew from the qualified text, for example "const char". Signedness
    // and array layout are carried over from the old one, because the text alone may not give the
    // same values.
    CTypeDesc qualified
        = CTypeDesc::CTypeDescFromText(m_elfClass, missing.join(QLatin1Char(' ')) + QLatin1Char(' ') + m_type.GetFullTypeText());
    qualified.SetSigned(m_type.IsSigned());
    qualified.SetArrayInfo(m_type.GetArrayInfo());
    m_type = qualified;
}

// Builds a member from its debug entry without storing it; GetChild does that. An index with no
// member entry gives an invalid symbol, which GetChild turns into the null child.
CSymbol CSymbol::BuildMember(U32 index) const
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
    const ELF_SYM_HANDLE member = ELF_GetRelatedSymByIndex(ELF_MemberEntry, type, int(index));
    if (member == 0)
        return {};
    CSymbol child = CSymbolFromEntry(member, ~U64(0), I32(index), this);
    // With declarators in the type text, its qualifiers may belong to what is pointed to and not
    // to this object, so they are passed on only without any.
    if (m_type.GetDeclarators().isEmpty())
        child.KeepQualifiers(m_type);
    // All members of a union start where the union starts, whatever location the entry gave.
    if (m_typeTag == DW_TAG_union_type)
        child.SetLocation(OnePiece(ELF_LOC_PARENT_OFFSET, 0));
    return child;
}

namespace {

constexpr U32 kAttrVirtuality = 0x4c;

// gcc's place of a virtual base: DW_OP_dup; DW_OP_deref; DW_OP_litN or
// DW_OP_constu N; DW_OP_minus; DW_OP_deref; DW_OP_plus: the base lies at
// the offset stored N bytes before the address the object's table pointer
// holds. N, or -1 for any other expression.
I64 VirtualBaseSlot(DebugInfoEntry* inheritance)
{
    bool found = false;
    const dwarf::AttrValuePtr value(ELF_GetAttr(inheritance, DW_AT_data_member_location, &found));
    if (!value || (value->form != DW_FORM_exprloc && value->form != DW_FORM_block1) || !value->value2)
        return -1;
    const auto* op = static_cast<const U8*>(value->value2);
    const U64 length = value->value;
    constexpr U8 kDup = 0x12, kDeref = 0x06, kLit0 = 0x30, kLit31 = 0x4f, kConstu = 0x10, kMinus = 0x1c,
                 kPlus = 0x22;
    // The shortest accepted expression, with DW_OP_litN, is six bytes. This check also covers the
    // reads of op[at] and op[at + 1] below.
    if (length < 6 || op[0] != kDup || op[1] != kDeref)
        return -1;
    U64 at = 2;
    I64 slot = -1;
    // The literal operations carry N in the opcode: 0x48 - 0x30 gives 24.
    if (op[at] >= kLit0 && op[at] <= kLit31) {
        slot = op[at] - kLit0;
        ++at;
    } else if (op[at] == kConstu) {
        // A one- or two-byte ULEB128 covers every table offset in practice.
        ++at;
        // ULEB128 stores the low seven bits first, and the top bit says that another byte follows:
        // 0x98 0x01 is 0x18 | (1 << 7) = 152. A third byte is refused.
        slot = op[at] & 0x7F;
        if ((op[at] & 0x80) != 0 && at + 1 < length && (op[at + 1] & 0x80) == 0) {
            slot |= I64(op[at + 1]) << 7;
            ++at;
        } else if ((op[at] & 0x80) != 0) {
            return -1;
        }
        ++at;
    } else {
        return -1;
    }
    // Exactly three operations must remain, so an expression with anything after DW_OP_plus is not
    // taken for this pattern.
    if (at + 3 != length || op[at] != kMinus || op[at + 1] != kDeref || op[at + 2] != kPlus)
        return -1;
    return slot;
}

// A word of target memory; false when it cannot be read.
bool ReadTargetWord(U64 address, U32 size, U64* value)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDR;
    loc.pieces[0].address = address;
    loc.pieces[0].size = size;
    // The buffer holds eight bytes, so size must not be greater; callers pass a pointer size of 4
    // or 8.
    U8 bytes[8] = {};
    if (CDeviceDataManager::Instance()->ReadSymData(&loc, size, bytes) != 0)
        return false;
    U64 v = 0;
    // Puts the word together as little-endian, highest byte first: the bytes 00 10 00 20 give
    // 0x20001000.
    for (int i = int(size) - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    *value = v;
    return true;
}

} // namespace

// Base-class parts are numbered after the members: with three members, index 3 is the first base.
// The part keeps the location from its debug entry unless it is a virtual base whose offset can be
// read from the target.
CSymbol CSymbol::BuildBasePart(U32 index) const
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
    const ELF_SYM_HANDLE base = ELF_GetRelatedSymByIndex(ELF_BaseEntry, type, int(index - m_childCount));
    if (base == 0)
        return {};
    CSymbol part = CSymbolFromEntry(base, ~U64(0), I32(index), this);
    part.SetName(InheritedName());
    DebugInfoEntry* inheritance = ELF_GetDie(base);
    bool isVirtual = false;
    if (inheritance)
        ELF_GetAttrUnsigned(inheritance, kAttrVirtuality, &isVirtual);
    if (isVirtual) {
        // A virtual base's place depends on the object's dynamic type: read
        // it as gdb does, through the object's table pointer.
        const I64 slot = VirtualBaseSlot(inheritance);
        // Without a recognized expression the address is set to all ones, which skips the target
        // reads below.
        const U64 object = slot < 0 ? U64_ALL_ONES : GetAddress();
        const U32 pointerSize = m_elfClass == 2 ? 8 : 4;
        U64 table = 0;
        U64 offset = 0;
        // Two reads: the table pointer at the start of the object, then the offset stored slot
        // bytes before the address it holds. The comparison with slot keeps the subtraction from
        // wrapping below zero.
        if (object != U64_ALL_ONES && ReadTargetWord(object, pointerSize, &table) && table >= U64(slot)
            && ReadTargetWord(table - U64(slot), pointerSize, &offset)) {
            // The stored offset is signed, so a 4-byte word is sign-extended: 0xFFFFFFF8 means -8,
            // not a large positive offset.
            const I64 signedOffset = pointerSize == 4 ? I64(I32(U32(offset))) : I64(offset);
            ELF_SYM_LOC loc;
            loc.count = 1;
            loc.pieces[0].kind = ELF_LOC_PARENT_OFFSET;
            loc.pieces[0].offset = signedOffset;
            loc.pieces[0].size = part.GetByteSize();
            part.SetLocation(loc);
        }
    }
    return part;
}

// Makes the element at index of an array, or of what a pointer or reference refers to when pointed
// is true. The type is worked out only for the first child; later elements copy an existing one
// and differ in index, serial, location and name.
CSymbol CSymbol::BuildElement(U32 index, bool pointed) const
{
    CSymbol element;
    if (m_children.empty()) {
        QMutexLocker lock(&SymbolLayerMutex);
        const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
        ELF_SYM_HANDLE elementType = ELF_GetRelatedSymByIndex(ELF_TypeEntry, type, 0);
        // A type the debug information does not describe (a cast's) has
        // elements its text names: a pointer or an array of them ("char *"
        // of "char * [4]", "uint16_t [4]" of "uint16_t [4] *") by their own
        // text, others by the program's type of their name.
        const QString elementText = type == 0 ? ElementTypeText(m_type) : QString();
        std::optional<CTypeDesc> elementDesc;
        if (!elementText.isEmpty() && !CTypeDesc::CTypeDescFromText(m_elfClass, elementText).GetDeclarators().isEmpty()) {
            elementDesc = ProgramSizedTypeDesc(m_elfClass, elementText);
            if (!elementDesc)
                return {};
        }
        if (elementType == 0 && !elementDesc)
            elementType = FindTypeByName(m_type.GetBaseName());
        if (elementDesc)
            element = CSymbolSynthetic(QString(), *elementDesc, ELF_SYM_LOC{});
        else if (elementType == 0)
            element = CSymbolSynthetic(QString(), m_type.GetTargetType(), ELF_SYM_LOC{});
        else
            element = CSymbolFromEntry(elementType, ~U64(0), I32(index), this);
    } else {
        element = *m_children.begin()->second;
        element.m_index = I32(index);
        // The copy needs a serial of its own, because FindDescendant identifies symbols by it.
        element.IssueSerial();
    }
    element.KeepQualifiers(m_type.GetTargetType());
    // The index is taken as signed, so 0xFFFFFFFF with 4-byte elements gives -4, the element
    // before the pointer. A pointer's elements are placed from the parent's value, an array's from
    // the parent's own location.
    const I64 offset = I64(I32(index)) * I64(element.m_byteSize);
    element.SetLocation(OnePiece(pointed ? ELF_LOC_PARENT_VALUE : ELF_LOC_PARENT_OFFSET, offset));
    element.SetName(pointed ? QLatin1Char('[') + QString::number(index) + QLatin1Char(']')
                            : FormatArrayIndex(m_type, index));
    return element;
}

// Takes one step into the outermost dimension of a multidimensional array. For a 96-byte int
// [2][3][4], index 1 gives an int [3][4] of 12 elements and 48 bytes at offset 48. The result is
// not stored among the children and points back to this symbol, which must outlive it.
CSymbol CSymbol::BuildArrayRow(U64 index) const
{
    const ElfArrayInfo& info = m_type.GetArrayInfo();
    // Needs at least two dimensions, as a row of a one-dimensional array is a plain element. An
    // outer dimension of 0 is an open bound and puts no limit on index.
    if (m_typeTag != DW_TAG_array_type || info.dimensionCount < 2 || info.dimensionCount > ELF_MaxArrayDims
        || (info.dimensions[0] != 0 && index >= info.dimensions[0]))
        return {};
    ElfArrayInfo row;
    row.elementSize = info.elementSize;
    row.dimensionCount = info.dimensionCount - 1;
    row.elementCount = 1;
    QString dimensions;
    for (U64 k = 0; k < row.dimensionCount; ++k) {
        row.dimensions[k] = info.dimensions[k + 1];
        row.elementCount *= row.dimensions[k];
        dimensions += QLatin1Char('[') + QString::number(row.dimensions[k]) + QLatin1Char(']');
    }
    // With an open outer bound there is nothing to divide the whole size by, so the row's size
    // comes from its elements.
    const U64 rowBytes = info.dimensions[0] != 0 ? m_byteSize / info.dimensions[0] : row.elementCount * row.elementSize;
    row.totalSize = rowBytes;
    const QString& full = m_type.GetFullTypeText();
    const qsizetype bracket = full.indexOf(QLatin1Char('['));
    CSymbol result(*this);
    // The copy starts with the whole array's children and bytes, which do not fit a single row;
    // they are cleared here and below.
    result.m_children.clear();
    result.m_parentCopy.reset();
    result.m_parent = this;
    result.m_type = CTypeDesc::CTypeDescFromText(m_elfClass, (bracket < 0 ? full : full.left(bracket)) + dimensions);
    result.m_type.SetArrayInfo(row);
    result.m_byteSize = rowBytes;
    result.m_childCount = U32(row.elementCount);
    result.m_constBytes.clear();
    result.m_valueBytes.clear();
    result.m_index = I32(index);
    result.IssueSerial();
    result.SetLocation(OnePiece(ELF_LOC_PARENT_OFFSET, I64(index * rowBytes)));
    result.SetName(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    return result;
}

// Returns the child at index, building and keeping it on first use, so later calls give the same
// object. An impossible index or a failed build gives the shared null child; callers test it with
// IsValid.
CSymbol& CSymbol::GetChild(U32 index)
{
    // A pointer has no known number of elements, so it accepts any index; every other type is
    // limited to its members and base parts.
    if (!(index < m_childCount + m_baseCount) && m_typeTag != DW_TAG_pointer_type)
        return GetNullChild();
    if (const auto it = m_children.find(index); it != m_children.end())
        return *it->second;
    CSymbol child;
    switch (m_typeTag) {
    case DW_TAG_array_type:
        child = BuildElement(index, false);
        break;
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
        child = index < m_childCount ? BuildMember(index) : BuildBasePart(index);
        break;
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
        child = BuildElement(index, true);
        break;
    default:
        break;
    }
    // A failed build is not stored, so the next call tries again.
    if (!child.IsValid())
        return GetNullChild();
    // The child lives on the heap and the map holds only its pointer, so the returned reference
    // stays good while other children are added.
    auto stored = std::make_unique<CSymbol>(child);
    stored->m_parent = this;
    CSymbol& result = *stored;
    m_children[index] = std::move(stored);
    return result;
}

// Stores a copy of child at index and makes this symbol its parent. A child already there is
// destroyed, so references GetChild gave out for it become invalid.
void CSymbol::SetOwnedChild(U32 index, const CSymbol& child)
{
    auto stored = std::make_unique<CSymbol>(child);
    stored->m_parent = this;
    stored->m_parentCopy.reset();
    m_children[index] = std::move(stored);
}

CSymbol& CSymbol::GetChildByPath(const QString& name)
{
    if (name.isEmpty())
        return GetNullChild();
    // ELF_FindChildByName writes the child indexes from this symbol down; the first -1 ends the
    // path, which holds ten steps at most.
    int path[10];
    std::fill(std::begin(path), std::end(path), -1);
    ELF_SYM_HANDLE found = 0;
    {
        // Held only for the lookup; the GetChild calls below take the mutex themselves when they
        // build a child.
        QMutexLocker lock(&SymbolLayerMutex);
        const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
        found = ELF_FindChildByName(type, name.toUtf8().constData(), 10, path);
    }
    if (found == 0)
        return GetNullChild();
    CSymbol* node = this;
    for (int i = 0; i < 10 && path[i] != -1; ++i) {
        CSymbol& next = node->GetChild(U32(path[i]));
        if (!next.IsValid())
            return GetNullChild();
        node = &next;
    }
    // A path without a single step would end at this symbol itself, which is not its own child.
    return node == this ? GetNullChild() : *node;
}

// Looks only through children already built and builds none. Direct children are compared before
// any of them is searched deeper, and the depth limit ends the recursion in a very deep tree.
const CSymbol& CSymbol::FindDescendant(U32 serial, int depth) const
{
    if (depth > 1000)
        return GetNullChild();
    for (const auto& [index, child] : m_children) {
        if (child->m_serial == serial)
            return *child;
    }
    for (const auto& [index, child] : m_children) {
        const CSymbol& found = child->FindDescendant(serial, depth + 1);
        if (found.IsValid())
            return found;
    }
    return GetNullChild();
}

bool CSymbol::IsBelowPointer() const
{
    if (m_userData.toUInt() & RootFlag)
        return false;
    for (const CSymbol* p = GetEffectiveParent(); p; p = p->GetEffectiveParent()) {
        // The pointer test comes before the root test, so a root that is itself a pointer still
        // counts for the symbols below it.
        if (p->m_typeTag == DW_TAG_pointer_type)
            return true;
        if (p->m_userData.toUInt() & RootFlag)
            return false;
    }
    return false;
}

QString CSymbol::GetName() const
{
    if (!m_name.isEmpty())
        return m_name;
    int n = 0;
    if (const CSymbol* p = GetEffectiveParent()) {
        // Numbers an unnamed symbol by the earlier siblings that are unnamed or not yet built. At
        // index 3, with siblings 0 and 2 built and named and 1 not built, the name is
        // "<<anonymous>_1>".
        for (I32 k = 0; k < m_index; ++k) {
            const auto it = p->m_children.find(U32(k));
            if (it == p->m_children.end() || it->second->m_name.isEmpty())
                ++n;
        }
    }
    return QStringLiteral("<<anonymous>_%1>").arg(n);
}

// Built on first use and then kept in m_expression, so the walk up the tree is not repeated on
// each call.
QString CSymbol::GetExpression()
{
    if (m_expression.isEmpty())
        m_expression = BuildExpression(0);
    return m_expression;
}

// Works upwards: p is the nearest parent that adds a name and q the one above it, and the text for
// the parent comes from recursion. Member x of the object that ptr points to has the element "[0]"
// as p and ptr as q, which gives "ptr->x".
QString CSymbol::BuildExpression(int depth) const
{
    const QString name = GetName();
    const CSymbol* p = GetEffectiveParent();
    // A base-class part and an anonymous union or structure add no name.
    const auto nameless = [](const CSymbol* s) {
        return s->m_name == InheritedName()
            || (s->m_name.isEmpty() && s->GetEffectiveParent() && IsAggregateTag(s->m_typeTag));
    };
    // Each skipped parent adds to depth just as each recursion does, so both share the limit of
    // 20. Beyond it the bare name is returned.
    while (p && nameless(p) && depth++ <= 20)
        p = p->GetEffectiveParent();
    if (depth > 20)
        return name;
    // At the top of the tree the name stands alone, so this is where an ambiguous one gets its
    // scope.
    if (!p)
        return QualifyAmbiguousName(name, m_handle);
    const CSymbol* q = p->GetEffectiveParent();
    const auto expr = [depth](const CSymbol* s) { return s->BuildExpression(depth + 1); };
    if (q && q->m_typeTag == DW_TAG_pointer_type)
        return expr(q) + QStringLiteral("->") + name;
    if (q && q->m_typeTag == DW_TAG_reference_type)
        return expr(q) + QLatin1Char('.') + name;
    const I32 pt = p->m_typeTag;
    // Element names bring their own brackets and are appended without an operator: "arr" and "[2]"
    // give "arr[2]".
    if ((pt == DW_TAG_pointer_type || pt == DW_TAG_reference_type || pt == DW_TAG_array_type)
        && name.contains(QLatin1Char('[')))
        return expr(p) + name;
    if (pt == DW_TAG_pointer_type)
        return expr(p) + QStringLiteral("->") + name;
    return expr(p) + QLatin1Char('.') + name;
}

QString CSymbol::GetScopeText() const
{
    return GetSymbolScopeName(m_handle);
}

QString CSymbol::GetAccessText() const
{
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument, and hides the free function.
    return ::GetAccessText(int(GetSymbolAccess(m_handle)));
}
