// Feeds arbitrary bytes to the debug snapshot reader through its public
// entries (LoadDebugSnapshot, CheckSnapshotFile). The first byte chooses the
// form: odd, the rest is the compressed file as it lies on disk (the LZMA
// decoder's side); even, the rest is the decompressed content, compressed
// here first (the section readers' side). The host keeps the script items
// and drops everything else, as without a target, and names a program of
// its own for the stored one to be compared with.
#include "FuzzInputFile.h"

#include "foundation/CompressedFile.h"
#include "target/snapshot/DebugSnapshot.h"
#include "target/snapshot/SnapshotHost.h"

#include <QString>
#include <QtGlobal>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class FuzzSnapshotHost final : public SnapshotHostServices {
public:
    // A program loaded, so that the stored one is read and compared; a
    // snapshot of another is loaded all the same.
    QString ProgramFile() override { return QStringLiteral("fuzz.elf"); }
    QString ProgramBuild() override { return QStringLiteral("digest 00"); }
    int WriteItem(const SnapshotMemoryItem& item, const U8* data, SnapshotProgressStep step) override
    {
        if (item.flags & SNAPSHOT_ITEM_SCRIPT)
            AddSnapshotMemoryItem(item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(item.size)));
        if (step)
            step(item.size);
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    static const std::string path = FuzzInputPath(".tqsnap");
    static FuzzInputCleanup cleanup{path};
    if (!ready) {
        ready = true;
        qInstallMessageHandler(quiet);
        static FuzzSnapshotHost host;
        SetSnapshotHostServices(&host);
    }
    if (size == 0)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    if (raw) {
        if (!WriteFuzzInput(path, data + 1, size - 1))
            return 0;
    } else {
        const CompressedFile f = CompressedFileOpen(QString::fromStdString(path),
                                                    COMPRESSED_FILE_WRITE | COMPRESSED_FILE_CREATE
                                                        | COMPRESSED_FILE_TRUNCATE);
        if (f == COMPRESSED_FILE_NONE)
            return 0;
        CompressedFileWrite(CompressedFileSlotOf(f), data + 1, size - 1);
        if (CompressedFileClose(f) != 0)
            return 0;
    }
    const QString file = QString::fromStdString(path);
    QString text;
    CheckSnapshotFile(file, text);
    LoadDebugSnapshot(file);
    QByteArray bytes;
    ReadSnapshotMemory({SNAPSHOT_ITEM_MEMORY, 0x20000000, 4}, bytes);
    ReadSnapshotMemory({SNAPSHOT_ITEM_CPU_REGISTER, 0, 8}, bytes);
    ClearSnapshotItems();
    return 0;
}
