#include "target/JobTypes.h"

namespace {

struct JobTypeRow {
    const char* name;   // null: the value has no job name
    U8 ring;
    bool needsFirstParam;
    int timeoutMs;
};

// Indexed by type, 0 to 63.
constexpr JobTypeRow kJobTypes[64] = {
    /*  0 */ {nullptr, 2, false, 5000},
    /*  1 */ {"JT_CONNECT", 0, false, 120000},
    /*  2 */ {"JT_DISCONNECT", 0, false, 5000},
    /*  3 */ {"JT_RESET", 0, false, 60000},
    /*  4 */ {"JT_HALT", 0, false, 5000},
    /*  5 */ {"JT_CONTINUE", 0, false, 5000},
    /*  6 */ {"JT_STEP_INST", 0, false, 5000},
    /*  7 */ {"JT_STEP_INTO", 0, false, 5000},
    /*  8 */ {"JT_STEP_OVER", 0, false, 5000},
    /*  9 */ {"JT_STEP_OUT", 0, false, 5000},
    /* 10 */ {nullptr, 1, false, 5000},
    /* 11 */ {"JT_RUN_TO", 0, false, 5000},
    /* 12 */ {"JT_EXEC_TRAXO_CMD", 0, true, 60000},
    /* 13 */ {"JT_SET_BP", 0, false, 5000},
    /* 14 */ {"JT_SET_BPS", 0, true, 5000},
    /* 15 */ {"JT_CLEAR_BP", 0, false, 5000},
    /* 16 */ {"JT_CLEAR_BPS", 0, true, 5000},
    /* 17 */ {"JT_CLEAR_ALL_BPS", 0, false, 5000},
    /* 18 */ {"JT_RESET_BPS", 0, false, 5000},
    /* 19 */ {"JT_SET_WPS", 0, true, 5000},
    /* 20 */ {"JT_CLEAR_WPS", 0, true, 5000},
    /* 21 */ {"JT_CLEAR_ALL_WPS", 0, false, 5000},
    /* 22 */ {"JT_SET_TPS", 0, true, 5000},
    /* 23 */ {"JT_CLEAR_TPS", 0, true, 5000},
    /* 24 */ {"JT_CLEAR_ALL_TPS", 0, false, 5000},
    /* 25 */ {"JT_WRITE_VECTOR_CATCH", 0, false, 5000},
    /* 26 */ {"JT_READ_REGS", 1, true, 10000},
    /* 27 */ {"JT_WRITE_REGS", 0, true, 10000},
    /* 28 */ {"JT_READ_SYS_REG", 1, true, 5000},
    /* 29 */ {"JT_WRITE_SYS_REG", 0, true, 5000},
    /* 30 */ {"JT_END_DOWNLOAD", 0, false, 120000},
    /* 31 */ {"JT_READ_MEM", 1, false, 10000},
    /* 32 */ {"JT_WRITE_MEM", 0, true, 120000},
    /* 33 */ {"JT_WRITE_MEM_MULTIPLE", 0, true, 120000},
    /* 34 */ {"JT_READ_BYTE", 0, false, 5000},
    /* 35 */ {"JT_WRITE_BYTE", 0, false, 5000},
    /* 36 */ {"JT_START_SIMPLE_TRACE", 0, false, 5000},
    /* 37 */ {"JT_STOP_SIMPLE_TRACE", 0, false, 5000},
    /* 38 */ {"JT_READ_SIMPLE_TRACE", 1, true, 5000},
    /* 39 */ {"JT_READ_INST_STATS", 1, true, 5000},
    /* 40 */ {"JT_FLUSH_STRACE_BUFFER", 0, false, 5000},
    /* 41 */ {"JT_START_SWO_TRACE", 0, false, 10000},
    /* 42 */ {"JT_STOP_SWO_TRACE", 0, false, 10000},
    /* 43 */ {"JT_READ_SWO_TRACE", 1, true, 5000},
    /* 44 */ {"JT_SWO_GET_COMPAT_SPEEDS", 0, true, 5000},
    /* 45 */ {"JT_START_VDX", 0, false, 10000},
    /* 46 */ {"JT_STOP_VDX", 0, false, 10000},
    /* 47 */ {"JT_FLUSH_VDX", 1, false, 10000},
    /* 48 */ {"JT_READ_VDX", 1, true, 5000},
    /* 49 */ {"JT_WRITE_VDX", 1, false, 5000},
    /* 50 */ {"JT_START_KVB", 0, false, 10000},
    /* 51 */ {"JT_STOP_KVB", 0, false, 10000},
    /* 52 */ {"JT_READ_KVB", 1, true, 5000},
    /* 53 */ {"JT_START_POWER_TRACE", 0, false, 10000},
    /* 54 */ {"JT_STOP_POWER_TRACE", 0, false, 10000},
    /* 55 */ {"JT_READ_POWER_TRACE", 1, false, 5000},
    /* 56 */ {"JT_FLUSH_POWER_TRACE", 0, false, 5000},
    /* 57 */ {"JT_CONFIGURE", 0, true, 60000},
    /* 58 */ {"JT_SET_CONFIG_PARAM", 0, false, 5000},
    /* 59 */ {"JT_GET_DEVICE_INFO", 1, true, 5000},
    /* 60 */ {"JT_MEASURE_CORE_SPEED", 2, false, 5000},
    /* 61 */ {"JT_RESET_EXEC_STATE", 0, false, 5000},
    /* 62 */ {"JT_SET_EXEC_STATE", 0, false, 5000},
    /* 63 */ {nullptr, 1, false, 5000},
};

} // namespace

U32 GetJobQueueClass(int type)
{
    const U32 value = U32(type);
    if (value == 64)
        return 2;
    if (value > 64)
        return 1;
    return kJobTypes[value].ring;
}

int GetJobTimeout(int type)
{
    const U32 value = U32(type);
    return value < 64 ? kJobTypes[value].timeoutMs : 5000;
}

const char* GetJobTypeName(int type)
{
    const U32 value = U32(type);
    if (value == 64)
        return "Last";
    if (value < 64 && kJobTypes[value].name)
        return kJobTypes[value].name;
    return "Unknown";
}

bool JobNeedsFirstParam(int type)
{
    const U32 value = U32(type);
    return value < 64 && kJobTypes[value].needsFirstParam;
}

bool IsStepJobType(int type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}
