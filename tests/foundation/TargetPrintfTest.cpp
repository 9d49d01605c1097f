/*
 * Plants format texts and arguments in a simulated target RAM, runs FormatTargetPrintf over them
 * and compares what reaches the flush callback. Printer ties the parts together: its context
 * points at its own buffer, RAM and collected text, and Print stores a format, formats it and
 * returns the output. Arguments have to be put in before Print, in the order the format consumes
 * them. Each Print starts again at argumentStart, so one Printer can show the same arguments under
 * several formats, while settings changed in its context stay in force for later calls.
 */
#include "foundation/TargetPrintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr U64 RAM_BASE = 0x20000000;
constexpr U32 RAM_SIZE = 0x2000;

// A small target RAM with a format text area and an argument area laid out
// like a 32-bit Arm target: long long and double on 8 bytes, the rest on 4.
struct FakeTarget {
    std::vector<U8> ram = std::vector<U8>(RAM_SIZE, 0);
    // Text grows from the start of RAM and arguments from 0x1000 above it. All texts put into one
    // FakeTarget, terminators included, must fit in those 0x1000 bytes or they run into the
    // arguments.
    U64 textCursor = RAM_BASE;
    U64 argumentStart = RAM_BASE + 0x1000;
    U64 argumentCursor = RAM_BASE + 0x1000;
    int reads = 0;

    U64 PutText(const char* text, size_t length)
    {
        const U64 at = textCursor;
        std::memcpy(&ram[at - RAM_BASE], text, length);
        // The cursor steps past this terminator, so the next text cannot overwrite it and join the
        // two.
        ram[at - RAM_BASE + length] = 0;
        textCursor += length + 1;
        return at;
    }
    U64 PutText(const std::string& text) { return PutText(text.data(), text.size()); }

    // Rounds the cursor up to the alignment, then stores the low size bytes, lowest first. With
    // the cursor at offset 4 and alignment 8, (4 + 7) / 8 * 8 gives 8 and leaves four bytes of
    // padding.
    void PutArgument(U64 value, U32 size, U32 alignment)
    {
        argumentCursor = (argumentCursor + alignment - 1) / alignment * alignment;
        for (U32 i = 0; i < size; ++i)
            ram[argumentCursor - RAM_BASE + i] = static_cast<U8>(value >> (8 * i));
        argumentCursor += size;
    }
    // Only the low four bytes are stored, so a negative value keeps its two's complement pattern
    // and an unsigned 4000000000 survives the trip through I64.
    void PutInt(I64 value) { PutArgument(static_cast<U64>(value), 4, 4); }
    void PutLongLong(I64 value) { PutArgument(static_cast<U64>(value), 8, 8); }
    void PutDouble(double value)
    {
        // Copies the bit pattern; a cast would convert the value and turn 0.5 into 0.
        U64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        PutArgument(bits, 8, 8);
    }

    // Read callback of the context; user is the FakeTarget. A request that leaves RAM by even one
    // byte fails as a whole with -1 and leaves the destination untouched.
    static I32 Read(U64 address, void* destination, U32 count, void* user)
    {
        auto* self = static_cast<FakeTarget*>(user);
        ++self->reads;
        if (address < RAM_BASE || address + count > RAM_BASE + RAM_SIZE)
            return -1;
        std::memcpy(destination, &self->ram[address - RAM_BASE], count);
        return static_cast<I32>(count);
    }
};

// Has to agree with the alignments the Put methods use, or the formatter would fetch arguments
// from padding bytes.
int Align(U64* address, int type)
{
    const U64 step = (type == TPT_LONG_LONG || type == TPT_DOUBLE) ? 8 : 4;
    *address = (*address + step - 1) / step * step;
    return 0;
}

struct Collected {
    std::string text;
    int flushes = 0;
};

// Appends, because one format may arrive in several pieces, and goes by length instead of looking
// for a terminator.
void Collect(TargetPrintfOutput* output)
{
    auto* collected = static_cast<Collected*>(output->user);
    collected->text.append(output->buffer, output->length);
    ++collected->flushes;
}

// The context holds addresses of this object's own members, so a copied Printer would still read
// and write through the first one.
struct Printer {
    FakeTarget target;
    char buffer[512] = {};
    TargetPrintfContext context;
    Collected collected;

    Printer()
    {
        context.output.buffer = buffer;
        context.output.capacity = sizeof buffer;
        context.output.flush = Collect;
        context.output.user = &collected;
        context.sizes.align = Align;
        context.sizes.shortSize = 2;
        context.reader.read = FakeTarget::Read;
        context.reader.user = &target;
    }

