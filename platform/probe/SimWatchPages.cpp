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

bool SimWatchPages::Take(std::uint64_t first, std::uint64_t last)
{
    for (std::uint64_t base = PageOf(first); base <= last; base += m_pageSize) {
        if (!TakePage(base)) {
            if (base > PageOf(first))
                Give(first, base - 1);
            return false;
        }
    }
    return true;
}

void SimWatchPages::Give(std::uint64_t first, std::uint64_t last)
{
    for (std::uint64_t base = PageOf(first); base <= last; base += m_pageSize)
        GivePage(base);
}

bool SimWatchPages::TakePage(std::uint64_t base)
{
    if (Page* p = Find(base)) {
        ++p->users;
        return true;
    }
    auto page = std::make_unique<Page>(Page{this, base, 1, std::vector<std::uint8_t>(m_pageSize)});
    if (uc_mem_read(m_uc, base, page->bytes.data(), m_pageSize) != UC_ERR_OK)
        return false;
    if (uc_mem_unmap(m_uc, base, m_pageSize) != UC_ERR_OK)
        return false;
    if (uc_mmio_map(m_uc, base, m_pageSize, &SimWatchPages::Read, page.get(), &SimWatchPages::Write, page.get()) != UC_ERR_OK) {
        uc_mem_map(m_uc, base, m_pageSize, UC_PROT_ALL);
        uc_mem_write(m_uc, base, page->bytes.data(), m_pageSize);
        return false;
    }
    m_pages.push_back(std::move(page));
    return true;
}

void SimWatchPages::GivePage(std::uint64_t base)
{
    const auto it = std::find_if(m_pages.begin(), m_pages.end(), [base](const std::unique_ptr<Page>& p) { return p->base == base; });
    if (it == m_pages.end() || --(*it)->users > 0)
        return;
    uc_mem_unmap(m_uc, base, m_pageSize);
    uc_mem_map(m_uc, base, m_pageSize, UC_PROT_ALL);
    uc_mem_write(m_uc, base, (*it)->bytes.data(), m_pageSize);
    m_pages.erase(it);
}

std::uint64_t SimWatchPages::Read(uc_engine*, std::uint64_t offset, unsigned size, void* page)
{
    auto* p = static_cast<Page*>(page);
    const std::uint64_t pageSize = p->bytes.size();
    if (offset >= pageSize)
        return 0;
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
    p->owner->m_observer(p->owner->m_context, p->base + offset, n, value, true);
}

} // namespace traxo
