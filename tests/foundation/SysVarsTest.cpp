/*
 * Checks the registry of system variables and preferences: lookup, display text, parsing, reset,
 * change marks and the way through the settings file, and then the separate interface speed texts.
 * Each registry entry has a current and a saved copy of its value, and a flag on the write calls
 * decides whether the saved copy is written. Most tests write a value, read the current copy back
 * and look at the change mark. The registry is shared by the whole process, so the fixture returns
 * it to its defaults before and after each of its tests. The settings tests clear the store and
 * the registry before loading, so that what they read can come only from the file.
 */
#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Both ends of a test run the same steps, so a test neither inherits values from the one before it
// nor leaves its own behind.
class SysVarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests hand over addresses of their own local variables, which end with the test body, so
        // TearDown has to drop these pointers.
        SetSysVarDeviceStorage(nullptr, nullptr, nullptr);
        SetSysVarConstantLookup(nullptr);
        // The registry's own cells of the device-backed variables outlive
        // InitSysVarStorage, like the device's settings would.
        for (const int i : {VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS, VAR_TIF_SCAN_CHAIN_LEN})
            ResetSysVar(i);
        // Comes after the resets because resetting a numeric variable marks it as changed, and
        // this call clears the marks.
        InitSysVarStorage();
    }
    void TearDown() override { SetUp(); }
};

// Reads the current copy as an unsigned 64-bit number. A negative value arrives sign-extended, so
// -100000 compares equal to static_cast<U64>(-100000). The index must lie within the registry, as
// SysVarAt gives null outside it.
U64 Current(int index)
{
    return SysVarValue(SysVarAt(index));
}

} // namespace

TEST_F(SysVarsTest, TablesHoldTheirRows)
{
    int listed = 0;
    for (int i = 0; i < SYSVAR_COUNT; ++i) {
        const SysVarEntry* e = SysVarAt(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(SysVarIndex(e), i);
        EXPECT_NE(e->current, nullptr) << e->key;
        EXPECT_NE(e->saved, nullptr) << e->key;
        // The registry is split in two: entries below SYSVAR_FIRST_PREFERENCE are variables, those
        // from it on are preferences, and the key prefix must agree with the position.
        EXPECT_EQ(QByteArray(e->key).startsWith(i < SYSVAR_FIRST_PREFERENCE ? "VAR_" : "PREF_"), true) << e->key;
        listed += static_cast<int>(e->listed);
    }
    EXPECT_EQ(listed, 8);
    EXPECT_EQ(SysVarAt(91), nullptr);
    EXPECT_EQ(SysVarAt(-1), nullptr);

    const SysVarEntry* tif = SysVarAt(VAR_TIF_SPEED);
    EXPECT_STREQ(tif->key, "VAR_TIF_SPEED");
    EXPECT_STREQ(tif->label, "TIFSpeedHZ");
    EXPECT_EQ(SysVarValueListValues(tif).size(), 23);
    const SysVarEntry* last = SysVarAt(PREF_DASM_REG_NAME_FORMAT);
    // The blank at the end is part of the stored label.
    EXPECT_STREQ(last->label, "Register name format ");
    EXPECT_STREQ(SysVarAt(PREF_DIALOG_SHOW_DNSA)->description, "Show dialog option \"do not show again\"");
    EXPECT_STREQ(SysVarAt(PREF_SESSION_SAVE_FLAGS)->label, "Session information not to be safed");

    // This entry has the frequency type, yet the type's name reads "unsigned int". Code that needs
    // to know the type must compare its address and not its name.
    EXPECT_STREQ(SysVarAt(VAR_SWO_SPEED)->type->name(), "unsigned int");
    EXPECT_EQ(SysVarAt(VAR_SWO_SPEED)->type, &SysVarTypeFrequency);
    EXPECT_EQ(SysVarValueWidth(SysVarAt(VAR_TRACE_CORE_CLOCK)), 8);
    // A text variable reports a width of 4 too, so the width says nothing about the length of its
    // text.
    EXPECT_EQ(SysVarValueWidth(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL)), 4);

    EXPECT_EQ(COLOR_COUNT, 41);
    EXPECT_STREQ(ColorPreferenceDefaults[COLOR_TABLE_FILTER_MATCH].key, "COLOR_TABLE_FILTER_MATCH");
    EXPECT_EQ(ColorPreferenceDefaults[COLOR_TABLE_GRID_LINES].defaultArgb, COLOR_FROM_PALETTE_BASE_SHADED);
    EXPECT_EQ(ColorPreferenceDefaults[COLOR_PC_ACTIVE].defaultArgb, 0xFF77FF6Du);
    // The tables are accessed by their constants, so the row order must match the index stored in
    // each row. A row put in the wrong place fails here.
    for (int i = 0; i < COLOR_COUNT; ++i)
        EXPECT_EQ(ColorPreferenceDefaults[i].index, i);
    EXPECT_EQ(FONT_COUNT, 11);
    EXPECT_STREQ(FontPreferenceTable[FONT_TABLE_HEADER].description, "Table header font");
    for (int i = 0; i < FONT_COUNT; ++i)
        EXPECT_EQ(FontPreferenceTable[i].index, i);
}

