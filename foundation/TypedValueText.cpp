/*
 * Converts target values between raw little-endian bytes and text, in both directions.
 * FormatTypedValue and ParseTypedValue ask the foundation services for the size and signedness of
 * a type code in a context, then choose the conversion by code, size and sign. Formatting goes
 * through the number formatters or the printf engine; parsing normalizes the text, reads it as
 * signed or unsigned and checks the range before the bytes are returned. Failure shows as an empty
 * QString or QByteArray, so callers must test for that.
 */
#include "foundation/TypedValueText.h"

#include "foundation/CStringHelpers.h"
#include "foundation/FoundationServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/PrintfEngine.h"

#include <QChar>

#include <cstring>
#include <limits>

namespace {

// Base type codes of the type layer that are handled apart.
constexpr U32 kTypeVoid = 0;
constexpr U32 kTypeChar = 1;
constexpr U32 kTypeUChar = 2;
// Used only to ask for the fallback size in ParseTypedValue.
constexpr U32 kTypeUInt = 6;
constexpr U32 kTypeFloat = 11;
constexpr U32 kTypeDouble = 12;
constexpr U32 kTypeBool = 14;
constexpr U32 kTypePointer = 15;

// The value of size bytes, zero-extended; false for other sizes.
bool ReadUnsigned(const U8* bytes, I32 size, U64* value)
{
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    U64 v = 0;
    // From the highest byte down: 34 12 gives 0x1234.
    for (I32 i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    *value = v;
    return true;
}

// Keeps the low size bytes, so a negative number cast to U64 comes out in two's complement: -2 in
// two bytes is FE FF.
QByteArray LittleEndian(U64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

bool TypedValueHasBinaryPrefix(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    return i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('b') || text.at(i + 1) == QLatin1Char('B'));
}

// Qt 6 would read "0b101" as binary in bases 0 and 2; the program writes
// binary as "b'" and keeps "0b..." from being a number.
I64 ToSigned(const QString& text, int base, bool* ok)
{
    // Other bases pass through, because in base 16 "0b1" is a run of valid digits.
    if ((base == 0 || base == 2) && TypedValueHasBinaryPrefix(text)) {
        *ok = false;
        return 0;
    }
    return text.toLongLong(ok, base);
}

U64 ToUnsigned(const QString& text, int base, bool* ok)
{
    if ((base == 0 || base == 2) && TypedValueHasBinaryPrefix(text)) {
        *ok = false;
        return 0;
    }
    return text.toULongLong(ok, base);
}

// Signed conversion, else unsigned; false when neither reads the text.
bool SignedOrUnsigned(const QString& text, int base, I64* value)
{
    bool ok = false;
    const I64 s = ToSigned(text, base, &ok);
    if (ok) {
        *value = s;
        return true;
    }
    // Reached for values from 2^63 up, which do not fit a signed number. Their bits are kept, so
    // 0xFFFFFFFFFFFFFFFF comes back as -1 and callers range-check that.
    const U64 u = ToUnsigned(text, base, &ok);
    *value = static_cast<I64>(u);
    return ok;
}

bool InRange(I64 value, I64 low, I64 high)
{
    return value >= low && value <= high;
}

// A negative number for an unsigned item of size bytes: its two's
// complement in that width when the number fits the width as a signed
// one (-12 is 0xF4 in one byte), as a C assignment stores it.
bool NegativeOfSize(const QString& text, int base, I32 size, U64* value)
{
    bool ok = false;
    const I64 s = ToSigned(text, base, &ok);
    if (!ok || s >= 0 || size < 1 || size > 8)
        return false;
    // The low bound for one byte is -128, so -129 is refused. Eight bytes skip both this test and
    // the mask below, since any I64 fits and a shift by 64 is undefined.
    if (size < 8 && s < -(I64(1) << (8 * size - 1)))
        return false;
    *value = size >= 8 ? static_cast<U64>(s) : static_cast<U64>(s) & ((U64(1) << (8 * size)) - 1);
    return true;
}

// Unsigned of a size of 2, 4 or 8 bytes: the value when it fits.
bool UnsignedOfSize(const QString& text, int base, I32 size, QByteArray* out)
{
    bool ok = false;
    U64 v = ToUnsigned(text, base, &ok);
    if (!ok) {
        // Eight bytes stay unsigned only: the expression evaluator reads
        // its integer constants through them.
        if (size >= 8 || !NegativeOfSize(text, base, size, &v))
            return false;
        *out = LittleEndian(v, size);
        return true;
    }
    // A value too large is refused, not cut: 65536 is no two-byte value.
    switch (size) {
    case 2:
        if (v > 0xFFFFu)
            return false;
        break;
    case 4:
        if (v > 0xFFFFFFFFu)
            return false;
        break;
    case 8:
        break;
    default:
        return false;
    }
    *out = LittleEndian(v, size);
    return true;
}

QString ScratchText(const char* format, U64 slot)
{
    // The buffer is shared scratch space; the result is copied into a QString before anything else
    // can overwrite it.
    char* buffer = ScratchTextBuffer();
    // The slot holds the argument's raw bits, and the format must consume exactly this one.
    const U64 argSlots[1] = {slot};
    FormatArgCursor cursor(argSlots, 1);
    FormatMessageArgs(buffer, SCRATCH_TEXT_BUFFER_SIZE, format, cursor);
    return QString::fromLatin1(buffer);
}

} // namespace

TypedValueTypeInfo QueryTypedValueType(U64 context, U32 typeCode)
{
    TypedValueTypeInfo info;
    Foundation().TypedValueType(context, typeCode, &info);
    return info;
}

QString CharEscape(char16_t c)
{
    // Octal with three digits is never read as longer, whatever follows.
    static const char kNamed[] = {'a', 'b', 't', 'n', 'v', 'f', 'r'};
    // The names follow the codes from 7 on: a line feed, 10, picks index 3, 'n'.
    if (c >= 7 && c <= 13)
        return QString(QLatin1Char('\\')) + QLatin1Char(kNamed[c - 7]);
    // Beyond Latin-1 (surrogate halves included) a character stays as it is.
    if (c > 0xFF || QChar(c).isPrint())
        return QString(QChar(c));
    // Zero-filled to three octal digits: 0x1B becomes \033.
    return QStringLiteral("\\%1").arg(unsigned(c), 3, 8, QLatin1Char('0'));
}

QString EscapeControlChars(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text)
        escaped += CharEscape(c.unicode());
    return escaped;
}

