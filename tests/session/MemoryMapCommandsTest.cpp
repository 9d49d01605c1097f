// Target.LoadMemoryMap and Target.AddMemorySegment: the segments they give
// the memory map and the usage window, and their errors.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/ConsoleHooks.h"
#include "session/CSessionHandlers.h"
#include "tests/commands/CommandTestSupport.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "target/memmap/MemoryMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs both commands by name through the command dispatch, as text arguments, and judges them by
// their result, the console's last line and the segments in the memory map.
class MemoryMapCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetConsoleWindowExists();
        // The usage window is a single instance that outlives each test, so it is cleared before
        // and after to keep one test's segments out of the next.
        CMemoryUsageWindow::Instance()->Clear();
        for (const auto& [name, handler] : std::initializer_list<std::pair<const char*, void (CSessionHandlers::*)()>>{
                 {"Target.LoadMemoryMap", &CSessionHandlers::OnActionTargetLoadMemoryMapTriggered},
                 {"Target.AddMemorySegment", &CSessionHandlers::OnActionTargetAddMemorySegmentTriggered}}) {
            const int id = FindCommandIdByName(QString::fromLatin1(name));
            // The handler pointer is copied into the lambda, because the loop's reference to it is
            // gone by the time the command runs.
            commands.add(id, [this, slot = handler] { (session.*slot)(); });
        }
        commands.link();
    }
    void TearDown() override { CMemoryUsageWindow::Instance()->Clear(); }

    static I64 Add(const QString& name, const QString& address, const QString& size)
    {
        return ExecuteCommand(FindCommandIdByName(QStringLiteral("Target.AddMemorySegment")), name, address, size);
    }
    static I64 Load(const QString& path)
    {
        return ExecuteCommand(FindCommandIdByName(QStringLiteral("Target.LoadMemoryMap")), path);
    }
    std::string Error()
    {
        // The text after the first "): " of the last console line, so a line ending in "): Invalid
        // parameter: x" gives "Invalid parameter: x". With no lines, value() yields an empty
        // string and so does this.
        const QString line = console.lines().value(console.lines().size() - 1);
        return line.mid(line.indexOf(QStringLiteral("): ")) + 3).toStdString();
    }
    static U64 StartOf(U32 index)
    {
        MEM_REGION* r = nullptr;
        // A failed lookup gives the highest 64-bit value, which matches no start address expected
        // here, and r is read only after success.
        return GetMemMapRegion(REGION_SEGMENT, index, &r) == 0 ? r->start : ~U64(0);
    }

    QTemporaryDir dir;
    CSessionHandlers session;
    command_test::CommandWindow commands;
    command_test::ConsoleCapture console;
};

TEST_F(MemoryMapCommands, AddMemorySegmentAddsOneAndTheWindowShowsIt)
{
    CMemoryUsageWindow* window = CMemoryUsageWindow::Instance();
    EXPECT_TRUE(window->IsEmpty());
    // The three segments are added out of address order on purpose, so the order checked below
    // cannot come from the order of the calls.
    EXPECT_EQ(Add(QStringLiteral("RAM"), QStringLiteral("0x20000000"), QStringLiteral("0x10000")), 0);
    // Covers an empty name, a decimal size and a start just above 32 bits; cut to 32 bits, this
    // address would become 0.
    EXPECT_EQ(Add(QString(), QStringLiteral("0x100000000"), QStringLiteral("65536")), 0);
    EXPECT_EQ(Add(QStringLiteral("Flash"), QStringLiteral("0"), QStringLiteral("0x40000")), 0);
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 3u);
    // In start order, 64-bit addresses included.
    EXPECT_EQ(StartOf(0), 0u);
    EXPECT_EQ(StartOf(1), 0x20000000u);
    EXPECT_EQ(StartOf(2), 0x100000000u);
    EXPECT_FALSE(window->IsEmpty());
    EXPECT_EQ(window->GetColumnCount(), 1);

    // A bad address and then a bad size: each error quotes the argument that failed, and the count
    // of 3 at the end shows that neither call added a segment.
    EXPECT_EQ(Add(QStringLiteral("RAM"), QStringLiteral("x"), QStringLiteral("1")), -1);
    EXPECT_EQ(Error(), "Invalid parameter: x");
    EXPECT_EQ(Add(QStringLiteral("RAM"), QStringLiteral("0x10"), QStringLiteral("big")), -1);
    EXPECT_EQ(Error(), "Invalid parameter: big");
    // A size of 0 adds nothing and is no error.
    EXPECT_EQ(Add(QStringLiteral("Zero"), QStringLiteral("0x10"), QStringLiteral("0")), 0);
    EXPECT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 3u);
}

TEST_F(MemoryMapCommands, LoadMemoryMapReplacesTheSegmentsOnceTheFileIsFound)
{
    // Gives the map something to lose, so the test can tell a kept map from a replaced one.
    Add(QStringLiteral("Old"), QStringLiteral("0x100"), QStringLiteral("0x100"));
    EXPECT_EQ(Load(dir.filePath(QStringLiteral("none.xml"))), -1);
    EXPECT_TRUE(QString::fromStdString(Error()).startsWith(QStringLiteral("File not found")));
    // The old segment is still there, so a missing file is noticed before the map is emptied.
    EXPECT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 1u);

    const QString path = dir.filePath(QStringLiteral("map.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MemoryMap>\n"
               "  <MemorySegment start=\"0x08000000\" size=\"0x100000\" access=\"ReadOnly\" name=\"FLASH\"/>\n"
               "  <MemorySegment start=\"0x20000000\" size=\"0x20000\" access=\"Read/Write\" name=\"RAM\"/>\n"
               "</MemoryMap>\n");
    // Closed before the load so that the written text is flushed and the command reads the whole
    // file.
    file.close();
    EXPECT_EQ(Load(path), 0);
    // Two and not three: the segment at 0x100 is gone, so loading replaces the map and does not
    // add to it.
    ASSERT_EQ(GetMemMapRegionCount(REGION_SEGMENT), 2u);
    EXPECT_EQ(StartOf(0), 0x08000000u);
    EXPECT_EQ(StartOf(1), 0x20000000u);
    EXPECT_EQ(CMemoryUsageWindow::Instance()->GetColumnCount(), 1);
}

} // namespace
