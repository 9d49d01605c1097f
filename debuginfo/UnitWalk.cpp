#include "debuginfo/UnitWalk.h"

#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/U64Table.h"
#include "debuginfo/UnitReadAhead.h"
#include "debuginfo/ElfLoadThreads.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr int MaxStack = 64;
constexpr int MaxReadAheadWorkers = 3;

struct Ancestor {
    U64 offset;
    U16 tag;
};

// The innermost function (or inlined copy) among an entry's ancestors, the
// owner of its locals; 0 outside any.
U64 enclosingFunction(const Ancestor* stack, int height)
{
    for (int i = height - 1; i >= 0; --i) {
        if (stack[i].tag == DW_TAG_subprogram || stack[i].tag == DW_TAG_inlined_subroutine)
            return stack[i].offset;
    }
    return 0;
}

// The ancestors of the entry a walk is at: an entry deeper than the one
// before it is that one's child. Walks in ELF_NextEntryInUnit's order keep
// it alike, so that they agree on every entry's parent and function.
struct AncestorStack {
    Ancestor stack[MaxStack];
    int height = 0;
    int previousDepth = 0;
    U64 previousOffset = 0;
    U16 previousTag = 0;

    // Moves to the next entry, at depth; true when it is the child of the
    // one before it.
    bool enter(int depth)
    {
        if (depth < height)
            height = depth;
        if (depth <= previousDepth)
            return false;
        if (height < MaxStack)
            stack[height++] = {previousOffset, previousTag};
        return true;
    }
    U64 parent() const { return height ? stack[height - 1].offset : 0; }
    U64 function() const { return enclosingFunction(stack, height); }
    void leave(U64 offset, U16 tag, int depth)
    {
        previousOffset = offset;
        previousTag = tag;
        previousDepth = depth;
    }
};

bool notDeclaration(DebugInfoEntry* e)
{
    return !ELF_HasOwnFlag(e, DW_AT_declaration);
}

bool notArtificial(DebugInfoEntry* e)
{
    return !ELF_HasOwnFlag(e, DW_AT_artificial);
}

U64 key(DebugInfoEntry* e)
{
    return ELF_GetDieOffset(e);
}

bool isIndexedTag(U16 tag)
{
    return ELF_IsTypeTag(tag) || tag == DW_TAG_formal_parameter || tag == DW_TAG_member
           || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_constant || tag == DW_TAG_variable;
}

// Whether the entry has a location, of its own or along its links: without
// one no evaluation is needed. The search's reports are the evaluation's:
// raised here only when the evaluation will not run.
bool hasLocation(DebugInfoEntry* e)
{
    if (dwarf::attr_find(e, DW_AT_location))
        return true;
    DwarfReportCapture reports;
    dwarf::AttrValuePtr value;
    {
        const dwarf::ReportCaptureScope capture(&reports);
        bool found = false;
        value.reset(ELF_GetAttr(e, DW_AT_location, &found));
    }
    if (value)
        return true;
    dwarf::replay_reports(reports, 0, reports.reports.size());
    return false;
}

bool collectGlobal(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64 function, int)
{
    if (tag != DW_TAG_variable || !notDeclaration(e) || !notArtificial(e))
        return false;
    // Inside a function only a static variable has a fixed address. A
    // location list (an optimised local) never has one, and its list is not
    // even read; the quick look spares the evaluation (and its reports) of
    // the others.
    if (function
        && (ELF_HasLocationList(e) || !ELF_MayHaveFixedAddress(e) || !hasLocation(e) || !ELF_HasFixedAddress(e)))
        return false;
    ChunkedArrayAppendValue(&file->globals, key(e));
    return true;
}

// Lists a function, noting whether it is the main program's (what
// ELF_FindMainEntry would look for once the walk is over).
void listFunction(ElfFile* file, DebugInfoEntry* e)
{
    const I64 index = file->functions.count;
    if (ChunkedArrayAppendValue(&file->functions, key(e)) != 0)
        return;
    if (file->walkMainSubprogram < 0 && dwarf::attr_find(e, DW_AT_main_subprogram))
        file->walkMainSubprogram = index;
    if (file->walkMainNamed < 0 && e->name && std::strcmp(e->name, "main") == 0)
        file->walkMainNamed = index;
}

bool collectFunction(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64, int)
{
    if (tag != DW_TAG_subprogram || !notDeclaration(e))
        return false;
    // A function the compiler made (a static initialiser) counts when it
    // has code of its own.
    if (!notArtificial(e) && !dwarf::attr_find(e, DW_AT_low_pc) && !dwarf::attr_find(e, DW_AT_ranges))
        return false;
    listFunction(file, e);
    return true;
}

bool collectInlineFunction(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64, int)
{
    if (tag != DW_TAG_inlined_subroutine || !notDeclaration(e) || !notArtificial(e))
        return false;
    ChunkedArrayAppendValue(&file->inlineFunctions, key(e));
    return true;
}

bool collectType(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64, int)
{
    bool keep = tag == DW_TAG_typedef;
    if (ELF_IsAggregateTag(tag)) {
        bool found = false;
        const U64 size = ELF_GetAttrNumber(e, DW_AT_byte_size, &found);
        keep = notDeclaration(e) && notArtificial(e) && found && size != 0;
    }
    if (keep)
        ChunkedArrayAppendValue(&file->types, key(e));
    return keep;
}

bool collectNamespace(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64, int)
{
    if (tag != DW_TAG_namespace || !file->dwarf)
        return false;
    ChunkedArrayAppendValue(&file->namespaces, key(e));
    return true;
}

bool collectNamespaceExtension(ElfFile* file, DebugInfoEntry* e, U16 tag, int, U64, U64, int)
{
    if (tag != DW_TAG_namespace || !dwarf::attr_find(e, DW_AT_extension))
        return false;
    ChunkedArrayAppendValue(&file->namespaceExtensions, key(e));
    return true;
}

bool collectMember(ElfFile* file, DebugInfoEntry* e, U16 tag, int flag, U64 parent, U64, int)
{
    if ((tag != DW_TAG_member && tag != DW_TAG_enumerator && tag != DW_TAG_subprogram) || !parent)
        return false;
    const U64 parentKey = ELF_MakeEntryKey(parent, flag != 0);
    const EntryInfo* info = ELF_FindDieInfoRecord(file, parentKey);
    if (!ELF_IsAggregateTag(info ? info->tag : 0))
        return false;
    if (!notArtificial(e))
        return false;
    DebugInfoEntry* definition = ELF_DefinitionEntry(e);
    const bool own = !definition || (definition->offset == e->offset && dwarf::die_in_info(definition) == (flag != 0));
    ELF_AppendEntryList(file, parentKey, ELF_LIST_MEMBERS, own ? key(e) : key(definition));
    return own;
}

