/* RTOS awareness for FreeRTOS on Cortex-M, from FreeRTOS's public
 * description of its task records: the current task pxCurrentTCB, one ready
 * list per priority (as many as pxReadyTasksLists holds), the delayed lists
 * behind pxDelayedTaskList and pxOverflowDelayedTaskList, the suspended
 * list, the deleted tasks waiting for termination and the pending-ready
 * list; a task control block begins with its saved top of stack. Offsets
 * are asked of the debugger's symbols: the kernel's own types, else the
 * application's StaticTask_t (a kernel built without debug information),
 * else FreeRTOS's documented 32-bit layout, which the table then says.
 *
 * One library per port, each with its own FreeRTOSPort*.c that names the
 * port and this code in common. Below the frame the processor stacks
 * (r0-r3, r12, lr, pc, xPSR) the Cortex-M3 port (FreeRTOSPlugin_CM3) keeps
 * r4-r11; the Cortex-M0 port (_CM0) the same, in newer kernels with the
 * task's own exception return value (EXC_RETURN) below them; the
 * Cortex-M4F and M7 ports (_CM4F, _CM7) r4-r11 and EXC_RETURN; the
 * Cortex-M33 port without TrustZone (_CM33) PSPLIM, EXC_RETURN and r4-r11.
 * On the FPU ports, when EXC_RETURN's bit 4 is clear (the task used the
 * FPU), s16-s31 lie above those words and the frame is the extended one
 * (s0-s15, FPSCR and a reserved word above the basic one). Either frame has
 * one word of padding above it when bit 9 of the stacked xPSR is set. The
 * program's port is told from its own context switch (FreeRTOSPorts.c): a
 * program of a port the library does not serve is told in an error row
 * that names its port, and no stack is shown.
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

/* The port this library serves, the program's port and how its tasks'
 * contexts lie. */
static enum FreeRtosPort g_servedPort;
static struct FreeRtosLayout g_layout;

/* More ready lists than this are not walked, whatever the program says. */
#define MAX_PRIORITIES 256
#define MAX_NAME 64
/* A name's bytes as text: a printable byte as it is, valid UTF-8 as it is,
 * any other byte as \xNN. */
#define NAME_TEXT (4 * MAX_NAME + 1)
#define SAVED_FP_WORDS 16u
/* The processor's frames: r0-r3, r12, lr, pc, xPSR; the extended one adds
 * s0-s15, FPSCR and a reserved word. */
#define BASIC_FRAME_WORDS 8u
#define EXTENDED_FRAME_WORDS 26u
#define MAX_SAVED_WORDS 10u
#define XPSR_PADDED (1u << 9)
#define EXC_RETURN_BASIC_FRAME (1u << 4)
/* ucNotifyState of a task waiting for a notification. */
#define WAITING_NOTIFICATION 1
/* Notification slots read at most, whatever the program's type says. */
#define MAX_NOTIFY_SLOTS 32
#define NO_OFFSET 0xFFFFFFFFu

static uint32_t g_tcbTop, g_tcbStateItem, g_tcbEventItem, g_tcbPriority, g_tcbStack, g_tcbName, g_nameLength;
static uint32_t g_tcbNotifyState, g_notifySlots, g_tcbBasePriority;
static int g_hasNotifyState, g_hasBasePriority;
/* 1 when the name field's length is the program's; else names are read
 * up to their end, at most MAX_NAME bytes. */
static int g_nameLengthKnown;
/* Where the task record's layout came from: the kernel's own type, the
 * application's StaticTask_t (the kernel built without debug information)
 * or, with neither, FreeRTOS's documented layout. */
enum { LAYOUT_KERNEL, LAYOUT_STATIC_TASK, LAYOUT_DOCUMENTED };
static int g_layoutSource;
/* Set when the program was built for a port this library does not serve:
 * no task's stack is read then. */
static int g_otherPort;
static uint32_t g_listCount, g_listEnd, g_itemNext, g_itemOwner, g_itemContainer, g_listSize;
static uint32_t g_maxPriorities;
/* The kernel's lists this update compares containers with. */
static uint32_t g_delayed, g_overflow, g_suspended, g_pendingReady;
/* The memory a task record may live in besides what the debugger says the
 * device and program declare: the architecture's SRAM and external RAM
 * regions and the 512 MiB region of the kernel's own data. */
static uint32_t g_dataRegion;

