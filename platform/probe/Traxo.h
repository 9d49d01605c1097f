#pragma once
// Traxo probe library, the public C interface of libTraxo_x64.so.
//
// Every function is exported with C linkage and may be called from any
// thread: the library serialises all calls internally. Calls made before
// TRAXOARM_Open (or after TRAXOARM_Close) answer with the documented error
// result of the function and never touch a target.
//
// Conventions
// - Yes/no queries answer non-zero for yes.
// - Functions that "return 0 on success" return a non-zero value on failure.
// - Counting functions (memory reads and writes) return the number of bytes or
//   items transferred, negative on error.
// - Addresses of the functions without the _64 ending are 32-bit; the _64
//   variants take full 64-bit addresses. The simulated targets are 32-bit:
//   an address above 4 GiB is unmapped.
// - Multi-byte item reads (U16, U32, U64) and value writes use host-order
//   numbers; Ex and Zoned-Ex transfers move bytes in target memory order.
// - Speeds are in kHz; 0 means automatic and 0xFFFF adaptive.
// - Breakpoint handles are positive; 0 means none/failure, -1 (all ones)
//   addresses all breakpoints or all data events.
//
// Back ends: the default is the simulated target (a Unicorn CPU per device of
// the table below). Host interface IP selects the GDB remote back end: a GDB
// server at "host:port" (default port 3333), reached over TCP. There the
// background access level is 2 (a short halt), and what the GDB remote
// protocol cannot carry (value-matching, privilege-filtered or scattered-mask
// data events, trace, SWO, VDX, sampling, power trace, clock measurement) is
// refused with an error text.
//
// Text commands (TRAXOARM_ExecCommand): "name", "name=value" or "name value";
// names are not case-sensitive. The answer buffer stays empty on success and
// receives an error text otherwise; the result is 0 on success, -1 when the
// command was refused or is unknown.
//   device=<name>              select the device by name (before Connect)
//   HideDeviceSelection=<0|1>, DisableAutoUpdateFW, SuppressControlPanel,
//   SuppressBGThread, SuppressEmuUSBDialog, SupplyPower=<0|1>,
//   ScriptFile=<path>          accepted and logged
//   SetVDXAddr <addr>          where the real-time transfer control block
//                              lies (all ones: search for it); used by the
//                              next TRAXO_VDXTERMINAL_Control start
//   SetVDXSearchRanges <addr> <size>[, <addr> <size>...]
//                              where to search for the control block
//                              (default: all RAM of the device)
//   PortWidth=<1|2|4>, SelectTraceSource=<0..3>, TraceSampleAdjust ...,
//   ReadIntoTraceCache <addr> <size>
//                              trace port set-up: checked and logged (the
//                              simulated trace needs no timing or cache)
//   TRACE_SetEnableTimestamps=<0|1>
//                              whether TRAXO_STRACE_ReadEx delivers time
//                              stamps (default 1)
// These settings are dropped by TRAXOARM_Close.
//   GdbTimeout=<ms>            time-out of every exchange with a GDB server
//                              (10 to 600000, default 5000; kept by Close);
//                              a packet must end within four of them
//   GdbMonitor <command>       (connected to a GDB server) a monitor command;
//                              its output goes to the log
// Commands of the simulated target, for tests:
//   SimBMALevel=<0|1|2>        background memory access level (default 1):
//                              0 none (memory access while running fails),
//                              1 supported, 2 emulated by a short halt
//   SimShortRead=<n>           every memory read delivers at most n bytes
//                              (0 turns it off)
//   SimHaltStatusLost=<0|1>    TRAXOARM_IsHalted answers -1
//   SimRefuseBP=<0|1>          TRAXO_SetBPEx_64 answers 0 (and
//                              TRAXOARM_SetDataEvent a negative code)
//   SimOddPC=<0|1>             register reads deliver the PC with bit 0 set
//   SimDownloadError=<code>    TRAXOARM_EndDownload answers code (-1 to -4)
//                              without programming until turned off with 0
//   SimNoAccess=<addr> <size>  memory range that cannot be accessed through
//                              the probe; "SimNoAccess=off" clears all ranges
//   SimClearFaults             turns every injected fault off
//   SimPerInstruction=<0|1>    (connected) the simulated target looks at
//                              every instruction for data events and the
//                              trace too, as it does for instruction
//                              limits: the reference for the faster watch
//                              and the trace by block (until the
//                              connection closes)
//   SimPowerCycle              (connected) the target back to power-on:
//                              flash erased, RAM cleared, core running from
//                              reset, simulated time 0, trace, SWO, VDX,
//                              sampling and power trace stopped and emptied;
//                              breakpoints and data events stay
// Injected faults and the background access level are reset by
// TRAXOARM_Close.
//
// Run behaviour of the simulated target
// - The CPU runs in time slices on the library's own thread; memory stays
//   readable while it runs (background access level 1).
// - A code breakpoint halts before the instruction at its address executes.
//   A data event halts after the instruction that made the matching access,
//   with the PC at the next instruction.
// - A BKPT (Arm) or EBREAK (RISC-V) instruction halts with the PC at that
//   instruction. A CPU fault (unmapped or protected access, undefined
//   instruction, any exception the core does not take) halts with halt
//   reason TRAXO_HALT_REASON_FAULT; the PC is that of the faulting
//   instruction while a data event or an instruction limit is armed, else
//   it may be the start of the instruction's block.
// - Cortex-M exceptions: a supervisor call (but the semihosting number) and
//   pended PendSV, SysTick and external interrupts are taken by priority,
//   PRIMASK, BASEPRI and FAULTMASK, nested; a pended one is taken at the
//   start of the next translated block (at the latest after an ISB), and a
//   step with one pending ends at its handler's first instruction.
// - WFI: the core sleeps until an exception wakes it (simulated time runs
//   on to the next SysTick expiry); with none coming, until halted or
//   reset. It counts as running (Cortex-M DHCSR shows S_SLEEP).
// - TRAXOARM_Step executes one instruction, also one at a breakpoint.
// - Cortex-M: the CPU cannot stop inside a Thumb IT block. A step from an
//   IT instruction runs the whole block; a breakpoint or data event met
//   inside it halts at the first instruction after it.
// - Cortex-M: the private peripheral bus (0xE0000000-0xE00FFFFF) answers
//   CPUID, DHCSR (S_HALT, S_SLEEP), DEMCR (bit 0 catches resets), AIRCR
//   (SYSRESETREQ resets the core), FP_CTRL and DWT_CTRL (unit counts);
//   other registers there read back what was written.
// - The simulated target is kept for the life of the process: flash and RAM
//   contents survive TRAXOARM_Close; the CPU only advances while a connection
//   is open.
//
// - Without a selected device, TRAXOARM_Connect connects to the first device
//   of the table (QUELT_SIM_CM3).
// - Memory zones: "Default" (as the core sees memory) and "SystemBus"
//   (reachable while the core runs, whatever the background access level).
//
// Simulated time
// - Each simulated core runs at the nominal clock of its device
//   (TRAXOARM_DEVICE_INFO.CoreClockHz, also what TRAXOARM_MeasureCPUSpeedEx
//   answers) and takes one cycle per instruction it fetches, executed or
//   condition-failed. Time stands still while the core is halted or sleeps
//   in WFI. Trace time stamps count these cycles from power-on; sampling and
//   power trace run on the same clock, so their samples are evenly spaced in
//   simulated time whatever the speed of the host.
//
// Semihosting traps
// - BKPT 0xAB (Arm), and on RISC-V the EBREAK between "slli x0,x0,0x1f" and
//   "srai x0,x0,7", halt with TRAXO_HALT_REASON_BKPT_INSN and the PC at the
//   BKPT / EBREAK; the operation and its argument stay in r0 and r1 (a0 and
//   a1) for the core support plug-in. A halt on a configured semihosting
//   address is an ordinary code breakpoint (TRAXO_HALT_REASON_CODE_BP). The
//   trap instruction is traced and counted (one cycle) when the core next
//   runs or steps with the PC moved just past it, that is once the debugger
//   has served the request; a trap left where it is counts nothing. The
//   same holds for any BKPT / EBREAK the debugger passes over.
//
// Breakpoints of the simulated cores
// - Cortex-M3/M4: 6 hardware breakpoint units (flash patch unit, code region
//   below 0x20000000 only), 4 data event units. RV32: 4 hardware breakpoint
//   units (triggers, any address), 2 data event units. Software breakpoints
//   are unlimited in flash and RAM; they do not show in memory reads.
// - Choice with both kinds allowed: software in RAM; hardware elsewhere while
//   units last, then software in flash. TRAXOARM_BP_INFO.ImpFlags reports it.
#include <stdint.h>

