#pragma once
// The core module's state, shared by its source files and by nothing else.
#include "debuginfo/HugePageMemory.h"
#include "debuginfo/ProgramSection.h"
#include "foundation/AllOnes.h"
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

struct ElfFile;

namespace Core::detail {

// One location record of the register tables (read by the plug-in).
constexpr size_t kSymLocSize = 168;
// Per-byte item lookup caches are kept for segments up to this size; larger
// segments are searched every time instead of claiming memory for them.
constexpr U64 kMaxCachedSegmentBytes = 64ull << 20;

// A program image section: the record with bytes the image owns (a large
// program's code is copied into huge pages).
struct ImageSection {
    ProgramSection record;
    std::vector<U8, dwarf::HugePageAllocator<U8>> bytes;
};

struct ProgramImage {
    std::vector<ImageSection> sections;
    U64 lowestLoad = 0;
    U64 highestLoadEnd = 0;
    U64 lowestRun = 0;
    U64 highestRunEnd = 0;
    U64 totalSize = 0;
};

// The arrays behind one register table.
struct RegArrays {
    CoreRegTable table{};
    std::vector<U64> values;
    std::vector<U8> states;
    std::vector<U8> locations;
    bool allocated = false;
};

struct DataItem {
    U64 address = 0;
    U32 symbolIndex = 0;
    U8 kind = 0; // 1 = data
    const char* name = nullptr;
};

// Per segment, the item position found for each byte (-1 unknown, -2 no
// item). Written by lookups on any thread, hence atomic entries.
struct SegmentLookup {
    U64 start = 0;
    U64 size = 0;
    std::unique_ptr<std::atomic<I64>[]> positions;
};

// The module's part of one open program (Core::ProgramItems): its image, its
// data items with their per-byte lookups, and the byte orders the plug-in
// read from its header.
struct ProgramData {
    const ElfFile* file = nullptr;
    ProgramImage image;
    std::vector<DataItem> items;
    std::vector<I32> symbolToItem;
    std::vector<SegmentLookup> segments;
    U64 codeEnd = 0;
    U32 codeByteOrder = 0;
    U32 dataByteOrder = 0;
    // Whether the items were built from file (a plug-in was there to say
    // which symbols are mapping symbols).
    bool itemsBuilt = false;
};

struct ModuleState {
    bool initialised = false;
    CoreConfig config{};
    CoreStaticInfo info{};
    const CORE_PLUGIN_HOST_API* host = nullptr;
    // The host's log function while a plug-in is set up (read from any thread).
    std::atomic<CoreHostLogMessageFn> logHook{nullptr};

    // The bound plug-in.
    void* library = nullptr;
    CORE_PLUGIN_GetAPI_Fn getApi = nullptr;
    CORE_PLUGIN_SetAPI_Fn setApi = nullptr;
    CORE_PLUGIN_GetVersion_Fn getVersion = nullptr;
    CORE_PLUGIN_GetName_Fn getName = nullptr;
    CORE_PLUGIN_API api{};

    // Current registers, the call-frame register cache (two rows) and maps.
    RegArrays current;
    bool currentAllocated = false;
    // A frame's arrays are made when the frame is first used: a deep depth
    // limit costs a pointer and a table head per frame it does not hold.
    std::vector<std::unique_ptr<RegArrays>> frames[2];
    std::vector<CoreRegTable> frameTables[2];
    // Per row, one past the highest frame whose arrays were ever made.
    U32 framesInUse[2] = {0, 0};
    U32 frameCount = 0;
    U32 regsPerFrame = 0;
    std::vector<I32> forwardMap;
    std::vector<I32> reverseMap;

    // The attached program (owned by the open program's object). Its items
    // are rebuilt by BuildDataItems while the device thread and the
    // user-interface thread look them up, so attaching, rebuilding and every
    // lookup hold itemsMutex (ItemsReadLock, ItemsWriteLock).
    mutable std::shared_mutex itemsMutex;
    ProgramData* program = nullptr;
    std::atomic<bool> busy{false};
    std::atomic<U64> displayAnchor{U64_ALL_ONES};
};

ModuleState& State();
// The attached program's part, or an empty one while none is attached.
ProgramData& Program();

// Shared hold of the data items for a lookup. A thread that holds them
// already (a lookup inside a lookup, the rebuild's own lookups) does not
// take the lock again.
class ItemsReadLock {
public:
    ItemsReadLock();
    ~ItemsReadLock();
    ItemsReadLock(const ItemsReadLock&) = delete;
    ItemsReadLock& operator=(const ItemsReadLock&) = delete;
};
// Sole hold of the data items for a rebuild.
class ItemsWriteLock {
public:
    ItemsWriteLock();
    ~ItemsWriteLock();
    ItemsWriteLock(const ItemsWriteLock&) = delete;
    ItemsWriteLock& operator=(const ItemsWriteLock&) = delete;

private:
    bool m_taken = false;
};

// Message to the module log hook; nothing without one.
void Log(int severity, const char* text);

// The item covering the address, with its position; null when none.
const DataItem* ItemAt(U64 address, I64* position = nullptr);
// End of the item at a position: the next item's address, or the program's
// code end after the last one.
U64 ItemEnd(I64 position);

} // namespace Core::detail
