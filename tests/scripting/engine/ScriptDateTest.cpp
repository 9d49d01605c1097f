// The built-in Date: time values without time zones, setters without
// carrying between calendar fields, and agreement with Python's datetime.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"
#include "tests/support/ProgramRun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The source is only the end of the script that runs: DateTestEvaluate puts the helper functions
// in front of it, so rows can call at, ymd and hms.
struct DateCase {
    const char* source;
    const char* value;
};

// "at(...)" makes a Date at a given wall-clock time; the cases build on it.
const char* const kDateAt = "function at(y, mo, d, h, mi, s, ms) {"
                            "  var x = new Date(); x.setTime(NaN); x.setFullYear(y, mo, d); x.setHours(h, mi, s, ms);"
                            "  return x; }"
                            "function hms(x) { return x.getHours() + ':' + x.getMinutes() + ':' + x.getSeconds() + '.'"
                            "  + x.getMilliseconds(); }"
                            "function ymd(x) { return x.getFullYear() + '-' + x.getMonth() + '-' + x.getDate(); } ";

// Months count from 0 and days from 1. A time value is the Julian day number times 86400000 plus
// the milliseconds since midnight: 1 January 1970 is day 2440588, giving 210866803200000. For 7
// January 2024 at 10:20:30.400, day 2460317 gives 212571388800000, and 37230400 for the time makes
// 212571426030400. Day 0 is 24 November -4713, which is why setFullYear(2001) on a date without a
// time value yields 2001-10-24.
const DateCase kDateCases[] = {
    // Days of the week count from Monday 1 to Sunday 7.
    {"at(2024, 0, 7, 0, 0, 0, 0).getDay() + ',' + at(2024, 0, 8, 0, 0, 0, 0).getDay()", "7,1"},
    // No time zones: the UTC forms are the local ones.
    {"var d = at(2024, 5, 30, 23, 59, 58, 7); d.getTimezoneOffset() + ',' + (d.getUTCHours() == d.getHours())"
     " + ',' + (d.toUTCString() == d.toString()) + ',' + d.getUTCDay() + ',' + d.getUTCMilliseconds()",
     "0,true,true,7,7"},
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.toString() + '|' + d.toDateString() + '|' + d.toTimeString()"
     " + '|' + d.toLocaleString()",
     "Sun Jan 7 10:20:30 2024|Sun Jan 7 2024|10:20:30|Sun Jan 7 10:20:30 2024"},
    // Time values: midnight of 1 January 1970, and one day apart.
    {"at(1970, 0, 1, 0, 0, 0, 0).getTime()", "210866803200000"},
    {"at(2000, 2, 1, 6, 0, 0, 0) - at(2000, 1, 29, 6, 0, 0, 0)", "86400000"},
    {"at(2000, 0, 1, 0, 0, 0, 0) < at(2000, 0, 1, 0, 0, 0, 1)", "true"},
    // Dates that do not exist give NaN: there is no carrying.
    {"var d = at(2023, 5, 1, 8, 0, 0, 0); d.setFullYear(2024, 1, 29); ymd(d) + ' ' + hms(d)", "2024-1-29 8:0:0.0"},
    {"var d = at(2023, 5, 1, 8, 0, 0, 0); d.setFullYear(2023, 1, 29)", "NaN"},
    {"var d = at(2024, 1, 29, 8, 0, 0, 0); d.setFullYear(2023); d.getTime()", "NaN"},
    {"var d = at(2024, 2, 15, 9, 8, 7, 6); d.setMonth(0); ymd(d) + ' ' + hms(d)", "2024-0-15 9:8:7.6"},
    {"at(2024, 2, 31, 9, 8, 7, 6).setMonth(3)", "NaN"},
    {"at(2024, 2, 31, 9, 8, 7, 6).setMonth(12)", "NaN"},
    {"at(2024, 2, 31, 9, 8, 7, 6).setMonth(-1)", "NaN"},
    {"at(2024, 2, 31, 9, 8, 7, 6).setDate(0) + ',' + at(2024, 2, 31, 9, 8, 7, 6).setDate(32)", "NaN,NaN"},
    {"var d = at(2024, 2, 31, 9, 8, 7, 6); d.setMonth(3, 30); ymd(d) + ' ' + hms(d)", "2024-3-30 9:8:7.6"},
    {"var d = at(2024, 2, 31, 9, 8, 7, 6); d.setFullYear(2024.9, 1.7, 29.9); ymd(d)", "2024-1-29"},
    // Time fields carry into the day, both ways.
    {"var d = at(2024, 2, 31, 9, 8, 7, 6); d.setDate(1); ymd(d) + ' ' + hms(d)", "2024-2-1 9:8:7.6"},
    {"var d = at(2024, 11, 31, 9, 8, 7, 6); d.setHours(25); ymd(d) + ' ' + hms(d)", "2025-0-1 1:8:7.6"},
    {"var d = at(2024, 0, 1, 9, 8, 7, 6); d.setHours(-1); ymd(d) + ' ' + hms(d)", "2023-11-31 23:8:7.6"},
    {"var d = at(2024, 0, 1, 0, 0, 0, 0); d.setMilliseconds(-1); ymd(d) + ' ' + hms(d)", "2023-11-31 23:59:59.999"},
    {"var d = at(2024, 1, 28, 23, 59, 59, 0); d.setSeconds(60, 1000); ymd(d) + ' ' + hms(d)", "2024-1-29 0:0:1.0"},
    // Optional arguments replace fields only when written.
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.setMinutes(5); hms(d)", "10:5:30.400"},
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.setMinutes(5, 6); hms(d)", "10:5:6.400"},
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.setUTCMinutes(5, 6, 7); hms(d)", "10:5:6.7"},
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.setHours(11, 12); hms(d)", "11:12:30.400"},
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); d.setSeconds(7); hms(d)", "10:20:7.400"},
    {"at(2024, 0, 7, 10, 20, 30, 400).setSeconds(1, undefined)", "NaN"},
    {"at(2024, 0, 7, 10, 20, 30, 400).setHours(NaN)", "NaN"},
    // setTime clips above, keeps the infinities and turns -0 into +0.
    {"var d = new Date(); d.setTime(9e15) + ',' + d.getTime()", "NaN,NaN"},
    {"var d = new Date(); d.setTime(1 / 0) + ',' + d.valueOf() + ',' + d.getTime()", "Infinity,Infinity,NaN"},
    {"var d = new Date(); d.setTime(-0); 1 / d.valueOf()", "Infinity"},
    {"var d = new Date(); d.setTime(8.64e15) + ',' + d.getFullYear()", "8640000000000000,269078"},
    {"var o = {s: Date.prototype.setTime}; o.s(5)", "5"},
    // A date without a time value reads NaN and shows "Invalid Date";
    // setFullYear gives it one again, the other setters do not.
    {"Date.prototype.getTime() + ',' + Date.prototype.getDay() + ',' + Date.prototype.toString()",
     "NaN,NaN,Invalid Date"},
    {"var d = new Date(); d.setTime(NaN); d.setMonth(1) + ',' + d.setHours(1) + ',' + d.getFullYear()", "NaN,NaN,NaN"},
    {"var d = new Date(); d.setTime(NaN); d.setFullYear(2001); ymd(d) + ' ' + hms(d)", "2001-10-24 0:0:0.0"},
    // Time values before day 0 count the time of day forward from midnight.
    {"var d = new Date(); d.setTime(-1); ymd(d) + ' ' + hms(d) + ' ' + d.getTime()", "-4713-10-23 23:59:59.999 -1"},
    {"var d = new Date(); d.setTime(0); d.toString() + ' ' + d.getDay()", "Mon Nov 24 00:00:00 -4713 1"},
    // Out of range: years past the clip give NaN; far before it reads invalid.
    {"at(2000, 0, 1, 0, 0, 0, 0).setFullYear(300000)", "NaN"},
    {"at(2000, 0, 1, 0, 0, 0, 0).setFullYear(1e12)", "NaN"},
    {"var d = at(2000, 0, 1, 0, 0, 0, 0); d.setFullYear(-300000); d.getFullYear() + ',' + d.getMonth()", "-300000,0"},
    {"var d = new Date(); d.setTime(-1e300); d.getFullYear() + ',' + d.toString() + ',' + d.valueOf()",
     "NaN,Invalid Date,-1e+300"},
    {"var d = at(2000, 0, 1, 0, 0, 0, 0); d.setFullYear(0, 1, 29); ymd(d) + ' ' + d.toDateString()",
     "0-1-29 Tue Feb 29 0000"},
    {"var d = new Date(); d.setTime(1.75); d.getMilliseconds() + ',' + d.getTime() + ',' + d.valueOf()", "1,1,1.75"},
    // Constructed with arguments: nothing is read, the value reads as 0.
    {"var d = new Date(2020, 0, 1); d.valueOf() + ',' + d.getTime() + ',' + d.getFullYear()", "0,0,-4713"},
    {"var d = new Date(); typeof d + ',' + (d.constructor == Date) + ',' + typeof Date.parse + ',' + typeof Date.UTC",
     "object,true,undefined,undefined"},
    {"Date.length + ',' + Date.prototype.length + ',' + Date.prototype.setUTCMinutes.length + ','"
     " + Date.prototype.setMinutes.length + ',' + Date.prototype.getTime.length",
     "1,7,3,2,0"},
    // Dates turn into text where a text is wanted, into a number otherwise.
    {"var d = at(2024, 0, 7, 10, 20, 30, 400); (d + '') + '|' + (+d)", "Sun Jan 7 10:20:30 2024|212571426030400"},
    // Errors.
    {"Date()", "test.js:1: bad signature in builtin call"},
    {"var o = {g: Date.prototype.getTime}; o.g()", "test.js:1: Date object required"},
    {"var o = {s: Date.prototype.setHours}; o.s(1)", "test.js:1: Date object required"},
    {"var o = {t: Date.prototype.toString}; o.t()", "test.js:1: Date object required"},
    {"var o = {z: Date.prototype.getTimezoneOffset}; o.z()", "0"},
};

