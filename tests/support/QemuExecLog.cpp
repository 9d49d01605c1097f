#include "tests/support/QemuExecLog.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace qtest_support {

namespace {

constexpr std::uint16_t kElfMachineRiscv = 243;

// The ELF file's machine number; 0 for another kind of image.
std::uint16_t QemuImageMachine(const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF"))
        return 0;
    return std::uint16_t(std::uint8_t(head[18]) | std::uint8_t(head[19]) << 8);
}

} // namespace

std::vector<std::uint64_t> QemuExecutedBefore(const QString& image, std::uint64_t stop,
                                              std::map<std::uint64_t, std::uint32_t>* encodings)
{
    const bool riscv = QemuImageMachine(image) == kElfMachineRiscv;
    const QString program = riscv ? qtest_support::toolPath(QStringLiteral("qemu-system-riscv32"))
                                  : qtest_support::QemuGdbServer::Program();
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return {};
    const QString log = dir.filePath(QStringLiteral("exec.log"));
    // One instruction per block, each logged as it runs ("[flags/pc/...]")
    // and, asked for, as it is translated ("0x<pc>:  <word>  <text>").
    qtest_support::BackgroundProgram qemu;
    QStringList args;
    if (riscv) {
        // The loader starts the core at the file's entry point; 1 GiB of RAM
        // from 0 holds the flash and the RAM of the test firmware.
        args << QStringLiteral("-M") << QStringLiteral("none") << QStringLiteral("-cpu") << QStringLiteral("rv32")
             << QStringLiteral("-m") << QStringLiteral("1G") << QStringLiteral("-device")
             << QStringLiteral("loader,file=%1,cpu-num=0").arg(image);
    } else {
        args << QStringLiteral("-M") << QStringLiteral("mps2-an385") << QStringLiteral("-kernel") << image;
    }
    args << QStringLiteral("-nographic") << QStringLiteral("-monitor") << QStringLiteral("none")
         << QStringLiteral("-serial") << QStringLiteral("none") << QStringLiteral("-singlestep") << QStringLiteral("-d")
         << (encodings ? QStringLiteral("in_asm,exec,nochain") : QStringLiteral("exec,nochain")) << QStringLiteral("-D")
         << log;
    if (!qemu.Start(program, args))
        return {};
    static const QRegularExpression row(QStringLiteral(R"(\[[0-9a-f]+/([0-9a-f]+)/)"));
    static const QRegularExpression translated(QStringLiteral(R"(^0x([0-9a-f]+):\s+([0-9a-f]+)\s)"));
    std::vector<std::uint64_t> executed;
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
            const QString line = QString::fromLatin1(pending.mid(end, nl - end));
            if (encodings) {
                if (const QRegularExpressionMatch t = translated.match(line); t.hasMatch()) {
                    (*encodings)[t.captured(1).toULongLong(nullptr, 16)] = t.captured(2).toUInt(nullptr, 16);
                    continue;
                }
            }
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch())
                continue;
            const std::uint64_t pc = m.captured(1).toULongLong(nullptr, 16);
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
    return stopped ? executed : std::vector<std::uint64_t>();
}

} // namespace qtest_support
