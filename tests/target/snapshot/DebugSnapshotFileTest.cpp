// Debug snapshot files without a target: the layout the writer produces for
// each exclusion mask, the round trip of items and logs, the messages of
// malformed files, and that a failed save leaves no partial file.
#include "foundation/CAddrRange.h"
#include "foundation/CompressedFile.h"
#include "foundation/ValueStore.h"
#include "target/CoreModule.h"
#include "target/snapshot/ExecutionCounterRecords.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotFormat.h"
#include "target/snapshot/SnapshotHost.h"
#include "tests/support/TestSpecialFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/target/snapshot/SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace snapshot_test;

namespace {

// What the host table of these tests saw; its readers give every memory
// byte as the low byte of its address and every register as 0x1000 + index.
struct FileHostLog {
    // Items that a load handed to WriteItem, in the order of the calls. Script items are not among
    // them; they go to the snapshot's own list.
    QList<std::pair<SnapshotMemoryItem, QByteArray>> written;
    // Holds an empty line and ends in a line feed, so a log that trims or joins lines would not
    // come back equal.
    QByteArray console = "first line\n\nsecond line\n";
    QByteArray consoleSet;
    // Counts the calls, because an empty text that was set and no call at all look the same in
    // consoleSet.
    int consoleSets = 0;
    QList<int> percents;
    QList<int> saveEnds;
    QList<int> loadEnds;
    int saveBegins = 0;
    // Makes ReadItem fail at once, like a target that cannot be read.
    bool failReads = false;
    // Handed to the snapshot in SaveBegin, as items without data.
    QList<SnapshotMemoryItem> scriptItems;
    // The program loaded, and the answer to a snapshot of another one.
    QString programFile;
    QString programBuild;
    bool loadOtherProgram = true;
    // One entry for a question, as the snapshot's program, a bar and the loaded program; empty
    // when none was asked.
    QStringList otherProgramQuestions;
    int loadBegins = 0;
};

// One log for the process: the installed host is a static object too and has no pointer to the
// fixture.
FileHostLog& HostLog()
{
    static FileHostLog log;
    return log;
}

// A host that stands for the program: the target, the console, the
// dialog's selection and the progress are answered here; everything else is
// the snapshot's own.
class FileTestHost final : public SnapshotHostServices {
public:
    // Fills data from the address, so the bytes alone tell where they came from: address
    // 0x20000014 reads as 0x14, register 7 as 0x1007. Status is zeroed, and step receives the
    // whole item size at once.
    int ReadItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step) override
    {
        if (HostLog().failReads)
            return -1;
        QByteArray stored;
        // A script item may already hold data, put there when a snapshot was loaded; that is saved
        // again instead of made-up bytes. Without data the lookup fails and the bytes below are
        // used.
        if ((item.flags & SNAPSHOT_ITEM_SCRIPT) && ReadSnapshotMemory(item, stored)) {
            std::memcpy(data, stored.constData(), size_t(stored.size()));
            return 0;
        }
        // A register takes eight little-endian bytes whatever the item's size, so data needs room
        // for eight.
        if (item.flags & SNAPSHOT_ITEM_CPU_REGISTER)
            qToLittleEndian<U64>(0x1000 + item.address, data);
        else
            for (U64 i = 0; i < item.size; ++i)
                data[i] = U8(item.address + i);
        std::memset(status, 0, size_t(item.size));
        step(item.size);
        return 0;
    }
    int WriteItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep) override
    {
        // Script items go back to the snapshot's list, where ReadSnapshotMemory finds them; other
        // items are logged as writes to the target.
        if (item.flags & SNAPSHOT_ITEM_SCRIPT) {
            AddSnapshotMemoryItem(item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(item.size)));
            return 0;
        }
        HostLog().written.append({item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(item.size))});
        return 0;
    }
    int SaveBegin(U32) override
    {
        ++HostLog().saveBegins;
        // As the project's OnSnapshotSave handler adds its items.
        for (const SnapshotMemoryItem& item : HostLog().scriptItems)
            AddSnapshotMemoryItem(item);
        return 0;
    }
    QList<SnapshotMemoryItem> ItemList() override { return SnapshotMemoryItems(); }
    // The program's name of register 3 (the other has none).
    QString RegisterName(U32 index) override { return index == 3 ? QStringLiteral("R3") : QString(); }
    void SaveEnd(int result) override { HostLog().saveEnds << result; }
    void LoadBegin() override { ++HostLog().loadBegins; }
    void LoadEnd(int result) override { HostLog().loadEnds << result; }
    QString ProgramFile() override { return HostLog().programFile; }
    QString ProgramBuild() override { return HostLog().programBuild; }
    // Notes both names before it answers, so a test can check the wording, and also that a
    // matching program raised no question.
    bool LoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram) override
    {
        HostLog().otherProgramQuestions << snapshotProgram + QStringLiteral(" | ") + loadedProgram;
        return HostLog().loadOtherProgram;
    }
    void Progress(int percent) override { HostLog().percents << percent; }
    QByteArray ConsoleText() override { return HostLog().console; }
    void SetConsoleText(const QByteArray& text) override
    {
        HostLog().consoleSet = text;
        ++HostLog().consoleSets;
    }
    // Makes five items in a save, ahead of the script items: two registers, one register range and
    // two regions after merging. The touching pair becomes 0x20000000 with 0x80 bytes, and 0x100
    // comes before it although it is listed later.
    SnapshotSelection Selection() override
    {
        SnapshotSelection s;
        s.registers = {3, 15};
        s.registerRanges = {CAddrRange{0xE000E010, 16}};
        // Two regions that touch are saved as one; an empty one not at all
        // (a load would refuse an item of size 0).
        s.memoryRegions = {CAddrRange{0x20000000, 0x40}, CAddrRange{0x20000040, 0x40}, CAddrRange{0x100, 0x10},
                           CAddrRange{0x30000000, 0}};
        return s;
    }
};

class SnapshotFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh log for the test. The host is static, so it outlives the fixture, and TearDown
        // takes it out again.
        HostLog() = FileHostLog{};
        static FileTestHost host;
        SetSnapshotHostServices(&host);
    }
    void TearDown() override
    {
        // The item list is not part of the fixture and would otherwise carry script items into the
        // next test.
        ClearSnapshotItems();
        SetSnapshotHostServices(nullptr);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A folder for one test, deleted with the fixture, so equal file names in two tests do not
    // meet.
    QTemporaryDir dir;
};

// Saves once for a mask, compares section order and item flags with the table, then loads the file
// to show that a snapshot with parts left out can still be read.
TEST_F(SnapshotFile, ExclusionMaskLeavesItsPartsOut)
{
    HostLog().scriptItems = {{SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, 0x20000010, 8}};
    // The expected order of the sections in a full file. Two counter sections follow the trace,
    // and of the two log sections the console's comes first.
    const QStringList all = {"trace", "counters", "counters", "power", "kvb", "log", "log", "target"};
    struct Case {
        U32 mask;
        QStringList sections;
        QList<U64> itemFlags;
    };
    // Registers are 0x4, the register range is 0x2, memory is 0x1, and the script item is 0x9,
    // which is script plus memory.
    const QList<U64> allItems = {0x4, 0x4, 0x2, 0x1, 0x1, 0x9};
    // What a bit leaves out: 0x01 memory regions, 0x02 registers and register ranges, 0x04 trace
    // and counters, 0x08 power, 0x10 KVB, 0x20 the terminal log, 0x40 the console log. The script
    // item stays whatever the mask, so 0x7F still writes a target section with one item.
    const Case cases[] = {
        {0x00, all, allItems},
        {0x01, all, {0x4, 0x4, 0x2, 0x9}},
        {0x02, all, {0x1, 0x1, 0x9}},
        {0x04, {"power", "kvb", "log", "log", "target"}, allItems},
        {0x08, {"trace", "counters", "counters", "kvb", "log", "log", "target"}, allItems},
        {0x10, {"trace", "counters", "counters", "power", "log", "log", "target"}, allItems},
        {0x20, {"trace", "counters", "counters", "power", "kvb", "log", "target"}, allItems},
        {0x40, {"trace", "counters", "counters", "power", "kvb", "log", "target"}, allItems},
        {0x7F, {"target"}, {0x9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // The mask goes into the name in decimal: 0x20 and 0x40 become mask32 and mask64, which
        // are read again below.
        const QString path = Path(QStringLiteral("mask%1.tqsnap").arg(c.mask));
        ASSERT_EQ(SaveDebugSnapshot(path, c.mask), 0) << CopySnapshotMessage().toStdString();
        const Layout layout = Walk(Decompressed(path));
        EXPECT_EQ(layout.error, QString());
        EXPECT_EQ(layout.sections, c.sections);
        QList<U64> flags;
        for (const SnapshotMemoryItem& item : layout.items)
            flags << item.flags;
        EXPECT_EQ(flags, c.itemFlags);
        // This load puts the script item into the item list, and SaveBegin adds it again in the
        // next round; the flags expected there still show it once.
        EXPECT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    }
    // The terminal log is the second log section: only the console's text.
    const Layout noTerminal = Walk(Decompressed(Path("mask32.tqsnap")));
    ASSERT_EQ(noTerminal.logs.size(), 1);
    EXPECT_EQ(noTerminal.logs[0], HostLog().console);
    const Layout noConsole = Walk(Decompressed(Path("mask64.tqsnap")));
    // Without the console log the one left is the terminal's, which has no text in this test.
    ASSERT_EQ(noConsole.logs.size(), 1);
    EXPECT_TRUE(noConsole.logs[0].isEmpty());
}

// Saves, walks the file, loads it again and compares what the host is given with what it had
// supplied.
TEST_F(SnapshotFile, ItemsLogsAndInfoRoundTrip)
{
    // Neither script item has data yet, so the save reads both through ReadItem: bytes 0x10 to
    // 0x1F, and 0x1007 for register 7.
    HostLog().scriptItems = {{SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, 0x20000010, 16},
                             {SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REGISTER, 7, 8}};
    const QString path = Path("round.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();
    EXPECT_EQ(HostLog().saveBegins, 1);
    EXPECT_EQ(HostLog().saveEnds, QList<int>{0});
    ASSERT_FALSE(HostLog().percents.isEmpty());
    EXPECT_EQ(HostLog().percents.last(), 100);
    // Progress may repeat a value but must not step back.
    EXPECT_TRUE(std::is_sorted(HostLog().percents.begin(), HostLog().percents.end()));

    const Layout layout = Walk(Decompressed(path));
    const QStringList lines = layout.info.split('\n');
    // The tenth line names the program build; its value is empty here because the log gives no
    // program.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[0].startsWith("Producer:        \tQuelt V"));
    EXPECT_TRUE(lines[8].startsWith("Data size:       \t"));
    EXPECT_TRUE(lines[8].endsWith(" KB"));
    EXPECT_EQ(lines[9], "Program build:   \t");

    HostLog().percents.clear();
    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    EXPECT_EQ(HostLog().loadEnds, QList<int>{0});
    EXPECT_EQ(HostLog().percents.last(), 100);
    EXPECT_EQ(HostLog().consoleSet, HostLog().console);
    ASSERT_EQ(HostLog().written.size(), 5) << "registers, the register range and the merged regions";
    const auto& [region, bytes] = HostLog().written[4];
    EXPECT_EQ(region.flags, SNAPSHOT_ITEM_MEMORY);
    EXPECT_EQ(region.address, 0x20000000u);
    EXPECT_EQ(region.size, 0x80u);
    // The merged region starts at an address whose low byte is 0, so byte i holds i, up to 0x7F.
    for (int i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(U8(bytes[i]), U8(i)) << i;
    // Registers keep the order of the selection: index 1 is register 15.
    EXPECT_EQ(qFromLittleEndian<U64>(HostLog().written[1].second.constData()), 0x1000u + 15);

    // The script items stay in the item list, found by containment and by
    // register index.
    QByteArray found;
    // A part of an item is enough: these are four bytes at offset 4 of the item at 0x20000010.
    ASSERT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_MEMORY, 0x20000014, 4}, found));
    EXPECT_EQ(found, QByteArray::fromHex("14151617"));
    ASSERT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_CPU_REGISTER, 7, 8}, found));
    EXPECT_EQ(qFromLittleEndian<U64>(found.constData()), 0x1007u);

    QString text;
    // The check answers with the information text of the file itself and ends with a line for the
    // file's size.
    ASSERT_EQ(CheckSnapshotFile(path, text), 0);
    EXPECT_TRUE(text.startsWith(layout.info));
    EXPECT_TRUE(text.endsWith("\nFile size:        \t1 KB"));
}

