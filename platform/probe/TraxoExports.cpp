// The exported C functions of the probe library; each hands its call to the
// library session, which serialises it.
#include "platform/probe/ProbeDeviceTable.h"
#include "platform/probe/ProbeSession.h"
#include "platform/probe/Traxo.h"

#include <cstring>

using traxo::ProbeSession;

namespace {

// Single access point to the session. The exports below keep no state of their own, so anything
// one call leaves behind for the next lives in the object returned here.
ProbeSession& S()
{
    return ProbeSession::Instance();
}

// A plain function rather than a member, because its address leaves the library as a void* and a
// pointer to a member function can't be converted to one. It sits in the unnamed namespace, so
// callers reach it only through the pointer from TRAXO_GetpFunc.
int BackgroundAccessLevelEntry()
{
    return S().BackgroundAccessLevel();
}

int ByteOrderEntry()
{
    return S().ByteOrder();
}

} // namespace

extern "C" {

// Connection ----------------------------------------------------------------

const char* TRAXOARM_Open(void) { return S().Open(); }
void TRAXOARM_Close(void) { S().Close(); }
// The C interface has no bool, so the answer is folded to exactly 1 or 0 in a char.
char TRAXOARM_IsOpen(void) { return S().IsOpen() ? 1 : 0; }
int TRAXOARM_Connect(void) { return S().Connect(); }
char TRAXOARM_IsConnected(void) { return S().IsConnected() ? 1 : 0; }
int TRAXOARM_SelectUSB(int Port) { return S().SelectUsb(Port); }
int TRAXOARM_EMU_SelectByUSBSN(uint32_t SerialNo) { return S().SelectUsbSerial(SerialNo); }
char TRAXOARM_SelectIP(const char* sHost, int Port) { return S().SelectIp(sHost, Port); }
int TRAXOARM_EMU_GetList(int Mask, TRAXOARM_PROBE_INFO* paInfo, int MaxInfos) { return S().ProbeList(Mask, paInfo, MaxInfos); }
// The three handler setters share one session method, and the first argument picks the slot: 0 for
// log, 1 for error, 2 for warning. Swapping these numbers would still compile but send messages to
// the wrong callback.
void TRAXOARM_EnableLog(TRAXO_LOG_FUNC* pfLog) { S().SetLogHandler(0, pfLog); }
void TRAXOARM_SetErrorOutHandler(TRAXO_LOG_FUNC* pfError) { S().SetLogHandler(1, pfError); }
void TRAXOARM_SetWarnOutHandler(TRAXO_LOG_FUNC* pfWarn) { S().SetLogHandler(2, pfWarn); }
void TRAXOARM_SetLogFile(const char* sPath) { S().SetLogFile(sPath); }
int TRAXOARM_ExecCommand(const char* sCmd, char* sAnswer, int AnswerSize) { return S().ExecCommand(sCmd, sAnswer, AnswerSize); }
// Answered from a compile-time constant without touching the session, so it needs no open
// connection.
uint32_t TRAXOARM_GetDLLVersion(void) { return TRAXO_DLL_VERSION; }
uint32_t TRAXOARM_GetSN(void) { return S().SerialNumber(); }
int TRAXOARM_GetFirmwareString(char* sBuffer, int BufferSize) { return S().FirmwareText(sBuffer, BufferSize); }
int TRAXOARM_EMU_GetProductName(char* sBuffer, int BufferSize) { return S().ProductName(sBuffer, BufferSize); }
uint32_t TRAXOARM_GetHardwareVersion(void) { return S().HardwareVersion(); }
int TRAXOARM_EMU_HasCapEx(int Cap) { return S().HasCapability(Cap); }

// Hands out entry points that have no exported name of their own. The caller must cast the result
// back to a function taking no arguments and returning int, since the void* carries no signature.
// An unknown number yields null, which has to be tested before the call.
void* TRAXO_GetpFunc(int Number)
{
    switch (Number) {
    case TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL:
        return reinterpret_cast<void*>(&BackgroundAccessLevelEntry);
    case TRAXO_PFUNC_BYTE_ORDER:
        return reinterpret_cast<void*>(&ByteOrderEntry);
    default:
        return nullptr;
    }
}

// Target set-up --------------------------------------------------------------

int TRAXOARM_TIF_Select(int Interface) { return S().SelectTargetInterface(Interface); }
void TRAXOARM_SetSpeed(uint32_t Speed) { S().SetSpeed(Speed); }
// The result is 16 bits wide, so 65535 is the largest value it can report, while TRAXOARM_SetSpeed
// accepts 32 bits.
uint16_t TRAXOARM_GetSpeed(void) { return S().Speed(); }
int TRAXOARM_ConfigJTAG(int IRPre, int DRPre) { return S().ConfigJtag(IRPre, DRPre); }
int TRAXOARM_SetCoreIndex(uint32_t CoreIndex) { return S().SetCoreIndex(CoreIndex); }
int TRAXOARM_SetEndian(int Endian) { return S().SetEndian(Endian); }
int TRAXOARM_SetResetType(int ResetType) { return S().SetResetType(ResetType); }
void TRAXOARM_SetResetDelay(int Delay_ms) { S().SetResetDelay(Delay_ms); }

// Serves two kinds of query. With a null record, index -1 returns the number of known devices and
// any other index returns -1. With a record, the entry at Index is copied into it and 0 means
// success. The caller must set SizeOfStruct beforehand, as it is checked before the first field is
// written.
int TRAXOARM_DEVICE_GetInfo(int Index, TRAXOARM_DEVICE_INFO* pInfo)
{
    // Taken from the device table, not from the session, so devices can be listed without a probe.
    const int count = traxo::ProbeDeviceCount();
    if (!pInfo)
        return Index == -1 ? count : -1;
    // A null entry is turned into -1 by the check below, before anything in the record is changed.
    const traxo::ProbeDevice* d = traxo::ProbeDeviceAt(Index);
    // Fields up to the core clock are filled; a record must hold them.
    if (!d || pInfo->SizeOfStruct < offsetof(TRAXOARM_DEVICE_INFO, Reserved3))
        return -1;
    // Only the pointers are copied, for the name and the manufacturer alike. The text still
    // belongs to the device table, so a caller must neither free nor modify it.
    pInfo->sName = d->name;
    pInfo->sManufacturer = d->manufacturer;
    pInfo->WorkRAMAddr = d->workRamAddr;
    pInfo->Core = d->coreId;
    pInfo->CoreClockHz = d->coreClockHz;
    // The totals are gathered in 64 bits and narrowed once at the end, so adding up the areas
    // doesn't overflow a 32-bit signed value midway.
    std::uint64_t flash = 0;
    std::uint64_t ram = 0;
    // Clears both whole arrays first, so entries past the device's last area read as address 0 and
    // size 0. Without this, a record reused for a second device would still show areas of the
    // first.
    std::memset(pInfo->aFlashArea, 0, sizeof pInfo->aFlashArea);
    std::memset(pInfo->aRAMArea, 0, sizeof pInfo->aRAMArea);
    // The bound of 32 matches the room in the record. Areas past it are left out of the list and
    // of the total alike, so FlashSize equals the sum of the areas listed. Two areas of 0x80000
    // and 0x20000 bytes, for example, give 0xA0000.
    for (std::size_t i = 0; i < d->flash.size() && i < 32; ++i) {
        pInfo->aFlashArea[i].Addr = d->flash[i].addr;
        pInfo->aFlashArea[i].Size = d->flash[i].size;
        flash += d->flash[i].size;
    }
    // Same rule for RAM: at most 32 areas are copied, and only those count towards RAMSize.
    for (std::size_t i = 0; i < d->ram.size() && i < 32; ++i) {
        pInfo->aRAMArea[i].Addr = d->ram[i].addr;
        pInfo->aRAMArea[i].Size = d->ram[i].size;
        ram += d->ram[i].size;
    }
    pInfo->FlashSize = static_cast<int32_t>(flash);
    pInfo->RAMSize = static_cast<int32_t>(ram);
    return 0;
}

// Like TRAXOARM_DEVICE_GetInfo, this reads the device table directly and makes no session call.
int TRAXOARM_DEVICE_GetIndex(const char* sName) { return traxo::ProbeDeviceIndex(sName); }

// Copies a core's name into the caller's buffer, cut to fit and always terminated once the buffer
// check passes. The return value is the number of characters copied, not the full length of the
// name. An unknown core returns -1 yet still leaves readable text behind: with BufferSize 4 the
// buffer holds "Unk".
int TRAXOARM_Core2CoreName(uint32_t Core, char* sBuffer, int BufferSize)
{
    // Must come before the length calculation: a BufferSize of 0 would make BufferSize - 1
    // negative, and the cast to size_t would turn that into a huge limit.
    if (!sBuffer || BufferSize <= 0)
        return -1;
    const char* name = traxo::ProbeCoreName(Core);
    const char* text = name ? name : "Unknown";
    // One byte is held back for the terminator. A BufferSize of 1 gives n = 0 and an empty string.
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(BufferSize - 1));
    std::memcpy(sBuffer, text, n);
    sBuffer[n] = '\0';
    // Tests the looked-up name and not the text, so the "Unknown" fallback can't be mistaken for a
    // success.
    return name ? static_cast<int>(n) : -1;
}

