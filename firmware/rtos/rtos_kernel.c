/* The kernel's lists, tasks, scheduler, tick and queues (see rtos_kernel.h).
 * Interrupts are masked with PRIMASK around every change of a list; the
 * tick and the switch run at the lowest exception priority. */
#define RTOS_KERNEL_SOURCE
#include "rtos/rtos_kernel.h"

_Static_assert(sizeof(StaticTask_t) == sizeof(TCB_t), "StaticTask_t mirrors the task record");
#ifdef RTOS_TCB_WORDS
_Static_assert(sizeof(TCB_t) == 4 * RTOS_TCB_WORDS, "the application's untyped records fit");
#endif

#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define SCB_SHPR3 (*(volatile uint32_t *)0xE000ED20u)
#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SCB_FPCCR (*(volatile uint32_t *)0xE000EF34u)
#define FPCCR_ASPEN (1u << 31)
#define FPCCR_LSPEN (1u << 30)
#define ICSR_PENDSVSET (1u << 28)
#define TICK_CYCLES 20000u
#define IDLE_WORDS 128u
#define TIMER_WORDS 128u

TCB_t *volatile pxCurrentTCB;
List_t pxReadyTasksLists[configMAX_PRIORITIES];
List_t xDelayedTaskList1;
List_t xDelayedTaskList2;
List_t *volatile pxDelayedTaskList;
List_t *volatile pxOverflowDelayedTaskList;
List_t xPendingReadyList;
List_t xTasksWaitingTermination;
volatile UBaseType_t uxDeletedTasksWaitingCleanUp;
List_t xSuspendedTaskList;
volatile UBaseType_t uxCurrentNumberOfTasks;
volatile TickType_t xTickCount;
volatile UBaseType_t uxTopReadyPriority;
volatile BaseType_t xSchedulerRunning;
volatile UBaseType_t uxSchedulerSuspended;
/* The highest priority, kept for debuggers as FreeRTOS keeps it. */
const volatile UBaseType_t uxTopUsedPriority __attribute__((used)) = configMAX_PRIORITIES - 1;
static volatile TickType_t xNextTaskUnblockTime = portMAX_DELAY;
static UBaseType_t uxTaskNumber;
static UBaseType_t uxCriticalNesting;
static int xListsReady;

static TCB_t xIdleTCB;
static StackType_t xIdleStack[IDLE_WORDS] __attribute__((aligned(8)));
static TCB_t xTimerTCB;
static StackType_t xTimerStack[TIMER_WORDS] __attribute__((aligned(8)));
static Queue_t xTimerQueue;
TaskHandle_t xIdleTaskHandle;
TaskHandle_t xTimerTaskHandle;

/* ------------------------------------------------------------ lists */

static void vListInitialise(List_t *list)
{
    list->pxIndex = (ListItem_t *)&list->xListEnd;
    list->xListEnd.xItemValue = portMAX_DELAY;
    list->xListEnd.pxNext = (ListItem_t *)&list->xListEnd;
    list->xListEnd.pxPrevious = (ListItem_t *)&list->xListEnd;
    list->uxNumberOfItems = 0;
}

static void vListInsertEnd(List_t *list, ListItem_t *item)
{
    ListItem_t *index = list->pxIndex;
    item->pxNext = index;
    item->pxPrevious = index->pxPrevious;
    index->pxPrevious->pxNext = item;
    index->pxPrevious = item;
    item->pxContainer = list;
    list->uxNumberOfItems++;
}

/* In the order of the item values, after the items of equal value. */
static void vListInsert(List_t *list, ListItem_t *item)
{
    ListItem_t *after = (ListItem_t *)&list->xListEnd;
    if (item->xItemValue != portMAX_DELAY) {
        while (after->pxNext->xItemValue <= item->xItemValue)
            after = after->pxNext;
    } else {
        after = list->xListEnd.pxPrevious;
    }
    item->pxNext = after->pxNext;
    item->pxNext->pxPrevious = item;
    item->pxPrevious = after;
    after->pxNext = item;
    item->pxContainer = list;
    list->uxNumberOfItems++;
}

static UBaseType_t uxListRemove(ListItem_t *item)
{
    List_t *list = item->pxContainer;
    item->pxNext->pxPrevious = item->pxPrevious;
    item->pxPrevious->pxNext = item->pxNext;
    if (list->pxIndex == item)
        list->pxIndex = item->pxPrevious;
    item->pxContainer = 0;
    return --list->uxNumberOfItems;
}

/* ------------------------------------------------------------ the port */

void vPortEnterCritical(void)
{
    __asm volatile("cpsid i" ::: "memory");
    uxCriticalNesting++;
}

