#pragma once
// Target interface speeds as the user writes them: "Automatic" (0),
// "Adaptive" (0xFFFF) or a frequency with unit. The project scripts, the
// command catalogue and the registry's frequency variables share these.
#include "foundation/Types.h"

// "Automatic" for 0, "Adaptive" for 0xFFFF, "0" for a negative value, else
// the frequency text (with unit) or the decimal number (without). The text
// lives in a 64-byte buffer of the calling thread until its next call.
const char* FormatInterfaceSpeedText(int value, bool withUnit);

// Without regard to case: "Automatic" and "Auto" 0, "max" 1000000,
// "Adaptive" 0xFFFF; else a number with an optional unit Hz, kHz, MHz or
// GHz, in hertz (truncated); -1 when the text does not read or does not fit.
int ParseInterfaceSpeedText(const char* text);
