// Type texts, sizes, array descriptions, member offsets and bit-field
// positions, checked against gdb's view of the test firmware, and member
// lookup through base classes and anonymous members.
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/DwarfUnit.h"
#include "tests/debuginfo/TestElfBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {
struct Opened {
    explicit Opened(const QString& path) { file = ELF_Open(path.toUtf8().constData(), true); }
    ~Opened() { ELF_Close(file); }
    ElfFile* file = nullptr;
};

DebugInfoEntry* findGlobal(ElfFile* file, const char* name)
{
    for (U64 i = 0; i < ELF_GetNumGlobals(file); ++i) {
        DebugInfoEntry* e = ELF_GetGlobalDie(file, i);
        const char* n = ELF_GetEntryName(e, 0);
        if (n && std::strcmp(n, name) == 0)
            return e;
    }
    return nullptr;
}

DebugInfoEntry* findFunction(ElfFile* file, const char* name)
{
    for (U64 i = 0; i < ELF_GetNumFuncs(file); ++i) {
        DebugInfoEntry* e = ELF_GetFuncDie(file, i);
        const char* n = ELF_GetEntryName(e, 0);
        if (n && std::strcmp(n, name) == 0)
            return e;
    }
    return nullptr;
}

ELF_SYM_HANDLE handleOf(ElfFile* file, DebugInfoEntry* e)
{
    return ELF_MakeDieHandle(file, e);
}

// gdb writes "int [16]" and "struct state *"; the database "int[16]" and
// "struct state*".
QString gdbForm(QString text)
{
    text.replace(" *", "*").replace(" [", "[").replace(" (", "(");
    return text;
}

// Runs the commands in one gdb session (each start costs about a second).
QString gdb(const QString& gdbPath, const QString& elf, const QStringList& commands)
{
    QStringList args{"-batch"};
    for (const QString& c : commands)
        args << "-ex" << c;
    return qtest_support::runTool(gdbPath, args << elf).trimmed();
}

struct GdbMember {
    QString name;
    U64 bitPosition;
    U64 size;
    U64 bitSize;
};

// The top-level members of "ptype /o struct X" (union members carry no
// offset column).
QList<GdbMember> gdbLayout(const QString& gdbPath, const QString& elf, const QString& type)
{
    static const QRegularExpression row(
        R"(^/\*\s+(?:(\d+)(?::\s*(\d+))?\s+\|)?\s+(\d+) \*/\s+(.*?)(\w+)(\[\d+\])*(?: : (\d+))?;$)");
    static const QRegularExpression opening(R"(^/\*\s+(\d+)\s+\|\s+(\d+) \*/\s+(struct|union) \w+ \{$)");
    static const QRegularExpression closing(R"(\} (\w+)(\[\d+\])*;)");
    QList<GdbMember> members;
    int depth = 0;
    GdbMember pending;
    for (const QString& line : gdb(gdbPath, elf, {"ptype /o " + type}).split('\n')) {
        if (depth == 1) {
            if (auto m = opening.match(line); m.hasMatch()) {
                pending = {QString(), m.captured(1).toULongLong() * 8, m.captured(2).toULongLong(), 0};
                ++depth;
                continue;
            }
            if (auto m = row.match(line); m.hasMatch()) {
                members.append({m.captured(5), m.captured(1).toULongLong() * 8 + m.captured(2).toULongLong(),
                                m.captured(3).toULongLong(), m.captured(7).toULongLong()});
                continue;
            }
        }
        if (line.contains('{'))
            ++depth;
        if (line.contains('}')) {
            --depth;
            if (depth == 1) {
                pending.name = closing.match(line).captured(1);
                members.append(pending);
            }
        }
    }
    return members;
}

// Compiles a small C program for Cortex-M3; empty when there is no compiler.
QString compileFixture(const QTemporaryDir& dir, const char* source, const QStringList& extra)
{
    const QString gcc = qtest_support::toolPath("arm-none-eabi-gcc");
    if (gcc.isEmpty())
        return {};
    const QString src = dir.filePath("fixture.c");
    QFile f(src);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(source);
    f.close();
    const QString out = dir.filePath(extra.isEmpty() ? "fixture.elf" : "fixture_be.elf");
    int code = -1;
    qtest_support::runTool(gcc,
                           QStringList{"-g", "-gdwarf-4", "-O0", "-mthumb", "-mcpu=cortex-m3", "-nostdlib",
                                       "-nostartfiles", "-ffreestanding", "-Wl,-e,main"}
                               + extra + QStringList{src, "-o", out},
                           &code);
    return code == 0 ? out : QString();
}

