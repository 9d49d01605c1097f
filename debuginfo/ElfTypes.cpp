/*
 * Answers questions about type entries in the debug information: their C-like text, byte size,
 * array dimensions, member placement and access, and members or virtual methods found by name or
 * slot. Many queries walk from an entry along DW_AT_type, through type-unit stubs, under hop or
 * depth limits so that cyclic data ends. Names recurse through parameter lists and sizes through
 * array elements, so thread-local counters bound both. Finished type texts are kept with the
 * file's entry records, while chain sizes are remembered per thread for the life of an
 * EntrySizeMemoScope. SureEntrySizes gives a quick yes from attribute slots alone. Unknown answers
 * come back as 0, null or empty text.
 */
#include "debuginfo/ElfTypes.h"

#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/UnitWalk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
// Attribute numbers as the DWARF standard assigns them, passed to the same lookups as the DW_AT_
// constants. A wrong value would not fail; the lookup would quietly find another attribute or
// none.
constexpr U32 AtBitOffset = 0x0c;
constexpr U32 AtLowerBound = 0x22;
constexpr U32 AtUpperBound = 0x2f;
constexpr U32 AtAccessibility = 0x32;
constexpr U32 AtCount = 0x37;
constexpr U32 AtVirtuality = 0x4c;
constexpr U32 AtSignature = 0x69;
constexpr U32 AtContainingType = 0x1d;
constexpr U32 AtVtableElemLocation = 0x4d;

// Longest type text in characters. The fallback buffer in ELF_GetTypeName is sized from it with
// one more byte for the terminator.
constexpr std::size_t TypeTextMax = 511;
// Entries buildTypeName visits along one chain. Each pointer, qualifier and typedef costs a step,
// and the text built so far is kept when the steps run out.
constexpr int MaxTypeSteps = 25;
// Reference chains are followed a bounded number of hops, so a cycle in
// malformed data ends.
constexpr int MaxTypeHops = 64;
// Type texts nest through parameter lists, array sizes through element
// types: a cycle through those ends at this depth.
constexpr int MaxNesting = 16;
// In bytes of code: a longer entry that is not a compile unit is reported by ELF_GetEntrySize.
constexpr U64 TypeSizeSanityLimit = 10000000;
constexpr U64 ConstValueLimit = 10000000;
constexpr int MaxChildrenDepth = 20;
// Shared by the member search by name and the virtual method search, both of which descend through
// base classes and start at depth 0.
constexpr int MaxMemberSearchDepth = 10;

// The recursion passes through public functions that take no depth, so the depth lives here. One
// counter per thread keeps concurrent queries from counting each other's levels.
thread_local int g_typeNameNesting = 0;
thread_local int g_arrayNesting = 0;

// An offset names an entry only together with its section: 1 stands for .debug_info, 0 for
// .debug_types. Lookups by offset need this flag from the entry the offset came from.
int typeFlagOf(const DebugInfoEntry* entry)
{
    return dwarf::die_in_info(entry) ? 1 : 0;
}

// Gives 0 for a null entry or one without a context, so callers can switch on the result without
// checking the pointer first.
U16 tagOf(const DebugInfoEntry* entry)
{
    return entry && entry->context ? dwarf::die_tag(entry) : 0;
}

// A type-unit stub (an entry that only names its type by DW_AT_signature,
// as compilers write for types placed in .debug_types) stands for the type
// in its unit; without this, members of such a base class and the names of
// such types would be lost.
DebugInfoEntry* throughStub(DebugInfoEntry* entry)
{
    if (!entry || !dwarf::attr_find(entry, AtSignature))
        return entry;
    // A signature that resolves to nothing leaves the stub itself as the answer, so the result is
    // null only for a null entry.
    DebugInfoEntry* type = ELF_GetRefEntry(entry, AtSignature);
    return type ? type : entry;
}

// Raises the counter for its own lifetime, also across early returns. The count includes the
// current level: with a limit of 16, the 17th nested guard is the first that is too deep.
struct NestingGuard {
    int& depth;
    explicit NestingGuard(int& d) : depth(d) { ++depth; }
    ~NestingGuard() { --depth; }
    bool tooDeep() const { return depth > MaxNesting; }
};

// Drops the tail, so an overlong text keeps its beginning.
void cut(std::string& text)
{
    if (text.size() > TypeTextMax)
        text.resize(TypeTextMax);
}

// Type names are built from right to left: the walk meets the outermost part first (the "*" of
// "char*") and what it points to later. Each new piece therefore goes in front.
void prepend(std::string& text, const std::string& front)
{
    text.insert(0, front);
    cut(text);
}

// Makes a string of its own at once, because ELF_GetEntryName returns a shared buffer that the
// next name query overwrites.
std::string nameOf(DebugInfoEntry* entry)
{
    const char* name = ELF_GetEntryName(entry, 0);
    return name ? std::string(name) : std::string();
}

// The namespaces and classes that hold a type, outermost first, each with
// "::" after it ("geo::"); an unnamed namespace is "(anonymous namespace)".
// A definition outside its namespace's entry is placed by its declaration.
std::string scopePrefixOf(DebugInfoEntry* type)
{
    std::string prefix;
    DebugInfoEntry* declaration = ELF_GetRefEntry(type, DW_AT_specification);
    DebugInfoEntry* parent = ELF_ParentEntry(declaration ? declaration : type);
    // Climbs from the innermost scope outwards. A parent that is neither a namespace nor an
    // aggregate, such as a function or the unit, ends the prefix.
    for (int hop = 0; parent && hop < MaxTypeHops; ++hop) {
        const U16 tag = tagOf(parent);
        std::string name = nameOf(parent);
        if (tag == DW_TAG_namespace && name.empty())
            name = "(anonymous namespace)";
        else if (!ELF_IsAggregateTag(tag) && tag != DW_TAG_namespace)
            break;
        // An unnamed class or union has no text to write, so the climb stops here and scopes
        // further out are left off too.
        if (name.empty())
            break;
        prefix.insert(0, name + "::");
        parent = ELF_ParentEntry(parent);
    }
    return prefix;
}

// The children of an entry in order; the callback returns false to stop.
template <typename F>
void forEachChild(DebugInfoEntry* entry, F callback)
{
    // The callback must not keep the child after returning false: stopping early releases it here.
    // Code that needs the entry later has to save its offset and look it up again, as
    // bitOffsetCorrected does.
    const int flag = typeFlagOf(entry);
    DebugInfoEntry* child = ELF_FirstChild(entry);
    while (child) {
        if (!callback(child)) {
            ELF_ReleaseEntryCopy(child);
            return;
        }
        child = ELF_NextSibling(child, flag);
    }
}