TEST_F(SysVarsTest, FindByNameLegacyNameAndNumber)
{
    // The two lookups differ: SysVarIndexFromText obeys the case flag and knows former preference
    // names, while FindSysVar ignores case and does not know former names. Both read decimal and
    // hexadecimal numbers, so "7" and "0x7" find the same entry, and both end in -1 when nothing
    // matches.
    const struct {
        const char* text;
        bool caseSensitive;
        int index;  // SysVarIndexFromText
        int direct; // FindSysVar
    } cases[] = {
        {"7", false, VAR_POWER_SAMPLING_SPEED, VAR_POWER_SAMPLING_SPEED},
        {"0x7", false, VAR_POWER_SAMPLING_SPEED, VAR_POWER_SAMPLING_SPEED},
        {"var_power_sampling_speed", false, VAR_POWER_SAMPLING_SPEED, VAR_POWER_SAMPLING_SPEED},
        {"var_power_sampling_speed", true, -1, VAR_POWER_SAMPLING_SPEED},
        {"VAR_POWER_SAMPLING_SPEED", true, VAR_POWER_SAMPLING_SPEED, VAR_POWER_SAMPLING_SPEED},
        {"90", false, PREF_DASM_REG_NAME_FORMAT, PREF_DASM_REG_NAME_FORMAT},
        {"91", false, -1, -1},
        {"-1", false, -1, -1},
        {"PREF_SHOW_SIDEBAR_SRC", false, PREF_SHOW_BP_BAR_SRC, -1},
        {"PREF_DATA_GRAPH_DATA_LIMIT", true, PREF_DATA_SAMPLING_DATA_LIMIT, -1},
        {"pref_show_sidebar_src", false, -1, -1}, // former names match exactly
        {"", false, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysVarIndexFromText(c.text, c.caseSensitive), c.index) << c.text;
        EXPECT_EQ(SysVarIndex(FindSysVar(c.text)), c.direct) << c.text;
    }
    EXPECT_EQ(MapLegacyPreferenceName("PREF_PREPEND_FUNC_CLASS_NAMES"), "PREF_PREFIX_FUNC_CLASS_NAMES");
    // A name that has no newer form maps to an empty text, not to itself.
    EXPECT_EQ(MapLegacyPreferenceName("PREF_TAB_SPACING"), "");
    EXPECT_EQ(SysVarName(VAR_RESET_MODE), "VAR_RESET_MODE");
    EXPECT_EQ(SysVarName(91), "");
}

TEST_F(SysVarsTest, DisplayTextOfEachType)
{
    // A value of -1 asks for the current value where the type has no use for -1, so the maximum
    // file size shows its 4000000000. Range types turn a value beyond their limits into a message,
    // but the limit itself, such as -100000, is still shown as a number. 0x123456789 needs more
    // than 32 bits and must not be cut.
    const struct {
        int index;
        I64 value;
        const char* text;
    } cases[] = {
        {VAR_TIF_SPEED, 4000000, "4 MHz"},
        {VAR_TIF_SPEED, 0, "Auto Speed"},
        {VAR_TIF_SPEED, 0xFFFF, "Adaptive Speed"},
        {VAR_TRACE_PORT_WIDTH, 4, "4 bit"},
        {VAR_TRACE_SOURCE, 1, "Trace Pins"},
        {VAR_POWER_SAMPLING_SPEED, 10000, "10 kHz"},
        {VAR_TRACE_PORT_DELAY_0, 200000, "Value 200000 is out of range (Min: -100000, Max: 100000)"},
        {VAR_TRACE_PORT_DELAY_0, -100000, "-100000"},
        {VAR_TIF_SCAN_CHAIN_LEN, 1000000001, "Value 1000000001 is out of range (Min: 0, Max: 1000000000)"},
        {VAR_TIF_SCAN_CHAIN_LEN, 17, "17"},
        {VAR_SWO_SPEED, 4000000, "4 MHz"},
        {VAR_SWO_SPEED, 0, "Automatic"},
        {VAR_TRACE_FILE_MAX_SIZE, -1, "4000000000"},
        {VAR_TRACE_CORE_CLOCK, 0x123456789, "4886718345"},
        {VAR_BREAK_AT_THIS_SYMBOL, -1, "main"},
        {VAR_BREAK_AT_THIS_SYMBOL, 5, "main"}, // text variables show their text
        {PREF_TIMELINE_CURSOR_LABELS, -1, "All"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysVarValueTextByIndex(c.index, c.value), QString::fromLatin1(c.text)) << c.index << " " << c.value;

    // A speed outside the list shows as its frequency.
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, 1234567), FormatFrequency(1234567));
    EXPECT_EQ(SysVarValueTextByIndex(91, 0), "");
    EXPECT_EQ(FormatSysVarValue(nullptr, 0), "");
}

