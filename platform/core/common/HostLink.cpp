/*
 * Holds the process-wide copy of the host's callback table and wraps its calls. SetHostApi has to
 * run first: until then the table is zeroed, so the read and lookup wrappers return false and
 * HostLog does nothing. Each wrapper takes its own snapshot of the table, then checks the callback
 * it needs before calling it. Results reach the caller's outputs only after success, except in
 * HostReadMem and HostReadFrameReg, which hand the caller's pointer straight to the host.
 */
#include "platform/core/common/HostLink.h"

#include <cstring>
#include <mutex>

namespace coreplugin {

namespace {
std::mutex g_hostMutex;
CORE_PLUGIN_HOST_API g_host{};
bool g_hostSet = false;

// The table is copied under the lock and called outside it: a callback may
// call back into the plug-in.
CORE_PLUGIN_HOST_API Host()
{
    std::lock_guard<std::mutex> lock(g_hostMutex);
    return g_host;
}
} // namespace

int SetHostApi(const CORE_PLUGIN_HOST_API* host, std::uint32_t size)
{
    // A larger table is accepted; just the part known here is copied.
    if (!host || size < sizeof(CORE_PLUGIN_HOST_API))
        return -1;
    std::lock_guard<std::mutex> lock(g_hostMutex);
    std::memcpy(&g_host, host, sizeof(g_host));
    g_hostSet = true;
    return 0;
}

bool HostReadMem(std::uint64_t address, std::uint32_t length, std::uint8_t* destination)
{
    const CORE_PLUGIN_HOST_API host = Host();
    if (!host.ReadMem || !destination || length == 0)
        return false;
    // Any result that is not negative counts as success here, whereas HostReadFrameReg accepts 0
    // alone.
    return host.ReadMem(address, length, destination) >= 0;
}

bool HostReadValue(std::uint64_t address, std::uint32_t size, bool bigEndian, std::uint64_t* value)
{
    if (!value || (size != 1 && size != 2 && size != 4 && size != 8))
        return false;
    std::uint8_t bytes[8] = {};
    if (!HostReadMem(address, size, bytes))
        return false;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // Bytes are taken from most to least significant. For 34 12 in little endian, k runs 1, 0
        // and v goes 0x12, 0x1234; in big endian the result is 0x3412.
        const std::uint32_t k = bigEndian ? i : size - 1 - i;
        v = (v << 8) | bytes[k];
    }
    *value = v;
    return true;
}

bool HostReadFrameReg(std::uint32_t frameNo, std::uint32_t reg, std::uint64_t* value)
{
    const CORE_PLUGIN_HOST_API host = Host();
    if (!host.ReadFrameReg || !value)
        return false;
    return host.ReadFrameReg(&frameNo, reg, 0, value) == 0;
}

bool HostItemAt(std::uint64_t address, std::string* name, std::uint64_t* start)
{
    const CORE_PLUGIN_HOST_API host = Host();
    if (!host.GetItemRange)
        return false;
    const char* itemName = nullptr;
    std::uint64_t itemStart = 0;
    std::uint64_t itemEnd = 0;
    // An empty item name still passes, unlike in HostSymbolAt, which wants at least one character.
    if (host.GetItemRange(address, &itemName, &itemStart, &itemEnd) < 0 || !itemName)
        return false;
    // name and start are optional; the text is copied into the caller's string, so it does not
    // depend on the host's pointer afterwards.
    if (name)
        *name = itemName;
    if (start)
        *start = itemStart;
    return true;
}

bool HostSymbolAt(std::uint64_t address, std::string* name, std::uint64_t* start)
{
    const CORE_PLUGIN_HOST_API host = Host();
    if (!host.GetSymbolAt)
        return false;
    const char* symName = nullptr;
    std::uint64_t symStart = 0;
    std::uint64_t symEnd = 0;
    // 0 means "busy analysing", negative "none": only a symbol index counts.
    if (host.GetSymbolAt(address, &symName, &symStart, &symEnd) <= 0 || !symName || !*symName)
        return false;
    if (name)
        *name = symName;
    if (start)
        *start = symStart;
    return true;
}

void HostLog(int severity, const std::string& text)
{
    const CORE_PLUGIN_HOST_API host = Host();
    if (host.LogMessage)
        host.LogMessage(text.c_str(), severity);
}

} // namespace coreplugin