TEST_F(SnapshotFile, SnapshotMemoryLookup)
{
    ClearSnapshotItems();
    // 0x9 and 0xC carry the script bit beside the memory or register bit. The queries below come
    // without it and still match.
    AddSnapshotMemoryItem({0x9, 0x1000, 16}, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    AddSnapshotMemoryItem({0x9, 0x2000, 16}, QByteArray::fromHex("0001")); // data shorter than the item
    AddSnapshotMemoryItem({0xC, 3, 8}, QByteArray::fromHex("1122334455667788"));
    struct Case {
        SnapshotMemoryItem item;
        bool found;
        const char* hex;
    };
    // Memory matches when the asked range lies inside an item and inside its data: 0x100C with 8
    // bytes would end at 0x1014, past 0x1010. A register matches by its index, and the two kinds
    // do not mix, even for equal numbers.
    const Case cases[] = {
        {{0x1, 0x1004, 4}, true, "04050607"},
        {{0x1, 0x1000, 16}, true, "000102030405060708090a0b0c0d0e0f"},
        {{0x1, 0x100C, 8}, false, ""},    // runs past the stored range
        {{0x1, 0x0FFF, 2}, false, ""},    // starts before it
        {{0x1, 0x2000, 2}, true, "0001"},
        {{0x1, 0x2000, 4}, false, ""},    // the stored data is too short
        {{0x4, 3, 8}, true, "1122334455667788"},
        {{0x4, 4, 8}, false, ""},
        {{0x1, 3, 1}, false, ""},         // a register is no memory range
        {{0x4, 0x1000, 8}, false, ""},    // nor the other way round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.address);
        QByteArray bytes;
        EXPECT_EQ(ReadSnapshotMemory(c.item, bytes), c.found);
        if (c.found) {
            EXPECT_EQ(bytes.toHex(), QByteArray(c.hex));
        }
    }
}

// Every refused snapshot says why after the reader's message: not a
// snapshot, damaged at which part (a file cut short inside each kind of
// record), too large, not there, a special file.
TEST_F(SnapshotFile, RefusedFilesSayWhy)
{
    using snapshot_test::Content;
    const QString good = Path("good.tqsnap");
    // With the script item the good file holds six items, the number that the messages below
    // repeat.
    HostLog().scriptItems = {{SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, 0x20000010, 8}};
    ASSERT_EQ(SaveDebugSnapshot(good, 0), 0);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray compressed = goodFile.readAll();
    // The writer's content cut short inside one record: where each record
    // lies, from its magic.
    const QByteArray content = Decompressed(good);
    const Layout layout = Walk(content);
    ASSERT_EQ(layout.error, QString());
    ASSERT_EQ(layout.items.size(), 6);
    // Finds a record by its magic in little-endian form. The second argument lets the terminal log
    // be found behind the console log, as both carry the same magic.
    auto magicAt = [&content](U64 magic, qsizetype from = 0) {
        char bytes[8];
        qToLittleEndian(magic, bytes);
        return content.indexOf(QByteArray(bytes, 8), from);
    };
    const qsizetype trace = magicAt(0xCB43CDDD93231053ull);
    const qsizetype consoleLog = magicAt(0xCFBD1254CABC62ADull);
    const qsizetype terminalLog = magicAt(0xCFBD1254CABC62ADull, consoleLog + 8);
    const qsizetype targetData = magicAt(0xCFABCD125462ABCDull);
    // A magic that was not found gives -1, so these checks stop the test before a wrong offset is
    // used for a cut.
    ASSERT_GT(trace, 0);
    ASSERT_GT(terminalLog, consoleLog);
    ASSERT_GT(targetData, terminalLog);
    // Item 2's data, and item 5's size field.
    const qsizetype firstItem = targetData + 8 + 8 + 4;
    // Past the whole of item 1 and the 24 bytes in front of item 2's data; a cut three bytes
    // further on falls inside that data.
    const qsizetype secondData = firstItem + 24 + qsizetype(layout.items[0].size) + 24;
    // The loop steps over four items with their data. The size field lies 16 bytes into item 5, so
    // a cut at 19 leaves three of its eight bytes.
    qsizetype fifthItem = firstItem;
    for (int i = 0; i < 4; ++i)
        fifthItem += 24 + qsizetype(layout.items[i].size);

    struct Case {
        const char* name;
        QByteArray content; // decompressed content, or
        QByteArray raw;     // the file's bytes as they are
        const char* message;
    };
    // Byte 13 lies behind what is read as compressor parameters, so the message speaks of the
    // bitstream and not, as for plain text, of the parameters.
    QByteArray badCoder = compressed;
    badCoder[13] = 1;
    // A header without data: memory at 0x100 with 100 bytes, of which the case that uses it
    // supplies ten.
    const QByteArray item = Content().U64v(1).U64v(0x100).U64v(100).bytes;
    // The part in brackets, where there is one, tells the kind of refusal: not a snapshot, damaged
    // with the place, or too large with the value and the limit. The values that are too large lie
    // one above their limits, such as 100001 items for 100000, so a limit raised by one would
    // show. The names serve as file names, and two of the files are used again further down.
    const Case cases[] = {
        // Not a snapshot.
        {"text", {}, QByteArray("no snapshot here\n"),
         "failed to load debug snapshot: invalid compressor parameter(s) (not a debug snapshot file)"},
        {"wrong magic", Content().U64v(0x1234).U32v(0).U64v(0).bytes, {},
         "failed to load debug snapshot (not a debug snapshot file)"},
        {"corrupted stream", {}, badCoder,
         "failed to load debug snapshot: invalid bitstream (not a debug snapshot file)"},
        {"empty stream", QByteArray(), {}, "empty session file"},
        {"empty file", {}, QByteArray(""), "empty session file"},
        // Cut short inside a record.
        {"cut in the information text", content.left(8 + 4 + 5), {},
         "failed to load debug snapshot: read past end of file (damaged at the information text)"},
        {"cut in the trace", content.left(trace + 12), {},
         "failed to load debug snapshot: read past end of file (damaged at the instruction trace)"},
        {"cut in the console log", content.left(consoleLog + 8 + 4 + 3), {},
         "failed to read log from session file: read past end of file (damaged at the console log)"},
        {"cut in the terminal log", content.left(terminalLog + 8 + 2), {},
         "failed to read log from session file: read past end of file (damaged at the terminal log)"},
        {"cut in item 2", content.left(secondData + 3), {},
         "failed to load target data from session file: failed to read data: read past end of file (damaged at "
         "item 2 of 6 of the target data)"},
        {"cut in item 5", content.left(fifthItem + 16 + 3), {},
         "failed to load target data from session file: failed to read item size: read past end of file (damaged "
         "at item 5 of 6 of the target data)"},
        {"item data cut short",
         Content().Head().U64v(0xCFABCD125462ABCDull).U64v(124).U32v(1).Raw(item).Raw("0123456789").bytes, {},
         "failed to load target data from session file: failed to read data: read past end of file (damaged at "
         "item 1 of 1 of the target data)"},
        {"item of size 0",
         Content().Head().U64v(0xCFABCD125462ABCDull).U64v(28).U32v(1).U64v(1).U64v(0x100).U64v(0).U64v(0).bytes,
         {}, "failed to load target data from session file: invalid item size (damaged at item 1 of 1 of the target "
             "data)"},
        // Too large.
        {"info too long", Content().U64v(0xC6F2A1254ABCDBCDull).U32v(100001).Raw(QByteArray(200, 'x')).bytes, {},
         "failed to load debug snapshot (too large: an information text of 100001 bytes, at most 100000)"},
        {"too many items",
         Content().Head().U64v(0xCFABCD125462ABCDull).U64v(4).U32v(100001).U64v(0).bytes, {},
         "failed to load target data from session file: invalidate number of items (too large: 100001 items, at "
         "most 100000)"},
        {"item too large",
         Content().Head().U64v(0xCFABCD125462ABCDull).U64v(28).U32v(1).U64v(1).U64v(0x100).U64v(1000000001).bytes,
         {}, "failed to load target data from session file: invalid item size (too large: item 1 of 1 of the target "
             "data holds 1000000001 bytes, at most 1000000000)"},
        {"console log over the limit",
         Content().Head().U64v(0xCFBD1254CABC62ADull).U32v(10000001).Raw("abc").bytes, {},
         "the log data stored within the session file exceeds the size limit (too large: a console log of 10000001 "
         "bytes, at most 10000000)"},
        {"terminal log over the limit",
         Content().Head().U64v(0xCFBD1254CABC62ADull).U32v(0).U64v(0xCFBD1254CABC62ADull).U32v(10000001).bytes, {},
         "the log data stored within the session file exceeds the size limit (too large: a terminal log of "
         "10000001 bytes, at most 10000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        // Null and empty differ here: the empty file has raw bytes that are empty but not null and
        // is written with no bytes, while the empty stream is compressed from no content.
        if (c.raw.isNull()) {
            ASSERT_TRUE(WriteContent(path, c.content));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.raw);
        }
        // Cleared for each row, so the list must then hold exactly one -1: LoadEnd has to run once
        // also when the file is refused.
        HostLog().loadEnds.clear();
        EXPECT_EQ(LoadDebugSnapshot(path), -1);
        EXPECT_EQ(CopySnapshotMessage(), QString::fromLatin1(c.message)) << CopySnapshotMessage().toStdString();
        EXPECT_EQ(HostLog().loadEnds, QList<int>{-1});
        // One warning, that of this load; the warnings of the rows before are no longer in the
        // list.
        EXPECT_EQ(SnapshotWarnings(), QStringList{CopySnapshotMessage()}) << "a failed load is a warning";
    }
    // The compressed file cut short: where the cut falls in the content
    // depends on the coder, only that it is damage is certain.
    QFile cut(Path("truncated file"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(compressed.left(compressed.size() - 20));
    cut.close();
    EXPECT_EQ(LoadDebugSnapshot(cut.fileName()), -1);
    EXPECT_TRUE(CopySnapshotMessage().contains(": read past end of file (damaged at "))
        << CopySnapshotMessage().toStdString();

    // Files that cannot be opened: the check (the snapshot dialog's) says
    // the same as the load, and shows the current session's information.
    const QString fifo = Path("fifo.tqsnap");
    // A plain open of a FIFO without a writer waits for one, so a load that did so would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(Path("folder.tqsnap")));
    const struct {
        QString path;
        const char* message;
    } unopened[] = {
        {Path("missing.tqsnap"), "failed to open session file: could not open file (no such file)"},
        {fifo, "failed to open session file: not a regular file (a device, a pipe or a folder); it is not read"},
        {Path("folder.tqsnap"),
         "failed to open session file: not a regular file (a device, a pipe or a folder); it is not read"},
        {Path("text"), "failed to load debug snapshot: invalid compressor parameter(s) (not a debug snapshot file)"},
        {Path("info too long"),
         "failed to load debug snapshot (too large: an information text of 100001 bytes, at most 9999)"},
    };
    for (const auto& u : unopened) {
        SCOPED_TRACE(u.path.toStdString());
        // These two were loaded in the loop above already. For the long text the load and the
        // check also have different limits, 100000 and 9999, so one message cannot serve both.
        if (u.path != Path("text") && u.path != Path("info too long")) {
            EXPECT_EQ(LoadDebugSnapshot(u.path), -1);
            EXPECT_EQ(CopySnapshotMessage(), QString::fromLatin1(u.message)) << CopySnapshotMessage().toStdString();
        }
        QString text;
        EXPECT_EQ(CheckSnapshotFile(u.path, text), -1);
        EXPECT_EQ(CopySnapshotMessage(), QString::fromLatin1(u.message)) << CopySnapshotMessage().toStdString();
        EXPECT_TRUE(text.startsWith("Producer:        \tQuelt V"));
        EXPECT_FALSE(text.contains("File size:"));
    }

    // A stored empty log leaves the console as it was; a file without the
    // target data section still loads.
    ASSERT_TRUE(WriteContent(Path("empty logs"),
                             Content().Head().U64v(0xCFBD1254CABC62ADull).U32v(0).U64v(0).bytes));
    // Set to 0 here because loads earlier in this test may have set the console.
    HostLog().consoleSets = 0;
    EXPECT_EQ(LoadDebugSnapshot(Path("empty logs")), 0) << CopySnapshotMessage().toStdString();
    EXPECT_EQ(HostLog().consoleSets, 0);
}

// A snapshot names the program it was taken of by file name and build; a
// load into another program asks first, and declined loads nothing and
// leaves the session untouched. A snapshot of an older writer (no build
// line) is compared by file name.
TEST_F(SnapshotFile, ASnapshotOfAnotherProgramIsLoadedOnlyWhenAllowed)
{
    // The save writes both into the information text, where a later load finds them for the
    // comparison.
    HostLog().programFile = QStringLiteral("app.elf");
    HostLog().programBuild = QStringLiteral("build-id 0123abcd");
    const QString path = Path("app.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0);
    const QString info = Walk(Decompressed(path)).info;
    EXPECT_TRUE(info.contains("\nProgram file:    \tapp.elf\n")) << info.toStdString();
    EXPECT_TRUE(info.endsWith("\nProgram build:   \tbuild-id 0123abcd")) << info.toStdString();
    // The same content as an older writer made it: nine lines, no build.
    QByteArray older = Decompressed(path);
    const QByteArray withBuild = info.toUtf8();
    const QByteArray withoutBuild = withBuild.left(withBuild.lastIndexOf('\n'));
    // The text begins at byte 12, behind eight bytes of magic and four of length. The length has
    // to shrink with the text, or the reader would take the start of the next section as text.
    older.replace(12, withBuild.size(), withoutBuild);
    qToLittleEndian<U32>(U32(withoutBuild.size()), older.data() + 8);
    const QString olderPath = Path("older.tqsnap");
    ASSERT_TRUE(WriteContent(olderPath, older));

    // The build decides when the snapshot has one: a renamed file with the same build raises no
    // question, the same name with another build does. The older snapshot is compared by name, so
    // digest 99 does not matter when the names agree. With no program loaded there is nothing to
    // compare.
    const struct {
        const char* name;
        QString snapshot;
        QString file;
        QString build;
        const char* question; // empty: none asked
    } cases[] = {
        {"the same program", path, "app.elf", "build-id 0123abcd", ""},
        {"renamed, the same build", path, "copy.elf", "build-id 0123abcd", ""},
        {"rebuilt", path, "app.elf", "build-id 4567ef01",
         "app.elf, build-id 0123abcd | app.elf, build-id 4567ef01"},
        {"another program", path, "other.elf", "digest 99", "app.elf, build-id 0123abcd | other.elf, digest 99"},
        {"no program loaded", path, "", "", ""},
        {"older file, the same name", olderPath, "app.elf", "digest 99", ""},
        {"older file, another name", olderPath, "other.elf", "digest 99", "app.elf | other.elf, digest 99"},
    };
    for (const auto& c : cases) {
        // Both answers are tried even where no question is expected; the load must then succeed
        // with either.
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (allowed ? ", allowed" : ", declined"));
            HostLog().programFile = c.file;
            HostLog().programBuild = c.build;
            HostLog().loadOtherProgram = allowed;
            HostLog().otherProgramQuestions.clear();
            HostLog().written.clear();
            HostLog().loadBegins = 0;
            HostLog().consoleSets = 0;
            const bool asked = c.question[0] != '\0';
            const int result = LoadDebugSnapshot(c.snapshot);
            EXPECT_EQ(HostLog().otherProgramQuestions,
                      asked ? QStringList{QString::fromLatin1(c.question)} : QStringList());
            if (asked && !allowed) {
                // -2 tells a declined load from a failed one, which gives -1.
                EXPECT_EQ(result, -2);
                EXPECT_TRUE(CopySnapshotMessage().startsWith(
                    "the debug snapshot was not loaded: it was taken of another program ("))
                    << CopySnapshotMessage().toStdString();
                EXPECT_EQ(HostLog().loadBegins, 0) << "the session is not touched";
                EXPECT_TRUE(HostLog().written.isEmpty());
                EXPECT_EQ(HostLog().consoleSets, 0);
            } else {
                EXPECT_EQ(result, 0) << CopySnapshotMessage().toStdString();
                EXPECT_EQ(HostLog().loadBegins, 1);
                // The five items of the selection; this test adds no script items.
                EXPECT_EQ(HostLog().written.size(), 5);
            }
        }
    }
}

// Three ways for a save to fail: the target cannot be read, the folder cannot hold the file, and
// the path leads to something that is not a regular file.
TEST_F(SnapshotFile, FailedSaveLeavesNoPartialFile)
{
    const QString path = Path("kept.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Reads fail from the first item on. That is register 3, whose name in the message comes from
    // the host's RegisterName.
    HostLog().failReads = true;
    HostLog().saveEnds.clear();
    EXPECT_EQ(SaveDebugSnapshot(path, 0), -1);
    // The message names the item that could not be read.
    EXPECT_EQ(CopySnapshotMessage(),
              "failed to store target data to session file failed to read target data item (register R3)");
    EXPECT_EQ(HostLog().saveEnds, QList<int>{-1});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Equal bytes show that a save does not leave a half-written file in place of an existing one.
    EXPECT_EQ(file.readAll(), before) << "the earlier snapshot is untouched";
    file.close();
    EXPECT_EQ(SaveDebugSnapshot(Path("new.tqsnap"), 0), -1);
    EXPECT_FALSE(QFile::exists(Path("new.tqsnap")));
    // Hidden files are counted too, as a temporary file could have a name with a dot in front; the
    // one file left is kept.tqsnap.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // A folder that cannot hold the file: the begin and end callbacks run
    // all the same.
    HostLog().failReads = false;
    HostLog().saveBegins = 0;
    HostLog().saveEnds.clear();
    // A path below a regular file cannot be created by any user, while a folder without write
    // permission would not stop a privileged one.
    const QString blocked = Path("kept.tqsnap/inside.tqsnap");
    EXPECT_EQ(SaveDebugSnapshot(blocked, 0), -1);
    EXPECT_EQ(CopySnapshotMessage(), "could not open session file: could not open file");
    EXPECT_EQ(HostLog().saveBegins, 1);
    EXPECT_EQ(HostLog().saveEnds, QList<int>{-1});

    // A FIFO in the file's place, or a link to one: it stays a FIFO, the
    // link a link to it.
    const QString fifo = Path("fifo.tqsnap");
    const QString link = Path("link.tqsnap");
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    ASSERT_TRUE(QFile::link(fifo, link));
    // The link must meet the same refusal as the FIFO itself; a save that replaced the link by a
    // new file would fail the checks on kind and target.
    for (const QString& target : {fifo, link}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(SaveDebugSnapshot(target, 0), -1);
        EXPECT_EQ(CopySnapshotMessage(),
                  "could not open session file: not a regular file (a device, a pipe or a socket); nothing is "
                  "written to it");
        EXPECT_EQ(qtest_support::fileKind(target), "FIFO");
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), fifo);
}

TEST_F(SnapshotFile, EverySectionKindLoads)
{
    // The fuzz seed with filled trace, counter, power and KVB sections (the
    // writer saves them empty while their stores do not exist), and the same
    // content in a stream as xz writes it, with an end marker behind.
    const QString corpus = qtest_support::sourceDir() + QStringLiteral("/fuzz/corpus/snapshot/");
    for (const char* name : {"full.bin", "full_xz.bin"}) {
        SCOPED_TRACE(name);
        QFile seed(corpus + QString::fromLatin1(name));
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
        // The seed's first byte is not part of the snapshot and is cut off.
        const QByteArray bytes = seed.readAll().mid(1);
        const QString path = Path(QString::fromLatin1(name));
        // The xz seed is compressed already and is written as it is; the other is plain content
        // that WriteContent compresses.
        if (QByteArray(name).contains("xz")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            ASSERT_TRUE(WriteContent(path, bytes));
        }
        HostLog().written.clear();
        ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
        EXPECT_EQ(HostLog().consoleSet, "console line 1\n\nline 2\n");
        EXPECT_EQ(HostLog().written.size(), 3) << "the two script items are kept instead";
        QByteArray found;
        EXPECT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_CPU_REGISTER, 2, 8}, found));
        // The counter records go to the second images, one counter per
        // halfword from the section's address.
        EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x102), 2u);
        EXPECT_EQ(ExecCounterExtra(EXEC_COUNTER_FETCH_2), 3u);
        EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_NOT_EXECUTED_2), 0x104), 1u);
        // The first fetch image stays at 0, so loaded counts do not mix with counts collected
        // there.
        EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_FETCH), 0x102), 0u);
    }
}

