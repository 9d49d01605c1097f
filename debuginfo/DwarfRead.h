#pragma once
// Byte-order readers of the DWARF reader, at an offset into a section or at
// a cursor. They are thin front doors to DataReader: a read that does not
// fit the given size (or end) yields 0 and leaves the position unchanged, as
// does a width other than 1, 2, 4 or 8 or a null argument.
#include "foundation/Types.h"

namespace dwarf {
U64 get_le_at(const U8* bytes, U64 size, U64* offset, int width);
U64 get_le_next(const U8** cursor, const U8* end, int width);
U64 get_be_at(const U8* bytes, U64 size, U64* offset, int width);
U64 get_be_next(const U8** cursor, const U8* end, int width);
} // namespace dwarf
