#pragma once
// Lightening or darkening a colour by a fixed step, whichever way moves it
// away from its own lightness: the derived text colours of the windows and
// of texts built below them (breakpoint descriptions).
#include <QColor>

// Each channel raised by amount (at most 255) for a dark colour (lightness
// up to 128), lowered (at least 0) for a light one; alpha 255.
QColor ShiftColorLightness(const QColor& colour, int amount);
