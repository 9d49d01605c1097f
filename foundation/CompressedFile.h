#pragma once
// The compressed session-file layer: ten slots, each found by its handle,
// with sequential reads and writes and a 64-bit magic look-ahead. A file is
// one raw LZMA stream behind the 13-byte header of the LZMA-alone container
// (properties byte, dictionary size, decompressed size), with the exact size
// in the header and no end marker. Written files appear whole when they are
// closed, or not at all.
#include "foundation/Types.h"

#include <QString>

// A handle; COMPRESSED_FILE_NONE is no file.
using CompressedFile = qintptr;
constexpr CompressedFile COMPRESSED_FILE_NONE = 0;
constexpr int COMPRESSED_FILE_SLOTS = 10;

// Open flags. Without CREATE and TRUNCATE only an existing file opens;
// CREATE with NEW_ONLY refuses an existing one. The sharing and overlapped
// bits have no meaning here and are ignored.
enum : U32 {
    COMPRESSED_FILE_READ = 0x001,
    COMPRESSED_FILE_WRITE = 0x002,
    COMPRESSED_FILE_SHARE_READ = 0x004,
    COMPRESSED_FILE_SHARE_WRITE = 0x008,
    COMPRESSED_FILE_CREATE = 0x010,
    COMPRESSED_FILE_TRUNCATE = 0x020,
    COMPRESSED_FILE_APPEND = 0x040,
    COMPRESSED_FILE_NEW_ONLY = 0x080,
};

// Last-error codes of the layer.
enum : int {
    COMPRESSED_FILE_ERR_USAGE = -101,
    COMPRESSED_FILE_ERR_BITSTREAM = -102,
    COMPRESSED_FILE_ERR_PARAMETERS = -103,
    COMPRESSED_FILE_ERR_OPEN = -104,
    COMPRESSED_FILE_ERR_TOO_MANY = -105,
    COMPRESSED_FILE_ERR_READ = -106,
    COMPRESSED_FILE_ERR_PAST_END = -107,
    COMPRESSED_FILE_ERR_WRITE = -108,
    COMPRESSED_FILE_ERR_SEEK = -109,
    COMPRESSED_FILE_ERR_HEADER = -110,
    COMPRESSED_FILE_ERR_ENCODER_SETUP = -111,
    COMPRESSED_FILE_ERR_DECODE = -112,
    COMPRESSED_FILE_ERR_ENCODE = -113,
    COMPRESSED_FILE_ERR_FLUSH_ENCODER = -115,
    COMPRESSED_FILE_ERR_FLUSH_FILE = -116,
    // A device, a FIFO or a folder where a file to read should be.
    COMPRESSED_FILE_ERR_NOT_REGULAR = -117,
    // A device, a FIFO or a socket in the place of a file to write.
    COMPRESSED_FILE_ERR_NOT_REGULAR_TARGET = -118,
};
int CompressedFileLastError();
// Callers that report the error of their own operation clear it first.
void CompressedFileClearLastError();
// 0 with the code's text, or -1 (text unchanged) for a code without one.
int CompressedFileGetErrorText(int code, QString& text);

// Header facts of the files this layer writes.
constexpr int COMPRESSED_FILE_HEADER_SIZE = 13;
constexpr U32 COMPRESSED_FILE_DICTIONARY = 1u << 20;
// The largest dictionary a header may declare.
constexpr U32 COMPRESSED_FILE_MAX_DICTIONARY = 1u << 20;
// Bytes CompressedFileEncode takes at a time.
constexpr U64 COMPRESSED_FILE_STAGE_SIZE = 10000;

// The handle of the slot opened for the path (an already open path gives
// its slot's handle), or COMPRESSED_FILE_NONE with the last error set.
CompressedFile CompressedFileOpen(const QString& path, U32 flags);
// Frees the slot; 0, or -1 for an unknown handle or when a written file
// could not be completed (it is then not left behind).
int CompressedFileClose(CompressedFile handle);
// Frees the slot of a file being written without keeping the file: a failed
// save leaves the previous file (or none) in place.
int CompressedFileDiscard(CompressedFile handle);
// Slot index 0-9 of a handle, or -1.
int CompressedFileSlotOf(CompressedFile handle);
// Bytes written through CompressedFileWrite (writing), or the decompressed
// size the header declares (reading); 0 for a bad slot.
U64 CompressedFileByteCount(int slot);

// Appends at most COMPRESSED_FILE_STAGE_SIZE bytes; 0 or -1. The caller
// counts them.
int CompressedFileEncode(int slot, const void* data, U64 n);
// Appends any length and counts it; 0 or -1.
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
