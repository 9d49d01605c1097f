/*
 * Exercises an array that keeps fixed-size items in chunks of a given byte size, then its records
 * in compressed files, then the limits of the file layer itself. The tests fill an array, read it
 * back by index, range or search, and check the counts after each change. The save and load tests
 * write a record through a file handle and read it with a second open, which needs the first
 * handle closed. Failing calls are checked for what they leave behind as well as for their result.
 */
#include "foundation/ChunkedArray.h"
#include "foundation/CompressedFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace {

const void* g_cell = nullptr;

// Files of the compressed-file tests, in a folder of their own.
QString TempPath(const QString& name)
{
    // Made on the first call and shared by the tests of this file until the process ends, so each
    // test needs file names of its own.
    static QTemporaryDir dir;
    return dir.filePath(name);
}

// Arrays of 64-bit items in chunks of the given size, freed at the end of
// the test.
struct Array {
    // chunkSize counts bytes, not items: 24 with 8-byte items gives three items per chunk.
    explicit Array(U32 chunkSize, U32 itemSize = 8, CompareFunction compare = CompareInt64)
        : a(MakeChunkedArray(itemSize, chunkSize, compare, &g_cell))
    {
    }
    // Runs also when a failed ASSERT leaves the test early.
    ~Array() { ChunkedArrayFree(&a); }
    ChunkedArray a;
};

std::vector<I64> Items(const ChunkedArray& a)
{
    std::vector<I64> items;
    for (I64 i = 0; i < a.count; ++i)
        items.push_back(static_cast<I64>(ChunkedArrayItemValue(&a, i)));
    return items;
}

// Bytes written under a path, read back through the same layer.
QByteArray FileBytes(const QString& path)
{
    // Open and close take the handle, while the byte count and this read take the slot behind it.
    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    const int slot = CompressedFileSlotOf(f);
    QByteArray bytes(static_cast<qsizetype>(CompressedFileByteCount(slot)), '\0');
    EXPECT_EQ(CompressedFileRead(slot, bytes.data(), static_cast<U64>(bytes.size())), 0);
    CompressedFileClose(f);
    return bytes;
}

// Returns a read handle the caller must close. The write handle has to be closed first, because
// opening a path that is still open gives back the existing handle.
CompressedFile WriteFile(const QString& path, const QByteArray& bytes)
{
    const CompressedFile w = CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE);
    EXPECT_EQ(CompressedFileWrite(CompressedFileSlotOf(w), bytes.constData(), static_cast<U64>(bytes.size())), 0);
    CompressedFileClose(w);
    return CompressedFileOpen(path, COMPRESSED_FILE_READ);
}

} // namespace

TEST(ChunkedArray, OneItemPerChunkGrowsByChunks)
{
    // Ten bytes hold one 8-byte item with two bytes spare, so three appends need three chunks.
    Array arr(10);
    for (I64 v : {10, 20, 30})
        ASSERT_EQ(ChunkedArrayAppend(&arr.a, &v), 0);
    EXPECT_EQ(arr.a.chunkCount, 3u);
    EXPECT_EQ(arr.a.capacity, 3u);
    EXPECT_EQ(Items(arr.a), (std::vector<I64>{10, 20, 30}));
    // An index equal to the count is already outside. The address is then null and the value 0,
    // which looks the same as a stored 0.
    EXPECT_EQ(ChunkedArrayItemAddress(&arr.a, 3), nullptr);
    EXPECT_EQ(ChunkedArrayItemAddress(&arr.a, -1), nullptr);
    EXPECT_EQ(ChunkedArrayItemValue(&arr.a, 3), 0u);
}

