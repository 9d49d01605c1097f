/* FreeRTOSPlugin_CM7: the Cortex-M7 port, which saves as the Cortex-M4F port does. */
#include "platform/rtos/freertos/FreeRTOSPlugin.h"

RTOS_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    return FreeRtosGetAPI(api, count, FREERTOS_PORT_CM4F);
}
