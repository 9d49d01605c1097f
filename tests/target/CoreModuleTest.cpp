/*
 * Checks the core module in two ways: against what nm, readelf and objdump report for real
 * firmware images, and against small hand-made inputs with known answers. The firmware tests parse
 * a tool's text into rows, open the same image in a FirmwareSession and compare address by
 * address. The CoreModuleTest fixture instead attaches a program without a file, and some of its
 * tests load a TestPlugin with fixed answers. Core is reached through static calls and so keeps
 * state between them, which is why sessions, plug-ins and the display anchor have to be set up
 * before the calls that depend on them and undone afterwards.
 */
#include "tests/target/CoreModuleTestSupport.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <atomic>
#include <thread>

using namespace core_test;

namespace {

// Half-open: start belongs to the range and end does not, so neighbouring ranges can touch without
// sharing an address.
struct Range {
    U64 start;
    U64 end;
};

// The executable sections as readelf -S lists them: name, address, size.
struct SectionRow {
    QString name;
    U64 address;
    U64 size;
    // Flag letters as one string, such as "AX"; empty for a section that has none.
    QString flags;
};

QList<SectionRow> ReadelfSections(const QString& readelf, const QString& elf)
{
    QList<SectionRow> rows;
    // The W option keeps a section on one line, which the expression below relies on.
    const QString out = qtest_support::runTool(readelf, {QStringLiteral("-SW"), elf});
    static const QRegularExpression row(
        QStringLiteral(R"(^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+([A-Z]*))"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (m.hasMatch())
            rows.append({m.captured(1), m.captured(2).toULongLong(nullptr, 16), m.captured(3).toULongLong(nullptr, 16),
                         m.captured(4)});
    }
    return rows;
}

// The "$d" ranges inside executable sections, from the mapping symbols that
// nm lists: each runs to the next mapping symbol or the end of its section.
QList<Range> DataRanges(const QString& nm, const QString& elf, const QList<SectionRow>& sections)
{
    // The -n option sorts by address, so the next mark in the list is also the next one in memory.
    // Without --special-syms nm leaves the mapping symbols out.
    const QString out = qtest_support::runTool(nm, {QStringLiteral("-n"), QStringLiteral("--special-syms"), elf});
    static const QRegularExpression row(QStringLiteral(R"(^([0-9a-f]+) [tT] (\$[atd])(\..*)?$)"));
    struct Mark {
        U64 address;
        bool data;
    };
    QList<Mark> marks;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (m.hasMatch())
            marks.append({m.captured(1).toULongLong(nullptr, 16), m.captured(2) == QLatin1String("$d")});
    }
    QList<Range> ranges;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        if (!marks[i].data)
            continue;
        // Stays 0 for a mark outside the given sections. Its range then ends before it starts and
        // contains no address.
        U64 end = 0;
        for (const SectionRow& s : sections) {
            if (marks[i].address >= s.address && marks[i].address < s.address + s.size)
                end = s.address + s.size;
        }
        // The nearer of the two ends wins. A "$d" at 0x100 in a section ending at 0x200 gives
        // 0x100 to 0x108 when the next mark is at 0x108, but stops at 0x200 when that mark is at
        // 0x300 in another section.
        if (i + 1 < marks.size() && marks[i + 1].address < end)
            end = marks[i + 1].address;
        ranges.append({marks[i].address, end});
    }
    return ranges;
}

bool InRanges(const QList<Range>& ranges, U64 a)
{
    for (const Range& r : ranges) {
        if (a >= r.start && a < r.end)
            return true;
    }
    return false;
}

struct FirmwareCase {
    const char* elf;
    U32 coreId;
    const char* nm;
    const char* readelf;
    const char* objdump;
    const char* handler; // a function of the start-up code
};

// googletest finds this by argument-dependent lookup and prints the image name in place of the raw
// bytes of the struct.
void PrintTo(const FirmwareCase& c, std::ostream* os)
{
    *os << c.elf;
}

class CoreModuleFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {};

