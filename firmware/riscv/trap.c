/* Unexpected traps stop here with their cause and address recorded. */
#include <stdint.h>

volatile uint32_t g_trap_cause;
volatile uint32_t g_trap_pc;

void trap_handler(uint32_t cause, uint32_t pc)
{
    g_trap_cause = cause;
    g_trap_pc = pc;
    for (;;) {
    }
}
