#include "ui/ColorPreference.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SourceScanner.h"
#include "ui/Appearance.h"
#include "ui/ItemViewColors.h"

QColor GetColorPreference(int kind)
{
    switch (kind) {
    case STK_COMMENT:
        return itemview::ApplicationColor(COLOR_SYNTAX_COMMENT);
    case STK_STRING:
        return itemview::ApplicationColor(COLOR_SYNTAX_STRING);
    case STK_KEYWORD:
        return itemview::ApplicationColor(COLOR_SYNTAX_KEYWORD);
    case STK_DIRECTIVE:
        return itemview::ApplicationColor(COLOR_SYNTAX_DIRECTIVE);
    case STK_IDENTIFIER:
        return itemview::ApplicationColor(COLOR_SYNTAX_TEXT);
    case STK_MNEMONIC:
        return itemview::ApplicationColor(COLOR_SYNTAX_MNEMONIC);
    case STK_LABEL:
        return itemview::ApplicationColor(COLOR_SYNTAX_LABEL);
    case STK_IMMEDIATE:
        return itemview::ApplicationColor(COLOR_SYNTAX_IMMEDIATE);
    case STK_REGISTER:
        return itemview::ApplicationColor(COLOR_SYNTAX_REGISTER);
    default:
        return GetTextColor(true);
    }
}
