/* Which FreeRTOS Cortex-M port a program was built with, told from the
 * program itself: its PendSV handler (xPortPendSVHandler, or PendSV_Handler
 * where the program names it so) stores the switched-out task's registers
 * on its stack, and what it stores and how differs per port:
 *   Cortex-M3:        stmdb r0!, {r4-r11}
 *   Cortex-M4F, M7:   stmdb r0!, {r4-r11, r14}
 *   Cortex-M33 (NTZ): stmdb r0!, {r2-r11}, r2 = PSPLIM, r3 = EXC_RETURN
 *   Cortex-M0:        subs r0, #32 (r4-r11) or #36 (EXC_RETURN, r4-r11)
 *                     then stmia, the architecture having no stmdb.
 * Only the code before the handler's first call is read: the store comes
 * before the switch. A handler that shows none of these leaves the choice
 * to the port's own functions: vPortEnableVFP is the Cortex-M4F/M7 port's. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

#define HANDLER_HALFWORDS 48u

static uint32_t HandlerAddress(void)
{
    uint32_t address = RtosSymbolAddress("xPortPendSVHandler");
    if (!address)
        address = RtosSymbolAddress("PendSV_Handler");
    return address & ~1u;
}

/* The handler's first halfwords, as many as can be read. */
static uint32_t ReadHandler(uint32_t address, uint16_t* code)
{
    uint8_t bytes[2 * HANDLER_HALFWORDS];
    for (uint32_t n = HANDLER_HALFWORDS; n >= 8; n /= 2) {
        if (g_rtosDebugger->ReadMem(address, 2 * n, bytes) == (int)(2 * n)) {
            for (uint32_t i = 0; i < n; ++i)
                code[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
            return n;
        }
    }
    return 0;
}

static enum FreeRtosPort PortOfHandler(const uint16_t* code, uint32_t count, int* cm0SavesExcReturn)
{
    for (uint32_t i = 0; i < count;) {
        const uint16_t first = code[i];
        if ((first >> 11) < 0x1D) {
            /* subs r0, #imm8 */
            if (first == 0x3820 || first == 0x3824) {
                *cm0SavesExcReturn = first == 0x3824;
                return FREERTOS_PORT_CM0;
            }
            ++i;
            continue;
        }
        if (i + 1 >= count)
            break;
        const uint16_t second = code[i + 1];
        /* bl: the switch itself, nothing was stored before it. */
        if ((first & 0xF800) == 0xF000 && (second & 0xD000) == 0xD000)
            break;
        /* stmdb r0!, {registers} */
        if (first == 0xE920) {
            switch (second) {
            case 0x0FF0: return FREERTOS_PORT_CM3;
            case 0x4FF0: return FREERTOS_PORT_CM4F;
            case 0x0FFC: return FREERTOS_PORT_CM33;
            default: return FREERTOS_PORT_UNKNOWN;
            }
        }
        i += 2;
    }
    return FREERTOS_PORT_UNKNOWN;
}

enum FreeRtosPort FreeRtosProgramPort(int* cm0SavesExcReturn)
{
    *cm0SavesExcReturn = 0;
    const uint32_t handler = HandlerAddress();
    uint16_t code[HANDLER_HALFWORDS];
    const uint32_t count = handler ? ReadHandler(handler, code) : 0;
    const enum FreeRtosPort port = PortOfHandler(code, count, cm0SavesExcReturn);
    if (port != FREERTOS_PORT_UNKNOWN)
        return port;
    return RtosSymbolAddress("vPortEnableVFP") ? FREERTOS_PORT_CM4F : FREERTOS_PORT_UNKNOWN;
}

struct FreeRtosLayout FreeRtosLayoutOf(enum FreeRtosPort port, int cm0SavesExcReturn)
{
    struct FreeRtosLayout layout = {8, 0, -1, 0, 0};
    switch (port) {
    case FREERTOS_PORT_CM0:
        if (cm0SavesExcReturn) {
            layout.words = 9;
            layout.firstR4 = 1;
            layout.excReturn = 0;
            layout.excReturnPrefix = 0xFFFFFF00u;
        }
        break;
    case FREERTOS_PORT_CM4F:
        layout.words = 9;
        layout.excReturn = 8;
        layout.fp = 1;
        layout.excReturnPrefix = 0xFFFFFF00u;
        break;
    case FREERTOS_PORT_CM33:
        /* PSPLIM first; ARMv8-M's exception return values keep only their
         * top byte all ones. */
        layout.words = 10;
        layout.firstR4 = 2;
        layout.excReturn = 1;
        layout.fp = 1;
        layout.excReturnPrefix = 0xFF000000u;
        break;
    default:
        break;
    }
    return layout;
}

const char* FreeRtosPortName(enum FreeRtosPort port)
{
    switch (port) {
    case FREERTOS_PORT_CM0: return "Cortex-M0";
    case FREERTOS_PORT_CM3: return "Cortex-M3";
    case FREERTOS_PORT_CM4F: return "Cortex-M4F/M7";
    case FREERTOS_PORT_CM33: return "Cortex-M33";
    default: return "unknown";
    }
}

const char* FreeRtosPluginOf(enum FreeRtosPort port)
{
    switch (port) {
    case FREERTOS_PORT_CM0: return "FreeRTOSPlugin_CM0";
    case FREERTOS_PORT_CM3: return "FreeRTOSPlugin_CM3";
    case FREERTOS_PORT_CM4F: return "FreeRTOSPlugin_CM4F";
    case FREERTOS_PORT_CM33: return "FreeRTOSPlugin_CM33";
    default: return "";
    }
}
