/*
 * Keeps three lists of address regions and derives from them how deeply regions nest and where
 * each one lies on a canvas with the empty address ranges cut out. Segments come from an XML file,
 * sections and symbols from an ELF file; both loaders append through AddMemMapRegion, sort the
 * list by start, merge duplicates and then call RecomputeMemMap. That order matters, since merging
 * compares neighbours and the layout searches the lists by start. All state sits in one global
 * object, whose derived values stay as they were until the next recomputation. Section and symbol
 * names are not copied but looked up in the ELF file under SymbolLayerMutex.
 */
#include "target/memmap/MemoryMap.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "target/memmap/LightXmlReader.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Values of the ELF section header flags SHF_ALLOC and SHF_EXECINSTR; a section with either one
// enters the map.
enum : U64 { kElfSectionAlloc = 2, kElfSectionExec = 4 };
// ELF symbol types for data objects and functions; 13 lies in the range that ELF leaves to the
// processor and is accepted as a function too.
enum : U32 { kElfSymObject = 1, kElfSymFunc = 2, kElfSymProcFunc = 13 };
// How far the neighbour search looks.
constexpr U32 kMemMapNeighbourScan = 9999;
constexpr MSG_FLAGS kMemMapMessageFlags = MSG_WARNING | MSG_TO_STDOUT | MSG_TO_LOGFILE;

// Owns the regions and the segment name copies through raw pointers, so whatever drops an entry
// must also delete it, as FreeMemMapList and MergeDuplicateRegions do.
struct MemMapState {
    // Indexed by region kind, so REGION_SEGMENT, REGION_SECTION and REGION_SYMBOL must keep the
    // values 0 to 2.
    std::vector<MEM_REGION*> lists[3];
    std::vector<char*> names;
    // Borrowed, not owned: it is checked with IsProgramFileOpen under the mutex before each name
    // lookup, because the file may have been closed since it was loaded.
    const ElfFile* program = nullptr;
    MemMapMessageHook hook = nullptr;
    U64 lowest = U64_ALL_ONES;
    U64 highest = 0;
    U64 extent = 0;
    U32 total = 0;
    U32 maxLevel[3] = {};
    // Holds the name of the segment parsed last, with room for the longest XML value and its
    // terminator. The next successful parse overwrites it.
    char valueBuffer[XML_MAX_TEXT + 1] = {};
};

MemMapState g_memMap;

void WriteMemMapLog(const char* text, MSG_FLAGS flags)
{
    WriteLogMessage(text, flags);
}

void MemMapMessage(const char* text)
{
    if (g_memMap.hook)
        g_memMap.hook(text, kMemMapMessageFlags);
}

// Gives null for REGION_ALL and for unknown selectors, so callers have to handle the combined view
// themselves before they come here.
std::vector<MEM_REGION*>* MemMapList(int selector)
{
    return selector >= 0 && selector <= 2 ? &g_memMap.lists[selector] : nullptr;
}

// The selector must be 0 to 2, as it is not checked here. The name copies belong to the segments
// alone and are released with that list.
void FreeMemMapList(int selector)
{
    for (MEM_REGION* r : g_memMap.lists[selector])
        delete r;
    g_memMap.lists[selector].clear();
    g_memMap.lists[selector].shrink_to_fit();
    g_memMap.lists[selector].reserve(4);
    if (selector == REGION_SEGMENT) {
        for (char* name : g_memMap.names)
            delete[] name;
        g_memMap.names.clear();
        g_memMap.names.shrink_to_fit();
        g_memMap.names.reserve(4);
    }
}

// With equal starts the larger region comes first, so an enclosing region precedes those inside
// it, and regions with the same start and size end up next to each other for
// MergeDuplicateRegions.
bool ByStart(const MEM_REGION* a, const MEM_REGION* b)
{
    return a->start != b->start ? a->start < b->start : a->size > b->size;
}

