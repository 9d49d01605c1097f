/* RTOS awareness for the small cooperative kernel of the test firmware:
 * the running task, the ready list and the delayed list of the kernel
 * record qk, each task's saved context for its registers. Works for the
 * Cortex-M and the RV32 build; the register names tell which one runs. */
#include "platform/rtos/common/RtosPluginCommon.h"

#include <stdio.h>
#include <string.h>

/* Offsets of the kernel's records (asked of the debugger, these when it
 * does not know them). */
static uint32_t g_taskSp, g_taskName, g_taskPriority, g_taskState, g_taskNext, g_taskStack, g_taskWords;
static uint32_t g_kernelCurrent, g_kernelReady, g_kernelDelayed;
/* Bytes of a saved context: a task's stack pointer lies above it. */
static uint32_t g_contextBytes = 36;

static void ReadLayout(void)
{
    g_taskSp = RtosMemberOffset("qk_task", "sp", 0);
    g_taskName = RtosMemberOffset("qk_task", "name", 4);
    g_taskPriority = RtosMemberOffset("qk_task", "priority", 8);
    g_taskState = RtosMemberOffset("qk_task", "state", 12);
    g_taskNext = RtosMemberOffset("qk_task", "next", 20);
    g_taskStack = RtosMemberOffset("qk_task", "stack_base", 28);
    g_taskWords = RtosMemberOffset("qk_task", "stack_words", 32);
    g_kernelCurrent = RtosMemberOffset("qk", "current", 0);
    g_kernelReady = RtosMemberOffset("qk", "ready", 4);
    g_kernelDelayed = RtosMemberOffset("qk", "delayed", 8);
    uint32_t arch = 0;
    const uint32_t archAddress = RtosSymbolAddress("qk_arch");
    g_contextBytes = archAddress && RtosRead32(archAddress, &arch) == 0 && arch == 1 ? 64 : 36;
}

/* One task's row; -1 when its record cannot be read or does not hold
 * together (a switched-out task's saved stack pointer lies in its stack). */
static int AddTask(int handle, uint32_t task, const char* status)
{
    uint32_t sp = 0, nameAddress = 0, priority = 0, stack = 0, words = 0;
    char name[33];
    if (RtosRead32(task + g_taskSp, &sp) || RtosRead32(task + g_taskName, &nameAddress)
        || RtosRead32(task + g_taskPriority, &priority) || RtosRead32(task + g_taskStack, &stack)
        || RtosRead32(task + g_taskWords, &words))
        return -1;
    const int running = strcmp(status, "Running") == 0;
    if (words == 0 || words > 0x100000u || (!running && (sp < stack || sp - stack >= words * 4u)))
        return -1;
    if (RtosReadText(nameAddress, name, sizeof name))
        snprintf(name, sizeof name, "<unreadable name>");
    RtosRememberTask(task);
    /* The running task's stack pointer is the processor's, not a saved one. */
    RtosAddTaskRow(handle, task, name, priority, status, sp + g_contextBytes, !running);
    return 0;
}

/* The tasks of one list, at most RTOS_MAX_TASKS; an error row for a list
 * that cannot be read, loops or does not end. */
static int AddList(int handle, uint32_t head, const char* status)
{
    uint32_t task = 0;
    if (RtosRead32(head, &task)) {
        RtosAddErrorRow(handle, "list head unreadable");
        return -1;
    }
    for (int n = 0; task != 0; ++n) {
        if (n >= RTOS_MAX_TASKS) {
            RtosAddErrorRow(handle, "list does not end");
            return -1;
        }
        if (RtosIsKnownTask(task)) {
            RtosAddErrorRow(handle, "list loops");
            return -1;
        }
        if (AddTask(handle, task, status) || RtosRead32(task + g_taskNext, &task)) {
            RtosAddErrorRow(handle, "task record unreadable");
            return -1;
        }
    }
    return 0;
}

