#pragma once
// The application fonts: 11 fonts by id (the FONT_ ids), each falling back
// to a default derived from the base fonts until the user sets one, with
// cached metrics for painting code. User-interface thread only.
#include "foundation/ColorFontTables.h"

#include <QFont>
#include <QString>

// Ids above 10 are ignored. A font equal to the id's default drops the
// user's font; persist: the font is saved at exit.
void SetApplicationFont(int id, const QFont& font, bool persist = false);
// Drops the user's font of the id, so its default is in effect again.
void ResetApplicationFont(int id);
QFont GetApplicationFont(int id);
QFont GetDefaultFont(int id);
// The application's font as the font system matched it; made once, so
// that a later change of the application's font leaves it alone.
QFont GetBaseApplicationFont();
// Whether the id has a user font (one that differs from its default).
bool HasUserFont(int id);

// A number from 0 to 10, else the first row whose key or label matches
// without regard to case, else -1.
int ParseFontId(const QString& text);

// "Family,  9pt,  Bold" of the font in effect.
QString FontToText(int id);
// The inverse; valid when the text has three comma-separated parts and a
// size from 1 to 59.
QFont ParseFontText(const QString& text, bool* valid);
// Family, point size, weight or italic differ as the font system matched them.
bool FontsDiffer(const QFont& a, const QFont& b);
// The font when its family is a known fixed-pitch one, else the system's
// fixed-pitch match of the same size and style.
QFont GetMonospaceFont(const QFont& font);

// Pixels in the font in effect of the id; 0 for an id outside 0 to 10.
int GetTextWidth(int id, const QString& text);
int GetLineHeight(int id);
// The letter-frequency weighted average character width of FONT_ITEM_NAME.
int GetCharWidth();
// The stroke width in pixels of a vertical bar glyph ("I"), at least 1.
int MeasureFontGlyphBox(const QFont& font);

void ResetApplicationFonts();
void LoadApplicationFonts();
void SaveApplicationFonts();
void FreeFontCaches();