void vPortExitCritical(void)
{
    if (--uxCriticalNesting == 0)
        __asm volatile("cpsie i" ::: "memory");
}

static void vPortYield(void)
{
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n isb" ::: "memory");
}

static void prvTaskExitError(void)
{
    for (;;) {
    }
}

/* The frame a switch leaves: r4-r11 below what the processor stacks; the
 * Cortex-M4F port keeps each task's exception return value between them,
 * the Cortex-M0 port below r4, the Cortex-M33 port below r4 and the stack's
 * limit (PSPLIM) below that; a task that has not run yet returns to thread
 * mode without FPU state. The newer Cortex-M0 port and the Cortex-M33 port
 * start each task with its registers holding their own numbers (r7 =
 * 0x07070707), as FreeRTOS's ports do by default. */
#if (defined(RTOS_PORT_CM0) && !defined(RTOS_PORT_CM0_CLASSIC)) || defined(RTOS_PORT_CM33)
#define RTOS_PRELOAD_REGISTERS 1
/* The word a preloading port seeds register r with (r1-r12). */
static const StackType_t kRegisterSeeds[13] = {
    0,           0x01010101u, 0x02020202u, 0x03030303u, 0x04040404u, 0x05050505u, 0x06060606u,
    0x07070707u, 0x08080808u, 0x09090909u, 0x10101010u, 0x11111111u, 0x12121212u,
};
#endif

static StackType_t *pxPortInitialiseStack(StackType_t *top, void (*entry)(void *), void *parameter,
                                          StackType_t *base)
{
    (void)base;
    *--top = 0x01000000u;                          /* xPSR: Thumb */
    *--top = (StackType_t)entry & ~1u;             /* pc */
    *--top = (StackType_t)prvTaskExitError;        /* lr */
#ifdef RTOS_PRELOAD_REGISTERS
    *--top = kRegisterSeeds[12];                     /* r12 */
    for (unsigned r = 3; r >= 1; --r)              /* r3, r2, r1 */
        *--top = kRegisterSeeds[r];
#else
    top -= 4;                                      /* r12, r3, r2, r1 */
#endif
    *--top = (StackType_t)parameter;               /* r0 */
#ifdef RTOS_PORT_CM4F
    *--top = 0xFFFFFFFDu;                          /* EXC_RETURN */
#endif
#ifdef RTOS_PRELOAD_REGISTERS
    for (unsigned r = 11; r >= 4; --r)             /* r11..r4 */
        *--top = kRegisterSeeds[r];
#else
    top -= 8;                                      /* r11..r4 */
#endif
#if (defined(RTOS_PORT_CM0) && !defined(RTOS_PORT_CM0_CLASSIC)) || defined(RTOS_PORT_CM33)
    *--top = 0xFFFFFFFDu;                          /* EXC_RETURN */
#endif
#ifdef RTOS_PORT_CM33
    *--top = (StackType_t)base;                    /* PSPLIM */
#endif
    return top;
}

/* ------------------------------------------------------------ tasks */

static void prvInitialiseTaskLists(void)
{
    for (int p = 0; p < configMAX_PRIORITIES; ++p)
        vListInitialise(&pxReadyTasksLists[p]);
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xTasksWaitingTermination);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
    xListsReady = 1;
}

static void prvAddTaskToReadyList(TCB_t *tcb)
{
    if (tcb->uxPriority > uxTopReadyPriority)
        uxTopReadyPriority = tcb->uxPriority;
    vListInsertEnd(&pxReadyTasksLists[tcb->uxPriority], &tcb->xStateListItem);
}

