// The program's side of debug snapshots: the target, the caches, the
// windows and the project, as the snapshot writer and reader reach them.
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "views/console/CConsoleWindow.h"
#include "views/console/ConsoleOutput.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "views/timeline/SamplingWindowHooks.h"
#include "target/CoreModule.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceSettings.h"
#include "target/DeviceTypes.h"
#include "target/JobTypes.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"
#include "ui/StandardQuestions.h"
#include "ui/UiServices.h"
#include "views/timeline/ProgramSnapshotHost.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/terminal/CTerminalWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

#include <climits>
#include <cstring>

namespace {

// Bytes read from the target at a time.
constexpr U32 kTargetReadPiece = 32000;

struct HostState {
    bool waitCursor = false;
    // CPU registers a load gave back to the target or its cache.
    int registersRestored = 0;
};

HostState& State()
{
    static HostState state;
    return state;
}

// Memory accesses of snapshot items: the flash-download access (so that a
// flash region is written as a download), halting a running target where
// the probe cannot read in the background.
U32 ItemAccessFlags()
{
    return MA_FLASH_DOWNLOAD | MA_HALT_IF_RUNNING;
}

bool Connected()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

// False without a connection as well as for a halted target, so item writes go ahead without a
// target and end at the data manager.
bool Running()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected() && !device->IsTargetHaltedCopy();
}

void WaitForJobs(int type)
{
    if (CDevice* device = CDevice::Current(); device && device->IsConnected())
        WaitForJobOfType(device, type, true, -1);
}

void ProcessEventsBriefly()
{
    // Lets repaints and timers through so that the progress text shows, while clicks and keys stay
    // queued and cannot start another command at this point.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void SetWaitCursor(bool on)
{
    // Override cursors belong to QApplication; a run with only a QCoreApplication has none to set.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Qt stacks override cursors, so only a change of state acts: two calls with true push one
    // cursor, and a single call with false takes it off again.
    if (on && !State().waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && State().waitCursor)
        QApplication::restoreOverrideCursor();
    State().waitCursor = on;
}

CStatusBar* StatusBar()
{
    return UiLayer().MainStatusBar();
}

QString FileNameOf(const QString& path)
{
    // The later of the two separators counts, so mixed paths work: in C:\proj/app.elf they are at
    // 2 and 7, and the name starts at 8. Without a separator both are -1 and the whole text is
    // returned.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

void RunProjectHandler(int id)
{
    if (!IsScriptEventHandlerDefined(id))
        return;
    const int result = RunScriptEventHandler(id);
    if (result < 0 && result != -2)
        ReportScriptFunctionFailure(id);
}

// The list is emptied once something shows its warnings.
void ShowWarnings(SnapshotHostServices& host, const QString& title, const QString& text, bool refused = false)
{
    // This copy is also what is handed over for removal, so a warning added while the host shows
    // the list is not part of it.
    const QStringList warnings = SnapshotWarnings();
    if (!warnings.isEmpty() && host.ShowWarnings(title, text, warnings, refused))
        RemoveSnapshotWarnings(warnings);
}

// ---- Items -------------------------------------------------------------------

int ReadTargetMemoryItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step)
{
    // Reads piece by piece so that progress can move within a large item: 70000 bytes take pieces
    // of 32000, 32000 and 6000.
    CDeviceDataManager* manager = CDeviceDataManager::Instance();
    for (U64 done = 0; done < item.size;) {
        const U32 piece = U32(std::min<U64>(kTargetReadPiece, item.size - done));
        const int read = manager->ReadMem(item.address + done, nullptr, piece, 0, 0, ItemAccessFlags(), data + done,
                                          status + done);
        // A short read fails the whole item, although earlier pieces are already in the buffers
        // and counted as progress.
        if (read < int(piece))
            return -1;
        if (step)
            step(piece);
        done += piece;
    }
    return 0;
}

int ReadTargetRegisterItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step)
{
    CDevice* device = CDevice::Current();
    // Registers are taken only from a halted target, since those of a running one keep changing.
    if (!device || !device->IsConnected() || !device->IsTargetHaltedCopy())
        return -1;
    // Must come before the cast to 32 bits, which would turn an index such as 0x100000001 into
    // register 1.
    if (item.address > 0xFFFFFFFEull) {
        WriteLogWarning(QStringLiteral("Attempting to read from invalid Traxo register index"));
        return -1;
    }
    U64 value = 0;
    U8 state = 0;
    const int result = CDeviceDataManager::Instance()->ReadRegs(U32(item.address), &value, &state);
    U8 bytes[8];
    // Little endian on any host, matching what WriteSnapshotRegisterItem reads back. A 4-byte item
    // takes the low half: 0x12345678 is stored as 78 56 34 12.
    qToLittleEndian(value, bytes);
    const U64 n = std::min<U64>(item.size, sizeof bytes);
    std::memcpy(data, bytes, n);
    // The register has one state, while status holds one per byte, so it is repeated over the
    // bytes copied.
    std::memset(status, state, n);
    if (step)
        step(item.size);
    return result;
}