#if defined(_WIN32)
#define TRAXO_API __declspec(dllexport)
#else
#define TRAXO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Constants

// Library version: major * 10000 + minor * 100 + letter (1 = 'a').
#define TRAXO_DLL_VERSION 70000u

// Host interfaces (TRAXOARM_EMU_GetList mask).
#define TRAXOARM_HOSTIF_USB 1
#define TRAXOARM_HOSTIF_IP 2

// Target interfaces (TRAXOARM_TIF_Select).
#define TRAXOARM_TIF_JTAG 0
#define TRAXOARM_TIF_SWD 1
#define TRAXOARM_TIF_CJTAG 2

// Special speeds (kHz).
#define TRAXOARM_SPEED_AUTO 0u
#define TRAXOARM_SPEED_ADAPTIVE 0xFFFFu

// Core ids: bits 31-24 are the core family. Family 14 is Cortex-M (v7-M),
// family 19 RISC-V.
#define TRAXOARM_CORE_FAMILY(coreId) ((uint32_t)(coreId) >> 24)
#define TRAXOARM_CORE_FAMILY_CORTEX_M 14u
#define TRAXOARM_CORE_FAMILY_RISCV 19u
#define TRAXOARM_CORE_CORTEX_M3 0x0E0300FFu
#define TRAXOARM_CORE_CORTEX_M4 0x0E0400FFu
#define TRAXOARM_CORE_RV32 0x13000001u

// Capabilities (TRAXOARM_EMU_HasCapEx).
#define TRAXOARM_CAP_HW_BREAKPOINTS 1
#define TRAXOARM_CAP_SW_BREAKPOINTS 2
#define TRAXOARM_CAP_DATA_EVENTS 3
#define TRAXOARM_CAP_BG_MEM_ACCESS 4
#define TRAXOARM_CAP_FLASH_DOWNLOAD 5
#define TRAXOARM_CAP_MEM_ZONES 6
#define TRAXOARM_CAP_REGISTER_ACCESS 7
#define TRAXOARM_CAP_SWO 23
// The core runs on a simulated clock: trace cycle stamps, SysTick, data
// sampling and power trace all count the nominal core clock of the device
// (TRAXOARM_DEVICE_INFO.CoreClockHz).
#define TRAXOARM_CAP_SIMULATED_CLOCK 24

// TRAXO_GetpFunc entry numbers.
#define TRAXO_PFUNC_BG_MEM_ACCESS_LEVEL 10 // int (*)(void): 0, 1 or 2
#define TRAXO_PFUNC_BYTE_ORDER 12          // int (*)(void): bit 0 data, bit 1 code (1 = big-endian)
#define TRAXO_PFUNC_WEB_SERVER 33          // not offered (null)

// Breakpoint type flags (TRAXO_SetBPEx_64). The low nibble is the instruction
// mode of the core support plug-in and is not interpreted. Bits 8-31 allow a
// hardware breakpoint, bits 4-7 a software one; ANY allows both.
#define TRAXOARM_BP_MODE_MASK 0x0000000Fu
#define TRAXOARM_BP_TYPE_SW_MASK 0x000000F0u
#define TRAXOARM_BP_TYPE_HW_MASK 0xFFFFFF00u
#define TRAXOARM_BP_TYPE_ANY 0xFFFFFFF0u
#define TRAXOARM_BP_TYPE_HW 0xFFFFFF00u
#define TRAXOARM_BP_TYPE_SW 0x000000F0u

// Breakpoint implementation flags (TRAXOARM_BP_INFO.ImpFlags).
#define TRAXOARM_BP_IMP_HW 0x01u
#define TRAXOARM_BP_IMP_SW_RAM 0x02u
#define TRAXOARM_BP_IMP_PENDING 0x04u
#define TRAXOARM_BP_IMP_SW_FLASH 0x10u

// Data events. Access byte: bit 0 direction (1 write, 0 read); bits 1-2 the
// access size (0 byte, 2 half-word, 4 word); bit 4 privileged access. The
// access mask holds the access bits to ignore; 0x01 matches both directions,
// 0x06 every size. The address mask and the data mask hold the bits to
// ignore. The stored address mask of an event whose size is not ignored
// includes the alignment bits of that size (1 for half-words, 3 for words).
#define TRAXOARM_EVENT_TYPE_DATA_BP 1u
#define TRAXOARM_EVENT_ACCESS_R 0x00u
#define TRAXOARM_EVENT_ACCESS_W 0x01u
#define TRAXOARM_EVENT_ACCESS_SIZE_BYTE 0x00u
#define TRAXOARM_EVENT_ACCESS_SIZE_HALF 0x02u
#define TRAXOARM_EVENT_ACCESS_SIZE_WORD 0x04u
#define TRAXOARM_EVENT_ACCESS_PRIV 0x10u
#define TRAXOARM_EVENT_ACCESS_MASK_DIR 0x01u
#define TRAXOARM_EVENT_ACCESS_MASK_SIZE 0x06u
#define TRAXOARM_EVENT_ACCESS_MASK_PRIV 0x10u
// TRAXOARM_SetDataEvent error results.
#define TRAXOARM_EVENT_ERR_INVALID (-1)     // bad record or arguments
#define TRAXOARM_EVENT_ERR_NO_UNITS (-2)    // all data event units in use
#define TRAXOARM_EVENT_ERR_NOT_READY (-3)   // not connected
#define TRAXOARM_EVENT_ERR_REFUSED (-4)     // refused by the target