TEST_F(SysVarsTest, DisplayOfAGivenValueTouchesNothing)
{
    // These locals play the part of the device's settings. They are handed over before
    // InitSysVarStorage so that the registry shows them from then on.
    I32 speed = 4000000, position = 0, length = 0;
    SetSysVarDeviceStorage(&speed, &position, &length);
    InitSysVarStorage();
    EXPECT_EQ(Current(VAR_TIF_SPEED), 4000000u);

    // An explicit value is formatted without passing through the variable: the speed stays at
    // 4000000 and no change mark appears. With -1 the current value is shown instead.
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, 1234567), FormatFrequency(1234567));
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, -1), "4 MHz");
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TRACE_CORE_CLOCK, 7), "7");
    EXPECT_EQ(speed, 4000000);
    EXPECT_EQ(Current(VAR_TRACE_CORE_CLOCK), 100000000u);
    EXPECT_FALSE(IsSysVarChanged(SysVarAt(VAR_TIF_SPEED)));
    EXPECT_FALSE(IsSysVarChanged(SysVarAt(VAR_TRACE_CORE_CLOCK)));

    // The device-backed variables read and write the device's settings.
    EXPECT_EQ(SysVarParseBuffer(SysVarAt(VAR_TIF_SCAN_CHAIN_POS), 0, "3"), 0);
    // The parse wrote straight into the local variable; no further step carries the value to the
    // device.
    EXPECT_EQ(position, 3);
}

TEST_F(SysVarsTest, ParseEachType)
{
    // The rows run in order on the same registry, and a refused text leaves the earlier value in
    // place: "1000000001" still finds the 16 stored by " 0x10". Moving a row can therefore change
    // what later rows must expect. For a selection, a number is first matched with the list's
    // values and then taken as a position: for the port width "1" stores the value 1, while "0" is
    // no value and picks the first item, which is 1 as well.
    const struct {
        int index;
        const char* text;
        int result;
        U64 value; // stored value afterwards
    } cases[] = {
        {VAR_VERIFY_DOWNLOAD, "no", 0, 0},
        {VAR_VERIFY_DOWNLOAD, "yes", 0, 1},
        {VAR_VERIFY_DOWNLOAD, "YES", 0, 1},
        {VAR_VERIFY_DOWNLOAD, "\"no\"", 0, 0},
        {VAR_VERIFY_DOWNLOAD, "1", 0, 1},
        {VAR_VERIFY_DOWNLOAD, "0x1", 0, 1},
        {VAR_VERIFY_DOWNLOAD, "2", SYSVAR_ERR_REFUSED, 1},
        {VAR_TRACE_PORT_WIDTH, "1", 0, 1},
        {VAR_TRACE_PORT_WIDTH, "2 bit", 0, 2},
        {VAR_TRACE_PORT_WIDTH, "0", 0, 1}, // position 0, "1 bit"
        {VAR_TIF_SPEED, "4 MHz", 0, 4000000},
        {VAR_TIF_SPEED, "Adaptive Speed", 0, 0xFFFF},
        {PREF_TAB_SPACING, "-5", SYSVAR_ERR_REFUSED, 2},
        {VAR_TIF_SCAN_CHAIN_LEN, "-5", SYSVAR_ERR_NO_ITEM, 0},
        {VAR_TIF_SCAN_CHAIN_LEN, " 0x10", 0, 16},
        {VAR_TIF_SCAN_CHAIN_LEN, "1000000001", SYSVAR_ERR_RANGE, 16},
        {VAR_TIF_SCAN_CHAIN_LEN, "99999999999999999999999", SYSVAR_ERR_RANGE, 16},
        {VAR_TIF_SCAN_CHAIN_LEN, "abc", SYSVAR_ERR_UNREADABLE, 16},
        {VAR_TIF_SCAN_CHAIN_LEN, "12abc", SYSVAR_ERR_UNREADABLE, 16},
        {VAR_TIF_SCAN_CHAIN_LEN, "0x", SYSVAR_ERR_UNREADABLE, 16},
        {VAR_TRACE_PORT_DELAY_0, "-100000", 0, static_cast<U64>(-100000)},
        {VAR_TRACE_PORT_DELAY_0, "-100001", SYSVAR_ERR_RANGE, static_cast<U64>(-100000)},
        {VAR_TRACE_PORT_DELAY_0, "0x10", 0, 16},
        {VAR_SWO_SPEED, "4 MHz", 0, 4000000},
        {VAR_SWO_SPEED, "Automatic", 0, 0},
        {VAR_SWO_SPEED, "2.5 GHz", SYSVAR_ERR_NO_ITEM, 0}, // does not fit a speed
        {VAR_SWO_SPEED, "fast", SYSVAR_ERR_NO_ITEM, 0},
        {VAR_TRACE_MAX_INST_CNT, "0x10", 0, 16},
        {VAR_TRACE_MAX_INST_CNT, "18446744073709551615", 0, ~U64{0}},
        {VAR_TRACE_MAX_INST_CNT, "many", SYSVAR_ERR_REFUSED, ~U64{0}},
    };
    for (const auto& c : cases) {
        SysVarEntry* e = SysVarAt(c.index);
        EXPECT_EQ(SysVarParseBuffer(e, 0, c.text), c.result) << e->key << " " << c.text;
        EXPECT_EQ(Current(c.index), c.value) << e->key << " " << c.text;
        EXPECT_TRUE(IsSysVarChanged(e)) << "marked even when refused";
    }
    // A null entry and a null text both come back as refused.
    EXPECT_EQ(SysVarParseBuffer(nullptr, 0, "1"), SYSVAR_ERR_REFUSED);
    EXPECT_EQ(SysVarParseBuffer(SysVarAt(0), 0, nullptr), SYSVAR_ERR_REFUSED);
}

