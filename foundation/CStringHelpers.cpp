/*
 * Formats and edits C strings and converts between text, numbers and raw bytes. Formatters can
 * return pointers into per-thread storage: hex digits without a caller's buffer and long blank
 * runs take turns in a ring, while time stamps and FormatHexCString without a buffer share one
 * scratch buffer. Such a result must be used or copied before later calls on the same thread
 * overwrite it. The replace, copy and append functions work within a capacity that counts the
 * terminator. The parsers return 0 or -1 and store a value only on success.
 */
#include "foundation/CStringHelpers.h"

#include "platform/HexDigit.h"

#include "foundation/PrintfEngine.h"

#include <cstring>

namespace {

constexpr int RING_COUNT = 5;
constexpr int RING_SIZE = 1024;

// The five-buffer ring behind FormatHexDigits and BlankString; per thread,
// since the device thread formats too.
char* NextRingBuffer()
{
    thread_local char buffers[RING_COUNT][RING_SIZE];
    thread_local int index = 0;
    // A returned buffer is handed out again by the fifth later request on the same thread, so up
    // to five results can be used together in one expression.
    index = (index + 1) % RING_COUNT;
    return buffers[index];
}

// Shared by the two replace operations. The search goes on after each
// inserted replacement, so a replacement containing the pattern never loops.
int ReplaceCString(size_t capacity, char* text, const char* pattern, const char* replacement, bool firstOnly)
{
    // An empty pattern is refused because strstr would match it at every position, and with an
    // empty replacement the search would never advance.
    if (!text || !pattern || !replacement || !*pattern)
        return -1;
    const size_t patternLength = std::strlen(pattern);
    const size_t replacementLength = std::strlen(replacement);
    size_t length = std::strlen(text);
    char* at = text;
    while ((at = std::strstr(at, pattern)) != nullptr) {
        const size_t newLength = length - patternLength + replacementLength;
        // The capacity must also hold the terminator. Replacements made before this point stay in
        // the text when -1 is returned.
        if (newLength >= capacity)
            return -1;
        // The tail is moved before the replacement is copied in, as a longer replacement would
        // overwrite it. The extra byte carries the terminator along.
        std::memmove(at + replacementLength, at + patternLength, length - (at - text) - patternLength + 1);
        std::memcpy(at, replacement, replacementLength);
        length = newLength;
        at += replacementLength;
        if (firstOnly)
            break;
    }
    return 0;
}

} // namespace

int HexValue(char c)
{
    return HexDigitValue(c);
}

char* ScratchTextBuffer()
{
    thread_local char buffer[SCRATCH_TEXT_BUFFER_SIZE];
    return buffer;
}

int HexDigitCount(U64 value)
{
    // The upper half fits 32 bits, so this recurses only once: 0x100000000 gives 8 + 1 = 9 digits.
    // Zero counts as one digit.
    if (value > 0xFFFFFFFFu)
        return 8 + HexDigitCount(value >> 32);
    int count = 1;
    while (value > 0xF) {
        value >>= 4;
        ++count;
    }
    return count;
}

const char* FormatHexDigits(char* buffer, U64 value, bool prefix, int digitCount)
{
    static const char digits[] = "0123456789ABCDEF";
    if (digitCount <= 0)
        digitCount = HexDigitCount(value);
    // With prefix and terminator, 1000 digits take 1003 bytes and fit a ring buffer. A caller's
    // own buffer needs the same room for its digit count.
    if (digitCount > 1000)
        digitCount = 1000;
    char* out = buffer ? buffer : NextRingBuffer();
    char* p = out;
    if (prefix) {
        *p++ = '0';
        *p++ = 'x';
    }
    // Positions from 16 up are written as zeros, since shifting a 64-bit value by 64 or more is
    // undefined. A count below the value's own length drops the high digits: 0x1234 with 2 digits
    // gives "34".
    for (int position = digitCount - 1; position >= 0; --position)
        *p++ = position >= 16 ? '0' : digits[(value >> (4 * position)) & 0xF];
    *p = 0;
    return out;
}

const char* FormatHexCString(char* buffer, U64 value)
{
    return FormatHexDigits(buffer ? buffer : ScratchTextBuffer(), value, true, HexDigitCount(value));
}

