#include "foundation/ColorLightness.h"

#include <algorithm>

QColor ShiftColorLightness(const QColor& colour, int amount)
{
    const bool dark = colour.lightness() <= 128;
    const auto shift = [dark, amount](int c) { return dark ? std::min(255, c + amount) : std::max(0, c - amount); };
    return QColor(shift(colour.red()), shift(colour.green()), shift(colour.blue()), 255);
}