// The program's bytes differ from a loaded flash region: a warning for each
// program section overlap that differs; the region is written all the same.
int CheckSnapshotFlashData(const SnapshotMemoryItem& item, const U8* data)
{
    if (!(item.flags & SNAPSHOT_ITEM_MEMORY))
        return 0;
    CDevice* device = CDevice::Current();
    if (!device)
        return 0;
    const std::vector<U64> flash = device->GetFlashAreas();
    bool inFlash = false;
    // The areas come as pairs of start and size. Only the item's first address is tested, and
    // subtracting the start avoids an overflow of start + size at the top of the address space.
    for (size_t i = 0; i + 1 < flash.size(); i += 2)
        inFlash = inFlash || (item.address >= flash[i] && item.address - flash[i] < flash[i + 1]);
    if (!inFlash)
        return 0;
    int result = 0;
    const U64 itemEnd = item.address + item.size;
    const U32 count = Core::GetProgramSectionCount();
    for (U32 i = 0; i < count; ++i) {
        ProgramSection section;
        if (!Core::GetProgramSection(i, &section) || !section.bytes)
            continue;
        // The overlap of item and section: an item of 0x1000 bytes at 0x08000000 and a section of
        // 0x1000 bytes at 0x08000800 share 0x08000800 to 0x08001000, so 0x800 bytes are compared,
        // from offset 0x800 of the item and offset 0 of the section.
        const U64 start = std::max(item.address, section.loadAddress);
        const U64 end = std::min(itemEnd, section.loadAddress + section.size);
        if (start >= end)
            continue;
        if (std::memcmp(data + (start - item.address), section.bytes + (start - section.loadAddress),
                        size_t(end - start))
            != 0) {
            AddSnapshotWarning(QStringLiteral("FLASH memory data @ ") + QString::fromLatin1(FormatHexText(start, 0, true))
                               + QStringLiteral(", ") + QString::fromLatin1(FormatHexText(end - start, 0, true))
                               + QStringLiteral(" bytes,  does not match program file"));
            result = -1;
        }
    }
    return result;
}

int KeepScriptItem(const SnapshotMemoryItem& item, const U8* data)
{
    AddSnapshotMemoryItem(item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(item.size)));
    return 0;
}

int WriteSnapshotMemoryItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step)
{
    // Comes before the target checks, because a script's item is only stored and can be taken
    // while the target runs.
    if (item.flags & SNAPSHOT_ITEM_SCRIPT)
        return KeepScriptItem(item, data);
    // A running target refuses every write that would reach it. A register range is refused even
    // when the target is halted, so it gets to WriteMem only without a connection.
    if (Running() || ((item.flags & SNAPSHOT_ITEM_REGISTER_RANGE) && Connected()))
        return -3;
    CheckSnapshotFlashData(item, data);
    CDeviceDataManager::Instance()->WriteMem(item.address, U32(item.size), data, 0, 0, ItemAccessFlags(), nullptr);
    WaitForJobs(JT_WRITE_MEM);
    if (step)
        step(item.size);
    return 0;
}

int WriteSnapshotRegisterItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step)
{
    if (item.flags & SNAPSHOT_ITEM_SCRIPT)
        return KeepScriptItem(item, data);
    if (Running())
        return -3;
    if (item.address > 0xFFFFFFFEull)
        return -3;
    // The zeroed buffer widens a short item to 64 bits: the bytes 78 56 34 12 give 0x12345678.
    U8 bytes[8] = {};
    std::memcpy(bytes, data, size_t(std::min<U64>(item.size, sizeof bytes)));
    CDeviceDataManager::Instance()->WriteRegs(U32(item.address), qFromLittleEndian<U64>(bytes));
    WaitForJobs(JT_WRITE_REGS);
    // Counts only registers handed to the data manager, not script items, which returned above.
    // OnSnapshotLoadEnd adds its warning when a successful load leaves this at 0.
    ++State().registersRestored;
    if (step)
        step(item.size);
    return 0;
}

// ---- Progress, log, begin and end ------------------------------------------

void SnapshotShowProgress(int percent)
{
    if (CStatusBar* bar = StatusBar()) {
        bar->SetProgressValue(percent);
        if (bar->updateTimer && !bar->updateTimer->isActive())
            bar->updateTimer->start();
    }
    // Unlike ProcessEventsBriefly this delivers user input too, so handlers can run in the middle
    // of a save or load.
    QCoreApplication::processEvents();
}

int OnSnapshotSaveBegin()
{
    if (CStatusBar* bar = StatusBar()) {
        bar->StartProgress(0, 100, true);
        bar->SetProgressMessage(QStringLiteral("Saving debug snapshot..."));
        bar->SetProgressValue(0);
    }
    SetWaitCursor(true);
    ProcessEventsBriefly();
    if (!IsScriptEventHandlerDefined(EVENT_ON_SNAPSHOT_SAVE))
        return 0;
    // The handler's result becomes the answer to SaveBegin, -2 included, although that one is not
    // reported as a failure.
    const int result = RunScriptEventHandler(EVENT_ON_SNAPSHOT_SAVE);
    if (result < 0 && result != -2)
        ReportScriptFunctionFailure(EVENT_ON_SNAPSHOT_SAVE);
    return result;
}

void OnSnapshotSaveEnd(SnapshotHostServices& host)
{
    if (CStatusBar* bar = StatusBar())
        bar->EndProgress();
    // Progress and cursor are put back first, so that the warnings do not come up under a wait
    // cursor.
    SetWaitCursor(false);
    ShowWarnings(host, QStringLiteral("Save Snapshot"),
                 QStringLiteral("Warnings occurred during saving of debug snapshot: \n") + SnapshotFilePath());
}

void OnSnapshotLoadBegin()
{
    // Without this, registers restored by an earlier load would hide the warning that the present
    // one restored none.
    State().registersRestored = 0;
    SetWaitCursor(true);
    if (CStatusBar* bar = StatusBar()) {
        bar->SetProgressMessage(QStringLiteral("Loading debug snapshot..."));
        bar->StartProgress(0, 100, false);
        bar->SetProgressValue(0);
    }
    ProcessEventsBriefly();
    // Trace, samples and caches are emptied before any item is loaded, or old target data would
    // mix with the snapshot's. Doing it after the event pass also drops what that pass brought in.
    UiLayer().ResetInstTraceData();
    ClearSamplingForSnapshotLoad();
    CDeviceDataManager::Instance()->InvalidateCaches();
}

