#include "scripting/engine/ESDateTime.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>

namespace {

// Beyond these the day formulas leave the exact range of doubles and the
// year no longer fits an int; such time values read as invalid.
constexpr double kDayNumberLimit = 1e10;
constexpr double kTimeLimit = kDayNumberLimit * ES_MS_PER_DAY;

bool ESIsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

double ESDateToJulianDay(const ESCalendarDate& date)
{
    const double b = 12.0 * date.year + date.month + 57597;
    return std::floor((365 * b + 2 * (b - 12 * std::floor(b / 12)) + 7) / 12) + date.day + std::floor(b / 48) - 32083 +
           std::floor(b / 4800) - std::floor(b / 1200) + 38;
}

ESCalendarDate ESJulianDayToDate(double x)
{
    double l = std::floor(x) + 68569;
    const double n = std::floor(4 * l / 146097);
    l = l - std::floor((146097 * n + 3) * 0.25);
    const double i = std::floor(4000 * (l + 1) / 1461001);
    l = l - std::floor(1461 * i * 0.25) + 31;
    const double j = std::floor(80 * l / 2447);
    const double day = l - std::floor(2447 * j / 80);
    const double l2 = std::floor(j / 11);
    const double month = j + 2 - 12 * l2;
    const double year = 100 * (n - 49) + i + l2;
    return {int(year), int(month), int(day)};
}

bool ESIsCalendarDate(int year, int month, int day)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    return day <= kDays[month - 1] + (month == 2 && ESIsLeapYear(year) ? 1 : 0);
}

ESDateTime ESTimeToDateTime(double t)
{
    ESDateTime dt;
    if (!std::isfinite(t) || std::fabs(t) > kTimeLimit)
        return dt;
    // The time of day counts forward from the day's midnight, also before
    // day 0, so that day and time of day always add up to t again.
    const auto ms = int64_t(std::floor(t));
    const int64_t msPerDay = int64_t(ES_MS_PER_DAY);
    int64_t day = ms / msPerDay;
    int64_t inDay = ms % msPerDay;
    if (inDay < 0) {
        inDay += msPerDay;
        --day;
    }
    dt.valid = true;
    dt.date = ESJulianDayToDate(double(day));
    dt.millisecond = int(inDay % 1000);
    dt.second = int(inDay / 1000 % 60);
    dt.minute = int(inDay / 60000 % 60);
    dt.hour = int(inDay / 3600000);
    return dt;
}

double ESDateTimeToTime(const ESDateTime& dt)
{
    if (!dt.valid)
        return std::nan("");
    return (dt.hour * 3600.0 + dt.minute * 60.0 + dt.second) * 1000.0 + dt.millisecond +
           ESDateToJulianDay(dt.date) * ES_MS_PER_DAY;
}

ESDateTime ESCurrentDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    ESDateTime dt;
    dt.valid = true;
    // QDate counts 1 BC as -1; irrelevant for the present, kept exact anyway.
    dt.date = {d.year() < 0 ? d.year() + 1 : d.year(), d.month(), d.day()};
    dt.hour = t.hour();
    dt.minute = t.minute();
    dt.second = t.second();
    dt.millisecond = t.msec();
    return dt;
}

int ESDayOfWeek(const ESDateTime& dt)
{
    // Day 0 of the Julian Day count was a Monday.
    const auto day = int64_t(ESDateToJulianDay(dt.date));
    return int(((day % 7) + 7) % 7) + 1;
}

double ESMakeTime(double hour, double minute, double second, double millisecond)
{
    return std::floor(hour) * 3600000 + std::floor(minute) * 60000 + std::floor(second) * 1000 +
           std::floor(millisecond);
}

double ESMakeDay(double year, double month, double day)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(day))
        return std::nan("");
    const double y = std::trunc(year);
    const double m = std::trunc(month) + 1;
    const double d = std::trunc(day);
    // Range checks in doubles first: the fields go into ints below.
    if (std::fabs(y) > kDayNumberLimit / 366 || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nan("");
    if (!ESIsCalendarDate(int(y), int(m), int(d)))
        return std::nan("");
    return ESDateToJulianDay({int(y), int(m), int(d)});
}

double ESTimeClip(double t)
{
    if (std::isnan(t) || std::isinf(t))
        return t;
    if (t > 8.64e15)
        return std::nan("");
    return t + 0.0;
}

namespace {

const char* const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString ESYearText(int year)
{
    // As Qt writes "yyyy": at least four digits, the sign in front.
    const QString digits = QString::number(std::abs(int64_t(year))).rightJustified(4, QLatin1Char('0'));
    return year < 0 ? QLatin1Char('-') + digits : digits;
}

QString ESInvalidDateText()
{
    return QStringLiteral("Invalid Date");
}

} // namespace

QString ESDateTimeText(const ESDateTime& dt)
{
    if (!dt.valid)
        return ESInvalidDateText();
    // The date's text with the time put in before the year, as
    // QDateTime::toString(Qt::TextDate) writes a local time.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QLatin1String(kDayNames[ESDayOfWeek(dt) - 1]), QLatin1String(kMonthNames[dt.date.month - 1]),
             QString::number(dt.date.day), ESTimeText(dt), ESYearText(dt.date.year));
}

QString ESDateText(const ESDateTime& dt)
{
    if (!dt.valid)
        return ESInvalidDateText();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(kDayNames[ESDayOfWeek(dt) - 1]), QLatin1String(kMonthNames[dt.date.month - 1]),
             QString::number(dt.date.day), ESYearText(dt.date.year));
}

QString ESTimeText(const ESDateTime& dt)
{
    if (!dt.valid)
        return ESInvalidDateText();
    return QStringLiteral("%1:%2:%3")
        .arg(dt.hour, 2, 10, QLatin1Char('0'))
        .arg(dt.minute, 2, 10, QLatin1Char('0'))
        .arg(dt.second, 2, 10, QLatin1Char('0'));
}
