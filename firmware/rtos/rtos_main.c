/* The tasks of the RTOS awareness firmware, one per state a task can be
 * in: waiting for ever on a queue, waiting on a semaphore with a time-out,
 * delaying, suspending itself, deleting itself, and a busy task that never
 * waits, spinning in a leaf whose stack pointer is 4 mod 8. At every wake
 * of the delaying task, rtos_checkpoint runs with interrupts masked and
 * g_task_state holding what eTaskGetState answers for each task of
 * g_tasks at that moment. */
#include "rtos/rtos_kernel.h"

#define TASK_WORDS 192u
#define TASKS 8

enum { T_QUEUE, T_SEMAPHORE, T_DELAY, T_SUSPEND, T_DELETE, T_BUSY, T_IDLE, T_TIMER };

static TCB_t g_tcbs[6];
static StackType_t g_stacks[6][TASK_WORDS] __attribute__((aligned(8)));
static Queue_t g_queue;
static Queue_t g_semaphore;

/* Every task, in the order above; IDLE and the timer task once the
 * scheduler has made them. */
TaskHandle_t g_tasks[TASKS];
volatile uint32_t g_task_state[TASKS];
volatile uint32_t g_checkpoints;
volatile uint32_t g_busy_count;
volatile uint32_t g_semaphore_timeouts;
volatile uint32_t g_delete_work;

__attribute__((noipa)) void rtos_checkpoint(void)
{
    g_checkpoints++;
}

static void record_states(void)
{
    g_tasks[T_IDLE] = xIdleTaskHandle;
    g_tasks[T_TIMER] = xTimerTaskHandle;
    for (int i = 0; i < TASKS; ++i)
        g_task_state[i] = g_tasks[i] ? (uint32_t)eTaskGetState(g_tasks[i]) : (uint32_t)eInvalid;
}

static void vTaskQueue(void *parameter)
{
    (void)parameter;
    uint32_t item;
    for (;;)
        (void)xQueueReceive(&g_queue, &item, portMAX_DELAY);
}

static void vTaskSemaphore(void *parameter)
{
    (void)parameter;
    for (;;) {
        if (!xQueueReceive(&g_semaphore, 0, 50))
            g_semaphore_timeouts++;
    }
}

static void vTaskDelayer(void *parameter)
{
    (void)parameter;
    for (;;) {
        vTaskDelay(3);
        vPortEnterCritical();
        record_states();
        rtos_checkpoint();
        vPortExitCritical();
    }
}

static void vTaskSuspender(void *parameter)
{
    (void)parameter;
    for (;;)
        vTaskSuspend(0);
}

static void vTaskDeleter(void *parameter)
{
    (void)parameter;
    for (int i = 0; i < 10; ++i)
        g_delete_work += (uint32_t)i;
    vTaskDelete(0);
}

static void vTaskBusy(void *parameter)
{
    (void)parameter;
    busy_spin(&g_busy_count);
}

int main(void)
{
    static const struct {
        void (*entry)(void *);
        const char *name;
        UBaseType_t priority;
    } tasks[6] = {
        {vTaskQueue, "QueueRx", 4}, {vTaskSemaphore, "SemTake", 3}, {vTaskDelayer, "Delay", 3},
        {vTaskSuspender, "SelfSusp", 2}, {vTaskDeleter, "SelfDel", 2}, {vTaskBusy, "Busy", 1},
    };
    vQueueInit(&g_queue, 4);
    vQueueInit(&g_semaphore, 1);
    for (int i = 0; i < 6; ++i)
        g_tasks[i] = xTaskCreateStatic(tasks[i].entry, tasks[i].name, TASK_WORDS, 0, tasks[i].priority,
                                       g_stacks[i], &g_tcbs[i]);
    vTaskStartScheduler();
    return 0;
}
