/*
 * Holds the one installed set of call-frame answers behind a mutex and hands out copies, so
 * callers run the function pointers after the lock is released and an answer may itself ask for
 * the source.
 */
#include "target/SelectedFrame.h"

#include "foundation/HookRegistry.h"

#include <mutex>

namespace {
// Installed once at start-up; read from the device thread and the user
// interface thread alike.
std::mutex g_mutex;
SelectedFrameSource g_source;
bool g_installed = false;

[[maybe_unused]] const bool kRegistered = RegisterHook("SetSelectedFrameSource", [] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_installed;
});
} // namespace

void SetSelectedFrameSource(const SelectedFrameSource& source)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = source;
    // A source whose members are all null counts as not installed.
    g_installed = source.selectedFrame || source.frameCount || source.readFrameRegister || source.programCounter
        || source.resolveLocation;
}

SelectedFrameSource GetSelectedFrameSource()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_source;
}

U32 SelectedFrameNumber()
{
    const SelectedFrameSource source = GetSelectedFrameSource();
    return source.selectedFrame ? source.selectedFrame() : 0;
}