uint32_t TRAXOARM_CORE_GetFound(void) { return S().ConnectedCore(); }
int TRAXO_GetMemZones(TRAXO_MEM_ZONE_INFO* paZones, int MaxZones) { return S().MemZones(paZones, MaxZones); }

// Run control ------------------------------------------------------------------

char TRAXOARM_Halt(void) { return S().Halt(); }
void TRAXOARM_GoEx(uint32_t MaxEmulInsts, uint32_t Flags) { S().Go(MaxEmulInsts, Flags); }
char TRAXOARM_Step(void) { return S().Step(); }
int TRAXOARM_IsHalted(void) { return S().IsHalted(); }
int TRAXOARM_Reset(void) { return S().Reset(); }
int TRAXO_GetHaltReason(TRAXO_HALT_INFO* pInfo) { return S().HaltReason(pInfo); }
// Only the RAM address reaches the session; the two unnamed arguments have no effect on the
// measurement.
int TRAXOARM_MeasureCPUSpeedEx(uint32_t RAMAddr, int, int) { return S().MeasureCpuSpeed(RAMAddr); }
int TRAXO_HOSTIO_GetRequest(char* sText, int BufferSize) { return S().HostIoRequest(sText, BufferSize); }
int TRAXO_HOSTIO_SetResult(int64_t Result, int Errno) { return S().HostIoResult(Result, Errno); }