TaskHandle_t xTaskCreateStatic(void (*entry)(void *), const char *name, uint32_t words, void *parameter,
                               UBaseType_t priority, StackType_t *stack, StaticTask_t *buffer)
{
    TCB_t *tcb = (TCB_t *)buffer;
    /* A fresh stack holds the fill pattern, as a kernel that checks for
     * overflows leaves it. */
    for (uint32_t i = 0; i < words; ++i)
        stack[i] = 0xA5A5A5A5u;
    tcb->pxStack = stack;
    tcb->pxTopOfStack = pxPortInitialiseStack(stack + (words & ~1u), entry, parameter, stack);
    unsigned i = 0;
    for (; i < configMAX_TASK_NAME_LEN - 1 && name[i]; ++i)
        tcb->pcTaskName[i] = name[i];
    for (; i < configMAX_TASK_NAME_LEN; ++i)
        tcb->pcTaskName[i] = 0;
    tcb->uxPriority = priority;
    tcb->uxBasePriority = priority;
    tcb->uxMutexesHeld = 0;
    for (unsigned n = 0; n < configTASK_NOTIFICATION_ARRAY_ENTRIES; ++n) {
        tcb->ulNotifiedValue[n] = 0;
        tcb->ucNotifyState[n] = 0;
    }
    tcb->xStateListItem.pvOwner = tcb;
    tcb->xStateListItem.pxContainer = 0;
    tcb->xEventListItem.pvOwner = tcb;
    tcb->xEventListItem.pxContainer = 0;
    tcb->xEventListItem.xItemValue = configMAX_PRIORITIES - priority;
    vPortEnterCritical();
    if (!xListsReady)
        prvInitialiseTaskLists();
    uxCurrentNumberOfTasks++;
    tcb->uxTCBNumber = ++uxTaskNumber;
    tcb->uxTaskNumber = tcb->uxTCBNumber;
    /* Before the scheduler runs, the highest priority so far is current. */
    if (!pxCurrentTCB || (!xSchedulerRunning && pxCurrentTCB->uxPriority <= priority))
        pxCurrentTCB = tcb;
    prvAddTaskToReadyList(tcb);
    vPortExitCritical();
    if (xSchedulerRunning && priority > pxCurrentTCB->uxPriority)
        vPortYield();
    return tcb;
}

static void prvIdleTask(void *parameter)
{
    (void)parameter;
    for (;;) {
        /* Deleted tasks stay on the termination list: their memory is
         * static, nothing waits for it. */
    }
}

static void prvTimerTask(void *parameter)
{
    (void)parameter;
    uint32_t command;
    for (;;)
        (void)xQueueReceive(&xTimerQueue, &command, portMAX_DELAY);
}

static void prvResetNextTaskUnblockTime(void)
{
    if (pxDelayedTaskList->uxNumberOfItems == 0)
        xNextTaskUnblockTime = portMAX_DELAY;
    else
        xNextTaskUnblockTime = pxDelayedTaskList->xListEnd.pxNext->xItemValue;
}

/* The current task leaves its ready list for a delayed list, or for the
 * suspended list when it waits without a time-out. */
static void prvAddCurrentTaskToDelayedList(TickType_t ticks, int indefinite)
{
    TCB_t *tcb = pxCurrentTCB;
    if (uxListRemove(&tcb->xStateListItem) == 0 && uxTopReadyPriority == tcb->uxPriority) {
        while (uxTopReadyPriority > 0 && pxReadyTasksLists[uxTopReadyPriority].uxNumberOfItems == 0)
            uxTopReadyPriority--;
    }
    if (indefinite && ticks == portMAX_DELAY) {
        vListInsertEnd(&xSuspendedTaskList, &tcb->xStateListItem);
        return;
    }
    const TickType_t wake = xTickCount + ticks;
    tcb->xStateListItem.xItemValue = wake;
    if (wake < xTickCount) {
        vListInsert(pxOverflowDelayedTaskList, &tcb->xStateListItem);
    } else {
        vListInsert(pxDelayedTaskList, &tcb->xStateListItem);
        if (wake < xNextTaskUnblockTime)
            xNextTaskUnblockTime = wake;
    }
}

void vTaskStartScheduler(void)
{
    vQueueInit(&xTimerQueue, 4);
    xIdleTaskHandle = xTaskCreateStatic(prvIdleTask, "IDLE", IDLE_WORDS, 0, 0, xIdleStack, (StaticTask_t *)&xIdleTCB);
    xTimerTaskHandle = xTaskCreateStatic(prvTimerTask, "Tmr Svc", TIMER_WORDS, 0, configMAX_PRIORITIES - 1, xTimerStack,
                                         (StaticTask_t *)&xTimerTCB);
    __asm volatile("cpsid i" ::: "memory");
    xNextTaskUnblockTime = portMAX_DELAY;
    xTickCount = 0;
    xSchedulerRunning = 1;
    /* The switch and the tick at the lowest priority. */
    SCB_SHPR3 |= 0xFFFF0000u;
    SYST_RVR = TICK_CYCLES - 1;
    SYST_CVR = 0;
    SYST_CSR = 7;
    uxCriticalNesting = 0;
#ifdef RTOS_PORT_CM4F
    /* Floating point on, and the processor's lazy saving of it on exception
     * entry, as the port sets them before the first task. */
    vPortEnableVFP();
    SCB_FPCCR |= FPCCR_ASPEN | FPCCR_LSPEN;
#elif defined(RTOS_PORT_CM33)
    vPortSetupFPU();
    SCB_FPCCR |= FPCCR_ASPEN | FPCCR_LSPEN;
#endif
    vPortStartFirstTask();
}

