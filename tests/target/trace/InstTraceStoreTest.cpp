// The instruction trace store: the bound on its size, time stamps and the
// conversions between positions, cycles and times, time references, and the
// snapshot section read back, also from a file whose counts lie.
#include "foundation/ChunkedArray.h"
#include "foundation/CompressedFile.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "target/trace/InstTraceStore.h"
#include "tests/support/FoundationOverrides.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class InstTraceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitInstTraceStore(INST_TRACE_DEFAULT_MAX, 1000000000);
        ClearTimeMarkers();
        SetInstTraceTimeBase(0);
        // The store's messages reach the message log, which shows them in
        // the console in the colour of their kind (set here, and not read
        // in the receiver, which runs under the log's lock).
        before = GetLogConsoleColors();
        Colours() = {RgbaColor(255, 0, 0), RgbaColor(128, 128, 0), RgbaColor(0, 0, 255), RgbaColor(160, 160, 164)};
        SetLogConsoleColors(Colours());
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor colour, int) {
            Messages().push_back({text, colour == Colours().error ? 0 : colour == Colours().warning ? 1 : 2});
        });
        Messages().clear();
    }
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        SetLogConsoleColors(before);
        InitInstTraceStore(INST_TRACE_DEFAULT_MAX, INST_TRACE_DEFAULT_CLOCK);
        ClearTimeMarkers();
    }
    struct Msg {
        QString text;
        int kind;
    };
    LogConsoleColors before;
    static LogConsoleColors& Colours()
    {
        static LogConsoleColors colours;
        return colours;
    }
    static std::vector<Msg>& Messages()
    {
        static std::vector<Msg> list;
        return list;
    }
    static void AppendRun(I64 n, U64 first)
    {
        std::vector<U64> a(static_cast<size_t>(n));
        for (I64 i = 0; i < n; ++i)
            a[size_t(i)] = first + 2 * U64(i);
        AppendInstTraceItems(n, a.data());
    }
};

TEST_F(InstTraceStoreTest, AppendsStopAtTheMaximumAndReadsClipToTheStore)
{
    SetInstTraceMaxCount(300000); // more than two chunks of 125,000
    AppendRun(200000, 0x1000);
    std::vector<U64> more(200000, 0x2000);
    EXPECT_EQ(AppendInstTraceItems(I64(more.size()), more.data()), 100000);
    EXPECT_EQ(InstTraceCount(), 300000);
    EXPECT_EQ(AppendInstTraceItems(1, more.data()), 0);
    EXPECT_EQ(InstTraceItem(0), 0x1000u);
    EXPECT_EQ(InstTraceItem(124999), 0x1000u + 2 * 124999);
    EXPECT_EQ(InstTraceItem(125000), 0x1000u + 2 * 125000); // across a chunk edge
    EXPECT_EQ(InstTraceItem(299999), 0x2000u);
    EXPECT_EQ(InstTraceItem(300000), ~U64(0));
    std::vector<U64> buffer(10);
    EXPECT_EQ(ReadInstTraceRange(299995, 10, buffer.data()), 5);
    EXPECT_EQ(ReadInstTraceRange(-1, 10, buffer.data()), 0);
    ClearInstTraceStore();
    EXPECT_EQ(InstTraceCount(), 0);
}

