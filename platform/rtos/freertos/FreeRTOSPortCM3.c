/* FreeRTOSPlugin_CM3: the Cortex-M3 port: r4-r11 below the processor's frame. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    return FreeRtosGetAPI(api, count, FREERTOS_PORT_CM3);
}
