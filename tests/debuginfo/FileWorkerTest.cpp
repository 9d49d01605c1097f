// The data-file loaders: objcopy outputs of the test firmware against its
// binary image, record-file faults, and the loaders' edge cases.
#include "TestElfBuilder.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/FileWorker.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/TestSupport.h"
#include "tests/support/DebugInfoOverrides.h"
#include "tests/support/FoundationOverrides.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace YFile;

namespace {
// Shared by the tests in this file, because the receiver lambda captures nothing and needs a
// global to write to. Lines stay here after a LogCapture ends, until the next one starts or a test
// clears them.
QStringList g_lines;

// Collects what the loaders write to the message log.
struct LogCapture {
    // Earlier lines are dropped before the receiver is set, so a test sees just what was logged
    // since its capture began.
    LogCapture()
    {
        g_lines.clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_lines.append(text); });
    }
    // Without this, later tests that hold no LogCapture would go on appending to g_lines.
    ~LogCapture() { SetConsoleLineReceiver(nullptr); }
};

// A file that cannot be opened gives the same empty array as an empty file, so callers check the
// result before they rely on it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A name used twice in the same directory is overwritten, which the loop over the bad type 04
// records relies on. The QFile is destroyed on return, which flushes and closes it, so the loader
// can read the complete file at once.
QString writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

// The blocks laid out by load address from the lowest one, gaps as zeros.
QByteArray layOut(const DataBlockList& blocks)
{
    if (blocks.isEmpty())
        return {};
    // The start values let the first block set both bounds; high is one past the last byte. Blocks
    // of 4 bytes at 0x100 and 1 byte at 0x200 give low 0x100 and high 0x201, so an image of 0x101
    // bytes with the second block at offset 0x100.
    U64 low = ~U64(0), high = 0;
    for (const DataBlock& b : blocks) {
        low = std::min(low, b.loadAddress);
        high = std::max(high, b.loadAddress + static_cast<U64>(b.data.size()));
    }
    QByteArray image(static_cast<qsizetype>(high - low), '\0');
    for (const DataBlock& b : blocks) {
        // An EXPECT, since the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(b.size, static_cast<U64>(b.data.size()));
        // As many bytes are replaced as are put in, so the image keeps its length and later
        // offsets stay right. Where blocks overlap, the later one in the list wins.
        image.replace(static_cast<qsizetype>(b.loadAddress - low), b.data.size(), b.data);
    }
    return image;
}

// The body is hexadecimal digits, but the sum runs over the bytes they stand for. Intel HEX takes
// the two's complement: body 00000001 sums to 1 and gives FF. S-records take the ones' complement:
// 030100 sums to 4 and gives FB.
QByteArray checksummedLine(char start, const QByteArray& body, bool hex)
{
    unsigned sum = 0;
    const QByteArray bytes = QByteArray::fromHex(body);
    for (char c : bytes)
        sum += static_cast<U8>(c);
    // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would print as three
    // digits instead of 00.
    const unsigned check = hex ? ((0x100 - (sum & 0xFF)) & 0xFF) : (~sum & 0xFF);
    return QByteArray(1, start) + body + QByteArray::number(check, 16).rightJustified(2, '0').toUpper();
}

// "S" + type + count + address + data + checksum.
QByteArray srec(int type, const QByteArray& addressAndData)
{
    // The count covers address, data and the checksum byte, hence the + 1: 0100 with 11223344 is 6
    // bytes and gives 07.
    const QByteArray count = QByteArray::number(addressAndData.size() / 2 + 1, 16).rightJustified(2, '0').toUpper();
    QByteArray line = checksummedLine('S', count + addressAndData, false);
    // The type digit goes in last because the checksum does not cover it; put into the body, it
    // would also shift the digit pairs.
    line.insert(1, QByteArray::number(type));
    return line;
}

// ":" + count + offset + type + data + checksum.
QByteArray ihex(int type, quint16 offset, const QByteArray& data)
{
    // Unlike in an S-record, the count covers the data bytes alone. ihex(4, 0, "0800") builds
    // 020000040800, which sums to 0x0E and ends in F2.
    const QByteArray body = QByteArray::number(data.size() / 2, 16).rightJustified(2, '0')
                            + QByteArray::number(offset, 16).rightJustified(4, '0')
                            + QByteArray::number(type, 16).rightJustified(2, '0') + data;
    return checksummedLine(':', body.toUpper(), true);
}
} // namespace

