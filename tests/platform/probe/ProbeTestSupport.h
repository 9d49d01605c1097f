#pragma once
// Shared helpers of the probe library tests: a fixture that connects to a
// freshly powered simulated device, hand-assembled programs, and readers for
// the test firmware (load segments, symbols, instruction lengths).
#include "platform/probe/Traxo.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe_test {

// Runs a probe command; returns the answer (empty on success).
std::string Exec(const std::string& command);

// The probe's log and error lines, collected while a test hands
// CollectProbeLogLine to TRAXOARM_EnableLog or TRAXOARM_SetErrorOutHandler.
void CollectProbeLogLine(const char* text);
std::vector<std::string>& ProbeLogLines();
// The collected lines that tell of a download.
std::vector<std::string> DownloadLinesLogged();
// What a download of flashBytes bytes of flash logs: nothing for none.
std::vector<std::string> FlashDownloadLines(int flashBytes);

// Polls the halt status until the target halts; false when it does not
// within a generous bound (a failure, never a timing measurement).
bool WaitHalted();

// Polls a running target's memory until the word at addr reaches at least
// value; false when it does not within a generous bound.
bool WaitWordAtLeast(std::uint32_t addr, std::uint32_t value);

// A data event record for any privilege level; dataMask all ones matches any
// value, 0 only `data`.
TRAXOARM_DATA_EVENT DataEventRecord(std::uint32_t addr, std::uint32_t addrMask, std::uint8_t access,
    std::uint8_t accessMask, std::uint32_t data = 0, std::uint32_t dataMask = 0xFFFFFFFFu);

struct Segment {
    std::uint32_t addr;
    std::vector<std::uint8_t> bytes;
};

// The PT_LOAD segments of a 32-bit little-endian ELF file at their load
// addresses; empty when the file is not one.
std::vector<Segment> LoadSegments(const QString& path);

// Address of a symbol from the cross tool's nm; nothing when missing.
// Both tools run once per file and process (the answers are kept): a fixture
// asks once before it connects, so no tool is started (fork) once the
// simulator's threads run.
std::optional<std::uint32_t> SymbolAddress(const QString& nmTool, const QString& elf, const char* name);

// Length in bytes of the instruction at addr as objdump prints it; 0 when
// it cannot tell.
int InstructionLength(const QString& objdumpTool, const QString& elf, std::uint32_t addr);

// gdb's view of the same program: runs gdb-multiarch in batch mode against
// QEMU running elf, with the given commands after connecting, and returns
// what it printed; empty when gdb or QEMU is missing.
QString RunGdb(const QString& elf, const QStringList& commands);
// The hexadecimal value gdb printed as `tag=<hex>`; all ones when absent.
std::uint32_t GdbValue(const QString& output, const QString& tag);

std::uint32_t ReadU32(std::uint32_t addr);
std::uint64_t Pc();

// Connects to a named device in its power-on state with nothing set.
class ProbeFixture : public ::testing::Test {
protected:
    void ConnectTo(const char* device);
    void TearDown() override;
    // Writes a program into flash and resets the core onto it.
    void LoadAndReset(std::uint32_t addr, const std::vector<std::uint8_t>& bytes);
    void Download(const std::vector<Segment>& segments);
};

// Cortex-M: vector table (SP 0x20001000, reset 0x100) and at 0x100 a loop
// that counts r0 up and stores it at 0x20000100:
//   100 movs r0,#0 / 102 ldr r1,[pc,#8] / 104 adds r0,#1 / 106 str r0,[r1]
//   108 b 0x104 / 10a nop / 10c .word 0x20000100
std::vector<std::uint8_t> CortexMCountingLoop();
// RV32 at 0: li a0,0 / lui a1,0x20000 / 8: addi a0,a0,1 / c: sw a0,256(a1) / 10: j 8
std::vector<std::uint8_t> RiscVCountingLoop();

constexpr std::uint32_t kCounterAddr = 0x20000100u;

} // namespace probe_test
