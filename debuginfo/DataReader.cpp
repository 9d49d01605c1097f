/*
 * Sign extension, LEB128 numbers, text and raw byte runs are decoded here. The cursor moves only
 * when a read succeeds, so a failed one leaves it where the read began. Returned pointers lead
 * into the viewed memory and are good only as long as it is.
 */
#include "debuginfo/DataReader.h"

#include <cstring>

DataReader DataReader::sub(U64 offset, U64 length) const
{
    if (offset > m_size)
        return DataReader(nullptr, 0, m_littleEndian);
    // Subtracting avoids a wrap on a huge length: offset 8 and length 5 in a 10-byte view give 2
    // bytes.
    if (length > m_size - offset)
        length = m_size - offset;
    return DataReader(m_data + offset, length, m_littleEndian);
}

I64 DataReader::signedValue(DataCursor& c, unsigned width) const
{
    const U64 value = unsignedValue(c, width);
    if (!c.ok() || width >= 8)
        return static_cast<I64>(value);
    const unsigned bits = width * 8;
    const U64 sign = U64(1) << (bits - 1);
    // Flipping the sign bit, then subtracting it, extends the sign: the byte 0xFE becomes 0x7E,
    // and 0x7E - 0x80 is -2.
    return static_cast<I64>((value ^ sign) - sign);
}

U64 DataReader::uleb128Long(DataCursor& c) const
{
    if (!c.ok())
        return 0;
    const U64 start = c.m_offset;
    U64 offset = start;
    U64 result = 0;
    unsigned count = 0;
    for (;;) {
        if (offset >= m_size) {
            c.fail(start);
            return 0;
        }
        const U8 byte = m_data[offset++];
        // The limit keeps the shift below 64; 0xAC 0x02 gives 44 + (2 << 7) = 300.
        if (count < 9)
            result |= U64(byte & 0x7F) << (7 * count);
        ++count;
        if (!(byte & 0x80))
            break;
    }
    c.m_offset = offset;
    return result;
}

I64 DataReader::sleb128(DataCursor& c) const
{
    if (!c.ok())
        return 0;
    const U64 start = c.m_offset;
    U64 offset = start;
    U64 result = 0;
    unsigned count = 0;
    U8 byte = 0;
    for (;;) {
        if (offset >= m_size) {
            c.fail(start);
            return 0;
        }
        byte = m_data[offset++];
        if (count < 9)
            result |= U64(byte & 0x7F) << (7 * count);
        ++count;
        if (!(byte & 0x80))
            break;
    }
    // At most nine groups (63 bits) are kept, so there is always a bit above
    // them to extend the sign from.
    const unsigned shift = count < 9 ? 7 * count : 63;
    // Bit 6 of the last byte is the sign: a lone 0x7E has shift 7 and gives -2.
    if (byte & 0x40)
        result |= ~U64(0) << shift;
    c.m_offset = offset;
    return static_cast<I64>(result);
}

const char* DataReader::cstring(DataCursor& c) const
{
    if (!c.ok())
        return nullptr;
    // After a seek past the end, the length given to memchr would wrap without this.
    if (c.m_offset >= m_size) {
        c.fail(c.m_offset);
        return nullptr;
    }
    const U8* start = m_data + c.m_offset;
    const void* end = std::memchr(start, 0, m_size - c.m_offset);
    if (!end) {
        c.fail(c.m_offset);
        return nullptr;
    }
    c.m_offset += static_cast<const U8*>(end) - start + 1;
    return reinterpret_cast<const char*>(start);
}

const U8* DataReader::bytes(DataCursor& c, U64 length) const
{
    if (!c.ok())
        return nullptr;
    // An empty view has no pointer to give, so even length 0 fails, though skip accepts it at
    // offset 0.
    if (!isValidRange(c.m_offset, length) || !m_data) {
        c.fail(c.m_offset);
        return nullptr;
    }
    const U8* p = m_data + c.m_offset;
    c.m_offset += length;
    return p;
}

bool DataReader::skip(DataCursor& c, U64 length) const
{
    if (!c.ok())
        return false;
    if (!isValidRange(c.m_offset, length)) {
        c.fail(c.m_offset);
        return false;
    }
    c.m_offset += length;
    return true;
}