    // Formats and returns what reached the flush callback.
    std::string Print(const std::string& format, int* result = nullptr)
    {
        // Also restarts the flush count, so both describe the latest call alone.
        collected = {};
        const U64 at = target.PutText(format);
        const int n = FormatTargetPrintf(&context, at, target.argumentStart);
        if (result)
            *result = n;
        // The returned count must match the characters delivered. Without a flush callback
        // characters are counted but never collected, so the comparison would fail there.
        if (n >= 0 && context.output.flush) {
            EXPECT_EQ(n, static_cast<int>(collected.text.size())) << format;
        }
        return collected.text;
    }
};

using Argument = std::variant<I32, U32, long long, unsigned long long, double, const char*>;

// The host's snprintf of the same value, for comparison.
std::string HostFormat(const char* format, const Argument& argument)
{
    char out[256];
    // The visitor passes the held value with its real type, which a variadic call relies on: %lld
    // must receive a long long.
    std::visit([&](auto value) { std::snprintf(out, sizeof out, format, value); }, argument);
    return out;
}

} // namespace

TEST(TargetPrintf, MatchesCLibraryForStandardConversions)
{
    struct Case {
        const char* format;
        Argument argument;
        const char* hostFormat = nullptr; // when the C library spells it differently
    };
    // A long has four bytes on the target but may have eight on the host, so %lx is compared with
    // the host's %x for the same 32-bit value. %llf reads the full double and is compared with
    // plain %f.
    const Case cases[] = {
        {"%d", I32(0)}, {"%d", I32(42)}, {"%d", I32(-42)}, {"%d", I32(INT_MIN)}, {"%d", I32(INT_MAX)},
        {"%5d", I32(42)}, {"%-5d|", I32(42)}, {"%05d", I32(-42)}, {"%+d", I32(7)}, {"% d", I32(7)},
        {"%.3d", I32(5)}, {"%8.3d", I32(-5)}, {"%-8.3d|", I32(5)}, {"%-8.6d|", I32(12345)},
        {"%08.3d", I32(5)}, {"%-05d|", I32(42)}, {"%+05d", I32(42)},
        {"%u", U32(4000000000u)}, {"%x", U32(255)}, {"%X", U32(0xABCDEF)}, {"%#x", U32(255)},
        {"%#X", U32(255)}, {"%#08x", U32(255)}, {"%#10x|", U32(0x1234)}, {"%-#10x|", U32(0x1234)},
        {"%08X", U32(0xBEEF)}, {"%lx", U32(0xDEADBEEF), "%x"}, {"%ld", I32(-9), "%d"},
        {"%lld", (long long)-1234567890123LL}, {"%llu", (unsigned long long)~0ull},
        {"%llx", (unsigned long long)0x123456789ABCDEFull}, {"%20lld|", (long long)-77},
        {"%hd", I32(-2)}, {"%hu", U32(65535)}, {"%hhd", I32(-3), "%hd"},
        {"%c", I32('A')}, {"%%", I32(0), "%%"},
        {"%s", "hello"}, {"%10s|", "hello"}, {"%-10s|", "hello"}, {"%.2s", "hello"}, {"%3s", "hello"},
        {"%f", 1.5}, {"%e", -0.25}, {"%g", 1048576.5}, {"%10.3f|", 1.5}, {"%-10.2e|", 1.5},
        {"%+.1f", 2.5}, {"%E", 1.5}, {"%G", 0.5}, {"%012.4f", -3.5},
        {"%llf", 0.1, "%f"}, {"%llg", 1e300, "%g"},
    };
    for (const Case& c : cases) {
        // A fresh Printer puts each case's argument at argumentStart, where Print begins reading.
        Printer printer;
        std::visit(
            [&](auto value) {
                using T = decltype(value);
                // Each type is stored with its target width. For a string, the characters go into
                // the text area and their 32-bit address becomes the argument.
                if constexpr (std::is_same_v<T, I32>)
                    printer.target.PutInt(value);
                else if constexpr (std::is_same_v<T, U32>)
                    printer.target.PutInt(value);
                else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>)
                    printer.target.PutLongLong(static_cast<I64>(value));
                else if constexpr (std::is_same_v<T, double>)
                    printer.target.PutDouble(value);
                else
                    printer.target.PutInt(static_cast<I64>(printer.target.PutText(value)));
            },
            c.argument);
        EXPECT_EQ(printer.Print(c.format), HostFormat(c.hostFormat ? c.hostFormat : c.format, c.argument))
            << c.format;
    }
}

