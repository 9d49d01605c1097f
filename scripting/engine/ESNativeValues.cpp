// Built-in Number, Math and String.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"
#include "scripting/engine/ESTextWork.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Provides the Number, Math and String built-ins. An Install method creates the script objects and
// numbers their functions; the matching Call switches on that number and writes its result into
// args[0], the slot that also carries the first argument. So args[0] must exist even for a call
// without arguments, and arguments have to be read before the result is stored. Number and String
// objects keep their value in primitive, while Math has no instances, only a random state shared
// by all draws.
void ESNativeNumber::Install(ESNativeNumber* cls, ESContext* cx)
{
    ESObject* p = cx->numberPrototype;
    ESObject* k = ESInstallConstructor(cx, cls, "Number", "Number", 1, p);
    cx->PutProperty(k, ESInternName(QStringLiteral("MAX_VALUE")), ESValue::Number(1.7976931348623157e308));
    cx->PutProperty(k, ESInternName(QStringLiteral("MIN_VALUE")), ESValue::Number(4.9406564584124654e-324));
    cx->PutProperty(k, ESInternName(QStringLiteral("NaN")), ESValue::Number(ES_NAN));
    cx->PutProperty(k, ESInternName(QStringLiteral("NEGATIVE_INFINITY")), ESValue::Number(-ES_INFINITY));
    cx->PutProperty(k, ESInternName(QStringLiteral("POSITIVE_INFINITY")), ESValue::Number(ES_INFINITY));
    p->primitive = ESValue::Number(0);
    // Id 0 belongs to the constructor and 1 is not handed out. The cases in Call use the same
    // literals, so a change here needs one there.
    ESInstallMethod(cx, cls, p, "toString", "Number.prototype.toString", 2, 1);
    ESInstallMethod(cx, cls, p, "toFixed", "Number.prototype.toFixed", 3, 1);
    ESInstallMethod(cx, cls, p, "valueOf", "Number.prototype.valueOf", 4, 0);
}

void ESNativeNumber::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    const ESValue v = ESArgument(argc, args, 0);
    switch (function->methodId) {
    case 0:
        // The number of written arguments decides, not the value: Number() gives 0, while
        // Number(undefined) goes through the conversion.
        args[0] = ESValue::Number(cx->nativeArgumentCount == 0 ? 0 : cx->ToNumberValue(v));
        return;
    case 2: {
        if (!self || self->cls != cx->numberClass)
            cx->ThrowTypeError(QStringLiteral("Number.prototype.toString called on non-Number object"));
        // A radix that converts to 0 is taken as 10 before the range test, which would otherwise
        // reject it.
        int radix = cx->ToInt32(v);
        if (radix == 0)
            radix = 10;
        // The digit writer divides by the radix: outside 2..36 it would
        // never end or read past its alphabet.
        if (radix < 2 || radix > 36)
            cx->ThrowRangeError(QStringLiteral("radix should be 2 through 36"));
        args[0] = ESValue::Name(ESInternText(cx->ToString(self->primitive, radix)));
        return;
    }
    case 3: {
        const double f = v.kind == ES_UNDEFINED ? 0 : cx->ToNumberValue(v);
        // NaN fails both comparisons, gets past the throw and counts as 0 digits below, since
        // converting NaN to int would be undefined. A fraction is cut only after the test, so 2.7
        // gives 2 digits while 20.5 throws.
        if (f < 0 || f > 20)
            cx->ThrowRangeError(QStringLiteral("fraction digits should 0 through 20"));
        const int digits = std::isnan(f) ? 0 : int(f);
        // Unlike toString and valueOf, this does not insist on a Number object: it converts the
        // primitive of the receiver it gets, and a null receiver counts as NaN.
        const double x = self ? cx->ToNumberValue(self->primitive) : ES_NAN;
        // The exact positional expansion, correctly rounded and without the
        // process locale's decimal point.
        if (std::isnan(x) || std::isinf(x)) {
            args[0] = ESValue::Name(ESInternText(std::isnan(x) ? QStringLiteral("nan")
                                                 : x > 0        ? QStringLiteral("inf")
                                                                : QStringLiteral("-inf")));
            return;
        }
        // Room for the longest result: the largest double has 309 digits before the point, and a
        // sign, the point and 20 decimals bring that to 331 characters.
        char buffer[400];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
        // to_chars writes no terminating zero, so the length has to come from written.ptr.
        const QString text = written.ec == std::errc() ? QString::fromLatin1(buffer, written.ptr - buffer)
                                                       : QString::number(x, 'f', digits);
        args[0] = ESValue::Name(ESInternText(text));
        return;
    }
    case 4:
        if (!self || self->cls != cx->numberClass)
            cx->ThrowTypeError(QStringLiteral("Number.prototype.valueOf called on non-Number object"));
        args[0] = self->primitive;
        return;
    default:
        ESBadCall(cx);
    }
}

