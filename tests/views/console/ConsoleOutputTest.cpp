// The console's output: the ring, drawing, time stamps, the log file and the
// message log reaching the window.
#include "ConsoleTestSupport.h"

#include "views/console/ConsoleOutput.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"

#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <thread>

using namespace console_test;

namespace {

class ConsoleOutputTest : public ConsoleTest {
protected:
    void TearDown() override
    {
        SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
        ConsoleTest::TearDown();
    }
    QTimer* timer() const { return console->findChild<QTimer*>(QStringLiteral("updateTimer")); }
};

TEST_F(ConsoleOutputTest, MessageIsDrawnAfterThePauseAndEmptyTextPostsNothing)
{
    ConsolePrint(QString(), RgbaColor(255, 0, 0), 0);
    EXPECT_FALSE(timer()->isActive());

    ConsolePrint(QStringLiteral("first"), RgbaColor(255, 0, 0), 0);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_TRUE(console->GetText().isEmpty()); // not before the pause
    CONSOLE_WAIT_FOR(console->GetText() == QLatin1String("first"));
    const QTextBlock block = console->textEditor->document()->firstBlock();
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
}

TEST_F(ConsoleOutputTest, ASteadyStreamIsDrawnWhileItFlows)
{
    // A line every 20 ms, closer together than the drawing pause: lines
    // must show while the stream still flows, not only once it stops.
    constexpr int kLines = 50;
    int sent = 0;
    int sentWhenFirstDrawn = -1;
    QTimer producer;
    producer.setInterval(20);
    QObject::connect(&producer, &QTimer::timeout, [&] {
        if (sentWhenFirstDrawn < 0 && !console->GetText().isEmpty())
            sentWhenFirstDrawn = sent;
        if (sent == kLines) {
            producer.stop();
            return;
        }
        ConsolePrint(QStringLiteral("s%1").arg(sent++), RgbaColor(0, 0, 0), 0);
    });
    producer.start();
    CONSOLE_WAIT_FOR(!producer.isActive());
    EXPECT_GT(sentWhenFirstDrawn, 0) << "nothing was drawn while the lines came";
    CONSOLE_WAIT_FOR(OutputLines(console).size() == kLines);
    EXPECT_EQ(OutputLines(console).last(), QLatin1String("s49"));
}

// Another thread's burst beyond the ring loses the overflow, told as one
// line after the rest with its count, however much it was; on the
// user-interface thread a full ring is drawn from first, so that a tight
// loop's last lines (the error it ended with) are not lost.
TEST_F(ConsoleOutputTest, BurstBeyondTheRingLosesTheOverflowOnlyFromAnotherThreadAndSaysHowMuch)
{
    std::thread worker([] {
        for (int i = 0; i < CONSOLE_RING_SIZE + 2500; ++i)
            ConsolePrint(QStringLiteral("m%1").arg(i), RgbaColor(0, 0, 0), 0);
    });
    worker.join();
    Drain(console);
    QStringList lines = OutputLines(console);
    ASSERT_EQ(lines.size(), CONSOLE_RING_SIZE + 1);
    EXPECT_EQ(lines.first(), QLatin1String("m0"));
    EXPECT_EQ(lines[CONSOLE_RING_SIZE - 1], QLatin1String("m999"));
    EXPECT_EQ(lines.last(), QLatin1String("2500 lines left out: they came faster than the console can show them"));
    // Drained, the ring takes messages again.
    ConsolePrint(QStringLiteral("again"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    EXPECT_EQ(OutputLines(console).last(), QLatin1String("again"));

    console->Clear();
    for (int i = 0; i <= CONSOLE_RING_SIZE; ++i)
        ConsolePrint(QStringLiteral("u%1").arg(i), RgbaColor(0, 0, 0), 0);
    Drain(console);
    lines = OutputLines(console);
    ASSERT_EQ(lines.size(), CONSOLE_RING_SIZE + 1);
    EXPECT_EQ(lines.first(), QLatin1String("u0"));
    EXPECT_EQ(lines.last(), QStringLiteral("u%1").arg(CONSOLE_RING_SIZE));
}

TEST_F(ConsoleOutputTest, ADrainPassDrawsAtMostOneHundred)
{
    for (int i = 0; i < 250; ++i)
        ConsolePrint(QStringLiteral("m%1").arg(i), RgbaColor(0, 0, 0), 0);
    console->OnUpdateTimerTimeout();
    EXPECT_EQ(OutputLines(console).size(), 100);
    EXPECT_TRUE(timer()->isActive()); // the backlog continues
    CONSOLE_WAIT_FOR(OutputLines(console).size() == 250);
}

// A pass also ends after about a thousand lines or sixteen thousand
// characters, so that messages of many lines or long lines do not take the
// window thread; the rest follows in later passes.
TEST_F(ConsoleOutputTest, ADrainPassLaysOutABoundedAmountOfText)
{
    const QString tall = QStringLiteral("line\n").repeated(99) + QStringLiteral("end"); // 100 lines
    const QString wide(1000, QLatin1Char('w'));
    const struct {
        const QString* text;
        int linesPerMessage;
        int messagesPerPass;
    } cases[] = {{&tall, 100, 10}, {&wide, 1, 16}};
    for (const auto& c : cases) {
        console->Clear();
        for (int i = 0; i < 30; ++i)
            ConsolePrint(*c.text, RgbaColor(0, 0, 0), 0);
        console->OnUpdateTimerTimeout();
        EXPECT_EQ(OutputLines(console).size(), c.messagesPerPass * c.linesPerMessage);
        EXPECT_TRUE(timer()->isActive()); // the backlog continues
        CONSOLE_WAIT_FOR(OutputLines(console).size() == 30 * c.linesPerMessage);
    }
}

TEST_F(ConsoleOutputTest, LongTextIsCutAndTheLogFileGetsNineHundredNinetyNine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    console->SetLogFile(path);
    QString text;
    for (int i = 0; i < 1500; ++i)
        text.append(QChar(u'a' + i % 26));
    ConsolePrint(text, RgbaColor(0, 0, 0), 0);
    // Characters outside Latin-1 become "?".
    ConsolePrint(QStringLiteral("pi \u03c0"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    const QStringList lines = OutputLines(console);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], text.left(1000));
    EXPECT_EQ(lines[1], QLatin1String("pi ?"));

    console->SetLogFile(QString()); // closes it
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.left(999).toLatin1() + "\npi ?\n");
}

TEST_F(ConsoleOutputTest, ALineIsInTheLogFileWhenThePrintReturns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    console->SetLogFile(path);
    ConsolePrint(QStringLiteral("one"), RgbaColor(0, 0, 0), 0);
    ConsolePrint(QStringLiteral("two"), RgbaColor(0, 0, 0), 0);
    // Nothing drawn yet: a program ending here still has both lines.
    EXPECT_TRUE(console->GetText().isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one\ntwo\n"));
    console->SetLogFile(QString());
}

TEST_F(ConsoleOutputTest, OversizedLogFileIsCutBeforeTheNextLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("console.log"));
    console->SetLogFile(path);
    ASSERT_TRUE(WriteLogFile(LOG_SLOT_CONSOLE, QByteArray(16000001, 'x')));
    ConsolePrint(QStringLiteral("next"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    console->SetLogFile(QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.size(), 16000 + 5);
    EXPECT_TRUE(bytes.endsWith("xnext\n"));
}

TEST_F(ConsoleOutputTest, EachLineOfAMessageGetsItsStamp)
{
    ConsolePrint(QStringLiteral("one"), RgbaColor(0, 0, 0), 0);
    ConsolePrint(QStringLiteral("a\nb\nc"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    EXPECT_EQ(OutputLines(console), (QStringList{"one", "a", "b", "c"}));
    const QStringList stamps = ColumnLines(console);
    ASSERT_EQ(stamps.size(), 4);
    EXPECT_EQ(stamps[1], stamps[2]);
    EXPECT_EQ(stamps[2], stamps[3]);
    // Seconds, a point, milliseconds, a blank, microseconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} \\d{3}$")).match(stamps[0]).hasMatch())
        << stamps[0].toStdString();
}

TEST_F(ConsoleOutputTest, ClearDropsQueuedMessages)
{
    ConsolePrint(QStringLiteral("drawn"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    ConsolePrint(QStringLiteral("queued"), RgbaColor(0, 0, 0), 0);
    console->lineEdit->setText(QStringLiteral("typed"));
    console->Clear();
    EXPECT_TRUE(console->GetText().isEmpty());
    EXPECT_TRUE(console->lineEdit->text().isEmpty());
    EXPECT_TRUE(ColumnLines(console).isEmpty());
    ConsolePrint(QStringLiteral("after"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    EXPECT_EQ(OutputLines(console), QStringList{QStringLiteral("after")});
}

// A clear of many lines gives both editors fresh documents (the old ones are
// freed elsewhere): the stamp column must stay right-aligned and unwrapped,
// and new lines must reach both editors, one stamp each.
TEST_F(ConsoleOutputTest, ClearOfManyLinesKeepsTheColumnsAndTheirSettings)
{
    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 1);
    const QFont outputFont = console->textEditor->document()->defaultFont();
    // In batches the ring holds, each drawn before the next.
    for (int i = 0; i < 12000; ++i) {
        ConsolePrint(QString::number(i), RgbaColor(0, 0, 0), 0);
        if (i % 100 == 99)
            Drain(console);
    }
    ASSERT_EQ(console->textEditor->document()->blockCount(), 12000);
    ASSERT_EQ(console->textEditorTS->document()->blockCount(), 12000);
    const QTextDocument* oldOutput = console->textEditor->document();

    console->Clear();
    EXPECT_TRUE(console->GetText().isEmpty());
    EXPECT_TRUE(ColumnLines(console).isEmpty());
    EXPECT_NE(console->textEditor->document(), oldOutput);
    const QTextOption column = console->textEditorTS->document()->defaultTextOption();
    EXPECT_EQ(column.alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(column.wrapMode(), QTextOption::NoWrap);
    EXPECT_EQ(console->textEditor->document()->defaultTextOption().wrapMode(), QTextOption::NoWrap);
    EXPECT_EQ(console->textEditor->document()->defaultFont(), outputFont);

    ConsolePrint(QStringLiteral("after\nagain"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    EXPECT_EQ(OutputLines(console), (QStringList{"after", "again"}));
    EXPECT_EQ(ColumnLines(console).size(), 2);
    EXPECT_FALSE(ColumnLines(console).first().isEmpty());
}

// Output that never stops (a script polling in a loop, each call echoed)
// keeps the newest lines up to the limit, each with its stamp, and no more.
TEST_F(ConsoleOutputTest, EndlessOutputKeepsTheNewestLinesUpToTheLimit)
{
    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 1);
    constexpr int kPrinted = CONSOLE_LINE_LIMIT + 250;
    // In batches the ring holds, each drawn before the next; one message of
    // two lines among them.
    for (int i = 0; i < kPrinted; ++i) {
        ConsolePrint(i == kPrinted - 100 ? QStringLiteral("x\ny") : QString::number(i), RgbaColor(0, 0, 0), 0);
        if (i % 100 == 99)
            Drain(console);
    }
    Drain(console);
    const QStringList lines = OutputLines(console);
    ASSERT_EQ(lines.size(), CONSOLE_LINE_LIMIT);
    EXPECT_EQ(lines.last(), QString::number(kPrinted - 1));
    EXPECT_EQ(lines.first(), QString::number(kPrinted - CONSOLE_LINE_LIMIT + 1));
    EXPECT_EQ(ColumnLines(console).size(), CONSOLE_LINE_LIMIT);
}

TEST_F(ConsoleOutputTest, TimestampColumnFollowsThePreference)
{
    console->resize(500, 200);
    console->show();
    ConsolePrint(QStringLiteral("line"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    EXPECT_FALSE(console->textEditorTS->isVisible());
    EXPECT_FALSE(console->lineTS->isVisible());

    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 1);
    EXPECT_TRUE(console->textEditorTS->isVisible());
    const int expected = GetTextWidth(FONT_CONSOLE, ColumnLines(console).first()) + 10;
    EXPECT_EQ(console->textEditorTS->minimumWidth(), expected);
    console->UpdateActions();
    EXPECT_TRUE(console->actionConsoleShowSidebar->isChecked());

    // Hidden, the column is not fitted: an empty output would give width 0.
    SysVarSetValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
    console->SetPreference(PREF_SHOW_TIMESTAMPS_CONSOLE, 0);
    console->Clear();
    EXPECT_FALSE(console->textEditorTS->isVisible());
    EXPECT_EQ(console->textEditorTS->minimumWidth(), expected);
}

TEST_F(ConsoleOutputTest, FixedPitchLinesUseTheMonospaceFont)
{
    ConsolePrintLines({QStringLiteral("fixed"), QStringLiteral("pitch")}, QColor(Qt::transparent));
    ConsolePrint(QStringLiteral("proportional"), RgbaColor(0, 0, 0), 0);
    Drain(console);
    const QTextDocument* doc = console->textEditor->document();
    const QString mono = GetMonospaceFont(GetApplicationFont(FONT_CONSOLE)).family();
    const QString plain = GetApplicationFont(FONT_CONSOLE).family();
    auto familyOf = [&](int n) {
        return doc->findBlockByNumber(n).begin().fragment().charFormat().fontFamilies().toStringList().value(0);
    };
    EXPECT_EQ(familyOf(0), mono);
    EXPECT_EQ(familyOf(1), mono);
    EXPECT_EQ(familyOf(2), plain);
    // Transparent stands for the default text colour.
    EXPECT_EQ(doc->firstBlock().begin().fragment().charFormat().foreground().color().alpha(), 255);
}

TEST_F(ConsoleOutputTest, MessageLogReachesTheWindowInItsColours)
{
    EXPECT_TRUE(ConsoleWindowExists());
    WriteLogError(QStringLiteral("something failed"));
    WriteLogWarning(QStringLiteral("careful"));
    Drain(console);
    const QTextDocument* doc = console->textEditor->document();
    ASSERT_EQ(OutputLines(console), (QStringList{"Something failed", "Careful"}));
    EXPECT_EQ(doc->findBlockByNumber(0).begin().fragment().charFormat().foreground().color(),
              GetApplicationColor(COLOR_LOGGING_ERROR));
    EXPECT_EQ(doc->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(),
              GetApplicationColor(COLOR_LOGGING_WARNING));
}

} // namespace