TEST(ChunkedArray, AppendReadRangeAndRemoveAcrossChunks)
{
    Array arr(24); // three items per chunk
    std::vector<I64> source(10);
    for (int i = 0; i < 10; ++i)
        source[static_cast<size_t>(i)] = i * 11;
    // Ten items fill three chunks and one slot of a fourth; the eleventh goes into the same chunk,
    // leaving one of 12 slots free.
    ASSERT_EQ(ChunkedArrayAppendItems(&arr.a, 10, source.data()), 0);
    ASSERT_EQ(ChunkedArrayAppendValue(&arr.a, 110), 0);
    EXPECT_EQ(arr.a.count, 11);
    EXPECT_EQ(arr.a.chunkCount, 4u);

    std::vector<I64> out(5);
    // Items 2 to 6 start in the last slot of the first chunk, take the whole second and end in the
    // third, so the copy crosses two chunk borders.
    EXPECT_EQ(ChunkedArrayReadRange(&arr.a, 2, 5, out.data()), 5);
    EXPECT_EQ(out, (std::vector<I64>{22, 33, 44, 55, 66}));
    // The range is checked against the allocated chunks (12 slots), not the count.
    EXPECT_EQ(ChunkedArrayReadRange(&arr.a, 11, 1, out.data()), 1);
    // Slots 10 to 12 would need a 13th slot; the read gives 0 rather than the two slots that
    // exist.
    EXPECT_EQ(ChunkedArrayReadRange(&arr.a, 10, 3, out.data()), 0);
    EXPECT_EQ(ChunkedArrayReadRange(&arr.a, -1, 1, out.data()), 0);

    // Removing 11 moves the later items down across the chunk borders. The count drops to 10, so
    // index 10 is refused next.
    EXPECT_EQ(ChunkedArrayRemoveAt(&arr.a, 1), 0);
    EXPECT_EQ(ChunkedArrayRemoveAt(&arr.a, 10), -1);
    EXPECT_EQ(Items(arr.a), (std::vector<I64>{0, 22, 33, 44, 55, 66, 77, 88, 99, 110}));

    // Free empties the array but keeps its item and chunk size, so the append below can allocate
    // again.
    ChunkedArrayFree(&arr.a);
    EXPECT_EQ(arr.a.count, 0);
    EXPECT_EQ(arr.a.chunkCount, 0u);
    EXPECT_EQ(arr.a.capacity, 0u);
    ASSERT_EQ(ChunkedArrayAppendValue(&arr.a, 5), 0) << "usable again after free";
}

TEST(ChunkedArray, SmallItemsAndBadShapes)
{
    Array small(6, 4); // one 4-byte item per chunk, 2 bytes spare
    ASSERT_EQ(ChunkedArrayAppendValue(&small.a, 0x1122334455667788ull), 0);
    // Only the low four bytes fit the item; they come back widened with zeros.
    EXPECT_EQ(ChunkedArrayItemValue(&small.a, 0), 0x55667788u);

    Array none(8, 0);
    // A chunk of zero-size items is refused, yet asking for no chunks succeeds even with this
    // shape.
    EXPECT_EQ(ChunkedArrayAddChunks(&none.a, 1), -1);
    EXPECT_EQ(ChunkedArrayAddChunks(&none.a, 0), 0);
    Array tooSmall(4, 8); // a chunk that holds no item
    EXPECT_EQ(ChunkedArrayAppendValue(&tooSmall.a, 1), -1);
    EXPECT_EQ(tooSmall.a.count, 0);
}

TEST(ChunkedArray, FindTable)
{
    // The search gives the last item not greater than the key, or -1 when the key lies before the
    // first. In 10, 20, 30 the key 25 gives 1 and 99 gives 2; with 20 stored twice, the key 20
    // gives the later index, 2.
    const struct {
        std::vector<I64> items;
        I64 key;
        I64 index;
    } cases[] = {
        {{10, 20, 30}, 25, 1},
        {{10, 20, 30}, 5, -1},
        {{10, 20, 30}, 10, 0},
        {{10, 20, 30}, 30, 2},
        {{10, 20, 30}, 99, 2},
        {{10, 20, 20, 30}, 20, 2},
        {{10, 20, 20, 30}, 21, 2},
        {{10, 20, 30, 40, 50, 60, 70}, 45, 3},
        {{10, 20, 30, 40, 50, 60, 70}, 60, 5},
        {{}, 10, -1},
    };
    // One, two, three and many items per chunk.
    for (const U32 chunkSize : {8u, 16u, 24u, 1000u}) {
        for (const auto& c : cases) {
            Array arr(chunkSize);
            // The empty case appends zero items, which must succeed even if the vector's data
            // pointer is null.
            ASSERT_EQ(ChunkedArrayAppendItems(&arr.a, static_cast<I64>(c.items.size()), c.items.data()), 0);
            EXPECT_EQ(ChunkedArrayFind(&arr.a, &c.key, CompareInt64), c.index)
                << "chunk " << chunkSize << " key " << c.key << " of " << c.items.size();
        }
    }
    Array arr(1000);
    // Two chunks make 250 slots with none in use, so the search must go by the count and not by
    // the capacity.
    ASSERT_EQ(ChunkedArrayAddChunks(&arr.a, 2), 0); // pre-sized, still empty
    const I64 key = 0;
    EXPECT_EQ(ChunkedArrayFind(&arr.a, &key, CompareInt64), -1);
    EXPECT_EQ(ChunkedArrayFind(&arr.a, &key, nullptr), -1);
}

