/*
 * Checks the turning of raw value bytes into display text and of typed text back into bytes, both
 * steered by a numeric type code. The fixture installs a function that answers size and signedness
 * for a code, so results don't depend on a real target, and sets the process-wide block
 * separators. Tables of cases then go through FormatTypedValue and ParseTypedValue, with character
 * literals checked apart. The last test takes the answering function away again to show which
 * types still work without it.
 */
#include "foundation/TypedValueText.h"

#include "foundation/NumberFormat.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An ILP32 target with an unsigned plain char, as the Arm plug-in answers;
// code 3 answers an odd size of 3 to reach the fallback.
void Ilp32(U64, U32 code, TypedValueTypeInfo* info)
{
    // The type code is the index and a row holds size, then 1 for signed: code 5 gives {4, 1},
    // code 6 gives {4, 0}. The order of rows must match the enum below.
    static const TypedValueTypeInfo table[] = {
        {0, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0},
        {8, 1}, {8, 0}, {4, 1}, {8, 1}, {8, 1}, {1, 0}, {4, 0}, {4, 1},
    };
    // Codes above 16 leave the caller's info as it was.
    if (code < sizeof table / sizeof table[0])
        *info = table[code];
    // Comes after the table copy, so only the size changes and the signed mark from the row stays.
    if (code == 3)
        info->size = 3;
}

class TypedValueText : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTypedValueTypeAnswer(&Ilp32);
        // A comma is easy to see in the expected "4,294,967,295". The separators are globals, so a
        // test must not rely on what an earlier one left.
        DecBlockSeparator = u',';
        HexBlockSeparator = u'\u2008';
    }
    void TearDown() override
    {
        // The hook outlives the fixture object, so it is taken out here or later tests in the same
        // program would still get these sizes.
        SetTypedValueTypeAnswer(nullptr);
        DecBlockSeparator = u'\u2008';
    }
};

enum : U32 { kChar = 1, kUChar = 2, kOdd = 3, kUShort = 4, kInt = 5, kUInt = 6, kLongLong = 9, kFloat = 11,
             kDouble = 12, kBool = 14, kPointer = 15 };

QString Hex(const QByteArray& bytes)
{
    // Bytes come out in memory order, and an empty array gives an empty string. That is how "" in
    // the parse table stands for a refusal.
    return QString::fromLatin1(bytes.toHex());
}

