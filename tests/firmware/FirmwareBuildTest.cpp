// Checks the test firmware that the other tests debug against: unit
// versions, the Arm vector table, the symbols the tests name and the flash
// images. Each case skips when its cross compiler was not installed.
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One row of the table. The arm flag decides whether a vector table is expected, and versions has
// to equal the set found, so neither a missing nor an additional version passes.
struct FirmwareCase {
    const char* elf;
    bool arm;
    QSet<int> versions; // DWARF unit versions expected (all units)
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const FirmwareCase& c, std::ostream* os) { *os << c.elf; }

// A row added here runs through the three parameterised tests below. File names must differ before
// the first dot, because that part becomes the test name.
const FirmwareCase kFirmware[] = {
    { "cm3_O0.elf", true, { 4 } },
    { "cm3_O2.elf", true, { 4 } },
    { "cm3_g3.elf", true, { 4 } },
    { "cm4_O0.elf", true, { 4 } },
    { "cm4_O2.elf", true, { 4 } },
    { "cm3_be.elf", true, { 4 } },
    { "cm3_cpp.elf", true, { 4 } },
    { "cm3_dwarf5.elf", true, { 5 } },
    { "cm3_mixed.elf", true, { 4, 5 } },
    { "rv32_O0.elf", false, { 4 } },
    { "rv32_O2.elf", false, { 4 } },
};

// Every ELF must define these; the debugger tests refer to them by name.
const char* const kSymbols[] = {
    "main", "work_item", "level1", "level2", "level3", "fact", "op_add", "op_mul",
    "dispatch", "count_nonzero", "read_scb_base", "bump_static", "itm_write",
    "semihost_write", "g_counter", "g_itm_enabled", "g_semihost_enabled", "g_state",
    "g_word", "g_mode", "g_flags", "g_array", "g_state_ptr", "g_const_table", "g_op",
    "g_work_sum", "g_result",
};

QString readelf(const QStringList& args)
{
    // Starts as a failure, so a run that never sets the exit code is reported too. The check does
    // not stop the test; the caller still gets whatever was printed.
    int code = -1;
    const QString out = qtest_support::runTool(QStringLiteral("readelf"), args, &code);
    EXPECT_EQ(code, 0) << args.join(' ').toStdString();
    return out;
}

// Symbol name -> value, from readelf's symbol table listing.
QHash<QString, quint32> symbols(const QString& elf)
{
    QHash<QString, quint32> result;
    // Captures the hexadecimal value and the name, skipping size, type, binding, visibility and
    // section between them. "42: 20000010 4 OBJECT GLOBAL DEFAULT 3 g_counter" gives g_counter at
    // 0x20000010. Rows without a name do not match.
    static const QRegularExpression line(QStringLiteral(R"(^\s*\d+:\s+([0-9a-f]+)\s+\S+\s+\w+\s+\w+\s+\w+\s+\S+\s+(\S+)$)"));
    const QString out = readelf({ QStringLiteral("-W"), QStringLiteral("-s"), elf });
    for (const QString& l : out.split('\n')) {
        const auto m = line.match(l);
        if (m.hasMatch())
            result.insert(m.captured(2), m.captured(1).toUInt(nullptr, 16));
    }
    return result;
}

class FirmwareBuild : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareBuild, UnitVersions)
{
    QUELT_REQUIRE_TOOL(tool, "readelf");
    QUELT_REQUIRE_FIRMWARE(elf, GetParam().elf);
    // Type units (.debug_types) are listed the same way and must match too.
    const QString out = readelf({ QStringLiteral("--debug-dump=info"), elf });
    // Matches the heading of a unit, passes over the one line after it and takes the number from
    // the Version line that follows.
    static const QRegularExpression header(QStringLiteral(R"(Compilation Unit @ offset[^\n]*\n[^\n]*\n\s+Version:\s+(\d+))"));
    QSet<int> seen;
    int units = 0;
    for (auto it = header.globalMatch(out); it.hasNext();) {
        seen.insert(it.next().captured(1).toInt());
        ++units;
    }
    // Guards against a dump in which the pattern finds just a unit or two, whose versions could
    // match by chance.
    EXPECT_GE(units, 5);
    EXPECT_EQ(seen, GetParam().versions);
}

TEST_P(FirmwareBuild, DefinesTheNamedSymbols)
{
    QUELT_REQUIRE_TOOL(tool, "readelf");
    QUELT_REQUIRE_FIRMWARE(elf, GetParam().elf);
    const auto syms = symbols(elf);
    for (const char* name : kSymbols)
        EXPECT_TRUE(syms.contains(QLatin1String(name))) << name;
    // Checks both directions: the Arm builds must define the vector table and the others must not.
    EXPECT_EQ(syms.contains(QStringLiteral("g_vector_table")), GetParam().arm);
}

