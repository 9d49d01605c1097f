#include "target/snapshot/DebugSnapshot.h"

#include "foundation/AppFolders.h"
#include "target/snapshot/ExecutionCounterRecords.h"
#include "target/snapshot/SnapshotFormat.h"
#include "target/snapshot/SnapshotHost.h"
#include "target/trace/ExecutionCounters.h"

#include <QDateTime>
#include <QFileInfo>

using namespace snapshot;

namespace {

// Estimated bytes of each part of the save being written (progress weights
// and the "Data size" line).
struct SizeEstimate {
    U64 trace = 0;
    U64 counters = 0;
    U64 power = 0;
    U64 kvb = 0;
    U64 console = 0;
    U64 terminal = 0;
    U64 targetData = 0;
    U64 total = 0;
};

SizeEstimate& Estimate()
{
    static SizeEstimate estimate;
    return estimate;
}

int ShowProgress(int percent)
{
    SnapshotHost().Progress(percent);
    return 0;
}

void ProgressCallback(int percent)
{
    ShowProgress(percent);
}

U64 GetTargetDataSize()
{
    U64 total = 0;
    for (const SnapshotMemoryItem& item : SnapshotHost().ItemList())
        total += item.size;
    return total;
}

void EstimateSnapshotSizes(U32 mask)
{
    SizeEstimate e;
    SnapshotHostServices& host = SnapshotHost();
    if (!(mask & SNAPSHOT_EXCLUDE_TRACE)) {
        e.trace = EstimateTraceSize();
        e.counters = EstimateCounterRecordsSize();
    }
    if (!(mask & SNAPSHOT_EXCLUDE_POWER))
        e.power = EstimatePowerSize();
    if (!(mask & SNAPSHOT_EXCLUDE_DATA))
        e.kvb = EstimateKvbSize();
    if (!(mask & SNAPSHOT_EXCLUDE_CONSOLE))
        e.console = U64(host.ConsoleText().size()) + 4;
    if (!(mask & SNAPSHOT_EXCLUDE_TERMINAL))
        e.terminal = U64(host.TerminalText().size()) + 4;
    if ((mask & (SNAPSHOT_EXCLUDE_MEMORY | SNAPSHOT_EXCLUDE_REGISTERS))
        != (SNAPSHOT_EXCLUDE_MEMORY | SNAPSHOT_EXCLUDE_REGISTERS))
        e.targetData = GetTargetDataSize();
    e.total = e.trace + e.counters + e.power + e.kvb + e.console + e.terminal + e.targetData;
    Estimate() = e;
}

QString HostText(const QString& text)
{
    // Each value had a 128-byte buffer.
    return text.left(127);
}

int Finish(CompressedFile file, bool saving, int result)
{
    if (result != 0) {
        if (Message().isEmpty())
            SetMessage(saving ? QStringLiteral("failed to save debug snapshot")
                              : QStringLiteral("failed to load debug snapshot"));
        AppendFileError();
    }
    if (file != COMPRESSED_FILE_NONE) {
        if (saving && result != 0) {
            CompressedFileDiscard(file);
        } else if (CompressedFileClose(file) != 0 && saving) {
            // The header or the file's last bytes could not be written.
            result = -1;
            SetMessage(QStringLiteral("failed to save debug snapshot"));
            AppendFileError();
        }
    }
    return result;
}

} // namespace

