// The symbol indexes of an open file: the address-sorted index, the sizes the
// symbol table leaves at zero, the function index and the file-symbol index,
// and the binary searches over them.
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "foundation/AllOnes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr U64 SizeSanityLimit = 10000000;
constexpr int ObjectNeighbours = 9;
constexpr int MaxCandidates = 128;


bool isFunctionType(U32 type)
{
    return type == STT_FUNC || type == STT_PROC_FUNC;
}

U32 typeOf(const ElfSymbol* s)
{
    return s->info & 0x0F;
}

U64 tableIndexOf(const ElfFile* file, const ElfSymbol* s)
{
    return static_cast<U64>(s - file->symbols);
}

U64 sectionEnd(const ElfFile* file, U32 index)
{
    return ELF_GetSectionAddr(file, index) + ELF_GetSectionSize(file, index);
}

template <typename T>
T* copyToSymbolMemory(ElfFile* file, const std::vector<T>& items)
{
    T* p = static_cast<T*>(ELF_TakeSymbolMemory(file, U64(items.size()) * sizeof(T)));
    if (p && !items.empty())
        std::copy(items.begin(), items.end(), p);
    return p;
}


// For each sorted position, the first later position holding an entry that
// satisfies pred and whose key lies above the key at the position; n if none,
// written to result. One sweep from the end: a group of equal keys shares the
// first match at or after the group's end.
template <typename Pred>
void firstLaterAbove(const U64* keys, U32 n, ElfSymbol* const* sorted, Pred pred, U32* result)
{
    U32 matchFromNext = n;     // the first match after i
    U32 matchFromGroupEnd = n; // the first match at or after i's group end
    for (size_t i = n; i-- > 0;) {
        if (i + 1 < n && keys[i + 1] > keys[i])
            matchFromGroupEnd = matchFromNext;
        result[i] = matchFromGroupEnd;
        if (pred(sorted[i]))
            matchFromNext = static_cast<U32>(i);
    }
}

// The working lists of the index build, 16 bytes per symbol: a key and a
// table position per symbol while sorting; then the keys in sorted order with,
// per sorted position, the next function and the next absolute symbol. Where
// the symbols have an area of huge pages, the lists take its top, which the
// array and the sorted index never reach (the area has room for three
// indexes beside them): its pages are in memory already, where lists of
// their own would cost a page fault per 4 KiB. The top is zeroed again when
// the build is done with it: what the area hands out later is zeroed, as the
// arena's memory is.
class IndexScratch {
public:
    IndexScratch(ElfFile* file, U32 n)
        : m_bytes(size_t{16} * n)
    {
        const ElfSymbolArea& area = file->symbolArea;
        const size_t sortedIndex = size_t{8} * n;
        if (area.memory && area.size >= area.used + sortedIndex + m_bytes + 8) {
            const auto top = reinterpret_cast<uintptr_t>(area.memory + area.size - m_bytes) & ~uintptr_t{7};
            m_memory = reinterpret_cast<U8*>(top);
            m_inArea = true;
        } else if (m_bytes != 0) {
            m_own.reset(new U8[m_bytes]);
            m_memory = m_own.get();
        }
    }
    ~IndexScratch()
    {
        if (m_inArea)
            std::memset(m_memory, 0, m_bytes);
    }
    IndexScratch(const IndexScratch&) = delete;
    IndexScratch& operator=(const IndexScratch&) = delete;

    U64* keys() const { return reinterpret_cast<U64*>(m_memory); }
    // The table positions while sorting; afterwards the same room holds the
    // next functions.
    U32* order() const { return reinterpret_cast<U32*>(m_memory + m_bytes / 2); }
    U32* nextFunc() const { return order(); }
    U32* nextAbs() const { return reinterpret_cast<U32*>(m_memory + m_bytes / 4 * 3); }

private:
    size_t m_bytes;
    U8* m_memory = nullptr;
    bool m_inArea = false;
    std::unique_ptr<U8[]> m_own;
};

void sizeDataObjects(ElfFile* file, const U64* keys)
{
    const U32 n = file->symbolCount;
    for (U32 p = 0; p < n; ++p) {
        ElfSymbol* s = file->sortedIndex[p];
        if (typeOf(s) != STT_OBJECT || s->size != 0 || s->shndx >= ELF_GetNumSections(file))
            continue;
        const U64 secAddr = ELF_GetSectionAddr(file, s->shndx);
        const U64 secSize = ELF_GetSectionSize(file, s->shndx);
        if (secAddr == U64_ALL_ONES || secSize == 0)
            continue;
        const U64 value = s->value;
        U64 bound = 0;
        bool found = false;
        for (U32 q = p + 1; q < n && q <= p + ObjectNeighbours; ++q) {
            if (keys[q] > value) {
                bound = keys[q];
                found = true;
                break;
            }
        }
        if (!found)
            continue;
        bound = std::min(bound, secAddr + secSize);
        if (bound <= value)
            continue;
        U64 size = bound - value;
        if (size > SizeSanityLimit)
            ELF_ReportSizeSanity(&size, value);
        s->size = size;
    }
}

