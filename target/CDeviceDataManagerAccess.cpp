// Memory, register and system-register data of the data manager: answers
// from the caches, the reads that fetch only what they lack, the synchronous
// reads on the caller's thread and the writes.
#include "target/CDeviceDataManager.h"

#include "foundation/MemoryImage.h"
#include "foundation/RegisterCache.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

using namespace DataManagerDetail;

namespace {

// A missing run is widened only for these lengths, so that a value of that
// size is read in one aligned access.
bool IsItemLength(U64 length)
{
    return length == 2 || length == 4 || length == 8;
}

// Unlike the test above this admits a single byte. Callers rely on it to keep a value within their
// 8-byte buffers.
bool IsItemSize(U32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// The first byte at or after address (within length) holding the state.
bool FindFirst(const MemoryImageApi& image, const char* zone, U64 address, U64 length, U8 state, U64* found)
{
    if (length == 0)
        return false;
    // The all-ones start value marks "nothing found": a search that leaves it untouched counts as
    // a miss even when it reports success.
    U64 at = ~U64(0);
    if (image.FindState(zone, address, length, state, &at) != 0 || at == ~U64(0))
        return false;
    *found = at;
    return true;
}

// Returns null instead of throwing when memory runs out, so callers must test the result. A count
// of 0 still gets one byte, which keeps null for failure alone.
std::unique_ptr<U8[]> NewBytes(U32 count)
{
    return std::unique_ptr<U8[]>(new (std::nothrow) U8[count ? count : 1]);
}

// Host-order value of size bytes, as the target holds it.
void ValueToTargetBytes(U64 value, U32 size, U8* bytes, bool bigEndian)
{
    // Shifting gives the low byte first whatever the host's byte order. With size 4, 0x11223344
    // becomes 44 33 22 11, and the reversal for a big-endian target makes it 11 22 33 44.
    for (U32 i = 0; i < size; ++i)
        bytes[i] = U8(value >> (8 * i));
    if (bigEndian)
        Reverse(bytes, size);
}

} // namespace

// ------------------------------------------------------- from the caches

int CDeviceDataManager::ReadMemFromCache(U64 address, U32 count, const char* zone, CDeviceEventListener* listener)
{
    if (count == 0)
        return CS_FAILED;
    std::unique_ptr<U8[]> data = NewBytes(count);
    std::unique_ptr<U8[]> states = NewBytes(count);
    if (!data || !states)
        return CS_FAILED;
    // Preset so that a byte for which the image reports no state counts as not cached instead of
    // holding a random state.
    std::memset(states.get(), CS_NOT_CACHED, count);
    const int result = GetMemoryImageApi().ReadBytes(zone, address, count, data.get(), states.get());
    // Only a final result reaches the listener; otherwise the caller learns from the return value
    // that it has to wait or ask. Both buffers are freed when this method returns, so a listener
    // must copy what it wants to keep.
    if (IsCacheResultFinal(result) && listener)
        listener->OnDeviceReadMemDone(address, count, zone, data.get(), states.get());
    return result;
}

int CDeviceDataManager::ReadRegsFromCache(U32 count, const U32* indexes, CDeviceEventListener* listener)
{
    if (count == 0 || !indexes)
        return CS_FAILED;
    const U64* cachedValues = nullptr;
    const U8* cachedStates = nullptr;
    const int result = RegCacheRead(count, indexes, &cachedValues, &cachedStates);
    if (!IsCacheResultFinal(result) || !listener)
        return result;
    // The cache's arrays are reused by the next bulk read, which the
    // listener may well make.
    std::vector<U32> ids(indexes, indexes + count);
    std::vector<U64> values(count, 0);
    // Registers count as failed with value 0 unless the cache hands out both of its arrays.
    std::vector<U8> states(count, CS_FAILED);
    if (cachedValues && cachedStates) {
        std::copy(cachedValues, cachedValues + count, values.begin());
        std::copy(cachedStates, cachedStates + count, states.begin());
    }
    listener->OnDeviceReadRegsDone(count, ids.data(), values.data(), states.data());
    return result;
}

int CDeviceDataManager::ReadSysRegFromCache(const char* name, CDeviceEventListener* listener)
{
    void* object = nullptr;
    const int result = RegCacheFindNamed(name, &object);
    // Waiting makes sense only while connected. Without a connection no answer would come, so the
    // listener is served at once below, with 0 for a value that is not valid.
    if ((result == CS_PENDING || result == CS_NOT_CACHED) && IsConnected())
        return result;
    if (listener) {
        // The named entry's pointer is the register value itself, not the address of an object; it
        // must not be dereferenced. ReadSysReg stores it the same way.
        const U64 value = result == CS_VALID ? U64(reinterpret_cast<uintptr_t>(object)) : 0;
        listener->OnDeviceReadSysRegDone(name ? name : "", value);
    }
    return result;
}

// ------------------------------------------------------ asking the target

void CDeviceDataManager::RequestRegValues(U32 count, const U32* indexes)
{
    CDevice* device = CDevice::Current();
    if (!device || count == 0 || !indexes)
        return;
    // The index list belongs to the device and is filled from the front; ReadRegsAsync gets only
    // the number of entries to use. It grows when needed and is not shrunk here, so entries past
    // that number may be left from earlier requests.
    std::vector<U32>& list = device->RegRequestList();
    if (list.size() < count)
        list.resize(count);
    const bool haveCache = RegCacheIsInitialized();
    const U32 cacheCount = RegCacheCount();
    U32 copied = 0;
    std::vector<U32> marked;
    for (U32 i = 0; i < count; ++i) {
        const U32 index = indexes[i];
        // An index beyond the cache has no state to check or mark, so it is asked for on each
        // call.
        const bool inside = haveCache && index < cacheCount;
        if (inside) {
            const U8* state = nullptr;
            RegCacheRead(1, &index, nullptr, &state);
            if (!state || *state != CS_NOT_CACHED)
                continue;
            // Marking at once also removes doubles within one call: for indexes 5, 5, 7 the second
            // 5 is already pending and is skipped, so two registers are requested.
            RegCacheSetState(index, CS_PENDING);
            marked.push_back(index);
        }
        list[copied++] = index;
    }
    // A read that could not be queued leaves its registers to the next
    // request, as a memory read does: marked as on their way, they would
    // never be asked for again.
    if (copied && device->ReadRegsAsync(copied) != 0) {
        // Only the registers marked by this call are put back; those pending from an earlier read
        // keep their state, since that read is still to answer.
        for (const U32 index : marked)
            RegCacheSetState(index, CS_NOT_CACHED);
        m_readNotQueued = true;
    }
}

// Walks the range from one run of uncached bytes to the next and posts a read for each. After five
// runs, a sixth makes it read the whole range at once, which bounds the number of jobs for badly
// scattered gaps. With every second byte of 16 missing, offsets 0, 2, 4, 6 and 8 get their own
// reads, then one read covers all 16.
int CDeviceDataManager::RequestMissingMem(U64 address, U32 count, const char* zone, U32 chunk, I8 width,
                                          U32 flags)
{
    CDevice* device = CDevice::Current();
    if (!device || count == 0)
        return 0;
    const MemoryImageApi& image = GetMemoryImageApi();
    // The 32-bit image searches only pages that exist: setting no state
    // creates the space, reading creates its pages.
    image.SetStates(zone, address, 0, CS_NOT_CACHED);
    image.ReadBytes(zone, address, count, nullptr, nullptr);

    // The end, like offset, missing and runEnd, is counted from address, not an absolute address;
    // only start, stop and the search results are absolute.
    const U64 end = U64(count);
    constexpr int kMaxRuns = 5;
    int posted = 0;
    U64 offset = 0;
    while (offset < end) {
        U64 found = 0;
        if (!FindFirst(image, zone, address + offset, end - offset, CS_NOT_CACHED, &found)) {
            // An image that cannot search the range (outside its address
            // space) still knows it holds nothing there: ask for all of it.
            if (posted == 0 && image.StateOfRange(zone, address, count) == CS_NOT_CACHED) {
                // A refused read is counted too: the flag gets it asked for again later, so its
                // requester still has something to wait for.
                if (device->ReadMemAsync(address, count, chunk, width, flags, zone) != 0)
                    m_readNotQueued = true;
                ++posted;
            }
            break;
        }
        const U64 missing = found - address;
        // The subtraction is unsigned, so a hit before the range wraps to a huge offset and this
        // one test rejects hits on either side.
        if (missing >= end)
            break;
        if (posted == kMaxRuns) {
            // Still not covered: one read of the whole range.
            image.SetStates(zone, address, count, CS_PENDING);
            if (device->ReadMemAsync(address, count, chunk, width, flags, zone) != 0) {
                image.SetStates(zone, address, count, CS_NOT_CACHED);
                m_readNotQueued = true;
            }
            ++posted;
            break;
        }
        // The run ends at the first byte the image knows anything about, so
        // that nothing valid, pending or failed is asked for again.
        U64 runEnd = end;
        // The nearest of the three states ends the run: with a gap from offset 0, a pending byte
        // at 4 and a valid one at 8, the run is 0 to 3. When the gap starts at the last byte, the
        // search length is 0 and FindFirst reports nothing.
        for (U8 state : {CS_VALID, CS_PENDING, CS_FAILED}) {
            U64 at = 0;
            if (FindFirst(image, zone, address + missing + 1, end - missing - 1, state, &at))
                runEnd = std::min(runEnd, at - address);
        }
        U64 start = address + missing;
        U64 stop = address + runEnd;
        const U64 length = stop - start;
        // Two missing bytes at 0x1003 move the start down to 0x1002. The stop at 0x1005 would then
        // leave three bytes, so it goes up to 0x1006 and four bytes are read. The read may thus
        // reach beyond the requested range.
        if (IsItemLength(length) && start % length != 0) {
            start -= start % length;
            if ((stop - start) % 2 != 0)
                ++stop;
        }
        // Marked before the read is queued, because queueing may wait for room and deliver device
        // events; a mark set afterwards could hide an answer that has already come.
        image.SetStates(zone, start, stop - start, CS_PENDING);
        // A read that could not be queued leaves its bytes to the next request.
        if (device->ReadMemAsync(start, U32(stop - start), chunk, width, flags, zone) != 0) {
            image.SetStates(zone, start, stop - start, CS_NOT_CACHED);
            m_readNotQueued = true;
        }
        ++posted;
        // The search goes on behind this run even when its read was refused. Its bytes are
        // uncached again by then, and starting over at them would find the same run each time.
        offset = stop - address;
    }
    return posted;
}

// -------------------------------------------------------- synchronous reads

int CDeviceDataManager::ReadMem(U64 address, const char* zone, U32 count, U32 chunk, I8 width, U32 flags, U8* data,
                                U8* status)
{
    if (!data || count == 0)
        return 0;
    const bool connected = IsConnected();
    // Without a connection the cache is the first source even if the flags forbid it. While
    // connected it serves only a halted target, since a running one can change its memory at any
    // time.
    const bool useCache = !connected || (!(flags & MA_NO_CACHE) && IsHalted());
    const QByteArray z = ResolveZone(zone);
    std::unique_ptr<U8[]> ownStatus;
    if (!status) {
        ownStatus = NewBytes(count);
        if (!ownStatus)
            return 0;
        status = ownStatus.get();
    }
    const MemoryImageApi& image = GetMemoryImageApi();
    if (useCache) {
        std::memset(status, CS_NOT_CACHED, count);
        // A final result may include failed bytes, yet the full count is returned. Callers that
        // need to know which bytes are good must pass status and look at it.
        if (IsCacheResultFinal(image.ReadBytes(ZoneArg(z), address, count, data, status)))
            return int(count);
    }
    CDevice* device = CDevice::Current();
    if (!device)
        return 0;
    const int read = device->ReadMemDirect(address, ZoneArg(z), count, chunk, width, flags, data, status);
    if (read <= 0)
        return 0;
    // The states are stored with the data, so that a byte the target refused is remembered as
    // such. A read made while the target runs, or with caching forbidden, leaves the image
    // untouched.
    if (useCache)
        image.WriteBytes(ZoneArg(z), address, count, data, status);
    return read;
}

int CDeviceDataManager::ReadMemItem(U64 address, U32 size, U32 flags, U64* value)
{
    if (!value || !IsItemSize(size))
        return -1;
    const bool connected = IsConnected();
    const bool useCache = !connected || (!(flags & MA_NO_CACHE) && IsHalted());
    const QByteArray z = ResolveZone(nullptr);
    const MemoryImageApi& image = GetMemoryImageApi();
    if (useCache) {
        U64 cached = 0;
        const int state = image.ReadValue(ZoneArg(z), address, size, &cached);
        if (state == CS_VALID) {
            *value = cached;
            return 0;
        }
        // Failed bytes, or nothing more to come without a target, have no
        // value to give.
        if (IsCacheResultFinal(state))
            return -1;
    }
    CDevice* device = CDevice::Current();
    if (!device)
        return -1;
    U8 bytes[8] = {};
    U8 status[8] = {};
    const int read = device->ReadMemDirect(address, ZoneArg(z), size, 0, 0, flags, bytes, status);
    // A partly read item has no meaningful value, so anything but the full size fails and nothing
    // is cached.
    if (read != int(size))
        return -1;
    // After this the low byte comes first in either case. A big-endian target's 12 34 becomes 34
    // 12, which the shifts below join to 0x1234.
    if (IsTargetBigEndian())
        Reverse(bytes, size);
    U64 result = 0;
    for (U32 i = 0; i < size; ++i)
        result |= U64(bytes[i]) << (8 * i);
    // The image is given the host-order number, the same form in which ReadValue returned it
    // above, not the target's bytes.
    if (useCache)
        image.WriteValue(ZoneArg(z), address, size, &result);
    *value = result;
    return 0;
}

int CDeviceDataManager::ReadCString(U64 address, QByteArray& out)
{
    out.clear();
    if (address == 0)
        return -1;
    constexpr U32 kBufferSize = 64;
    U8 data[kBufferSize] = {};
    U8 status[kBufferSize] = {};
    const CDevice* device = CDevice::Current();
    const U32 flags = device ? device->GetMemAccessFlags(false) : 0x18u;
    // The full 64 bytes are requested however short the text is, as its length is unknown until
    // the bytes are here.
    if (ReadMem(address, nullptr, kBufferSize, 0, AccessWidth(), flags, data, status) <= 0)
        return -1;
    // A byte the cache or the target could not give ends the text too.
    U32 length = 0;
    // The last byte is never examined, which gives the limit of 63 characters. A longer text is
    // cut there without an error.
    while (length < kBufferSize - 1 && data[length] != 0 && status[length] == CS_VALID)
        ++length;
    // A readable zero at the address is a valid empty text and returns 0; only an unreadable first
    // byte is a failure.
    if (length == 0 && status[0] != CS_VALID)
        return -1;
    out = QByteArray(reinterpret_cast<const char*>(data), int(length));
    return 0;
}

int CDeviceDataManager::ReadRegs(U32 index, U64* value, U8* state)
{
    if (!value)
        return -1;
    const U64* cachedValue = nullptr;
    const U8* cachedState = nullptr;
    // Only a valid entry spares the device access. A register cached as failed or pending is read
    // again here.
    if (RegCacheRead(1, &index, &cachedValue, &cachedState) == CS_VALID && cachedValue) {
        *value = *cachedValue;
        if (state)
            *state = CS_VALID;
        return 0;
    }
    CDevice* device = CDevice::Current();
    U64 read = 0;
    U8 readState = CS_FAILED;
    if (!device || device->ReadRegs(1, &index, &read, &readState) != 0 || readState != 0) {
        if (state)
            *state = CS_FAILED;
        return -1;
    }
    // Kept so that later reads, and those that look only in the cache, find the value. A failed
    // read has returned before this and leaves the cache as it was.
    RegCacheSet(&index, &read);
    *value = read;
    if (state)
        *state = CS_VALID;
    return 0;
}

void CDeviceDataManager::ReadCoreRegs()
{
    if (!Core::IsInitialized())
        return;
    const U32 count = Core::GetStaticInfo().RegCount;
    for (U32 reg = 0; reg < count; ++reg) {
        // A core register without a counterpart in the core plug-in's numbering gives a negative
        // index and is skipped.
        const int index = Core::GetProbeRegIndex(reg);
        U64 value = 0;
        // The value is thrown away: the call is made for what it leaves in the cache. One register
        // that fails does not stop the others.
        if (index >= 0)
            ReadRegs(U32(index), &value, nullptr);
    }
}

int CDeviceDataManager::ReadSysReg(const char* name, U64* value)
{
    if (!name || !value)
        return -1;
    void* object = nullptr;
    if (RegCacheFindNamed(name, &object) == CS_VALID) {
        *value = U64(reinterpret_cast<uintptr_t>(object));
        return 0;
    }
    CDevice* device = CDevice::Current();
    // A cached value is given out in any run state, but a fresh one is read only from a halted
    // target.
    if (!device || !IsHalted())
        return -1;
    U64 read = 0;
    // A failure is not recorded, so the next call tries the device again.
    if (device->ReadSysReg(name, &read) != 0)
        return -1;
    RegCacheAddNamed(name, reinterpret_cast<void*>(static_cast<uintptr_t>(read)));
    *value = read;
    return 0;
}

// ------------------------------------------------------------------ writes

void CDeviceDataManager::WriteMem(U64 address, U32 count, const U8* data, U32 chunk, I8 width, U32 flags,
                                  const char* zone)
{
    if (!data || count == 0)
        return;
    const QByteArray z = ResolveZone(zone);
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected())
        device->WriteMemAsync(address, count, data, chunk, width, flags, ZoneArg(z));
    else
        GetMemoryImageApi().WriteBytes(ZoneArg(z), address, count, data, nullptr);
}

