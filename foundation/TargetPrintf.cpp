/*
 * Expands a printf-style format text that is read, like its arguments, through the reader callback
 * from U64 target addresses, and writes the result into the caller's output buffer.
 * FormatTargetPrintf checks the context, fills in missing type sizes and runs a TargetFormatter.
 * Run fetches the format text in blocks, parses each conversion and steps the argument address
 * through ReadArgument; the conversion helpers then emit through Put. Put and Flush share the
 * buffer, its length and the running total in the caller's context, so text already in the buffer
 * is kept and new output goes after it.
 */
#include "foundation/TargetPrintf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/PrintfFields.h"

namespace {

enum class Length { None, Short, Long, LongLong };

// One parsed conversion. A width or precision of -1 means that none was given, which for the
// precision differs from 0: the zero flag of an integer counts only while the precision is
// negative.
struct TargetPrintfSpec {
    unsigned flags = 0;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
};

constexpr U32 FORMAT_BLOCK = 64;
constexpr U32 STRING_CHUNK = 512;

// Works for a single Run: the format and argument addresses only move forward, and the output
// state lives in the caller's context through m_out.
class TargetFormatter {
public:
    TargetFormatter(TargetPrintfContext& context, U64 formatAddress, U64 argumentAddress)
        : m_context(context), m_out(context.output), m_formatAddress(formatAddress), m_argument(argumentAddress)
    {
    }

    int Run();

private:
    // Next format character: 0 at the end, -1 when the text cannot be read.
    int NextFormatChar();
    void Put(char c);
    void Text(const char* text);
    void Flush();
    // Limits the characters produced by one call, counted in total, whether or not they found room
    // in the buffer.
    bool Full() const { return m_out.total >= TARGET_PRINTF_MAX_OUTPUT; }
    bool ReadArgument(int type, U32 size, U64& value);
    U32 SizeOf(Length length) const;
    int TypeOf(Length length) const;
    void Integer(const TargetPrintfSpec& spec, U64 magnitude, bool negative, unsigned base, bool upper);
    void String(const TargetPrintfSpec& spec, U64 address);
    // Reads the text at address through the stops of %s; calls sink per
    // character until it returns false. Returns the characters taken.
    template <typename Sink>
    int WalkString(U64 address, int limit, Sink sink);
    void Float(const TargetPrintfSpec& spec, char letter, bool longLong);

