/* The binary interface between the debugger and an RTOS awareness plug-in
 * library: the four exports, the debugger's service table handed to the
 * plug-in and the plug-in's table of entry points. Plain C, so plug-ins
 * written in C include it as the debugger does. */
#ifndef QUELT_RTOS_PLUGIN_API_H
#define QUELT_RTOS_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RTOS_DEBUGGER_API_COUNT 17
#define RTOS_PLUGIN_API_COUNT 11
/* Register states of GetTaskRegs: 0 delivered, 3 no value. */
#define RTOS_REG_VALID 0
#define RTOS_REG_NO_VALUE 3
/* Addresses pfGetContextSwitchInfo may report. */
#define RTOS_CONTEXT_SWITCH_ADDRS 19

typedef struct DebuggerApi {
    uint32_t count; /* 17 */
    uint32_t padding;
    int (*GetSymInfo)(const char* symbol, const char* member, int* address, unsigned int* size);
    int (*ReadMem)(unsigned int address, unsigned int size, void* buffer);
    int (*GetListViewHandle)(int index);
    int (*GetVar)(const char* expression, void* buffer, unsigned int size);
    int (*AddColumn)(int handle, const char* name);
    int (*AddRow)(int handle);
    int (*ClearList)(int handle);
    int (*RemoveColumn)(int handle, unsigned int column);
    int (*RemoveRow)(int handle, unsigned int row);
    int (*GetValue)(int handle, unsigned int row, unsigned int column, char* buffer, unsigned int size);
    int (*GetColumnCount)(int handle);
    int (*GetColumnIndex)(int handle, const char* name);
    int (*GetRowCount)(int handle);
    int (*SetValue)(int handle, unsigned int row, unsigned int column, const char* text);
    int (*SetIcon)(int handle, unsigned int row, unsigned int column, const char* icon);
    int (*SetColumnWidth)(int handle, unsigned int column, unsigned int width);
    int (*SetSelectedRow)(int handle, unsigned int row);
} DebuggerApi;

typedef int (*RtosGetTaskRegsFn)(unsigned int task, const char* core, uint64_t* values, uint8_t* states,
                                 const char* names, int count);

typedef struct RtosContextSwitchInfo {
    uint32_t count;
    uint32_t addresses[RTOS_CONTEXT_SWITCH_ADDRS];
} RtosContextSwitchInfo;

typedef struct OsPluginApi {
    uint32_t count; /* 11, set by the debugger */
    uint32_t padding;
    void* reserved[4]; /* never called */
    RtosGetTaskRegsFn GetTaskRegs;
    int (*OnInit)(void);
    int (*OnDebugStart)(void);
    int (*OnDebugEnd)(void);
    int (*OnUpdate)(unsigned int argument);
    int (*pfGetContextSwitchInfo)(RtosContextSwitchInfo* info);
    RtosGetTaskRegsFn GetTaskRegsV2;
} OsPluginApi;

/* The exports, looked up by these names. */
typedef int (*PLUGIN_GetNameFn)(char* buffer, int size);
typedef int (*PLUGIN_GetVersionFn)(int* version);
typedef void (*PLUGIN_SetAPIFn)(const DebuggerApi* api);
typedef int (*PLUGIN_GetAPIFn)(OsPluginApi* api, int count);
/* An export a plug-in may have beside the four: the debugger hands it a
 * function that answers 1 when size bytes at address lie in memory the
 * device's memory map or the program's writable segments declare. */
typedef int (*RtosDeclaredMemoryFn)(unsigned int address, unsigned int size);
typedef void (*PLUGIN_SetMemoryQueryFn)(RtosDeclaredMemoryFn query);

#ifdef __cplusplus
}
#endif

#endif
