#pragma once
// The appearance services the window framework reads: application fonts,
// text colours, the main window, key texts and the session-save preference.
#include "foundation/Types.h"

#include <QColor>
#include <QFont>
#include <QString>

class QMenu;
class QWidget;

// The font of an application font id (0 to 10): the user's font when one is
// set, else the id's default (the system font; the fixed-pitch font for the
// code, memory, console and value ids).
QFont GetApplicationFont(int id);
void SetApplicationFont(int id, const QFont& font);
QFont GetDefaultFont(int id);

// The palette's text colour; disabled: shifted 120 towards the background.
QColor GetTextColor(bool enabled);
// Each channel raised by amount (at most 255) for a dark colour (lightness
// up to 128), lowered (at least 0) for a light one; alpha 255.
QColor ShiftColorLightness(const QColor& colour, int amount);

// The first top-level widget named "MainWindow", or null.
QWidget* GetMainWindowWidget();

// "Ctrl+", "Shift+", "Alt+" (in this order, as held) and the key's portable
// text; empty when the key has no text.
QString KeySequenceToText(int key, Qt::KeyboardModifiers modifiers);

// Whether session information of the kinds in mask is not to be saved: the
// preference is -1 or has a bit of mask set. Bit 1 is the window layout.
enum : U32 { DISABLE_SAVE_WINDOW_LAYOUT = 1, DISABLE_SAVE_TABLE_LAYOUT = 2 };
bool TestSessionSaveFlag(U32 mask);

// A titled separator in a context menu.
void AddMenuSeparator(QMenu* menu, const QString& text);
