#include "symbols/CSymbol.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/TextHelpers.h"
#include "symbols/ProgramGeneration.h"
#include "target/CoreModule.h"

#include <QMutexLocker>

#include <atomic>
#include <cstring>
#include <optional>

namespace {

// Symbols are made on every evaluating thread.
std::atomic<U64> g_serialCounter{0};

ProgramGenerationCache<CSymbol>& SymbolCache()
{
    static ProgramGenerationCache<CSymbol> cache;
    return cache;
}

QString CopyText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The tag a symbol's type is read by: an rvalue reference is a reference
// to its object like any other.
U32 ReadAsTag(U32 tag)
{
    return tag == DW_TAG_rvalue_reference_type ? U32(DW_TAG_reference_type) : tag;
}

// The ELF class of the file in the handle's slot; 0 when there is none.
U32 ClassOfHandle(ELF_SYM_HANDLE handle)
{
    if (handle == 0 || (handle & (U64(1) << 50)) != 0)
        return 0;
    const ElfFile* file = ELF_HandleFile(handle);
    return file ? U32(ELF_GetFileClass(file)) : 0;
}

// The signedness the debug information gives a type through typedefs,
// qualifiers and an enumeration's underlying type: 1 signed, 0 unsigned,
// -1 no encoding. A type name alone cannot tell: "signed char" and plain
// char share a name code, and plain char is unsigned on Arm.
int EncodingSignedness(DebugInfoEntry* type)
{
    constexpr U64 kEncodingBoolean = 0x02;
    constexpr U64 kEncodingSigned = 0x05;
    constexpr U64 kEncodingSignedChar = 0x06;
    constexpr U64 kEncodingUnsigned = 0x07;
    constexpr U64 kEncodingUnsignedChar = 0x08;
    constexpr U64 kEncodingSignedFixed = 0x0d;
    constexpr U64 kEncodingUtf = 0x10;
    DebugInfoEntry* entry = type;
    for (int hop = 0; entry && hop < 8; ++hop) {
        bool found = false;
        const U64 encoding = ELF_GetAttrUnsigned(entry, DW_AT_encoding, &found);
        if (found) {
            if (encoding == kEncodingSigned || encoding == kEncodingSignedChar || encoding == kEncodingSignedFixed)
                return 1;
            return encoding == kEncodingUnsigned || encoding == kEncodingUnsignedChar || encoding == kEncodingBoolean
                    || encoding == kEncodingUtf
                ? 0
                : -1;
        }
        entry = ELF_GetRefEntry(entry, DW_AT_type);
    }
    return -1;
}


} // namespace

// ---------------------------------------------------------------- basics

CSymbol::CSymbol()
{
    IssueSerial();
}

CSymbol::CSymbol(const CSymbol& other)
{
    CopyFrom(other);
}

