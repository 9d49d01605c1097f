/*
 * Chooses the direction once from the whole colour, so red, green and blue all move the same way.
 */
#include "foundation/ColorLightness.h"

#include <algorithm>

RgbaColor ShiftColorLightness(RgbaColor colour, int amount)
{
    const bool dark = colour.Lightness() <= 128;
    const auto shift = [dark, amount](int c) { return dark ? std::min(255, c + amount) : std::max(0, c - amount); };
    return RgbaColor(shift(colour.Red()), shift(colour.Green()), shift(colour.Blue()), 255);
}
