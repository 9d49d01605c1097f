/*
 * Creates a context's cache set at the first request and hands back the same one until it is
 * released; a request after a release starts again with an empty set.
 */
#include "debuginfo/DwarfReaderCaches.h"

void DwarfReaderCachesDeleter::operator()(DwarfReaderCaches* caches) const
{
    delete caches;
}

DwarfReaderCaches* dwarf::reader_caches(const DwarfContext* context)
{
    if (!context)
        return nullptr;
    // The caches are the reader's memo of the context's read-only sections.
    auto* owner = const_cast<DwarfContext*>(context);
    if (!owner->readerCaches)
        owner->readerCaches.reset(new DwarfReaderCaches);
    return owner->readerCaches.get();
}

void dwarf::reader_caches_release(const DwarfContext* context)
{
    if (context)
        const_cast<DwarfContext*>(context)->readerCaches.reset();
}
