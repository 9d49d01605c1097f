#pragma once
// The probe library bound by name at run time: one table of entry points,
// resolved once from libTraxo_x64.so. Every part of the program that talks
// to the probe goes through this table, so the library can be replaced
// without relinking.
#include "platform/probe/Traxo.h"

#include <QString>

// Every entry point the program uses; each must be exported by the library.
#define QUELT_TRAXO_FUNCTIONS(X) \
    X(TRAXOARM_Open) \
    X(TRAXOARM_Close) \
    X(TRAXOARM_IsOpen) \
    X(TRAXOARM_Connect) \
    X(TRAXOARM_IsConnected) \
    X(TRAXOARM_SelectUSB) \
    X(TRAXOARM_EMU_SelectByUSBSN) \
    X(TRAXOARM_SelectIP) \
    X(TRAXOARM_EMU_GetList) \
    X(TRAXOARM_EnableLog) \
    X(TRAXOARM_SetErrorOutHandler) \
    X(TRAXOARM_SetWarnOutHandler) \
    X(TRAXOARM_SetLogFile) \
    X(TRAXOARM_ExecCommand) \
    X(TRAXOARM_GetDLLVersion) \
    X(TRAXOARM_GetSN) \
    X(TRAXOARM_GetFirmwareString) \
    X(TRAXOARM_EMU_GetProductName) \
    X(TRAXOARM_GetHardwareVersion) \
    X(TRAXOARM_EMU_HasCapEx) \
    X(TRAXO_GetpFunc) \
    X(TRAXOARM_TIF_Select) \
    X(TRAXOARM_SetSpeed) \
    X(TRAXOARM_GetSpeed) \
    X(TRAXOARM_ConfigJTAG) \
    X(TRAXOARM_SetCoreIndex) \
    X(TRAXOARM_SetEndian) \
    X(TRAXOARM_SetResetType) \
    X(TRAXOARM_SetResetDelay) \
    X(TRAXOARM_DEVICE_GetInfo) \
    X(TRAXOARM_DEVICE_GetIndex) \
    X(TRAXOARM_Core2CoreName) \
    X(TRAXOARM_CORE_GetFound) \
    X(TRAXO_GetMemZones) \
    X(TRAXOARM_Halt) \
    X(TRAXOARM_GoEx) \
    X(TRAXOARM_Step) \
    X(TRAXOARM_IsHalted) \
    X(TRAXOARM_Reset) \
    X(TRAXO_GetHaltReason) \
    X(TRAXOARM_MeasureCPUSpeedEx) \
    X(TRAXO_HOSTIO_GetRequest) \
    X(TRAXO_HOSTIO_SetResult) \
    X(TRAXO_ReadRegs_64) \
    X(TRAXO_WriteRegs_64) \
    X(TRAXOARM_ReadReg) \
    X(TRAXOARM_WriteReg) \
    X(TRAXOARM_GetRegisterName) \
    X(TRAXOARM_ReadMemEx) \
    X(TRAXO_ReadMemEx_64) \
    X(TRAXOARM_WriteMemEx) \
    X(TRAXO_WriteMemEx_64) \
    X(TRAXOARM_ReadMemU8) \
    X(TRAXOARM_ReadMemU16) \
    X(TRAXOARM_ReadMemU32) \
    X(TRAXOARM_ReadMemU64) \
    X(TRAXO_ReadMemU8_64) \
    X(TRAXO_ReadMemU16_64) \
    X(TRAXO_ReadMemU32_64) \
    X(TRAXO_ReadMemU64_64) \
    X(TRAXOARM_WriteU8) \
    X(TRAXOARM_WriteU16) \
    X(TRAXOARM_WriteU32) \
    X(TRAXOARM_WriteU64) \
    X(TRAXO_WriteU8) \
    X(TRAXO_WriteU8_64) \
    X(TRAXO_WriteU16_64) \
    X(TRAXO_WriteU32_64) \
    X(TRAXO_WriteU64_64) \
    X(TRAXO_ReadMemZonedEx) \
    X(TRAXO_ReadMemZonedEx_64) \
    X(TRAXO_ReadMemZonedU16) \
    X(TRAXO_ReadMemZonedU16_64) \
    X(TRAXO_ReadMemZonedU32) \
    X(TRAXO_ReadMemZonedU32_64) \
    X(TRAXO_WriteMemZonedEx) \
    X(TRAXO_WriteMemZonedEx_64) \
    X(TRAXO_WriteZonedU16) \
    X(TRAXO_WriteZonedU16_64) \
    X(TRAXO_WriteZonedU32) \
    X(TRAXO_WriteZonedU32_64) \
    X(TRAXOARM_BeginDownload) \
    X(TRAXOARM_EndDownload) \
    X(TRAXO_SetBPEx_64) \
    X(TRAXOARM_SetBPEx) \
    X(TRAXOARM_ClrBPEx) \
    X(TRAXOARM_FindBP) \
    X(TRAXOARM_GetBPInfoEx) \
    X(TRAXOARM_EnableSoftBPs) \
    X(TRAXOARM_GetNumBPUnits) \
    X(TRAXOARM_SetDataEvent) \
    X(TRAXOARM_ClrDataEvent) \
    X(TRAXOARM_GetWPInfoEx) \
    X(TRAXO_STRACE_Control) \
    X(TRAXO_STRACE_Config) \
    X(TRAXO_STRACE_Start) \
    X(TRAXO_STRACE_Stop) \
    X(TRAXO_STRACE_Read) \
    X(TRAXO_STRACE_ReadEx) \
    X(TRAXO_STRACE_GetInstStats) \
    X(TRAXO_STRACE_GetInfo) \
    X(TRAXOARM_SWO_EnableTarget) \
    X(TRAXOARM_SWO_DisableTarget) \
    X(TRAXOARM_SWO_Control) \
    X(TRAXOARM_SWO_ReadStimulus) \
    X(TRAXOARM_SWO_GetCompatibleSpeeds) \
    X(TRAXO_VDXTERMINAL_Control) \
    X(TRAXO_VDXTERMINAL_Read) \
    X(TRAXO_VDXTERMINAL_Write) \
    X(TRAXO_KVB_Start) \
    X(TRAXO_KVB_Stop) \
    X(TRAXO_KVB_Read) \
    X(TRAXO_POWERTRACE_Control) \
    X(TRAXO_POWERTRACE_Read) \
    X(TRAXOARM_RAWTRACE_Control)

struct TraxoApi {
#define QUELT_TRAXO_MEMBER(name) decltype(&::name) name = nullptr;
    QUELT_TRAXO_FUNCTIONS(QUELT_TRAXO_MEMBER)
#undef QUELT_TRAXO_MEMBER
};

// File name of the library.
const char* TraxoLibraryFileName();

// Loads the library from the folder (empty: the program's own folder, then
// the system's library search path) and resolves every entry point. The
// first successful load stays for the life of the process; later calls
// answer true without loading again. False when the file cannot be loaded
// or an entry point is missing (both reported through the library loader's
// log callback); the table then stays empty. Any thread.
bool LoadTraxoApi(const QString& folder = QString());
bool IsTraxoApiLoaded();
// The entry points; every member is null until LoadTraxoApi succeeded.
const TraxoApi& Traxo();
// Full path of the loaded library file, '/' as separator; empty before.
QString TraxoLibraryPath();
