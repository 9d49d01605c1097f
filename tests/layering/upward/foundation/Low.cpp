// A foundation file that reaches up into the device session.
#include "target/Device.h"
