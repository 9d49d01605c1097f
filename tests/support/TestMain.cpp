// Common main of the test executables: an offscreen QApplication and fresh
// settings and data folders, so no test reads or writes the user's own.
#include "tests/support/NotApplicable.h"
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Races whose every access lies in Qt's own (uninstrumented) code are
// suppressed by tests/support/tsan.supp, each entry with what Qt does
// there; a race in our code stays reported and fails the test (exit code 66).
// The options are set once for the tests and the fuzz replays
// (cmake/QueltHelpers.cmake).
constexpr const char* kThreadSanitizerOptions = QUELT_TSAN_TEST_OPTIONS;
// Undefined behaviour stops the program at once, with the stack that led to
// it, so that no test passes over it.
constexpr const char* kUndefinedSanitizerOptions = "halt_on_error=1:print_stacktrace=1";
// Leaks reported wholly inside system libraries that the leak checker cannot
// follow, each entry with its reason in tests/support/lsan.supp.
constexpr const char* kLeakSanitizerOptions = "suppressions=" QUELT_SOURCE_DIR "/tests/support/lsan.supp";

// In CI every tool and every firmware is installed: a test that skips for
// want of one checks nothing, so it counts as a failure there. Skips of
// tests that do not apply (QUELT_SKIP_NOT_APPLICABLE) stay skips.
class SkipInCiListener final : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& info) override
    {
        const testing::TestResult& result = *info.result();
        if (!result.Skipped())
            return;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const testing::TestPartResult& part = result.GetTestPartResult(i);
            if (!part.skipped())
                continue;
            const char* message = part.message() ? part.message() : "";
            if (std::strncmp(message, kNotApplicablePrefix, std::strlen(kNotApplicablePrefix)) == 0)
                return;
            m_failed.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " + message);
            return;
        }
    }

    // Prints each skip that fails the run; true when there was one.
    bool Report() const
    {
        for (const std::string& line : m_failed)
            std::printf("[  FAILED  ] skipped in CI (a tool or firmware is missing): %s\n", line.c_str());
        return !m_failed.empty();
    }

private:
    std::vector<std::string> m_failed;
};

bool RunningInCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace

// The sanitizers ask for these before main; a setting in the environment
// still wins.
extern "C" const char* __tsan_default_options()
{
    return kThreadSanitizerOptions;
}

extern "C" const char* __ubsan_default_options()
{
    return kUndefinedSanitizerOptions;
}

extern "C" const char* __lsan_default_options()
{
    return kLeakSanitizerOptions;
}

int main(int argc, char** argv)
{
    // The programs the tests start (the helpers, the program itself) run
    // with the same settings.
    if (QUELT_THREAD_SANITIZER && qEnvironmentVariableIsEmpty("TSAN_OPTIONS"))
        qputenv("TSAN_OPTIONS", kThreadSanitizerOptions);
    // GLib's event loop is invisible to the thread sanitizer: each of Qt's
    // threads would keep a GLib main context, whose memory GLib's slice
    // allocator hands between threads under GLib's own futex lock, and every
    // such hand-over would look like a race in GLib. Qt's own event loop
    // serves the tests (and the programs they start) as well there, and GLib
    // then allocates nothing across threads.
    if (QUELT_THREAD_SANITIZER && qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("UBSAN_OPTIONS"))
        qputenv("UBSAN_OPTIONS", kUndefinedSanitizerOptions);
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS"))
        qputenv("LSAN_OPTIONS", kLeakSanitizerOptions);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/data");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SkipInCiListener* skipsInCi = nullptr;
    if (RunningInCi()) {
        skipsInCi = new SkipInCiListener; // owned by GoogleTest's listener list
        testing::UnitTest::GetInstance()->listeners().Append(skipsInCi);
    }
    const int result = RUN_ALL_TESTS();
    if (skipsInCi && skipsInCi->Report())
        return 1;
    // CTest runs a suite at a time and counts a run that only skipped as
    // skipped by this line (cmake/QueltTestSuites.cmake).
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        std::printf("[ ALL SKIPPED ]\n");
    return result;
}
