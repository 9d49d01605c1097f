#pragma once
// The database's entry store: the EntryInfo table (which holds the
// registered entries) indexed by entry key (the .debug_info offset, or the .debug_types
// offset plus the size of .debug_info), the name index that links
// declarations with definitions, and attribute access that follows an
// entry's declaration, abstract origin and definition.
//
// Section flag: 1 .debug_info, 0 .debug_types.
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/SymbolHandle.h"
#include "foundation/ChunkedArray.h"

struct ElfFile;

// Entry keys in the file's arena. A full list moves to room twice its size
// (the old room stays in the arena, which frees only as a whole).
struct EntryKeyList {
    U64* keys = nullptr;
    U32 count = 0;
    U32 capacity = 0;
};

// The per-entry lists an entry owns.
struct EntryLists {
    EntryKeyList locals;
    EntryKeyList members;
    EntryKeyList bases;
};

// What few entries have: their lists, their cached type text and the links
// between a declaration and its definition. Made on first need, in the arena;
// it then holds the record's registered entry too. The lists come apart, on
// the first append: most links are a declaration's or a definition's only.
struct EntryLinks {
    DebugInfoEntry* entry = nullptr;
    EntryLists* lists = nullptr;
    const char* typeName = nullptr;
    U32 declarationOffset = 0;
    U32 definitionOffset = 0;
};

// One per entry the store has seen (every entry the walk passes): 16 bytes,
// as there are about as many as entries in the sections.
struct EntryInfo {
    U32 parentOffset = 0;
    U16 tag = 0;
    U8 visited : 1 = 0;
    // Registered, but not read yet: the walk keeps the entries it lists only
    // in a per-entry list (locals above all) without a copy, and the first
    // lookup reads the entry again from its unit.
    U8 unread : 1 = 0;
    U8 linked : 1 = 0; // held is the record's EntryLinks

    // The registered entry, or null.
    DebugInfoEntry* entry() const { return linked ? links()->entry : static_cast<DebugInfoEntry*>(held); }
    void setEntry(DebugInfoEntry* e)
    {
        if (linked)
            links()->entry = e;
        else
            held = e;
    }
    EntryLinks* links() const { return linked ? static_cast<EntryLinks*>(held) : nullptr; }
    U32 declarationOffset() const { return linked ? links()->declarationOffset : 0; }
    U32 definitionOffset() const { return linked ? links()->definitionOffset : 0; }
    const char* typeName() const { return linked ? links()->typeName : nullptr; }

    // The registered entry, or (linked) the record's EntryLinks.
    void* held = nullptr;
};
static_assert(sizeof(EntryInfo) <= 16);

// Creates the table for the file's entry total: 0, or -1 (no memory).
int ELF_CreateEntryTables(ElfFile* file);
// Releases every registered entry and the per-entry lists, then the tables.
void ELF_FreeEntryTables(ElfFile* file);

// What the store holds in memory, in bytes: the registered entries with
// their slots, the EntryInfo records, the map from entry to record and the
// per-entry lists.
struct EntryStoreBytes {
    U64 entries = 0;
    U64 records = 0;
    U64 map = 0;
    U64 lists = 0;
};
EntryStoreBytes ELF_EntryStoreBytes(const ElfFile* file);

// The table index of a key, or -1 when the file has no slot for it.
I64 ELF_EntryIndex(const ElfFile* file, U64 key);
// The file of an entry (through its context's owner), or null.
ElfFile* ELF_EntryFile(const DebugInfoEntry* entry);

DebugInfoEntry* ELF_LookupEntry(ElfFile* file, U64 key);
// The registered entry of a key, found without changing the store: an entry
// not read yet gives null. Safe from several threads while none writes to
// the store.
DebugInfoEntry* ELF_PeekEntry(const ElfFile* file, U64 key);
DebugInfoEntry* ELF_FindEntry(ElfFile* file, U64 offset, int sectionFlag);
// The read ELF_FindEntry would make of an entry the store holds no copy of
// (registered unread, or not at all), parsed without changing the reader or
// the store: safe from several threads while none writes to either. A
// record of the caller's own, for ELF_FindParsedEntry on the owning thread;
// null when the find needs no read, or one that changes more (placing a
// unit, loading units), or the parse fails or raises a report: the find's
// own read then raises it where one thread would.
DebugInfoEntry* ELF_ParseEntryAhead(const ElfFile* file, U64 offset, int sectionFlag);
// ELF_FindEntry, taking parsed (from ELF_ParseEntryAhead, for the same
// offset and section) as its read; parsed is kept or released.
DebugInfoEntry* ELF_FindParsedEntry(ElfFile* file, U64 offset, int sectionFlag, DebugInfoEntry* parsed);
int ELF_RegisterEntry(ElfFile* file, DebugInfoEntry* entry);
// ELF_RegisterEntry with the entry's record (of its key) at hand.
int ELF_RegisterEntryIn(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry);
// Registers the entry as ELF_RegisterEntryIn does (counted, tagged, linked
// to the declaration its DW_AT_specification names) but keeps no copy: the
// first lookup reads it again.
// The caller releases its copy.
int ELF_RegisterEntryUnread(ElfFile* file, EntryInfo* info, DebugInfoEntry* entry);
EntryInfo* ELF_GetDieInfoRecord(ElfFile* file, U64 key);
// The key's record if it has one (none is made).
EntryInfo* ELF_FindDieInfoRecord(const ElfFile* file, U64 key);
DebugInfoEntry* ELF_ReadEntryAt(ElfFile* file, U64 offset, int sectionFlag, bool selectUnit, bool* notFound);
void ELF_SelectUnitOfOffset(ElfFile* file, U64 offset, int sectionFlag);
void ELF_ReleaseEntryCopy(DebugInfoEntry* entry);
DebugInfoEntry* ELF_FirstChild(DebugInfoEntry* entry);
DebugInfoEntry* ELF_NextSibling(DebugInfoEntry* entry, int sectionFlag);
// 0 with the type unit of that signature current; -1 when none matches.
int ELF_FindTypeUnitBySignature(ElfFile* file, const U8* signature);