bool ByEnd(const MEM_REGION* a, const MEM_REGION* b)
{
    const U64 ea = a->start + a->size, eb = b->start + b->size;
    return ea != eb ? ea < eb : a->size > b->size;
}

bool ByCanvas(const MEM_REGION* a, const MEM_REGION* b)
{
    return a->canvasOffset != b->canvasOffset ? a->canvasOffset < b->canvasOffset : a->size > b->size;
}

// Folds a region into the one after it when both have the same start and
// size; the later one keeps the earlier one's name as its alias.
void MergeDuplicateRegions(std::vector<MEM_REGION*>& list)
{
    // Compacts in place: out is the next slot to keep and never passes i, so no unread entry is
    // overwritten. Only direct neighbours are compared, which is why the list must be sorted with
    // ByStart first.
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        MEM_REGION* r = list[i];
        MEM_REGION* next = i + 1 < list.size() ? list[i + 1] : nullptr;
        if (next && next->start == r->start && next->size == r->size) {
            // An alias that is already set is kept. In a run of three duplicates each step hands
            // over only the name of the direct predecessor, so the survivor carries the second
            // one's name as its alias.
            if (next->aliasIndex == 0)
                next->aliasIndex = U32(r->nameIndex);
            delete r;
            continue;
        }
        list[out++] = r;
    }
    list.resize(out);
}

// Both callers hold SymbolLayerMutex, so the answer still holds for the lookups that follow under
// the same lock.
bool IsProgramFileOpen(const ElfFile* file)
{
    return file && ELF_FindSlot(file) >= 0 && !ELF_IsOpenOrCloseInProgress();
}

} // namespace

void SetMemMapMessageHook(MemMapMessageHook hook)
{
    g_memMap.hook = hook;
}

// Frees the old state first, so it can also serve as a reset. It installs the log writer as the
// hook, so a hook of one's own has to be set after this call.
int MemMapInit()
{
    MemMapFree();
    for (int i = 0; i < 3; ++i)
        g_memMap.lists[i].reserve(4);
    g_memMap.names.reserve(4);
    g_memMap.hook = &WriteMemMapLog;
    ComputeMemMapExtent();
    return 0;
}

// Clears the hook as well, so warnings are dropped until MemMapInit or SetMemMapMessageHook sets
// one again.
void MemMapFree()
{
    g_memMap.hook = nullptr;
    g_memMap.program = nullptr;
    for (int i = 0; i < 3; ++i) {
        FreeMemMapList(i);
        g_memMap.lists[i].shrink_to_fit();
        g_memMap.maxLevel[i] = 0;
    }
    g_memMap.names.shrink_to_fit();
    g_memMap.lowest = U64_ALL_ONES;
    g_memMap.highest = 0;
    g_memMap.extent = 0;
    g_memMap.total = 0;
}

// Takes a single kind; REGION_ALL clears nothing. Levels, offsets and the extent are not updated
// here, so RecomputeMemMap has to follow once the lists are final.
int ClearMemMapRegions(int selector)
{
    if (MemMapList(selector))
        FreeMemMapList(selector);
    return 0;
}

U32 GetMemMapRegionCount(int selector)
{
    if (selector == REGION_ALL)
        return U32(g_memMap.lists[0].size() + g_memMap.lists[1].size() + g_memMap.lists[2].size());
    const auto* list = MemMapList(selector);
    return list ? U32(list->size()) : 0;
}

// The region returned still belongs to its list and must not be deleted; clearing or merging that
// list ends its life. The output pointer may be null when only the index is to be tested.
int GetMemMapRegion(int selector, U32 index, MEM_REGION** region)
{
    if (selector == REGION_ALL) {
        for (int kind : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
            const auto& list = g_memMap.lists[kind];
            if (index < list.size()) {
                if (region)
                    *region = list[index];
                return 0;
            }
            // Turns the combined index into one for the next list: with 5 symbols and 3 sections,
            // index 6 becomes 1 and selects the second section.
            index -= U32(list.size());
        }
        return -1;
    }
    const auto* list = MemMapList(selector);
    if (!list || index >= list->size())
        return -1;
    if (region)
        *region = (*list)[index];
    return 0;
}

