#pragma once
// The per-user file lines of code breakpoints, data breakpoints and
// tracepoints: comma-separated key=value pairs, each line starting with
// the key that names its kind and carries the location. Writers put out
// only the values that differ from the kind's default record; readers are
// lenient: unknown keys are skipped, a bad value falls back to a fixed one
// with a warning in the log. Values are split quote-aware, so conditions
// and messages that hold commas survive a save and a reload.
#include "target/BreakpointRecords.h"
#include "commands/breakpoints/BreakpointProperties.h"

#include <QString>
#include <QStringList>

QString BreakpointConfigLine(const BP_PROPERTIES& record);
// One value text; empty for an index outside the key table.
QString BreakpointConfigText(const BP_PROPERTIES& record, int keyIndex);
BP_PROPERTIES ParseBreakpointConfigLine(const QString& line);
// False when the value failed its check or the key stores nothing.
bool ParseBreakpointConfigValue(int keyIndex, const QString& value, BP_PROPERTIES& record);

QString WatchpointConfigLine(const WP& record);
QString WatchpointConfigText(const WP& record, int keyIndex);
WP ParseWatchpointConfigLine(const QString& line);
bool ParseWatchpointConfigValue(int keyIndex, const QString& value, WP& record);

QString TracepointConfigLine(const TP& record);
QString TracepointConfigText(const TP& record, int keyIndex);
TP ParseTracepointConfigLine(const QString& line);
bool ParseTracepointConfigValue(int keyIndex, const QString& value, TP& record);

// The line split at commas outside double quotes, empty parts kept.
QStringList SplitConfigLine(const QString& line);