// Registers ----------------------------------------------------------------------

int TRAXO_ReadRegs_64(const uint32_t* paIndex, uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs)
{
    return S().ReadRegs(paIndex, paData, paStatus, NumRegs);
}

int TRAXO_WriteRegs_64(const uint32_t* paIndex, const uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs)
{
    return S().WriteRegs(paIndex, paData, paStatus, NumRegs);
}

// One-register form of TRAXO_ReadRegs_64, passing local variables as arrays of length one and no
// status array. Only the low 32 bits are returned, so 0x123456789 comes back as 0x23456789. A
// failed read returns 0, the same as a register holding 0; callers that must tell them apart need
// the array form.
uint32_t TRAXOARM_ReadReg(uint32_t Index)
{
    // 64 bits wide because the session stores a full 64-bit item through this pointer.
    uint64_t v = 0;
    return S().ReadRegs(&Index, &v, nullptr, 1) == 0 ? static_cast<uint32_t>(v) : 0u;
}

// One-register form of TRAXO_WriteRegs_64. Any nonzero session result becomes -1, so the
// particular code is visible only through the array form.
int TRAXOARM_WriteReg(uint32_t Index, uint32_t Value)
{
    // The session reads 64 bits through the data pointer, so passing the address of the 32-bit
    // argument would read past it. The copy also sets the upper half to zero.
    const uint64_t v = Value;
    return S().WriteRegs(&Index, &v, nullptr, 1) == 0 ? 0 : -1;
}

