#pragma once
// Decoded instructions of the simulated target's code, kept per 4 KiB page,
// and the instruction counts of the CPU's translated blocks. The per-
// instruction hook and the block hook consult it on every instruction and
// block, so a look-up is a hash probe at most (the last page is remembered).
//
// The simulated target drops what it knows of a range whenever the probe
// writes there (download, memory writes). Code the program itself rewrites
// after running it keeps its old decoding here; the CPU runs the new code.
#include "platform/probe/SimArch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace traxo {

class SimCodeCache {
public:
    struct Block {
        std::uint32_t instructions = 0;
        std::uint32_t memoryAccesses = 0;
        // The conditional branch that ends the block, if one does (valid
        // until the next Invalidate or Clear).
        const SimInsn* condBranch = nullptr;
        // For the trace by block: the lengths of its first 64 instructions,
        // a bit each (set: four bytes); the offsets of its last instruction
        // and of its one instruction that accesses memory (when
        // memoryAccesses is 1); whether it holds an IT instruction. Which
        // trace mode last looked at it (SimTarget), and what it found.
        std::uint64_t wide = 0;
        std::uint32_t traceStamp = 0;
        std::uint16_t lastOffset = 0;
        std::uint16_t memoryOffset = 0;
        bool itBlock = false;
        bool traceExplicit = false;
        // Its instructions the trace counts as needing its hook when it
        // runs whole where the hook sees it (SimTarget::LookAtTraceBlock).
        std::uint32_t traceNeedy = 0;
        // Its instructions that access memory can run again after a stop
        // at one of their accesses (SimArch::RunsAgainAfterAccessStop).
        bool accessRunsAgain = true;
        // Whether a stop at one of its accesses tells which instruction
        // made it: one access, or up to four each of a shape of its own,
        // their shapes and offsets here.
        static constexpr unsigned kToldAccesses = 4;
        bool accessesTold = true;
        std::uint8_t accessShapes[kToldAccesses] = {};
        std::uint16_t accessOffsets[kToldAccesses] = {};
        // Its instructions when data events need the per-instruction hook
        // to see it (an IT block, accesses not told apart, one that cannot
        // run again); else 0.
        std::uint32_t watchNeedy = 0;

        // The offset of the instruction that made an access of the shape
        // (SimAccessShape); -1 when that is not told.
        int AccessOffset(std::uint8_t shape) const
        {
            if (memoryAccesses == 1)
                return memoryOffset;
            if (!accessesTold || shape == 0)
                return -1;
            for (unsigned i = 0; i < memoryAccesses; ++i)
                if (accessShapes[i] == shape)
                    return accessOffsets[i];
            return -1;
        }
        // Its instructions that access memory from the offset on.
        std::uint32_t AccessesFrom(int offset) const
        {
            if (memoryAccesses <= 1 || !accessesTold)
                return memoryAccesses;
            std::uint32_t n = 0;
            for (unsigned i = 0; i < memoryAccesses; ++i)
                n += accessOffsets[i] >= offset ? 1u : 0u;
            return n;
        }
    };

    explicit SimCodeCache(const SimArch& arch)
        : m_arch(arch)
    {
    }

    // The instruction at addr; its length is 0 when no byte there can be read.
    const SimInsn& At(uc_engine* uc, std::uint64_t addr);
    // A block as one number: its address (32 bits) and its size.
    static std::uint64_t BlockKey(std::uint64_t addr, std::uint32_t size)
    {
        return (addr & 0xFFFFFFFFu) | (std::uint64_t(size) << 32);
    }
    static std::uint64_t KeyStart(std::uint64_t key) { return key & 0xFFFFFFFFu; }
    static std::uint64_t KeyEnd(std::uint64_t key) { return (key & 0xFFFFFFFFu) + (key >> 32); }

    // Instructions of the block of the given key, as the CPU reports it;
    // nullptr when not known yet. Inline: the block hook asks for every
    // block the CPU enters.
    const Block* Known(std::uint64_t key) const
    {
        const BlockSlot& slot = m_blocks[SlotOf(key)];
        return slot.key == key ? &slot.block : nullptr;
    }
    Block* Found(std::uint64_t key)
    {
        BlockSlot& slot = m_blocks[SlotOf(key)];
        return slot.key == key ? &slot.block : nullptr;
    }
    Block& BlockAt(uc_engine* uc, std::uint64_t addr, std::uint32_t size)
    {
        const std::uint64_t key = BlockKey(addr, size);
        BlockSlot& slot = m_blocks[SlotOf(key)];
        if (slot.key == key)
            return slot.block;
        return FillBlock(slot, uc, addr, size, key);
    }
    // Instructions that start in [from, to).
    std::uint32_t CountInstructions(uc_engine* uc, std::uint64_t from, std::uint64_t to);
    // Whether instructions of the 4 KiB page holding addr were decoded since
    // it was last invalidated (the CPU may hold translated code from there).
    bool Decoded(std::uint64_t addr) const
    {
        const std::uint64_t number = addr >> kPageBits;
        return number == m_lastPageNumber || m_pages.count(number) != 0;
    }

    void Invalidate(std::uint64_t begin, std::uint64_t end);
    void Clear();

private:
    static constexpr unsigned kPageBits = 12;
    static constexpr std::uint64_t kSlots = (std::uint64_t(1) << kPageBits) / 2;

    struct Page {
        SimInsn insns[kSlots];
    };

    // Blocks in a direct-mapped table by start address: the block hook
    // runs for every block the CPU enters, a hash look-up there costs too
    // much. Blocks of 4 KiB of code never meet; the size only tells a block
    // from one that starts there too (after steps), which is rare.
    static constexpr std::size_t kBlockSlots = 2048;
    struct BlockSlot {
        std::uint64_t key = ~std::uint64_t(0);
        Block block;
    };
    static std::size_t SlotOf(std::uint64_t key) { return (key >> 1) & (kBlockSlots - 1); }

    Page& PageOf(std::uint64_t addr);
    void ClearBlocks();
    Block& FillBlock(BlockSlot& slot, uc_engine* uc, std::uint64_t addr, std::uint32_t size, std::uint64_t key);

    const SimArch& m_arch;
    std::unordered_map<std::uint64_t, std::unique_ptr<Page>> m_pages;
    std::uint64_t m_lastPageNumber = ~std::uint64_t(0);
    Page* m_lastPage = nullptr;
    BlockSlot m_blocks[kBlockSlots];
    SimInsn m_unreadable;
};

} // namespace traxo
