/*
 * Holds the state of one script engine and the runtime its interpreter works on: built-in classes
 * and prototypes, pooled objects, value conversions, the value stack, calls, errors and name
 * lookup. Evaluate compiles a text and runs it through Execute; calls go through Invoke, which
 * finds its arguments on the shared value stack and leaves the result in tos. Native code enters
 * script through CallFunction or Construct, so conversions of objects can run script too. Failures
 * travel as C++ exceptions, ESException for thrown script values and ESFatalError for engine
 * limits, until Evaluate turns them into an ES_THROW result.
 */
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNativeStack.h"

#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESNative.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Nested evaluations (eval, load, conversions calling script) each take
// native stack; this bounds them well below what the thread's stack holds.
constexpr int kMaxEvaluationDepth = 64;
// Both powers of two are exact as doubles, so the range comparisons in ModuloTwo64 and ToString
// have no rounding at the boundary.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

const QString& GlobalObjectText()
{
    // A function-local static, so the reference stays valid and ToPrimitive can pass on the
    // address of the text.
    static const QString text = QStringLiteral("[object global]");
    return text;
}

// A double that is integral, reduced modulo 2^64 into an unsigned number,
// without a conversion whose result is undefined.
uint64_t ModuloTwo64(double x)
{
    // Below 2^63 the value fits int64_t, and the step to uint64_t wraps negatives modulo 2^64: -1
    // becomes 2^64 - 1.
    if (std::fabs(x) < kTwo63)
        return uint64_t(int64_t(x));
    // fmod keeps the sign of x, so a negative remainder is moved up by 2^64. For x = -2^63 the
    // remainder is -2^63, which becomes 2^63 and takes the split conversion below.
    double r = std::fmod(x, kTwo64);
    if (r < 0)
        r += kTwo64;
    // 2^64 does not fit uint64_t; modulo 2^64 it is 0.
    if (r >= kTwo64)
        return 0;
    // The upper half is converted as an offset from 2^63, with the top bit added back in integer
    // arithmetic; both steps are exact.
    if (r >= kTwo63)
        return uint64_t(r - kTwo63) + (uint64_t(1) << 63);
    return uint64_t(r);
}

// Snapshot of the interpreter's registers, taken by Evaluate and Invoke on entry and put back when
// they leave, normally or by exception. Evaluate also puts tos back; Invoke does not, because tos
// carries the call's result.
struct ESFrameState {
    int top;
    ESValue tos;
    ESObject* scope;
    ESObject* self;
    ESValue* argumentBase;
    int argumentCount;
};

} // namespace

// Throws ESFatalError rather than a script error object, so nothing is constructed while the stack
// is exhausted. Evaluate builds the error value later, after it has put the stack position back.
[[noreturn]] void ESRaiseStackOverflow()
{
    throw ESFatalError{QStringLiteral("virtual machine stack too small")};
}

// The order matters: classes first, since objects store a pointer to their class and reach their
// properties through it; then the global object and the prototypes; then the Install calls, which
// receive a context whose classes and prototypes already exist.
ESContext::ESContext()
{
    const ESFixedNames& names = ESNames();
    (void)names;
    // Evaluate walks this list when it decides whether a collection is due, so each context must
    // be on it while it lives; the destructor takes it off.
    ESLiveContexts().push_back(this);
    objectClass = new ESNativeObject;
    booleanClass = new ESNativeBoolean;
    arrayClass = new ESNativeArray;
    globalClass = new ESNativeGlobal;
    errorClass = new ESNativeError;
    rangeErrorClass = new ESNativeRangeError;
    referenceErrorClass = new ESNativeReferenceError;
    syntaxErrorClass = new ESNativeSyntaxError;
    typeErrorClass = new ESNativeTypeError;
    evalErrorClass = new ESNativeEvalError;
    numberClass = new ESNativeNumber;
    mathClass = new ESNativeMath;
    stringClass = new ESNativeString;
    functionClass = new ESNativeFunction;
    dateClass = new ESNativeDate;
    activationClass = new ESActivation;

    stack = new ESValue[kStackSize];

    // The global object is made before objectPrototype exists, so it starts without a prototype
    // and is linked to it once the prototypes are there.
    global = NewObjectWithValue(nullptr, globalClass, ESValue::Name(ESInternName(GlobalObjectText())));
    self = global;
    // Root of the prototype chains: its own prototype is null, which ends the walks in LookupName
    // and AssignName.
    objectPrototype = NewObject(nullptr, objectClass);
    functionPrototype = NewObject(objectPrototype, functionClass);
    arrayPrototype = NewObject(objectPrototype, arrayClass);
    stringPrototype = NewObject(objectPrototype, stringClass);
    numberPrototype = NewObject(objectPrototype, numberClass);
    booleanPrototype = NewObject(objectPrototype, booleanClass);
    datePrototype = NewObject(objectPrototype, dateClass);
    global->prototype = objectPrototype;

    ESNativeObject::Install(static_cast<ESNativeObject*>(objectClass), this);
    ESNativeBoolean::Install(static_cast<ESNativeBoolean*>(booleanClass), this);
    ESNativeArray::Install(static_cast<ESNativeArray*>(arrayClass), this);
    ESNativeGlobal::Install(static_cast<ESNativeGlobal*>(globalClass), this);
    ESNativeError::Install(errorClass, this);
    ESNativeError::InstallKind(rangeErrorClass, this, "RangeError");
    ESNativeError::InstallKind(referenceErrorClass, this, "ReferenceError");
    ESNativeError::InstallKind(syntaxErrorClass, this, "SyntaxError");
    ESNativeError::InstallKind(typeErrorClass, this, "TypeError");
    ESNativeError::InstallKind(evalErrorClass, this, "EvalError");
    ESNativeNumber::Install(static_cast<ESNativeNumber*>(numberClass), this);
    ESNativeMath::Install(static_cast<ESNativeMath*>(mathClass), this);
    ESNativeString::Install(static_cast<ESNativeString*>(stringClass), this);
    ESNativeFunction::Install(static_cast<ESNativeFunction*>(functionClass), this);
    ESNativeDate::Install(static_cast<ESNativeDate*>(dateClass), this);

    // Invoke rejects objects that have no closure, so this one makes the function prototype itself
    // callable.
    auto* closure = new ESClosure;
    functionPrototype->call = closure;
    functionPrototype->primitive = ESValue::Name(ESInternName(QStringLiteral("Function.prototype")));
    PutProperty(functionPrototype, ESNames().length, ESValue::Number(0));
}