CSymbol& CSymbol::operator=(const CSymbol& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CSymbol::CSymbol(CSymbol&& other) noexcept
{
    MoveFrom(other);
}

CSymbol& CSymbol::operator=(CSymbol&& other) noexcept
{
    if (this != &other)
        MoveFrom(other);
    return *this;
}

CSymbol::~CSymbol() = default;

void CSymbol::IssueSerial()
{
    m_serial = U32(g_serialCounter.fetch_add(1, std::memory_order_relaxed));
}

// Every field of other but its children, copied from a copy's source and
// moved from a move's; then the children and parent copy the caller took
// from it beforehand (other may be one of the children this drops).
template <typename Other>
void CSymbol::TakeFields(Other&& other, std::map<U32, std::unique_ptr<CSymbol>> children,
                         std::unique_ptr<CSymbol> parentCopy)
{
    m_serial = std::forward<Other>(other).m_serial;
    m_handle = std::forward<Other>(other).m_handle;
    m_name = std::forward<Other>(other).m_name;
    m_expression = std::forward<Other>(other).m_expression;
    m_entryTag = std::forward<Other>(other).m_entryTag;
    m_typeTag = std::forward<Other>(other).m_typeTag;
    m_type = std::forward<Other>(other).m_type;
    m_elfClass = std::forward<Other>(other).m_elfClass;
    m_byteSize = std::forward<Other>(other).m_byteSize;
    m_bitSize = std::forward<Other>(other).m_bitSize;
    m_bitOffset = std::forward<Other>(other).m_bitOffset;
    m_index = std::forward<Other>(other).m_index;
    m_childCount = std::forward<Other>(other).m_childCount;
    m_baseCount = std::forward<Other>(other).m_baseCount;
    m_parent = std::forward<Other>(other).m_parent;
    m_valueBytes = std::forward<Other>(other).m_valueBytes;
    m_constBytes = std::forward<Other>(other).m_constBytes;
    m_textBytes = std::forward<Other>(other).m_textBytes;
    m_enumNames = std::forward<Other>(other).m_enumNames;
    m_userData = std::forward<Other>(other).m_userData;
    m_location = std::forward<Other>(other).m_location;
    m_children = std::move(children);
    for (auto& [index, child] : m_children)
        child->m_parent = this;
    m_parentCopy = std::move(parentCopy);
}

void CSymbol::CopyFrom(const CSymbol& other)
{
    // The source may be a descendant of this symbol: copy what is needed
    // before the children are dropped.
    std::map<U32, std::unique_ptr<CSymbol>> children;
    for (const auto& [index, child] : other.m_children) {
        auto copy = std::make_unique<CSymbol>(*child);
        children.emplace(index, std::move(copy));
    }
    std::unique_ptr<CSymbol> parentCopy = other.m_parentCopy ? std::make_unique<CSymbol>(*other.m_parentCopy) : nullptr;
    TakeFields(other, std::move(children), std::move(parentCopy));
}

void CSymbol::MoveFrom(CSymbol& other) noexcept
{
    // The source may be a descendant of this symbol: take what it owns
    // before the own children are dropped. The object id stays: it names
    // this object, not its contents.
    std::map<U32, std::unique_ptr<CSymbol>> children = std::move(other.m_children);
    std::unique_ptr<CSymbol> parentCopy = std::move(other.m_parentCopy);
    other.m_children.clear();
    TakeFields(std::move(other), std::move(children), std::move(parentCopy));
}

bool CSymbol::IsValid() const
{
    return !m_name.isEmpty() || !m_type.GetFullTypeText().isEmpty();
}

CSymbol& CSymbol::GetNullChild()
{
    static CSymbol* null = new CSymbol;
    return *null;
}

void CSymbol::MarkAsRoot()
{
    m_userData = QVariant(m_userData.toUInt() | RootFlag);
}

void CSymbol::SetName(const QString& name)
{
    m_name = name;
    m_expression.clear();
}

void CSymbol::SetLocation(const ELF_SYM_LOC& location)
{
    m_location = location;
    if (m_constBytes.isEmpty() && location.count > 0 && location.pieces[0].kind == ELF_LOC_CONST)
        m_constBytes = QByteArray(reinterpret_cast<const char*>(location.pieces[0].value), 8);
}

void CSymbol::SetParentCopy(const CSymbol& parent)
{
    m_parent = nullptr;
    m_parentCopy.reset();
    if (parent.IsValid())
        m_parentCopy = std::make_unique<CSymbol>(parent);
    m_expression.clear();
}

const CSymbol* CSymbol::GetStructuralParent() const
{
    if (m_parentCopy)
        return m_parentCopy->m_serial == m_serial ? nullptr : m_parentCopy.get();
    return m_parent;
}

const CSymbol* CSymbol::GetEffectiveParent() const
{
    if (m_userData.toUInt() & RootFlag)
        return nullptr;
    return GetStructuralParent();
}

const CSymbol* CSymbol::GetRoot() const
{
    const CSymbol* s = this;
    // A parent chain longer than this is a fault; the topmost seen serves.
    for (int depth = 0; depth < 100000; ++depth) {
        if (s->m_userData.toUInt() & RootFlag)
            return s;
        const CSymbol* up = s->GetEffectiveParent();
        if (!up)
            return s;
        s = up;
    }
    return s;
}

bool CSymbol::IsLocal() const
{
    const CSymbol* root = GetRoot();
    if (!root)
        return false;
    if (root->m_name == QLatin1String("this"))
        return true;
    return IsLocalSym(root->m_handle);
}

// ---------------------------------------------------------------- construction

CSymbol CSymbol::CSymbolFromEntry(ELF_SYM_HANDLE handle, U64 pc, I32 index, const CSymbol* parent)
{
    // What is built here never depends on the parent, which is set after:
    // keying by the parent too would give every new parent (each watch's
    // evaluation makes new ones) its own copies of the same members.
    const U64 key = 23ull * 31 * 31 * 31 * 31 + handle * (31ull * 31 * 31) + pc * (31ull * 31) + U64(I64(index)) * 31;
    if (std::optional<CSymbol> cached = FindCachedSymbol(key)) {
        CSymbol symbol(std::move(*cached));
        symbol.IssueSerial();
        // The cached copy may name a parent that is gone.
        symbol.m_parent = parent;
        symbol.m_index = index;
        return symbol;
    }

    CSymbol s;
    s.m_elfClass = ClassOfHandle(handle);
    ELF_SYM_HANDLE sizeType = 0;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        if (IsElfSymHandle(handle)) {
            s.m_type = CTypeDesc::CTypeDescFromBaseType(s.m_elfClass, BT_UINT);
            s.m_handle = handle;
            s.m_entryTag = 10;
            s.m_typeTag = 36;
            s.m_name = CopyText(ELF_GetSymNameDemangled(handle));
            s.m_byteSize = ELF_GetSymSize(handle);
            if ((handle >> 52) == ELF_HandleTag)
                s.m_location = ELF_GetSymLocs(handle, pc);
        } else {
            const ELF_SYM_HANDLE typeHandle = ELF_GetRelatedSymByIndex(ELF_TypeEntry, handle, 1);
            DebugInfoEntry* entry = ELF_GetDie(handle);
            s.m_type = CTypeDesc::CTypeDescFromText(s.m_elfClass, entry ? CopyText(ELF_GetTypeName(entry)) : QString());
            const ELF_SYM_HANDLE stored = ELF_GetSymTag(handle) == DW_TAG_typedef ? typeHandle : handle;
            s.m_handle = stored;
            s.m_entryTag = ELF_GetSymTag(stored);
            s.m_typeTag = I32(ReadAsTag(ELF_GetSymTag(typeHandle)));
            s.m_name = CopyText(ELF_GetSymNameDemangled(stored));
            s.m_byteSize = ELF_GetSymSize(stored);
            s.m_bitOffset = entry ? U64(ELF_GetBitOffset(entry)) : 0;
            bool found = false;
            const U64 bits = entry ? ELF_GetAttrUnsigned(entry, DW_AT_bit_size, &found) : 0;
            s.m_bitSize = found ? bits : 0;
            if ((stored >> 52) == ELF_HandleTag)
                s.m_location = ELF_GetSymLocs(stored, pc);
            s.m_constBytes = s.ReadConstValue(stored);
            if (typeHandle != 0)
                s.InitFromType(typeHandle, s.m_typeTag);
            if (s.m_entryTag == DW_TAG_enumerator && entry)
                s.InitEnumeratorType(ELF_ParentEntry(entry));
            if (entry && ELF_GetEndianness(ELF_EntryFile(entry)) != 1)
                s.PlaceCrossingBitField();
            if (typeHandle != 0 && s.m_type.GetBaseTypeCode() != 0 && s.m_type.GetBaseTypeCode() != BT_ENUM
                && s.m_type.GetDeclarators().isEmpty()) {
                if (const int sign = EncodingSignedness(ELF_GetDie(typeHandle)); sign >= 0)
                    s.m_type.SetSigned(sign == 1);
            }
            if (s.m_entryTag != DW_TAG_subprogram && s.m_entryTag != DW_TAG_inlined_subroutine
                && s.m_typeTag != DW_TAG_subprogram)
                sizeType = typeHandle;
        }
    }
    s.m_parent = parent;
    s.m_index = index;
    if (s.m_byteSize == 0)
        s.m_byteSize = s.m_type.GetStoredByteSize();
    // The entry's own size query does not follow a type-unit signature (a
    // C variable of a -fdebug-types-section build had size 0); the resolved
    // type's size is the same number.
    if (s.m_byteSize == 0 && sizeType != 0) {
        QMutexLocker lock(&SymbolLayerMutex);
        s.m_byteSize = ELF_GetSymSize(sizeType);
    }
    SymbolCache().Insert(key, s);
    return s;
}

