#pragma once
// RAM pages taken out of the CPU's memory while a data event watches them.
//
// Unicorn sends every load and store of every block it translates down its
// slow path as soon as any memory hook exists, whatever the hook's range.
// A page mapped as I/O instead costs only the accesses that land on it: the
// page's contents move into a buffer here, and the CPU's reads and writes of
// the page come through the callbacks, which do the access on the buffer and
// tell the observer. Reads and writes through uc_mem_read/uc_mem_write (the
// probe's own accesses) reach the buffer the same way.
//
// The CPU cannot fetch from such a page (Unicorn reports a fetch-protection
// error): the owner gives the page back and watches it by other means.
// Unaligned accesses arrive as the pieces Unicorn splits them into: aligned
// words for reads, single bytes for writes.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace traxo {

class SimWatchPages {
public:
    // Every access to a page held here, with its address, size and value.
    using Observer = void (*)(void* context, std::uint64_t addr, unsigned size, std::uint64_t value, bool write);

    SimWatchPages(uc_engine* uc, Observer observer, void* context);
    SimWatchPages(const SimWatchPages&) = delete;
    SimWatchPages& operator=(const SimWatchPages&) = delete;

    std::uint64_t PageSize() const { return m_pageSize; }
    std::uint64_t PageOf(std::uint64_t addr) const { return addr & ~(m_pageSize - 1); }
    // Takes the RAM pages holding [first, last] out of the CPU's memory, or
    // counts one more user of those already out. False, with nothing
    // changed, when Unicorn refuses.
    bool Take(std::uint64_t first, std::uint64_t last);
    // One user fewer of the pages holding [first, last]; a page without
    // users goes back into RAM with its contents.
    void Give(std::uint64_t first, std::uint64_t last);
    bool Holds(std::uint64_t addr) const { return Find(PageOf(addr)) != nullptr; }

private:
    struct Page {
        SimWatchPages* owner;
        std::uint64_t base;
        int users;
        std::vector<std::uint8_t> bytes;
    };

    Page* Find(std::uint64_t base) const;
    bool TakePage(std::uint64_t base);
    void GivePage(std::uint64_t base);
    static std::uint64_t Read(uc_engine* uc, std::uint64_t offset, unsigned size, void* page);
    static void Write(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* page);

    uc_engine* m_uc;
    Observer m_observer;
    void* m_context;
    std::uint64_t m_pageSize = 4096;
    std::vector<std::unique_ptr<Page>> m_pages; // the callbacks hold the addresses
};

} // namespace traxo
