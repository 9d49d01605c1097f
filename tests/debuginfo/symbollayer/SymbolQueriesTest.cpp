// Queries about one symbol handle and the program-level queries, on the test
// firmware.
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include "debuginfo/ElfFile.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {


// Returns the first match in list order, or 0 when no symbol has the name. The queries accept
// handle 0 and answer it with empty values, so callers check the result before they use it.
ELF_SYM_HANDLE Named(const SymbolHandleList& list, const QString& name)
{
    for (const ELF_SYM_HANDLE h : list) {
        if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
            return h;
    }
    return 0;
}

// Each test opens a firmware image in its own body, and TearDown closes it again, so nothing
// cached for one program reaches the next test. A lock taken in a test body is released before
// TearDown runs.
class SymbolQueriesTest : public ::testing::Test {
protected:
    void Open(const char* name)
    {
        m_path = qtest_support::firmwarePath(QString::fromLatin1(name));
        if (m_path.isEmpty())
            GTEST_SKIP() << "test firmware " << name << " not built";
        // Thumb: function symbols lose their low bit.
        ASSERT_EQ(OpenProgramSymbols(m_path, ThumbCore), 0);
    }
    void TearDown() override
    {
        CloseProgramSymbols();
    }
    // Takes SymbolLayerMutex itself, although one test calls it while already holding that mutex.
    // The mutex therefore has to let the same thread lock it again.
    SourceFileId FileNamed(const char* name)
    {
        QMutexLocker lock(&SymbolLayerMutex);
        return FindSourceFileByName(QString::fromLatin1(name));
    }
    QString m_path;
};

} // namespace

// First asks each query about handle 0, then looks into the caches. A cache that had stored its
// empty answer would now contain the key 0.
TEST_F(SymbolQueriesTest, HandleZeroAnswersNoneAndCachesNothing)
{
    Open("cm3_O2.elf");
    EXPECT_EQ(GetSymbolTag(0), 0xFFFFu);
    EXPECT_EQ(GetSymbolSize(0), 0u);
    EXPECT_TRUE(GetSymbolDisplayName(0, SYMBOL_NAME_QUALIFIED).isEmpty());
    EXPECT_EQ(GetSymAddrRange(0), CAddrRange{});
    EXPECT_EQ(GetSymbolAccess(0), 0u);
    EXPECT_EQ(GetSymbolDeclLoc(0), CSrcLoc{});
    EXPECT_EQ(GetFunctionSourceLoc(0), CSrcLoc{});
    EXPECT_EQ(GetCallSiteLoc(0), CSrcLoc{});
    EXPECT_EQ(GetSymbolSourceLoc(0), CSrcLoc{});
    EXPECT_FALSE(IsFunctionSym(0) || IsVariableSym(0) || IsLocalSym(0) || IsFunctionPointerSym(0));
    EXPECT_FALSE(Db().SymbolTagCache.contains(0));
    // The three location caches have the same type, so one loop over their addresses covers them.
    for (const auto* cache : {&Db().DeclLocCache, &Db().FunctionLocCache, &Db().CallSiteLocCache})
        EXPECT_FALSE(cache->contains(0));
    EXPECT_FALSE(Db().SymbolSizeCache.contains(0));
    EXPECT_FALSE(Db().SymbolNameCache.contains(0));
    EXPECT_FALSE(Db().SymbolAddrRangeCache.contains(0));
    EXPECT_FALSE(Db().SymbolAccessCache.contains(0));
    EXPECT_EQ(GetEnclosingFunction(0), 0u);
    EXPECT_TRUE(Db().EnclosingFunctionCache.contains(0)) << "the one query that stores 0 under 0";

    // Closing has to drop the entry just stored under 0 as well. Without a program, both address
    // queries answer all ones, because 0 could be a real address. TearDown then closes a second
    // time, so closing must work with nothing open.
    CloseProgramSymbols();
    EXPECT_TRUE(Db().SymbolTagCache.isEmpty() && Db().EnclosingFunctionCache.isEmpty() && Db().DeclLocCache.isEmpty());
    EXPECT_EQ(GetProgramEntryPoint(), U64_ALL_ONES);
    EXPECT_EQ(GetMainFunctionAddr(), U64_ALL_ONES);
}

