// The timeline window's controls: the form, zoom buttons, pane buttons,
// vertical scroll bars, time references, the jump-to-time text and the
// user-file lines.
#include "views/timeline/CTimelineWindow.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/AppFonts.h"
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/timeline/plot/TimelineCodeData.h"
#include "target/trace/InstTraceStore.h"


#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Drives the one timeline window through its own widgets, through catalogue commands and through
// user settings, then checks the widgets and the state behind them. Each fixture test starts with
// a window that is shown and ends by deleting it, so combo box and button changes don't carry
// over. The effects on the panes are read from the per-pane view states and from the list of time
// markers, both reached without the window pointer. The two text tests need no window, because the
// parser and the averaging tables are static.
class TimelineWindowControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = CTimelineWindow::Instance(nullptr);
        window->resize(800, 560);
        window->show();
    }
    void TearDown() override
    {
        delete CTimelineWindow::Existing();
        // The markers are reached through free functions rather than the window, so they are
        // cleared separately. One left behind would upset the marker counts of the next test.
        ClearTimeMarkers();
    }
    CTimelineWindow* window = nullptr;
};

TEST_F(TimelineWindowControls, FormStartsWithItsControlsInPlace)
{
    Ui_GraphWindow& ui = window->ui;
    EXPECT_EQ(ui.comboBoxTimeScale->count(), 36);
    EXPECT_EQ(ui.comboBoxTimeScale->itemText(31), QStringLiteral("100 s / Div"));
    EXPECT_EQ(ui.comboBoxPinCursor->count(), 11);
    EXPECT_EQ(ui.comboBoxDataSamplingFreq->count(), 9);
    // isHidden() reports the widget's own hide flag, whereas isVisible() would also depend on its
    // parents.
    EXPECT_TRUE(ui.comboBoxPinCursor->isHidden());
    EXPECT_TRUE(ui.comboBoxAvgFilterTime->isHidden());
    EXPECT_TRUE(ui.comboBoxAvgFilterLen->isHidden());
    EXPECT_TRUE(ui.sliderTimeScale->isHidden());
    EXPECT_FALSE(ui.comboBoxTimeScale->isHidden());
    // The painters find their legend as their first child.
    EXPECT_EQ(ui.graphPainterData->children().value(0), static_cast<QObject*>(ui.widgetDataLegend));
    // value(0) gives null when there are no children, so a missing legend fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(ui.timelinePainter->children().value(0), static_cast<QObject*>(ui.widgetCodeLegend));
    EXPECT_EQ(ui.splitter->count(), 3);
    EXPECT_EQ(ui.frameToolbar->parentWidget(), ui.toolBar);
    // The scroll bars' 64-bit ends are exact.
    ui.scrollBarX->triggerAction(QAbstractSlider::SliderToMaximum);
    // This is the largest signed 64-bit value, 2^63 - 1. The slider's own int cannot hold it and a
    // double would round it up to 2^63, so value64 has to be an integer of its own.
    EXPECT_EQ(ui.scrollBarX->value64, U64(9223372036854775807ull));
    ui.scrollBarX->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(ui.scrollBarX->value64, 0u);
}

TEST_F(TimelineWindowControls, ZoomButtonsStepThroughTheFixedScales)
{
    struct Case {
        int from;
        bool zoomIn;
        int to;
    };
    // Zooming in lowers the index, as 15 to 14. The fixed scales end at 0 and 33, where a further
    // step leaves the index alone. From 34, beyond the fixed scales, both directions land on 33.
    const Case cases[] = {
        {15, true, 14}, {15, false, 16}, {0, true, 0}, {33, false, 33}, {34, true, 33}, {34, false, 33},
    };
    QComboBox* scale = window->ui.comboBoxTimeScale;
    for (const Case& c : cases) {
        // Setting the start index for every case keeps it independent of where the previous click
        // ended.
        scale->setCurrentIndex(c.from);
        (c.zoomIn ? window->ui.buttonZoomIn : window->ui.buttonZoomOut)->click();
        EXPECT_EQ(scale->currentIndex(), c.to) << c.from << (c.zoomIn ? " in" : " out");
    }
}

