/* A small cooperative multitasking kernel for the RTOS awareness tests:
 * every task has its own stack and a saved context, ready tasks wait in a
 * ready list in turn, delayed tasks in a delayed list sorted by wake tick.
 * A task gives up the processor in qk_yield() or qk_delay(); each switch is
 * one tick. The layout of these records is what the kernel's awareness
 * plug-in reads. */
#ifndef QK_KERNEL_H
#define QK_KERNEL_H

#include <stdint.h>

enum qk_state { QK_READY = 0, QK_RUNNING = 1, QK_DELAYED = 2 };

struct qk_task {
    uint32_t sp;            /* saved context: see kernel_switch */
    const char *name;
    uint32_t priority;
    uint32_t state;         /* enum qk_state */
    uint32_t wake;          /* tick at which a delayed task is ready */
    struct qk_task *next;   /* in the ready or the delayed list */
    uint32_t id;
    uint32_t *stack_base;
    uint32_t stack_words;
    uint32_t runs;          /* times the task was switched to */
};

struct qk_kernel {
    struct qk_task *current;
    struct qk_task *ready;    /* the next to run first */
    struct qk_task *delayed;  /* earliest wake first */
    uint32_t tick;
    uint32_t task_count;
    uint32_t switches;
};

extern struct qk_kernel qk;

void qk_create(struct qk_task *task, const char *name, uint32_t priority, void (*entry)(void),
               uint32_t *stack, uint32_t words);
void qk_start(void) __attribute__((noreturn));
void qk_yield(void);
void qk_delay(uint32_t ticks);
/* Called at every switch, with the new task current: a place to halt. */
void qk_switched(void);

/* The architecture's switch: saves the callee-saved registers and the
 * return address on the current stack, stores the stack pointer through
 * save, loads next_sp and returns into the task that saved it. */
void qk_switch(uint32_t *save, uint32_t next_sp);
/* The initial saved context of a task that starts at entry. */
uint32_t qk_initial_sp(uint32_t *stack, uint32_t words, void (*entry)(void));

#endif