namespace {

// A 15-bit linear congruential generator that is never seeded: every run
// draws the same sequence (the classic C library rand with seed 1).
int ESRandom15()
{
    static uint32_t state = 1;
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The first step gives
    // 214013 + 2531011 = 2745024, and its upper half, 2745024 >> 16, makes the first draw 41.
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

bool IsPositiveZero(double x)
{
    return x == 0 && !std::signbit(x);
}

// Both comparisons are false for NaN and for equal values, so those cases are sorted out
// afterwards. Zeros compare equal whatever their sign, and the positive one wins: ESMax(-0, +0) is
// +0.
double ESMax(double a, double b)
{
    if (a > b)
        return a;
    if (a < b)
        return b;
    if (std::isnan(a) || std::isnan(b))
        return ES_NAN;
    if (a != 0)
        return a;
    if (IsPositiveZero(a))
        return a;
    return IsPositiveZero(b) ? b : a;
}

// Mirrors ESMax, except that among two zeros the negative one wins: ESMin(+0, -0) is -0.
double ESMin(double a, double b)
{
    if (a < b)
        return a;
    if (a > b)
        return b;
    if (std::isnan(a) || std::isnan(b))
        return ES_NAN;
    if (a != 0)
        return a;
    if (std::signbit(a))
        return a;
    return std::signbit(b) ? b : a;
}

} // namespace

void ESNativeMath::Install(ESNativeMath* cls, ESContext* cx)
{
    ESObject* math = cx->NewGlobalObject("Math");
    static const char* const names[] = {"abs",   "acos",  "asin", "atan", "atan2",  "ceil", "cos",
                                        "exp",   "floor", "log",  "max",  "min",    "pow",  "random",
                                        "round", "sin",   "sqrt", "tan"};
    static const int lengths[] = {1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 0, 0, 2, 0, 1, 1, 1, 1};
    // The position in names fixes the id, from abs = 1 to tan = 18, and Call switches on these
    // numbers. A new function therefore needs its entry in both arrays, the loop bound and a case
    // in Call.
    for (int i = 0; i < 18; ++i) {
        const QByteArray fullName = QByteArray("Math.") + names[i];
        ESInstallMethod(cx, cls, math, names[i], fullName.constData(), i + 1, lengths[i]);
    }
    // LOG2E and LOG10E come from log_b(e) = 1 / ln(b); LOG2E, for example, is 1 / 0.6931, about
    // 1.4427.
    const struct {
        const char* name;
        double value;
    } constants[] = {
        {"E", std::exp(1.0)},           {"LN10", std::log(10.0)},        {"LN2", std::log(2.0)},
        {"LOG2E", 1 / std::log(2.0)},   {"LOG10E", 1 / std::log(10.0)},  {"PI", 3.141592653589793},
        {"SQRT1_2", std::sqrt(0.5)},    {"SQRT2", std::sqrt(2.0)},
    };
    for (const auto& c : constants)
        cx->PutProperty(math, ESInternName(QLatin1String(c.name)), ESValue::Number(c.value));
}

void ESNativeMath::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    const int id = function->methodId;
    if (id == 11 || id == 12) {
        // The start value loses against any number and is the answer when there are no arguments,
        // so Math.max() is -Infinity. A NaN settles the result at once, and the arguments after it
        // are not converted.
        double m = id == 11 ? -ES_INFINITY : ES_INFINITY;
        for (int i = 0; i < argc; ++i) {
            const double v = cx->ToNumberValue(args[i]);
            if (std::isnan(v)) {
                m = ES_NAN;
                break;
            }
            m = id == 11 ? ESMax(m, v) : ESMin(m, v);
        }
        args[0] = ESValue::Number(m);
        return;
    }
    // Answered before the conversion below, because random has no argument to convert.
    if (id == 14) {
        // Dividing a draw of 0 to 32767 by 32768 keeps the result below 1; the first draw, 41,
        // gives about 0.00125.
        args[0] = ESValue::Number(ESRandom15() * (1.0 / 32768.0));
        return;
    }
    const double x = cx->ToNumberValue(ESArgument(argc, args, 0));
    double r;
    switch (id) {
    // Negative zero is not below 0, so it needs the second test to lose its sign; NaN falls
    // through both and is returned as it is.
    case 1: r = x < 0 ? -x : (x == 0 ? 0.0 : x); break;
    case 2: r = std::acos(x); break;
    case 3: r = std::asin(x); break;
    case 4: r = std::atan(x); break;
    case 5: r = std::atan2(x, cx->ToNumberValue(ESArgument(argc, args, 1))); break;
    case 6: r = std::ceil(x); break;
    case 7: r = std::cos(x); break;
    case 8: r = std::exp(x); break;
    case 9: r = std::floor(x); break;
    case 10: r = std::log(x); break;
    case 13: r = std::pow(x, cx->ToNumberValue(ESArgument(argc, args, 1))); break;
    // Halves go up, so 2.5 gives 3 and -2.5 gives floor(-2.0) = -2. Inputs from -0.5 up to zero
    // are answered separately because floor(x + 0.5) would lose the negative sign of their zero.
    case 15: r = (x == 0 && std::signbit(x)) || (x >= -0.5 && x < 0) ? -0.0 : std::floor(x + 0.5); break;
    case 16: r = std::sin(x); break;
    case 17: r = std::sqrt(x); break;
    case 18: r = std::tan(x); break;
    default: ESBadCall(cx);
    }
    args[0] = ESValue::Number(r);
}

