/* FreeRTOSPlugin_CM4F: the Cortex-M4F port: EXC_RETURN saved, and the FPU's registers. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    return FreeRtosGetAPI(api, count, FREERTOS_PORT_CM4F);
}
