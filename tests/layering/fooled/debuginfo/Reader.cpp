// Reaches up into the device session through a relative path.
#include "../target/CDevice.h"
#include "foundation/Types.h"
