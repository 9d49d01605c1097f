#pragma once
// The waits of the script command functions: after a command has started
// work on the target, the script's next statement must find the work done
// and its completion handled. All run on the user-interface thread; none
// blocks it: they sleep in its event dispatcher, processing every event but
// user input (the plain job wait without events sleeps on a condition), are
// woken by the change that ends them and end at their limit.
#include "foundation/Types.h"

// Waits for the pending job of the type (none pending: at once) within the
// type's time-out, processing all events each pass only with pumpEvents;
// then hands at most 100 device events already queued to the listeners,
// stopping after the completion of that job. The job's sequence number, 1
// when none was pending, -1 on time-out (logged by the job layer as
// "Timeout while waiting for Job <name>") or when the device thread stopped.
I64 PostCommandAndWait(int jobType, bool pumpEvents);
// True as soon as the target is halted or not connected; false after 100 ms.
bool WaitForDeviceIdle();
// True as soon as the breakpoint window is not updating; false after 5000 ms.
bool WaitForBreakpointWindowIdle();
// 0 as soon as the session is ready with no connect job queued, the device
// thread is not running or the main window closes; -1 after 120000 ms.
int WaitForDeviceQueueEmpty();
// 0 as soon as the device reports the operation that follows a reset
// complete; -1 after 60000 ms or when the main window closes.
int WaitForResetComplete();

// For tests: every wait ends after at most this many milliseconds (0: the
// designed limits).
void SetScriptWaitTimeCap(int milliseconds);
int ScriptWaitLimit(int designedMilliseconds);
