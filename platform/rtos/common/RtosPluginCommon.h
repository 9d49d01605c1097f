/* What the RTOS awareness plug-ins share: the debugger's table, careful
 * reads of target memory (every value read is untrusted), the task table's
 * rows and the matching of register names. */
#ifndef QUELT_RTOS_PLUGIN_COMMON_H
#define QUELT_RTOS_PLUGIN_COMMON_H

#include "platform/rtos/RtosPluginApi.h"

#include <stdint.h>

#define RTOS_EXPORT __attribute__((visibility("default")))
/* No list is walked further than this, whatever the target says. */
#define RTOS_MAX_TASKS 64

extern const DebuggerApi* g_rtosDebugger;

int RtosRead32(uint32_t address, uint32_t* value);
/* A zero-terminated text of at most capacity - 1 characters. */
int RtosReadText(uint32_t address, char* text, unsigned capacity);
/* Address and size of a symbol, or of a member of the type it denotes;
 * the fallback when the debugger does not know it. */
uint32_t RtosSymbolAddress(const char* symbol);
uint32_t RtosSymbolSize(const char* symbol, uint32_t fallback);
uint32_t RtosMemberOffset(const char* type, const char* member, uint32_t fallback);

/* 1 when the debugger says the device or the program declares the bytes
 * as memory (PLUGIN_SetMemoryQuery); 0 when it does not or cannot say. */
int RtosIsDeclaredMemory(uint32_t address, uint32_t bytes);

/* The task table: the columns once, then one row per task. */
enum { RTOS_COL_ID, RTOS_COL_NAME, RTOS_COL_PRIORITY, RTOS_COL_STATUS, RTOS_COL_SP, RTOS_COL_COUNT };
int RtosBeginTable(void);
void RtosAddTaskRow(int handle, uint32_t id, const char* name, uint32_t priority, const char* status,
                    uint32_t sp, int spKnown);
/* The same row with the priority and stack pointer cells as texts. */
void RtosAddTaskRowText(int handle, uint32_t id, const char* name, const char* priority, const char* status,
                        const char* sp);
/* The row that tells the user the list could not be read. */
void RtosAddErrorRow(int handle, const char* reason);

/* Tasks seen by the last update: only those are answered. */
void RtosForgetTasks(void);
void RtosRememberTask(uint32_t id);
/* Also tells a list walk that it met a task twice (a cycle). */
int RtosIsKnownTask(uint32_t id);

/* Register i of the names joined with "," (count of them): its index in
 * the plug-in's own numbering of the core's registers, or -1. Names are
 * compared without case, ABI and numeric forms alike. */
enum {
    RTOS_ARM_R0 = 0, RTOS_ARM_SP = 13, RTOS_ARM_LR = 14, RTOS_ARM_PC = 15, RTOS_ARM_XPSR = 16,
    /* The single-precision registers and FPSCR, numbered as DWARF does. */
    RTOS_ARM_S0 = 64, RTOS_ARM_FPSCR = 96,
    RTOS_RV_X0 = 0, RTOS_RV_PC = 32
};
int RtosArmRegister(const char* name);
int RtosRiscvRegister(const char* name);
/* Splits the names; calls visit for each with its position. */
void RtosForEachName(const char* names, int count, void (*visit)(int position, const char* name, void* data),
                     void* data);

/* The entry points both plug-ins answer alike: start, the debug session's
 * start, and its end, which forgets the tasks seen. The start keeps them:
 * it comes a while after the first halt, when the rows of that halt may
 * already be shown and activated. */
int RtosOnInit(void);
int RtosOnDebugStart(void);
int RtosOnDebugEnd(void);

/* The exports every plug-in has in common. */
RTOS_EXPORT int PLUGIN_GetVersion(int* version);
RTOS_EXPORT void PLUGIN_SetAPI(const DebuggerApi* api);
RTOS_EXPORT void PLUGIN_SetMemoryQuery(RtosDeclaredMemoryFn query);

#endif
