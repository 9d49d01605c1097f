/* An RTOS plug-in library for the host tests, built in several variants:
 * FAKE_NO_NAME leaves out PLUGIN_GetName, FAKE_BAD_NAME answers it with 1,
 * FAKE_BAD_API refuses the entry point table. Every call is counted in
 * fake_calls, which the tests read through their own handle. */
#include "platform/rtos/RtosPluginApi.h"

#include <string.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

struct FakeCalls {
    int getName, getVersion, setApi, getApi, onInit, onDebugStart, onDebugEnd, onUpdate, getTaskRegs,
        getTaskRegsV2;
    const DebuggerApi* api;
};

FAKE_EXPORT struct FakeCalls fake_calls;

static int OnInit(void) { return ++fake_calls.onInit, 7; }
static int OnDebugStart(void) { return ++fake_calls.onDebugStart, 0; }
static int OnDebugEnd(void) { return ++fake_calls.onDebugEnd, 0; }
static int OnUpdate(unsigned int argument) { return ++fake_calls.onUpdate, (int)argument; }

/* Delivers register i = 0x100 + i for every name; V2 fails so that the
 * host falls back to the first version. */
static int GetTaskRegs(unsigned int task, const char* core, uint64_t* values, uint8_t* states, const char* names,
                       int count)
{
    (void)core;
    (void)names;
    ++fake_calls.getTaskRegs;
    for (int i = 0; i < count; ++i) {
        values[i] = task + 0x100u + (unsigned)i;
        states[i] = RTOS_REG_VALID;
    }
    return 0;
}

static int GetTaskRegsV2(unsigned int task, const char* core, uint64_t* values, uint8_t* states, const char* names,
                         int count)
{
    (void)task, (void)core, (void)values, (void)states, (void)names, (void)count;
    ++fake_calls.getTaskRegsV2;
    return -1;
}

#ifndef FAKE_NO_NAME
FAKE_EXPORT int PLUGIN_GetName(char* buffer, int size)
{
    ++fake_calls.getName;
#ifdef FAKE_BAD_NAME
    (void)buffer, (void)size;
    return 1;
#else
    if (size < 8)
        return -1;
    strcpy(buffer, "FakeOS");
    return 0;
#endif
}
#endif

FAKE_EXPORT int PLUGIN_GetVersion(int* version)
{
    ++fake_calls.getVersion;
    *version = 3;
    return 0;
}

FAKE_EXPORT void PLUGIN_SetAPI(const DebuggerApi* api)
{
    ++fake_calls.setApi;
    fake_calls.api = api;
}

FAKE_EXPORT int PLUGIN_GetAPI(OsPluginApi* api, int count)
{
    ++fake_calls.getApi;
    api->OnInit = OnInit;
    api->OnDebugStart = OnDebugStart;
    api->OnDebugEnd = OnDebugEnd;
    api->OnUpdate = OnUpdate;
    api->GetTaskRegs = GetTaskRegs;
    api->GetTaskRegsV2 = GetTaskRegsV2;
#ifdef FAKE_BAD_API
    (void)count;
    return -1;
#else
    return count == RTOS_PLUGIN_API_COUNT ? 0 : -1;
#endif
}
