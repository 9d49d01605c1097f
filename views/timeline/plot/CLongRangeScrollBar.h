#pragma once
// A scroll bar whose position stands for an unsigned 64-bit value, so that
// the timeline's panes scroll over picosecond ranges far beyond the 32-bit
// range of a slider. The owner sets the integer range, writes maximum64 and
// calls SetMaximum64 with it; it reads value64 when valueChanged(int)
// arrives. Values set with SetValue64 stay exact until the user moves the
// bar; the bar's ends always give 0 and maximum64 exactly.
#include "foundation/Types.h"

#include <QScrollBar>

class CLongRangeScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit CLongRangeScrollBar(QWidget* parent = nullptr);
    explicit CLongRangeScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Integer positions per unit of value64 from max; max itself is not
    // kept as maximum64 (the owner writes that).
    void SetMaximum64(U64 max);
    void SetValue64(U64 value);
    double Scale() const { return m_scale; }

    // The integer position of a 64-bit value and back, at this bar's scale.
    int PositionOf(U64 value) const;
    U64 ValueAt(int position) const;

    U64 maximum64 = 0;
    U64 value64 = 0;

protected:
    void sliderChange(SliderChange change) override;

private:
    double m_scale = 1.0;
    // The 64-bit maximum the scale was computed from; 0 with a scale of 1.
    U64 m_scaleMax = 0;
    bool m_setting = false;
};