// Walks the executable sections byte by byte, odd addresses included, so a data range that starts
// or ends one byte off is noticed.
TEST_P(CoreModuleFirmwareTest, DataAddressesAreExactlyTheMappingSymbolDataRanges)
{
    const FirmwareCase& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, c.elf);
    QUELT_REQUIRE_TOOL(nm, c.nm);
    QUELT_REQUIRE_TOOL(readelf, c.readelf);
    FirmwareSession session(elf, c.coreId);
    ASSERT_TRUE(session.ok());

    QList<SectionRow> code;
    for (const SectionRow& s : ReadelfSections(readelf, elf)) {
        if (s.flags.contains(QLatin1Char('X')))
            code.append(s);
    }
    ASSERT_FALSE(code.isEmpty());
    const QList<Range> data = DataRanges(nm, elf, code);
    int dataBytes = 0;
    for (const SectionRow& s : code) {
        for (U64 a = s.address; a < s.address + s.size; ++a) {
            const bool expected = InRanges(data, a);
            dataBytes += expected;
            // An assertion, because one wrong boundary would otherwise report a failure for a long
            // run of addresses.
            ASSERT_EQ(Core::IsDataAddr(a), expected) << c.elf << " at 0x" << std::hex << a;
            if (expected) {
                EXPECT_FALSE(Core::IsInstructionAt(a)) << std::hex << a;
            }
        }
    }
    // The Arm images keep literal pools in their code; RISC-V ones do not.
    if (QByteArray(c.elf).startsWith("cm")) {
        EXPECT_GT(dataBytes, 0);
    }
}

TEST_P(CoreModuleFirmwareTest, VectorTableIsTheSectionReadelfShows)
{
    const FirmwareCase& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, c.elf);
    QUELT_REQUIRE_TOOL(readelf, c.readelf);
    FirmwareSession session(elf, c.coreId);
    ASSERT_TRUE(session.ok());
    const QList<SectionRow> sections = ReadelfSections(readelf, elf);
    U64 expected = ~U64(0);
    for (const SectionRow& s : sections) {
        if (s.name.contains(QLatin1String("vector"), Qt::CaseInsensitive))
            expected = s.address;
    }
    if (expected == ~U64(0))
        GTEST_SKIP() << "no vector table section in " << c.elf;
    // Starts as 1, an address no table here has, so a call that reports success without writing a
    // result fails the comparison.
    U64 detected = 1;
    ASSERT_EQ(Core::DetectVectorTable(&detected), 0);
    EXPECT_EQ(detected, expected);
}

// The table is where the symbol table puts it (nm): in a section named
// for it, in the code section, and in a data section named .vec, whose
// name does not tell, where the core reads it at reset; also beside a
// copy in initialised RAM whose section is named for it.
TEST(CoreModuleVectorTable, IsWhereTheSymbolTableHasIt)
{
    const struct {
        const char* elf;
        U32 core;
        const char* nm;
        const char* table;
    } cases[] = {
        {"cm3_ticks.elf", kCortexM3, "arm-none-eabi-nm", "g_vector_table"},
        {"cm3_ticks_vec.elf", kCortexM3, "arm-none-eabi-nm", "g_vector_table"},
        {"cm3_ticks_ramvec.elf", kCortexM3, "arm-none-eabi-nm", "g_vector_table"},
        {"cm3_edges_gc.elf", kCortexM3, "arm-none-eabi-nm", "g_vector_table"},
        {"rv32_O0.elf", kRv32, "riscv64-unknown-elf-nm", "vector_table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elf);
        QUELT_REQUIRE_FIRMWARE(elf, c.elf);
        QUELT_REQUIRE_TOOL(nm, c.nm);
        // The symbol type letter is left open, since the table sits in code in one image and in
        // data in another. The anchors at both ends keep longer names that contain the table's
        // name from matching.
        const QRegularExpression row(QStringLiteral(R"(^([0-9a-f]+) [A-Za-z] %1$)").arg(QLatin1String(c.table)));
        U64 expected = ~U64(0);
        for (const QString& line : qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'))) {
            if (const auto m = row.match(line); m.hasMatch())
                expected = m.captured(1).toULongLong(nullptr, 16);
        }
        ASSERT_NE(expected, ~U64(0));
        FirmwareSession session(elf, c.core);
        ASSERT_TRUE(session.ok());
        U64 detected = 1;
        ASSERT_EQ(Core::DetectVectorTable(&detected), 0);
        EXPECT_EQ(detected, expected);
    }
}

// Mnemonics as both sides spell them: lower case, without the width
// qualifiers objdump adds to branches.
QString NormalMnemonic(QString m)
{
    // For example "BEQ.N" and "beq" both become "beq", while ".word" stays as it is.
    m = m.toLower();
    if (m.endsWith(QLatin1String(".n")) || m.endsWith(QLatin1String(".w")))
        m.chop(2);
    return m;
}

struct ObjdumpRow {
    int length;
    QString mnemonic;
    QString encoding;
};

// Maps the address of each disassembled line to its length, mnemonic and encoding. Label and
// heading lines do not match the expression and are skipped.
QMap<U64, ObjdumpRow> CoreModuleObjdump(const QString& objdump, const QString& elf)
{
    QMap<U64, ObjdumpRow> rows;
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    static const QRegularExpression row(QStringLiteral(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+))"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        // The spaces go only for counting: "f000 f801" leaves eight hex digits, which makes 4
        // bytes. The row keeps the spaced form, since the encoding text is compared with its
        // grouping.
        QString hex = m.captured(2);
        const QString encoding = hex;
        hex.remove(QLatin1Char(' '));
        rows.insert(m.captured(1).toULongLong(nullptr, 16), {int(hex.size() / 2), m.captured(3), encoding});
    }
    return rows;
}

