/*
 * Starts a helper program that fails in a chosen way and checks what it leaves behind: the ending
 * signal, the text on standard error and the report file. The crash happens in a child process, so
 * the test itself survives it. Each run gets its own data home through XDG_DATA_HOME, which
 * decides where the report is expected.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

struct ChildResult {
    bool crashed = false;
    int signal = 0;  // the terminating signal when crashed
    int exitCode = 0;
    QString err;
};

ChildResult RunChild(const QString& mode, const QString& dataHome)
{
    qtest_support::ProgramInput input;
    input.environment = {QStringLiteral("XDG_DATA_HOME=") + dataHome};
    input.timeoutMs = qtest_support::WaitLimitMs(60000);
    const qtest_support::ProgramRun run =
        qtest_support::runProgram(qtest_support::testBinDir() + QStringLiteral("/crash_hook_child"), {mode}, input);
    ChildResult r;
    if (!run.started || run.timedOut) {
        // The result returned here looks like a normal end with exit code 0, so the failure is
        // recorded at once and does not depend on the caller's checks.
        ADD_FAILURE() << "crash_hook_child did not run";
        return r;
    }
    r.crashed = run.signal != 0;
    r.signal = run.signal;
    // An exit code has no meaning after a signal and is held at 0.
    r.exitCode = r.crashed ? 0 : run.exitCode;
    r.err = QString::fromUtf8(run.standardError);
    return r;
}

// Matches a random (version 4) UUID in lower case: the third group starts with 4 and the fourth
// with 8, 9, a or b.
const char* kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

} // namespace

TEST(CrashHook, FailureWritesReportAnnouncesAndReRaises)
{
    // Each row gives the child's mode, the signal that must end it and a text its report must
    // contain. An unhandled exception ends in abort, hence SIGABRT.
    const struct {
        const char* mode;
        int signal;
        const char* inReport;
    } cases[] = {
        {"segv", SIGSEGV, "CrashOnPurpose"},
        {"fpe", SIGFPE, "DivideOnPurpose"},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT)"},
        {"throw", SIGABRT, "Reason: unhandled C++ exception: thrown on purpose"},
        {"pure", SIGABRT, "Reason: "},
        {"overflow", SIGSEGV, "Signal: 11 (SIGSEGV)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new folder for every case is what makes exactly one dump the right count below.
        QTemporaryDir home;
        const ChildResult r = RunChild(QString::fromLatin1(c.mode), home.path());
        EXPECT_TRUE(r.crashed);
        // The parent must still see the original signal after the report has been written.
        EXPECT_EQ(r.signal, c.signal);

        // The announcement is compared as exact text, so symbolic links in the temporary path are
        // resolved first.
        const QString folder = QDir(home.path()).canonicalPath() + QStringLiteral("/MORVIK/Quelt");
        const QStringList dumps = QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files);
        ASSERT_EQ(dumps.size(), 1) << r.err.toStdString();
        // Removes the four characters of ".dmp", leaving the identifier.
        const QString id = dumps.first().chopped(4);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(kUuid))).match(id).hasMatch()) << id.toStdString();

        const QString announcement = QStringLiteral("An unexpected exception occurred and Quelt needs to close.\n"
                                                    "A crash report was stored to:\n%1/%2.dmp\n")
                                         .arg(folder, id);
        EXPECT_TRUE(r.err.contains(announcement)) << r.err.toStdString();

        QFile report(folder + QLatin1Char('/') + dumps.first());
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(report.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Quelt crash report\nSignal: %1 (").arg(c.signal))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nBacktrace:\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.inReport))) << text.toStdString();
    }
}

TEST(CrashHook, NormalEndLeavesNoReport)
{
    QTemporaryDir home;
    const ChildResult r = RunChild(QStringLiteral("none"), home.path());
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // The data folder is created at installation.
    const QString folder = home.path() + QStringLiteral("/MORVIK/Quelt");
    // An existing but empty folder shows that the hook was installed and wrote no report.
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST(CrashHook, UnwritableFolderIsNotAnnouncedAsStored)
{
    QTemporaryDir tmp;
    // A data home below a plain file: the folder cannot be created.
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs through a regular file, so creating directories below it fails. The child must
    // still end with SIGSEGV and say that no report was written.
    const ChildResult r = RunChild(QStringLiteral("segv"), blocker.fileName() + QStringLiteral("/data"));
    EXPECT_TRUE(r.crashed);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_FALSE(r.err.contains(QStringLiteral("A crash report was stored to"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Quelt crashed (SIGSEGV); no crash report could be written to ")))
        << r.err.toStdString();
}
