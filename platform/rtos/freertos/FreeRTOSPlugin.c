/* RTOS awareness for FreeRTOS on Cortex-M3/M4 (without floating-point
 * context), from FreeRTOS's public description of its task records: the
 * current task pxCurrentTCB, one ready list per priority, the delayed lists
 * behind pxDelayedTaskList and pxOverflowDelayedTaskList, the suspended
 * list; a task control block begins with its saved top of stack, below
 * which the port keeps r4-r11 and the exception frame r0-r3, r12, lr, pc,
 * xPSR. Offsets are asked of the debugger's symbols and fall back to the
 * documented 32-bit layout. */
#include "platform/rtos/common/RtosPluginCommon.h"

#include <stdio.h>
#include <string.h>

#define MAX_PRIORITIES 32
#define MAX_NAME 64

static uint32_t g_tcbTop, g_tcbStateItem, g_tcbPriority, g_tcbName, g_nameLength;
static uint32_t g_listCount, g_listEnd, g_itemNext, g_itemOwner, g_listSize;

static void ReadLayout(void)
{
    g_tcbTop = RtosMemberOffset("tskTaskControlBlock", "pxTopOfStack", 0);
    g_tcbStateItem = RtosMemberOffset("tskTaskControlBlock", "xStateListItem", 4);
    g_tcbPriority = RtosMemberOffset("tskTaskControlBlock", "uxPriority", 44);
    g_tcbName = RtosMemberOffset("tskTaskControlBlock", "pcTaskName", 52);
    g_listCount = RtosMemberOffset("xLIST", "uxNumberOfItems", 0);
    g_listEnd = RtosMemberOffset("xLIST", "xListEnd", 8);
    g_itemNext = RtosMemberOffset("xLIST_ITEM", "pxNext", 4);
    g_itemOwner = RtosMemberOffset("xLIST_ITEM", "pvOwner", 12);
    g_listSize = RtosSymbolSize("xLIST", 20);
    int address = 0;
    unsigned size = 0;
    g_nameLength = 16;
    if (g_rtosDebugger->GetSymInfo("tskTaskControlBlock", "pcTaskName", &address, &size) == 0 && size > 0)
        g_nameLength = size;
    if (g_nameLength > MAX_NAME)
        g_nameLength = MAX_NAME;
    if (g_listSize == 0 || g_listSize > 64)
        g_listSize = 20;
}

static int AddTask(int handle, uint32_t tcb, const char* status, int running)
{
    uint32_t top = 0, priority = 0;
    char name[MAX_NAME + 1];
    if (RtosRead32(tcb + g_tcbTop, &top) || RtosRead32(tcb + g_tcbPriority, &priority))
        return -1;
    if (RtosReadText(tcb + g_tcbName, name, g_nameLength + 1))
        snprintf(name, sizeof name, "<unreadable name>");
    RtosRememberTask(tcb);
    RtosAddTaskRow(handle, tcb, name, priority, status, top + 64, !running);
    return 0;
}

/* The tasks of one list, never more than it says it holds nor more than
 * RTOS_MAX_TASKS; an error row for a list that is unreadable, loops or does
 * not come back to its end marker. */
