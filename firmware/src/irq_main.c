/* Pended exceptions on the Cortex-M: two tasks on the process stack that
 * hand over to each other through PendSV (the switch in arm/irq_switch.S),
 * a PendSV held back by PRIMASK until it is lifted, SysTick interrupting
 * thread code, SysTick nested inside a supervisor call's handler of lower
 * priority, a sleep until the next tick, and an external interrupt pended
 * through the software trigger and taken through a vector table moved to
 * RAM. Ends at the break instruction of irq_done. Every value the run
 * leaves (but the tick count) is the same whenever the ticks come. */
#include <stdint.h>

#define KEEP __attribute__((noinline, used))
#define REG(a) (*(volatile uint32_t *)(a))
#define ICSR REG(0xE000ED04u)
#define VTOR REG(0xE000ED08u)
#define SHPR2 REG(0xE000ED1Cu)
#define SHPR3 REG(0xE000ED20u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define NVIC_ISER0 REG(0xE000E100u)
#define NVIC_IABR0 REG(0xE000E300u)
#define NVIC_IPR0 REG(0xE000E400u)
#define STIR REG(0xE000EF00u)

#define PENDSVSET (1u << 28)
#define IRQ_TICK_CYCLES 4000u
#define IRQ_STACK_WORDS 128

typedef void (*irq_handler_fn)(void);

/* A task: its saved process stack pointer and how often it ran. */
struct irq_task {
    uint32_t *sp;
    uint32_t runs;
};

struct irq_task g_irq_tasks[2];
uint32_t g_irq_current;
volatile uint32_t g_irq_switches;
volatile uint32_t g_irq_ticks;
volatile uint32_t g_irq_order[16];
volatile uint32_t g_irq_order_len;
/* Switches counted between pending PendSV under PRIMASK and lifting it. */
volatile uint32_t g_irq_masked_switches;
/* What SysTick saw in LR and ICSR (active number, return-to-base) when it
 * interrupted the waiting task, and when it nested in the SVC handler. */
volatile uint32_t g_irq_waiting;
volatile uint32_t g_irq_thread_lr;
volatile uint32_t g_irq_in_svc;
volatile uint32_t g_irq_nested_lr;
volatile uint32_t g_irq_nested_icsr;
volatile uint32_t g_irq_svc_lr;
volatile uint32_t g_irq_svc_done;
/* The external interrupt: runs, ICSR and its active bit inside, and the
 * count seen by the instruction after the trigger's barrier. */
volatile uint32_t g_irq_ext_count;
volatile uint32_t g_irq_ext_icsr;
volatile uint32_t g_irq_ext_active;
volatile uint32_t g_irq_ext_seen;
volatile uint32_t g_irq_woken;

static uint32_t s_irq_stack_a[IRQ_STACK_WORDS] __attribute__((aligned(8)));
static uint32_t s_irq_stack_b[IRQ_STACK_WORDS] __attribute__((aligned(8)));
static irq_handler_fn s_irq_vectors[48] __attribute__((aligned(256)));

static void irq_log(uint32_t code)
{
    if (g_irq_order_len < 16)
        g_irq_order[g_irq_order_len++] = code;
}

KEEP void irq_yield(void)
{
    ICSR = PENDSVSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
}

void SysTick_Handler(void)
{
    const uint32_t lr = (uint32_t)__builtin_return_address(0);
    g_irq_ticks++;
    if (g_irq_in_svc && g_irq_nested_lr == 0) {
        g_irq_nested_lr = lr;
        g_irq_nested_icsr = ICSR & 0x9FFu;
    } else if (g_irq_waiting && g_irq_thread_lr == 0) {
        g_irq_thread_lr = lr;
    }
}

KEEP uint32_t irq_ticks_now(void)
{
    return g_irq_ticks;
}

/* Waits in the handler for SysTick, whose priority is higher. */
void SVC_Handler(void)
{
    g_irq_svc_lr = (uint32_t)__builtin_return_address(0);
    g_irq_in_svc = 1;
    const uint32_t start = irq_ticks_now();
    while (irq_ticks_now() == start) {
    }
    g_irq_in_svc = 0;
    g_irq_svc_done++;
}

KEEP void irq_external(void)
{
    g_irq_ext_count++;
    g_irq_ext_icsr = ICSR & 0x9FFu;
    g_irq_ext_active = NVIC_IABR0 & 1u;
}

KEEP void irq_done(void)
{
    __asm volatile("bkpt #0");
}

KEEP void irq_task_b(void)
{
    for (;;) {
        irq_log(0xB0u + g_irq_tasks[1].runs++);
        irq_yield();
    }
}

KEEP void irq_task_a(void)
{
    for (uint32_t i = 0; i < 3; ++i) {
        g_irq_tasks[0].runs++;
        irq_log(0xA0u + i);
        irq_yield();
    }

    /* PendSV waits while PRIMASK is set and comes as soon as it is not. */
    __asm volatile("cpsid i" ::: "memory");
    ICSR = PENDSVSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
    g_irq_masked_switches = g_irq_switches;
    __asm volatile("cpsie i\n\tisb" ::: "memory");
    irq_log(0xA3u);

    /* SysTick interrupting this task on the process stack. Waiting is
     * marked before the timer starts: a board's timer runs on its own clock
     * and may fire before the next store. */
    g_irq_waiting = 1;
    SYST_RVR = IRQ_TICK_CYCLES - 1u;
    SYST_CVR = 0;
    SYST_CSR = 7u; /* core clock, interrupt, enable */
    while (irq_ticks_now() < 2u) {
    }
    g_irq_waiting = 0;

    /* SysTick nested in the supervisor call's handler. */
    __asm volatile("svc #2" ::: "memory");
    irq_log(0xA4u);

    /* Asleep until the next tick. */
    const uint32_t before = irq_ticks_now();
    while (irq_ticks_now() == before)
        __asm volatile("wfi" ::: "memory");
    g_irq_woken = 1;

    /* An external interrupt through the table in RAM. */
    const irq_handler_fn *flash = (const irq_handler_fn *)VTOR;
    for (uint32_t i = 0; i < 16; ++i)
        s_irq_vectors[i] = flash[i];
    s_irq_vectors[16] = irq_external;
    VTOR = (uint32_t)s_irq_vectors;
    NVIC_IPR0 = 0xC0u;
    NVIC_ISER0 = 1u;
    STIR = 0;
    __asm volatile("dsb\n\tisb" ::: "memory");
    g_irq_ext_seen = g_irq_ext_count;
    SYST_CSR = 0;
    irq_log(0xA5u);
    irq_done();
    for (;;) {
    }
}

int main(void)
{
    SHPR2 = 0x80u << 24;                  /* SVC */
    SHPR3 = (0x40u << 24) | (0xFFu << 16); /* SysTick above, PendSV lowest */

    /* Task B starts from a frame as PendSV leaves it: r4-r11, then the
     * exception frame returning to irq_task_b. */
    uint32_t *sp = &s_irq_stack_b[IRQ_STACK_WORDS - 16];
    for (int i = 0; i < 16; ++i)
        sp[i] = 0;
    sp[8 + 6] = (uint32_t)irq_task_b & ~1u;
    sp[8 + 7] = 0x01000000u;
    g_irq_tasks[1].sp = sp;

    /* Task A runs on from here on the process stack. */
    uint32_t *top = &s_irq_stack_a[IRQ_STACK_WORDS];
    __asm volatile("msr psp, %0\n\tmovs r0, #2\n\tmsr control, r0\n\tisb" : : "r"(top) : "r0", "memory");
    irq_task_a();
    return 0;
}
