#pragma once
// The console window's output door as the rest of the program sees it. The
// console window itself lives higher up; it registers a line receiver and
// raises the "exists" flag when it has been built, so that code below it can
// print without knowing it.
#include <QColor>
#include <QString>

// Called for every console line, from whichever thread printed it (also from
// inside the message sink); the receiver takes the line into its own buffer
// under its own lock. Messages it logs itself go to standard error only.
using ConsoleLineReceiver = void (*)(const QString& text, const QColor& colour, int flag);

// Installs the receiver (null removes it). Lines printed while no receiver
// is set are dropped.
void SetConsoleLineReceiver(ConsoleLineReceiver receiver);

// Appends one coloured line to the console window; any thread; an empty
// text adds nothing.
void ConsolePrint(const QString& text, const QColor& colour, int flag);
// As ConsolePrint, but a transparent colour becomes the palette's text colour.
void ConsolePrintText(const QString& text, const QColor& colour, int flag);

// Raised by the console window at the end of its construction; never lowered.
// Raising it (on the user-interface thread) also takes the palette's text
// colour that ConsolePrintText uses from other threads.
void SetConsoleWindowExists();
bool ConsoleWindowExists();