/* The highest-priority ready task, in turn among equals. */
void vTaskSwitchContext(void)
{
    UBaseType_t top = uxTopReadyPriority;
    while (top > 0 && pxReadyTasksLists[top].uxNumberOfItems == 0)
        --top;
    uxTopReadyPriority = top;
    List_t *list = &pxReadyTasksLists[top];
    list->pxIndex = list->pxIndex->pxNext;
    if ((void *)list->pxIndex == (void *)&list->xListEnd)
        list->pxIndex = list->pxIndex->pxNext;
    pxCurrentTCB = list->pxIndex->pvOwner;
}

/* One tick: due tasks become ready (a wait's time-out takes them out of
 * the event list too); answers whether to switch. */
static BaseType_t xTaskIncrementTick(void)
{
    BaseType_t switchRequired = 0;
    const TickType_t tick = ++xTickCount;
    if (tick == 0) {
        List_t *swap = pxDelayedTaskList;
        pxDelayedTaskList = pxOverflowDelayedTaskList;
        pxOverflowDelayedTaskList = swap;
        prvResetNextTaskUnblockTime();
    }
    while (tick >= xNextTaskUnblockTime) {
        if (pxDelayedTaskList->uxNumberOfItems == 0) {
            xNextTaskUnblockTime = portMAX_DELAY;
            break;
        }
        TCB_t *tcb = pxDelayedTaskList->xListEnd.pxNext->pvOwner;
        if (tcb->xStateListItem.xItemValue > tick) {
            xNextTaskUnblockTime = tcb->xStateListItem.xItemValue;
            break;
        }
        uxListRemove(&tcb->xStateListItem);
        if (tcb->xEventListItem.pxContainer)
            uxListRemove(&tcb->xEventListItem);
        prvAddTaskToReadyList(tcb);
        if (tcb->uxPriority >= pxCurrentTCB->uxPriority)
            switchRequired = 1;
    }
    if (pxReadyTasksLists[pxCurrentTCB->uxPriority].uxNumberOfItems > 1)
        switchRequired = 1;
    return switchRequired;
}

void SysTick_Handler(void)
{
    __asm volatile("cpsid i" ::: "memory");
    if (xTaskIncrementTick())
        SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("cpsie i" ::: "memory");
}

TickType_t xTaskGetTickCount(void)
{
    return xTickCount;
}

void vTaskDelay(TickType_t ticks)
{
    vPortEnterCritical();
    prvAddCurrentTaskToDelayedList(ticks, 0);
    vPortExitCritical();
    vPortYield();
}

/* Only the calling task (NULL) is supported. */
void vTaskSuspend(TaskHandle_t task)
{
    TCB_t *tcb = task ? task : pxCurrentTCB;
    vPortEnterCritical();
    if (uxListRemove(&tcb->xStateListItem) == 0 && uxTopReadyPriority == tcb->uxPriority) {
        while (uxTopReadyPriority > 0 && pxReadyTasksLists[uxTopReadyPriority].uxNumberOfItems == 0)
            uxTopReadyPriority--;
    }
    if (tcb->xEventListItem.pxContainer)
        uxListRemove(&tcb->xEventListItem);
    vListInsertEnd(&xSuspendedTaskList, &tcb->xStateListItem);
    vPortExitCritical();
    if (tcb == pxCurrentTCB)
        vPortYield();
}

/* A task that deletes itself waits on the termination list. */
void vTaskDelete(TaskHandle_t task)
{
    TCB_t *tcb = task ? task : pxCurrentTCB;
    vPortEnterCritical();
    if (uxListRemove(&tcb->xStateListItem) == 0 && uxTopReadyPriority == tcb->uxPriority) {
        while (uxTopReadyPriority > 0 && pxReadyTasksLists[uxTopReadyPriority].uxNumberOfItems == 0)
            uxTopReadyPriority--;
    }
    if (tcb->xEventListItem.pxContainer)
        uxListRemove(&tcb->xEventListItem);
    vListInsertEnd(&xTasksWaitingTermination, &tcb->xStateListItem);
    uxDeletedTasksWaitingCleanUp++;
    uxCurrentNumberOfTasks--;
    vPortExitCritical();
    if (tcb == pxCurrentTCB)
        vPortYield();
}

