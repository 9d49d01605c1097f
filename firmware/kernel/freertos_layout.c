/* Task records laid out the way FreeRTOS's public documentation describes
 * them for its Cortex-M3 port, for the FreeRTOS awareness plug-in tests:
 * task control blocks whose first member is the saved top of stack, the
 * generic doubly linked lists with an end marker, one ready list per
 * priority, two delayed lists behind pointers, the suspended list, and on
 * each waiting task's stack the frame the port saves (r4-r11, then r0-r3,
 * r12, lr, pc, xPSR). Nothing runs these tasks: main() moves them between
 * the lists at every step, as the scheduler would, and marks one current. */
#include <stdint.h>

typedef uint32_t TickType_t;
typedef uint32_t UBaseType_t;
typedef uint32_t StackType_t;

#define configMAX_PRIORITIES 5
#define configMAX_TASK_NAME_LEN 16
#define STACK_WORDS 128

struct xLIST;

struct xLIST_ITEM {
    TickType_t xItemValue;
    struct xLIST_ITEM *pxNext;
    struct xLIST_ITEM *pxPrevious;
    void *pvOwner;
    struct xLIST *pxContainer;
};
typedef struct xLIST_ITEM ListItem_t;

struct xMINI_LIST_ITEM {
    TickType_t xItemValue;
    struct xLIST_ITEM *pxNext;
    struct xLIST_ITEM *pxPrevious;
};
typedef struct xMINI_LIST_ITEM MiniListItem_t;

typedef struct xLIST {
    volatile UBaseType_t uxNumberOfItems;
    ListItem_t *pxIndex;
    MiniListItem_t xListEnd;
} List_t;

typedef struct tskTaskControlBlock {
    volatile StackType_t *pxTopOfStack;
    ListItem_t xStateListItem;
    ListItem_t xEventListItem;
    UBaseType_t uxPriority;
    StackType_t *pxStack;
    char pcTaskName[configMAX_TASK_NAME_LEN];
    UBaseType_t uxTCBNumber;
    UBaseType_t uxTaskNumber;
    UBaseType_t uxBasePriority;
    UBaseType_t uxMutexesHeld;
} TCB_t;

TCB_t *volatile pxCurrentTCB;
List_t pxReadyTasksLists[configMAX_PRIORITIES];
List_t xDelayedTaskList1;
List_t xDelayedTaskList2;
List_t *volatile pxDelayedTaskList;
List_t *volatile pxOverflowDelayedTaskList;
List_t xSuspendedTaskList;
volatile UBaseType_t uxCurrentNumberOfTasks;
volatile TickType_t xTickCount;

static TCB_t g_tcbs[4];
static StackType_t g_stacks[4][STACK_WORDS] __attribute__((aligned(8)));
volatile uint32_t g_rounds;

static void list_init(List_t *list)
{
    list->uxNumberOfItems = 0;
    list->pxIndex = (ListItem_t *)&list->xListEnd;
    list->xListEnd.xItemValue = 0xFFFFFFFFu;
    list->xListEnd.pxNext = (ListItem_t *)&list->xListEnd;
    list->xListEnd.pxPrevious = (ListItem_t *)&list->xListEnd;
}

static void list_insert_end(List_t *list, ListItem_t *item)
{
    ListItem_t *end = (ListItem_t *)&list->xListEnd;
    item->pxNext = end;
    item->pxPrevious = end->pxPrevious;
    end->pxPrevious->pxNext = item;
    end->pxPrevious = item;
    item->pxContainer = list;
    list->uxNumberOfItems++;
}

static void list_remove(ListItem_t *item)
{
    List_t *list = item->pxContainer;
    if (!list)
        return;
    item->pxNext->pxPrevious = item->pxPrevious;
    item->pxPrevious->pxNext = item->pxNext;
    if (list->pxIndex == item)
        list->pxIndex = item->pxPrevious;
    item->pxContainer = 0;
    list->uxNumberOfItems--;
}