// TRAXOARM_EndDownload error results.
#define TRAXOARM_DL_ERR_GENERIC (-1)
#define TRAXOARM_DL_ERR_PROGRAM (-2)   // flash programming failed
#define TRAXOARM_DL_ERR_VERIFY (-3)    // verification failed
#define TRAXOARM_DL_ERR_PROTECTED (-4) // target range not flash or protected

// Halt reasons (TRAXO_GetHaltReason).
#define TRAXO_HALT_REASON_NONE 0       // running
#define TRAXO_HALT_REASON_REQUEST 1    // TRAXOARM_Halt
#define TRAXO_HALT_REASON_CODE_BP 2    // code breakpoint
#define TRAXO_HALT_REASON_DATA_EVENT 3 // data event
#define TRAXO_HALT_REASON_STEP 4       // TRAXOARM_Step
#define TRAXO_HALT_REASON_RESET 5      // TRAXOARM_Reset
#define TRAXO_HALT_REASON_BKPT_INSN 6  // BKPT / EBREAK instruction
#define TRAXO_HALT_REASON_FAULT 7      // CPU fault
#define TRAXO_HALT_REASON_INSN_LIMIT 8 // TRAXOARM_GoEx instruction limit
#define TRAXO_HALT_REASON_HOST_IO 9    // a host I/O request waits for its answer (TRAXO_HOSTIO_*)

// TRAXOARM_GoEx flags.
#define TRAXOARM_GO_FLAG_OVERSTEP_BP 0x01u // do not halt on a breakpoint at the start PC

// ---------------------------------------------------------------------------
// Register indexes of TRAXO_ReadRegs_64 and friends (per core family).

// Cortex-M.
#define TRAXOARM_CM_REG_R0 0u // R0..R12 = 0..12
#define TRAXOARM_CM_REG_SP 13u // current stack pointer (R13)
#define TRAXOARM_CM_REG_LR 14u
#define TRAXOARM_CM_REG_PC 15u
#define TRAXOARM_CM_REG_XPSR 16u
#define TRAXOARM_CM_REG_MSP 17u
#define TRAXOARM_CM_REG_PSP 18u
#define TRAXOARM_CM_REG_PRIMASK 19u
#define TRAXOARM_CM_REG_BASEPRI 20u
#define TRAXOARM_CM_REG_FAULTMASK 21u
#define TRAXOARM_CM_REG_CONTROL 22u
#define TRAXOARM_CM_REG_S0 23u // Cortex-M4 only: S0..S31 = 23..54
#define TRAXOARM_CM_REG_FPSCR 55u // Cortex-M4 only
#define TRAXOARM_CM_NUM_REGS 56u

// RISC-V: x0..x31 = 0..31, the PC, and control and status registers at
// TRAXOARM_RV_REG_CSR_BASE + CSR number (e.g. mstatus 0x1300). The debug
// CSRs dcsr, dpc, dscratch0/1 (0x7B0-0x7B3) are there too.
#define TRAXOARM_RV_REG_X0 0u
#define TRAXOARM_RV_REG_PC 32u
#define TRAXOARM_RV_NUM_GPRS 33u
#define TRAXOARM_RV_REG_CSR_BASE 0x1000u
#define TRAXOARM_RV_REG_CSR_LAST 0x1FFFu

// ---------------------------------------------------------------------------
// Records (little-endian; sizes and offsets are fixed)

// One device of the device table: 2400 bytes. The caller sets
// SizeOfStruct to 2400 and zeroes the rest before TRAXOARM_DEVICE_GetInfo.
typedef struct TRAXOARM_DEVICE_INFO {
    uint32_t SizeOfStruct;       // 0: 2400
    uint32_t Reserved0;          // 4
    const char* sName;           // 8: device name, owned by the library
    uint32_t Reserved1[2];       // 16
    uint32_t WorkRAMAddr;        // 24: RAM usable by the probe for measurements
    uint32_t Reserved2;          // 28
    int32_t FlashSize;           // 32: bytes
    int32_t RAMSize;             // 36: bytes
    const char* sManufacturer;   // 40
    struct {                     // 48: up to 32 flash areas, first size 0 ends
        uint32_t Addr;
        uint32_t Size;
    } aFlashArea[32];
    struct {                     // 304: up to 32 RAM areas, first size 0 ends
        uint32_t Addr;
        uint32_t Size;
    } aRAMArea[32];
    uint32_t Core;               // 560: core id (TRAXOARM_CORE_*)
    uint32_t CoreClockHz;        // 564: nominal core clock
    uint8_t Reserved3[2400 - 568];
} TRAXOARM_DEVICE_INFO;

// One probe of the probe list: 264 bytes.
typedef struct TRAXOARM_PROBE_INFO {
    uint32_t SerialNo;           // 0
    uint32_t HostIF;             // 4: TRAXOARM_HOSTIF_*
    uint32_t USBAddr;            // 8
    uint8_t aIPAddr[4];          // 12: first byte first
    uint8_t Reserved0[24];       // 16
    uint32_t HWVersion;          // 40
    uint8_t Reserved1[6];        // 44
    char acProduct[32];          // 50: zero-terminated
    char acNickName[32];         // 82: zero-terminated
    char acFirmware[112];        // 114: zero-terminated
    uint8_t Reserved2[264 - 226];
} TRAXOARM_PROBE_INFO;

// Breakpoint information: 28 bytes. For TRAXOARM_GetBPInfoEx(-1, info) the
// caller fills SizeOfStruct and Handle.
typedef struct TRAXOARM_BP_INFO {
    uint32_t SizeOfStruct;       // 0: 28
    uint32_t Handle;             // 4
    uint32_t Addr;               // 8
    uint32_t TypeFlags;          // 12: as given to TRAXO_SetBPEx_64
    uint32_t ImpFlags;           // 16: TRAXOARM_BP_IMP_*
    uint32_t HitCount;           // 20
    uint32_t Reserved;           // 24
} TRAXOARM_BP_INFO;

