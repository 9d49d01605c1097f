/*
 * Numbers the colours and fonts from 0 without gaps and declares one constant table for each,
 * sized by the matching count. A table entry joins an index to a key and display texts; a colour
 * entry also carries its default value, which may be a palette placeholder instead of a real
 * colour.
 */
#pragma once
// Names, labels and default values of the application colours and fonts.
// The appearance services keep the current values; these tables are the
// constant part they start from.
#include "foundation/Types.h"

enum ColorId : int {
    COLOR_ASM_BACKG = 0,
    COLOR_ASM_LABEL_BACKG = 1,
    COLOR_CALL_SITE_ACTIVE = 2,
    COLOR_CALL_SITE_INACTIVE = 3,
    COLOR_CHANGE_LEVEL_1_BG = 4,
    COLOR_CHANGE_LEVEL_2_BG = 5,
    COLOR_CHANGE_LEVEL_3_BG = 6,
    COLOR_CHANGE_LEVEL_1_FG = 7,
    COLOR_CHANGE_LEVEL_2_FG = 8,
    COLOR_CHANGE_LEVEL_3_FG = 9,
    COLOR_EXEC_PROFILE_GOOD_INSTR = 10,
    COLOR_EXEC_PROFILE_BAD_INSTR = 11,
    COLOR_LOGGING_INFO = 12,
    COLOR_LOGGING_WARNING = 13,
    COLOR_LOGGING_ERROR = 14,
    COLOR_LOGGING_SCRIPT = 15,
    COLOR_LOGGING_TRAXO = 16,
    COLOR_PC_ACTIVE = 17,
    COLOR_PC_INACTIVE = 18,
    COLOR_PC_BACKTRACE = 19,
    COLOR_PROGRESS_BAR_PROGRESS = 20,
    COLOR_PROGRESS_BAR_REMAINING = 21,
    COLOR_SELECTION_HIGHLIGHT = 22,
    COLOR_SELECTION_HIGHLIGHT_TEXT = 23,
    COLOR_SELECTION_SRC_VIEWER = 24,
    COLOR_SYNTAX_REGISTER = 25,
    COLOR_SYNTAX_LABEL = 26,
    COLOR_SYNTAX_MNEMONIC = 27,
    COLOR_SYNTAX_IMMEDIATE = 28,
    COLOR_SYNTAX_KEYWORD = 29,
    COLOR_SYNTAX_DIRECTIVE = 30,
    COLOR_SYNTAX_STRING = 31,
    COLOR_SYNTAX_COMMENT = 32,
    COLOR_SYNTAX_TEXT = 33,
    COLOR_SYMBOL_GLOBAL_VAR = 34,
    COLOR_SYMBOL_LOCAL_VAR = 35,
    COLOR_SYMBOL_CONSTANT = 36,
    COLOR_SYMBOL_MEMBER = 37,
    COLOR_SYMBOL_FUNCTION = 38,
    COLOR_TABLE_GRID_LINES = 39,
    COLOR_TABLE_FILTER_MATCH = 40,
};
// Last colour id plus one; a new id needs this raised and a table entry added.
constexpr int COLOR_COUNT = 41;

enum FontId : int {
    FONT_APP = 0,
    FONT_APP_MONO = 1,
    FONT_ASM_CODE = 2,
    FONT_CONSOLE = 3,
    FONT_EXEC_CNT_ASM = 4,
    FONT_EXEC_CNT_SRC = 5,
    FONT_ITEM_NAME = 6,
    FONT_ITEM_VALUE = 7,
    FONT_LINE_NUMBERS = 8,
    FONT_SRC_CODE = 9,
    FONT_TABLE_HEADER = 10,
};
// Last font id plus one, to be kept in step in the same way.
constexpr int FONT_COUNT = 11;

// Default colours 0xFF000001-0xFF000005 are placeholders that the appearance
// services replace from the widget palette at start-up.
enum : U32 {
    // These values are also valid opaque near-blacks, so no real default may use them.
    COLOR_FROM_PALETTE_BASE = 0xFF000001,
    COLOR_FROM_PALETTE_TEXT = 0xFF000002,
    COLOR_FROM_PALETTE_HIGHLIGHT = 0xFF000003,
    COLOR_FROM_PALETTE_HIGHLIGHTED_TEXT = 0xFF000004,
    COLOR_FROM_PALETTE_BASE_SHADED = 0xFF000005, // base colour shaded by 40
};

struct ColorPreference {
    I32 index;
    // Alpha in the top byte, or a COLOR_FROM_PALETTE_ placeholder to be resolved before painting.
    U32 defaultArgb;
    const char* key;
    const char* label;
    const char* description;
};

struct FontPreference {
    I64 index;
    const char* key;
    const char* label;
    const char* description;
    U64 reserved0;
    U64 reserved1;
};

// A definition with too few entries still compiles and leaves the rest zeroed, with null texts.
extern const ColorPreference ColorPreferenceDefaults[COLOR_COUNT];
extern const FontPreference FontPreferenceTable[FONT_COUNT];
