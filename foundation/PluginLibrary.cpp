#include "foundation/PluginLibrary.h"

#include "foundation/HookRegistry.h"
#include "foundation/PrintfEngine.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace {

// Warning to standard output and the log file.
constexpr MSG_FLAGS kLoaderMessageFlags = 0x1A;

std::atomic<LibraryLogCallback> g_callback{nullptr};

[[maybe_unused]] const bool kPluginLibraryRegistered =
    RegisterHook("SetLibraryLogCallback", [] { return g_callback.load() != nullptr; });

void Report(const char* text)
{
    if (LibraryLogCallback callback = g_callback.load())
        callback(text, kLoaderMessageFlags);
}

} // namespace

void SetLibraryLogCallback(LibraryLogCallback callback)
{
    g_callback = callback;
}

LibraryLogCallback GetLibraryLogCallback()
{
    return g_callback.load();
}

void* LoadLibraryAt(const char* path)
{
    if (!path)
        return nullptr;
    // Resolve everything now so a plug-in with missing dependencies fails
    // here rather than at its first call; keep its symbols to itself.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        Report(FormatMessage(nullptr, 0, "Failed to load library at %s", path));
    return library;
}

void* GetDllFunction(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    void* function = dlsym(library, name);
    if (!function) {
        static constexpr char kPrefix[] = "DLL function ";
        static constexpr char kSuffix[] = "(...) not found !";
        char text[512];
        // A long name is cut so that the whole text fits.
        const size_t room = sizeof text - (sizeof kPrefix - 1) - (sizeof kSuffix - 1) - 1;
        const size_t nameLength = strnlen(name, room);
        std::snprintf(text, sizeof text, "%s%.*s%s", kPrefix, int(nameLength), name, kSuffix);
        Report(text);
    }
    return function;
}

void FreeLibraryAt(void* library)
{
    if (library)
        dlclose(library);
}