bool collectLocal(ElfFile* file, DebugInfoEntry* e, U16 tag, int flag, U64, U64 function, int)
{
    if ((tag != DW_TAG_variable && tag != DW_TAG_formal_parameter) || !function || !notDeclaration(e))
        return false;
    return ELF_AppendEntryList(file, ELF_MakeEntryKey(function, flag != 0), ELF_LIST_LOCALS, key(e)) == 0;
}

bool collectBase(ElfFile* file, DebugInfoEntry* e, U16 tag, int flag, U64 parent, U64, int)
{
    if (tag != DW_TAG_inheritance || !parent)
        return false;
    bool found = false;
    if (ELF_GetAttrUnsigned(e, DW_AT_artificial, &found) != 0)
        return false;
    return ELF_AppendEntryList(file, ELF_MakeEntryKey(parent, flag != 0), ELF_LIST_BASES, key(e)) == 0;
}

// Items in the file's own lists, which the program's open reads whole.
I64 fileListItems(const ElfFile* file)
{
    return file->globals.count + file->functions.count + file->inlineFunctions.count + file->types.count
           + file->namespaces.count + file->namespaceExtensions.count;
}

const ELF_Collector kInfoCollectors[] = {
    collectGlobal, collectFunction, collectInlineFunction, collectType, collectNamespace,
    collectNamespaceExtension, collectMember, collectLocal, collectBase,
};
// kInfoCollectors but collectLocal, for a unit whose locals wait for its
// placing (ELF_PlaceUnitOf): only the ones that can keep an entry of the tag
// are called, in the same order (the others answer no at once; calling
// each of them for every entry was a tenth of the walk).
bool collectLazyInfo(ElfFile* file, DebugInfoEntry* e, U16 tag, int flag, U64 parent, U64 function, int depth)
{
    switch (tag) {
    case DW_TAG_variable:
        return collectGlobal(file, e, tag, flag, parent, function, depth);
    case DW_TAG_subprogram: {
        const bool listed = collectFunction(file, e, tag, flag, parent, function, depth);
        return collectMember(file, e, tag, flag, parent, function, depth) || listed;
    }
    case DW_TAG_inlined_subroutine:
        return collectInlineFunction(file, e, tag, flag, parent, function, depth);
    case DW_TAG_class_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_typedef:
        return collectType(file, e, tag, flag, parent, function, depth);
    case DW_TAG_namespace: {
        const bool listed = collectNamespace(file, e, tag, flag, parent, function, depth);
        return collectNamespaceExtension(file, e, tag, flag, parent, function, depth) || listed;
    }
    case DW_TAG_member:
    case DW_TAG_enumerator:
        return collectMember(file, e, tag, flag, parent, function, depth);
    case DW_TAG_inheritance:
        return collectBase(file, e, tag, flag, parent, function, depth);
    default:
        return false;
    }
}
const ELF_Collector kLazyInfoCollectors[] = {collectLazyInfo};

// collectLazyInfo with what the read-ahead's worker told of the entry
// (UnitWalkStepVerdict): the same lists, in the same order.
bool collectAsPlanned(ElfFile* file, DebugInfoEntry* e, U16 tag, int flag, U64 parent, U64 function, int depth,
                      U8 verdict)
{
    bool kept = false;
    const U64 entryKey = key(e);
    const auto append = [&](U8 bit, ChunkedArray& list) {
        if (verdict & bit) {
            ChunkedArrayAppendValue(&list, entryKey);
            kept = true;
        }
    };
    append(WALK_VERDICT_GLOBAL, file->globals);
    if (verdict & WALK_VERDICT_FUNCTION) {
        listFunction(file, e);
        kept = true;
    }
    append(WALK_VERDICT_INLINE, file->inlineFunctions);
    append(WALK_VERDICT_TYPE, file->types);
    if (file->dwarf)
        append(WALK_VERDICT_NAMESPACE, file->namespaces);
    append(WALK_VERDICT_EXTENSION, file->namespaceExtensions);
    if ((verdict & WALK_VERDICT_MEMBER) && collectMember(file, e, tag, flag, parent, function, depth))
        kept = true;
    return kept;
}
const ELF_Collector kTypeUnitCollectors[] = {collectType, collectMember, collectBase};

void markLazyLocal(ElfFile* file, U64 key)
{
    const I64 index = ELF_EntryIndex(file, key);
    if (index < 0)
        return;
    if (file->lazyLocalBits.empty()) {
        try {
            file->lazyLocalBits.assign((file->debugInfoSize + 63) / 64, 0);
        } catch (...) {
            return;
        }
    }
    const U64 i = static_cast<U64>(index);
    if (i / 64 < file->lazyLocalBits.size())
        file->lazyLocalBits[i / 64] |= U64{1} << (i % 64);
}

// What collectLocal keeps, told from the entry and its function alone.
bool isLocal(DebugInfoEntry* e, U16 tag, U64 function)
{
    return (tag == DW_TAG_variable || tag == DW_TAG_formal_parameter) && function && notDeclaration(e);
}

constexpr U64 tagBit(U16 tag)
{
    return U64{1} << tag;
}
// The tags some collector above can keep (all below 64): for any other
// entry each of them answers no at once, and the walk does not ask.
constexpr U64 kCollectedTags = tagBit(DW_TAG_class_type) | tagBit(DW_TAG_enumeration_type)
                               | tagBit(DW_TAG_formal_parameter) | tagBit(DW_TAG_member)
                               | tagBit(DW_TAG_structure_type) | tagBit(DW_TAG_typedef) | tagBit(DW_TAG_union_type)
                               | tagBit(DW_TAG_inheritance) | tagBit(DW_TAG_inlined_subroutine)
                               | tagBit(DW_TAG_enumerator) | tagBit(DW_TAG_subprogram) | tagBit(DW_TAG_variable)
                               | tagBit(DW_TAG_namespace);

DebugInfoEntry* listEntry(ElfFile* file, const ChunkedArray& list, U64 n, bool needReady)
{
    if ((needReady && !ELF_IsFileReady(file)) || (!needReady && ELF_FindSlot(file) < 0))
        return nullptr;
    if (n >= static_cast<U64>(list.count < 0 ? 0 : list.count))
        return nullptr;
    return ELF_LookupEntry(file, ChunkedArrayItemValue(&list, static_cast<I64>(n)));
}

