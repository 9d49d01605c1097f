/* What the FreeRTOS plug-ins of the Cortex-M ports share: the task lists,
 * the states and the saved frames (FreeRTOSPlugin.c). Each port's library
 * exports PLUGIN_GetAPI through FreeRtosGetAPI with its kind of frame. */
#ifndef QUELT_FREERTOS_PLUGIN_H
#define QUELT_FREERTOS_PLUGIN_H

#include "platform/rtos/common/RtosPluginCommon.h"

/* portFpu: 1 for the ports that save the FPU context with the exception
 * return value (Cortex-M4F, M7), 0 for the Cortex-M3 port. */
int FreeRtosGetAPI(OsPluginApi* api, int count, int portFpu);

RTOS_EXPORT int PLUGIN_GetName(char* buffer, int size);

#endif
