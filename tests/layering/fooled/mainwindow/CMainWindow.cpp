#include "CMainWindow.h"
#include "../target/CDevice.h"
