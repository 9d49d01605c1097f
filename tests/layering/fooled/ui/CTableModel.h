#pragma once
#include <target/CDevice.h>