// Leaves the list of live contexts first, so that no walk over it meets a half-destroyed context.
// The context owns its objects, the codes given to AddCode, the value stack and the class
// instances.
ESContext::~ESContext()
{
    std::vector<ESContext*>& live = ESLiveContexts();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // allObjects links pooled objects whether in use or free, so the free list needs no walk of
    // its own.
    for (ESObject* o = allObjects; o;) {
        ESObject* next = o->nextAllocated;
        delete o;
        // Gives back, one object at a time, what GrowObjectPool took for 64 at once.
        ESMemoryGive(sizeof(ESObject));
        o = next;
    }
    for (ESCode* c : functions)
        delete c;
    delete[] stack;
    delete objectClass;
    delete booleanClass;
    delete arrayClass;
    delete globalClass;
    delete errorClass;
    delete rangeErrorClass;
    delete referenceErrorClass;
    delete syntaxErrorClass;
    delete typeErrorClass;
    delete evalErrorClass;
    delete numberClass;
    delete mathClass;
    delete stringClass;
    delete functionClass;
    delete dateClass;
    delete activationClass;
}

// ---------------------------------------------------------------- objects

void ESContext::GrowObjectPool()
{
    // The whole batch is charged to the engine's memory account before any object of it is made.
    ESMemoryTake(64 * sizeof(ESObject));
    for (int i = 0; i < 64; ++i) {
        auto* o = new ESObject;
        // Each object goes on two lists: nextFree until it is handed out, nextAllocated for as
        // long as it exists.
        o->nextFree = freeObjects;
        freeObjects = o;
        o->nextAllocated = allObjects;
        allObjects = o;
    }
}

// Takes the head of the free list and grows the pool when the list is empty. Only the free link is
// reset here, so the caller has to set the class, prototype and other fields it relies on.
ESObject* ESContext::AllocObject()
{
    while (!freeObjects)
        GrowObjectPool();
    ESObject* o = freeObjects;
    freeObjects = o->nextFree;
    o->nextFree = nullptr;
    ++objectsTaken;
    return o;
}

// A null prototype is allowed and ends the chain. The class must not be null if properties are to
// be used, since GetProperty and PutProperty dispatch through it.
ESObject* ESContext::NewObject(ESObject* prototype, ESClass* cls)
{
    ESObject* o = AllocObject();
    o->prototype = prototype;
    o->cls = cls;
    return o;
}

ESObject* ESContext::NewObjectWithValue(ESObject* prototype, ESClass* cls, const ESValue& primitive)
{
    ESObject* o = NewObject(prototype, cls);
    o->primitive = primitive;
    return o;
}

ESValue ESContext::GetProperty(ESObject* object, const ESName* name)
{
    // The class decides how a property is read, so a class may compute values instead of looking
    // them up.
    return object->cls->Get(this, object, name);
}

void ESContext::PutProperty(ESObject* object, const ESName* name, const ESValue& value)
{
    object->cls->Put(this, object, name, value);
}

void ESContext::SetIndexedProperty(ESObject* object, int64_t index, const ESValue& value)
{
    // An index is stored under its interned name. Unlike GetIndexedProperty, writing may therefore
    // have to create that name.
    object->cls->Put(this, object, ESIndexName(index), value);
}

ESValue ESContext::GetIndexedProperty(ESObject* object, int64_t index)
{
    // A name that does not exist names no property: reading a hole of a
    // huge array makes no name. (No class computes index properties.)
    const ESName* name = ESFindIndexName(index);
    return name ? object->cls->Get(this, object, name) : ESValue();
}

// Differs from ToObject in two ways: undefined, null or a missing argument give a new plain object
// instead of a type error, and a string is wrapped as it is without being interned first. An
// object is returned itself, not copied.
ESObject* ESContext::ObjectFromValue(int argc, const ESValue* args)
{
    const ESValue v = argc >= 1 ? args[0] : ESValue();
    switch (v.kind) {
    case ES_UNDEFINED:
    case ES_NULL:
        return NewPlainObject();
    case ES_BOOLEAN:
        return NewObjectWithValue(booleanPrototype, booleanClass, v);
    case ES_NUMBER:
        return NewObjectWithValue(numberPrototype, numberClass, v);
    case ES_STRING:
    case ES_NAME:
        return NewObjectWithValue(stringPrototype, stringClass, v);
    case ES_OBJECT:
        return v.ObjectOf();
    default:
        ThrowPlainError(QStringLiteral("unknown type in Object constructor"));
    }
}

