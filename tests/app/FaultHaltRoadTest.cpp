// A target that stops by itself: the program's pointer in RAM overwritten,
// as a runaway write leaves it, and Continue pressed. The simulated core
// halts on the store through the pointer; the window shows the halt
// (Continue offered again, Halt not) and the console says where the CPU
// stopped and which access failed.
#include "tests/app/AppRoadFixture.h"

namespace {

using namespace app_road;

class FaultHaltRoad : public AppRoad {};

TEST_F(FaultHaltRoad, ContinueIntoAFaultShowsTheHaltAndSaysWhy)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());

    // main stores through g_state_ptr once a pass (nm gives its place); no
    // memory of the device lies at 0x60000000.
    const U64 pointer = facts.SymbolAddress(QStringLiteral("g_state_ptr"));
    ASSERT_NE(pointer, ~U64(0));
    const U32 nowhere = 0x60000000u;
    ASSERT_EQ(device->WriteMemAsync(pointer, 4, reinterpret_cast<const U8*>(&nowhere), 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(pointer) == nowhere; }, kRoadLimitMs));

    QAction* cont = main->ui.actionDebugContinue;
    QAction* halt = main->ui.actionDebugHalt;
    const qsizetype halts = Halts();
    ASSERT_TRUE(cont->isEnabled());
    cont->trigger();
    ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cont->isEnabled() && !halt->isEnabled(); }, kRoadLimitMs))
        << "continue " << cont->isEnabled() << ", halt " << halt->isEnabled();
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("main"));

    // g_state_ptr->origin.y: the halfword at offset 6 of the state.
    const QString why = QStringLiteral("The CPU stopped on a fault at 0x%1 (access to 0x60000006 failed)")
                            .arg(QString::number(Pc(), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(why); }, kRoadLimitMs))
        << why.toStdString() << "\nconsole:\n"
        << Console()->GetText().right(1000).toStdString();
}

} // namespace