// Writes one bracket pair for each subrange child: bounds of 2 and 3 give "[2][3]". An array
// without subrange children gives "[]".
std::string dimensionText(DebugInfoEntry* array)
{
    std::string text = "[";
    bool first = true;
    forEachChild(array, [&](DebugInfoEntry* child) {
        if (tagOf(child) == DW_TAG_subrange_type) {
            if (!first)
                text += "][";
            first = false;
            char number[24];
            std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(ELF_GetSubrangeCount(child)));
            text += number;
        }
        // Past the length limit the rest would be cut off anyway, so the children need not be read
        // further.
        return text.size() <= TypeTextMax;
    });
    text += "]";
    return text;
}

// Joins the types of the formal parameters with ", ". Artificial ones, such as the hidden object
// pointer, are left out, and so are parameters whose type has no text, without leaving a stray
// comma.
std::string parameterText(DebugInfoEntry* function)
{
    std::string text;
    forEachChild(function, [&](DebugInfoEntry* child) {
        if (tagOf(child) != DW_TAG_formal_parameter)
            return true;
        bool found = false;
        if (ELF_GetAttrUnsigned(child, DW_AT_artificial, &found) != 0)
            return true;
        // Runs buildTypeName for the parameter's own type and may come back here for a function
        // pointer parameter. g_typeNameNesting ends such a recursion, and the empty text it then
        // gives is skipped below.
        const char* type = ELF_GetTypeName(child);
        if (!type || !*type)
            return true;
        if (!text.empty())
            text += ", ";
        text += type;
        return text.size() <= TypeTextMax;
    });
    return text;
}

// Each qualifier is collected with a space after it, which suits the front of a type but not the
// end of a pointer: "const " becomes "const" for "char* const".
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A member function type whose object pointer (the artificial first
// parameter) points to a const object: a const member function.
bool isConstMemberFunction(DebugInfoEntry* function)
{
    DebugInfoEntry* object = ELF_GetRefEntry(function, DW_AT_object_pointer);
    DebugInfoEntry* type = object ? ELF_GetRefEntry(object, DW_AT_type) : nullptr;
    // Without DW_AT_object_pointer the first formal parameter is used, provided it is artificial.
    // The callback stops at that first one either way, so a later parameter is never taken for the
    // object.
    if (!object) {
        forEachChild(function, [&](DebugInfoEntry* child) {
            if (tagOf(child) != DW_TAG_formal_parameter)
                return true;
            bool found = false;
            if (ELF_GetAttrUnsigned(child, DW_AT_artificial, &found) != 0)
                type = ELF_GetRefEntry(child, DW_AT_type);
            return false;
        });
    }
    // Qualifiers and typedefs before the pointer belong to the pointer itself and are passed over;
    // the entry right after it decides. For "const Counter* const" the walk sees const, pointer,
    // const and answers true; for "Counter* const" it sees const, pointer, class and answers
    // false.
    bool pointerSeen = false;
    for (int hop = 0; type && hop < MaxTypeHops; ++hop) {
        type = throughStub(type);
        const U16 tag = tagOf(type);
        if (pointerSeen)
            return tag == DW_TAG_const_type;
        if (tag == DW_TAG_pointer_type)
            pointerSeen = true;
        else if (tag != DW_TAG_const_type && tag != DW_TAG_volatile_type && tag != DW_TAG_typedef)
            return false;
        type = ELF_GetRefEntry(type, DW_AT_type);
    }
    return false;
}

// A pointer to member: "short int Point::*" for a data member, and
// "int(Counter::*)(Counter* const, int)" for a member function; a qualifier
// of the pointer itself follows it.
std::string memberPointerText(DebugInfoEntry* entry, const std::string& qualifiers)
{
    DebugInfoEntry* holder = throughStub(ELF_GetRefEntry(entry, AtContainingType));
    const std::string scope = (holder ? scopePrefixOf(holder) + nameOf(holder) : std::string()) + "::*"
        + (qualifiers.empty() ? std::string() : " " + trimmed(qualifiers));
    DebugInfoEntry* target = ELF_GetRefEntry(entry, DW_AT_type);
    const char* targetText = target ? ELF_GetTypeName(target) : nullptr;
    std::string text = targetText ? targetText : "";
    if (tagOf(throughStub(target)) == DW_TAG_subroutine_type) {
        // The function text has the return type before its first parenthesis, and the scope goes
        // between the two: "int(int)" with "Counter::*" becomes "int(Counter::*)(int)".
        const size_t open = text.find('(');
        if (open != std::string::npos) {
            text.insert(open, "(" + scope + ")");
            return isConstMemberFunction(throughStub(target)) ? text + " const" : text;
        }
    }
    return text.empty() ? scope : text + " " + scope;
}

// Walks DW_AT_type from the entry. r is the text so far, q the qualifiers not yet placed, and t
// the last typedef name passed. For a const pointer to const char, q takes "const", the pointer
// makes r "* const" and clears q, the second const refills q, the base type gives "char* const",
// and q goes in front: "const char* const".
std::string buildTypeName(DebugInfoEntry* entry)
{
    std::string r;
    std::string q;
    std::string t;
    DebugInfoEntry* current = entry;
    for (int step = 0; current && step < MaxTypeSteps; ++step) {
        current = throughStub(current);
        const U16 tag = tagOf(current);
        bool end = false;
        switch (tag) {
        case DW_TAG_array_type:
            prepend(r, dimensionText(current));
            break;
        case DW_TAG_class_type:
        case DW_TAG_enumeration_type:
        case DW_TAG_structure_type:
        case DW_TAG_union_type: {
            const std::string name = nameOf(current);
            if (name.empty() && !t.empty()) {
                // Only the typedef names it: there is no tag to write
                // ("word_t", not "union word_t").
                prepend(r, t);
                // Stops here, so neither a keyword nor a member of the chain behind the unnamed
                // type is written in front of the typedef's name.
                end = true;
                break;
            }
            if (!name.empty())
                prepend(r, scopePrefixOf(current) + name);
            // Added after the name, so it ends up before it: "*" becomes "geo::Point*" and then
            // "struct geo::Point*". An unnamed type without a typedef is written as its keyword
            // alone.
            prepend(r, std::string(ELF_GetTypeKeyword(current)) + (r.empty() ? "" : " "));
            // An enumeration's DW_AT_type is its underlying integer type. Following it would put
            // that integer's name in front of the finished "enum" text.
            end = tag == DW_TAG_enumeration_type;
            break;
        }
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
        case DW_TAG_rvalue_reference_type:
            // A qualifier met before the pointer qualifies the pointer
            // itself: "char* const".
            prepend(r, ELF_GetTypeKeyword(current) + (q.empty() ? std::string() : " " + trimmed(q)));
            // The qualifiers are now part of the pointer's text. Left in q, they would appear a
            // second time in front of the type pointed to.
            q.clear();
            break;
        case DW_TAG_ptr_to_member_type:
            prepend(r, memberPointerText(current, q));
            q.clear();
            // memberPointerText has already written the target type, so walking on would write it
            // twice.
            end = true;
            break;
        case DW_TAG_subroutine_type:
        case DW_TAG_inlined_subroutine:
        case DW_TAG_subprogram:
            // The parameters go in first and the return type, met later in the chain, in front of
            // them. A pointer to a function taking int and returning nothing grows from "*" to
            // "(int)*" to "void(int)*".
            prepend(r, "(" + parameterText(current) + ")");
            if (!ELF_GetRefEntry(current, DW_AT_type))
                prepend(r, "void");
            break;
        case DW_TAG_typedef:
            // The name is only remembered and the walk goes on, so a typedef of int reads "int".
            // With several typedefs in a row the one nearest the type is kept.
            t = nameOf(current);
            break;
        case DW_TAG_base_type:
        case DW_TAG_unspecified_type: {
            const std::string name = nameOf(current);
            if (!name.empty())
                prepend(r, name);
            break;
        }
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_restrict_type:
        {
            // A qualifier of an array is one of its elements: said once.
            const std::string word = std::string(ELF_GetTypeKeyword(current)) + " ";
            if (q.find(word) == std::string::npos)
                q += word;
            break;
        }
        default:
            break;
        }
        if (end)
            break;
        current = ELF_GetRefEntry(current, DW_AT_type);
    }
    // A text that still begins with "*" met no type behind the pointer, which is how void is
    // described. Appending to q keeps the order: "const " becomes "const void", and the result is
    // "const void*".
    if (!r.empty() && r[0] == '*')
        q += "void";
    if (!q.empty())
        prepend(r, q);
    // These two describe the entry that was asked about, not a type in its chain, so they look at
    // entry and go in front of everything else.
    if (ELF_IsStatic(entry))
        prepend(r, "static ");
    if (ELF_GetVirtuality(entry) != 0)
        prepend(r, "virtual ");
    return r;
}

// The tag of the entry at an offset in the entry's section, from its
// EntryInfo (0 when unknown).
U64 tagAt(ElfFile* file, U64 offset, int flag)
{
    const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_MakeEntryKey(offset, flag != 0));
    return info ? info->tag : 0;
}