// Walks four functions by the sizes the core module returns and looks up each address in objdump's
// rows. Literal pools within a function's size are compared too, as data directives. Operands are
// not compared, only size, mnemonic and encoding.
TEST_P(CoreModuleFirmwareTest, InstructionTextsAndEncodingsMatchObjdump)
{
    const FirmwareCase& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elf, c.elf);
    QUELT_REQUIRE_TOOL(objdump, c.objdump);
    FirmwareSession session(elf, c.coreId);
    ASSERT_TRUE(session.ok());
    const QMap<U64, ObjdumpRow> reference = CoreModuleObjdump(objdump, elf);
    ASSERT_FALSE(reference.isEmpty());

    for (const char* function : {"main", "dispatch", "count_nonzero", c.handler}) {
        const I64 index = session.SymbolIndex(QLatin1String(function));
        ASSERT_GE(index, 0) << function;
        const U64 start = ELF_GetSymAddrByIndex(session.file, U32(index));
        // The symbol's size sets the end, so a function whose symbol had size 0 would be caught by
        // the count after the loop.
        const U64 end = start + ELF_GetSymRecord(session.file, U32(index))->size;
        int compared = 0;
        for (U64 a = start; a < end;) {
            char text[256];
            char encoding[512];
            const int size = Core::GetItemAsmText(a, text, sizeof text);
            ASSERT_GT(size, 0) << function << " at 0x" << std::hex << a;
            ASSERT_GE(Core::GetItemEncodingText(a, encoding, sizeof encoding), 0) << std::hex << a;
            // A wrong size for one item usually shows here, as the next step then lands between
            // two of objdump's rows. It also has to come before the lookup below, which expects
            // the row to exist.
            ASSERT_TRUE(reference.contains(a)) << function << " at 0x" << std::hex << a << ": " << text;
            const ObjdumpRow& expected = reference[a];
            const QString ours = QString::fromLatin1(text);
            EXPECT_EQ(size, expected.length) << function << " at 0x" << std::hex << a << ": " << text;
            // The text has a tab between mnemonic and operands, so the first section is the
            // mnemonic alone.
            EXPECT_EQ(NormalMnemonic(ours.section(QLatin1Char('\t'), 0, 0)).toStdString(),
                      NormalMnemonic(expected.mnemonic).toStdString())
                << function << " at 0x" << std::hex << a << ": " << text;
            EXPECT_EQ(QString::fromLatin1(encoding).toLower().toStdString(), expected.encoding.toStdString())
                << function << " at 0x" << std::hex << a;
            // The size was asserted to be above zero, so the walk moves forward on each round.
            a += U64(size);
            ++compared;
        }
        EXPECT_GT(compared, 1) << function;
    }
}

