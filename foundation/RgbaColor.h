#pragma once
// A colour as the layers below the window framework hold and pass it: red,
// green, blue and alpha of 8 bits each, or no colour at all (where the
// window framework's palette decides). It keeps the libraries that open
// programs and drive targets free of Qt's graphics module; the window
// framework converts it to and from QColor (ui/AppColors.h).
#include "foundation/Types.h"

class RgbaColor {
public:
    // No colour.
    constexpr RgbaColor() = default;
    // Channels are clamped to 0-255.
    constexpr RgbaColor(int red, int green, int blue, int alpha = 255)
        : m_argb(U32(Clamp(alpha)) << 24 | U32(Clamp(red)) << 16 | U32(Clamp(green)) << 8 | U32(Clamp(blue)))
        , m_valid(true)
    {
    }
    // 0xAARRGGBB, as QColor::rgba gives it.
    static constexpr RgbaColor FromArgb(U32 argb)
    {
        RgbaColor c;
        c.m_argb = argb;
        c.m_valid = true;
        return c;
    }
    // Qt's transparent colour: black with alpha 0, which the console takes
    // for the palette's text colour.
    static constexpr RgbaColor Transparent() { return FromArgb(0); }

    constexpr bool IsValid() const { return m_valid; }
    // 0 for no colour.
    constexpr U32 Argb() const { return m_argb; }
    constexpr int Red() const { return int(m_argb >> 16 & 0xFF); }
    constexpr int Green() const { return int(m_argb >> 8 & 0xFF); }
    constexpr int Blue() const { return int(m_argb & 0xFF); }
    constexpr int Alpha() const { return int(m_argb >> 24); }
    // The HSL lightness, 0-255, as QColor::lightness gives it for the same
    // channels: the middle of the largest and the smallest, rounded up.
    constexpr int Lightness() const
    {
        const int r = Red(), g = Green(), b = Blue();
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        return (high + low + 1) / 2;
    }

    friend constexpr bool operator==(const RgbaColor&, const RgbaColor&) = default;

private:
    static constexpr int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

    U32 m_argb = 0;
    bool m_valid = false;
};
