// The line table, source files and macros of the database: the test
// firmware against readelf and addr2line, and a small hand-built file for
// units without line programs, compilation directories and producers.
#include "TestElfBuilder.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfMacro.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Nonzero codes reported since the latest SourceLinesOpened was constructed. The sink gets nothing
// but the report, so the codes live in a global, and opening a second file drops what the first
// one reported.
QList<I32> g_sourceLinesCodes;
void sourceLinesCapture(const ELF_ERROR_REPORT* r)
{
    // Reports with code 0 are left out, so the tests look at real error codes alone.
    if (r->code != 0)
        g_sourceLinesCodes.append(r->code);
}

// Holds a file open, with its debug information, for one scope and records the errors reported
// meanwhile. The sink and the code list are shared by the process: while two of these are alive
// the later one owns both, and its end also stops the recording for the earlier one.
struct SourceLinesOpened {
    explicit SourceLinesOpened(const QString& path)
    {
        // Clearing and hooking up the sink come before the open, so errors raised while opening
        // are in the list and older ones are not.
        g_sourceLinesCodes.clear();
        ELF_SetErrorSink(sourceLinesCapture);
        // The temporary byte array lives until the end of this statement, so its pointer holds for
        // the whole ELF_Open call and no longer.
        file = ELF_Open(path.toUtf8().constData(), true);
    }
    ~SourceLinesOpened()
    {
        // The close comes before the sink is removed, so a report made while closing still lands
        // in the list.
        ELF_Close(file);
        ELF_SetErrorSink(nullptr);
    }
    ElfFile* file = nullptr;
};

// One row of readelf's dump. The file is compared as a bare name without directories, and isStmt
// stands for the "x" in the last column.
struct DumpRow {
    QString file;
    U64 line;
    U64 address;
    bool isStmt;
};

// readelf's decoded rows without the end-of-sequence rows ("-" as line).
QList<DumpRow> decodedRows(const QString& path)
{
    const QString dump = qtest_support::runTool(QStringLiteral("readelf"), {"--debug-dump=decodedline", path});
    // The columns are file, line, address, an optional number that is skipped, and an optional x.
    // "main.c 12 0x8000100 x" gives main.c, 12, 0x8000100 and true, while "-" as the line fails at
    // \d+ and drops the row. The multiline option makes ^ and $ match at the ends of every line of
    // the dump.
    static const QRegularExpression row(
        QStringLiteral(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+|0)(?:\s+\d+)?(\s+x)?\s*$)"),
        QRegularExpression::MultilineOption);
    QList<DumpRow> out;
    for (auto it = row.globalMatch(dump); it.hasNext();) {
        const auto m = it.next();
        // Base 0 takes the base from the prefix, so both "0x8000100" and the bare "0" that the
        // pattern permits are read.
        out.append({m.captured(1), m.captured(2).toULongLong(), m.captured(3).toULongLong(nullptr, 0),
                    !m.captured(4).isEmpty()});
    }
    return out;
}

// The row a program counter maps to: the last one at the highest address
// not above it.
const ElfSrcLine* rowAt(const QList<ElfSrcLine>& rows, U64 pc)
{
    const ElfSrcLine* best = nullptr;
    for (const ElfSrcLine& r : rows) {
        if (r.address <= pc && (!best || r.address >= best->address))
            best = &r;
    }
    return best;
}

class FirmwareLines : public ::testing::TestWithParam<const char*> {};
} // namespace