CSymbol CSymbol::CSymbolSynthetic(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location)
{
    const U64 key = HashSymbolKey(name, type, location);
    if (std::optional<CSymbol> cached = FindCachedSymbol(key)) {
        CSymbol symbol(std::move(*cached));
        symbol.IssueSerial();
        return symbol;
    }
    CSymbol s;
    s.m_name = name;
    s.m_type = type;
    s.m_elfClass = type.GetElfClass();
    s.m_entryTag = type.GetTypeTag();
    s.m_typeTag = I32(type.GetTypeTag());
    s.m_byteSize = type.GetStoredByteSize();
    s.m_location = location;
    s.m_index = 0;
    s.m_constBytes = s.ReadConstValue(0);
    s.m_expression = name;
    const QString last = type.GetLastDeclarator();
    if (last == QLatin1String("*") || last == QLatin1String("&"))
        s.m_childCount = 1;
    else if (last == QLatin1String("["))
        s.m_childCount = U32(type.GetArrayInfo().elementCount);
    SymbolCache().Insert(key, s);
    return s;
}

void CSymbol::InitFromType(ELF_SYM_HANDLE typeHandle, I32 typeTag)
{
    switch (typeTag) {
    case DW_TAG_array_type:
        InitArrayBounds(typeHandle);
        break;
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
        InitMemberCounts(typeHandle);
        break;
    case DW_TAG_enumeration_type:
        InitEnumNames(typeHandle);
        break;
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
        m_childCount = 1;
        break;
    case DW_TAG_union_type:
        m_childCount = U32(ELF_GetNumChildren(ELF_GetDie(typeHandle), 0));
        break;
    case DW_TAG_subprogram:
        m_byteSize = GetSymAddrRange(m_handle).size;
        break;
    default:
        break;
    }
}

