#pragma once
#include "CoreModule.h"
