/* A task table laid out the way a small kernel keeps one, for the plug-in
 * script tests: a linked list of task records with names, priorities,
 * states and saved registers, plus globals of the shapes a script reads
 * (a text pointer, a large array, a nested structure, an enumeration, a
 * boolean and a float). main() sets them up, then loops through
 * tasks_step(), which inlines task_weight(). */
#include <stdbool.h>
#include <stdint.h>

enum task_state { TASK_READY = 0, TASK_BLOCKED = 1, TASK_SUSPENDED = 2 };

struct task {
    const char *name;
    uint32_t priority;
    enum task_state state;
    uint32_t regs[4]; /* saved r0-r3 */
    struct task *next;
};

struct task g_tasks[3] = {
    { "idle", 0u, TASK_READY, { 0x10u, 0x11u, 0x12u, 0x13u }, 0 },
    { "sensor", 3u, TASK_BLOCKED, { 0x20u, 0x21u, 0x22u, 0x23u }, 0 },
    { "logger", 7u, TASK_SUSPENDED, { 0x30u, 0x31u, 0x32u, 0x33u }, 0 },
};

struct task *g_task_list;
const char *g_greeting = "hello from the tasks";
int32_t g_big_table[1000];
enum task_state g_current_state = TASK_BLOCKED;
bool g_flag = true;
float g_ratio = 1.5f;
volatile uint32_t g_steps;

static inline __attribute__((always_inline)) uint32_t task_weight(const struct task *t)
{
    return t->priority * 3u + (uint32_t)t->state;
}

__attribute__((noipa)) uint32_t tasks_step(void)
{
    uint32_t sum = 0;
    for (const struct task *t = g_task_list; t; t = t->next)
        sum += task_weight(t);
    g_steps++;
    return sum;
}

__attribute__((noipa)) void tasks_ready(void)
{
    g_steps = 0;
}

int main(void)
{
    for (int i = 0; i < 1000; ++i)
        g_big_table[i] = i * 2;
    g_tasks[0].next = &g_tasks[1];
    g_tasks[1].next = &g_tasks[2];
    g_task_list = &g_tasks[0];
    tasks_ready();
    for (;;)
        tasks_step();
}
