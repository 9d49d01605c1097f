// The thread sanitizer's suppressions hide only Qt's own races: a race in
// the program's code under Qt's frames (a timer slot against a task of
// Qt's thread pool) is still reported and fails the run. Only meaningful in
// a thread-sanitizer build; skipped in every other.
#include "tests/support/SanitizerOptions.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/NotApplicable.h"

#include <gtest/gtest.h>


TEST(ThreadRaceReport, RaceInOurCodeStillFailsWithTheSuppressions)
{
    if (!QUELT_THREAD_SANITIZER)
        QUELT_SKIP_NOT_APPLICABLE("not a thread-sanitizer build");
    const qtest_support::ProgramRun child =
        qtest_support::runProgram(qtest_support::testBinDir() + QStringLiteral("/thread_race_child"), {});
    ASSERT_TRUE(child.started);
    ASSERT_FALSE(child.timedOut);
    const QString err = QString::fromUtf8(child.standardError);
    // The suppressions file was read: a missing one stops the program first.
    EXPECT_FALSE(err.contains(QLatin1String("suppressions"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("WARNING: ThreadSanitizer: data race"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("BumpUnguardedTicks"))) << err.toStdString();
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exitCode, 66); // the sanitizer's exit code for a reported race
}
