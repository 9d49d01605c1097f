#pragma once
// Raw bytes of a C base type as display text (hexadecimal, decimal,
// character, binary or the type's default), and typed-in text back to the
// bytes to write. The size and signedness of each base type come from the
// core support plug-in through the foundation's services, so "int" and
// "long" follow the target's data model. Target data is little-endian here.
#include "foundation/Types.h"

#include <QByteArray>
#include <QString>

enum DISPLAY_FORMAT : int {
    DISPLAY_FORMAT_DEFAULT = 0,
    DISPLAY_FORMAT_BINARY = 2,
    DISPLAY_FORMAT_CHAR = 8,
    DISPLAY_FORMAT_DEC = 10,
    DISPLAY_FORMAT_HEX = 16,
};

// What the base-type query reports; both fields stay 0 when nothing answers.
struct TypedValueTypeInfo {
    I32 size = 0;
    I32 isSigned = 0;
};

// The record for a base type code with the caller's context value, as the
// foundation's services answer it.
TypedValueTypeInfo QueryTypedValueType(U64 context, U32 typeCode);

// Empty for a null pointer or an unsupported size or format.
QString FormatTypedValue(const void* value, U64 context, U32 typeCode, int format, int digitCount, bool prefix,
                         bool grouping);
// The value's little-endian bytes; empty when the text is empty or the value
// does not fit the type. base 0 reads the C forms ("0x", leading "0"); a
// "0b" prefix is no number.
QByteArray ParseTypedValue(QString text, U64 context, U32 typeCode, int base);
QString FormatDoubleValue(double value, int format, int digitCount, bool prefix, bool grouping);
QString FormatFloatValue(float value, int format, int digitCount, bool prefix, bool grouping);
// The C character literal of a byte, quotes included.
QString FormatCharLiteral(U8 byte);
// A control character as a C escape (\n, \t, \b ... or three octal
// digits), any other character unchanged.
QString CharEscape(char16_t c);
// The text with its control characters written as C escapes.
QString EscapeControlChars(const QString& text);