bool startsWith(const char* name, const char* prefix)
{
    if (!name)
        return false;
    while (*prefix) {
        if (*name++ != *prefix++)
            return false;
    }
    return true;
}

bool isNamedLabel(const ElfFile* file, const ElfSymbol* s)
{
    return typeOf(s) == STT_NOTYPE
        && ELF_IsLabelName(ELF_GetSymNameByIndex(file, static_cast<U32>(tableIndexOf(file, s))));
}

// Where a piece of code starting at value in the section ends at the latest,
// looking on from sorted position from: the first function above it, or the
// first object or named label of its own section above it; limit when none
// lies below limit.
U64 nextPieceStart(const ElfFile* file, U32 from, U64 value, U32 section, U64 limit)
{
    for (U32 q = from; q < file->symbolCount; ++q) {
        const ElfSymbol* s = file->sortedIndex[q];
        const U64 key = ELF_GetSymRecordAddr(file, s);
        if (key >= limit)
            break;
        if (key <= value)
            continue;
        if (isFunctionType(typeOf(s)))
            return key;
        if (s->shndx == section && (typeOf(s) == STT_OBJECT || isNamedLabel(file, s)))
            return key;
    }
    return limit;
}

void sizeFunctions(ElfFile* file, const IndexScratch& scratch)
{
    const U32 n = file->symbolCount;
    const U64* keys = scratch.keys();
    U32* nextFunc = scratch.nextFunc();
    U32* nextAbs = scratch.nextAbs();
    firstLaterAbove(keys, n, file->sortedIndex, [](const ElfSymbol* s) { return isFunctionType(typeOf(s)); },
                    nextFunc);
    firstLaterAbove(keys, n, file->sortedIndex, [](const ElfSymbol* s) { return s->shndx == SHN_ABS; }, nextAbs);
    file->unsizedFunctions.clear();
    for (U32 p = 0; p < n; ++p) {
        ElfSymbol* s = file->sortedIndex[p];
        if (!isFunctionType(typeOf(s)) || s->size != 0)
            continue;
        const U64 value = ELF_AlignFuncAddr(file, s->value);
        if (value == 0 || value == U64_ALL_ONES)
            continue;
        const U64 secSize = ELF_GetSectionSize(file, s->shndx);
        const U64 secEnd = sectionEnd(file, s->shndx);
        U64 next = 0;
        if (nextFunc[p] < n) {
            next = keys[nextFunc[p]];
        } else if (s->shndx == SHN_ABS && nextAbs[p] < n) {
            next = keys[nextAbs[p]];
        } else {
            // Without a following function the section end bounds it; a
            // section without extent ends the walk.
            if (secSize == 0 || secEnd == U64_ALL_ONES)
                break;
            next = secEnd;
        }
        U64 end = secSize != 0 ? std::min(next, secEnd) : next;
        // Code without a size ends where the next symbol of its section
        // starts: hand-written routines are followed by their labels and
        // constants.
        end = nextPieceStart(file, p + 1, value, s->shndx, end);
        U64 size = end - value;
        if (size > SizeSanityLimit)
            ELF_ReportSizeSanity(&size, value);
        s->size = size;
        file->unsizedFunctions.push_back(static_cast<U32>(tableIndexOf(file, s)));
    }
}

bool hasFunctionIndexName(const ElfFile* file, const ElfSymbol* s)
{
    const char* name = ELF_GetSymNameByIndex(file, static_cast<U32>(tableIndexOf(file, s)));
    return name && name[0] && name[0] != '?' && name[0] != '$';
}

U64 clippedSize(const ElfSymbol* s, U64 value)
{
    const U64 room = U64_ALL_ONES - value;
    return s->size < room ? s->size : room;
}

