/*
 * Drives the message log in two ways. Most tests run in this process and swap in their own console
 * receiver or error hook, then compare what arrived with what was logged. The options for standard
 * output and the log file need a fresh process, so the last group starts a child program and reads
 * its output and file. The captured lines and the hook record are globals that the fixtures reset
 * before each test. Error hook calls arrive through the Qt event loop, so those tests must pump
 * events before they look.
 */
#include "debuginfo/ElfErrorReport.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <QThread>

#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ConsoleLine {
    QString text;
    RgbaColor colour;
};

// Guards g_logLines, because the reader test also logs from a worker thread.
std::mutex g_linesMutex;
std::vector<ConsoleLine> g_logLines;

// Matches the receiver signature; the last argument is dropped because no test looks at it.
void RecordConsoleLine(const QString& text, RgbaColor colour, int)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_logLines.push_back({text, colour});
}

// Captures the console window's lines; the console "exists" from the first
// use on (nothing lowers that flag).
class ConsoleCapture : public ::testing::Test {
protected:
    // Also called by hand inside the table loops, where it empties the list so that each case can
    // expect exactly one line.
    void SetUp() override
    {
        SetConsoleWindowExists();
        // The order is error, warning, script, probe: red, yellow, green and blue in the colour
        // test below.
        SetLogConsoleColors({RgbaColor(255, 0, 0), RgbaColor(255, 255, 0), RgbaColor(0, 255, 0), RgbaColor(0, 0, 255)});
        // Held to the end of SetUp, so the old lines are gone before the new receiver can add one.
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_logLines.clear();
        SetConsoleLineReceiver(RecordConsoleLine);
    }
    void TearDown() override { SetConsoleLineReceiver(nullptr); }

    // Returns a copy, so the checks run without holding the lock that the receiver needs.
    static std::vector<ConsoleLine> Lines()
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        return g_logLines;
    }
};

TEST_F(ConsoleCapture, TextIsCleanedAndCut)
{
    // 2048 characters, the longest text kept whole. It starts with a digit so that capitalising
    // the first letter cannot change it. One more character makes 2049, and the final 'y' is cut.
    const QByteArray exact = "1" + QByteArray(2047, 'x');
    const QByteArray over = exact + 'y';
    // Trailing spaces and line ends go and a first letter becomes upper case, but tabs stay at
    // both ends.
    struct Case {
        QByteArray in;
        QString out;
    } cases[] = {
        {"hello\r\n  ", QStringLiteral("Hello")},
        {"1abc", QStringLiteral("1abc")},
        {"\tkeeps tabs\t", QStringLiteral("\tkeeps tabs\t")},
        {exact, QString::fromLatin1(exact)},
        {over, QString::fromLatin1(exact)},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(WriteLogMessage(c.in.constData(), MSG_TO_CONSOLE | MSG_INFO), 0);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 1u) << c.in.left(20).constData();
        EXPECT_EQ(lines[0].text, c.out);
    }
}

// Text that is blank after cleaning counts as handled and returns 0, while empty or null text is
// refused with -1. Neither adds a line.
TEST_F(ConsoleCapture, BlankTextAddsNoLineAndEmptyTextIsRefused)
{
    EXPECT_EQ(WriteLogMessage(" \r\n \n", MSG_TO_ALL | MSG_INFO), 0);
    EXPECT_EQ(WriteLogMessage("", MSG_TO_ALL | MSG_INFO), -1);
    EXPECT_EQ(WriteLogMessage(nullptr, MSG_TO_ALL | MSG_ERROR), -1);
    EXPECT_TRUE(Lines().empty());
}

// Starts at 0, so reading -1 later proves that the nested call ran and was refused.
int g_nestedResult = 0;

TEST_F(ConsoleCapture, MessageFromInsideTheSinkDoesNotDeadlock)
{
    // Logs again while the outer message is still being delivered. The nested call comes before
    // RecordConsoleLine, so g_linesMutex is not held at that point. Only the outer line may be
    // recorded.
    SetConsoleLineReceiver([](const QString& text, RgbaColor colour, int flag) {
        g_nestedResult = WriteLogError(QStringLiteral("nested"));
        RecordConsoleLine(text, colour, flag);
    });
    EXPECT_EQ(WriteLogWarning(QStringLiteral("outer")), 0);
    EXPECT_EQ(g_nestedResult, -1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, QStringLiteral("Outer"));
}

