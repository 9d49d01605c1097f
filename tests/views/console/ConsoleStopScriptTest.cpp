// The console's stop button: hidden until a script has run long enough to
// need it, the one control that takes a click while the script runs, and
// the click ends the script at its line; other clicks are still dropped.
#include "ConsoleTestSupport.h"

#include "commands/ScriptHost.h"
#include "commands/ScriptInterrupt.h"
#include "tests/support/Screenshot.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

using namespace console_test;

namespace {

class ConsoleStopScript : public ConsoleTest {};

void PostClick(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

TEST_F(ConsoleStopScript, TheStopButtonEndsARunawayScriptAtItsLine)
{
    console->resize(600, 200);
    console->show();
    QToolButton* stop = console->buttonStopScript;
    ASSERT_NE(stop, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stop->isVisible());

    // Another control clicked during the run must not act inside it.
    QPushButton other(QStringLiteral("Other"));
    other.show();
    int otherClicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });

    bool shownDuringRun = false;
    QString shot;
    const QMetaObject::Connection started = QObject::connect(ScriptRunNotifier(), &ScriptRunSignals::LongRunStarted, [&] {
        shownDuringRun = stop->isVisible();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        shot = qtest_support::saveScreenshot(console, QStringLiteral("console"), QStringLiteral("console_stop_button"));
        PostClick(&other);
        PostClick(stop);
    });
    ASSERT_EQ(LoadScriptText("int i;\r\nvoid OnProjectLoad (void)\r\n{\r\n}\r\nvoid Spin (void)\r\n{\r\n"
                             "  while (1)\r\n    i = i + 1;\r\n}\r\n"),
              0);
    // Far beyond what the stop needs: a fault ends without the error text
    // instead of hanging.
    CurrentScriptContext()->stepBudget = 5000000;
    EXPECT_EQ(RunScriptFunction("Spin", -1, {}, nullptr), -1);
    QObject::disconnect(started);
    EXPECT_EQ(GetLastScriptError().toStdString(), "Script interrupted by the user at line 8, column 5");
    EXPECT_TRUE(shownDuringRun);
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_EQ(otherClicks, 0);
    EXPECT_FALSE(stop->isVisible());
    ReleaseScriptInterpreter();
}

} // namespace
