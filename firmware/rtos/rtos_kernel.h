/* A small preemptive kernel for the RTOS awareness tests whose records are
 * laid out as FreeRTOS's public documentation describes them for the
 * Cortex-M ports: task control blocks that begin with the saved top of
 * stack, generic lists with an end marker, ready lists per priority, two
 * delayed lists behind pointers, the suspended list, the list of deleted
 * tasks waiting for termination and the pending-ready list. A switch saves
 * r4-r11 below the frame the processor stacks on exception entry, with
 * what else the port keeps there (RTOS_PORT_CM4F, RTOS_PORT_CM0,
 * RTOS_PORT_CM33).
 *
 * With RTOS_OPAQUE_TCB the task record is the kernel's own, as in FreeRTOS:
 * the application sees StaticTask_t, which mirrors it member for member,
 * and the kernel's source defines RTOS_KERNEL_SOURCE. */
#ifndef RTOS_KERNEL_H
#define RTOS_KERNEL_H

#include <stdint.h>

typedef uint32_t TickType_t;
typedef uint32_t UBaseType_t;
typedef int32_t BaseType_t;
typedef uint32_t StackType_t;

#ifndef configMAX_PRIORITIES
#define configMAX_PRIORITIES 6
#endif
#ifndef configMAX_TASK_NAME_LEN
#define configMAX_TASK_NAME_LEN 16
#endif
#define portMAX_DELAY 0xFFFFFFFFu
/* Notification slots per task (the kernel's default is one). */
#ifndef configTASK_NOTIFICATION_ARRAY_ENTRIES
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 1
#endif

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

/* The application's view of a task record. */
typedef struct xSTATIC_LIST_ITEM {
    TickType_t xDummy2;
    void *pvDummy3[4];
} StaticListItem_t;

typedef struct xSTATIC_TCB {
    void *pxDummy1;
    StaticListItem_t xDummy3[2];
    UBaseType_t uxDummy5;
    void *pxDummy6;
    uint8_t ucDummy7[configMAX_TASK_NAME_LEN];
    UBaseType_t uxDummy10[2];
    UBaseType_t uxDummy12[2];
    uint32_t ulDummy18[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    uint8_t ucDummy19[configTASK_NOTIFICATION_ARRAY_ENTRIES];
} StaticTask_t;

#if !defined(RTOS_OPAQUE_TCB) || defined(RTOS_KERNEL_SOURCE)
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
    volatile uint32_t ulNotifiedValue[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    volatile uint8_t ucNotifyState[configTASK_NOTIFICATION_ARRAY_ENTRIES];
} TCB_t;
#else
typedef struct tskTaskControlBlock TCB_t;
#endif
typedef TCB_t *TaskHandle_t;

/* A queue of words; a semaphore is a queue whose items are counted only. */
typedef struct QueueDefinition {
    List_t xTasksWaitingToSend;
    List_t xTasksWaitingToReceive;
    volatile UBaseType_t uxMessagesWaiting;
    UBaseType_t uxLength;
    uint32_t ulItems[4];
    /* A mutex's holder; NULL for a queue or a free mutex. */
    TaskHandle_t pxMutexHolder;
} Queue_t;
typedef Queue_t *QueueHandle_t;

/* What eTaskGetState answers. */
typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

extern TCB_t *volatile pxCurrentTCB;
/* The kernel's own tasks, once the scheduler has made them. */
extern TaskHandle_t xIdleTaskHandle;
extern TaskHandle_t xTimerTaskHandle;

TaskHandle_t xTaskCreateStatic(void (*entry)(void *), const char *name, uint32_t words, void *parameter,
                               UBaseType_t priority, StackType_t *stack, StaticTask_t *tcb);
void vTaskStartScheduler(void);
void vTaskDelay(TickType_t ticks);
void vTaskSuspend(TaskHandle_t task);
void vTaskDelete(TaskHandle_t task);
eTaskState eTaskGetState(TaskHandle_t task);
TickType_t xTaskGetTickCount(void);
void vQueueInit(Queue_t *queue, UBaseType_t length);
BaseType_t xQueueReceive(QueueHandle_t queue, uint32_t *item, TickType_t ticks);
/* A mutex: the holder inherits the priority of a higher task that waits. */
void vMutexInit(Queue_t *mutex);
BaseType_t xMutexTake(QueueHandle_t mutex, TickType_t ticks);
/* Waits on one notification slot (portMAX_DELAY: for ever); the count. */
uint32_t ulTaskNotifyTakeIndexed(UBaseType_t index, BaseType_t clear, TickType_t ticks);
void vPortEnterCritical(void);
void vPortExitCritical(void);

/* The port: the first task's start and the leaf the busy task spins in. */
void vPortStartFirstTask(void) __attribute__((noreturn));
void busy_spin(volatile uint32_t *counter) __attribute__((noreturn));
#if defined(RTOS_PORT_CM4F) || defined(RTOS_PORT_CM33)
/* The FPU ports' own: grants the FPU access (vPortEnableVFP on the
 * Cortex-M4F port, vPortSetupFPU on the Cortex-M33 port, which has no
 * function of that name), and a leaf that loads s0-s31 from values and
 * spins with the stack pointer 4 mod 8. */
void vPortEnableVFP(void);
void vPortSetupFPU(void);
void fpu_spin(const uint32_t *values, volatile uint32_t *counter) __attribute__((noreturn));
#endif

#endif