/* The size of a member, 0 when the program's types do not have it. */
static uint32_t MemberSize(const char* type, const char* member)
{
    int address = 0;
    unsigned size = 0;
    if (g_rtosDebugger->GetSymInfo(type, member, &address, &size) != 0)
        return 0;
    return size;
}

static void ReadNotifyLayout(const char* type, const char* member)
{
    /* Only kernels built with task notifications have it; one byte per
     * slot, so its size is configTASK_NOTIFICATION_ARRAY_ENTRIES. */
    g_tcbNotifyState = RtosMemberOffset(type, member, NO_OFFSET);
    g_hasNotifyState = g_tcbNotifyState != NO_OFFSET;
    g_notifySlots = 1;
    const uint32_t size = g_hasNotifyState ? MemberSize(type, member) : 0;
    if (size > 0)
        g_notifySlots = size < MAX_NOTIFY_SLOTS ? size : MAX_NOTIFY_SLOTS;
}

static void ReadLayout(void)
{
    g_nameLength = 0;
    g_hasBasePriority = 0;
    g_hasNotifyState = 0;
    g_notifySlots = 1;
    /* Kernels before version 10 call the record tskTCB. */
    const char* tcb = "tskTaskControlBlock";
    if (RtosMemberOffset(tcb, "pxTopOfStack", NO_OFFSET) == NO_OFFSET
        && RtosMemberOffset("tskTCB", "pxTopOfStack", NO_OFFSET) != NO_OFFSET)
        tcb = "tskTCB";
    if (RtosMemberOffset(tcb, "pxTopOfStack", NO_OFFSET) != NO_OFFSET) {
        g_layoutSource = LAYOUT_KERNEL;
        g_tcbTop = RtosMemberOffset(tcb, "pxTopOfStack", 0);
        g_tcbStateItem = RtosMemberOffset(tcb, "xStateListItem", 4);
        /* Older kernels call it xGenericListItem. */
        if (RtosMemberOffset(tcb, "xStateListItem", NO_OFFSET) == NO_OFFSET)
            g_tcbStateItem = RtosMemberOffset(tcb, "xGenericListItem", 4);
        g_tcbEventItem = RtosMemberOffset(tcb, "xEventListItem", 24);
        g_tcbPriority = RtosMemberOffset(tcb, "uxPriority", 44);
        g_tcbStack = RtosMemberOffset(tcb, "pxStack", 48);
        g_tcbName = RtosMemberOffset(tcb, "pcTaskName", 52);
        g_nameLength = MemberSize(tcb, "pcTaskName");
        ReadNotifyLayout(tcb, "ucNotifyState");
        /* Only kernels built with mutexes have it. */
        g_tcbBasePriority = RtosMemberOffset(tcb, "uxBasePriority", NO_OFFSET);
        g_hasBasePriority = g_tcbBasePriority != NO_OFFSET;
    } else if (RtosMemberOffset("xSTATIC_TCB", "pxDummy1", NO_OFFSET) != NO_OFFSET) {
        /* The kernel's record as the application sees it: StaticTask_t
         * mirrors it member for member under the kernel's configuration. */
        g_layoutSource = LAYOUT_STATIC_TASK;
        g_tcbTop = RtosMemberOffset("xSTATIC_TCB", "pxDummy1", 0);
        g_tcbStateItem = RtosMemberOffset("xSTATIC_TCB", "xDummy3", 4);
        const uint32_t items = MemberSize("xSTATIC_TCB", "xDummy3");
        g_tcbEventItem = g_tcbStateItem + (items >= 2 && items <= 128 ? items / 2 : 20);
        g_tcbPriority = RtosMemberOffset("xSTATIC_TCB", "uxDummy5", 44);
        g_tcbStack = RtosMemberOffset("xSTATIC_TCB", "pxDummy6", 48);
        g_tcbName = RtosMemberOffset("xSTATIC_TCB", "ucDummy7", 52);
        g_nameLength = MemberSize("xSTATIC_TCB", "ucDummy7");
        ReadNotifyLayout("xSTATIC_TCB", "ucDummy19");
        /* uxBasePriority, then uxMutexesHeld. */
        g_tcbBasePriority = RtosMemberOffset("xSTATIC_TCB", "uxDummy12", NO_OFFSET);
        g_hasBasePriority = g_tcbBasePriority != NO_OFFSET;
    } else {
        g_layoutSource = LAYOUT_DOCUMENTED;
        g_tcbTop = 0;
        g_tcbStateItem = 4;
        g_tcbEventItem = 24;
        g_tcbPriority = 44;
        g_tcbStack = 48;
        g_tcbName = 52;
    }
    g_nameLengthKnown = g_nameLength > 0;
    if (!g_nameLengthKnown || g_nameLength > MAX_NAME)
        g_nameLength = MAX_NAME;
    g_listCount = RtosMemberOffset("xLIST", "uxNumberOfItems", 0);
    g_listEnd = RtosMemberOffset("xLIST", "xListEnd", 8);
    g_itemNext = RtosMemberOffset("xLIST_ITEM", "pxNext", 4);
    g_itemOwner = RtosMemberOffset("xLIST_ITEM", "pvOwner", 12);
    /* Older kernels call the container pvContainer. */
    g_itemContainer = RtosMemberOffset("xLIST_ITEM", "pxContainer", NO_OFFSET);
    if (g_itemContainer == NO_OFFSET)
        g_itemContainer = RtosMemberOffset("xLIST_ITEM", "pvContainer", 16);
    g_listSize = RtosSymbolSize("xLIST", 20);
    if (g_listSize == 0 || g_listSize > 64)
        g_listSize = 20;
}

