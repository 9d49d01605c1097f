/* The tasks of the RTOS awareness firmware, one per state a task can be
 * in: waiting for ever on a queue, waiting on a semaphore with a time-out,
 * delaying, suspending itself, deleting itself, and a busy task that never
 * waits, spinning in a leaf whose stack pointer is 4 mod 8. At every wake
 * of the delaying task, rtos_checkpoint runs with interrupts masked and
 * g_task_state holding what eTaskGetState answers for each task of
 * g_tasks at that moment. */
#include "rtos/rtos_tasks.h"

#define TASK_WORDS 192u
#define TASKS 8

enum { T_QUEUE, T_SEMAPHORE, T_DELAY, T_SUSPEND, T_DELETE, T_BUSY, T_IDLE, T_TIMER };

static StaticTask_t g_tcbs[6];
/* RTOS_STACKS_SECTION: the tasks' stacks in a RAM of their own. */
#ifdef RTOS_STACKS_SECTION
static StackType_t g_stacks[6][TASK_WORDS] __attribute__((aligned(8), section(RTOS_STACKS_SECTION)));
#else
static StackType_t g_stacks[6][TASK_WORDS] __attribute__((aligned(8)));
#endif
static Queue_t g_queue;
static Queue_t g_semaphore;

/* Every task, in the order above; IDLE and the timer task once the
 * scheduler has made them. */
TaskHandle_t g_tasks[TASKS];
volatile uint32_t g_task_state[TASKS];
const int g_task_count = TASKS;
volatile uint32_t g_busy_count;
volatile uint32_t g_semaphore_timeouts;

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

static void vTaskBusy(void *parameter)
{
    (void)parameter;
    busy_spin(&g_busy_count);
}

int main(void)
{
    static const struct RtosTaskSpec tasks[6] = {
        {vTaskQueue, "QueueRx", 4}, {vTaskSemaphore, "SemTake", 3}, {vTaskDelayer, "Delay", 3},
        {vTaskSuspender, "SelfSusp", 2}, {vTaskDeleter, "SelfDel", 2}, {vTaskBusy, "Busy", 1},
    };
    vQueueInit(&g_queue, 4);
    vQueueInit(&g_semaphore, 1);
    rtos_start(tasks, 6, g_tcbs, &g_stacks[0][0], TASK_WORDS);
    return 0;
}
