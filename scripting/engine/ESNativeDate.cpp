// Built-in Date: time values without time zones, calendar fields and the
// text forms of scripts.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESDateTime.h"
#include "scripting/engine/ESNative.h"

#include <algorithm>
#include <cmath>

namespace {

// Implements the script Date on top of ESDateTime, keeping the time value as a number in the
// object's primitive. Install numbers the methods by their place in a table, and Call turns such a
// number back into an action. Field setters go through ESSetDateFields, which writes the
// primitive, while getters and text forms break the stored value into an ESDateTime and read from
// that. Call applies no time zone, so a local method and its UTC twin share one path. The table,
// the id enum and the two field enums therefore have to keep matching orders.
struct ESDateMethod {
    const char* name;
    int length;
};

// Method ids count from 1 in this order.
const ESDateMethod kDateMethods[] = {
    {"toString", 0},           {"toDateString", 0},       {"toTimeString", 0},     {"toLocaleString", 0},
    {"toLocaleDateString", 0}, {"toLocaleTimeString", 0}, {"valueOf", 0},          {"getTime", 0},
    {"getFullYear", 0},        {"getUTCFullYear", 0},     {"getMonth", 0},         {"getUTCMonth", 0},
    {"getDate", 0},            {"getUTCDate", 0},         {"getDay", 0},           {"getUTCDay", 0},
    {"getHours", 0},           {"getUTCHours", 0},        {"getMinutes", 0},       {"getUTCMinutes", 0},
    {"getSeconds", 0},         {"getUTCSeconds", 0},      {"getMilliseconds", 0},  {"getUTCMilliseconds", 0},
    {"getTimezoneOffset", 0},  {"setTime", 1},            {"setMilliseconds", 1},  {"setUTCMilliseconds", 1},
    {"setSeconds", 2},         {"setUTCSeconds", 2},      {"setMinutes", 2},       {"setUTCMinutes", 3},
    {"setHours", 4},           {"setUTCHours", 4},        {"setDate", 1},          {"setUTCDate", 1},
    {"setMonth", 2},           {"setUTCMonth", 2},        {"setFullYear", 3},      {"setUTCFullYear", 3},
    {"toUTCString", 0},
};

// Names the ids that the table order assigns, with only the ends of the getter and setter ranges
// spelled out. Getters fill 9 to 24 and field setters 27 to 40, in pairs of a local and a UTC
// method. A method added to the table shifts the ids after it, and 24 and 40 are written by hand.
enum ESDateMethodId {
    kToString = 1,
    kToDateString,
    kToTimeString,
    kToLocaleString,
    kToLocaleDateString,
    kToLocaleTimeString,
    kValueOf,
    kGetTime,
    kFirstGetter,
    kLastGetter = 24,
    kGetTimezoneOffset,
    kSetTime,
    kFirstSetter,
    kLastSetter = 40,
    kToUTCString,
};

// Follows the getter pairs, since Call computes the field as (id - kFirstGetter) / 2: getDay has
// id 15, and (15 - 9) / 2 = 3 is kWeekDay.
enum ESDateFieldIndex { kYear, kMonth, kDay, kWeekDay, kHour, kMinute, kSecond, kMillisecond };
// Follows the setter pairs from the smallest field up. The date setters must stay after kSetHours,
// because ESSetDateFields tells them from the time setters by that comparison.
enum ESDateSetter { kSetMilliseconds, kSetSeconds, kSetMinutes, kSetHours, kSetDate, kSetMonth, kSetFullYear };

// The time value a Date object holds: a primitive value that is still
// undefined reads as 0.
double ESDateTimeValue(const ESObject* object)
{
    return object->primitive.kind == ES_NUMBER ? object->primitive.payload.number : 0.0;
}

// Callers use the result without a null check, so they count on ThrowTypeError not coming back.
ESObject* ESThisDate(ESContext* cx, ESObject* self)
{
    if (!self || self->cls != cx->dateClass)
        cx->ThrowTypeError(QStringLiteral("Date object required"));
    return self;
}

double ESDateField(const ESDateTime& dt, int field)
{
    if (!dt.valid)
        return std::nan("");
    switch (field) {
    case kYear: return dt.date.year;
    // Scripts count months from 0 and dt.date from 1: December is 12 there and 11 here.
    case kMonth: return dt.date.month - 1;
    case kDay: return dt.date.day;
    case kWeekDay: return ESDayOfWeek(dt);
    case kHour: return dt.hour;
    case kMinute: return dt.minute;
    case kSecond: return dt.second;
    default: return dt.millisecond;
    }
}

// The setters: the first argument replaces one field, each further argument
// the script wrote the next smaller one; fields left out keep their value.
double ESSetDateFields(ESContext* cx, ESObject* self, int setter, int argc, const ESValue* args)
{
    const double v = cx->ToNumberValue(ESArgument(argc, args, 0));
    ESDateTime dt = ESTimeToDateTime(ESDateTimeValue(ESThisDate(cx, self)));
    // A date without a time value gets one from its year (as in the
    // standard, setFullYear starts from time value 0).
    if (!dt.valid && setter == kSetFullYear)
        dt = ESTimeToDateTime(0);
    // The fields from the largest down, in the order the arguments name them.
    double fields[] = {ESDateField(dt, kYear),   ESDateField(dt, kMonth),  ESDateField(dt, kDay),
                       ESDateField(dt, kHour),   ESDateField(dt, kMinute), ESDateField(dt, kSecond),
                       ESDateField(dt, kMillisecond)};
    // Indexes the local fields array, which has no weekday slot and so differs from
    // ESDateFieldIndex.
    static const int kFirstField[] = {6, 5, 4, 3, 2, 1, 0}; // by setter
    static const int kArgumentCount[] = {1, 2, 3, 4, 1, 2, 3};
    const int first = kFirstField[setter];
    // For setHours(10, 30) first is 3 and given is min(2, 4) = 2, so fields[3] becomes 10,
    // fields[4] becomes 30, and seconds and milliseconds stay. The limit also ends time setters at
    // the last array element and date setters before the hour.
    const int given = std::min(cx->nativeArgumentCount, kArgumentCount[setter]);
    fields[first] = v;
    for (int i = 1; i < given; ++i)
        fields[first + i] = cx->ToNumberValue(ESArgument(argc, args, i));

    const double timeInDay = dt.valid ? ESMakeTime(dt.hour, dt.minute, dt.second, dt.millisecond) : std::nan("");
    const double dayPart = dt.valid ? ESDateToJulianDay(dt.date) * ES_MS_PER_DAY : std::nan("");
    double t = 0;
    // Only one half of the value is rebuilt, the other is carried over from dt. On an invalid date
    // the carried half is NaN and makes the sum NaN; setFullYear avoids this because dt was
    // replaced above.
    if (setter <= kSetHours)
        t = ESMakeTime(fields[3], fields[4], fields[5], fields[6]) + dayPart;
    else
        t = timeInDay + ESMakeDay(fields[0], fields[1], fields[2]) * ES_MS_PER_DAY;
    t = ESTimeClip(t);
    self->primitive = ESValue::Number(t);
    return t;
}

} // namespace