U64 listCount(ElfFile* file, const ChunkedArray& list)
{
    return ELF_IsFileReady(file) && list.count > 0 ? static_cast<U64>(list.count) : 0;
}

// Locals lists are made when a unit is placed.
void placeForList(ElfFile* file, DebugInfoEntry* entry, EntryListKind kind)
{
    if (kind == ELF_LIST_LOCALS && dwarf::die_in_info(entry))
        ELF_PlaceUnitOf(file, entry->offset);
}

DebugInfoEntry* perEntry(DebugInfoEntry* entry, int n, EntryListKind kind)
{
    ElfFile* file = ELF_EntryFile(entry);
    placeForList(file, entry, kind);
    const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry));
    if (!info || n < 0)
        return nullptr;
    const EntryKeyList* list = ELF_EntryList(info, kind);
    const U64 item = list && static_cast<U32>(n) < list->count ? list->keys[n] : 0;
    if (!item)
        return nullptr;
    if (DebugInfoEntry* e = ELF_LookupEntry(file, item))
        return e;
    return ELF_FindEntry(file, ELF_EntryKeyOffset(item), ELF_EntryKeyInInfo(item) ? 1 : 0);
}

U64 perEntryCount(DebugInfoEntry* entry, EntryListKind kind)
{
    ElfFile* file = ELF_EntryFile(entry);
    placeForList(file, entry, kind);
    const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_GetDieOffset(entry));
    const EntryKeyList* list = ELF_EntryList(info, kind);
    return list ? list->count : 0;
}
} // namespace

namespace {
// The entry after entry in walk order and its depth; read reads an entry of
// the unit at an offset. Shared by the walk and its read-ahead, which must
// step alike.
template <typename Read>
DebugInfoEntry* nextEntryInUnit(DebugInfoEntry* entry, int* depth, Read read)
{
    const U64 unitEnd = entry->unit->endOffset;
    U64 candidate = entry->endOffset;
    int next = *depth + (dwarf::die_has_children(entry) ? 1 : 0);
    if (dwarf::die_has_children(entry) && *depth > MaxStack && dwarf::attr_find(entry, DW_AT_sibling)) {
        const dwarf::AttrValuePtr v(dwarf::attr_fetch(entry, DW_AT_sibling));
        U64 target = 0;
        if (v && v->form == DW_FORM_ref_addr)
            target = v->value;
        else if (v && dwarf::form_is_unit_ref(v->form))
            target = entry->unit->offset + v->value;
        // Only a forward link inside the unit is followed.
        if (target > entry->offset && target < unitEnd) {
            candidate = target;
            next = *depth;
        }
    }
    if (candidate >= unitEnd)
        return nullptr;
    bool notFound = false;
    DebugInfoEntry* result = read(candidate, &notFound);
    while (!result && notFound && next > 0) {
        ++candidate;
        --next;
        if (candidate >= unitEnd)
            break;
        result = read(candidate, &notFound);
    }
    *depth = next;
    return result;
}
} // namespace

U64 ELF_EntryNameKeyQuietly(DebugInfoEntry* entry)
{
    if (!entry || !entry->name || !entry->context || !entry->unit)
        return 0;
    const U16 tag = dwarf::die_tag(entry);
    if (!isIndexedTag(tag))
        return 0;
    // The flag forms the slot holds as they are; another form may report.
    const int declaration = ELF_OwnFlagQuietly(entry, DW_AT_declaration);
    if (declaration < 0)
        return 0;
    return ELF_NameKey(entry->name, tag, declaration != 0);
}

DebugInfoEntry* ELF_NextEntryInUnit(DebugInfoEntry* entry, int* depth)
{
    if (!entry || !depth || !entry->unit)
        return nullptr;
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return nullptr;
    const int flag = dwarf::die_in_info(entry) ? 1 : 0;
    return nextEntryInUnit(entry, depth, [&](U64 offset, bool* notFound) {
        return ELF_ReadEntryAt(file, offset, flag, false, notFound);
    });
}

DebugInfoEntry* ELF_NextEntryInOwnUnit(DebugInfoEntry* entry, int* depth)
{
    if (!entry || !depth || !entry->unit || !entry->context)
        return nullptr;
    DwarfContext* ctx = entry->context;
    DwarfUnit* unit = entry->unit;
    // What ELF_ReadEntryAt gives with the entry's unit current.
    return nextEntryInUnit(entry, depth, [&](U64 offset, bool* notFound) -> DebugInfoEntry* {
        *notFound = false;
        if (offset > 0x7FFFFFFFull)
            return nullptr;
        DebugInfoEntry* e = nullptr;
        int result = dwarf::search_die_within_cu(ctx, unit, offset, &e);
        if (result == DWE_NOT_AVAILABLE) {
            dwarf::report_error_details(ctx, DWE_NO_ENTRY_AT_OFFSET, "dwarf_offdie_b", 3, dwarf::hex_text(offset));
            result = -1;
        }
        if (result == -1)
            *notFound = true;
        return result == 0 ? e : nullptr;
    });
}