TEST(FileWorker, ObjcopyOutputsEqualTheBinaryImage)
{
    QUELT_REQUIRE_FIRMWARE(bin, "cm3_O0.bin");
    const QByteArray image = readAll(bin);
    ASSERT_FALSE(image.isEmpty());
    // The lowest load address is checked apart from the bytes, because layOut measures from the
    // lowest block and so gives the same image for a file based at 0 and one based at 0x08000000.
    struct Case {
        const char* file;
        U64 lowest;
    };
    const Case cases[] = {{"cm3_O0.srec", 0}, {"cm3_O0_s3.srec", 0}, {"cm3_O0.hex", 0},
                          {"cm3_O0_08000000.hex", 0x08000000}, {"cm3_O0.bin", 0}, {"cm3_O0.elf", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = qtest_support::firmwarePath(QString::fromLatin1(c.file));
        ASSERT_FALSE(path.isEmpty());
        const DataBlockList blocks = LoadDataFile(path, KeepFileAddresses);
        ASSERT_FALSE(blocks.isEmpty());
        U64 lowest = ~U64(0);
        for (const DataBlock& b : blocks)
            lowest = std::min(lowest, b.loadAddress);
        EXPECT_EQ(lowest, c.lowest);
        EXPECT_EQ(layOut(blocks), image);
    }

    // The program's data segment loads at its flash address and runs in RAM.
    const DataBlockList elf = LoadDataFile(qtest_support::firmwarePath("cm3_O0.elf"), KeepFileAddresses);
    // Fatal on a mismatch, since the next lines index the second block.
    ASSERT_EQ(elf.size(), 2);
    EXPECT_EQ(elf[1].runAddress, 0x20000000u);
    EXPECT_NE(elf[1].loadAddress, elf[1].runAddress);
    // Record files: run address = load address after merging.
    const DataBlockList hex = LoadDataFile(qtest_support::firmwarePath("cm3_O0_08000000.hex"), KeepFileAddresses);
    for (const DataBlock& b : hex)
        EXPECT_EQ(b.runAddress, b.loadAddress);
}

TEST(FileWorker, CorruptRecordLine)
{
    QUELT_REQUIRE_FIRMWARE(srecPath, "cm3_O0.srec");
    QUELT_REQUIRE_FIRMWARE(hexPath, "cm3_O0.hex");
    QTemporaryDir dir;
    for (const QString& source : {srecPath, hexPath}) {
        SCOPED_TRACE(source.toStdString());
        // The last character of a line is taken below as a checksum digit, so the firmware's
        // record files need plain \n line ends.
        QList<QByteArray> lines = readAll(source).split('\n');
        ASSERT_GT(lines.size(), 20);
        const QString suffix = QFileInfo(source).suffix();

        // A wrong checksum on a middle line rejects the file with its number.
        QList<QByteArray> bad = lines;
        QByteArray& line = bad[17];
        // Whatever digit stood there, the new one differs, so the checksum cannot match by chance.
        line[line.size() - 1] = line.endsWith('0') ? '1' : '0';
        const QString badPath = writeFile(dir, QStringLiteral("bad.") + suffix, bad.join('\n'));
        LogCapture log;
        EXPECT_TRUE(LoadDataFile(badPath, KeepFileAddresses).isEmpty());
        EXPECT_TRUE(g_lines.contains(QStringLiteral("Could not open file %1: file contains corrupt data record at line 17.")
                                         .arg(QString::fromUtf8(badPath.toUtf8()))))
            << g_lines.join(QLatin1Char('\n')).toStdString();
        // The wording is the same for both formats; the Intel HEX pass expects this s-record text
        // too.
        EXPECT_TRUE(g_lines.contains(QStringLiteral("Discarded invalid record in s-record file.")));

        // The same fault on the file's last line: the other records load.
        QList<QByteArray> lastBad = lines;
        // A final line end makes split return an empty last element, so blank entries are skipped
        // to reach the last real record.
        int last = lastBad.size() - 1;
        while (lastBad[last].trimmed().isEmpty())
            --last;
        lastBad[last][lastBad[last].size() - 1] = lastBad[last].endsWith('0') ? '1' : '0';
        const QString lastPath = writeFile(dir, QStringLiteral("lastbad.") + suffix, lastBad.join('\n'));
        // The capture from the first half is still active, and its "Could not open file" line
        // would fail the check below.
        g_lines.clear();
        EXPECT_FALSE(LoadDataFile(lastPath, KeepFileAddresses).isEmpty());
        for (const QString& l : g_lines)
            EXPECT_FALSE(l.startsWith(QLatin1String("Could not open file")));
    }
}

TEST(FileWorker, SRecordTypes)
{
    QTemporaryDir dir;
    const QByteArray lines[] = {
        srec(0, "0000414243"),                // header: no block
        srec(1, "0100" "11223344"),           // S1 at 0x100
        srec(2, "000104" "55667788"),         // S2 at 0x104: touches, merged
        srec(3, "00000200" "99"),             // S3 at 0x200
        srec(5, "0003"),                      // count: no block
        srec(9, "0100"),                      // start address: no block
    };
    QByteArray text;
    // These records end in \r\n and those of other tests in \n; the loader has to take both.
    for (const QByteArray& l : lines)
        text += l + "\r\n";
    const DataBlockList blocks = LoadDataFile(writeFile(dir, "mixed.srec", text), KeepFileAddresses);
    // S1 covers 0x100 to 0x103 and S2 starts at 0x104, so they join into one block of 8 bytes. The
    // gap before 0x200 keeps S3 apart.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].loadAddress, 0x100u);
    EXPECT_EQ(blocks[0].data, QByteArray::fromHex("1122334455667788"));
    EXPECT_EQ(blocks[1].loadAddress, 0x200u);
    EXPECT_EQ(blocks[1].size, 1u);

    // S4 and S6 are not accepted; a line that is not hexadecimal neither.
    EXPECT_FALSE(ParseMotFileRecord("S4050000000000FA", 16).ok);
    // The count 05 agrees with the five digit pairs after it, so the length gives no reason to
    // refuse the line; GG does.
    const QByteArray notHex = "S1050000GG0000";
    EXPECT_FALSE(ParseMotFileRecord(notHex.constData(), static_cast<int>(notHex.size())).ok);
    // srec writes a count of 3, for two address bytes and the checksum, while an S3 record needs
    // at least 5. The checksum itself is right.
    const QByteArray shortCount = srec(3, "0000"); // count too small for an S3 address
    EXPECT_FALSE(ParseMotFileRecord(shortCount.constData(), static_cast<int>(shortCount.size())).ok);
}

TEST(FileWorker, IntelHexRecords)
{
    QTemporaryDir dir;
    // An extended linear address of 0x800, then data at offset 0x10.
    const QByteArray text = ihex(4, 0, "0800") + "\n" + ihex(0, 0x10, "A1A2A3") + "\n" + ihex(5, 0, "00000101")
                            + "\n" + ihex(1, 0, "") + "\n";
    const DataBlockList blocks = LoadDataFile(writeFile(dir, "ext.hex", text), KeepFileAddresses);
    ASSERT_EQ(blocks.size(), 1);
    // The type 04 data is the upper half of the address: 0x0800 over offset 0x0010 gives
    // 0x08000010. The type 05 record adds no block.
    EXPECT_EQ(blocks[0].loadAddress, 0x800ull * 65536 + 0x10);
    EXPECT_EQ(blocks[0].data, QByteArray::fromHex("A1A2A3"));

    // An extended segment address shifts by 4.
    U32 base = 0;
    // The parser hands the new base back through the pointer: 0x1000 shifted by 4 is 0x10000.
    const QByteArray seg = ihex(2, 0, "1000");
    EXPECT_TRUE(ParseHexFileRecord(seg.constData(), static_cast<int>(seg.size()), &base).ok);
    EXPECT_EQ(base, 0x10000u);

    // A type 04 record of the wrong length or with an offset rejects the file.
    for (const QByteArray& bad : {ihex(4, 0, "080000"), ihex(4, 2, "0800")}) {
        const QByteArray file = ihex(0, 0, "01") + "\n" + bad + "\n" + ihex(0, 1, "02") + "\n" + ihex(1, 0, "") + "\n";
        LogCapture log;
        EXPECT_TRUE(LoadDataFile(writeFile(dir, "bad04.hex", file), KeepFileAddresses).isEmpty());
        EXPECT_TRUE(g_lines.last().endsWith(QLatin1String("at line 1.")));
    }
    const QByteArray type6 = ihex(6, 0, "00");
    EXPECT_FALSE(ParseHexFileRecord(type6.constData(), static_cast<int>(type6.size()), &base).ok);
}

TEST(FileWorker, BinaryFilesAndRebase)
{
    QTemporaryDir dir;
    // The suffix decides, whatever the content.
    const DataBlockList text = LoadDataFile(writeFile(dir, "image.BIN", ":00000001FF\n"), KeepFileAddresses);
    // The content is a valid Intel HEX end record, which would give no data if it were parsed. The
    // upper-case suffix shows that case does not matter.
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].data, QByteArray(":00000001FF\n"));
    EXPECT_EQ(text[0].runAddress, 0u);

    // The pattern repeats every 256 bytes, and 1,000,000 is not a multiple of 256, so two halves
    // of this file in the wrong order would not compare equal.
    QByteArray big(2000000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // Static, so that the hook lambdas can reach them without a capture. They outlive the test
    // body and are therefore reset before use.
    static QList<qint64> values;
    static QList<qint64> starts;
    static int ends = 0;
    static QString message;
    values.clear();
    starts.clear();
    ends = 0;
    StatusBarProgressHooks hooks;
    hooks.startProgress = [](qint64 lo, qint64 hi, bool delayed) { starts << lo << hi << delayed; };
    hooks.setProgressValue = [](qint64 v) { values.append(v); };
    hooks.setProgressMessage = [](const QString& t) { message = t; };
    hooks.endProgress = [] { ++ends; };
    SetStatusBarProgressHooks(hooks);
    const DataBlockList blocks = LoadDataFile(writeFile(dir, "big.bin", big), KeepFileAddresses);
    // The hooks come off before the first ASSERT, so a failure that leaves the test early cannot
    // leave them installed for later tests.
    SetStatusBarProgressHooks({});
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].size, 2000000u);
    EXPECT_EQ(blocks[0].data, big);
    // One call appends low, high and the delayed flag as 1, so a second startProgress would make
    // the list longer and fail.
    EXPECT_EQ(starts, (QList<qint64>{0, 2000000, 1}));
    EXPECT_EQ(message, QStringLiteral("Reading File..."));
    EXPECT_EQ(values.last(), 2000000);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(ends, 1);

    // Rebase: blocks at A and A + 0x1000 move to L and L + 0x1000.
    DataBlockList two;
    // The higher block comes first, so the rebase has to look for the lowest address and not take
    // the first. The shift is 0x08000000 - 0x2000 = 0x07FFE000, which takes 0x3000 to 0x08001000.
    two.append(DataBlock{0x3000, 1, 0x3000, QByteArray(1, 'a'), {}});
    two.append(DataBlock{0x2000, 1, 0x2000, QByteArray(1, 'b'), {}});
    RebaseDataBlocks(two, 0x08000000);
    EXPECT_EQ(two[0].loadAddress, 0x08001000u);
    EXPECT_EQ(two[1].loadAddress, 0x08000000u);
    EXPECT_EQ(two[1].runAddress, 0x2000u);
    // The lowest block is already at the target, so a second rebase shifts by 0.
    RebaseDataBlocks(two, 0x08000000);
    EXPECT_EQ(two[1].loadAddress, 0x08000000u);

    const DataBlockList moved = LoadDataFile(writeFile(dir, "moved.bin", "xyz"), 0x400);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].loadAddress, 0x400u);
}

