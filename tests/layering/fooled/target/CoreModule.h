#pragma once
#include "foundation/Types.h"