void ESNativeDate::Install(ESNativeDate* cls, ESContext* cx)
{
    ESObject* p = cx->datePrototype;
    ESInstallConstructor(cx, cls, "Date", "Date", 1, p);
    cx->PutProperty(p, ESNames().length, ESValue::Number(7));
    // Left undefined, the prototype's value would read as 0 in ESDateTimeValue instead of as no
    // date.
    p->primitive = ESValue::Number(ES_NAN);
    int id = kToString;
    for (const ESDateMethod& m : kDateMethods) {
        const QByteArray fullName = QByteArray("Date.prototype.") + m.name;
        ESInstallMethod(cx, cls, p, m.name, fullName.constData(), id++, m.length);
    }
}

void ESNativeDate::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    const int id = function->methodId;
    auto text = [](const QString& s) { return ESValue::Name(ESInternText(s)); };
    if (id == kGetTimezoneOffset) {
        args[0] = ESValue::Number(0);
        return;
    }
    if (id == kSetTime) {
        const double t = ESTimeClip(cx->ToNumberValue(ESArgument(argc, args, 0)));
        if (self)
            self->primitive = ESValue::Number(t);
        args[0] = ESValue::Number(t);
        return;
    }
    if (id >= kFirstSetter && id <= kLastSetter) {
        args[0] = ESValue::Number(ESSetDateFields(cx, self, (id - kFirstSetter) / 2, argc, args));
        return;
    }
    // The constructor has id 0, so Date called without new ends here too.
    if (id < kToString || id > kToUTCString)
        ESBadCall(cx);
    const double value = ESDateTimeValue(ESThisDate(cx, self));
    // valueOf hands out the stored number untouched, while getTime below takes it through the
    // broken-down form and back.
    if (id == kValueOf) {
        args[0] = ESValue::Number(value);
        return;
    }
    const ESDateTime dt = ESTimeToDateTime(value);
    switch (id) {
    case kToString:
    case kToLocaleString:
    case kToUTCString: args[0] = text(ESDateTimeText(dt)); return;
    case kToDateString:
    case kToLocaleDateString: args[0] = text(ESDateText(dt)); return;
    case kToTimeString:
    case kToLocaleTimeString: args[0] = text(ESTimeText(dt)); return;
    case kGetTime: args[0] = ESValue::Number(ESDateTimeToTime(dt)); return;
    // Only the getter ids 9 to 24 are left at this point; both members of a pair divide down to
    // the same field.
    default: args[0] = ESValue::Number(ESDateField(dt, (id - kFirstGetter) / 2)); return;
    }
}

ESObject* ESNativeDate::Construct(ESContext* cx, ESObject* function, int argc, ESValue*)
{
    if (function->methodId != 0)
        ESBadConstruct(cx);
    ESObject* date = cx->NewObject(cx->datePrototype, cx->dateClass);
    // Arguments are not read: the engine parses no date texts and fills no
    // fields; such a date reads as time value 0 until a setter runs.
    if (argc == 0)
        date->primitive = ESValue::Number(ESDateTimeToTime(ESCurrentDateTime()));
    return date;
}
