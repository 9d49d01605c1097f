#pragma once
// The appearance services the windows read: application colours and fonts,
// icons and pixmaps, painting and widget helpers; their life cycle; and the
// one yes/no question of the framework (asking before a clear).
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/AppPainting.h"
#include "ui/WidgetHelpers.h"

class QAction;

// While the main window is built: the defaults, then the user's colours and
// fonts from the settings store.
void ResetAppearance();
void LoadAppearance();
// When the application is about to quit: colours and fonts that differ from
// their defaults into the settings store, then the font caches go.
void SaveAppearance();

// The yes/no question before a window is cleared: the action's text, a blank,
// the window's clear postfix ("All" as "all", "&" removed) and "? ". 1 when
// the answer is yes.
int ConfirmClearAction(QAction* action);
// Where the framework's yes/no questions go: the program installs a message
// box, tests their own answer. Returns true for yes.
using YesNoAsker = bool (*)(const QString& title, const QString& question);
void SetYesNoAsker(YesNoAsker asker);
