// Instructions through the core module: analysis into the instruction cache,
// item sizes, straight-line ranges, instruction and data item texts.
#include "target/CoreModule.h"
#include "foundation/AllOnes.h"
#include "target/CoreModuleState.h"

#include "debuginfo/ElfReader.h"
#include "foundation/InstInfoCache.h"
#include "foundation/TypedValueText.h"
#include "target/CoreModuleServices.h"

#include <algorithm>
#include <cstring>

namespace Core {

using namespace detail;

namespace {

// AnalyzeAdd wants both ends of its range below this value, so an end of exactly 0xFFFFFFFF is
// refused too.
constexpr U64 kCacheAddressLimit = 0xFFFFFFFFull;
constexpr U32 kEncodingCapacity = 512;

// All ones is kept as it is, since it stands for "no address". The remainder works for any
// alignment, not just powers of two: 0x1003 with an alignment of 4 gives 0x1000.
U64 AlignDown(U64 address, U32 alignment)
{
    if (address == U64_ALL_ONES || alignment <= 1)
        return address;
    return address - address % alignment;
}

// The cached record at the address; false when none of non-zero size.
bool CachedInfo(U64 address, INST_INFO* info)
{
    INST_INFO record{};
    if (GetInstInfoCacheApi().Get(&record, address) <= 0 || record.Size == 0)
        return false;
    // Written only on a hit; a null info turns the call into a plain test for presence.
    if (info)
        *info = record;
    return true;
}

void StoreInfo(U64 address, const INST_INFO& info)
{
    GetInstInfoCacheApi().Set(address, &info);
}

int DataText(bool encoding, U64 address, U32 size, char* buffer, U32 capacity)
{
    const CORE_PLUGIN_API& api = State().api;
    if (encoding)
        return api.GetDataEncoding ? api.GetDataEncoding(address, size, buffer, std::min(capacity, kEncodingCapacity))
                                   : -1;
    return api.GetDataText ? api.GetDataText(address, size, buffer, capacity) : -1;
}

// A data item wins over whatever would decode at the address. Everything else is treated as an
// instruction, and an address that does not decode falls through to the instruction texts.
int ItemText(bool encoding, U64 address, char* buffer, U32 capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    if (const DataItem* item = ItemAt(address); item && item->kind == 1)
        return DataText(encoding, address, ClampItemSize(address, GetDataItemSize(address)), buffer, capacity);
    INST_INFO info{};
    GetInstInfo(address, &info);
    if (info.Size != 0) {
        // A 4-byte instruction at 0x100 in a code run that ends at 0x102 is clamped to 2, so the
        // two bytes are shown as data.
        const U32 clamped = ClampItemSize(address, info.Size);
        // An instruction that runs into a data item or another segment is
        // shown as the data it overlaps.
        if (clamped < info.Size)
            return DataText(encoding, address, clamped, buffer, capacity);
    }
    return encoding ? GetInstEncodingText(address, buffer, capacity) : GetInstAsmText(address, buffer, capacity);
}

} // namespace

void ClearInstructionCache()
{
    GetInstInfoCacheApi().Clear();
}

// On failure the record is zeroed, so callers can test Size alone and need not keep the answer.
int AnalyzeInstWithPlugin(U32 mode, U64 address, INST_INFO* info)
{
    if (!info)
        return -1;
    const CORE_PLUGIN_API& api = State().api;
    const int answer = api.AnalyzeInst ? api.AnalyzeInst(mode, address, info) : -1;
    if (answer < 0)
        std::memset(info, 0, sizeof(*info));
    return answer;
}

int GetInstInfo(U64 address, INST_INFO* info)
{
    if (!info)
        return -1;
    if (State().initialised && CachedInfo(address, info))
        return 0;
    return AnalyzeInstWithPlugin(GetSectionMode(address), address, info);
}

U64 AnalyzeAdd(U64 start, U64 end, const U8* bytes)
{
    if (!State().initialised) {
        Log(CORE_LOG_WARNING, "Failed to analyze instruction byte stream: module not initialized");
        return 0;
    }
    if (start >= end) {
        Log(CORE_LOG_WARNING, "Invalid address range input to function Core::AnalyzeAdd");
        return 0;
    }
    if (start >= kCacheAddressLimit || end >= kCacheAddressLimit) {
        Log(CORE_LOG_WARNING, "Cannot add to instruction cache outside 32-bit address range");
        return 0;
    }
    if (!bytes)
        return 0;
    const U32 alignment = GetInstAlignment();
    // One mode, that of the section holding start, serves the whole range.
    const U32 mode = GetSectionMode(start);
    U64 walked = 0;
    U64 a = AlignDown(start, alignment);
    while (a < end) {
        INST_INFO info{};
        const int answer = AnalyzeInstWithPlugin(mode, a, &info);
        bool store = false;
        if (answer == CORE_INST_DECODED) {
            info.Flags |= INST_FLAG_DECODED;
            // The script works on a copy, so when it declines, the plug-in's record is stored
            // unharmed.
            INST_INFO script = info;
            if (CoreServices().ScriptGetInstInfo(a, info.Size, mode, 1, &script) == 0)
                info = script;
            store = true;
        } else if (answer == CORE_INST_NOT_DECODABLE) {
            info.Flags &= ~INST_FLAG_DECODED;
            INST_INFO script = info;
            // Here the record is stored only if the script takes the instruction over; otherwise
            // nothing is cached for the address.
            if (CoreServices().ScriptGetInstInfo(a, info.Size, mode, 0, &script) == 0) {
                info = script;
                store = true;
            }
        } else {
            walked += alignment;
        }
        if (store) {
            StoreInfo(a, info);
            walked += info.Size;
            // The step is at least the alignment, so a record of size 0 cannot stall the loop.
            // With an alignment of 4, a 2-byte instruction adds 2 to walked but moves the address
            // by 4.
            a += std::max<U64>(info.Size, alignment);
        } else {
            a += alignment;
        }
    }
    return walked;
}

// Consults the cache only and never asks the plug-in, so code that has not been analysed yet is
// answered with false.
bool IsInstructionAt(U64 address)
{
    if (IsDataAddr(address))
        return false;
    return CachedInfo(address, nullptr);
}

int IsInstructionAtCallback(U64 address)
{
    return IsInstructionAt(address) ? 1 : 0;
}

int FindNextInstAddr(U64 address, U64* next)
{
    if (!next || address == U64_ALL_ONES)
        return -1;
    const U32 alignment = GetInstAlignment();
    const U64 maxDistance = GetMaxInstLength();
    // The search starts at the first aligned address above the given one and ends when the address
    // wraps. From 0x1001 with an alignment of 2 and a maximum length of 4 it tries 0x1002 and
    // 0x1004.
    for (U64 a = AlignDown(address, alignment) + alignment; a > address && a - address <= maxDistance;
         a += alignment) {
        if (CachedInfo(a, nullptr) && !IsDataAddr(a)) {
            *next = a;
            return 0;
        }
    }
    return -1;
}

// The sources are tried from best to weakest: data item, cached instruction, gap up to the next
// cached instruction, minimum length. With nothing cached at 0x1000 and an instruction at 0x1002,
// the size is 2.
U32 GetItemSize(U64 address)
{
    if (IsDataAddr(address))
        return GetDataItemSize(address);
    if (address == U64_ALL_ONES)
        return 0;
    INST_INFO info{};
    if (CachedInfo(address, &info))
        return info.Size;
    U64 next = 0;
    if (FindNextInstAddr(address, &next) == 0 && next - address <= GetMaxInstLength())
        return static_cast<U32>(next - address);
    return GetMinInstLength();
}

bool IsStraightLineRange(U64 start, U64 end)
{
    const U32 alignment = GetInstAlignment();
    for (U64 a = AlignDown(start, alignment); a < end; a += alignment) {
        INST_INFO info{};
        GetInstInfo(a, &info);
        if (info.Size == 0)
            continue;
        // A call returns to the next instruction and so keeps the line straight, unless it is also
        // marked as having no fallthrough.
        if ((info.Flags & INST_FLAG_NO_FALLTHROUGH)
            || ((info.Flags & INST_FLAG_BRANCH) && !(info.Flags & INST_FLAG_CALL)))
            return false;
        if (a > U64_ALL_ONES - alignment)
            break;
    }
    return true;
}

// The script comes first (flag 1), then the plug-in, then the script again as a fallback (flag 0),
// and last a "?". A script answer of 0 is replaced by the instruction size, so that success is not
// reported as nothing.
int GetInstAsmText(U64 address, char* buffer, U32 capacity)
{
    if (!buffer || capacity == 0)
        return -1;
    INST_INFO info{};
    GetInstInfo(address, &info);
    if (info.Size == 0)
        return -1;
    const U32 mode = GetSectionMode(address);
    int answer = CoreServices().ScriptPrintInstAsm(address, info.Size, mode, 1, buffer, capacity);
    if (answer >= 0)
        return answer ? answer : static_cast<int>(info.Size);
    const CORE_PLUGIN_API& api = State().api;
    if (api.GetInstText) {
        answer = api.GetInstText(mode, address, static_cast<U8>(info.Size), buffer, capacity);
        if (answer >= 0)
            return answer;
    }
    answer = CoreServices().ScriptPrintInstAsm(address, info.Size, mode, 0, buffer, capacity);
    if (answer >= 0)
        return answer ? answer : static_cast<int>(info.Size);
    // With room for one character only the terminator fits.
    if (capacity == 1) {
        buffer[0] = '\0';
    } else {
        buffer[0] = '?';
        buffer[1] = '\0';
    }
    return static_cast<int>(info.Size);
}

int GetInstEncodingText(U64 address, char* buffer, U32 capacity)
{
    const CORE_PLUGIN_API& api = State().api;
    if (!buffer || capacity == 0 || !api.GetInstEncoding)
        return -1;
    INST_INFO info{};
    GetInstInfo(address, &info);
    return api.GetInstEncoding(GetSectionMode(address), address, static_cast<U8>(info.Size), buffer,
                               std::min(capacity, kEncodingCapacity));
}

int GetItemAsmText(U64 address, char* buffer, U32 capacity)
{
    return ItemText(false, address, buffer, capacity);
}

int GetItemEncodingText(U64 address, char* buffer, U32 capacity)
{
    return ItemText(true, address, buffer, capacity);
}

// The size can only shrink: the next item, the start of a later segment and the display anchor
// each cut it in turn. Size 4 at 0x1000 with the next item at 0x1002 becomes 2. A distance of 0
// means no known item end and cuts nothing.
U32 ClampItemSize(U64 address, U32 size)
{
    ItemsReadLock lock;
    const U64 toNextItem = GetDistanceToNextItem(address);
    if (toNextItem != 0 && toNextItem < size)
        size = static_cast<U32>(toNextItem);
    for (const SegmentLookup& seg : Program().segments) {
        if (seg.start > address && seg.start - address < size)
            size = static_cast<U32>(seg.start - address);
    }
    // All ones means that no anchor is set. An anchor inside the item ends it there, so the next
    // item starts exactly at the anchor.
    const U64 anchor = State().displayAnchor.load();
    if (anchor != U64_ALL_ONES && anchor > address && anchor - address < size)
        size = static_cast<U32>(anchor - address);
    return size;
}

void SetDisplayAnchorAddress(U64 address)
{
    State().displayAnchor.store(address);
}

int GetBaseTypeInfo(U32 typeCode, U32 kind, CORE_BASE_TYPE_INFO* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof(*info));
    const CORE_PLUGIN_API& api = State().api;
    // The plug-in takes the kind before the type code, the reverse of this function. The record is
    // cleared again on failure because the plug-in may have filled part of it.
    if (!api.GetBaseTypeInfo || api.GetBaseTypeInfo(kind, typeCode, info) != 0) {
        std::memset(info, 0, sizeof(*info));
        return -1;
    }
    return 0;
}

// The context carries the kind of the type code. When the core does not know the type, info is
// left alone and the caller's values stand.
void TypedValueTypeOfCore(U64 context, U32 typeCode, TypedValueTypeInfo* info)
{
    CORE_BASE_TYPE_INFO record;
    if (!info || !IsInitialized() || GetBaseTypeInfo(typeCode, static_cast<U32>(context), &record) != 0)
        return;
    info->size = static_cast<I32>(record.Size);
    info->isSigned = (record.Signed & 0xFF) != 0;
}

U32 GetBaseTypeSize(U32 typeCode, U32 kind)
{
    CORE_BASE_TYPE_INFO info;
    return GetBaseTypeInfo(typeCode, kind, &info) == 0 ? info.Size : 0;
}

} // namespace Core