void OnSnapshotLoadEnd(SnapshotHostServices& host, int result)
{
    // The memory a load brought back and the registers left live would mix
    // two states in the call stack and the trace: said, not left silent.
    if (result == 0 && State().registersRestored == 0)
        AddSnapshotWarning(Running() ? QStringLiteral("CPU registers not restored: the target is running")
                                     : QStringLiteral("CPU registers not restored: the snapshot holds none; "
                                                      "the PC, SP and other registers are the target's own"));
    // The project's handler runs before the announcement, so windows that rebuild on it already
    // find what the handler changed.
    if (Connected())
        RunProjectHandler(EVENT_ON_SNAPSHOT_LOAD);
    // Announced after a failed load too, since OnSnapshotLoadBegin has emptied the trace, samples
    // and caches in either case.
    UiLayer().AnnounceDebugSnapshotLoaded();
    if (CStatusBar* bar = StatusBar())
        bar->EndProgress();
    SetWaitCursor(false);
    ShowWarnings(host, QStringLiteral("Load Snapshot"),
                 QStringLiteral("Warnings occurred during loading of debug snapshot: \n") + SnapshotFilePath(),
                 result != 0);
}

// ---- Console and terminal ----------------------------------------------------

void SetSnapshotTerminalText(const QByteArray& text)
{
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    terminal->Clear();
    // Latin-1 turns each byte into one character, so text saved by TerminalText comes back
    // unchanged if it held only Latin-1 characters.
    terminal->AddText(QString::fromLatin1(text));
}

int ReadSnapshotItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step)
{
    if (item.flags & SNAPSHOT_ITEM_SCRIPT) {
        QByteArray stored;
        // Stored bytes answer without the target. When none are found, the item falls through and
        // is read from the target, provided its flags also name a memory, register range or CPU
        // register kind.
        if (ReadSnapshotMemory(item, stored)) {
            const U64 n = std::min<U64>(U64(stored.size()), item.size);
            std::memcpy(data, stored.constData(), size_t(n));
            std::memset(status, 0, size_t(n));
            return 0;
        }
    }
    if (item.flags & (SNAPSHOT_ITEM_MEMORY | SNAPSHOT_ITEM_REGISTER_RANGE))
        return ReadTargetMemoryItem(item, data, status, step);
    if (item.flags & SNAPSHOT_ITEM_CPU_REGISTER)
        return ReadTargetRegisterItem(item, data, status, step);
    return -1;
}

int WriteSnapshotItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step)
{
    // Tests the kinds in the same order as ReadSnapshotItem, so an item goes back the way it was
    // read. The script flag is looked at only inside the two writers, so an item with no kind flag
    // gives -1.
    if (item.flags & (SNAPSHOT_ITEM_MEMORY | SNAPSHOT_ITEM_REGISTER_RANGE))
        return WriteSnapshotMemoryItem(item, data, step);
    if (item.flags & SNAPSHOT_ITEM_CPU_REGISTER)
        return WriteSnapshotRegisterItem(item, data, step);
    return -1;
}

void SetSnapshotConsoleText(const QByteArray& text)
{
    // The text is dropped when there is no console window; none is created for it.
    if (!CConsoleWindow::Exists())
        return;
    CConsoleWindow::Instance()->Clear();
    QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A line holding just a carriage return passes SkipEmptyParts and is empty only after the
    // chop: "a\r\n\r\nb" splits into "a\r", "\r" and "b" and prints as a and b.
    lines.removeAll(QString());
    ConsolePrintLines(lines, QColor(Qt::transparent));
}

} // namespace

// ---- The program's answers -----------------------------------------------------

int ProgramSnapshotHost::ReadItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step)
{
    return ReadSnapshotItem(item, data, status, step);
}

int ProgramSnapshotHost::WriteItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step)
{
    return WriteSnapshotItem(item, data, step);
}

QList<SnapshotMemoryItem> ProgramSnapshotHost::ItemList()
{
    return SnapshotMemoryItems();
}

// The register window's name: the target may not know the register at all.
QString ProgramSnapshotHost::RegisterName(U32 index)
{
    // The name lookup takes an int, so a larger index gets no name instead of turning negative;
    // value(0) gives an empty string when no name is found.
    return index > U32(INT_MAX) ? QString() : FirstRegisterWindowNames(int(index)).value(0);
}

void ProgramSnapshotHost::Progress(int percent)
{
    SnapshotShowProgress(percent);
}

void ProgramSnapshotHost::LoadBegin()
{
    OnSnapshotLoadBegin();
}

