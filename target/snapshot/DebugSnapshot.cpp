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
        if (!saving)
            AppendRefusal();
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

// Why a file to read could not be opened, when the layer's text does not
// say it: it is not there, or may not be read.
void MarkOpenRefusal(const QString& path)
{
    if (CompressedFileLastError() == COMPRESSED_FILE_ERR_NOT_REGULAR)
        return;
    const QFileInfo info(path);
    if (!info.exists())
        SetMessage(Message() + QStringLiteral(" (no such file)"));
    else if (!info.isReadable())
        SetMessage(Message() + QStringLiteral(" (no permission to read it)"));
}

// Opens a snapshot and reads its head (the file magic and the information
// text of at most limit bytes): the open file, or COMPRESSED_FILE_NONE with
// the message and the refusal's reason set.
CompressedFile OpenSnapshotHead(const QString& path, U32 limit, QByteArray& info)
{
    const CompressedFile file = CompressedFileOpen(path, COMPRESSED_FILE_READ);
    if (file == COMPRESSED_FILE_NONE) {
        SetMessage(QStringLiteral("failed to open session file"));
        AppendFileError();
        MarkOpenRefusal(path);
        return COMPRESSED_FILE_NONE;
    }
    int result = 0;
    if (CompressedFileByteCount(CompressedFileSlotOf(file)) == 0 || QFileInfo(path).size() == 0) {
        SetMessage(QStringLiteral("empty session file"));
        result = -1;
    } else if (CompressedFileExpectMagic(file, kFileMagic) != 0) {
        MarkNotSnapshot();
        result = -1;
    }
    U32 infoLength = 0;
    if (result == 0) {
        SetReadPlace(QStringLiteral("the information text"));
        if (ReadU32(file, infoLength) != 0) {
            MarkDamaged();
            result = -1;
        } else if (infoLength > limit) {
            MarkTooLarge(QStringLiteral("an information text of %1 bytes, at most %2").arg(infoLength).arg(limit));
            result = -1;
        }
    }
    if (result == 0) {
        info.resize(qsizetype(infoLength));
        if (CompressedFileReadByHandle(file, info.data(), infoLength) != 0) {
            MarkDamaged();
            result = -1;
        }
    }
    if (result == 0)
        return file;
    if (Message().isEmpty())
        SetMessage(QStringLiteral("failed to load debug snapshot"));
    AppendFileError();
    AppendRefusal();
    CompressedFileClose(file);
    return COMPRESSED_FILE_NONE;
}

// The value of one line of an information text ("Program file:    \tapp.elf").
QString InfoValue(const QString& info, const QString& key)
{
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0 && line.left(tab).trimmed() == key + QLatin1Char(':'))
            return line.mid(tab + 1);
    }
    return {};
}

// A program as the snapshot and the session name it: its file name and,
// when known, its build.
struct SnapshotProgram {
    QString file;
    QString build;
    QString Text() const { return build.isEmpty() ? file : file + QStringLiteral(", ") + build; }
};

// Whether the snapshot was taken of another program than the one loaded:
// by their builds when both are known (a program renamed is the same one,
// one rebuilt is another), else by file name. Nothing loaded, or a
// snapshot of no program, compares with nothing.
bool IsOtherProgram(const SnapshotProgram& taken, const SnapshotProgram& loaded)
{
    if (taken.file.isEmpty() || loaded.file.isEmpty())
        return false;
    if (!taken.build.isEmpty() && !loaded.build.isEmpty())
        return taken.build != loaded.build;
    return taken.file != loaded.file;
}