/* The kernel's own rule for a task's state. */
eTaskState eTaskGetState(TaskHandle_t task)
{
    if (task == pxCurrentTCB)
        return eRunning;
    vPortEnterCritical();
    const List_t *state = task->xStateListItem.pxContainer;
    const List_t *event = task->xEventListItem.pxContainer;
    const List_t *delayed = pxDelayedTaskList;
    const List_t *overflow = pxOverflowDelayedTaskList;
    vPortExitCritical();
    if (event == &xPendingReadyList)
        return eReady;
    if (state == delayed || state == overflow)
        return eBlocked;
    if (state == &xSuspendedTaskList) {
        if (event)
            return eBlocked;
        /* Waiting for ever on any notification slot. */
        for (unsigned n = 0; n < configTASK_NOTIFICATION_ARRAY_ENTRIES; ++n) {
            if (task->ucNotifyState[n] == 1)
                return eBlocked;
        }
        return eSuspended;
    }
    if (state == &xTasksWaitingTermination || !state)
        return eDeleted;
    return eReady;
}

/* ------------------------------------------------------------ queues */

void vQueueInit(Queue_t *queue, UBaseType_t length)
{
    if (!xListsReady)
        prvInitialiseTaskLists();
    vListInitialise(&queue->xTasksWaitingToSend);
    vListInitialise(&queue->xTasksWaitingToReceive);
    queue->uxMessagesWaiting = 0;
    queue->uxLength = length;
    queue->pxMutexHolder = 0;
}

/* Waits up to ticks (portMAX_DELAY: for ever) for an item; 1 with one. */
BaseType_t xQueueReceive(QueueHandle_t queue, uint32_t *item, TickType_t ticks)
{
    const TickType_t start = xTickCount;
    for (;;) {
        vPortEnterCritical();
        if (queue->uxMessagesWaiting) {
            const UBaseType_t n = --queue->uxMessagesWaiting;
            if (item)
                *item = queue->ulItems[n];
            vPortExitCritical();
            return 1;
        }
        const TickType_t waited = xTickCount - start;
        if (ticks == 0 || (ticks != portMAX_DELAY && waited >= ticks)) {
            vPortExitCritical();
            return 0;
        }
        vListInsert(&queue->xTasksWaitingToReceive, &pxCurrentTCB->xEventListItem);
        prvAddCurrentTaskToDelayedList(ticks == portMAX_DELAY ? ticks : ticks - waited, 1);
        vPortExitCritical();
        vPortYield();
    }
}

/* ------------------------------------------------------------ mutexes */

void vMutexInit(Queue_t *mutex)
{
    vQueueInit(mutex, 1);
}

/* The holder takes on the waiter's priority, moving to that ready list
 * when it is ready; its base priority stays. */
static void prvPriorityInherit(TCB_t *holder)
{
    const UBaseType_t priority = pxCurrentTCB->uxPriority;
    if (holder->uxPriority >= priority)
        return;
    if (holder->xStateListItem.pxContainer == &pxReadyTasksLists[holder->uxPriority]) {
        uxListRemove(&holder->xStateListItem);
        holder->uxPriority = priority;
        prvAddTaskToReadyList(holder);
    } else {
        holder->uxPriority = priority;
    }
    holder->xEventListItem.xItemValue = configMAX_PRIORITIES - priority;
}

BaseType_t xMutexTake(QueueHandle_t mutex, TickType_t ticks)
{
    for (;;) {
        vPortEnterCritical();
        if (!mutex->pxMutexHolder) {
            mutex->pxMutexHolder = pxCurrentTCB;
            pxCurrentTCB->uxMutexesHeld++;
            vPortExitCritical();
            return 1;
        }
        if (ticks == 0) {
            vPortExitCritical();
            return 0;
        }
        prvPriorityInherit(mutex->pxMutexHolder);
        vListInsert(&mutex->xTasksWaitingToReceive, &pxCurrentTCB->xEventListItem);
        prvAddCurrentTaskToDelayedList(ticks, 1);
        vPortExitCritical();
        vPortYield();
    }
}

/* ------------------------------------------------------------ notifications */

uint32_t ulTaskNotifyTakeIndexed(UBaseType_t index, BaseType_t clear, TickType_t ticks)
{
    TCB_t *tcb = pxCurrentTCB;
    vPortEnterCritical();
    if (tcb->ulNotifiedValue[index] == 0) {
        tcb->ucNotifyState[index] = 1;
        if (ticks > 0) {
            prvAddCurrentTaskToDelayedList(ticks, 1);
            vPortExitCritical();
            vPortYield();
            vPortEnterCritical();
        }
    }
    const uint32_t value = tcb->ulNotifiedValue[index];
    if (value)
        tcb->ulNotifiedValue[index] = clear ? 0 : value - 1;
    tcb->ucNotifyState[index] = 0;
    vPortExitCritical();
    return value;
}