TEST_F(SysVarsTest, ParseIntoSavedCopyOnlyWhenAsked)
{
    SysVarEntry* e = SysVarAt(PREF_TAB_SPACING);
    // With 0 as the second argument only the current copy changes, so the saved copy still has the
    // default 2 below; with 1 the saved copy takes the new value.
    ASSERT_EQ(SysVarParseBuffer(e, 0, "4"), 0);
    U32 saved;
    // The copies are raw storage, so the bytes are copied out; four of them match the width of
    // this preference.
    std::memcpy(&saved, e->saved, 4);
    EXPECT_EQ(saved, 2u);
    ASSERT_EQ(SysVarParseBuffer(e, 1, "5"), 0);
    std::memcpy(&saved, e->saved, 4);
    EXPECT_EQ(saved, 5u);
}

TEST_F(SysVarsTest, ScriptConstantsSelectListValues)
{
    // The lookup returns false for a name it does not know and fills in the value only when it
    // returns true.
    SetSysVarConstantLookup([](const QString& name, I64* value) {
        if (name == "RM_RESET_AND_RUN")
            *value = 2;
        else if (name == "BIG_CONSTANT")
            *value = 77;
        else
            return false;
        return true;
    });
    EXPECT_EQ(SysVarParseBuffer(SysVarAt(VAR_RESET_MODE), 0, "RM_RESET_AND_RUN"), 0);
    EXPECT_EQ(Current(VAR_RESET_MODE), 2u);
    // The constant is found, but its value 77 is not one the reset mode accepts, so the text is
    // refused and the earlier 2 stays.
    EXPECT_EQ(SysVarParseBuffer(SysVarAt(VAR_RESET_MODE), 0, "BIG_CONSTANT"), SYSVAR_ERR_REFUSED);
    EXPECT_EQ(Current(VAR_RESET_MODE), 2u);
}

TEST_F(SysVarsTest, ValueFromTextStoresNothing)
{
    bool ok = false;
    // The returned number alone does not tell success from failure. On unreadable text a frequency
    // gives 0, which is also the valid "Automatic", and a selection gives all bits set, so callers
    // must look at the flag.
    EXPECT_EQ(SysVarValueFromText(SysVarAt(VAR_SWO_SPEED), "4 MHz", &ok), 4000000u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SysVarValueFromText(SysVarAt(VAR_SWO_SPEED), "0x20", &ok), 0x20u);
    EXPECT_EQ(SysVarValueFromText(SysVarAt(VAR_SWO_SPEED), "junk", &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(SysVarValueFromText(SysVarAt(VAR_TRACE_PORT_WIDTH), "4 BIT", &ok), 4u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SysVarValueFromText(SysVarAt(VAR_TRACE_PORT_WIDTH), "3", &ok), ~U64{0});
    EXPECT_FALSE(ok);
    // Set to true beforehand, so that the check below can tell an untouched flag from one that was
    // cleared.
    ok = true;
    SysVarValueFromText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), "x", &ok);
    EXPECT_TRUE(ok) << "text variables leave the flag alone";
    EXPECT_EQ(Current(VAR_SWO_SPEED), 0u);
    EXPECT_FALSE(IsSysVarChanged(SysVarAt(VAR_SWO_SPEED)));
}

TEST_F(SysVarsTest, TextVariables)
{
    SysVarEntry* path = SysVarAt(VAR_TRACE_FILE_PATH);
    // The text buffer has room for 99 characters and the terminating zero. A text of 100 is
    // refused as a whole and not cut, so the variable stays empty.
    EXPECT_EQ(SysVarParseBuffer(path, 1, QByteArray(100, 'p').constData()), SYSVAR_ERR_REFUSED);
    EXPECT_EQ(SysVarText(path), "");
    EXPECT_EQ(SysVarParseBuffer(path, 1, QByteArray(99, 'p').constData()), 0);
    EXPECT_EQ(SysVarText(path), QString(99, 'p'));
    // Text variables take their value through parsing; setting a number is refused.
    EXPECT_EQ(SysVarSetValue(path, 1, true), SYSVAR_ERR_REFUSED);

    // The whole text counts, not its first four characters.
    SysVarEntry* symbol = SysVarAt(VAR_BREAK_AT_THIS_SYMBOL);
    ASSERT_EQ(SysVarParseBuffer(symbol, 0, "mainly"), 0);
    // "mainly" and "main" share their first four bytes, and the reported width is 4, so a
    // comparison by width would call them equal.
    EXPECT_TRUE(SysVarIsModified(symbol));
    ASSERT_EQ(SysVarParseBuffer(symbol, 0, "main"), 0);
    EXPECT_FALSE(SysVarIsModified(symbol));
    EXPECT_TRUE(SysVarIsString(symbol));
    EXPECT_FALSE(SysVarHasValueList(symbol));
}

