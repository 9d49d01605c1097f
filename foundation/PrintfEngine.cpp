/*
 * Expands a printf-style format into a bounded buffer, drawing each argument as a 64-bit slot.
 * FormatMessageV wraps a variable argument list in a cursor and hands it to FormatMessageArgs,
 * which parses each conversion and passes the slot to the integer or float writer. Output goes
 * through PrintfSink, which drops what does not fit while parsing continues to the end of the
 * format. Nothing is shared between calls except the per-thread buffer of MessageTextBuffer.
 */
#include "foundation/PrintfEngine.h"

#include <cstdio>

#include "foundation/PrintfFields.h"

// An argument list takes precedence over the slot array. It carries no count, so the format must
// not ask for more arguments than were passed; the array form returns 0 once its slots are used
// up.
U64 FormatArgCursor::Next()
{
    if (m_args)
        return va_arg(*m_args, U64);
    if (m_next < m_count)
        return m_slots[m_next++];
    return 0;
}

namespace {

// Widths and precisions beyond this only pad a buffer that is cut anyway.
constexpr int MAX_FIELD = 1 << 20;

// Output that is cut at size-1 characters; everything past the cut is dropped.
class PrintfSink {
public:
    // The size must be at least 1, or size - 1 would wrap. One byte is held back for the
    // terminator, so a size of 8 leaves room for 7 characters.
    PrintfSink(char* buffer, size_t size) : m_end(buffer + size - 1), m_pos(buffer) {}
    void Put(char c)
    {
        if (m_pos < m_end)
            *m_pos++ = c;
    }
    // A zero or negative count writes nothing; WriteInteger relies on this when the number is
    // wider than its field.
    void Repeat(char c, int n)
    {
        for (; n > 0 && m_pos < m_end; --n)
            *m_pos++ = c;
    }
    void Text(const char* s)
    {
        while (*s && m_pos < m_end)
            *m_pos++ = *s++;
    }
    char* Finish()
    {
        *m_pos = 0;
        return m_pos;
    }

private:
    // m_pos never moves past m_end, which is why Finish can store the terminator without a check.
    char* m_end;
    char* m_pos;
};

// Only WriteInteger reads these values. Precision is a minimum digit count there, so 0 works the
// same as no precision.
struct PrintfSpec {
    unsigned flags = 0;
    int width = 0;
    int precision = 0;
};

void WriteInteger(PrintfSink& out, const PrintfSpec& spec, U64 magnitude, bool negative, unsigned base, const char* digitSet)
{
    char digits[64];
    int count = PrintfDigits(digits, magnitude, base, digitSet);

    // Precision zeros go between sign and digits, unlike the padding: "%6.4d" of -42 has 4 digits,
    // a sign and so 1 blank, giving " -0042".
    const int digitCount = spec.precision > count ? spec.precision : count;
    const char sign = PrintfSignOf(spec.flags, negative);
    // The padding goes first, the sign after it, whatever the pad character.
    const int padding = spec.width - digitCount - (sign ? 1 : 0);
    out.Repeat((spec.flags & PRINTF_FLAG_ZERO) ? '0' : ' ', padding);
    if (sign)
        out.Put(sign);
    out.Repeat('0', digitCount - count);
    // PrintfDigits leaves the lowest digit first, so the digits are written from the back.
    while (count > 0)
        out.Put(digits[--count]);
}

void WriteFloatBits(PrintfSink& out, char letter, U64 bits, bool isDouble)
{
    const int exponentBits = isDouble ? 11 : 8;
    const int fractionBits = isDouble ? 52 : 23;
    const U64 fractionMask = (U64(1) << fractionBits) - 1;
    const U64 exponentMask = (U64(1) << exponentBits) - 1;
    // The masks here and below keep only the bits of the chosen format, so the upper half of the
    // slot does not matter for a single.
    const bool negative = (bits >> (exponentBits + fractionBits)) & 1;
    const U64 exponent = (bits >> fractionBits) & exponentMask;
    const U64 fraction = bits & fractionMask;

    // An exponent of all ones marks infinity or NaN; the top fraction bit separates quiet from
    // signalling NaNs.
    if (exponent == exponentMask) {
        if (fraction == 0)
            out.Text(negative ? "-Inf" : "Inf");
        else
            out.Text((fraction >> (fractionBits - 1)) & 1 ? "qNaN" : "sNaN");
        return;
    }
    // Both zeros leave here for every letter, so "%b" of zero prints just "0" or "-0", without bit
    // groups or a zero byte.
    if (exponent == 0 && fraction == 0) {
        out.Text(negative ? "-0" : "0");
        return;
    }
    if (letter == 'b' || letter == 'B') {
        out.Put(negative ? '1' : '0');
        out.Put(' ');
        for (int bit = exponentBits - 1; bit >= 0; --bit)
            out.Put((exponent >> bit) & 1 ? '1' : '0');
        out.Put(' ');
        // A zero exponent means a denormal number, which has no implied leading 1. The single 1.0
        // prints as "0 01111111 [1.]0000000 00000000 00000000".
        out.Text(exponent ? "[1.]" : "[0.]");
        // Groups end at bit 16, 8 and 0 (single) or every 8 bits below bit 48 (double).
        for (int bit = fractionBits - 1; bit >= 0; --bit) {
            out.Put((fraction >> bit) & 1 ? '1' : '0');
            if (bit > 0 && bit % 8 == 0)
                out.Put(' ');
        }
        out.Put(0);
        return;
    }
    double value;
    if (isDouble) {
        std::memcpy(&value, &bits, sizeof value);
    } else {
        // The bits are copied into a float first and then widened, which is exact, because
        // snprintf takes a double.
        const U32 low = static_cast<U32>(bits);
        float single;
        std::memcpy(&single, &low, sizeof single);
        value = single;
    }
    const char format[3] = {'%', letter, 0};
    char scratch[128];
    std::snprintf(scratch, sizeof scratch, format, value);
    out.Text(scratch);
}

int ReadNumber(const char*& p)
{
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the limit is reached, further digits are skipped but not added, so n cannot
        // overflow and p still ends after the number: "99999999" returns 1048576.
        if (n < MAX_FIELD)
            n = n * 10 + (*p - '0');
        ++p;
    }
    return n < MAX_FIELD ? n : MAX_FIELD;
}

} // namespace

