/* The tasks of the Cortex-M4F RTOS awareness firmware: tasks that use the
 * FPU (one spins with every single-precision register loaded and is
 * preempted by the tick, one computes in floating point between delays)
 * and tasks that do not (delaying, waiting for ever on notification slot
 * 2, suspended, deleted, a mutex holder whose priority a higher waiter
 * raised, and that waiter). At every wake of the delaying task,
 * rtos_checkpoint runs with interrupts masked and g_task_state holding
 * what eTaskGetState answers for each task of g_tasks at that moment.
 *
 * RTOS_PRIORITY_BASE lifts every task but the kernel's own by that much;
 * RTOS_UTF8_NAMES names two tasks with a letter outside ASCII and a tab,
 * RTOS_LONG_NAMES two with more than 16 characters. */
#include "rtos/rtos_tasks.h"

#ifndef RTOS_PRIORITY_BASE
#define RTOS_PRIORITY_BASE 0
#endif
#define P(n) (RTOS_PRIORITY_BASE + (n))
#if defined(RTOS_UTF8_NAMES)
#define NOTIFY_NAME "Notif\xC3\xA9"
#define SUSPEND_NAME "Self\tSusp"
#elif defined(RTOS_LONG_NAMES)
#define NOTIFY_NAME "NotifyWaitsForEver"
#define SUSPEND_NAME "SuspendsItselfAlways"
#else
#define NOTIFY_NAME "Notify2"
#define SUSPEND_NAME "SelfSusp"
#endif

#define TASK_WORDS 256u
#define TASKS 10

enum { T_FPU_SPIN, T_FPU_CALC, T_DELAY, T_NOTIFY, T_SUSPEND, T_DELETE, T_HOLDER, T_WAITER, T_IDLE, T_TIMER };

/* RTOS_TCB_WORDS: the records as that many words, so that the program's
 * debug information holds no type of them at all. */
#ifdef RTOS_TCB_WORDS
static uint32_t g_tcbs[8][RTOS_TCB_WORDS] __attribute__((aligned(8)));
#else
static StaticTask_t g_tcbs[8];
#endif
static StackType_t g_stacks[8][TASK_WORDS] __attribute__((aligned(8)));
static Queue_t g_mutex;

TaskHandle_t g_tasks[TASKS];
volatile uint32_t g_task_state[TASKS];
const int g_task_count = TASKS;
volatile uint32_t g_fpu_count;
volatile float g_fpu_input = 0.25f;
volatile float g_fpu_result;
volatile uint32_t g_notified;
/* Set once the waiter goes for the held mutex (its holder's priority is
 * raised from then on). */
volatile uint32_t g_waiter_waits;
/* What fpu_spin loads into s0-s31: the float 1.0 + i / 8. */
const uint32_t g_fpu_values[32] = {
    0x3F800000u, 0x3F900000u, 0x3FA00000u, 0x3FB00000u, 0x3FC00000u, 0x3FD00000u, 0x3FE00000u, 0x3FF00000u,
    0x40000000u, 0x40080000u, 0x40100000u, 0x40180000u, 0x40200000u, 0x40280000u, 0x40300000u, 0x40380000u,
    0x40400000u, 0x40440000u, 0x40480000u, 0x404C0000u, 0x40500000u, 0x40540000u, 0x40580000u, 0x405C0000u,
    0x40600000u, 0x40640000u, 0x40680000u, 0x406C0000u, 0x40700000u, 0x40740000u, 0x40780000u, 0x407C0000u,
};

static void vTaskFpuSpin(void *parameter)
{
    (void)parameter;
    fpu_spin(g_fpu_values, &g_fpu_count);
}

static void vTaskFpuCalc(void *parameter)
{
    (void)parameter;
    float x = 1.0f;
    for (;;) {
        x = x * 0.5f + g_fpu_input;
        g_fpu_result = x;
        vTaskDelay(2);
    }
}

static void vTaskNotified(void *parameter)
{
    (void)parameter;
    for (;;)
        g_notified += ulTaskNotifyTakeIndexed(2, 1, portMAX_DELAY);
}

static void vTaskHolder(void *parameter)
{
    (void)parameter;
    (void)xMutexTake(&g_mutex, portMAX_DELAY);
    for (;;)
        vTaskDelay(1000);
}

static void vTaskWaiter(void *parameter)
{
    (void)parameter;
    while (!g_mutex.pxMutexHolder)
        vTaskDelay(1);
    g_waiter_waits = 1;
    for (;;)
        (void)xMutexTake(&g_mutex, portMAX_DELAY);
}

int main(void)
{
    static const struct RtosTaskSpec tasks[8] = {
        {vTaskFpuSpin, "FpuSpin", P(1)}, {vTaskFpuCalc, "FpuCalc", P(2)}, {vTaskDelayer, "Delay", P(3)},
        {vTaskNotified, NOTIFY_NAME, P(2)}, {vTaskSuspender, SUSPEND_NAME, P(2)}, {vTaskDeleter, "SelfDel", P(2)},
        {vTaskHolder, "Holder", P(1)}, {vTaskWaiter, "Waiter", P(4)},
    };
    vMutexInit(&g_mutex);
    rtos_start(tasks, 8, g_tcbs, &g_stacks[0][0], TASK_WORDS);
    return 0;
}