// Prefers DW_AT_data_bit_offset, which counts from the start of the containing storage; the older
// attribute counts from the most significant bit of the storage unit. Callers need dataBitOffset
// to know which convention the value follows. It is 0 when neither is present.
bool readBitOffset(DebugInfoEntry* entry, U64* value, bool* dataBitOffset)
{
    bool found = false;
    *value = ELF_GetAttrUnsigned(entry, DW_AT_data_bit_offset, &found);
    if (found) {
        *dataBitOffset = true;
        return true;
    }
    *dataBitOffset = false;
    *value = ELF_GetAttrUnsigned(entry, AtBitOffset, &found);
    if (!found)
        *value = 0;
    return found;
}

// The storage-unit size of a bit-field: its own byte size, else the size of
// the type that holds it.
U64 storageSize(DebugInfoEntry* member)
{
    const U64 size = ELF_GetByteSizeAttr(member);
    return size ? size : ELF_GetTypeByteSize(ELF_ParentEntry(member));
}

I64 bitOffsetPlain(DebugInfoEntry* member, bool bigEndian)
{
    U64 v = 0;
    bool dataBitOffset = false;
    readBitOffset(member, &v, &dataBitOffset);
    // On a little-endian file this value already counts from the low end and needs no conversion.
    if (dataBitOffset && !bigEndian)
        return static_cast<I64>(v);
    const U64 s = storageSize(member);
    const U64 w = ELF_GetBitSize(member);
    if (w == 0)
        return static_cast<I64>(v);
    // Turns a distance from the top bit into one from the low bit. In a 4-byte unit, a 3-bit field
    // with offset 27 starts at bit 32 - 3 - 27 = 2. If offset and width do not fit the storage
    // size, 32 bits are assumed, which avoids wrapping below zero for fields within 32 bits.
    return static_cast<I64>(s * 8 < v + w ? 32 - w - v : s * 8 - w - v);
}

I64 bitOffsetCorrected(DebugInfoEntry* member, bool bigEndian)
{
    U64 v = 0;
    bool dataBitOffset = false;
    bool found = readBitOffset(member, &v, &dataBitOffset);
    // Takes the place of the first member's bit offset when no first member can be found. The
    // value 1 leads a little-endian field to the same subtraction that a non-zero first offset
    // does.
    const U64 little = !dataBitOffset && found && !bigEndian ? 1 : 0;

    ElfFile* file = ELF_EntryFile(member);
    DebugInfoEntry* firstMember = nullptr;
    if (DebugInfoEntry* parent = ELF_ParentEntry(member)) {
        if (DebugInfoEntry* child = ELF_FirstChild(parent)) {
            // The child is released at once, so only its offset is carried over. The lookup by
            // offset then gives an entry that can be used for the rest of the method.
            const U64 childOffset = child->offset;
            ELF_ReleaseEntryCopy(child);
            firstMember = ELF_FindEntry(file, childOffset, typeFlagOf(member));
        }
    }
    U64 b = little;
    U64 k = 1;
    if (firstMember) {
        bool firstIsData = false;
        found = readBitOffset(firstMember, &b, &firstIsData);
        k = ELF_GetBitSize(firstMember);
    }
    const U64 s = storageSize(member);
    // Little-endian with a non-zero first offset takes the subtraction from the storage size. With
    // 4 bytes of storage and a first member of offset 29, a 5-bit field at offset 24 starts at bit
    // 32 - 5 - 24 = 3, right after the 3 bits of the first.
    if (bigEndian == (b == 0)) {
        const U64 w = ELF_GetBitSize(member);
        if (w != 0)
            v = (s * 8 < v + w ? 32 : s * 8) - w - v;
    } else {
        v = v + s * 8 - k - b;
    }
    return found ? static_cast<I64>(v) : 0;
}