void ProgramSnapshotHost::LoadEnd(int result)
{
    OnSnapshotLoadEnd(*this, result);
}

int ProgramSnapshotHost::SaveBegin(U32)
{
    return OnSnapshotSaveBegin();
}

void ProgramSnapshotHost::SaveEnd(int)
{
    OnSnapshotSaveEnd(*this);
}

void ProgramSnapshotHost::SetConsoleText(const QByteArray& text)
{
    SetSnapshotConsoleText(text);
}

QByteArray ProgramSnapshotHost::ConsoleText()
{
    return CConsoleWindow::Exists() ? CConsoleWindow::Instance()->GetText().toLatin1() : QByteArray();
}

void ProgramSnapshotHost::SetTerminalText(const QByteArray& text)
{
    SetSnapshotTerminalText(text);
}

QByteArray ProgramSnapshotHost::TerminalText()
{
    // Uses a terminal window only if there is one already, and otherwise saves an empty text.
    CTerminalWindow* terminal = CTerminalWindow::ExistingInstance();
    return terminal ? terminal->GetText().toLatin1() : QByteArray();
}

QString ProgramSnapshotHost::TargetDevice()
{
    CDevice* device = CDevice::Current();
    const QString name = device ? QString::fromLatin1(device->GetSettings().DeviceName) : QString();
    return name.isEmpty() ? QStringLiteral("Unspecified") : name;
}

QString ProgramSnapshotHost::CpuModel()
{
    CDevice* device = CDevice::Current();
    return device ? QString::fromLatin1(device->GetCoreName()) : QString();
}

QString ProgramSnapshotHost::EmulatorModel()
{
    CDevice* device = CDevice::Current();
    return device ? QString::fromLatin1(device->GetTraxoFirmwareText()) : QString();
}

QString ProgramSnapshotHost::ProgramFile()
{
    return FileNameOf(GetProgramFilePath());
}

QString ProgramSnapshotHost::ProjectFile()
{
    return FileNameOf(CurrentProjectFilePath());
}

QString ProgramSnapshotHost::ByteOrder()
{
    CDevice* device = CDevice::Current();
    // Anything but 1 reads as little endian, including the 0 that stands in when there is no
    // device.
    auto order = [](int endian) { return endian == 1 ? QStringLiteral("big endian") : QStringLiteral("little endian"); };
    return QStringLiteral("data: %1, code: %2")
        .arg(order(device ? device->GetDataEndian() : 0), order(device ? device->GetSecondEndian() : 0));
}

QString ProgramSnapshotHost::ProgramBuild()
{
    if (GetProgramFilePath().isEmpty())
        return {};
    const QByteArray buildId = GetProgramBuildId();
    if (!buildId.isEmpty())
        return QStringLiteral("build-id ") + QString::fromLatin1(buildId.toHex());
    // Without the linker's note: the bytes the program loads, where. The
    // first 160 bits of their SHA-256, as long as a build-id and short
    // enough to read in a question.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const U32 count = Core::GetProgramSectionCount();
    for (U32 i = 0; i < count; ++i) {
        ProgramSection section;
        if (!Core::GetProgramSection(i, &section) || !section.bytes)
            continue;
        U8 place[16];
        // Address and size go in ahead of the bytes, so the same bytes loaded elsewhere or divided
        // differently give another digest. The fixed byte order keeps it equal on every host.
        qToLittleEndian<U64>(section.loadAddress, place);
        qToLittleEndian<U64>(section.size, place + 8);
        digest.addData(QByteArrayView(place, sizeof place));
        digest.addData(QByteArrayView(section.bytes, qsizetype(section.size)));
    }
    // Twenty of the 32 digest bytes make 40 hex digits. A program without sections gets an empty
    // text.
    return count == 0 ? QString() : QStringLiteral("digest ") + QString::fromLatin1(digest.result().left(20).toHex());
}

bool ProgramSnapshotHost::LoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram)
{
    // Only the answer 1 lets the load go on.
    return AskLoadSnapshotOfOtherProgram(snapshotProgram, loadedProgram) == 1;
}