TEST_F(SysVarsTest, ResetModifiedAndChangeMarks)
{
    // Right after initialisation no entry differs from its default or has a mark, the
    // device-backed ones included, as the fixture has reset them.
    for (int i = 0; i < SYSVAR_COUNT; ++i) {
        EXPECT_FALSE(IsSysVarChanged(SysVarAt(i))) << i;
        EXPECT_FALSE(SysVarIsModified(SysVarAt(i))) << i;
    }
    EXPECT_EQ(SysVarDefaultValue(SysVarAt(PREF_TERMINAL_DATA_LIMIT)), 10000u);
    EXPECT_EQ(SysVarDefaultValue(SysVarAt(VAR_TRACE_PORT_DELAY_3)), 2000u);

    SysVarEntry* width = SysVarAt(VAR_TRACE_PORT_WIDTH);
    ASSERT_EQ(SysVarSetValue(width, 2, false), 0);
    // Modified and changed are separate notions: modified compares the value with the default,
    // while changed is a mark left by a write. Initialising the storage clears the mark.
    EXPECT_TRUE(SysVarIsModified(width));
    EXPECT_TRUE(IsSysVarChanged(width));

    InitSysVarStorage();
    EXPECT_FALSE(IsSysVarChanged(width));
    ResetSysVar(VAR_TRACE_PORT_WIDTH);
    EXPECT_TRUE(IsSysVarChanged(width)) << "numeric reset marks";
    SysVarEntry* zone = SysVarAt(VAR_MEM_ZONE_RUNNING);
    // Writing past the registry's functions leaves no mark, so the check after the reset can show
    // that the reset itself sets none.
    std::strcpy(static_cast<char*>(zone->current), "Zone1"); // written directly, as the device layer does
    EXPECT_TRUE(SysVarIsModified(zone));
    ResetSysVar(VAR_MEM_ZONE_RUNNING);
    EXPECT_EQ(SysVarText(zone), "Default");
    EXPECT_FALSE(IsSysVarChanged(zone)) << "text reset does not mark";

    // 64-bit values compare all 8 bytes.
    SysVarEntry* clock = SysVarAt(VAR_TRACE_CORE_CLOCK);
    // Adding 1 shifted left by 40 leaves the lower 32 bits equal to the default 100000000, so a
    // comparison of four bytes would miss the difference.
    ASSERT_EQ(SysVarSetValue(clock, 100000000 + (U64{1} << 40), false), 0);
    EXPECT_TRUE(SysVarIsModified(clock));
    ResetSysVar(VAR_TRACE_CORE_CLOCK);
    EXPECT_FALSE(SysVarIsModified(clock));

    ResetSysVar(91); // no entry: nothing happens
    MarkSysVarChanged(91);
    EXPECT_FALSE(IsSysVarChanged(nullptr));
}

TEST_F(SysVarsTest, ValueListsAndRanges)
{
    EXPECT_EQ(SysVarValueListItems(SysVarAt(VAR_TRACE_PORT_WIDTH)), QStringList({"1 bit", "2 bit", "4 bit"}));
    EXPECT_EQ(SysVarValueListValues(SysVarAt(VAR_TRACE_PORT_WIDTH)), QList<U64>({1, 2, 4}));
    // The range text gives just the smallest and the largest value; 3 lies between them but is not
    // in the list.
    EXPECT_EQ(SysVarValueRangeText(SysVarAt(VAR_TRACE_PORT_WIDTH)), "1 - 4");
    EXPECT_TRUE(SysVarValueListItems(SysVarAt(PREF_SESSION_SAVE_FLAGS)).isEmpty());
    // An entry with a plain range has no item texts, and its values are the two limits. The
    // helpers below that look for the largest declared value rely on this.
    EXPECT_EQ(SysVarValueListValues(SysVarAt(PREF_SESSION_SAVE_FLAGS)), QList<U64>({0, 0xFFFFFFFF}));
    EXPECT_EQ(SysVarValueRangeText(SysVarAt(PREF_SESSION_SAVE_FLAGS)), "0 - 4294967295");
    EXPECT_EQ(SysVarValueRangeText(SysVarAt(VAR_TRACE_PORT_DELAY_1)), "-100000 - 100000");
    EXPECT_EQ(SysVarValueRangeText(SysVarAt(VAR_TRACE_MAX_INST_CNT)), "0 - 18446744073709551615");
    EXPECT_EQ(SysVarValueRangeText(nullptr), "");
    EXPECT_EQ(SysVarValueListItems(SysVarAt(VAR_TIF_SPEED)).value(1), "Adaptive Speed");
}

