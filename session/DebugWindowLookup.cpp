/*
 * Climbs from the focused widget through its parents to the nearest CWindow, and writes a display
 * format into the model of a window that holds named items.
 */
#include "session/DebugWindowLookup.h"

#include "ui/CModelViewWindow.h"
#include "ui/ItemDataRoles.h"

#include <QApplication>

CWindow* GetFocusedDebugWindow()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w))
            return window;
        // Tested after the cast, so a CWindow that is itself top-level still counts, while a
        // focused dialog ends the climb before its owner.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool IsDisplayFormatValue(I64 format)
{
    return format == 0 || format == 2 || format == 8 || format == 10 || format == 16;
}

bool ApplyItemDisplayFormat(CWindow* window, const QString& name, int format, Qt::CaseSensitivity cs)
{
    auto* items = qobject_cast<CModelViewWindow*>(window);
    if (!items || name.isEmpty())
        return false;
    const QModelIndex item = items->FindItem(name, cs);
    if (!item.isValid())
        return false;
    items->SetItemRoleRecursive(item, DisplayFormatRole, unsigned(format), true, true);
    return true;
}