// Returns the index of the last region whose key is not above the value, or -1 for an empty list
// or a bad key. The binary search relies on the list being ordered by the chosen key.
int FindMemMapRegion(int selector, int key, U64 value)
{
    if (selector == REGION_ALL) {
        // The first list that is not empty gives the answer. Those before it are empty, so its
        // index is also valid as a combined index.
        for (int kind : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
            const int found = FindMemMapRegion(kind, key, value);
            if (found != -1)
                return found;
        }
        return -1;
    }
    const auto* list = MemMapList(selector);
    if (!list || list->empty() || key < MEMMAP_KEY_START || key > MEMMAP_KEY_CANVAS)
        return -1;
    MEM_REGION probe = {};
    if (key == MEMMAP_KEY_CANVAS)
        probe.canvasOffset = value;
    else
        probe.start = value;
    bool (*less)(const MEM_REGION*, const MEM_REGION*) =
        key == MEMMAP_KEY_START ? &ByStart : key == MEMMAP_KEY_END ? &ByEnd : &ByCanvas;
    // The probe has size 0, so it sorts behind every region with its key:
    // the answer is the last region not behind it.
    const auto it = std::upper_bound(list->begin(), list->end(), &probe, less);
    // With starts 0x100, 0x200 and 0x300, the value 0x250 makes the search stop at position 2, so
    // the result is 1. A value below the first start would give -1 and is clamped to 0, so a hit
    // does not prove that the region contains the value.
    const ptrdiff_t index = (it - list->begin()) - 1;
    return int(std::clamp<ptrdiff_t>(index, 0, ptrdiff_t(list->size()) - 1));
}

// Looks from one region for others at a given nesting level: towards lower indices for an outer
// level, towards higher ones for an inner level. The return value counts all matches found and may
// exceed maximum, which limits only what is written to indices.
int FindNeighbourMemMapRegions(int selector, U32 index, U32 level, U32 maximum, U32* indices)
{
    MEM_REGION* region = nullptr;
    if (GetMemMapRegion(selector, index, &region) != 0)
        return 0;
    if (region->nestingLevel == level) {
        if (maximum > 0 && indices)
            indices[0] = index;
        return 1;
    }
    const bool down = level < region->nestingLevel;
    U32 count = 0;
    for (U32 step = 1; step <= kMemMapNeighbourScan; ++step) {
        // Stops before the unsigned subtraction below could wrap under index 0.
        if (down && step > index)
            break;
        const U32 at = down ? index - step : index + step;
        MEM_REGION* r = nullptr;
        if (GetMemMapRegion(selector, at, &r) != 0) {
            if (!down && at >= GetMemMapRegionCount(selector))
                break;
            continue;
        }
        // Going up, the search ends at the first region that starts outside this one. Comparing
        // the distance with the size avoids forming start plus size, which could overflow.
        if (!down && (r->start < region->start || r->start - region->start >= region->size))
            break;
        if (r->nestingLevel == level) {
            if (count < maximum && indices)
                indices[count] = at;
            ++count;
        }
        // Going down, there is no address limit, so the search ends once 11 matches are counted.
        if (down && count > 10)
            break;
    }
    return int(count);
}

// Stores a copy, so the caller keeps its own region and name. The new entry goes to the end of its
// list, without sorting or recomputing; the caller does both after the last addition.
int AddMemMapRegion(const MEM_REGION* region, const char* name)
{
    if (!region || region->size == 0)
        return -1;
    if (region->kind > REGION_SYMBOL) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot add region %s to the memory map: unknown region type",
                      name ? name : "<?>");
        MemMapMessage(text);
        return -1;
    }
    auto* copy = new MEM_REGION(*region);
    auto& list = g_memMap.lists[region->kind];
    if (region->kind == REGION_SEGMENT) {
        copy->nameIndex = I32(list.size());
        // A segment without a name stores a null entry, which GetMemMapNameOf later reports as an
        // empty string.
        char* nameCopy = nullptr;
        if (name) {
            const size_t n = std::strlen(name);
            nameCopy = new char[n + 1];
            std::memcpy(nameCopy, name, n + 1);
        }
        g_memMap.names.push_back(nameCopy);
    }
    list.push_back(copy);
    return 0;
}

