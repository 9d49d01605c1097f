#pragma once
// RAM pages whose accesses by the CPU are seen while a data event watches
// them.
//
// Unicorn sends every load and store of every block it translates down its
// slow path as soon as any memory hook exists, whatever the hook's range.
// A page watched here costs only the accesses that land on it, in one of two
// ways:
// - Reads watched: the page is taken out of the CPU's memory and mapped as
//   I/O; its contents move into a buffer here, and the CPU's reads and
//   writes of the page come through the callbacks, which do the access on
//   the buffer and tell the observer. Reads and writes through
//   uc_mem_read/uc_mem_write (the probe's own accesses) reach the buffer the
//   same way. The CPU cannot fetch from such a page (Unicorn reports a
//   fetch-protection error): the owner gives the page back and watches it by
//   other means. Unaligned accesses arrive as the pieces Unicorn splits them
//   into: aligned words for reads, single bytes for writes.
// - Only writes watched: the page is mapped as write-protected RAM over the
//   same buffer, so that the CPU's reads and fetches there run at full
//   speed. A store there reaches the owner's write-protection hook, which
//   hands it to CatchWrite: the store is done on the buffer and told to the
//   observer; the hook then tells Unicorn the store was dealt with. Such a
//   store arrives whole. Unicorn does not see these stores as writes to
//   code: the owner drops what it translated from the page. The probe's own
//   writes pass the protection without a hook.
// A page both kinds of users watch is mapped as I/O; it changes kind as its
// users come and go.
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
    // Watches the RAM pages holding [first, last] for a user that watches
    // reads as well as writes (`reads`) or only writes, or counts one more
    // user of pages already watched. False, with nothing changed, when
    // Unicorn refuses.
    bool Take(std::uint64_t first, std::uint64_t last, bool reads);
    // One user fewer of the pages holding [first, last] (`reads` as it was
    // taken); a page without users goes back into RAM with its contents.
    void Give(std::uint64_t first, std::uint64_t last, bool reads);
    bool Holds(std::uint64_t addr) const { return Find(PageOf(addr)) != nullptr; }
    // A CPU store that Unicorn refused for write protection: when addr lies
    // on a write-protected page held here, does the store, tells the
    // observer and returns true.
    bool CatchWrite(std::uint64_t addr, unsigned size, std::uint64_t value);

private:
    struct Page {
        SimWatchPages* owner;
        std::uint64_t base;
        int users;
        int readers;                     // users that watch reads
        bool io;                         // mapped as I/O; else as write-protected RAM
        std::vector<std::uint8_t> bytes; // the contents, behind either mapping
    };

    Page* Find(std::uint64_t base) const;
    bool TakePage(std::uint64_t base, bool reads);
    void GivePage(std::uint64_t base, bool reads);
    // Maps the page's bytes at its place, as I/O or as write-protected RAM
    // (the page unmapped); false when Unicorn refuses.
    bool MapOver(Page& page, bool io);
    // Between the two kinds of watch; false, with the page as it was, when
    // Unicorn refuses.
    bool Remap(Page& page, bool io);
    static std::uint64_t Read(uc_engine* uc, std::uint64_t offset, unsigned size, void* page);
    static void Write(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* page);

    uc_engine* m_uc;
    Observer m_observer;
    void* m_context;
    std::uint64_t m_pageSize = 4096;
    std::vector<std::unique_ptr<Page>> m_pages; // the callbacks hold the addresses
};

} // namespace traxo
