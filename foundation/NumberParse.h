#pragma once
// Numbers typed by the user, read back: everything NumberFormat.h prints
// (block separators, "b'" binary, unit suffixes) plus C integer suffixes and
// boolean words. Digits are always read in the C locale.
#include "foundation/Types.h"

#include <QString>

// Factor of the first unit row of the table that ends the text (any case),
// when the text's last character is a letter; 0 otherwise.
U64 UnitSuffixFactor(const QString& text, int kind);
void StripUnitSuffix(QString& text, int kind);
// Drops up to three trailing "u"/"l" (any case).
void StripIntegerSuffix(QString& text);
// The clean-up before every conversion: decimal comma (when asked), block
// separators, a leading "b'", the unit suffix and the integer suffix.
void NormalizeNumberText(QString& text, int kind, bool commaIsDecimalPoint);

// Base selector 2 or 16: unsigned in that base; anything else: signed with
// the C rules ("0x" hexadecimal, leading "0" octal). SI suffixes scale.
I64 ParseIntegerText(QString text, int base, bool* ok = nullptr);
double ParseDoubleText(QString text, int kind, bool* ok = nullptr);
// Nanoseconds; a number without unit is taken as nanoseconds.
I64 ParseTimeText(QString text);

// "start,size" (size in the C rules) or "start-end", hexadecimal start and
// end; end is one past the range for the size form.
bool ParseAddressRange(const QString& text, U64* start = nullptr, U64* end = nullptr);

bool ParseBoolText(const QString& text, bool* ok = nullptr);

// 2, 16, 10, or 0 when the text does not tell.
int DetectNumberBase(const QString& text);

bool IsDecimalNumberText(const QString& text);
bool IsIntegerText(const QString& text);
bool IsNumberText(const QString& text, bool retryAfterNormalising);
bool IsIdentifierText(const QString& text);
bool IsSymbolPathText(const QString& text);

// Qt's own conversions with the C rules, except that a "0b" binary prefix is
// refused: the program writes binary as "b'", and "0b101" is no number here.
qlonglong ToInt64CRules(const QString& text, bool* ok);
qulonglong ToUInt64CRules(const QString& text, bool* ok);
