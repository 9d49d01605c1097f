#pragma once
// Texts the sampling windows and their models share: times for the table
// and for the exported files, the proposed export path, the status line, and
// the per-user lines of the sampled expressions.
#include "foundation/Types.h"

#include <QDate>
#include <QString>
#include <QStringList>

// Sample times are kept in microseconds, the timeline's in picoseconds.
inline constexpr U64 kPicosecondsPerMicrosecond = 1000000;

// Seconds with six decimals from picoseconds, an ASCII "-" before negative
// times: exported files are read by other programs.
QString ExportSecondsFromPicoseconds(I64 picoseconds);
// The same from microseconds.
QString ExportSecondsFromMicroseconds(I64 microseconds);
// The table's time: U+2212 before a negative time, then the time-stamp text
// with its unit and blanks between the digit groups.
QString DisplayTimeFromPicoseconds(I64 picoseconds);

// prefix + YYMMDD + ".csv" in the directory (home when empty), or the bare
// file name when that directory cannot take the file.
QString DefaultSamplingExportPath(const QString& prefix, const QString& directory, const QDate& date);

// One sampled expression of the per-user file.
struct GraphedExpressionLine {
    QString expression;
    int displayFormat = 0;
    QString memoryZone;
};
// "GraphedExpression=..." with its display format and memory zone.
QString FormatGraphedExpressionLine(const GraphedExpressionLine& line);
// Reads a line written by FormatGraphedExpressionLine: commas and "=" inside
// double quotes belong to the value, so "a == 1" or "f(a, b)" come back
// whole; false for a line of another key.
bool ParseGraphedExpressionLine(const QString& text, GraphedExpressionLine* line);