// Data event to set: 28 bytes.
typedef struct TRAXOARM_DATA_EVENT {
    uint32_t SizeOfStruct;       // 0: 28
    uint32_t Type;               // 4: TRAXOARM_EVENT_TYPE_DATA_BP
    uint32_t Addr;               // 8
    uint32_t AddrMask;           // 12: address bits to ignore
    uint32_t Data;               // 16
    uint32_t DataMask;           // 20: data bits to ignore (all ones: no value match)
    uint8_t Access;              // 24
    uint8_t AccessMask;          // 25
    uint8_t Reserved[2];         // 26
} TRAXOARM_DATA_EVENT;

// Data event information: 40 bytes.
typedef struct TRAXOARM_WP_INFO {
    uint32_t SizeOfStruct;       // 0: 40
    uint32_t Handle;             // 4
    uint32_t Addr;               // 8
    uint32_t AddrMask;           // 12: stored mask, alignment bits included
    uint32_t Data;               // 16
    uint32_t DataMask;           // 20
    uint32_t Access;             // 24
    uint32_t AccessMask;         // 28
    uint32_t UnitMask;           // 32: bit n = data event unit n in use
    uint32_t HitCount;           // 36
} TRAXOARM_WP_INFO;

// Memory zone description: 32 bytes.
typedef struct TRAXO_MEM_ZONE_INFO {
    const char* sName;           // 0: "Default", ...
    const char* sDesc;           // 8
    uint64_t VirtAddr;           // 16: 0
    uint32_t Flags;              // 24: bit 0 = usable while the CPU runs
    uint32_t Reserved;           // 28
} TRAXO_MEM_ZONE_INFO;

// Why the target halted.
typedef struct TRAXO_HALT_INFO {
    uint32_t SizeOfStruct;       // 0: 24
    uint32_t Reason;             // 4: TRAXO_HALT_REASON_*
    uint64_t Addr;               // 8: PC of a breakpoint or fault, data address of a data event
    uint32_t Handle;             // 16: breakpoint or data event handle, else 0
    uint32_t Reserved;           // 20
} TRAXO_HALT_INFO;

typedef void TRAXO_LOG_FUNC(const char* sText);

// ---------------------------------------------------------------------------
// Probe connection

// Opens the selected probe. Null on success, else an error text owned by the
// library.
TRAXO_API const char* TRAXOARM_Open(void);
TRAXO_API void TRAXOARM_Close(void);
TRAXO_API char TRAXOARM_IsOpen(void);
// Connects to the target of the selected device. 0 on success.
TRAXO_API int TRAXOARM_Connect(void);
TRAXO_API char TRAXOARM_IsConnected(void);
// Selects the USB probe at a USB address; negative on failure. The simulated
// probe is at address 0.
TRAXO_API int TRAXOARM_SelectUSB(int Port);
// Selects a USB probe by serial number; negative on failure.
TRAXO_API int TRAXOARM_EMU_SelectByUSBSN(uint32_t SerialNo);
// Selects a probe (or GDB remote server) on TCP/IP, "host" or "host:port";
// Port 0 keeps the port of the text. 0 on success, 1 on failure.
TRAXO_API char TRAXOARM_SelectIP(const char* sHost, int Port);
// Fills up to MaxInfos probe descriptions of the host interfaces in Mask;
// returns the number filled, negative on error (null list, negative count).
// The simulated probe is on USB; TCP/IP servers are not discovered.
TRAXO_API int TRAXOARM_EMU_GetList(int Mask, TRAXOARM_PROBE_INFO* paInfo, int MaxInfos);
TRAXO_API void TRAXOARM_EnableLog(TRAXO_LOG_FUNC* pfLog);
TRAXO_API void TRAXOARM_SetErrorOutHandler(TRAXO_LOG_FUNC* pfError);
TRAXO_API void TRAXOARM_SetWarnOutHandler(TRAXO_LOG_FUNC* pfWarn);
// Log file of the library; null or "" stops logging to a file.
TRAXO_API void TRAXOARM_SetLogFile(const char* sPath);
// Runs a text command (see the list above). 0 on success, -1 on failure; the
// answer is empty on success, else the error text (cut to AnswerSize - 1).
TRAXO_API int TRAXOARM_ExecCommand(const char* sCmd, char* sAnswer, int AnswerSize);
TRAXO_API uint32_t TRAXOARM_GetDLLVersion(void);
// Serial number of the selected probe; 0 before one is selected.
TRAXO_API uint32_t TRAXOARM_GetSN(void);
// Firmware text of the open probe; returns its length, -1 when not open.
TRAXO_API int TRAXOARM_GetFirmwareString(char* sBuffer, int BufferSize);
// Product name of the open probe; returns its length, -1 when not open.
TRAXO_API int TRAXOARM_EMU_GetProductName(char* sBuffer, int BufferSize);
// Hardware version of the open probe (major * 10000 + minor * 100), 0 when not open.
TRAXO_API uint32_t TRAXOARM_GetHardwareVersion(void);
// Non-zero when the open probe (and, once connected, the target) offers the
// capability TRAXOARM_CAP_*.
TRAXO_API int TRAXOARM_EMU_HasCapEx(int Cap);
// Optional entry points by number (TRAXO_PFUNC_*); null when absent.
TRAXO_API void* TRAXO_GetpFunc(int Number);

// ---------------------------------------------------------------------------
// Target set-up

// 0 on success, non-zero for an interface the probe does not offer.
TRAXO_API int TRAXOARM_TIF_Select(int Interface);
TRAXO_API void TRAXOARM_SetSpeed(uint32_t Speed);
// Current interface speed in kHz, 0xFFFF adaptive; 0 before a connection.
TRAXO_API uint16_t TRAXOARM_GetSpeed(void);
TRAXO_API int TRAXOARM_ConfigJTAG(int IRPre, int DRPre);
TRAXO_API int TRAXOARM_SetCoreIndex(uint32_t CoreIndex);
// Requested data byte order (1 big-endian); returns the previous setting.
// The simulated targets are little-endian whatever is requested; the byte
// order entry point reports the real order.
TRAXO_API int TRAXOARM_SetEndian(int Endian);
TRAXO_API int TRAXOARM_SetResetType(int ResetType);
TRAXO_API void TRAXOARM_SetResetDelay(int Delay_ms);
// With Index -1 and a null record: the number of devices. Otherwise fills the
// record of the device (SizeOfStruct must be at least 568) and returns 0, or
// -1 for a bad index or record.
TRAXO_API int TRAXOARM_DEVICE_GetInfo(int Index, TRAXOARM_DEVICE_INFO* pInfo);
// Index of a device name (not case-sensitive), -1 when unknown.
TRAXO_API int TRAXOARM_DEVICE_GetIndex(const char* sName);
// Zero-terminated core name of a core id; returns its length, -1 for an
// unknown core (the buffer then holds "Unknown").
TRAXO_API int TRAXOARM_Core2CoreName(uint32_t Core, char* sBuffer, int BufferSize);
// Core id of the connected target, 0 when not connected.
TRAXO_API uint32_t TRAXOARM_CORE_GetFound(void);
// Memory zones of the connected target: fills up to MaxZones descriptions and
// returns the number of zones; negative when not connected.
TRAXO_API int TRAXO_GetMemZones(TRAXO_MEM_ZONE_INFO* paZones, int MaxZones);

