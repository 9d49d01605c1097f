#pragma once
// How numbers become text everywhere in the program: hexadecimal with digit
// groups, masked hexadecimal, binary, grouped decimals, scaled values with
// units, percentages and dates. The parsers in NumberParse.h accept all of it.
#include "foundation/Types.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <atomic>

// The unit tables; lookups take the first row that matches.
enum UnitTableKind : int {
    UNIT_TABLE_SI = 1,        // k M G T P
    UNIT_TABLE_TIME = 2,      // base unit: nanosecond
    UNIT_TABLE_FREQUENCY = 3, // base unit: hertz
    UNIT_TABLE_BYTES = 4,     // decimal prefixes as well
};

struct UnitTableRow {
    const char* text;
    U64 factor;
};

// The rows of a table in lookup order, or null (count 0) for an unknown kind.
const UnitTableRow* UnitTableRows(int kind, int* count);

// Separator characters of hexadecimal, decimal and binary digit groups; 0 is
// none. They start as U+2008 and follow the three block-separator
// preferences, stored by the main window whenever one changes.
extern std::atomic<char16_t> HexBlockSeparator;
extern std::atomic<char16_t> DecBlockSeparator;
extern std::atomic<char16_t> BinBlockSeparator;

// The separator character a block-separator preference value stands for:
// 0 none, 1 U+2008, 2 blank, 3 ",", 4 ":", 5 "_", anything else U+2008.
char16_t BlockSeparatorForPreference(I64 value);

// FormatHexValue groups only while the hexadecimal block-separator
// preference is not None. The preference registry installs the reader of its
// current value; without one, the preference counts as None exactly when
// HexBlockSeparator is none.
using PreferenceValueReader = I64 (*)();
void SetHexSeparatorPreferenceReader(PreferenceValueReader reader);

// Unit text of the first row with exactly that factor, else the table's
// default ("" SI, "s" time, "Hz" frequency, "byte" bytes); null for an
// unknown kind.
const char* UnitName(U64 factor, int kind);

// The value scaled by 1, 1e3, 1e6, 1e9, 1e12 or 1e15 with its unit: an exact
// quotient in decimal, else the quotient with `precision` decimals (-1: at
// most 10 significant digits).
QString FormatValueWithUnit(U64 value, int precision, bool isSigned, bool blank, int kind);
QString FormatFrequency(U64 hertz);
QString FormatTimeNs(I64 nanoseconds, int precision);

// "0x" (prefix) and digitCount upper-case digits (0: as many as needed, at
// most 20) in a buffer of the calling thread; valid until its next call.
const char* FormatHexText(U64 value, int digitCount, bool prefix);

// Hexadecimal text; with grouping asked and the preference on, values of
// six or more digits come as 16-bit groups separated by HexBlockSeparator
// (without "0x"), shorter ones always with "0x". Without halfSpaceAllowed a
// U+2008 separator is written as a blank.
QString FormatHexValue(U64 value, int digitCount, bool prefix, bool grouping, bool halfSpaceAllowed);
QString FormatHexGrouped(U64 value, int digitCount, bool prefix, bool groupingInForce, bool halfSpaceAllowed);

// Hexadecimal with "X" for unknown digits; empty for a zero mask or a digit
// that is only partly known.
QString FormatHexMasked(U64 value, U64 validMask, bool prefix, bool grouping);

// "first-second" without prefix; empty when the addresses are equal.
QString FormatAddressRange(U64 first, U64 second, int digitCount);

// Two digits a byte, one blank between bytes.
QString FormatHexBytes(const QByteArray& bytes);

// Binary digits (padded to digitCount; 0: no padding) in groups of four
// separated by blanks, with "b'" in front under the prefix flag.
QString FormatBinary(U64 value, int digitCount, bool prefix);

// "[last:first]"; empty for width 0.
QString FormatBitRange(U32 firstBit, U32 width);

// Decimal text, grouped by three when asked and the magnitude is at least
// 1,000; separator: the override, or DecBlockSeparator when it is 0.
QString FormatInt32Grouped(I32 value, bool grouping, char16_t separator = 0);
QString FormatUInt32Grouped(U32 value, bool grouping, char16_t separator = 0);
QString FormatInt64Grouped(I64 value, bool grouping, char16_t separator = 0);
QString FormatUInt64Grouped(U64 value, bool grouping, char16_t separator = 0);
// Six significant digits, grouped when the magnitude is at least 1,000 (not
// in exponent form).
QString FormatDoubleGrouped(double value, char16_t separator = 0);

// Finishes English-locale grouped text: "," becomes the separator, or goes
// when the separator is none; nothing happens for ungrouped text.
void ApplyGroupSeparator(QString& text, bool grouped, char16_t separator);

// Fixed decimals and "%", right-aligned for values up to 100.0.
QString FormatPercent(float percent, int decimals);

// YYMMDD.
QString FormatDate(const QDate& date);

// FormatTimeStampCString's text as a QString.
QString FormatTimestamp(U64 value, bool unit, bool nanoseconds, bool blanks);