TEST_F(TimelineWindowControls, CatalogueCommandsRunTheWindowsControls)
{
    QComboBox* scale = window->ui.comboBoxTimeScale;
    scale->setCurrentIndex(10);
    // A command returns 0 when it ran. The index going from 10 to 9 and back to 10 shows that it
    // has the effect of the zoom buttons.
    ASSERT_EQ(ExecuteCommand(CommandId::TimelineZoomIn), 0);
    EXPECT_EQ(scale->currentIndex(), 9);
    ASSERT_EQ(ExecuteCommand(CommandId::TimelineZoomOut), 0);
    EXPECT_EQ(scale->currentIndex(), 10);
    CTimelineWindow::ViewState(PANE_CODE).CursorTime = 5000000;
    ASSERT_EQ(ExecuteCommand(CommandId::TimelineToggleTimeRef), 0);
    EXPECT_EQ(TimeMarkerCount(), 1);
    ASSERT_EQ(ExecuteCommand(CommandId::TimelineClearTimeRefs), 0);
    EXPECT_EQ(TimeMarkerCount(), 0);
}

TEST_F(TimelineWindowControls, OnlyTheLowestPaneDrawsTheTimeScaleAndTheTopmostTheMarks)
{
    struct Case {
        bool data, power, code;
        bool scaleHidden[3];
        bool marksHidden[3];
    };
    // Columns follow the pane numbers: data, power, code. In the last row power is the lowest pane
    // shown, so only its scale flag is false, and data is the topmost, so its marks flag is false.
    // A single pane, as in the second row, draws both.
    const Case cases[] = {
        {true, true, true, {true, true, false}, {false, true, true}},
        {false, false, true, {true, false, false}, {false, false, false}},
        {true, true, false, {true, false, false}, {false, true, false}},
    };
    for (const Case& c : cases) {
        // Panes switch one at a time, so the flags are compared only after all three buttons are
        // set.
        window->ui.buttonShowData->setChecked(c.data);
        window->ui.buttonShowPower->setChecked(c.power);
        window->ui.buttonShowCode->setChecked(c.code);
        EXPECT_EQ(window->ui.widgetData->isVisible(), c.data);
        EXPECT_EQ(window->ui.widgetCode->isVisible(), c.code);
        for (int pane = 0; pane < 3; ++pane) {
            const bool shown[3] = {c.data, c.power, c.code};
            // The table's flags for a pane that is off are mere fillers and are not compared.
            if (!shown[pane])
                continue;
            EXPECT_EQ(CTimelineWindow::ViewState(pane).TimeScaleHidden, c.scaleHidden[pane]) << pane;
            EXPECT_EQ(CTimelineWindow::ViewState(pane).TopMarksHidden, c.marksHidden[pane]) << pane;
        }
    }
}

TEST_F(TimelineWindowControls, VerticalScrollBarsMoveLikeTheValueAxis)
{
    CLongRangeScrollBar* bar = window->ui.scrollBarCodeY;
    // Without data the pane's handler would take the bar back to its own
    // range at every change.
    QObject::disconnect(bar, &QAbstractSlider::valueChanged, nullptr, nullptr);
    bar->setRange(0, 1000);
    bar->setSingleStep(10);
    bar->setValue(500);
    // Values grow upwards while a scroll bar counts downwards, so a step "add" lowers the value,
    // here from 500 to 490, and the two ends are swapped as well.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 490);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar->value(), 500);
    // End goes to the bottom of the values.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar->value(), 0);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar->value(), 1000);
}

TEST_F(TimelineWindowControls, TimeReferencesToggleAtTheCursor)
{
    PlotViewState& code = CTimelineWindow::ViewState(PANE_CODE);
    // At 1000 time units a pixel, the five-pixel catch range is 5000 units. The cursor at 1004000
    // is 4 pixels from the marker at 1000000 and removes it.
    code.TimePerPixel = 1000;
    code.CursorTime = 1000000;
    window->ui.actionGraphWindowToggleTimeRef->trigger();
    ASSERT_EQ(TimeMarkerCount(), 1);
    EXPECT_EQ(TimeMarkerAt(0), 1000000);
    // Within five pixels of it: removed rather than added.
    code.CursorTime = 1004000;
    window->ui.actionGraphWindowToggleTimeRef->trigger();
    EXPECT_EQ(TimeMarkerCount(), 0);
    code.CursorTime = 1000000;
    window->ui.actionGraphWindowToggleTimeRef->trigger();
    // 8000 pixels away from the first marker, so this toggle adds a second one.
    code.CursorTime = 9000000;
    window->ui.actionGraphWindowToggleTimeRef->trigger();
    EXPECT_EQ(TimeMarkerCount(), 2);
    window->ui.actionGraphWindowClearTimeRefs->trigger();
    EXPECT_EQ(TimeMarkerCount(), 0);
}

