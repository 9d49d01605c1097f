#pragma once
// Large zeroed areas straight from the system, aligned to and sized in
// 2 MiB, with the kernel asked to back them with huge pages. The readers
// touch tens of megabytes while a program opens (the file image, the entry
// table, the arena's blocks); in 4 KiB pages every first touch is a page
// fault and most reads miss the address cache, which cost more than the
// parsing itself.
#include <cstddef>

namespace dwarf {
constexpr size_t HugePageSize = size_t{2} << 20;

// size rounded up to whole huge pages, or 0 when that overflows.
size_t huge_rounded(size_t size);
// Zeroed memory of huge_rounded(size) bytes, or null (size 0, no memory).
void* huge_alloc(size_t size);
// Gives back what huge_alloc(size) returned; null is fine.
void huge_free(void* memory, size_t size);
// Asks the kernel to back the whole huge pages inside [data, data + bytes)
// with huge pages, for memory from elsewhere (a vector's reserve) that is
// about to be written once; only advice: the system may decline.
void huge_advise(const void* data, size_t bytes);

// Zeroed pieces of HugePieceSize bytes, two to a huge page: the halves go
// to whichever caller asks next (any thread), so that many small arenas
// leave at most one half unused between them. Each piece is given back on
// its own.
constexpr size_t HugePieceSize = HugePageSize / 2;
void* huge_piece_alloc();
void huge_piece_free(void* piece);
} // namespace dwarf
