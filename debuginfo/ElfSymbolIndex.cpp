// The symbol indexes of an open file: the address-sorted index, the sizes the
// symbol table leaves at zero, the function index and the file-symbol index,
// and the binary searches over them.
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "foundation/AllOnes.h"

#include <algorithm>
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
// satisfies pred and whose key lies above the key at the position; n if none.
// One sweep from the end: a group of equal keys shares the first match at or
// after the group's end.
template <typename Pred>
std::vector<U32> firstLaterAbove(const std::vector<U64>& keys, ElfSymbol* const* sorted, Pred pred)
{
    const size_t n = keys.size();
    std::vector<U32> result(n);
    U32 matchFromNext = static_cast<U32>(n);     // the first match after i
    U32 matchFromGroupEnd = static_cast<U32>(n); // the first match at or after i's group end
    for (size_t i = n; i-- > 0;) {
        if (i + 1 < n && keys[i + 1] > keys[i])
            matchFromGroupEnd = matchFromNext;
        result[i] = matchFromGroupEnd;
        if (pred(sorted[i]))
            matchFromNext = static_cast<U32>(i);
    }
    return result;
}

void sizeDataObjects(ElfFile* file, const std::vector<U64>& keys)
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

void sizeFunctions(ElfFile* file, const std::vector<U64>& keys)
{
    const U32 n = file->symbolCount;
    const std::vector<U32> nextFunc =
        firstLaterAbove(keys, file->sortedIndex, [](const ElfSymbol* s) { return isFunctionType(typeOf(s)); });
    const std::vector<U32> nextAbs =
        firstLaterAbove(keys, file->sortedIndex, [](const ElfSymbol* s) { return s->shndx == SHN_ABS; });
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
        const U64 end = secSize != 0 ? std::min(next, secEnd) : next;
        U64 size = end - value;
        if (size > SizeSanityLimit)
            ELF_ReportSizeSanity(&size, value);
        s->size = size;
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
    // Each symbol's key once, rather than twice per comparison of the sort.
    // The working lists stay on the heap: freeing them raises the C
    // library's threshold for giving large blocks their own mapping, and the
    // later steps' large lists then reuse heap pages instead of faulting in
    // fresh ones for every unit.
    std::vector<U64> keys(n);
    std::vector<U32> order(n);
    for (U32 i = 0; i < n; ++i) {
        keys[i] = ELF_GetSymRecordAddr(file, &file->symbols[i]);
        order[i] = i;
    }
    // Symbols at one address keep their table order.
    std::sort(order.begin(), order.end(),
              [&keys](U32 a, U32 b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });
    file->sortedIndex = static_cast<ElfSymbol**>(ELF_TakeSymbolMemory(file, U64(n) * sizeof(ElfSymbol*)));
    if (!file->sortedIndex && n != 0) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return -1;
    }
    std::vector<U64> sortedKeys(n);
    for (U32 p = 0; p < n; ++p) {
        file->sortedIndex[p] = &file->symbols[order[p]];
        sortedKeys[p] = keys[order[p]];
    }
    keys = std::move(sortedKeys);
    sizeDataObjects(file, keys);
    sizeFunctions(file, keys);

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