TEST_F(TypedValueText, FormatsByTypeAndDisplayFormat)
{
    // One buffer serves several widths, as a type reads only its own size: two bytes give 65535,
    // four give -1 or 4294967295 by sign, eight give -1 as a long long.
    const U8 minusOne[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Least significant byte first, so these bytes read as 0x20001000.
    const U8 pointer[4] = {0x00, 0x10, 0x00, 0x20};
    // 0x2A is 42, the code of '*', and 0010 1010 in binary.
    const U8 small[4] = {0x2A, 0, 0, 0};
    const double one = 1.0;
    // Its bits are 0x3FC00000: sign 0, exponent 01111111 (127, so a power of 0) and a fraction
    // starting with 1, which is the binary text expected below.
    const float oneAndHalf = 1.5f;
    struct Case {
        const void* value;
        U32 type;
        int format;
        int digits;
        bool prefix;
        bool grouping;
        // An empty string means the value can't be shown: a null value, an unknown format such as
        // 7, an odd size, or a double in binary.
        QString want;
    } cases[] = {
        {minusOne, kInt, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("-1")},
        {minusOne, kUInt, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("4294967295")},
        {minusOne, kUInt, DISPLAY_FORMAT_DEC, 0, false, true, QStringLiteral("4,294,967,295")},
        {minusOne, kInt, DISPLAY_FORMAT_DEFAULT, 0, false, false, QStringLiteral("-1")},
        {minusOne, kLongLong, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("-1")},
        {minusOne, kUShort, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("65535")},
        {minusOne, kChar, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("255")},
        {pointer, kPointer, DISPLAY_FORMAT_DEFAULT, 8, true, false, QStringLiteral("0x20001000")},
        {small, kInt, DISPLAY_FORMAT_HEX, 2, true, false, QStringLiteral("0x2A")},
        {small, kInt, DISPLAY_FORMAT_BINARY, 8, true, false, QStringLiteral("b'0010 1010")},
        {small, kInt, DISPLAY_FORMAT_CHAR, 0, false, false, QStringLiteral("'*'")},
        {small, kBool, DISPLAY_FORMAT_DEFAULT, 0, false, false, QStringLiteral("10 1010")},
        {minusOne + 7, kBool, DISPLAY_FORMAT_HEX, 0, false, false, QStringLiteral("1111 1111")},
        {&one, kDouble, DISPLAY_FORMAT_HEX, 16, true, false, QStringLiteral("0x3FF0000000000000")},
        {&one, kDouble, DISPLAY_FORMAT_DEC, 0, false, false, QStringLiteral("1")},
        {&one, kDouble, DISPLAY_FORMAT_BINARY, 0, false, false, QString()},
        {&oneAndHalf, kFloat, DISPLAY_FORMAT_DEFAULT, 0, false, false, QStringLiteral("1.5")},
        {&oneAndHalf, kFloat, DISPLAY_FORMAT_HEX, 8, true, false, QStringLiteral("0x3FC00000")},
        {&oneAndHalf, kFloat, DISPLAY_FORMAT_BINARY, 0, false, false,
         QStringLiteral("b'0 01111111 [1.]1000000 00000000 00000000")},
        {small, kOdd, DISPLAY_FORMAT_HEX, 0, true, false, QString()},
        {small, kInt, 7, 0, false, false, QString()},
        {nullptr, kInt, DISPLAY_FORMAT_DEC, 0, false, false, QString()},
    };
    // The row with minusOne + 7 has a single byte left in the array, so a bool must be read as
    // exactly one byte.
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTypedValue(c.value, 0, c.type, c.format, c.digits, c.prefix, c.grouping), c.want)
            << "type " << c.type << " format " << c.format << " want " << qPrintable(c.want);
    }
    // Real bools next to the bytes above: 0 and 1 print as one digit, while 0x2A printed as "10
    // 1010", which keeps a stray bool byte visible.
    bool falseByte = false;
    bool trueByte = true;
    EXPECT_EQ(FormatTypedValue(&falseByte, 0, kBool, DISPLAY_FORMAT_DEFAULT, 0, false, false), QStringLiteral("0"));
    EXPECT_EQ(FormatTypedValue(&trueByte, 0, kBool, DISPLAY_FORMAT_DEFAULT, 0, false, false), QStringLiteral("1"));
}

