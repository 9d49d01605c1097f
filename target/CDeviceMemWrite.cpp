// Memory writes of the device and the flash download bracket.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "target/DeviceEventRing.h"
#include "target/TraxoApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Transfers above this size report progress.
constexpr U32 kProgressThreshold = 4000;
// Item writes are allowed at start-up and may halt a running target.
constexpr U32 kItemWriteFlags = MA_ALLOW_AT_STARTUP | MA_HALT_IF_RUNNING;

// A null pointer and an empty string both mean that the write names no zone and takes the unzoned
// calls.
bool HasZone(const char* zone)
{
    return zone && zone[0];
}

void PostWritingMemory()
{
    char text[64];
    PostProgressMsgEvent(DiagPlainMessageFormat(DIAG_WRITING_MEMORY, text, int(sizeof text)));
}

} // namespace

// Tries the range with one probe call, chosen by size, alignment, zone and address width. Returns
// the number of bytes written, 0 if the call failed and -1 if the access was refused; callers add
// up positive results and treat the other two alike.
int CDevice::WriteMemSimple(U64 address, U32 count, I8 width, const char* zone, const U8* data)
{
    if (!data)
        return 0;
    // Must stay ahead of the code below: it refuses a count of 0, which would otherwise be a
    // division by zero in the alignment test and would wrap count - 1.
    if (ValidateMemoryAccessParams(false, address, count, kItemWriteFlags, data, nullptr) != 0)
        return -1;

    const TraxoApi& api = Traxo();
    // The last byte decides, not the first. On a target with 4-byte addresses, 4 bytes at
    // 0xFFFFFFFC end at 0xFFFFFFFF and keep the 32-bit calls, while an address of 0x100000000
    // takes the 64-bit ones.
    const bool wide = GetTargetAddressSize() > 4 || address + (U64(count) - 1) > 0xFFFFFFFFull;
    const U32 a32 = U32(address);
    const U32 accessWidth = width > 0 ? U32(width) : 0;
    // Aligned to the size of the transfer itself: 0x1002 is aligned for 2 bytes but not for 4, so
    // 4 bytes there go through the general call at the end.
    const bool aligned = address % count == 0;
    const bool zoned = HasZone(zone);

    // Value writes take a host-order number. The bytes are converted in a
    // copy: the caller's buffer stays in target order, so a retry of the
    // same range writes the same value.
    U8 value[8] = {};
    // Eight bytes with a zone are no item, because the item branch for 8 bytes has no zoned call;
    // they go out through the general call in target order.
    const bool item = (count == 2 || count == 4 || (count == 8 && !zoned)) && aligned;
    if (item) {
        std::memcpy(value, data, count);
        ConvertToTargetOrder(count, value, nullptr);
    }
    if (count == 1 && !zoned) {
        // Wide targets take the 64-bit call, so a byte above 4 GiB lands
        // where it was meant to.
        const int r = wide ? api.TRAXO_WriteU8_64(address, data[0]) : api.TRAXOARM_WriteU8(a32, data[0]);
        return r == 0 ? 1 : 0;
    }
    if (item && count == 2) {
        U16 v;
        std::memcpy(&v, value, 2);
        const int r = zoned ? (wide ? api.TRAXO_WriteZonedU16_64(address, v, zone) : api.TRAXO_WriteZonedU16(a32, v, zone))
                            : (wide ? api.TRAXO_WriteU16_64(address, v) : api.TRAXOARM_WriteU16(a32, v));
        // The item calls report 0 for success, so an item counts as written completely or not at
        // all.
        return r == 0 ? 2 : 0;
    }
    if (item && count == 4) {
        U32 v;
        std::memcpy(&v, value, 4);
        const int r = zoned ? (wide ? api.TRAXO_WriteZonedU32_64(address, v, zone) : api.TRAXO_WriteZonedU32(a32, v, zone))
                            : (wide ? api.TRAXO_WriteU32_64(address, v) : api.TRAXOARM_WriteU32(a32, v));
        return r == 0 ? 4 : 0;
    }
    if (item && count == 8) {
        U64 v;
        std::memcpy(&v, value, 8);
        const int r = wide ? api.TRAXO_WriteU64_64(address, v) : api.TRAXOARM_WriteU64(a32, v);
        return r == 0 ? 8 : 0;
    }
    const int r = zoned ? (wide ? api.TRAXO_WriteMemZonedEx_64(address, count, data, accessWidth, zone)
                                : api.TRAXO_WriteMemZonedEx(a32, count, data, accessWidth, zone))
                        : (wide ? api.TRAXO_WriteMemEx_64(address, count, data, accessWidth)
                                : api.TRAXOARM_WriteMemEx(a32, count, data, accessWidth));
    // The general call returns a byte count or a negative error. Clamping it to count keeps
    // callers, which advance their pointers by the result, inside the range.
    return r < 0 ? 0 : int(std::min(U32(r), count));
}

