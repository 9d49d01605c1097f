#pragma once
// The program's answers to the debug snapshot writer and reader.
#include "target/snapshot/SnapshotHost.h"

// The program's answers: the target through the device data manager, the
// console and terminal windows, the status bar and the project's
// OnSnapshotSave and OnSnapshotLoad handlers. No dialog: the selection is
// empty and the warnings stay in the list (SnapshotDialogHost adds the
// dialog). Tests derive from it to replace one answer.
class ProgramSnapshotHost : public SnapshotHostServices {
public:
    int ReadItem(const SnapshotMemoryItem& item, U8* data, U8* status, SnapshotProgressStep step) override;
    int WriteItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step) override;
    QList<SnapshotMemoryItem> ItemList() override;
    QString RegisterName(U32 index) override;
    void Progress(int percent) override;
    void LoadBegin() override;
    void LoadEnd(int result) override;
    int SaveBegin(U32 excludeMask) override;
    void SaveEnd(int result) override;
    void SetConsoleText(const QByteArray& text) override;
    QByteArray ConsoleText() override;
    void SetTerminalText(const QByteArray& text) override;
    QByteArray TerminalText() override;
    QString TargetDevice() override;
    QString CpuModel() override;
    QString EmulatorModel() override;
    QString ProgramFile() override;
    QString ProjectFile() override;
    QString ByteOrder() override;
    QString ProgramBuild() override;
    bool LoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram) override;

protected:
    ~ProgramSnapshotHost() = default;
};