TEST_F(TypedValueText, CharacterLiterals)
{
    // Octal digits are padded to three: 31 is 3 * 8 + 7, so '\037'. Zero is the exception with its
    // short '\0', and 0xE9 is shown as its Latin-1 character.
    struct Case {
        U8 byte;
        QString want;
    } cases[] = {
        // Valid C escapes: the named ones, else three octal digits.
        {65, QStringLiteral("'A'")},       {9, QStringLiteral("'\\t'")},    {10, QStringLiteral("'\\n'")},
        {13, QStringLiteral("'\\r'")},     {0, QStringLiteral("'\\0'")},    {7, QStringLiteral("'\\a'")},
        {8, QStringLiteral("'\\b'")},      {12, QStringLiteral("'\\f'")},   {1, QStringLiteral("'\\001'")},
        {31, QStringLiteral("'\\037'")},   {27, QStringLiteral("'\\033'")}, {127, QStringLiteral("'\\177'")},
        {128, QStringLiteral("'\\200'")},  {32, QStringLiteral("' '")},     {0xE9, QStringLiteral("'\u00E9'")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCharLiteral(c.byte), c.want) << int(c.byte);
    // In a text the same escapes; characters beyond Latin-1 stay.
    EXPECT_EQ(EscapeControlChars(QStringLiteral("a\bb\x1f\t\u20AC\\")), QStringLiteral("a\\bb\\037\\t\u20AC\\"));
    // The bits of 1.0 are 0x3FF0000000000000 with a low byte of 0, which fits '\0'. Converting the
    // number to 1 first would give '\001'.
    EXPECT_EQ(FormatDoubleValue(1.0, DISPLAY_FORMAT_CHAR, 0, false, false), QStringLiteral("'\\0'"));
}

TEST_F(TypedValueText, ParsesIntoTheTypesBytes)
{
    struct Case {
        const char* text;
        U32 type;
        // With 0 the text's own prefix decides, so "010" is octal 8 and "0xFFFFFFFF" is
        // hexadecimal. With 16 or 2 the digits need no prefix: "101" in base 2 is 5.
        int base;
        const char* hex; // little-endian bytes; "" = refused
    } cases[] = {
        {"200", kChar, 0, ""},
        {"-128", kChar, 0, "80"},
        {"200", kUChar, 0, "c8"},
        {"256", kUChar, 0, ""},
        // A negative number into an unsigned item: two's complement in its
        // width when it fits that width as a signed number.
        {"-12", kUChar, 0, "f4"},
        {"-128", kUChar, 0, "80"},
        {"-129", kUChar, 0, ""},
        {"-2", kUShort, 0, "feff"},
        {"-32769", kUShort, 0, ""},
        {"-1", kUInt, 0, "ffffffff"},
        {"1", kBool, 0, "01"},
        {"2", kBool, 0, ""},
        {"1,5", kFloat, 0, "0000c03f"},
        {"1.5", kDouble, 0, "000000000000f83f"},
        {"-1", kInt, 0, "ffffffff"},
        {"0xFFFFFFFF", kInt, 0, ""},
        {"0xFFFFFFFF", kUInt, 0, "ffffffff"},
        {"4294967296", kUInt, 0, ""},
        {"65536", kUShort, 0, ""},
        {"65535", kUShort, 0, "ffff"},
        {"-1", kLongLong, 0, "ffffffffffffffff"},
        // A unit letter is never dropped from what is written.
        {"5k", kInt, 0, ""},
        {"0x12G", kUShort, 0, ""},
        {"12u", kUShort, 0, "0c00"},
        {"010", kInt, 0, "08000000"},
        {"ff", kUInt, 16, "ff000000"},
        {"101", kUInt, 2, "05000000"},
        // Binary is written "b'"; "0b" is no number here.
        {"0b101", kUInt, 0, ""},
        {"7", kOdd, 0, "07000000"},
        {"", kInt, 0, ""},
        {"x", kInt, 0, ""},
    };
    // Worked rows: -12 in one byte is 256 - 12 = 244, or f4; -2 in two bytes is 0xFFFE, stored as
    // fe ff. "0xFFFFFFFF" is refused for a signed int although -1 has the same bits, because the
    // range check is on the number and not on the bits.
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(ParseTypedValue(QString::fromLatin1(c.text), 0, c.type, c.base)), QLatin1String(c.hex))
            << c.text << " as type " << c.type;
    }
}

TEST_F(TypedValueText, WithoutAPluginOnlySizelessTypesWork)
{
    // Undoes what SetUp installed, so nothing answers for a type's size from here on.
    SetTypedValueTypeAnswer(nullptr);
    // 0x41 is 65, 'A' and 100 0001, one byte for three readings.
    const U8 bytes[8] = {0x41, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FormatTypedValue(bytes, 0, kChar, DISPLAY_FORMAT_CHAR, 0, false, false), QStringLiteral("'A'"));
    EXPECT_EQ(FormatTypedValue(bytes, 0, kUChar, DISPLAY_FORMAT_DEC, 0, false, false), QStringLiteral("65"));
    EXPECT_EQ(FormatTypedValue(bytes, 0, kBool, DISPLAY_FORMAT_DEFAULT, 0, false, false), QStringLiteral("100 0001"));
    // An int's width must come from the answer, so without one the text is empty in each format
    // instead of resting on a guessed size.
    for (int format : {DISPLAY_FORMAT_HEX, DISPLAY_FORMAT_DEC, DISPLAY_FORMAT_BINARY})
        EXPECT_TRUE(FormatTypedValue(bytes, 0, kInt, format, 0, false, false).isEmpty()) << format;
    EXPECT_TRUE(FormatTypedValue(bytes, 0, kFloat, DISPLAY_FORMAT_DEC, 0, false, false).isEmpty());
    EXPECT_EQ(Hex(ParseTypedValue(QStringLiteral("65"), 0, kChar, 0)), QStringLiteral("41"));
    EXPECT_EQ(Hex(ParseTypedValue(QStringLiteral("1"), 0, kBool, 0)), QStringLiteral("01"));
    // Writing is as strict as reading: with no known width, no bytes come back that a caller could
    // store.
    EXPECT_TRUE(ParseTypedValue(QStringLiteral("1"), 0, kInt, 0).isEmpty());
    EXPECT_TRUE(ParseTypedValue(QStringLiteral("1.5"), 0, kFloat, 0).isEmpty());
}

} // namespace
