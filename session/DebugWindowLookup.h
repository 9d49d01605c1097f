#pragma once
// Finding the debug window a command acts on, shared by the commands that
// take a window or an item by name.
#include "foundation/Types.h"

#include <QString>

class CWindow;

// The nearest debug window holding the keyboard focus, within its top-level
// widget; null when there is none.
CWindow* GetFocusedDebugWindow();

// Whether the number is one of the display formats: default 0, binary 2,
// character 8, decimal 10 and hexadecimal 16.
bool IsDisplayFormatValue(I64 format);

// Gives the item of that name in a tree or table window, and the items
// below it, the display format; false when the window is of another kind or
// has no such item.
bool ApplyItemDisplayFormat(CWindow* window, const QString& name, int format,
                            Qt::CaseSensitivity cs = Qt::CaseSensitive);
