// Type-name normalisation, base type codes, the parse of type texts into
// qualifiers, declarators, names and array dimensions, sizes from the Arm
// core support plug-in, and the cache's life with the loaded program.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "foundation/TextHelpers.h"
#include "symbols/CTypeDesc.h"
#include "target/CoreModule.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {


// Gives the key under which the cache test looks up a type parsed from text: the hash of that
// text, here "long". Descriptors made from a base type code are looked up by the bare code
// instead.
U64 StringHashKey(const char* text)
{
    return StringHash(QString::fromLatin1(text));
}

// Both functions get the raw spelling, so the code lookup has to cope with word orders such as
// "long long unsigned int" without the caller normalising first.
TEST(TypeNames, NormalisationAndBaseTypeCodes)
{
    struct Case {
        const char* text;
        const char* normal;
        // 0 means that the text as a whole is no base type. "const unsigned int *" is still
        // rewritten to "const uint *", but it ends in a declarator and so gets 0.
        U32 code;
    };
    const Case cases[] = {
        {"unsigned long long", "long ulong", 10},
        {"long long unsigned int", "long ulong", 10},
        {"unsigned long long int", "long ulong", 10},
        {"unsigned char", "uchar", 2},
        {"short unsigned int", "ushort", 4},
        {"unsigned int", "uint", 6},
        {"long unsigned int", "ulong", 8},
        {"unsigned long", "ulong", 8},
        {"signed char", "signed char", 1}, // keeps its sign word: plain char may be unsigned
        {"short int", "short", 3},
        {"long int", "long", 7},
        {"long long int", "long long", 9},
        {"signed long long", "long long", 9},
        {"long double", "long double", 12}, // "double" is tested first
        {"unsigned", "unsigned", 0},
        {"signed", "signed", 0},
        {"_Bool", "_Bool", 14},
        {"bool", "bool", 14},
        {"float", "float", 11},
        {"struct point", "struct point", 0}, // a tag is no base type, whatever its ending
        {"point", "point", 0},
        {"struct node", "struct node", 0},
        {"const unsigned int *", "const uint *", 0}, // the ending decides
    };
    for (const Case& c : cases) {
        // The streamed text names the failing row, since one loop covers the whole table.
        EXPECT_EQ(NormalizeBaseTypeName(QLatin1String(c.text)), QLatin1String(c.normal)) << c.text;
        EXPECT_EQ(GetBaseTypeCode(QLatin1String(c.text)), c.code) << c.text;
    }
    EXPECT_EQ(GetBaseTypeCode(QStringLiteral("  unsigned int  ")), 6u) << "trimmed first";
    EXPECT_EQ(GetBaseTypeName(10), QStringLiteral("long ulong"));
    EXPECT_EQ(GetBaseTypeName(14), QStringLiteral("bool"));
    // Codes past 14 have no name. An enum parses to code 16, so its name cannot be had from this
    // function.
    EXPECT_EQ(GetBaseTypeName(16), QString());
    EXPECT_EQ(GetBaseTypeName(15), QString());
}

// Sizes come from the Arm core support plug-in for an ELF class 1 program.
class TypeDescs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The macro supplies the variable elf that the next line uses.
        QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        if (!session->ok())
            GTEST_SKIP() << "core support plug-in for the Cortex-M3 not built";
        // A fresh cache for every test: sizes depend on the plug-in.
        CloseProgramSymbols();
    }
    // Runs even when SetUp skipped the test; resetting a pointer that was never filled does
    // nothing.
    void TearDown() override { session.reset(); }

    std::unique_ptr<core_test::FirmwareSession> session;
};