// Binary search for key over count entries whose keys keyAt gives, ascending:
// an equal entry's position, else the floor (last below), else -1.
template <typename KeyAt>
I64 floorSearch(U64 count, U64 key, KeyAt keyAt)
{
    I64 lo = 0;
    I64 hi = static_cast<I64>(count) - 1;
    I64 floor = -1;
    while (lo <= hi) {
        const I64 mid = lo + (hi - lo) / 2;
        const U64 k = keyAt(static_cast<U64>(mid));
        if (k == key)
            return mid;
        if (k < key) {
            floor = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return floor;
}

} // namespace

U32 ELF_GetFuncAddrAlignment(const ElfFile* file)
{
    return ELF_GetCoreInfo(file).instructionAlignment;
}

U64 ELF_AlignFuncAddr(const ElfFile* file, U64 value)
{
    if (value == U64_ALL_ONES)
        return value;
    return value - value % ELF_GetFuncAddrAlignment(file);
}

U64 ELF_GetSymRecordAddr(const ElfFile* file, const ElfSymbol* symbol)
{
    if (!symbol)
        return U64_ALL_ONES;
    return isFunctionType(typeOf(symbol)) ? ELF_AlignFuncAddr(file, symbol->value) : symbol->value;
}

int ELF_CompareSymAddr(const ElfFile* file, const ElfSymbol* a, const ElfSymbol* b)
{
    const U64 ka = ELF_GetSymRecordAddr(file, a);
    const U64 kb = ELF_GetSymRecordAddr(file, b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

int ELF_BuildSymbolIndexes(ElfFile* file)
{
    const U32 n = file->symbolCount;
    {
        IndexScratch scratch(file, n);
        // Each symbol's key once, rather than twice per comparison of the sort.
        U64* keys = scratch.keys();
        U32* order = scratch.order();
        for (U32 i = 0; i < n; ++i) {
            keys[i] = ELF_GetSymRecordAddr(file, &file->symbols[i]);
            order[i] = i;
        }
        // Symbols at one address keep their table order.
        std::sort(order, order + n,
                  [keys](U32 a, U32 b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });
        file->sortedIndex = static_cast<ElfSymbol**>(ELF_TakeSymbolMemory(file, U64(n) * sizeof(ElfSymbol*)));
        if (!file->sortedIndex && n != 0) {
            ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
            return -1;
        }
        for (U32 p = 0; p < n; ++p)
            file->sortedIndex[p] = &file->symbols[order[p]];
        // The keys in sorted order take the place of the table-order ones.
        for (U32 p = 0; p < n; ++p)
            keys[p] = ELF_GetSymRecordAddr(file, file->sortedIndex[p]);
        sizeDataObjects(file, keys);
        sizeFunctions(file, scratch);
    }

    if (ELF_BuildFuncIndex(file) != 0 || ELF_BuildFileSymIndex(file) != 0)
        return -1;
    return 0;
}

int ELF_BuildFuncIndex(ElfFile* file)
{
    std::vector<ElfSymbol*> index;
    ElfSymbol* last = nullptr;
    U64 lastValue = 0;
    for (U32 p = 0; p < file->symbolCount; ++p) {
        ElfSymbol* s = file->sortedIndex[p];
        if (!isFunctionType(typeOf(s)))
            continue;
        const U64 value = ELF_AlignFuncAddr(file, s->value);
        if (value == U64_ALL_ONES || !hasFunctionIndexName(file, s))
            continue;
        if (!last || value != lastValue) {
            index.push_back(s);
            last = s;
            lastValue = value;
            continue;
        }
        const U64 size = clippedSize(s, value);
        const U64 lastSize = clippedSize(last, lastValue);
        if (size > lastSize || (size == lastSize && tableIndexOf(file, s) < tableIndexOf(file, last))) {
            index.back() = s;
            last = s;
        }
    }
    file->funcIndex = copyToSymbolMemory(file, index);
    if (!file->funcIndex && !index.empty()) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    file->funcIndexCount = static_cast<U32>(index.size());
    return 0;
}

// File symbols are found by table index: the index a local symbol follows
// names its file. The table index is taken from the record's position, so
// file symbols keep their value and never show up at an address.
int ELF_BuildFileSymIndex(ElfFile* file)
{
    std::vector<ElfSymbol*> index;
    for (U32 i = 0; i < file->symbolCount; ++i) {
        if (typeOf(&file->symbols[i]) == STT_FILE)
            index.push_back(&file->symbols[i]);
    }
    file->fileSymIndex = copyToSymbolMemory(file, index);
    if (!file->fileSymIndex && !index.empty()) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    file->fileSymIndexCount = static_cast<U32>(index.size());
    return 0;
}

I64 ELF_SortedToSym(const ElfFile* file, U64 position)
{
    if (ELF_FindSlot(file) < 0 || !file->sortedIndex || position >= file->symbolCount)
        return -1;
    return static_cast<I64>(tableIndexOf(file, file->sortedIndex[position]));
}

I64 ELF_FuncIndexToSym(const ElfFile* file, U64 position)
{
    if (ELF_FindSlot(file) < 0 || !file->funcIndex || position >= file->funcIndexCount)
        return -1;
    return static_cast<I64>(tableIndexOf(file, file->funcIndex[position]));
}

I64 ELF_FindSortedPos(const ElfFile* file, U64 address)
{
    if (address == U64_ALL_ONES || ELF_FindSlot(file) < 0 || !file->sortedIndex)
        return -1;
    return floorSearch(file->symbolCount, address,
                       [file](U64 i) { return ELF_GetSymRecordAddr(file, file->sortedIndex[i]); });
}

bool ELF_IsLabelName(const char* name)
{
    return name && name[0] && name[0] != '$' && !startsWith(name, ".L");
}

U64 ELF_NextSymbolStart(const ElfFile* file, U64 value, U32 section, U64 limit)
{
    if (value == U64_ALL_ONES || !file || !file->sortedIndex)
        return limit;
    const I64 found = floorSearch(file->symbolCount, value,
                                  [file](U64 i) { return ELF_GetSymRecordAddr(file, file->sortedIndex[i]); });
    return nextPieceStart(file, found < 0 ? 0 : static_cast<U32>(found), value, section, limit);
}

void ELF_BoundUnsizedFunctions(ElfFile* file, const std::function<U64(U64)>& codeEnd)
{
    if (!file || !file->symbols)
        return;
    for (const U32 index : file->unsizedFunctions) {
        if (index >= file->symbolCount)
            continue;
        ElfSymbol* s = &file->symbols[index];
        const U64 value = ELF_AlignFuncAddr(file, s->value);
        const U64 end = codeEnd(value);
        if (end != U64_ALL_ONES && end > value && end - value < s->size)
            s->size = end - value;
    }
}

I64 ELF_FindFuncPos(const ElfFile* file, U64 address)
{
    if (ELF_FindSlot(file) < 0)
        return -1;
    I64 pos = 0;
    if (address != U64_ALL_ONES && file->funcIndex) {
        const U64 key = ELF_AlignFuncAddr(file, address);
        pos = floorSearch(file->funcIndexCount, key,
                          [file](U64 i) { return ELF_GetSymRecordAddr(file, file->funcIndex[i]); });
        if (pos < 0)
            pos = 0;
    }
    return static_cast<U64>(pos) < file->funcIndexCount ? pos : -1;
}

I64 ELF_FindFileSymPos(const ElfFile* file, U64 symbolIndex)
{
    if (ELF_FindSlot(file) < 0)
        return -1;
    I64 pos = 0;
    if (symbolIndex != U64_ALL_ONES && file->fileSymIndex) {
        pos = floorSearch(file->fileSymIndexCount, symbolIndex,
                          [file](U64 i) { return tableIndexOf(file, file->fileSymIndex[i]); });
        if (pos < 0)
            pos = 0;
    }
    return static_cast<U64>(pos) < file->fileSymIndexCount ? pos : -1;
}

I64 ELF_FindSymAtAddr(const ElfFile* file, U64 address, bool exact, U32 typeFilter)
{
    if (address == U64_ALL_ONES)
        return -1;
    const I64 found = ELF_FindSortedPos(file, address);
    if (found < 0)
        return -1;
    if (!exact)
        address = ELF_GetSymRecordAddr(file, file->sortedIndex[found]);

    const bool aligned = typeFilter == STT_FUNC || typeFilter == STT_PROC_FUNC;
    const U64 key = aligned ? ELF_AlignFuncAddr(file, address) : address;
    auto matches = [&](const ElfSymbol* s) {
        return (aligned ? ELF_AlignFuncAddr(file, s->value) : s->value) == key;
    };

    const ElfSymbol* candidates[MaxCandidates];
    int count = 0;
    for (I64 p = found - 1; p >= 0 && count < MaxCandidates; --p) {
        if (!matches(file->sortedIndex[p]))
            break;
        candidates[count++] = file->sortedIndex[p];
    }
    for (U64 p = static_cast<U64>(found); p < file->symbolCount && count < MaxCandidates; ++p) {
        if (!matches(file->sortedIndex[p]))
            break;
        candidates[count++] = file->sortedIndex[p];
    }

    if (typeFilter == STT_NOTYPE) {
        for (int i = 0; i < count; ++i) {
            if (typeOf(candidates[i]) != STT_NOTYPE)
                continue;
            const char* name = ELF_GetSymNameByIndex(file, static_cast<U32>(tableIndexOf(file, candidates[i])));
            if (startsWith(name, ".L") || startsWith(name, "$") || startsWith(name, "?"))
                return static_cast<I64>(tableIndexOf(file, candidates[i]));
        }
    }
    for (int i = 0; i < count; ++i) {
        if (typeFilter == 16 || typeOf(candidates[i]) == typeFilter)
            return static_cast<I64>(tableIndexOf(file, candidates[i]));
    }
    return -1;
}