// With a count of 0 the values pointer is not read and may be null. Elements are written through
// the class's Put, in index order, after length is set.
ESObject* ESContext::NewArray(int count, const ESValue* values)
{
    ESObject* a = NewObject(arrayPrototype, arrayClass);
    PutProperty(a, ESNames().length, ESValue::Number(count));
    for (int i = 0; i < count; ++i)
        SetIndexedProperty(a, i, values[i]);
    return a;
}

// Makes a plain object and binds it as a property of the global object, which is how script finds
// it by name.
ESObject* ESContext::NewGlobalObject(const char* name)
{
    ESObject* o = NewPlainObject();
    PutProperty(global, ESInternName(QLatin1String(name)), ESValue::Object(o));
    return o;
}

// Builds a native function object and stores it on target. A methodId of 0 or more makes Invoke
// call the class's Call instead of running compiled code; the closure is there to carry the
// parameter count, up to which Invoke pads missing arguments.
ESObject* ESContext::DefineMethod(ESObject* target, const ESMethodDef& def, ESObject* prototype, ESClass* cls)
{
    auto* closure = new ESClosure;
    closure->parameterCount = def.length;
    ESObject* f = AllocObject();
    f->prototype = prototype;
    f->call = closure;
    f->construct = nullptr;
    f->cls = cls;
    f->primitive = ESValue::Name(def.fullName);
    f->methodId = def.methodId;
    PutProperty(f, ESNames().length, ESValue::Number(def.length));
    PutProperty(target, def.name, ESValue::Object(f));
    // Help text is optional; without it the function gets no such property.
    if (def.help)
        PutProperty(f, ESInternName(QStringLiteral("help")), ESValue::Name(ESInternName(QString::fromUtf8(def.help))));
    return f;
}

// Copies a script array into a new buffer that the caller owns and must free with delete[]. An
// empty array gives count 0 and a null pointer, which is not an error; a value that is not an
// array throws. Holes read as undefined and so become 0.
int32_t* ESContext::GetIntArray(const ESValue& value, uint32_t& count)
{
    ESObject* a = value.ObjectOf();
    if (!a || a->cls != arrayClass)
        ThrowPlainError(QStringLiteral("array argument expected"));
    count = ToUint32(GetProperty(a, ESNames().length));
    if (count == 0)
        return nullptr;
    // Converting an element can run script and throw, so the buffer is held by a unique_ptr until
    // it is complete.
    std::unique_ptr<int32_t[]> out(new int32_t[count]);
    for (uint32_t i = 0; i < count; ++i) {
        NativeLoopStep();
        out[i] = ToInt32(GetIndexedProperty(a, i));
    }
    return out.release();
}

const char* ESContext::TypeofText(const ESValue& v)
{
    // Both string representations answer "string", null answers "object" as the language defines,
    // and an object counts as a function when it has a closure.
    switch (v.kind) {
    case ES_UNDEFINED: return "undefined";
    case ES_NULL: return "object";
    case ES_BOOLEAN: return "boolean";
    case ES_NUMBER: return "number";
    case ES_STRING:
    case ES_NAME: return "string";
    case ES_OBJECT: return v.ObjectOf()->call ? "function" : "object";
    default: return "undefined";
    }
}

// ------------------------------------------------------------ conversions

void ESContext::ToNumber(ESValue& v)
{
    // Converts in place. An object may run script here through ToPrimitive, so the call can throw
    // or have side effects.
    switch (v.kind) {
    case ES_UNDEFINED:
        v = ESValue::Number(ES_NAN);
        return;
    case ES_NULL:
        v = ESValue::Number(0);
        return;
    case ES_BOOLEAN:
        // A boolean keeps 0 or 1 in the same number payload, so only the kind changes.
        v = ESValue::Number(v.payload.number);
        return;
    case ES_NUMBER:
        return;
    case ES_STRING:
    case ES_NAME: {
        const QString text = v.StringText().trimmed();
        double d = ES_NAN;
        if (text.isEmpty()) {
            d = ES_NAN;
        } else if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
            // At least one digit must follow the prefix. For "0x1F" n goes 1, then 1 * 16 + 15 =
            // 31. The limit of 32 bits is tested after each digit and ends the loop, so n cannot
            // overflow its 64 bits; "0x100000000" gives NaN.
            bool ok = text.size() > 2;
            uint64_t n = 0;
            for (int i = 2; ok && i < text.size(); ++i) {
                const ushort u = text.at(i).unicode();
                int digit = -1;
                if (u >= '0' && u <= '9')
                    digit = u - '0';
                else if (u >= 'a' && u <= 'f')
                    digit = u - 'a' + 10;
                else if (u >= 'A' && u <= 'F')
                    digit = u - 'A' + 10;
                ok = digit >= 0;
                n = n * 16 + uint64_t(digit < 0 ? 0 : digit);
                if (n > 0xFFFFFFFFu)
                    ok = false;
            }
            d = ok ? double(n) : ES_NAN;
        } else {
            bool ok = false;
            d = text.toDouble(&ok);
            if (!ok)
                d = ES_NAN;
        }
        v = ESValue::Number(d);
        return;
    }
    case ES_OBJECT:
        // The primitive may be a string, boolean or null rather than a number, and then goes
        // through the conversion once more.
        ToPrimitive(v, ES_NUMBER);
        if (v.kind != ES_NUMBER)
            ToNumber(v);
        return;
    default:
        throw ESFatalError{QStringLiteral("bad type in toNumber")};
    }
}

