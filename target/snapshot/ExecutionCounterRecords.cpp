/*
 * Saves execution counters to a snapshot stream and loads them back. A record is a magic, a
 * length, an extra value and a section count, then for each program section a counter count, a
 * start address and the counters themselves, 8 little-endian bytes for every two bytes of program.
 * Saving goes through the live section list and sums two images per record in a temporary store,
 * while loading trusts the sections named in the record and fills the one image the caller chose.
 * Both directions move counters through one fixed buffer, so memory use does not grow with the
 * program.
 */
#include "target/snapshot/ExecutionCounterRecords.h"

#include "foundation/ValueStore.h"
#include "target/CoreModule.h"
#include "target/snapshot/SnapshotFormat.h"

#include <QtEndian>

#include <memory>
#include <new>
#include <vector>

using namespace snapshot;

namespace {

// Counters moved per read or write of a value store.
constexpr U64 kCounterPiece = 8192;

// Sections whose query fails are left out, so the record's section count must come from this
// list's size and not from the core's count.
std::vector<ProgramSection> Sections()
{
    std::vector<ProgramSection> sections;
    const U32 count = Core::GetProgramSectionCount();
    for (U32 i = 0; i < count; ++i) {
        ProgramSection s;
        if (Core::GetProgramSection(i, &s))
            sections.push_back(s);
    }
    return sections;
}

} // namespace

// A section of 1000 bytes has 500 counters of 8 bytes in each of the two records, hence 8000, plus
// 20.
U64 EstimateCounterRecordsSize()
{
    U64 total = 0;
    for (const ProgramSection& s : Sections())
        total += s.size;
    return total * 8 + 20;
}

int SaveCounterRecord(U32 store, U64 extra, CompressedFile file)
{
    const int slot = CompressedFileSlotOf(file);
    const std::vector<ProgramSection> sections = Sections();
    // The 12 bytes are the extra value and the section count; a 1000-byte section then adds 500 *
    // 8 + 16 = 4016.
    U64 length = 12;
    for (const ProgramSection& s : sections)
        length += s.size / 2 * 8 + 16;
    if (WriteU64(slot, kCounterMagic) != 0 || WriteU64(slot, length) != 0 || WriteU64(slot, extra) != 0
        || WriteU32(slot, U32(sections.size())) != 0)
        return -1;
    std::unique_ptr<U64[]> buffer(new (std::nothrow) U64[kCounterPiece]);
    if (!buffer) {
        SetMessage(QStringLiteral("out of memory"));
        return -1;
    }
    for (const ProgramSection& s : sections) {
        const U64 count = s.size / 2;
        if (WriteU64(slot, count) != 0 || WriteU64(slot, s.runAddress) != 0)
            return -1;
        for (U64 done = 0; done < count;) {
            const U64 n = std::min(kCounterPiece, count - done);
            // Clears the previous piece's values, and makes a missing store come out as zeros.
            std::fill_n(buffer.get(), n, 0);
            if (store != kValueStoreNone)
                ValueStoreRead(store, s.runAddress + done * 2, n, buffer.get());
            for (U64 i = 0; i < n; ++i)
                buffer[i] = qToLittleEndian(buffer[i]);
            if (CompressedFileWrite(slot, buffer.get(), n * 8) != 0)
                return -1;
            done += n;
        }
    }
    return 0;
}

int SaveExecutionCounters(CompressedFile file)
{
    const U32 merged = ValueStoreCreate();
    if (merged == kValueStoreNone)
        return -1;
    int result = 0;
    const int pairs[2][2] = {{EXEC_COUNTER_FETCH, EXEC_COUNTER_FETCH_2},
                             {EXEC_COUNTER_NOT_EXECUTED, EXEC_COUNTER_NOT_EXECUTED_2}};
    for (const auto& pair : pairs) {
        // One temporary store serves both pairs; without this the fetch counts would be added to
        // the not-executed record.
        ValueStoreClear(merged);
        U64 extra = 0;
        for (int image : pair) {
            ValueStoreMerge(merged, ExecCounterStore(image));
            extra += ExecCounterExtra(image);
        }
        // Leaves the loop instead of returning, so that the temporary store is still destroyed.
        if (SaveCounterRecord(merged, extra, file) != 0) {
            result = -1;
            break;
        }
    }
    ValueStoreDestroy(merged);
    return result;
}

int LoadCounterRecord(int image, CompressedFile file)
{
    const int magic = CompressedFileExpectMagic(file, kCounterMagic);
    if (magic != 0)
        return magic == -2 ? kAbsent : kFailed;
    U64 length = 0;
    U64 extra = 0;
    U32 sections = 0;
    if (ReadU64(file, length) != 0 || ReadU64(file, extra) != 0 || ReadU32(file, sections) != 0)
        return kFailed;
    const U32 store = ExecCounterStore(image);
    std::unique_ptr<U64[]> buffer(new (std::nothrow) U64[kCounterPiece]);
    if (!buffer) {
        SetMessage(QStringLiteral("out of memory"));
        return kFailed;
    }
    for (U32 i = 0; i < sections; ++i) {
        U64 count = 0;
        U64 address = 0;
        if (ReadU64(file, count) != 0 || ReadU64(file, address) != 0)
            return kFailed;
        // The counters come in pieces, so a false count costs no more than
        // the data there is.
        for (U64 done = 0; done < count;) {
            const U64 n = std::min(kCounterPiece, count - done);
            if (CompressedFileReadByHandle(file, buffer.get(), n * 8) != 0)
                return kFailed;
            for (U64 k = 0; k < n; ++k)
                buffer[k] = qFromLittleEndian(buffer[k]);
            // The second piece starts 8192 * 2 = 16384 bytes above the section's address. Without
            // a store the data is still read, which keeps the stream in place for the next
            // section.
            if (store != kValueStoreNone)
                ValueStoreWrite(store, address + done * 2, n, buffer.get());
            ReportSnapshotProgress(n * 8);
            done += n;
        }
    }
    // Reached only when every section was read in full.
    SetExecCounterExtra(image, extra);
    ClearCodeProfileCaches();
    return kRead;
}