// ---------------------------------------------------------------------------
// Run control

// 0 on success.
TRAXO_API char TRAXOARM_Halt(void);
// Resumes the target. MaxEmulInsts > 0 halts it after that many instructions
// (reason TRAXO_HALT_REASON_INSN_LIMIT); flags TRAXOARM_GO_FLAG_*.
TRAXO_API void TRAXOARM_GoEx(uint32_t MaxEmulInsts, uint32_t Flags);
// Executes one instruction of a halted target; 0 on success.
TRAXO_API char TRAXOARM_Step(void);
// 1 halted, 0 running, negative when the status cannot be read.
TRAXO_API int TRAXOARM_IsHalted(void);
// Resets the target and leaves it halted before its first instruction (SP
// and PC from the vector table on Cortex-M, the reset vector on RISC-V).
// 0 on success.
TRAXO_API int TRAXOARM_Reset(void);
// Why the target halted; returns the reason, negative when not connected or
// when the record's SizeOfStruct is below 24. The record may be null.
TRAXO_API int TRAXO_GetHaltReason(TRAXO_HALT_INFO* pInfo);
// Core clock in Hz measured with the help of RAM at RAMAddr (halted target),
// negative on failure.
TRAXO_API int TRAXOARM_MeasureCPUSpeedEx(uint32_t RAMAddr, int PreserveMem, int AllowFail);

// Host I/O of a GDB server (its File-I/O requests, as QEMU sends them for
// semihosting with "-semihosting-config enable=on,target=gdb"): the target
// halts with TRAXO_HALT_REASON_HOST_IO and the request waits. The debugger
// reads it, performs it (target memory and registers stay reachable) and
// gives the result; the next TRAXOARM_GoEx or TRAXOARM_Step sends the answer,
// which also resumes the target; a resume with no result given answers -1
// with errno 4 (EINTR).
// The request as the server sent it without its "F": "write,1,20001000,c"
// (call name, then hexadecimal arguments, "ptr/len" for a string). Returns
// its length, copied zero-terminated when it fits; -1 when none waits.
TRAXO_API int TRAXO_HOSTIO_GetRequest(char* sText, int BufferSize);
// The result of the waiting request and, when negative, the protocol's
// errno value (1 EPERM, 2 ENOENT, 4 EINTR, 9 EBADF, 13 EACCES, 14 EFAULT,
// 22 EINVAL, 9999 unknown). 0 on success, -1 when no request waits.
TRAXO_API int TRAXO_HOSTIO_SetResult(int64_t Result, int Errno);

// ---------------------------------------------------------------------------
// Registers (used by the core support plug-ins)

// Reads NumRegs registers (halted target). paStatus (optional) gets 0 per
// register read and 1 per register not read. 0 when all were read, -1
// otherwise.
TRAXO_API int TRAXO_ReadRegs_64(const uint32_t* paIndex, uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs);
// Writes NumRegs registers (halted target); 0 when all were written.
TRAXO_API int TRAXO_WriteRegs_64(const uint32_t* paIndex, const uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs);
// One register as 32 bits; TRAXOARM_ReadReg answers 0 when it cannot be
// read, TRAXOARM_WriteReg 0 on success.
TRAXO_API uint32_t TRAXOARM_ReadReg(uint32_t Index);
TRAXO_API int TRAXOARM_WriteReg(uint32_t Index, uint32_t Value);
// Name of a register index of the connected core ("R0", "x5", "mstatus"),
// null when there is none.
TRAXO_API const char* TRAXOARM_GetRegisterName(uint32_t Index);

// ---------------------------------------------------------------------------
// Memory

// Bytes in target memory order; AccessWidth 0 automatic, 1, 2, 4 or 8.
// Returns the bytes transferred (the first ones of the range, fewer when an
// unmapped or inaccessible byte stops the transfer), -1 when nothing was
// transferred or the call is bad (null buffer, size 0, unknown zone,
// address above 4 GiB, no connection). A read clears the bytes it could not
// read. Without background access (level 0) the default zone refuses
// accesses while the core runs.
TRAXO_API int TRAXOARM_ReadMemEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth);
TRAXO_API int TRAXO_ReadMemEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth);
TRAXO_API int TRAXOARM_WriteMemEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth);
TRAXO_API int TRAXO_WriteMemEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth);

// Items in host order; paStatus (optional) gets 0 per item read, 1 per item
// not read. Returns the number of items read before the first failure,
// negative on error. Addresses must be aligned to the item size.
TRAXO_API int TRAXOARM_ReadMemU8(uint32_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXOARM_ReadMemU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXOARM_ReadMemU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXOARM_ReadMemU64(uint32_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXO_ReadMemU8_64(uint64_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXO_ReadMemU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXO_ReadMemU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus);
TRAXO_API int TRAXO_ReadMemU64_64(uint64_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* paStatus);

// One value in host order; 0 on success.
TRAXO_API int TRAXOARM_WriteU8(uint32_t Addr, uint8_t Data);
TRAXO_API int TRAXOARM_WriteU16(uint32_t Addr, uint16_t Data);
TRAXO_API int TRAXOARM_WriteU32(uint32_t Addr, uint32_t Data);
TRAXO_API int TRAXOARM_WriteU64(uint32_t Addr, uint64_t Data);
TRAXO_API int TRAXO_WriteU8(uint32_t Addr, uint8_t Data);
TRAXO_API int TRAXO_WriteU8_64(uint64_t Addr, uint8_t Data);
TRAXO_API int TRAXO_WriteU16_64(uint64_t Addr, uint16_t Data);
TRAXO_API int TRAXO_WriteU32_64(uint64_t Addr, uint32_t Data);
TRAXO_API int TRAXO_WriteU64_64(uint64_t Addr, uint64_t Data);

// Zoned accesses: sZone names a zone of TRAXO_GetMemZones; null or "" is
// the "Default" zone. An unknown zone is an error (-1).
TRAXO_API int TRAXO_ReadMemZonedEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth, const char* sZone);
TRAXO_API int TRAXO_ReadMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth, const char* sZone);
TRAXO_API int TRAXO_ReadMemZonedU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus, const char* sZone);
TRAXO_API int TRAXO_ReadMemZonedU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* paStatus, const char* sZone);
TRAXO_API int TRAXO_ReadMemZonedU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus, const char* sZone);
TRAXO_API int TRAXO_ReadMemZonedU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* paStatus, const char* sZone);
TRAXO_API int TRAXO_WriteMemZonedEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth, const char* sZone);
TRAXO_API int TRAXO_WriteMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth, const char* sZone);
TRAXO_API int TRAXO_WriteZonedU16(uint32_t Addr, uint16_t Data, const char* sZone);
TRAXO_API int TRAXO_WriteZonedU16_64(uint64_t Addr, uint16_t Data, const char* sZone);
TRAXO_API int TRAXO_WriteZonedU32(uint32_t Addr, uint32_t Data, const char* sZone);
TRAXO_API int TRAXO_WriteZonedU32_64(uint64_t Addr, uint32_t Data, const char* sZone);