const char* TRAXOARM_GetRegisterName(uint32_t Index) { return S().RegisterName(Index); }

// Memory ---------------------------------------------------------------------------

int TRAXOARM_ReadMemEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth) { return S().ReadBytes(Addr, NumBytes, pData, AccessWidth, nullptr); }
// Shares its session method with the 32-bit form; the two differ only in how much address the
// caller can express. The null last argument means that no memory zone is named.
int TRAXO_ReadMemEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth) { return S().ReadBytes(Addr, NumBytes, pData, AccessWidth, nullptr); }
int TRAXOARM_WriteMemEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth) { return S().WriteBytes(Addr, NumBytes, pData, AccessWidth, nullptr); }
int TRAXO_WriteMemEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth) { return S().WriteBytes(Addr, NumBytes, pData, AccessWidth, nullptr); }

// In this family the third session argument is the item size in bytes and must agree with the
// element type of pData. NumItems counts items, not bytes: 4 items need 4 bytes here but 16 in the
// U32 form.
int TRAXOARM_ReadMemU8(uint32_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 1, pData, paStatus, nullptr); }
int TRAXOARM_ReadMemU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 2, pData, paStatus, nullptr); }
int TRAXOARM_ReadMemU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 4, pData, paStatus, nullptr); }
int TRAXOARM_ReadMemU64(uint32_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 8, pData, paStatus, nullptr); }
int TRAXO_ReadMemU8_64(uint64_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 1, pData, paStatus, nullptr); }
int TRAXO_ReadMemU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 2, pData, paStatus, nullptr); }
int TRAXO_ReadMemU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 4, pData, paStatus, nullptr); }
int TRAXO_ReadMemU64_64(uint64_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* paStatus) { return S().ReadItems(Addr, NumItems, 8, pData, paStatus, nullptr); }

// Single writes take the data by value and tell the session its width in bytes. That number has to
// follow the type of Data, because the value may be widened on the way.
int TRAXOARM_WriteU8(uint32_t Addr, uint8_t Data) { return S().WriteValue(Addr, Data, 1, nullptr); }
int TRAXOARM_WriteU16(uint32_t Addr, uint16_t Data) { return S().WriteValue(Addr, Data, 2, nullptr); }
int TRAXOARM_WriteU32(uint32_t Addr, uint32_t Data) { return S().WriteValue(Addr, Data, 4, nullptr); }
int TRAXOARM_WriteU64(uint32_t Addr, uint64_t Data) { return S().WriteValue(Addr, Data, 8, nullptr); }
// Makes the same session call as TRAXOARM_WriteU8, so the two names are interchangeable.
int TRAXO_WriteU8(uint32_t Addr, uint8_t Data) { return S().WriteValue(Addr, Data, 1, nullptr); }
int TRAXO_WriteU8_64(uint64_t Addr, uint8_t Data) { return S().WriteValue(Addr, Data, 1, nullptr); }
int TRAXO_WriteU16_64(uint64_t Addr, uint16_t Data) { return S().WriteValue(Addr, Data, 2, nullptr); }
int TRAXO_WriteU32_64(uint64_t Addr, uint32_t Data) { return S().WriteValue(Addr, Data, 4, nullptr); }
int TRAXO_WriteU64_64(uint64_t Addr, uint64_t Data) { return S().WriteValue(Addr, Data, 8, nullptr); }