const FirmwareCase kFirmware[] = {
    {"cm3_O2.elf", kCortexM3, "arm-none-eabi-nm", "arm-none-eabi-readelf", "arm-none-eabi-objdump", "Reset_Handler"},
    {"cm3_O0.elf", kCortexM3, "arm-none-eabi-nm", "arm-none-eabi-readelf", "arm-none-eabi-objdump", "Reset_Handler"},
    {"cm4_O2.elf", kCortexM4, "arm-none-eabi-nm", "arm-none-eabi-readelf", "arm-none-eabi-objdump", "Reset_Handler"},
    {"rv32_O2.elf", kRv32, "riscv64-unknown-elf-nm", "riscv64-unknown-elf-readelf", "riscv64-unknown-elf-objdump",
     "trap_handler"},
};
INSTANTIATE_TEST_SUITE_P(Firmware, CoreModuleFirmwareTest, ::testing::ValuesIn(kFirmware),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.elf).section(QLatin1Char('.'), 0, 0).toStdString();
                         });

// An open program without a file: the image the tests set goes to it.
class CoreModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHost();
        Core::AttachProgram(&program);
    }
    // Runs after a failed assertion as well. The program is a member of the fixture, so it has to
    // be detached here, before the fixture is destroyed.
    void TearDown() override
    {
        ResetHost();
        Core::DetachProgram(&program);
    }
    Core::ProgramItems program{nullptr};
    MessageCapture messages;
};

TEST_F(CoreModuleTest, ProgramImageLookupsHonourSectionBounds)
{
    const U8 flash[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const U8 ram[4] = {9, 10, 11, 12};
    // Lookups go by the second number of a row: the row that begins with 0x2000 is found at
    // 0x1008. The first two rows touch at that address on purpose, and the last one is empty.
    const ProgramSection sections[] = {
        {0x1000, 0x1000, 8, 40, 1, flash},
        {0x2000, 0x1008, 4, 243, 2, ram},
        {0x3000, 0x3000, 0, 40, 1, nullptr},
    };
    EXPECT_EQ(Core::SetProgramImage(0, sections), -1);
    EXPECT_EQ(Core::SetProgramImage(3, nullptr), -1);
    ASSERT_EQ(Core::SetProgramImage(3, sections), 0);
    // The empty third row is accepted but not counted.
    EXPECT_EQ(Core::GetProgramSectionCount(), 2u);

    // The end address still belongs to the first section.
    EXPECT_EQ(Core::GetSectionMode(0x1008), 40u);
    EXPECT_EQ(Core::GetPointerSize(0x1008), 4u);
    EXPECT_EQ(Core::GetSectionMode(0x1009), 243u);
    EXPECT_EQ(Core::GetPointerSize(0x100B), 8u);
    EXPECT_EQ(Core::GetSectionMode(0x0FFF), 0u);

    // Offsets 6 and 7 of the first section: the range ends exactly at 0x1008 and still fits.
    const U8* p = Core::MapProgramAddr(0x1006, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 7);
    // A range across the touching sections is in neither wholly.
    EXPECT_EQ(Core::MapProgramAddr(0x1006, 4), nullptr);
    // Mapping decides the shared address differently from the mode lookup above: 0x1008 gives the
    // first byte of the second section.
    ASSERT_NE(Core::MapProgramAddr(0x1008, 4), nullptr);
    EXPECT_EQ(*Core::MapProgramAddr(0x1008, 4), 9);
    EXPECT_EQ(Core::MapProgramAddr(0x1000, 0), nullptr);
    // Adding the length to this address wraps round to 1, which must not pass as a range inside a
    // section.
    EXPECT_EQ(Core::MapProgramAddr(~U64(0), 2), nullptr);

    U64 value = 0;
    ASSERT_EQ(Core::ReadProgramValue(0x1000, 4, &value), 0);
    // The bytes 1, 2, 3, 4 are read with the lowest address as the lowest byte.
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_EQ(Core::ReadProgramValue(0x1000, 3, &value), -1);
    // Four bytes from 0x100A would end at 0x100E, beyond the section's end at 0x100C.
    EXPECT_EQ(Core::ReadProgramValue(0x100A, 4, &value), -1);

    U8 swapped[4];
    const U8 in[4] = {1, 2, 3, 4};
    Core::SwapBytes(4, swapped, in);
    EXPECT_EQ(swapped[0], 4);
    EXPECT_EQ(swapped[3], 1);
}

TEST_F(CoreModuleTest, AnalysisIsRefusedOutsideItsLimits)
{
    const U8 bytes[4] = {};
    EXPECT_EQ(Core::AnalyzeAdd(0x100, 0x200, bytes), 0u);
    EXPECT_TRUE(MessageCapture::Taken().isEmpty()); // no hook: nothing reported

    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.SetInfo(nullptr);
    // The last answer is the instruction size, so the plug-in reports 4-byte instructions here.
    plugin.SetAnswers(0, 0, 4);
    ASSERT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), 0);
    // Warnings of the core module reach only a log file, which these tests
    // do not have; the answers tell.
    EXPECT_EQ(Core::AnalyzeAdd(0x200, 0x100, bytes), 0u);
    EXPECT_EQ(Core::AnalyzeAdd(0xFFFFFF00ull, 0x100000000ull, bytes), 0u);
    EXPECT_EQ(Core::AnalyzeAdd(0x100, 0x110, nullptr), 0u);
    // The odd start is taken as 0x100, so 16 bytes are analysed up to 0x110: instructions at
    // 0x100, 0x104, 0x108 and 0x10C.
    EXPECT_EQ(Core::AnalyzeAdd(0x101, 0x110, bytes), 16u);
    EXPECT_TRUE(Core::IsInstructionAt(0x100));
    EXPECT_FALSE(Core::IsInstructionAt(0x102));
    EXPECT_TRUE(Core::IsInstructionAt(0x10C));
    U64 next = 0;
    ASSERT_EQ(Core::FindNextInstAddr(0x100, &next), 0);
    EXPECT_EQ(next, 0x104u);
    EXPECT_EQ(Core::GetItemSize(0x104), 4u);
    // 0x102 lies inside the instruction at 0x100, and its item covers the 2 bytes up to the next
    // instruction at 0x104.
    EXPECT_EQ(Core::GetItemSize(0x102), 2u);

    // Without GetInstText and without a disassembly script the text is "?"
    // with the instruction's size.
    char text[8] = "xx";
    EXPECT_EQ(Core::GetInstAsmText(0x104, text, sizeof text), 4);
    EXPECT_STREQ(text, "?");
    // A buffer of one byte has room for the terminator alone. The return value is the
    // instruction's size, not the length of the text, and stays 4.
    EXPECT_EQ(Core::GetInstAsmText(0x104, text, 1), 4);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Core::GetInstEncodingText(0x104, text, sizeof text), -1);

    EXPECT_EQ(DeinitCorePlugin(), 0);
    // Unloading the plug-in also drops what was analysed through it.
    EXPECT_FALSE(Core::IsInstructionAt(0x104));
}