// Works on a copy because ToNumber overwrites its argument; a number skips both the copy and the
// conversion.
double ESContext::ToNumberValue(const ESValue& v)
{
    if (v.kind == ES_NUMBER)
        return v.payload.number;
    ESValue copy = v;
    ToNumber(copy);
    return copy.payload.number;
}

// Truncates toward zero: -2.7 becomes -floor(2.7) = -2. NaN gives 0, while infinities and the sign
// of zero are kept, so callers must expect an infinite result.
double ESContext::ToInteger(const ESValue& v)
{
    const double x = ToNumberValue(v);
    if (std::isnan(x))
        return 0;
    if (x == 0 || std::isinf(x))
        return x;
    return x < 0 ? -std::floor(-x) : std::floor(x);
}

// Reads the unsigned result as two's complement: 4294967295 becomes -1.
int32_t ESContext::ToInt32(const ESValue& v)
{
    return int32_t(ToUint32(v));
}

uint32_t ESContext::ToUint32(const ESValue& v)
{
    const double x = ToNumberValue(v);
    if (std::isnan(x) || std::isinf(x) || x == 0)
        return 0;
    // Truncated toward zero, then reduced modulo 2^32. fmod keeps the sign, so -1 stays -1 until
    // 2^32 is added and gives 4294967295. The result lies in 0 to 2^32 - 1, which keeps the cast
    // in range.
    double r = std::fmod(x < 0 ? -std::floor(-x) : std::floor(x), 4294967296.0);
    if (r < 0)
        r += 4294967296.0;
    return uint32_t(r);
}

uint64_t ESContext::ToUint64(const ESValue& v)
{
    const double x = ToNumberValue(v);
    if (std::isnan(x) || std::isinf(x) || x == 0)
        return 0;
    // ModuloTwo64 expects an integral number, hence the truncation first.
    return ModuloTwo64(x < 0 ? -std::floor(-x) : std::floor(x));
}

QString ESContext::ToString(const ESValue& v, int radix)
{
    // The radix applies only to finite integral numbers; other kinds and fractions ignore it.
    switch (v.kind) {
    case ES_UNDEFINED:
        return QStringLiteral("undefined");
    case ES_NULL:
        return QStringLiteral("null");
    case ES_BOOLEAN:
        return v.payload.number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ES_NUMBER: {
        const double x = v.payload.number;
        if (std::isnan(x))
            return QStringLiteral("NaN");
        // Covers -0 as well, which prints without a sign.
        if (x == 0)
            return QStringLiteral("0");
        if (std::isinf(x))
            return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // Fractions get six significant digits: 3.14159265 prints as "3.14159".
        if (x != std::floor(x))
            return QString::number(x, 'g', 6);
        if (radix < 2 || radix > 36)
            radix = 10;
        if (radix == 10) {
            // Within this range the cast to int64_t is defined and loses nothing, so every digit
            // is printed.
            if (std::fabs(x) < kTwo63)
                return QString::number(int64_t(x));
            // Beyond 64 bits: every digit below 1e21, the exponent form above.
            if (std::fabs(x) < 1e21)
                return QString::number(x, 'f', 0);
            return QString::number(x, 'g', 6);
        }
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        // Digits are produced from the value modulo 2^64, so a negative number appears in its
        // unsigned form: -1 in radix 16 is sixteen f's.
        uint64_t u = ModuloTwo64(x);
        // Radix 2 needs the most room, 64 digits and the terminator.
        char buffer[72];
        int at = int(sizeof buffer);
        buffer[--at] = 0;
        // Filled from the end, lowest digit first: 255 in radix 16 writes f, then f before it. The
        // loop body runs at least once, so a multiple of 2^64 still gives "0".
        do {
            buffer[--at] = digits[u % uint64_t(radix)];
            u /= uint64_t(radix);
        } while (u);
        return QString::fromLatin1(buffer + at);
    }
    case ES_STRING:
    case ES_NAME:
        return v.StringText();
    case ES_OBJECT: {
        ESObject* o = v.ObjectOf();
        // The global object has a fixed text and does not go through its toString method.
        if (o == global)
            return GlobalObjectText();
        // DefaultValue does not return an object, so this recursion goes only one level deeper.
        return ToString(DefaultValue(o, ES_STRING), 10);
    }
    default:
        throw ESFatalError{QStringLiteral("unknown type in toString")};
    }
}

// Gives the interned name used as a property key, so the number 1 and the string "1" reach the
// same property.
const ESName* ESContext::ToName(const ESValue& v)
{
    if (v.kind == ES_NUMBER) {
        const double x = v.payload.number;
        // Shortcut for small whole numbers that avoids building a string. NaN fails the
        // comparisons and takes the general path.
        if (x >= 0 && x < 100 && x == std::floor(x))
            return ESIndexName(int(x));
    }
    if (v.kind == ES_NAME)
        return v.NameOf();
    if (v.kind == ES_STRING)
        return ESInternText(v.StringText());
    return ESInternText(ToString(v, 10));
}

// Wraps a primitive in place; an object is left as it is. The throwing cases need no break,
// because ThrowTypeError does not return.
void ESContext::ToObject(ESValue& v)
{
    switch (v.kind) {
    case ES_UNDEFINED:
        ThrowTypeError(QStringLiteral("can't convert undefined to an object"));
    case ES_NULL:
        ThrowTypeError(QStringLiteral("can't convert null to an object"));
    case ES_BOOLEAN:
        v = ESValue::Object(NewObjectWithValue(booleanPrototype, booleanClass, ESValue::Boolean(v.payload.number != 0)));
        return;
    case ES_NUMBER:
        v = ESValue::Object(NewObjectWithValue(numberPrototype, numberClass, v));
        return;
    case ES_STRING:
    case ES_NAME:
        // The text is interned first, so the wrapper holds a name whichever string kind came in.
        v = ESValue::Object(NewObjectWithValue(stringPrototype, stringClass, ESValue::Name(ToName(v))));
        return;
    case ES_OBJECT:
        return;
    default:
        throw ESFatalError{QStringLiteral("unknown type in toObject")};
    }
}

