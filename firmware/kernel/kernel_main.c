/* Four tasks on the small kernel: one that always yields, two that sleep
 * for a few ticks from inside a helper, and an idle task that keeps the
 * ready list from running empty. */
#include "kernel/kernel.h"

#define STACK_WORDS 256

static uint32_t g_stack_idle[STACK_WORDS] __attribute__((aligned(16)));
static uint32_t g_stack_sensor[STACK_WORDS] __attribute__((aligned(16)));
static uint32_t g_stack_blinker[STACK_WORDS] __attribute__((aligned(16)));
static uint32_t g_stack_logger[STACK_WORDS] __attribute__((aligned(16)));

struct qk_task g_task_idle, g_task_sensor, g_task_blinker, g_task_logger;

volatile uint32_t g_idle_loops;
volatile uint32_t g_samples;
volatile uint32_t g_blinks;
volatile uint32_t g_lines;

__attribute__((noipa)) static void sensor_sample(void)
{
    g_samples++;
    qk_yield();
}

static void sensor_task(void)
{
    for (;;)
        sensor_sample();
}

__attribute__((noipa)) static void blinker_wait(uint32_t ticks)
{
    qk_delay(ticks);
}

static void blinker_task(void)
{
    for (;;) {
        g_blinks++;
        blinker_wait(3);
    }
}

static void logger_task(void)
{
    for (;;) {
        g_lines++;
        qk_delay(5);
    }
}

static void idle_task(void)
{
    for (;;) {
        g_idle_loops++;
        qk_yield();
    }
}

int main(void)
{
    qk_create(&g_task_sensor, "sensor", 3, sensor_task, g_stack_sensor, STACK_WORDS);
    qk_create(&g_task_blinker, "blinker", 2, blinker_task, g_stack_blinker, STACK_WORDS);
    qk_create(&g_task_logger, "logger", 1, logger_task, g_stack_logger, STACK_WORDS);
    qk_create(&g_task_idle, "idle", 0, idle_task, g_stack_idle, STACK_WORDS);
    qk_start();
}
