/* The tasks and the start the RTOS awareness firmware's programs share
 * (see rtos_tasks.h). */
#include "rtos/rtos_tasks.h"

/* Creates tasks from a caller's specs and starts the scheduler. The delaying task then takes a
   snapshot of every task's state at each wake and calls the checkpoint before other tasks can run
   again. */
volatile uint32_t g_checkpoints;
volatile uint32_t g_delete_work;

__attribute__((noipa)) void rtos_checkpoint(void)
{
    g_checkpoints++;
}

static void record_states(void)
{
    /* With eight tasks these are slots 6 and 7, which the creation loop leaves unset when given
       six specs. */
    g_tasks[g_task_count - 2] = xIdleTaskHandle;
    g_tasks[g_task_count - 1] = xTimerTaskHandle;
    /* An empty slot records eInvalid, so eTaskGetState never gets a null handle. */
    for (int i = 0; i < g_task_count; ++i)
        g_task_state[i] = g_tasks[i] ? (uint32_t)eTaskGetState(g_tasks[i]) : (uint32_t)eInvalid;
}

void vTaskDelayer(void *parameter)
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

void vTaskSuspender(void *parameter)
{
    (void)parameter;
    for (;;)
        vTaskSuspend(0);
}

void vTaskDeleter(void *parameter)
{
    (void)parameter;
    /* Adds 0 to 9, so g_delete_work grows by 45. */
    for (int i = 0; i < 10; ++i)
        g_delete_work += (uint32_t)i;
    vTaskDelete(0);
}

void rtos_start(const struct RtosTaskSpec *specs, int count, void *tcbs, StackType_t *stacks, uint32_t words)
{
    for (int i = 0; i < count; ++i)
        g_tasks[i] = xTaskCreateStatic(specs[i].entry, specs[i].name, words, 0, specs[i].priority,
                                       stacks + (uint32_t)i * words, (StaticTask_t *)tcbs + i);
    vTaskStartScheduler();
}
