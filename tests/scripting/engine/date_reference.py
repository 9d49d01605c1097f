#!/usr/bin/env python3
"""Reference results for script Date arithmetic, computed with datetime.

Reads a JSON list of cases from standard input. Each case is a list of
[setter name, [arguments]] applied in order to one Date. Writes a JSON list
with one text per case: the Date's time value and fields joined by "|", as
the test script prints them, or "NaN|..." once a setter named a day that does
not exist.

Time values count milliseconds from midnight at the start of Julian Day 0 in
wall-clock time; a date whose value is NaN starts from that midnight
(24 November 4713 BC) when setFullYear gives it a year again.
"""
import datetime
import json
import sys

EPOCH_1970 = 210866803200000  # the time value of 1970-01-01 00:00
DAY_NAMES = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def time_value(dt):
    return EPOCH_1970 + (dt - datetime.datetime(1970, 1, 1)) // datetime.timedelta(milliseconds=1)


def with_date(dt, year=None, month=None, day=None):
    """Replaces date fields; None when the date does not exist (no carry)."""
    if dt is None:
        if year is None:
            return None
        base_month, base_day, base_time = 11, 24, datetime.time()
    else:
        base_month, base_day, base_time = dt.month, dt.day, dt.time()
        year = dt.year if year is None else year
    try:
        d = datetime.date(int(year), int(month) + 1 if month is not None else base_month,
                          int(day) if day is not None else base_day)
    except ValueError:
        return None
    return datetime.datetime.combine(d, base_time)


def with_time(dt, hour=None, minute=None, second=None, ms=None):
    """Replaces time fields; values out of range carry into the next fields."""
    if dt is None:
        return None
    midnight = datetime.datetime.combine(dt.date(), datetime.time())
    return midnight + datetime.timedelta(
        hours=dt.hour if hour is None else hour,
        minutes=dt.minute if minute is None else minute,
        seconds=dt.second if second is None else second,
        milliseconds=dt.microsecond // 1000 if ms is None else ms)


def apply(dt, name, args):
    a = args + [None] * (4 - len(args))
    if name == "setFullYear":
        return with_date(dt, a[0], a[1], a[2])
    if name == "setMonth":
        return None if dt is None else with_date(dt, None, a[0], a[1])
    if name == "setDate":
        return None if dt is None else with_date(dt, None, None, a[0])
    if name == "setHours":
        return with_time(dt, a[0], a[1], a[2], a[3])
    if name == "setMinutes":
        return with_time(dt, None, a[0], a[1], a[2])
    if name == "setSeconds":
        return with_time(dt, None, None, a[0], a[1])
    if name == "setMilliseconds":
        return with_time(dt, None, None, None, a[0])
    raise ValueError(name)


def text(dt):
    if dt is None:
        return "|".join(["NaN"] * 9 + ["Invalid Date"])
    fields = [time_value(dt), dt.year, dt.month - 1, dt.day, dt.isoweekday(), dt.hour, dt.minute,
              dt.second, dt.microsecond // 1000]
    shown = "%s %s %d %02d:%02d:%02d %04d" % (DAY_NAMES[dt.weekday()], MONTH_NAMES[dt.month - 1], dt.day,
                                             dt.hour, dt.minute, dt.second, dt.year)
    return "|".join(str(f) for f in fields) + "|" + shown


def main():
    results = []
    for case in json.load(sys.stdin):
        dt = None
        for name, args in case:
            dt = apply(dt, name, args)
        results.append(text(dt))
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