TEST_F(InstTraceStoreTest, StampsGetASyntheticFirstDropDisorderAndWarnOnce)
{
    AppendRun(3000, 0x100);
    // Positions relative to the batch; the first stamp at 1000.
    const InstTraceStamp batch[] = {{5000, 1000, 7}, {3000, 2000, 0}, {3000, 2500, 0}, {1000, 2999, 0}};
    ClearInstTraceStore();
    AppendInstTimestamps(4, batch);
    AppendRun(3000, 0x100);
    ASSERT_EQ(InstTraceStampCount(), 4); // synthetic + 3 (one out of order dropped)
    // The slope over the batch's first and last stamps, extrapolated to 0.
    EXPECT_EQ(InstTraceStampAt(0).position, 0u);
    EXPECT_EQ(InstTraceStampAt(0).cycles, 7001u); // 5000 + 4000 / 1999 x 1000, truncated
    EXPECT_EQ(InstTraceStampAt(1).extra, 7u);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text.toStdString(), "Invalid trace timestamp detected at cycle 3000, buffer index 2500.");
    EXPECT_EQ(Messages()[0].kind, 1);
    // A second disorder says nothing: the warning is once per process.
    const InstTraceStamp bad[] = {{900, 10, 0}, {950, 20, 0}};
    AppendInstTimestamps(2, bad);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(InstTraceStoreTest, BatchesAcrossChunksKeepEveryInOrderStampAtItsPosition)
{
    // A chunk holds 62,500 stamps: the first batch nearly fills one, the
    // second crosses into the next with two stamps out of order inside.
    constexpr I64 kFirst = 62000;
    constexpr I64 kSecond = 2000;
    std::vector<InstTraceStamp> first(kFirst);
    for (I64 i = 0; i < kFirst; ++i)
        first[size_t(i)] = {U64(10000000 - 3 * i), U32(i), U32(i % 7)};
    AppendInstTimestamps(kFirst, first.data());
    AppendRun(kFirst, 0x1000);
    std::vector<InstTraceStamp> second(kSecond);
    for (I64 i = 0; i < kSecond; ++i)
        second[size_t(i)] = {U64(5000000 - 2 * i), U32(i), 0};
    second[700].cycles = 5000000;    // not below the stamp before it
    second[1500].position = 1499;    // not beyond the stamp before it
    AppendInstTimestamps(kSecond, second.data());
    AppendRun(kSecond, 0x2000);

    // What the store must hold: the first batch as given, then the second's
    // stamps at positions behind the first batch's instructions, the two
    // out of order left out.
    std::vector<InstTraceStamp> expected(first);
    for (I64 i = 0; i < kSecond; ++i) {
        if (i == 700 || i == 1500)
            continue;
        InstTraceStamp s = second[size_t(i)];
        s.position += U32(kFirst);
        expected.push_back(s);
    }
    ASSERT_EQ(InstTraceStampCount(), I64(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        const InstTraceStamp got = InstTraceStampAt(I64(k));
        ASSERT_EQ(got.cycles, expected[k].cycles) << k;
        ASSERT_EQ(got.position, expected[k].position) << k;
        ASSERT_EQ(got.extra, expected[k].extra) << k;
    }
    // A position on either side of the chunk edge has its own stamp's time.
    int exact = 0;
    EXPECT_DOUBLE_EQ(GetCyclesAtPosition(double(kFirst + 499), &exact), 5000000.0 - 2 * 499);
    EXPECT_EQ(exact, 0);
    EXPECT_DOUBLE_EQ(GetCyclesAtPosition(double(kFirst + 1999), &exact), 5000000.0 - 2 * 1999);
    EXPECT_EQ(exact, 0);
}

TEST_F(InstTraceStoreTest, CyclesAndPositionsInterpolateAndNeverGoBelowZero)
{
    const InstTraceStamp batch[] = {{10000, 0, 0}, {6000, 1000, 0}, {2000, 2000, 0}};
    AppendInstTimestamps(3, batch);
    AppendRun(3000, 0x100);
    EXPECT_DOUBLE_EQ(GetAvgCyclesPerInst(), 4.0);
    // Tail: 2000 cycles over the last 1000 instructions: 2 per instruction.
    EXPECT_DOUBLE_EQ(GetTailCyclesPerInst(), 2.0);
    int exact = -1;
    EXPECT_DOUBLE_EQ(GetCyclesAtPosition(1000, &exact), 6000);
    EXPECT_EQ(exact, 0);
    EXPECT_DOUBLE_EQ(GetCyclesAtPosition(500, &exact), 8000);
    EXPECT_EQ(exact, 1);
    EXPECT_DOUBLE_EQ(GetCyclesAtPosition(2500, &exact), 1000);
    EXPECT_GE(GetCyclesAtPosition(1e9, &exact), 0.0);
    EXPECT_DOUBLE_EQ(GetPositionBetweenStamps(8000, 0), 500);
    EXPECT_DOUBLE_EQ(GetPositionBetweenStamps(6000, 0), 1000);
    EXPECT_DOUBLE_EQ(GetPositionBetweenStamps(1000, 2), 2500);
    EXPECT_DOUBLE_EQ(GetPositionBetweenStamps(1000, 99), -1);
    // 1 GHz: a nanosecond is a cycle.
    EXPECT_DOUBLE_EQ(GetPositionAtNs(8000), 500);
    EXPECT_EQ(NsToInstCount(0), 0);
    EXPECT_DOUBLE_EQ(NsToInstCount(400), 100);
}

TEST_F(InstTraceStoreTest, OneStampLeavesRatesAtOne)
{
    const InstTraceStamp one[] = {{500, 0, 0}};
    AppendInstTimestamps(1, one);
    AppendRun(10, 0);
    EXPECT_DOUBLE_EQ(GetAvgCyclesPerInst(), 1.0);
    EXPECT_DOUBLE_EQ(GetTailCyclesPerInst(), 1.0);
}

TEST_F(InstTraceStoreTest, TimesWithoutStampsCountInstructionsAndInvert)
{
    SetInstTraceCpuFrequency(100000000); // 10 ns per instruction at cpi 1
    AppendRun(100, 0);
    GetAvgCyclesPerInst();
    EXPECT_EQ(GetInstTime(99), 0);          // the oldest
    EXPECT_EQ(GetInstTime(0), 990000);      // the newest: 99 x 10 ns in ps
    EXPECT_EQ(GetInstTime(-1), 1000000);    // the PC's instant
    EXPECT_DOUBLE_EQ(GetInstIndexAtTime(GetInstTime(37)), 37);
}

TEST_F(InstTraceStoreTest, TimeReferencesToggleAndMeasureFromTheLatestBefore)
{
    ToggleTimeMarker(1000, 0);
    ToggleTimeMarker(5000, 0);
    EXPECT_EQ(TimeMarkerCount(), 2);
    EXPECT_EQ(GetTimeSinceMarker(900), 900);   // none at or before
    EXPECT_EQ(GetTimeSinceMarker(4000), 3000);
    EXPECT_EQ(GetTimeSinceMarker(5000), 0);
    EXPECT_EQ(GetTimeSinceMarker(7000), 2000);
    ToggleTimeMarker(1003, 5); // within the tolerance: removes 1000
    EXPECT_EQ(TimeMarkerCount(), 1);
    EXPECT_EQ(TimeMarkerAt(0), 5000);
    EXPECT_EQ(TimeMarkerAt(1), 0);
}

TEST_F(InstTraceStoreTest, SectionReadsBackWithItsTimesAndBoundsCountsFromTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.bin"));
    const InstTraceStamp batch[] = {{10000, 0, 0}, {6000, 1000, 0}, {2000, 2000, 0}};
    AppendInstTimestamps(3, batch);
    AppendRun(3000, 0x100);
    GetAvgCyclesPerInst();
    const I64 time = GetInstTime(1500);
    {
        const CompressedFile f =
            CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
        ASSERT_EQ(SaveInstTraceSection(f), 0);
        ASSERT_EQ(CompressedFileClose(f), 0);
    }
    ClearInstTraceStore();
    {
        const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
        ASSERT_EQ(LoadInstTraceSection(f), 0);
        CompressedFileClose(f);
    }
    EXPECT_EQ(InstTraceCount(), 3000);
    EXPECT_EQ(InstTraceItem(2999), 0x100u + 2 * 2999);
    EXPECT_DOUBLE_EQ(GetAvgCyclesPerInst(), 4.0);
    EXPECT_EQ(GetInstTime(1500), time);

    // A smaller maximum keeps only that many instructions and the stamps
    // that fall inside them.
    SetInstTraceMaxCount(1500);
    {
        const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
        ASSERT_EQ(LoadInstTraceSection(f), 0);
        CompressedFileClose(f);
    }
    EXPECT_EQ(InstTraceCount(), 1500);
    EXPECT_EQ(InstTraceStampCount(), 2);

    // A section whose block counts claim more than the file holds fails
    // without reading past the end.
    const QString liar = dir.filePath(QStringLiteral("liar.bin"));
    {
        const CompressedFile f =
            CompressedFileOpen(liar, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
        const int slot = CompressedFileSlotOf(f);
        const U64 head[] = {INST_TRACE_SECTION_MAGIC, 100, 0xFA347236356DEBAAull, 40, U64(1) << 40};
        ASSERT_EQ(CompressedFileWrite(slot, head, sizeof head), 0);
        const U32 itemSize = 8;
        ASSERT_EQ(CompressedFileWrite(slot, &itemSize, 4), 0);
        const U64 one = 0x42;
        ASSERT_EQ(CompressedFileWrite(slot, &one, 8), 0);
        ASSERT_EQ(CompressedFileClose(f), 0);
    }
    const CompressedFile f = CompressedFileOpen(liar, COMPRESSED_FILE_READ);
    EXPECT_EQ(LoadInstTraceSection(f), -1);
    CompressedFileClose(f);
    EXPECT_LE(InstTraceCount(), 1);
    EXPECT_EQ(Messages().back().text, QStringLiteral("Error loading instruction trace data"));
    EXPECT_EQ(Messages().back().kind, 0);
    // Another section's bytes: absent.
    const CompressedFile g = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    U64 skip = 0;
    CompressedFileReadByHandle(g, &skip, 8);
    EXPECT_EQ(LoadInstTraceSection(g), -2);
    CompressedFileClose(g);
}

// The trace is read again from its start after every step: the store, emptied
// for it, keeps its chunks, so that the refill allocates nothing, and shows
// only the new series (nothing of the longer one before).
TEST_F(InstTraceStoreTest, ARestartKeepsTheMemoryAndShowsOnlyTheNewSeries)
{
    const auto series = [](I64 n, U64 first, U64 cycles) {
        std::vector<InstTraceStamp> stamps(static_cast<size_t>(n));
        for (I64 i = 0; i < n; ++i)
            stamps[size_t(i)] = {cycles - 3 * U64(i), U32(i), 0};
        AppendInstTimestamps(n, stamps.data());
        AppendRun(n, first);
    };
    series(300000, 0x1000, 10000000);
    const U64 allocated = ChunkedArrayBytesAllocated;
    const U64 freed = ChunkedArrayBytesFreed;
    RestartInstTraceStore();
    EXPECT_EQ(InstTraceCount(), 0);
    EXPECT_EQ(InstTraceStampCount(), 0);
    EXPECT_EQ(InstTraceItem(0), ~U64(0));
    series(250000, 0x8000, 20000000);
    EXPECT_EQ(ChunkedArrayBytesAllocated, allocated);
    EXPECT_EQ(ChunkedArrayBytesFreed, freed);
    EXPECT_EQ(InstTraceCount(), 250000);
    EXPECT_EQ(InstTraceItem(249999), 0x8000u + 2 * 249999);
    EXPECT_EQ(InstTraceItem(250000), ~U64(0));
    std::vector<U64> buffer(10);
    EXPECT_EQ(ReadInstTraceRange(249995, 10, buffer.data()), 5);
    ASSERT_EQ(InstTraceStampCount(), 250000);
    EXPECT_EQ(InstTraceStampAt(249999).cycles, 20000000u - 3 * 249999);
    EXPECT_EQ(InstTraceStampAt(249999).position, 249999u);
    EXPECT_EQ(InstTraceStampAt(250000).cycles, 0u);
    // The rate comes from the new series' stamps alone.
    EXPECT_DOUBLE_EQ(GetAvgCyclesPerInst(), 3.0);
    // Growing beyond the kept memory adds chunks as before.
    series(100000, 0x9000, 5000000);
    EXPECT_GT(ChunkedArrayBytesAllocated, allocated);
    EXPECT_EQ(InstTraceCount(), 350000);
}

} // namespace