const char* const FixtureSource = R"(
typedef unsigned int uint_t;
struct outer {
    int first;
    union { int u_i; float u_f; };
    struct { char s_c; short s_s; };
    uint_t last;
};
typedef struct { int px; int py; } point_t;
struct outer g_outer;
point_t g_point;
volatile const int g_vc = 3;
int g_dims[0][4];
const char* g_str;
void* g_vp;
uint_t g_u;
struct bits { unsigned a : 3; unsigned b : 5; int c : 7; } g_bits;
int f(char c, long l) { return c + (int)l; }
int main(void) { return g_outer.first + f(1, 2); }
)";

// The configuration word the file is read with, for one scope.
struct ConfigWord {
    ConfigWord(ElfFile* file, U32 flags) : m_file(file) { ELF_SetConfigWord(file, flags); }
    ~ConfigWord() { ELF_SetConfigWord(m_file, 0); }
    ElfFile* m_file;
};
} // namespace

// Type texts of the firmware's globals: where gdb's form agrees (no typedef
// in the way) the text equals gdb's; typedef names show only for anonymous
// aggregates, so those globals have their resolved texts.
TEST(ElfTypes, GlobalTypeTextsMatchGdb)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    Opened o(path);
    ASSERT_TRUE(o.file);
    const QStringList globals{"g_state", "g_word", "g_mode", "g_flags", "g_array", "g_state_ptr"};
    const QStringList functions{"op_add", "op_mul"};
    QStringList commands;
    for (const QString& name : globals + functions)
        commands << "whatis " + name;
    const QStringList answers = gdb(gdbPath, path, commands).split('\n');
    ASSERT_EQ(answers.size(), commands.size());
    for (int i = 0; i < answers.size(); ++i) {
        const QString name = (globals + functions)[i];
        SCOPED_TRACE(name.toStdString());
        DebugInfoEntry* e = i < globals.size() ? findGlobal(o.file, name.toUtf8().constData())
                                               : findFunction(o.file, name.toUtf8().constData());
        ASSERT_TRUE(e);
        EXPECT_EQ(std::string(ELF_GetTypeName(e)), gdbForm(answers[i].section(" = ", 1)).toStdString());
    }
    const struct {
        const char* name;
        const char* text;
    } resolved[] = {
        {"g_counter", "volatile long unsigned int"},
        {"g_const_table", "const short unsigned int[8]"},
        {"g_op", "int(int, int)*"},
    };
    for (const auto& c : resolved) {
        DebugInfoEntry* e = findGlobal(o.file, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_STREQ(ELF_GetTypeName(e), c.text) << c.name;
    }
    // The text is built once and kept.
    DebugInfoEntry* state = findGlobal(o.file, "g_state");
    EXPECT_EQ(ELF_GetTypeName(state), ELF_GetTypeName(state));
    EXPECT_EQ(ELF_GetTypeName(nullptr), nullptr);
}

// Sizes, member offsets and bit positions of the firmware's aggregates equal
// gdb's "ptype /o" layout, with and without the bit-offset correction.
TEST(ElfTypes, StructLayoutsMatchGdb)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    Opened o(path);
    ASSERT_TRUE(o.file);
    const struct {
        const char* global;
        const char* type;
    } cases[] = {{"g_state", "struct state"}, {"g_flags", "struct flags"}, {"g_word", "union word"}};
    QList<QList<GdbMember>> layouts;
    QStringList sizeCommands;
    for (const auto& c : cases) {
        layouts.append(gdbLayout(gdbPath, path, c.type));
        sizeCommands << QString("print sizeof(") + c.type + ")";
    }
    const QStringList totals = gdb(gdbPath, path, sizeCommands).split('\n');
    ASSERT_EQ(totals.size(), 3);
    for (U32 config : {0u, U32(ELF_BIT_OFFSET_CORRECTION)}) {
        ConfigWord word(o.file, config);
        for (int t = 0; t < 3; ++t) {
            const auto& c = cases[t];
            SCOPED_TRACE(c.type);
            DebugInfoEntry* type = ELF_TypeEntry(findGlobal(o.file, c.global), 0);
            ASSERT_TRUE(type);
            const QList<GdbMember>& layout = layouts[t];
            ASSERT_FALSE(layout.isEmpty());
            EXPECT_EQ(ELF_GetNumChildren(type), U64(layout.size()));
            EXPECT_EQ(ELF_GetEntrySize(type), totals[t].section('=', 1).trimmed().toULongLong());
            int index = 0;
            for (const GdbMember& m : layout) {
                SCOPED_TRACE(m.name.toStdString());
                int pathIndex[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
                const ELF_SYM_HANDLE h =
                    ELF_FindChildByName(handleOf(o.file, type), m.name.toUtf8().constData(), 10, pathIndex);
                ASSERT_NE(h, 0u);
                EXPECT_EQ(pathIndex[0], index++);
                EXPECT_EQ(pathIndex[1], -1);
                DebugInfoEntry* member = ELF_GetDie(h);
                EXPECT_EQ(ELF_GetEntrySize(member), m.size);
                EXPECT_EQ(ELF_GetBitSize(member), m.bitSize);
                U64 position = ELF_GetMemberOffset(member) * 8;
                if (m.bitSize)
                    position += U64(ELF_GetBitOffset(member));
                EXPECT_EQ(position, m.bitPosition);
                EXPECT_EQ(ELF_GetAccessibility(member), 1);
                EXPECT_FALSE(ELF_IsStatic(member));
            }
        }
    }
}

