/* FreeRTOSPlugin_CM33: the Cortex-M33 port without TrustZone (ARM_CM33_NTZ):
 * PSPLIM, EXC_RETURN and r4-r11 below the processor's frame, and the FPU's
 * registers. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    return FreeRtosGetAPI(api, count, FREERTOS_PORT_CM33);
}
