// The sections of a debug snapshot other than the counter records, and the
// state the writer and reader share.
#include "foundation/SysVars.h"
#include "target/snapshot/SnapshotFormat.h"
#include "target/snapshot/SnapshotHost.h"
#include "target/samples/KvbSampleStore.h"
#include "target/samples/PowerSampleStore.h"
#include "target/trace/InstTraceStore.h"

#include <QtEndian>

#include <memory>
#include <new>

namespace snapshot {

namespace {

// Bytes read at a time where a length from the file decides the amount: the
// buffer grows only with data that is really there.
constexpr U64 kReadPiece = 1 << 20;

// Reads n bytes into out, growing it piece by piece: 0 or -1.
int ReadGrowing(CompressedFile file, U64 n, QByteArray& out)
{
    // On failure out is left with what was read so far plus the piece that failed, so callers must
    // not use it after -1.
    out.clear();
    while (U64(out.size()) < n) {
        // The last piece is cut to what is missing: 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. A
        // length of 0 reads nothing and succeeds.
        const U64 piece = std::min(kReadPiece, n - U64(out.size()));
        const qsizetype at = out.size();
        out.resize(at + qsizetype(piece));
        if (CompressedFileReadByHandle(file, out.data() + at, piece) != 0)
            return -1;
    }
    return 0;
}

QString TargetDataWriteError(const char* what)
{
    return QStringLiteral("failed to store target data to session file %1").arg(QLatin1String(what));
}

QString TargetDataReadError(const char* what)
{
    return QStringLiteral("failed to load target data from session file: %1").arg(QLatin1String(what));
}

} // namespace

// Hands out the one message that the whole snapshot code shares. A caller that writes through the
// reference bypasses the length limit that SetMessage applies.
QString& Message()
{
    static QString message;
    return message;
}

void SetMessage(const QString& text)
{
    Message() = text.left(kMessageMax);
}

// Adds the compressed file's own error to the message already set, so the message has to be set
// first. Without a pending error the message stays unchanged.
void AppendFileError()
{
    const int code = CompressedFileLastError();
    if (code == 0)
        return;
    QString text;
    CompressedFileGetErrorText(code, text);
    SetMessage(Message() + QStringLiteral(": ") + text);
}

namespace {

// Why a file was refused. The place follows the reader as it moves through the file, while the
// reason is fixed by the first Mark call after a clear.
struct Refusal {
    QString place;
    QString reason;
};

Refusal& ReadRefusal()
{
    static Refusal refusal;
    return refusal;
}

} // namespace

// Has to run before a new read: the Mark functions keep an existing reason, so one left from an
// earlier file would hide the new one.
void ClearRefusal()
{
    ReadRefusal() = Refusal{};
}

void SetReadPlace(const QString& place)
{
    ReadRefusal().place = place;
}

// Builds the reason from the place set last, for example "damaged at the target data". Readers
// therefore call SetReadPlace before the read that may fail. A reason already present stays,
// because the first failure is the closest to the cause.
void MarkDamaged()
{
    Refusal& r = ReadRefusal();
    if (r.reason.isEmpty())
        r.reason = r.place.isEmpty() ? QStringLiteral("damaged") : QStringLiteral("damaged at ") + r.place;
}

void MarkTooLarge(const QString& what)
{
    if (ReadRefusal().reason.isEmpty())
        ReadRefusal().reason = QStringLiteral("too large: ") + what;
}

void MarkNotSnapshot()
{
    if (ReadRefusal().reason.isEmpty())
        ReadRefusal().reason = QStringLiteral("not a debug snapshot file");
}

QString RefusalReason()
{
    return ReadRefusal().reason;
}

// Puts the reason in brackets behind the message, as in "... (not a debug snapshot file)". Like
// SetMessage elsewhere, it cuts the result at kMessageMax, so a long message can lose the end of
// the reason.
void AppendRefusal()
{
    const QString reason = RefusalReason();
    if (!reason.isEmpty())
        SetMessage(Message() + QStringLiteral(" (") + reason + QLatin1Char(')'));
}

// Numbers are stored in little-endian order whatever the host's order is, and ReadU32 and ReadU64
// turn them back. The result is that of the file write, 0 on success.
int WriteU32(int slot, U32 value)
{
    const U32 le = qToLittleEndian(value);
    return CompressedFileWrite(slot, &le, sizeof le);
}

int WriteU64(int slot, U64 value)
{
    const U64 le = qToLittleEndian(value);
    return CompressedFileWrite(slot, &le, sizeof le);
}

// The value is assigned after a complete read, so a failed read leaves the caller's variable as it
// was.
int ReadU32(CompressedFile file, U32& value)
{
    U32 le = 0;
    if (CompressedFileReadByHandle(file, &le, sizeof le) != 0)
        return -1;
    value = qFromLittleEndian(le);
    return 0;
}

int ReadU64(CompressedFile file, U64& value)
{
    U64 le = 0;
    if (CompressedFileReadByHandle(file, &le, sizeof le) != 0)
        return -1;
    value = qFromLittleEndian(le);
    return 0;
}

// ---- Instruction trace, power and KVB samples ------------------------------

U64 EstimateTraceSize()
{
    // The fixed part comes to 16 + 2 * 28 = 72 bytes. With a count of 1000 and 10 stamps the
    // estimate is 72 + 8000 + 160 = 8232 bytes. It has to follow any change to the layout that the
    // trace store writes.
    return 16 + 2 * (8 + 8 + 8 + 4) + U64(InstTraceCount()) * 8 + U64(InstTraceStampCount()) * 16;
}

U64 EstimatePowerSize()
{
    return PowerSectionSize();
}

U64 EstimateKvbSize()
{
    return KvbSectionSize();
}

// The stores save and load these sections themselves, with their own magic constants. The checks
// stop the build if a constant here and its twin in a store drift apart.
static_assert(kTraceMagic == INST_TRACE_SECTION_MAGIC);
static_assert(kPowerMagic == POWER_SECTION_MAGIC);
static_assert(kKvbMagic == KVB_SECTION_MAGIC);

int SaveTraceSection(CompressedFile file)
{
    return SaveInstTraceSection(file);
}

int LoadTraceSection(CompressedFile file)
{
    const int result = LoadInstTraceSection(file);
    // The store's codes become the snapshot's: 0 is read, -2 is a section that is not there, and
    // any other value is a failure.
    return result == 0 ? kRead : result == -2 ? kAbsent : kFailed;
}

int SavePowerSection(CompressedFile file)
{
    // The leading :: selects the sample store's function. Without it, name lookup would find this
    // function of the same name first.
    if (::SavePowerSection(file) == 0)
        return 0;
    SetMessage(QStringLiteral("error saving power trace data"));
    return -1;
}

int LoadPowerSection(CompressedFile file)
{
    const int result = ::LoadPowerSection(file);
    // A missing section (-2) is no error, so it sets no message and is reported as absent.
    if (result == -1)
        SetMessage(QStringLiteral("error loading power trace data"));
    return result == 0 ? kRead : result == -2 ? kAbsent : kFailed;
}

int SaveKvbSection(CompressedFile file)
{
    if (::SaveKvbSection(file) == 0)
        return 0;
    SetMessage(QStringLiteral("failed to write KVB data to file"));
    return -1;
}

int LoadKvbSection(CompressedFile file)
{
    // Works as LoadPowerSection does: the call goes to the store's function, and an absent section
    // passes without a message.
    const int result = ::LoadKvbSection(file);
    if (result == -1)
        SetMessage(QStringLiteral("failed to read KVB data from file"));
    return result == 0 ? kRead : result == -2 ? kAbsent : kFailed;
}

// ---- Console and terminal logs ---------------------------------------------

int SaveLogSection(CompressedFile file, bool terminal)
{
    SnapshotHostServices& host = SnapshotHost();
    const QByteArray text = terminal ? host.TerminalText() : host.ConsoleText();
    const int slot = CompressedFileSlotOf(file);
    // The record is an 8-byte magic, a 4-byte length and the text without a terminator, so a text
    // of 3 bytes takes 15. The chain stops at the first write that fails. LoadLogSection reads the
    // fields in this same order.
    if (WriteU64(slot, kLogMagic) != 0 || WriteU32(slot, U32(text.size())) != 0
        || CompressedFileWrite(slot, text.constData(), U64(text.size())) != 0) {
        SetMessage(QStringLiteral("failed to save log to session file"));
        return -1;
    }
    return 0;
}

int LoadLogSection(CompressedFile file, bool terminal)
{
    const QString log = terminal ? QStringLiteral("terminal log") : QStringLiteral("console log");
    // Set before the first read, so that damage found from here on names this log.
    SetReadPlace(QStringLiteral("the ") + log);
    const int magic = CompressedFileExpectMagic(file, kLogMagic);
    if (magic != 0) {
        // The value -2 means that the section is absent, which is allowed. Any other non-zero
        // result means the file could not be read properly here.
        if (magic != -2)
            MarkDamaged();
        return magic == -2 ? kAbsent : kFailed;
    }
    U32 length = 0;
    if (ReadU32(file, length) != 0) {
        SetMessage(QStringLiteral("failed to read log from session file"));
        MarkDamaged();
        return kFailed;
    }
    if (length == 0)
        return kRead;
    const SysVarEntry* pref = SysVarAt(PREF_TERMINAL_DATA_LIMIT);
    // The setting counts in thousands of bytes: a value of 500 gives a limit of 500000, so a log
    // of exactly 500000 bytes loads and one of 500001 is refused. Where the entry has no current
    // value, its default applies.
    const U64 limit = (pref && pref->current ? SysVarValue(pref) : SysVarDefaultValue(pref)) * 1000;
    // Checked before the text is read, so a log over the limit takes up no memory.
    if (length > limit) {
        SetMessage(QStringLiteral("the log data stored within the session file exceeds the size limit"));
        MarkTooLarge(QStringLiteral("a %1 of %2 bytes, at most %3").arg(log).arg(length).arg(limit));
        return kFailed;
    }
    QByteArray text;
    if (ReadGrowing(file, length, text) != 0) {
        SetMessage(QStringLiteral("failed to read log from session file"));
        MarkDamaged();
        return kFailed;
    }
    // Reports the whole text as one step, once it has been read.
    ReportSnapshotProgress(length);
    SnapshotHostServices& host = SnapshotHost();
    // The host gets the text after the complete read, so a damaged log does not replace what the
    // host shows.
    if (terminal)
        host.SetTerminalText(text);
    else
        host.SetConsoleText(text);
    return kRead;
}

// ---- Target data -----------------------------------------------------------

namespace {

// The item a failed read names: a register by name where one is known,
// memory by its range.
QString SnapshotItemText(const SnapshotMemoryItem& item)
{
    // For a CPU register the address field holds the register's index, which also serves as the
    // text when the host knows no name.
    if (item.flags & SNAPSHOT_ITEM_CPU_REGISTER) {
        const QString name = SnapshotHost().RegisterName(U32(item.address));
        return QStringLiteral("register ") + (name.isEmpty() ? QString::number(item.address) : name);
    }
    // The end shown is the last byte, not the one after it: 0x100 bytes at 0x1000 read "memory
    // 0x00001000-0x000010ff". This needs a size above 0, which SaveTargetData ensures by dropping
    // empty items first.
    return QStringLiteral("memory 0x%1-0x%2")
        .arg(item.address, 8, 16, QLatin1Char('0'))
        .arg(item.address + item.size - 1, 8, 16, QLatin1Char('0'));
}

} // namespace

int SaveTargetData(CompressedFile file)
{
    SnapshotHostServices& host = SnapshotHost();
    QList<SnapshotMemoryItem> items = host.ItemList();
    // An empty range holds nothing, and a load would refuse it.
    items.removeIf([](const SnapshotMemoryItem& item) { return item.size == 0; });
    const int slot = CompressedFileSlotOf(file);
    if (WriteU64(slot, kTargetDataMagic) != 0) {
        SetMessage(TargetDataWriteError("failed to write magic byte"));
        return -1;
    }
    // The total starts with the 4 bytes of the item count, then takes in each item's descriptor
    // and bytes. It is summed after the empty items are gone, so that it agrees with the count and
    // the items written below.
    U64 length = 4;
    for (const SnapshotMemoryItem& item : items)
        length += item.size + kItemDescriptorSize;
    if (WriteU64(slot, length) != 0) {
        SetMessage(TargetDataWriteError("failed to write total size"));
        return -1;
    }
    if (WriteU32(slot, U32(items.size())) != 0) {
        SetMessage(TargetDataWriteError("failed to write NumItems"));
        return -1;
    }
    for (const SnapshotMemoryItem& item : items) {
        // A load refuses larger items: they are not written at all.
        if (item.size > kMaxItemSize) {
            SetMessage(TargetDataWriteError("failed to allocate data buffer"));
            return -1;
        }
        // The nothrow form gives null instead of an exception, so running out of memory ends as an
        // ordinary save error. The trailing () clears the buffers, so bytes that ReadItem leaves
        // alone are saved as zeros. The status bytes serve the call and do not go into the file.
        std::unique_ptr<U8[]> data(new (std::nothrow) U8[item.size]());
        std::unique_ptr<U8[]> status(new (std::nothrow) U8[item.size]());
        if (!data || !status) {
            SetMessage(TargetDataWriteError(!data ? "failed to allocate data buffer" : "status buffer is NULL"));
            return -1;
        }
        // The item is read in full before its descriptor is written, so a failed read leaves no
        // descriptor without data behind it. Buffers live for one pass of the loop, which keeps
        // one item in memory at a time.
        if (host.ReadItem(item, data.get(), status.get(), &ReportSnapshotProgress) < 0) {
            SetMessage(TargetDataWriteError("failed to read target data item") + QStringLiteral(" (")
                       + SnapshotItemText(item) + QLatin1Char(')'));
            return -1;
        }
        // The order of flags, address, size and bytes is the file format. LoadTargetData reads the
        // same order, so the two must change together.
        if (WriteU64(slot, item.flags) != 0) {
            SetMessage(TargetDataWriteError("failed to write target data item flags"));
            return -1;
        }
        if (WriteU64(slot, item.address) != 0) {
            SetMessage(TargetDataWriteError("failed to write target data item address"));
            return -1;
        }
        if (WriteU64(slot, item.size) != 0) {
            SetMessage(TargetDataWriteError("failed to write target data item size"));
            return -1;
        }
        if (CompressedFileWrite(slot, data.get(), item.size) != 0) {
            SetMessage(TargetDataWriteError("failed to write target data"));
            return -1;
        }
    }
    return 0;
}

int LoadTargetData(CompressedFile file)
{
    SetReadPlace(QStringLiteral("the target data"));
    const int magic = CompressedFileExpectMagic(file, kTargetDataMagic);
    if (magic != 0) {
        if (magic != -2)
            MarkDamaged();
        return magic == -2 ? kAbsent : kFailed;
    }
    // Each failure to read is the file's damage at the field read.
    auto damaged = [](const char* what) {
        SetMessage(TargetDataReadError(what));
        MarkDamaged();
        return kFailed;
    };
    U64 length = 0;
    if (ReadU64(file, length) != 0)
        return damaged("failed to read total size");
    U32 count = 0;
    if (ReadU32(file, count) != 0)
        return damaged("failed to read number of items");
    // The count comes from the file, so it is bounded before the loop relies on it. Exactly
    // kMaxItems is still accepted.
    if (count > kMaxItems) {
        SetMessage(TargetDataReadError("invalidate number of items"));
        MarkTooLarge(QStringLiteral("%1 items, at most %2").arg(count).arg(kMaxItems));
        return kFailed;
    }
    SnapshotHostServices& host = SnapshotHost();
    for (U32 i = 0; i < count; ++i) {
        // Items are numbered from 1 for the reader: the first of three is "item 1 of 3 of the
        // target data". Setting the place on each pass makes damage name the item it was found in.
        const QString place = QStringLiteral("item %1 of %2 of the target data").arg(i + 1).arg(count);
        SetReadPlace(place);
        SnapshotMemoryItem item;
        if (ReadU64(file, item.flags) != 0)
            return damaged("failed to read item flags");
        if (ReadU64(file, item.address) != 0)
            return damaged("failed to read item address");
        if (ReadU64(file, item.size) != 0)
            return damaged("failed to read item size");
        // A save drops empty items, so a size of 0 in the file counts as damage.
        if (item.size == 0)
            return damaged("invalid item size");
        // Reported as too large rather than damaged, and before any of the item's bytes are read.
        if (item.size > kMaxItemSize) {
            SetMessage(TargetDataReadError("invalid item size"));
            MarkTooLarge(QStringLiteral("%1 holds %2 bytes, at most %3").arg(place).arg(item.size).arg(kMaxItemSize));
            return kFailed;
        }
        QByteArray data;
        if (ReadGrowing(file, item.size, data) != 0)
            return damaged("failed to read data");
        // Of the host's results, -1 ends the load, while a skipped item (-3) lets it go on. Items
        // handed over earlier are not taken back on failure. The file is not marked damaged, since
        // its data was read correctly. The pointer is valid for this pass only, because data is
        // destroyed at its end.
        if (host.WriteItem(item, reinterpret_cast<const U8*>(data.constData()), &ReportSnapshotProgress) == -1) {
            SetMessage(TargetDataReadError("failed to write data to target"));
            return kFailed;
        }
    }
    return kRead;
}

} // namespace snapshot
