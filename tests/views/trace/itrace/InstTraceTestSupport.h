#pragma once
// The profile firmware run to its break instruction on the simulated target
// with trace on, what objdump lists of it, and the probe's trace read into
// the trace store the way the device hands it over.
#include "foundation/Types.h"
#include "tests/support/QemuExecLog.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace insttrace_test {

using qtest_support::QemuExecutedBefore;

struct TraceFirmware {
    const char* name;
    const char* elf;
    const char* device;
    U32 core;
    const char* objdump;
};

extern const TraceFirmware kTraceFirmware[2];
// The same program started by _start, a function at address 0, in a file
// that also holds the RISC-V attributes at 0.
extern const TraceFirmware kTraceFirmwareAtZero[1];

struct ListedInstruction {
    U64 address = 0;
    int length = 0;
    QString function;
    QString text; // mnemonic and operands
};

// objdump -d: every instruction (data words left out) by address.
QMap<U64, ListedInstruction> ListInstructions(const QString& objdump, const QString& elf);
// The instructions of one function in address order.
std::vector<ListedInstruction> FunctionInstructions(const QMap<U64, ListedInstruction>& all, const QString& name);

// Reads the whole series from the probe, newest first.
std::vector<U64> ReadProbeTrace();
// The simulator's own count of instructions executed while trace ran.
U64 ProbeExecutedCount();
// Python's csv reader over the file: one line per row, fields joined by
// '|'; empty when python3 is missing.
QStringList ReadCsvWithPython(const QString& path);

} // namespace insttrace_test