ESObject* ESNativeMath::Construct(ESContext* cx, ESObject*, int, ESValue*)
{
    // ESBadConstruct must not return, as there is no object to hand back after it.
    ESBadConstruct(cx);
}

namespace {

// Saturates instead of wrapping, because casting a double outside the int32 range is undefined:
// 1e10 becomes 2147483647, and NaN becomes 0.
int32_t ESClampToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x < -2147483648.0)
        return INT32_MIN;
    if (x > 2147483647.0)
        return INT32_MAX;
    return int32_t(x);
}

} // namespace

void ESNativeString::Install(ESNativeString* cls, ESContext* cx)
{
    ESObject* p = cx->stringPrototype;
    ESObject* k = ESInstallConstructor(cx, cls, "String", "String", 1, p);
    p->primitive = ESValue::Name(ESNames().empty);
    // fromCharCode sits on the constructor, not on the prototype, and takes id 1, so the prototype
    // methods below are numbered from 2 to 20.
    ESInstallMethod(cx, cls, k, "fromCharCode", "String.fromCharCode", 1, 0);
    static const struct {
        const char* name;
        int length;
    } methods[] = {
        {"toString", 0},      {"valueOf", 0},      {"charAt", 1},      {"charCodeAt", 1},  {"concat", 0},
        {"indexOf", 2},       {"lastIndexOf", 2},  {"localeCompare", 1}, {"match", 1},      {"replace", 2},
        {"search", 1},        {"slice", 2},        {"split", 2},       {"substring", 2},   {"toLowerCase", 0},
        {"toLocaleLowerCase", 0}, {"toUpperCase", 0}, {"toLocaleUpperCase", 0}, {"trim", 0},
    };
    int id = 2;
    for (const auto& m : methods) {
        const QByteArray fullName = QByteArray("String.prototype.") + m.name;
        ESInstallMethod(cx, cls, p, m.name, fullName.constData(), id++, m.length);
    }
}

