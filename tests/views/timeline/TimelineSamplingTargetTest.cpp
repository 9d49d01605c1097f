// The timeline window's data and power panes on the test firmware running on
// the simulated Cortex-M3: the pass counter sampled at 1 kHz and the current
// at 10 kHz reach the panes' graphs, the data sampling window's statistics
// come from the data pane, and a screenshot shows both panes.
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/symbols/TargetSession.h"
#include "tests/views/timeline/SamplingTargetFixture.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "views/timeline/CTimelineWindow.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "target/samples/KvbSampleStore.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSet>

#include <algorithm>

using namespace symbols_test;

namespace {

class TimelineSamplingTarget : public sampling_test::SamplingTargetBase {
protected:
    void SetUp() override
    {
        if (!Open("cm3_O0.elf"))
            GTEST_SKIP() << skipReason;
        ASSERT_TRUE(StartTarget());
    }

    void TearDown() override
    {
        if (device && device->IsConnected() && !device->IsTargetHaltedCopy())
            Halt();
        delete CTimelineWindow::Existing();
        delete CDataSamplingWindow::Existing();
        delete CPowerSamplingWindow::Existing();
        SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
        SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 0, false);
        SamplingTargetBase::TearDown();
    }

};

} // namespace

TEST_F(TimelineSamplingTarget, SampledCounterAndCurrentReachTheirPanes)
{
    SysVarSetValue(SysVarAt(VAR_KVB_SPEED), 1000, false);
    SysVarSetValue(SysVarAt(VAR_POWER_SAMPLING_SPEED), 10000, false);
    CDataSamplingWindow* data = CDataSamplingWindow::Instance(nullptr);
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance(nullptr);
    data->AddItem(QStringLiteral("g_counter"));
    ASSERT_TRUE(Pump([&] { return device->IsKVBStarted(); }));
    CTimelineWindow* timeline = CTimelineWindow::Instance(nullptr);
    timeline->resize(1000, 620);
    timeline->show();
    // The pane's frequency box shows the variable's value.
    EXPECT_EQ(timeline->ui.comboBoxDataSamplingFreq->currentText(), QStringLiteral("1 kHz"));

    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(Pump([&] { return kvb_samples::Held() >= 150 && power_samples::Count() >= 1500; }))
        << kvb_samples::Held() << " " << power_samples::Count();
    Halt();
    ASSERT_TRUE(Pump([&] { return !data->IsUpdating() && !power->IsUpdating(); }));
    // Everything the stores hold reaches the panes.
    ASSERT_TRUE(Pump([&] { return GetKvbUnreadCount() == 0; }, qtest_support::WaitLimitMs(10000)));

    CGraphPainter* dataPainter = timeline->ui.graphPainterData;
    ASSERT_EQ(dataPainter->GetGraphCount(), 1);
    const GraphRecord& counter = dataPainter->GetGraph(0);
    EXPECT_EQ(counter.Name, QStringLiteral("g_counter"));
    EXPECT_GT(counter.ChangeCount, 100u);
    EXPECT_LT(counter.MinValue, counter.MaxValue);
    // The sampling window's statistics are the pane's.
    EXPECT_EQ(GetDataGraphStatistic(0, 4), counter.MaxValue);
    EXPECT_EQ(GetDataGraphStatistic(0, 3), counter.MinValue);
    // Samples a millisecond apart: the largest gap is at least that.
    EXPECT_GE(timeline->GetMaxDataSampleInterval(), U64(1000000000));
    // The legend lists the expression.
    QLayoutItem* name = timeline->ui.layoutDataGraphNames->itemAtPosition(0, 1);
    ASSERT_TRUE(name && qobject_cast<QLabel*>(name->widget()));
    EXPECT_EQ(qobject_cast<QLabel*>(name->widget())->text(), QStringLiteral("g_counter"));

    CGraphPainter* powerPainter = timeline->ui.graphPainterPower;
    ASSERT_GE(powerPainter->GetGraphCount(), 1);
    ASSERT_TRUE(Pump([&] { return powerPainter->GetGraph(0).SampleCount >= power_samples::Count(); },
                     qtest_support::WaitLimitMs(10000)))
        << powerPainter->GetGraph(0).SampleCount << " of " << power_samples::Count();
    EXPECT_EQ(powerPainter->GetGraph(0).Unit, QStringLiteral("mA"));

    // The counter's smallest and largest change between different samples,
    // from the store's records, are the sampling window's (the first
    // samples, taken before the start-up code cleared the counter, make a
    // fall).
    {
        double minChange = 1e300;
        double maxChange = -1e300;
        const U64 held = kvb_samples::Held();
        double previous = GetSampledExpressionValue(data->GetSetupModel()->GetExpression(0), 0);
        for (U64 r = 1; r < held; ++r) {
            const double v = GetSampledExpressionValue(data->GetSetupModel()->GetExpression(0), r);
            if (v != previous) {
                minChange = std::min(minChange, v - previous);
                maxChange = std::max(maxChange, v - previous);
            }
            previous = v;
        }
        EXPECT_EQ(GetDataGraphStatistic(0, 7), minChange);
        EXPECT_EQ(GetDataGraphStatistic(0, 8), maxChange);
    }
    // Each pane's value axis as painted: neighbouring ticks read differently.
    for (CGraphPainter* pane : {dataPainter, powerPainter}) {
        (void)pane->grab(); // painting places the ticks
        QStringList texts;
        for (const double v : ValueTicks())
            texts << pane->FormatAxisValue(v);
        EXPECT_GE(texts.size(), 2);
        EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size()) << texts.join(u'|').toStdString();
    }

    // The scale applies at once; the layouts it asks for are posted.
    timeline->ui.comboBoxTimeScale->setCurrentIndex(34);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    qtest_support::saveScreenshot(timeline, QStringLiteral("TimelineWindow"), QStringLiteral("data-and-power"));
}
