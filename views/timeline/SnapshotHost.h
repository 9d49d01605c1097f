#pragma once
// What the debug snapshot writer and reader take from and give back to the
// rest of the program: one table of functions, filled with the program's own
// (FillSnapshotHostCallbacks) the first time a snapshot is saved or loaded,
// and emptied when the application quits. Tests and the fuzz target install
// a table of their own.
#include "foundation/CAddrRange.h"
#include "views/timeline/DebugSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The progress step: bytes done.
using SnapshotProgressStep = int (*)(U64 bytes);

struct SnapshotHostCallbacks {
    // 0: the item's bytes (and one status byte each) from the stored items or
    // the target: 0, or negative.
    int (*readItem)(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step) = nullptr;
    // 1: a loaded item back to the target or the caches: 0, -1 (fails the
    // load) or -3 (skipped).
    int (*writeItem)(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step) = nullptr;
    // 2: the items to save.
    QList<SnapshotMemoryItem> (*itemList)() = nullptr;
    // 3: the whole percent done.
    int (*progress)(int percent) = nullptr;
    // 4
    int (*logMessage)(const QString& text) = nullptr;
    // 5: result 0 or -1.
    void (*loadEnd)(int result) = nullptr;
    // 6
    void (*loadBegin)() = nullptr;
    // 7: result 0 or -1.
    void (*saveEnd)(int result) = nullptr;
    // 8: prepares the item list; the result of the project's handler.
    int (*saveBegin)(U32 excludeMask) = nullptr;
    // 9-12: the console and terminal windows' plain text, 8-bit.
    int (*setConsoleText)(const QByteArray& text) = nullptr;
    QByteArray (*getConsoleText)() = nullptr;
    int (*setTerminalText)(const QByteArray& text) = nullptr;
    QByteArray (*getTerminalText)() = nullptr;
    // 13-18: the values of the information text.
    QString (*targetDevice)() = nullptr;
    QString (*cpuModel)() = nullptr;
    QString (*emulatorModel)() = nullptr;
    QString (*programFile)() = nullptr;
    QString (*projectFile)() = nullptr;
    QString (*byteOrder)() = nullptr;
};

// Zeroes the table, stores the program's functions and returns the table.
SnapshotHostCallbacks* FillSnapshotHostCallbacks(SnapshotHostCallbacks* table);
// The table the snapshot code uses; filled with the program's functions on
// first use unless a table was installed before.
SnapshotHostCallbacks& SnapshotHost();
void SetSnapshotHostCallbacks(const SnapshotHostCallbacks& table);

// What the snapshot dialog contributes: its selection for a save and the
// display of the warnings a load or save collected. Without a dialog the
// selection is empty and the warnings stay in the list.
struct SnapshotSelection {
    QList<U32> registers;       // CPU register indexes
    QAddrRanges registerRanges; // memory-mapped registers
    QAddrRanges memoryRegions;
};
struct SnapshotDialogHooks {
    std::function<SnapshotSelection()> selection;
    // title, text, warnings; the list is emptied afterwards.
    std::function<void(const QString&, const QString&, const QStringList&)> showWarnings;
};
void SetSnapshotDialogHooks(const SnapshotDialogHooks& hooks);

// The warnings of the current load or save ("FLASH memory data @ ...", a
// failed load's message).
void AddSnapshotWarning(const QString& text);
QStringList SnapshotWarnings();
// The path of the last save or load, for the warnings text.
QString SnapshotFilePath();
void SetSnapshotFilePath(const QString& path);

// The program's callbacks, for tests that call one directly.
int ReadSnapshotItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step);
int WriteSnapshotItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step);
int SetSnapshotConsoleText(const QByteArray& text);
QByteArray GetSnapshotConsoleText();
