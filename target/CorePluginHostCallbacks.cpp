// The nine callbacks through which the core support plug-in reaches back
// into the debugger: items and symbols of the program, memory, the
// call-frame registers, the message log and the disassembly script.
#include "target/CorePluginHost.h"

#include "foundation/MemoryImage.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "target/CoreModuleServices.h"
#include "target/CoreModule.h"

#include <cstring>
#include <vector>

namespace {

constexpr MSG_FLAGS kHostInfoFlags = 0x2041;
constexpr U32 kAnyType = 16;

// The entries are matched by position, so their order must follow the members of
// CORE_PLUGIN_HOST_API. The fourth goes straight to the core module, without a wrapper here.
const CORE_PLUGIN_HOST_API kHostApi = {
    &CoreHostGetItemRange, &CoreHostGetSymbolAt, &CoreHostReadMem,    &Core::ReadProgramBytes,
    &CoreHostGetRegTables, &CoreHostReadFrameReg, &CoreHostLogMessage, &CoreHostPrintInstAsm,
    &CoreHostGetInstInfo,
};

bool OnDeviceThread()
{
    return CoreServices().OnDeviceThread();
}

} // namespace

const CORE_PLUGIN_HOST_API* GetCorePluginHostApi()
{
    return &kHostApi;
}

// Each output may be null. The end is where the item at the next index starts, so a gap after an
// item belongs to its range: with items at 0x100 and 0x120, the first ends at 0x120 however short
// it is.
int CoreHostGetItemRange(uint64_t address, const char** name, uint64_t* start, uint64_t* end)
{
    const I64 position = Core::FindDataItem(address);
    U64 itemAddress = 0;
    const char* itemName = nullptr;
    if (position < 0 || !Core::GetDataItem(U32(position), &itemAddress, nullptr, &itemName))
        return -1;
    if (name)
        *name = itemName;
    if (start)
        *start = itemAddress;
    if (end) {
        const U64 distance = Core::GetDistanceToNextItem(itemAddress);
        U64 next = 0;
        // For the last item there is no next start, so the distance is added instead; a distance
        // of 0 gives an empty range.
        if (Core::GetDataItem(U32(position) + 1, &next, nullptr, nullptr))
            *end = next;
        else
            *end = distance ? itemAddress + distance : itemAddress;
    }
    return 0;
}

// The result is the symbol's index, not the 0 or -1 status most callbacks give. During the
// analysis it is 0 and the outputs are left untouched.
int CoreHostGetSymbolAt(uint64_t address, const char** name, uint64_t* start, uint64_t* end)
{
    // The symbols are not asked for while the code sections are being
    // analysed: texts are not made then, and the lookups would slow it.
    if (Core::IsAnalyzingSections())
        return 0;
    I64 index;
    // At a data address the symbol looked up is the one the stored pointer leads to. The start is
    // then passed on only for an index above 0, and otherwise keeps the caller's value.
    if (Core::IsDataAddr(address)) {
        U64 value = 0;
        index = Core::FindPointedSymbol(address, true, kAnyType, name, &value, end);
        if (index > 0 && start)
            *start = value;
    } else {
        index = Core::FindSymbolAt(address, true, kAnyType, name, start, end);
    }
    return static_cast<int>(index);
}

int CoreHostReadMem(uint64_t address, uint32_t length, uint8_t* destination)
{
    if (length == 0) {
        WriteLogMessage("invalid target memory read request of size 0", kCorePluginHostErrorFlags);
        return -1;
    }
    if (!destination)
        return -1;
    // Only a full copy counts. After a partial one the next source is asked for the whole range
    // again, from the first byte.
    if (Core::CopyProgramBytes(address, length, destination) == static_cast<int>(length))
        return 0;
    // The program's own bytes are tried before the target, so reads they can satisfy cause no
    // target access.
    if (const U8* mapped = Core::MapProgramAddr(address, length)) {
        std::memcpy(destination, mapped, length);
        return 0;
    }
    return CoreHostReadMemCached(address, length, destination);
}

QByteArray CoreHostReadMemZone()
{
    const QString zone = SysVarText(SysVarAt(VAR_MEM_ZONE_RUNNING));
    if (zone.isEmpty() || zone == QLatin1String("Default"))
        return {};
    return zone.toLatin1();
}

int CoreHostReadMemCached(uint64_t address, uint32_t length, uint8_t* destination)
{
    // The array must outlive the calls below, because the zone pointer refers to its buffer.
    const QByteArray zoneBytes = CoreHostReadMemZone();
    const char* zone = zoneBytes.isEmpty() ? nullptr : zoneBytes.constData();
    const bool deviceThread = OnDeviceThread();
    const MemoryImageApi& image = GetMemoryImageApi();
    // The device thread goes past the memory image both here and when storing, and reads the
    // target directly. For other threads, any status but CS_VALID also leads to a target read.
    if (!deviceThread && image.ReadBytes(zone, address, length, destination, nullptr) == CS_VALID)
        return 0;
    const int read = CoreServices().ReadTargetMemory(address, zone, length, destination);
    // The negative case is tested first, since an error code converted to U32 would look like a
    // very long read. A short read fails as a whole.
    if (read < 0 || U32(read) < length)
        return -1;
    // Storing the bytes lets a later read of the range be answered from the image.
    if (!deviceThread)
        image.WriteBytes(zone, address, length, destination, nullptr);
    return 0;
}

int CoreHostGetRegTables(CoreRegTable** frames)
{
    CoreRegTable* row = Core::GetFrameRegTables(0);
    if (!frames || !row)
        return -1;
    *frames = row;
    return 0;
}

int CoreHostReadFrameReg(const uint32_t* frameNo, uint32_t reg, uint32_t, uint64_t* value)
{
    if (!frameNo || !value)
        return -1;
    // The state starts as a failure, so a service that returns 0 without setting it does not pass
    // for a valid register.
    U8 state = 1;
    const int rc = CoreServices().ReadFrameRegister(*frameNo, reg, value, &state);
    return rc == 0 && state == 0 ? 0 : -1;
}

// Each severity has two flag sets: one for messages posted from the device thread, the other for
// direct writes to the log. An unknown severity is refused before either is used.
int CoreHostLogMessage(const char* text, int severity)
{
    MSG_FLAGS eventFlags;
    MSG_FLAGS logFlags;
    switch (severity) {
    case CORE_LOG_ERROR:
        eventFlags = MSG_ERROR;
        logFlags = kCorePluginHostErrorFlags;
        break;
    case CORE_LOG_WARNING:
        eventFlags = MSG_WARNING;
        logFlags = kCorePluginHostWarningFlags;
        break;
    case CORE_LOG_INFO:
        eventFlags = MSG_INFO;
        logFlags = kHostInfoFlags;
        break;
    default:
        return -1;
    }
    if (OnDeviceThread()) {
        return CoreServices().PostDeviceLogMessage(text, eventFlags);
    }
    // With no log file, a warning is dropped and still reported as success. Errors and information
    // are written regardless.
    if (severity == CORE_LOG_WARNING && !GetLogFilePath())
        return 0;
    return WriteLogMessage(text, logFlags);
}

int CoreHostPrintInstAsm(uint64_t address, uint32_t size, uint32_t mode, uint32_t flag, char* buffer,
                         uint32_t capacity)
{
    return CoreServices().ScriptPrintInstAsm(address, size, mode, flag, buffer, capacity);
}

int CoreHostGetInstInfo(uint64_t address, uint32_t size, uint32_t mode, uint32_t flag, INST_INFO* info)
{
    return info ? CoreServices().ScriptGetInstInfo(address, size, mode, flag, info) : -1;
}
