// Memory access of the device and the halt-state queries it relies on.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The probe is asked for the halt state at most this often.
constexpr qint64 kHaltQueryIntervalMs = 50;
// Transfers above this size report progress.
constexpr U32 kDeviceMemoryProgressThreshold = 4000;
// Direct reads up to this size take their status buffer from the stack.
constexpr U32 kDirectStatusBytes = 5000;

bool DeviceMemoryHasZone(const char* zone)
{
    return zone && zone[0];
}

} // namespace

// The two values differ in bit 0x08, which is set unless capability 0 is exactly 1.
// GetMemAccessFlags makes the same distinction with 0x10 and 0x18.
U32 CDevice::GetDefaultMemAccessFlags() const
{
    return GetCapability(0) == 1 ? 0x13u : 0x1Bu;
}

U32 CDevice::GetMemAccessFlags(bool refresh) const
{
    const U32 flags = GetCapability(0) == 1 ? 0x10u : 0x18u;
    // A refresh adds the item-wise retry, so that one unreadable address does not cost the rest of
    // its chunk.
    return refresh ? flags | MA_ITEM_FALLBACK : flags;
}

// True means that the probe itself reported an invalid state. A device that was not connected to
// begin with gives false, so this is no test for being connected.
bool CDevice::TestConnectionLost()
{
    if (!IsConnected())
        return false;
    const int status = Traxo().TRAXOARM_IsHalted();
    if (status < 0) {
        OnInvalidHaltStatus();
        return true;
    }
    // The probe says the target runs while the flags still say otherwise, so the state is
    // corrected here. It is left alone while a halt is being handled. The connection is tested
    // again because it may have ended since the first check.
    if (status == 0 && !m_running.load(std::memory_order_acquire) && IsConnected()
        && !m_haltHandling.load(std::memory_order_acquire)) {
        // The flags change before the notification goes out, so whoever reacts to it already finds
        // the running state.
        m_running.store(true, std::memory_order_release);
        m_halted.store(false, std::memory_order_release);
        m_haltedCopy.store(false, std::memory_order_release);
        // Tells the user-interface thread that the target runs.
        PostNotificationJobValues(this, JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
    return false;
}

// False means "not known to be halted", not "running": it is also the answer without a connection,
// on a probe error and while the last query is too recent.
bool CDevice::IsTargetHalted()
{
    if (!IsConnected())
        return false;
    if (m_halted.load(std::memory_order_acquire))
        return true;
    const qint64 now = SteadyClockMs();
    // With the last query at 1000 ms, calls up to 1050 ms get false without asking and the probe
    // is asked again from 1051 ms. PollTargetHaltStatus shares the time stamp, so a query made
    // there also delays the next one here.
    if (now - m_lastHaltQueryMs.load(std::memory_order_relaxed) <= kHaltQueryIntervalMs)
        return false;
    m_lastHaltQueryMs.store(now, std::memory_order_relaxed);
    return Traxo().TRAXOARM_IsHalted() > 0;
}

// Returns 1 for halted, 0 for running or not connected, -2 if the last query is too recent, and
// passes on a negative status of the probe. Callers must keep -2 apart from 0, since it says
// nothing about the target.
int CDevice::PollTargetHaltStatus(U32 minQueryIntervalMs)
{
    if (!IsConnected())
        return 0;
    const qint64 now = SteadyClockMs();
    if (now - m_lastHaltQueryMs.load(std::memory_order_relaxed) <= qint64(minQueryIntervalMs))
        return -2;
    m_lastHaltQueryMs.store(now, std::memory_order_relaxed);
    const int status = Traxo().TRAXOARM_IsHalted();
    // Positive values are reduced to 1, so 3 becomes 1, while negative ones keep their value.
    return status > 1 ? 1 : status;
}

// Capability value 1 is enough by itself, value 2 counts if the system variable permits the
// emulation, and other values mean no.
bool CDevice::HasBMACapability()
{
    switch (GetCapability(0)) {
    case 1:
        return true;
    case 2:
        return SysVarValue(SysVarAt(VAR_ALLOW_BMA_EMULATION)) != 0;
    default:
        return false;
    }
}

// A halted target can be accessed. A running one can be accessed if HasBMACapability says so.
bool CDevice::CanAccessMemNow()
{
    if (!IsConnected())
        return false;
    if (m_halted.load(std::memory_order_acquire))
        return true;
    // Off the device thread only the halted copy is looked at; the probe is
    // never asked from there.
    const bool halted = IsDeviceThread() ? IsTargetHalted() : IsTargetHaltedCopy();
    return halted || HasBMACapability();
}

// The first check that fails writes the reason, and an empty reason at the end means the access is
// allowed. Callers rely on a result of 0 for valid pointers and a count of at least 1.
int CDevice::ValidateMemoryAccessParams(bool read, U64 address, U32 count, U32 flags, const U8* data,
                                        const U8* status)
{
    char reason[256];
    reason[0] = '\0';
    const U32 addressSize = GetTargetAddressSize();
    if (!IsConnected()) {
        std::snprintf(reason, sizeof reason, "not connected to target");
    } else if (!data) {
        std::snprintf(reason, sizeof reason, "invalid data buffer");
    } else if (read && !status) {
        std::snprintf(reason, sizeof reason, "invalid status buffer");
    } else if (count == 0) {
        std::snprintf(reason, sizeof reason, "byte count is 0");
    } else {
        // The all-ones address is refused for any address size. This line is reached with count at
        // least 1, so count - 1 below cannot wrap.
        bool valid = address != ~U64(0);
        if (valid && addressSize >= 1 && addressSize <= 4) {
            const U64 mask = addressSize == 4 ? 0xFFFFFFFFull : (U64(1) << (8 * addressSize)) - 1;
            // Address bits above the target's address size are ignored, and the last byte must
            // still fit. With 2-byte addresses the mask is 0xFFFF: 16 bytes at 0xFFF0 end exactly
            // at 0xFFFF and pass, 17 bytes do not.
            valid = (address & mask) + (U64(count) - 1) <= mask;
        } else if (valid) {
            // For wider or unknown address sizes the test is turned into a subtraction, because
            // address + count - 1 could itself wrap around 64 bits.
            valid = address <= ~U64(0) - (U64(count) - 1);
        }
        if (!valid) {
            // Two hex digits per address byte, so a 4-byte address is padded to 8 digits.
            const int digits = addressSize ? int(2 * addressSize) : 1;
            std::snprintf(reason, sizeof reason, "attempting to access %u bytes at invalid address %0*" PRIX64, count,
                          digits, address);
        } else if ((flags & MA_ALLOW_AT_STARTUP) || IsSessionReady()) {
            if (!CanAccessMemNow())
                std::snprintf(reason, sizeof reason, "cannot access memory while target is running");
        } else {
            std::snprintf(reason, sizeof reason, "cannot access memory during debug session startup");
        }
    }
    if (!reason[0])
        return 0;
    LogWarnMsg("%s%s", read ? "ReadMem: " : "WriteMem: ", reason);
    return -1;
}

// The reading counterpart of WriteMemSimple, with the same return values. In addition it fills
// status with one byte per data byte, 0 for read and 1 for not read. If the access is refused,
// neither buffer is touched.
int CDevice::ReadMemSimple(U64 address, U32 count, I8 width, U32 flags, const char* zone, U8* data, U8* status)
{
    if (!data || !status)
        return 0;
    if (ValidateMemoryAccessParams(true, address, count, flags, data, status) != 0)
        return -1;
    // Bytes that the probe does not deliver should read as 0, not as whatever the buffer held
    // before.
    std::memset(data, 0, count);

    const TraxoApi& api = Traxo();
    // Wide targets, and any address a 32-bit call cannot reach, take the
    // 64-bit variants.
    const bool wide = GetTargetAddressSize() > 4 || address + (U64(count) - 1) > 0xFFFFFFFFull;
    const U32 a32 = U32(address);
    const U32 accessWidth = width > 0 ? U32(width) : 0;
    // The check above has refused a count of 0, so the modulo is defined.
    const bool aligned = address % count == 0;
    const bool zoned = DeviceMemoryHasZone(zone);
    U32 n = 0;
    U32 itemSize = 0; // non-zero: one host-order item was read

    if (count == 1) {
        if (zoned)
            n = (wide ? api.TRAXO_ReadMemZonedEx_64(address, 1, data, accessWidth, zone)
                      : api.TRAXO_ReadMemZonedEx(a32, 1, data, accessWidth, zone)) == 1 ? 1 : 0;
        else
            n = (wide ? api.TRAXO_ReadMemU8_64(address, 1, data, status)
                      : api.TRAXOARM_ReadMemU8(a32, 1, data, status)) == 1 ? 1 : 0;
    } else if (count == 2 && aligned) {
        U16 value = 0;
        const int r = zoned ? (wide ? api.TRAXO_ReadMemZonedU16_64(address, 1, &value, status, zone)
                                    : api.TRAXO_ReadMemZonedU16(a32, 1, &value, status, zone))
                            : (wide ? api.TRAXO_ReadMemU16_64(address, 1, &value, status)
                                    : api.TRAXOARM_ReadMemU16(a32, 1, &value, status));
        // A zoned item call succeeds with any result of 1 or more, an unzoned one with exactly 1.
        // Either way the result becomes a byte count, so one item read gives n = 2.
        n = (zoned ? r >= 1 : r == 1) ? 2 : 0;
        std::memcpy(data, &value, 2);
        itemSize = 2;
    } else if (count == 4 && aligned) {
        U32 value = 0;
        const int r = zoned ? (wide ? api.TRAXO_ReadMemZonedU32_64(address, 1, &value, status, zone)
                                    : api.TRAXO_ReadMemZonedU32(a32, 1, &value, status, zone))
                            : (wide ? api.TRAXO_ReadMemU32_64(address, 1, &value, status)
                                    : api.TRAXOARM_ReadMemU32(a32, 1, &value, status));
        n = (zoned ? r >= 1 : r == 1) ? 4 : 0;
        std::memcpy(data, &value, 4);
        itemSize = 4;
    } else if (count == 8 && aligned && !zoned) {
        U64 value = 0;
        const int r = wide ? api.TRAXO_ReadMemU64_64(address, 1, &value, status)
                           : api.TRAXOARM_ReadMemU64(a32, 1, &value, status);
        n = r == 1 ? 8 : 0;
        std::memcpy(data, &value, 8);
        itemSize = 8;
    } else {
        // Takes what the item branches leave over: other sizes, unaligned addresses and 8 bytes
        // with a zone. The bytes already arrive in target order, so itemSize stays 0 and nothing
        // is converted.
        const int r = zoned ? (wide ? api.TRAXO_ReadMemZonedEx_64(address, count, data, accessWidth, zone)
                                    : api.TRAXO_ReadMemZonedEx(a32, count, data, accessWidth, zone))
                            : (wide ? api.TRAXO_ReadMemEx_64(address, count, data, accessWidth)
                                    : api.TRAXOARM_ReadMemEx(a32, count, data, accessWidth));
        n = r < 0 ? 0 : std::min(U32(r), count);
    }
    // Items arrive as host-order numbers; the buffer holds target order.
    if (itemSize)
        ConvertToTargetOrder(itemSize, data, status);
    // The status is rewritten from the byte count, whatever the probe call put there, so it has to
    // come after the conversion, which is also given the status. With 10 of 16 bytes read, entries
    // 0 to 9 become 0 and 10 to 15 become 1.
    std::memset(status, 0, n);
    std::memset(status + n, 1, count - n);
    return int(n);
}

// Goes on after a failed item, so the bytes read may have gaps. The total does not show where they
// are; the status bytes do, as each ReadMemSimple call sets those of its own item.
int CDevice::ReadMemItemWise(U64 address, U32 count, I8 width, U32 flags, const char* zone, U8* data, U8* status)
{
    if (!data || !status)
        return 0;
    const U32 item = width > 0 ? U32(width) : 1;
    U32 total = 0;
    for (U32 offset = 0; offset < count; offset += item) {
        // A remainder shorter than an item goes byte by byte, so nothing past
        // the requested range is touched.
        const U32 size = std::min(item, count - offset);
        if (size == item) {
            const int n = ReadMemSimple(address + offset, size, width, flags, zone, data + offset, status + offset);
            total += n > 0 ? U32(n) : 0;
            continue;
        }
        for (U32 k = 0; k < size; ++k) {
            const int n = ReadMemSimple(address + offset + k, 1, 1, flags, zone, data + offset + k,
                                        status + offset + k);
            total += n > 0 ? U32(n) : 0;
        }
    }
    return int(total);
}

int CDevice::ReadMemChunkWise(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, U8* data,
                              U8* status)
{
    if (!data || !status)
        return 0;
    if (chunk == 0 || chunk > count)
        chunk = count;
    // Rounded up for a shorter last chunk; it is 0 just when count is 0, and then the loop does
    // not run.
    const U32 chunks = chunk ? (count + chunk - 1) / chunk : 0;
    const bool progress = count > kDeviceMemoryProgressThreshold;
    if (progress) {
        char text[64];
        PostProgressMsgEvent(DiagPlainMessageFormat(DIAG_READING_MEMORY, text, int(sizeof text)));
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
            const int r = ReadMemSimple(address + offset, length, width, flags, zone, data + offset, status + offset);
            n = r > 0 ? U32(r) : 0;
        }
        // The retry starts at the first byte the chunk read did not deliver, so bytes already read
        // are not fetched twice.
        if ((flags & MA_ITEM_FALLBACK) && n < length) {
            const int r = ReadMemItemWise(address + offset + n, length - n, width, flags, zone, data + offset + n,
                                          status + offset + n);
            n += r > 0 ? U32(r) : 0;
        }
        total += n;
        if (progress && chunks > 1)
            PostProgressValueEvent(int(i));
    }
    if (IsTargetHalted())
        PostEndProgressEvent();
    return int(total);
}

// The result is unsigned, so a refused access gives 0, where WriteMem gives -1. The status buffer
// is then left as the caller passed it.
U32 CDevice::ReadMem(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, U8* data, U8* status)
{
    if (!data || !status)
        return 0;
    if (ValidateMemoryAccessParams(true, address, count, flags, data, status) != 0)
        return 0;
    const bool haltedHere = HaltForMemoryIO(flags);
    const int simple = ReadMemSimple(address, count, width, flags, zone, data, status);
    U32 n = simple > 0 ? U32(simple) : 0;
    // The second pass covers the part behind the n bytes already read. A chunk size of 0 switches
    // it off.
    if (n < count && chunk) {
        const int rest = ReadMemChunkWise(address + n, count - n, chunk, width, flags, zone, data + n, status + n);
        n += rest > 0 ? U32(rest) : 0;
    }
    if (haltedHere)
        ResumeAfterMemoryIO();
    return n;
}

// A return of true is an obligation: the target has been halted and m_threadLock is held, and the
// caller must call ResumeAfterMemoryIO. On false there is nothing to undo.
bool CDevice::HaltForMemoryIO(U32& flags)
{
    if (!(flags & MA_HALT_IF_RUNNING) || m_halted.load(std::memory_order_acquire))
        return false;
    // Cleared in the caller's copy, since flags is a reference, so the nested reads and writes
    // that get these flags do not try to halt again.
    flags &= ~U32(MA_HALT_IF_RUNNING);
    if (!IsConnected())
        return false;
    // Held until ResumeAfterMemoryIO: the device thread must neither take
    // this short halt for one of the target's own nor resume or halt the
    // target in between.
    m_threadLock.lock();
    // Asked now, not from the cached answer: a target that has just halted
    // by itself is left alone for the halt detection to judge.
    if (Traxo().TRAXOARM_IsHalted() != 0) {
        // A negative status lands here too, so after a probe error the target is not halted and
        // the lock is given back.
        m_threadLock.unlock();
        return false;
    }
    HaltBeforeMemoryIO();
    return true;
}

// For callers on any thread that want the bytes at once instead of through a job. The status
// buffer is optional; if it is null, a temporary one of count bytes stands in, since ReadMem
// requires it.
int CDevice::ReadMemDirect(U64 address, const char* zone, U32 count, U32 chunk, I8 width, U32 flags, U8* data,
                           U8* status)
{
    if (!data || count == 0)
        return -1;
    // Per call, never shared: the data manager on the user-interface thread
    // and the core plug-in host on the device thread both read this way.
    U8 small[kDirectStatusBytes];
    // Declared outside the block that fills it, because the memory must live until ReadMem has
    // returned. A count of 5000 still uses the stack array, 5001 allocates.
    std::unique_ptr<U8[]> large;
    if (!status) {
        if (count <= kDirectStatusBytes) {
            status = small;
        } else {
            large.reset(new U8[count]);
            status = large.get();
        }
    }
    return int(ReadMem(address, count, chunk, width, flags, zone, data, status));
}
