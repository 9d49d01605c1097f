#pragma once
// The profile firmware run on the simulated target for the code profile
// tests: the probe's statistics handed to the execution counters as the
// device hands them over, and a fixture that leaves the counts of one run
// to completion behind.
#include "foundation/CAddrRange.h"

#if defined(QUELT_CODEPROFILE_SIM)
#include "tests/platform/probe/ProbeTestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <QString>

#include <memory>
#include <vector>

namespace codeprofile_test {

// Reads the statistics of the ranges in one request and applies them.
void ApplyProbeStatistics(const QAddrRanges& ranges);

class ProfileProbeFixture : public probe_test::ProbeFixture {
protected:
    // Connects to the device, downloads the segments, resets and runs with
    // trace on until the firmware's break instruction halts the core.
    void RunToBreak(const char* device, const std::vector<probe_test::Segment>& segments);
    // Opens the firmware as the program, with its symbols and empty
    // instruction caches, and runs it to its break as RunToBreak does. The
    // session is the caller's, to close after the program's symbols.
    void OpenAndRunToBreak(const QString& elf, U32 core, const char* device,
                           std::unique_ptr<core_test::FirmwareSession>& session);
};

// cm3_profile.elf opened as the program, run on the simulated Cortex-M3 to
// its break instruction with trace on, and its statistics applied. Skips
// when the firmware is not built.
class ProfiledRun : public ProfileProbeFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
};

} // namespace codeprofile_test
#endif