void ELF_LinkSpecification(ElfFile* file, U64 declarationOffset, U64 definitionOffset, int sectionFlag);
bool ELF_IsDeclaration(DebugInfoEntry* entry);
DebugInfoEntry* ELF_DefinitionEntry(DebugInfoEntry* entry);
DebugInfoEntry* ELF_DeclarationEntry(DebugInfoEntry* entry);
DebugInfoEntry* ELF_FindDefinitionByName(ElfFile* file, DebugInfoEntry* entry);
// The flag of ELF_EntryNameKey: the key of a declaration or of a definition,
// or the one the entry's own DW_AT_declaration says.
enum : int {
    ELF_NAME_KEY_DEFINITION = 0,
    ELF_NAME_KEY_DECLARATION = 0x01,
    ELF_NAME_KEY_OWN_DECLARATION = 0x80,
};
U64 ELF_EntryNameKey(DebugInfoEntry* entry, int flag);
U64 ELF_NameKey(const char* name, U16 tag, bool declaration);
// While the walk is at an entry its workers told the name key of, the
// walk's thread looks the entry's definition and declaration up by that key
// instead of hashing the name (a string that thread has not read): within
// the scope ELF_EntryNameKey answers for the entry from definitionKey (its
// ELF_NAME_KEY_DEFINITION key). One entry at a time, on the calling thread.
class EntryNameKeyHint {
public:
    EntryNameKeyHint(const DebugInfoEntry* entry, U64 definitionKey);
    ~EntryNameKeyHint();
    EntryNameKeyHint(const EntryNameKeyHint&) = delete;
    EntryNameKeyHint& operator=(const EntryNameKeyHint&) = delete;
};

// True when the entry itself carries the flag attribute set (absent or
// unreadable counts as clear).
bool ELF_HasOwnFlag(DebugInfoEntry* entry, U32 attribute);
// The entry's own flag as ELF_HasOwnFlag reads it when that takes no value
// record and so raises no report (a plain flag form): 1 or 0, and 0 without
// the attribute; -1 for a form only the full read takes.
int ELF_OwnFlagQuietly(DebugInfoEntry* entry, U32 attribute);
DwarfAttrValue* ELF_GetOwnAttr(DebugInfoEntry* entry, U32 attribute, bool* found);
DwarfAttrValue* ELF_GetAttr(DebugInfoEntry* entry, U32 attribute, bool* found, int depth = 0);
U64 ELF_GetAttrUnsigned(DebugInfoEntry* entry, U32 attribute, bool* found);
// ELF_GetAttrUnsigned of first, or when that finds no number, of second,
// with the inheritance chain walked once for both: 1 (first), 2 (second) or
// 0 (neither; value 0).
int ELF_GetAttrUnsignedFirstOrElse(DebugInfoEntry* entry, U32 first, U32 second, U64* value);
U64 ELF_GetAttrNumber(DebugInfoEntry* entry, U32 attribute, bool* found);
// The offset a reference attribute in one of the usual forms (unit-relative,
// or DW_FORM_ref_addr, which sets *global) names, read from the entry's own
// slot; false when the entry holds it in another form or not at all.
bool ELF_SlotReferenceTarget(DebugInfoEntry* entry, U32 attribute, U64* target, bool* global);
DebugInfoEntry* ELF_GetRefEntry(DebugInfoEntry* entry, U32 attribute);
DebugInfoEntry* ELF_AbstractOriginEntry(DebugInfoEntry* entry);
DebugInfoEntry* ELF_ObjectPointerEntry(DebugInfoEntry* entry);
// The first namespace entry whose DW_AT_extension names the namespace.
DebugInfoEntry* ELF_FindNamespaceExtension(ElfFile* file, DebugInfoEntry* ns);

U64 ELF_GetParentOffset(ElfFile* file, U64 offset, int sectionFlag);
DebugInfoEntry* ELF_ParentEntry(DebugInfoEntry* entry);
bool ELF_IsTagInSet(ElfFile* file, U64 offset, int sectionFlag, int count, const U16* tags);
U64 ELF_FindEnclosingOffset(ElfFile* file, U64 offset, int sectionFlag, int depth, int count, const U16* tags);
DebugInfoEntry* ELF_FindEnclosing(DebugInfoEntry* entry, U16 tag);
DebugInfoEntry* ELF_GetUnitEntry(DebugInfoEntry* entry);
I64 ELF_GetUnitBaseAddr(DebugInfoEntry* entry);

// The record's links, made on first use; null when out of memory.
EntryLinks* ELF_EntryLinks(ElfFile* file, EntryInfo* info);

// Per-entry lists (members, locals, bases): appends key to the list of the
// owner's EntryInfo, creating it on first use; 0, or -1 (error 62 reported).
enum EntryListKind { ELF_LIST_MEMBERS, ELF_LIST_LOCALS, ELF_LIST_BASES };
int ELF_AppendEntryList(ElfFile* file, U64 ownerKey, EntryListKind kind, U64 key);
// The same, leaving the file's member and local counts as they are.
int ELF_AppendEntryListUncounted(ElfFile* file, U64 ownerKey, EntryListKind kind, U64 key);
// The owner's list of a kind; null when it has none (info null too).
const EntryKeyList* ELF_EntryList(const EntryInfo* info, EntryListKind kind);