// Leaves the argument untouched by converting a copy, so a primitive yields a fresh wrapper on
// each call.
ESObject* ESContext::ToObjectOf(const ESValue& v)
{
    if (v.kind == ES_OBJECT)
        return v.ObjectOf();
    ESValue copy = v;
    ToObject(copy);
    return copy.ObjectOf();
}

// Replaces an object with its default value; for a value that is no object ObjectOf gives null and
// nothing changes.
void ESContext::ToPrimitive(ESValue& v, int hint)
{
    ESObject* o = v.ObjectOf();
    if (!o)
        return;
    if (o == global) {
        v = ESValue::String(&GlobalObjectText());
        return;
    }
    v = DefaultValue(o, hint);
    // DefaultValue already passes over object results, so this only guards that rule; a breach
    // would let conversions such as LooseEquals loop on.
    if (v.kind == ES_OBJECT)
        throw ESFatalError{QStringLiteral("bad type in toPrimitive")};
}

// Tries two methods in the order the hint asks for: toString first for a string hint, or for a
// date without a hint, otherwise valueOf first. Either may be script, so the call can throw or
// change the object.
ESValue ESContext::DefaultValue(ESObject* object, int hint)
{
    const ESFixedNames& names = ESNames();
    const bool stringFirst = hint == ES_STRING || (hint == ES_NOHINT && object->cls == dateClass);
    const ESName* order[2] = {stringFirst ? names.toString : names.valueOf,
                              stringFirst ? names.valueOf : names.toString};
    for (const ESName* name : order) {
        const ESValue method = GetProperty(object, name);
        ESObject* f = method.ObjectOf();
        // A missing or uncallable method is passed over, not an error; only when both fail to give
        // a value does the type error below follow.
        if (!f || !f->call)
            continue;
        ESValue result;
        CallFunction(f, object, 0, nullptr, result);
        // A valueOf that returns the object itself is rejected here, and toString gets its turn.
        if (result.kind != ES_UNDEFINED && result.kind != ES_OBJECT)
            return result;
    }
    ThrowTypeError(QStringLiteral("type error: no default value"));
}

bool ESContext::StrictEquals(const ESValue& a, const ESValue& b)
{
    // Strings come in two kinds, plain and interned. Both are folded into one here, so the
    // representation does not affect equality.
    const int ka = a.kind == ES_NAME ? ES_STRING : a.kind;
    const int kb = b.kind == ES_NAME ? ES_STRING : b.kind;
    if (ka != kb)
        return false;
    switch (ka) {
    case ES_UNDEFINED:
    case ES_NULL:
        return true;
    case ES_BOOLEAN:
    case ES_NUMBER:
        return a.payload.number == b.payload.number; // false for NaN
    case ES_STRING:
        // Interning keeps one name per text, so two names are equal exactly when their pointers
        // are. A mixed pair has to compare characters.
        if (a.kind == ES_NAME && b.kind == ES_NAME)
            return a.payload.pointer == b.payload.pointer;
        return a.StringText() == b.StringText();
    case ES_OBJECT:
        return a.payload.pointer == b.payload.pointer;
    default:
        ThrowTypeError(QStringLiteral("??"));
    }
}

// Takes both values by copy, because each pass converts one side in place until the kinds agree or
// no rule applies. For true == "1" the first pass makes true 1, the second makes "1" the number 1,
// and the third compares them as numbers.
bool ESContext::LooseEquals(ESValue a, ESValue b)
{
    for (;;) {
        const int ka = a.kind == ES_NAME ? ES_STRING : a.kind;
        const int kb = b.kind == ES_NAME ? ES_STRING : b.kind;
        if (ka == kb)
            return StrictEquals(a, b);
        if (ka == ES_NUMBER && kb == ES_STRING)
            ToNumber(b);
        else if (ka == ES_STRING && kb == ES_NUMBER)
            ToNumber(a);
        else if (ka == ES_BOOLEAN)
            ToNumber(a);
        else if (kb == ES_BOOLEAN)
            ToNumber(b);
        else if (ka == ES_OBJECT && (kb == ES_NUMBER || kb == ES_STRING))
            ToPrimitive(a, ES_NOHINT);
        else if (kb == ES_OBJECT && (ka == ES_NUMBER || ka == ES_STRING))
            ToPrimitive(b, ES_NOHINT);
        else
            return false;
    }
}

// ------------------------------------------------------------ value stack

void ESContext::Push(const ESValue& v)
{
    // top is the index of the next free slot, so it equals the number of values held.
    if (top >= capacity)
        ESRaiseStackOverflow();
    stack[top++] = v;
}

// Returns a reference into the stack, not a copy: the value must be used before the next Push
// overwrites the slot. On an empty stack top stays 0 and the first slot is returned.
ESValue& ESContext::Pop()
{
    if (top > 0)
        --top;
    return stack[top];
}

ESValue* ESContext::ArgumentAt(int i)
{
    // The index is not checked. When the call has no activation, Invoke pushes the locals right
    // behind the arguments, so indices from argumentCount on reach the locals.
    return argumentBase + i;
}