// Each text is parsed for ELF class 1 and compared field by field. List fields are joined with
// "|", so one string comparison checks entries, count and order, as in "const|volatile".
TEST_F(TypeDescs, ParsedFields)
{
    struct Case {
        const char* text;
        const char* full;
        const char* plain;
        // The base name also drops the struct, union, class or enum keyword that the plain text
        // keeps: "struct node" gives "node".
        const char* base;
        const char* qualifiers;
        const char* storage;
        // An array adds one "[" for each dimension and leaves the bounds to the array info, so
        // "char [2][3]" gives "[|[". "short []" has no bound and adds nothing.
        const char* declarators;
        U32 code;
        // A declarator overrides the tag of the named type: "enum mode" gives 4, but "enum mode *"
        // gives 15, as "char **" does.
        U32 tag;
        // U64_ALL_ONES marks a size that is not compared. The 0 in the enum rows is not used
        // either, as the loop puts the plug-in's enum size in its place.
        U64 size;
    };
    // Array sizes are the element size times the bounds, with a zero bound counted as one: "int
    // [0][5]" takes 4 * 1 * 5 = 20 bytes.
    const Case cases[] = {
        {"const unsigned int *", "const uint *", "uint", "uint", "const", "", "*", 6, 15, 4},
        {"static volatile int", "static volatile int", "int", "int", "volatile", "static", "", 5, 36, 4},
        {"extern long long", "extern long long", "extern long long", "extern long long", "", "extern", "", 9, 36, 8},
        // The parser knows no structure sizes: the elements take the plug-in's
        // void size.
        {"struct node [4][2]", "struct node [4][2]", "struct node", "node", "", "", "[|[", 0, 1, U64_ALL_ONES},
        {"struct node", "struct node", "struct node", "node", "", "", "", 0, 19, 0},
        {"union word", "union word", "union word", "word", "", "", "", 0, 23, 0},
        {"class Shape", "class Shape", "class Shape", "Shape", "", "", "", 0, 2, 0},
        {"enum mode", "enum mode", "enum mode", "mode", "", "", "", 16, 4, 0},
        {"enum mode *", "enum mode *", "enum mode", "mode", "", "", "*", 16, 15, 0},
        // Keywords are whole words: none of these tags names an enum, a
        // qualifier, a storage class or a base type.
        {"struct enumerator", "struct enumerator", "struct enumerator", "enumerator", "", "", "", 0, 19, 0},
        {"struct point", "struct point", "struct point", "point", "", "", "", 0, 19, 0},
        {"union constraint *", "union constraint *", "union constraint", "constraint", "", "", "*", 0, 15, 4},
        {"struct automaton", "struct automaton", "struct automaton", "automaton", "", "", "", 0, 19, 0},
        {"const enum mode", "const enum mode", "enum mode", "mode", "const", "", "", 16, 4, 0},
        {"char **", "char **", "char", "char", "", "", "*|*", 1, 15, 4},
        {"int &", "int &", "int", "int", "", "", "&", 5, 16, 0},
        // An rvalue reference reads as a reference.
        {"int &&", "int &&", "int", "int", "", "", "&", 5, 16, 0},
        {"char [2][3]", "char [2][3]", "char", "char", "", "", "[|[", 1, 1, 6},
        {"int [0][5]", "int [0][5]", "int", "int", "", "", "[|[", 5, 1, 20},
        {"short []", "short []", "short", "short", "", "", "", 3, 36, 2},
        {"double", "double", "double", "double", "", "", "", 12, 36, 8},
        {"_Bool", "_Bool", "_Bool", "_Bool", "", "", "", 14, 36, 1},
        {"void *", "void *", "void", "void", "", "", "*", 0, 15, 4},
        {"const volatile uint8_t", "const volatile uint8_t", "uint8_t", "uint8_t", "const|volatile", "", "", 0, 0, 0},
    };
    // Asked of the plug-in rather than written into the table. It must not be 0, or an enum whose
    // size was never filled in would pass the comparison.
    const U64 enumSize = Core::GetBaseTypeSize(BT_ENUM, 1);
    ASSERT_NE(enumSize, 0u);
    for (const Case& c : cases) {
        const CTypeDesc t = CTypeDesc::CTypeDescFromText(1, QLatin1String(c.text));
        EXPECT_EQ(t.GetFullTypeText(), QLatin1String(c.full)) << c.text;
        EXPECT_EQ(t.GetPlainTypeText(), QLatin1String(c.plain)) << c.text;
        EXPECT_EQ(t.GetBaseName(), QLatin1String(c.base)) << c.text;
        EXPECT_EQ(t.GetQualifiers().join(QLatin1Char('|')), QLatin1String(c.qualifiers)) << c.text;
        EXPECT_EQ(t.GetStorageClass(), QLatin1String(c.storage)) << c.text;
        EXPECT_EQ(t.GetDeclarators().join(QLatin1Char('|')), QLatin1String(c.declarators)) << c.text;
        EXPECT_EQ(t.GetBaseTypeCode(), c.code) << c.text;
        EXPECT_EQ(t.GetTypeTag(), c.tag) << c.text;
        // An enum has the enum size, whatever its declarators.
        const U64 size = t.IsEnum() ? enumSize : c.size;
        if (size != U64_ALL_ONES) {
            EXPECT_EQ(t.GetStoredByteSize(), size) << c.text;
        }
        // This relies on the cache emptied in SetUp: an entry left from a parse for another class
        // would be returned with that class.
        EXPECT_EQ(t.GetElfClass(), 1u) << c.text;
    }
    const CTypeDesc i = CTypeDesc::CTypeDescFromText(1, QStringLiteral("int"));
    EXPECT_TRUE(i.IsSigned());
    EXPECT_EQ(i.GetAttributes(), 4u) << "the plug-in's attribute word (alignment) is kept";
    EXPECT_FALSE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("uint")).IsSigned());
    EXPECT_TRUE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int *")).IsSinglePointer());
    EXPECT_FALSE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int **")).IsSinglePointer());
    // A pointer counts as integral whatever it points to, while an array does not, even when its
    // elements would.
    EXPECT_TRUE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("char *")).IsIntegral());
    EXPECT_FALSE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("float")).IsIntegral());
    EXPECT_FALSE(CTypeDesc::CTypeDescFromText(1, QStringLiteral("char [4]")).IsIntegral());
}

