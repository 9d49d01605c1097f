// F10 pressed faster than the window answers: the presses pile up while the
// window is busy (a long refresh after a halt, or a slow listener while a
// step is under way) and are handled one after another. Every press must
// end as a completed step or be refused with a message; the session ends
// halted, showing "CPU halted" with the step buttons usable, in main (a Step
// Over from main never stops in a callee, addr2line says where the PC is),
// with no more source files open than before.
#include "tests/app/AppRoadFixture.h"

#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabBar>

namespace {

using namespace app_road;

// Where the window is slow.
enum class StepPressSlowness {
    AtTheHalt,      // the window takes long over each halt it shows
    WhileStepping,  // the window freezes while each step runs on the device
};

// Posts F10 presses as the keyboard does while the window cannot answer,
// and holds the window thread where the case says.
class StepPressListener : public CDeviceEventListener {
public:
    StepPressListener(CDevice* device, StepPressSlowness slowness, int presses)
        : device(device), slowness(slowness), left(presses)
    {
    }

    void OnDeviceJobScheduled(int type) override
    {
        if ((type >= JT_STEP_INST && type <= JT_STEP_OUT) || type == JT_RUN_TO)
            ++stepsScheduled;
        if (type != JT_STEP_OVER || slowness != StepPressSlowness::WhileStepping)
            return;
        // A key repeat's worth of presses queue up meanwhile.
        Press(2);
        // The window thread is busy until the device has run the step.
        WaitForJobOfType(device, JT_STEP_OVER, false, kRoadLimitMs);
    }
    void OnDeviceStepped(U64) override { AtHalt(); }
    void OnDeviceHaltDone(U64, HALT_REASONS) override { AtHalt(); }
    void OnDeviceStepOverDone(U64) override { ++stepsDone; }
    void OnDeviceStepOverFailed(U64) override { ++stepsFailed; }

    // Each press waits in the window's queue as a key press does, and goes
    // to whatever has the focus when the window gets to it.
    void Press(int count)
    {
        for (; count > 0 && left > 0; --count, --left) {
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    QWidget* target = QApplication::focusWidget();
                    if (!target)
                        target = QApplication::activeWindow();
                    if (target) {
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
                        QCoreApplication::sendEvent(target, &press);
                        QCoreApplication::sendEvent(target, &release);
                    }
                    ++handled;
                },
                Qt::QueuedConnection);
            ++posted;
        }
    }
    // Every press posted has been handled by the window.
    bool AllPressesHandled() const { return left == 0 && handled == posted; }

    CDevice* device;
    StepPressSlowness slowness;
    int left;
    int posted = 0;
    int handled = 0;
    int stepsScheduled = 0;
    int stepsDone = 0;
    int stepsFailed = 0;

private:
    void AtHalt() { Press(slowness == StepPressSlowness::AtTheHalt ? 3 : 1); }
};

class StepPresses : public AppRoad, public ::testing::WithParamInterface<StepPressSlowness> {};