QString DateTestEvaluate(const QString& source)
{
    return script_test::EvaluateFresh(QLatin1String(kDateAt) + source);
}

} // namespace

TEST(ScriptDate, Cases)
{
    // Rows run in separate evaluations, so each can declare its own d or o. Error rows need no
    // special path, since the message comes back as the result text.
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(DateTestEvaluate(QString::fromUtf8(c.source)).toStdString(), c.value);
    }
}

// The script's clock reading is bracketed by two readings of Qt's clock, so no tolerance in
// milliseconds is needed.
TEST(ScriptDate, NewDateHoldsTheCurrentLocalTime)
{
    // Must be taken before the script runs, as it is the lower bound.
    const QDateTime before = QDateTime::currentDateTime();
    const QString text = DateTestEvaluate(QStringLiteral("var d = new Date(); d.getTime()"));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An error message or other text without a number ends the test here, before the comparisons
    // use a meaningless 0.
    ASSERT_TRUE(ok) << text.toStdString();
    const QDateTime after = QDateTime::currentDateTime();
    // Builds the engine's kind of time value from Qt's local date and time. Present-day values are
    // near 2.1e14, far below 2^53, so a double holds them to the millisecond.
    auto timeValue = [](const QDateTime& dt) {
        return double(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
    };
    EXPECT_GE(value, timeValue(before));
    // If midnight passes between the two readings, one extra day is allowed. That covers a Date
    // that combines the new day with a time of day read just before midnight.
    EXPECT_LE(value, timeValue(after) + (after.date() != before.date() ? 86400000.0 : 0.0));
}

// Qt's own text for the same date and time serves as the reference for the three forms, so the
// expected texts need not be written out.
TEST(ScriptDate, TextFormsAreQtTextDates)
{
    // Daytime hours: no daylight-saving gap moves Qt's local time.
    QRandomGenerator random(111);
    for (int round = 0; round < 40; ++round) {
        // Upper bounds are exclusive: years 1000 to 2999, months 1 to 12 and days 1 to 28.
        // Stopping at 28 makes each combination a date that exists, February included.
        const QDate date(int(random.bounded(1000, 3000)), int(random.bounded(1, 13)), int(random.bounded(1, 29)));
        const QTime time(int(random.bounded(10, 17)), int(random.bounded(0, 60)), int(random.bounded(0, 60)));
        const QString source = QStringLiteral("var d = at(%1, %2, %3, %4, %5, %6, 0); d.toString() + '|' +"
                                              " d.toDateString() + '|' + d.toTimeString()")
                                   .arg(date.year())
                                   .arg(date.month() - 1)
                                   .arg(date.day())
                                   .arg(time.hour())
                                   .arg(time.minute())
                                   .arg(time.second());
        SCOPED_TRACE(source.toStdString());
        // The parts must be joined in the order the script uses: date with time, date alone, time
        // alone.
        const QString expected = QDateTime(date, time, Qt::LocalTime).toString(Qt::TextDate) + QLatin1Char('|') +
                                 date.toString(Qt::TextDate) + QLatin1Char('|') + time.toString(Qt::TextDate);
        EXPECT_EQ(DateTestEvaluate(source), expected);
    }
}

// Random setter sequences are written once as data, then replayed by the engine as a script and by
// the Python reference from JSON. The two final states are compared as text, so both sides have to
// print the same fields in the same order.
TEST(ScriptDate, ArithmeticAgreesWithPythonDatetime)
{
    const QString python = qtest_support::toolPath(QStringLiteral("python3"));
    // Without Python there is no reference to compare with, so the test is reported as skipped.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    QRandomGenerator random(1600);
    // Encodes one setter call as [name, [arguments]], for example ["setMonth", [1, 29]]. The
    // number of arguments is kept, because an omitted argument leaves a field alone while a
    // written one replaces it.
    auto op = [](const char* name, std::initializer_list<int> args) {
        QJsonArray values;
        for (int a : args)
            values.append(a);
        return QJsonArray{QLatin1String(name), values};
    };
    // Both ends are included, unlike in bounded, hence the + 1.
    auto pick = [&](int low, int high) { return int(random.bounded(low, high + 1)); };
    QJsonArray cases;
    QStringList sources;
    for (int round = 0; round < 400; ++round) {
        // Mostly 1600 to 2400; some cases anywhere Python's dates reach.
        const int year = round % 5 ? pick(1600, 2400) : pick(2, 9998);
        // The first two steps fix every field, with a day of at most 28, so each sequence starts
        // from a date that exists. Braced lists are evaluated from left to right, so the random
        // draws fall in a defined order.
        QJsonArray steps{op("setFullYear", {year, pick(0, 11), pick(1, 28)}),
                         op("setHours", {pick(0, 23), pick(0, 59), pick(0, 59), pick(0, 999)})};
        for (int k = 0; k < 4; ++k) {
            // Eleven equally likely choices. Days up to 31 can miss the month, as setMonth(1, 30)
            // does, and the date then has no time value until a later setFullYear supplies a valid
            // one.
            switch (pick(0, 10)) {
            case 0: steps.append(op("setFullYear", {pick(1600, 2400)})); break;
            case 1: steps.append(op("setFullYear", {pick(1600, 2400), pick(0, 11)})); break;
            case 2: steps.append(op("setFullYear", {pick(1600, 2400), pick(0, 11), pick(1, 31)})); break;
            case 3: steps.append(op("setMonth", {pick(0, 11)})); break;
            case 4: steps.append(op("setMonth", {pick(0, 11), pick(1, 31)})); break;
            case 5: steps.append(op("setDate", {pick(1, 31)})); break;
            // Leaves the day in both directions: -30 hours is 18:00 two days earlier, and 60 is
            // noon two days later.
            case 6: steps.append(op("setHours", {pick(-30, 60)})); break;
            case 7: steps.append(op("setHours", {pick(-30, 60), pick(-100, 200), pick(-100, 100), pick(-5000, 5000)}));
                break;
            case 8: steps.append(op("setMinutes", {pick(-3000, 3000), pick(-100, 100)})); break;
            case 9: steps.append(op("setSeconds", {pick(-100000, 100000), pick(-5000, 5000)})); break;
            // A hundred million milliseconds is about 27.8 hours, enough to carry across one or
            // two midnights.
            default: steps.append(op("setMilliseconds", {pick(-100000000, 100000000)})); break;
            }
        }
        // Clearing the time value first keeps the clock's reading out of the sequence, so it
        // starts the same way in each run.
        QString source = QStringLiteral("var d = new Date(); d.setTime(NaN);");
        // The calls are generated from the same steps that go to Python, so the two sides cannot
        // drift apart when a setter or a range is changed.
        for (const QJsonValue& step : steps) {
            QStringList args;
            for (const QJsonValue& a : step.toArray()[1].toArray())
                args << QString::number(a.toInt());
            source += QStringLiteral(" d.%1(%2);").arg(step.toArray()[0].toString(), args.join(QLatin1Char(',')));
        }
        // getTime comes first because the count of invalid results below looks for "NaN" at the
        // start of the text.
        source += QStringLiteral(" [d.getTime(), d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(),"
                                 " d.getMinutes(), d.getSeconds(), d.getMilliseconds(), d.toString()].join('|')");
        cases.append(steps);
        sources << source;
    }
    qtest_support::ProgramInput input;
    // All sequences go to one Python process in a single document, instead of one process per
    // case.
    input.standardInput = QJsonDocument(cases).toJson(QJsonDocument::Compact);
    input.timeoutMs = 60000;
    const qtest_support::ProgramRun process = qtest_support::runProgram(
        python, {qtest_support::sourceDir() + QStringLiteral("/tests/scripting/engine/date_reference.py")}, input);
    // These checks end the test at once, since the loop below would otherwise compare against
    // missing answers.
    ASSERT_TRUE(process.started);
    ASSERT_EQ(process.exitCode, 0) << process.standardError.toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(process.standardOutput).array();
    // Also catches output that is not valid JSON: parsing then yields an empty array, whose size
    // does not match.
    ASSERT_EQ(expected.size(), sources.size());
    int invalid = 0;
    // Sharing the context is fine here, as each script begins by assigning a new Date to d.
    ESContext cx;
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const QString want = expected[i].toString();
        // Counted on Python's answer, so the totals below describe the test data and not the
        // engine.
        invalid += want.startsWith(QLatin1String("NaN")) ? 1 : 0;
        EXPECT_EQ(script_test::Evaluate(cx, sources[i]), want);
    }
    // Both kinds of result are exercised: days that exist and days that do not.
    EXPECT_GT(invalid, 3);
    // With 400 sequences, fewer than 200 may end without a time value, so most comparisons cover
    // real calendar arithmetic. A change to the seed or the ranges has to stay within both limits.
    EXPECT_LT(invalid, sources.size() / 2);
}
