// Data items (code and data runs inside code sections, from the mapping
// symbols of the program's symbol table) and the symbol lookups of the core
// module.
#include "target/CoreModule.h"
#include "foundation/AllOnes.h"
#include "target/CoreModuleState.h"

#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/SymbolHandle.h"

#include <algorithm>
#include <cstring>

namespace Core {

using namespace detail;

namespace {

// Cache slots hold an item position from 0 up or one of these two. They must differ, so that an
// address searched without result is not searched again.
constexpr I64 kLookupUnknown = -1;
constexpr I64 kLookupNone = -2;
constexpr U32 kTypeObject = 1;
constexpr U32 kTypeFunc = 2;
constexpr U32 kTypeProcFunc = 13;
// ELF symbol types take four bits, so 16 cannot be a type from a file and is free to mean all
// kinds.
constexpr U32 kTypeAny = 16;

bool IsFuncType(U32 type)
{
    return type == kTypeFunc || type == kTypeProcFunc;
}

// The symbol's value (aligned for functions) at the address the target runs
// it at; all ones for an index the file does not have.
U64 SymAddrRelocated(const ElfFile* file, U32 index)
{
    return ELF_RelocateStartAddr(ELF_GetSymAddrByIndex(file, index));
}

U64 SymSize(const ElfFile* file, U32 index)
{
    return ELF_GetSymSize(ELF_GetSymHandle(file, index));
}

bool HasPrefix(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Sizes the tables for the whole symbol table and resets everything derived from an earlier build.
// Every symbol starts without an item (-1), and CollectDataItems uses the reserved room as its
// upper limit.
void InitDataItems(const ModuleState& s, ProgramData& p, const ElfFile* file)
{
    const U32 capacity = ELF_GetSymCount(file);
    p.items.clear();
    p.items.reserve(capacity);
    p.symbolToItem.assign(capacity, -1);
    p.segments.clear();
    // The loadable segments at the addresses the target runs them at.
    for (U32 n = 0; file && file->segments && n < ELF_GetNumSegments(file); ++n) {
        const ElfProgramHeader& seg = file->segments[n];
        // Segments that would wrap past all ones are dropped along with empty and non-loadable
        // ones.
        if (seg.type != PT_LOAD || seg.memsz == 0 || seg.vaddr > U64_ALL_ONES - seg.memsz)
            continue;
        SegmentLookup lookup;
        lookup.start = ELF_RelocateStartAddr(seg.vaddr);
        lookup.size = seg.memsz;
        // One slot for each byte of the segment, so a repeated lookup is a single load. Larger
        // segments get no table, and FindDataItem then searches every time.
        if (seg.memsz <= kMaxCachedSegmentBytes) {
            lookup.positions.reset(new std::atomic<I64>[seg.memsz]);
            for (U64 i = 0; i < seg.memsz; ++i)
                lookup.positions[i].store(kLookupUnknown, std::memory_order_relaxed);
        }
        p.segments.push_back(std::move(lookup));
    }
    // The last item has no successor and ends at this address, see ItemEnd. The debug program's
    // span is at hand; that of any other file is computed.
    p.codeEnd = file == ELF_GetDebugProgramFile() ? ELF_GetSymbolSpan().codeEnd : ELF_ComputeSymbolSpanOf(file).codeEnd;
    p.codeByteOrder = 0;
    p.dataByteOrder = 0;
    const U8* image = ELF_GetFileImage(file);
    if (s.api.GetElfByteOrder && image && file->fileSize >= CORE_ELF_HEADER_SIZE) {
        U32 dataOrder = 0;
        U32 codeOrder = 0;
        // The plug-in decides from the ELF header alone. If it declines, both orders keep the 0
        // set above and not the figures of an earlier file.
        if (s.api.GetElfByteOrder(CORE_ELF_HEADER_SIZE, image, &dataOrder, &codeOrder) == 0) {
            p.codeByteOrder = codeOrder;
            p.dataByteOrder = dataOrder;
        }
    }
}

void CollectDataItems(const ModuleState& s, ProgramData& p, const ElfFile* file)
{
    // One byte more than the plug-in is offered, so the prefix is terminated even when all 8 are
    // used.
    char prefix[9] = {};
    if (!s.api.GetMappingSymbolPrefix || s.api.GetMappingSymbolPrefix(prefix, 8) == 0)
        return;
    prefix[8] = '\0';
    const U32 count = ELF_GetSymCount(file);
    for (U32 i = 0; i < count && p.items.size() < p.items.capacity(); ++i) {
        // Mapping symbols are untyped and local (binding 0). This cheap test comes first and
        // spares most symbols the name comparison.
        if (ELF_GetSymTypeByIndex(file, i) != STT_NOTYPE || ELF_GetSymBindByIndex(file, i) != 0)
            continue;
        // Undefined and reserved section indexes name no section to check.
        const ElfSymbol* symbol = ELF_GetSymRecord(file, i);
        const U16 section = symbol ? symbol->shndx : 0;
        if (section != 0 && section < SHN_LORESERVE && !(ELF_GetSectionFlags(file, section) & SHF_EXECINSTR))
            continue;
        const char* name = ELF_GetSymNameByIndex(file, i);
        if (!HasPrefix(name, prefix))
            continue;
        U8 kind = 0;
        if (!s.api.ClassifyMappingSymbol || s.api.ClassifyMappingSymbol(name, &kind, nullptr, 0) != 0)
            continue;
        const U64 address = SymAddrRelocated(file, i);
        if (address == U64_ALL_ONES)
            continue;
        // The item keeps the name pointer and no copy of the text, so the items must not outlive
        // the file's names.
        p.items.push_back({address, i, kind, name});
    }
}

void SortDataItems(ProgramData& p)
{
    // Stable: items at one address keep their table order.
    std::stable_sort(p.items.begin(), p.items.end(),
                     [](const DataItem& a, const DataItem& b) { return a.address < b.address; });
    // Positions are final only after the sort. If symbol 7 lies at 0x200 and symbol 9 at 0x100,
    // symbol 9 maps to item 0 and symbol 7 to item 1.
    for (size_t i = 0; i < p.items.size(); ++i) {
        if (p.items[i].symbolIndex < p.symbolToItem.size())
            p.symbolToItem[p.items[i].symbolIndex] = static_cast<I32>(i);
    }
}

const SegmentLookup* SegmentOf(U64 address)
{
    for (const SegmentLookup& seg : Program().segments) {
        // The end is exclusive, and comparing the offset with the size avoids a sum that could
        // wrap.
        if (address >= seg.start && address - seg.start < seg.size)
            return &seg;
    }
    return nullptr;
}

// Pointer-sized value stored in the program at the address, in the
// program's data byte order.
bool ReadPointer(U64 address, U64* value)
{
    // The section at the address decides between 4 and 8 bytes. The program file is read first;
    // the image set by SetProgramImage is the fallback.
    const U32 size = GetPointerSize(address);
    if (size != 4 && size != 8)
        return false;
    U8 bytes[8] = {};
    if (CopyProgramBytes(address, size, bytes) != static_cast<int>(size)) {
        const U8* mapped = MapProgramAddr(address, size);
        if (!mapped)
            return false;
        std::memcpy(bytes, mapped, size);
    }
    const bool big = Program().dataByteOrder == CORE_BIG_ENDIAN;
    U64 v = 0;
    // Builds the value from its most significant byte down: 78 56 34 12 in little-endian order is
    // read from the back and gives 0x12345678.
    for (U32 i = 0; i < size; ++i)
        v = (v << 8) | bytes[big ? i : size - 1 - i];
    *value = v;
    return true;
}

// Turns away names of no use to a reader: ".L" local labels, "$" names such as mapping symbols,
// and those starting with "?".
bool NameUsable(const char* name)
{
    return name && name[0] && !HasPrefix(name, ".L") && name[0] != '$' && name[0] != '?';
}

// Whether a symbol found for the value V is the one V points at.
bool PointsAt(const ElfFile* file, I64 index, U64 value)
{
    // A function pointer may carry low bits that are not part of the address, so it is aligned
    // before the comparison; a data pointer has to match exactly.
    const U64 start = SymAddrRelocated(file, U32(index));
    const U32 type = ELF_GetSymTypeByIndex(file, U32(index));
    return start == (IsFuncType(type) ? ELF_AlignFuncAddr(file, value) : value);
}

} // namespace

namespace detail {

namespace {
// How deep the calling thread is inside item accesses.
thread_local int t_itemsDepth = 0;
} // namespace

// Only the outermost hold of a thread takes the mutex. Lookups nest, as in IsDataAddr, ItemAt,
// FindDataItem and FindDataItemIndex, and a second shared lock by the same thread could block for
// good behind a waiting writer.
ItemsReadLock::ItemsReadLock()
{
    if (t_itemsDepth++ == 0)
        State().itemsMutex.lock_shared();
}

ItemsReadLock::~ItemsReadLock()
{
    if (--t_itemsDepth == 0)
        State().itemsMutex.unlock_shared();
}

ItemsWriteLock::ItemsWriteLock()
{
    // A rebuild from inside a lookup would wait for itself; it keeps the
    // caller's hold instead (the callers never do this).
    m_taken = t_itemsDepth++ == 0;
    // Remembered so that the destructor releases only what this object took. When BuildDataItems
    // calls FreeDataItems, the inner lock is nested and takes nothing.
    if (m_taken)
        State().itemsMutex.lock();
}

ItemsWriteLock::~ItemsWriteLock()
{
    --t_itemsDepth;
    if (m_taken)
        State().itemsMutex.unlock();
}

// The hold taken here ends on return. The pointer is guarded only while the caller has a lock of
// its own around the call, as in IsDataAddr.
const DataItem* ItemAt(U64 address, I64* position)
{
    ItemsReadLock lock;
    const I64 p = FindDataItem(address);
    if (position)
        *position = p;
    return p >= 0 ? &Program().items[size_t(p)] : nullptr;
}

// An item reaches to the start of the next one. With items at 0x100 and 0x120 and a codeEnd of
// 0x180, the ends are 0x120 and 0x180. An invalid position gives 0.
U64 ItemEnd(I64 position)
{
    ItemsReadLock lock;
    const ProgramData& p = Program();
    if (position < 0 || size_t(position) >= p.items.size())
        return 0;
    if (size_t(position) + 1 < p.items.size())
        return p.items[size_t(position) + 1].address;
    return p.codeEnd;
}

} // namespace detail

// The file is borrowed, not owned, and nothing is built until the program is attached.
ProgramItems::ProgramItems(const ElfFile* file)
    : m_data(std::make_unique<ProgramData>())
{
    m_data->file = file;
}

ProgramItems::~ProgramItems()
{
    // State().program may point into m_data, so it is taken back before the data goes.
    DetachProgram(this);
}

const ElfFile* ProgramItems::File() const
{
    return m_data->file;
}

int AttachProgram(ProgramItems* program)
{
    {
        ItemsWriteLock lock;
        State().program = program ? &program->Data() : nullptr;
    }
    // Building needs the plug-in's mapping symbol rules. A program attached before initialisation
    // gets its items later, when SetupCaches runs.
    return program && IsInitialized() ? BuildDataItems() : 0;
}

void DetachProgram(ProgramItems* program)
{
    ItemsWriteLock lock;
    // Only the current program is detached, so destroying another one does not disturb it.
    if (program && State().program == &program->Data())
        State().program = nullptr;
}

int BuildDataItems()
{
    ItemsWriteLock lock;
    FreeDataItems();
    ProgramData* p = State().program;
    if (!p || !p->file)
        return -1;
    // The database rounds function addresses and finds SP and PC with the
    // core's own figures.
    ElfCoreInfo coreInfo;
    coreInfo.instructionAlignment = GetInstAlignment();
    coreInfo.spRegisterIndex = GetStaticInfo().SPRegIndex;
    coreInfo.pcRegisterIndex = GetStaticInfo().PCRegIndex;
    // Must come before the tables are built, because the symbol addresses and the code end depend
    // on the alignment set here.
    ELF_SetCoreInfo(p->file, coreInfo);
    const ModuleState& s = State();
    // These three depend on their order: the first sizes the tables, the second fills the items,
    // the third sorts them and records their positions.
    InitDataItems(s, *p, p->file);
    CollectDataItems(s, *p, p->file);
    SortDataItems(*p);
    return 0;
}

void FreeDataItems()
{
    ItemsWriteLock lock;
    ProgramData* p = State().program;
    if (!p)
        return;
    p->items.clear();
    p->items.shrink_to_fit();
    p->symbolToItem.clear();
    // The segments hold cached item positions, which mean nothing once the items are gone. The
    // program itself stays attached and keeps its file and image.
    p->segments.clear();
}

const ElfFile* GetProgramFile()
{
    ItemsReadLock lock;
    return Program().file;
}

U32 GetDataItemCount()
{
    ItemsReadLock lock;
    return static_cast<U32>(Program().items.size());
}

// Each output is optional, and none is written when the position is out of range.
bool GetDataItem(U32 position, U64* address, U8* kind, const char** name)
{
    ItemsReadLock lock;
    const ProgramData& p = Program();
    if (position >= p.items.size())
        return false;
    const DataItem& item = p.items[position];
    if (address)
        *address = item.address;
    if (kind)
        *kind = item.kind;
    if (name)
        *name = item.name;
    return true;
}

I64 FindDataItemIndex(U64 address)
{
    ItemsReadLock lock;
    const ProgramData& p = Program();
    const I32 section = ELF_FindSectionByAddrIn(p.file, address, false, -1);
    if (section < 0 || p.items.empty())
        return -1;
    // The floor candidate is local to the call: lookups run on the device
    // thread and the user-interface thread at once.
    const auto above = std::upper_bound(p.items.begin(), p.items.end(), address,
                                        [](U64 a, const DataItem& item) { return a < item.address; });
    if (above == p.items.begin())
        return -1;
    // The last item at or below the address: with items at 0x100, 0x120 and 0x140, the address
    // 0x130 finds 0x140 above it and so gets position 1. Of several items at one address the last
    // is taken.
    const I64 position = (above - p.items.begin()) - 1;
    // A mapping symbol describes only the section it is defined in.
    if (ELF_FindSectionByAddrIn(p.file, p.items[size_t(position)].address, false, -1) != section)
        return -1;
    return position;
}

I64 FindDataItem(U64 address)
{
    ItemsReadLock lock;
    // The attached program's own file: a reopen on another thread cannot
    // free it while the items lock is held. Without a program there are no
    // items (and the records waiting for the next file are the opener's).
    const ElfFile* file = Program().file;
    if (!file)
        return -1;
    const U64 fileAddress = ELF_UnrelocateAddrIn(file, address, 0);
    const SegmentLookup* seg = SegmentOf(fileAddress);
    if (!seg)
        return -1;
    if (!seg->positions)
        return FindDataItemIndex(address);
    std::atomic<I64>& slot = seg->positions[fileAddress - seg->start];
    // Relaxed order is enough, because the slot carries the whole result. Two threads that miss at
    // once compute the same value, as the items cannot change under the shared lock.
    I64 cached = slot.load(std::memory_order_relaxed);
    if (cached == kLookupUnknown) {
        const I64 found = FindDataItemIndex(address);
        cached = found >= 0 ? found : kLookupNone;
        slot.store(cached, std::memory_order_relaxed);
    }
    return cached >= 0 ? cached : -1;
}

// An address without an item counts as not being data.
bool IsDataAddr(U64 address)
{
    ItemsReadLock lock;
    const DataItem* item = ItemAt(address);
    return item && item->kind == 1;
}

U64 GetDistanceToNextItem(U64 address)
{
    ItemsReadLock lock;
    I64 position = -1;
    if (!ItemAt(address, &position))
        return 0;
    const U64 end = ItemEnd(position);
    // 0 stands for "no usable distance". Distances of 4 GiB and more are included, so that callers
    // can narrow the result to 32 bits.
    if (address >= end || end - address >= (1ull << 32))
        return 0;
    return end - address;
}

// Data is shown in pointer-sized units, cut at the end of the run: with 4-byte pointers and 2
// bytes left the size is 2. An unknown distance gives the full pointer size.
U32 GetDataItemSize(U64 address)
{
    ItemsReadLock lock;
    const DataItem* item = ItemAt(address);
    if (!item || item->kind != 1)
        return 0;
    const U32 pointerSize = GetPointerSize(address);
    const U64 distance = GetDistanceToNextItem(address);
    if (distance == 0)
        return pointerSize;
    return distance < pointerSize ? static_cast<U32>(distance) : pointerSize;
}

I64 FindSymbolIndexAt(U64 address, bool exact, U32 type)
{
    ItemsReadLock lock;
    const ElfFile* file = Program().file;
    I64 index;
    if (IsFuncType(type)) {
        // The nearest function at or below the aligned address.
        const U64 key = ELF_UnrelocateAddr(ELF_AlignFuncAddr(file, address), 0);
        index = key == U64_ALL_ONES ? -1 : ELF_FindFuncSymIndex(file, key, exact);
        // A function that starts above the key does not hold the address, so it is not accepted as
        // the nearest.
        if (index >= 0 && ELF_GetSymAddrByIndex(file, U32(index)) > key)
            index = -1;
    } else {
        index = ELF_FindSymIndexByAddrIn(file, address, exact, type);
    }
    if (index < 0)
        return -1;
    const U64 wanted = IsFuncType(type) ? ELF_AlignFuncAddr(file, address) : address;
    // An exact match is checked once more by run address, with functions compared at their aligned
    // start.
    if (exact && SymAddrRelocated(file, U32(index)) != wanted)
        return -1;
    return index;
}

I64 FindSymbolAt(U64 address, bool exact, U32 type, const char** name, U64* start, U64* end)
{
    ItemsReadLock lock;
    const ElfFile* file = Program().file;
    struct Try {
        U32 lookupType;
        bool wanted;
    };
    // Functions first, then data objects, then untyped symbols.
    const Try tries[] = {
        {type == kTypeProcFunc ? kTypeProcFunc : kTypeFunc,
         type == kTypeFunc || type == kTypeProcFunc || type == kTypeAny},
        {kTypeObject, type == kTypeObject || type == kTypeAny},
        {0, type == 0 || type == kTypeAny},
    };
    // The first kind with a usable name wins. A symbol with an unusable name ends the search for
    // its kind only, and the next kind is tried. A type outside those listed above tries nothing
    // and gives -1.
    for (const Try& t : tries) {
        if (!t.wanted)
            continue;
        const I64 index = FindSymbolIndexAt(address, exact, t.lookupType);
        if (index < 0)
            continue;
        const char* symName = ELF_GetSymNameByIndex(file, U32(index));
        if (!NameUsable(symName))
            continue;
        const U64 symStart = SymAddrRelocated(file, U32(index));
        if (name)
            *name = symName;
        if (start)
            *start = symStart;
        // The end is exclusive: start plus size.
        if (end)
            *end = symStart + SymSize(file, U32(index));
        return index;
    }
    return -1;
}

// The results differ: -1 when no pointer can be read at the address, 0 when it was read but no
// symbol fits. 0 is free for this because entry 0 of an ELF symbol table is the null symbol. The
// value is handed out in both cases where the read worked.
I64 FindPointedSymbol(U64 address, bool check, U32 type, const char** name, U64* value, U64* end)
{
    ItemsReadLock lock;
    const ElfFile* file = Program().file;
    U64 v = 0;
    if (!ReadPointer(address, &v))
        return -1;
    if (value)
        *value = v;
    const char* relocName = nullptr;
    U64 relocAddress = 0;
    // The relocation entry comes first because it names the very symbol meant, even where several
    // share one address. With check set it must also agree with the stored value.
    const I64 reloc = ELF_FindRelocSymbolIn(file, address, &relocName, &relocAddress);
    if (reloc >= 0 && relocName && relocName[0] && (!check || PointsAt(file, reloc, v))) {
        if (name)
            *name = relocName;
        if (end)
            *end = relocAddress + SymSize(file, U32(reloc));
        return reloc;
    }
    // A null pointer refers to nothing, so no symbol is looked up at address 0.
    if (v != 0) {
        const char* symName = nullptr;
        U64 symEnd = 0;
        const I64 index = FindSymbolAt(v, true, type, &symName, nullptr, &symEnd);
        if (index >= 0 && (!check || PointsAt(file, index, v))) {
            if (name)
                *name = symName;
            if (end)
                *end = symEnd;
            return index;
        }
    }
    return 0;
}

bool GetMappingItem(U64 address, U64* itemAddress, const char** name)
{
    ItemsReadLock lock;
    const ProgramData& p = Program();
    const I64 index = FindDataItem(address);
    if (index < 0 || size_t(index) >= p.items.size())
        return false;
    size_t position = size_t(index);
    // An item found through a symbol shared by several items stands for
    // the one the symbol maps to.
    const U32 symbolIndex = p.items[position].symbolIndex;
    // All ones marks an item without a symbol; such an item is used as found.
    if (symbolIndex != 0xFFFFFFFFu && symbolIndex < p.symbolToItem.size()) {
        const I32 mapped = p.symbolToItem[symbolIndex];
        if (mapped < 0 || size_t(mapped) >= p.items.size())
            return false;
        position = size_t(mapped);
    }
    const DataItem& item = p.items[position];
    if (itemAddress)
        *itemAddress = item.address;
    if (name)
        *name = item.name;
    // An item without a name counts as not found, although the outputs have been written by then.
    return item.name != nullptr;
}

// With aligned set, two addresses that round to the same function start count as equal. The lock
// keeps the file in place for both roundings and is not needed for a plain comparison.
bool AddrsDiffer(U64 a, U64 b, bool aligned)
{
    if (aligned) {
        ItemsReadLock lock;
        a = ELF_AlignFuncAddr(Program().file, a);
        b = ELF_AlignFuncAddr(Program().file, b);
    }
    return a != b;
}

} // namespace Core
