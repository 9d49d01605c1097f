#pragma once
// The job types of the device and what each one is queued and waited with:
// its ring, its default wait time-out and its name for messages.
#include "foundation/Types.h"

enum JOB_TYPES : I32 {
    JT_NONE = 0,
    JT_CONNECT = 1,
    JT_DISCONNECT = 2,
    JT_RESET = 3,
    JT_HALT = 4,
    JT_CONTINUE = 5,
    JT_STEP_INST = 6,
    JT_STEP_INTO = 7,
    JT_STEP_OVER = 8,
    JT_STEP_OUT = 9,
    // Not a job: stands for any of the four step jobs in IsJobPending.
    JT_ANY_STEP = 10,
    JT_RUN_TO = 11,
    JT_EXEC_TRAXO_CMD = 12,
    JT_SET_BP = 13,
    JT_SET_BPS = 14,
    JT_CLEAR_BP = 15,
    JT_CLEAR_BPS = 16,
    JT_CLEAR_ALL_BPS = 17,
    JT_RESET_BPS = 18,
    JT_SET_WPS = 19,
    JT_CLEAR_WPS = 20,
    JT_CLEAR_ALL_WPS = 21,
    JT_SET_TPS = 22,
    JT_CLEAR_TPS = 23,
    JT_CLEAR_ALL_TPS = 24,
    JT_WRITE_VECTOR_CATCH = 25,
    JT_READ_REGS = 26,
    JT_WRITE_REGS = 27,
    JT_READ_SYS_REG = 28,
    JT_WRITE_SYS_REG = 29,
    JT_END_DOWNLOAD = 30,
    JT_READ_MEM = 31,
    JT_WRITE_MEM = 32,
    JT_WRITE_MEM_MULTIPLE = 33,
    JT_READ_BYTE = 34,
    JT_WRITE_BYTE = 35,
    JT_START_SIMPLE_TRACE = 36,
    JT_STOP_SIMPLE_TRACE = 37,
    JT_READ_SIMPLE_TRACE = 38,
    JT_READ_INST_STATS = 39,
    JT_FLUSH_STRACE_BUFFER = 40,
    JT_START_SWO_TRACE = 41,
    JT_STOP_SWO_TRACE = 42,
    JT_READ_SWO_TRACE = 43,
    JT_SWO_GET_COMPAT_SPEEDS = 44,
    JT_START_VDX = 45,
    JT_STOP_VDX = 46,
    JT_FLUSH_VDX = 47,
    JT_READ_VDX = 48,
    JT_WRITE_VDX = 49,
    JT_START_KVB = 50,
    JT_STOP_KVB = 51,
    JT_READ_KVB = 52,
    JT_START_POWER_TRACE = 53,
    JT_STOP_POWER_TRACE = 54,
    JT_READ_POWER_TRACE = 55,
    JT_FLUSH_POWER_TRACE = 56,
    JT_CONFIGURE = 57,
    JT_SET_CONFIG_PARAM = 58,
    JT_GET_DEVICE_INFO = 59,
    JT_MEASURE_CORE_SPEED = 60,
    JT_RESET_EXEC_STATE = 61,
    JT_SET_EXEC_STATE = 62,
    // Not a job: stands for any type in FindJob.
    JT_ANY = 63,
    JT_LAST = 64,
};

// Ring 0 (control), 1 (reads and stream transfers) or 2 (measurement).
// Negative values count as large ones.
U32 GetJobQueueClass(int type);
// Default wait time-out in milliseconds.
int GetJobTimeout(int type);
// "JT_..." for a named type, "Last" for 64, "Unknown" otherwise.
const char* GetJobTypeName(int type);
// True for the types whose first dynamic parameter must be present.
bool JobNeedsFirstParam(int type);
// True for JT_STEP_INST to JT_STEP_OUT.
bool IsStepJobType(int type);