// The zoned forms reach the same session methods as the plain ones and differ only in passing the
// caller's sZone where those pass null.
int TRAXO_ReadMemZonedEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth, const char* sZone) { return S().ReadBytes(Addr, NumBytes, pData, AccessWidth, sZone); }
int TRAXO_ReadMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth, const char* sZone) { return S().ReadBytes(Addr, NumBytes, pData, AccessWidth, sZone); }
int TRAXO_ReadMemZonedU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus, const char* sZone) { return S().ReadItems(Addr, NumItems, 2, pData, paStatus, sZone); }
int TRAXO_ReadMemZonedU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus, const char* sZone) { return S().ReadItems(Addr, NumItems, 2, pData, paStatus, sZone); }
int TRAXO_ReadMemZonedU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus, const char* sZone) { return S().ReadItems(Addr, NumItems, 4, pData, paStatus, sZone); }
int TRAXO_ReadMemZonedU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus, const char* sZone) { return S().ReadItems(Addr, NumItems, 4, pData, paStatus, sZone); }
int TRAXO_WriteMemZonedEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth, const char* sZone) { return S().WriteBytes(Addr, NumBytes, pData, AccessWidth, sZone); }
int TRAXO_WriteMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth, const char* sZone) { return S().WriteBytes(Addr, NumBytes, pData, AccessWidth, sZone); }
int TRAXO_WriteZonedU16(uint32_t Addr, uint16_t Data, const char* sZone) { return S().WriteValue(Addr, Data, 2, sZone); }
int TRAXO_WriteZonedU16_64(uint64_t Addr, uint16_t Data, const char* sZone) { return S().WriteValue(Addr, Data, 2, sZone); }
int TRAXO_WriteZonedU32(uint32_t Addr, uint32_t Data, const char* sZone) { return S().WriteValue(Addr, Data, 4, sZone); }
int TRAXO_WriteZonedU32_64(uint64_t Addr, uint32_t Data, const char* sZone) { return S().WriteValue(Addr, Data, 4, sZone); }

// The argument is ignored; the session is told only that a download begins.
int TRAXOARM_BeginDownload(uint32_t) { return S().BeginDownload(); }
int TRAXOARM_EndDownload(void) { return S().EndDownload(); }

// Breakpoints and data events -----------------------------------------------------

int TRAXO_SetBPEx_64(uint64_t Addr, uint32_t TypeFlags) { return S().SetBreakpoint(Addr, TypeFlags); }
// Ends in the same session method as the 64-bit form, so breakpoints set either way are handled
// alike.
int TRAXOARM_SetBPEx(uint32_t Addr, uint32_t TypeFlags) { return S().SetBreakpoint(Addr, TypeFlags); }
int TRAXOARM_ClrBPEx(int Handle) { return S().ClearBreakpoint(Handle); }
// Takes a 32-bit address, so a breakpoint that TRAXO_SetBPEx_64 set above 4 GiB can't be looked up
// here.
int TRAXOARM_FindBP(uint32_t Addr) { return S().FindBreakpoint(Addr); }
int TRAXOARM_GetBPInfoEx(int Index, TRAXOARM_BP_INFO* pInfo) { return S().BreakpointInfo(Index, pInfo); }
int TRAXOARM_EnableSoftBPs(char Enable) { return S().EnableSoftBreakpoints(Enable); }
// The argument is ignored, so the same question goes to the session whatever type is passed.
int TRAXOARM_GetNumBPUnits(uint32_t) { return S().BreakpointUnits(); }
int TRAXOARM_SetDataEvent(const TRAXOARM_DATA_EVENT* pEvent, uint32_t* pHandle) { return S().SetDataEvent(pEvent, pHandle); }
int TRAXOARM_ClrDataEvent(uint32_t Handle) { return S().ClearDataEvent(Handle); }
int TRAXOARM_GetWPInfoEx(int Index, TRAXOARM_WP_INFO* pInfo) { return S().DataEventInfo(Index, pInfo); }

// Instruction trace ------------------------------------------------------------------