// Segment names come from the stored copies, and an index out of range yields an empty string with
// success. For sections and symbols the index refers to the ELF file, and a failure returns -1
// with *name left untouched.
int GetMemMapNameOf(int kind, I32 nameIndex, const char** name)
{
    if (!name)
        return -1;
    if (kind == REGION_SEGMENT) {
        const char* text = nameIndex >= 0 && size_t(nameIndex) < g_memMap.names.size() ? g_memMap.names[size_t(nameIndex)]
                                                                                       : nullptr;
        *name = text ? text : "";
        return 0;
    }
    if (kind != REGION_SECTION && kind != REGION_SYMBOL)
        return -1;
    // Held over both the open check and the lookup, so the two see the same state of the file.
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsProgramFileOpen(g_memMap.program) || nameIndex < 0)
        return -1;
    const char* text = kind == REGION_SECTION
                           ? ELF_GetSectionName(g_memMap.program, U32(nameIndex))
                           : ELF_GetSymNameDemangled(ELF_GetSymHandle(g_memMap.program, U32(nameIndex)));
    if (!text)
        return -1;
    *name = text;
    return 0;
}

int GetMemMapRegionName(const MEM_REGION* region, const char** name)
{
    if (!region || !name)
        return -1;
    return GetMemMapNameOf(region->kind, region->nameIndex, name);
}

// Sweeps over region starts and ends in address order and keeps the regions that are currently
// open in active. For A at 0 to 100, B at 10 to 50 and C at 20 to 30, the levels become 0, 1 and
// 2, and the nested depths 2, 1 and 0. Each list is swept by itself, so a symbol is not nested in
// its section.
void SortMemMapRegions()
{
    for (int kind = 0; kind < 3; ++kind) {
        auto& list = g_memMap.lists[kind];
        for (MEM_REGION* r : list)
            r->nestingLevel = r->nestedDepth = 0;
        // The sweep sorts copies, so the order of the lists and the indices into them stay as they
        // are.
        std::vector<MEM_REGION*> byStart(list), byEnd(list);
        std::stable_sort(byStart.begin(), byStart.end(), &ByStart);
        std::stable_sort(byEnd.begin(), byEnd.end(), &ByEnd);
        std::vector<MEM_REGION*> active;
        size_t i = 0, j = 0;
        U32 maxLevel = 0;
        while (i < byStart.size()) {
            MEM_REGION* r = byStart[i];
            MEM_REGION* s = j < byEnd.size() ? byEnd[j] : nullptr;
            // Opens the next region if it starts before the earliest pending end; otherwise that
            // end is handled first. A region that starts exactly where another ends is therefore
            // not nested in it.
            if (!s || r->start < s->start + s->size) {
                active.push_back(r);
                const size_t before = active.size() - 1;
                // The level is the number of regions still open, so a partial overlap counts like
                // full enclosure. It is capped at 255 to fit the byte.
                r->nestingLevel = U8(std::min<size_t>(before, 255));
                maxLevel = std::max<U32>(maxLevel, r->nestingLevel);
                // Each open region now has this many levels above it in active; the maximum is
                // kept because a later, shallower branch must not lower it.
                for (size_t m = 0; m < before; ++m) {
                    const size_t depth = std::min<size_t>(active.size() - 1 - m, 255);
                    active[m]->nestedDepth = U8(std::max<size_t>(active[m]->nestedDepth, depth));
                }
                ++i;
            } else {
                const auto it = std::find(active.begin(), active.end(), s);
                if (it != active.end())
                    active.erase(it);
                ++j;
            }
        }
        g_memMap.maxLevel[kind] = maxLevel;
    }
}

