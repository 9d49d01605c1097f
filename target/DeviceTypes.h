#pragma once
// Enumerations of the target access layer that travel in jobs, events and
// listener callbacks.
#include "foundation/Types.h"

enum CONNECT_MODES : int {
    CM_DOWNLOAD_RESET = 0,
    CM_ATTACH = 1,
    CM_ATTACH_HALT = 2,
    // A bare probe connection without finishing (a project script connects).
    CM_CONNECT_ONLY = 3,
};

enum RESET_MODES : int {
    RM_RESET_HALT = 0,
    RM_BREAK_AT_SYMBOL = 1,
    RM_RESET_AND_RUN = 2,
    // The reset that starts a download; reported to the main window only.
    RM_RESET_FOR_DOWNLOAD = 3,
    // The probe's hardware reset alone.
    RM_HARDWARE_ONLY = 4,
};

enum RESUME_MODES : int {
    GO_USER = 0,
    GO_RUN_TO = 1,
    // The resume after a served semihosting request: the run the request
    // interrupted goes on, so nothing that starts afresh with a user's run
    // (samples, time origins, the before-resume hooks) may start again.
    GO_AFTER_TRAP = 2,
};

enum HALT_REASONS : int {
    HR_HALTED = 0,
    HR_PC_WRITTEN = 1,
    HR_BREAKPOINT = 2,
    HR_RUN_TO = 3,
};

enum DOWNLOAD_MODES : int {
    DM_PROGRAM_FILE = 0,
    DM_DATA_FILE = 1,
    DM_MEMORY_IMAGE = 2,
};

enum BP_STATES : int {
    BP_STATE_OFF = 0,
    BP_STATE_ON = 1,
    BP_STATE_ON_HIDDEN = 2,
    BP_STATE_DISABLED = 4,
    BP_STATE_MIXED = 5,
    BP_STATE_UNKNOWN = 6,
};

enum BP_TYPES : int {
    BP_TYPE_ANY = 0,
    BP_TYPE_HARD = 1,
    BP_TYPE_SOFT = 2,
    BP_TYPE_FLASH = 3,
    BP_TYPE_RAM = 4,
    BP_TYPE_PENDING = 5,
    BP_TYPE_MIXED = 6,
};

enum DEV_CONFIG_PARAMS : int {
    DCP_DEVICE_INDEX = 0,
    DCP_CORE_INDEX = 1,
    DCP_USB_SERIAL_NO = 2,
    DCP_USE_SERIAL_NO = 3,
    DCP_HOST_IF = 4,
    DCP_TARGET_IF = 5,
    DCP_TIF_SPEED = 6,
    DCP_USE_MAX_SPEED = 7,
    DCP_USE_ADAPTIVE = 8,
    DCP_ENDIAN = 9,
    DCP_DR_PRE = 10,
    DCP_IR_PRE = 11,
    DCP_MULTIPLE_TARGETS = 12,
    DCP_RESERVED = 13,
    DCP_BREAK_ADDR = 14,
    DCP_VDX_CTRL_BLOCK_ADDR = 15,
    DCP_VDX_SEARCH_RANGE_COUNT = 16,
    DCP_SUPPRESS_MESSAGES = 17,
    DCP_SEMIHOST_BP_ADDR = 18,
    DCP_HOST_NAME = 19,
    DCP_DEVICE_NAME = 20,
    DCP_SCRIPT_FILE = 21,
    DCP_LOG_FILE = 22,
};

// Flag word of every memory request.
enum MEM_ACCESS_FLAGS : U32 {
    MA_ALLOW_AT_STARTUP = 0x01,
    MA_NO_CACHE = 0x02,
    MA_ITEM_FALLBACK = 0x04,
    MA_HALT_IF_RUNNING = 0x08,
    MA_FLASH_DOWNLOAD = 0x10,
};

// The records the breakpoint manager hands over with watchpoint and
// tracepoint jobs; the device tables define them.
struct WP;
struct TP;

// The execution state of the target as the device thread last read it.
struct EXEC_STATE {
    U64 SP;
    U64 PC;
    U64 ReturnAddress;
    U8 SPState;             // 0 valid, 1 not readable now, 3 not known
    U8 PCState;
    U8 ReturnAddressState;
    I32 SourceFileIndex;    // -1 none
    I32 SourceLine;
    U64 FunctionStart;      // all ones: none
    U64 FunctionEnd;        // saturates at all ones
    U64 FunctionHandle;
};
