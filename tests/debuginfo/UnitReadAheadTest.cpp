// The unit walk's read-ahead: every unit the walk takes is handed over whole
// and in order, however many workers read ahead and however far (a window
// smaller than the program's units, so that workers sleep and are woken),
// when the walk skips units, and when it stops early.
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/UnitReadAhead.h"
#include "tests/support/TestSupport.h"

#include <vector>

#include <gtest/gtest.h>

namespace {
struct Opened {
    explicit Opened(const QString& path)
        : file(ELF_Open(path.toUtf8().constData(), true))
    {
    }
    ~Opened() { ELF_Close(file); }
    ElfFile* file;
};

// The entry offsets of each unit's steps as the walk takes them; an empty
// list for a unit the walk skipped (reads itself).
using UnitSteps = std::vector<std::vector<U64>>;

UnitSteps takeUnits(const std::vector<DwarfUnit*>& units, int workers, size_t window, size_t skipEvery,
                    size_t stopAt)
{
    DwarfArena arena;
    UnitSteps taken;
    UnitReadAhead ahead(units, workers, window, &arena);
    for (size_t i = 0; i < units.size() && i < stopAt; ++i) {
        std::vector<U64> offsets;
        if (skipEvery == 0 || i % skipEvery != skipEvery - 1) {
            const UnitReadAheadResult* r = ahead.take(i);
            EXPECT_NE(r, nullptr) << "unit " << i;
            if (r) {
                EXPECT_TRUE(r->complete);
                for (const UnitWalkStep& step : r->steps)
                    offsets.push_back(step.entry ? step.entry->offset : 0);
            }
        }
        taken.push_back(std::move(offsets));
        ahead.done(i);
    }
    return taken;
}
} // namespace

TEST(UnitReadAhead, EveryUnitTakenIsWholeWhateverTheWorkersAndWindow)
{
    QUELT_REQUIRE_FIRMWARE(fw, "cm3_cpp.elf");
    const Opened o(fw);
    ASSERT_NE(o.file, nullptr);
    // Every unit loaded and the abbreviation cache made, as the open does
    // before it reads ahead.
    DwarfContext* ctx = o.file->dwarf;
    ASSERT_EQ(dwarf::info_load(ctx, 1, DW_UNIT_COMPILE), 0);
    ASSERT_TRUE(dwarf::abbrev_cache_ready(ctx));
    std::vector<DwarfUnit*> units;
    for (DwarfUnit* u = ctx->unitList; u; u = u->next) {
        if (u->firstEntryOffset != 0)
            units.push_back(u);
    }
    ASSERT_GE(units.size(), 7u);

    // One worker one unit ahead: the workers never sleep long, nor wake
    // each other.
    const UnitSteps reference = takeUnits(units, 1, 1, 0, units.size());
    ASSERT_EQ(reference.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_FALSE(reference[i].empty()) << "unit " << i;

    const struct {
        int workers;
        size_t window;
        size_t skipEvery; // 0: the walk takes every unit
        size_t stopAt;    // units the walk gets to before it stops
    } cases[] = {
        {1, 2, 0, SIZE_MAX}, {2, 2, 0, SIZE_MAX}, {3, 3, 0, SIZE_MAX}, {3, 4, 0, SIZE_MAX},
        {2, 5, 3, SIZE_MAX}, {3, 4, 2, SIZE_MAX}, {3, 2, 0, 3},        {2, 4, 0, 1},
    };
    for (const auto& c : cases) {
        const UnitSteps taken = takeUnits(units, c.workers, c.window, c.skipEvery, c.stopAt);
        ASSERT_EQ(taken.size(), std::min(c.stopAt, units.size())) << c.workers << " workers, window " << c.window;
        for (size_t i = 0; i < taken.size(); ++i) {
            if (c.skipEvery && i % c.skipEvery == c.skipEvery - 1)
                continue;
            EXPECT_EQ(taken[i], reference[i]) << "unit " << i << ", " << c.workers << " workers, window " << c.window;
        }
    }
}