TEST_P(StepPresses, EveryPressEndsAsAStepOrIsRefusedAndTheSessionEndsHalted)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    const U64 mainAddress = facts.SymbolAddress(QStringLiteral("main"));
    const QString mainFile = facts.PlaceOf(mainAddress).file;
    CSourceWindow* source = Source();
    ExpectCodeViewsAtPc("halt at main");
    const int tabsBefore = source->GetTabBar()->count();

    QAction* stepOver = main->ui.actionDebugStepOver;
    int triggered = 0;
    const QMetaObject::Connection counting = QObject::connect(stepOver, &QAction::triggered, [&] { ++triggered; });
    // A refusal is written to the console: by the window ("Step in progress",
    // or "Program is running" while a step's run is on its way)
    // or, for a step already on its way to the device, by the device ("Step
    // in progress: <job> refused", reported as a failed step too).
    const auto refusalsShown = [&](bool byDevice) {
        const QString text = Console()->GetText();
        return byDevice ? text.count(QStringLiteral("Step in progress: "))
                        : text.count(QStringLiteral("Step in progress\n")) + text.count(QStringLiteral("Program is running\n"));
    };
    const qsizetype windowRefusalsBefore = refusalsShown(false);
    const qsizetype deviceRefusalsBefore = refusalsShown(true);

    constexpr int kPresses = 60;
    StepPressListener listener(device, GetParam(), kPresses);
    listener.Press(3);
    // The presses are all handled, and the session has settled: halted, no
    // step queued or under way, its report taken, the halt shown and the
    // step buttons usable again.
    const bool settled = QTest::qWaitFor(
        [&] {
            return listener.AllPressesHandled() && !IsRunControlJobUnfinished(device) && device->IsTargetHaltedCopy()
                && !device->IsSourceStepActive() && !IsRunControlEventQueued() && !device->IsHaltReportQueued()
                && stepOver->isEnabled() && statusTexts.last() == QStringLiteral("CPU halted");
        },
        kRoadLimitMs);
    QObject::disconnect(counting);
    const qsizetype windowRefusals = refusalsShown(false) - windowRefusalsBefore;
    const qsizetype deviceRefusals = refusalsShown(true) - deviceRefusalsBefore;
    ASSERT_TRUE(settled) << "status " << StatusBarTexts().toStdString() << ", step enabled " << stepOver->isEnabled()
                         << ", source step " << device->IsSourceStepActive() << ", halted "
                         << device->IsTargetHaltedCopy() << ", presses left " << listener.left << ", handled "
                         << listener.handled << " of " << listener.posted << "\n"
                         << shown->Recent().toStdString();
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    // Step Over from main ends in main (addr2line), its file the only one open.
    const FirmwareFacts::Place place = facts.PlaceOf(Pc());
    EXPECT_EQ(place.function, QStringLiteral("main")) << "PC 0x" << std::hex << Pc() << "\n"
                                                      << shown->Recent().toStdString();
    EXPECT_EQ(source->GetTabBar()->count(), tabsBefore)
        << QFileInfo(source->GetActiveFile().path).fileName().toStdString();
    EXPECT_EQ(QFileInfo(source->GetActiveFile().path).fileName(), mainFile);
    // Each press the Step Over action took (a grey button takes none) became
    // a step or was refused with its message; every step the device refused
    // was said so and reported failed, the others ended (a step's report
    // that a later step overtook is not shown).
    std::printf("[ StepPresses ] %d presses posted, %d taken by the action, %d steps asked for, %d done, %d failed, "
                "%lld refused by the window, %lld by the device\n",
                listener.posted, triggered, listener.stepsScheduled, listener.stepsDone, listener.stepsFailed,
                static_cast<long long>(windowRefusals), static_cast<long long>(deviceRefusals));
    EXPECT_GT(listener.stepsDone, 1);
    EXPECT_GT(windowRefusals + deviceRefusals, 0);
    EXPECT_LE(qsizetype(listener.stepsScheduled) + windowRefusals, qsizetype(triggered));
    EXPECT_LE(deviceRefusals, qsizetype(listener.stepsFailed));
    EXPECT_LE(listener.stepsDone + listener.stepsFailed, listener.stepsScheduled);
    // One more press steps as usual: its own report comes, the PC moves on
    // in main.
    // The step has ended when its halt is shown, not at its report alone.
    const U64 before = Pc();
    const int doneBefore = listener.stepsDone;
    const qsizetype haltsBefore = Halts();
    QTest::mouseClick(ToolButtonOf(stepOver), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return listener.stepsDone > doneBefore && Halts() > haltsBefore && device->IsTargetHaltedCopy()
                && !device->IsSourceStepActive() && stepOver->isEnabled();
        },
        kRoadLimitMs))
        << StatusBarTexts().toStdString();
    EXPECT_NE(Pc(), before);
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("main"));
}

std::string StepPressSlownessName(const ::testing::TestParamInfo<StepPressSlowness>& info)
{
    return info.param == StepPressSlowness::AtTheHalt ? std::string("AtTheHalt") : std::string("WhileStepping");
}

INSTANTIATE_TEST_SUITE_P(Slowness, StepPresses,
                         ::testing::Values(StepPressSlowness::AtTheHalt, StepPressSlowness::WhileStepping),
                         StepPressSlownessName);

} // namespace