U64 membersOf(DebugInfoEntry* entry)
{
    return entry ? ELF_GetNumMembers(entry) : 0;
}
} // namespace

// Enumerations count as aggregates, so scopePrefixOf also writes an enumeration's name in front of
// its enumerators.
bool ELF_IsAggregateTag(U32 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type || tag == DW_TAG_structure_type
           || tag == DW_TAG_union_type;
}

// Typedefs and the const, volatile and restrict qualifiers are not in the list: ELF_TypeEntry
// relies on that to step over them to the type they stand for.
bool ELF_IsTypeTag(U32 tag)
{
    switch (tag) {
    case DW_TAG_array_type:
    case DW_TAG_class_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
    case DW_TAG_structure_type:
    case DW_TAG_subroutine_type:
    case DW_TAG_union_type:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_base_type:
    case DW_TAG_subprogram:
    case DW_TAG_unspecified_type:
        return true;
    default:
        return false;
    }
}

// Returns the cached text of the entry's record or builds and stores it. A null entry gives null;
// a missing record or too deep nesting gives an empty string. Callers do not free the result: it
// lies in the file's arena, or in a per-thread buffer if the arena has no room.
const char* ELF_GetTypeName(DebugInfoEntry* entry)
{
    if (!entry)
        return nullptr;
    ElfFile* file = ELF_EntryFile(entry);
    EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry));
    if (!info)
        return "";
    if (const char* known = info->typeName())
        return known;
    NestingGuard guard(g_typeNameNesting);
    // Leaves before anything is stored for this entry, so a later call from a shallower level can
    // still build its text.
    if (guard.tooDeep())
        return "";
    const std::string text = buildTypeName(entry);
    auto* copy = static_cast<char*>(dwarf::calloc_mem(&file->arena, text.size() + 1));
    if (!copy) {
        thread_local char fallback[TypeTextMax + 1];
        ELF_CopyString(fallback, text.c_str(), sizeof fallback);
        // Valid until the next call on this thread that also ends up in the fallback.
        return fallback;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // Without room for the record's links the text is built again next time.
    if (EntryLinks* links = ELF_EntryLinks(file, info))
        links->typeName = copy;
    return copy;
}

// Finds the type that describes an entry: for a variable of a const typedef of a struct, the
// struct itself. With typeStands set, an entry that is already a type is its own start. The start
// is then replaced by a better one where possible: a stub by its type, a declaration by its
// definition. Null means that no type was found along the chain.
DebugInfoEntry* ELF_TypeEntry(DebugInfoEntry* entry, int typeStands)
{
    if (!entry)
        return nullptr;
    DebugInfoEntry* result = entry;
    if (!(typeStands && ELF_IsTypeEntry(entry))) {
        result = nullptr;
        DebugInfoEntry* current = entry;
        for (int hop = 0; hop < MaxTypeHops; ++hop) {
            current = ELF_GetRefEntry(current, DW_AT_type);
            if (!current)
                break;
            if (ELF_IsTypeEntry(current)) {
                result = current;
                break;
            }
        }
        if (!result)
            return nullptr;
    }
    result = throughStub(result);
    if (ELF_IsDeclaration(result)) {
        if (DebugInfoEntry* definition = ELF_DefinitionEntry(result))
            result = definition;
    }
    // A type without a size is probably incomplete in this unit, so a definition of the same name
    // is looked for. If there is none, the sizeless entry is still returned.
    if (ELF_GetTypeByteSize(result) != 0)
        return result;
    DebugInfoEntry* byName = ELF_FindDefinitionByName(ELF_EntryFile(result), result);
    return byName ? byName : result;
}

// Null for other tags. buildTypeName makes strings directly from the result, so a tag it handles
// that way must have a case here.
const char* ELF_GetTypeKeyword(DebugInfoEntry* entry)
{
    switch (tagOf(entry)) {
    case DW_TAG_class_type: return "class";
    case DW_TAG_enumeration_type: return "enum";
    case DW_TAG_pointer_type: return "*";
    case DW_TAG_reference_type: return "&";
    case DW_TAG_rvalue_reference_type: return "&&";
    case DW_TAG_structure_type: return "struct";
    case DW_TAG_union_type: return "union";
    case DW_TAG_const_type: return "const";
    case DW_TAG_volatile_type: return "volatile";
    case DW_TAG_restrict_type: return "restrict";
    default: return nullptr;
    }
}

U64 ELF_GetByteSizeAttr(DebugInfoEntry* entry)
{
    if (!entry)
        return 0;
    U64 value = 0;
    const int which = ELF_GetAttrUnsignedFirstOrElse(entry, DW_AT_byte_size, DW_AT_bit_size, &value);
    // A bit size counts in whole bytes, rounded down: 24 bits give 3, and fewer than 8 give 0,
    // which callers take as no size.
    return which == 1 ? value : which == 2 ? value >> 3 : 0;
}

// The size the entry itself gives, with 0 for unknown. Typedefs and qualifiers usually carry none,
// and they are not followed here; ELF_GetEntrySize does that.
U64 ELF_GetTypeByteSize(DebugInfoEntry* entry)
{
    switch (tagOf(entry)) {
    // Also covers a null entry or one without a context, which the cases below would dereference.
    case 0:
        return 0;
    case DW_TAG_pointer_type:
        return entry->context->pointerSize;
    case DW_TAG_ptr_to_member_type: {
        // Compilers leave the size out: an offset for a data member, and
        // for a member function the function pointer with the adjustment
        // of "this" beside it.
        const U64 size = ELF_GetByteSizeAttr(entry);
        if (size != 0)
            return size;
        DebugInfoEntry* target = throughStub(ELF_GetRefEntry(entry, DW_AT_type));
        return entry->context->pointerSize * (tagOf(target) == DW_TAG_subroutine_type ? 2 : 1);
    }
    case DW_TAG_array_type:
        return ELF_GetEntryArrayInfo(entry).totalSize;
    default:
        return ELF_GetByteSizeAttr(entry);
    }
}