namespace snapshot {

QString FormatProducer(U32 version)
{
    QString text = QStringLiteral("Quelt V%1.%2").arg(version / 10000).arg((version % 10000) / 100);
    const U32 revision = version % 100;
    text += revision > 0 ? QChar(QLatin1Char(char('a' + revision - 1))) : QChar(QLatin1Char(' '));
    return text;
}

QString FormatCreated(const QDateTime& time)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1. %2 %3 %4:%5")
        .arg(d.day())
        .arg(QLatin1String(kMonths[(d.month() - 1) % 12]))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace snapshot

QString FormatSnapshotInfo()
{
    SnapshotHostServices& host = SnapshotHost();
    const U64 kb = std::max<U64>(1, Estimate().total / 1000);
    return QStringLiteral("Producer:        \t%1\nCreated:         \t%2\nTarget device:   \t%3\n"
                          "CPU model:       \t%4\nEmulator model:  \t%5\nProgram file:    \t%6\n"
                          "Project file:    \t%7\nByte order:      \t%8\nData size:       \t%9")
        .arg(FormatProducer(GetVersionNumber()), FormatCreated(QDateTime::currentDateTime()),
             HostText(host.TargetDevice()), HostText(host.CpuModel()), HostText(host.EmulatorModel()),
             HostText(host.ProgramFile()), HostText(host.ProjectFile()), HostText(host.ByteOrder()),
             QStringLiteral("%1 KB").arg(kb));
}

QString CopySnapshotMessage()
{
    return Message().left(255);
}

int SaveDebugSnapshot(const QString& path, U32 mask)
{
    SnapshotHostServices& host = SnapshotHost();
    Estimate() = SizeEstimate{};
    BeginSnapshotProgress(0, nullptr);
    SetMessage(QString());
    CompressedFileClearLastError();
    SetSnapshotFilePath(path);
    const CompressedFile file = CompressedFileOpen(
        path, COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE | COMPRESSED_FILE_TRUNCATE);
    // The items to save: the dialog's selection, then what the host's begin
    // (the project's handler) adds.
    ClearSnapshotItems();
    ClearSnapshotWarnings();
    AddSnapshotSelectionItems(host.Selection(), mask);
    host.SaveBegin(mask);
    int result = 0;
    if (file == COMPRESSED_FILE_NONE) {
        SetMessage(QStringLiteral("could not open session file"));
        result = -1;
    }
    const int slot = CompressedFileSlotOf(file);
    if (result == 0) {
        EstimateSnapshotSizes(mask);
        BeginSnapshotProgress(Estimate().total, &ProgressCallback);
        QByteArray info = FormatSnapshotInfo().toUtf8().left(int(kInfoMax) - 1);
        if (WriteU64(slot, kFileMagic) != 0 || WriteU32(slot, U32(info.size())) != 0
            || CompressedFileWrite(slot, info.constData(), U64(info.size())) != 0)
            result = -1;
    }
    if (result == 0 && !(mask & SNAPSHOT_EXCLUDE_TRACE)) {
        if (SaveTraceSection(file) != 0 || SaveExecutionCounters(file) != 0)
            result = -1;
        else
            ReportSnapshotProgress(Estimate().counters);
    }
    if (result == 0 && !(mask & SNAPSHOT_EXCLUDE_POWER) && snapshot::SavePowerSection(file) != 0)
        result = -1;
    if (result == 0 && !(mask & SNAPSHOT_EXCLUDE_DATA) && snapshot::SaveKvbSection(file) != 0)
        result = -1;
    if (result == 0 && !(mask & SNAPSHOT_EXCLUDE_CONSOLE)) {
        if (SaveLogSection(file, false) != 0)
            result = -1;
        else
            ReportSnapshotProgress(Estimate().console);
    }
    if (result == 0 && !(mask & SNAPSHOT_EXCLUDE_TERMINAL)) {
        if (SaveLogSection(file, true) != 0)
            result = -1;
        else
            ReportSnapshotProgress(Estimate().terminal);
    }
    if (result == 0 && (SaveTargetData(file) != 0 || WriteU64(slot, 0) != 0))
        result = -1;
    result = Finish(file, true, result);
    BeginSnapshotProgress(0, nullptr);
    host.SaveEnd(result);
    if (result == 0)
        ShowProgress(100);
    return result;
}

int LoadDebugSnapshot(const QString& path)
{
    SnapshotHostServices& host = SnapshotHost();
    Estimate() = SizeEstimate{};
    BeginSnapshotProgress(0, nullptr);
    SetMessage(QString());
    CompressedFileClearLastError();
    SetSnapshotFilePath(path);
    // A load replaces the item list and the execution counts; the file's
    // counts go to the second images below.
    ClearSnapshotItems();
    ClearSnapshotWarnings();
    ResetExecutionCounters();
    host.LoadBegin();
    int result = 0;
    const CompressedFile file = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    if (file == COMPRESSED_FILE_NONE) {
        SetMessage(QStringLiteral("failed to open session file"));
        result = -1;
    }
    const int slot = CompressedFileSlotOf(file);
    if (result == 0) {
        const U64 total = CompressedFileByteCount(slot);
        if (total == 0 || QFileInfo(path).size() == 0) {
            SetMessage(QStringLiteral("empty session file"));
            result = -1;
        } else if (CompressedFileExpectMagic(file, kFileMagic) != 0) {
            result = -1;
        } else {
            BeginSnapshotProgress(total, &ProgressCallback);
            U32 infoLength = 0;
            if (ReadU32(file, infoLength) != 0 || infoLength > kInfoLoadLimit || SkipBytes(file, infoLength) != 0)
                result = -1;
        }
    }
    if (result == 0 && LoadTraceSection(file) == kFailed)
        result = -1;
    if (result == 0) {
        // The loaded counts go to the second images, so that the live trace
        // adds to them; without the first record the second is not looked for.
        const int fetch = LoadCounterRecord(EXEC_COUNTER_FETCH_2, file);
        if (fetch == kFailed || (fetch == kRead && LoadCounterRecord(EXEC_COUNTER_NOT_EXECUTED_2, file) == kFailed))
            result = -1;
    }
    if (result == 0 && snapshot::LoadPowerSection(file) == kFailed)
        result = -1;
    if (result == 0 && snapshot::LoadKvbSection(file) == kFailed)
        result = -1;
    if (result == 0 && LoadLogSection(file, false) == kFailed)
        result = -1;
    if (result == 0 && LoadLogSection(file, true) == kFailed)
        result = -1;
    if (result == 0 && LoadTargetData(file) == kFailed)
        result = -1;
    result = Finish(file, false, result);
    BeginSnapshotProgress(0, nullptr);
    if (result < 0)
        AddSnapshotWarning(CopySnapshotMessage());
    host.LoadEnd(result);
    if (result == 0)
        ShowProgress(100);
    return result;
}

int CheckSnapshotFile(const QString& path, QString& text)
{
    SetMessage(QString());
    CompressedFileClearLastError();
    const CompressedFile file = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    int result = 0;
    if (file == COMPRESSED_FILE_NONE) {
        // Says why: a device or a FIFO in the file's place is refused.
        SetMessage(QStringLiteral("failed to open session file"));
        AppendFileError();
        result = -1;
    } else if (QFileInfo(path).size() == 0) {
        SetMessage(QStringLiteral("empty session file"));
        result = -1;
    }
    QByteArray info;
    U32 infoLength = 0;
    if (result == 0
        && (CompressedFileExpectMagic(file, kFileMagic) != 0 || ReadU32(file, infoLength) != 0
            || infoLength > kInfoCheckLimit))
        result = -1;
    if (result == 0) {
        info.resize(qsizetype(infoLength));
        if (CompressedFileReadByHandle(file, info.data(), infoLength) != 0)
            result = -1;
    }
    if (file != COMPRESSED_FILE_NONE)
        CompressedFileClose(file);
    if (result != 0) {
        EstimateSnapshotSizes(0);
        text = FormatSnapshotInfo();
        return -1;
    }
    const U64 kb = std::max<U64>(1, U64(QFileInfo(path).size()) / 1000);
    text = QString::fromUtf8(info) + QStringLiteral("\nFile size:        \t%1 KB").arg(kb);
    text.truncate(9999);
    return 0;
}