namespace {
// What collectGlobal answers a variable inside a function that is no
// declaration, where that needs nothing but the entry: true when surely no.
bool surelyNoLocalGlobal(DebugInfoEntry* e)
{
    const int artificial = ELF_OwnFlagQuietly(e, DW_AT_artificial);
    if (artificial != 0)
        return artificial > 0;
    if (ELF_HasLocationList(e))
        return true;
    // An expression of its own is scanned for an address; without one, the
    // evaluation looks along the entry's links in the store.
    const DwarfAttrSlot* slot = dwarf::attr_find(e, DW_AT_location);
    if (!slot)
        return false;
    switch (slot->form) {
    case DW_FORM_exprloc:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
        return !ELF_MayHaveFixedAddress(e);
    default:
        return false;
    }
}

// What collectLazyInfo does with an entry that is no local, told from the
// entry, its function and its parent's tag (a member's parent has a record
// of its own tag: the walk gave it one), else 0.
U8 verdictOf(DebugInfoEntry* e, U16 tag, U64 function, U64 parent, U16 parentTag)
{
    U8 verdict = WALK_VERDICT_KNOWN;
    const auto member = [&]() -> bool {
        if (!parent || !ELF_IsAggregateTag(parentTag))
            return true;
        const int artificial = ELF_OwnFlagQuietly(e, DW_AT_artificial);
        if (artificial == 0)
            verdict |= WALK_VERDICT_MEMBER;
        return artificial >= 0;
    };
    switch (tag) {
    case DW_TAG_variable:
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine: {
        const int declaration = ELF_OwnFlagQuietly(e, DW_AT_declaration);
        const int artificial = ELF_OwnFlagQuietly(e, DW_AT_artificial);
        if (declaration < 0 || artificial < 0)
            return 0;
        if (tag == DW_TAG_subprogram) {
            if (!declaration && (!artificial || dwarf::attr_find(e, DW_AT_low_pc) || dwarf::attr_find(e, DW_AT_ranges)))
                verdict |= WALK_VERDICT_FUNCTION;
            return member() ? verdict : 0;
        }
        if (declaration || artificial)
            return verdict;
        // Inside a function a variable that is no declaration is a local.
        if (tag == DW_TAG_variable)
            return function ? 0 : verdict | WALK_VERDICT_GLOBAL;
        return verdict | WALK_VERDICT_INLINE;
    }
    case DW_TAG_typedef:
        return verdict | WALK_VERDICT_TYPE;
    case DW_TAG_class_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type: {
        bool found = false;
        const U64 size = ELF_GetAttrNumber(e, DW_AT_byte_size, &found);
        const int declaration = ELF_OwnFlagQuietly(e, DW_AT_declaration);
        const int artificial = ELF_OwnFlagQuietly(e, DW_AT_artificial);
        if (declaration < 0 || artificial < 0)
            return 0;
        return !declaration && !artificial && found && size != 0 ? verdict | WALK_VERDICT_TYPE : verdict;
    }
    case DW_TAG_namespace:
        return verdict | WALK_VERDICT_NAMESPACE | (dwarf::attr_find(e, DW_AT_extension) ? WALK_VERDICT_EXTENSION : 0);
    case DW_TAG_member:
    case DW_TAG_enumerator:
        return member() ? verdict : 0;
    case DW_TAG_formal_parameter:
        // No collector of such a walk keeps a parameter that is no local.
        return verdict;
    default:
        return 0;
    }
}

// The plan of one step of a lazily walked unit (what walkUnit would do with
// the entry, told from the entry, its function and its name key alone).
U8 planStep(DebugInfoEntry* e, U16 tag, U64 function, U64 nameKey)
{
    const bool indexed = e->name && isIndexedTag(tag);
    if (!(tag < 64 && (kCollectedTags & tagBit(tag))))
        return indexed ? WALK_STEP_ASK : WALK_STEP_DROP;
    if ((tag != DW_TAG_variable && tag != DW_TAG_formal_parameter) || !function || (indexed && !nameKey))
        return WALK_STEP_ASK;
    // A local that links to a declaration is registered, not marked.
    if (dwarf::attr_find(e, DW_AT_specification) || ELF_OwnFlagQuietly(e, DW_AT_declaration) != 0)
        return WALK_STEP_ASK;
    if (tag == DW_TAG_variable && !surelyNoLocalGlobal(e))
        return WALK_STEP_ASK;
    return WALK_STEP_LOCAL;
}
} // namespace

void ELF_PlanUnitSteps(DebugInfoEntry* root, UnitWalkStep* steps, size_t count)
{
    if (!root || !steps || !dwarf::die_in_info(root))
        return;
    DwarfReportCapture* capture = dwarf::report_capture();
    AncestorStack ancestors;
    ancestors.leave(root->offset, dwarf::die_tag(root), 0);
    for (size_t i = 0; i < count && steps[i].entry; ++i) {
        UnitWalkStep& step = steps[i];
        DebugInfoEntry* e = step.entry;
        const U16 tag = dwarf::die_tag(e);
        ancestors.enter(step.depth);
        const size_t reportsBefore = capture ? capture->reports.size() : 0;
        const U64 function = ancestors.function();
        step.plan = planStep(e, tag, function, step.nameKey);
        step.verdict = 0;
        if (step.plan == WALK_STEP_ASK && tag < 64 && (kCollectedTags & tagBit(tag))
            && !((tag == DW_TAG_variable || tag == DW_TAG_formal_parameter) && function))
            step.verdict = verdictOf(e, tag, function, ancestors.parent(),
                                     ancestors.height ? ancestors.stack[ancestors.height - 1].tag : 0);
        // The walk looks up the definitions and declarations of the entries
        // it does not pass. A name-index key is one of them already (a
        // declaration's is one more than its definition's): the name is
        // hashed once.
        if (step.nameKey)
            step.definitionKey = step.nameKey - (ELF_OwnFlagQuietly(e, DW_AT_declaration) > 0 ? 1 : 0);
        else
            step.definitionKey = e->name && step.plan != WALK_STEP_DROP ? ELF_NameKey(e->name, tag, false) : 0;
        if (capture && capture->reports.size() != reportsBefore) {
            capture->reports.erase(capture->reports.begin() + static_cast<std::ptrdiff_t>(reportsBefore),
                                   capture->reports.end());
            step.plan = WALK_STEP_ASK;
            step.verdict = 0;
            step.definitionKey = 0;
        }
        ancestors.leave(e->offset, tag, step.depth);
    }
}

void ELF_NoteWalkRecord(ElfFile* file, I64 index)
{
    // Only locals of .debug_info the walk has not reached have plans.
    if (!file || index < 0 || static_cast<U64>(index) >= file->debugInfoSize)
        return;
    const U64 offset = static_cast<U64>(index);
    if (const DwarfUnit* unit = file->walkStepUnit) {
        // Records of the entry the walk is at and of those behind it are
        // the common case: no plan is left for them.
        if (offset <= file->walkCursor)
            return;
        if (offset < unit->endOffset) {
            if (UnitWalkStep* step = UnitWalkStepAt(file->walkSteps, file->walkStepCount, offset))
                step->plan = WALK_STEP_ASK;
            return;
        }
    }
    try {
        file->recordsAheadOfWalk.push_back(index);
        std::push_heap(file->recordsAheadOfWalk.begin(), file->recordsAheadOfWalk.end(), std::greater<I64>());
    } catch (...) {
        file->walkPlansTrusted = false;
    }
}