// Takes ownership, as the destructor deletes the code. The returned index is the code's position
// in functions, so that order must stay stable.
int ESContext::AddCode(ESCode* code)
{
    functions.push_back(code);
    return int(functions.size() - 1);
}

// ------------------------------------------------------------------ errors

ESObject* ESContext::MakeError(ESObject* constructor, const QString& message)
{
    // Builds the error through its constructor and then stamps on it the file and line where
    // execution stands, so fileName, source and currentLine have to be right before the call.
    ESValue text = ESValue::Name(ESInternText(message));
    ESObject* err = Construct(constructor, 1, &text);
    if (!fileName.isEmpty())
        PutProperty(err, ESInternName(QStringLiteral("fileName")), ESValue::Name(ESInternText(fileName)));
    if (currentLine > 0) {
        // Line L of the stored source, without splitting the whole text.
        int start = 0;
        int line = 1;
        while (line < currentLine) {
            const int lf = int(source.indexOf(QLatin1Char('\n'), start));
            if (lf < 0)
                break;
            start = lf + 1;
            ++line;
        }
        // When the source has fewer lines than currentLine says, the error gets neither a line
        // number nor a source line.
        if (line == currentLine) {
            int end = int(source.indexOf(QLatin1Char('\n'), start));
            // The last line may have no newline and then runs to the end of the text.
            if (end < 0)
                end = int(source.size());
            PutProperty(err, ESInternName(QStringLiteral("lineNumber")), ESValue::Number(currentLine));
            PutProperty(err, ESInternName(QStringLiteral("sourceLine")),
                        ESValue::Name(ESInternText(source.mid(start, end - start))));
        }
    }
    return err;
}

ESObject* ESContext::MakeFatalError(const QString& message)
{
    // The Error constructor is native: making the object takes no stack.
    return MakeError(errorClass->constructor, message);
}

ESValue ESContext::FailureValue(const QString& message)
{
    // The error object may take the cap's last bytes; when even that
    // cannot be had, the message alone is the thrown value.
    const ESMemoryGrace grace;
    try {
        return ESValue::Object(MakeFatalError(message));
    } catch (const std::bad_alloc&) {
        // A fixed name that already exists, so this path needs no new string, whatever the message
        // was.
        return ESValue::Name(ESNames().outOfMemory);
    } catch (const ESException& e) {
        // If building the error throws a script value, that value is reported in its place.
        return e.value;
    }
}

void ESContext::ThrowError(ESObject* constructor, const QString& message)
{
    // Does not return. Functions such as DefaultValue and ObjectFromValue end in one of these
    // throwing helpers without a return value and depend on that.
    throw ESException{ESValue::Object(MakeError(constructor, message))};
}

void ESContext::ThrowTypeError(const QString& message)
{
    ThrowError(typeErrorClass->constructor, message);
}

void ESContext::ThrowPlainError(const QString& message)
{
    ThrowError(errorClass->constructor, message);
}

void ESContext::ThrowRangeError(const QString& message)
{
    ThrowError(rangeErrorClass->constructor, message);
}

void ESContext::ThrowSyntaxError(const QString& message)
{
    ThrowError(syntaxErrorClass->constructor, message);
}

// Formats a thrown value as file, line and message, for example "a.js:3: x is wrong", leaving out
// the parts the object lacks. A thrown primitive is just converted to text.
QString ESContext::ErrorText(const ESValue& thrown)
{
    try {
        ESObject* err = thrown.ObjectOf();
        if (!err)
            return ToString(thrown);
        const ESValue file = GetProperty(err, ESInternName(QStringLiteral("fileName")));
        const ESValue line = GetProperty(err, ESInternName(QStringLiteral("lineNumber")));
        const ESValue message = GetProperty(err, ESNames().message);
        QString text = message.kind == ES_UNDEFINED ? ToString(thrown) : ToString(message);
        QString where;
        if (file.kind != ES_UNDEFINED)
            where = ToString(file) + QLatin1Char(':');
        if (line.kind != ES_UNDEFINED)
            where += ToString(line) + QLatin1Char(':');
        return where.isEmpty() ? text : where + QLatin1Char(' ') + text;
    } catch (const ESException&) {
        // Reading the properties or converting them can run script that throws again; a fixed text
        // ends that here.
        return QStringLiteral("(error)");
    } catch (const ESFatalError& fatal) {
        return fatal.message;
    }
}

// ------------------------------------------------------------- evaluation

