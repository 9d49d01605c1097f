/*
 * Finds the probe library, resolves its functions and caches them for the process. Probe drives it
 * all under one mutex: it opens the library, binds into a local table and publishes that table
 * once complete. After that g_probe is not written again, so callers can use the returned pointer
 * without the lock.
 */
#include "platform/core/common/ProbeLink.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/core/CorePluginApi.h"
#include "platform/core/common/HostLink.h"

namespace coreplugin {

namespace {

const char kProbeLibrary[] = "libTraxo_x64.so";

std::mutex g_probeMutex;
ProbeApi g_probe{};
bool g_bound = false;
// Keeps the load warning to one per process, although loading is tried again on later calls.
bool g_failureReported = false;

// The folder of this plug-in file, so that the probe library beside the
// program (one level above Core/) can be found without a search path.
std::string PluginFolder()
{
    // The address of a function in this module lets dladdr name the file it was loaded from.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PluginFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* OpenProbeLibrary()
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so an existing instance
    // is preferred to opening one by path.
    if (void* h = dlopen(kProbeLibrary, RTLD_NOW | RTLD_NOLOAD))
        return h;
    const std::string folder = PluginFolder();
    if (!folder.empty()) {
        // For a plug-in in /app/Core this tries /app/Core/../ first, then /app/Core/ itself.
        for (const char* rel : {"/../", "/"}) {
            const std::string path = folder + rel + kProbeLibrary;
            if (void* h = dlopen(path.c_str(), RTLD_NOW))
                return h;
        }
    }
    // Last resort: the dynamic loader's own search.
    return dlopen(kProbeLibrary, RTLD_NOW);
}

template <typename T>
bool Bind(void* handle, const char* name, T* slot)
{
    *slot = reinterpret_cast<T>(dlsym(handle, name));
    return *slot != nullptr;
}

} // namespace

const ProbeApi* Probe()
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    if (g_bound)
        return &g_probe;
    void* handle = OpenProbeLibrary();
    if (!handle) {
        if (!g_failureReported) {
            g_failureReported = true;
            HostLog(CORE_LOG_WARNING, std::string("Target core support: register access needs the probe library ")
                                          + kProbeLibrary + ", which could not be loaded");
        }
        return nullptr;
    }
    ProbeApi api{};
    // Binding stops at the first missing name, and a partly filled table never reaches g_probe.
    const bool ok = Bind(handle, "TRAXO_ReadRegs_64", &api.ReadRegs)
        && Bind(handle, "TRAXO_WriteRegs_64", &api.WriteRegs)
        && Bind(handle, "TRAXO_ReadMemU32_64", &api.ReadMemU32)
        && Bind(handle, "TRAXO_WriteU32_64", &api.WriteU32)
        && Bind(handle, "TRAXOARM_IsConnected", &api.IsConnected)
        && Bind(handle, "TRAXOARM_IsHalted", &api.IsHalted);
    if (!ok) {
        // Gives back the reference this attempt took, so repeated failures do not pile up
        // references.
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open for the life of the process: the library owns the
    // connection the debugger uses.
    g_probe = api;
    g_bound = true;
    return &g_probe;
}

} // namespace coreplugin