// The same name can lead to two handles: one from the ELF symbol table and one from the debug
// information. Their tags come from different number spaces, ELF symbol types and DWARF tags, and
// the classification must handle both.
TEST_F(SymbolQueriesTest, ClassificationOfElfAndDebugHandles)
{
    Open("cm3_O2.elf");
    QMutexLocker lock(&SymbolLayerMutex);
    const SymbolHandleList elfMain = FindElfSymbolsByName(QStringLiteral("main"));
    ASSERT_FALSE(elfMain.isEmpty());
    EXPECT_TRUE(IsElfSymHandle(elfMain.first()));
    EXPECT_TRUE(IsFunctionSym(elfMain.first()));
    const U32 elfTag = GetSymbolTag(elfMain.first());
    // 2 is the ELF type of functions (STT_FUNC); 13 is the processor-specific type that Arm uses
    // for Thumb functions. Either one counts as a function.
    EXPECT_TRUE(elfTag == 2 || elfTag == 13) << elfTag;

    const SymbolHandleList elfCounter = FindElfSymbolsByName(QStringLiteral("g_counter"));
    ASSERT_FALSE(elfCounter.isEmpty());
    // 1 is the ELF type of data objects (STT_OBJECT).
    EXPECT_EQ(GetSymbolTag(elfCounter.first()), 1u);
    EXPECT_FALSE(IsFunctionSym(elfCounter.first()));
    EXPECT_FALSE(IsVariableSym(elfCounter.first())) << "an ELF object is not a variable by its tag";

    const ELF_SYM_HANDLE main = Named(Db().FunctionList, QStringLiteral("main"));
    const ELF_SYM_HANDLE counter = Named(Db().GlobalVariableList, QStringLiteral("g_counter"));
    const ELF_SYM_HANDLE op = Named(Db().GlobalVariableList, QStringLiteral("g_op"));
    ASSERT_TRUE(main && counter && op);
    EXPECT_FALSE(IsElfSymHandle(main));
    // 46 is 0x2e, DW_TAG_subprogram.
    EXPECT_EQ(GetSymbolTag(main), 46u);
    EXPECT_TRUE(IsFunctionSym(main));
    EXPECT_TRUE(IsVariableSym(counter));
    EXPECT_FALSE(IsLocalSym(counter));
    EXPECT_EQ(GetSymbolSize(counter), 4u);
    EXPECT_TRUE(IsFunctionPointerSym(op));
    EXPECT_FALSE(IsFunctionPointerSym(counter));
    EXPECT_EQ(GetMainFunctionAddr(), GetSymAddrRange(main).start);
}

TEST_F(SymbolQueriesTest, EntryPointMatchesTheElfHeader)
{
    Open("cm3_O2.elf");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QString header = qtest_support::runTool(QStringLiteral("arm-none-eabi-readelf"), {QStringLiteral("-h"), m_path});
    // The captured text keeps its 0x prefix, which toULongLong accepts in base 16. A header value
    // of 0x101, for example, is compared as 0x100.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Entry point address:\\s+(0x[0-9a-f]+)")).match(header);
    ASSERT_TRUE(m.hasMatch());
    // The entry of a Thumb program is given with its low bit set.
    EXPECT_EQ(GetProgramEntryPoint(), m.captured(1).toULongLong(nullptr, 16) & ~U64(1));
}