TEST_F(SnapshotFile, CounterRecordsCoverTheProgramSections)
{
    Core::ProgramItems program{nullptr};
    // Attached by address, so it is detached at the end, before program goes out of scope.
    Core::AttachProgram(&program);
    const std::vector<U8> code(1024, 0x55);
    const U8 odd[1] = {0x77};
    const U8 data[8] = {};
    // A counter covers a halfword, so the three sections have 512, 0 and 4 counters.
    const ProgramSection sections[] = {
        {0x1000, 0x1000, 1024, 40, 1, code.data()},
        {0x3000, 0x3000, 1, 40, 1, odd}, // no whole halfword: no counters
        {0x4000, 0x4000, 8, 40, 1, data},
    };
    ASSERT_EQ(Core::SetProgramImage(3, sections), 0);
    ResetExecutionCounters();
    // Both fetch images get a count at the same address, 5 and 2, so a save that took just one of
    // them would not give the 7 expected below.
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH), 0x1004, 5);
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x1004, 2);
    // 0x4006 is the last halfword of the third section, behind the one that has no counters.
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH), 0x4006, 9);
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_NOT_EXECUTED), 0x1002, 1);
    SetExecCounterExtra(EXEC_COUNTER_FETCH, 1);
    SetExecCounterExtra(EXEC_COUNTER_FETCH_2, 2);

    const QString path = Path("counters.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();
    const Layout layout = Walk(Decompressed(path));
    // 12 bytes, then 16 for a section and 8 for a counter: 12 + 4112 + 16 + 48 = 4188. The 1-byte
    // section still costs its 16 bytes. Fetch and not-executed records cover the same sections and
    // so have the same length.
    const U64 length = 12 + (512 * 8 + 16) + 16 + (4 * 8 + 16);
    EXPECT_EQ(layout.counterLengths, (QList<U64>{length, length}));

    // A load replaces the counts: each record goes to its second image, the
    // fetch counts as the sum of both images.
    ValueStoreSet(ExecCounterStore(EXEC_COUNTER_FETCH), 0x1010, 100);
    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x1004), 7u);
    EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_FETCH_2), 0x4006), 9u) << "after the 1-byte section";
    // 1 + 2: the extra counts of both images are added up like the counters.
    EXPECT_EQ(ExecCounterExtra(EXEC_COUNTER_FETCH_2), 3u);
    EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_NOT_EXECUTED_2), 0x1002), 1u);
    EXPECT_EQ(ValueStoreGet(ExecCounterStore(EXEC_COUNTER_FETCH), 0x1010), 0u) << "the load cleared the live counts";
    ResetExecutionCounters();
    Core::DetachProgram(&program);
}

// The version number splits into major x 10000, minor x 100 and revision: 31003 is 3, 10 and 3,
// the third letter c; 20512 is 2, 5 and 12, which gives l. Revision 0 leaves a blank in place of
// the letter. The day has no leading zero, the hour and the minute have one.
TEST(SnapshotInfo, ProducerAndCreatedTexts)
{
    EXPECT_EQ(snapshot::FormatProducer(31000), "Quelt V3.10 ");
    EXPECT_EQ(snapshot::FormatProducer(31003), "Quelt V3.10c");
    EXPECT_EQ(snapshot::FormatProducer(20512), "Quelt V2.5l");
    EXPECT_EQ(snapshot::FormatCreated(QDateTime(QDate(2019, 3, 5), QTime(14, 7))), "5. Mar 2019 14:07");
    EXPECT_EQ(snapshot::FormatCreated(QDateTime(QDate(2026, 12, 24), QTime(9, 0))), "24. Dec 2026 09:00");
}

} // namespace