// Asked before a load touches the session, with the snapshot's head read:
// a snapshot taken of another program is loaded only when the host says
// so; the message says why when it does not.
bool MayLoadSnapshotOf(SnapshotHostServices& host, const QByteArray& head)
{
    const QString info = QString::fromUtf8(head);
    const SnapshotProgram taken{InfoValue(info, QStringLiteral("Program file")),
                                InfoValue(info, QStringLiteral("Program build"))};
    const SnapshotProgram loaded{HostText(host.ProgramFile()), HostText(host.ProgramBuild())};
    if (!IsOtherProgram(taken, loaded) || host.LoadSnapshotOfOtherProgram(taken.Text(), loaded.Text()))
        return true;
    SetMessage(QStringLiteral("the debug snapshot was not loaded: it was taken of another program (%1; the program "
                              "loaded is %2)")
                   .arg(taken.Text(), loaded.Text()));
    return false;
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
    // The program's build closes the text: readers that know nine lines
    // show it as one more.
    return QStringLiteral("Producer:        \t%1\nCreated:         \t%2\nTarget device:   \t%3\n"
                          "CPU model:       \t%4\nEmulator model:  \t%5\nProgram file:    \t%6\n"
                          "Project file:    \t%7\nByte order:      \t%8\nData size:       \t%9")
               .arg(FormatProducer(GetVersionNumber()), FormatCreated(QDateTime::currentDateTime()),
                    HostText(host.TargetDevice()), HostText(host.CpuModel()), HostText(host.EmulatorModel()),
                    HostText(host.ProgramFile()), HostText(host.ProjectFile()), HostText(host.ByteOrder()),
                    QStringLiteral("%1 KB").arg(kb))
           + QStringLiteral("\nProgram build:   \t") + HostText(host.ProgramBuild());
}

namespace {

// The host's end of a save or load, which keeps this one's message: the
// windows it updates may check other snapshot files (the snapshot dialog
// checks its path when it is made to show the warnings).
template <class End>
void EndWithHost(const End& end)
{
    const QString message = Message();
    end();
    SetMessage(message);
}

} // namespace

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
    EndWithHost([&host, result] { host.SaveEnd(result); });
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
    ClearRefusal();
    CompressedFileClearLastError();
    SetSnapshotFilePath(path);
    // The head first: a snapshot of another program is put to the host
    // before anything of the session is touched.
    QByteArray head;
    const CompressedFile file = OpenSnapshotHead(path, kInfoLoadLimit, head);
    if (file != COMPRESSED_FILE_NONE && !MayLoadSnapshotOf(host, head)) {
        CompressedFileClose(file);
        return -2;
    }
    // A load replaces the item list and the execution counts; the file's
    // counts go to the second images below.
    ClearSnapshotItems();
    ClearSnapshotWarnings();
    ResetExecutionCounters();
    host.LoadBegin();
    int result = 0;
    if (file == COMPRESSED_FILE_NONE) {
        // The message says why already.
        ClearRefusal();
        CompressedFileClearLastError();
        result = -1;
    } else {
        BeginSnapshotProgress(CompressedFileByteCount(CompressedFileSlotOf(file)), &ProgressCallback);
    }
    // The stores' own readers: a failure is the file's damage in their part.
    auto readStore = [file](const char* place, int (*reader)(CompressedFile)) {
        SetReadPlace(QLatin1String(place));
        const int read = reader(file);
        if (read == kFailed)
            MarkDamaged();
        return read;
    };
    if (result == 0 && readStore("the instruction trace", &LoadTraceSection) == kFailed)
        result = -1;
    if (result == 0) {
        // The loaded counts go to the second images, so that the live trace
        // adds to them; without the first record the second is not looked for.
        const int fetch = readStore("the fetch counts",
                                    [](CompressedFile f) { return LoadCounterRecord(EXEC_COUNTER_FETCH_2, f); });
        if (fetch == kFailed
            || (fetch == kRead
                && readStore("the not-executed counts",
                             [](CompressedFile f) { return LoadCounterRecord(EXEC_COUNTER_NOT_EXECUTED_2, f); })
                       == kFailed))
            result = -1;
    }
    if (result == 0 && readStore("the power samples", &snapshot::LoadPowerSection) == kFailed)
        result = -1;
    if (result == 0 && readStore("the data samples", &snapshot::LoadKvbSection) == kFailed)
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
    EndWithHost([&host, result] { host.LoadEnd(result); });
    if (result == 0)
        ShowProgress(100);
    return result;
}

int CheckSnapshotFile(const QString& path, QString& text)
{
    SetMessage(QString());
    ClearRefusal();
    CompressedFileClearLastError();
    QByteArray info;
    const CompressedFile file = OpenSnapshotHead(path, kInfoCheckLimit, info);
    if (file == COMPRESSED_FILE_NONE) {
        EstimateSnapshotSizes(0);
        text = FormatSnapshotInfo();
        return -1;
    }
    CompressedFileClose(file);
    const U64 kb = std::max<U64>(1, U64(QFileInfo(path).size()) / 1000);
    text = QString::fromUtf8(info) + QStringLiteral("\nFile size:        \t%1 KB").arg(kb);
    text.truncate(9999);
    return 0;
}
