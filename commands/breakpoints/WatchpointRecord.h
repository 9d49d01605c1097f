#pragma once
// Data breakpoints (WP, the device's record): built from an expression,
// from a location text and from script-command arguments, matched against
// command arguments, and their texts for files, scripts and the window.
#include "target/BreakpointRecords.h"

#include <QString>
#include <QStringList>

// The invalid record: address 0, no mask, write access of any size, no
// value condition, state unknown. Stands for "no data breakpoint", as does
// any record at address all ones.
WP InvalidWatchpoint();
bool IsWatchpointValid(const WP& record);

// Address from a hexadecimal number (0), an expression with an address (1,
// the text kept as the expression) or a source line with code (2); -1 when
// none of these (address all ones).
int ParseWatchpointLocation(const QString& text, WP& record);
// A data breakpoint on the address of the expression; the invalid record
// for a function or an expression without address.
WP MakeWatchpointOnSymbol(const QString& expression, BP_STATES state, AT_TYPES accessType, AW_WIDTHS accessSize,
                          U32 matchValue, U64 valueMask);
// Location, [address mask after a number,] access type, access size, match
// value, value mask. 0, 1 or 2 as ParseWatchpointLocation; a negative
// result names the argument that could not be read (-1 the first), and out
// is then left as it was.
int ParseWatchpointArgs(WP& out, const QStringList& arguments);
// The record agrees with every argument given.
bool WatchpointMatchesArgs(const WP& record, const QStringList& arguments);
// The arguments that ParseWatchpointArgs reads back into the record.
QStringList WatchpointToArgs(const WP& record);

QString WatchpointExpressionText(const WP& record);
QString WatchpointLocationText(const WP& record);
QString WatchpointDisplayLocation(const WP& record);
QString WatchpointDescription(const WP& record);

// The list's first record, or the invalid one.
WP FirstWatchpoint(const QList<WP>& list);