TEST(ChunkedArray, FindDoubles)
{
    Array arr(16, 8, CompareDouble);
    for (double v : {0.5, 1.5, 2.5})
        ASSERT_EQ(ChunkedArrayAppend(&arr.a, &v), 0);
    const double key = 2.0;
    EXPECT_EQ(ChunkedArrayFind(&arr.a, &key, CompareDouble), 1);
    const double nan = std::nan("");
    // No item is greater than a NaN key, so the last index comes back.
    EXPECT_EQ(ChunkedArrayFind(&arr.a, &nan, CompareDouble), 2) << "NaN counts as greater";
}

TEST(ChunkedArray, SaveWritesTheRecord)
{
    Array arr(1000);
    ASSERT_EQ(ChunkedArrayAppendValue(&arr.a, 0x0102030405060708ull), 0);
    ASSERT_EQ(ChunkedArrayAppendValue(&arr.a, 9), 0);

    const QString path = TempPath("save-record");
    const CompressedFile f = CompressedFileOpen(path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE);
    ASSERT_NE(f, COMPRESSED_FILE_NONE);
    ASSERT_EQ(ChunkedArraySave(&arr.a, f), 0);
    // The length field covers what follows it: 8 bytes of count, 4 of item size and 16 of items
    // make 28. The magic and the length field add 16, hence 44. The byte count is that of the
    // uncompressed data.
    EXPECT_EQ(CompressedFileByteCount(CompressedFileSlotOf(f)), 44u);
    ASSERT_EQ(CompressedFileClose(f), 0);

    const QByteArray bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 8 + 8 + 8 + 4 + 16);
    EXPECT_EQ(bytes.left(8).toHex(), "aaeb6d35367234fa");
    EXPECT_EQ(qFromLittleEndian<U64>(bytes.constData() + 8), 28u);
    EXPECT_EQ(qFromLittleEndian<U64>(bytes.constData() + 16), 2u);
    EXPECT_EQ(qFromLittleEndian<U32>(bytes.constData() + 24), 8u);
    EXPECT_EQ(bytes.mid(28, 8).toHex(), "0807060504030201");

    EXPECT_EQ(ChunkedArraySave(&arr.a, 12345), -1) << "not a compressed-file handle";
}

TEST(ChunkedArray, LoadRoundTripWithProgress)
{
    // The source holds two items per chunk and the copy 125; the record stores no chunk size, so
    // the two may differ.
    Array source(16);
    for (I64 v = 1; v <= 100; ++v)
        ASSERT_EQ(ChunkedArrayAppend(&source.a, &v), 0);
    const CompressedFile w = CompressedFileOpen(TempPath("round-trip"), COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE);
    ASSERT_EQ(ChunkedArraySave(&source.a, w), 0);
    // A second record behind the first.
    ASSERT_EQ(ChunkedArraySave(&source.a, w), 0);
    ASSERT_EQ(CompressedFileClose(w), 0);

    // Static, so that the callback can reach it without a capture; cleared because a repeated run
    // in the same process would find the old values.
    static std::vector<int> percents;
    percents.clear();
    // 800 is the size of one record's items, 100 times 8 bytes.
    BeginSnapshotProgress(800, [](int percent) { percents.push_back(percent); });
    const CompressedFile r = CompressedFileOpen(TempPath("round-trip"), COMPRESSED_FILE_READ);
    Array copy(1000);
    ASSERT_EQ(ChunkedArrayLoad(&copy.a, r), 0);
    EXPECT_EQ(Items(copy.a), Items(source.a));
    EXPECT_FALSE(percents.empty());
    EXPECT_LE(percents.back(), 100);
    // Loading replaces the items: the count stays 100 instead of growing to 200.
    ASSERT_EQ(ChunkedArrayLoad(&copy.a, r), 0);
    EXPECT_EQ(copy.a.count, 100);
    EXPECT_EQ(ChunkedArrayLoad(&copy.a, r), -1) << "end of file";
    // Takes the callback out again before the test ends, so it does not outlive its use here.
    BeginSnapshotProgress(0, nullptr);
    CompressedFileClose(r);
}