namespace {
// Plans the walk may no longer follow when it starts a unit read ahead: the
// steps of entries given records before, or every step when a record went
// unnoted.
void checkPlans(ElfFile* file, const DwarfUnit* unit, std::vector<UnitWalkStep>& steps)
{
    if (!file->walkPlansTrusted) {
        for (UnitWalkStep& step : steps)
            step.plan = WALK_STEP_ASK;
        return;
    }
    auto& ahead = file->recordsAheadOfWalk;
    const auto lessFirst = std::greater<I64>();
    while (!ahead.empty() && static_cast<U64>(ahead.front()) < unit->endOffset) {
        const U64 offset = static_cast<U64>(ahead.front());
        std::pop_heap(ahead.begin(), ahead.end(), lessFirst);
        ahead.pop_back();
        if (offset < unit->offset)
            continue;
        if (UnitWalkStep* step = UnitWalkStepAt(steps.data(), steps.size(), offset))
            step->plan = WALK_STEP_ASK;
    }
}

// What the walk does with a step planned WALK_STEP_DROP, or WALK_STEP_LOCAL
// for an entry without a name, when it passes it: counts, marks and the
// entry's place among the ancestors, nothing the store is asked. False for
// any other step.
bool passPlanned(ElfFile* file, const UnitWalkStep& step, AncestorStack& ancestors)
{
    DebugInfoEntry* e = step.entry;
    const bool local = step.plan == WALK_STEP_LOCAL && !e->name;
    if (step.plan != WALK_STEP_DROP && !local)
        return false;
    ancestors.enter(step.depth);
    ancestors.leave(e->offset, dwarf::die_tag(e), step.depth);
    const U32 depth = static_cast<U32>(step.depth);
    if (depth > file->deepestNesting)
        file->deepestNesting = depth;
    if (local) {
        ++file->localCount;
        ++file->entriesKept;
        ++file->registeredEntries;
        if (depth > file->deepestKeptNesting)
            file->deepestKeptNesting = depth;
        markLazyLocal(file, ELF_MakeEntryKey(e->offset, true));
    } else {
        ++file->entriesDropped;
    }
    dwarf::die_free(e);
    return true;
}

int walkUnit(ElfFile* file, DebugInfoEntry* root, const ELF_Collector* collectors, int count, bool onlyCollectedTags,
             UnitReadAheadResult* ahead, bool lazy);

// The next step read ahead. The walk is bound by cache misses on the
// workers' entries and the store's map: the lines of the steps a little
// further on are asked for now.
const UnitWalkStep* takeStep(ElfFile* file, UnitReadAheadResult& ahead)
{
    // The steps and their entries were written on a worker's processor:
    // each line comes over from its cache. Three distances: the steps' own
    // lines, then the entries they point to, then what the entries point to.
    constexpr size_t StepDistance = 32;
    constexpr size_t EntryDistance = 16;
    constexpr size_t RecordDistance = 8;
    const size_t n = ahead.nextStep++;
    const size_t size = ahead.steps.size();
    if (n + StepDistance < size)
        __builtin_prefetch(&ahead.steps[n + StepDistance]);
    if (n + EntryDistance < size)
        __builtin_prefetch(ahead.steps[n + EntryDistance].entry);
    if (n + RecordDistance < size) {
        const UnitWalkStep& later = ahead.steps[n + RecordDistance];
        if (later.entry) {
            // Every step reads its entry's tag from the abbreviation.
            __builtin_prefetch(later.entry->abbrev);
            if (later.plan == WALK_STEP_ASK)
                file->entryNumbers.prefetch(later.entry->offset);
        }
    }
    return &ahead.steps[n];
}
}

int ELF_WalkUnit(ElfFile* file, DebugInfoEntry* root, const ELF_Collector* collectors, int count)
{
    return walkUnit(file, root, collectors, count, false, nullptr, false);
}