// Needs the nesting levels from SortMemMapRegions and lists sorted by start. The first pass
// collects the gaps between top-level regions of all three lists, the second shifts every region
// by the gaps below it.
void LayoutMemMapRegions()
{
    std::vector<MEM_REGION*> all;
    all.reserve(GetMemMapRegionCount(REGION_ALL));
    for (auto& list : g_memMap.lists)
        for (MEM_REGION* r : list) {
            r->canvasOffset = r->start;
            r->gapMark = 0;
            all.push_back(r);
        }
    std::stable_sort(all.begin(), all.end(), &ByStart);
    // The gaps, as the start of the region above each and the total removed
    // up to it; every region at or above that start moves down by it.
    struct Gap {
        U64 at;
        U64 removed;
    };
    std::vector<Gap> gaps;
    U64 covered = 0, removed = 0;
    bool first = true;
    for (MEM_REGION* r : all) {
        if (r->nestingLevel > 0)
            continue;
        if (covered < r->start) {
            // The removed total accumulates. Regions of size 0x100 at 0x1000 and 0x2000 give the
            // gaps (0x1000, 0x1000) and (0x2000, 0x1F00), so they land at canvas offsets 0 and
            // 0x100.
            removed += r->start - covered;
            gaps.push_back({r->start, removed});
            // The space below the lowest region is cut out too but gets no mark, since nothing is
            // drawn before it to be separated from.
            if (!first) {
                for (auto& list : g_memMap.lists) {
                    const auto it = std::lower_bound(list.begin(), list.end(), r->start,
                                                     [](const MEM_REGION* a, U64 v) { return a->start < v; });
                    if (it != list.end())
                        (*it)->gapMark = 1;
                }
            }
        }
        // Reached only for top-level regions, because nested ones leave the loop body earlier.
        first = false;
        covered = std::max(covered, r->start + r->size);
    }
    for (MEM_REGION* r : all) {
        // Finds the last gap that starts at or below the region; its total already includes all
        // earlier gaps, so one subtraction is enough. Nested regions are shifted as well: one at
        // 0x2040 in the example above moves to 0x140.
        const auto it = std::upper_bound(gaps.begin(), gaps.end(), r->start,
                                         [](U64 v, const Gap& g) { return v < g.at; });
        if (it != gaps.begin())
            r->canvasOffset = r->start - std::prev(it)->removed;
    }
}

void RenumberMemMapRegions()
{
    for (auto& list : g_memMap.lists)
        for (size_t i = 0; i < list.size(); ++i)
            list[i]->listIndex = U32(i);
}

// Uses canvas offsets for the extent, so it must run after LayoutMemMapRegions. Without regions,
// lowest stays all ones and highest 0.
void ComputeMemMapExtent()
{
    g_memMap.lowest = U64_ALL_ONES;
    g_memMap.highest = 0;
    g_memMap.extent = 0;
    for (auto& list : g_memMap.lists)
        for (const MEM_REGION* r : list) {
            g_memMap.lowest = std::min(g_memMap.lowest, r->start);
            g_memMap.highest = std::max(g_memMap.highest, r->start);
            g_memMap.extent = std::max(g_memMap.extent, r->canvasOffset + r->size);
        }
    g_memMap.total = GetMemMapRegionCount(REGION_ALL);
}

void SortMemMapSegments()
{
    auto& list = g_memMap.lists[REGION_SEGMENT];
    std::stable_sort(list.begin(), list.end(), &ByStart);
}

// Layout depends on the levels and the extent on the layout. The lists must already be sorted by
// start, as none of these steps reorders them.
void RecomputeMemMap()
{
    SortMemMapRegions();
    LayoutMemMapRegions();
    RenumberMemMapRegions();
    ComputeMemMapExtent();
}