char* FormatMessageArgs(char* buffer, size_t size, const char* format, FormatArgCursor& args)
{
    if (!buffer || size == 0)
        return buffer;
    PrintfSink out(buffer, size);
    if (!format)
        return out.Finish();

    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        PrintfSpec spec;
        for (; PrintfFlagOf(*p) != 0; ++p)
            spec.flags |= PrintfFlagOf(*p);
        // Leading zeros were already taken as flags, so "%05d" arrives here with the zero flag set
        // and "5" left to read.
        spec.width = ReadNumber(p);
        if (*p == '.') {
            ++p;
            spec.precision = ReadNumber(p);
        }
        int longs = 0;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        // A single 'l' changes nothing: "%ld" still reads 32 bits.
        const bool wide = longs >= 2;
        const char letter = *p;
        if (!letter)
            break; // a lone '%' at the end: never read past the terminator
        ++p;
        switch (letter) {
        case '%':
            out.Put('%');
            break;
        case 'd':
        case 'i': {
            const U64 slot = args.Next();
            const I64 value = wide ? static_cast<I64>(slot) : static_cast<I64>(static_cast<I32>(slot));
            const bool negative = value < 0;
            // Negating in unsigned arithmetic also works for the smallest I64, whose magnitude of
            // 2^63 has no positive I64.
            const U64 magnitude = negative ? U64(0) - static_cast<U64>(value) : static_cast<U64>(value);
            WriteInteger(out, spec, magnitude, negative, 10, lower);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const U64 slot = args.Next();
            // FormatArgSlot sign-extends negative integers; the mask drops those upper bits, so
            // "%u" of -1 prints 4294967295.
            const U64 value = wide ? slot : (slot & 0xFFFFFFFFu);
            WriteInteger(out, spec, value, false, letter == 'u' ? 10 : 16, letter == 'X' ? upper : lower);
            break;
        }
        case 'p': {
            PrintfSpec pointer = spec;
            pointer.width = 8;
            WriteInteger(out, pointer, args.Next() & 0xFFFFFFFFu, false, 16, lower);
            break;
        }
        case 'c':
            out.Put(static_cast<char>(args.Next() & 0xFF));
            break;
        case 's': {
            const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(args.Next()));
            // A null text prints nothing, but its slot is used up, so later arguments stay in
            // step.
            if (text)
                out.Text(text);
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G':
        case 'b':
        case 'B':
            WriteFloatBits(out, letter, args.Next(), wide);
            break;
        default:
            break; // unknown letter: the conversion prints nothing
        }
    }
    return out.Finish();
}

char* FormatMessageV(char* buffer, size_t size, const char* format, va_list args)
{
    va_list copy;
    // The cursor needs the address of a real va_list, and a parameter may have decayed to a
    // pointer where va_list is an array type. Reading from the copy also leaves the caller's list
    // where it was.
    va_copy(copy, args);
    FormatArgCursor cursor(&copy);
    char* end = FormatMessageArgs(buffer, size, format, cursor);
    va_end(copy);
    return end;
}

// Each FormatMessage call with a null buffer on the same thread overwrites this text, so a result
// that must outlive the next call has to be copied.
char* MessageTextBuffer()
{
    thread_local char buffer[MESSAGE_TEXT_BUFFER_SIZE];
    return buffer;
}