// Follows one register value through the tables: written to a frame of set 0, copied to set 1,
// then reset in one and cleared in the other. State 0 goes with a written value, 1 marks a value
// as not available, and 3 is what a new or cleared table holds.
TEST_F(CoreModuleTest, RegisterTablesFollowTheDescription)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.SetInfo(nullptr);
    plugin.SetAnswers(0, 0, 2);
    ASSERT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), 0);
    const CoreStaticInfo& info = Core::GetStaticInfo();

    CoreRegTable* current = Core::GetCurrentRegTable();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->RegCount, info.MaxUnwindRegIndex + 1);
    EXPECT_EQ(current->States[0], 3);
    EXPECT_EQ(Core::GetProbeRegIndex(16), 16);
    EXPECT_EQ(Core::GetProbeRegIndex(17), -1);
    EXPECT_EQ(Core::GetCoreRegNumber(13), 13);
    EXPECT_EQ(Core::GetCoreRegNumber(17), -1);

    CoreRegTable* frames = nullptr;
    ASSERT_EQ(CoreHostGetRegTables(&frames), 0);
    EXPECT_EQ(frames, Core::GetFrameRegTables(0));
    EXPECT_EQ(frames[0].Values, nullptr); // allocated on first use
    // Only the first four bytes are set; read lowest byte first they give 0x12345678.
    const U8 value[8] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(Core::SetFrameReg(0, 1, 13, value, 0), 0);
    EXPECT_EQ(frames[1].Values[13], 0x12345678u);
    EXPECT_EQ(frames[1].States[13], 0);
    // The first write to a frame makes its arrays, and the registers not written start as not
    // available.
    EXPECT_EQ(frames[1].States[12], 1);
    // Three refusals: register 16, which has a probe index but no place in a frame, a set beyond 0
    // and 1, and a frame number equal to the limit.
    EXPECT_EQ(Core::SetFrameReg(0, 1, 16, value, 0), -1);
    EXPECT_EQ(Core::SetFrameReg(2, 0, 0, value, 0), -1);
    EXPECT_EQ(Core::SetFrameReg(0, Core::GetFrameRegCacheFrames(), 0, value, 0), -1);

    // Frame 1 of set 1 is allocated first, so the copy of two frames has arrays to write to.
    ASSERT_EQ(Core::AllocFrameRegs(1, 1), 0);
    ASSERT_EQ(Core::CopyFrameRegs(2, Core::GetFrameRegTables(1), frames), 0);
    EXPECT_EQ(Core::GetFrameRegTables(1)[1].Values[13], 0x12345678u);
    // Reset and clear differ: a reset leaves value 0 with state 1, a clear leaves state 3.
    ASSERT_EQ(Core::ResetFrameRegs(0, 1), 0);
    EXPECT_EQ(frames[1].Values[13], 0u);
    EXPECT_EQ(frames[1].States[13], 1);
    ASSERT_EQ(Core::ClearRegTable(&Core::GetFrameRegTables(1)[1]), 0);
    EXPECT_EQ(Core::GetFrameRegTables(1)[1].States[13], 3);
}

