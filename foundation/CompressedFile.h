#pragma once
// The compressed session-file layer as the containers see it: ten slots,
// each found by its handle, with sequential reads and writes and a 64-bit
// magic look-ahead.
//
// Interim body: the bytes of a "file" live in memory, uncompressed, under
// its path for the life of the process. The snapshot files replace it with
// the LZMA-coded layer behind the same calls.
#include "foundation/Types.h"

#include <QString>

// A handle; COMPRESSED_FILE_NONE is no file.
using CompressedFile = qintptr;
constexpr CompressedFile COMPRESSED_FILE_NONE = 0;
constexpr int COMPRESSED_FILE_SLOTS = 10;

enum : U32 {
    COMPRESSED_FILE_READ = 0x001,
    COMPRESSED_FILE_WRITE = 0x002,
    COMPRESSED_FILE_CREATE = 0x010,
    COMPRESSED_FILE_TRUNCATE = 0x020,
};

// Last-error codes of the layer.
enum : int {
    COMPRESSED_FILE_ERR_OPEN = -104,
    COMPRESSED_FILE_ERR_TOO_MANY = -105,
    COMPRESSED_FILE_ERR_PAST_END = -107,
};
int CompressedFileLastError();

// The handle of the slot opened for the path (an already open path gives
// its slot's handle), or COMPRESSED_FILE_NONE with the last error set.
CompressedFile CompressedFileOpen(const QString& path, U32 flags);
// Frees the slot; 0 or -1 for an unknown handle.
int CompressedFileClose(CompressedFile handle);
// Slot index 0-9 of a handle, or -1.
int CompressedFileSlotOf(CompressedFile handle);
// Bytes written through CompressedFileWrite (writing), or the stream's size
// (reading); 0 for a bad slot.
U64 CompressedFileByteCount(int slot);

// 0 or -1.
int CompressedFileWrite(int slot, const void* data, U64 n);
// The next n bytes, 0; -1 when they are not all there (the bytes that were
// there are copied and consumed).
int CompressedFileRead(int slot, void* buffer, U64 n);
int CompressedFileReadByHandle(CompressedFile handle, void* buffer, U64 n);
// 0 when the next 8 bytes are the magic (consumed), -2 when they hold
// another value (not consumed), -1 for an unknown handle or fewer than 8
// bytes left.
int CompressedFileExpectMagic(CompressedFile handle, U64 magic);

// Progress of the current snapshot operation: total bytes and the callback
// that receives every new whole percent.
using SnapshotProgressCallback = void (*)(int percent);
void BeginSnapshotProgress(U64 totalBytes, SnapshotProgressCallback callback);
// Adds n bytes to the running percentage; 0.
int ReportSnapshotProgress(U64 n);
