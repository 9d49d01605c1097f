/* RTOS awareness for FreeRTOS on Cortex-M, from FreeRTOS's public
 * description of its task records: the current task pxCurrentTCB, one ready
 * list per priority, the delayed lists behind pxDelayedTaskList and
 * pxOverflowDelayedTaskList, the suspended list, the deleted tasks waiting
 * for termination and the pending-ready list; a task control block begins
 * with its saved top of stack. Offsets are asked of the debugger's symbols
 * and fall back to the documented 32-bit layout.
 *
 * One library per port, each with its own FreeRTOSPort*.c that names the
 * port and this code in common. The Cortex-M3 port (FreeRTOSPlugin_CM3)
 * keeps r4-r11 below the frame the processor stacks (r0-r3, r12, lr, pc,
 * xPSR). The Cortex-M4F and M7 ports (FreeRTOSPlugin_CM4F, _CM7) keep
 * r4-r11 and the task's own exception return value (EXC_RETURN) there, and
 * when that value's bit 4 is clear (the task used the FPU) s16-s31 above
 * them and an extended frame (s0-s15, FPSCR and a reserved word above the
 * basic one). Either frame has one word of padding above it when bit 9 of
 * the stacked xPSR is set. Those ports enable the FPU in vPortEnableVFP,
 * which the Cortex-M3 port does not have: a program built for the other
 * port is told in an error row and no stack is shown.
 *
 * A task's state follows the kernel's own rule (eTaskGetState): the current
 * task runs once the scheduler does; a task whose event item waits on the
 * pending-ready list is ready; one on a delayed list is blocked; one on the
 * suspended list is blocked while its event item sits in an event list or
 * any of its notification slots waits, else suspended; one waiting for
 * termination is deleted; the rest are ready. A task whose priority a mutex
 * raised shows its base priority beside it. Every list is read on its own
 * and reports its own error; a record that cannot be a task gets an error
 * row, a saved context that cannot be read is said in the task's row. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

#include <stdio.h>
#include <string.h>

/* 1 for the ports that save the FPU context (Cortex-M4F, M7); set by the
 * library's port. */
static int g_portFpu;

#define MAX_PRIORITIES 32
#define MAX_NAME 64
/* Words the port saves below the processor's frame: r4-r11, and EXC_RETURN
 * on the FPU ports; then s16-s31 for a task that used the FPU. */
#define SAVED_CORE_WORDS (g_portFpu ? 9u : 8u)
#define SAVED_FP_WORDS 16u
/* The processor's frames: r0-r3, r12, lr, pc, xPSR; the extended one adds
 * s0-s15, FPSCR and a reserved word. */
#define BASIC_FRAME_WORDS 8u
#define EXTENDED_FRAME_WORDS 26u
#define XPSR_PADDED (1u << 9)
#define EXC_RETURN_BASIC_FRAME (1u << 4)
/* ucNotifyState of a task waiting for a notification. */
#define WAITING_NOTIFICATION 1
/* Notification slots read at most, whatever the program's type says. */
#define MAX_NOTIFY_SLOTS 32

static uint32_t g_tcbTop, g_tcbStateItem, g_tcbEventItem, g_tcbPriority, g_tcbStack, g_tcbName, g_nameLength;
static uint32_t g_tcbNotifyState, g_notifySlots, g_tcbBasePriority;
static int g_hasNotifyState, g_hasBasePriority;
/* Set when the program was built for the other port's frames: no task's
 * stack is read then. */
static int g_otherPort;
static uint32_t g_listCount, g_listEnd, g_itemNext, g_itemOwner, g_itemContainer, g_listSize;
static uint32_t g_maxPriorities;
/* The kernel's lists this update compares containers with. */
static uint32_t g_delayed, g_overflow, g_suspended, g_pendingReady;
/* The memory a task record may live in: the architecture's SRAM and
 * external RAM regions and the 512 MiB region of the kernel's own data. */
static uint32_t g_dataRegion;