ESValue ESNativeString::Get(ESContext* cx, ESObject* object, const ESName* name)
{
    // The length is computed from the text on each read, in UTF-16 code units, and is not a stored
    // property.
    if (name == ESNames().length)
        return ESValue::Number(double(object->primitive.StringText().size()));
    return ESClass::Get(cx, object, name);
}

void ESNativeString::Put(ESContext* cx, ESObject* object, const ESName* name, const ESValue& value)
{
    // An assignment to length is dropped without an error; Get would not look at a stored value
    // anyway.
    if (name == ESNames().length)
        return;
    ESClass::Put(cx, object, name, value);
}

void ESNativeString::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    const int id = function->methodId;
    const ESValue a0 = ESArgument(argc, args, 0);
    const ESValue a1 = ESArgument(argc, args, 1);
    auto name = [](const QString& text) { return ESValue::Name(ESInternText(text)); };
    switch (id) {
    case 0:
        args[0] = name(cx->ToString(a0));
        return;
    case 1: {
        QString text;
        // Only the low 16 bits count: 65601 is 0x10041, which leaves 0x41, the letter A.
        for (int i = 0; i < argc; ++i)
            text += QChar(ushort(cx->ToInt32(args[i]) & 0xFFFF));
        args[0] = name(text);
        return;
    }
    case 2:
    case 3:
        if (!self || self->cls != cx->stringClass)
            cx->ThrowTypeError(id == 2 ? QStringLiteral("String.prototype.toString called on non-String object")
                                       : QStringLiteral("String.prototype.valueOf called on non-String object"));
        args[0] = self->primitive;
        return;
    default:
        break;
    }
    if (id < 4 || id > 20)
        ESBadCall(cx);
    // From here on the receiver need not be a String object; its text form is used, and a null
    // receiver reads as the text "undefined".
    const QString s = self ? cx->ToString(ESValue::Object(self)) : QStringLiteral("undefined");
    const int64_t n = s.size();
    switch (id) {
    case 4:
    case 5: {
        const double p = cx->ToInteger(a0);
        // The range is tested on the double, so infinities and huge positions never reach the cast
        // to qsizetype.
        if (p < 0 || p >= double(n))
            args[0] = id == 4 ? ESValue::Name(ESNames().empty) : ESValue::Number(ES_NAN);
        else
            args[0] = id == 4 ? name(QString(s.at(qsizetype(p)))) : ESValue::Number(s.at(qsizetype(p)).unicode());
        return;
    }
    case 6: {
        QString text = s;
        for (int i = 0; i < argc; ++i)
            ESAppendText(cx, text, cx->ToString(args[i]));
        args[0] = name(text);
        return;
    }
    case 7: {
        const QString t = cx->ToString(a0);
        double start = a1.kind == ES_UNDEFINED ? 0 : cx->ToInteger(a1);
        if (start < 0)
            start = 0;
        // A start beyond the end answers -1 without a search, which also keeps the cast in range.
        args[0] = ESValue::Number(start > double(n) ? -1 : double(ESFindText(cx, s, t, qsizetype(start))));
        return;
    }
    case 8: {
        const QString t = cx->ToString(a0);
        // Without a second argument the backward search starts at the end; other positions are
        // pulled into 0 to n first.
        double from = a1.kind == ES_UNDEFINED ? double(n) : cx->ToInteger(a1);
        if (from < 0)
            from = 0;
        if (from >= double(n))
            from = double(n);
        args[0] = ESValue::Number(double(ESFindTextBackward(cx, s, t, qsizetype(from))));
        return;
    }
    case 9: {
        const QString that = cx->ToString(a0);
        // The work is counted before it is done, here by the length of both texts.
        ESCountTextWork(cx, n + that.size());
        // Scripts should rely on the sign only: Qt promises a negative, zero or positive result,
        // and the order depends on the locale.
        args[0] = ESValue::Number(QString::localeAwareCompare(s, that));
        return;
    }
    case 10:
        args[0] = ESValue();
        return;
    case 11: {
        const QString t = cx->ToString(a0);
        const QString r = cx->ToString(a1);
        args[0] = name(ESReplaceText(cx, s, t, r));
        return;
    }
    case 12:
        args[0] = ESValue::Number(double(ESFindText(cx, s, cx->ToString(a0), 0)));
        return;
    case 13: {
        // Negative positions count from the end. For "hello".slice(-3), n is 5, from is 5 - 3 = 2
        // and to is 5, which gives "llo". An end before the start gives the empty text, not a swap
        // as in substring.
        const int64_t a = ESClampToInt32(cx->ToInteger(a0));
        const int64_t e = a1.kind == ES_UNDEFINED ? n : ESClampToInt32(cx->ToInteger(a1));
        const int64_t from = a < 0 ? std::max<int64_t>(n + a, 0) : std::min(a, n);
        const int64_t to = e < 0 ? std::max<int64_t>(n + e, 0) : std::min(e, n);
        ESCountTextWork(cx, std::max<int64_t>(to - from, 0));
        args[0] = name(s.mid(from, std::max<int64_t>(to - from, 0)));
        return;
    }
    case 14: {
        // The parts QString::split gives with empty parts kept, each stored
        // as it is found: an empty separator matches at the start, between
        // every two code units and at the end.
        const QString t = cx->ToString(a0);
        ESObject* array = cx->NewObject(cx->arrayPrototype, cx->arrayClass);
        qsizetype start = 0;
        qsizetype skip = 0;
        int64_t k = 0;
        for (;;) {
            // For "a,b" the comma is found at 1, "a" is stored and start moves to 2; the next
            // search fails and the rest, "b", is stored after the loop.
            const qsizetype end = ESFindText(cx, s, t, start + skip);
            if (end < 0)
                break;
            ESCountTextWork(cx, end - start);
            cx->SetIndexedProperty(array, k++, name(s.mid(start, end - start)));
            start = end + t.size();
            // An empty separator would be found again at the same place forever, so the next
            // search starts one unit further on while the part still begins at start.
            skip = t.isEmpty() ? 1 : 0;
        }
        ESCountTextWork(cx, n - start);
        cx->SetIndexedProperty(array, k, name(s.mid(start)));
        args[0] = ESValue::Object(array);
        return;
    }
    case 15: {
        // Both positions are held within 0 to n and then ordered, so "hello".substring(3, 1) is
        // mid(1, 2), "el".
        const int64_t a = std::clamp<int64_t>(ESClampToInt32(cx->ToInteger(a0)), 0, n);
        const int64_t b = a1.kind == ES_UNDEFINED ? n : std::clamp<int64_t>(ESClampToInt32(cx->ToInteger(a1)), 0, n);
        ESCountTextWork(cx, std::abs(b - a));
        args[0] = name(s.mid(std::min(a, b), std::abs(b - a)));
        return;
    }
    // The locale variants share these branches, because QString's case mapping does not depend on
    // the locale.
    case 16:
    case 17:
        ESCountTextWork(cx, n);
        args[0] = name(s.toLower());
        return;
    case 18:
    case 19:
        ESCountTextWork(cx, n);
        args[0] = name(s.toUpper());
        return;
    case 20:
        ESCountTextWork(cx, n);
        args[0] = name(s.simplified());
        return;
    default:
        ESBadCall(cx);
    }
}

ESObject* ESNativeString::Construct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    if (function->methodId != 0)
        ESBadConstruct(cx);
    const ESValue text = ESValue::Name(ESInternText(cx->ToString(argc == 0 ? ESValue() : args[0])));
    return cx->NewObjectWithValue(cx->stringPrototype, cx->stringClass, text);
}