TEST_F(TypeDescs, ArrayDimensionsAndTargetTypes)
{
    const CTypeDesc a = CTypeDesc::CTypeDescFromText(1, QStringLiteral("char [2][3]"));
    const ElfArrayInfo& info = a.GetArrayInfo();
    EXPECT_EQ(info.dimensionCount, 2u);
    EXPECT_EQ(info.dimensions[0], 2u);
    EXPECT_EQ(info.dimensions[1], 3u);
    // 2 * 3 = 6 elements of 1 byte each, hence the total of 6 below.
    EXPECT_EQ(info.elementCount, 6u);
    EXPECT_EQ(info.elementSize, 1u);
    EXPECT_EQ(info.totalSize, 6u);
    const CTypeDesc row = a.GetTargetType();
    EXPECT_EQ(row.GetFullTypeText(), QStringLiteral("char [2]"));
    // One call takes away one dimension, so two calls bring a two-dimensional array down to its
    // element type.
    EXPECT_EQ(row.GetTargetType().GetFullTypeText(), QStringLiteral("char"));
    // The zero bound counts as one here too, 1 * 5 = 5, which agrees with the 20 bytes expected in
    // ParsedFields.
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int [0][5]")).GetArrayInfo().elementCount, 5u);
    const CTypeDesc open = CTypeDesc::CTypeDescFromText(1, QStringLiteral("short []"));
    // Without a bound there is no dimension and the total stays 0, although the stored size of the
    // same text is 2, that of one short.
    EXPECT_EQ(open.GetArrayInfo().dimensionCount, 0u);
    EXPECT_EQ(open.GetArrayInfo().totalSize, 0u);
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int *")).GetTargetType().GetFullTypeText(),
              QStringLiteral("int"));
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int &")).GetTargetType().GetFullTypeText(),
              QStringLiteral("int"));
    // With no declarator to remove, the result is a descriptor with empty text, not the type
    // itself.
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(1, QStringLiteral("int")).GetTargetType().GetFullTypeText(), QString());
    // The elements of an array of pointers are sized by the base type code.
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(1, QStringLiteral("char *[4]")).GetStoredByteSize(), 4u);

    // Ten dimensions are kept; eleven are refused with the warning.
    static QStringList warnings;
    // The list is static because the handler is a plain function pointer, so its lambda can
    // capture nothing. A static outlives the test, so a repeated run in the same process must
    // start by clearing it.
    warnings.clear();
    // The handler is process-wide, and the one it replaces is kept for restoring.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
    // Parsed while warnings are being collected, so the single warning expected below also shows
    // that ten dimensions raise none.
    const CTypeDesc ten = CTypeDesc::CTypeDescFromText(1, QStringLiteral("char [1][1][1][1][1][1][1][1][1][2]"));
    const QString elevenText = QStringLiteral("char [1][1][1][1][1][1][1][1][1][1][2]");
    const CTypeDesc eleven = CTypeDesc::CTypeDescFromText(1, elevenText);
    // Put back before the checks: a failing ASSERT returns from the test at once and would
    // otherwise leave the collecting handler installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(ten.GetArrayInfo().dimensionCount, 10u);
    EXPECT_EQ(ten.GetArrayInfo().totalSize, 2u);
    // A refused text leaves no partial result: count, elements and element size are all 0, not the
    // values of the first ten dimensions.
    EXPECT_EQ(eleven.GetArrayInfo().dimensionCount, 0u);
    EXPECT_EQ(eleven.GetArrayInfo().elementCount, 0u);
    EXPECT_EQ(eleven.GetArrayInfo().elementSize, 0u);
    // An ASSERT, because first() below needs a list that is not empty.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), QStringLiteral("Error parsing array info: ") + elevenText);
}

