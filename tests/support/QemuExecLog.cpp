#include "tests/support/QemuExecLog.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/WaitLimit.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace qtest_support {

std::vector<std::uint64_t> QemuExecutedBefore(const QString& image, std::uint64_t stop)
{
    const QString program = qtest_support::QemuGdbServer::Program();
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return {};
    const QString log = dir.filePath(QStringLiteral("exec.log"));
    // One instruction per block, each logged as it runs ("[flags/pc/...]").
    qtest_support::BackgroundProgram qemu;
    const QStringList args{QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-kernel"), image,
                           QStringLiteral("-nographic"), QStringLiteral("-monitor"), QStringLiteral("none"),
                           QStringLiteral("-serial"), QStringLiteral("none"), QStringLiteral("-singlestep"),
                           QStringLiteral("-d"), QStringLiteral("exec,nochain"), QStringLiteral("-D"), log};
    if (!qemu.Start(program, args))
        return {};
    static const QRegularExpression row(QStringLiteral(R"(\[[0-9a-f]+/([0-9a-f]+)/)"));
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
            const QRegularExpressionMatch m = row.match(QString::fromLatin1(pending.mid(end, nl - end)));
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
