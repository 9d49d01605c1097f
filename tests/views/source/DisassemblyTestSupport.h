#pragma once
// Shared pieces of the disassembly tests: a test firmware opened as the
// program (core module image and plug-in, symbol layer), source texts read
// from disk through the location hooks, objdump's listing of the same file,
// the CSV export of the whole program read back, and waiting on device
// events and timers.
#include "debuginfo/FileWorker.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/SrcLoc.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/CoreModule.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "target/trace/CodeAnalysis.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/DasmCsv.h"
#include "tests/support/WaitLimit.h"
#include "views/source/DisassemblyExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

namespace dasm_test {

// Source texts straight from disk, for the source lines of the table.
inline const QString* DisassemblyTestFileText(const CSrcLoc& loc, bool)
{
    static QHash<QString, QString> texts;
    const QString path = GetSourceFilePath(loc.fileId);
    if (path.isEmpty())
        return nullptr;
    auto it = texts.find(path);
    if (it == texts.end()) {
        QFile file(path);
        it = texts.insert(path, file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    return &*it;
}

inline void InstallDisassemblyTestTextHooks(bool on)
{
    SrcLocTextHooks hooks;
    if (on) {
        hooks.filePath = [](const CSrcLoc& loc) { return GetSourceFilePath(loc.fileId); };
        hooks.fileText = &DisassemblyTestFileText;
    }
    SetSrcLocTextHooks(hooks);
}

// A firmware file as the open program.
class DisassemblyProgram {
public:
    DisassemblyProgram(const QString& elfPath, U32 coreId)
        : session(std::make_unique<core_test::FirmwareSession>(elfPath, coreId))
    {
        if (session->ok())
            opened = OpenProgramSymbols(elfPath) == 0;
        // No address requested by an earlier test cuts decoded items.
        Core::SetDisplayAnchorAddress(~U64(0));
        ClearInstructionCaches();
        InstallDisassemblyTestTextHooks(true);
    }
    ~DisassemblyProgram()
    {
        InstallDisassemblyTestTextHooks(false);
        Core::SetDisplayAnchorAddress(~U64(0));
        ClearInstructionCaches();
        CloseProgramSymbols();
        session.reset();
    }
    bool ok() const { return session->ok() && opened; }

    std::unique_ptr<core_test::FirmwareSession> session;
    bool opened = false;
};

// Writes the program's loadable segments into the halted simulated target
// with no breakpoints left, then resets it to a halt at its entry.
inline void DownloadAndResetHalt(CDevice* device, const DisassemblyProgram& program)
{
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    const TraxoApi& api = Traxo();
    api.TRAXOARM_ClrBPEx(-1);
    ASSERT_EQ(api.TRAXOARM_BeginDownload(0), 0);
    for (const DataBlock& block : YFile::ElfSegmentsToBlocks(program.session->file)) {
        if (!block.data.isEmpty())
            api.TRAXOARM_WriteMemEx(U32(block.loadAddress), U32(block.data.size()), block.data.constData(), 0);
    }
    ASSERT_GT(api.TRAXOARM_EndDownload(), 0);
    ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
}

struct ObjdumpLine {
    U64 address = 0;
    QString encoding; // objdump's digits without blanks
    QString text;
};

// "objdump -d -z" of the executable sections: one row per listed line.
inline QList<ObjdumpLine> ObjdumpListing(const QString& objdump, const QString& elf)
{
    QList<ObjdumpLine> rows;
    const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), QStringLiteral("-z"), elf});
    static const QRegularExpression row(QStringLiteral(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$)"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (m.hasMatch())
            rows.append({m.captured(1).toULongLong(nullptr, 16), m.captured(2).remove(QLatin1Char(' ')),
                         m.captured(3)});
    }
    return rows;
}

// Writes the whole program's disassembly as CSV to the path.
inline DasmExportResult ExportWholeProgramCsv(const QString& path)
{
    DasmExportParams params;
    params.entityText = QStringLiteral("whole program");
    params.filePath = path;
    params.options = DASM_EXPORT_CSV;
    return RunDisassemblyExport(params);
}

// Delivers device events and Qt events until the condition holds or the
// generous limit passes.
inline bool WaitForDisassembly(const std::function<bool()>& done, int limitMs = qtest_support::WaitLimitMs(60000))
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        DrainDeviceEvents(INT_MAX);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        if (timer.elapsed() > limitMs)
            return false;
        QThread::usleep(200);
    }
}

} // namespace dasm_test