namespace {
// The walk of one unit; with ahead, the steps were read ahead (they must be
// the unit's steps from its root) and their reports are raised here in turn.
// onlyCollectedTags: the collectors are the file's own, which keep no entry
// outside kCollectedTags. lazy: the unit is left unplaced (ElfFile::
// lazyUnits): records only for the entries a collector may keep, no parents,
// and the locals counted but neither listed nor given records (the
// collectors are kLazyInfoCollectors).
int walkUnit(ElfFile* file, DebugInfoEntry* root, const ELF_Collector* collectors, int count, bool onlyCollectedTags,
             UnitReadAheadResult* ahead, bool lazy)
{
    if (!file || !root || !collectors || count <= 0 || !root->unit || !root->context)
        return -1;
    DwarfContext* ctx = root->context;
    DwarfUnit* unit = root->unit;
    const int flag = dwarf::die_in_info(root) ? 1 : 0;
    AncestorStack ancestors;
    int depth = 0;
    DebugInfoEntry* current = root;
    U64 currentNameKey = 0; // from the read-ahead, when it could tell
    bool currentSized = false; // the read-ahead found a size
    U8 currentPlan = WALK_STEP_ASK;
    U8 currentVerdict = 0;
    U64 currentDefinitionKey = 0;
    U32 currentNameBucket = 0; // for nameBuckets buckets
    const U32 nameBuckets = ahead ? ahead->nameBuckets : 0;
    // The workers' plans are for this walk only.
    const bool planned = ahead && flag && lazy && onlyCollectedTags;
    if (ahead && flag) {
        file->walkStepUnit = unit;
        file->walkSteps = ahead->steps.data();
        file->walkStepCount = ahead->steps.size();
        if (planned)
            checkPlans(file, unit, ahead->steps);
    }
    while (current) {
        const U16 tag = dwarf::die_tag(current);
        const EntryNameKeyHint nameKeyHint(current, currentDefinitionKey);
        // Every entry of the walk is of the root's unit.
        const U64 currentKey = ELF_MakeEntryKey(current->offset, flag != 0);
        file->walkCursor = current->offset;
        EntryInfo* info = lazy ? nullptr : ELF_GetDieInfoRecord(file, currentKey);
        if (ancestors.enter(depth) && info)
            info->parentOffset = static_cast<U32>(ancestors.previousOffset);
        bool kept = false;
        bool listed = false;
        bool lazyLocal = false;
        if (currentPlan == WALK_STEP_LOCAL) {
            // What the lines below do with such a local: no record, no
            // collector keeps it, counted and marked.
            kept = lazyLocal = true;
            ++file->localCount;
            if (current->name && file->nameIndex && (currentSized || ELF_HasEntrySize(current)))
                U64Table_SetFrom(file->nameIndex, currentKey, currentNameKey, currentNameBucket, nameBuckets);
        } else if (currentPlan != WALK_STEP_DROP) {
            const bool collected = !onlyCollectedTags || (tag < 64 && (kCollectedTags & tagBit(tag)));
            const U64 parent = ancestors.parent();
            const U64 function = ancestors.function();
            lazyLocal = lazy && collected && isLocal(current, tag, function);
            if (lazyLocal)
                info = ELF_FindDieInfoRecord(file, currentKey);
            else if (lazy && collected)
                info = ELF_GetDieInfoRecord(file, currentKey);
            if (info ? !info->visited : lazyLocal) {
                if (info && info->tag == 0)
                    info->tag = tag;
                if (collected) {
                    const I64 before = fileListItems(file);
                    if (currentVerdict & WALK_VERDICT_KNOWN) {
                        kept = collectAsPlanned(file, current, tag, flag, parent, function, depth, currentVerdict);
                    } else {
                        for (int i = 0; i < count; ++i) {
                            if (collectors[i] && collectors[i](file, current, tag, flag, parent, function, depth))
                                kept = true;
                        }
                    }
                    listed = fileListItems(file) != before;
                }
                if (lazyLocal) {
                    kept = true;
                    ++file->localCount;
                }
                if (info)
                    info->visited = 1;
            }
            if (parent && info && !lazy)
                info->parentOffset = static_cast<U32>(parent);
            if (current->name && isIndexedTag(tag) && file->nameIndex
                && (currentSized || ELF_HasEntrySize(current))) {
                if (currentNameKey)
                    U64Table_SetFrom(file->nameIndex, currentKey, currentNameKey, currentNameBucket, nameBuckets);
                else
                    U64Table_Set(file->nameIndex, currentKey,
                                 ELF_EntryNameKey(current, ELF_NAME_KEY_OWN_DECLARATION));
            }
        }

        const int currentDepth = depth;
        ancestors.leave(current->offset, tag, depth);
        DebugInfoEntry* next = nullptr;
        U64 nextNameKey = 0;
        bool nextSized = false;
        U8 nextPlan = WALK_STEP_ASK;
        U8 nextVerdict = 0;
        U64 nextDefinitionKey = 0;
        U32 nextNameBucket = 0;
        if (current->endOffset < unit->endOffset) {
            // Collectors may have made another unit current while following
            // references; the walk reads in its own unit.
            dwarf::set_current_unit(ctx, unit);
            if (ahead && ahead->nextStep < ahead->steps.size()) {
                const UnitWalkStep* taken = takeStep(file, *ahead);
                while (planned && ahead->nextStep < ahead->steps.size() && passPlanned(file, *taken, ancestors))
                    taken = takeStep(file, *ahead);
                const UnitWalkStep& step = *taken;
                if (step.reportsEnd != ahead->reportsRaised)
                    dwarf::replay_reports(ahead->reports, ahead->reportsRaised, step.reportsEnd);
                ahead->reportsRaised = step.reportsEnd;
                next = step.entry;
                depth = step.depth;
                nextNameKey = step.nameKey;
                nextNameBucket = step.nameBucket;
                nextSized = step.sized;
                // Read now: an ask while the walk was at an earlier entry
                // may have set it back.
                nextPlan = planned ? step.plan : WALK_STEP_ASK;
                nextVerdict = planned ? step.verdict : 0;
                nextDefinitionKey = planned ? step.definitionKey : 0;
            } else {
                next = ELF_NextEntryInUnit(current, &depth);
            }
        }
        if (static_cast<U32>(currentDepth) > file->deepestNesting)
            file->deepestNesting = static_cast<U32>(currentDepth);
        if (current != root) {
            if (kept) {
                if (static_cast<U32>(currentDepth) > file->deepestKeptNesting)
                    file->deepestKeptNesting = static_cast<U32>(currentDepth);
                ++file->entriesKept;
                // An entry only a per-entry list names (a local, a member)
                // is wanted when its owner is looked into, if ever: it is
                // read again then rather than copied now. The file's lists
                // are all read when the program opens.
                // A lazy local is registered when its unit is placed, unless
                // it links to a declaration (the link is made now, as for
                // any registered entry).
                if (lazyLocal && !listed && !dwarf::attr_find(current, DW_AT_specification)) {
                    if (!info || (!info->entry() && !info->unread)) {
                        ++file->registeredEntries;
                        markLazyLocal(file, currentKey);
                    }
                } else {
                    if (!info)
                        info = ELF_GetDieInfoRecord(file, currentKey);
                    if (listed)
                        ELF_RegisterEntryIn(file, info, current);
                    else
                        ELF_RegisterEntryUnread(file, info, current);
                }
            } else {
                ++file->entriesDropped;
            }
            // What ELF_ReleaseEntryCopy does, with the record at hand: a
            // registered record is the table's.
            if (!info || info->entry() != current)
                dwarf::die_free(current);
        }
        current = next;
        currentNameKey = nextNameKey;
        currentSized = nextSized;
        currentPlan = nextPlan;
        currentVerdict = nextVerdict;
        currentDefinitionKey = nextDefinitionKey;
        currentNameBucket = nextNameBucket;
    }
    file->walkStepUnit = nullptr;
    file->walkSteps = nullptr;
    file->walkStepCount = 0;
    dwarf::set_current_unit(ctx, unit);
    return 0;
}
} // namespace

int ELF_GetUnitLanguage(DebugInfoEntry* root)
{
    if (!root)
        return 0;
    bool found = false;
    const U64 language = ELF_GetAttrNumber(root, DW_AT_language, &found);
    if (found)
        return language == DW_LANG_C ? 1 : language == DW_LANG_C_plus_plus ? 2 : 0;
    const char* name = root->name;
    if (name && std::strstr(name, ".cpp"))
        return 2;
    if (name && std::strstr(name, ".c"))
        return 1;
    return 0;
}

namespace {
int parseUnit(ElfFile* file, DebugInfoEntry* root, UnitReadAheadResult* ahead, bool lazy)
{
    if (!file || !root)
        return -1;
    const bool info = dwarf::die_in_info(root);
    const int result = !info ? walkUnit(file, root, kTypeUnitCollectors, 3, true, ahead, false)
                       : lazy ? walkUnit(file, root, kLazyInfoCollectors, 1, true, ahead, true)
                              : walkUnit(file, root, kInfoCollectors, 9, true, ahead, false);
    if (ELF_GetUnitLanguage(root) == 2)
        file->sourceLanguage = 2;
    return result;
}
} // namespace

int ELF_ParseUnit(ElfFile* file, DebugInfoEntry* root)
{
    return parseUnit(file, root, nullptr, false);
}

int ELF_CreateSymbolLists(ElfFile* file)
{
    if (!file)
        return -1;
    file->compileUnitRoots = MakeChunkedArray(8, 10000);
    file->typeUnitRoots = MakeChunkedArray(8, 10000);
    for (ChunkedArray* list : {&file->globals, &file->types, &file->compileUnits, &file->functions,
                               &file->inlineFunctions})
        *list = MakeChunkedArray(8, 1000);
    file->namespaces = MakeChunkedArray(8, 100);
    file->namespaceExtensions = MakeChunkedArray(8, 100);
    // Indexed names are rare (one name key per 160 bytes of the large C
    // program's sections, one per 680 of the large C++ one, whose units
    // repeat the same names): a bucket of up to ten keys per 512 bytes
    // leaves room, and the table grows when it fills. Each bucket costs its
    // 24 bytes whether used or not.
    const U64 wanted = file->entryTotal / 512;
    const U32 buckets = static_cast<U32>(wanted > 0xFFFFFFF ? 0xFFFFFFF : wanted);
    file->nameIndex = U64Table_Create(buckets ? buckets : 1, 0);
    return file->nameIndex ? 0 : -1;
}

