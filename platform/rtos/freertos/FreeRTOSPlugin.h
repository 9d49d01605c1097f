/* What the FreeRTOS plug-ins of the Cortex-M ports share: the task lists,
 * the states and the saved frames (FreeRTOSPlugin.c), and how a program's
 * port is told from its own context switch (FreeRTOSPorts.c). Each port's
 * library exports PLUGIN_GetAPI through FreeRtosGetAPI with its port. */
#ifndef QUELT_FREERTOS_PLUGIN_H
#define QUELT_FREERTOS_PLUGIN_H

#include "platform/rtos/common/RtosPluginCommon.h"

/* The context layouts a plug-in serves. The Cortex-M7 port saves as the
 * Cortex-M4F port does. */
enum FreeRtosPort {
    FREERTOS_PORT_UNKNOWN,
    FREERTOS_PORT_CM0,
    FREERTOS_PORT_CM3,
    FREERTOS_PORT_CM4F,
    FREERTOS_PORT_CM33
};

/* How a port leaves a switched-out task below the frame the processor
 * stacked: its words, where r4 and the exception return value (-1: not
 * saved) lie among them, and whether s16-s31 may lie above them. */
struct FreeRtosLayout {
    uint32_t words;
    uint32_t firstR4;
    int excReturn;
    int fp;
    /* Bits 31..n of a saved exception return value that are all ones. */
    uint32_t excReturnPrefix;
};

/* The program's port as its PendSV handler shows it (the registers it
 * stores and how), else by the port's own functions; FREERTOS_PORT_UNKNOWN
 * when neither tells. cm0SavesExcReturn is set for the Cortex-M0 ports
 * that keep the exception return value below r4-r11. */
enum FreeRtosPort FreeRtosProgramPort(int* cm0SavesExcReturn);
/* The layout of a port; the Cortex-M0 port has two. */
struct FreeRtosLayout FreeRtosLayoutOf(enum FreeRtosPort port, int cm0SavesExcReturn);
/* The port's name in texts, and the plug-in that serves it. */
const char* FreeRtosPortName(enum FreeRtosPort port);
const char* FreeRtosPluginOf(enum FreeRtosPort port);

int FreeRtosGetAPI(OsPluginApi* api, int count, enum FreeRtosPort port);

RTOS_EXPORT int PLUGIN_GetName(char* buffer, int size);

#endif