TEST_F(SysVarsTest, ListsThatDoNotReadGiveTheirErrors)
{
    // An entry copy with a damaged list: the registry's own lists are fine.
    const struct {
        // Range limits are separated by commas and their names are read without regard to case.
        // When the limits cannot be read, the number is still shown with a note. In a selection an
        // item without a value continues from the one before: after "c=7" the item "d" is 8. A
        // value with no item gives an empty text.
        const SysVarType* type;
        const char* list;
        U32 value;
        int result;
        const char* text;
    } cases[] = {
        {&SysVarTypeUnsigned, "SysVarMin=0;SysVarMax=9", 5, SYSVAR_ERR_UNREADABLE, "5 (Could not check range)."},
        {&SysVarTypeSigned, "sysvarmin=-1,SYSVARMAX=x", 5, SYSVAR_ERR_UNREADABLE, "5 (Could not check range)."},
        {&SysVarTypeSigned, "sysvarmin=-1,SYSVARMAX=9", 5, 0, "5"},
        {&SysVarTypeSelection, "a=1,b=,c=3", 3, SYSVAR_ERR_UNREADABLE, ""},
        {&SysVarTypeSelection, "a,b,c=7,d", 8, 0, "d"}, // running numbers
        {&SysVarTypeSelection, "a,b", 5, SYSVAR_ERR_NO_ITEM, ""},
    };
    for (const auto& c : cases) {
        U32 value = c.value;
        // Works on a copy of the entry, so that the type, list and storage set here do not reach
        // the registry.
        SysVarEntry e = *SysVarAt(PREF_SESSION_SAVE_FLAGS);
        e.type = c.type;
        e.valueList = c.list;
        e.current = &value;
        char buffer[100] = {};
        EXPECT_EQ(e.type->format(&e, 0, buffer, sizeof(buffer)), c.result) << c.list;
        EXPECT_STREQ(buffer, c.text) << c.list;
    }
}

TEST_F(SysVarsTest, InitShowsTheDeviceSettings)
{
    ASSERT_EQ(SysVarParseBuffer(SysVarAt(VAR_TIF_SCAN_CHAIN_LEN), 0, "5"), 0);
    InitSysVarStorage();
    // Device-backed cells keep their value across initialisation, unlike other variables, and only
    // the mark goes away.
    EXPECT_EQ(Current(VAR_TIF_SCAN_CHAIN_LEN), 5u) << "no device: the registry's own cell keeps it";
    EXPECT_FALSE(IsSysVarChanged(SysVarAt(VAR_TIF_SCAN_CHAIN_LEN)));

    I32 speed = 12000000, position = 2, length = 9;
    SetSysVarDeviceStorage(&speed, &position, &length);
    // Written to the saved copy as well, yet initialising still brings back the default 2. The
    // device's three values must survive the same call.
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_TAB_SPACING), 7, true), 0);
    InitSysVarStorage();
    EXPECT_EQ(Current(PREF_TAB_SPACING), 2u);
    EXPECT_EQ(Current(VAR_TIF_SPEED), 12000000u);
    EXPECT_EQ(Current(VAR_TIF_SCAN_CHAIN_POS), 2u);
    EXPECT_EQ(Current(VAR_TIF_SCAN_CHAIN_LEN), 9u);
    EXPECT_EQ(SysVarValueTextByIndex(VAR_TIF_SPEED, -1), "12 MHz");
}

TEST_F(SysVarsTest, PreferencesRoundTripThroughTheSettingsStore)
{
    ClearAppSettings();
    // Its lower 32 bits are 5, so a path that handles only 32 bits would bring back 5.
    const U64 bigCount = 0x100000005ull; // needs all 64 bits
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_TAB_SPACING), 4, true), 0);
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_MAX_POWER_SAMPLES), bigCount, true), 0);
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFF, true), 0);
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_ASK_MAX_SYMBOL_MEMBERS), 0, true), 0); // not persisted
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_LOCK_HEADER_BAR), 0, false), 0);       // current copy only
    SavePreferences();
    EXPECT_EQ(GetAppSetting({"AppData", "Preferences", "Preferences"}, "PREF_TAB_SPACING").toUInt(), 4u);
    EXPECT_FALSE(HasAppSetting({"AppData", "Preferences", "Preferences"}, "PREF_ASK_MAX_SYMBOL_MEMBERS"));
    EXPECT_FALSE(HasAppSetting({"AppData", "Preferences", "Preferences"}, "VAR_RESET_MODE"));
    SaveAppSettings();

    // The persistent copy lives in the test's temporary config folder.
    const QString file = qtest_support::configHome() + "/" + OrganizationName() + "/Quelt.conf";
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();

    // Both the store and the registry are emptied here, so the values checked next can have come
    // only from the file.
    ClearAppSettings();
    InitSysVarStorage();
    LoadAppSettings();
    LoadPreferences();
    EXPECT_EQ(Current(PREF_TAB_SPACING), 4u);
    EXPECT_EQ(Current(PREF_MAX_POWER_SAMPLES), bigCount);
    EXPECT_EQ(Current(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFFu);
    EXPECT_EQ(Current(PREF_ASK_MAX_SYMBOL_MEMBERS), 1u);
    // The 0 went into the current copy alone, and saving uses the saved copy, so the default 1 is
    // back after loading.
    EXPECT_EQ(Current(PREF_LOCK_HEADER_BAR), 1u);
    U64 saved;
    std::memcpy(&saved, SysVarAt(PREF_MAX_POWER_SAMPLES)->saved, 8);
    EXPECT_EQ(saved, bigCount);
    // Loading a stored preference marks it as changed, just as an edit does.
    EXPECT_TRUE(IsSysVarChanged(SysVarAt(PREF_TAB_SPACING)));

    // A value edited by hand into no number keeps the default.
    SetAppSetting({"AppData", "Preferences", "Preferences"}, "PREF_TAB_SPACING", QStringLiteral("wide"));
    // Without this the registry would still hold the 4 loaded before, and the check could not tell
    // whether the default is used.
    InitSysVarStorage();
    LoadPreferences();
    EXPECT_EQ(Current(PREF_TAB_SPACING), 2u);

    // Empties the store in memory and the settings file, so that later tests do not load these
    // values.
    ClearAppSettings();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, OrganizationName(), QStringLiteral("Quelt")).clear();
}

