// The semihosting service without a window: what the target asks reaches
// the installed services (input, the terminal's input line, the status
// text of each completed operation, the session's end on an exit) and the
// settings choose which.
#include "target/semihost/CSemiHost.h"
#include "target/semihost/SemihostServices.h"
#include "target/semihost/SemihostSettings.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Notes calls in one list in the order they arrive, so a test can check order as well as content.
// A null inputChar, the default, stands for a cancelled question.
class RecordingSemihost final : public SemihostServices {
public:
    QStringList calls;
    QChar inputChar;

    void TerminalText(const QString& text, bool error) override
    {
        calls << (error ? QStringLiteral("error: ") : QStringLiteral("text: ")) + text;
    }
    void WaitForTerminalInput() override { calls << QStringLiteral("wait for the input line"); }
    QChar AskInputChar() override
    {
        calls << QStringLiteral("ask for a character");
        return inputChar;
    }
    void StatusMessage(const QString& text) override { calls << QStringLiteral("status: ") + text; }
    void EndDebugSession(bool halt) override { calls << (halt ? QStringLiteral("halt") : QStringLiteral("stop")); }
};

class SemihostServicesTest : public ::testing::Test {
protected:
    // The installed services are a member of this fixture, so TearDown has to take them out again
    // before the fixture is destroyed.
    void SetUp() override { SetSemihostServices(&services); }
    void TearDown() override
    {
        SetSemihostServices(nullptr);
        ParseSemihostSettingsFromUser(QString());
    }
    RecordingSemihost services;
};

// Builds the status line as RecordingSemihost logs it, prefix included.
QString Completed(const char* operation, qint64 result)
{
    return QStringLiteral("status: Semihosting operation %1 completed with result code %2")
        .arg(QLatin1String(operation))
        .arg(result);
}

TEST_F(SemihostServicesTest, RequestsReachTheInstalledServicesAsTheSettingsChoose)
{
    // A comes back as its code 65 and a null character as -1. A terminal read logs no status
    // because the operation has not completed. The argument 0x20026 is reported as 0, while 3
    // comes back unchanged, and the status text precedes the end of the session.
    const struct Case {
        const char* name;
        const char* settings;
        U64 operation;
        U64 argument;
        QChar answer;
        QStringList calls;
    } cases[] = {
        {"a character from the user", "", CSemiHost::SYS_READC, 0, QLatin1Char('A'),
         {"ask for a character", Completed("SysReadC", 65)}},
        {"no character: cancelled", "", CSemiHost::SYS_READC, 0, QChar(), {"ask for a character", Completed("SysReadC", -1)}},
        {"a character through the terminal waits", "InputViaTerminal=1", CSemiHost::SYS_READC, 0, QLatin1Char('A'),
         {"wait for the input line"}},
        {"an exit halts", "ExitMode=1", CSemiHost::SYS_EXIT, 0x20026, QChar(), {Completed("SysExit", 0), "halt"}},
        {"an exit stops", "", CSemiHost::SYS_EXIT, 3, QChar(), {Completed("SysExit", 3), "stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are parsed anew for each row: the ExitMode=1 of the fourth must be gone in the
        // fifth, which expects a stop.
        ParseSemihostSettingsFromUser(QString::fromLatin1(c.settings));
        services.calls.clear();
        services.inputChar = c.answer;
        CSemiHost::Instance()->Dispatch(c.operation, c.argument);
        EXPECT_EQ(services.calls, c.calls);
    }
}

TEST_F(SemihostServicesTest, TheTerminalLineCompletesAWaitingRead)
{
    ParseSemihostSettingsFromUser(QStringLiteral("InputViaTerminal=1"));
    CSemiHost* host = CSemiHost::Instance();
    // Dispatch returns with the read still open; CurrentOperation names it until input is
    // provided, and is -1 when nothing waits.
    host->Dispatch(CSemiHost::SYS_READC, 0);
    EXPECT_EQ(host->CurrentOperation(), CSemiHost::SYS_READC);
    EXPECT_EQ(services.calls, QStringList{"wait for the input line"});
    host->ProvideInput(QStringLiteral("xyz"));
    EXPECT_EQ(host->CurrentOperation(), -1);
    // Just the first character of the line, x, becomes the result.
    EXPECT_EQ(services.calls, (QStringList{"wait for the input line", Completed("SysReadC", 'x')}));
}

// Uses no fixture, so no services are installed: the read has to end at once instead of waiting
// for input that nobody can give.
TEST(SemihostOwnAnswers, WithoutServicesInputIsCancelledAndNothingWaits)
{
    ParseSemihostSettingsFromUser(QString());
    CSemiHost* host = CSemiHost::Instance();
    host->Dispatch(CSemiHost::SYS_READC, 0);
    EXPECT_EQ(host->CurrentOperation(), -1) << "answered at once";
}

} // namespace
