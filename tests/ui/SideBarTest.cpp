// The side bar: icon sizes and widths for the line heights, marker layers,
// row ranges, row mapping of clicks, and a screenshot with markers and
// counts.
#include "tests/support/Screenshot.h"
#include "ui/AppFonts.h"
#include "ui/CSideBar.h"
#include "ui/CToolTip.h"
#include "tests/support/UiOverrides.h"
#include "ui/CodeProfileQueries.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#define UI_WAIT(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000))

namespace {

// A code profile whose executed count of an address is the address itself.
class FixedProfile : public CodeProfileQueries {
public:
    QRgb GetCoverageColor(U32 start, U32) override
    {
        return start % 3 == 0 ? 0xFF000000u : start % 3 == 1 ? qRgb(0xD8, 0xF5, 0xC8) : qRgb(0xFF, 0xE8, 0xA8);
    }
    U64 GetDataFetchCount() override { return 1000; }
    U64 GetExecutedCount(U32 address) override { return counts.value(address, address); }
    U64 GetRangeFetchCount(U32, U32) override { return 10; }
    U64 GetRangeNotExecutedCount(U32, U32) override { return 2; }
    QHash<U32, U64> counts;
};

struct ProfileScope {
    explicit ProfileScope(CodeProfileQueries* q) { SetCodeProfileQueries(q); }
    ~ProfileScope() { SetCodeProfileQueries(nullptr); }
};

TEST(SideBar, IconSizesForTheLineHeights)
{
    const struct {
        int lineHeight;
        int breakpoint, tracepoint, play;
    } cases[] = {
        {14, 12, 14, 14}, {10, 10, 11, 12}, {8, 8, 8, 8}, {16, 12, 16, 16}, {17, 17, 17, 17}, {9, 9, 11, 12},
    };
    CSideBar bar;
    for (const auto& c : cases) {
        bar.SetLineHeight(c.lineHeight);
        for (int kind : {1, 2, 3, 4, 9, 10, 11})
            EXPECT_EQ(bar.GetScaledPixmap(kind).width(), c.breakpoint) << c.lineHeight << " kind " << kind;
        for (int kind : {5, 6, 7, 8})
            EXPECT_EQ(bar.GetScaledPixmap(kind).width(), c.tracepoint) << c.lineHeight << " kind " << kind;
        for (int kind : {12, 13})
            EXPECT_EQ(bar.GetScaledPixmap(kind).width(), c.play) << c.lineHeight << " kind " << kind;
    }
}

TEST(SideBar, WidthFollowsMarkersAndTheLargestCount)
{
    FixedProfile profile;
    ProfileScope scope(&profile);
    CSideBar bar;
    bar.resize(80, 14 * 5);
    bar.SetLineHeight(14);
    bar.UpdateWidth();
    EXPECT_EQ(bar.GetWidth(), 15);
    EXPECT_EQ(bar.sizeHint(), QSize(15, 1000000));

    // digitWidth 7 (a font whose "0" is 7 pixels wide).
    QFont font("DejaVu Sans Mono");
    for (int px = 6; px < 20 && QFontMetrics(font).horizontalAdvance('0') != 7; ++px)
        font.setPixelSize(px);
    bar.SetFont(font);
    ASSERT_EQ(bar.GetDigitWidth(), 7);
    QSignalSpy changed(&bar, &CSideBar::StateChanged);
    bar.SetCountsShown(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(bar.GetWidth(), 15 + 7 + 2 * 3); // no ranges: one digit
    profile.counts.insert(0x100, 1234567);
    bar.SetExecutionProfile({0, 2}, {0x100, 0x200}, {0x104, 0x202});
    bar.UpdateWidth();
    EXPECT_EQ(bar.GetWidth(), 15 + 49 + 4 * 3);
    profile.counts.insert(0x100, 100000000000000000ull); // 10^17
    bar.UpdateWidth();
    EXPECT_EQ(bar.GetWidth(), 15 + 17 * 7 + (16 / 3 + 2) * 3);
    profile.counts.insert(0x100, 18446744073709551615ull);
    bar.UpdateWidth();
    EXPECT_EQ(bar.GetWidth(), 15 + 17 * 7 + (16 / 3 + 2) * 3);
    bar.SetMarkersShown(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(bar.GetWidth(), 17 * 7 + (16 / 3 + 2) * 3);
}

TEST(SideBar, MarkerLayers)
{
    CSideBar bar;
    bar.SetLineStates({0, 3, 3}, {1, 2, 5}, {11, 0, 12});
    EXPECT_EQ(bar.GetMarker(0, 1), 1);
    EXPECT_EQ(bar.GetMarker(3, 1), 5); // the later entry wins
    EXPECT_EQ(bar.GetMarker(3, 2), 12);
    EXPECT_EQ(bar.GetMarker(0, 2), 11);
    // Clear keeps the second layer (PC and trace start and stop).
    bar.Clear();
    EXPECT_EQ(bar.GetMarker(0, 1), 0);
    EXPECT_EQ(bar.GetMarker(0, 2), 11);
    // Different lengths leave both layers empty.
    bar.SetLineStates({0, 1}, {1}, {10, 10});
    EXPECT_EQ(bar.GetMarker(0, 1), 0);
    EXPECT_EQ(bar.GetMarker(0, 2), 0);
}

TEST(SideBar, RowRanges)
{
    CSideBar bar;
    // Rows 0 (start 0, end 0) and 1 (all ones) are skipped; row 2 starts at
    // 0 with a length and is kept.
    bar.SetExecutionProfile({0, 1, 2, 3, 4}, {0, ~0ull, 0, 0x200, 0x100}, {0, 5, 4, 0x210, 0x108});
    EXPECT_FALSE(bar.HasRowRange(0));
    EXPECT_FALSE(bar.HasRowRange(1));
    EXPECT_TRUE(bar.HasRowRange(2));
    EXPECT_EQ(bar.GetRangeLow(), 0u);
    EXPECT_EQ(bar.GetRangeSpan(), 0x210u);

    bar.SetExecutionProfile({0, 1}, {0x300, 0x100}, {0x310, 0x120});
    EXPECT_EQ(bar.GetRangeLow(), 0x100u);
    // The low moved down; the span grows only by what passes its old end.
    EXPECT_EQ(bar.GetRangeSpan(), 0x20u);
    bar.SetExecutionProfile({0, 1}, {0x100, 0x300}, {0x120, 0x310});
    EXPECT_EQ(bar.GetRangeSpan(), 0x210u);

    // Lists of different lengths change nothing.
    bar.SetExecutionProfile({0}, {0x500, 0x600}, {0x510});
    EXPECT_EQ(bar.GetRangeLow(), 0x100u);
    EXPECT_TRUE(bar.HasRowRange(1));

    // A lone row of length 0 keeps the span at 0.
    bar.SetExecutionProfile({0}, {0x400}, {0x400});
    EXPECT_TRUE(bar.HasRowRange(0));
    EXPECT_EQ(bar.GetRangeSpan(), 0u);
    // A range near the top of the address space saturates.
    bar.SetExecutionProfile({0, 1}, {0x10, ~0ull - 4}, {0x20, ~0ull - 1});
    EXPECT_EQ(bar.GetRangeSpan(), ~0ull - 1 - 0x10);
    bar.Clear();
    EXPECT_FALSE(bar.HasRowRange(0));
    EXPECT_EQ(bar.GetRangeSpan(), 0u);
}

TEST(SideBar, ClicksReportTheRow)
{
    CSideBar bar;
    bar.resize(20, 200);
    QSignalSpy clicked(&bar, &CSideBar::MouseClicked);
    // No line height yet: row -1 rather than a division by zero.
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 45));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), -1);
    bar.SetLineHeight(14);
    QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier, QPoint(5, 45));
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked[1][0].toInt(), 3);
    EXPECT_EQ(clicked[1][1].toInt(), int(Qt::RightButton));
}

