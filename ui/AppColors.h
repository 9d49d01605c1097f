#pragma once
// The application colours: 41 colours by id (the COLOR_ ids), each with a
// default, the colour in effect that painting code reads and the colour to
// persist; plus the colours derived from the platform palette. User-interface
// thread only.
#include "foundation/ColorFontTables.h"
#include "foundation/ColorLightness.h"
#include "foundation/RgbaColor.h"
#include "foundation/Types.h"

#include <QColor>
#include <QString>

// One row of a colour table: id, ARGB, key, label, description.
struct AppColorEntry {
    I32 id;
    U32 argb;
    QString key;
    QString label;
    QString description;
};

// Ids 0 to 40 only; others are ignored. alsoSaved: the colour is persisted.
void SetApplicationColor(int id, const QColor& colour, bool alsoSaved);
void ResetApplicationColor(int id);
// The colour in effect (opaque black for an id outside the table).
QColor GetApplicationColor(int id);
// The default row (special palette values resolved once the row was reset).
QColor GetDefaultApplicationColor(int id);
// The colour to persist.
QColor GetSavedApplicationColor(int id);
// Rows of the tables; an id outside them gives an empty row with id -1.
AppColorEntry GetApplicationColorEntry(int id);

// A number from 0 to 40 (decimal, 0x hexadecimal, 0 octal), else the first
// row whose key or label matches without regard to case, else -1.
int ParseColorId(const QString& text);

QColor GetPcColor(bool active);
QColor GetCallSiteColor(bool active);
// Levels 1 to 3: the change-level colours; others: the text colour (fore-
// ground) or transparent.
QColor GetChangeLevelColor(int level, bool foreground);
QColor GetHighlightColor(bool useApplicationColor);
QColor GetHighlightedTextColor(bool useApplicationColor);

// Palette-derived, computed once on first use.
QColor GetBaseColor();
QColor GetWindowColor();
// The palette's text colour; disabled: shifted 120 towards the background.
QColor GetTextColor(bool enabled);
QColor GetBaseWindowMixColor();
// 0: base shifted by 20; 1: by 30; others: by 5 and tinted a pale yellow.
QColor GetBaseShadeColor(int variant);

// The foundation's ShiftColorLightness (foundation/ColorLightness.h) for
// QColor.
QColor ShiftColorLightness(const QColor& colour, int amount);

// The layers below the window framework hold colours as RgbaColor; no
// colour stays no colour both ways.
QColor ToQColor(RgbaColor colour);
RgbaColor ToRgbaColor(const QColor& colour);

// The colour part of the appearance life cycle: reset to the defaults, load
// the user's colours from the settings store, save those that differ.
void ResetApplicationColors();
void LoadApplicationColors();
void SaveApplicationColors();
// Forgets the cached palette-derived colours (tests switch palettes).
void DropPaletteColorCache();
