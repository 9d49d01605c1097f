// The 64-bit scroll bar: exact values at both ends and between positions
// for ranges beyond a double's 53 bits, the change signal for every 64-bit
// change, and a scale of 1.
#include "views/timeline/plot/CLongRangeScrollBar.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

namespace {

constexpr int kLongRangeIntMax = 2147483647;
constexpr U64 kLongRangeAllOnes = std::numeric_limits<U64>::max();

void SetUpLongRangeBar(CLongRangeScrollBar& bar, int intMax, U64 max64)
{
    bar.setRange(0, intMax);
    bar.maximum64 = max64;
    bar.SetMaximum64(max64);
}

TEST(LongRangeScrollBar, EndsGiveZeroAndTheMaximumExactly)
{
    for (const U64 max64 : {kLongRangeAllOnes, U64(9223372036854775807ull), (U64(1) << 53) + 3, U64(5000000000ull)}) {
        CLongRangeScrollBar bar(Qt::Horizontal);
        SetUpLongRangeBar(bar, kLongRangeIntMax, max64);
        U64 seen = 1;
        QObject::connect(&bar, &QScrollBar::valueChanged, [&bar, &seen] { seen = bar.value64; });
        bar.triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(bar.value64, max64);
        EXPECT_EQ(seen, max64) << "listeners read the new value";
        bar.triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(bar.value64, 0u);
        EXPECT_EQ(seen, 0u);
        bar.SetValue64(max64);
        EXPECT_EQ(bar.value(), kLongRangeIntMax);
        EXPECT_EQ(bar.value64, max64);
    }
}

TEST(LongRangeScrollBar, ValuesAboveTwoToThe53StayExactAndPositionsFloor)
{
    // A double would round these to neighbours (2^64 - 2 to 2^64, past the
    // end): the position of a value never stands for more than the value,
    // and the next position stands for more.
    CLongRangeScrollBar bar(Qt::Horizontal);
    SetUpLongRangeBar(bar, kLongRangeIntMax, kLongRangeAllOnes);
    for (const U64 v : {kLongRangeAllOnes - 1, kLongRangeAllOnes - 4097, (U64(1) << 53) + 1, (U64(1) << 63) + 1,
                        U64(1) << 33, U64(8589934593ull)}) {
        bar.SetValue64(v);
        EXPECT_EQ(bar.value64, v) << v;
        const int p = bar.value();
        EXPECT_LT(p, kLongRangeIntMax) << v;
        EXPECT_LE(bar.ValueAt(p), v) << v;
        EXPECT_GT(bar.ValueAt(p + 1), v) << v;
    }
    // A user step lands on the value its position stands for.
    bar.SetValue64(kLongRangeAllOnes - 1);
    bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar.value64, bar.ValueAt(kLongRangeIntMax - 2));
    EXPECT_LT(bar.value64, kLongRangeAllOnes - 1);
}

TEST(LongRangeScrollBar, EveryValueChangeIsSignalledAlsoWithinOnePosition)
{
    CLongRangeScrollBar bar(Qt::Horizontal);
    SetUpLongRangeBar(bar, kLongRangeIntMax, kLongRangeAllOnes);
    QSignalSpy spy(&bar, &QScrollBar::valueChanged);
    bar.SetValue64(U64(1) << 40);
    bar.SetValue64((U64(1) << 40) + 1); // the same integer position
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), spy.at(1).at(0).toInt());
    EXPECT_EQ(bar.value64, (U64(1) << 40) + 1);
    bar.SetValue64((U64(1) << 40) + 1); // no change, no signal
    EXPECT_EQ(spy.count(), 2);
}

TEST(LongRangeScrollBar, ScaleOneIsAnOrdinaryBar)
{
    CLongRangeScrollBar bar(Qt::Vertical);
    SetUpLongRangeBar(bar, 1000, 1000);
    EXPECT_EQ(bar.Scale(), 1.0);
    bar.SetValue64(500);
    EXPECT_EQ(bar.value(), 500);
    bar.setValue(700);
    EXPECT_EQ(bar.value64, 700u);
    bar.setValue(1000);
    EXPECT_EQ(bar.value64, 1000u);
}

} // namespace
