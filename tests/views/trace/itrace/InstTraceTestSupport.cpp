/*
 * Gathers reference data for trace tests from three sources: objdump's listing, the probe's trace
 * reads and statistics, and Python's csv reader. The listing is parsed once into a map keyed by
 * address, from which one function's instructions can then be picked. The two probe calls share
 * the probe's trace state, so they need a traced run first.
 */
#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/support/WaitLimit.h"

#include "platform/probe/Traxo.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <QRegularExpression>


namespace insttrace_test {

const TraceFirmware kTraceFirmware[2] = {
    {"CM3", "cm3_profile.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
    {"RV32", "rv32_profile.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

const TraceFirmware kTraceFirmwareAtZero[1] = {
    {"RV32_start0", "rv32_start0.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

QMap<U64, ListedInstruction> ListInstructions(const QString& objdump, const QString& elf)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    const QRegularExpression head(QStringLiteral("^([0-9a-f]+) <([^>]+)>:$"));
    // Tabs part address, opcode and mnemonic. An opcode of "f000 f801" has eight digits once the
    // blank is gone, so its length is 4.
    const QRegularExpression inst(QStringLiteral("^\\s+([0-9a-f]+):\\t([0-9a-f ]+)\\t(\\S+)\\s*(.*)$"));
    QMap<U64, ListedInstruction> all;
    QString function;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (const auto m = head.match(line); m.hasMatch()) {
            // Holds until the next header, so each instruction takes the name of the nearest
            // header above it.
            function = m.captured(2);
            continue;
        }
        const auto m = inst.match(line);
        // Mnemonics with a leading dot, such as .word, are data within the code and get no entry.
        if (!m.hasMatch() || m.captured(3).startsWith(QLatin1Char('.')))
            continue;
        ListedInstruction i;
        i.address = m.captured(1).toULongLong(nullptr, 16);
        // Bytes or halfwords, blank separated: two digits per byte.
        i.length = int(QString(m.captured(2)).remove(QLatin1Char(' ')).size() / 2);
        i.function = function;
        i.text = (m.captured(3) + QLatin1Char(' ') + m.captured(4)).trimmed();
        all.insert(i.address, i);
    }
    return all;
}

std::vector<ListedInstruction> FunctionInstructions(const QMap<U64, ListedInstruction>& all, const QString& name)
{
    std::vector<ListedInstruction> out;
    // QMap iterates by ascending key, so the result needs no sort. An unknown name gives an empty
    // vector.
    for (const ListedInstruction& i : all) {
        if (i.function == name)
            out.push_back(i);
    }
    return out;
}

std::vector<U64> ReadProbeTrace()
{
    std::vector<U64> trace;
    std::vector<std::uint32_t> buffer(500000);
    for (;;) {
        const int n = TRAXO_STRACE_Read(buffer.data(), std::uint32_t(buffer.size()));
        // An error ends the loop just as the end of data does, keeping what was read so far.
        if (n <= 0)
            break;
        // Only the first n entries are from this read; the rest may be left over from an earlier
        // one.
        trace.insert(trace.end(), buffer.begin(), buffer.begin() + n);
    }
    return trace;
}

U64 ProbeExecutedCount()
{
    // One two-byte slot asked for: the total comes after the slots.
    TRAXO_STRACE_INST_STAT items[4] = {};
    const int n = TRAXO_STRACE_GetInstStats(items, 0, 4, sizeof(TRAXO_STRACE_INST_STAT),
                                            TRAXO_STRACE_STAT_FETCHED | TRAXO_STRACE_STAT_NOT_EXECUTED);
    // Any result but the full four items counts as 0.
    return n == 4 ? items[1].Cnt : 0;
}

QStringList ReadCsvWithPython(const QString& path)
{
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    // With newline='' the csv module itself handles line ends inside quoted fields. The row
    // "a,b",c prints as a,b|c.
    const QString script =
        QStringLiteral("import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): print('|'.join(r))");
    QStringList rows = qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).split(QLatin1Char('\n'));
    if (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast(); // the end of the output, not a row
    return rows;
}

} // namespace insttrace_test