TEST(ElfTypes, ArrayDescriptions)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    Opened o(path);
    ASSERT_TRUE(o.file);
    const struct {
        const char* global;
        U64 total, element, count;
    } cases[] = {{"g_array", 64, 4, 16}, {"g_const_table", 16, 2, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        DebugInfoEntry* global = findGlobal(o.file, c.global);
        DebugInfoEntry* array = ELF_TypeEntry(global, 0);
        ASSERT_TRUE(array);
        const ElfArrayInfo info = ELF_GetArrayInfo(handleOf(o.file, array));
        EXPECT_EQ(info.totalSize, c.total);
        EXPECT_EQ(info.elementSize, c.element);
        EXPECT_EQ(info.elementCount, c.count);
        EXPECT_EQ(info.dimensionCount, 1u);
        EXPECT_EQ(info.dimensions[0], c.count);
        EXPECT_EQ(ELF_GetEntrySize(global), c.total);
    }
    // struct state's member path is an array of four 4-byte points.
    DebugInfoEntry* state = ELF_TypeEntry(findGlobal(o.file, "g_state"), 0);
    const ELF_SYM_HANDLE pathMember = ELF_FindChildByName(handleOf(o.file, state), "path", 0, nullptr);
    const ElfArrayInfo info = ELF_GetArrayInfo(handleOf(o.file, ELF_TypeEntry(ELF_GetDie(pathMember), 0)));
    EXPECT_EQ(info.totalSize, 16u);
    EXPECT_EQ(info.elementSize, 4u);
    EXPECT_EQ(ELF_GetArrayInfo(handleOf(o.file, state)).totalSize, 0u) << "not an array";
}

// C++: members of a base class, accessibility and virtuality.
TEST(ElfTypes, MembersThroughBaseClasses)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_cpp.elf");
    Opened o(elf);
    ASSERT_TRUE(o.file);
    DebugInfoEntry* rect = ELF_TypeEntry(findGlobal(o.file, "g_rect"), 0);
    ASSERT_TRUE(rect);
    EXPECT_EQ(dwarf::die_tag(rect), DW_TAG_class_type);
    // Its namespace belongs to the name, as gdb writes it.
    EXPECT_STREQ(ELF_GetTypeName(findGlobal(o.file, "g_rect")), "class quelt_fw::Rect");
    const ELF_SYM_HANDLE rectHandle = handleOf(o.file, rect);
    const U64 rectMembers = ELF_GetNumMembers(rect);
    ASSERT_GT(rectMembers, 0u);
    ASSERT_EQ(ELF_GetNumBases(rect), 1u);

    int path[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const ELF_SYM_HANDLE side = ELF_FindChildByName(rectHandle, "m_side", 10, path);
    ASSERT_NE(side, 0u);
    EXPECT_EQ(path[0], int(rectMembers)) << "member count + base index";
    DebugInfoEntry* shape = ELF_TypeEntry(ELF_BaseEntry(rect, 0), 1);
    ASSERT_TRUE(shape);
    EXPECT_EQ(ELF_GetDie(ELF_MakeDieHandle(o.file, ELF_MemberEntry(shape, path[1]))), ELF_GetDie(side));
    EXPECT_EQ(ELF_GetAccessibility(ELF_GetDie(side)), 2) << "protected";
    EXPECT_EQ(ELF_GetMemberOffset(ELF_GetDie(side)), 4u) << "behind the virtual table pointer";

    const ELF_SYM_HANDLE height = ELF_FindChildByName(rectHandle, "m_height", 10, path);
    ASSERT_NE(height, 0u);
    EXPECT_EQ(ELF_GetAccessibility(ELF_GetDie(height)), 3);
    EXPECT_EQ(ELF_GetMemberOffset(ELF_GetDie(height)), 8u);
    EXPECT_EQ(ELF_FindChildByName(rectHandle, "no_such", 10, path), 0u);

    const ELF_SYM_HANDLE area = ELF_FindChildByName(handleOf(o.file, shape), "area", 10, path);
    ASSERT_NE(area, 0u);
    EXPECT_EQ(ELF_GetVirtuality(ELF_GetDie(area)), 1);
    EXPECT_TRUE(QString(ELF_GetTypeName(ELF_GetDie(area))).startsWith("virtual ")) << ELF_GetTypeName(ELF_GetDie(area));
}

