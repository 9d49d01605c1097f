#pragma once
// What the debug snapshot writer and reader take from and give back to the
// rest of the program: the target's items, the console and terminal texts,
// the information texts, the status bar and the project's handlers, and the
// snapshot dialog's selection and warnings. The program installs its answers
// at set-up; until then (and once the application quits) the snapshot
// touches nothing outside its file: no items, no console or terminal text,
// loaded items are skipped. Tests and the fuzz target install their own.
#include "foundation/CAddrRange.h"
#include "foundation/InstalledServices.h"
#include "target/snapshot/DebugSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The progress step: bytes done.
using SnapshotProgressStep = int (*)(U64 bytes);

// What the snapshot dialog contributes: its selection for a save.
struct SnapshotSelection {
    QList<U32> registers;       // CPU register indexes
    QAddrRanges registerRanges; // memory-mapped registers
    QAddrRanges memoryRegions;
};

// Adds the selection's items to the snapshot item list, as a save writes
// them: the registers and register ranges, then the memory regions merged
// where they touch. The mask's memory and register bits leave their part
// out.
void AddSnapshotSelectionItems(const SnapshotSelection& selection, U32 excludeMask);

class SnapshotHostServices {
public:
    // The item's bytes (and one status byte each) from the stored items or
    // the target: 0, or negative.
    virtual int ReadItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step);
    // A loaded item back to the target or the caches: 0, -1 (fails the
    // load) or -3 (skipped).
    virtual int WriteItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step);
    // The items to save.
    virtual QList<SnapshotMemoryItem> ItemList();
    // The name of a CPU register by its index, for messages; empty when
    // none is known.
    virtual QString RegisterName(U32 index);
    // The whole percent done.
    virtual void Progress(int percent);
    virtual void LoadBegin();
    // result 0 or -1.
    virtual void LoadEnd(int result);
    // Prepares the item list; the result of the project's handler.
    virtual int SaveBegin(U32 excludeMask);
    // result 0 or -1.
    virtual void SaveEnd(int result);
    // The console and terminal windows' plain text, 8-bit.
    virtual void SetConsoleText(const QByteArray& text);
    virtual QByteArray ConsoleText();
    virtual void SetTerminalText(const QByteArray& text);
    virtual QByteArray TerminalText();
    // The values of the information text.
    virtual QString TargetDevice();
    virtual QString CpuModel();
    virtual QString EmulatorModel();
    virtual QString ProgramFile();
    virtual QString ProjectFile();
    virtual QString ByteOrder();
    // The loaded program's build identity ("build-id <hex>", or "digest
    // <hex>" of the bytes it loads); empty without a program.
    virtual QString ProgramBuild();
    // Asked before a load when the snapshot was taken of another program
    // than the one loaded (each named by file and build): whether to load
    // it all the same. The snapshot's own answer loads it.
    virtual bool LoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram);
    // The snapshot dialog's selection for a save; empty without a dialog.
    virtual SnapshotSelection Selection();
    // Shows the warnings a load or save collected under the title and text;
    // false when nothing shows them (they then stay in the list). A refused
    // load's reason offers nothing to do about the project.
    virtual bool ShowWarnings(const QString& title, const QString& text, const QStringList& warnings,
                              bool refused = false);

protected:
    ~SnapshotHostServices() = default;
};

// Installed once at set-up; null returns the snapshot to its own answers.
inline void SetSnapshotHostServices(SnapshotHostServices* s) { InstalledServices<SnapshotHostServices>::Set(s); }
// The installed services, or the snapshot's own answers: never null. Once
// the application quits, the own answers whatever is installed.
SnapshotHostServices& SnapshotHost();
inline bool SnapshotHostServicesInstalled() { return InstalledServices<SnapshotHostServices>::Installed(); }

// The warnings of the current load or save ("FLASH memory data @ ...", a
// failed load's message); a save or load starts with none.
void AddSnapshotWarning(const QString& text);
QStringList SnapshotWarnings();
void ClearSnapshotWarnings();
// Takes the shown warnings off the list (the others stay).
void RemoveSnapshotWarnings(const QStringList& shown);
// The path of the last save or load, for the warnings text.
QString SnapshotFilePath();
void SetSnapshotFilePath(const QString& path);

