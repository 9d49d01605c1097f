#pragma once
// Changing a preference or a system variable the way the user does: by
// running its catalogue command, so that it is echoed and stored like any
// other edit.
#include "foundation/Types.h"

class QString;

// index 32-90 (preferences); false for an index above 90, and when
// Edit.Preference could not run or its handler rejected the value.
bool SetPreferenceAndRun(int index, U64 value, bool alsoSecondCopy, bool echo);
// index 0-31 (system variables): runs Edit.SysVar; false for an index above
// 90, else true (the command's own result is not returned).
bool SetSysVarAndRun(int index, U64 value, bool echo);
// Runs the edit of a variable as a text: Edit.SysVar (key, text) for the
// system variables 0-32, Edit.Preference (key, text, 1) for the others, so
// that a preference's value is also the one saved for the next start.
void RunSysVarTextCommand(int index, const QString& text);
