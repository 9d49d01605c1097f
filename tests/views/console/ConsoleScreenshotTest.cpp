// A picture of the console with output, time stamps and a typed command, for
// people to look at.
#include "ConsoleTestSupport.h"

#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

using namespace console_test;

namespace {

// Fills one console window through the message log, a failing command, the help and direct prints,
// drains it by hand, then checks scrolling and saves the picture.
class ConsoleScreenshotTest : public ConsoleTest {};

TEST_F(ConsoleScreenshotTest, ConsoleWithOutputAndATypedCommand)
{
    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 1);
    // Must stay narrower than the longest help line and too low for all the output, or the scroll
    // checks below lose their meaning.
    console->resize(760, 300);
    console->show();
    WriteLogInfo(QStringLiteral("Quelt started"));
    WriteLogWarning(QStringLiteral("Project settings are incomplete: no target device"));
    console->ExecuteCommand(QStringLiteral("No.Such();"));
    console->PrintCommandHelp();
    ConsolePrintText(QStringLiteral("Debug.Halt();"), RgbaColor::Transparent(), 0);
    ConsolePrintText(QStringLiteral("Target.ReadU32 (0x20000000); // returns 0x20001000"), RgbaColor::Transparent(), 0);
    // Runs the drawing passes directly, so the queued lines are in the editors without waiting for
    // the timer.
    Drain(console);
    console->lineEdit->setText(QStringLiteral("Target.ReadU32 (0x20000004)"));
    QApplication::processEvents();

    EXPECT_TRUE(console->frameScrollbar->isVisible()); // the help lines are wide
    EXPECT_EQ(console->textEditor->verticalScrollBar()->value(), console->textEditor->verticalScrollBar()->maximum());
    // Equal scroll positions keep each stamp beside its line.
    EXPECT_EQ(console->textEditorTS->verticalScrollBar()->value(), console->textEditor->verticalScrollBar()->value());
    EXPECT_FALSE(qtest_support::saveScreenshot(console, QStringLiteral("console"), QStringLiteral("console_window"))
                     .isEmpty());
    // The fixture's TearDown only deletes the window, so the preference would carry over into
    // later tests; EXPECT failures above do not return, so this line is still reached.
    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
}

} // namespace
