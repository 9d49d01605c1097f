/*
 * Serves a regular file's bytes from one stretch of memory as long as the file, either the leased
 * mapping or reserved room filled by pread. Open must succeed before Read is of use. Read works
 * under one lock and in whole pieces, and marks a piece as read only once the change check has
 * passed. The first change found is remembered and stops further pieces, while ranges whose pieces
 * were all read earlier are still answered.
 */
#include "debuginfo/ElfFileImage.h"

#include "debuginfo/ElfErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

ElfFileImage::~ElfFileImage()
{
    if (m_mapped)
        m_mapping.Release();
    else
        dwarf::huge_free(m_base, m_size);
    if (m_fd >= 0)
        close(m_fd);
}

int ElfFileImage::Open(const char* path, U64 maxSize)
{
    if (!path || !*path)
        return ELF_ERR_OPEN;
    // Stays open for the later reads; when a step below fails, the destructor closes it.
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return ELF_ERR_OPEN;
    struct stat st = {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ELF_ERR_OPEN;
    if (st.st_size <= 0 || static_cast<U64>(st.st_size) > maxSize)
        return ELF_ERR_FILE_SIZE;
    // Size and time must be stored before fileChanged runs, since it compares the file with them.
    m_size = static_cast<U64>(st.st_size);
    m_modified = st.st_mtim;
    // A change between the size taken above and the lease is caught here:
    // the file is then read, and the first read finds the change.
    if (m_mapping.Map(m_fd, m_size) && fileChanged() == 0) {
        m_mapped = true;
        m_base = const_cast<U8*>(m_mapping.Base());
    } else {
        m_mapping.Release();
        m_base = static_cast<U8*>(dwarf::huge_alloc(m_size));
    }
    if (!m_base)
        return ELF_ERR_OUT_OF_MEMORY;
    // Rounded up, so a file of PieceSize + 1 bytes gets two flags; the trailing () starts them all
    // as false.
    m_pieceRead.reset(new (std::nothrow) bool[(m_size + PieceSize - 1) / PieceSize]());
    if (!m_pieceRead)
        return ELF_ERR_OUT_OF_MEMORY;
    return 0;
}

int ElfFileImage::fileChanged() const
{
    struct stat st = {};
    if (fstat(m_fd, &st) != 0)
        return ELF_ERR_READ;
    if (static_cast<U64>(st.st_size) != m_size)
        return ELF_ERR_FILE_SIZE;
    if (st.st_mtim.tv_sec != m_modified.tv_sec || st.st_mtim.tv_nsec != m_modified.tv_nsec)
        return ELF_ERR_READ;
    return 0;
}

const U8* ElfFileImage::Read(U64 offset, U64 size, int* error) const
{
    const auto fail = [error](int code) -> const U8* {
        if (error)
            *error = code;
        return nullptr;
    };
    // Compares size with what is left after offset, because offset + size could wrap around and
    // pass.
    if (!m_base || offset > m_size || size > m_size - offset)
        return fail(ELF_ERR_READ);
    if (size == 0)
        return m_base + offset;
    const U64 last = (offset + size - 1) / PieceSize;
    std::lock_guard<std::mutex> lock(m_lock);
    for (U64 piece = offset / PieceSize; piece <= last;) {
        if (m_pieceRead[piece]) {
            ++piece;
            continue;
        }
        if (m_stopError)
            return fail(m_stopError);
        // Joins neighbouring unread pieces into one run with one check: for pieces 2 to 5 with 4
        // already read, the runs are 2-3 and 5.
        U64 end = piece;
        while (end <= last && !m_pieceRead[end])
            ++end;
        const U64 from = piece * PieceSize;
        const U64 to = end * PieceSize < m_size ? end * PieceSize : m_size;
        // A mapped image skips this loop; otherwise pread may deliver less than asked, so it goes
        // on until the run is full.
        for (U64 at = from; !m_mapped && at < to;) {
            const ssize_t n = pread(m_fd, m_base + at, to - at, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A file cut short says so, as a mapped one does.
                if (const int changed = fileChanged()) {
                    m_stopError = changed;
                    return fail(changed);
                }
                return fail(ELF_ERR_READ);
            }
            at += static_cast<U64>(n);
        }
        // Under an unbroken lease the file cannot have changed. Otherwise
        // checked after the read, so that a change during it is caught too;
        // the pieces just read stay unread and are never handed out.
        if (m_mapped && m_mapping.CopyFailed()) {
            m_stopError = ELF_ERR_READ;
            return fail(ELF_ERR_READ);
        }
        if (!m_mapped || m_mapping.Broken()) {
            if (const int changed = fileChanged()) {
                m_stopError = changed;
                return fail(changed);
            }
        }
        for (U64 p = piece; p < end; ++p)
            m_pieceRead[p] = true;
        m_bytesRead += to - from;
        piece = end;
    }
    return m_base + offset;
}

U64 ElfFileImage::BytesRead() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytesRead;
}