namespace {
// Null unless an EntrySizeMemoScope is alive on this thread. Maps the key of a chain's first entry
// to the size found along it. Zero results are not stored, so a chain without a size is walked
// again each time.
thread_local std::unordered_map<U64, U64>* t_chainSizes = nullptr;

// The first size along the type chain that starts at first, which the
// entry's own DW_AT_type named (one hop of the limit already taken).
U64 typeChainSize(DebugInfoEntry* first)
{
    DebugInfoEntry* current = first;
    U64 size = ELF_GetTypeByteSize(current);
    for (int hop = 1; size == 0 && hop < MaxTypeHops; ++hop) {
        current = ELF_GetRefEntry(current, DW_AT_type);
        if (!current)
            break;
        size = ELF_GetTypeByteSize(current);
    }
    return size;
}
} // namespace

// Turns the memo on for the current thread, and the destructor frees it, so a scope has to end on
// the thread where it began. Without one the sizes are the same but walked afresh.
EntrySizeMemoScope::EntrySizeMemoScope()
{
    if (!t_chainSizes)
        t_chainSizes = new std::unordered_map<U64, U64>;
}

EntrySizeMemoScope::~EntrySizeMemoScope()
{
    delete t_chainSizes;
    t_chainSizes = nullptr;
}

// Tries three sources in order and returns the first non-zero one: the entry's own size, the size
// along its type chain, and the length of its code. A variable is thus sized by its type and a
// function by its addresses.
U64 ELF_GetEntrySize(DebugInfoEntry* entry)
{
    if (!entry)
        return 0;
    U64 size = ELF_GetTypeByteSize(entry);
    if (size == 0) {
        if (DebugInfoEntry* first = ELF_GetRefEntry(entry, DW_AT_type)) {
            if (t_chainSizes) {
                const U64 key = ELF_GetDieOffset(first);
                const auto known = t_chainSizes->find(key);
                if (known != t_chainSizes->end()) {
                    size = known->second;
                } else {
                    size = typeChainSize(first);
                    if (size != 0)
                        t_chainSizes->emplace(key, size);
                }
            } else {
                size = typeChainSize(first);
            }
        }
    }
    if (size != 0)
        return size;
    ElfAddrRange range;
    // The range list is read when low and high pc give nothing. Only one range is asked for, so
    // code in several pieces is measured by the first.
    if (!ELF_GetLowHighPc(entry, 1, &range) && ELF_GetRangesList(entry, 1, &range) < 1)
        return 0;
    U64 length = range.end - range.start;
    // The length goes in by address, so the value returned is whatever the report leaves in it.
    // Compile units are exempt because their code may well be this long.
    if (tagOf(entry) != DW_TAG_compile_unit && length > TypeSizeSanityLimit)
        ELF_ReportSizeSanity(&length, range.start);
    return length;
}

bool ELF_HasEntrySize(DebugInfoEntry* entry)
{
    // The size is the first non-zero of the entry's own, its type chain's
    // and its code's: a type chain already known to give one decides it,
    // and the entry's own size and its type entry need not be read.
    U64 target = 0;
    bool global = false;
    // The shortcut needs the memo. It reads the target from the attribute slot without fetching
    // the type entry; global marks a reference into .debug_info whatever section the entry is in.
    if (t_chainSizes && entry && entry->unit && ELF_SlotReferenceTarget(entry, DW_AT_type, &target, &global)) {
        const bool inInfo = global || dwarf::die_in_info(entry);
        // A type naming itself is read the long way (it has none).
        const bool self = target == entry->offset && inInfo == dwarf::die_in_info(entry);
        const U64 key = ELF_MakeEntryKey(target, inInfo);
        // The key must give back the same offset. If the packing lost bits, two types could share
        // a key and one would answer for the other, so such targets take the long way.
        if (target != 0 && !self && ELF_EntryKeyOffset(key) == target) {
            if (t_chainSizes->contains(key))
                return true;
            // Whether there is a size, not which: a type chain that gives
            // one decides it before the entry's own size is looked for
            // (through its declaration and origin, the costly part).
            if (DebugInfoEntry* first = ELF_GetRefEntry(entry, DW_AT_type)) {
                const U64 size = typeChainSize(first);
                if (size != 0) {
                    // ELF_GetDieOffset must give the same key as ELF_MakeEntryKey above, or the
                    // contains test would never find what is stored here.
                    t_chainSizes->emplace(ELF_GetDieOffset(first), size);
                    return true;
                }
            }
        }
    }
    // Reached without a memo or when the chain gave nothing: the entry's own size or its code may
    // still give one.
    return ELF_GetEntrySize(entry) != 0;
}

namespace {
// A slot whose number reads in place, as a value record would give it, with
// no report possible.
bool fixedSlotNumber(const DebugInfoEntry* entry, const DwarfAttrSlot* slot, bool reference, U64* value)
{
    if (!slot || (slot->flags & DW_SLOT_INDIRECT))
        return false;
    // Numbers and references are kept apart: a data form does not count as a reference, nor a
    // reference as a number. Other forms give false, which means not readable here rather than
    // absent.
    switch (slot->form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
        if (reference)
            return false;
        break;
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_addr:
        if (!reference)
            return false;
        break;
    default:
        return false;
    }
    return dwarf::attr_slot_number(entry, slot, value);
}

// ELF_GetTypeByteSize(entry) is sure to be non-zero: a pointer's size, or
// a byte size of the entry's own (the first place its search looks).
bool surelySized(DebugInfoEntry* entry)
{
    // False means not proven, not sizeless. An array is refused because its size depends on its
    // bounds and element type, which would need more reading.
    switch (dwarf::die_tag(entry)) {
    case 0:
    case DW_TAG_array_type:
        return false;
    case DW_TAG_pointer_type:
    case DW_TAG_ptr_to_member_type:
        return entry->context->pointerSize != 0;
    default: {
        U64 size = 0;
        return fixedSlotNumber(entry, dwarf::attr_find(entry, DW_AT_byte_size), false, &size) && size != 0;
    }
    }
}
} // namespace

namespace {
// Both markers lie above MaxTypeHops, so they cannot be mistaken for a distance. Stored distances
// run from 1 to 64, and 0 means no sure size.
constexpr U8 kSizeUnknown = 0xFF;
constexpr U8 kSizeAsking = 0xFE;

// The DW_AT_type target of the entry as ELF_GetRefEntry takes it from the
// slot (not the entry itself), or 0.
U64 fixedTypeTarget(DebugInfoEntry* entry)
{
    const DwarfAttrSlot* slot = dwarf::attr_find(entry, DW_AT_type);
    U64 raw = 0;
    if (!fixedSlotNumber(entry, slot, true, &raw))
        return 0;
    // DW_FORM_ref_addr holds an offset in the whole section, the other forms one from the start of
    // the unit: 0x2a in a unit at 0x100 means 0x12a. The entry must therefore have a unit.
    const U64 target = slot->form == DW_FORM_ref_addr ? raw : entry->unit->offset + raw;
    return target == entry->offset ? 0 : target;
}
} // namespace

