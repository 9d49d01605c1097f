#pragma once
// Zeroed memory for the readers' records, released only as a whole.
//
// Small requests are packed into 1,000,000-byte blocks; requests of 500,000
// bytes or more get an area of their own. An arena's first block comes from
// calloc (a small arena stays small) unless the arena is known to grow;
// later ones are halves of huge pages (HugePageMemory.h). Each open program
// file owns one arena, so closing one file never takes another file's memory
// with it.
#include "foundation/Types.h"

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class DwarfArena {
public:
    static constexpr U32 BlockSize = 1000000;
    static constexpr U32 LargeRequest = 500000;

    DwarfArena() = default;
    ~DwarfArena();
    DwarfArena(const DwarfArena&) = delete;
    DwarfArena& operator=(const DwarfArena&) = delete;

    // Zeroed memory that lives until release(), or null when out of memory.
    void* allocate(U32 size);
    // Frees every block and large area; the next small request opens a fresh
    // block.
    void release();
    // Takes over every block and large area of other, which is left empty;
    // what was allocated from either lives until this arena's release().
    void adopt(DwarfArena& other);

    // While on, each new block (after the first) comes with the next one,
    // which a helper thread has the kernel fault in while the current block
    // fills: the allocating thread no longer waits for the zeroing of fresh
    // pages. Turning it off gives back the block populated ahead.
    void setPopulateAhead(bool on);
    // The first block comes from a huge page too, as the later ones: for an
    // arena known to grow past one block, whose first block's pages would
    // otherwise be faulted in one by one. Takes effect when no block is
    // open yet.
    void setHugeFirstBlock(bool on) { m_hugeFirstBlock = on; }
    bool hugeFirstBlock() const { return m_hugeFirstBlock; }

    // State, for tests and statistics.
    int currentBlock() const { return m_currentBlock; }
    U32 usedInBlock() const { return m_used; }
    size_t blockCount() const { return m_blocks.size(); }
    size_t largeAreaCount() const { return m_largeAreas.size(); }
    U64 bytesAllocated() const { return m_bytes; }

private:
    struct LargeArea {
        void* memory;
        size_t hugeSize; // 0: from calloc
    };
    U8* newBlock();
    // The block populated ahead (null if none), once its helper is done;
    // without wait, null while the helper is still at it (the block stays
    // ahead for a later request).
    U8* takeAheadBlock(bool wait = true);
    void startAhead();

    std::vector<U8*> m_blocks;
    std::vector<U8*> m_callocBlocks; // first blocks, this arena's and adopted ones
    int m_currentBlock = -1;
    U32 m_used = BlockSize;
    std::vector<LargeArea> m_largeAreas;
    U64 m_bytes = 0;
    bool m_populateAhead = false;
    bool m_hugeFirstBlock = false;
    U8* m_aheadBlock = nullptr;
    std::thread m_populater;
    // Set by the populater when m_aheadBlock is faulted in.
    std::atomic<bool> m_aheadReady{false};
};

namespace dwarf {
// Arena allocation as the readers call it: code 1 is raised without a
// context (it reaches no handler) when the request cannot be served. While a
// ThreadArenaScope is open on the calling thread, its arena serves every
// request instead of the one asked for.
void* calloc_mem(DwarfArena* arena, U32 size);
void release_mem(DwarfArena* arena);

// Lets a worker thread read one file's debug information without sharing
// the file's arena: the worker allocates from its own arena, which the file
// adopts once the worker is done.
class ThreadArenaScope {
public:
    explicit ThreadArenaScope(DwarfArena* arena);
    ~ThreadArenaScope();
    ThreadArenaScope(const ThreadArenaScope&) = delete;
    ThreadArenaScope& operator=(const ThreadArenaScope&) = delete;

private:
    DwarfArena* m_previous;
};
} // namespace dwarf