// The largest depth limit makes no frame's arrays: a pass's reset reaches
// the frames used before (their values marked not available) and makes none;
// the last frame inside the limit is still made on first use.
TEST_F(CoreModuleTest, DeepFrameTablesMakeOnlyTheFramesUsed)
{
    TestPlugin plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.SetInfo(nullptr);
    plugin.SetAnswers(0, 0, 2);
    ASSERT_EQ(InitCorePlugin(ConfigFor(kCortexM3, plugin.path)), 0);
    constexpr U32 kLimit = 100000;
    ASSERT_EQ(Core::ResizeFrameRegCache(kLimit, Core::GetStaticInfo().MaxUnwindRegIndex + 1), 0);
    ASSERT_EQ(Core::GetFrameRegCacheFrames(), kLimit);
    const U8 value[8] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(Core::SetFrameReg(0, 2, 13, value, 0), 0);
    ASSERT_EQ(Core::ResetFrameRegsInUse(0), 0);
    const CoreRegTable* frames = Core::GetFrameRegTables(0);
    EXPECT_EQ(frames[2].States[13], 1);
    EXPECT_EQ(frames[2].Values[13], 0u);
    // Frames 0 and 1 lie below the used frame 2 and still have no arrays, so using a frame does
    // not make the ones before it.
    for (U32 f : {0u, 1u, 3u, kLimit / 2, kLimit - 1})
        EXPECT_EQ(frames[f].Values, nullptr) << f;
    EXPECT_EQ(Core::GetFrameRegTables(1)[2].Values, nullptr);
    // The highest valid frame number is one below the limit.
    ASSERT_EQ(Core::SetFrameReg(0, kLimit - 1, 13, value, 0), 0);
    EXPECT_EQ(frames[kLimit - 1].Values[13], 0x12345678u);
    EXPECT_EQ(Core::ResetFrameRegsInUse(2), -1);
}

