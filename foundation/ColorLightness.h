#pragma once
// Lightening or darkening a colour by a fixed step, whichever way moves it
// away from its own lightness: the derived text colours of the windows and
// of texts built below them (breakpoint descriptions). The window framework
// gives the same for QColor (ui/AppColors.h).
#include "foundation/RgbaColor.h"

// Each channel raised by amount (at most 255) for a dark colour (lightness
// up to 128), lowered (at least 0) for a light one; alpha 255.
RgbaColor ShiftColorLightness(RgbaColor colour, int amount);
