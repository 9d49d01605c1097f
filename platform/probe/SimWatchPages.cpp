/*
 * Watches memory accesses by replacing whole Unicorn pages with mappings backed by a Page's own
 * bytes. A page with readers becomes I/O, whose callbacks report loads and stores; a page watched
 * for writes alone can be mapped write-protected, and CatchWrite then carries out and reports a
 * store to it. Take and Give count users per page, so each Give must repeat the range and reads
 * flag of an earlier Take. When the last user leaves, the contents go back into ordinary memory.
 */
#include "platform/probe/SimWatchPages.h"

#include <algorithm>

namespace traxo {

SimWatchPages::SimWatchPages(uc_engine* uc, Observer observer, void* context)
    : m_uc(uc)
    , m_observer(observer)
    , m_context(context)
{
    // The smallest unit Unicorn maps: 1 KiB on the Cortex-M, 4 KiB on RV32.
    std::uint32_t size = 0;
    // If the query fails or the answer is not a power of two, m_pageSize keeps its initial value.
    if (uc_ctl_get_page_size(uc, &size) == UC_ERR_OK && size != 0 && (size & (size - 1)) == 0)
        m_pageSize = size;
}

SimWatchPages::Page* SimWatchPages::Find(std::uint64_t base) const
{
    for (const std::unique_ptr<Page>& p : m_pages) {
        if (p->base == base)
            return p.get();
    }
    return nullptr;
}

bool SimWatchPages::Take(std::uint64_t first, std::uint64_t last, bool reads)
{
    for (std::uint64_t base = PageOf(first); base <= last; base += m_pageSize) {
        if (!TakePage(base, reads)) {
            // Taking a range is all or nothing. With 4 KiB pages and a failure at 0x3000, the
            // pages up to 0x2FFF are given back. If the first page fails there is nothing to undo,
            // and for page 0 base - 1 would wrap to the top of the address space.
            if (base > PageOf(first))
                Give(first, base - 1, reads);
            return false;
        }
    }
    return true;
}

void SimWatchPages::Give(std::uint64_t first, std::uint64_t last, bool reads)
{
    for (std::uint64_t base = PageOf(first); base <= last; base += m_pageSize)
        GivePage(base, reads);
}

bool SimWatchPages::TakePage(std::uint64_t base, bool reads)
{
    if (Page* p = Find(base)) {
        // The switch to I/O comes before the counts change, so a refusal leaves them as they were.
        // A page that is already I/O needs no switch for a further user of either kind.
        if (reads && !p->io && !Remap(*p, true))
            return false;
        ++p->users;
        p->readers += reads ? 1 : 0;
        return true;
    }
    // Unicorn is handed pointers to the Page and its bytes, so the Page lives on the heap and
    // stays put when m_pages grows. The contents are copied before the unmap discards them.
    auto page = std::make_unique<Page>(Page{this, base, 1, reads ? 1 : 0, false, std::vector<std::uint8_t>(m_pageSize)});
    if (uc_mem_read(m_uc, base, page->bytes.data(), m_pageSize) != UC_ERR_OK)
        return false;
    if (uc_mem_unmap(m_uc, base, m_pageSize) != UC_ERR_OK)
        return false;
    if (!MapOver(*page, reads)) {
        uc_mem_map(m_uc, base, m_pageSize, UC_PROT_ALL);
        uc_mem_write(m_uc, base, page->bytes.data(), m_pageSize);
        return false;
    }
    m_pages.push_back(std::move(page));
    return true;
}

void SimWatchPages::GivePage(std::uint64_t base, bool reads)
{
    const auto it = std::find_if(m_pages.begin(), m_pages.end(), [base](const std::unique_ptr<Page>& p) { return p->base == base; });
    if (it == m_pages.end())
        return;
    Page& p = **it;
    p.readers -= reads ? 1 : 0;
    // users counts takers of both kinds and readers only those that asked for reads: from 2 users
    // and 1 reader, giving up the reader leaves one write watcher.
    if (--p.users > 0) {
        // Without readers the page's reads need not leave the fast path;
        // should Unicorn refuse, it stays I/O, which sees the writes too.
        if (p.readers == 0 && p.io)
            Remap(p, false);
        return;
    }
    // The page must be unmapped before erase frees the bytes Unicorn is using, and they must be
    // copied back before that too.
    uc_mem_unmap(m_uc, base, m_pageSize);
    uc_mem_map(m_uc, base, m_pageSize, UC_PROT_ALL);
    uc_mem_write(m_uc, base, p.bytes.data(), m_pageSize);
    m_pages.erase(it);
}

bool SimWatchPages::MapOver(Page& page, bool io)
{
    // Both kinds keep the page's contents in page.bytes: as I/O behind the
    // callbacks, as write-protected RAM the CPU reads directly.
    const uc_err err = io
        ? uc_mmio_map(m_uc, page.base, m_pageSize, &SimWatchPages::Read, &page, &SimWatchPages::Write, &page)
        : uc_mem_map_ptr(m_uc, page.base, m_pageSize, UC_PROT_READ | UC_PROT_EXEC, page.bytes.data());
    if (err != UC_ERR_OK)
        return false;
    page.io = io;
    return true;
}

bool SimWatchPages::Remap(Page& page, bool io)
{
    // No contents need copying, as both mappings use page.bytes. If the new kind is refused, the
    // old one is mapped again and the caller gets false.
    if (uc_mem_unmap(m_uc, page.base, m_pageSize) != UC_ERR_OK)
        return false;
    if (MapOver(page, io))
        return true;
    MapOver(page, !io);
    return false;
}

bool SimWatchPages::CatchWrite(std::uint64_t addr, unsigned size, std::uint64_t value)
{
    Page* p = Find(PageOf(addr));
    if (!p || p->io || size == 0 || size > 8)
        return false;
    // Into the page's memory directly: the store reaches the program as
    // any other would. A store across the page's edge passes the rest on.
    const std::uint64_t offset = addr - p->base;
    // With 1 KiB pages, a four-byte store of 0x11223344 at offset 1022 puts 44 33 here and leaves
    // 22 11 for the start of the next page.
    const unsigned here = static_cast<unsigned>(std::min<std::uint64_t>(size, m_pageSize - offset));
    for (unsigned i = 0; i < here; ++i)
        p->bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (here < size) {
        std::uint8_t rest[8];
        for (unsigned i = here; i < size; ++i)
            rest[i - here] = static_cast<std::uint8_t>(value >> (8 * i));
        uc_mem_write(m_uc, addr + here, rest, size - here);
    }
    // The observer gets the full address, size and value, not just the part that fell in this
    // page.
    m_observer(m_context, addr, size, value, true);
    return true;
}

std::uint64_t SimWatchPages::Read(uc_engine*, std::uint64_t offset, unsigned size, void* page)
{
    auto* p = static_cast<Page*>(page);
    const std::uint64_t pageSize = p->bytes.size();
    if (offset >= pageSize)
        return 0;
    // The access is cut to the 8 bytes a value holds and to the page's end, and the observer is
    // told the shortened size.
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>({size, 8u, pageSize - offset}));
    std::uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i)
        value |= std::uint64_t(p->bytes[offset + i]) << (8 * i);
    p->owner->m_observer(p->owner->m_context, p->base + offset, n, value, false);
    return value;
}

void SimWatchPages::Write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* page)
{
    auto* p = static_cast<Page*>(page);
    const std::uint64_t pageSize = p->bytes.size();
    if (offset >= pageSize)
        return;
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>({size, 8u, pageSize - offset}));
    for (unsigned i = 0; i < n; ++i)
        p->bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    // Reported after the bytes are stored, so the page already holds the new value when the
    // observer runs.
    p->owner->m_observer(p->owner->m_context, p->base + offset, n, value, true);
}

} // namespace traxo