TEST_F(ConsoleCapture, ColourFollowsScriptErrorWarningProbeOrder)
{
    // Messages with none of the four special flags take the palette's text colour, which depends
    // on the platform, so it is read at run time.
    const RgbaColor palette = RgbaColor::FromArgb(QGuiApplication::palette().color(QPalette::Text).rgba());
    // Each row with several flags shows which one wins. Script beats error and warning, and both
    // error and warning beat probe.
    struct Case {
        MSG_FLAGS flags;
        RgbaColor colour;
    } cases[] = {
        {MSG_SCRIPT | MSG_ERROR | MSG_WARNING, RgbaColor(0, 255, 0)},
        {MSG_ERROR | MSG_PROBE, RgbaColor(255, 0, 0)},
        {MSG_WARNING | MSG_PROBE, RgbaColor(255, 255, 0)},
        {MSG_PROBE | MSG_INFO, RgbaColor(0, 0, 255)},
        {MSG_INFO, palette},
        {0, palette},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteLogMessage("coloured", c.flags | MSG_TO_CONSOLE);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 1u) << c.flags;
        EXPECT_EQ(lines[0].colour, c.colour) << c.flags;
    }
}

// A call returns 0 when some destination takes the message and -1 when none does. Verbose text
// does not count the console as a destination.
TEST_F(ConsoleCapture, DestinationsNeedTheirFlagOrAll)
{
    // No -debug and no -logfile in this process: only the console is there.
    EXPECT_EQ(LogCallback("to stdout", MSG_TO_STDOUT | MSG_INFO), -1);
    EXPECT_EQ(LogCallback("to file", MSG_TO_LOGFILE | MSG_INFO), -1);
    EXPECT_EQ(WriteLogVerbose(QStringLiteral("verbose")), -1);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(LogCallback("to all", MSG_TO_ALL | MSG_INFO), 0);
    EXPECT_EQ(WriteLogInfo(QStringLiteral("info \u20AC")), 0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The euro sign is outside Latin-1 and comes out as a question mark.
    EXPECT_EQ(lines[1].text, QStringLiteral("Info ?"));
}

TEST_F(ConsoleCapture, QtWarningsSkipTheConsoleAndCriticalsReachIt)
{
    QtMessageHandler previous = qInstallMessageHandler(HandleQtMessage);
    qWarning("a qt warning");
    qCritical("a qt critical");
    // The handler is process-wide, so the previous one goes back before the checks; a failing
    // ASSERT would otherwise return with it still installed.
    qInstallMessageHandler(previous);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, QStringLiteral("A qt critical"));
}

// Stands for the loaded program file; raising it makes the log believe that another file was
// opened.
U64 g_fileIdentity = 1;

// The expected totals add up step by step. Two reports sent twice give 2 lines, the worker's two
// give 4, and one more after the identity changes gives 5.
TEST_F(ConsoleCapture, ReaderMessagesShowOncePerProgramFile)
{
    SetProgramFileIdentityGetter([] { return g_fileIdentity; });
    // Carries only a code, so its text comes from the catalogue. The next report brings its own
    // kind and message instead.
    ELF_ERROR_REPORT mapped;
    mapped.code = 1; // a catalogue record with the console among its outputs
    ELF_ERROR_REPORT own;
    own.kind = MSG_TO_ALL | MSG_INFO;
    own.message = "reader note";
    ELF_ERROR_REPORT quiet = own;
    quiet.kind = MSG_TO_STDOUT | MSG_WARNING; // no destination in this process

    // A null report is accepted and adds no line.
    HandleDebugInfoMessage(nullptr);
    HandleDebugInfoMessage(&mapped);
    HandleDebugInfoMessage(&mapped);
    HandleDebugInfoMessage(&own);
    HandleDebugInfoMessage(&own);
    HandleDebugInfoMessage(&quiet);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].text.contains(QStringLiteral("Insufficient memory"))) << lines[0].text.toStdString();
    EXPECT_EQ(lines[1].text, QStringLiteral("Reader note"));

    // Other threads are not filtered.
    std::thread worker([&] {
        HandleDebugInfoMessage(&own);
        HandleDebugInfoMessage(&own);
    });
    worker.join();
    EXPECT_EQ(Lines().size(), 4u);

    // Another program file: shown again, once.
    ++g_fileIdentity;
    HandleDebugInfoMessage(&own);
    HandleDebugInfoMessage(&own);
    EXPECT_EQ(Lines().size(), 5u);
    // The getter is process-wide as well, so it is removed for the tests that follow.
    SetProgramFileIdentityGetter(nullptr);
}

struct HookRecord {
    int calls = 0;
    QString text;
    bool onUiThread = false;
    // Makes the hook log an error of its own, to test recursion.
    bool logInside = false;
};
HookRecord g_hook;

void RecordOnError(const QString& text)
{
    ++g_hook.calls;
    g_hook.text = text;
    // The UI thread is the one that owns the application object.
    g_hook.onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (g_hook.logInside)
        WriteLogError(QStringLiteral("error inside OnError"));
}

class OnErrorHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_hook = HookRecord();
        SetLogErrorHook(RecordOnError);
    }
    void TearDown() override
    {
        // Runs hook calls that are still queued before the hook is removed, so none is left over
        // for a later test.
        QCoreApplication::processEvents();
        SetLogErrorHook(nullptr);
    }
};

// The worker's call only queues the hook. The first processEvents runs it on this thread, and the
// second shows that it was queued once. The hook receives the cleaned text, without the line end
// and with a capital.
TEST_F(OnErrorHook, WorkerErrorRunsOnceOnUiThread)
{
    std::thread worker([] { WriteLogError(QStringLiteral("worker failed\n")); });
    worker.join();
    EXPECT_EQ(g_hook.calls, 0) << "must not run on the worker thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_TRUE(g_hook.onUiThread);
    EXPECT_EQ(g_hook.text, QStringLiteral("Worker failed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(g_hook.calls, 1);
}

// If the nested error ran the hook again, the count would be 2 and the text would be that of the
// inner message.
TEST_F(OnErrorHook, ErrorInsideOnErrorDoesNotRecurse)
{
    g_hook.logInside = true;
    WriteLogError(QStringLiteral("outer"));
    QCoreApplication::processEvents();
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_EQ(g_hook.text, QStringLiteral("Outer"));
}

TEST_F(OnErrorHook, OnlyErrorsRunIt)
{
    WriteLogWarning(QStringLiteral("warning"));
    WriteLogInfo(QStringLiteral("info"));
    // Has the error flag, but empty text is refused and so must not reach the hook.
    WriteLogMessage("", MSG_ERROR | MSG_TO_ALL);
    QCoreApplication::processEvents();
    EXPECT_EQ(g_hook.calls, 0);
}

// Slots -1 and 4 lie just outside the valid range. A refused open creates no file and leaves the
// slot closed, so a write returns false and a close does nothing.
TEST(LogFiles, OpenRefusesBadSlotsAndEmptyPaths)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("x.log")));
    EXPECT_FALSE(OpenLogFile(4, path.constData()));
    EXPECT_FALSE(OpenLogFile(-1, path.constData()));
    EXPECT_FALSE(OpenLogFile(LOG_SLOT_TERMINAL, ""));
    EXPECT_FALSE(OpenLogFile(LOG_SLOT_TERMINAL, nullptr));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path)));
    EXPECT_FALSE(OpenLogFile(LOG_SLOT_TERMINAL, QFile::encodeName(dir.filePath(QStringLiteral("no/such/dir.log")))));
    EXPECT_FALSE(WriteLogFile(LOG_SLOT_TERMINAL, "lost"));
    CloseLogFile(LOG_SLOT_TERMINAL);
}

TEST(LogFiles, FileOverSixteenMillionBytesIsCutToSixteenThousand)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terminal.log"));
    // A previous run's content is dropped when the slot opens.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous run");
    }
    ASSERT_TRUE(OpenLogFile(LOG_SLOT_TERMINAL, QFile::encodeName(path).constData()));
    EXPECT_EQ(QFile(path).size(), 0);

    // One byte over the limit of 16,000,000. The markers sit on both sides of the cut: index 15999
    // is the last byte kept and 16000 the first one dropped.
    QByteArray big(16000001, 'a');
    big[15999] = 'k';
    big[16000] = 'z';
    ASSERT_TRUE(WriteLogFile(LOG_SLOT_TERMINAL, big));
    // The size is checked when a write begins, so this block stays whole until the next write. The
    // file is measured with the slot still open, so the bytes must already be there.
    EXPECT_EQ(QFile(path).size(), 16000001);
    ASSERT_TRUE(WriteLogFile(LOG_SLOT_TERMINAL, "next block"));
    CloseLogFile(LOG_SLOT_TERMINAL);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // The first 16000 bytes remain, followed by the 10 bytes of "next block".
    ASSERT_EQ(content.size(), 16000 + 10);
    EXPECT_EQ(content.at(15999), 'k');
    EXPECT_EQ(content.mid(16000), QByteArray("next block"));
}

TEST(LogFiles, TimestampLogTakesBytesAsGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stamps.bin"));
    // The length is given because the record contains zero bytes, which would end a plain C
    // string.
    const QByteArray record("\x01\x00\x00\x00\x0A\x0D\x00\x00\x00\x00\x00\x00", 12);
    WriteTimestampLog(record); // slot closed: dropped
    ASSERT_TRUE(OpenLogFile(LOG_SLOT_TIMESTAMPS, QFile::encodeName(path).constData()));
    WriteTimestampLog(record);
    WriteTimestampLog(record);
    CloseLogFile(LOG_SLOT_TIMESTAMPS);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two records, not three: the write before the slot opened left nothing behind.
    EXPECT_EQ(f.readAll(), record + record);
}

