#pragma once
// Debug snapshot files (<name>.tqsnap): what a debug session collected,
// saved as one compressed stream and loaded back for review without the
// target. Everything the writer and reader take from or give to the rest
// of the program passes through the host table of SnapshotHost.h.
#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One target data item: {flags, address or register index, size}; the same
// three fields, 24 bytes, as stored in the file.
struct SnapshotMemoryItem {
    U64 flags = 0;
    U64 address = 0;
    U64 size = 0;
};

// SnapshotMemoryItem::flags
enum : U64 {
    SNAPSHOT_ITEM_MEMORY = 0x1,       // memory region of the dialog's selection
    SNAPSHOT_ITEM_REGISTER_RANGE = 0x2, // memory-mapped register range
    SNAPSHOT_ITEM_CPU_REGISTER = 0x4, // address holds the register index; size 8
    SNAPSHOT_ITEM_SCRIPT = 0x8,       // requested by a snapshot script command
};

// The exclusion mask of SaveDebugSnapshot: a set bit leaves the part out.
enum : U32 {
    SNAPSHOT_EXCLUDE_MEMORY = 0x01,
    SNAPSHOT_EXCLUDE_REGISTERS = 0x02,
    SNAPSHOT_EXCLUDE_TRACE = 0x04,
    SNAPSHOT_EXCLUDE_POWER = 0x08,
    SNAPSHOT_EXCLUDE_DATA = 0x10,
    SNAPSHOT_EXCLUDE_TERMINAL = 0x20,
    SNAPSHOT_EXCLUDE_CONSOLE = 0x40,
};

// 0 on success, -1 on failure (CopySnapshotMessage gives the reason). The
// file is written whole or not at all.
int SaveDebugSnapshot(const QString& path, U32 excludeMask);
// 0 on success, -1 on failure (CopySnapshotMessage gives the reason), -2
// when the snapshot was taken of another program than the one loaded and
// the host declined it: nothing is loaded and the session is untouched.
int LoadDebugSnapshot(const QString& path);
// 0 when the file is a snapshot, with its stored information text and a
// size line in text; -1 otherwise, with the current session's information
// text in text.
int CheckSnapshotFile(const QString& path, QString& text);
// The message of the last save, load or check (at most 255 characters).
QString CopySnapshotMessage();
// The information text that heads every snapshot: nine lines, then the
// program's build.
QString FormatSnapshotInfo();

// The snapshot item list: descriptors with one data array each. A save
// writes them (flag-8 items take their bytes from here before the target);
// a load leaves the flag-8 items of the file here with their bytes.
void AddSnapshotMemoryItem(const SnapshotMemoryItem& item, const QByteArray& data = QByteArray());
// True with the requested bytes when a stored item holds them: CPU register
// items match a stored register of the same index, anything else a stored
// range that contains the requested one.
bool ReadSnapshotMemory(const SnapshotMemoryItem& item, QByteArray& bytes);
QList<SnapshotMemoryItem> SnapshotMemoryItems();
void ClearSnapshotItems();
