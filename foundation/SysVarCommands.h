#pragma once
// Changing a preference or a system variable the way the user does: by
// running its catalogue command, so that it is echoed and stored like any
// other edit.
#include "foundation/Types.h"

// index 32-90 (preferences); false for an index above 90, and when
// Edit.Preference could not run or its handler rejected the value.
bool SetPreferenceAndRun(int index, U64 value, bool alsoSecondCopy, bool echo);
// index 0-31 (system variables): runs Edit.SysVar; false for an index above
// 90, else true (the command's own result is not returned).
bool SetSysVarAndRun(int index, U64 value, bool echo);
