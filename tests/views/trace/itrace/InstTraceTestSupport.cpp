#include "tests/views/trace/itrace/InstTraceTestSupport.h"
#include "tests/support/WaitLimit.h"

#include "platform/probe/Traxo.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace insttrace_test {

const TraceFirmware kTraceFirmware[2] = {
    {"CM3", "cm3_profile.elf", "QUELT_SIM_CM3", core_test::kCortexM3, "arm-none-eabi-objdump"},
    {"RV32", "rv32_profile.elf", "QUELT_SIM_RV32", core_test::kRv32, "riscv64-unknown-elf-objdump"},
};

QMap<U64, ListedInstruction> ListInstructions(const QString& objdump, const QString& elf)
{
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
    const QRegularExpression head(QStringLiteral("^([0-9a-f]+) <([^>]+)>:$"));
    const QRegularExpression inst(QStringLiteral("^\\s+([0-9a-f]+):\\t([0-9a-f ]+)\\t(\\S+)\\s*(.*)$"));
    QMap<U64, ListedInstruction> all;
    QString function;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (const auto m = head.match(line); m.hasMatch()) {
            function = m.captured(2);
            continue;
        }
        const auto m = inst.match(line);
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
        if (n <= 0)
            break;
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
    return n == 4 ? items[1].Cnt : 0;
}

QStringList ReadCsvWithPython(const QString& path)
{
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    const QString script =
        QStringLiteral("import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): print('|'.join(r))");
    QStringList rows = qtest_support::runTool(python, {QStringLiteral("-c"), script, path}).split(QLatin1Char('\n'));
    if (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast(); // the end of the output, not a row
    return rows;
}

std::vector<U64> QemuExecutedBefore(const QString& elf, U64 stop)
{
    const QString program = qtest_support::QemuGdbServer::Program();
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return {};
    const QString log = dir.filePath(QStringLiteral("exec.log"));
    // One instruction per block, each logged as it runs ("[flags/pc/...]").
    qtest_support::BackgroundProgram qemu;
    const QStringList args{QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-kernel"), elf,
                           QStringLiteral("-nographic"), QStringLiteral("-monitor"), QStringLiteral("none"),
                           QStringLiteral("-serial"), QStringLiteral("none"), QStringLiteral("-singlestep"),
                           QStringLiteral("-d"), QStringLiteral("exec,nochain"), QStringLiteral("-D"), log};
    if (!qemu.Start(program, args))
        return {};
    static const QRegularExpression row(QStringLiteral(R"(\[[0-9a-f]+/([0-9a-f]+)/)"));
    std::vector<U64> executed;
    bool stopped = false;
    QFile file(log);
    QByteArray pending;
    const QDeadlineTimer deadline(qtest_support::WaitLimitMs(60000));
    // The log grows while it runs: read on until the stop address comes.
    while (!stopped && !deadline.hasExpired()) {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) {
            if (!qemu.Running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Whether it ran before the read: its last lines are then in it.
        const bool running = qemu.Running();
        pending += file.readAll();
        qsizetype end = 0;
        for (qsizetype nl; !stopped && (nl = pending.indexOf('\n', end)) >= 0; end = nl + 1) {
            const QRegularExpressionMatch m = row.match(QString::fromLatin1(pending.mid(end, nl - end)));
            if (!m.hasMatch())
                continue;
            const U64 pc = m.captured(1).toULongLong(nullptr, 16);
            if (pc == stop)
                stopped = true;
            else
                executed.push_back(pc);
        }
        pending.remove(0, end);
        if (!stopped && !running)
            break;
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    qemu.Kill();
    return stopped ? executed : std::vector<U64>();
}

} // namespace insttrace_test
