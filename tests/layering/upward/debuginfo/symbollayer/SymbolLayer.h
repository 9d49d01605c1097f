#pragma once
// The symbol database may include the core module below it.
#include "target/CoreModule.h"