TEST(TargetPrintf, SeveralArgumentsFollowTheTargetLayout)
{
    Printer printer;
    // Offsets from argumentStart: 'x' at 0, -5 at 8 after four bytes of padding, the string
    // address at 16, 0.5 at 24 after four more, then -6 at 32 and 3 at 36.
    printer.target.PutInt('x');
    printer.target.PutLongLong(-5);
    printer.target.PutInt(static_cast<I64>(printer.target.PutText("str")));
    printer.target.PutDouble(0.5);
    printer.target.PutInt(-6); // '*' width
    printer.target.PutInt(3);
    // A negative star width means left-justified: -6 gives the 3 followed by five spaces.
    EXPECT_EQ(printer.Print("%c %lld %s %llg [%*d]"), "x -5 str 0.5 [3     ]");
}

TEST(TargetPrintf, DocumentedDeviationsFromTheCLibrary)
{
    struct Case {
        const char* format;
        I64 value;
        const char* expected;
    };
    // Pointers have four bytes here, so %p pads to four digits: 0x10 has two and gets two zeros in
    // front.
    const Case cases[] = {
        {"%p", 0x10, "0010"},       // precision = pointer size, no "0x"
        {"%+p", 0x12, "0012"},    // sign flags dropped
        {"%#x", 0, "0x0"},          // the prefix even for 0
        {"%+u", 5, "+5"},           // sign flags on unsigned
        {"%.0d", 0, "0"},           // a zero always has its digit
        {"%5c", 'A', "A"},          // no padding for %c
        {"%i", 1, "%i"},            // unknown letters print themselves
        {"%o", 8, "%o"},
        {"%Lf", 0, "%Lf"},
        {"%zu", 0, "%zu"},
    };
    for (const Case& c : cases) {
        Printer printer;
        printer.target.PutInt(c.value);
        EXPECT_EQ(printer.Print(c.format), c.expected) << c.format;
    }

    Printer printer;
    printer.target.PutDouble(0.1);
    EXPECT_EQ(printer.Print("%lf"), "0.100000"); // rounded to single first
    // Six decimals hide the rounding to single. At ten, 0.1f shows as 0.1000000015 and the double
    // as 0.1000000000.
    char single[32];
    std::snprintf(single, sizeof single, "%.10f", static_cast<double>(0.1f));
    EXPECT_EQ(printer.Print("%.10lf"), single);
    EXPECT_NE(printer.Print("%.10lf"), printer.Print("%.10llf"));
}

TEST(TargetPrintf, Strings)
{
    Printer printer;
    // A zero argument is a null string pointer.
    printer.target.PutInt(0);
    EXPECT_EQ(printer.Print("%s"), "(NULL)");

    Printer control;
    // The literal is split because c and d are hex digits and would otherwise become part of the
    // \x escape.
    control.target.PutInt(static_cast<I64>(control.target.PutText("ab\x01" "cd")));
    EXPECT_EQ(control.Print("%s"), "ab\x01" "cd");
    // The flag now ends the text at the \x01 byte. Two characters remain, so a width of 5 adds
    // three spaces.
    control.context.reader.flags = TARGET_STRING_PRINTABLE_ONLY;
    EXPECT_EQ(control.Print("%s"), "ab");
    EXPECT_EQ(control.Print("%5s|"), "   ab|"); // measured with the same stops

    Printer limits;
    limits.target.PutInt(static_cast<I64>(limits.target.PutText("hello")));
    EXPECT_EQ(limits.Print("%.2s"), "he");
    EXPECT_EQ(limits.Print("%.0s"), "hello"); // precision 0 does not limit
    // This limit applies even without a precision, and the padding counts only the three
    // characters kept.
    limits.context.reader.maxStringLength = 3;
    EXPECT_EQ(limits.Print("%s"), "hel");
    EXPECT_EQ(limits.Print("%-6s|"), "hel   |");

    // A text that ends just below the end of RAM reads without touching
    // what lies beyond.
    Printer edge;
    // Read turns down any request that crosses the end of RAM, so fetching more than these three
    // bytes at once would yield nothing.
    edge.target.ram[RAM_SIZE - 3] = 'y';
    edge.target.ram[RAM_SIZE - 2] = 'z';
    edge.target.ram[RAM_SIZE - 1] = 0;
    edge.target.PutInt(static_cast<I64>(RAM_BASE + RAM_SIZE - 3));
    EXPECT_EQ(edge.Print("%s"), "yz");
}

