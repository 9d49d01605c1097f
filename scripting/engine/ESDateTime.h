// Time values of script Date objects: milliseconds of local wall-clock time
// from midnight at the start of Julian Day 0, every day 86400000 ms long, no
// time zone or daylight-saving offset anywhere.
//
// Calendar fields are kept in plain numbers rather than QDate/QDateTime:
// QDate has no year 0 (the day formulas count astronomical years, as the
// script language does), and a local-time QDateTime would move a wall-clock
// time that falls into a daylight-saving gap.
#pragma once

#include <QString>

constexpr double ES_MS_PER_DAY = 86400000.0;

// A proleptic Gregorian date; year 0 is 1 BC.
struct ESCalendarDate {
    int year = 0;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
};

struct ESDateTime {
    bool valid = false; // false for NaN, the infinities and days out of reach
    ESCalendarDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The Julian Day Number of a date (1 January 1970 is 2440588).
double ESDateToJulianDay(const ESCalendarDate& date);
// The date of a day number (Fliegel and Van Flandern).
ESCalendarDate ESJulianDayToDate(double dayNumber);
// True when the fields name a real day of the calendar.
bool ESIsCalendarDate(int year, int month, int day);

ESDateTime ESTimeToDateTime(double t);
// NaN for an invalid date-time.
double ESDateTimeToTime(const ESDateTime& dt);
// The current local date and time.
ESDateTime ESCurrentDateTime();

// Day of the week, 1 for Monday to 7 for Sunday.
int ESDayOfWeek(const ESDateTime& dt);

double ESMakeTime(double hour, double minute, double second, double millisecond);
// Month counted from 0; NaN for a non-finite field or a date that does not
// exist (there is no carrying into the next month).
double ESMakeDay(double year, double month, double day);
double ESTimeClip(double t);

// Text forms: "Sun Jan 7 10:20:30 2024", "Sun Jan 7 2024", "10:20:30".
QString ESDateTimeText(const ESDateTime& dt);
QString ESDateText(const ESDateTime& dt);
QString ESTimeText(const ESDateTime& dt);
