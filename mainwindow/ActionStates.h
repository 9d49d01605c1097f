#pragma once
// The rules that bring the command actions into line with the session:
// enabled, visible and script-enabled per command, from one snapshot of the
// inputs. The device's part of the snapshot is read from its atomics and
// from table copies taken under its lock, so the user-interface thread never
// reads a value the device thread is writing.
#include <QString>

struct ActionStateInputs {
    bool plugin = false;    // a core support plug-in is loaded
    bool connected = false;
    bool halted = false;
    bool project = false;   // a project is open
    bool modified = false;  // the open project is modified
    bool path = false;      // the project has a file path
    bool documents = false; // the source window has an open document
    bool activeChanged = false;
    bool anyChanged = false;
    int nBP = 0; // code breakpoints
    int nWP = 0; // data breakpoints
    int nTP = 0; // tracepoints
    bool rtos = false;          // an RTOS awareness plug-in is active
    bool pcAddressKnown = false; // the disassembly window knows a PC address
    bool pcLineKnown = false;    // the source window knows a PC line
};

// The plug-in host's, the device's and the project's part of the inputs
// (creating the project when it does not exist yet); the
// windows' part is left for the caller.
ActionStateInputs ReadActionStateInputs();
// Tests put fixed inputs in place of the services' answers; null gives them
// back.
void SetActionStateInputsOverride(const ActionStateInputs* inputs);

// The always-on commands and the conditional rules, over the actions linked
// to the catalogue rows; commands without a linked action are skipped.
void ApplyCommandActionStates(const ActionStateInputs& inputs);
// The commands that every update enables, shows and script-enables.
const int* AlwaysOnCommandIds(int* count);
