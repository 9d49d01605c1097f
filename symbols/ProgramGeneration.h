#pragma once
// The value that names the loaded program for the caches of this folder:
// it changes whenever a program is opened or closed.
#include "foundation/Types.h"

U64 CurrentProgramGeneration();
