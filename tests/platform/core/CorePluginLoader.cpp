/*
 * Opens a plug-in's shared library, looks up its exports and brings it to the point where a test
 * can call its operation table. The steps build on each other: exports, the plug-in's table, the
 * host's table, then Init with the core id. The first step that fails sets error and ends the
 * sequence. The last function stands apart and judges a static description that a plug-in has
 * filled in.
 */
#include "tests/platform/core/CorePluginLoader.h"

#include <dlfcn.h>

#include <cstring>

#include "tests/platform/core/FakeCoreHost.h"
#include "tests/support/TestSupport.h"

LoadedCorePlugin LoadCorePlugin(const char* baseName)
{
    LoadedCorePlugin p;
    const QString path = qtest_support::binDir() + "/Core/lib" + baseName + ".so";
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call.
    p.handle = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!p.handle) {
        p.error = QString::fromUtf8(dlerror());
        return p;
    }
    p.getApi = reinterpret_cast<CORE_PLUGIN_GetAPI_Fn>(dlsym(p.handle, CORE_PLUGIN_GETAPI_NAME));
    p.setApi = reinterpret_cast<CORE_PLUGIN_SetAPI_Fn>(dlsym(p.handle, CORE_PLUGIN_SETAPI_NAME));
    p.getVersion = reinterpret_cast<CORE_PLUGIN_GetVersion_Fn>(dlsym(p.handle, CORE_PLUGIN_GETVERSION_NAME));
    p.getName = reinterpret_cast<CORE_PLUGIN_GetName_Fn>(dlsym(p.handle, CORE_PLUGIN_GETNAME_NAME));
    if (!p.ok())
        p.error = "missing export";
    return p;
}

// ok() looks only at the handle and the exports, so it stays true after a failed GetAPI, SetAPI or
// Init; error is what tells.
LoadedCorePlugin SetUpCorePlugin(const char* baseName, uint32_t coreId, uint32_t regNameFormat)
{
    LoadedCorePlugin p = LoadCorePlugin(baseName);
    if (!p.ok())
        return p;
    std::memset(&p.api, 0, sizeof(p.api));
    if (p.getApi(&p.api, sizeof(p.api), coreId) != 0) {
        p.error = "GetAPI failed";
        return p;
    }
    if (p.setApi(FakeCoreHost::Instance().Api(), sizeof(CORE_PLUGIN_HOST_API)) != 0) {
        p.error = "SetAPI failed";
        return p;
    }
    CoreConfig config{};
    config.CoreId = coreId;
    config.RegNameFormat = regNameFormat;
    if (!p.api.Init || p.api.Init(&config) != 0)
        p.error = "Init failed";
    return p;
}

QString CheckStaticCoreInfo(const CoreStaticInfo& i)
{
    if (i.MinInstLength == 0 || i.MinInstLength > i.MaxInstLength)
        return "invalid minimum instruction length.";
    if (i.MaxMnemonicLength == 0)
        return "invalid maximum mnemonic length";
    if (i.InstAlignment == 0)
        return "invalid instruction alignment";
    if (i.RegCount == 0)
        return "invalid register count";
    if (i.RegSize == 0)
        return "invalid register size";
    // Sizes are in bytes, so 8 is 64 bits. The texts that begin with Warning count as failures
    // too.
    if (i.RegSize > 8)
        return "Warning: register sizes > 64 bit are not yet supported";
    if (i.SPRegSize > 8)
        return "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility.";
    if (i.PCRegSize > 8)
        return "Warning: PC register is larger than 64 bit. This is not yet supported";
    // Indexes count from zero: with 17 registers, 16 passes and 17 fails.
    if (i.SPRegIndex >= i.RegCount)
        return "invalid SP register index";
    if (i.PCRegIndex >= i.RegCount)
        return "invalid PC register index";
    if (i.MaxUnwindRegIndex >= i.RegCount)
        return "invalid maximum unwindable register index";
    return {};
}
