#pragma once
// The console window's output door as the rest of the program sees it. The
// console window itself lives higher up; its lines reach it through
// FoundationServices::ConsoleLine, and it raises the "exists" flag when it
// has been built, so that code below it can print without knowing it.
#include "foundation/RgbaColor.h"

#include <QString>

// Appends one coloured line to the console window; any thread; an empty
// text adds nothing.
void ConsolePrint(const QString& text, RgbaColor colour, int flag);
// As ConsolePrint, but a transparent colour becomes the palette's text colour
// (FoundationServices::PaletteTextColor; black while none is known).
void ConsolePrintText(const QString& text, RgbaColor colour, int flag);

// Raised by the console window at the end of its construction; never lowered.
// Raising it (on the user-interface thread) also takes the palette's text
// colour that ConsolePrintText uses from other threads.
void SetConsoleWindowExists();
bool ConsoleWindowExists();