// The entries must be non-null and in ascending order of offset, since indexOf searches them by
// halves. m_distance runs parallel to m_entries by index.
SureEntrySizes::SureEntrySizes(std::vector<DebugInfoEntry*> entries)
    : m_entries(std::move(entries)), m_distance(m_entries.size(), kSizeUnknown)
{
}

// How many entries of the chain are read until a sure size is met, counting this one, or 0 if
// there is none within reach. For typedef, const and an int with a byte size, the int gets 1, the
// const 2 and the typedef 3. Every entry on the way keeps its result, so chains sharing a tail are
// walked once.
U8 SureEntrySizes::distance(size_t index)
{
    // The chain from index, iteratively: each entry's distance is one more
    // than the next one's. A chain that comes back to an entry being asked
    // loops without a sure size.
    static_assert(MaxTypeHops < kSizeAsking);
    size_t path[MaxTypeHops + 1];
    int length = 0;
    U8 found = 0;
    size_t at = index;
    for (;;) {
        const U8 known = m_distance[at];
        if (known != kSizeUnknown) {
            // Meeting an entry marked as asking means the chain has come back on itself. That
            // counts as no size, like a stored 0.
            found = known == kSizeAsking || known == 0 ? 0 : known;
            break;
        }
        // Tested before the next entry is written, which keeps path within its 65 places. The
        // asking marks must be taken back, or later queries would read them as loops.
        if (length > MaxTypeHops) {
            // Too long to tell here: nothing on the way is kept.
            for (int i = 0; i < length; ++i)
                m_distance[path[i]] = kSizeUnknown;
            return 0;
        }
        DebugInfoEntry* entry = m_entries[at];
        path[length++] = at;
        m_distance[at] = kSizeAsking;
        if (surelySized(entry)) {
            m_distance[at] = 1;
            found = 1;
            // This entry already has its distance of 1. It leaves the path so that the loop below
            // does not count it again.
            --length;
            break;
        }
        const I64 next = indexOf(fixedTypeTarget(entry));
        if (next < 0) {
            found = 0;
            break;
        }
        at = static_cast<size_t>(next);
    }
    // Back along the path; beyond the limit is as good as none.
    for (int i = length - 1; i >= 0; --i) {
        // A distance of 64 is the farthest ELF_GetEntrySize would still read, so the entry before
        // it gets 0. Once 0, the result stays 0 for the rest of the path.
        found = found == 0 || found >= MaxTypeHops ? 0 : static_cast<U8>(found + 1);
        m_distance[path[i]] = found;
    }
    return m_distance[index];
}

// Position of the entry at an offset, or -1. A small table remembers one recent answer per slot,
// misses included, because many entries name the same few types. A colliding offset simply
// replaces the older one.
I64 SureEntrySizes::indexOf(U64 offset)
{
    if (offset == 0)
        return -1;
    const size_t slot = (offset ^ (offset >> 7)) % kRecent;
    if (m_recentOffset[slot] == offset)
        return m_recentIndex[slot];
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), offset,
                                     [](const DebugInfoEntry* e, U64 o) { return e->offset < o; });
    const I64 index = at != m_entries.end() && (*at)->offset == offset ? at - m_entries.begin() : -1;
    m_recentOffset[slot] = offset;
    m_recentIndex[slot] = index;
    return index;
}

// True proves that ELF_GetEntrySize would find a size; false proves nothing and calls for
// ELF_HasEntrySize. Entries outside .debug_info are refused because the list is searched by offset
// alone, without the section.
bool SureEntrySizes::sure(DebugInfoEntry* entry)
{
    if (!entry || !entry->context || !entry->unit || !dwarf::die_in_info(entry))
        return false;
    if (surelySized(entry))
        return true;
    // The type chain as ELF_GetRefEntry follows it, as far as
    // ELF_GetEntrySize reads it (MaxTypeHops entries from the first
    // target): a sure size along it decides, whatever the entries before it
    // give (a zero passes on to the next, any other is a size too).
    const I64 first = indexOf(fixedTypeTarget(entry));
    return first >= 0 && distance(static_cast<size_t>(first)) != 0;
}

// Prefers an explicit count and otherwise computes one from the bounds.
U64 ELF_GetSubrangeCount(DebugInfoEntry* subrange)
{
    if (!subrange)
        return 0;
    if (dwarf::attr_find(subrange, AtCount)) {
        const dwarf::AttrValuePtr v(dwarf::attr_fetch(subrange, AtCount));
        // The raw word, also of a signed constant or a reference.
        if (v && (dwarf::form_is_plain_number(v->form) || v->form == DW_FORM_sdata || v->form == DW_FORM_ref_addr))
            return v->value;
        I64 count = 0;
        if (dwarf_attrval_signed(subrange, AtCount, &count) == 0)
            return static_cast<U64>(count);
    }
    bool found = false;
    U64 upper = ELF_GetAttrNumber(subrange, AtUpperBound, &found);
    if (!found)
        upper = 0;
    U64 lower = ELF_GetAttrNumber(subrange, AtLowerBound, &found);
    if (!found)
        lower = 0;
    // Both bounds are inclusive: 0 to 9 gives 10, and so does 1 to 10. A missing bound counts as
    // 0, so a subrange with neither gives 1; ELF_IsOpenArray tells that case apart. An upper bound
    // of all ones with lower bound 0 wraps to 0.
    return upper - lower + 1;
}

// For int a[2][3] the dimensions are 2 and 3, the element count 6, the element size 4 and the
// total 24. An entry that is no array, or one nested too deeply, gives the default record.
ElfArrayInfo ELF_GetEntryArrayInfo(DebugInfoEntry* array)
{
    ElfArrayInfo info;
    if (tagOf(array) != DW_TAG_array_type)
        return info;
    NestingGuard guard(g_arrayNesting);
    if (guard.tooDeep())
        return info;
    U64 running = 0;
    forEachChild(array, [&](DebugInfoEntry* child) {
        if (tagOf(child) != DW_TAG_subrange_type)
            return true;
        const U64 count = ELF_GetSubrangeCount(child);
        info.dimensions[info.dimensionCount++] = count;
        running = running == 0 ? count : running * count;
        // Stops once the last place in dimensions is filled, so the next child cannot write past
        // its end.
        return info.dimensionCount < ELF_MaxArrayDims;
    });
    // The 0 matters: an array is a type entry itself, and with typeStands set it would come back
    // as its own element.
    info.elementSize = ELF_GetEntrySize(ELF_TypeEntry(array, 0));
    info.elementCount = running;
    info.totalSize = info.elementCount * info.elementSize;
    return info;
}