int TRAXO_STRACE_Config(const char* sConfig) { return S().TraceConfig(sConfig); }
int TRAXO_STRACE_Start(void) { return S().TraceStart(); }
int TRAXO_STRACE_Stop(int Mode) { return S().TraceStop(Mode); }
// The plain read is TRAXO_STRACE_ReadEx with no time stamp buffers and flags of 0.
int TRAXO_STRACE_Read(uint32_t* paAddr, uint32_t NumItems) { return S().TraceRead(paAddr, NumItems, nullptr, nullptr, 0); }
int TRAXO_STRACE_ReadEx(uint32_t* paAddr, uint32_t NumItems, TRAXO_STRACE_TIMESTAMP_INFO* paStamp, int* pNumStamps, int Flags) { return S().TraceRead(paAddr, NumItems, paStamp, pNumStamps, Flags); }
int TRAXO_STRACE_GetInstStats(void* paItem, uint32_t Addr, uint32_t NumItems, uint32_t ItemSize, uint32_t Type) { return S().TraceStatistics(paItem, Addr, NumItems, ItemSize, Type); }
// What pData must point to depends on Cmd, and the compiler can't check it through void*. The
// other Control functions that take a Cmd and void* data rely on the caller in the same way.
int TRAXO_STRACE_Control(uint32_t Cmd, void* pData) { return S().TraceControl(Cmd, pData); }
int TRAXO_STRACE_GetInfo(TRAXO_STRACE_INFO* pInfo) { return S().TraceInfo(pInfo); }
int TRAXOARM_RAWTRACE_Control(uint32_t Cmd, void* pData) { return S().RawTraceControl(Cmd, pData); }

// SWO --------------------------------------------------------------------------------

int TRAXOARM_SWO_EnableTarget(uint32_t CPUSpeed, uint32_t SWOSpeed, int Mode, uint32_t PortMask) { return S().SwoEnable(CPUSpeed, SWOSpeed, Mode, PortMask); }
int TRAXOARM_SWO_DisableTarget(uint32_t PortMask) { return S().SwoDisable(PortMask); }
int TRAXOARM_SWO_Control(uint32_t Cmd, void* pData) { return S().SwoControl(Cmd, pData); }
int TRAXOARM_SWO_ReadStimulus(int Port, uint8_t* pData, uint32_t NumBytes) { return S().SwoReadStimulus(Port, pData, NumBytes); }
int TRAXOARM_SWO_GetCompatibleSpeeds(uint32_t CPUSpeed, uint32_t MaxSWOSpeed, uint32_t* paSpeed, uint32_t NumEntries) { return S().SwoCompatibleSpeeds(CPUSpeed, MaxSWOSpeed, paSpeed, NumEntries); }

// Real-time transfer, sampling, power --------------------------------------------------

int TRAXO_VDXTERMINAL_Control(uint32_t Cmd, void* pData) { return S().VdxControl(Cmd, pData); }
int TRAXO_VDXTERMINAL_Read(uint32_t BufferIndex, char* pBuffer, uint32_t NumBytes) { return S().VdxRead(BufferIndex, pBuffer, NumBytes); }
int TRAXO_VDXTERMINAL_Write(uint32_t BufferIndex, const char* pBuffer, uint32_t NumBytes) { return S().VdxWrite(BufferIndex, pBuffer, NumBytes); }
int TRAXO_KVB_Start(const TRAXO_KVB_BLOCK* paBlock, uint32_t NumBlocks, int Interval_us, int Flags) { return S().KvbStart(paBlock, NumBlocks, Interval_us, Flags); }
int TRAXO_KVB_Stop(void) { return S().KvbStop(); }
int TRAXO_KVB_Read(uint8_t* pData, uint32_t NumBytes) { return S().KvbRead(pData, NumBytes); }
int TRAXO_POWERTRACE_Control(int Cmd, void* pIn, void* pOut) { return S().PowerControl(Cmd, pIn, pOut); }
int TRAXO_POWERTRACE_Read(uint64_t* paSample, uint32_t NumSamples) { return S().PowerRead(paSample, NumSamples); }

} // extern "C"

