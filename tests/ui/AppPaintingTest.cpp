// The painting helpers: grouped counts, expand boxes, gradients, selection
// rectangles and transforms.
#include "ui/AppColors.h"
#include "ui/AppPainting.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

TEST(AppPainting, LabelTextGroups)
{
    const struct {
        U64 value;
        QStringList groups;
    } cases[] = {
        {0, {"0"}},
        {999, {"999"}},
        {1000, {"1", "000"}},
        {1005, {"1", "005"}},
        {1234567, {"1", "234", "567"}},
        {999999999999999ull, {"999", "999", "999", "999", "999"}},
        // Past 10^15 every group is drawn rather than only the lowest one.
        {1000000000000000ull, {"1", "000", "000", "000", "000", "000"}},
        {18446744073709551615ull, {"18", "446", "744", "073", "709", "551", "615"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabelTextGroups(c.value), c.groups) << c.value;
}

// The columns in which dark pixels appear, as runs [first, last].
QList<QPair<int, int>> InkRuns(const QImage& image)
{
    QList<QPair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        bool ink = false;
        for (int y = 0; x < image.width() && y < image.height() && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < 128;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            runs.append({start, x - 1});
            start = -1;
        }
    }
    return runs;
}

TEST(AppPainting, PaintLabelTextPlacesTheGroupsRightAligned)
{
    // A font whose digits are all one width: each group is 3 digits wide and
    // the gaps are half a digit.
    QFont font("DejaVu Sans Mono", 10);
    const int d = QFontMetrics(font).horizontalAdvance('0');
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect r(10, 0, 150, 20);
    PaintLabelText(1234567, &painter, r, d, true);
    EXPECT_FALSE(painter.font().bold()); // restored
    painter.end();
    // Three groups of ink separated by the half-digit gaps, ending before
    // the right edge of the rectangle.
    const auto runs = InkRuns(image);
    ASSERT_GE(runs.size(), 3);
    EXPECT_LE(runs.last().second, r.right());
    EXPECT_GE(runs.last().second, r.right() - d);
    const int firstGroupRight = r.right() + 1 - 3 * d - d / 2 - 3 * d - d / 2;
    EXPECT_LE(runs.first().first, firstGroupRight - d + 1);
    EXPECT_GE(runs.first().first, firstGroupRight - d - 1);
}

TEST(AppPainting, BoxFrameAndSelectionRect)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    {
        QPainter painter(&image);
        PaintBoxFrame(QRect(2, 2, 9, 9), &painter, false);
        PaintBoxFrame(QRect(0, 0, 0, 0), nullptr, false);
    }
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(image.pixelColor(4, 3), QColor(Qt::white));
    // top 2, bottom 10: the bar at (2 + 10) / 2 + 1 = 7, from 4 to 9.
    EXPECT_EQ(image.pixelColor(4, 7), QColor(0x22, 0x22, 0x22));
    EXPECT_EQ(image.pixelColor(9, 7), QColor(0x22, 0x22, 0x22));
    // The vertical bar at (2 + 10) / 2 + 1 = 7 for a collapsed item only.
    EXPECT_EQ(image.pixelColor(7, 5), QColor(0x22, 0x22, 0x22));
    {
        QPainter painter(&image);
        PaintBoxFrame(QRect(2, 2, 9, 9), &painter, true);
    }
    EXPECT_EQ(image.pixelColor(7, 5), QColor(Qt::white));

    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintSelectionRect(&painter, QRect(5, 5, 0, 4), true); // empty: nothing
        EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
        PaintSelectionRect(&painter, QRect(2, 2, 10, 10), false);
    }
    EXPECT_LT(image.pixelColor(6, 6).red(), 255);
    EXPECT_GT(image.pixelColor(6, 6).red(), 150);
}

TEST(AppPainting, GradientStopsStartAtTheOffsetAndShowTheFraction)
{
    const QColor p(1, 1, 1), r(2, 2, 2), b(3, 3, 3);
    const auto stops = [](const QBrush& brush) { return brush.gradient()->stops(); };
    const auto half = stops(CreateBaseGradientBrush(20, 100, 0.5, p, r, b));
    ASSERT_EQ(half.size(), 7);
    EXPECT_DOUBLE_EQ(half[1].first, 0.2001);
    EXPECT_EQ(half[2].second, p);
    EXPECT_DOUBLE_EQ(half[3].first, 0.6003); // (80 * 0.5 + 20) / 100
    EXPECT_EQ(half[4].second, r);
    const auto full = stops(CreateBaseGradientBrush(0, 100, 1.0, p, r, b));
    EXPECT_EQ(full.size(), 5);
    EXPECT_EQ(full[3].second, p);
    // No width: everything at the start, no division.
    EXPECT_EQ(stops(CreateBaseGradientBrush(10, 0, 0.3, p, r, b))[1].first, 0.0001);
    // Colours left out are the application's.
    EXPECT_EQ(stops(CreateBaseGradientBrush(0, 10, 0.5))[2].second, GetApplicationColor(COLOR_PROGRESS_BAR_PROGRESS));
}

TEST(AppPainting, MakeTransformInvertsScaleAndTranslation)
{
    const QTransform t = MakeTransform(QTransform(2, 0, 0, 4, 10, 20));
    EXPECT_EQ(t.map(QPointF(12, 24)), QPointF(1, 1));
    EXPECT_TRUE(MakeTransform(QTransform(0, 0, 0, 4, 10, 20)).isIdentity());
    EXPECT_TRUE(MakeTransform(QTransform(1, 0, 0, 1e-20, 0, 0)).isIdentity());
}

} // namespace