// Flash download bracket. Between the two calls, writes into flash are
// collected; TRAXOARM_EndDownload programs them and returns the number of
// bytes programmed, or TRAXOARM_DL_ERR_* (-1 to -4). Writes into flash
// outside the bracket are programmed at once. 0 / negative.
TRAXO_API int TRAXOARM_BeginDownload(uint32_t Flags);
TRAXO_API int TRAXOARM_EndDownload(void);

// ---------------------------------------------------------------------------
// Breakpoints and data events

// Sets a code breakpoint; returns its handle, 0 on failure. A second
// breakpoint at the same address returns the handle of the first.
TRAXO_API int TRAXO_SetBPEx_64(uint64_t Addr, uint32_t TypeFlags);
TRAXO_API int TRAXOARM_SetBPEx(uint32_t Addr, uint32_t TypeFlags);
// Clears a breakpoint by handle, -1 (all ones) clears all; 0 on success.
TRAXO_API int TRAXOARM_ClrBPEx(int Handle);
// Handle of the breakpoint at an address, 0 for none.
TRAXO_API int TRAXOARM_FindBP(uint32_t Addr);
// Index >= 0: fills the information of the Index-th breakpoint. Index -1:
// with a record, fills it for the handle in it (or leaves it when
// there is none). Returns the number of breakpoints, negative on error.
TRAXO_API int TRAXOARM_GetBPInfoEx(int Index, TRAXOARM_BP_INFO* pInfo);
// Allows (1) or forbids (0) software breakpoints; returns the previous setting.
TRAXO_API int TRAXOARM_EnableSoftBPs(char Enable);
// Number of hardware breakpoint units of the connected core (-1 not connected).
TRAXO_API int TRAXOARM_GetNumBPUnits(uint32_t TypeFlags);

// Sets a data event; *pHandle gets its handle. 0 on success, negative
// TRAXOARM_EVENT_ERR_* on failure. An identical event returns the existing handle.
TRAXO_API int TRAXOARM_SetDataEvent(const TRAXOARM_DATA_EVENT* pEvent, uint32_t* pHandle);
// Clears a data event by handle, -1 (all ones) clears all; 0 on success.
TRAXO_API int TRAXOARM_ClrDataEvent(uint32_t Handle);
// Index >= 0: fills the Index-th data event. Index -1: returns the number of
// data events only (the record may be null). Returns the number of data
// events, negative on error.
TRAXO_API int TRAXOARM_GetWPInfoEx(int Index, TRAXOARM_WP_INFO* pInfo);

// ---------------------------------------------------------------------------
// Simple instruction trace
//
// While the trace runs, every instruction the core fetches is recorded with
// its cycle stamp into a ring of TRAXO_STRACE_BUFFER_ENTRIES entries (the
// newest kept), and counted per address for the statistics. A conditional
// instruction whose condition fails (in an IT block, or a conditional branch
// that does not branch) is recorded and fetched like any other and counted as
// not executed. Tracing costs speed: the CPU then runs with a hook on every
// instruction.
//
// Reading (TRAXO_STRACE_Read / ReadEx): newest first. The first read after
// the core ran or stepped starts a new series at the newest instruction
// (TRAXO_STRACE_INFO.Restart tells whether the next read will); the reads of
// a series continue with ever older instructions until the oldest one held,
// then deliver 0. Values from TRAXO_STRACE_MARKER_GAP up are markers, not
// addresses. Time stamps carry the instruction's cycle stamp and its
// position in the read that delivers it (0 = the read's newest).
//
// Trace events (TRAXO_STRACE_Control): with start events set the trace
// records nothing until the core reaches a start address (that instruction
// is the first recorded); a stop address ends recording before its
// instruction. A gap marker separates recordings. Statistics count every
// instruction while the trace runs, whatever the events say.
//
// TRAXO_STRACE_Start on a stopped trace empties the ring and the statistics.

#define TRAXO_STRACE_BUFFER_ENTRIES 2097152u
// Address markers in trace data.
#define TRAXO_STRACE_MARKER_GAP 0xFFFFFFF0u // instructions were not recorded here
// TRAXO_STRACE_Stop modes.
#define TRAXO_STRACE_STOP_MODE_PINS 0 // trace pins or trace buffer
#define TRAXO_STRACE_STOP_MODE_SWO 1
// TRAXO_STRACE_GetInstStats item kinds (Type bits).
#define TRAXO_STRACE_STAT_FETCHED 0x1u
#define TRAXO_STRACE_STAT_NOT_EXECUTED 0x8u
// TRAXO_STRACE_Control commands.
#define TRAXO_STRACE_CMD_ADD_EVENT 0     // pData: TRAXO_STRACE_EVENT_INFO*, Handle filled
#define TRAXO_STRACE_CMD_REMOVE_EVENT 1  // pData: uint32_t* handle
#define TRAXO_STRACE_CMD_REMOVE_EVENTS 2 // pData: null; removes all
// TRAXO_STRACE_EVENT_INFO.Op
#define TRAXO_STRACE_EVENT_OP_START 0
#define TRAXO_STRACE_EVENT_OP_STOP 1
#define TRAXO_STRACE_MAX_EVENTS 256

// One time stamp: 16 bytes.
typedef struct TRAXO_STRACE_TIMESTAMP_INFO {
    uint64_t Timestamp;          // 0: cycle stamp of the instruction
    uint32_t InstIndex;          // 8: position in this read, 0 = its newest
    uint32_t Reserved;           // 12
} TRAXO_STRACE_TIMESTAMP_INFO;

// One statistics entry: 8 bytes.
typedef struct TRAXO_STRACE_INST_STAT {
    uint64_t Cnt;
} TRAXO_STRACE_INST_STAT;