TEST(FileWorker, UnsupportedAndMissingFiles)
{
    QTemporaryDir dir;
    LogCapture log;
    const QString path = writeFile(dir, "notes.txt", "hello");
    EXPECT_TRUE(LoadDataFile(path, KeepFileAddresses).isEmpty());
    // The whole list is compared, so one extra message would fail the test.
    EXPECT_EQ(g_lines, QStringList{QStringLiteral("Not a supported data file type: ") + path});
    g_lines.clear();
    // A missing file and a directory give an empty list without a message, unlike the unsupported
    // suffix above.
    EXPECT_TRUE(LoadDataFile(dir.filePath("missing.hex"), KeepFileAddresses).isEmpty());
    EXPECT_TRUE(LoadDataFile(dir.path(), KeepFileAddresses).isEmpty());
    EXPECT_TRUE(g_lines.isEmpty());
    EXPECT_FALSE(ReportCorruptRecordLine(path, -1));

    // A record file of blanks and line ends ends cleanly.
    EXPECT_TRUE(LoadDataFile(writeFile(dir, "blank.srec", "\n\r\n  \n"), KeepFileAddresses).isEmpty());
}

TEST(FileWorker, BlocksFromMemoryReferToTheBytes)
{
    // The blocks point into this array and hold no copy, so it must outlive them.
    static const U8 bytes[] = {1, 2, 3, 4};
    const ProgramSection regions[] = {{0x100, 0x2000, 4, 40, 1, bytes}, {0x200, 0x200, 2, 40, 1, bytes + 2}};
    const DataBlockList blocks = LoadDataBlocksFromMemory(2, regions);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].runAddress, 0x2000u);
    // constData() is needed here: the non-const data() could detach and return the address of a
    // copy.
    EXPECT_EQ(reinterpret_cast<const U8*>(blocks[0].data.constData()), bytes);
    EXPECT_EQ(reinterpret_cast<const U8*>(blocks[1].data.constData()), bytes + 2);
    EXPECT_TRUE(LoadDataBlocksFromMemory(2, nullptr).isEmpty());
}

