// The open program as one object: what it holds while open, that closing
// drops all of it (the reader's file, the core module's part, the tables),
// and that a second program starts from nothing of the first.
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CoreModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class ProgramDatabaseTest : public ::testing::Test {
protected:
    void TearDown() override { CloseProgramSymbols(); }
};

} // namespace

TEST_F(ProgramDatabaseTest, OneObjectHoldsTheOpenProgramAndClosingDropsAllOfIt)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    const U64 closedIdentity = ProgramFileIdentity();
    ASSERT_EQ(OpenProgramSymbols(path), 0);
    ElfFile* file = nullptr;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        file = Db().ProgramFile;
        ASSERT_NE(file, nullptr);
        ASSERT_NE(Db().CoreItems, nullptr);
        EXPECT_EQ(Db().CoreItems->File(), file);
    }
    // The reader's program, the core module's program and the database's
    // are the same file.
    EXPECT_EQ(ELF_GetDebugProgramFile(), file);
    EXPECT_EQ(Core::GetProgramFile(), file);
    EXPECT_GT(Core::GetProgramSectionCount(), 0u);
    EXPECT_FALSE(ELF_GetSegmentTable().empty());
    EXPECT_FALSE(GetFunctionList().isEmpty());
    const U64 openIdentity = ProgramFileIdentity();
    EXPECT_NE(openIdentity, closedIdentity);

    CloseProgramSymbols();
    EXPECT_LT(ELF_FindSlot(file), 0);
    EXPECT_EQ(ELF_GetDebugProgramFile(), nullptr);
    EXPECT_TRUE(ELF_GetSegmentTable().empty());
    EXPECT_EQ(Core::GetProgramFile(), nullptr);
    EXPECT_EQ(Core::GetProgramSectionCount(), 0u);
    EXPECT_EQ(Core::GetDataItemCount(), 0u);
    EXPECT_TRUE(GetFunctionList().isEmpty());
    EXPECT_TRUE(GetGlobalVariableList().isEmpty());
    EXPECT_NE(ProgramFileIdentity(), openIdentity);
    QMutexLocker lock(&SymbolLayerMutex);
    EXPECT_EQ(Db().ProgramFile, nullptr);
    EXPECT_EQ(Db().CoreItems, nullptr);
}

TEST_F(ProgramDatabaseTest, ASecondProgramKeepsNothingOfTheFirst)
{
    QUELT_REQUIRE_FIRMWARE(first, "cm3_hash.elf");
    QUELT_REQUIRE_FIRMWARE(second, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(first), 0);
    QMutexLocker lock(&SymbolLayerMutex);
    // Fill the first program's lazy name indexes and caches.
    ASSERT_EQ(FindGlobalSymbolsByName(QStringLiteral("xA")).size(), 1);
    ASSERT_EQ(FindElfSymbolsByName(QStringLiteral("xA")).size(), 1);
    const U64 xA = GetAddrOfExpression(QStringLiteral("xA"));
    EXPECT_EQ(xA, 0x20000000u);

    ASSERT_EQ(OpenProgramSymbols(second), 0);
    EXPECT_TRUE(FindGlobalSymbolsByName(QStringLiteral("xA")).isEmpty());
    EXPECT_TRUE(FindElfSymbolsByName(QStringLiteral("xA")).isEmpty());
    EXPECT_EQ(GetAddrOfExpression(QStringLiteral("xA")), ~U64(0));
    EXPECT_FALSE(FindSymbolsByName(QStringLiteral("g_counter"), true, false, false, false, false).isEmpty());
    EXPECT_EQ(Db().ProgramFilePath, second);
    EXPECT_EQ(Core::GetProgramFile(), Db().ProgramFile);
}
