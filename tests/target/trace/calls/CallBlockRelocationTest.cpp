// The call-block model's function table under a symbol relocation: every
// function starts where the relocation moves it, and addresses are found in
// the moved ranges only.
#include "target/trace/calls/CallBlockModel.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

// Needs an open program and an initialised model. Keys are plain display names, so functions that
// share a name collapse into one entry holding the start of the last one.
QMap<QString, U64> CallRelocationStarts()
{
    QMap<QString, U64> starts;
    for (int f = 0; f < CallFunctionCount(); ++f)
        starts.insert(GetSymbolDisplayName(CallFunctionSymbol(f), SYMBOL_NAME_PLAIN), CallFunctionStart(f));
    return starts;
}

TEST(CallBlockRelocation, FunctionsStartWhereTheRelocationMovesThem)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_profile.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_profile.elf not built (no cross compiler)";
    constexpr U64 kOffset = 0x08000000;
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    InitCallBlockModel(nullptr);
    const QMap<QString, U64> linked = CallRelocationStarts();
    // The map holds copied names and addresses, so it stays usable after the model and symbols are
    // gone.
    FreeCallBlockModel();
    CloseProgramSymbols();
    ASSERT_TRUE(linked.contains(QStringLiteral("main")));

    // Added between the two opens, so the first map keeps the linked addresses to compare against.
    ELF_AddSymbolRelocation("*", I64(kOffset));
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    InitCallBlockModel(nullptr);
    const QMap<QString, U64> moved = CallRelocationStarts();
    // Checked first because value() gives 0 for a missing name, which would look like a wrong
    // address below.
    EXPECT_EQ(moved.keys(), linked.keys());
    for (auto it = linked.begin(); it != linked.end(); ++it)
        EXPECT_EQ(moved.value(it.key()), it.value() + kOffset) << it.key().toStdString();
    const U64 main = linked.value(QStringLiteral("main"));
    // Two bytes past the start tests the range, not just the start: main linked at 0x100 is looked
    // up at 0x08000102.
    const int found = FindFunctionIndex(main + kOffset + 2);
    ASSERT_GE(found, 0);
    EXPECT_EQ(GetSymbolDisplayName(CallFunctionSymbol(found), SYMBOL_NAME_PLAIN), QStringLiteral("main"));
    EXPECT_EQ(FindFunctionIndex(main + 2), CALL_OUTSIDE_FUNCTIONS);
    FreeCallBlockModel();
    CloseProgramSymbols();
    // The relocation was added with no program open, so it is cleared separately to keep it from
    // later tests.
    ELF_ClearSymbolRelocations();
}

} // namespace