void ELF_FreeSymbolLists(ElfFile* file)
{
    if (!file)
        return;
    for (ChunkedArray* list : {&file->globals, &file->functions, &file->inlineFunctions, &file->types,
                               &file->namespaces, &file->namespaceExtensions, &file->compileUnits,
                               &file->compileUnitRoots, &file->typeUnitRoots})
        ChunkedArrayFree(list);
}

namespace {
// ELF_FindMainEntry from what the walk noted when it listed every function
// (wholeList); it looks for itself otherwise, or when the entry noted
// cannot be had.
DebugInfoEntry* mainFromWalk(ElfFile* file, bool wholeList)
{
    if (!wholeList)
        return ELF_FindMainEntry(file);
    const I64 noted = file->walkMainSubprogram >= 0 ? file->walkMainSubprogram : file->walkMainNamed;
    if (noted < 0)
        return nullptr;
    DebugInfoEntry* e = ELF_LookupEntry(file, ChunkedArrayItemValue(&file->functions, noted));
    return e ? e : ELF_FindMainEntry(file);
}
} // namespace

int ELF_WalkAllUnits(ElfFile* file, ELF_WalkTimes* times)
{
    if (!file || !file->dwarf)
        return -1;
    DwarfContext* ctx = file->dwarf;
    QElapsedTimer timer;
    timer.start();
    const EntrySizeMemoScope sizes;
    // From here on every record made is noted for the workers' plans; one
    // made before is not known to them. Only a load on several threads has
    // workers to plan.
    const int threads = ELF_LoadThreadCount();
    file->recordsAheadOfWalk.clear();
    file->walkPlansTrusted = file->entryInfoUsed == 0;
    file->watchingWalkRecords = threads > 1;
    const I64 functionsBefore = file->functions.count;
    file->walkMainSubprogram = file->walkMainNamed = -1;
    if (ctx->typesSection) {
        for (int code = dwarf::info_first_tu(ctx); code == 0 && ctx->typeUnitCursor;
             code = dwarf::info_next_tu(ctx)) {
            DwarfUnit* unit = ctx->typeUnitCursor;
            ++file->typeUnitCount;
            if (DebugInfoEntry* root = ELF_FindEntry(file, unit->firstEntryOffset, 0)) {
                ChunkedArrayAppendValue(&file->typeUnitRoots, root->offset);
                if (ELF_ParseUnit(file, root) != 0)
                    ELF_ReportWarning(ELF_ERR_TYPE_UNIT);
            }
            ctx->typeUnitCursor = unit;
        }
    }
    if (times)
        times->typesMs = timer.restart();
    // With more than one thread the entries are parsed ahead on workers.
    // The headers of all units are read first (they are what the workers
    // are given). The workers file the abbreviation tables they meet in the
    // context's cache, each as soon as its unit is read, so the walk starts
    // after the first unit rather than after every table; a unit whose
    // table reports is read by the walk itself, as with one thread.
    std::unique_ptr<UnitReadAhead> readAhead;
    std::vector<DwarfUnit*> aheadUnits;
    if (threads > 1 && ELF_FindSlot(file) >= 0) {
        const int loaded = dwarf::info_load(ctx, 1, DW_UNIT_COMPILE);
        bool clean = (loaded == 0 || loaded == DWE_UNIT_VERSION) && dwarf::abbrev_cache_ready(ctx);
        for (DwarfUnit* u = ctx->unitList; clean && u; u = u->next) {
            if (u->firstEntryOffset != 0)
                aheadUnits.push_back(u);
        }
        if (clean && aheadUnits.size() > 1) {
            // Workers beside the loading thread, which walks. Parsing a unit
            // takes less than walking it, so a few workers keep the walk fed;
            // more would only cost processor time, memory for their arenas
            // and units parsed further ahead.
            const int workers = std::min(threads - 1, MaxReadAheadWorkers);
            readAhead = std::make_unique<UnitReadAhead>(aheadUnits, workers, static_cast<size_t>(workers + 1) * 2,
                                                        &file->arena,
                                                        file->nameIndex ? file->nameIndex->bucketCount : 0);
        }
    }
    if (!readAhead) {
        // No plans to keep.
        file->watchingWalkRecords = false;
        std::vector<I64>().swap(file->recordsAheadOfWalk);
    }
    size_t unitIndex = 0;
    file->lazyUnits.clear();
    file->lazyUnitPlaced.clear();
    file->lazyLocalBits.clear();
    file->walkingUnits = true;
    for (int code = dwarf::info_first_cu(ctx); code == 0 && ctx->unitCursor; code = dwarf::info_next_cu(ctx)) {
        DwarfUnit* unit = ctx->unitCursor;
        if (unit->version > file->highestUnitVersion)
            file->highestUnitVersion = unit->version;
        ++file->unitCount;
        UnitReadAheadResult* ahead = nullptr;
        const size_t index = unitIndex++;
        if (readAhead && index < aheadUnits.size() && aheadUnits[index] == unit)
            ahead = readAhead->take(index);
        DebugInfoEntry* root = ELF_FindEntry(file, unit->firstEntryOffset, 1);
        if (root) {
            ChunkedArrayAppendValue(&file->compileUnits, ELF_GetDieOffset(root));
            ChunkedArrayAppendValue(&file->compileUnitRoots, root->offset);
            // Left unplaced: most entries are never asked about after the
            // open, which would otherwise keep a record of each.
            file->lazyUnits.push_back(unit);
            file->lazyUnitPlaced.push_back(0);
            if (parseUnit(file, root, ahead, true) != 0)
                ELF_ReportWarning(ELF_ERR_COMPILE_UNIT);
        } else {
            ELF_ReportWarning(ELF_ERR_COMPILE_UNIT);
        }
        if (readAhead)
            readAhead->done(index);
        ctx->unitCursor = unit;
    }
    readAhead.reset();
    file->walkingUnits = false;
    file->watchingWalkRecords = false;
    std::vector<I64>().swap(file->recordsAheadOfWalk);
    // Placing finds a unit by its offset.
    const auto byOffset = [](const DwarfUnit* a, const DwarfUnit* b) { return a->offset < b->offset; };
    if (!std::is_sorted(file->lazyUnits.begin(), file->lazyUnits.end(), byOffset))
        std::sort(file->lazyUnits.begin(), file->lazyUnits.end(), byOffset);
    if (times)
        times->infoMs = timer.restart();
    file->mainEntry = mainFromWalk(file, functionsBefore == 0);
    return 0;
}