static int AddList(int handle, uint32_t list, const char* status, uint32_t current)
{
    uint32_t count = 0, item = 0;
    const uint32_t end = list + g_listEnd;
    if (RtosRead32(list + g_listCount, &count) || RtosRead32(end + g_itemNext, &item)) {
        RtosAddErrorRow(handle, "list unreadable");
        return -1;
    }
    if (count > RTOS_MAX_TASKS) {
        RtosAddErrorRow(handle, "list holds too many items");
        return -1;
    }
    for (uint32_t n = 0; item != end; ++n) {
        uint32_t tcb = 0;
        if (n >= count) {
            RtosAddErrorRow(handle, "list does not end");
            return -1;
        }
        if (RtosRead32(item + g_itemOwner, &tcb)) {
            RtosAddErrorRow(handle, "list item unreadable");
            return -1;
        }
        if (RtosIsKnownTask(tcb) && tcb != current) {
            RtosAddErrorRow(handle, "list loops");
            return -1;
        }
        /* The current task also sits in its ready list. */
        if (tcb != current && AddTask(handle, tcb, status, 0)) {
            RtosAddErrorRow(handle, "task record unreadable");
            return -1;
        }
        if (RtosRead32(item + g_itemNext, &item)) {
            RtosAddErrorRow(handle, "list item unreadable");
            return -1;
        }
    }
    return 0;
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
    uint32_t current = 0;
    if (RtosRead32(currentSymbol, &current)) {
        RtosAddErrorRow(handle, "pxCurrentTCB unreadable");
        return -1;
    }
    if (current && AddTask(handle, current, "Running", 1)) {
        RtosAddErrorRow(handle, "task record unreadable");
        return -1;
    }
    uint32_t priorities = RtosSymbolSize("pxReadyTasksLists", g_listSize) / g_listSize;
    if (priorities > MAX_PRIORITIES)
        priorities = MAX_PRIORITIES;
    for (uint32_t p = priorities; p-- > 0;) {
        if (AddList(handle, ready + p * g_listSize, "Ready", current))
            return -1;
    }
    const char* const delayed[2] = {"pxDelayedTaskList", "pxOverflowDelayedTaskList"};
    for (int i = 0; i < 2; ++i) {
        const uint32_t pointer = RtosSymbolAddress(delayed[i]);
        uint32_t list = 0;
        if (pointer && (RtosRead32(pointer, &list) || (list && AddList(handle, list, "Waiting", current))))
            return -1;
    }
    const uint32_t suspended = RtosSymbolAddress("xSuspendedTaskList");
    if (suspended && AddList(handle, suspended, "Suspended", current))
        return -1;
    return 0;
}

/* The port's saved frame, from pxTopOfStack up: r4-r11, r0-r3, r12, lr,
 * pc, xPSR. */
struct StackedFrame {
    uint32_t top;
    uint32_t words[16];
    uint64_t* values;
    uint8_t* states;
};

static void VisitName(int position, const char* name, void* data)
{
    struct StackedFrame* f = data;
    const int r = RtosArmRegister(name);
    int word = -1;
    uint32_t value = 0;
    if (r >= 4 && r <= 11)
        word = r - 4;
    else if (r >= 0 && r <= 3)
        word = 8 + r;
    else if (r == 12)
        word = 12;
    else if (r == RTOS_ARM_LR)
        word = 13;
    else if (r == RTOS_ARM_PC)
        word = 14;
    else if (r == RTOS_ARM_XPSR)
        word = 15;
    if (word >= 0)
        value = f->words[word];
    else if (r == RTOS_ARM_SP)
        value = f->top + 64;
    else
        return;
    f->values[position] = value;
    f->states[position] = RTOS_REG_VALID;
}

static int GetTaskRegs(unsigned int task, const char* core, uint64_t* values, uint8_t* states, const char* names,
                       int count)
{
    (void)core;
    if (!values || !states || !names || count <= 0 || !RtosIsKnownTask(task))
        return -1;
    struct StackedFrame f;
    memset(&f, 0, sizeof f);
    if (RtosRead32(task + g_tcbTop, &f.top))
        return -1;
    for (int i = 0; i < 16; ++i) {
        if (RtosRead32(f.top + 4u * (uint32_t)i, &f.words[i]))
            return -1;
    }
    f.values = values;
    f.states = states;
    RtosForEachName(names, count, VisitName, &f);
    return 0;
}

RTOS_EXPORT int PLUGIN_GetName(char* buffer, int size)
{
    if (!buffer || size < 9)
        return -1;
    strcpy(buffer, "FreeRTOS");
    return 0;
}

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    if (!api || count < RTOS_PLUGIN_API_COUNT || !g_rtosDebugger)
        return -1;
    api->OnInit = RtosOnInit;
    api->OnDebugStart = RtosOnDebug;
    api->OnDebugEnd = RtosOnDebug;
    api->OnUpdate = OnUpdate;
    api->GetTaskRegsV2 = GetTaskRegs;
    return 0;
}