bool ELF_IsOpenArray(DebugInfoEntry* array)
{
    if (tagOf(array) != DW_TAG_array_type)
        return false;
    bool open = false;
    forEachChild(array, [&](DebugInfoEntry* child) {
        if (tagOf(child) != DW_TAG_subrange_type)
            return true;
        // The first subrange decides, and the callback then stops: a[][3] is open. An array
        // without subranges is not.
        open = !dwarf::attr_find(child, AtCount) && !dwarf::attr_find(child, AtUpperBound);
        return false;
    });
    return open;
}

ElfArrayInfo ELF_GetArrayInfo(ELF_SYM_HANDLE handle)
{
    return ELF_GetEntryArrayInfo(ELF_GetDie(handle));
}

U64 ELF_GetMemberOffset(DebugInfoEntry* entry)
{
    const U16 tag = tagOf(entry);
    if (tag != DW_TAG_member && tag != DW_TAG_enumerator && tag != DW_TAG_subprogram)
        return 0;
    const ELF_SYM_LOC loc = ELF_GetEntryLocs(entry, 0);
    // Only a single fixed offset from the parent can be given as a number. Anything else gives 0,
    // which callers cannot tell from a member at the very start.
    if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_PARENT_OFFSET)
        return 0;
    return loc.pieces[0].offset < 0 ? 0 : static_cast<U64>(loc.pieces[0].offset);
}

// 0 means that the entry is no bit-field; the bit offset computations test for it.
U64 ELF_GetBitSize(DebugInfoEntry* entry)
{
    bool found = false;
    const U64 bits = entry ? ELF_GetAttrUnsigned(entry, DW_AT_bit_size, &found) : 0;
    return found ? bits : 0;
}

I64 ELF_GetBitOffset(DebugInfoEntry* member)
{
    if (!member)
        return 0;
    const ElfFile* file = ELF_EntryFile(member);
    const bool bigEndian = ELF_GetEndianness(file) == 1;
    // The file's configuration word chooses the computation.
    if (ELF_GetConfigWord(file) & ELF_BIT_OFFSET_CORRECTION)
        return bitOffsetCorrected(member, bigEndian);
    return bitOffsetPlain(member, bigEndian);
}

// The result uses the DWARF codes: 1 public, 2 protected, 3 private. Without the attribute the
// language default applies, taken from the entry's own tag if it is an aggregate and from its
// parent's otherwise. An int member of a class thus gives 3, one of a struct 1. 0 means no default
// is known.
int ELF_GetAccessibility(DebugInfoEntry* entry)
{
    if (!entry)
        return 0;
    bool found = false;
    const U64 access = ELF_GetAttrUnsigned(entry, AtAccessibility, &found);
    if (found)
        return static_cast<int>(access);
    U64 tag = tagOf(entry);
    if (!ELF_IsAggregateTag(static_cast<U16>(tag)))
        tag = tagAt(ELF_EntryFile(entry), ELF_GetParentOffset(ELF_EntryFile(entry), entry->offset, typeFlagOf(entry)),
                    typeFlagOf(entry));
    if (tag == DW_TAG_structure_type || tag == DW_TAG_union_type)
        return 1;
    if (tag == DW_TAG_class_type)
        return 3;
    return 0;
}

// 1 is virtual and 2 pure virtual; any other value counts as not virtual.
int ELF_GetVirtuality(DebugInfoEntry* entry)
{
    bool found = false;
    const U64 v = entry ? ELF_GetAttrUnsigned(entry, AtVirtuality, &found) : 0;
    return found && (v == 1 || v == 2) ? static_cast<int>(v) : 0;
}