void CSymbol::InitArrayBounds(ELF_SYM_HANDLE typeHandle)
{
    const ElfArrayInfo info = ELF_GetArrayInfo(typeHandle);
    if (info.dimensionCount >= 1)
        m_type.SetArrayInfo(info);
    m_byteSize = m_type.GetArrayInfo().totalSize;
    m_childCount = U32(m_type.GetArrayInfo().elementCount);
}

void CSymbol::InitMemberCounts(ELF_SYM_HANDLE typeHandle)
{
    m_childCount = U32(ELF_GetNumChildren(ELF_GetDie(typeHandle), 0));
    m_baseCount = U32(GetBaseClassCount(typeHandle));
}


// A bit-field of a packed structure may run past the storage unit its type
// declares (a 21-bit field at bit 14 of a 4-byte unit): the unit is moved
// on by the field's whole bytes, so that its bytes hold all of the field,
// and grown to the next size that does where it still does not.
void CSymbol::PlaceCrossingBitField()
{
    if (m_bitSize == 0 || m_byteSize == 0 || m_byteSize > 8 || m_bitOffset + m_bitSize <= m_byteSize * 8
        || m_location.count != 1 || m_location.pieces[0].kind != ELF_LOC_PARENT_OFFSET)
        return;
    m_location.pieces[0].offset += I64(m_bitOffset / 8);
    m_bitOffset %= 8;
    while (m_bitOffset + m_bitSize > m_byteSize * 8 && m_byteSize < 8)
        m_byteSize *= 2;
}