ESEvalResult& ESContext::Evaluate(ESEvalResult& result, const QString& file, const QString& text)
{
    // Taken before anything changes, so a nested evaluation hands the enclosing code its stack
    // position, scope and arguments back untouched.
    const ESFrameState saved{top, tos, scopeChain, self, argumentBase, argumentCount};
    auto restore = [&]() {
        top = saved.top;
        tos = saved.tos;
        scopeChain = saved.scope;
        self = saved.self;
        argumentBase = saved.argumentBase;
        argumentCount = saved.argumentCount;
    };
    // A nested evaluation (eval, load) gives the enclosing text its file
    // and source back, so that later errors there name the right file.
    struct OuterText {
        ESContext* cx;
        // Read before evaluationDepth is raised, so it is false for the outermost evaluation,
        // whose file, source and line stay set after it returns.
        bool nested;
        QString file;
        QString source;
        int line;
        ~OuterText()
        {
            if (nested) {
                cx->fileName = file;
                cx->source = source;
                cx->currentLine = line;
            }
        }
    } outer{this, evaluationDepth > 0, fileName, source, currentLine};
    fileName = file;
    source = text;
    result.text.clear();
    // This return comes before the depth is raised, so there is nothing to lower again, and the
    // destructor of outer still puts the enclosing file back.
    if (evaluationDepth >= kMaxEvaluationDepth) {
        result.status = ES_THROW;
        result.value = ESValue::Object(MakeFatalError(QStringLiteral("virtual machine stack too small")));
        return result;
    }
    // Collection waits until no evaluation and no native call is active, because native frames
    // hold values the collector cannot see. Any live context can make it due, not just this one.
    if (ESActiveEvaluations() == 0 && ESNativeCallDepth() == 0) {
        // Nothing runs anywhere: what no root reaches is garbage.
        bool objects = ESMemoryCollectionDue();
        for (const ESContext* cx : ESLiveContexts())
            objects = objects || ESObjectCollectionDue(cx);
        if (objects || ESNameCollectionDue())
            CollectGarbage(objects);
    }
    if (evaluationDepth == 0)
        OutermostEvaluationStarting();
    // A counter shared by all contexts. The destructor lowers it however the function is left,
    // otherwise collection would stay blocked.
    struct Running {
        Running() { ++ESActiveEvaluations(); }
        ~Running() { --ESActiveEvaluations(); }
    } running;
    ++evaluationDepth;
    ESCompiler compiler(this);
    compiler.SetSource(text);
    // Tells the handlers below whether the compiler or the running code failed, and so which line
    // to report.
    bool compiling = true;
    try {
        // The program's own code lives only for this run and is freed when execution throws as
        // well.
        std::unique_ptr<ESCode> program(compiler.CompileProgram());
        compiling = false;
        Execute(program.get());
        result.status = ES_NORMAL;
        // Has to be read before restore puts the caller's tos back.
        result.value = tos;
        restore();
    } catch (const ESException& e) {
        compiler.ClearPending();
        restore();
        result.status = ES_THROW;
        result.value = e.value;
    } catch (const ESFatalError& fatal) {
        compiler.ClearPending();
        // Restoring comes before FailureValue, so the error is built with the stack position given
        // back.
        restore();
        // MakeError reads currentLine, so for a failure during compilation the compiler's line
        // must be stored before the error is made.
        if (compiling)
            currentLine = compiler.line;
        result.status = ES_THROW;
        result.value = FailureValue(fatal.message);
    } catch (const std::bad_alloc&) {
        // The engine's memory cap, or the machine's memory, ran out.
        compiler.ClearPending();
        restore();
        if (compiling)
            currentLine = compiler.line;
        result.status = ES_THROW;
        result.value = FailureValue(QStringLiteral("out of memory"));
    }
    --evaluationDepth;
    return result;
}

// Returns false only when the file cannot be opened, and then leaves result alone. A script that
// fails still returns true, with the failure in result.status.
bool ESContext::EvaluateFile(const QString& path, ESEvalResult& result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The text ends at the first zero byte. The rest is read as Latin-1, one character per byte.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    Evaluate(result, path, QString::fromLatin1(bytes));
    return true;
}

// ------------------------------------------------------------------- calls

void ESContext::Execute(ESCode* code)
{
    // When ShouldContinue refuses, the code is skipped without an error and tos keeps its previous
    // value.
    if (!ShouldContinue())
        return;
    ExecuteLoop(code);
}

