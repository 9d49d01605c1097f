#include "foundation/CompressedFile.h"

#include <QByteArray>
#include <QHash>
#include <QtEndian>

#include <cstring>

namespace {

struct Slot {
    CompressedFile handle = COMPRESSED_FILE_NONE;
    QString path;
    U32 flags = 0;
    QByteArray bytes;
    qsizetype readPosition = 0;
    U64 byteCount = 0;
};

struct Layer {
    Slot table[COMPRESSED_FILE_SLOTS];
    QHash<QString, QByteArray> files;
    CompressedFile nextHandle = 1;
    int lastError = 0;
    U64 progressTotal = 0;
    double progressPercent = 0;
    int progressReported = 0;
    SnapshotProgressCallback progressCallback = nullptr;
};

Layer& L()
{
    static Layer layer;
    return layer;
}

Slot* SlotAt(int slot)
{
    if (slot < 0 || slot >= COMPRESSED_FILE_SLOTS || L().table[slot].handle == COMPRESSED_FILE_NONE)
        return nullptr;
    return &L().table[slot];
}

int Fail(int code)
{
    L().lastError = code;
    return -1;
}

} // namespace

int CompressedFileLastError()
{
    return L().lastError;
}

CompressedFile CompressedFileOpen(const QString& path, U32 flags)
{
    Layer& l = L();
    for (const Slot& s : l.table) {
        if (s.handle != COMPRESSED_FILE_NONE && s.path == path)
            return s.handle;
    }
    Slot* free = nullptr;
    for (Slot& s : l.table) {
        if (s.handle == COMPRESSED_FILE_NONE) {
            free = &s;
            break;
        }
    }
    if (!free) {
        Fail(COMPRESSED_FILE_ERR_TOO_MANY);
        return COMPRESSED_FILE_NONE;
    }
    const bool writing = (flags & COMPRESSED_FILE_WRITE) != 0;
    if (!writing && !l.files.contains(path)) {
        Fail(COMPRESSED_FILE_ERR_OPEN);
        return COMPRESSED_FILE_NONE;
    }
    *free = Slot{};
    free->handle = l.nextHandle++;
    free->path = path;
    free->flags = flags;
    if (!writing) {
        free->bytes = l.files.value(path);
        free->byteCount = static_cast<U64>(free->bytes.size());
    }
    return free->handle;
}

int CompressedFileClose(CompressedFile handle)
{
    Slot* s = SlotAt(CompressedFileSlotOf(handle));
    if (!s)
        return -1;
    if (s->flags & COMPRESSED_FILE_WRITE)
        L().files.insert(s->path, s->bytes);
    *s = Slot{};
    return 0;
}

int CompressedFileSlotOf(CompressedFile handle)
{
    if (handle == COMPRESSED_FILE_NONE)
        return -1;
    for (int i = 0; i < COMPRESSED_FILE_SLOTS; ++i) {
        if (L().table[i].handle == handle)
            return i;
    }
    return -1;
}

U64 CompressedFileByteCount(int slot)
{
    const Slot* s = SlotAt(slot);
    return s ? s->byteCount : 0;
}

int CompressedFileWrite(int slot, const void* data, U64 n)
{
    Slot* s = SlotAt(slot);
    if (!s || !(s->flags & COMPRESSED_FILE_WRITE) || (!data && n > 0))
        return -1;
    if (n == 0)
        return 0;
    s->bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(n));
    s->byteCount += n;
    return 0;
}

int CompressedFileRead(int slot, void* buffer, U64 n)
{
    Slot* s = SlotAt(slot);
    if (!s || (s->flags & COMPRESSED_FILE_WRITE) || (!buffer && n > 0))
        return -1;
    const U64 available = static_cast<U64>(s->bytes.size() - s->readPosition);
    const U64 taken = n < available ? n : available;
    if (taken > 0)
        std::memcpy(buffer, s->bytes.constData() + s->readPosition, taken);
    s->readPosition += static_cast<qsizetype>(taken);
    if (taken < n)
        return Fail(COMPRESSED_FILE_ERR_PAST_END);
    return 0;
}

int CompressedFileReadByHandle(CompressedFile handle, void* buffer, U64 n)
{
    return CompressedFileRead(CompressedFileSlotOf(handle), buffer, n);
}

int CompressedFileExpectMagic(CompressedFile handle, U64 magic)
{
    Slot* s = SlotAt(CompressedFileSlotOf(handle));
    if (!s || (s->flags & COMPRESSED_FILE_WRITE))
        return -1;
    if (s->bytes.size() - s->readPosition < 8)
        return Fail(COMPRESSED_FILE_ERR_PAST_END);
    const U64 next = qFromLittleEndian<U64>(s->bytes.constData() + s->readPosition);
    if (next != magic)
        return -2;
    s->readPosition += 8;
    return 0;
}

void BeginSnapshotProgress(U64 totalBytes, SnapshotProgressCallback callback)
{
    Layer& l = L();
    l.progressTotal = totalBytes;
    l.progressPercent = 0;
    l.progressReported = 0;
    l.progressCallback = callback;
}

int ReportSnapshotProgress(U64 n)
{
    Layer& l = L();
    if (l.progressTotal == 0)
        return 0;
    l.progressPercent += static_cast<double>(n) * 100.0 / static_cast<double>(l.progressTotal);
    if (l.progressPercent - 1 > l.progressReported) {
        l.progressReported = static_cast<int>(l.progressPercent);
        if (l.progressCallback)
            l.progressCallback(l.progressReported);
    }
    return 0;
}