// The -debug, -logfile and -loginterval options are read once per process,
// so these cases run the small child program with their own command lines.
struct ChildRun {
    QStringList stdoutLines;
    QByteArray logFile;
    // Stays -1 when the child does not start, so the checks for 0 fail.
    int exitCode = -1;
};

// Runs one scenario of the child to its end, then reads the log file if a path was given. A
// missing file leaves logFile empty.
ChildRun RunChild(const QString& scenario, const QStringList& options, const QString& logPath = QString())
{
    ChildRun run;
    qtest_support::ProgramInput input;
    input.timeoutMs = 60000;
    const qtest_support::ProgramRun p = qtest_support::runProgram(
        qtest_support::testBinDir() + QStringLiteral("/message_log_child"), QStringList{scenario} + options, input);
    if (!p.started)
        return run;
    run.exitCode = p.exitCode;
    // Skipping empty parts drops the piece after the last line end, so expected lists need no
    // empty entry.
    run.stdoutLines = QString::fromLatin1(p.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!logPath.isEmpty()) {
        QFile f(logPath);
        if (f.open(QIODevice::ReadOnly))
            run.logFile = f.readAll();
    }
    return run;
}

TEST(MessageLogProcess, DebugAndLogFileGetEachLineWhenItIsLogged)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("main.log"));
    const ChildRun run = RunChild(QStringLiteral("blocks"), {QStringLiteral("-debug"), QStringLiteral("-logfile"), log}, log);
    ASSERT_EQ(run.exitCode, 0);

    // The sizes are those of the log file. The first line has 17 characters and a line end, 18
    // bytes. Nine block lines of 64 bytes (4 + 1 + 58 + 1) add 576, which makes 594.
    const QStringList expectedOut = {
        QStringLiteral("[W] First warning"),
        QStringLiteral("@size 18"),
        QStringLiteral("@size 594"),
        QStringLiteral("[W] Qt says hello"),
        QStringLiteral("@verbose 0"),
        QStringLiteral("[W] Last words"),
    };
    EXPECT_EQ(run.stdoutLines, expectedOut);

    // The nine block lines and the verbose line appear in the file but not on standard output.
    QByteArray expectedFile = "[W] First warning\n";
    for (int i = 0; i < 9; ++i)
        expectedFile += " i  " + QByteArray(1, 'A' + i) + QByteArray(58, 'a' + i) + "\n";
    expectedFile += "[W] Qt says hello\n i  Verbose line\n[W] Last words\n";
    EXPECT_EQ(run.logFile, expectedFile);
}

TEST(MessageLogProcess, EachLineIsInTheFileWhenTheCallReturnsWhateverTheInterval)
{
    // Covers an interval of one, a word, zero, a negative number and a large one. Each line is 6
    // bytes, so sizes of 6 and then 12 show that no line waits for a later one.
    for (const char* interval : {"1", "abc", "0", "-3", "4096"}) {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("pair.log"));
        const ChildRun run = RunChild(QStringLiteral("pair"),
            {QStringLiteral("-logfile"), log, QStringLiteral("-loginterval"), QString::fromLatin1(interval)}, log);
        ASSERT_EQ(run.exitCode, 0) << interval;
        // Without -debug nothing but the reports reaches standard output.
        EXPECT_EQ(run.stdoutLines, (QStringList{QStringLiteral("@size 6"), QStringLiteral("@size 12")})) << interval;
        EXPECT_EQ(run.logFile, QByteArray("[W] A\n[W] B\n")) << interval;
    }
}

TEST(MessageLogProcess, AKilledProgramKeepsTheLastLineItLogged)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("killed.log"));
    const ChildRun run = RunChild(QStringLiteral("killed"), {QStringLiteral("-logfile"), log}, log);
    // The exit code is not checked, since the child does not end normally; only the file's content
    // counts.
    EXPECT_EQ(run.logFile, QByteArray("[W] Last line before the kill\n"));
}

// With -debug alone the info line still reaches standard output, while verbose text finds no
// destination.
TEST(MessageLogProcess, WithoutLogFileVerboseLoggingReturnsMinusOne)
{
    const ChildRun run = RunChild(QStringLiteral("nolog"), {QStringLiteral("-debug")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutLines,
        (QStringList{QStringLiteral("@verbose -1"), QStringLiteral(" i  Info line"), QStringLiteral("@callback -1")}));
}

} // namespace