// Expects the argc arguments as the topmost stack entries. On return they are gone and the result
// is in tos; on an exception they are gone too, and the caller's registers are back in place.
void ESContext::Invoke(ESObject* function, ESObject* thisObject, int argc)
{
    // Script calls nest on the C++ stack as well as the value stack, so both limits are checked.
    if (top >= capacity || ESNativeStackLow())
        ESRaiseStackOverflow();
    if (!function || !function->call)
        ThrowTypeError(QStringLiteral("can only call function objects"));
    ESClosure* closure = function->call;
    // Kept from before the padding: it lets native methods tell an omitted argument from an
    // undefined one.
    const int given = argc;
    // Missing arguments become undefined and surplus ones stay. With three parameters, one
    // argument and top 10, two pushes make top 12, and first is 12 - 3 = 9, the slot of the
    // original argument.
    while (argc < closure->parameterCount) {
        Push(ESValue());
        ++argc;
    }
    const int first = top - argc;
    if (function->methodId >= 0) {
        // The native result is read from stack[first] even when there are no arguments, so that
        // slot has to exist.
        if (first >= capacity)
            ESRaiseStackOverflow();
        const int savedNative = nativeArgumentCount;
        nativeArgumentCount = given;
        try {
            function->cls->Call(this, function, thisObject, argc, stack + first);
        } catch (...) {
            nativeArgumentCount = savedNative;
            top = first;
            throw;
        }
        nativeArgumentCount = savedNative;
        tos = stack[first];
        top = first;
        return;
    }
    // Saves first rather than top, so restoring also drops the arguments.
    const ESFrameState saved{first, tos, scopeChain, self, argumentBase, argumentCount};
    // Links the function and the caller's scope and self into frameRoots. The record lives on the
    // C++ stack, so it has to be unlinked on every way out, which restore does.
    ESFrameRoots frame{function, scopeChain, self, frameRoots};
    frameRoots = &frame;
    auto restore = [&]() {
        scopeChain = saved.scope;
        self = saved.self;
        argumentBase = saved.argumentBase;
        argumentCount = saved.argumentCount;
        top = saved.top;
        frameRoots = frame.outer;
    };
    try {
        argumentCount = argc;
        argumentBase = stack + first;
        // The scope is the one stored in the closure, not the caller's, so free names resolve
        // where the function was defined.
        scopeChain = closure->scope;
        ESCode* code = closure->code;
        // Arguments and locals become properties of an activation object, which the scope chain
        // can search by name and which does not vanish with the stack slots. Without this flag
        // they stay on the value stack.
        if (code && code->needsActivation) {
            ESObject* activation = NewObject(nullptr, activationClass);
            for (int i = 0; i < argc; ++i) {
                // names lists the parameters first, then the locals. Surplus arguments have no
                // entry and are appended without a name, which keeps argument i at position i.
                if (i < closure->parameterCount && size_t(i) < code->names.size())
                    activation->Append(code->names[size_t(i)].name, code->names[size_t(i)].attributes,
                                       argumentBase[i]);
                else
                    activation->Append(nullptr, ES_DONTENUM, argumentBase[i]);
            }
            for (int l = 0; l < closure->localCount; ++l) {
                // Name index and position can differ: with two parameters and three arguments, the
                // first local takes names[2] but is appended fourth, after all the arguments.
                const size_t at = size_t(closure->parameterCount + l);
                if (at < code->names.size())
                    activation->Append(code->names[at].name, code->names[at].attributes, ESValue());
                else
                    activation->Append(nullptr, ES_DONTENUM, ESValue());
            }
            // A scope node is a bare link: prototype points to the enclosing scope and primitive
            // to the object that holds the names. LookupName, AssignName and DeleteName rely on
            // this layout.
            ESObject* node = AllocObject();
            node->prototype = scopeChain;
            node->primitive = ESValue::Object(activation);
            scopeChain = node;
        } else if (code) {
            for (int l = 0; l < closure->localCount; ++l)
                Push(ESValue());
        }
        self = thisObject;
        // A closure without code is valid and returns undefined; tos must be reset, or the
        // previous value would pass for the result.
        if (code)
            Execute(code);
        else
            tos = ESValue();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Entry for native code that calls a function. The caller's tos is kept on the stack during the
// call and put back afterwards, so the result comes only through out.
void ESContext::CallFunction(ESObject* function, ESObject* thisObject, int argc, const ESValue* args, ESValue& out)
{
    // The extra slot is for the saved tos.
    if (top + argc + 1 > capacity)
        ESRaiseStackOverflow();
    // The native caller holds values the collector cannot see.
    struct NativeCall {
        NativeCall() { ++ESNativeCallDepth(); }
        ~NativeCall() { --ESNativeCallDepth(); }
    } native;
    Push(tos);
    for (int i = 0; i < argc; ++i)
        Push(args[i]);
    Invoke(function, thisObject, argc);
    // The result must be copied out first, since the next line overwrites tos. Invoke has removed
    // the arguments by then, so the value popped is the saved one.
    out = tos;
    tos = Pop();
}

ESObject* ESContext::Construct(ESObject* function, int argc, ESValue* args)
{
    // A negative methodId marks a script function: a new object is passed as its this value, and
    // an object the function returns takes that object's place.
    if (function->methodId < 0) {
        const ESValue p = GetProperty(function, ESNames().prototype);
        // A prototype property that holds no object falls back to objectPrototype.
        ESObject* prototype = p.ObjectOf() ? p.ObjectOf() : objectPrototype;
        ESObject* object = NewObject(prototype, objectClass);
        ESValue result;
        CallFunction(function, object, argc, args, result);
        if (result.kind == ES_OBJECT && result.ObjectOf())
            return result.ObjectOf();
        return object;
    }
    // Native constructors make their object themselves; a null result becomes a script error, so
    // callers can count on an object.
    ESObject* object = function->cls->Construct(this, function, argc, args);
    if (!object)
        ThrowPlainError(ToString(function->primitive) + QStringLiteral(" failed to generate an object"));
    return object;
}

// ------------------------------------------------------------- scope chain

ESObject* ESContext::LookupName(const ESName* name, ESValue& out)
{
    // Walks from the innermost scope outward and searches each scope's object along its
    // prototypes. Value and result come from the scope's object, not from the prototype where the
    // name was found.
    for (ESObject* node = scopeChain; node; node = node->prototype) {
        ESObject* object = node->primitive.ObjectOf();
        for (ESObject* o = object; o; o = o->prototype)
            if (o->Find(name) >= 0) {
                out = GetProperty(object, name);
                return object;
            }
    }
    // A name found nowhere is not an error here: the global object answers for it and is returned
    // as its holder.
    out = GetProperty(global, name);
    return global;
}

void ESContext::AssignName(const ESName* name, const ESValue& value)
{
    // Searches as LookupName does, but stores on the scope's object itself, even if the name was
    // found on one of its prototypes. A name found nowhere becomes a property of the global
    // object.
    for (ESObject* node = scopeChain; node; node = node->prototype) {
        ESObject* object = node->primitive.ObjectOf();
        for (ESObject* o = object; o; o = o->prototype)
            if (o->Find(name) >= 0) {
                PutProperty(object, name, value);
                return;
            }
    }
    PutProperty(global, name, value);
}

bool ESContext::DeleteName(const ESName* name)
{
    for (ESObject* node = scopeChain; node; node = node->prototype) {
        ESObject* object = node->primitive.ObjectOf();
        // Only the scope object's own properties count, so a delete does not reach through to a
        // prototype that other objects share.
        if (object && object->Find(name) >= 0)
            return object->DeleteProperty(name);
    }
    return false;
}
