/* What the RTOS awareness firmware's programs share: the checkpoint the
 * tests halt at, the kernel's own state answer for every task, the tasks
 * that delay (recording the states at each wake), suspend and delete
 * themselves, and the start. Each program defines g_tasks and g_task_state
 * with g_task_count entries, IDLE and the timer task last. */
#ifndef RTOS_TASKS_H
#define RTOS_TASKS_H

#include "rtos/rtos_kernel.h"

extern TaskHandle_t g_tasks[];
extern volatile uint32_t g_task_state[];
extern const int g_task_count;

void rtos_checkpoint(void);
/* At every wake, with interrupts masked: g_task_state holds what
 * eTaskGetState answers for each task of g_tasks, then rtos_checkpoint. */
void vTaskDelayer(void *parameter);
void vTaskSuspender(void *parameter);
void vTaskDeleter(void *parameter);

struct RtosTaskSpec {
    void (*entry)(void *);
    const char *name;
    UBaseType_t priority;
};

/* Creates each task on its stack of words (stacks one after the other) and
 * its record (StaticTask_t, one after the other),
 * g_tasks[i] for specs[i], and starts the scheduler. */
void rtos_start(const struct RtosTaskSpec *specs, int count, void *tcbs, StackType_t *stacks, uint32_t words);

#endif