// A null text counts as empty. "1Fg" gives 1 * 16 + 15 = 31 and stops at the g; more than 16
// significant digits wrap and keep the low 64 bits.
U64 ParseMemMapHexDigits(const char* text)
{
    U64 value = 0;
    for (;; ++text) {
        const char c = text ? *text : '\0';
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return value;
        value = value * 16 + U64(digit);
    }
}

// Skips leading blanks and has no octal form, so "010" is 10. Decimal values beyond 64 bits wrap.
U64 ParseMemMapNumber(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseMemMapHexDigits(text + 2);
    U64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + U64(*text - '0');
    return value;
}

// Compares the whole text without regard to ASCII case. Any other text gives MEM_ACCESS_UNKNOWN
// and still returns 0, so an unfamiliar access word does not reject the segment.
int ParseMemoryAccess(const char* text, U32* access)
{
    if (!text || !access)
        return -1;
    const QByteArray value = QByteArray(text).toLower();
    *access = value == "readonly"     ? MEM_ACCESS_READ_ONLY
              : value == "writeonly"  ? MEM_ACCESS_WRITE_ONLY
              : value == "read/write" ? MEM_ACCESS_READ_WRITE
                                      : MEM_ACCESS_UNKNOWN;
    return 0;
}

// Resets the region before checking the element, so a failure can leave it empty or partly unset.
// The returned name points into the shared buffer and has to be copied before the next call, as
// AddMemMapRegion does.
int ParseMemMapSegment(const XML_DOC*, const XML_ELEMENT* element, MEM_REGION* region, const char** name)
{
    if (!element || !region)
        return -1;
    *region = MEM_REGION{};
    // Accepts any element whose name contains this text, with case respected, while attribute
    // names are matched without regard to case.
    if (!element->name || !std::strstr(element->name, "MemorySegment"))
        return -1;
    const XML_ATTRIBUTE* attributes[4] = {};
    const char* keys[4] = {"start", "size", "access", "name"};
    for (int i = 0; i < 4; ++i) {
        attributes[i] = XmlFindAttributeNoCase(element, keys[i]);
        if (!attributes[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "Cannot parse segment description. '%s' attribute expected but missing.",
                          keys[i]);
            MemMapMessage(text);
            return -1;
        }
    }
    region->start = ParseMemMapNumber(attributes[0]->value);
    region->size = ParseMemMapNumber(attributes[1]->value);
    region->canvasOffset = region->start;
    ParseMemoryAccess(attributes[2]->value, &region->access);
    std::snprintf(g_memMap.valueBuffer, sizeof g_memMap.valueBuffer, "%s", attributes[3]->value);
    if (name)
        *name = g_memMap.valueBuffer;
    region->kind = REGION_SEGMENT;
    return 0;
}

// Adds to the segments already present and returns by how many the list grew after merging, so
// loading the same file again yields 0. It returns -1 only for a null path if nothing else shrinks
// the list.
int LoadMemoryMapFile(const char* path)
{
    if (!path)
        return -1;
    const U32 before = GetMemMapRegionCount(REGION_SEGMENT);
    QString error;
    XML_DOC* document = XmlReadFile(path, &error);
    if (!document || !document->root) {
        // A file that gives no segments says why instead of staying silent.
        const QByteArray text = QStringLiteral("Memory map file \"%1\" %2: %3")
                                    .arg(QString::fromLocal8Bit(path),
                                         document ? QStringLiteral("cannot be parsed") : QStringLiteral("cannot be read"),
                                         error)
                                    .toLocal8Bit();
        MemMapMessage(text.constData());
    }
    if (document) {
        // Only direct children of the root are read. A child that is no valid segment is skipped
        // and the rest still load.
        for (const XML_ELEMENT* e = document->root ? document->root->firstChild : nullptr; e; e = e->nextSibling) {
            MEM_REGION region;
            const char* name = nullptr;
            if (ParseMemMapSegment(document, e, &region, &name) == 0)
                AddMemMapRegion(&region, name);
        }
        // The tree goes first, because its root is reached through the document.
        XmlFreeTree(document->root);
        XmlFree(document);
    }
    SortMemMapSegments();
    MergeDuplicateRegions(g_memMap.lists[REGION_SEGMENT]);
    RecomputeMemMap();
    return int(GetMemMapRegionCount(REGION_SEGMENT)) - int(before);
}