TEST(TimelineWindowTexts, GoToTimeReadsSecondsOrTimeTexts)
{
    struct Case {
        const char* text;
        I64 picoseconds;
    };
    // A bare number counts as seconds and the result is in picoseconds, so "2" gives 2 * 10^12.
    // ParseTimeText returns nanoseconds, hence the factor 1000 for texts with a unit.
    const Case cases[] = {
        {"2", 2000000000000LL},
        {"0.5", 500000000000LL},
        {"200.5ms", ParseTimeText(QStringLiteral("200.5ms")) * 1000},
        {"105us", ParseTimeText(QStringLiteral("105us")) * 1000},
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a result left from the previous one cannot pass.
        I64 value = 0;
        ASSERT_TRUE(CTimelineWindow::ParseGoToTime(QLatin1String(c.text), &value)) << c.text;
        EXPECT_EQ(value, c.picoseconds) << c.text;
    }
    // Two expected values above come from ParseTimeText itself, so its unit is pinned here: 200.5
    // ms is 200500000 ns.
    EXPECT_EQ(ParseTimeText(QStringLiteral("200.5ms")), 200500000);
}

TEST(TimelineWindowTexts, AveragingTablesEndInOff)
{
    // Both the first and the last index give 0; the largest time, 1000 ms, sits just before the
    // end.
    const int times[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(CTimelineWindow::AverageTimeMs(i), times[i]) << i;
    EXPECT_EQ(CTimelineWindow::AverageLength(3), 1000);
    EXPECT_EQ(CTimelineWindow::AverageLength(4), 0);
    // -1 is the current index of a combo box without a selection, and it must read as no averaging
    // too.
    EXPECT_EQ(CTimelineWindow::AverageLength(-1), 0);
}

TEST_F(TimelineWindowControls, UserFileSettingsApplyAndReadBack)
{
    // "true" is no integer: the pane goes, while the legend takes it as on.
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("DataPaneShown"), QStringLiteral("true")));
    EXPECT_FALSE(window->ui.buttonShowData->isChecked());
    // Hidden first, so that only the setting can account for the legend being shown afterwards.
    window->ui.widgetDataLegend->hide();
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("DataGraphLegendShown"), QStringLiteral("true")));
    EXPECT_FALSE(window->ui.widgetDataLegend->isHidden());
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("PowerPaneShown"), QStringLiteral("0")));
    // Reading back takes two steps: the name gives the setting, and the setting gives its value as
    // text.
    EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("PowerPaneShown"))),
              QStringLiteral("0"));

    // A time scale item is selected; another time goes to the free scale.
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("2 ms / Div")));
    EXPECT_EQ(window->ui.comboBoxTimeScale->currentText(), QStringLiteral("2 ms / Div"));
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("3 ms")));
    EXPECT_EQ(window->ui.comboBoxTimeScale->currentText(), QStringLiteral("Continuous"));
    // A division is taken as 18 digits wide in the application font. If a "0" were 7 pixels wide,
    // w would be 126, and 3 ms, or 3000000000 ps, would come to about 23.8 million ps a pixel.
    const I64 w = 18 * GetTextWidth(FONT_APP, QStringLiteral("0"));
    // The time scale is common to the panes, so each view state must have taken it, within 1
    // percent.
    for (int pane = 0; pane < 3; ++pane)
        // The free scale's slider takes it over, to its own resolution.
        EXPECT_NEAR(CTimelineWindow::ViewState(pane).TimePerPixel, double(3000000000LL / w), 0.01 * double(3000000000LL / w))
            << pane;

    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimeStampFormat"), QStringLiteral("Cycles")));
    EXPECT_EQ(CTimelineWindow::ViewState(PANE_CODE).TimestampFormat, 1);
    // Unknown texts change nothing; unknown names go to the base window.
    window->SetUserSetting(QStringLiteral("PinCursor"), QStringLiteral("Cursor nowhere"));
    EXPECT_EQ(window->ui.comboBoxPinCursor->currentIndex(), 0);
    // The result tells whether the name was known to the window or its base.
    EXPECT_FALSE(window->SetUserSetting(QStringLiteral("NoSuchSetting"), QStringLiteral("1")));
    EXPECT_EQ(window->GetUserSettingName(window->GetUserSetting(QStringLiteral("PowerGraphAvgFilterLen"))),
              QStringLiteral("PowerGraphAvgFilterLen"));
}

} // namespace