int CDevice::WriteMemItemWise(U64 address, U32 count, I8 width, const char* zone, const U8* data)
{
    if (!data)
        return 0;
    // Without a width the items are single bytes. With width 4 and count 10, two items go to
    // offsets 0 and 4 and single bytes to offsets 8 and 9.
    const U32 item = width > 0 ? U32(width) : 1;
    U32 total = 0;
    for (U32 offset = 0; offset < count; offset += item) {
        // A remainder shorter than an item goes byte by byte, so nothing past
        // the requested range is written.
        const U32 size = std::min(item, count - offset);
        if (size == item) {
            const int n = WriteMemSimple(address + offset, size, width, zone, data + offset);
            // A failed item does not end the loop. The total is thus the number of bytes written,
            // not necessarily the length of an unbroken run from the start.
            total += n > 0 ? U32(n) : 0;
            continue;
        }
        for (U32 k = 0; k < size; ++k) {
            const int n = WriteMemSimple(address + offset + k, 1, 1, zone, data + offset + k);
            total += n > 0 ? U32(n) : 0;
        }
    }
    return int(total);
}

int CDevice::WriteMemChunkWise(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone,
                               const U8* data)
{
    if (!data)
        return 0;
    if (chunk == 0 || chunk > count)
        chunk = count;
    // Rounded up, so a shorter last chunk is counted: 10000 bytes in chunks of 4096 make 3 chunks,
    // the last one of 1808 bytes.
    const U32 chunks = chunk ? (count + chunk - 1) / chunk : 0;
    const bool progress = count > kProgressThreshold;
    if (progress) {
        PostWritingMemory();
        if (chunks > 1)
            PostStartProgressEvent(0, int(chunks - 1));
    }
    U32 total = 0;
    for (U32 i = 0; i < chunks; ++i) {
        const U32 offset = i * chunk;
        const U32 length = std::min(chunk, count - offset);
        U32 n = 0;
        // The caller has just tried the whole range in one go.
        if (length != count) {
            const int r = WriteMemSimple(address + offset, length, width, zone, data + offset);
            n = r > 0 ? U32(r) : 0;
        }
        // Picks up where the chunk write stopped: if 1000 of 4096 bytes were written, the
        // remaining 3096 go item by item from offset + 1000. Without the flag a short chunk stays
        // short and the loop moves on to the next.
        if ((flags & MA_ITEM_FALLBACK) && n < length) {
            const int r = WriteMemItemWise(address + offset + n, length - n, width, zone, data + offset + n);
            n += r > 0 ? U32(r) : 0;
        }
        total += n;
        if (progress && chunks > 1)
            PostProgressValueEvent(int(i));
    }
    PostEndProgressEvent();
    return int(total);
}