TEST(FileWorker, ElfSegments)
{
    TestElfBuilder b;
    QByteArray seg(0x200, '\0');
    for (int i = 0; i < seg.size(); ++i)
        seg[i] = static_cast<char>(i);
    // The last number of a segment is the index of the section that holds its bytes. This section
    // has flags 0, so it is not allocated, and .text at 0x8100 is the first allocated one in the
    // segment.
    b.sections.append({".seg", 1, 0, 0x8000, seg});
    b.sections.append({".text", 1, 6, 0x8100, QByteArray(0x10, 'x')});
    b.sections.append({".data", 1, 3, 0x20000000, QByteArray(8, 'd')});
    b.segments.append({1, 5, 0x8000, 0x8000, 0});
    b.segments.append({1, 6, 0x20000000, 0x9000, 2});
    b.segments.append({4, 4, 0x9000, 0x9000, 2}); // not loadable
    const QString path = TestElfBuilder::write(b.build(), QStringLiteral("segments.elf"));

    // Loading opens the ELF file for a while; the file that was current before must be current
    // again afterwards.
    ElfFile* before = ELF_GetCurrentFile();
    const DataBlockList blocks = LoadDataFile(path, KeepFileAddresses);
    EXPECT_EQ(ELF_GetCurrentFile(), before);
    EXPECT_EQ(ELF_GetSlotFile(0), nullptr); // the temporary open is closed
    ASSERT_EQ(blocks.size(), 2);
    // The segment starts 0x100 before its first allocated section.
    EXPECT_EQ(blocks[0].loadAddress, 0x8100u);
    // The segment runs from 0x8000 to 0x8200, and the cut at 0x8100 leaves 0x100 bytes.
    EXPECT_EQ(blocks[0].size, 0x100u);
    EXPECT_EQ(blocks[0].data.at(0), 0);
    EXPECT_EQ(blocks[1].loadAddress, 0x9000u);
    EXPECT_EQ(blocks[1].runAddress, 0x20000000u);
    EXPECT_EQ(blocks[1].data, QByteArray(8, 'd'));

    // An open file hands over its segments as they are, and stays open.
    ElfFile* open = ELF_Open(path.toUtf8().constData(), false);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(ElfSegmentsToBlocks(open).size(), 2);
    // Slot 0 was free again after the load above, so this open takes it, and converting the
    // segments does not close the file.
    EXPECT_EQ(ELF_FindSlot(open), 0);
    // Left open, the file would keep slot 0, which this test expects to be empty when it is run
    // again.
    ELF_Close(open);
}