// One trace event: 40 bytes; the caller zeroes it and sets SizeOfStruct,
// Op and Addr.
typedef struct TRAXO_STRACE_EVENT_INFO {
    uint32_t SizeOfStruct;       // 0: 40
    uint8_t Type;                // 4: 0 (instruction address)
    uint8_t Op;                  // 5: TRAXO_STRACE_EVENT_OP_*
    uint8_t Reserved0[2];        // 6
    uint64_t Addr;               // 8
    uint32_t Handle;             // 16: filled by TRAXO_STRACE_CMD_ADD_EVENT
    uint8_t Reserved1[20];       // 20
} TRAXO_STRACE_EVENT_INFO;

// State of the trace: 64 bytes; the caller sets SizeOfStruct.
typedef struct TRAXO_STRACE_INFO {
    uint32_t SizeOfStruct;       // 0: 64
    uint32_t Running;            // 4: 1 while the trace records
    uint32_t Restart;            // 8: 1 when the next read starts a new series
    uint32_t Capacity;           // 12: entries the ring holds at most (0: not told)
    uint64_t NumEntries;         // 16: entries held (markers included)
    uint64_t NumUnread;          // 24: entries the reads of this series have not delivered
    uint64_t TotalFetched;       // 32: instructions counted since the start
    uint64_t TotalNotExecuted;   // 40: of these, condition-failed
    uint64_t NumLost;            // 48: entries the ring dropped (oldest first)
    uint64_t Cycles;             // 56: the core's cycle counter now
} TRAXO_STRACE_INFO;

// Trace port set-up text ("PortWidth=<1|2|4>", or any trace command of
// TRAXOARM_ExecCommand). 0 on success, -1 on a bad text.
TRAXO_API int TRAXO_STRACE_Config(const char* sConfig);
// Starts recording; 0 on success (also when it runs already), negative on
// failure (not connected).
TRAXO_API int TRAXO_STRACE_Start(void);
// Stops recording; the ring and the statistics stay readable. 0 / negative.
TRAXO_API int TRAXO_STRACE_Stop(int Mode);
// Up to NumItems addresses of the read series (see above); returns the
// number delivered, negative on error (not connected, null buffer).
TRAXO_API int TRAXO_STRACE_Read(uint32_t* paAddr, uint32_t NumItems);
// As TRAXO_STRACE_Read, with one time stamp per address into paStamp (room
// for NumItems records) and their number into *pNumStamps (0 while time
// stamps are switched off). Flags must be 0.
TRAXO_API int TRAXO_STRACE_ReadEx(uint32_t* paAddr, uint32_t NumItems, TRAXO_STRACE_TIMESTAMP_INFO* paStamp, int* pNumStamps, int Flags);
// Counts of the NumItems-entry request for the half-words from Addr (even):
// with Type = TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED and
// k = NumItems / 2 - 1: k fetch counts (entry i for Addr + 2i, counted at
// the first half-word of an instruction), the total fetch count of the
// trace, k not-executed counts and the total not-executed count. With one
// kind only: k = NumItems - 1 counts and the total. ItemSize must be 8.
// Returns the number of entries filled, negative on a bad request.
TRAXO_API int TRAXO_STRACE_GetInstStats(void* paItem, uint32_t Addr, uint32_t NumItems, uint32_t ItemSize, uint32_t Type);
// Trace events (TRAXO_STRACE_CMD_*); 0 on success, negative on failure.
TRAXO_API int TRAXO_STRACE_Control(uint32_t Cmd, void* pData);
// Fills the state record; 0 on success, negative when not connected or the
// record is too small.
TRAXO_API int TRAXO_STRACE_GetInfo(TRAXO_STRACE_INFO* pInfo);

// Raw trace: only the capability query is offered.
#define TRAXOARM_RAWTRACE_CMD_GET_CAPS 4 // pData: uint32_t* capability bits
#define TRAXOARM_RAWTRACE_CAP_STREAMING 0x20u // instruction statistics of a streaming trace
// 0 on success, negative for other commands or without a connection.
TRAXO_API int TRAXOARM_RAWTRACE_Control(uint32_t Cmd, void* pData);

// ---------------------------------------------------------------------------
// SWO (Cortex-M over SWD only; TRAXOARM_CAP_SWO)
//
// Writes of the program to the ITM stimulus ports (0xE0000000 + 4 x port;
// 8-, 16- or 32-bit, little-endian bytes) become SWO bytes while the SWO
// capture runs and the port is enabled. The probe keeps the bytes per port,
// up to TRAXOARM_SWO_BUFFER_SIZE in all; bytes beyond are lost.
// TRAXOARM_SWO_ReadStimulus copies without removing; TRAXOARM_SWO_Control
// with TRAXOARM_SWO_CMD_FLUSH removes them.

#define TRAXOARM_SWO_BUFFER_SIZE (1024u * 1024u)
#define TRAXOARM_SWO_MAX_SPEED 12000000u // Hz the simulated probe samples at most
#define TRAXOARM_SWO_MODE_UART 0
#define TRAXOARM_SWO_CMD_FLUSH 2          // pData null: drop everything; else uint32_t* n: drop the
                                          // first n bytes of the port read last
#define TRAXOARM_SWO_CMD_GET_NUM_BYTES 10 // result: bytes held in all ports

// Starts SWO capture at SWOSpeed for the ports of PortMask (bit n = port n).
// The speed must be one TRAXOARM_SWO_GetCompatibleSpeeds lists for CPUSpeed
// (0 picks the fastest). 0 on success, negative on failure.
TRAXO_API int TRAXOARM_SWO_EnableTarget(uint32_t CPUSpeed, uint32_t SWOSpeed, int Mode, uint32_t PortMask);
// Stops capture for the ports of PortMask; the held bytes stay. 0 / negative.
TRAXO_API int TRAXOARM_SWO_DisableTarget(uint32_t PortMask);
TRAXO_API int TRAXOARM_SWO_Control(uint32_t Cmd, void* pData);
// Copies up to NumBytes held bytes of a port (0 to 31); returns the number
// copied, negative on error.
TRAXO_API int TRAXOARM_SWO_ReadStimulus(int Port, uint8_t* pData, uint32_t NumBytes);
// Fills up to NumEntries SWO speeds (Hz, fastest first) that a core clock of
// CPUSpeed can produce (CPUSpeed / n, exactly) and the probe can sample
// (at most MaxSWOSpeed, 0 = the probe's maximum). Returns the number filled,
// negative on error.
TRAXO_API int TRAXOARM_SWO_GetCompatibleSpeeds(uint32_t CPUSpeed, uint32_t MaxSWOSpeed, uint32_t* paSpeed, uint32_t NumEntries);

