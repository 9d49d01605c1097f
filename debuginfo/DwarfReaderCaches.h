#pragma once
// The offset-keyed caches of the DWARF reader: location lists, range lists
// and the macro-set table, one set per context, owned by the context. The
// records they point to live in the context's arena; the caches themselves
// are dropped with dwarf::reader_caches_release (the context's release) or
// with the context.
#include "debuginfo/DwarfContext.h"

#include <unordered_map>
#include <vector>

struct DwarfLocList;
struct DwarfRangeList;
struct DwarfMacroSet;

struct DwarfReaderCaches {
    std::unordered_map<U64, DwarfLocList*> locLists;
    std::unordered_map<U64, DwarfRangeList*> rangeLists;
    std::vector<DwarfMacroSet*> macroSets;
    U64 macroSetCapacity = 0;
};

namespace dwarf {
// The caches of a context, created on first use; null without a context.
DwarfReaderCaches* reader_caches(const DwarfContext* context);
void reader_caches_release(const DwarfContext* context);
} // namespace dwarf