static int OnUpdate(unsigned int argument)
{
    (void)argument;
    const int handle = RtosBeginTable();
    const uint32_t kernel = RtosSymbolAddress("qk");
    if (!kernel) {
        RtosAddErrorRow(handle, "kernel record qk not found");
        return -1;
    }
    ReadLayout();
    uint32_t current = 0;
    if (RtosRead32(kernel + g_kernelCurrent, &current)) {
        RtosAddErrorRow(handle, "kernel record unreadable");
        return -1;
    }
    if (current && AddTask(handle, current, "Running")) {
        RtosAddErrorRow(handle, "task record unreadable");
        return -1;
    }
    if (AddList(handle, kernel + g_kernelReady, "Ready") || AddList(handle, kernel + g_kernelDelayed, "Waiting"))
        return -1;
    return 0;
}

/* The saved context of a switched-out task, from its saved stack pointer
 * up: Cortex-M r4-r11 then the return address; RV32 ra then s0-s11. */
struct SavedContext {
    int riscv;
    uint32_t sp;
    uint32_t words[13];
    uint64_t* values;
    uint8_t* states;
};

static void Deliver(struct SavedContext* c, int position, uint32_t value)
{
    c->values[position] = value;
    c->states[position] = RTOS_REG_VALID;
}

static void VisitName(int position, const char* name, void* data)
{
    struct SavedContext* c = data;
    if (c->riscv) {
        const int r = RtosRiscvRegister(name);
        if (r == RTOS_RV_PC)
            Deliver(c, position, c->words[0]);
        else if (r == 2)
            Deliver(c, position, c->sp + 64);
        else if (r == 8 || r == 9)
            Deliver(c, position, c->words[1 + (r - 8)]);
        else if (r >= 18 && r <= 27)
            Deliver(c, position, c->words[3 + (r - 18)]);
        return;
    }
    const int r = RtosArmRegister(name);
    if (r >= 4 && r <= 11)
        Deliver(c, position, c->words[r - 4]);
    else if (r == RTOS_ARM_SP)
        Deliver(c, position, c->sp + 36);
    else if (r == RTOS_ARM_PC)
        Deliver(c, position, c->words[8] & ~1u);
}

static int IsRiscv(const char* names, int count)
{
    int riscv = 0;
    for (const char* p = names; p && *p && count > 0; --count) {
        if (!strncasecmp(p, "ra,", 3) || !strncasecmp(p, "x1,", 3))
            riscv = 1;
        p = strchr(p, ',');
        p = p ? p + 1 : NULL;
    }
    return riscv;
}

static int GetTaskRegs(unsigned int task, const char* core, uint64_t* values, uint8_t* states, const char* names,
                       int count)
{
    (void)core;
    if (!values || !states || !names || count <= 0 || !RtosIsKnownTask(task))
        return -1;
    struct SavedContext c;
    memset(&c, 0, sizeof c);
    c.riscv = IsRiscv(names, count);
    if (RtosRead32(task + g_taskSp, &c.sp))
        return -1;
    const int words = c.riscv ? 13 : 9;
    for (int i = 0; i < words; ++i) {
        if (RtosRead32(c.sp + 4u * (uint32_t)i, &c.words[i]))
            return -1;
    }
    c.values = values;
    c.states = states;
    RtosForEachName(names, count, VisitName, &c);
    return 0;
}

static int GetContextSwitchInfo(RtosContextSwitchInfo* info)
{
    const uint32_t address = RtosSymbolAddress("qk_switch");
    if (!info || !address)
        return -1;
    info->count = 1;
    info->addresses[0] = address & ~1u;
    return 0;
}

RTOS_EXPORT int PLUGIN_GetName(char* buffer, int size)
{
    if (!buffer || size < 12)
        return -1;
    strcpy(buffer, "QueltKernel");
    return 0;
}

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    if (!api || count < RTOS_PLUGIN_API_COUNT || !g_rtosDebugger)
        return -1;
    api->GetTaskRegs = GetTaskRegs;
    api->OnInit = RtosOnInit;
    api->OnDebugStart = RtosOnDebugStart;
    api->OnDebugEnd = RtosOnDebugEnd;
    api->OnUpdate = OnUpdate;
    api->pfGetContextSwitchInfo = GetContextSwitchInfo;
    api->GetTaskRegsV2 = GetTaskRegs;
    return 0;
}