namespace {

// Kept outside the test so that the console receivers, which are lambdas without captures, can
// append to it.
QStringList g_preferenceWarnings;

// The settings file as a person may leave it: the preferences' section,
// one line a stored preference with the value text of that preference.
void WriteSettingsFileWithPreferences(const std::function<QString(const SysVarEntry*)>& valueOf)
{
    QByteArray text = "[AppData/Preferences/Preferences]\n";
    // The range test below walks the same bounds and skips text entries in the same way. The two
    // loops must agree, as its count of stored entries has to match the lines written here.
    for (int i = SYSVAR_FIRST_PREFERENCE + 1; i <= SYSVAR_LAST_INDEX; ++i) {
        const SysVarEntry* e = SysVarAt(i);
        if (!SysVarIsString(e))
            text += QByteArray(e->key) + '=' + valueOf(e).toUtf8() + '\n';
    }
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QFileInfo(AppSettingsFilePath()).absolutePath());
    QFile file(AppSettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

// The largest value the registry declares for a variable, as decimal text.
QString DeclaredMaximumText(const SysVarEntry* e)
{
    const QList<U64> values = SysVarValueListValues(e);
    // The values are either a selection's list or the two limits of a range, so the largest one is
    // the maximum in both cases. The list must not be empty.
    return QString::number(*std::max_element(values.begin(), values.end()));
}

// One more than that, in digits, also past 64 bits.
QString PastDeclaredMaximumText(const SysVarEntry* e)
{
    const QList<U64> values = SysVarValueListValues(e);
    const U64 max = *std::max_element(values.begin(), values.end());
    // Adding 1 to the largest 64-bit number would wrap to 0, which could be a valid value, so the
    // next number is written out as text. For other limits the sum is enough: 100000 gives
    // "100001".
    return max == ~U64(0) ? QStringLiteral("18446744073709551616") : QString::number(max + 1);
}

} // namespace

// Every stored preference is checked against the range or the values the
// registry declares, as a preference edit is: one past the maximum, a
// negative number, text of another type load as the default, with one
// warning that names the setting; the maximum itself loads. A depth limit of
// four billion once made every start fail to load the core support.
TEST_F(SysVarsTest, StoredPreferencesOutOfTheirDeclaredRangeLoadAsTheDefault)
{
    // Each row gives a function that makes the stored text for an entry, so one row can adapt to
    // the limits of every preference; the last field says whether that text must be accepted.
    const struct {
        const char* what;
        std::function<QString(const SysVarEntry*)> value;
        bool loads;
    } cases[] = {
        {"one past the maximum", PastDeclaredMaximumText, false},
        {"negative", [](const SysVarEntry*) { return QStringLiteral("-1"); }, false},
        {"text", [](const SysVarEntry*) { return QStringLiteral("wide"); }, false},
        {"a fraction", [](const SysVarEntry*) { return QStringLiteral("1.5"); }, false},
        {"a list", [](const SysVarEntry*) { return QStringLiteral("1, 2"); }, false},
        {"bytes", [](const SysVarEntry*) { return QStringLiteral("@ByteArray(1)"); }, false},
        {"the maximum", DeclaredMaximumText, true},
    };
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_preferenceWarnings.append(text); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsFileWithPreferences(c.value);
        ClearAppSettings();
        InitSysVarStorage();
        LoadAppSettings();
        // Emptied just before the step under test, so that lines from the earlier steps are not
        // counted.
        g_preferenceWarnings.clear();
        LoadPreferences();
        int stored = 0;
        for (int i = SYSVAR_FIRST_PREFERENCE + 1; i <= SYSVAR_LAST_INDEX; ++i) {
            const SysVarEntry* e = SysVarAt(i);
            if (SysVarIsString(e))
                continue;
            SCOPED_TRACE(e->key);
            const QString key = QString::fromLatin1(e->key);
            // The blank and bracket after the key keep a longer key that begins with the same
            // letters from matching.
            const QStringList told = g_preferenceWarnings.filter(QStringLiteral("The setting %1 (").arg(key));
            if (c.loads) {
                EXPECT_EQ(QString::number(Current(i)), DeclaredMaximumText(e));
                EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
            } else {
                EXPECT_EQ(Current(i), SysVarDefaultValue(e));
                // Stops the test here if there is no warning, as the next check reads the first
                // element.
                ASSERT_EQ(told.size(), 1) << g_preferenceWarnings.join('|').toStdString();
                EXPECT_TRUE(told[0].endsWith(QStringLiteral("; the default %1 is used")
                                                 .arg(FormatSysVarValue(e, I64(SysVarDefaultValue(e))))))
                    << told[0].toStdString();
            }
            ++stored;
        }
        // The total must agree too, which catches warnings about entries that the loop does not
        // visit.
        EXPECT_EQ(g_preferenceWarnings.size(), c.loads ? 0 : stored) << g_preferenceWarnings.join('|').toStdString();
    }
    SetConsoleLineReceiver(nullptr);

