// Text work of the built-ins done in steps that count towards the continue
// check: a long text is searched a window at a time and a result is built
// piece by piece under the text length limit, so that a time limit holds
// however long the text and however many matches it has.
#pragma once

#include <QString>
#include <QStringView>

class ESContext;

// Code units searched or copied per native step.
constexpr qsizetype kESTextUnitsPerStep = 256;

// Counts work over `units` code units as native steps.
void ESCountTextWork(ESContext* cx, qsizetype units);
// The first position at or after `from` where t occurs in s (an empty t
// occurs at every position up to the end), -1 when there is none.
qsizetype ESFindText(ESContext* cx, QStringView s, QStringView t, qsizetype from);
// The last position at or before `from` where t occurs in s, -1 when there
// is none.
qsizetype ESFindTextBackward(ESContext* cx, QStringView s, QStringView t, qsizetype from);
// Appends a piece; a result beyond the text length limit is the RangeError
// "string too long".
void ESAppendText(ESContext* cx, QString& out, QStringView piece);
// s with every occurrence of t replaced by r, from the left without
// overlaps; an empty t occurs before every code unit and at the end (as
// QString::replace does).
QString ESReplaceText(ESContext* cx, const QString& s, const QString& t, const QString& r);