const char* FormatTimeStampCString(U64 value, bool unit, bool nanoseconds, bool blanks)
{
    // Integer arithmetic gives the same digits as the division in doubles for
    // every value a double holds exactly, and stays exact beyond.
    const U64 perSecond = nanoseconds ? 1000000000u : 1000000u;
    const U64 seconds = value / perSecond;
    const U64 minutes = seconds / 60;
    const U64 hours = minutes / 60;
    const U64 fraction = value % perSecond;
    const char* separator = blanks ? " " : "";
    const char* unitText = unit ? " s" : "";
    char* out = ScratchTextBuffer();
    char groups[64];
    if (nanoseconds)
        FormatMessage(groups, sizeof groups, "%03u%s%03u%s%03u%s", unsigned(fraction / 1000000), separator,
                      unsigned(fraction / 1000 % 1000), separator, unsigned(fraction % 1000), unitText);
    else
        FormatMessage(groups, sizeof groups, "%03u%s%03u%s", unsigned(fraction / 1000), separator,
                      unsigned(fraction % 1000), unitText);
    // Leading fields that are zero are left out, and the hours are not wrapped into days. Without
    // blanks and unit, 61500000 microseconds give 61 seconds and a fraction of 500000, hence
    // "01:01.500000".
    if (hours > 0)
        FormatMessage(out, SCRATCH_TEXT_BUFFER_SIZE, "%llu:%02u:%02u.%s", hours, unsigned(minutes % 60),
                      unsigned(seconds % 60), groups);
    else if (minutes % 60 != 0)
        FormatMessage(out, SCRATCH_TEXT_BUFFER_SIZE, "%02u:%02u.%s", unsigned(minutes % 60), unsigned(seconds % 60),
                      groups);
    else
        FormatMessage(out, SCRATCH_TEXT_BUFFER_SIZE, "%u.%s", unsigned(seconds % 60), groups);
    return out;
}

// The limits are one minute and 1, 10, 100 and 1000 hours in nanoseconds, tested from the largest
// down. A value equal to a limit gets the narrower width.
int TimeTextWidth(double nanoseconds)
{
    if (nanoseconds > 3.6e15)
        return 22;
    if (nanoseconds > 3.6e14)
        return 21;
    if (nanoseconds > 3.6e13)
        return 20;
    if (nanoseconds > 3.6e12)
        return 18;
    if (nanoseconds > 6e10)
        return 16;
    return 13;
}

const char* BlankString(int n)
{
    static const char blanks[] = "          ";
    if (n <= 0)
        return "";
    // Points into the tail of the constant, so 3 skips seven blanks and leaves three. No ring
    // buffer is used up for these short runs.
    if (n <= 10)
        return blanks + (10 - n);
    if (n > RING_SIZE - 1)
        n = RING_SIZE - 1;
    char* out = NextRingBuffer();
    std::memset(out, ' ', n);
    out[n] = 0;
    return out;
}

// The result points into the path itself and lives as long as it. Both slash kinds separate; a
// path without a separator, or one ending in it, gives an empty text.
const char* FileNameOfCPath(const char* path)
{
    if (!path)
        return "";
    const char* name = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name ? name : "";
}

void CopyCString(char* destination, const char* source, size_t capacity)
{
    if (!destination || !source || capacity == 0)
        return;
    // Stops one short of the capacity, so the copy is cut if necessary but still terminated.
    size_t n = 0;
    while (n + 1 < capacity && source[n]) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
}

void AppendCString(char* buffer, const char* source, size_t n, size_t capacity)
{
    if (!buffer || !source || capacity == 0)
        return;
    // The capacity is that of the whole buffer, not the room left. The bounded length keeps the
    // scan inside a buffer without a terminator, which then gets one in its last byte.
    size_t length = strnlen(buffer, capacity);
    if (length >= capacity) {
        buffer[capacity - 1] = 0;
        return;
    }
    for (size_t i = 0; i < n && source[i] && length + 1 < capacity; ++i)
        buffer[length++] = source[i];
    buffer[length] = 0;
}

int ReplaceAllCString(size_t capacity, char* text, const char* pattern, const char* replacement)
{
    return ReplaceCString(capacity, text, pattern, replacement, false);
}