// A small program with the cases the firmware lacks: anonymous members,
// qualifiers, anonymous typedefs, a zero dimension, and bit-fields in both
// byte orders.
TEST(ElfTypes, FixtureProgram)
{
    QUELT_REQUIRE_TOOL(gcc, "arm-none-eabi-gcc");
    QTemporaryDir dir;
    const QString path = compileFixture(dir, FixtureSource, {});
    ASSERT_FALSE(path.isEmpty());
    Opened o(path);
    ASSERT_TRUE(o.file);

    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"g_point", "point_t"}, // only the typedef names it: no tag {"g_str", "const char*"}, {"g_vp", "void*"},
        {"g_u", "unsigned int"},       {"g_dims", "int[0][4]"},  {"g_outer", "struct outer"},
    };
    for (const auto& c : texts) {
        DebugInfoEntry* e = findGlobal(o.file, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_STREQ(ELF_GetTypeName(e), c.text) << c.name;
    }
    const QString vc = ELF_GetTypeName(findGlobal(o.file, "g_vc"));
    EXPECT_TRUE(vc == "const volatile int" || vc == "volatile const int") << vc.toStdString();
    EXPECT_STREQ(ELF_GetTypeName(findFunction(o.file, "f")), "int(char, long int)");

    const ElfArrayInfo dims = ELF_GetArrayInfo(handleOf(o.file, ELF_TypeEntry(findGlobal(o.file, "g_dims"), 0)));
    EXPECT_EQ(dims.dimensionCount, 2u);
    EXPECT_EQ(dims.dimensions[0], 0u);
    EXPECT_EQ(dims.dimensions[1], 4u);
    EXPECT_EQ(dims.elementCount, 4u);
    EXPECT_EQ(dims.totalSize, 16u);

    // Members of anonymous members: the anonymous member's index first.
    DebugInfoEntry* outer = ELF_TypeEntry(findGlobal(o.file, "g_outer"), 0);
    const struct {
        const char* name;
        int first, second;
        U64 offset;
    } members[] = {{"first", 0, -1, 0}, {"u_f", 1, 1, 0}, {"s_s", 2, 1, 2}, {"last", 3, -1, 12}};
    for (const auto& m : members) {
        int path[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const ELF_SYM_HANDLE h = ELF_FindChildByName(handleOf(o.file, outer), m.name, 10, path);
        ASSERT_NE(h, 0u) << m.name;
        EXPECT_EQ(path[0], m.first) << m.name;
        EXPECT_EQ(path[1], m.second) << m.name;
        EXPECT_EQ(ELF_GetMemberOffset(ELF_GetDie(h)), m.offset) << m.name;
    }
    // A capacity of 1 records only the outer index.
    int shortPath[2] = {-1, -1};
    EXPECT_NE(ELF_FindChildByName(handleOf(o.file, outer), "s_c", 1, shortPath), 0u);
    EXPECT_EQ(shortPath[0], 2);
    EXPECT_EQ(shortPath[1], -1);

    // Little-endian bit-fields: DW_AT_bit_offset 29, 24, 17 of 4-byte units.
    DebugInfoEntry* bits = ELF_TypeEntry(findGlobal(o.file, "g_bits"), 0);
    const ELF_SYM_HANDLE bitsHandle = handleOf(o.file, bits);
    const struct {
        const char* name;
        I64 little, big;
    } fields[] = {{"a", 0, 29}, {"b", 3, 24}, {"c", 8, 17}};
    for (const auto& fld : fields)
        EXPECT_EQ(ELF_GetBitOffset(ELF_GetDie(ELF_FindChildByName(bitsHandle, fld.name, 0, nullptr))), fld.little)
            << fld.name;
    {
        ConfigWord word(o.file, ELF_BIT_OFFSET_CORRECTION);
        for (const auto& fld : fields)
            EXPECT_EQ(ELF_GetBitOffset(ELF_GetDie(ELF_FindChildByName(bitsHandle, fld.name, 0, nullptr))),
                      fld.little)
                << fld.name;
        // The correction reads the first member; one that is no bit-field
        // leaves it without an offset.
        const ELF_SYM_HANDLE first = ELF_FindChildByName(handleOf(o.file, outer), "first", 0, nullptr);
        EXPECT_EQ(ELF_GetBitOffset(ELF_GetDie(first)), 0);
    }

    const QString bePath = compileFixture(dir, FixtureSource, {"-mbig-endian"});
    ASSERT_FALSE(bePath.isEmpty());
    Opened be(bePath);
    ASSERT_TRUE(be.file);
    DebugInfoEntry* beBits = ELF_TypeEntry(findGlobal(be.file, "g_bits"), 0);
    for (U32 config : {0u, U32(ELF_BIT_OFFSET_CORRECTION)}) {
        ConfigWord word(be.file, config);
        for (const auto& fld : fields)
            EXPECT_EQ(ELF_GetBitOffset(ELF_GetDie(ELF_FindChildByName(handleOf(be.file, beBits), fld.name, 0, nullptr))),
                      fld.big)
                << fld.name << " config " << config;
    }
}

TEST(ElfTypes, TypeEntriesKeywordsAndNoneValues)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    Opened o(path);
    ASSERT_TRUE(o.file);
    DebugInfoEntry* ptr = findGlobal(o.file, "g_state_ptr");
    DebugInfoEntry* pointerType = ELF_TypeEntry(ptr, 0);
    ASSERT_TRUE(pointerType);
    EXPECT_STREQ(ELF_GetTypeKeyword(pointerType), "*");
    EXPECT_EQ(ELF_GetTypeByteSize(pointerType), 4u);
    EXPECT_EQ(ELF_TypeEntry(pointerType, 1), pointerType) << "a type stands for itself";
    EXPECT_TRUE(ELF_IsTypeEntry(pointerType));
    EXPECT_FALSE(ELF_IsTypeEntry(ptr));
    EXPECT_EQ(ELF_GetTypeKeyword(ptr), nullptr);
    EXPECT_STREQ(ELF_GetTypeKeyword(ELF_TypeEntry(findGlobal(o.file, "g_mode"), 0)), "enum");

    // The static local of bump_static lives at a fixed address.
    DebugInfoEntry* bump = findFunction(o.file, "bump_static");
    ASSERT_TRUE(bump);
    EXPECT_TRUE(ELF_IsInFunction(bump));
    EXPECT_FALSE(ELF_IsInFunction(ptr));
    DebugInfoEntry* counter = findGlobal(o.file, "s_calls");
    ASSERT_TRUE(counter);
    EXPECT_TRUE(ELF_IsStatic(counter));
    EXPECT_TRUE(QString(ELF_GetTypeName(counter)).startsWith("static ")) << ELF_GetTypeName(counter);

    // A function's size is its return type's when it has one, else the
    // length of its code.
    EXPECT_EQ(ELF_GetEntrySize(findFunction(o.file, "op_add")), 4u);
    int voidFunctions = 0;
    for (U64 i = 0; i < ELF_GetNumFuncs(o.file); ++i) {
        DebugInfoEntry* e = ELF_GetFuncDie(o.file, i);
        ElfAddrRange r;
        if (!e || dwarf::attr_find(e, DW_AT_type) || !ELF_GetLowHighPc(e, 1, &r))
            continue;
        EXPECT_EQ(ELF_GetEntrySize(e), r.end - r.start) << ELF_GetEntryName(e, 0);
        ++voidFunctions;
    }
    EXPECT_GT(voidFunctions, 0);

    EXPECT_EQ(ELF_GetEntrySize(nullptr), 0u);
    EXPECT_EQ(ELF_GetTypeByteSize(nullptr), 0u);
    EXPECT_EQ(ELF_TypeEntry(nullptr, 0), nullptr);
    EXPECT_EQ(ELF_GetArrayInfo(0).totalSize, 0u);
    EXPECT_EQ(ELF_FindChildByName(0, "x", 0, nullptr), 0u);
    EXPECT_EQ(ELF_GetNumChildren(nullptr), 0u);
    const U8* bytes = reinterpret_cast<const U8*>(1);
    EXPECT_EQ(ELF_GetConstValueData(ptr, &bytes), 0u);
    EXPECT_EQ(bytes, nullptr);
}

