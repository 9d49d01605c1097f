// The probe library's text commands (TRAXOARM_ExecCommand), as a project
// script or the probe settings hand them over: each input line is one
// command for the simulated Cortex-M3, connected once for the process.
// Answers go to a buffer far smaller than most error texts. Seeds are the
// documented commands with typical and broken arguments.
#include "platform/probe/Traxo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
void dropLog(const char*) {}
// The simulated target runs on the library's thread: closed before the
// process ends.
struct ProbeCloser {
    ~ProbeCloser() { TRAXOARM_Close(); }
};
constexpr size_t kMaxLines = 32;
constexpr size_t kMaxLine = 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool connected = [] {
        TRAXOARM_EnableLog(dropLog);
        TRAXOARM_SetErrorOutHandler(dropLog);
        TRAXOARM_SetWarnOutHandler(dropLog);
        if (TRAXOARM_Open() != nullptr)
            return false;
        char answer[256];
        TRAXOARM_ExecCommand("device=QUELT_SIM_CM3", answer, sizeof answer);
        TRAXOARM_TIF_Select(TRAXOARM_TIF_SWD);
        return TRAXOARM_Connect() == 0;
    }();
    static ProbeCloser closer;
    (void)connected;
    (void)closer;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t lines = 0; start < size && lines < kMaxLines; ++lines) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        const std::string line(text + start, end - start < kMaxLine ? end - start : kMaxLine);
        char answer[12];
        TRAXOARM_ExecCommand(line.c_str(), answer, int(sizeof answer));
        TRAXOARM_ExecCommand(line.c_str(), nullptr, 0);
        start = end + 1;
    }
    return 0;
}