QString FormatCharLiteral(U8 byte)
{
    // Zero gets the short form here, where CharEscape would give \000.
    const QString text = byte == 0 ? QStringLiteral("\\0") : CharEscape(char16_t(byte));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString FormatDoubleValue(double value, int format, int digitCount, bool prefix, bool grouping)
{
    U64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    switch (format) {
    case DISPLAY_FORMAT_HEX:
        // Hex shows the bit pattern, not the number: 1.0 has the bits 3FF0000000000000.
        return FormatHexValue(bits, digitCount, prefix, grouping, true);
    case DISPLAY_FORMAT_CHAR:
        return FormatCharLiteral(static_cast<U8>(bits & 0xFF));
    case DISPLAY_FORMAT_BINARY:
        return {};
    default:
        // The ll tells the engine that the slot holds the 64 bits of a double; the float version
        // passes 32 bits with a plain %g.
        return ScratchText("%llg", bits);
    }
}

QString FormatFloatValue(float value, int format, int digitCount, bool prefix, bool grouping)
{
    U32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    switch (format) {
    case DISPLAY_FORMAT_HEX:
        return FormatHexValue(bits, digitCount, prefix, grouping, true);
    case DISPLAY_FORMAT_CHAR:
        return FormatCharLiteral(static_cast<U8>(bits & 0xFF));
    case DISPLAY_FORMAT_BINARY:
        return ScratchText("b'%b", bits);
    default:
        return ScratchText("%g", bits);
    }
}

QString FormatTypedValue(const void* value, U64 context, U32 typeCode, int format, int digitCount, bool prefix,
                         bool grouping)
{
    if (!value)
        return {};
    const U8* bytes = static_cast<const U8*>(value);
    if (format == DISPLAY_FORMAT_DEFAULT)
        format = typeCode == kTypeVoid || typeCode == kTypePointer ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
    const TypedValueTypeInfo type = QueryTypedValueType(context, typeCode);
    I32 size = type.size;

    // The queried size, not the type code, picks the conversion, so a double that is four bytes
    // wide on the target is read as a float.
    if (typeCode == kTypeFloat || typeCode == kTypeDouble) {
        if (size == 4) {
            float f;
            // Copied because the value's bytes need not be aligned for a float.
            std::memcpy(&f, bytes, sizeof f);
            return FormatFloatValue(f, format, digitCount, prefix, grouping);
        }
        if (size == 8) {
            double d;
            std::memcpy(&d, bytes, sizeof d);
            return FormatDoubleValue(d, format, digitCount, prefix, grouping);
        }
        WriteLogWarning(QStringLiteral("display of floating point types > 8 bytes not yet implemented"));
        return {};
    }
    // A bool shows as one binary digit whatever format was asked for, and only its first byte is
    // read.
    if (typeCode == kTypeBool)
        return FormatBinary(bytes[0], 1, false);
    // A character is one byte whatever the query says, so it shows even
    // while no plug-in answers.
    if (typeCode == kTypeChar || typeCode == kTypeUChar)
        size = 1;

    U64 v = 0;
    switch (format) {
    case DISPLAY_FORMAT_HEX:
        if (!ReadUnsigned(bytes, size, &v))
            return {};
        return FormatHexValue(v, digitCount, prefix, grouping, true);
    case DISPLAY_FORMAT_DEC:
        if (!ReadUnsigned(bytes, size, &v))
            return {};
        // ReadUnsigned zero-extends, so the cast to the type's own width brings the sign back: the
        // byte 0xF4 reads as 244 and shows as -12.
        if (type.isSigned) {
            switch (size) {
            case 1:
                return QString::number(static_cast<I8>(v));
            case 2:
                return FormatInt32Grouped(static_cast<I16>(v), grouping);
            case 4:
                return FormatInt32Grouped(static_cast<I32>(v), grouping);
            // Only size 8 arrives here, since ReadUnsigned has refused the sizes not listed.
            default:
                return FormatInt64Grouped(static_cast<I64>(v), grouping);
            }
        }
        switch (size) {
        case 1:
            return QString::number(static_cast<U8>(v));
        case 2:
            // Every unsigned 16-bit value fits an I32, so the signed formatter shows it correctly.
            return FormatInt32Grouped(static_cast<I32>(v), grouping);
        case 4:
            return FormatUInt32Grouped(static_cast<U32>(v), grouping);
        default:
            return FormatUInt64Grouped(v, grouping);
        }
    case DISPLAY_FORMAT_CHAR:
        // Wider values show their lowest byte, which comes first in little-endian order.
        return FormatCharLiteral(bytes[0]);
    case DISPLAY_FORMAT_BINARY:
        if (!ReadUnsigned(bytes, size, &v))
            return {};
        return FormatBinary(v, digitCount, prefix);
    default:
        return {};
    }
}

// The text is taken by value because normalizing changes it in place. Each branch may fill out
// even when the text is bad; only ok decides at the end whether those bytes are returned.
QByteArray ParseTypedValue(QString text, U64 context, U32 typeCode, int base)
{
    const bool floating = typeCode == kTypeFloat || typeCode == kTypeDouble;
    // A unit letter would be dropped below and the number written without
    // it ("0x12G" as 0x12): a text with one is no value.
    if (UnitSuffixFactor(text, UNIT_TABLE_SI) != 0)
        return {};
    NormalizeNumberText(text, UNIT_TABLE_SI, floating);
    if (text.isEmpty())
        return {};
    const TypedValueTypeInfo type = QueryTypedValueType(context, typeCode);
    QByteArray out;
    bool ok = false;
    I64 s = 0;

    if (typeCode == kTypeChar) {
        ok = SignedOrUnsigned(text, base, &s) && InRange(s, -128, 127);
        out = LittleEndian(static_cast<U64>(s), 1);
    } else if (typeCode == kTypeUChar) {
        U64 u = ToUnsigned(text, base, &ok);
        // A text that reads as unsigned must be at most 255; otherwise a negative one is tried, so
        // both "244" and "-12" give F4.
        ok = ok ? u <= 0xFF : NegativeOfSize(text, base, 1, &u);
        out = LittleEndian(u, 1);
    } else if (floating) {
        if (type.size == 8) {
            // The base plays no part for floating types.
            const double d = text.toDouble(&ok);
            U64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            out = LittleEndian(bits, 8);
        } else if (type.size == 4) {
            const float f = static_cast<float>(text.toDouble(&ok));
            U32 bits;
            std::memcpy(&bits, &f, sizeof bits);
            out = LittleEndian(bits, 4);
        } else {
            // ok is still false here, so the result is empty.
            WriteLogWarning(QStringLiteral("parsing of floating point types < 4 bytes not yet implemented"));
        }
    } else if (typeCode == kTypeBool) {
        const U64 u = ToUnsigned(text, base, &ok);
        // Only 0 and 1 are accepted; 2 is refused instead of counting as true.
        ok = ok && u <= 1;
        out = LittleEndian(u != 0 ? 1 : 0, 1);
    } else if (type.isSigned && (type.size == 2 || type.size == 4 || type.size == 8)) {
        // Eight bytes need no range check, as whatever was read fits. For two bytes 65535 is
        // refused, even though its bits would fit.
        ok = SignedOrUnsigned(text, base, &s);
        if (type.size == 2)
            ok = ok && InRange(s, -32768, 32767);
        else if (type.size == 4)
            ok = ok && InRange(s, std::numeric_limits<I32>::min(), std::numeric_limits<I32>::max());
        out = LittleEndian(static_cast<U64>(s), type.size);
    } else if (!type.isSigned && (type.size == 2 || type.size == 4 || type.size == 8)) {
        ok = UnsignedOfSize(text, base, type.size, &out);
    } else {
        // Sizes the integer forms do not cover are written as an unsigned
        // int of the target.
        const TypedValueTypeInfo fallback = QueryTypedValueType(context, kTypeUInt);
        ok = UnsignedOfSize(text, base, fallback.size, &out);
    }
    return ok ? out : QByteArray();
}