int ReplaceFirstCString(size_t capacity, char* text, const char* pattern, const char* replacement)
{
    return ReplaceCString(capacity, text, pattern, replacement, true);
}

int QuoteCString(char* text)
{
    if (!text)
        return -1;
    // The two quotes and the terminator are added in place, so the caller's buffer must have room
    // for three more than the text length, at most 256 bytes.
    const size_t length = strnlen(text, 254);
    if (length >= 254)
        return -1;
    std::memmove(text + 1, text, length);
    text[0] = '"';
    text[length + 1] = '"';
    text[length + 2] = 0;
    return 0;
}

int ParseHexCString(const char* text, U32* out)
{
    if (!text)
        return -1;
    // Text before the first hex digit or x is skipped, and the run ends at the first other
    // character. A run of more than 16 characters is refused.
    auto inRun = [](char c) { return HexValue(c) >= 0 || c == 'x' || c == 'X'; };
    const char* start = text;
    while (*start && !inRun(*start))
        ++start;
    size_t runLength = 0;
    while (inRun(start[runLength]))
        ++runLength;
    if (runLength == 0 || runLength > 16)
        return -1;
    // As strtol with base 16 reads the run's first 15 characters, but over
    // the full 32 bits: addresses such as 0xE000ED00 must survive.
    const size_t limit = runLength < 15 ? runLength : 15;
    size_t i = 0;
    if (limit >= 3 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X') && HexValue(start[2]) >= 0)
        i = 2;
    U64 value = 0;
    for (; i < limit && HexValue(start[i]) >= 0; ++i) {
        value = value * 16 + HexValue(start[i]);
        if (value > 0xFFFFFFFFu)
            value = 0x100000000u; // saturates; stays above the limit
    }
    if (out)
        *out = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<U32>(value);
    return 0;
}

int ParseIntCString(const char* text, I32* out)
{
    if (!text)
        return -1;
    U32 value = 0;
    // A prefix counts only with a hex digit after it; otherwise "0x" is read as decimal 0. Blanks
    // and signs are not accepted. The 32 bits are reinterpreted as signed, so "0xFFFFFFFF" gives
    // -1.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexValue(text[2]) >= 0) {
        for (const char* p = text + 2; HexValue(*p) >= 0; ++p)
            value = value * 16 + HexValue(*p);
    } else if (text[0] >= '0' && text[0] <= '9') {
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + (*p - '0');
    } else {
        return -1;
    }
    if (out)
        *out = static_cast<I32>(value);
    return 0;
}

// Moves the cursor behind the last digit on success, so that successive numbers can be read from
// one text; on failure it stays put. The sign comes before the prefix, and "-1" gives all 64 bits
// set.
int ParseHexInt64(const char** cursor, U64* out)
{
    if (!cursor || !*cursor)
        return -1;
    const char* p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0)
        p += 2;
    if (HexValue(*p) < 0)
        return -1;
    U64 value = 0;
    for (; HexValue(*p) >= 0; ++p)
        value = value * 16 + HexValue(*p);
    if (out)
        *out = negative ? U64(0) - value : value;
    *cursor = p;
    return 0;
}

U32 ReadUInt32Endian(const U8* bytes, bool bigEndian)
{
    // Each byte is widened before the shift, because a promoted signed int could not hold a top
    // byte of 0x80 or more shifted by 24. The bytes 12 34 56 78 give 0x12345678 here and
    // 0x78563412 below.
    if (bigEndian)
        return U32(bytes[0]) << 24 | U32(bytes[1]) << 16 | U32(bytes[2]) << 8 | U32(bytes[3]);
    return U32(bytes[3]) << 24 | U32(bytes[2]) << 16 | U32(bytes[1]) << 8 | U32(bytes[0]);
}

U64 ReadUInt64Endian(const U8* bytes, bool bigEndian)
{
    // Big-endian means most significant byte first across all eight bytes,
    // as the memory window expects of an 8-byte big-endian item.
    if (bigEndian)
        return U64(ReadUInt32Endian(bytes, true)) << 32 | ReadUInt32Endian(bytes + 4, true);
    // In little-endian order the second four bytes are the upper half.
    return U64(ReadUInt32Endian(bytes + 4, false)) << 32 | ReadUInt32Endian(bytes, false);
}
