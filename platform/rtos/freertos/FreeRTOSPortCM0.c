/* FreeRTOSPlugin_CM0: the Cortex-M0 port: r4-r11 below the processor's
 * frame, in newer kernels with the exception return value below them. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    return FreeRtosGetAPI(api, count, FREERTOS_PORT_CM0);
}