// These checks pin the layout of records that callers and the library both address by offset.
// Reordering a field, changing its type or altering the packing stops the build instead of
// silently shifting data in a caller's memory. An intended layout change must update the figures
// here and needs callers rebuilt to match.
static_assert(sizeof(TRAXOARM_DEVICE_INFO) == 2400, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, sName) == 8, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, WorkRAMAddr) == 24, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, FlashSize) == 32, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, sManufacturer) == 40, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, aFlashArea) == 48, "device record layout");
// The flash areas span 304 - 48 = 256 bytes, which is 32 entries of 8 bytes and the source of the
// loop bound in TRAXOARM_DEVICE_GetInfo. The RAM areas take the same space, ending at 560.
static_assert(offsetof(TRAXOARM_DEVICE_INFO, aRAMArea) == 304, "device record layout");
static_assert(offsetof(TRAXOARM_DEVICE_INFO, Core) == 560, "device record layout");
static_assert(sizeof(TRAXOARM_PROBE_INFO) == 264, "probe record layout");
static_assert(offsetof(TRAXOARM_PROBE_INFO, HWVersion) == 40, "probe record layout");
static_assert(offsetof(TRAXOARM_PROBE_INFO, acProduct) == 50, "probe record layout");
// From 50 to 114 leaves 64 bytes for the product text, its terminator included.
static_assert(offsetof(TRAXOARM_PROBE_INFO, acFirmware) == 114, "probe record layout");
// 28 is not a multiple of 8, so with natural alignment the record can't hold a 64-bit field;
// adding one would change the size and trip this check.
static_assert(sizeof(TRAXOARM_BP_INFO) == 28, "breakpoint record layout");
static_assert(offsetof(TRAXOARM_BP_INFO, ImpFlags) == 16, "breakpoint record layout");
static_assert(sizeof(TRAXOARM_DATA_EVENT) == 28, "data event record layout");
static_assert(offsetof(TRAXOARM_DATA_EVENT, Access) == 24, "data event record layout");
static_assert(sizeof(TRAXOARM_WP_INFO) == 40, "data event information layout");
static_assert(offsetof(TRAXOARM_WP_INFO, AccessMask) == 28, "data event information layout");
static_assert(sizeof(TRAXO_STRACE_TIMESTAMP_INFO) == 16, "time stamp record layout");
static_assert(offsetof(TRAXO_STRACE_TIMESTAMP_INFO, InstIndex) == 8, "time stamp record layout");
static_assert(sizeof(TRAXO_STRACE_INST_STAT) == 8, "statistics entry layout");
static_assert(sizeof(TRAXO_STRACE_EVENT_INFO) == 40, "trace event layout");
// An odd offset, which under natural alignment only a byte-sized field can have. Widening Op would
// move it and fail here.
static_assert(offsetof(TRAXO_STRACE_EVENT_INFO, Op) == 5, "trace event layout");
static_assert(offsetof(TRAXO_STRACE_EVENT_INFO, Addr) == 8, "trace event layout");
static_assert(sizeof(TRAXO_STRACE_INFO) == 64, "trace information layout");
static_assert(sizeof(TRAXO_VDX_STATUS) == 24, "transfer status layout");
static_assert(sizeof(TRAXO_KVB_BLOCK) == 16, "sampling block layout");
static_assert(sizeof(TRAXO_POWERTRACE_SETUP) == 24, "power set-up layout");
// Flags at 20 in a record of 24 bytes leaves exactly four bytes for it at the end, with no room
// for a further field.
static_assert(offsetof(TRAXO_POWERTRACE_SETUP, Flags) == 20, "power set-up layout");
static_assert(sizeof(TRAXO_POWERTRACE_CAPS) == 12, "power capability layout");
