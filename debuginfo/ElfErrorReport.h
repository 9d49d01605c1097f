#pragma once
// The readers' error record (kept with the message log, which maps it onto
// the diagnostic catalogue) and the sink the readers hand it to.
#include "foundation/ReaderErrorReport.h"

// The sink of the readers' reports: the message log's HandleDebugInfoMessage
// unless a caller (a test, a benchmark) puts its own in place.
using ELF_ERROR_HOOK = void (*)(const ELF_ERROR_REPORT* report);
