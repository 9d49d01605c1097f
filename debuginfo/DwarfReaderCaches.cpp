#include "debuginfo/DwarfReaderCaches.h"

#include <memory>

namespace {
std::unordered_map<const DwarfContext*, std::unique_ptr<DwarfReaderCaches>>& registry()
{
    static std::unordered_map<const DwarfContext*, std::unique_ptr<DwarfReaderCaches>> caches;
    return caches;
}
} // namespace

DwarfReaderCaches* _dwarf_reader_caches(const DwarfContext* context)
{
    if (!context)
        return nullptr;
    auto& caches = registry()[context];
    if (!caches)
        caches = std::make_unique<DwarfReaderCaches>();
    return caches.get();
}

void _dwarf_reader_caches_release(const DwarfContext* context)
{
    registry().erase(context);
}
