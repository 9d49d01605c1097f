#pragma once
// A program file mapped read-only under a read lease, for the file image.
//
// Reading a large program into memory costs the kernel a zeroed page and a
// copy for every byte; a private mapping of the file costs neither. A mapped
// file that shrinks or changes under the debugger would fault or mix two
// versions, so the mapping is only made while the kernel holds a read lease
// on the file for this process: before anyone opens the file for writing or
// truncates it, the kernel tells the lease's holder and lets the writer wait
// until the lease is given back. On that word the mapping is replaced, in
// place, by an anonymous copy of its bytes, and then the lease is given back;
// addresses handed out stay valid and keep the version they were read from.
//
// Where no lease can be had (a file of another user, a file open for writing
// elsewhere, a file system without leases, no free signal) Map fails and the
// caller reads the file instead.
#include "foundation/Types.h"

#include <atomic>

class LeasedFileMapping {
public:
    LeasedFileMapping() = default;
    ~LeasedFileMapping();
    LeasedFileMapping(const LeasedFileMapping&) = delete;
    LeasedFileMapping& operator=(const LeasedFileMapping&) = delete;

    // Takes a read lease on the open file fd (a regular file opened
    // read-only) and maps its first size bytes. False, with nothing held,
    // when either cannot be had. The caller checks the file's size and time
    // after this, so that a change before the lease is seen too.
    bool Map(int fd, U64 size);
    // Unmaps and gives the lease back; before the file descriptor closes.
    void Release();

    const U8* Base() const { return m_base; }
    // Whether the lease has been broken (a writer opened the file or
    // truncated it): the image is then a copy of the bytes as they were,
    // and the file may differ from it from now on.
    bool Broken() const { return m_broken.load(std::memory_order_acquire) != Intact; }
    // Whether the bytes could not be copied when the lease broke (no
    // memory): the mapping is still the file's, which may shrink under it.
    bool CopyFailed() const { return m_broken.load(std::memory_order_acquire) == BrokenUncopied; }

    // Called by the lease signal's handler for the file descriptor fd.
    static void OnLeaseBreak(int fd);

private:
    U8* m_base = nullptr;
    U64 m_length = 0; // the mapping's length in whole pages
    int m_fd = -1;
    int m_slot = -1;
    enum : int { Intact = 0, BrokenCopied = 1, BrokenUncopied = 2 };
    std::atomic<int> m_broken{Intact};
};
