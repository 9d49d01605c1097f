// Built-in Number, Math, String and Date: constructors and prototypes.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

#include <cmath>

namespace {

ESValue ValueArgument(int argc, const ESValue* args, int i)
{
    return i < argc ? args[i] : ESValue();
}

[[noreturn]] void ValueBadCall(ESContext* cx)
{
    cx->ThrowPlainError(QStringLiteral("bad signature in builtin call"));
}

} // namespace

void ESNativeNumber::Install(ESNativeNumber* cls, ESContext* cx)
{
    ESObject* p = cx->numberPrototype;
    ESObject* k = ESInstallConstructor(cx, cls, "Number", "Number", 1, p);
    cx->PutProperty(k, ESInternName(QStringLiteral("MAX_VALUE")), ESValue::Number(1.7976931348623157e308));
    cx->PutProperty(k, ESInternName(QStringLiteral("MIN_VALUE")), ESValue::Number(5e-324));
    cx->PutProperty(k, ESInternName(QStringLiteral("NaN")), ESValue::Number(ES_NAN));
    cx->PutProperty(k, ESInternName(QStringLiteral("NEGATIVE_INFINITY")), ESValue::Number(-ES_INFINITY));
    cx->PutProperty(k, ESInternName(QStringLiteral("POSITIVE_INFINITY")), ESValue::Number(ES_INFINITY));
    p->primitive = ESValue::Number(0);
}

void ESNativeNumber::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    switch (function->methodId) {
    case 0:
        args[0] = ESValue::Number(cx->nativeArgumentCount == 0 ? 0 : cx->ToNumberValue(ValueArgument(argc, args, 0)));
        return;
    default:
        ValueBadCall(cx);
    }
}

void ESNativeMath::Install(ESNativeMath*, ESContext* cx)
{
    cx->NewGlobalObject("Math");
}

void ESNativeMath::Call(ESContext* cx, ESObject*, ESObject*, int, ESValue*)
{
    ValueBadCall(cx);
}

ESObject* ESNativeMath::Construct(ESContext* cx, ESObject*, int, ESValue*)
{
    cx->ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
}

void ESNativeString::Install(ESNativeString* cls, ESContext* cx)
{
    ESObject* p = cx->stringPrototype;
    ESInstallConstructor(cx, cls, "String", "String", 1, p);
    p->primitive = ESValue::Name(ESNames().empty);
}

void ESNativeString::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    switch (function->methodId) {
    case 0:
        args[0] = ESValue::Name(cx->nativeArgumentCount == 0 ? ESNames().empty
                                                             : ESInternName(cx->ToString(ValueArgument(argc, args, 0))));
        return;
    default:
        ValueBadCall(cx);
    }
}

ESObject* ESNativeString::Construct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    if (function->methodId != 0)
        cx->ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
    const ESValue text = ESValue::Name(argc == 0 ? ESNames().empty : ESInternName(cx->ToString(args[0])));
    return cx->NewObjectWithValue(cx->stringPrototype, cx->stringClass, text);
}

void ESNativeDate::Install(ESNativeDate* cls, ESContext* cx)
{
    ESObject* p = cx->datePrototype;
    ESInstallConstructor(cx, cls, "Date", "Date", 1, p);
    cx->PutProperty(p, ESNames().length, ESValue::Number(7));
    p->primitive = ESValue::Number(ES_NAN);
}

void ESNativeDate::Call(ESContext* cx, ESObject*, ESObject*, int, ESValue*)
{
    ValueBadCall(cx);
}

ESObject* ESNativeDate::Construct(ESContext* cx, ESObject*, int, ESValue*)
{
    cx->ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
}