bool ELF_IsInFunction(DebugInfoEntry* entry)
{
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return false;
    static const U16 functionTags[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    return ELF_FindEnclosingOffset(file, entry->offset, typeFlagOf(entry), 0, 2, functionTags) != 0;
}

// Inside a function, a variable with a fixed address is static, while ordinary locals live on the
// stack or in registers. For a member, the external mark decides. Variables at file scope give
// false, so their type text gets no "static".
bool ELF_IsStatic(DebugInfoEntry* entry)
{
    if (!entry)
        return false;
    if (ELF_IsInFunction(entry))
        return ELF_HasFixedAddress(entry);
    const U16 tag = tagOf(entry);
    if (tag == DW_TAG_member || tag == DW_TAG_enumerator) {
        bool found = false;
        return ELF_GetAttrUnsigned(entry, DW_AT_external, &found) != 0 && found;
    }
    return false;
}

bool ELF_IsTypeEntry(DebugInfoEntry* entry)
{
    return entry && ELF_IsTypeTag(tagOf(entry));
}

// Takes the first non-zero member count from the entry, its definition, and the entry it
// specifies. The definition is searched the same way, with depth ending a cycle between
// definitions.
U64 ELF_GetNumChildren(DebugInfoEntry* entry, int depth)
{
    if (!entry || depth > MaxChildrenDepth)
        return 0;
    if (const U64 n = membersOf(entry))
        return n;
    DebugInfoEntry* definition = ELF_DefinitionEntry(entry);
    if (definition && definition != entry) {
        if (const U64 n = ELF_GetNumChildren(definition, depth + 1))
            return n;
    }
    return membersOf(ELF_GetRefEntry(entry, DW_AT_specification));
}

// Searches direct members, then base classes, then unnamed aggregate members, and returns the
// first match or 0. path receives the index chosen at each level, filled from the innermost level
// outwards as the calls return. Levels beyond capacity are not written, but the handle is still
// returned.
ELF_SYM_HANDLE ELF_FindChildByName(ELF_SYM_HANDLE handle, const char* name, int capacity, int* path, int depth)
{
    DebugInfoEntry* entry = ELF_GetDie(handle);
    ElfFile* file = ELF_HandleFile(handle);
    if (!entry || !name || depth < 0)
        return 0;
    auto record = [&](U64 index) {
        if (path && depth < capacity)
            path[depth] = static_cast<int>(index);
    };
    const U64 memberCount = ELF_GetNumMembers(entry);
    for (U64 i = 0; i < memberCount; ++i) {
        DebugInfoEntry* member = ELF_MemberEntry(entry, static_cast<int>(i));
        const ELF_SYM_HANDLE h = member ? ELF_MakeDieHandle(file, member) : 0;
        const char* memberName = h ? ELF_GetSymNameDemangled(h) : nullptr;
        if (memberName && std::strcmp(memberName, name) == 0) {
            record(i);
            return h;
        }
    }
    if (depth + 1 >= MaxMemberSearchDepth)
        return 0;
    const U64 baseCount = ELF_GetNumBases(entry);
    for (U64 i = 0; i < baseCount; ++i) {
        DebugInfoEntry* type = ELF_TypeEntry(ELF_BaseEntry(entry, static_cast<int>(i)), 1);
        if (!type)
            continue;
        if (const ELF_SYM_HANDLE h =
                ELF_FindChildByName(ELF_MakeDieHandle(file, type), name, capacity, path, depth + 1)) {
            // Bases are numbered after the members. In a class with 3 members, a match at member 1
            // of its first base gives path 3, 1.
            record(memberCount + i);
            return h;
        }
    }
    // The members of an anonymous struct or union are reached as if they belonged to the outer
    // type. This comes after the bases, so a base's member of the same name wins.
    for (U64 i = 0; i < memberCount; ++i) {
        DebugInfoEntry* member = ELF_MemberEntry(entry, static_cast<int>(i));
        if (!member || ELF_GetEntryName(member, 0))
            continue;
        DebugInfoEntry* type = ELF_TypeEntry(member, 1);
        if (!type || !ELF_IsAggregateTag(tagOf(type)))
            continue;
        if (const ELF_SYM_HANDLE h =
                ELF_FindChildByName(ELF_MakeDieHandle(file, type), name, capacity, path, depth + 1)) {
            record(i);
            return h;
        }
    }
    return 0;
}

namespace {
// The table slot of a virtual member function's declaration, -1 for any
// other entry.
I64 vtableSlotOf(DebugInfoEntry* function)
{
    if (tagOf(function) != DW_TAG_subprogram || ELF_GetVirtuality(function) == 0)
        return -1;
    const ELF_SYM_LOC loc = ELF_EvalLocAttr(function, 0, AtVtableElemLocation);
    // The slot is usable only if the expression evaluates to one constant; anything else is
    // treated as no virtual function.
    if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_CONST)
        return -1;
    return static_cast<I64>(ELF_PieceValue(loc.pieces[0]));
}

// Finds the method by following the adjustment down to the base subobject it points at. With bases
// of 16 bytes at 0 and at 16, adjustment 16 does not fit the first and becomes 0 in the second,
// where the slot is looked up.
DebugInfoEntry* virtualMethodIn(DebugInfoEntry* type, U64 slot, U64 adjustment, int depth)
{
    type = ELF_TypeEntry(type, 1);
    if (!type || !ELF_IsAggregateTag(tagOf(type)) || depth >= MaxMemberSearchDepth)
        return nullptr;
    // Slots are compared only where the remaining adjustment is 0, at the start of the object. A
    // class's own methods come before those of its bases, so an override is found before the
    // declaration it overrides.
    if (adjustment == 0) {
        const U64 memberCount = ELF_GetNumMembers(type);
        for (U64 i = 0; i < memberCount; ++i) {
            DebugInfoEntry* member = ELF_MemberEntry(type, static_cast<int>(i));
            if (vtableSlotOf(member) == static_cast<I64>(slot))
                return member;
        }
    }
    // A virtual base's place is known only to an object, not to the type.
    const U64 baseCount = ELF_GetNumBases(type);
    for (U64 i = 0; i < baseCount; ++i) {
        DebugInfoEntry* inheritance = ELF_BaseEntry(type, static_cast<int>(i));
        if (!inheritance || ELF_GetVirtuality(inheritance) != 0)
            continue;
        const ELF_SYM_LOC place = ELF_GetEntryLocs(inheritance, 0);
        DebugInfoEntry* base = ELF_TypeEntry(inheritance, 1);
        if (place.count != 1 || place.pieces[0].kind != ELF_LOC_PARENT_OFFSET || place.pieces[0].offset < 0 || !base)
            continue;
        const U64 at = static_cast<U64>(place.pieces[0].offset);
        // The base that covers the adjustment decides alone; if it has no such method, later bases
        // are not tried.
        if (adjustment >= at && adjustment - at < ELF_GetTypeByteSize(base))
            return virtualMethodIn(base, slot, adjustment - at, depth + 1);
    }
    return nullptr;
}
} // namespace

DebugInfoEntry* ELF_FindVirtualMethod(DebugInfoEntry* memberPointerType, U64 slot, U64 adjustment)
{
    if (tagOf(memberPointerType) != DW_TAG_ptr_to_member_type)
        return nullptr;
    // The search starts in the class the pointer type is declared for, which need not be the class
    // that declares the method.
    return virtualMethodIn(ELF_GetRefEntry(memberPointerType, AtContainingType), slot, adjustment, 0);
}

std::string ELF_GetScopedName(DebugInfoEntry* entry)
{
    return entry ? scopePrefixOf(entry) + nameOf(entry) : std::string();
}

// Copies a block-form constant and returns its length; other forms give 0. The bytes lie in one
// static buffer that all calls share, on every thread, so a caller must copy them before the next
// call and calls must not overlap.
U64 ELF_GetConstValueData(DebugInfoEntry* entry, const U8** bytes)
{
    static std::vector<U8> buffer;
    if (bytes)
        *bytes = nullptr;
    bool found = false;
    const dwarf::AttrValuePtr v(entry ? ELF_GetAttr(entry, DW_AT_const_value, &found) : nullptr);
    if (!v)
        return 0;
    U64 size = 0;
    if (v->form == DW_FORM_block || v->form == DW_FORM_block1 || v->form == DW_FORM_block2
        || v->form == DW_FORM_block4) {
        const U64 length = v->blockLength;
        // An oversized block is reported and treated as no value, before any memory is taken for
        // it.
        if (length > ConstValueLimit) {
            ELF_ReportWarning(ELF_ERR_CONST_VALUE_SIZE);
        } else if (v->blockData || length == 0) {
            buffer.assign(v->blockData, v->blockData + length);
            size = length;
            // An empty block also sets the pointer, possibly to null, so callers should go by the
            // returned size.
            if (bytes)
                *bytes = buffer.data();
        }
    }
    return size;
}