// Fills the cache by both routes, from text and from a base type code, then closes the program and
// checks that neither entry survives.
TEST_F(TypeDescs, CacheBelongsToTheLoadedProgram)
{
    // The ELF class is not part of the key: the first parse is kept.
    const CTypeDesc first = CTypeDesc::CTypeDescFromText(1, QStringLiteral("long"));
    // Asks for class 2 but gets the descriptor parsed for class 1, since the text alone forms the
    // key.
    const CTypeDesc second = CTypeDesc::CTypeDescFromText(2, QStringLiteral("long"));
    EXPECT_EQ(second.GetElfClass(), 1u);
    EXPECT_EQ(second.GetStoredByteSize(), first.GetStoredByteSize());
    ASSERT_TRUE(FindCachedTypeDesc(StringHashKey("long")).has_value());

    const CTypeDesc base = CTypeDesc::CTypeDescFromBaseType(1, BT_UINT);
    EXPECT_EQ(base.GetFullTypeText(), QStringLiteral("uint"));
    EXPECT_EQ(base.GetPlainTypeText(), QStringLiteral("uint"));
    // A descriptor made from a code has full and plain text but no base name, unlike one parsed
    // from text, where "const unsigned int *" yields "uint".
    EXPECT_EQ(base.GetBaseName(), QString());
    EXPECT_EQ(base.GetStoredByteSize(), 4u);
    ASSERT_TRUE(FindCachedTypeDesc(BT_UINT).has_value());

    // Another program load (or close) empties the cache at the next lookup.
    CloseProgramSymbols();
    // This first lookup after the close is the one that empties the cache; the next shows that
    // entries keyed by code went with it.
    EXPECT_FALSE(FindCachedTypeDesc(StringHashKey("long")).has_value());
    EXPECT_FALSE(FindCachedTypeDesc(BT_UINT).has_value());
    // The same text now takes the class asked for, which proves a new parse rather than the old
    // class 1 entry.
    EXPECT_EQ(CTypeDesc::CTypeDescFromText(2, QStringLiteral("long")).GetElfClass(), 2u);
}

} // namespace
