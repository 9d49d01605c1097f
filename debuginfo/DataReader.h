#pragma once
// The one bounds-checked reader for binary input (ELF images, DWARF sections).
//
// A DataReader is a view of bytes with a byte order; a DataCursor is a read
// position with a sticky error. Every read checks that it fits the view before
// touching memory; a read that does not fit records the first failing offset,
// returns 0 (or null) and turns every later read on that cursor into a no-op.
// Callers read a group of fields, then check the cursor once.
#include "foundation/Types.h"

#include <bit>
#include <cstring>

class DataCursor {
public:
    explicit DataCursor(U64 offset = 0) : m_offset(offset) {}

    U64 offset() const { return m_offset; }
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return !m_failed; }
    // Offset of the read that failed first (meaningful only when !ok()).
    U64 errorOffset() const { return m_errorOffset; }

    // Moves the position; a failed cursor stays failed.
    void seek(U64 offset) { m_offset = offset; }
    void clearError() { m_failed = false; m_errorOffset = 0; }

private:
    friend class DataReader;
    void fail(U64 at)
    {
        if (!m_failed) {
            m_failed = true;
            m_errorOffset = at;
        }
    }

    U64 m_offset = 0;
    bool m_failed = false;
    U64 m_errorOffset = 0;
};

class DataReader {
public:
    DataReader() = default;
    DataReader(const U8* data, U64 size, bool littleEndian)
        : m_data(size ? data : nullptr), m_size(data ? size : 0), m_littleEndian(littleEndian)
    {
    }

    const U8* data() const { return m_data; }
    U64 size() const { return m_size; }
    bool isLittleEndian() const { return m_littleEndian; }

    // True when [offset, offset + length) lies inside the view (no wrap).
    bool isValidRange(U64 offset, U64 length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    bool isValidOffset(U64 offset) const { return offset < m_size; }

    // A view of [offset, offset + length) clipped to this view.
    DataReader sub(U64 offset, U64 length) const;

    U8 u8(DataCursor& c) const { return static_cast<U8>(unsignedValue(c, 1)); }
    U16 u16(DataCursor& c) const { return static_cast<U16>(unsignedValue(c, 2)); }
    U32 u32(DataCursor& c) const { return static_cast<U32>(unsignedValue(c, 4)); }
    U64 u64(DataCursor& c) const { return unsignedValue(c, 8); }

    // An unsigned value of 1 to 8 bytes in the view's byte order, zero-extended.
    // Another width fails the cursor.
    U64 unsignedValue(DataCursor& c, unsigned width) const
    {
        if (!c.ok())
            return 0;
        if (width == 0 || width > 8 || !isValidRange(c.m_offset, width)) {
            c.fail(c.m_offset);
            return 0;
        }
        const U64 value = decode(m_data + c.m_offset, width, m_littleEndian);
        c.m_offset += width;
        return value;
    }
    // The same, sign-extended from its top bit.
    I64 signedValue(DataCursor& c, unsigned width) const;
    // A 4- or 8-byte address or offset.
    U64 address(DataCursor& c, unsigned width) const { return unsignedValue(c, width); }

    // LEB128: the low seven bits of the first nine bytes fill bits 0..62;
    // further bytes are consumed and ignored. A value that runs off the end of
    // the view fails the cursor and yields 0.
    U64 uleb128(DataCursor& c) const
    {
        // Most values (attribute codes, small numbers) fit one byte.
        if (c.ok() && c.m_offset < m_size && !(m_data[c.m_offset] & 0x80))
            return m_data[c.m_offset++];
        return uleb128Long(c);
    }
    I64 sleb128(DataCursor& c) const;

    // A zero-terminated text; null (and a failed cursor) when no terminator
    // lies inside the view. The cursor moves past the terminator.
    const char* cstring(DataCursor& c) const;

    // A pointer to length bytes at the cursor, or null when they do not fit.
    // Length 0 gives a non-null pointer only when the cursor is inside or at
    // the end of the view.
    const U8* bytes(DataCursor& c, U64 length) const;

    // Moves the cursor over length bytes; false (and a failed cursor) when
    // they do not fit.
    bool skip(DataCursor& c, U64 length) const;

    // Decodes width bytes at p in the given byte order. The caller has checked
    // the bounds.
    static U64 decode(const U8* p, unsigned width, bool littleEndian)
    {
        // The widths the formats use, read at once; the host is little-endian.
        if (littleEndian && std::endian::native == std::endian::little) {
            switch (width) {
            case 1:
                return p[0];
            case 2: {
                U16 v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                U32 v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case 8: {
                U64 v;
                std::memcpy(&v, p, 8);
                return v;
            }
            default:
                break;
            }
        }
        U64 value = 0;
        if (littleEndian) {
            for (unsigned i = width; i-- > 0;)
                value = (value << 8) | p[i];
        } else {
            for (unsigned i = 0; i < width; ++i)
                value = (value << 8) | p[i];
        }
        return value;
    }

private:
    U64 uleb128Long(DataCursor& c) const;

    const U8* m_data = nullptr;
    U64 m_size = 0;
    bool m_littleEndian = true;
};

// Sums and products of values read from the input, taken modulo 2^64 as the
// target's own 64-bit arithmetic would: a hostile operand (a factored offset
// near the signed limit, a line advance past it) wraps instead of
// overflowing a signed type.
inline I64 WrappingAdd(I64 a, I64 b)
{
    return static_cast<I64>(static_cast<U64>(a) + static_cast<U64>(b));
}
inline I64 WrappingMul(I64 a, I64 b)
{
    return static_cast<I64>(static_cast<U64>(a) * static_cast<U64>(b));
}
