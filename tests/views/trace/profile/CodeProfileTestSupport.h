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

namespace codeprofile_test {

// Reads the statistics of the ranges in one request and applies them.
void ApplyProbeStatistics(const QAddrRanges& ranges);

// cm3_profile.elf opened as the program, run on the simulated Cortex-M3 to
// its break instruction with trace on, and its statistics applied. Skips
// when the firmware is not built.
class ProfiledRun : public probe_test::ProbeFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
};

} // namespace codeprofile_test
#endif