TEST_F(SymbolQueriesTest, InlineExpansionPositionsAndEnclosingFunction)
{
    Open("cm3_O2.elf");
    QMutexLocker lock(&SymbolLayerMutex);
    const SourceFileId mainFile = FileNamed("main.c");
    const ELF_SYM_HANDLE main = Named(Db().FunctionList, QStringLiteral("main"));
    ASSERT_NE(main, 0u);
    ASSERT_FALSE(Db().InlineExpansionsByOrigin.isEmpty());
    // Takes whichever origin comes first in the index, so the checks below need mix to be the
    // first inlined function there. The name check fails if another one takes its place.
    const ELF_SYM_HANDLE origin = Db().InlineExpansionsByOrigin.constBegin().key();
    const SymbolHandleList expansions = GetInlineExpansions(origin);
    ASSERT_EQ(expansions.size(), 1);
    const ELF_SYM_HANDLE expansion = expansions.first();
    EXPECT_EQ(GetSymbolDisplayName(expansion, SYMBOL_NAME_PLAIN), "mix");
    // 29 is 0x1d, DW_TAG_inlined_subroutine.
    EXPECT_EQ(GetSymbolTag(expansion), 29u);

    // mix is called from main.c:27, column 22.
    EXPECT_EQ(GetCallSiteLoc(expansion), (CSrcLoc{mainFile, 27, 22, 0}));
    // For an expansion, the function's source location is the place of the call, not the line
    // where mix is defined.
    EXPECT_EQ(GetFunctionSourceLoc(expansion), (CSrcLoc{mainFile, 27, 22, 0}));
    EXPECT_EQ(GetEnclosingFunction(expansion), main);

    // A parameter of the expansion belongs to the subprogram, not to the
    // expansion.
    DebugInfoEntry* child = ELF_FirstChild(ELF_GetDie(expansion));
    ASSERT_NE(child, nullptr);
    // The handle is made from the entry that ELF_FirstChild returned, and that entry is released
    // only after the last query on the handle.
    const ELF_SYM_HANDLE parameter = ELF_MakeDieHandle(Db().ProgramFile, child);
    // 5 is DW_TAG_formal_parameter.
    EXPECT_EQ(GetSymbolTag(parameter), 5u);
    EXPECT_EQ(GetEnclosingFunction(parameter), main);
    EXPECT_TRUE(IsLocalSym(parameter));
    EXPECT_TRUE(IsVariableSym(parameter));
    EXPECT_EQ(GetSymbolSourceLoc(parameter).fileId, mainFile);
    ELF_ReleaseEntryCopy(child);

    const CSrcLoc mainDecl = GetSymbolDeclLoc(main);
    EXPECT_EQ(mainDecl.fileId, mainFile);
    EXPECT_EQ(mainDecl.line, 10u);
    EXPECT_EQ(GetFunctionSourceLoc(main), mainDecl) << "declared in the file of its first line row";
    EXPECT_EQ(GetSymbolSourceLoc(main), mainDecl);
    EXPECT_EQ(GetFunctionSourceFile(main), "main.c");
    EXPECT_TRUE(GetEnclosingScopes(main).size() >= 1);
    // The scopes run from the inside out, so the last one is the compilation unit: 17 is 0x11,
    // DW_TAG_compile_unit.
    EXPECT_EQ(GetSymbolTag(GetEnclosingScopes(main).last()), 17u);
}

TEST_F(SymbolQueriesTest, NamesScopesAndAccess)
{
    Open("cm3_O2.elf");
    const ELF_SYM_HANDLE counter = Named(Db().GlobalVariableList, QStringLiteral("g_counter"));
    ASSERT_NE(counter, 0u);
    // Zero handles in the list are left out of the result and do not give empty names.
    EXPECT_EQ(GetSymbolNameList({0, counter, 0}), QStringList{QStringLiteral("g_counter")});
    // A global has no enclosing function or class here, so its scope is named after its source
    // file.
    EXPECT_EQ(GetSymbolScopeName(counter), "data.c");
    EXPECT_EQ(GetSymbolSourceLoc(counter).fileId, FileNamed("data.c"));
    EXPECT_GT(GetSymbolSourceLoc(counter).line, 0u);

    // Codes 1 to 3 are DWARF's accessibility values. The neighbours 0 and 4 and the negative code
    // check that a value outside this range gives an empty text.
    const struct {
        int code;
        const char* text;
    } access[] = {{0, ""}, {1, "public"}, {2, "protected"}, {3, "private"}, {4, ""}, {-1, ""}};
    for (const auto& a : access)
        EXPECT_EQ(GetAccessText(a.code), QString::fromLatin1(a.text)) << a.code;
}

TEST_F(SymbolQueriesTest, BaseClassesOfADerivedClass)
{
    Open("cm3_cpp.elf");
    QMutexLocker lock(&SymbolLayerMutex);
    const SymbolHandleList rects = FindTypesByName(QStringLiteral("Rect"));
    ELF_SYM_HANDLE rect = 0;
    // Several types can bear the name Rect, so the loop picks one that has a base class. If more
    // than one does, the last wins.
    for (const ELF_SYM_HANDLE h : rects) {
        if (GetBaseClassCount(h) > 0)
            rect = h;
    }
    ASSERT_NE(rect, 0u);
    EXPECT_EQ(GetBaseClassCount(rect), 1);
    // Only the ending is compared, which leaves room for other text in front of the base's name.
    EXPECT_TRUE(GetBaseClassNames(rect).endsWith(QStringLiteral("Shape"))) << GetBaseClassNames(rect).toStdString();
    EXPECT_EQ(GetBaseClassCount(0), 0);
    EXPECT_TRUE(GetBaseClassNames(0).isEmpty());
}