/* The number of ready lists: the length of pxReadyTasksLists (its size
 * over a list's), else the highest priority the kernel exports for
 * debuggers (uxTopUsedPriority) plus one. */
static uint32_t ReadyListCount(void)
{
    uint32_t count = RtosSymbolSize("pxReadyTasksLists", 0) / g_listSize;
    if (count == 0) {
        const uint32_t top = RtosSymbolAddress("uxTopUsedPriority");
        uint32_t highest = 0;
        if (top && !RtosRead32(top, &highest) && highest < MAX_PRIORITIES)
            count = highest + 1;
    }
    if (count == 0)
        count = 1;
    return count < MAX_PRIORITIES ? count : MAX_PRIORITIES;
}

static int InRam(uint32_t address, uint32_t bytes)
{
    if (address & 3u || bytes == 0 || address + bytes < address)
        return 0;
    const uint32_t region = address >> 29;
    if (region == (address + bytes - 1) >> 29
        && (region == 1 || region == 3 || region == 4 || region == g_dataRegion))
        return 1;
    return RtosIsDeclaredMemory(address, bytes);
}

/* Appends the text of one name byte sequence; the count of bytes used. */
static uint32_t AppendNameChar(const uint8_t* raw, uint32_t left, char* out, uint32_t* length)
{
    const uint8_t c = raw[0];
    if (c >= 0x20 && c < 0x7F) {
        out[(*length)++] = (char)c;
        return 1;
    }
    /* A well-formed UTF-8 sequence of two to four bytes. */
    uint32_t n = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    int valid = n > 0 && n <= left && raw[1] >= low && raw[1] <= high;
    for (uint32_t i = 2; valid && i < n; ++i)
        valid = raw[i] >= 0x80 && raw[i] <= 0xBF;
    if (valid) {
        memcpy(out + *length, raw, n);
        *length += n;
        return n;
    }
    *length += (uint32_t)snprintf(out + *length, 5, "\\x%02X", c);
    return 1;
}

static void NameText(const uint8_t* raw, uint32_t count, char* out)
{
    uint32_t length = 0;
    for (uint32_t i = 0; i < count;)
        i += AppendNameChar(raw + i, count - i, out, &length);
    out[length] = 0;
}

struct Task {
    uint32_t tcb, top, priority, basePriority, stack, stateContainer, eventContainer;
    char name[NAME_TEXT];
};

/* Reads a task record and checks what a real one satisfies; on failure
 * the reason, for the error row. */
