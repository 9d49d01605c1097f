/*
 * Runs tasks in turn from two linked lists that share each task's next field, so a task may be on
 * only one of them, and the running task is on neither. qk_create queues tasks and qk_start enters
 * the first, so at least one must exist by then. After that, qk_yield and qk_delay requeue the
 * caller before schedule takes the ready head.
 */
#include "kernel/kernel.h"

struct qk_kernel qk;

static void append(struct qk_task **list, struct qk_task *task)
{
    task->next = 0;
    while (*list)
        list = &(*list)->next;
    *list = task;
}

static void insert_by_wake(struct qk_task *task)
{
    struct qk_task **list = &qk.delayed;
    /* Equal wake ticks are passed over too, so tasks due together wake in the order they were
       delayed. */
    while (*list && (*list)->wake <= task->wake)
        list = &(*list)->next;
    task->next = *list;
    *list = task;
}

void qk_create(struct qk_task *task, const char *name, uint32_t priority, void (*entry)(void),
               uint32_t *stack, uint32_t words)
{
    task->name = name;
    task->priority = priority;
    task->state = QK_READY;
    task->wake = 0;
    task->id = ++qk.task_count;
    task->stack_base = stack;
    task->stack_words = words;
    task->runs = 0;
    task->sp = qk_initial_sp(stack, words, entry);
    append(&qk.ready, task);
}

__attribute__((noipa)) void qk_switched(void)
{
    qk.switches++;
}

/* One tick: wakes the delayed tasks that are due, then runs the head of
 * the ready list. The task that gave up the processor is already in a
 * list. */
static void schedule(struct qk_task *from)
{
    qk.tick++;
    while (qk.delayed && qk.delayed->wake <= qk.tick) {
        struct qk_task *woken = qk.delayed;
        qk.delayed = woken->next;
        woken->state = QK_READY;
        append(&qk.ready, woken);
    }
    struct qk_task *next = qk.ready;
    qk.ready = next->next;
    next->next = 0;
    next->state = QK_RUNNING;
    next->runs++;
    qk.current = next;
    qk_switched();
    /* A task that gets itself back keeps running without a context swap, though tick, runs and
       switches still advance. */
    if (next != from)
        qk_switch(&from->sp, next->sp);
}

void qk_yield(void)
{
    struct qk_task *self = qk.current;
    self->state = QK_READY;
    append(&qk.ready, self);
    schedule(self);
}

void qk_delay(uint32_t ticks)
{
    struct qk_task *self = qk.current;
    self->state = QK_DELAYED;
    /* The tick is read before schedule advances it: at tick 10, a delay of 1 gives wake 11,
       already due in that same call. */
    self->wake = qk.tick + ticks;
    insert_by_wake(self);
    schedule(self);
}

static uint32_t g_main_sp;

void qk_start(void)
{
    struct qk_task *first = qk.ready;
    qk.ready = first->next;
    first->next = 0;
    first->state = QK_RUNNING;
    first->runs++;
    qk.current = first;
    qk_switched();
    qk_switch(&g_main_sp, first->sp);
    for (;;) {
    }
}
