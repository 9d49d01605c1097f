#pragma once
// Lets the user end a project-script function that runs too long. While a
// function runs on the user-interface thread the interpreter asks
// PollScriptInterrupt every few statements; at most every 50 ms that lets
// the window repaint and handle posted events and timers. The user's input
// meanwhile is dropped (it would start other work inside the running
// script), except Escape, which ends the run at the statement it reached.
#include "commands/ScriptContext.h"

// The host calls these when an outermost function starts and ends; a
// request outside a run is dropped.
void BeginScriptRun();
void EndScriptRun();
// True once the user asked to end the run (Escape, or RequestScriptInterrupt).
bool PollScriptInterrupt(ScriptContext* context);
// Ends the running function at its next statement; nothing when none runs.
void RequestScriptInterrupt();