// ---------------------------------------------------------------------------
// Real-time transfer (VDX): ring buffers in target RAM, found through the
// control block of platform/probe/VdxLayout.h. Reads and writes work while
// the core runs (background access level 1 or 2).

#define TRAXO_VDX_CMD_START 0
#define TRAXO_VDX_CMD_STOP 1
#define TRAXO_VDX_CMD_GET_STATUS 2 // pData: TRAXO_VDX_STATUS*

typedef struct TRAXO_VDX_STATUS {
    uint32_t SizeOfStruct;       // 0: 24
    uint32_t Started;            // 4
    uint32_t Found;              // 8: 1 when the control block is found
    uint32_t Addr;               // 12: its address
    uint32_t NumUpBuffers;       // 16
    uint32_t NumDownBuffers;     // 20
} TRAXO_VDX_STATUS;

// 0 on success, negative on failure.
TRAXO_API int TRAXO_VDXTERMINAL_Control(uint32_t Cmd, void* pData);
// Takes up to NumBytes bytes from up buffer BufferIndex; returns the number
// taken (0 while the block is not found yet), negative on error (not
// started, no such buffer, a corrupt control block, a running core without
// background memory access).
TRAXO_API int TRAXO_VDXTERMINAL_Read(uint32_t BufferIndex, char* pBuffer, uint32_t NumBytes);
// Puts up to NumBytes bytes into down buffer BufferIndex, as many as fit;
// returns the number put, negative on error.
TRAXO_API int TRAXO_VDXTERMINAL_Write(uint32_t BufferIndex, const char* pBuffer, uint32_t NumBytes);

// ---------------------------------------------------------------------------
// High-speed sampling (KVB): every Interval_us of simulated time the probe
// copies the blocks into one record {uint32_t time stamp in microseconds of
// simulated time, then the bytes of every block in order}. Unreadable bytes
// read as 0. Records wait in a buffer of TRAXO_KVB_BUFFER_SIZE bytes; when it
// is full the oldest records go.

#define TRAXO_KVB_MAX_BLOCKS 511
#define TRAXO_KVB_MAX_RECORD_SIZE 65536u
#define TRAXO_KVB_BUFFER_SIZE (4u * 1024u * 1024u)
#define TRAXO_KVB_ERR_GENERIC (-1)         // bad arguments, not connected, already started
#define TRAXO_KVB_ERR_NO_MEMORY (-2)       // the record would exceed TRAXO_KVB_MAX_RECORD_SIZE
#define TRAXO_KVB_ERR_TOO_MANY_BLOCKS (-3)
#define TRAXO_KVB_ERR_NOT_SUPPORTED (-4)   // no background memory access

// One block to sample: 16 bytes.
typedef struct TRAXO_KVB_BLOCK {
    uint32_t Addr;
    uint32_t NumBytes;
    uint64_t Reserved;
} TRAXO_KVB_BLOCK;

// Interval_us 0 samples as fast as the probe can: every microsecond. Flags
// must be 0. 0 or TRAXO_KVB_ERR_*.
TRAXO_API int TRAXO_KVB_Start(const TRAXO_KVB_BLOCK* paBlock, uint32_t NumBlocks, int Interval_us, int Flags);
// 0, negative when not started.
TRAXO_API int TRAXO_KVB_Stop(void);
// Whole records only; returns the bytes delivered, negative on error.
TRAXO_API int TRAXO_KVB_Read(uint8_t* pData, uint32_t NumBytes);

// ---------------------------------------------------------------------------
// Power trace: one channel (mask 0x1), sampled at the set-up frequency in
// simulated time. The figure is derived from the instructions the core
// executed since the previous sample: TRAXO_POWERTRACE_BASE_UA plus
// TRAXO_POWERTRACE_MEMORY_UA times the share of memory-access instructions,
// in microamperes (milliamperes without TRAXO_POWERTRACE_CAP_MICROAMPS in the
// set-up flags). A sample is a uint64_t: time stamp in microseconds of
// simulated time (bits 0-31), value (bits 32-63). Samples wait in a buffer of
// TRAXO_POWERTRACE_BUFFER_SAMPLES; when it is full the oldest go.

#define TRAXO_POWERTRACE_CMD_SETUP 0 // pIn: TRAXO_POWERTRACE_SETUP*; result: the frequency chosen
#define TRAXO_POWERTRACE_CMD_START 1
#define TRAXO_POWERTRACE_CMD_STOP 2
#define TRAXO_POWERTRACE_CMD_FLUSH 3
#define TRAXO_POWERTRACE_CMD_GET_CAPS 4 // pOut: TRAXO_POWERTRACE_CAPS*
#define TRAXO_POWERTRACE_CAP_MICROAMPS 0x2u
#define TRAXO_POWERTRACE_CHANNELS 0x1u
#define TRAXO_POWERTRACE_MAX_FREQ 1000000u
#define TRAXO_POWERTRACE_BASE_UA 12000u
#define TRAXO_POWERTRACE_MEMORY_UA 8000u
#define TRAXO_POWERTRACE_BUFFER_SAMPLES 262144u

// Set-up record: 24 bytes.
typedef struct TRAXO_POWERTRACE_SETUP {
    uint32_t SizeOfStruct;       // 0: 24
    uint32_t ChannelMask;        // 4
    uint32_t SampleFreq;         // 8: Hz asked
    uint32_t RefSelect;          // 12: accepted, not used
    uint32_t RefValue;           // 16: accepted, not used
    uint32_t Flags;              // 20: TRAXO_POWERTRACE_CAP_MICROAMPS for microamperes
} TRAXO_POWERTRACE_SETUP;

// Capability record: 12 bytes; the caller sets SizeOfStruct.
typedef struct TRAXO_POWERTRACE_CAPS {
    uint32_t SizeOfStruct;       // 0: 12
    uint32_t ChannelMask;        // 4: TRAXO_POWERTRACE_CHANNELS
    uint32_t Flags;              // 8: TRAXO_POWERTRACE_CAP_MICROAMPS
} TRAXO_POWERTRACE_CAPS;

// Set-up: the frequency chosen (the asked one limited to 1 Hz ..
// min(TRAXO_POWERTRACE_MAX_FREQ, core clock) and rounded to a whole number
// of cycles per sample), negative on error. Start needs a set-up; start,
// stop, flush and capabilities answer 0, negative on error.
TRAXO_API int TRAXO_POWERTRACE_Control(int Cmd, void* pIn, void* pOut);
// Returns the samples delivered, negative on error.
TRAXO_API int TRAXO_POWERTRACE_Read(uint64_t* paSample, uint32_t NumSamples);

#ifdef __cplusplus
}
#endif