static void ReadLayout(void)
{
    g_tcbTop = RtosMemberOffset("tskTaskControlBlock", "pxTopOfStack", 0);
    g_tcbStateItem = RtosMemberOffset("tskTaskControlBlock", "xStateListItem", 4);
    g_tcbEventItem = RtosMemberOffset("tskTaskControlBlock", "xEventListItem", 24);
    g_tcbPriority = RtosMemberOffset("tskTaskControlBlock", "uxPriority", 44);
    g_tcbStack = RtosMemberOffset("tskTaskControlBlock", "pxStack", 48);
    g_tcbName = RtosMemberOffset("tskTaskControlBlock", "pcTaskName", 52);
    /* Only kernels built with task notifications have it. */
    int address = 0;
    unsigned size = 0;
    g_tcbNotifyState = RtosMemberOffset("tskTaskControlBlock", "ucNotifyState", 0xFFFFFFFFu);
    g_hasNotifyState = g_tcbNotifyState != 0xFFFFFFFFu;
    /* One byte per slot: the member's size is the kernel's
     * configTASK_NOTIFICATION_ARRAY_ENTRIES. */
    g_notifySlots = 1;
    if (g_hasNotifyState && g_rtosDebugger->GetSymInfo("tskTaskControlBlock", "ucNotifyState", &address, &size) == 0
        && size > 0)
        g_notifySlots = size < MAX_NOTIFY_SLOTS ? size : MAX_NOTIFY_SLOTS;
    /* Only kernels built with mutexes have it. */
    g_tcbBasePriority = RtosMemberOffset("tskTaskControlBlock", "uxBasePriority", 0xFFFFFFFFu);
    g_hasBasePriority = g_tcbBasePriority != 0xFFFFFFFFu;
    g_listCount = RtosMemberOffset("xLIST", "uxNumberOfItems", 0);
    g_listEnd = RtosMemberOffset("xLIST", "xListEnd", 8);
    g_itemNext = RtosMemberOffset("xLIST_ITEM", "pxNext", 4);
    g_itemOwner = RtosMemberOffset("xLIST_ITEM", "pvOwner", 12);
    /* Older kernels call the container pvContainer. */
    g_itemContainer = RtosMemberOffset("xLIST_ITEM", "pxContainer", 0xFFFFFFFFu);
    if (g_itemContainer == 0xFFFFFFFFu)
        g_itemContainer = RtosMemberOffset("xLIST_ITEM", "pvContainer", 16);
    g_listSize = RtosSymbolSize("xLIST", 20);
    g_nameLength = 16;
    if (g_rtosDebugger->GetSymInfo("tskTaskControlBlock", "pcTaskName", &address, &size) == 0 && size > 0)
        g_nameLength = size;
    if (g_nameLength > MAX_NAME)
        g_nameLength = MAX_NAME;
    if (g_listSize == 0 || g_listSize > 64)
        g_listSize = 20;
}

static int InRam(uint32_t address, uint32_t bytes)
{
    if (address & 3u || address + bytes < address)
        return 0;
    const uint32_t region = address >> 29;
    if (region != (address + bytes - 1) >> 29)
        return 0;
    return region == 1 || region == 3 || region == 4 || region == g_dataRegion;
}

struct Task {
    uint32_t tcb, top, priority, basePriority, stack, stateContainer, eventContainer;
    char name[MAX_NAME + 1];
};

/* Reads a task record and checks what a real one satisfies; on failure
 * the reason, for the error row. */
static const char* ReadTask(uint32_t tcb, struct Task* t)
{
    memset(t, 0, sizeof *t);
    t->tcb = tcb;
    if (!InRam(tcb, g_tcbName + g_nameLength))
        return "not in RAM";
    char raw[MAX_NAME];
    if (RtosRead32(tcb + g_tcbTop, &t->top) || RtosRead32(tcb + g_tcbPriority, &t->priority)
        || RtosRead32(tcb + g_tcbStack, &t->stack)
        || RtosRead32(tcb + g_tcbStateItem + g_itemContainer, &t->stateContainer)
        || RtosRead32(tcb + g_tcbEventItem + g_itemContainer, &t->eventContainer)
        || g_rtosDebugger->ReadMem(tcb + g_tcbName, g_nameLength, raw) != (int)g_nameLength)
        return "unreadable";
    if (t->priority >= g_maxPriorities)
        return "priority out of range";
    t->basePriority = t->priority;
    if (g_hasBasePriority && RtosRead32(tcb + g_tcbBasePriority, &t->basePriority))
        return "unreadable";
    /* The saved top of stack is the task's context, not its record: one
     * that cannot be read is said in the task's row. */
    if (!InRam(t->stack, 4))
        return "stack not in RAM";
    uint32_t n = 0;
    for (; n < g_nameLength && raw[n]; ++n) {
        if (raw[n] < 0x20 || raw[n] > 0x7E)
            return "name not printable";
    }
    if (n == g_nameLength)
        return "name not terminated";
    memcpy(t->name, raw, n);
    t->name[n] = 0;
    return NULL;
}