TEST_F(CoreModuleTest, TypedValuesFollowThePluginsDataModel)
{
    if (!QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so")))
        GTEST_SKIP() << "Arm core support plug-in not built";
    const U8 minusOne[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Without a plug-in there is no data model to give a type its size, so the text is empty. The
    // last line of the test expects the same after unloading.
    EXPECT_TRUE(FormatTypedValue(minusOne, 0, 5, DISPLAY_FORMAT_DEC, 0, false, false).isEmpty());
    ASSERT_EQ(SetupCorePlugin(kCortexM3), 0);
    EXPECT_EQ(Core::GetBaseTypeSize(5, 0), 4u);
    EXPECT_EQ(Core::GetBaseTypeSize(9, 0), 8u);
    EXPECT_EQ(FormatTypedValue(minusOne, 0, 5, DISPLAY_FORMAT_DEC, 0, false, false), QStringLiteral("-1"));
    // The same four bytes as above, now read as an unsigned type.
    EXPECT_EQ(FormatTypedValue(minusOne, 0, 8, DISPLAY_FORMAT_DEC, 0, false, false), QStringLiteral("4294967295"));
    // A comma works as the decimal separator. 1.5 as a 32-bit float is 0x3FC00000, stored lowest
    // byte first as 00 00 c0 3f.
    EXPECT_EQ(ParseTypedValue(QStringLiteral("1,5"), 0, 11, 0).toHex(), QByteArray("0000c03f"));
    DeinitCorePlugin();
    EXPECT_TRUE(FormatTypedValue(minusOne, 0, 5, DISPLAY_FORMAT_DEC, 0, false, false).isEmpty());
}

// These tests open a real image through FirmwareSession, so no empty program is attached here.
class CoreModuleProgramTest : public ::testing::Test {
protected:
    MessageCapture messages;
};

TEST_F(CoreModuleProgramTest, ItemsSizesAndPointersOfTheArmImage)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    FirmwareSession session(elf, kCortexM3);
    ASSERT_TRUE(session.ok());

    // Find a code run that ends in a data item: its last halfword, asked as
    // a 4-byte item, is cut at the data.
    U64 dataStart = 0;
    // Starts at 1 because each item is compared with the one before it.
    for (U32 p = 1; p < Core::GetDataItemCount(); ++p) {
        U64 a = 0, before = 0;
        U8 kind = 0, beforeKind = 0;
        Core::GetDataItem(p, &a, &kind, nullptr);
        Core::GetDataItem(p - 1, &before, &beforeKind, nullptr);
        // The gap of at least 4 bytes keeps both dataStart - 2 and dataStart - 4, used below,
        // inside the code run.
        if (kind == 1 && beforeKind != 1 && a - before >= 4) {
            dataStart = a;
            break;
        }
    }
    ASSERT_NE(dataStart, 0u);
    EXPECT_EQ(Core::ClampItemSize(dataStart - 2, 4), 2u);
    EXPECT_TRUE(Core::IsDataAddr(dataStart));
    EXPECT_FALSE(Core::IsDataAddr(dataStart - 2));
    const U32 itemSize = Core::GetDataItemSize(dataStart);
    EXPECT_GE(itemSize, 1u);
    EXPECT_LE(itemSize, 4u);
    EXPECT_EQ(Core::GetItemSize(dataStart), itemSize);
    EXPECT_EQ(Core::GetDataItemSize(dataStart - 2), 0u);
    char text[64];
    ASSERT_GT(Core::GetItemAsmText(dataStart, text, sizeof text), 0);
    if (itemSize == 4) {
        EXPECT_TRUE(QByteArray(text).startsWith(".word")) << text;
    }

    // The display anchor cuts an item that runs across it.
    Core::SetDisplayAnchorAddress(dataStart - 2);
    // With data at 0x100 the anchor is at 0xFE: a 4-byte item at 0xFC is cut to 2 bytes, although
    // the code goes on to 0x100.
    EXPECT_EQ(Core::ClampItemSize(dataStart - 4, 4), 2u);
    // Takes the anchor away again, so that it cuts no later item.
    Core::SetDisplayAnchorAddress(~U64(0));

    // The reset vector points at the reset handler.
    const char* name = nullptr;
    U64 value = 0, end = 0;
    const I64 reset = session.SymbolIndex(QStringLiteral("Reset_Handler"));
    ASSERT_GE(reset, 0);
    // Address 4 holds the second word of a Cortex-M vector table, the reset vector; the first word
    // is the initial stack pointer.
    EXPECT_EQ(Core::FindPointedSymbol(4, true, 16, &name, &value, &end), reset);
    EXPECT_STREQ(name, "Reset_Handler");
    // The vector has bit 0 set to mark Thumb code, while the symbol's address is even, so the bit
    // is masked off before comparing.
    EXPECT_EQ(value & ~U64(1), ELF_GetSymAddrByIndex(session.file, U32(reset)));
    // An empty vector slot points nowhere.
    EXPECT_EQ(Core::FindPointedSymbol(0x1C, true, 16, &name, &value, &end), 0);
    // An address outside the image gives -1, which keeps it apart from the 0 of an empty slot.
    EXPECT_EQ(Core::FindPointedSymbol(0x7FFFFFF0, true, 16, &name, &value, &end), -1);

    // Symbols by address, through the host callback the plug-in uses.
    const I64 main = session.SymbolIndex(QStringLiteral("main"));
    U64 start = 0;
    EXPECT_EQ(CoreHostGetSymbolAt(0x80, &name, &start, &end), main);
    EXPECT_STREQ(name, "main");
    EXPECT_EQ(start, 0x80u);
    // 0x82 lies inside main but is not its start: the first form of the call finds nothing there,
    // the second accepts it.
    EXPECT_EQ(Core::FindSymbolAt(0x82, true, 16, &name, &start, &end), -1);
    EXPECT_EQ(Core::FindSymbolAt(0x82, false, 2, &name, &start, &end), main);
    // With true, bit 0 is ignored, so the Thumb form 0x81 counts as the same address as 0x80.
    EXPECT_FALSE(Core::AddrsDiffer(0x80, 0x81, true));
    EXPECT_TRUE(Core::AddrsDiffer(0x80, 0x81, false));

    // Items as the plug-in sees them.
    const char* itemName = nullptr;
    U64 itemStart = 0, itemEnd = 0;
    ASSERT_EQ(CoreHostGetItemRange(dataStart, &itemName, &itemStart, &itemEnd), 0);
    EXPECT_STREQ(itemName, "$d");
    EXPECT_EQ(itemStart, dataStart);
    EXPECT_GT(itemEnd, dataStart);
}

TEST_F(CoreModuleProgramTest, StraightLineRangesEndAtBranchesButNotAtCalls)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    FirmwareSession session(elf, kCortexM3);
    ASSERT_TRUE(session.ok());
    const I64 main = session.SymbolIndex(QStringLiteral("main"));
    const U64 start = ELF_GetSymAddrByIndex(session.file, U32(main));
    // Walk main: a range up to (not including) its first plain branch is
    // straight even across calls; including the branch it is not.
    U64 firstBranch = 0;
    bool sawCall = false;
    // Stops at the first plain branch or after 0x100 bytes, so an image without one fails below
    // and does not walk on.
    for (U64 a = start; a < start + 0x100 && !firstBranch;) {
        INST_INFO info{};
        ASSERT_EQ(Core::GetInstInfo(a, &info), 0) << std::hex << a;
        // A size of 0 would keep the loop at the same address for good.
        ASSERT_NE(info.Size, 0u);
        if ((info.Flags & INST_FLAG_BRANCH) && (info.Flags & INST_FLAG_CALL))
            sawCall = true;
        else if (info.Flags & INST_FLAG_BRANCH)
            firstBranch = a;
        a += info.Size;
    }
    ASSERT_NE(firstBranch, 0u);
    // Without a call on the way, the straight range below would say nothing about calls.
    EXPECT_TRUE(sawCall);
    EXPECT_TRUE(Core::IsStraightLineRange(start, firstBranch));
    // Two more bytes reach into the branch, whether it is 2 or 4 bytes long.
    EXPECT_FALSE(Core::IsStraightLineRange(start, firstBranch + 2));
}

TEST_F(CoreModuleProgramTest, ItemLookupsAgreeAcrossThreads)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    FirmwareSession session(elf, kCortexM3);
    ASSERT_TRUE(session.ok());
    std::vector<I64> expected;
    // The reference answers are taken before the second thread starts. After that the vector is
    // only read, so the threads need no lock for it.
    for (U64 a = 0; a < 0x400; ++a)
        expected.push_back(Core::FindDataItemIndex(a));
    std::atomic<int> mismatches{0};
    auto walk = [&](int rounds) {
        for (int r = 0; r < rounds; ++r) {
            for (U64 a = 0; a < 0x400; ++a) {
                if (Core::FindDataItemIndex(a) != expected[a])
                    ++mismatches;
            }
        }
    };
    // Both threads make 50 rounds over the same 0x400 addresses, so lookups that disturbed each
    // other through shared state could show up as mismatches.
    std::thread other(walk, 50);
    walk(50);
    // The lambda refers to locals of this test, so the thread has to end before they go and before
    // the count is read.
    other.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