namespace {
// The open's walk of a unit over again, parsing only, with what it left out
// when it left the unit unplaced: parents, tags, locals lists and the
// locals' registrations. The walk raised the unit's reports already.
void placeUnit(ElfFile* file, DwarfUnit* unit)
{
    DwarfContext* ctx = file->dwarf;
    DwarfReportCapture reports;
    const dwarf::ReportCaptureScope capture(&reports);
    DebugInfoEntry* current = nullptr;
    if (!ctx || dwarf::search_die_within_cu(ctx, unit, unit->firstEntryOffset, &current) != 0)
        return;
    AncestorStack ancestors;
    int depth = 0;
    while (current) {
        const U16 tag = dwarf::die_tag(current);
        const U64 key = ELF_GetDieOffset(current);
        ancestors.enter(depth);
        const U64 parent = ancestors.parent();
        const U64 function = ancestors.function();
        if (EntryInfo* info = ELF_GetDieInfoRecord(file, key)) {
            if (info->tag == 0)
                info->tag = tag;
            // A parent set since the open (ELF_FirstChild) stays.
            if (parent && info->parentOffset == 0)
                info->parentOffset = static_cast<U32>(parent);
            info->visited = 1;
            if (tag < 64 && (kCollectedTags & tagBit(tag)) && isLocal(current, tag, function)) {
                ELF_AppendEntryListUncounted(file, ELF_MakeEntryKey(function, true), ELF_LIST_LOCALS, key);
                // Counted by the walk; read again on first lookup.
                if (!info->entry() && !info->unread)
                    info->unread = 1;
            }
        }
        ancestors.leave(current->offset, tag, depth);
        DebugInfoEntry* next = current->endOffset < unit->endOffset ? ELF_NextEntryInOwnUnit(current, &depth) : nullptr;
        dwarf::die_free(current);
        current = next;
    }
}
} // namespace

bool ELF_PlaceUnitOf(ElfFile* file, U64 offset)
{
    if (!file || file->walkingUnits || file->lazyUnits.empty())
        return false;
    const auto& units = file->lazyUnits;
    auto at = std::upper_bound(units.begin(), units.end(), offset,
                               [](U64 o, const DwarfUnit* u) { return o < u->offset; });
    if (at == units.begin())
        return false;
    const size_t index = static_cast<size_t>(at - units.begin()) - 1;
    DwarfUnit* unit = units[index];
    if (offset >= unit->endOffset || file->lazyUnitPlaced[index])
        return false;
    file->lazyUnitPlaced[index] = 1;
    placeUnit(file, unit);
    return true;
}

DebugInfoEntry* ELF_FindMainEntry(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0)
        return nullptr;
    for (I64 i = 0; i < file->functions.count; ++i) {
        DebugInfoEntry* e = ELF_LookupEntry(file, ChunkedArrayItemValue(&file->functions, i));
        if (e && dwarf::attr_find(e, DW_AT_main_subprogram))
            return e;
    }
    for (I64 i = 0; i < file->functions.count; ++i) {
        DebugInfoEntry* e = ELF_LookupEntry(file, ChunkedArrayItemValue(&file->functions, i));
        if (e && e->name && std::strcmp(e->name, "main") == 0)
            return e;
    }
    return nullptr;
}

U64 ELF_GetMainFunc(ElfFile* file)
{
    if (!ELF_IsFileReady(file) || !file->mainEntry)
        return 0;
    return ELF_MakeDieHandle(file, static_cast<const DebugInfoEntry*>(file->mainEntry));
}

#define LIST_ACCESS(Count, Handle, Die, member)                                                                  \
    U64 Count(ElfFile* file) { return listCount(file, file ? file->member : ChunkedArray{}); }                  \
    U64 Handle(ElfFile* file, U64 n)                                                                             \
    {                                                                                                            \
        DebugInfoEntry* e = file ? listEntry(file, file->member, n, true) : nullptr;                            \
        return e ? ELF_MakeDieHandle(file, e) : 0;                                                               \
    }                                                                                                            \
    DebugInfoEntry* Die(ElfFile* file, U64 n) { return file ? listEntry(file, file->member, n, false) : nullptr; }

LIST_ACCESS(ELF_GetNumCompileUnits, ELF_GetCompileUnitHandle, ELF_GetCompileUnitDie, compileUnits)
LIST_ACCESS(ELF_GetNumGlobals, ELF_GetGlobalHandle, ELF_GetGlobalDie, globals)
LIST_ACCESS(ELF_GetNumTypes, ELF_GetTypeHandle, ELF_GetTypeDie, types)
LIST_ACCESS(ELF_GetNumNamespaces, ELF_GetNamespaceHandle, ELF_GetNamespaceDie, namespaces)
LIST_ACCESS(ELF_GetNumFuncs, ELF_GetFuncHandle, ELF_GetFuncDie, functions)
LIST_ACCESS(ELF_GetNumInlineFuncs, ELF_GetInlineFuncHandle, ELF_GetInlineFuncDie, inlineFunctions)

U64 ELF_GetNumNamespaceExtensions(ElfFile* file)
{
    return listCount(file, file ? file->namespaceExtensions : ChunkedArray{});
}

DebugInfoEntry* ELF_MemberEntry(DebugInfoEntry* entry, int n)
{
    return perEntry(entry, n, ELF_LIST_MEMBERS);
}

DebugInfoEntry* ELF_BaseEntry(DebugInfoEntry* entry, int n)
{
    return perEntry(entry, n, ELF_LIST_BASES);
}

DebugInfoEntry* ELF_LocalEntry(DebugInfoEntry* entry, int n)
{
    return perEntry(entry, n, ELF_LIST_LOCALS);
}

U64 ELF_GetNumMembers(DebugInfoEntry* entry)
{
    return perEntryCount(entry, ELF_LIST_MEMBERS);
}

U64 ELF_GetNumLocals(DebugInfoEntry* entry)
{
    return perEntryCount(entry, ELF_LIST_LOCALS);
}

U64 ELF_GetNumBases(DebugInfoEntry* entry)
{
    return perEntryCount(entry, ELF_LIST_BASES);
}
