/*
 * Checks the way back from typed text to numbers: integers, doubles, times, address ranges, yes/no
 * words, and the tests that classify a text. Parsers report success through an optional flag,
 * since a bad text gives 0 or false, which can also be a real result. Which group separators are
 * accepted depends on process-wide settings, so the fixture restores them around each test. One
 * test formats numbers too, to show that neither direction follows the user's locale.
 */
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

namespace {

constexpr char16_t kParseHalfSpace = u'\u2008';

class NumberParse : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        HexBlockSeparator = kParseHalfSpace;
        DecBlockSeparator = kParseHalfSpace;
        BinBlockSeparator = kParseHalfSpace;
    }
};

QString T(const char* text)
{
    return QString::fromUtf8(text);
}

TEST_F(NumberParse, IntegerTexts)
{
    // Lets the binary case with a plain space between its groups be read.
    BinBlockSeparator = u' ';
    // Base 0 picks the base from the text, so 010 is octal 8. A k or m suffix multiplies by a
    // thousand or a million. Sixteen F digits fill all 64 bits and read as -1. The half space is
    // written as UTF-8 bytes in a split literal, because the digits after it would otherwise join
    // the hex escape.
    struct Case {
        const char* text;
        int base;
        bool ok;
        I64 value;
    } cases[] = {
        {"0x20000000", 16, true, 0x20000000},
        {"20000000", 16, true, 0x20000000},
        {"4k", 0, true, 4000},
        {"4K", 0, true, 4000},
        {"5m", 0, true, 5000000},
        {"010", 0, true, 8},
        {"10UL", 0, true, 10},
        {"0x1Fu", 0, true, 0x1F},
        {"-42", 0, true, -42},
        {" 5", 0, true, 5},
        {"+5", 0, false, 0},
        {"", 0, false, 0},
        {"   ", 0, false, 0},
        {"k", 0, false, 0},
        {"b'0000 0101", 2, true, 5},
        {"2000\xE2\x80\x88" "1234", 16, true, 0x20001234},
        {"1\xE2\x80\x88" "000", 0, true, 1000},
        {"1,000", 0, false, 0},
        {"12ab", 0, false, 0},
        {"FFFFFFFFFFFFFFFF", 16, true, -1},
        // Qt 6 reads "0b101" as binary with an automatic base or base 2; the
        // program writes binary as b'101 and keeps treating 0b101 as no number.
        {"0b101", 0, false, 0},
        {"-0b101", 0, false, 0},
        {"0b101", 2, false, 0},
        {"0b101", 16, true, 0xB101},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a parser that never writes it fails the
        // case.
        bool ok = !c.ok;
        EXPECT_EQ(ParseIntegerText(T(c.text), c.base, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The same text failed in the table above; only the separator has changed.
    DecBlockSeparator = u',';
    EXPECT_EQ(ParseIntegerText(T("1,000"), 0), 1000);
    // Without an ok flag a bad text gives the conversion's 0, scaled or not.
    EXPECT_EQ(ParseIntegerText(T("zz"), 0), 0);
    EXPECT_EQ(ParseIntegerText(T("4x4k"), 0), 0);
}

TEST_F(NumberParse, DoubleAndTimeTexts)
{
    // A comma is read as a decimal point here, so 1,5 is 1.5. A leading point or plus sign is
    // refused.
    struct Case {
        const char* text;
        int kind;
        bool ok;
        double value;
    } cases[] = {
        {"4MHz", UNIT_TABLE_FREQUENCY, true, 4000000.0},
        {"1,5", UNIT_TABLE_SI, true, 1.5},
        {"2.5k", UNIT_TABLE_SI, true, 2500.0},
        {" 1.5e3", UNIT_TABLE_SI, true, 1500.0},
        {"-0.25", UNIT_TABLE_SI, true, -0.25},
        {".5", UNIT_TABLE_SI, false, 0},
        {"+1", UNIT_TABLE_SI, false, 0},
        {"   ", UNIT_TABLE_SI, false, 0},
        {"1.5.5", UNIT_TABLE_SI, false, 0},
        {"3 kB", UNIT_TABLE_BYTES, true, 3000.0},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(ParseDoubleText(T(c.text), c.kind, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    // A number without a unit is in nanoseconds. A lone m means minutes, while Ms is read as
    // milliseconds. Fractions are cut towards zero, so -2.9 gives -2, and a value too large stops
    // at INT64_MAX. A bad text gives 0.
    struct TimeCase {
        const char* text;
        I64 ns;
    } times[] = {
        {"1.5ms", 1500000}, {"2s", 2000000000}, {"100", 100}, {"1min", 60000000000LL}, {"5m", 300000000000LL},
        {"5Ms", 5000000}, {"3us", 3000}, {"1h", 3600000000000LL}, {"-2.9ns", -2}, {"x", 0}, {"1e300s", INT64_MAX},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(ParseTimeText(T(c.text)), c.ns) << c.text;
}

TEST_F(NumberParse, NumbersIgnoreTheUserLocale)
{
    // A user locale with a decimal comma and "." groups changes nothing.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(ParseDoubleText(T("1.25"), UNIT_TABLE_SI), 1.25);
    EXPECT_EQ(ParseIntegerText(T("1.000"), 0), 0);
    EXPECT_TRUE(IsDecimalNumberText(T("1.5e3")));
    EXPECT_EQ(FormatDoubleGrouped(12345.5, u' '), T("12 345.5"));
    EXPECT_EQ(FormatTimeNs(1234567, 2), T("1.23 ms"));
    QLocale::setDefault(saved);
}

// The same letter depends on the table: m is a million in SI but a minute, 60000000000 ns, in
// time. A result of 0 means that no suffix or table matched, so it must not be used as a factor.
TEST_F(NumberParse, SuffixesAndNormalising)
{
    EXPECT_EQ(UnitSuffixFactor(T("5m"), UNIT_TABLE_SI), 1000000u);
    EXPECT_EQ(UnitSuffixFactor(T("5m"), UNIT_TABLE_TIME), 60000000000u);
    EXPECT_EQ(UnitSuffixFactor(T("5Ms"), UNIT_TABLE_TIME), 1000000u);
    EXPECT_EQ(UnitSuffixFactor(T("5"), UNIT_TABLE_TIME), 0u);
    EXPECT_EQ(UnitSuffixFactor(T("5k"), 7), 0u);

    struct Case {
        const char* in;
        const char* out;
    } suffixes[] = {{"10UL", "10"}, {"10ull", "10"}, {"0x1Fu", "0x1F"}, {"10ULLL", "10U"}, {"UL", ""}};
    for (const Case& c : suffixes) {
        // The strip functions change the string in place, and it may end up empty, as UL does.
        QString s = T(c.in);
        StripIntegerSuffix(s);
        EXPECT_EQ(s, T(c.out)) << c.in;
    }

    QString s = T("1.5ms");
    StripUnitSuffix(s, UNIT_TABLE_TIME);
    EXPECT_EQ(s, T("1.5"));

    BinBlockSeparator = u' ';
    s = T("b'1010 0101");
    NormalizeNumberText(s, UNIT_TABLE_SI, false);
    EXPECT_EQ(s, T("10100101"));
    // The binary mark is only recognised at the start, so this text stays unchanged.
    s = T("0b'1010");
    NormalizeNumberText(s, UNIT_TABLE_SI, false);
    EXPECT_EQ(s, T("0b'1010"));
}

TEST_F(NumberParse, AddressRanges)
{
    // After a comma comes a size, which is added to the start. The start is read as hex but the
    // size picks its own base: 100,10 ends at 0x10A, 100,0x10 at 0x110 and 100,010 at 0x108. After
    // a dash comes the end address itself, in hex.
    struct Case {
        const char* text;
        bool ok;
        U64 start;
        U64 end;
    } cases[] = {
        {"100,10", true, 0x100, 0x10A},
        {"100,0x10", true, 0x100, 0x110},
        {"100,010", true, 0x100, 0x108},
        {"0x20000000,0x100", true, 0x20000000, 0x20000100},
        {"100-10A", true, 0x100, 0x10A},
        {"20000000-200000FF", true, 0x20000000, 0x200000FF},
        {"100", false, 0, 0},
        {"1,2,3", false, 0, 0},
        {"1-2-3", false, 0, 0},
        {",10", false, 0, 0},
        {"zz,10", false, 0, 0},
        {"100,0b101", false, 0, 0},
    };
    for (const Case& c : cases) {
        U64 start = 0, end = 0;
        EXPECT_EQ(ParseAddressRange(T(c.text), &start, &end), c.ok) << c.text;
        // The outputs are compared only on success; nothing is promised about them after a
        // failure.
        if (c.ok) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(end, c.end) << c.text;
        }
    }
    EXPECT_TRUE(ParseAddressRange(T("1-2")));
}

TEST_F(NumberParse, BoolWords)
{
    bool ok = false;
    EXPECT_TRUE(ParseBoolText(T("Enabled"), &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(ParseBoolText(T("0x0"), &ok));
    EXPECT_TRUE(ok);
    // The result alone cannot tell a bad word from a real false; only the flag does.
    EXPECT_FALSE(ParseBoolText(T("maybe"), &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ParseBoolText(T("YES")));
}

// Groups of four digits point to hex and groups of three to decimal. Where neither is settled, as
// with 1 234 567, the result is 0, which ParseIntegerText takes as automatic.
TEST_F(NumberParse, NumberBaseDetection)
{
    DecBlockSeparator = u' ';
    EXPECT_EQ(DetectNumberBase(T("2000 1234")), 16);
    EXPECT_EQ(DetectNumberBase(T("123 456")), 10);
    EXPECT_EQ(DetectNumberBase(T("1 234 567")), 0);
    EXPECT_EQ(DetectNumberBase(T("b'0101")), 2);
    EXPECT_EQ(DetectNumberBase(T("0x10")), 16);
    DecBlockSeparator = 0;
    HexBlockSeparator = u'_';
    EXPECT_EQ(DetectNumberBase(T("2000_1234")), 16);
}

TEST_F(NumberParse, NumberAndNameTests)
{
    EXPECT_TRUE(IsDecimalNumberText(T("1.5e3")));
    // Accepted here although ParseDoubleText refuses it, so passing this test does not promise
    // that the text can be parsed.
    EXPECT_TRUE(IsDecimalNumberText(T(".5")));
    EXPECT_FALSE(IsDecimalNumberText(T("0x10")));
    EXPECT_FALSE(IsDecimalNumberText(T("")));

    EXPECT_TRUE(IsIntegerText(T("0x10")));
    EXPECT_TRUE(IsIntegerText(T("077")));
    // The leading zero makes it octal, where 8 and 9 are not digits.
    EXPECT_FALSE(IsIntegerText(T("089")));
    EXPECT_FALSE(IsIntegerText(T("0b101")));
    EXPECT_FALSE(IsIntegerText(T("+5")));
    EXPECT_FALSE(IsIntegerText(T("main")));

    // The second argument lets through commas and unit suffixes. Plain decimals pass either way,
    // and 0b101 fails even with it.
    EXPECT_FALSE(IsNumberText(T("1,000"), false));
    EXPECT_TRUE(IsNumberText(T("1,000"), true));
    EXPECT_FALSE(IsNumberText(T("4k"), false));
    EXPECT_TRUE(IsNumberText(T("4k"), true));
    EXPECT_TRUE(IsNumberText(T("2.5"), false));
    EXPECT_FALSE(IsNumberText(T("0b101"), true));

    EXPECT_TRUE(IsIdentifierText(T("_a1")));
    // A leading digit is allowed, so this is looser than the C rule for names.
    EXPECT_TRUE(IsIdentifierText(T("1abc")));
    EXPECT_FALSE(IsIdentifierText(T("a b")));
    EXPECT_FALSE(IsIdentifierText(T("")));
    // Member access and an index with a sum inside brackets pass, as do outer spaces, but a spaced
    // sum of two names does not.
    EXPECT_TRUE(IsSymbolPathText(T("a.b->c[i+1]")));
    EXPECT_TRUE(IsSymbolPathText(T(" s.m ")));
    EXPECT_FALSE(IsSymbolPathText(T("a + b")));
}

} // namespace
