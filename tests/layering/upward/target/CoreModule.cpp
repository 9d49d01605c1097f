// The core module reaching up into the symbol database.
#include "debuginfo/symbollayer/SymbolLayer.h"
