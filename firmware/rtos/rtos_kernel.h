/* A small preemptive kernel for the RTOS awareness tests whose records are
 * laid out as FreeRTOS's public documentation describes them for the
 * Cortex-M3 port: task control blocks that begin with the saved top of
 * stack, generic lists with an end marker, ready lists per priority, two
 * delayed lists behind pointers, the suspended list, the list of deleted
 * tasks waiting for termination and the pending-ready list. A switch saves
 * r4-r11 below the frame the processor stacks on exception entry. */
#ifndef RTOS_KERNEL_H
#define RTOS_KERNEL_H

#include <stdint.h>

typedef uint32_t TickType_t;
typedef uint32_t UBaseType_t;
typedef int32_t BaseType_t;
typedef uint32_t StackType_t;

#define configMAX_PRIORITIES 6
#define configMAX_TASK_NAME_LEN 16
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
typedef TCB_t *TaskHandle_t;

/* A queue of words; a semaphore is a queue whose items are counted only. */
typedef struct QueueDefinition {
    List_t xTasksWaitingToSend;
    List_t xTasksWaitingToReceive;
    volatile UBaseType_t uxMessagesWaiting;
    UBaseType_t uxLength;
    uint32_t ulItems[4];
    /* A mutex's holder; NULL for a queue or a free mutex. */
    TCB_t *pxMutexHolder;
} Queue_t;
typedef Queue_t *QueueHandle_t;

/* What eTaskGetState answers. */
typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

extern TCB_t *volatile pxCurrentTCB;
/* The kernel's own tasks, once the scheduler has made them. */
extern TaskHandle_t xIdleTaskHandle;
extern TaskHandle_t xTimerTaskHandle;

TaskHandle_t xTaskCreateStatic(void (*entry)(void *), const char *name, uint32_t words, void *parameter,
                               UBaseType_t priority, StackType_t *stack, TCB_t *tcb);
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
#ifdef RTOS_PORT_CM4F
/* The Cortex-M4F port's own: grants the FPU access, and a leaf that loads
 * s0-s31 from values and spins with the stack pointer 4 mod 8. */
void vPortEnableVFP(void);
void fpu_spin(const uint32_t *values, volatile uint32_t *counter) __attribute__((noreturn));
#endif

#endif