namespace {
// A program of one hand-made unit: its abbreviations and entries over a
// little code.
QString WriteUnitElf(const QByteArray& abbrev, const QByteArray& info, const QString& name)
{
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x8000, QByteArray(0x100, '\0')});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_info", 1, 0, 0, info});
    return TestElfBuilder::write(b.build(), name);
}

// Base types whose size comes from DW_AT_byte_size, DW_AT_bit_size, both,
// a byte size of a form that gives no number, or their abstract origin.
QString WriteSizedTypesUnit()
{
    const QByteArray abbrev("\x01\x11\x01\x03\x08\x00\x00"
                            "\x02\x24\x00\x03\x08\x0b\x0b\x00\x00"
                            "\x03\x24\x00\x03\x08\x0d\x0b\x00\x00"
                            "\x04\x24\x00\x03\x08\x0b\x0b\x0d\x0b\x00\x00"
                            "\x05\x24\x00\x03\x08\x0b\x0a\x0d\x0b\x00\x00"
                            "\x06\x24\x00\x03\x08\x31\x13\x00\x00"
                            "\x07\x24\x00\x03\x08\x0d\x0b\x31\x13\x00\x00"
                            "\x00",
                            68);
    QByteArray info;
    info.append(QByteArray("\x46\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // header
    info.append(QByteArray("\x01" "cu\0", 4));                                   // <0x0b>
    info.append(QByteArray("\x02" "b4\0" "\x04", 5));                            // <0x0f>
    info.append(QByteArray("\x03" "t12\0" "\x0c", 6));                           // <0x14>
    info.append(QByteArray("\x04" "both\0" "\x02\x18", 8));                      // <0x1a>
    info.append(QByteArray("\x05" "blk\0" "\x01\x07\x10", 8));                   // <0x22>
    info.append(QByteArray("\x03" "o40\0" "\x28", 6));                           // <0x2a>
    info.append(QByteArray("\x06" "inh\0" "\x2a\x00\x00\x00", 9));               // <0x30>
    info.append(QByteArray("\x02" "o3\0" "\x03", 5));                            // <0x39>
    info.append(QByteArray("\x07" "own8\0" "\x08\x39\x00\x00\x00", 11));         // <0x3e>
    info.append('\0');
    return WriteUnitElf(abbrev, info, QStringLiteral("sized_types.elf"));
}
} // namespace

TEST(ElfTypes, ByteSizeBeforeBitSizeAlongTheInheritanceChain)
{
    const Opened o(WriteSizedTypesUnit());
    ASSERT_NE(o.file, nullptr);
    const struct {
        U64 offset;
        const char* name;
        U64 size;
    } cases[] = {
        {0x0f, "b4", 4},   // byte size
        {0x14, "t12", 1},  // bit size only: whole bytes
        {0x1a, "both", 2}, // the byte size wins
        {0x22, "blk", 2},  // a byte size that is no number: the bit size
        {0x30, "inh", 5},  // the origin's bit size
        {0x3e, "own8", 3}, // the origin's byte size beats the entry's own bit size
    };
    for (const auto& c : cases) {
        DebugInfoEntry* e = ELF_FindEntry(o.file, c.offset, 1);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(ELF_GetByteSizeAttr(e), c.size) << c.name;
        EXPECT_EQ(ELF_GetEntrySize(e), c.size) << c.name;
    }
}

namespace {
// Two units. The first has an int and a variable of it. The second has an
// opaque structure (a declaration only, so no size), a variable of it whose
// unit-relative reference equals the int's section offset, and an int and a
// variable of its own.
QString WriteTwoUnitsOfReferencesElf()
{
    const QByteArray abbrev("\x01\x11\x01\x03\x08\x00\x00"  // unit
                            "\x02\x24\x00\x03\x08\x0b\x0b\x00\x00"  // base type
                            "\x03\x34\x00\x03\x08\x49\x13\x00\x00"  // variable
                            "\x04\x13\x00\x03\x08\x3c\x19\x00\x00"  // declared structure
                            "\x00",
                            35);
    QByteArray info;
    info.append(QByteArray("\x19\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // unit at 0
    info.append(QByteArray("\x01" "u1\0", 4));                                   // <0x0b>
    info.append(QByteArray("\x02" "int\0" "\x04", 6));                           // <0x0f>
    info.append(QByteArray("\x03" "a\0" "\x0f\x00\x00\x00", 7));                // <0x15>
    info.append('\0');
    info.append(QByteArray("\x28\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // unit at 0x1d
    info.append(QByteArray("\x01" "u2\0", 4));                                   // <0x28>
    info.append(QByteArray("\x04" "opaque\0", 8));                               // <0x2c>
    info.append(QByteArray("\x03" "v\0" "\x0f\x00\x00\x00", 7));                // <0x34> of 0x2c
    info.append(QByteArray("\x02" "int\0" "\x04", 6));                           // <0x3b>
    info.append(QByteArray("\x03" "w\0" "\x1e\x00\x00\x00", 7));                // <0x41> of 0x3b
    info.append('\0');
    return WriteUnitElf(abbrev, info, QStringLiteral("two_units_of_references.elf"));
}
} // namespace

// The walk indexes an entry under its name only when it has a size: a
// variable of a type without one stays out, however its reference's number
// compares with types sized before it.
TEST(ElfTypes, NameIndexHoldsSizedEntriesOnly)
{
    const Opened o(WriteTwoUnitsOfReferencesElf());
    ASSERT_NE(o.file, nullptr);
    const struct {
        U64 offset;
        const char* name;
        U64 size;
    } cases[] = {{0x15, "a", 4}, {0x34, "v", 0}, {0x41, "w", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugInfoEntry* e = ELF_FindEntry(o.file, c.offset, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(ELF_GetEntrySize(e), c.size);
        DebugInfoEntry* indexed = ELF_FindDefinitionByName(o.file, e);
        EXPECT_EQ(indexed ? indexed->offset : 0, c.size ? c.offset : 0);
    }
}

namespace {
// Variables at the ends of type chains: one that loops, one of typedefs
// exactly as long as a size is looked for along it, one a typedef longer,
// and a pointer behind a typedef.
struct ChainFixture {
    QString path;
    U64 looped = 0, longest = 0, tooLong = 0, pointer = 0;
    QList<U64> entries; // every entry after the unit's, in order
};

ChainFixture WriteTypeChainsElf()
{
    const QByteArray abbrev("\x01\x11\x01\x03\x08\x00\x00"         // unit
                            "\x02\x24\x00\x03\x08\x0b\x0b\x00\x00" // base type, sized
                            "\x03\x16\x00\x03\x08\x49\x13\x00\x00" // typedef
                            "\x04\x34\x00\x03\x08\x49\x13\x00\x00" // variable
                            "\x05\x0f\x00\x49\x13\x00\x00"         // pointer
                            "\x00",
                            42);
    ChainFixture f;
    QByteArray body; // from offset 0x0b
    const auto at = [&] { return U64(0x0b + body.size()); };
    const auto ref = [](U64 to) {
        QByteArray r(4, '\0');
        for (int i = 0; i < 4; ++i)
            r[i] = char((to >> (8 * i)) & 0xff);
        return r;
    };
    const auto add = [&](char code, const QByteArray& name, const QByteArray& rest) {
        const U64 offset = at();
        f.entries.append(offset);
        body.append(code);
        if (!name.isEmpty())
            body.append(name).append('\0');
        body.append(rest);
        return offset;
    };
    body.append(QByteArray("\x01" "cu\0", 4));
    const U64 intAt = add('\x02', "int", QByteArray("\x04", 1));
    // A typedef chain of n entries ending in int: each names the next one,
    // whose offset follows from the typedefs' fixed length (1 + 4 + 4).
    const auto chain = [&](int n) {
        const U64 first = at();
        for (int i = 0; i < n; ++i) {
            const U64 next = i + 1 < n ? at() + 9 : intAt;
            add('\x03', QByteArray("t") + char('A' + i / 26) + char('a' + i % 26), ref(next));
        }
        return first;
    };
    // ELF_GetEntrySize reads at most 64 entries of the chain, int the last.
    const U64 longChain = chain(63);
    f.longest = add('\x04', "fits", ref(longChain));
    const U64 tooLongChain = chain(64);
    f.tooLong = add('\x04', "over", ref(tooLongChain));
    const U64 a = at();
    add('\x03', "la", ref(a + 8));
    add('\x03', "lb", ref(a));
    f.looped = add('\x04', "loop", ref(a));
    const U64 p = add('\x05', QByteArray(), ref(intAt));
    const U64 pt = add('\x03', "pt", ref(p));
    f.pointer = add('\x04', "ptr", ref(pt));
    body.append('\0');
    const U32 length = U32(7 + body.size());
    QByteArray info = ref(length);
    info.append(QByteArray("\x04\x00\x00\x00\x00\x00\x04", 7));
    info.append(body);
    f.path = WriteUnitElf(abbrev, info, QStringLiteral("type_chains.elf"));
    return f;
}
} // namespace

// What the read-ahead tells of sizes from a unit's own entries is what
// ELF_GetEntrySize finds: a looping chain and one longer than it reads have
// none, the chain as long as it reads has one.
TEST(ElfTypes, SureSizesAlongTypeChainsAreTheEntrySizes)
{
    const ChainFixture f = WriteTypeChainsElf();
    const Opened o(f.path);
    ASSERT_NE(o.file, nullptr);
    std::vector<DebugInfoEntry*> entries;
    for (U64 offset : f.entries) {
        entries.push_back(ELF_FindEntry(o.file, offset, 1));
        ASSERT_NE(entries.back(), nullptr) << offset;
    }
    const struct {
        U64 offset;
        U64 size;
    } cases[] = {{f.looped, 0}, {f.longest, 4}, {f.tooLong, 0}, {f.pointer, 4}};
    // Asked in both orders: what one answer keeps must not sway another.
    for (bool reversed : {false, true}) {
        SureEntrySizes sizes(entries);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[reversed ? std::size(cases) - 1 - i : i];
            DebugInfoEntry* e = ELF_FindEntry(o.file, c.offset, 1);
            ASSERT_NE(e, nullptr);
            SCOPED_TRACE(e->name);
            EXPECT_EQ(ELF_GetEntrySize(e), c.size);
            EXPECT_EQ(sizes.sure(e), c.size != 0);
            DebugInfoEntry* indexed = ELF_FindDefinitionByName(o.file, e);
            EXPECT_EQ(indexed ? indexed->offset : 0, c.size ? c.offset : 0);
        }
    }
}

namespace {
// Entries whose DW_AT_decl_line lies on themselves, on a namespace's
// extension, or on their abstract origin.
QString WriteInheritedAttributesUnit()
{
    const QByteArray abbrev("\x01\x11\x01\x03\x08\x00\x00"                 // unit
                            "\x02\x39\x00\x03\x08\x00\x00"                 // namespace
                            "\x03\x39\x00\x54\x13\x3b\x0b\x00\x00"         // its extension
                            "\x04\x24\x00\x03\x08\x3b\x0b\x00\x00"         // line of its own
                            "\x05\x24\x00\x03\x08\x31\x13\x00\x00"         // origin only
                            "\x06\x24\x00\x03\x08\x3b\x0b\x31\x13\x00\x00" // both
                            "\x00",
                            53);
    QByteArray info;
    info.append(QByteArray("\x40\x00\x00\x00\x04\x00\x00\x00\x00\x00\x04", 11)); // header
    info.append(QByteArray("\x01" "cu\0", 4));                                   // <0x0b>
    info.append(QByteArray("\x02" "n1\0", 4));                                   // <0x0f>
    info.append(QByteArray("\x03" "\x0f\x00\x00\x00" "\x07", 6));               // <0x13> extends n1
    info.append(QByteArray("\x02" "n2\0", 4));                                   // <0x19>
    info.append(QByteArray("\x04" "o9\0" "\x09", 5));                            // <0x1d>
    info.append(QByteArray("\x05" "inh\0" "\x1d\x00\x00\x00", 9));              // <0x22>
    info.append(QByteArray("\x06" "own\0" "\x03" "\x1d\x00\x00\x00", 10));      // <0x2b>
    info.append(QByteArray("\x04" "o5\0" "\x05", 5));                            // <0x35>
    info.append(QByteArray("\x05" "via\0" "\x35\x00\x00\x00", 9));              // <0x3a>
    info.append('\0');
    return WriteUnitElf(abbrev, info, QStringLiteral("inherited_attributes.elf"));
}

struct Inherited {
    I64 line; // -1: no value
    bool found;
    bool operator==(const Inherited&) const = default;
};

void PrintTo(const Inherited& i, std::ostream* os)
{
    *os << "line " << i.line << (i.found ? ", found" : ", not found");
}

Inherited declLineOf(ElfFile* file, U64 offset)
{
    bool found = false;
    const dwarf::AttrValuePtr v(ELF_GetAttr(ELF_FindEntry(file, offset, 1), DW_AT_decl_line, &found));
    return {v ? static_cast<I64>(v->value) : -1, found};
}

// The entry's value of the attribute now lies behind its unit: present, but
// it cannot be read.
void makeUnreadable(ElfFile* file, U64 offset, U32 attribute)
{
    DebugInfoEntry* e = ELF_FindEntry(file, offset, 1);
    ASSERT_NE(e, nullptr);
    auto* slot = const_cast<DwarfAttrSlot*>(dwarf::attr_find(e, attribute));
    ASSERT_NE(slot, nullptr);
    slot->valueOffset = e->unit->endOffset;
}
} // namespace

TEST(EntryAttributes, InheritedAlongTheChainFoundWhereTheSearchStops)
{
    const Opened o(WriteInheritedAttributesUnit());
    ASSERT_NE(o.file, nullptr);
    ASSERT_EQ(ELF_GetNumNamespaceExtensions(o.file), 1u);
    const struct {
        U64 offset;
        const char* name;
        Inherited expected;
    } readable[] = {
        {0x13, "extension", {7, true}}, // its own
        {0x0f, "n1", {7, true}},        // a namespace's from its extension
        {0x19, "n2", {-1, false}},      // a namespace without extension
        {0x22, "inh", {9, true}},       // the origin's
        {0x2b, "own", {3, true}},       // its own before its origin's
        {0x3a, "via", {5, true}},
    };
    for (const auto& c : readable)
        EXPECT_EQ(declLineOf(o.file, c.offset), c.expected) << c.name;

    // Unreadable where the search stops on it (the entry itself, a
    // namespace's extension), the attribute is still found; further along
    // the chain the search goes on and finds nothing.
    makeUnreadable(o.file, 0x13, DW_AT_decl_line);
    makeUnreadable(o.file, 0x2b, DW_AT_decl_line);
    makeUnreadable(o.file, 0x35, DW_AT_decl_line);
    const struct {
        U64 offset;
        const char* name;
        Inherited expected;
    } unreadable[] = {
        {0x0f, "n1", {-1, true}},
        {0x2b, "own", {-1, true}}, // its origin is not asked
        {0x3a, "via", {-1, false}},
        {0x22, "inh", {9, true}},
    };
    for (const auto& c : unreadable)
        EXPECT_EQ(declLineOf(o.file, c.offset), c.expected) << c.name;
}