TEST_P(FirmwareBuild, ResetEntryAtAddressZero)
{
    QUELT_REQUIRE_TOOL(tool, "readelf");
    QUELT_REQUIRE_FIRMWARE(elf, GetParam().elf);
    const auto syms = symbols(elf);
    if (!GetParam().arm) {
        // The fallback of 1 keeps a missing symbol from passing as address 0.
        EXPECT_EQ(syms.value(QStringLiteral("_start"), 1), 0u);
        return;
    }
    // Initial SP and reset vector, as stored (big-endian data in cm3_be).
    const QString dump = readelf({ QStringLiteral("-x"), QStringLiteral(".isr_vector"), elf });
    static const QRegularExpression row(QStringLiteral(R"(0x00000000 ([0-9a-f]{8}) ([0-9a-f]{8}))"));
    const auto m = row.match(dump);
    ASSERT_TRUE(m.hasMatch()) << dump.toStdString();
    const bool big = readelf({ QStringLiteral("-h"), elf }).contains(QStringLiteral("big endian"));
    // The dump lists bytes in memory order. A little-endian 0x20010000 appears as "00000120", is
    // read as 0x00000120 and swapped back on a little-endian host; big-endian data already reads
    // correctly.
    auto word = [big](const QString& hex) {
        const quint32 v = hex.toUInt(nullptr, 16);
        return big ? v : qFromBigEndian(v);
    };
    EXPECT_EQ(word(m.captured(1)), 0x20010000u);
    const quint32 reset = word(m.captured(2));
    EXPECT_EQ(reset & 1u, 1u) << "reset vector must have the Thumb bit";
    // Bit 0 marks Thumb code and is not part of the address. Setting it on the symbol value makes
    // the comparison hold whether or not the symbol table carries it.
    EXPECT_EQ(reset, syms.value(QStringLiteral("Reset_Handler")) | 1u);
    EXPECT_EQ(syms.value(QStringLiteral("g_vector_table"), 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, FirmwareBuild, ::testing::ValuesIn(kFirmware),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) {
        // "cm3_O0.elf" becomes "cm3_O0"; GoogleTest accepts only letters, digits and underscores
        // in these names, so the dot has to go.
        return QString::fromLatin1(info.param.elf).section('.', 0, 0).toStdString();
    });

// A file that cannot be opened gives an empty array, which then fails the content checks of the
// callers.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FirmwareImages, ObjcopyOutputsOfCm3O0)
{
    QUELT_REQUIRE_FIRMWARE(bin, "cm3_O0.bin");
    // The binary image starts with the vector table: SP then reset vector.
    const QByteArray image = readAll(bin);
    ASSERT_GE(image.size(), 8);
    EXPECT_EQ(qFromLittleEndian<quint32>(image.constData()), 0x20010000u);

    const QByteArray s3 = readAll(qtest_support::firmwarePath(QStringLiteral("cm3_O0_s3.srec")));
    // The leading line break ties the match to the start of a record, so the same characters
    // elsewhere in a line do not count.
    EXPECT_TRUE(s3.contains("\nS3")) << "forced S3 records";
    EXPECT_TRUE(s3.contains("\nS7"));
    const QByteArray srec = readAll(qtest_support::firmwarePath(QStringLiteral("cm3_O0.srec")));
    // This check also gives the next one its meaning, since an empty file would contain no S3
    // record either.
    EXPECT_TRUE(srec.startsWith("S0"));
    EXPECT_FALSE(srec.contains("\nS3"));
    const QByteArray hex = readAll(qtest_support::firmwarePath(QStringLiteral("cm3_O0.hex")));
    // Sixteen data bytes (10) at address 0000, record type 00.
    EXPECT_TRUE(hex.startsWith(":10000000"));
    EXPECT_TRUE(hex.trimmed().endsWith(":00000001FF"));
    // Moved to 0x08000000: an extended linear address record for 0x0800.
    const QByteArray moved = readAll(qtest_support::firmwarePath(QStringLiteral("cm3_O0_08000000.hex")));
    // Two bytes (02), type 04, value 0800. The checksum makes the bytes add up to zero: 02 + 04 +
    // 08 is 0E, and its two's complement is F2.
    EXPECT_TRUE(moved.startsWith(":020000040800F2"));
}

TEST(FirmwareImages, StackUsageFilesPerVariant)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    const QByteArray su = readAll(qtest_support::firmwarePath(QStringLiteral("cm3_O0_work.su")));
    // The colon and the tab enclose the name, so a longer function name containing work_item does
    // not match.
    EXPECT_TRUE(su.contains(":work_item\t")) << su.toStdString();
}

} // namespace