int CDeviceDataManager::WriteMemItem(U64 address, U32 size, U64 value, U32 flags)
{
    if (!IsItemSize(size))
        return -1;
    const QByteArray z = ResolveZone(nullptr);
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected())
        return GetMemoryImageApi().WriteValue(ZoneArg(z), address, size, &value);
    U8 bytes[8] = {};
    // The job takes raw bytes in target order, whereas the image's WriteValue above takes the
    // number itself.
    ValueToTargetBytes(value, size, bytes, IsTargetBigEndian());
    device->WriteMemAsync(address, size, bytes, 0, 0, flags, ZoneArg(z));
    // This 0 means that the job was handed over, not that the target already holds the value.
    return 0;
}

void CDeviceDataManager::WriteRegs(U32 index, U64 value)
{
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected())
        device->WriteRegsAsync(&index, &value);
    else
        RegCacheSet(&index, &value);
}

void CDeviceDataManager::WriteMemMultiple(U32 count, const U64* ranges, U32 total, const U8* data, U32 chunk,
                                          U32 flags, const char* zone)
{
    CDevice* device = CDevice::Current();
    if (!device || count == 0 || !ranges || !data)
        return;
    const QByteArray z = ResolveZone(zone);
    device->WriteMemMultipleAsync(count, ranges, total, data, chunk, flags, ZoneArg(z));
}

void CDeviceDataManager::WriteMemBlocks(const QList<DataBlock>& blocks, U32 chunk, U32 flags, const char* zone)
{
    if (blocks.isEmpty())
        return;
    // All blocks are joined into one write. Four bytes at 0x1000 and two at 0x2000 give the ranges
    // 0x1000, 0x1004, 0x2000, 0x2002 and six bytes back to back, so ranges and data must stay in
    // the same order.
    std::vector<U64> ranges;
    QByteArray bytes;
    for (const DataBlock& block : blocks) {
        const U64 length = U64(block.data.size());
        const U64 end = block.loadAddress + length;
        ranges.push_back(block.loadAddress);
        // A block that reaches the top of the address space makes the sum wrap: 16 bytes at
        // 0xFFFFFFFFFFFFFFF0 end at 0. The end is then held at the highest address, so that it
        // does not lie before the start.
        ranges.push_back(end < block.loadAddress ? ~U64(0) : end);
        bytes.append(block.data);
    }
    WriteMemMultiple(U32(blocks.size()), ranges.data(), U32(bytes.size()),
                     reinterpret_cast<const U8*>(bytes.constData()), chunk, flags, zone);
}