// Lines cut by the 1,000,000-byte read chunks are read again whole.
TEST(FileWorker, RecordLinesAcrossReadChunks)
{
    QTemporaryDir dir;
    QByteArray data(30000 * 16, '\0');
    // i * 13 alone repeats every 256 bytes; adding i >> 8 makes neighbouring stretches differ, so
    // a lost or doubled record shows up.
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + (i >> 8));
    QByteArray text = srec(0, "0000") + "\n";
    for (int line = 0; line < 30000; ++line) {
        const QByteArray address = QByteArray::number(0x10000000 + line * 16, 16).rightJustified(8, '0').toUpper();
        text += srec(3, address + data.mid(line * 16, 16).toHex().toUpper()) + "\n";
    }
    text += srec(7, "10000000") + "\n";
    ASSERT_GT(text.size(), ReadChunkSize);
    const DataBlockList blocks = LoadDataFile(writeFile(dir, "large.srec", text), KeepFileAddresses);
    // Each record starts where the one before it ends, so all 30000 merge into one block.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].loadAddress, 0x10000000u);
    EXPECT_EQ(blocks[0].data, data);
}

// Records or a load address that reach past the target's address space are
// cut at its end, with a warning; nothing wraps round to address 0.
TEST(FileWorker, DataPastTheAddressSpaceIsClipped)
{
    QTemporaryDir dir;
    // Each byte holds its own index, so a comparison with left(kept) shows that the tail was cut
    // and not the front.
    const QByteArray bytes32 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    // 0xFFFFFFF0 is 16 bytes below the top, so half of the 32 bytes fit. The lower record comes
    // second in the file on purpose.
    const QString s3 = writeFile(dir, "top.srec", srec(3, "FFFFFFF0" + bytes32.toHex().toUpper()) + "\n"
                                                      + srec(3, "00001000" "AA") + "\n");
    // The base 0xFFFF0000 plus offset 0xFFF0 gives the same 0xFFFFFFF0 as the S-record file.
    const QString hex = writeFile(dir, "top.hex", ihex(4, 0, "FFFF") + "\n" + ihex(0, 0xFFF0, bytes32.toHex().toUpper())
                                                      + "\n" + ihex(1, 0, "") + "\n");
    const QString bin = writeFile(dir, "top.bin", bytes32);
    struct Case {
        QString path;
        U64 loadAddress;
        U32 addressBytes;
        int kept; // bytes left in the highest block; -1: none left at all
    };
    // The raw file is moved to its load address first and cut there: from 0xFFFFFFF8 there is room
    // for 8 bytes, from 0x100000000 for none.
    const Case cases[] = {
        {s3, KeepFileAddresses, 4, 16},
        {s3, KeepFileAddresses, 0, 16},   // not known: the record formats' 32 bits
        {s3, KeepFileAddresses, 8, 32},   // a 64-bit target takes it whole
        {hex, KeepFileAddresses, 4, 16},
        {bin, 0xFFFFFFF8, 4, 8},
        {bin, 0x100000000ull, 4, -1},
        {bin, 0xFFFFFFE0, 4, 32},         // ends exactly at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2, %3 bytes").arg(c.path).arg(c.loadAddress, 0, 16).arg(c.addressBytes).toStdString());
        LogCapture log;
        const DataBlockList blocks = LoadDataFile(c.path, c.loadAddress, c.addressBytes);
        const bool clipped = c.kept >= 0 && c.kept < 32;
        if (c.kept < 0) {
            EXPECT_TRUE(blocks.isEmpty());
        } else {
            ASSERT_FALSE(blocks.isEmpty());
            // Blocks come back in ascending address order, so the last one is the one at the top.
            const DataBlock& top = blocks.last();
            EXPECT_EQ(top.data, bytes32.left(c.kept));
            EXPECT_EQ(top.size, U64(c.kept));
            // The end address is exclusive, so it may equal 0x100000000 without any byte lying
            // past the top.
            EXPECT_LE(top.loadAddress + top.size, c.addressBytes == 8 ? ~U64(0) : 0x100000000ull);
        }
        const bool warned = std::any_of(g_lines.begin(), g_lines.end(), [&](const QString& l) {
            return l.contains(c.path) && l.contains(QLatin1String("32-bit address space"));
        });
        // The check works both ways: a cut must be reported, also when nothing is left, and data
        // that fits must bring no warning.
        EXPECT_EQ(warned, clipped || c.kept < 0) << g_lines.join(QLatin1Char('\n')).toStdString();
    }
    // The block below the top of the S-record file is kept as it is.
    const DataBlockList s3Blocks = LoadDataFile(s3, KeepFileAddresses, 4);
    ASSERT_EQ(s3Blocks.size(), 2);
    EXPECT_EQ(s3Blocks[0].loadAddress, 0x1000u);
}
