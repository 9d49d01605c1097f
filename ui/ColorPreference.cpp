/*
 * Maps token kinds to application colour ids in a single switch that keeps no state; the colour is
 * asked for again on each call.
 */
#include "ui/ColorPreference.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SourceScanner.h"
#include "ui/Appearance.h"
#include "ui/Appearance.h"

QColor GetColorPreference(int kind)
{
    switch (kind) {
    case STK_COMMENT:
        return GetApplicationColor(COLOR_SYNTAX_COMMENT);
    case STK_STRING:
        return GetApplicationColor(COLOR_SYNTAX_STRING);
    case STK_KEYWORD:
        return GetApplicationColor(COLOR_SYNTAX_KEYWORD);
    case STK_DIRECTIVE:
        return GetApplicationColor(COLOR_SYNTAX_DIRECTIVE);
    case STK_IDENTIFIER:
        return GetApplicationColor(COLOR_SYNTAX_TEXT);
    case STK_MNEMONIC:
        return GetApplicationColor(COLOR_SYNTAX_MNEMONIC);
    case STK_LABEL:
        return GetApplicationColor(COLOR_SYNTAX_LABEL);
    case STK_IMMEDIATE:
        return GetApplicationColor(COLOR_SYNTAX_IMMEDIATE);
    case STK_REGISTER:
        return GetApplicationColor(COLOR_SYNTAX_REGISTER);
    default:
        // Kinds without a case, 0 or negative ones included, land here, so callers need no range
        // check of their own.
        return GetTextColor(true);
    }
}
