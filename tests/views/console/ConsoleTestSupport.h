#pragma once
// The console under test: a fresh instance per test, drains without the
// timer, and readable failure output for texts.
#include "views/console/CConsoleWindow.h"
#include "views/console/ConsoleOutput.h"
#include "tests/support/FoundationOverrides.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QtTest/qtestsystem.h>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

#define CONSOLE_WAIT_FOR(condition) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 20000)) << "waited for: " #condition

namespace console_test {

// Draws everything queued, pass by pass, as the timer would.
inline void Drain(CConsoleWindow* console)
{
    for (int i = 0; i < 30; ++i)
        console->OnUpdateTimerTimeout();
}

inline QStringList OutputLines(CConsoleWindow* console)
{
    const QString text = console->GetText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

inline QStringList ColumnLines(CConsoleWindow* console)
{
    const QString text = console->textEditorTS->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CConsoleWindow::DeleteInstance();
        // The program routes console lines to the window's ring.
        SetConsoleLineReceiver(&ReceiveConsoleLine);
        console = CConsoleWindow::Instance();
        console->Clear();
    }
    void TearDown() override { CConsoleWindow::DeleteInstance(); }

    CConsoleWindow* console = nullptr;
};

} // namespace console_test
