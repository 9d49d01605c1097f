/* Cortex-M start-up: the vector table at 0x0 and the reset handler that
 * prepares RAM before main(). */
#include <stdint.h>

extern uint32_t _estack;
extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss;
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);

int main(void);

typedef void (*handler_fn)(void);

void Reset_Handler(void);
void Default_Handler(void);

/* Exceptions nobody handles yet land in Default_Handler; a program can
 * override any of them by defining a function with the same name. */
void NMI_Handler(void) __attribute__((weak, alias("Default_Handler")));
void HardFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void MemManage_Handler(void) __attribute__((weak, alias("Default_Handler")));
void BusFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void UsageFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SVC_Handler(void) __attribute__((weak, alias("Default_Handler")));
void DebugMon_Handler(void) __attribute__((weak, alias("Default_Handler")));
void PendSV_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SysTick_Handler(void) __attribute__((weak, alias("Default_Handler")));

struct vector_table {
    uint32_t *initial_sp;
    handler_fn handlers[15 + 16];
};

#define VECTOR_TABLE_ENTRIES                                                    \
    {                                                                           \
        .initial_sp = &_estack,                                                 \
        .handlers = {                                                           \
            Reset_Handler,                                                      \
            NMI_Handler,                                                        \
            HardFault_Handler,                                                  \
            MemManage_Handler,                                                  \
            BusFault_Handler,                                                   \
            UsageFault_Handler,                                                 \
            0, 0, 0, 0,                                                         \
            SVC_Handler,                                                        \
            DebugMon_Handler,                                                   \
            0,                                                                  \
            PendSV_Handler,                                                     \
            SysTick_Handler,                                                    \
            /* 16 external interrupts */                                        \
            Default_Handler, Default_Handler, Default_Handler, Default_Handler, \
            Default_Handler, Default_Handler, Default_Handler, Default_Handler, \
            Default_Handler, Default_Handler, Default_Handler, Default_Handler, \
            Default_Handler, Default_Handler, Default_Handler, Default_Handler, \
        },                                                                      \
    }

__attribute__((section(".isr_vector"), used))
const struct vector_table g_vector_table = VECTOR_TABLE_ENTRIES;

#ifdef CM_RAM_VECTORS
/* A copy of the table in initialised RAM, which the reset handler copies
 * from flash and points the table register at, as parts that change
 * handlers at run time do. */
extern uint32_t _siramvec, _sramvec, _eramvec;
__attribute__((section(".ram_vectors"), used, aligned(128)))
struct vector_table g_ram_vector_table = VECTOR_TABLE_ENTRIES;
#define SCB_VTOR (*(volatile uint32_t *)0xE000ED08u)
#endif

void Reset_Handler(void)
{
#ifdef CM_RAM_VECTORS
    {
        const uint32_t *from = &_siramvec;
        for (uint32_t *to = &_sramvec; to < &_eramvec;)
            *to++ = *from++;
        SCB_VTOR = (uint32_t)&_sramvec;
    }
#endif
    const uint32_t *src = &_sidata;
    for (uint32_t *dst = &_sdata; dst < &_edata;)
        *dst++ = *src++;
    for (uint32_t *dst = &_sbss; dst < &_ebss;)
        *dst++ = 0;
    /* Static constructors of the C++ variant. */
    for (void (**fn)(void) = __init_array_start; fn < __init_array_end; ++fn)
        (*fn)();
    main();
    for (;;) {
    }
}

void Default_Handler(void)
{
    for (;;) {
    }
}