TEST(TargetPrintf, OutputSinkFlushesAndCounts)
{
    Printer printer;
    // One of the eight bytes is kept for the terminator, so a full buffer carries seven
    // characters: 51 is 7 * 7 + 2.
    char small[8];
    printer.context.output.buffer = small;
    printer.context.output.capacity = sizeof small;
    const std::string text(50, 'q');
    // No argument was put in, so %d reads zeroed RAM and adds a single 0 to the fifty letters.
    int result = 0;
    EXPECT_EQ(printer.Print(text + "%d", &result), text + "0");
    EXPECT_EQ(result, 51);
    EXPECT_EQ(printer.collected.flushes, 8); // 7 full buffers and the rest
    EXPECT_EQ(printer.context.output.length, 0);

    // Without a flush callback the buffer stops accepting characters.
    printer.context.output.flush = nullptr;
    // The count still runs to 10, though the buffer holds only seven characters and the
    // terminator.
    const U64 at = printer.target.PutText("0123456789");
    EXPECT_EQ(FormatTargetPrintf(&printer.context, at, printer.target.argumentStart), 10);
    EXPECT_STREQ(small, "0123456");
}

TEST(TargetPrintf, ChecksContextAndDefaultsSizes)
{
    Printer printer;
    // The text has no conversions, so the argument address of 0 does not matter.
    const U64 at = printer.target.PutText("x");
    TargetPrintfContext& context = printer.context;
    EXPECT_EQ(FormatTargetPrintf(nullptr, at, 0), -1);

    // Each bad setting is restored before the next is tried, so a code belongs to one cause: -1
    // for the context or output, -2 for the sizes, -3 for the read callback.
    context.output.capacity = 1;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), -1);
    context.output.capacity = 512;
    context.output.buffer = nullptr;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), -1);
    context.output.buffer = printer.buffer;

    context.sizes.align = nullptr;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), -2);
    context.sizes.align = Align;
    context.sizes.longSize = 9;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), -2);
    context.sizes.longSize = 0;

    context.reader.read = nullptr;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), -3);
    context.reader.read = FakeTarget::Read;

    // Zero sizes are accepted, and the call writes the defaults back into the caller's context.
    context.sizes.intSize = 0;
    context.sizes.longLongSize = 0;
    EXPECT_EQ(FormatTargetPrintf(&context, at, 0), 1);
    EXPECT_EQ(context.sizes.intSize, 4u);
    EXPECT_EQ(context.sizes.longLongSize, 8u);
    EXPECT_EQ(context.sizes.longSize, 4u);
    EXPECT_EQ(context.sizes.pointerSize, 4u);
    EXPECT_EQ(context.sizes.doubleSize, 8u);

    // An unreadable format text fails.
    EXPECT_EQ(FormatTargetPrintf(&context, 0x1000, 0), -1);
}

TEST(TargetPrintf, HostileFormatsStayBounded)
{
    Printer printer;
    printer.context.output.flush = nullptr; // count only
    printer.target.PutInt(1);
    int result = 0;
    printer.Print("%2000000000d", &result);
    EXPECT_EQ(result, TARGET_PRINTF_MAX_FIELD);

    Printer star;
    star.context.output.flush = nullptr;
    // The width comes from the argument area this time, so the cap has to hold for star widths as
    // well as for digits in the format.
    star.target.PutInt(INT_MAX);
    star.target.PutInt(1);
    star.Print("%*d", &result);
    EXPECT_EQ(result, TARGET_PRINTF_MAX_FIELD);

    // A format text without a terminator up to the end of RAM: the read past
    // the end fails the call rather than running on.
    Printer endless;
    std::memset(&endless.target.ram[0x1800], 'A', RAM_SIZE - 0x1800);
    // Called directly, since Print would store and format a text of its own. All 0x800 characters
    // before the failure are still delivered, although the result is -1.
    const int n = FormatTargetPrintf(&endless.context, RAM_BASE + 0x1800, RAM_BASE);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(endless.collected.text, std::string(RAM_SIZE - 0x1800, 'A'));

    // A failed argument read only leaves that conversion out.
    Printer missing;
    // Address 0x10 lies below RAM_BASE, so Read fails. The two brackets are still printed and make
    // up the count of 2.
    const U64 at = missing.target.PutText("[%d]");
    EXPECT_EQ(FormatTargetPrintf(&missing.context, at, 0x10), 2);
    EXPECT_EQ(missing.collected.text, "[]");
}
