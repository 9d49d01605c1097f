// The target access layer loads the probe library by name at run time: the
// file must be where the program looks, and every function the layer calls
// must be exported under its C name.
#include "platform/probe/Traxo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <dlfcn.h>

// Opens the shared library with dlopen and looks up each listed name with dlsym, which matches the
// exact string, so a function exported under a mangled C++ name fails as well. Two of the
// functions are then called through the pointers found, and their answers are compared with the
// directly linked library and with the header.
TEST(ProbeLoadByName, ExportsEveryFunctionByName)
{
    const QString path = QDir(qtest_support::binDir()).filePath(QStringLiteral("libTraxo_x64.so"));
    // RTLD_NOW resolves all functions at load time, so an unresolved one fails here and not at its
    // first call. RTLD_LOCAL keeps the symbols out of the global lookup.
    void* lib = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    // Must stop the test: glibc takes a null handle as RTLD_DEFAULT, and dlsym would then find the
    // linked functions instead.
    ASSERT_NE(lib, nullptr) << dlerror();

    // Only names listed here are checked, so a function newly used by the layer has to be added by
    // hand. Parameter types are not covered.
    const char* const names[] = {
        "TRAXOARM_Open", "TRAXOARM_Close", "TRAXOARM_IsOpen", "TRAXOARM_Connect", "TRAXOARM_IsConnected",
        "TRAXOARM_SelectUSB", "TRAXOARM_EMU_SelectByUSBSN", "TRAXOARM_SelectIP", "TRAXOARM_EMU_GetList",
        "TRAXOARM_EnableLog", "TRAXOARM_SetErrorOutHandler", "TRAXOARM_SetWarnOutHandler", "TRAXOARM_SetLogFile",
        "TRAXOARM_ExecCommand", "TRAXOARM_GetDLLVersion", "TRAXOARM_GetSN", "TRAXOARM_GetFirmwareString",
        "TRAXOARM_EMU_GetProductName", "TRAXOARM_GetHardwareVersion", "TRAXOARM_EMU_HasCapEx", "TRAXO_GetpFunc",
        "TRAXOARM_TIF_Select", "TRAXOARM_SetSpeed", "TRAXOARM_GetSpeed", "TRAXOARM_ConfigJTAG",
        "TRAXOARM_SetCoreIndex", "TRAXOARM_SetEndian", "TRAXOARM_SetResetType", "TRAXOARM_SetResetDelay",
        "TRAXOARM_DEVICE_GetInfo", "TRAXOARM_DEVICE_GetIndex", "TRAXOARM_Core2CoreName", "TRAXOARM_CORE_GetFound",
        "TRAXO_GetMemZones", "TRAXOARM_Halt", "TRAXOARM_GoEx", "TRAXOARM_Step", "TRAXOARM_IsHalted",
        "TRAXOARM_Reset", "TRAXO_GetHaltReason", "TRAXOARM_MeasureCPUSpeedEx", "TRAXO_ReadRegs_64",
        "TRAXO_WriteRegs_64", "TRAXOARM_ReadReg", "TRAXOARM_WriteReg", "TRAXOARM_GetRegisterName",
        "TRAXOARM_ReadMemEx", "TRAXO_ReadMemEx_64", "TRAXOARM_WriteMemEx", "TRAXO_WriteMemEx_64",
        "TRAXOARM_ReadMemU8", "TRAXOARM_ReadMemU16", "TRAXOARM_ReadMemU32", "TRAXOARM_ReadMemU64",
        "TRAXO_ReadMemU8_64", "TRAXO_ReadMemU16_64", "TRAXO_ReadMemU32_64", "TRAXO_ReadMemU64_64",
        "TRAXOARM_WriteU8", "TRAXOARM_WriteU16", "TRAXOARM_WriteU32", "TRAXOARM_WriteU64", "TRAXO_WriteU8",
        "TRAXO_WriteU8_64", "TRAXO_WriteU16_64", "TRAXO_WriteU32_64", "TRAXO_WriteU64_64",
        "TRAXO_ReadMemZonedEx", "TRAXO_ReadMemZonedEx_64", "TRAXO_ReadMemZonedU16", "TRAXO_ReadMemZonedU16_64",
        "TRAXO_ReadMemZonedU32", "TRAXO_ReadMemZonedU32_64", "TRAXO_WriteMemZonedEx", "TRAXO_WriteMemZonedEx_64",
        "TRAXO_WriteZonedU16", "TRAXO_WriteZonedU16_64", "TRAXO_WriteZonedU32", "TRAXO_WriteZonedU32_64",
        "TRAXOARM_BeginDownload", "TRAXOARM_EndDownload", "TRAXO_SetBPEx_64", "TRAXOARM_SetBPEx",
        "TRAXOARM_ClrBPEx", "TRAXOARM_FindBP", "TRAXOARM_GetBPInfoEx", "TRAXOARM_EnableSoftBPs",
        "TRAXOARM_GetNumBPUnits", "TRAXOARM_SetDataEvent", "TRAXOARM_ClrDataEvent", "TRAXOARM_GetWPInfoEx",
    };
    // EXPECT lets one run report every missing name.
    for (const char* name : names)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;

    // Loaded by name, the library answers like the linked one: the same
    // process-wide state.
    auto deviceInfo = reinterpret_cast<int (*)(int, TRAXOARM_DEVICE_INFO*)>(dlsym(lib, "TRAXOARM_DEVICE_GetInfo"));
    ASSERT_NE(deviceInfo, nullptr);
    // Both calls get the same arguments and only their results are compared, so no device count is
    // fixed here.
    EXPECT_EQ(deviceInfo(-1, nullptr), TRAXOARM_DEVICE_GetInfo(-1, nullptr));
    auto version = reinterpret_cast<std::uint32_t (*)()>(dlsym(lib, "TRAXOARM_GetDLLVersion"));
    // The constant comes from the header this test was compiled with, so a library built with a
    // different version number fails.
    EXPECT_EQ(version(), TRAXO_DLL_VERSION);
    EXPECT_EQ(dlclose(lib), 0);
}
