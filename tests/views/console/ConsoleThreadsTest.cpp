// Producers on several threads: every message arrives whole and in its
// thread's order (run under the thread sanitizer too).
#include "ConsoleTestSupport.h"

#include "views/console/ConsoleOutput.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"

#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace console_test;

namespace {

constexpr int kThreads = 4;

// "T<thread> <number> " and a tail of the thread's letter, long enough that
// a torn copy would show.
QString MessageText(int thread, int n)
{
    return QStringLiteral("T%1 %2 ").arg(thread).arg(n) + QString(200, QLatin1Char(char('a' + thread)));
}

// Checks that the lines are exactly the messages of every thread, each
// thread's in order.
void ExpectWholeAndOrdered(const QStringList& lines, int perThread)
{
    int next[kThreads] = {};
    static const QRegularExpression pattern(QStringLiteral("^T(\\d) (\\d+) ([a-z]+)$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = pattern.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(40).toStdString();
        const int thread = m.captured(1).toInt();
        ASSERT_LT(thread, kThreads);
        ASSERT_EQ(m.captured(2).toInt(), next[thread]) << "thread " << thread;
        ASSERT_EQ(line, MessageText(thread, next[thread]));
        ++next[thread];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], perThread) << "thread " << t;
}

TEST(ConsoleRingTest, FourProducersAndADrainOnTheirOwnThreads)
{
    CConsoleWindow::DeleteInstance();
    ConsoleRingReset();
    constexpr int perThread = 5000;
    std::atomic<bool> done{false};
    QStringList taken;
    std::thread drain([&] {
        ConsoleMessage m;
        while (true) {
            if (ConsoleRingTake(&m)) {
                taken.append(QString::fromLatin1(m.text));
                EXPECT_EQ(m.lineCount, 1u);
                continue;
            }
            if (done.load())
                break;
            std::this_thread::yield();
        }
        while (ConsoleRingTake(&m))
            taken.append(QString::fromLatin1(m.text));
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t] {
            for (int n = 0; n < perThread; ++n) {
                const ConsoleMessage m = MakeConsoleMessage(MessageText(t, n), QColor(Qt::black), false);
                // A full ring drops; this producer waits for room instead.
                while (!ConsoleRingPush(m))
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& p : producers)
        p.join();
    done.store(true);
    drain.join();
    ASSERT_EQ(taken.size(), kThreads * perThread);
    ExpectWholeAndOrdered(taken, perThread);
}

class ConsoleThreadsTest : public ConsoleTest {};

TEST_F(ConsoleThreadsTest, MessagesFromFourThreadsReachTheWindow)
{
    // Within the ring's size, so none is dropped while the window drains.
    constexpr int perThread = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t] {
            for (int n = 0; n < perThread; ++n) {
                // Half through the message log, as the device thread's
                // messages come, half directly.
                if (n % 2)
                    WriteLogInfo(MessageText(t, n));
                else
                    ConsolePrint(MessageText(t, n), RgbaColor(0, 0, 0), 0);
            }
        });
    }
    // Producers never wait on the window, so they finish first.
    for (std::thread& p : producers)
        p.join();
    CONSOLE_WAIT_FOR(OutputLines(console).size() == kThreads * perThread);
    ExpectWholeAndOrdered(OutputLines(console), perThread);
    EXPECT_EQ(console->textEditorTS->document()->blockCount(), kThreads * perThread);
}

} // namespace