TEST(SideBar, FindsItsOwnerWindow)
{
    QMainWindow owner;
    QWidget central;
    owner.setCentralWidget(&central);
    auto* bar = new CSideBar(&central);
    EXPECT_EQ(bar->GetOwnerWindow(), &owner);
    CSideBar loose;
    EXPECT_EQ(loose.GetOwnerWindow(), nullptr);
}

TEST(SideBar, ExecutionProfileToolTip)
{
    FixedProfile profile;
    ProfileScope scope(&profile);
    QMainWindow disassembly;
    auto* bar = new CSideBar(&disassembly);
    disassembly.setCentralWidget(bar);
    CSideBar::SetDisassemblyWindow(&disassembly);
    bar->SetLineHeight(14);
    bar->SetExecutionProfile({0, 1}, {0x1000, 0x2000}, {0x1000, 0x2004});
    CToolTip* tip = CToolTip::Instance();
    // A row with a single address titles the address, written as the other
    // windows write addresses: the core's eight digits, in groups.
    bar->ShowProfileToolTip(QPoint(3, 5));
    EXPECT_EQ(tip->title, QStringLiteral("Execution Profile for\n 0000") + QChar(0x2008) + QStringLiteral("1000"));
    EXPECT_TRUE(tip->IsShowPending());
    // A row without a range cancels it; so does a press before any line
    // height, which has no row.
    bar->ShowProfileToolTip(QPoint(3, 40));
    EXPECT_FALSE(tip->IsShowPending());
    bar->SetLineHeight(0);
    bar->ShowProfileToolTip(QPoint(3, 5));
    EXPECT_FALSE(tip->IsShowPending());
    CSideBar::SetDisassemblyWindow(nullptr);
    tip->Cancel();
}

