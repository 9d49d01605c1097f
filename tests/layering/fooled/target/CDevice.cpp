#include "CDevice.h"
#include "target/CoreModule.h"
#include "../debuginfo/../foundation/Types.h"