void CSymbol::InitEnumeratorType(DebugInfoEntry* enumeration)
{
    // An enumerator is a value of its enumeration (gdb: SM_NEG is of type
    // enum small_e), so that it compares and computes as one.
    if (!enumeration)
        return;
    const ELF_SYM_HANDLE type = ELF_MakeDieHandle(ELF_HandleFile(m_handle), enumeration);
    if (ELF_GetSymTag(type) != DW_TAG_enumeration_type)
        return;
    const QString name = GetSymbolDisplayName(type, SYMBOL_NAME_QUALIFIED);
    m_type = CTypeDesc::CTypeDescFromText(m_elfClass, QStringLiteral("enum ") + name);
    m_typeTag = DW_TAG_enumeration_type;
    m_byteSize = ELF_GetSymSize(type);
    InitEnumNames(type);
}

void CSymbol::InitEnumNames(ELF_SYM_HANDLE typeHandle)
{
    // A typedef of an unnamed enumeration ("anon_t") names no enum in its
    // text: the value is an enumeration value all the same.
    if (m_type.GetBaseTypeCode() == 0 && m_type.GetDeclarators().isEmpty())
        m_type.SetBaseTypeCode(BT_ENUM);
    if (m_byteSize == 0 || m_byteSize > 8) {
        // The first word of the core's static description: the size an
        // enumeration value takes when the debug information gives none.
        U32 first = 0;
        std::memcpy(&first, &Core::GetStaticInfo(), sizeof first);
        m_byteSize = first;
    }
    // An enumeration with an unsigned underlying type ("enum class K :
    // uint8_t") holds unsigned values: 200 stays 200.
    if (const int sign = EncodingSignedness(ELF_GetDie(typeHandle)); sign >= 0)
        m_type.SetSigned(sign == 1);
    const U64 count = ELF_GetNumChildren(ELF_GetDie(typeHandle), 0);
    for (U64 n = 0; n < count; ++n) {
        const ELF_SYM_HANDLE enumerator = ELF_GetRelatedSymByIndex(ELF_MemberEntry, typeHandle, int(n));
        const QString name = GetSymbolDisplayName(enumerator, 0);
        DebugInfoEntry* entry = ELF_GetDie(enumerator);
        if (!entry)
            continue;
        bool found = false;
        U64 value = ELF_GetAttrUnsigned(entry, DW_AT_const_value, &found);
        if (!found) {
            const U8* bytes = nullptr;
            const U64 length = ELF_GetConstValueData(entry, &bytes);
            if (length == 0 || !bytes)
                continue;
            value = 0;
            for (U64 i = 0; i < length && i < 8; ++i)
                value |= U64(bytes[i]) << (8 * i);
        }
        if (!name.isEmpty())
            m_enumNames.insert(ExtendedValue(value), name);
    }
}

I64 CSymbol::ExtendedValue(U64 value) const
{
    if (m_byteSize == 0 || m_byteSize >= 8)
        return I64(value);
    const U64 bits = m_byteSize * 8;
    value &= (U64(1) << bits) - 1;
    if (m_type.IsSigned() && (value & (U64(1) << (bits - 1))) != 0)
        value |= ~U64(0) << bits;
    return I64(value);
}

// ---------------------------------------------------------------- cache

U64 HashSymbolKey(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location)
{
    const U64 n = StringHash(name);
    // The size too: an array's text alone does not tell its elements' size.
    const U64 t = StringHash(type.GetFullTypeText()) ^ (type.GetStoredByteSize() << 32);
    U64 h = 23;
    const U32 count = std::min<U32>(location.count, 2);
    for (U32 i = 0; i < count; ++i) {
        const ELF_SYM_LOC_PIECE& p = location.pieces[i];
        const U64 fields[] = {p.address, U64(I64(I32(p.kind))), U64(p.reg), U64(p.offset), ELF_PieceValue(p),
                              U64(I64(I32(p.innerKind))), p.innerAddress, U64(p.innerOffset), p.innerReg};
        for (U64 f : fields)
            h = h * 31 + f;
    }
    return ((23ull * 31 + n) * 31 + t) * 31 + h;
}

qsizetype SymbolCacheSize()
{
    return SymbolCache().Size();
}

std::optional<CSymbol> FindCachedSymbol(U64 key)
{
    return SymbolCache().Find(key);
}