static const char* ReadTask(uint32_t tcb, struct Task* t)
{
    memset(t, 0, sizeof *t);
    t->tcb = tcb;
    if (!InRam(tcb, g_tcbName + (g_nameLengthKnown ? g_nameLength : 1)))
        return "not in RAM";
    uint8_t raw[MAX_NAME];
    /* A name field of unknown length is read as far as it can be, at
     * least as far as FreeRTOS's default of 16 bytes. */
    uint32_t nameBytes = g_nameLength;
    while (g_rtosDebugger->ReadMem(tcb + g_tcbName, nameBytes, raw) != (int)nameBytes) {
        if (g_nameLengthKnown || nameBytes <= 16) {
            nameBytes = 0;
            break;
        }
        nameBytes /= 2;
    }
    if (!nameBytes || RtosRead32(tcb + g_tcbTop, &t->top) || RtosRead32(tcb + g_tcbPriority, &t->priority)
        || RtosRead32(tcb + g_tcbStack, &t->stack)
        || RtosRead32(tcb + g_tcbStateItem + g_itemContainer, &t->stateContainer)
        || RtosRead32(tcb + g_tcbEventItem + g_itemContainer, &t->eventContainer))
        return "unreadable";
    if (t->priority >= g_maxPriorities)
        return "priority out of range";
    t->basePriority = t->priority;
    if (g_hasBasePriority && RtosRead32(tcb + g_tcbBasePriority, &t->basePriority))
        return "unreadable";
    /* The stack is the task's context, not its record: a stack (or saved
     * top of stack) in memory the program and the device do not declare is
     * said in the task's row, which its record fills. */
    uint32_t n = 0;
    while (n < nameBytes && raw[n])
        ++n;
    /* The kernel ends every name within its field. */
    if (n == nameBytes && g_nameLengthKnown)
        return "name not terminated";
    NameText(raw, n, t->name);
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
    uint8_t bytes[4 * (SAVED_FP_WORDS + EXTENDED_FRAME_WORDS + MAX_SAVED_WORDS)];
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
    uint32_t saved[MAX_SAVED_WORDS];
    const uint32_t savedWords = g_layout.words;
    if (!InRam(t->top, 4 * savedWords) || t->top < t->stack || ReadWords(t->top, saved, savedWords)) {
        snprintf(fault, faultSize, "pxTopOfStack 0x%08X unreadable", t->top);
        return fault;
    }
    for (int r = 4; r <= 11; ++r)
        c->core[r] = saved[g_layout.firstR4 + (uint32_t)r - 4];
    uint32_t excReturn = 0xFFFFFFFDu;
    if (g_layout.excReturn >= 0) {
        excReturn = saved[g_layout.excReturn];
        if ((excReturn & g_layout.excReturnPrefix) != g_layout.excReturnPrefix) {
            snprintf(fault, faultSize, "EXC_RETURN 0x%08X not saved by the port", excReturn);
            return fault;
        }
    }
    c->hasFp = g_layout.fp && !(excReturn & EXC_RETURN_BASIC_FRAME);
    const uint32_t fpWords = c->hasFp ? SAVED_FP_WORDS : 0;
    const uint32_t frameWords = c->hasFp ? EXTENDED_FRAME_WORDS : BASIC_FRAME_WORDS;
    const uint32_t rest = t->top + 4 * savedWords;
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
    /* The port from the program's own switch. One whose switch does not
     * tell is taken for the Cortex-M3 port by that port's plug-in, as it
     * always was; the others show no stacks rather than made-up ones. */
    int cm0SavesExcReturn = 0;
    enum FreeRtosPort port = FreeRtosProgramPort(&cm0SavesExcReturn);
    if (port == FREERTOS_PORT_UNKNOWN && g_servedPort == FREERTOS_PORT_CM3)
        port = FREERTOS_PORT_CM3;
    g_otherPort = port != g_servedPort;
    g_layout = FreeRtosLayoutOf(port, cm0SavesExcReturn);
    if (g_otherPort) {
        char text[128];
        if (port == FREERTOS_PORT_UNKNOWN)
            snprintf(text, sizeof text, "the program's port is not one %s reads: its tasks' stacks are not shown",
                     FreeRtosPluginOf(g_servedPort));
        else
            snprintf(text, sizeof text, "the program uses the %s port: load %s to see its tasks' stacks",
                     FreeRtosPortName(port), FreeRtosPluginOf(port));
        RtosAddErrorRow(handle, text);
    }
    if (g_layoutSource == LAYOUT_DOCUMENTED)
        RtosAddErrorRow(handle, "the FreeRTOS kernel has no debug information: its task records are read by "
                                "FreeRTOS's documented layout, and a task waiting for a notification shows "
                                "as Suspended");
    g_dataRegion = ready >> 29;
    g_maxPriorities = ReadyListCount();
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

    char name[40];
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

int FreeRtosGetAPI(OsPluginApi* api, int count, enum FreeRtosPort port)
{
    if (!api || count < RTOS_PLUGIN_API_COUNT || !g_rtosDebugger)
        return -1;
    g_servedPort = port;
    api->OnInit = RtosOnInit;
    api->OnDebugStart = RtosOnDebugStart;
    api->OnDebugEnd = RtosOnDebugEnd;
    api->OnUpdate = OnUpdate;
    api->GetTaskRegsV2 = GetTaskRegs;
    return 0;
}