TEST(ChunkedArray, LoadFailuresKeepTheItems)
{
    Array arr(1000);
    for (I64 v : {7, 8})
        ASSERT_EQ(ChunkedArrayAppend(&arr.a, &v), 0);

    // A record of 4-byte items.
    QByteArray record;
    // The argument's type sets the width of the field, hence the explicit U64 and U32 at the
    // calls.
    auto put = [&record](auto v) {
        v = qToLittleEndian(v);
        record.append(reinterpret_cast<const char*>(&v), sizeof(v));
    };
    put(CHUNKED_ARRAY_MAGIC);
    // Two 4-byte items plus 12 bytes for count and item size make 20.
    put(U64{4 * 2 + 12});
    put(U64{2});
    put(U32{4});
    put(U32{1});
    put(U32{2});
    CompressedFile f = WriteFile(TempPath("four-byte-items"), record);
    // The item size is compared before the old items are dropped, so 7 and 8 survive.
    EXPECT_EQ(ChunkedArrayLoad(&arr.a, f), -1);
    EXPECT_EQ(Items(arr.a), (std::vector<I64>{7, 8}));
    CompressedFileClose(f);

    // No record here: nothing consumed.
    f = WriteFile(TempPath("no-record"), QByteArray("abcdefgh12345678"));
    // -2 tells a different magic from the -1 of a broken record, and the position stays put, so
    // the same bytes can be read another way.
    EXPECT_EQ(ChunkedArrayLoad(&arr.a, f), -2);
    char next[8];
    ASSERT_EQ(CompressedFileReadByHandle(f, next, 8), 0);
    EXPECT_EQ(QByteArray(next, 8), "abcdefgh");
    CompressedFileClose(f);

    // A record that ends early: the items read so far stay.
    record.clear();
    put(CHUNKED_ARRAY_MAGIC);
    put(U64{8 * 1000000 + 12});
    put(U64{1000000}); // far more than there are
    put(U32{8});
    put(U64{41});
    put(U64{42});
    f = WriteFile(TempPath("short-record"), record);
    // Here 7 and 8 are gone although the load failed: once items are being read, the old ones are
    // not restored.
    EXPECT_EQ(ChunkedArrayLoad(&arr.a, f), -1);
    EXPECT_EQ(Items(arr.a), (std::vector<I64>{41, 42}));
    CompressedFileClose(f);

    EXPECT_EQ(ChunkedArrayLoad(&arr.a, COMPRESSED_FILE_NONE), -1);
}

TEST(CompressedFile, SlotsAndErrors)
{
    std::vector<CompressedFile> open;
    for (int i = 0; i < COMPRESSED_FILE_SLOTS; ++i) {
        open.push_back(CompressedFileOpen(TempPath(QString("slot%1").arg(i)), COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE));
        ASSERT_NE(open.back(), COMPRESSED_FILE_NONE);
    }
    // The handle comes back even though the mode differs, and no further slot is used. One close
    // per handle is therefore enough, and a second close gives -1.
    EXPECT_EQ(CompressedFileOpen(TempPath("slot3"), COMPRESSED_FILE_READ), open[3]) << "an open path gives its handle";
    EXPECT_EQ(CompressedFileOpen(TempPath("eleventh"), COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE), COMPRESSED_FILE_NONE);
    EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_TOO_MANY);
    for (const CompressedFile f : open)
        EXPECT_EQ(CompressedFileClose(f), 0);
    EXPECT_EQ(CompressedFileClose(open[0]), -1);

    EXPECT_EQ(CompressedFileOpen(TempPath("never-written"), COMPRESSED_FILE_READ), COMPRESSED_FILE_NONE);
    EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_OPEN);

    const CompressedFile f = WriteFile(TempPath("short"), "1234567");
    // Seven bytes cannot hold a magic, so the result is -1 and not the -2 of a different one.
    EXPECT_EQ(CompressedFileExpectMagic(f, 0), -1) << "fewer than 8 bytes";
    char buffer[8];
    EXPECT_EQ(CompressedFileReadByHandle(f, buffer, 8), -1);
    EXPECT_EQ(CompressedFileLastError(), COMPRESSED_FILE_ERR_PAST_END);
    CompressedFileClose(f);
}