// Reads the same rows in three ways (one by one, in batches, and per unit through a second handle)
// and holds the first reading against readelf. The rows from that reading then serve as the
// reference for the batches, for addr2line and for the units.
TEST_P(FirmwareLines, RowsMatchReadelfAndFunctionStartsMatchAddr2line)
{
    QUELT_REQUIRE_FIRMWARE(path, GetParam());
    QUELT_REQUIRE_TOOL(readelf, "readelf");
    SourceLinesOpened o(path);
    ASSERT_NE(o.file, nullptr);
    EXPECT_FALSE(g_sourceLinesCodes.contains(ELF_ERR_SOURCE_LINES));

    const QList<DumpRow> expected = decodedRows(path);
    ASSERT_FALSE(expected.isEmpty());
    // The sizes must agree before the loop, because row i here is paired with line i of the dump
    // by position.
    ASSERT_EQ(ELF_GetNumSrcLines(), static_cast<U64>(expected.size()));
    QList<ElfSrcLine> rows;
    for (int i = 0; i < expected.size(); ++i) {
        ElfSrcLine r;
        r.flags = 0x100; // the caller's bits survive
        ASSERT_EQ(ELF_GetSrcLine(o.file, static_cast<U64>(i), &r), 0);
        const DumpRow& e = expected[i];
        EXPECT_EQ(r.address, e.address) << i;
        EXPECT_EQ(r.line, e.line) << i;
        EXPECT_EQ((r.flags & ELF_LINE_IS_STMT) != 0, e.isStmt) << i;
        // Two checks in one: the result is 0x100 when the caller's bit is still set and the
        // end-of-sequence flag is clear.
        EXPECT_EQ(r.flags & (ELF_LINE_END_SEQUENCE | 0x100), 0x100u) << i;
        // The library gives a path and the dump a bare name, so the directories are cut off first.
        EXPECT_EQ(QFileInfo(QString::fromUtf8(r.fileName)).fileName(), e.file) << i;
        rows.append(r);
    }
    ElfSrcLine none;
    // The count itself is the first index out of range. It fails with -1, as does a null file.
    EXPECT_EQ(ELF_GetSrcLine(o.file, static_cast<U64>(expected.size()), &none), -1);
    EXPECT_EQ(ELF_GetSrcLine(nullptr, 0, &none), -1);

    // In batches across the units' spans the rows are the same; a batch
    // past the last row gives what there is.
    const U64 total = static_cast<U64>(rows.size());
    // Five entries more than there are rows, so the largest request below has room for all it asks
    // for.
    std::vector<ElfSrcLine> batch(static_cast<size_t>(total) + 5);
    // Size 1 makes each row its own call, 7 lets batches start and end inside units, and total + 5
    // asks past the end at once. With 20 rows, size 7 starts at 0, 7 and 14 and must give 7, 7 and
    // 6.
    for (const U64 size : {U64{1}, U64{7}, total + 5}) {
        SCOPED_TRACE(size);
        for (U64 first = 0; first < total; first += size) {
            const U64 given = ELF_GetSrcLines(o.file, first, batch.data(), size);
            ASSERT_EQ(given, std::min(size, total - first));
            for (U64 i = 0; i < given; ++i) {
                const ElfSrcLine& a = batch[i];
                const ElfSrcLine& b = rows[static_cast<qsizetype>(first + i)];
                // The file names are compared as pointers, since both readings use one open file
                // and must hand out the same text. The mask keeps the 0x100 that was put into the
                // reference rows out of the comparison.
                ASSERT_TRUE(a.address == b.address && a.line == b.line && a.column == b.column
                            && a.fileKey == b.fileKey && a.fileName == b.fileName
                            && (a.flags & 7) == (b.flags & 7))
                    << first + i;
            }
        }
    }
    // A start just past the last row is not an error for the batch call. It gives 0 rows, and so
    // does a null file.
    EXPECT_EQ(ELF_GetSrcLines(o.file, total, batch.data(), 3), 0u);
    EXPECT_EQ(ELF_GetSrcLines(nullptr, 0, batch.data(), 3), 0u);

    // Every function's low pc against addr2line.
    QUELT_REQUIRE_TOOL(addr2line, "addr2line");
    QStringList addresses;
    QList<const ElfSrcLine*> ours;
    for (U64 n = 0; n < ELF_GetNumFuncs(o.file); ++n) {
        DebugInfoEntry* f = ELF_GetFuncDie(o.file, n);
        // Stays false for a null entry as well as for a function without a low pc, so both are
        // skipped below.
        bool found = false;
        const U64 lowPc = f ? ELF_GetAttrUnsigned(f, DW_AT_low_pc, &found) : 0;
        if (!found)
            continue;
        addresses.append(QStringLiteral("0x%1").arg(lowPc, 0, 16));
        // Appended in step with the address, so that answer i of addr2line belongs to ours[i].
        // These pointers lead into rows, which must not grow from here on.
        ours.append(rowAt(rows, lowPc));
    }
    ASSERT_GE(addresses.size(), 10);
    const QStringList answers =
        qtest_support::runTool(QStringLiteral("addr2line"), QStringList{"-e", path} + addresses)
            .split('\n', Qt::SkipEmptyParts);
    // addr2line prints one line per address. A lost or extra line would shift the pairs, so the
    // sizes are checked before comparing.
    ASSERT_EQ(answers.size(), addresses.size());
    for (int i = 0; i < answers.size(); ++i) {
        ASSERT_NE(ours[i], nullptr) << addresses[i].toStdString();
        QString answer = answers[i];
        // addr2line may add a suffix such as " (discriminator 3)" to file:line. The text built
        // from our row has no such part.
        answer.remove(QRegularExpression(QStringLiteral(R"( \(discriminator \d+\)$)")));
        EXPECT_EQ(QStringLiteral("%1:%2").arg(QString::fromUtf8(ours[i]->fileName)).arg(ours[i]->line), answer)
            << addresses[i].toStdString();
    }

    // Unit by unit, the programs' headers read first (their files) and the
    // rows later, the rows are the same in unit order.
    {
        // A second handle on the same path, opened while the first stays open because the
        // reference rows still point to its file names. The open also clears the code list, so the
        // check for errors below covers this reading alone.
        SourceLinesOpened again(path);
        ASSERT_NE(again.file, nullptr);
        const U64 units = ELF_GetNumCompileUnits(again.file);
        for (U64 n = 0; n < units; ++n)
            (void)ELF_GetCompileUnitFileCount(again.file, n);
        QList<ElfSrcLine> byUnit;
        for (U64 n = 0; n < units; ++n) {
            const U64 count = ELF_GetCompileUnitSrcLineCount(again.file, n);
            std::vector<ElfSrcLine> unitRows(static_cast<size_t>(count) + 1);
            // Asks for one row more than the unit has. The call must stop at the unit's end and
            // not run on into the next unit's rows.
            EXPECT_EQ(ELF_GetCompileUnitSrcLines(again.file, n, 0, unitRows.data(), count + 1), count);
            byUnit.append(QList<ElfSrcLine>(unitRows.begin(), unitRows.begin() + static_cast<qsizetype>(count)));
        }
        EXPECT_FALSE(g_sourceLinesCodes.contains(ELF_ERR_SOURCE_LINES));
        ASSERT_EQ(byUnit.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ElfSrcLine& a = byUnit[i];
            const ElfSrcLine& b = rows[i];
            // Here the names are compared by text, because they come from two handles and their
            // pointers may differ. The file keys must still be equal from one open to the next.
            ASSERT_TRUE(a.address == b.address && a.line == b.line && a.column == b.column && a.fileKey == b.fileKey
                        && std::strcmp(a.fileName, b.fileName) == 0 && (a.flags & 7) == (b.flags & 7))
                << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareLines, ::testing::Values("cm3_O0.elf", "cm3_O2.elf", "rv32_O0.elf"),
                         [](const auto& info) {
                             // A test name may hold letters, digits and underscores but no dot, so
                             // "cm3_O0.elf" becomes "cm3_O0".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A build that drops unused functions (-ffunction-sections, --gc-sections)
// keeps their line rows, resolved to start at address 0 and here reaching
// over the vector table into the code that is kept. Those rows are not
// read: every address of the kept code maps to addr2line's line, and no
// row lies below the code.
TEST(ElfSourceLines, RowsOfDiscardedFunctionsAreLeftOutLikeAddr2line)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_operands_gc.elf");
    QUELT_REQUIRE_TOOL(addr2line, "addr2line");
    SourceLinesOpened o(path);
    ASSERT_NE(o.file, nullptr);
    // Starts at the largest value so the first executable section replaces it. Without such a
    // section the start stays above the end and the ASSERT_LT fails.
    U64 codeStart = ~U64(0);
    U64 codeEnd = 0;
    for (U32 n = 0; n < ELF_GetNumSections(o.file); ++n) {
        if ((ELF_GetSectionFlags(o.file, n) & SHF_EXECINSTR) == 0)
            continue;
        codeStart = std::min(codeStart, ELF_GetSectionAddr(o.file, n));
        // One span from the lowest start to the highest end. Gaps between the sections are
        // included, and addr2line's unknown answers take them out later.
        codeEnd = std::max(codeEnd, ELF_GetSectionAddr(o.file, n) + ELF_GetSectionSize(o.file, n));
    }
    ASSERT_GT(codeStart, 0u) << "the vector table, not code, lies at 0";
    ASSERT_LT(codeStart, codeEnd);
    QList<ElfSrcLine> rows;
    for (U64 i = 0; i < ELF_GetNumSrcLines(); ++i) {
        ElfSrcLine r;
        ASSERT_EQ(ELF_GetSrcLine(o.file, i, &r), 0);
        EXPECT_GE(r.address, codeStart) << QString::fromUtf8(r.fileName).toStdString() << ":" << r.line;
        rows.append(r);
    }
    QStringList addresses;
    // Steps by two bytes, the length of the shortest Thumb instruction, so no instruction is
    // passed over.
    for (U64 a = codeStart; a < codeEnd; a += 2)
        addresses.append(QStringLiteral("0x%1").arg(a, 0, 16));
    const QStringList answers =
        qtest_support::runTool(QStringLiteral("addr2line"), QStringList{"-e", path} + addresses)
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(answers.size(), addresses.size());
    int compared = 0;
    for (int i = 0; i < answers.size(); ++i) {
        QString answer = answers[i];
        answer.remove(QRegularExpression(QStringLiteral(R"( \(discriminator \d+\)$)")));
        // Padding and data between functions have no line.
        if (answer.startsWith(QLatin1String("??")) || answer.endsWith(QLatin1String(":?")))
            continue;
        const ElfSrcLine* ours = rowAt(rows, addresses[i].toULongLong(nullptr, 16));
        ASSERT_NE(ours, nullptr) << addresses[i].toStdString();
        EXPECT_EQ(QStringLiteral("%1:%2").arg(QString::fromUtf8(ours->fileName)).arg(ours->line).toStdString(),
                  answer.toStdString())
            << addresses[i].toStdString();
        ++compared;
    }
    // Answers without a line are skipped, so this makes sure that enough real comparisons are left
    // to prove something.
    EXPECT_GT(compared, 100);
}

TEST(ElfSourceLines, FirmwareUnitsFilesAndKeys)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    SourceLinesOpened o(path);
    ASSERT_NE(o.file, nullptr);
    const U64 units = ELF_GetNumCompileUnits(o.file);
    ASSERT_GE(units, 2u);
    const QString dir = QString::fromUtf8(ELF_GetCompileUnitDir(o.file, 0));
    EXPECT_FALSE(dir.isEmpty());
    // A unit number past the end gives an empty text for the directory, whereas a file number past
    // the end gives null.
    EXPECT_STREQ(ELF_GetCompileUnitDir(o.file, units), "");
    ASSERT_GT(ELF_GetCompileUnitFileCount(o.file, 0), 0u);
    EXPECT_TRUE(QString::fromUtf8(ELF_GetCompileUnitFileName(o.file, 0, 0)).endsWith(QLatin1String(".c")));
    EXPECT_EQ(ELF_GetCompileUnitFileName(o.file, 0, ELF_GetCompileUnitFileCount(o.file, 0)), nullptr);
    EXPECT_TRUE(QString::fromUtf8(ELF_GetProducer(o.file)).startsWith(QLatin1String("GNU C")));

    // File 1 of different units: different keys, different names.
    QMap<U32, QString> keys;
    for (U64 n = 0; n < ELF_GetNumSrcLines(); ++n) {
        ElfSrcLine r;
        ASSERT_EQ(ELF_GetSrcLine(o.file, n, &r), 0);
        const QString name = QString::fromUtf8(r.fileName);
        // The first row with a key sets its name, and later rows with that key must agree. A key
        // shared by two files would show up here.
        if (keys.contains(r.fileKey)) {
            EXPECT_EQ(keys[r.fileKey], name);
        }
        keys[r.fileKey] = name;
    }
    // Iterating a QMap yields its values, so this counts distinct names, not keys. A header used
    // by two units can have two keys but one name.
    EXPECT_GE(QSet<QString>(keys.begin(), keys.end()).size(), 3);

    // A function's declaration file is the joined path of its source.
    DebugInfoEntry* mainEntry = nullptr;
    for (U64 n = 0; n < ELF_GetNumFuncs(o.file) && !mainEntry; ++n) {
        DebugInfoEntry* f = ELF_GetFuncDie(o.file, n);
        if (f && f->name && std::strcmp(f->name, "main") == 0)
            mainEntry = f;
    }
    ASSERT_NE(mainEntry, nullptr);
    // The check looks at the end of the path alone, because the leading directories depend on
    // where the firmware was built.
    EXPECT_TRUE(QString::fromUtf8(ELF_GetDieFileName(mainEntry, DW_AT_decl_file)).endsWith(QLatin1String("/src/main.c")));
    EXPECT_STREQ(ELF_GetDieFileName(nullptr, DW_AT_decl_file), "");
}

TEST(ElfSourceLines, MacrosOfTheG3Build)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_g3.elf");
    {
        // The inner scope closes the first file before the count is read again. The macro calls
        // take no file handle, so they answer for whatever is open.
        SourceLinesOpened o(path);
        ASSERT_NE(o.file, nullptr);
        EXPECT_FALSE(g_sourceLinesCodes.contains(ELF_ERR_MACROS));
        const U64 count = ELF_GetNumMacros();
        ASSERT_GT(count, 100u); // the compiler's own definitions come too
        bool found = false;
        for (U64 n = 0; n < count; ++n) {
            const DwarfMacroEntry* m = ELF_GetMacro(n);
            ASSERT_NE(m, nullptr);
            // The list holds definitions alone, whichever of the DWARF forms stored the text.
            EXPECT_TRUE(m->type == DW_MACINFO_define || m->type == DW_MACRO_define_strp
                        || m->type == DW_MACRO_define_sup || m->type == DW_MACRO_define_strx);
            // The text is the name with its parameters, one space, then the body, just as written
            // in the source.
            if (m->text && std::strcmp(m->text, "QUELT_TEST_MACRO(x) ((x) * 3)") == 0)
                found = true;
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(ELF_GetMacro(count), nullptr);
    }
    EXPECT_EQ(ELF_GetNumMacros(), 0u); // closed
    QUELT_REQUIRE_FIRMWARE(plain, "cm3_O0.elf");
    // After a file with many macros, one without them must count 0, so nothing may carry over from
    // the earlier open.
    SourceLinesOpened o(plain);
    EXPECT_EQ(ELF_GetNumMacros(), 0u);
}

TEST(ElfSourceLines, PathTexts)
{
    // A leading slash or backslash or a drive makes a path absolute, and blanks before the drive
    // are passed over. A drive is one letter, so "ab:c" is relative, and the empty text counts as
    // relative too.
    const std::pair<const char*, int> relative[] = {
        {"C:\\src\\a.c", 0}, {"\\src\\a.c", 0}, {"/usr/a.c", 0}, {"  d:x", 0},
        {"src\\a.c", 1},     {"./a.c", 1},      {"ab:c", 1},     {"", 1},
    };
    for (const auto& [text, expected] : relative)
        EXPECT_EQ(ELF_IsRelativePath(text), expected) << text;
    // The marker must stand at the end of the text: "/tmp/<stdin>" counts but "x<stdin>y" does
    // not. "din>" is shorter than a marker, and null is accepted and answers 0.
    const std::pair<const char*, int> pseudo[] = {
        {"/tmp/<stdin>", 1}, {"<built-in>", 1}, {"x<stdin>y", 0}, {"din>", 0}, {"", 0}, {nullptr, 0},
    };
    for (const auto& [text, expected] : pseudo)
        EXPECT_EQ(ELF_IsPseudoSourceFile(text), expected) << (text ? text : "null");
}

namespace {
// A hand-built file with three units:
//   0: "first.c", no DW_AT_comp_dir, no DW_AT_producer; file 1 "src/rel.c"
//   1: "main.c" in /work/proj with producer; files src/main.c, /abs/h.h
//   2: "nolines.c" without DW_AT_stmt_list
// Each unit holds variables with DW_AT_decl_file 0, 1 and 2.
struct Built {
    QByteArray image;
    // Offsets in .debug_info, indexed by unit and then by the variable's DW_AT_decl_file value.
    QList<U64> variableOffsets[3];
    QList<U64> unitOffsets;
};

void put(QByteArray& b, U64 v, int width)
{
    // Lowest byte first: 0x1234 with width 2 becomes 34 12.
    for (int i = 0; i < width; ++i)
        b.append(static_cast<char>(v >> (8 * i)));
}
void text(QByteArray& b, const char* s)
{
    b.append(s);
    // append(s) stops before the terminating zero, which an inline DWARF string needs, so it is
    // added here.
    b.append('\0');
}

QByteArray lineProgram(const QList<const char*>& dirs, const QList<QPair<const char*, int>>& files)
{
    QByteArray h;
    h.append("\x02\x01\x01\xfb\x0e\x0d", 6);
    // The length is given because the literal holds zero bytes, at which a plain append would
    // stop.
    h.append("\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 12);
    for (const char* d : dirs)
        text(h, d);
    // An empty name ends the directory list, and the zero after the loop below ends the file list
    // in the same way.
    h.append('\0');
    for (const auto& [name, dir] : files) {
        text(h, name);
        // The directory number is written as one byte, which is a valid LEB128 number up to 127.
        // The two zeros after it are the file's time and length.
        h.append(static_cast<char>(dir));
        h.append('\0');
        h.append('\0');
    }
    h.append('\0');
    // set_address 0x100, copy, a special opcode (address +2, line +1),
    // end_sequence.
    QByteArray code("\x00\x05\x02\x00\x01\x00\x00\x01\x21\x00\x01\x01", 12);
    QByteArray unit;
    put(unit, 4, 2);
    // The header length counts the bytes after its own field up to the first opcode, which is just
    // the size of h.
    put(unit, h.size(), 4);
    unit += h + code;
    QByteArray out;
    // The unit length leaves out its own four bytes, so it is taken before the two parts are
    // joined.
    put(out, unit.size(), 4);
    return out + unit;
}

Built buildFile()
{
    enum { DW_FORM_string = 0x08, DW_FORM_sec_offset = 0x17, DW_FORM_data1 = 0x0b };
    QByteArray abbrev;
    // Writes one abbreviation. Codes, tags, attributes and forms are LEB128 numbers written as
    // single bytes, so each must stay below 128. The pair of zeros at the end closes the attribute
    // list.
    auto abbr = [&abbrev](int code, int tag, bool children, const QList<QPair<int, int>>& attrs) {
        abbrev.append(static_cast<char>(code));
        abbrev.append(static_cast<char>(tag));
        abbrev.append(children ? 1 : 0);
        for (const auto& [a, f] : attrs) {
            abbrev.append(static_cast<char>(a));
            abbrev.append(static_cast<char>(f));
        }
        abbrev.append('\0');
        abbrev.append('\0');
    };
    abbr(1, DW_TAG_compile_unit, true, {{DW_AT_name, DW_FORM_string}, {DW_AT_stmt_list, DW_FORM_sec_offset}});
    // The unit's values are written further down in this order: name, directory, line offset,
    // producer. A change here needs the same change there.
    abbr(2, DW_TAG_compile_unit, true,
         {{DW_AT_name, DW_FORM_string}, {DW_AT_comp_dir, DW_FORM_string}, {DW_AT_stmt_list, DW_FORM_sec_offset},
          {DW_AT_producer, DW_FORM_string}});
    abbr(3, DW_TAG_compile_unit, true, {{DW_AT_name, DW_FORM_string}});
    abbr(4, DW_TAG_variable, false, {{DW_AT_name, DW_FORM_string}, {DW_AT_decl_file, DW_FORM_data1}});
    abbrev.append('\0');

    const QByteArray line0 = lineProgram({}, {{"src/rel.c", 0}});
    const QByteArray line1 = lineProgram({"src"}, {{"main.c", 1}, {"/abs/h.h", 0}});
    Built built;
    QByteArray info;
    const char* names[3] = {"first.c", "main.c", "nolines.c"};
    for (int u = 0; u < 3; ++u) {
        QByteArray body;
        body.append(static_cast<char>(u == 0 ? 1 : u == 1 ? 2 : 3));
        text(body, names[u]);
        if (u == 1)
            text(body, "/work/proj");
        // The offset of the unit's line program in .debug_line, where the two programs lie back to
        // back: 0 for the first unit and line0's 55 bytes for the second.
        if (u < 2)
            put(body, u == 0 ? 0 : line0.size(), 4);
        if (u == 1)
            text(body, "GNU C99 test");
        const U64 unitStart = static_cast<U64>(info.size());
        for (int decl = 0; decl < 3; ++decl) {
            // The 11 is the size of the unit header, which is written after the body is finished.
            // In unit 0 the root entry takes 13 bytes and each variable 4, so the offsets are 24,
            // 28 and 32.
            built.variableOffsets[u].append(unitStart + 11 + body.size());
            body.append('\x04');
            text(body, "v");
            body.append(static_cast<char>(decl));
        }
        body.append('\0');
        built.unitOffsets.append(unitStart);
        // The length covers the body and the 7 header bytes after this field: version (2),
        // abbreviation offset (4) and address size (1).
        put(info, body.size() + 7, 4);
        put(info, 4, 2);
        // Offset 0 for each unit, as the three share one abbreviation table.
        put(info, 0, 4);
        put(info, 4, 1);
        info += body;
    }
    TestElfBuilder b;
    b.sections.append({".text", 1, 6, 0x100, QByteArray(16, '\0')});
    b.sections.append({".debug_info", 1, 0, 0, info});
    b.sections.append({".debug_abbrev", 1, 0, 0, abbrev});
    b.sections.append({".debug_line", 1, 0, 0, line0 + line1});
    built.image = b.build();
    return built;
}
} // namespace

TEST(ElfSourceLines, UnitsWithoutLinesDirectoriesOrProducers)
{
    const Built built = buildFile();
    SourceLinesOpened o(TestElfBuilder::write(built.image, QStringLiteral("lines.elf")));
    ASSERT_NE(o.file, nullptr);
    EXPECT_FALSE(g_sourceLinesCodes.contains(ELF_ERR_SOURCE_LINES)) << g_sourceLinesCodes.size();
    ASSERT_EQ(ELF_GetNumCompileUnits(o.file), 3u);

    // Two rows per program; none from the unit without a line program.
    ASSERT_EQ(ELF_GetNumSrcLines(), 4u);
    ElfSrcLine rows[4];
    for (U64 n = 0; n < 4; ++n)
        ASSERT_EQ(ELF_GetSrcLine(o.file, n, &rows[n]), 0);
    EXPECT_EQ(rows[0].address, 0x100u);
    EXPECT_EQ(rows[1].line, 2u);
    EXPECT_STREQ(rows[0].fileName, "src/rel.c");
    // Joined from three parts: the unit's directory, the program's directory "src" and the file
    // name. Unit 0 has no directory, so its row keeps the relative name.
    EXPECT_STREQ(rows[2].fileName, "/work/proj/src/main.c");
    EXPECT_NE(rows[0].fileKey, rows[2].fileKey); // file 1 of two units
    // The key is the file number plus the unit's offset in .debug_info. Unit 0 starts at 0 and
    // takes 37 bytes, so the keys are 1 and 38.
    EXPECT_EQ(rows[0].fileKey, 1u + built.unitOffsets[0]);
    EXPECT_EQ(rows[2].fileKey, 1u + built.unitOffsets[1]);

    EXPECT_STREQ(ELF_GetCompileUnitDir(o.file, 0), "");
    EXPECT_STREQ(ELF_GetCompileUnitDir(o.file, 1), "/work/proj");
    EXPECT_EQ(ELF_GetCompileUnitFileCount(o.file, 1), 2u);
    // This index counts from 0 while DW_AT_decl_file counts from 1, so index 1 is the file that
    // decl value 2 names.
    EXPECT_STREQ(ELF_GetCompileUnitFileName(o.file, 1, 1), "/abs/h.h");
    EXPECT_EQ(ELF_GetCompileUnitFileCount(o.file, 2), 0u);
    EXPECT_EQ(ELF_GetCompileUnitFileName(o.file, 2, 0), nullptr);
    // The first unit has no producer: the later one's does not count.
    EXPECT_STREQ(ELF_GetProducer(o.file), "");

    struct Case {
        int unit;
        int decl; // DW_AT_decl_file of the variable
        const char* expected;
    };
    // Without a usable file number the unit's own name stands in. A relative result is joined to
    // the compilation directory, and where there is none a slash is put in front.
    const Case cases[] = {
        {0, 1, "/src/rel.c"},            // relative, no compilation directory
        {0, 0, "/first.c"},              // no file: the unit's own name
        {0, 2, "/first.c"},              // beyond the file list
        {1, 1, "/work/proj/src/main.c"}, // joined by the line table
        {1, 2, "/abs/h.h"},              // absolute, unchanged
        {1, 0, "/work/proj/main.c"},
        {2, 1, "/nolines.c"},            // no line program
    };
    for (const Case& k : cases) {
        DebugInfoEntry* v = ELF_FindEntry(o.file, built.variableOffsets[k.unit][k.decl], 1);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(ELF_GetDieFileName(v, DW_AT_decl_file), k.expected) << k.unit << " " << k.decl;
    }
}