static void AddTaskErrorRow(int handle, uint32_t tcb, const char* reason)
{
    char text[80];
    snprintf(text, sizeof text, "task record at 0x%08X %s", tcb, reason);
    RtosAddErrorRow(handle, text);
}

/* A switched-out task's context as the port saved it, in the plug-in's
 * register numbering (RTOS_ARM_*): r0-r15, xPSR, and s0-s31 and FPSCR when
 * the task saved them. */
struct SavedContext {
    uint32_t core[RTOS_ARM_XPSR + 1];
    uint32_t fp[RTOS_ARM_FPSCR - RTOS_ARM_S0 + 1];
    int hasFp;
};

static int ReadWords(uint32_t address, uint32_t* words, uint32_t count)
{
    uint8_t bytes[4 * (SAVED_FP_WORDS + EXTENDED_FRAME_WORDS)];
    if (count > sizeof bytes / 4 || g_rtosDebugger->ReadMem(address, 4 * count, bytes) != (int)(4 * count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        words[i] = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 | (uint32_t)bytes[4 * i + 2] << 16
                   | (uint32_t)bytes[4 * i + 3] << 24;
    return 0;
}

/* Reads the context below pxTopOfStack; the stack pointer before the
 * switch lies above the processor's frame and its padding word. On failure
 * the text for the task's row. */
static const char* ReadContext(const struct Task* t, struct SavedContext* c, char* fault, unsigned faultSize)
{
    memset(c, 0, sizeof *c);
    uint32_t saved[9];
    if (!InRam(t->top, 4 * SAVED_CORE_WORDS) || t->top < t->stack || ReadWords(t->top, saved, SAVED_CORE_WORDS)) {
        snprintf(fault, faultSize, "pxTopOfStack 0x%08X unreadable", t->top);
        return fault;
    }
    for (int r = 4; r <= 11; ++r)
        c->core[r] = saved[r - 4];
    uint32_t excReturn = 0xFFFFFFFDu;
    if (g_portFpu) {
        excReturn = saved[8];
        if ((excReturn & 0xFFFFFF00u) != 0xFFFFFF00u) {
            snprintf(fault, faultSize, "EXC_RETURN 0x%08X not saved by the port", excReturn);
            return fault;
        }
    }
    c->hasFp = !(excReturn & EXC_RETURN_BASIC_FRAME);
    const uint32_t fpWords = c->hasFp ? SAVED_FP_WORDS : 0;
    const uint32_t frameWords = c->hasFp ? EXTENDED_FRAME_WORDS : BASIC_FRAME_WORDS;
    const uint32_t rest = t->top + 4 * SAVED_CORE_WORDS;
    uint32_t words[SAVED_FP_WORDS + EXTENDED_FRAME_WORDS];
    if (!InRam(rest, 4 * (fpWords + frameWords)) || ReadWords(rest, words, fpWords + frameWords)) {
        snprintf(fault, faultSize, "saved frame at 0x%08X unreadable", t->top);
        return fault;
    }
    const uint32_t* frame = words + fpWords;
    for (int r = 0; r <= 3; ++r)
        c->core[r] = frame[r];
    c->core[12] = frame[4];
    c->core[RTOS_ARM_LR] = frame[5];
    c->core[RTOS_ARM_PC] = frame[6];
    c->core[RTOS_ARM_XPSR] = frame[7];
    if (c->hasFp) {
        for (int r = 0; r < 16; ++r) {
            c->fp[r] = frame[8 + r];
            c->fp[16 + r] = words[r];
        }
        c->fp[RTOS_ARM_FPSCR - RTOS_ARM_S0] = frame[24];
    }
    c->core[RTOS_ARM_SP] = rest + 4 * (fpWords + frameWords) + ((frame[7] & XPSR_PADDED) ? 4u : 0u);
    return NULL;
}

static void AddTask(int handle, const struct Task* t, const char* state, int running)
{
    char priority[32];
    char sp[64];
    if (t->basePriority != t->priority)
        snprintf(priority, sizeof priority, "%u (base %u)", t->priority, t->basePriority);
    else
        snprintf(priority, sizeof priority, "%u", t->priority);
    sp[0] = 0;
    if (!running && !g_otherPort) {
        struct SavedContext c;
        if (!ReadContext(t, &c, sp, sizeof sp))
            snprintf(sp, sizeof sp, "0x%08X", c.core[RTOS_ARM_SP]);
    }
    RtosAddTaskRowText(handle, t->tcb, t->name, priority, state, sp);
}

static const char* StateOf(const struct Task* t, uint32_t list)
{
    if (t->eventContainer && t->eventContainer == g_pendingReady)
        return "Ready";
    if (list == g_delayed || list == g_overflow)
        return "Blocked";
    if (list == g_suspended) {
        if (t->eventContainer)
            return "Blocked";
        /* Waiting for ever on any of the slots. */
        uint8_t notify[MAX_NOTIFY_SLOTS];
        if (g_hasNotifyState
            && g_rtosDebugger->ReadMem(t->tcb + g_tcbNotifyState, g_notifySlots, notify) == (int)g_notifySlots) {
            for (uint32_t n = 0; n < g_notifySlots; ++n) {
                if (notify[n] == WAITING_NOTIFICATION)
                    return "Blocked";
            }
        }
        return "Suspended";
    }
    return NULL;
}

/* The tasks of one list, never more than it says it holds nor more than
 * RTOS_MAX_TASKS; the list's own error row when it is unreadable, loops,
 * holds an item of another list or does not come back to its end marker.
 * fixedState names the state of every task in it, or NULL for the rule. */
static void AddList(int handle, uint32_t list, const char* name, const char* fixedState, uint32_t running)
{
    char text[80];
    uint32_t count = 0, item = 0;
    const uint32_t end = list + g_listEnd;
    if (!InRam(list, g_listSize) || RtosRead32(list + g_listCount, &count) || RtosRead32(end + g_itemNext, &item)) {
        snprintf(text, sizeof text, "%s unreadable", name);
        RtosAddErrorRow(handle, text);
        return;
    }
    /* Zero-initialised, before the kernel set it up: empty. */
    if (count == 0 && item == 0)
        return;
    if (count > RTOS_MAX_TASKS) {
        snprintf(text, sizeof text, "%s holds too many items", name);
        RtosAddErrorRow(handle, text);
        return;
    }
    for (uint32_t n = 0; item != end; ++n) {
        uint32_t owner = 0, container = 0, next = 0;
        const char* fault = NULL;
        if (n >= count)
            fault = "does not end";
        else if (!InRam(item, 20) || RtosRead32(item + g_itemOwner, &owner)
                 || RtosRead32(item + g_itemContainer, &container) || RtosRead32(item + g_itemNext, &next))
            fault = "item unreadable";
        else if (container != list)
            fault = "item belongs to another list";
        if (fault) {
            snprintf(text, sizeof text, "%s %s", name, fault);
            RtosAddErrorRow(handle, text);
            return;
        }
        const uint32_t here = item;
        item = next;
        /* The running task also sits in its ready list (or, halted inside
         * a switch, already in the list it is going to wait in). */
        if (owner == running && running)
            continue;
        struct Task t;
        if (RtosIsKnownTask(owner)) {
            snprintf(text, sizeof text, "%s loops", name);
            RtosAddErrorRow(handle, text);
            return;
        }
        const char* reason = ReadTask(owner, &t);
        if (!reason && (owner + g_tcbStateItem != here || t.stateContainer != list))
            reason = "is not in this list";
        if (reason) {
            AddTaskErrorRow(handle, owner, reason);
            continue;
        }
        const char* state = fixedState ? fixedState : StateOf(&t, list);
        RtosRememberTask(owner);
        AddTask(handle, &t, state ? state : "Ready", 0);
    }
}

static void AddPointedList(int handle, const char* symbol, uint32_t* list)
{
    const uint32_t pointer = RtosSymbolAddress(symbol);
    *list = 0;
    if (!pointer)
        return;
    char text[80];
    if (RtosRead32(pointer, list)) {
        snprintf(text, sizeof text, "%s unreadable", symbol);
        RtosAddErrorRow(handle, text);
    }
}

static int OnUpdate(unsigned int argument)
{
    (void)argument;
    const int handle = RtosBeginTable();
    const uint32_t currentSymbol = RtosSymbolAddress("pxCurrentTCB");
    const uint32_t ready = RtosSymbolAddress("pxReadyTasksLists");
    if (!currentSymbol || !ready) {
        RtosAddErrorRow(handle, "FreeRTOS task lists not found");
        return -1;
    }
    ReadLayout();
    /* The FPU ports' own function tells their programs from the others. */
    g_otherPort = (RtosSymbolAddress("vPortEnableVFP") != 0) != g_portFpu;
    if (g_otherPort)
        RtosAddErrorRow(handle, g_portFpu ? "the program uses the Cortex-M3 port: "
                                                    "load FreeRTOSPlugin_CM3 to see its tasks' stacks"
                                                  : "the program uses the Cortex-M4F/M7 port: "
                                                    "load FreeRTOSPlugin_CM4F to see its tasks' stacks");
    g_dataRegion = ready >> 29;
    g_maxPriorities = RtosSymbolSize("pxReadyTasksLists", g_listSize) / g_listSize;
    if (g_maxPriorities == 0 || g_maxPriorities > MAX_PRIORITIES)
        g_maxPriorities = g_maxPriorities ? MAX_PRIORITIES : 1;
    g_suspended = RtosSymbolAddress("xSuspendedTaskList");
    g_pendingReady = RtosSymbolAddress("xPendingReadyList");

    /* Before the scheduler starts, the current task has not run: it waits
     * in its ready list like the others. */
    uint32_t schedulerRunning = 1;
    const uint32_t runningSymbol = RtosSymbolAddress("xSchedulerRunning");
    if (runningSymbol && RtosRead32(runningSymbol, &schedulerRunning))
        schedulerRunning = 1;
    uint32_t current = 0;
    if (RtosRead32(currentSymbol, &current)) {
        RtosAddErrorRow(handle, "pxCurrentTCB unreadable");
        current = 0;
    }
    uint32_t running = 0;
    if (current && schedulerRunning) {
        struct Task t;
        const char* reason = ReadTask(current, &t);
        if (reason) {
            AddTaskErrorRow(handle, current, reason);
        } else {
            RtosRememberTask(current);
            AddTask(handle, &t, "Running", 1);
            running = current;
        }
    }

    char name[32];
    AddPointedList(handle, "pxDelayedTaskList", &g_delayed);
    AddPointedList(handle, "pxOverflowDelayedTaskList", &g_overflow);
    for (uint32_t p = g_maxPriorities; p-- > 0;) {
        snprintf(name, sizeof name, "pxReadyTasksLists[%u]", p);
        AddList(handle, ready + p * g_listSize, name, "Ready", running);
    }
    if (g_delayed)
        AddList(handle, g_delayed, "pxDelayedTaskList", NULL, running);
    if (g_overflow)
        AddList(handle, g_overflow, "pxOverflowDelayedTaskList", NULL, running);
    if (g_suspended)
        AddList(handle, g_suspended, "xSuspendedTaskList", NULL, running);
    const uint32_t terminating = RtosSymbolAddress("xTasksWaitingTermination");
    if (terminating)
        AddList(handle, terminating, "xTasksWaitingTermination", "Deleted", running);
    return 0;
}

struct RegisterDelivery {
    const struct SavedContext* context;
    uint64_t* values;
    uint8_t* states;
};

static void VisitName(int position, const char* name, void* data)
{
    struct RegisterDelivery* d = data;
    const int r = RtosArmRegister(name);
    uint32_t value = 0;
    if (r >= 0 && r <= RTOS_ARM_XPSR)
        value = d->context->core[r];
    else if (r >= RTOS_ARM_S0 && r <= RTOS_ARM_FPSCR && d->context->hasFp)
        value = d->context->fp[r - RTOS_ARM_S0];
    else
        return;
    d->values[position] = value;
    d->states[position] = RTOS_REG_VALID;
}

static int GetTaskRegs(unsigned int task, const char* core, uint64_t* values, uint8_t* states, const char* names,
                       int count)
{
    (void)core;
    if (!values || !states || !names || count <= 0 || !RtosIsKnownTask(task) || g_otherPort)
        return -1;
    struct Task t;
    memset(&t, 0, sizeof t);
    if (RtosRead32(task + g_tcbTop, &t.top) || RtosRead32(task + g_tcbStack, &t.stack))
        return -1;
    struct SavedContext c;
    char fault[64];
    if (ReadContext(&t, &c, fault, sizeof fault))
        return -1;
    struct RegisterDelivery d = {&c, values, states};
    RtosForEachName(names, count, VisitName, &d);
    return 0;
}

RTOS_EXPORT int PLUGIN_GetName(char* buffer, int size)
{
    if (!buffer || size < 9)
        return -1;
    strcpy(buffer, "FreeRTOS");
    return 0;
}

int FreeRtosGetAPI(OsPluginApi* api, int count, int portFpu)
{
    if (!api || count < RTOS_PLUGIN_API_COUNT || !g_rtosDebugger)
        return -1;
    g_portFpu = portFpu;
    api->OnInit = RtosOnInit;
    api->OnDebugStart = RtosOnDebugStart;
    api->OnDebugEnd = RtosOnDebugEnd;
    api->OnUpdate = OnUpdate;
    api->GetTaskRegsV2 = GetTaskRegs;
    return 0;
}
