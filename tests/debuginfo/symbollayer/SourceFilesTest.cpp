/*
 * Checks how source paths become file ids and how the files of a program get registered. A path is
 * cleaned and compared without regard to case, its hash becomes the id, and the first cleaned
 * spelling is what the database keeps. The small tests register paths by hand, while the last one
 * opens the firmware and registers the files of its line records and then those of its compile
 * units. All of them work on the shared database behind Db(), so the fixture holds the symbol
 * layer's mutex for the whole test.
 */
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Members are built in order and destroyed in reverse, so the lock is taken before the program
// object exists and is released after it is gone. Swapping the two would leave the program's
// construction and destruction unlocked.
class SourceFilesTest : public ::testing::Test {
protected:
    QMutexLocker<std::recursive_mutex> lock{&SymbolLayerMutex};
    TestProgram program;
};

} // namespace

TEST_F(SourceFilesTest, SpellingsOfOnePathShareOneFileId)
{
    RegisterSourceFile("src/./Main.c");
    const SourceFileId id = FileIdOfPath("src/main.c");
    // "src/./Main.c" is cleaned to "src/Main.c" and lowered to "src/main.c", and the hash of that
    // last form is the id.
    EXPECT_EQ(id, StringHash(QStringLiteral("src/main.c")));
    for (const char* spelling : {"src/./Main.c", "SRC/MAIN.C", "src//main.c", "src\\main.c", "src/x/../main.c"})
        EXPECT_EQ(FileIdOfPath(spelling), id) << spelling;
    EXPECT_EQ(FileIdOfText(QStringLiteral("src/Main.c")), id);
    RegisterSourceFile("src/main.c");
    // The cleaned form of the first registration stays.
    EXPECT_EQ(Db().SourcePaths.value(id), QStringLiteral("src/Main.c"));
    EXPECT_EQ(Db().SourceFileNames.value(id), QStringLiteral("Main.c"));
    EXPECT_TRUE(IsKnownSourceFile(id));
    EXPECT_FALSE(IsKnownSourceFile(FileIdOfPath("src/other.c")));
    // Two registrations under different spellings leave a single entry.
    EXPECT_EQ(Db().SourcePaths.size(), 1);
}

TEST_F(SourceFilesTest, DifferentFilesNeverShareAFileId)
{
    // djb2 collides for these two paths ('a'*33+'_' == 'b'*33+'>').
    ASSERT_EQ(StringHash("src/a_.c"), StringHash("src/b>.c"));
    // The order matters: whichever path is registered first gets the plain hash.
    RegisterSourceFile("src/a_.c");
    RegisterSourceFile("src/b>.c");
    const SourceFileId first = FileIdOfPath("src/a_.c");
    const SourceFileId second = FileIdOfPath("src/b>.c");
    // The first path keeps the plain hash; the second gets another id.
    EXPECT_EQ(first, StringHash("src/a_.c"));
    EXPECT_NE(first, second);
    // Whatever replaces the colliding hash must avoid 0 and the unknown id.
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, UnknownSourceFileId);
    EXPECT_EQ(Db().SourcePaths.value(first), QStringLiteral("src/a_.c"));
    EXPECT_EQ(Db().SourcePaths.value(second), QStringLiteral("src/b>.c"));
    // Answers stay put, whichever spelling asks first.
    EXPECT_EQ(FileIdOfPath("SRC/B>.C"), second);
    EXPECT_EQ(FileIdOfPath("src/./a_.c"), first);
}

TEST_F(SourceFilesTest, EmptyPathHasAFileIdOfItsOwn)
{
    const SourceFileId empty = FileIdOfPath("");
    EXPECT_EQ(FileIdOfPath(nullptr), empty);
    EXPECT_NE(empty, 0u);
    EXPECT_NE(empty, UnknownSourceFileId);
    EXPECT_NE(empty, FileIdOfPath("a.c"));
    RegisterSourceFile(nullptr);
    // value() also returns an empty string for a missing key, so this check is what proves that
    // the empty path was registered.
    EXPECT_TRUE(IsKnownSourceFile(empty));
    EXPECT_EQ(Db().SourcePaths.value(empty), QString());
}

TEST_F(SourceFilesTest, FileNameOfAPath)
{
    // Backslashes count as separators on every platform, because the paths come from the machine
    // that built the program.
    EXPECT_EQ(SourceFileNameOf(QStringLiteral("C:\\Proj\\Src\\Main.c")), QStringLiteral("Main.c"));
    EXPECT_EQ(SourceFileNameOf(QStringLiteral("/a/b/c.h")), QStringLiteral("c.h"));
    EXPECT_EQ(SourceFileNameOf(QStringLiteral("plain.s")), QStringLiteral("plain.s"));
}

TEST_F(SourceFilesTest, RegistersTheFilesOfTheFirmware)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    ASSERT_TRUE(program.Open(elf));

    // A relative name takes the unit's directory; an absolute one does not,
    // nor does a unit without a directory.
    const QString dir = QString::fromLatin1(ELF_GetCompileUnitDir(Db().ProgramFile, 0));
    ASSERT_FALSE(dir.isEmpty());
    QString name = QStringLiteral("x.c");
    // The result tells whether the name was changed. In the refused cases below the name has to
    // come back untouched.
    EXPECT_TRUE(JoinCompileDir(0, name));
    EXPECT_EQ(name, dir + QStringLiteral("/x.c"));
    name = QStringLiteral("/abs/x.c");
    EXPECT_FALSE(JoinCompileDir(0, name));
    EXPECT_EQ(name, QStringLiteral("/abs/x.c"));
    name = QStringLiteral("x.c");
    EXPECT_FALSE(JoinCompileDir(100000, name));
    EXPECT_EQ(name, QStringLiteral("x.c"));

    RegisterLineRecordFiles();
    const qsizetype fromLines = Db().SourcePaths.size();
    EXPECT_GE(fromLines, 5);
    // Looks at records 0, 17, 34 and so on, as a sample of the line table.
    for (U64 n = 0; n < ELF_GetNumSrcLines(); n += 17) {
        ElfSrcLine record;
        ASSERT_EQ(ELF_GetSrcLine(Db().ProgramFile, n, &record), 0);
        EXPECT_TRUE(IsKnownSourceFile(FileIdOfPath(record.fileName))) << record.fileName;
    }
    // Runs after the line records, so both sources add to the same tables and a file named by both
    // must still have one entry.
    RegisterCompileUnitFiles();
    QStringList names = Db().SourceFileNames.values();
    for (const char* expected : {"main.c", "work.c", "io.c", "data.c", "libc_min.c"})
        EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected;
    // Every registered path is stored cleaned, and ids are distinct per path.
    QSet<QString> normal;
    for (auto it = Db().SourcePaths.cbegin(); it != Db().SourcePaths.cend(); ++it) {
        EXPECT_EQ(it.value(), CleanPath(it.value()));
        EXPECT_EQ(FileIdOfText(it.value()), it.key());
        normal.insert(NormalizeSourcePath(it.value()));
    }
    // If two ids stood for one file, their paths would normalize to the same text and the set
    // would be smaller than the map.
    EXPECT_EQ(normal.size(), Db().SourcePaths.size());
}
