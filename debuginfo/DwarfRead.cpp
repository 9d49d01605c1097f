/*
 * Reads integers of 1, 2, 4 or 8 bytes in either byte order, with the public functions fixing the
 * order and two shared helpers doing the bounded read by offset or by moving pointer.
 */
#include "debuginfo/DwarfRead.h"

#include "debuginfo/DataReader.h"

namespace {
bool validWidth(int width)
{
    return width == 1 || width == 2 || width == 4 || width == 8;
}

// Bad arguments give 0. The offset advances only after a successful read, so an unchanged offset
// tells a failure from a stored zero.
U64 readAt(const U8* bytes, U64 size, U64* offset, int width, bool littleEndian)
{
    if (!bytes || !offset || !validWidth(width))
        return 0;
    const DataReader reader(bytes, size, littleEndian);
    DataCursor cursor(*offset);
    const U64 value = reader.unsignedValue(cursor, static_cast<unsigned>(width));
    if (cursor)
        *offset = cursor.offset();
    return value;
}

U64 readNext(const U8** pointer, const U8* end, int width, bool littleEndian)
{
    if (!pointer || !*pointer || !end || end < *pointer || !validWidth(width))
        return 0;
    // The bytes left up to end are the reader's whole size, so a read cannot pass end.
    const DataReader reader(*pointer, static_cast<U64>(end - *pointer), littleEndian);
    DataCursor cursor;
    const U64 value = reader.unsignedValue(cursor, static_cast<unsigned>(width));
    if (cursor)
        *pointer += cursor.offset();
    return value;
}
} // namespace

U64 dwarf::get_le_at(const U8* bytes, U64 size, U64* offset, int width)
{
    return readAt(bytes, size, offset, width, true);
}

U64 dwarf::get_le_next(const U8** cursor, const U8* end, int width)
{
    return readNext(cursor, end, width, true);
}

U64 dwarf::get_be_at(const U8* bytes, U64 size, U64* offset, int width)
{
    return readAt(bytes, size, offset, width, false);
}

U64 dwarf::get_be_next(const U8** cursor, const U8* end, int width)
{
    return readNext(cursor, end, width, false);
}
