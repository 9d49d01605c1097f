/* Target output: ITM stimulus port 0 (Arm) and the semihosting call. */
#include "firmware.h"

#if defined(__arm__)
#define ITM_PORT0 (*(volatile uint8_t *)0xE0000000u)
#endif

__attribute__((noipa)) void itm_write(const char *text)
{
#if defined(__arm__)
    while (*text)
        ITM_PORT0 = (uint8_t)*text++;
#else
    (void)text;
#endif
}

/* SYS_WRITE0: the debugger's semihosting support prints the string. */
__attribute__((noipa)) void semihost_write(const char *text)
{
#if defined(__arm__)
    register uint32_t op __asm__("r0") = 0x04u;
    register const char *arg __asm__("r1") = text;
    __asm__ volatile("bkpt 0xAB" : "+r"(op) : "r"(arg) : "memory");
#elif defined(__riscv)
    register uint32_t op __asm__("a0") = 0x04u;
    register const char *arg __asm__("a1") = text;
    /* The three-instruction marker must be uncompressed and must not
     * straddle a page, hence the alignment before switching off RVC. */
    __asm__ volatile(".balign 16\n\t"
                     ".option push\n\t"
                     ".option norvc\n\t"
                     "slli x0, x0, 0x1f\n\t"
                     "ebreak\n\t"
                     "srai x0, x0, 7\n\t"
                     ".option pop"
                     : "+r"(op)
                     : "r"(arg)
                     : "memory");
#else
    (void)text;
#endif
}