// Adds to what the section and symbol lists already hold, so ClearMemMapRegions has to empty them
// first when another program replaces the old one. Returns 0 even if the file is not ready and
// nothing was added.
int LoadProgramMemMapRegions(const ElfFile* file)
{
    g_memMap.program = file;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        if (IsProgramFileOpen(file) && ELF_IsFileReady(file)) {
            for (U32 j = 0, n = ELF_GetNumSections(file); j < n; ++j) {
                if (!(ELF_GetSectionFlags(file, j) & (kElfSectionAlloc | kElfSectionExec)))
                    continue;
                MEM_REGION region = {};
                region.start = ELF_GetSectionAddrRelocated(file, j);
                region.size = ELF_GetSectionSize(file, j);
                // A section that would run past the top of the address space is cut there: start
                // 0xFFFFFFFFFFFFF000 with size 0x2000 keeps size 0x1000.
                if (region.start + region.size < region.start)
                    region.size = U64(0) - region.start;
                if (region.size == 0)
                    continue;
                region.canvasOffset = region.start;
                // The index into the ELF table stands in for the name, which is why
                // AddMemMapRegion gets a null name here and for symbols.
                region.nameIndex = I32(j);
                region.kind = REGION_SECTION;
                AddMemMapRegion(&region, nullptr);
            }
            for (U32 i = 0, n = ELF_GetNumSymbols(file); i < n; ++i) {
                const ELF_SYM_HANDLE h = ELF_GetSymHandle(file, i);
                const U64 address = ELF_RelocateAddr(ELF_GetSymAddr(h), true, false);
                const U64 size = ELF_GetSymSize(h);
                const U32 type = ELF_GetSymTag(h);
                if (address == U64_ALL_ONES || size == 0
                    || (type != kElfSymObject && type != kElfSymFunc && type != kElfSymProcFunc))
                    continue;
                // The reader aligns function addresses to the core's
                // instruction size (the Thumb bit cleared).
                const U64 start = address;
                const char* name = ELF_GetSymNameDemangled(h);
                // Leaves out names starting with .L, $ or ?, such as local labels and the ARM
                // mapping symbols; a symbol without a name is kept.
                if (name && (std::strncmp(name, ".L", 2) == 0 || name[0] == '$' || name[0] == '?'))
                    continue;
                MEM_REGION region = {};
                region.start = start;
                region.size = size;
                region.canvasOffset = start;
                region.nameIndex = I32(i);
                region.kind = REGION_SYMBOL;
                AddMemMapRegion(&region, nullptr);
            }
        }
    }
    // Sorting must come before merging, so that equal regions are neighbours, and before
    // RecomputeMemMap, whose layout searches by start.
    for (int kind : {REGION_SECTION, REGION_SYMBOL}) {
        auto& list = g_memMap.lists[kind];
        std::stable_sort(list.begin(), list.end(), &ByStart);
        MergeDuplicateRegions(list);
    }
    RecomputeMemMap();
    return 0;
}

// This and the next three getters return what ComputeMemMapExtent stored last; after adding or
// clearing regions they are current only once it has run again.
U64 GetMemMapLowestStart()
{
    return g_memMap.lowest;
}

U64 GetMemMapHighestStart()
{
    return g_memMap.highest;
}

U64 GetMemMapCanvasExtent()
{
    return g_memMap.extent;
}

U32 GetMemMapTotalCount()
{
    return g_memMap.total;
}

// REGION_ALL and unknown kinds give 0, as levels are counted within each list separately.
U32 GetMemMapMaxNestingLevel(int kind)
{
    return kind >= 0 && kind <= 2 ? g_memMap.maxLevel[kind] : 0;
}
