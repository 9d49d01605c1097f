// The real-time transfer (VDX) streams over a control block the fuzzer
// writes into the simulated Cortex-M3's RAM: ring counts past any limit,
// descriptors whose buffers point anywhere, heads and tails beyond their
// rings, signatures in the middle of RAM or cut at its end. The probe finds
// the block (by search, or at a fixed address) and every up ring is read and
// every down ring written, as the terminal window does while a program runs.
//
// Input: one byte chooses search or fixed address, two bytes the block's
// offset in the first 16 KB of RAM; the rest is written there, after the
// signature and version (so that mutations reach the counts and rings).
#include "platform/probe/Traxo.h"
#include "platform/probe/VdxLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void dropLog(const char*) {}
struct ProbeCloser {
    ~ProbeCloser() { TRAXOARM_Close(); }
};

constexpr uint32_t kRam = 0x20000000u;
constexpr uint32_t kArea = 0x8000u;
constexpr size_t kMaxBlock = 0x4000u;
const std::vector<uint8_t> kZeros(kArea, 0);

void command(const char* text)
{
    char answer[128];
    TRAXOARM_ExecCommand(text, answer, int(sizeof answer));
}

void fail(const char* what)
{
    std::fprintf(stderr, "VDX: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool connected = [] {
        TRAXOARM_EnableLog(dropLog);
        TRAXOARM_SetErrorOutHandler(dropLog);
        TRAXOARM_SetWarnOutHandler(dropLog);
        if (TRAXOARM_Open() != nullptr)
            return false;
        command("device=QUELT_SIM_CM3");
        TRAXOARM_TIF_Select(TRAXOARM_TIF_SWD);
        return TRAXOARM_Connect() == 0 && TRAXOARM_Halt() == 0;
    }();
    static ProbeCloser closer;
    (void)closer;
    if (!connected)
        fail("the simulated target did not connect");
    if (size < 3)
        return 0;

    const bool fixed = data[0] & 1;
    const uint32_t offset = (uint32_t(data[1]) | (uint32_t(data[2]) << 8)) & (kMaxBlock - 4);
    std::vector<uint8_t> block(VDX_SIGNATURE_SIZE + 4);
    std::memcpy(block.data(), VDX_SIGNATURE, VDX_SIGNATURE_SIZE);
    block[VDX_SIGNATURE_SIZE] = VDX_LAYOUT_VERSION;
    block.insert(block.end(), data + 3, data + 3 + std::min(size - 3, kMaxBlock));

    // A clean area each time: the block of the last input must not be found.
    TRAXOARM_WriteMemEx(kRam, kArea, kZeros.data(), 0);
    TRAXOARM_WriteMemEx(kRam + offset, uint32_t(block.size()), block.data(), 0);

    char text[64];
    std::snprintf(text, sizeof text, "SetVDXAddr 0x%08X", fixed ? unsigned(kRam + offset) : 0xFFFFFFFFu);
    command(text);
    command("SetVDXSearchRanges 0x20000000 0x8000");
    if (TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_START, nullptr) < 0)
        return 0;
    TRAXO_VDX_STATUS status{};
    status.SizeOfStruct = sizeof status;
    TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_GET_STATUS, &status);
    if (status.Found && (status.NumUpBuffers > VDX_MAX_UP_RINGS || status.NumDownBuffers > VDX_MAX_DOWN_RINGS))
        fail("ring counts past the limit taken");

    static std::vector<char> buffer(64 * 1024);
    for (uint32_t ring = 0; ring <= VDX_MAX_UP_RINGS; ++ring) {
        for (uint32_t want : {1u, 17u, uint32_t(buffer.size())}) {
            const int n = TRAXO_VDXTERMINAL_Read(ring, buffer.data(), want);
            if (n > int(want))
                fail("more bytes read than asked for");
        }
    }
    std::memset(buffer.data(), 'x', buffer.size());
    for (uint32_t ring = 0; ring <= VDX_MAX_DOWN_RINGS; ++ring) {
        for (uint32_t count : {1u, 100u, uint32_t(buffer.size())}) {
            const int n = TRAXO_VDXTERMINAL_Write(ring, buffer.data(), count);
            if (n > int(count))
                fail("more bytes written than given");
        }
    }
    TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_STOP, nullptr);
    return 0;
}
