#pragma once
// The bytes of an open program file, read on first request.
//
// Room for the whole file is reserved when it opens (huge pages that nobody
// touches cost no memory), and each stretch is read into its place the first
// time someone asks for it, so the image keeps its layout and a pointer once
// handed out stays valid until the file is freed. Much of a large program's
// debug information (location and range lists above all) is not needed by
// the open, and often not at all.
//
// Where the kernel grants a read lease on the file, the image is the file
// mapped read-only (LeasedFileMapping.h): no page is zeroed and no byte
// copied, and a program rebuilt in place while it is open cannot crash the
// debugger, because the mapping becomes a copy of itself before any writer
// may touch the file. Elsewhere the file is read into the reserved room.
// Either way the file stays open, and once the image may differ from the
// file (the lease broken, or a read) a stretch is handed out only after a
// check that the file still has the size and modification time it had when
// it was opened; once it has changed, no byte of the new version is handed
// out, so the image never mixes two versions of the program.
#include "debuginfo/HugePageMemory.h"
#include "debuginfo/LeasedFileMapping.h"
#include "foundation/Types.h"

#include <ctime>
#include <memory>
#include <mutex>

class ElfFileImage {
public:
    ElfFileImage() = default;
    ~ElfFileImage();
    ElfFileImage(const ElfFileImage&) = delete;
    ElfFileImage& operator=(const ElfFileImage&) = delete;

    // 0, or the error code: ELF_ERR_OPEN (no path, not a readable regular
    // file), ELF_ERR_FILE_SIZE (empty, or larger than maxSize),
    // ELF_ERR_OUT_OF_MEMORY (no room to reserve).
    int Open(const char* path, U64 maxSize);

    U64 Size() const { return m_size; }
    // The start of the image: only the stretches Read has answered hold the
    // file's bytes.
    const U8* Base() const { return m_base; }

    // The file's bytes [offset, offset + size), read in first where they are
    // not yet; any thread. Null with the error code in *error when the range
    // lies outside the file (ELF_ERR_READ), cannot be read (ELF_ERR_READ) or
    // the file has changed since it was opened (ELF_ERR_FILE_SIZE when its
    // size did, else ELF_ERR_READ).
    const U8* Read(U64 offset, U64 size, int* error) const;

    // Bytes of the image that have been read in (handed out, when mapped).
    U64 BytesRead() const;
    // Whether the image is the file mapped under a lease.
    bool IsMapped() const { return m_mapped; }

private:
    // The file is read in whole huge pages: a first touch costs the page
    // fault and the zeroing of the whole page anyway, and one fault per
    // 4 KiB page would cost more than the reading. Overlapping requests never
    // read a byte twice.
    static constexpr U64 PieceSize = dwarf::HugePageSize;

    int fileChanged() const;

    int m_fd = -1;
    bool m_mapped = false;
    LeasedFileMapping m_mapping;
    U64 m_size = 0;
    timespec m_modified = {};
    U8* m_base = nullptr;

    mutable std::mutex m_lock;
    // Per piece: read in yet. Guarded by m_lock.
    mutable std::unique_ptr<bool[]> m_pieceRead;
    // The error that stops every later read (a changed file); guarded by m_lock.
    mutable int m_stopError = 0;
    mutable U64 m_bytesRead = 0;
};
