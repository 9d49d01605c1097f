#pragma once
// A firmware run to its break instruction on the simulated core with trace
// on, its trace read back (newest first), the program open and the call
// block model ready to be fed: the fixture of the call block tests and of
// the timeline code pane's painting.
#include "target/trace/calls/CallBlockModel.h"

#if defined(QUELT_CODEPROFILE_SIM)
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "platform/probe/Traxo.h"
#include "target/trace/CodeAnalysis.h"
#include "tests/support/TestSupport.h"
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/views/trace/profile/CodeProfileTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

namespace callblock_test {

class CallBlockFirmwareRun : public codeprofile_test::ProfileProbeFixture,
                             public ::testing::WithParamInterface<insttrace_test::TraceFirmware> {
protected:
    void SetUp() override
    {
        const insttrace_test::TraceFirmware& fw = GetParam();
        elf = qtest_support::firmwarePath(QLatin1String(fw.elf));
        QString addr2line = QLatin1String(fw.objdump);
        addr2line.replace(QLatin1String("objdump"), QLatin1String("addr2line"));
        tool = qtest_support::toolPath(addr2line);
        if (elf.isEmpty() || tool.isEmpty())
            GTEST_SKIP() << "firmware or addr2line missing";
        OpenAndRunToBreak(elf, fw.core, fw.device, session);
        ASSERT_FALSE(HasFatalFailure());
        trace = insttrace_test::ReadProbeTrace();
        ASSERT_FALSE(trace.empty());
        InitCallBlockModel(nullptr);
    }
    void TearDown() override
    {
        FreeCallBlockModel();
        TRAXO_STRACE_Stop(TRAXO_STRACE_STOP_MODE_PINS);
        ProbeFixture::TearDown();
        CloseProgramSymbols();
        ClearInstructionCaches();
        session.reset();
    }
    QString Name(I32 function) const
    {
        const ELF_SYM_HANDLE h = CallFunctionSymbol(function);
        return h ? GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) : QString();
    }

    QString elf;
    QString tool; // addr2line for the firmware's architecture
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<U64> trace; // newest first
};

} // namespace callblock_test
#endif
