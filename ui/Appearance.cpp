/*
 * Chains the reset, load and save steps of application colours and fonts into single calls.
 */
#include "ui/Appearance.h"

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
