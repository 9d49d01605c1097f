#include "ui/Appearance.h"

#include "foundation/HookRegistry.h"
#include "ui/CWindow.h"

#include <QAction>

namespace {
YesNoAsker g_asker = nullptr;
[[maybe_unused]] const bool kRegistered = RegisterHook("SetYesNoAsker", [] { return g_asker != nullptr; });
} // namespace

void ResetAppearance()
{
    ResetApplicationFonts();
    ResetApplicationColors();
    DropPaletteColorCache();
}

void LoadAppearance()
{
    LoadApplicationColors();
    LoadApplicationFonts();
}

void SaveAppearance()
{
    SaveApplicationColors();
    SaveApplicationFonts();
    FreeFontCaches();
}

void SetYesNoAsker(YesNoAsker asker)
{
    g_asker = asker;
}

int ConfirmClearAction(QAction* action)
{
    if (!action)
        return 0;
    CWindow* window = nullptr;
    for (QObject* o = action->parent(); o && !window; o = o->parent())
        window = qobject_cast<CWindow*>(o);
    QString postfix = window ? window->GetClearAllPostfix() : QString();
    postfix.replace(QLatin1String("All"), QLatin1String("all")).remove(QLatin1Char('&'));
    QString actionText = action->text();
    actionText.remove(QLatin1Char('&'));
    const QString question = actionText + QLatin1Char(' ') + postfix + QLatin1String("? ");
    if (!g_asker)
        return 0;
    return g_asker(actionText, question) ? 1 : 0;
}