TEST(SideBar, ScreenshotWithMarkersAndCounts)
{
    FixedProfile profile;
    ProfileScope scope(&profile);
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const int L = GetLineHeight(FONT_SRC_CODE);
    auto* bar = new CSideBar(&host);
    bar->SetFont(GetApplicationFont(FONT_EXEC_CNT_SRC));
    bar->SetLineHeight(L);
    bar->SetCountsShown(true);
    // Breakpoints, tracepoints, a grey dot and the PC, call site and trace
    // start and stop markers on the rows.
    bar->SetLineStates({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 3, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 10, 12, 13});
    QList<int> rows;
    QList<quint64> starts;
    QList<quint64> ends;
    const U64 counts[] = {1, 12, 123, 1234, 12345, 123456, 1234567, 0, 42, 7, 99, 100000, 3};
    for (int i = 0; i < 13; ++i) {
        rows.append(i);
        starts.append(0x1000 + 4 * i);
        ends.append(0x1000 + 4 * i + 4);
        profile.counts.insert(0x1000 + 4 * i, counts[i]);
    }
    bar->SetExecutionProfile(rows, starts, ends);
    layout->addWidget(bar);
    auto* text = new QWidget(&host);
    text->setMinimumWidth(160);
    text->setAutoFillBackground(true);
    layout->addWidget(text);
    host.resize(300, 13 * L);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The owner's repaint widens the bar for the largest count; the layout
    // follows before the picture is taken.
    bar->UpdateWidth();
    UI_WAIT(bar->width() == bar->GetWidth() && text->x() == bar->width());
    EXPECT_EQ(bar->GetWidth(), L + 1 + 7 * bar->GetDigitWidth() + 4 * (bar->GetDigitWidth() / 2));
    EXPECT_FALSE(qtest_support::saveScreenshot(&host, "ui", "side_bar").isEmpty());
}

} // namespace
