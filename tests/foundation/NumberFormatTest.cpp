/*
 * Checks the functions that turn numbers into display text: scaled values with units, hexadecimal,
 * binary, grouped decimals, percentages, dates and timestamps. Most tests are tables of calls or
 * arguments with the exact text expected. The block separators and the preference reader are
 * process-wide and are consulted when a number is formatted, so a test must set them before the
 * call. The fixture puts the defaults back before and after each test.
 */
#include "foundation/NumberFormat.h"

#include "foundation/AllOnes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// U+2008, the default separator. It looks like a space but compares unequal to one, so expected
// texts must use the right character.
constexpr char16_t kHalfSpace = u'\u2008';

// The separators are process-wide; every test starts from the defaults.
class NumberFormat : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        HexBlockSeparator = kHalfSpace;
        DecBlockSeparator = kHalfSpace;
        BinBlockSeparator = kHalfSpace;
        // Without a reader the separator characters alone decide about grouping.
        SetHexSeparatorPreferenceReader(nullptr);
    }
};

// Decodes UTF-8, so the U+2008 in the expected literals survives the conversion.
QString H(const char* text)
{
    return QString::fromUtf8(text);
}

// The second argument of FormatTimeNs limits the decimals: 1234567 ns with 2 gives 1.23 ms, and
// trailing zeros are dropped, so 3000000000 gives 3 s. With -1 the digits are kept as needed. An
// unknown table such as 9 still scales 1500 to 1.5 but adds no unit.
TEST_F(NumberFormat, ScaledValuesWithUnits)
{
    struct Case {
        QString got;
        const char* want;
    } cases[] = {
        {FormatFrequency(1500), "1.5 kHz"},
        {FormatFrequency(12000000), "12 MHz"},
        {FormatFrequency(999), "999 Hz"},
        {FormatFrequency(0), "0 Hz"},
        {FormatFrequency(1000), "1 kHz"},
        {FormatFrequency(999999), "999.999 kHz"},
        {FormatFrequency(U64_ALL_ONES), "18446.74407 Hz"}, // no frequency row has 10^15
        {FormatTimeNs(1234567, 2), "1.23 ms"},
        {FormatTimeNs(3000000000LL, 2), "3 s"},
        {FormatTimeNs(7200000000000LL, 1), "7.2 kSec"},
        {FormatTimeNs(-2000, 2), "-2 us"},
        {FormatTimeNs(-1, -1), "-1 ns"},
        {FormatTimeNs(-1500, -1), "-1.5 us"},
        {FormatTimeNs(0, 3), "0 ns"},
        {FormatValueWithUnit(2500, 1, false, false, UNIT_TABLE_SI), "2.5k"},
        {FormatValueWithUnit(0, -1, false, true, UNIT_TABLE_SI), "0 "},
        {FormatValueWithUnit(0, -1, false, true, UNIT_TABLE_BYTES), "0 byte"},
        {FormatValueWithUnit(2000000, -1, false, true, UNIT_TABLE_BYTES), "2 MB"},
        {FormatValueWithUnit(1500, -1, false, true, 9), "1.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, H(c.want));
}

// Looks a factor up in a table. 7 matches no row, so each table gives its default name, which is
// empty for SI. An unknown table gives null, which callers must expect.
TEST_F(NumberFormat, UnitNamesTakeFirstRowOrDefault)
{
    EXPECT_STREQ(UnitName(60000000000ULL, UNIT_TABLE_TIME), "min");
    EXPECT_STREQ(UnitName(1, UNIT_TABLE_BYTES), "byte");
    EXPECT_STREQ(UnitName(7, UNIT_TABLE_TIME), "s");
    EXPECT_STREQ(UnitName(7, UNIT_TABLE_FREQUENCY), "Hz");
    EXPECT_STREQ(UnitName(7, UNIT_TABLE_SI), "");
    EXPECT_EQ(UnitName(1, 0), nullptr);
}

// The digit count is a minimum: 0 means as many as needed, and 4 pads 1F to 001F. The prefix is
// not counted, so the last case is 22 characters long.
TEST_F(NumberFormat, PlainHexText)
{
    EXPECT_STREQ(FormatHexText(0x1F, 0, true), "0x1F");
    EXPECT_STREQ(FormatHexText(0x1F, 4, false), "001F");
    EXPECT_STREQ(FormatHexText(0, 0, false), "0");
    EXPECT_STREQ(FormatHexText(~0ULL, 0, true), "0xFFFFFFFFFFFFFFFF");
    // A negative or oversized count is clamped to 20 digits.
    EXPECT_STREQ(FormatHexText(0xAB, -1, false), "000000000000000000AB");
    EXPECT_STREQ(FormatHexText(0xAB, 99, true), "0x000000000000000000AB");
}

// The returned pointer refers to a buffer, so this checks that a call on another thread leaves the
// text alone.
TEST_F(NumberFormat, HexTextBufferBelongsToItsThread)
{
    const char* mine = FormatHexText(0x1234, 0, true);
    std::thread other([] { FormatHexText(0xBEEF, 0, true); });
    other.join();
    EXPECT_STREQ(mine, "0x1234");
}

TEST_F(NumberFormat, GroupedHexUsesTheSeparatorCharacter)
{
    // Digit counts are rounded up to whole groups of four, so 6 becomes 8 and 13 becomes 16.
    // Grouped text carries no 0x even when the prefix is asked for. The comma rows stay ungrouped
    // and carry 0x although it was not asked for. Where the half space is not allowed, a plain
    // space replaces it.
    struct Case {
        char16_t separator;
        U64 value;
        int digits;
        bool prefix;
        bool halfSpaceAllowed;
        QString want;
    } cases[] = {
        {kHalfSpace, 0x20001234, 8, true, true, H("2000\u20081234")},
        {kHalfSpace, 0x20001234, 8, true, false, H("2000 1234")},
        {u':', 0x12345, 6, false, true, H("0001:2345")},
        {u'_', 0x123456789ABCDEF0ULL, 0, true, true, H("1234_5678_9ABC_DEF0")},
        {u'_', 0x123456789ABCULL, 12, false, true, H("1234_5678_9ABC")},
        {u'_', 0x123456789ABCULL, 13, false, true, H("0000_1234_5678_9ABC")},
        {u',', 0x1234, 4, false, true, H("0x1234")},
        {u',', 0x12, 0, false, true, H("0x12")},
        {u',', 0x12345, 5, false, true, H("0x12345")},
    };
    for (const Case& c : cases) {
        HexBlockSeparator = c.separator;
        EXPECT_EQ(FormatHexValue(c.value, c.digits, c.prefix, true, c.halfSpaceAllowed), c.want)
            << std::hex << c.value;
    }
    // Grouping not asked: the plain text.
    EXPECT_EQ(FormatHexValue(0x20001234, 8, true, false, true), H("0x20001234"));
}

TEST_F(NumberFormat, HexGroupingFollowsThePreference)
{
    // A separator of 0 turns grouping off.
    HexBlockSeparator = 0;
    EXPECT_EQ(FormatHexValue(0x20001234, 8, false, true, true), H("20001234"));

    // With the registry's reader, a preference of None wins over the character.
    HexBlockSeparator = u' ';
    // Static, so the lambda can read it without a capture and see the change to 2 on the next
    // call.
    static I64 preference = 0;
    SetHexSeparatorPreferenceReader([] { return preference; });
    EXPECT_EQ(FormatHexValue(0x20001234, 8, false, true, true), H("20001234"));
    preference = 2;
    EXPECT_EQ(FormatHexValue(0x20001234, 8, false, true, true), H("2000 1234"));
}

TEST_F(NumberFormat, MaskedHex)
{
    HexBlockSeparator = u'_';
    // A zero digit in the mask hides the value's digit behind an X: mask FFFF00FF turns 12345678
    // into 1234XX78. A mask of 0, or 0x0C, which covers only part of a digit, gives an empty text.
    // A full mask formats like FormatHexValue, so 5A gains its 0x. Otherwise, unlike there,
    // grouped text keeps the prefix.
    struct Case {
        U64 value;
        U64 mask;
        bool prefix;
        bool grouping;
        QString want;
    } cases[] = {
        {0x12345678, 0xFFFF00FF, true, false, H("0x1234XX78")},
        {0x12345678, 0xFFFF00FF, true, true, H("0x1234_XX78")},
        {0x5A, 0xF0, false, false, H("5X")},
        {0x5A, 0x0C, true, false, QString()},
        {0x5A, 0, true, false, QString()},
        {0x5A, ~0ULL, false, false, H("0x5A")},
        {0x20001234, ~0ULL, false, true, H("2000_1234")},
        {0, 0xF0, false, false, H("X")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatHexMasked(c.value, c.mask, c.prefix, c.grouping), c.want) << std::hex << c.value << " " << c.mask;
    HexBlockSeparator = 0;
    EXPECT_EQ(FormatHexMasked(0x12345678, 0xFFFF00FF, false, true), H("1234XX78"));
}

// Ranges without extent give an empty text: equal addresses, or a bit width of 0. Bits 4 with
// width 4 end at 4 + 4 - 1 = 7, hence [7:4]. Binary digits are grouped with a plain space although
// BinBlockSeparator is the half space here, and the digit count is only a minimum, so 0x1FF keeps
// its nine bits.
TEST_F(NumberFormat, RangesBytesBinaryAndBits)
{
    EXPECT_EQ(FormatAddressRange(0x20000000, 0x20000FFF, 8), H("20000000-20000FFF"));
    EXPECT_EQ(FormatAddressRange(0x100, 0x100, 8), QString());
    EXPECT_EQ(FormatHexBytes(QByteArray("\x0A\x1B\x2C", 3)), H("0A 1B 2C"));
    EXPECT_EQ(FormatHexBytes(QByteArray()), QString());
    EXPECT_EQ(FormatBinary(261, 0, false), H("1 0000 0101"));
    EXPECT_EQ(FormatBinary(5, 8, true), H("b'0000 0101"));
    EXPECT_EQ(FormatBinary(0, 0, false), H("0"));
    EXPECT_EQ(FormatBinary(255, 0, true), H("b'1111 1111"));
    EXPECT_EQ(FormatBinary(0x1FF, 4, false), H("1 1111 1111"));
    EXPECT_EQ(FormatBitRange(5, 1), H("[5:5]"));
    EXPECT_EQ(FormatBitRange(4, 4), H("[7:4]"));
    EXPECT_EQ(FormatBitRange(4, 0), QString());
}

TEST_F(NumberFormat, GroupedDecimals)
{
    // The calls run while the table is being built, so rows without a separator argument use the
    // default DecBlockSeparator. The smallest 32-bit and 64-bit values are included because their
    // positive counterparts do not fit the signed type. A double that comes out with an exponent
    // is not grouped.
    struct Case {
        QString got;
        QString want;
    } cases[] = {
        {FormatInt32Grouped(1234567, true), H("1\u2008234\u2008567")},
        {FormatInt32Grouped(-1000, true), H("-1\u2008000")},
        {FormatInt32Grouped(-999, true), H("-999")},
        {FormatInt32Grouped(999, true), H("999")},
        {FormatInt32Grouped(-1234567, false), H("-1234567")},
        {FormatInt32Grouped(INT32_MIN, true, u'_'), H("-2_147_483_648")},
        {FormatInt64Grouped(INT64_MIN, true, u','), H("-9,223,372,036,854,775,808")},
        {FormatUInt32Grouped(4294967295u, true, u':'), H("4:294:967:295")},
        {FormatUInt64Grouped(~0ULL, true, u' '), H("18 446 744 073 709 551 615")},
        {FormatDoubleGrouped(12345.5, u'_'), H("12_345.5")},
        {FormatDoubleGrouped(-1000.25), H("-1\u2008000.25")},
        {FormatDoubleGrouped(999.5), H("999.5")},
        {FormatDoubleGrouped(1234567.0), H("1.23457e+06")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);

    DecBlockSeparator = 0;
    EXPECT_EQ(FormatInt64Grouped(-1234567, true), H("-1234567"));
    DecBlockSeparator = u',';
    EXPECT_EQ(FormatUInt64Grouped(1234567, true), H("1,234,567"));
}

// With one decimal the number is padded to five characters, so 5.5, 42.0 and 100.0 line up. Dates
// are two digits each for year, month and day, and the year 2000 gives 00.
TEST_F(NumberFormat, PercentDateAndTimestamp)
{
    EXPECT_EQ(FormatPercent(5.5f, 1), H("  5.5%"));
    EXPECT_EQ(FormatPercent(42.0f, 1), H(" 42.0%"));
    EXPECT_EQ(FormatPercent(100.0f, 1), H("100.0%"));
    EXPECT_EQ(FormatPercent(-3.0f, 0), H("  -3%"));
    EXPECT_EQ(FormatDate(QDate(2019, 3, 4)), H("190304"));
    EXPECT_EQ(FormatDate(QDate(2000, 12, 31)), H("001231"));
    EXPECT_EQ(FormatTimestamp(1234567890, true, true, true), H("1.234 567 890 s"));
}

TEST_F(NumberFormat, SeparatorForPreferenceValue)
{
    // The index is the preference value. 0 means no separator, and 6 and -1 both give the half
    // space.
    const char16_t want[] = {0, kHalfSpace, u' ', u',', u':', u'_', kHalfSpace};
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(BlockSeparatorForPreference(v), want[v]) << v;
    EXPECT_EQ(BlockSeparatorForPreference(-1), kHalfSpace);
}

} // namespace
