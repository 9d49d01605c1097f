#pragma once
// What sets a script command function apart from the common pattern (texts
// as texts, integers in decimal, no precondition, no wait): the argument
// forms, the waits in order, and when it waits or checks. Rows are named by
// the command's script name.
#include "foundation/Types.h"

#include <QString>

// Argument forms, one letter per parameter:
//   t text            d decimal (signed or not as declared)
//   u unsigned decimal  b decimal of the low 8 bits   f "1" when not 0, else "0"
//   a address         h hex (minimal digits)   8 hex of 8 digits
//   R reset mode      C connect mode   O trace-point operation
//   T access type     S access size    B breakpoint type
//   K colour preference name           F font preference name
enum ScriptWaitStep : int {
    SW_END = 0,
    // A job type 1-63 waits with PostCommandAndWait; SW_PUMP added pumps.
    SW_PUMP = 0x100,
    SW_DEVICE_IDLE = -1,
    SW_BREAKPOINT_WINDOW = -2,
    // Its value (0 or -1) replaces the command's result.
    SW_QUEUE_EMPTY = -3,
    // Debug.Reset's own wait: -1 at its limit replaces the result.
    SW_RESET = -4,
    // One pass over pending events other than user input, at most 10 ms.
    SW_EVENT_PASS = -5,
};

enum ScriptRowFlags : U8 {
    SR_WAIT_ALWAYS = 1,   // waits whatever the command's result
    SR_MEMORY_CHECK = 2,  // -1 without running unless target memory is accessible
    SR_ECHO_STORED = 4,   // arguments stored for the echo, the command run without
};

struct ScriptCommandRow {
    const char* name;
    const char* forms; // null: the common forms
    int waits[3];
    U8 flags;
};

// The row of a script name; null when the command follows the common
// pattern.
const ScriptCommandRow* FindScriptCommandRow(const QString& name);
// The entry function name of the commands whose name is not made of their
// group and name; null for the others.
const char* ScriptEntryNameException(const QString& name);