/* The frame the port leaves on a task's stack when it switches away. */
static void task_create(TCB_t *tcb, const char *name, UBaseType_t priority, void (*entry)(void),
                        StackType_t *stack, uint32_t number)
{
    StackType_t *top = stack + STACK_WORDS;
    *--top = 0x01000000u;                    /* xPSR: Thumb */
    *--top = (StackType_t)entry & ~1u;       /* pc */
    *--top = 0xFFFFFFFDu;                    /* lr */
    *--top = 0x12u;                          /* r12 */
    for (int r = 3; r >= 0; --r)
        *--top = 0xA0u + (StackType_t)r;     /* r3..r0 */
    for (int r = 11; r >= 4; --r)
        *--top = 0xB0u + (StackType_t)r;     /* r11..r4 */
    tcb->pxTopOfStack = top;
    tcb->pxStack = stack;
    tcb->uxPriority = priority;
    tcb->uxBasePriority = priority;
    tcb->uxTCBNumber = number;
    tcb->uxTaskNumber = number;
    for (int i = 0; i < configMAX_TASK_NAME_LEN; ++i) {
        tcb->pcTaskName[i] = name[i];
        if (!name[i])
            break;
    }
    tcb->xStateListItem.pvOwner = tcb;
    tcb->xEventListItem.pvOwner = tcb;
    list_insert_end(&pxReadyTasksLists[priority], &tcb->xStateListItem);
    uxCurrentNumberOfTasks++;
}

__attribute__((noipa)) void vTaskPump(void) { g_rounds++; }
__attribute__((noipa)) void vTaskNet(void) { g_rounds += 2; }
__attribute__((noipa)) void vTaskDisk(void) { g_rounds += 3; }
__attribute__((noipa)) void prvIdleTask(void) { g_rounds += 4; }

/* One scheduler step: the current task sleeps for two ticks or is
 * suspended, due tasks come back, and the highest-priority ready task
 * becomes current. */
__attribute__((noipa)) void freertos_step(void)
{
    xTickCount++;
    TCB_t *current = pxCurrentTCB;
    list_remove(&current->xStateListItem);
    current->xStateListItem.xItemValue = xTickCount + 2;
    if (current == &g_tcbs[2] && (xTickCount & 1))
        list_insert_end(&xSuspendedTaskList, &current->xStateListItem);
    else if (current == &g_tcbs[3])
        list_insert_end(&pxReadyTasksLists[0], &current->xStateListItem);
    else
        list_insert_end(pxDelayedTaskList, &current->xStateListItem);

    for (int n = 0; n < 4; ++n) {
        ListItem_t *item = pxDelayedTaskList->xListEnd.pxNext;
        if (item == (ListItem_t *)&pxDelayedTaskList->xListEnd || item->xItemValue > xTickCount)
            break;
        TCB_t *tcb = item->pvOwner;
        list_remove(item);
        list_insert_end(&pxReadyTasksLists[tcb->uxPriority], item);
    }
    if (xSuspendedTaskList.uxNumberOfItems && !(xTickCount & 1)) {
        ListItem_t *item = xSuspendedTaskList.xListEnd.pxNext;
        TCB_t *tcb = item->pvOwner;
        list_remove(item);
        list_insert_end(&pxReadyTasksLists[tcb->uxPriority], item);
    }
    for (int p = configMAX_PRIORITIES - 1; p >= 0; --p) {
        if (pxReadyTasksLists[p].uxNumberOfItems) {
            pxCurrentTCB = pxReadyTasksLists[p].xListEnd.pxNext->pvOwner;
            break;
        }
    }
}

int main(void)
{
    for (int p = 0; p < configMAX_PRIORITIES; ++p)
        list_init(&pxReadyTasksLists[p]);
    list_init(&xDelayedTaskList1);
    list_init(&xDelayedTaskList2);
    list_init(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
    task_create(&g_tcbs[0], "Pump", 3, vTaskPump, g_stacks[0], 1);
    task_create(&g_tcbs[1], "Net", 2, vTaskNet, g_stacks[1], 2);
    task_create(&g_tcbs[2], "Disk", 2, vTaskDisk, g_stacks[2], 3);
    task_create(&g_tcbs[3], "IDLE", 0, prvIdleTask, g_stacks[3], 4);
    pxCurrentTCB = &g_tcbs[0];
    for (;;)
        freertos_step();
}
