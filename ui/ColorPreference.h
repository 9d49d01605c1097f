#pragma once
// The colour preferences of syntax colouring, by token kind.
#include <QColor>

// The colour of a syntax highlight kind 1-9 (the token kinds of the source
// scanner); any other kind: the default text colour.
QColor GetColorPreference(int kind);
