/*
 * Pins the exact output of a printf-style engine and of the C string helpers beside it. Most
 * format checks are table rows that send one raw 64-bit slot through Format and compare the text;
 * floating-point values enter as bit patterns. Where the end pointer, the cut or the bytes after
 * the text matter, the tests call the engine on their own buffers. The helper tests concentrate on
 * limits: sizes that count the terminator, saturation or wrapping of numbers, null arguments, and
 * what is left untouched after a failure.
 */
#include "foundation/CStringHelpers.h"
#include "foundation/PrintfEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies the bytes, because reading a float through a U32 pointer would break the aliasing rules.
// 1.5f becomes 0x3FC00000, which "%g" takes from the low half of its slot.
U32 FloatBits(float f)
{
    U32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Fills a whole slot, as the "%ll" floating-point conversions expect; 1.0 becomes
// 0x3FF0000000000000.
U64 DoubleBits(double d)
{
    U64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Passes one slot even if the format uses none. The returned string ends at the first zero byte,
// so the extra one that "%b" writes can't be seen here; that needs a test with its own buffer.
std::string Format(const char* format, U64 slot)
{
    char buffer[256];
    FormatMessage(buffer, sizeof buffer, format, slot);
    return buffer;
}

// The end pointer is held in a local so that va_end still runs in the function that called
// va_start.
char* FormatThroughVaList(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* end = FormatMessageV(buffer, size, format, args);
    va_end(args);
    return end;
}

} // namespace

TEST(FormatMessage, ConversionTable)
{
    struct Case {
        const char* format;
        U64 slot;
        const char* expected;
    };
    // A slot is read at the width the format asks for: "%d" takes the low 32 bits of 0xFFFFFFFF as
    // signed and prints -1, while "%lld" uses all 64. "%p" also takes 32 bits and pads with blanks
    // to eight places, so 0x1F gets six of them.
    const Case cases[] = {
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%.3u", 5, "005"},
        {"%5d", 42, "   42"},
        {"%-5d", 42, "   42"}, // '-' has no effect in this engine
        {"%05d", U64(-42), "00-42"}, // zero padding goes before the sign
        {"%+d", 7, "+7"},
        {"% d", 7, " 7"},
        {"%d", 0xFFFFFFFFu, "-1"},
        {"%d", 0, "0"},
        {"%i", U64(-2147483647 - 1), "-2147483648"},
        {"%llu", U64(1) << 40, "1099511627776"},
        {"%u", U64(1) << 40, "0"}, // low 32 bits only
        {"%lld", U64(-1234567890123LL), "-1234567890123"},
        {"%llX", 0x123456789ABCDEFull, "123456789ABCDEF"},
        {"%lx", 0x1234567890ull, "34567890"}, // one 'l' is still 32-bit
        {"%p", 0x12345678ABCDull, "5678abcd"},
        {"%p", 0x1F, "      1f"},
        {"%hd", 5, "d"}, // "%h" is an unknown conversion
        {"%o", 8, ""},
        {"%%", 0, "%"},
        {"%c", 'A', "A"},
        {"%#x", 255, "ff"},
        {"%g", FloatBits(1.5f), "1.5"},
        {"%e", FloatBits(1.5f), "1.500000e+00"},
        {"%F", FloatBits(2.0f), "2.000000"},
        {"%g", 0x7F800000, "Inf"},
        {"%g", 0xFF800000, "-Inf"},
        {"%g", 0x7FC00000, "qNaN"},
        {"%g", 0x7F800001, "sNaN"},
        {"%g", 0xFFC00000, "qNaN"}, // NaNs carry no sign
        {"%g", 0x80000000, "-0"},
        {"%g", 0, "0"},
        {"%b", 0x7F800000, "Inf"},
        {"%llg", DoubleBits(0.1), "0.1"},
        {"%llg", DoubleBits(-1.0 / 0.0), "-Inf"},
        {"%llg", 0x7FF0000000000001ull, "sNaN"},
        {"%g", DoubleBits(1.5), "0"}, // low 32 bits of a double are not a single
        {"ab%", 0, "ab"},                // a lone '%' ends the output
        {"%5.2s", 0, ""},                // null text prints nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.slot), c.expected) << c.format;
}

TEST(FormatMessage, BitBreakdownEndsWithZeroByte)
{
    char buffer[128];
    // The filler ensures that a zero byte found after the text was written by the call.
    memset(buffer, 'x', sizeof buffer);
    char* end = FormatMessage(buffer, sizeof buffer, "%b", FloatBits(1.0f));
    // 1.0f has sign 0, exponent field 127 and an empty fraction; the bracketed digit is the
    // implied leading bit. The text has 40 characters and sizeof adds its terminator, so the end
    // pointer lies 41 bytes in, at a second zero byte.
    const char expected[] = "0 01111111 [1.]0000000 00000000 00000000";
    ASSERT_EQ(end - buffer, static_cast<ptrdiff_t>(sizeof expected)); // the zero byte is counted
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
    EXPECT_EQ(*end, 0);

    // -0.75 is -1.5 times 2 to the power -1, hence sign 1, exponent field 126 and only the top
    // fraction bit set.
    FormatMessage(buffer, sizeof buffer, "b'%b", FloatBits(-0.75f));
    EXPECT_STREQ(buffer, "b'1 01111110 [1.]1000000 00000000 00000000");
    FormatMessage(buffer, sizeof buffer, "%B", 1u); // smallest subnormal
    EXPECT_STREQ(buffer, "0 00000000 [0.]0000000 00000000 00000001");
    // A double shows 11 exponent bits, then 52 fraction bits as one group of four and six of
    // eight.
    FormatMessage(buffer, sizeof buffer, "%llb", DoubleBits(1.0));
    EXPECT_STREQ(buffer, "0 01111111111 [1.]0000 00000000 00000000 00000000 00000000 00000000 00000000");
}

TEST(FormatMessage, CutsAtSizeAndReturnsEnd)
{
    char buffer[16];
    // The size counts the terminator, so 4 leaves room for three characters, and the returned
    // pointer stands on the terminator.
    char* end = FormatMessage(buffer, 4, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);

    buffer[0] = 'x';
    EXPECT_EQ(FormatMessage(buffer, 1, "abc"), buffer);
    EXPECT_EQ(buffer[0], 0);

    buffer[0] = 'x';
    EXPECT_EQ(FormatMessage(buffer, 0, "abc"), buffer);
    EXPECT_EQ(buffer[0], 'x'); // size 0: nothing written

    // A huge width only pads up to the cut.
    end = FormatMessage(buffer, sizeof buffer, "%999999999999d", 1);
    // Sixteen bytes hold 15 characters and the terminator. The requested width does not even fit
    // in 32 bits, so the engine has to cope with the large number as well as the small buffer.
    EXPECT_EQ(end, buffer + 15);
}

TEST(FormatMessage, NullBufferUsesPerThreadStaticBuffer)
{
    char* text = FormatMessage(nullptr, 3, "%s-%d", "abcdef", 12);
    EXPECT_EQ(text, MessageTextBuffer());
    EXPECT_STREQ(text, "abcdef-12"); // the given size is ignored

    char* other = nullptr;
    // The join comes first so that the pointer has been set. It is only compared, never read
    // through, because its thread has ended by then.
    std::thread([&] { other = MessageTextBuffer(); }).join();
    EXPECT_NE(other, MessageTextBuffer());
}

TEST(FormatMessage, ArgumentSlotsAndVaList)
{
    char buffer[128];
    // Signed values are sign-extended into their slot, so "%lld" of an int works.
    FormatMessage(buffer, sizeof buffer, "%lld|%u|%s|%c|%g", -3, -1, "t", 'z', 0.5f);
    // The slot of -1 has all bits set, and "%u" reads the low 32 of them as 4294967295.
    EXPECT_STREQ(buffer, "-3|4294967295|t|z|0.5");
    // Missing arguments read as 0: "%s" prints nothing rather than reading garbage.
    FormatMessage(buffer, sizeof buffer, "[%d][%s]");
    EXPECT_STREQ(buffer, "[0][]");

    // Text, a 64-bit value and an int are mixed because each must be fetched from the list with
    // its own type.
    FormatThroughVaList(buffer, sizeof buffer, "%s=%llx %d", "v", 0xABCDEF0123ull, 7);
    EXPECT_STREQ(buffer, "v=abcdef0123 7");
}

TEST(CStringHelpers, HexDigits)
{
    // The pairs sit on both sides of 4-bit boundaries; zero still counts as one digit.
    const std::pair<U64, int> counts[] = {{0, 1}, {15, 1}, {16, 2}, {255, 2}, {4095, 3}, {0xFFFFFFFF, 8},
                                          {0x100000000ull, 9}, {~0ull, 16}};
    for (auto [value, count] : counts)
        EXPECT_EQ(HexDigitCount(value), count) << value;

    char buffer[40];
    // The last argument is an exact digit count, or 0 for as many as needed. A larger count pads
    // with zeros, and a smaller one drops the high digits: 0xABCD at 2 gives "CD".
    EXPECT_STREQ(FormatHexDigits(buffer, 0x1F, true, 4), "0x001F");
    EXPECT_STREQ(FormatHexDigits(buffer, 0x1F, true, 0), "0x1F");
    EXPECT_STREQ(FormatHexDigits(buffer, 0xABCD, false, 2), "CD");
    EXPECT_STREQ(FormatHexDigits(buffer, ~0ull, false, 18), "00FFFFFFFFFFFFFFFF");
    EXPECT_STREQ(FormatHexCString(buffer, 0xE000ED00), "0xE000ED00");
    EXPECT_EQ(FormatHexCString(nullptr, 1), ScratchTextBuffer());

    // Without a buffer the texts rotate through five ring buffers.
    const char* first = FormatHexDigits(nullptr, 1, false, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(FormatHexDigits(nullptr, 2, false, 0), first);
    // One call took the first ring buffer and the loop took the other four, so the sixth call
    // overwrites the first text. No more than five results can be held at once.
    EXPECT_EQ(FormatHexDigits(nullptr, 3, false, 0), first);
}

TEST(CStringHelpers, TimeStamps)
{
    // The second flag sets the unit as well as the digits: true reads nanoseconds and prints nine
    // decimals, false reads microseconds and prints six. So 3723000000 with false is 3723 seconds,
    // or 1:02:03.
    EXPECT_STREQ(FormatTimeStampCString(1234567890, true, true, true), "1.234 567 890 s");
    EXPECT_STREQ(FormatTimeStampCString(125000000000ull, false, true, false), "02:05.000000000");
    EXPECT_STREQ(FormatTimeStampCString(3723000000ull, true, false, true), "1:02:03.000 000 s");
    EXPECT_STREQ(FormatTimeStampCString(0, false, false, false), "0.000000");
    EXPECT_STREQ(FormatTimeStampCString(90000000000ull, false, false, false), "25:00:00.000000"); // hours not wrapped

    // Read as nanoseconds, this is exactly one minute and still gets the narrow width. The values
    // below lie just above one minute and above 1, 10, 100 and 1000 hours.
    EXPECT_EQ(TimeTextWidth(6e10), 13);
    EXPECT_EQ(TimeTextWidth(6.1e10), 16);
    EXPECT_EQ(TimeTextWidth(3.7e12), 18);
    EXPECT_EQ(TimeTextWidth(3.7e13), 20);
    EXPECT_EQ(TimeTextWidth(3.7e14), 21);
    EXPECT_EQ(TimeTextWidth(3.7e15), 22);
    // The width matches the text of such a value.
    EXPECT_EQ(std::strlen(FormatTimeStampCString(59999999999ull, true, true, true)), 16u);
}

TEST(CStringHelpers, BlanksAndFileNames)
{
    EXPECT_STREQ(BlankString(0), "");
    EXPECT_STREQ(BlankString(-3), "");
    EXPECT_STREQ(BlankString(3), "   ");
    EXPECT_EQ(std::strlen(BlankString(10)), 10u);
    EXPECT_EQ(std::strlen(BlankString(11)), 11u);
    // Longer requests are cut without notice, so a caller can't rely on more than 1023 blanks.
    EXPECT_EQ(std::strlen(BlankString(5000)), 1023u);

    EXPECT_STREQ(FileNameOfCPath("C:\\work\\app.elf"), "app.elf");
    EXPECT_STREQ(FileNameOfCPath("/a/b\\c/d.c"), "d.c");
    // A path without a separator gives an empty text, not the name itself.
    EXPECT_STREQ(FileNameOfCPath("plain.c"), "");
    EXPECT_STREQ(FileNameOfCPath(nullptr), "");
}

TEST(CStringHelpers, BoundedCopyAppendReplaceQuote)
{
    char buffer[16] = "zzzzzzzzzzzzzzz";
    CopyCString(buffer, "abcdef", 4);
    EXPECT_STREQ(buffer, "abc");
    CopyCString(buffer, "xy", 0); // nothing
    EXPECT_STREQ(buffer, "abc");

    // The third argument limits the characters taken, here "de"; the fourth is the size of the
    // whole buffer with its terminator. With 8 in the next call, "abcde" has room for just two
    // more.
    AppendCString(buffer, "defgh", 2, sizeof buffer);
    EXPECT_STREQ(buffer, "abcde");
    AppendCString(buffer, "0123456789abcdef", 100, 8);
    EXPECT_STREQ(buffer, "abcde01");

    char text[32] = "a-a";
    // The replacement contains the search text, so the search must resume after what was inserted
    // or it would never end.
    EXPECT_EQ(ReplaceAllCString(sizeof text, text, "a", "aa"), 0);
    EXPECT_STREQ(text, "aa-aa");
    EXPECT_EQ(ReplaceFirstCString(sizeof text, text, "-", "+-+"), 0);
    EXPECT_STREQ(text, "aa+-+aa");
    // Finding nothing to replace counts as success.
    EXPECT_EQ(ReplaceFirstCString(sizeof text, text, "q", "r"), 0);

    char small[8] = "x.x.x";
    EXPECT_EQ(ReplaceAllCString(7, small, ".", "::"), -1); // the second would reach 7
    EXPECT_STREQ(small, "x::x.x"); // replacements made so far are kept
    EXPECT_EQ(ReplaceAllCString(sizeof small, small, "", "y"), -1);
    EXPECT_EQ(ReplaceAllCString(sizeof small, nullptr, "a", "y"), -1);

    char quoted[256] = "abc";
    EXPECT_EQ(QuoteCString(quoted), 0);
    EXPECT_EQ(std::memcmp(quoted, "\"abc\"", 6), 0);
    // 254 letters, two quotes and the terminator need 257 bytes, one more than the buffer holds.
    // The function is given no size, so the refusal rests on its own limit.
    std::memset(quoted, 'q', 254);
    quoted[254] = 0;
    EXPECT_EQ(QuoteCString(quoted), -1);
    EXPECT_EQ(QuoteCString(nullptr), -1);
}

TEST(CStringHelpers, ParseHexCString)
{
    struct Case {
        const char* text;
        int result;
        U32 value;
    };
    const Case cases[] = {
        {"ptr=0x1F;", 0, 0x1F},
        {"5", 0, 5},
        {"zz", -1, 0},
        {"", -1, 0},
        {"addr", 0, 0xADD}, // the run starts at the first hexadecimal letter
        {"0xE000ED00", 0, 0xE000ED00}, // the full 32 bits, not clamped at 0x7FFFFFFF
        {"FFFFFFFF", 0, 0xFFFFFFFF},
        {"FFFFFFFFF", 0, 0xFFFFFFFF}, // above 32 bits saturates
        {"x1F", 0, 0},                // as strtol: no digits before the 'x'
        {"12345678901234567", -1, 0}, // run longer than 16
    };
    for (const Case& c : cases) {
        U32 value = 0;
        EXPECT_EQ(ParseHexCString(c.text, &value), c.result) << c.text;
        // After a failure the output is not checked, so callers should not count on its content.
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(ParseHexCString("0x10", nullptr), 0);
    EXPECT_EQ(ParseHexCString(nullptr, nullptr), -1);
}

TEST(CStringHelpers, ParseIntAndHexInt64)
{
    // Decimal text above 32 bits wraps here, 4294967297 giving 1, whereas ParseHexCString
    // saturates. A sign or a leading blank is refused, while "0xZ" succeeds with 0.
    const std::tuple<const char*, int, I32> ints[] = {
        {"0x1F", 0, 0x1F}, {"0X10", 0, 16}, {"42", 0, 42}, {"42abc", 0, 42}, {"4294967297", 0, 1},
        {"0xZ", 0, 0},     {"-1", -1, 0},   {" 1", -1, 0}, {"x1", -1, 0},    {"", -1, 0},
    };
    for (auto [text, result, value] : ints) {
        // The preset 77 shows that a failed parse leaves the output alone.
        I32 out = 77;
        EXPECT_EQ(ParseIntCString(text, &out), result) << text;
        EXPECT_EQ(out, result == 0 ? value : 77) << text;
    }

    // Blanks, sign and prefix are all consumed, and the cursor stops right behind the last digit.
    // The negative result is stored in two's complement.
    const char* cursor = " \t\r\n-0x10 rest";
    U64 value = 0;
    EXPECT_EQ(ParseHexInt64(&cursor, &value), 0);
    EXPECT_EQ(value, U64(-16));
    EXPECT_STREQ(cursor, " rest");
    cursor = "FFFFFFFFFFFFFFFF";
    EXPECT_EQ(ParseHexInt64(&cursor, &value), 0);
    EXPECT_EQ(value, ~0ull);
    // Blanks and a minus sign precede the bad text, yet a failure must put neither the cursor nor
    // the value out of place.
    const char* bad = "  -zz";
    value = 5;
    EXPECT_EQ(ParseHexInt64(&bad, &value), -1);
    EXPECT_EQ(value, 5u);
    EXPECT_STREQ(bad, "  -zz");
}

TEST(CStringHelpers, EndianReaders)
{
    const U8 bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ReadUInt32Endian(bytes, false), 0x67452301u);
    EXPECT_EQ(ReadUInt32Endian(bytes, true), 0x01234567u);
    EXPECT_EQ(ReadUInt64Endian(bytes, false), 0xEFCDAB8967452301ull);
    EXPECT_EQ(ReadUInt64Endian(bytes, true), 0x0123456789ABCDEFull);
}
