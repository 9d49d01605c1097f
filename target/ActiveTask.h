#pragma once
// The RTOS task whose context the views show instead of the processor's
// own: its id (0 for the processor's context) and the register table that
// carries the task's registers. Written by the RTOS window only, read by the
// call stack, the register window and the data manager. User-interface
// thread only.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

U32 GetActiveTaskId();
void SetActiveTaskId(U32 id);

// The task register table, sized for the registers the unwinder uses
// (values of 8 bytes, states 3); null while no core support plug-in is
// configured.
CoreRegTable* GetTaskRegTable();

// Every register the RTOS plug-in delivered for the shown task, by core
// register number: also those beyond the unwinder's (xPSR, and the FPU's
// registers of a task that saved them), which frame 0 of the task shows.
// Stored anew for each task; nothing is found while the processor's own
// context is shown.
void StoreTaskRegisterSet(const U64* values, const U8* states, U32 count);
bool FindTaskRegister(U32 position, U64* value);

// A halt, step or reset puts the processor's own context back before any
// window hears of it; the RTOS window learns that it has to restore the
// shown context once.
void LeaveTaskContextForTargetEvent();
bool TakeTaskContextLeft();