    TargetPrintfContext& m_context;
    TargetPrintfOutput& m_out;
    U64 m_formatAddress;
    // Address of the next argument, before alignment for its type.
    U64 m_argument;
    U8 m_block[FORMAT_BLOCK] = {};
    U32 m_blockLength = 0;
    U32 m_blockPosition = 0;
    // Counts the characters handed out over all blocks, so a format text without a terminator ends
    // at TARGET_PRINTF_MAX_FORMAT.
    int m_formatConsumed = 0;
    // Set when a block cannot be read; Run then returns -1 even though earlier output was
    // delivered.
    bool m_formatFailed = false;
};

int TargetFormatter::NextFormatChar()
{
    if (m_formatConsumed >= TARGET_PRINTF_MAX_FORMAT)
        return 0;
    if (m_blockPosition >= m_blockLength) {
        // Blocks end on 64-byte boundaries so that a format text close to the
        // end of a memory region reads without touching what lies beyond.
        const U32 want = FORMAT_BLOCK - static_cast<U32>(m_formatAddress % FORMAT_BLOCK);
        // With the address 0x2000003A the offset in the block is 58, so 6 bytes are asked for and
        // the next block starts aligned.
        const I32 n = m_context.reader.read(m_formatAddress, m_block, want, m_context.reader.user);
        if (n <= 0) {
            m_formatFailed = true;
            return -1;
        }
        // A short read is accepted: the address advances by what arrived, and the next call asks
        // for the rest up to the boundary. The clamp keeps the position inside m_block whatever
        // count the reader reports.
        m_blockLength = static_cast<U32>(n) < want ? static_cast<U32>(n) : want;
        m_blockPosition = 0;
        m_formatAddress += m_blockLength;
    }
    ++m_formatConsumed;
    // The block holds unsigned bytes, so a character above 127 comes back positive and cannot be
    // taken for the -1 of a failed read.
    return m_block[m_blockPosition++];
}

// Terminates the buffer, hands it over and starts it afresh. The callback is called without a
// check, so callers must test m_out.flush first.
void TargetFormatter::Flush()
{
    if (m_out.length >= 0 && m_out.length < m_out.capacity)
        m_out.buffer[m_out.length] = 0;
    m_out.flush(&m_out);
    m_out.length = 0;
}

void TargetFormatter::Put(char c)
{
    if (Full())
        return;
    // One byte stays reserved for the terminator. Without a flush callback, further characters are
    // counted but not stored: with a capacity of 4, "hello" leaves "hel" in the buffer and a total
    // of 5.
    if (m_out.length >= 0 && m_out.length + 1 < m_out.capacity)
        m_out.buffer[m_out.length++] = c;
    ++m_out.total;
    // Flushing as soon as the buffer is full, not at the next character, makes sure that the next
    // Put finds room.
    if (m_out.flush && m_out.length + 1 >= m_out.capacity)
        Flush();
}

void TargetFormatter::Text(const char* text)
{
    while (*text)
        Put(*text++);
}

// Aligns the argument address for the type, steps past the argument and reads it, without sign
// extension. False means that fewer than size bytes came; value is then 0, and the address has
// moved on all the same, so later conversions still find their arguments.
bool TargetFormatter::ReadArgument(int type, U32 size, U64& value)
{
    value = 0;
    m_context.sizes.align(&m_argument, type);
    const U64 address = m_argument;
    m_argument += size;
    if (size == 0)
        return true;
    // Eight bytes are enough because FormatTargetPrintf refuses any type size above 8.
    U8 bytes[8] = {};
    const I32 n = m_context.reader.read(address, bytes, size, m_context.reader.user);
    if (n < static_cast<I32>(size))
        return false;
    // The bytes are taken as little-endian, from the last one down: 34 12 gives 0x1234.
    for (U32 i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return true;
}

U32 TargetFormatter::SizeOf(Length length) const
{
    switch (length) {
    case Length::Short:
        return m_context.sizes.shortSize;
    case Length::Long:
        return m_context.sizes.longSize;
    case Length::LongLong:
        return m_context.sizes.longLongSize;
    default:
        return m_context.sizes.intSize;
    }
}

int TargetFormatter::TypeOf(Length length) const
{
    switch (length) {
    case Length::Short:
        return TPT_SHORT;
    case Length::Long:
        return TPT_LONG;
    case Length::LongLong:
        return TPT_LONG_LONG;
    default:
        return TPT_INT;
    }
}

// Prints sign, prefix, zeros and digits with their padding. The caller passes the magnitude and
// the sign separately, so the digits are always those of an unsigned number.
void TargetFormatter::Integer(const TargetPrintfSpec& spec, U64 magnitude, bool negative, unsigned base, bool upper)
{
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[64];
    int count = PrintfDigits(digits, magnitude, base, digitSet);

    int width = spec.width;
    int precision = spec.precision;
    // Both counts are reduced by one less than the digit count, so 1 means "filled" and the loops
    // below run while they are above 1. For "%5d" and 42 the width becomes 4, which gives three
    // spaces before the two digits.
    width -= count - 1;
    precision -= count - 1;
    const char sign = PrintfSignOf(spec.flags, negative);
    if (sign)
        --width;
    const bool prefix = (spec.flags & PRINTF_FLAG_ALT) && base == 16;
    if (prefix)
        width -= 2;
    // As in C, '-' wins over '0'.
    if ((spec.flags & PRINTF_FLAG_ZERO) && !(spec.flags & PRINTF_FLAG_LEFT) && spec.precision < 0) {
        // Zero padding is turned into a precision after sign and prefix have been taken off the
        // width. "%05d" with -42 leaves 3, so two zeros follow the sign: "-0042".
        precision = width;
        width = 0;
    }
    if (!(spec.flags & PRINTF_FLAG_LEFT)) {
        // Spaces stop where the precision zeros take over. "%8.4x" with 0xab starts at width 7 and
        // precision 3 and gives four spaces, two zeros and "ab".
        while (width > 1 && precision < width) {
            Put(' ');
            --width;
        }
    }
    if (sign)
        Put(sign);
    if (prefix) {
        Put('0');
        Put(upper ? 'X' : 'x');
    }
    // The zeros fill the field too, so a left-aligned field keeps its width.
    while (precision > 1) {
        Put('0');
        --precision;
        --width;
    }
    // The digits are stored lowest first, hence the output from the end.
    while (count > 0)
        Put(digits[--count]);
    if (spec.flags & PRINTF_FLAG_LEFT) {
        while (width > 1) {
            Put(' ');
            --width;
        }
    }
}

template <typename Sink>
int TargetFormatter::WalkString(U64 address, int limit, Sink sink)
{
    // With this flag a control character or 127 ends the text just as a zero byte does.
    const bool printableOnly = m_context.reader.flags & TARGET_STRING_PRINTABLE_ONLY;
    int taken = 0;
    U8 chunk[STRING_CHUNK];
    while (taken < limit) {
        // Chunks end on 512-byte boundaries, so a text just below the end of
        // a memory region is read without touching what lies beyond.
        U32 want = STRING_CHUNK - static_cast<U32>(address % STRING_CHUNK);
        if (static_cast<U64>(want) > static_cast<U64>(limit - taken))
            want = static_cast<U32>(limit - taken);
        const I32 n = m_context.reader.read(address, chunk, want, m_context.reader.user);
        // A failed read ends the text quietly; what was taken before it stands.
        if (n <= 0)
            return taken;
        const U32 got = static_cast<U32>(n) < want ? static_cast<U32>(n) : want;
        for (U32 i = 0; i < got; ++i) {
            const U8 c = chunk[i];
            if (c == 0 || (printableOnly && (c < 32 || c == 127)))
                return taken;
            if (!sink(static_cast<char>(c)))
                return taken;
            ++taken;
            if (taken >= limit)
                return taken;
        }
        address += got;
    }
    return taken;
}

void TargetFormatter::String(const TargetPrintfSpec& spec, U64 address)
{
    // The replacement text ignores width and precision, and no target memory is read for a null
    // pointer.
    if (address == 0) {
        Text("(NULL)");
        return;
    }
    // The smallest of the fixed limit, the reader's own limit if positive, and a positive
    // precision applies.
    int limit = TARGET_PRINTF_MAX_STRING;
    if (m_context.reader.maxStringLength > 0 && m_context.reader.maxStringLength < limit)
        limit = m_context.reader.maxStringLength;
    if (spec.precision > 0 && spec.precision < limit)
        limit = spec.precision;

    int padding = 0;
    if (spec.width > 0) {
        // The text is walked once just to measure it, and no further than the field width, since a
        // longer text needs no padding. Width 10 and "abc" give a padding of 7. The second walk
        // reads the text again to print it.
        const int measureLimit = spec.width < limit ? spec.width : limit;
        padding = spec.width - WalkString(address, measureLimit, [](char) { return true; });
    }
    if (!(spec.flags & PRINTF_FLAG_LEFT))
        for (; padding > 0; --padding)
            Put(' ');
    WalkString(address, limit, [this](char c) {
        Put(c);
        // Stops the walk, and with it the reads from the target, once the output limit is reached.
        return !Full();
    });
    // Only a left-aligned field still has padding here; the loop above has used it up otherwise.
    for (; padding > 0; --padding)
        Put(' ');
}

void TargetFormatter::Float(const TargetPrintfSpec& spec, char letter, bool longLong)
{
    const U32 size = m_context.sizes.doubleSize;
    U64 bits = 0;
    // The argument is read before the size is tested, so it is consumed even when the size is
    // below 5 and nothing is printed.
    if (!ReadArgument(TPT_DOUBLE, size, bits) || size < 5)
        return;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Without "ll" the value is rounded to float precision: a double 0.1 under "%.10f" prints as
    // 0.1000000015.
    if (!longLong)
        value = static_cast<float>(value);

    // The specification is rebuilt from the parsed fields and never copied from the target's text,
    // so it holds exactly one conversion, and that one takes a double.
    std::string format = "%";
    if (spec.flags & PRINTF_FLAG_LEFT)
        format += '-';
    if (spec.flags & PRINTF_FLAG_PLUS)
        format += '+';
    if (spec.flags & PRINTF_FLAG_SPACE)
        format += ' ';
    if (spec.flags & PRINTF_FLAG_ZERO)
        format += '0';
    if (spec.width != -1)
        format += std::to_string(spec.width);
    if (spec.precision != -1)
        format += '.' + std::to_string(spec.precision);
    // The value is a double whatever the length was: "ll" would make the C
    // library read a long double.
    format += letter;
    char scratch[64];
    // The result is bounded by scratch: at most 63 characters of it are printed.
    std::snprintf(scratch, sizeof scratch, format.c_str(), value);
    Text(scratch);
}

// Main loop: copies plain characters and expands conversions until the format text ends, cannot be
// read or the output limit is reached. An argument that cannot be read drops the output of its
// conversion but not the rest of the text.
int TargetFormatter::Run()
{
    // The caller may pass a buffer that is already full to its last byte; it is emptied before
    // anything is added.
    if (m_out.flush && m_out.length == m_out.capacity)
        Flush();
    for (;;) {
        int c = NextFormatChar();
        if (c < 0)
            break;
        if (c == 0 || Full())
            break;
        if (c != '%') {
            Put(static_cast<char>(c));
            continue;
        }
        TargetPrintfSpec spec;
        for (c = NextFormatChar(); PrintfFlagOf(c) != 0; c = NextFormatChar())
            spec.flags |= PrintfFlagOf(c);
        // A width or precision: digits or '*' (an int argument); false when
        // neither is there. Values are capped so padding stays bounded.
        auto readField = [&](int& field) {
            if (c == '*') {
                U64 raw = 0;
                const U32 size = m_context.sizes.intSize;
                ReadArgument(TPT_INT, size, raw);
                // Sign-extends the int by hand: with a size of 4, 0xFFFFFFF8 becomes -8. The size
                // tests keep both shifts below 64 bits.
                if (size > 0 && size < 8 && (raw >> (8 * size - 1)) & 1)
                    raw |= ~((U64(1) << (8 * size)) - 1);
                const I64 value = static_cast<I64>(raw);
                field = static_cast<int>(value > TARGET_PRINTF_MAX_FIELD    ? TARGET_PRINTF_MAX_FIELD
                                         : value < -TARGET_PRINTF_MAX_FIELD ? -TARGET_PRINTF_MAX_FIELD
                                                                            : value);
                c = NextFormatChar();
                return true;
            }
            if (c < '0' || c > '9')
                return false;
            field = 0;
            while (c >= '0' && c <= '9') {
                // Digits past the cap are still consumed but no longer added, so a long digit run
                // cannot overflow field.
                if (field < TARGET_PRINTF_MAX_FIELD)
                    field = field * 10 + (c - '0');
                c = NextFormatChar();
            }
            if (field > TARGET_PRINTF_MAX_FIELD)
                field = TARGET_PRINTF_MAX_FIELD;
            return true;
        };
        if (readField(spec.width) && spec.width < 0) {
            // As in C, a negative '*' width means a left-aligned field.
            spec.flags |= PRINTF_FLAG_LEFT;
            spec.width = -spec.width;
        }
        if (c == '.') {
            c = NextFormatChar();
            // A lone '.' counts as precision 0, because readField leaves the field alone when no
            // number follows.
            spec.precision = 0;
            // A negative '*' precision counts as none given.
            if (readField(spec.precision) && spec.precision < 0)
                spec.precision = -1;
        }
        if (c == 'l') {
            spec.length = Length::Long;
            c = NextFormatChar();
            if (c == 'l') {
                spec.length = Length::LongLong;
                c = NextFormatChar();
            }
        } else if (c == 'h') {
            spec.length = Length::Short;
            c = NextFormatChar();
            // "hh" is handled like "h".
            if (c == 'h')
                c = NextFormatChar();
        }
        // A conversion cut off by the end of the text or a failed read prints nothing.
        if (c <= 0)
            break;

        U64 value = 0;
        switch (c) {
        case '%':
            Put('%');
            break;
        case 'c':
            // The argument address moves on by one byte only; reaching the next argument is left
            // to the align callback.
            if (ReadArgument(TPT_CHAR, 1, value))
                Put(static_cast<char>(value));
            break;
        case 'd': {
            const U32 size = SizeOf(spec.length);
            if (!ReadArgument(TypeOf(spec.length), size, value))
                break;
            bool negative = false;
            // The top bit of the type's size decides the sign. A 2-byte 0xFFFE is extended to 64
            // bits and negated to the magnitude 2.
            if (size > 0 && (value >> (8 * size - 1)) & 1) {
                if (size < 8)
                    value |= ~((U64(1) << (8 * size)) - 1);
                negative = true;
            }
            // Negating in unsigned arithmetic also works for the most negative value, whose
            // magnitude has no signed counterpart.
            Integer(spec, negative ? U64(0) - value : value, negative, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
            if (ReadArgument(TypeOf(spec.length), SizeOf(spec.length), value))
                Integer(spec, value, false, c == 'u' ? 10 : 16, c == 'X');
            break;
        case 'p': {
            if (!ReadArgument(TPT_POINTER, m_context.sizes.pointerSize, value))
                break;
            TargetPrintfSpec pointer = spec;
            // A pointer gets neither a sign nor a field width, whatever the format text asks for.
            pointer.flags &= ~(PRINTF_FLAG_PLUS | PRINTF_FLAG_SPACE);
            pointer.width = -1;
            pointer.precision = static_cast<int>(m_context.sizes.pointerSize);
            Integer(pointer, value, false, 16, false);
            break;
        }
        case 's':
            if (ReadArgument(TPT_POINTER, m_context.sizes.pointerSize, value))
                String(spec, value);
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G':
            Float(spec, static_cast<char>(c), spec.length == Length::LongLong);
            break;
        default:
            // An unknown conversion is echoed without its flags and numbers: "%5q" prints "%q".
            Put('%');
            Put(static_cast<char>(c));
            break;
        }
    }
    // Terminates the text for callers without a flush callback; with one, the remainder is handed
    // over next.
    if (m_out.length >= 0 && m_out.length < m_out.capacity)
        m_out.buffer[m_out.length] = 0;
    if (m_out.flush && m_out.length > 0)
        Flush();
    return m_formatFailed ? -1 : m_out.total;
}

} // namespace

// Returns the number of characters produced, or a negative code: -1 without a context or usable
// buffer, or when the format text cannot be read; -2 for a missing align callback or a type size
// above 8; -3 without a read callback.
int FormatTargetPrintf(TargetPrintfContext* context, U64 formatAddress, U64 argumentAddress)
{
    if (!context)
        return -1;
    TargetPrintfOutput& out = context->output;
    // Two bytes are the minimum: one character and its terminator.
    if (!out.buffer || out.capacity < 2)
        return -1;
    TargetTypeSizes& sizes = context->sizes;
    if (!sizes.align)
        return -2;
    for (U32 size : {sizes.shortSize, sizes.intSize, sizes.longSize, sizes.longLongSize, sizes.pointerSize, sizes.doubleSize})
        if (size > 8)
            return -2;
    // A size of 0 stands for "not set". The defaults are written into the caller's context and
    // stay there after the call.
    if (!sizes.intSize)
        sizes.intSize = 4;
    if (!sizes.longSize)
        sizes.longSize = 4;
    if (!sizes.longLongSize)
        sizes.longLongSize = 8;
    if (!sizes.pointerSize)
        sizes.pointerSize = 4;
    if (!sizes.doubleSize)
        sizes.doubleSize = 8;
    if (!context->reader.read)
        return -3;
    // Only the total restarts; the buffer length is kept, so output is appended to what the buffer
    // already holds.
    out.total = 0;
    TargetFormatter formatter(*context, formatAddress, argumentAddress);
    return formatter.Run();
}
