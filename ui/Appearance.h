#pragma once
// The appearance services the windows read: application colours and fonts,
// icons and pixmaps, painting and widget helpers, and their life cycle.
// Questions such as the one before a clear are in ui/StandardQuestions.h.
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/AppPainting.h"
#include "ui/WidgetHelpers.h"

// While the main window is built: the defaults, then the user's colours and
// fonts from the settings store.
void ResetAppearance();
void LoadAppearance();
// When the application is about to quit: colours and fonts that differ from
// their defaults into the settings store, then the font caches go.
void SaveAppearance();

