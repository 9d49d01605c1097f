#include "views/timeline/plot/CLongRangeScrollBar.h"

#include <algorithm>

// The conversions run in 128-bit integers: a double holds 53 bits, so
// positions near the end of a range above 2^53 would round to values the
// bar does not stand for, and the last ones past 2^64.
using LongRangeWide = unsigned __int128;

CLongRangeScrollBar::CLongRangeScrollBar(QWidget* parent)
    : QScrollBar(parent)
{
}

CLongRangeScrollBar::CLongRangeScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void CLongRangeScrollBar::SetMaximum64(U64 max)
{
    const int intMax = maximum();
    if (U32(intMax) == U32(max) || max == 0) {
        m_scale = 1.0;
        m_scaleMax = 0;
        return;
    }
    m_scale = double(intMax) / double(max);
    m_scaleMax = max;
}

int CLongRangeScrollBar::PositionOf(U64 value) const
{
    if (m_scaleMax == 0)
        return int(I32(U32(value)));
    const int intMax = std::max(maximum(), 0);
    const LongRangeWide p = LongRangeWide(value) * LongRangeWide(U64(intMax)) / m_scaleMax;
    return int(std::min<LongRangeWide>(p, LongRangeWide(0x7FFFFFFF)));
}

U64 CLongRangeScrollBar::ValueAt(int position) const
{
    if (position >= maximum())
        return maximum64;
    if (position <= 0)
        return 0;
    if (m_scaleMax == 0)
        return U64(position);
    const int intMax = std::max(maximum(), 1);
    const LongRangeWide v = LongRangeWide(U64(position)) * m_scaleMax / LongRangeWide(U64(intMax));
    return U64(std::min<LongRangeWide>(v, maximum64));
}

void CLongRangeScrollBar::SetValue64(U64 value)
{
    const U64 previous = value64;
    const int position = PositionOf(value);
    value64 = value;
    m_setting = true;
    const int before = this->value();
    setValue(position);
    m_setting = false;
    // Listeners learn of every 64-bit change, also one within a position.
    if (this->value() == before && value != previous)
        emit valueChanged(this->value());
}

void CLongRangeScrollBar::sliderChange(SliderChange change)
{
    if (!m_setting && change == SliderValueChange)
        value64 = ValueAt(value());
    QScrollBar::sliderChange(change);
}