    // The warnings say what was found and why it does not stand, by the
    // declared range; the documented maximum of the depth limit is 100000.
    WriteSettingsFileWithPreferences([](const SysVarEntry* e) {
        // Two keys get unusable values and the others their own default, so exactly two warnings
        // may appear.
        return QByteArray(e->key) == "PREF_CALLSTACK_DEPTH_LIMIT" ? QStringLiteral("4294967295")
            : QByteArray(e->key) == "PREF_TAB_SPACING"            ? QStringLiteral("wide")
                                                                  : QString::number(SysVarDefaultValue(e));
    });
    ClearAppSettings();
    InitSysVarStorage();
    LoadAppSettings();
    g_preferenceWarnings.clear();
    // The receiver was removed after the loop and has to be set again before loading.
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_preferenceWarnings.append(text); });
    LoadPreferences();
    SetConsoleLineReceiver(nullptr);
    ASSERT_EQ(g_preferenceWarnings.size(), 2) << g_preferenceWarnings.join('|').toStdString();
    EXPECT_TRUE(g_preferenceWarnings[0].endsWith("The setting PREF_CALLSTACK_DEPTH_LIMIT (4294967295) is out of its "
                                                 "range (0 - 100000); the default 50 is used"))
        << g_preferenceWarnings[0].toStdString();
    EXPECT_TRUE(g_preferenceWarnings[1].endsWith("The setting PREF_TAB_SPACING (wide) is not a number; the default 2 "
                                                 "is used"))
        << g_preferenceWarnings[1].toStdString();
    EXPECT_EQ(Current(PREF_CALLSTACK_DEPTH_LIMIT), 50u);
    // The value the program writes back at its end is the default.
    SavePreferences();
    // Shows that the replacement also reached the saved copy, from which the store is filled.
    EXPECT_EQ(GetAppSetting({"AppData", "Preferences", "Preferences"}, "PREF_CALLSTACK_DEPTH_LIMIT").toUInt(), 50u);

    ClearAppSettings();
    // Writes the emptied store over the hand-made file, so that its values do not outlive this
    // test.
    SaveAppSettings();
}

TEST_F(SysVarsTest, HexGroupingFollowsThePreference)
{
    // Changes only the current copy, which is the one the formatter has to follow: with 0 the
    // eight digits come out without separators.
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_HEX_BLOCK_SEPARATOR), 0, false), 0);
    EXPECT_EQ(FormatHexValue(0x12345678, 8, true, true, true), "0x12345678");
}

TEST(InterfaceSpeedText, FormatAndParse)
{
    // With false the speed is plain digits. With true, 0 and 0xFFFF become words, a negative speed
    // becomes "0" and other speeds are written as a frequency.
    EXPECT_STREQ(FormatInterfaceSpeedText(4000, false), "4000");
    EXPECT_STREQ(FormatInterfaceSpeedText(0, true), "Automatic");
    EXPECT_STREQ(FormatInterfaceSpeedText(0xFFFF, true), "Adaptive");
    EXPECT_STREQ(FormatInterfaceSpeedText(-3, true), "0");
    EXPECT_EQ(QString::fromLatin1(FormatInterfaceSpeedText(4000000, true)), FormatFrequency(4000000));

    // Words are read without regard to case. Since 0 is a valid result, meaning automatic, failure
    // is told by -1. "5 GHz" is readable, but 5000000000 does not fit an int with its maximum of
    // 2147483647, so it fails as well.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"AUTO", 0},       {"automatic", 0},      {"Max", 1000000}, {"adaptive", 0xFFFF}, {"4 MHz", 4000000},
        {"12.5 kHz", 12500}, {"250", 250},        {"word", -1},     {"", -1},             {"5 GHz", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInterfaceSpeedText(c.text), c.value) << c.text;
    EXPECT_EQ(ParseInterfaceSpeedText(nullptr), -1);
}