int CDevice::WriteMem(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, const U8* data)
{
    if (!data)
        return 0;
    // Checked before the target is halted, so a refused access returns without holding the lock
    // that HaltForMemoryIO may take.
    if (ValidateMemoryAccessParams(false, address, count, flags, data, nullptr) != 0)
        return -1;
    const bool haltedHere = HaltForMemoryIO(flags);
    const bool download = (flags & MA_FLASH_DOWNLOAD) != 0;
    if (download)
        BeginDownload();
    const int simple = WriteMemSimple(address, count, width, zone, data);
    U32 n = simple > 0 ? U32(simple) : 0;
    // A chunk size of 0 means that the single attempt is all there is. Otherwise the chunks start
    // behind the bytes already written.
    if (n < count && chunk) {
        const int rest = WriteMemChunkWise(address + n, count - n, chunk, width, flags, zone, data + n);
        n += rest > 0 ? U32(rest) : 0;
    }
    // The bracket is closed before the target is resumed. Its outcome is not part of the returned
    // byte count; GetLastDownloadResult has it.
    if (download)
        EndDownload(false);
    if (haltedHere)
        ResumeAfterMemoryIO();
    return int(n);
}

// Writes all ranges inside one halt and one download bracket, instead of halting and programming
// once per range. Data is consumed in the order of the ranges.
int CDevice::WriteMemMultiple(U32 count, const U64* ranges, U32 byteCount, const U8* data, U32 chunk, I8 width,
                              U32 flags, const char* zone)
{
    if (!ranges || !data || count == 0)
        return 0;
    const bool haltedHere = HaltForMemoryIO(flags);
    const bool download = (flags & MA_FLASH_DOWNLOAD) != 0;
    if (download)
        BeginDownload();
    U64 consumed = 0;
    U64 total = 0;
    for (U32 i = 0; i < count; ++i) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        // A reversed range counts as larger than any data and ends the list.
        const U64 size = end >= start ? end - start : ~U64(0);
        // consumed never exceeds byteCount, so the subtraction cannot wrap. With 100 bytes and
        // ranges of 60 and 50 bytes, the second needs more than the 40 left and ends the list. The
        // end address is exclusive here.
        if (size > U64(byteCount) - consumed)
            break;
        // The download flag is removed because the bracket is already open; left in, WriteMem
        // would open and close one of its own for each range.
        const int n = WriteMem(start, U32(size), chunk, width, flags & ~U32(MA_FLASH_DOWNLOAD), zone, data + consumed);
        // Advances by the full size even after a short write, so that the next range still gets
        // its own data.
        consumed += size;
        total += n > 0 ? U64(n) : 0;
    }
    if (download)
        EndDownload(false);
    if (haltedHere)
        ResumeAfterMemoryIO();
    return int(std::min<U64>(total, 0x7FFFFFFF));
}

int CDevice::BeginDownload()
{
    if (!IsConnected()) {
        LogDebugMsg("BeginDL: not connected");
        return -1;
    }
    // Breakpoints are taken out before the download and put back by EndDownload, so the two calls
    // belong together.
    ClearBreakpointsBeforeFlashDL();
    Traxo().TRAXOARM_BeginDownload(0);
    return 0;
}

int CDevice::EndDownload(bool halt)
{
    if (!IsConnected()) {
        LogDebugMsg("EndDL: not connected");
        return -1;
    }
    const TraxoApi& api = Traxo();
    if (halt) {
        // From here on halt means "halted by this call". A target that was already halted clears
        // it, so the code below does not set that target running.
        if (IsTargetHalted())
            halt = false;
        else
            api.TRAXOARM_Halt();
    }
    PostWritingMemory();
    PostStartProgressEvent(0, 0);
    const int code = api.TRAXOARM_EndDownload();
    PostEndProgressEvent();
    RestoreBreakpointsAfterFlashDL();
    if (halt && m_running.load(std::memory_order_acquire))
        api.TRAXOARM_GoEx(0, 1);
    TestConnectionLost();
    // The stored result is the error code or 0, while the caller gets the raw value: a return of
    // 8192 is stored as 0. Without a connection the function has returned earlier and the stored
    // result stays that of the previous download.
    if (code < 0) {
        m_lastDownloadResult.store(code, std::memory_order_release);
        LogWarnMsg("TRAXOARM_EndDownload: Traxo API call returned error code %d", code);
    } else {
        m_lastDownloadResult.store(0, std::memory_order_release);
    }
    return code;
}

int CDevice::GetLastDownloadResult() const
{
    return m_lastDownloadResult.load(std::memory_order_acquire);
}
