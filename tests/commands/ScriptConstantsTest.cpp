// Named constants, their lookups and the enumeration names.
#include "commands/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

// Checks the table of named constants by index, the lookups that turn a text into a constant or
// value, definitions added at run time, and the functions that turn a number into an enumeration
// name. The order of lookup matters most: DISABLED is the name of one constant and, apart from
// case, the display text of another, so each lookup has its own answer. Nothing here removes a
// definition, so counts are compared with the count at the start of a test. The last test lends
// the lookup to the system variables and takes it back.
TEST(ScriptConstants, BuiltInTable)
{
    // At least, not exactly: definitions made by other tests in the process come on top of the
    // built-in ones.
    ASSERT_GE(ScriptConstantCount(), BUILTIN_SCRIPT_CONSTANT_COUNT);
    const struct {
        int index;
        I64 value;
        const char* name;
        const char* text;
    } rows[] = {
        {0, 0, "RM_RESET_HALT", "Reset & Halt"},
        {35, 5, "BP_TYPE_Pending", "Pending"},
        {38, 65535, "FREQ_ADAPTIVE", "Adaptive"},
        {69, 1, "1", "yes"},
        {82, 0, "DISABLED", "no"},
        {86, 7, "cJTAG", "cJTAG"},
        {112, -1, "DISABLE_SAVE_ANY", "Do Not Save Any Session Information"},
        {119, 64, "DISABLE_SAVE_CONSOLE", "Save the terminal log"},
        {130, 1, "ELF_BIT_OFFSET_CORRECTION", "Bit Offset Autocorrection"},
    };
    for (const auto& r : rows) {
        const ScriptConstant* c = ScriptConstantAt(r.index);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, r.value) << r.index;
        EXPECT_STREQ(c->name, r.name);
        EXPECT_STREQ(c->displayText, r.text);
    }
    // Valid indexes run from 0 to the count minus 1; one step outside either end gives null.
    EXPECT_EQ(ScriptConstantAt(-1), nullptr);
    EXPECT_EQ(ScriptConstantAt(ScriptConstantCount()), nullptr);
}

TEST(ScriptConstants, ParseValueText)
{
    // Names and display texts match in any case, and quotes around a text are ignored. Numbers
    // follow C: 010 is 8 and 0x10 is 16, while 0b101 is not read. An unreadable text gives -1,
    // which a caller cannot tell from a constant whose value is -1.
    const struct {
        const char* text;
        I64 value;
    } cases[] = {
        {"rm_reset_and_run", 2},
        {"Reset & Run", 2},
        {"\"Reset & Run\"", 2},
        {"RM_BREAK_AT_MAIN", 1}, // former name
        {"AW_AUTO", 0},
        {"0x10", 16},
        {"010", 8},
        {"-5", -5},
        {"yes", 1},
        {"", -1},
        {"xyz", -1},
        // Names before display texts: the scripts read DISABLED as 0.
        {"DISABLED", 0},
        {"disabled", 0},
        {"Mixed", 5},
        {"hexadecimal", 16},
        {"Automatic", 0},
        {"FREQ_4_MHZ", 4000000},
        {"4 MHz", 4000000},
        {"PREF_SHOW_SIDEBAR_SRC", -1}, // alias of a system variable, not a constant
        {"0b101", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseValueText(c.text), c.value) << c.text;
}

TEST(ScriptConstants, PerEntryLookupAndDisplayTexts)
{
    // The per-entry lookup tries each entry's display text before its name.
    ASSERT_NE(FindConstant("DISABLED"), nullptr);
    // BP_STATE_DISABLED is found through its display text "Disabled" before the entry named
    // DISABLED is reached. The name-first lookup in the next line avoids that.
    EXPECT_STREQ(FindConstant("DISABLED")->name, "BP_STATE_DISABLED");
    EXPECT_STREQ(FindConstantNameFirst("DISABLED")->name, "DISABLED");
    EXPECT_STREQ(FindConstant("yes")->name, "1");
    EXPECT_STREQ(FindConstant("Binary")->name, "NUMBER_BASE_BINARY");
    EXPECT_EQ(FindConstant("nothing"), nullptr);
    EXPECT_EQ(FindConstant(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(GetConstantDisplayText("TRACE_SOURCE_ETM"), "Trace Pins");
    EXPECT_STREQ(GetConstantDisplayText("DISPLAY_FORMAT_AUTO"), "Default");
    // An unknown name gives an empty text, not null, whereas a missing alias partner gives null.
    EXPECT_STREQ(GetConstantDisplayText("no such name"), "");
    EXPECT_STREQ(GetConstantAliasPartner("AW_AUTO"), "AW_ANY");
    EXPECT_STREQ(GetConstantAliasPartner("PREF_SHOW_BP_BAR_ASM"), "PREF_SHOW_SIDEBAR_ASM");
    // Unlike the constant lookups, this one depends on upper and lower case.
    EXPECT_EQ(GetConstantAliasPartner("aw_auto"), nullptr);
    EXPECT_EQ(GetConstantAliasPartner("RM_RESET_HALT"), nullptr);
}

TEST(ScriptConstants, DefinitionsComeAfterBuiltIns)
{
    const int before = ScriptConstantCount();
    // A name that is already built in is accepted and adds a record, but the lookup below still
    // finds the built-in value 0, not 77.
    ASSERT_TRUE(DefineScriptConstant("RM_RESET_HALT", 77));
    ASSERT_TRUE(DefineScriptConstant("MY_LIMIT", 1234));
    ASSERT_TRUE(DefineScriptConstant(QString(200, QLatin1Char('L')), 9));
    EXPECT_EQ(ScriptConstantCount(), before + 3);
    EXPECT_EQ(ParseValueText("RM_RESET_HALT"), 0);
    EXPECT_EQ(ParseValueText("my_limit"), 1234);
    const ScriptConstant* longName = ScriptConstantAt(before + 2);
    ASSERT_NE(longName, nullptr);
    // The name of 200 characters is cut to the limit, not refused.
    EXPECT_EQ(qstrlen(longName->name), static_cast<uint>(SCRIPT_CONSTANT_NAME_LIMIT));
    EXPECT_STREQ(longName->name, longName->displayText);
    // Many more definitions keep the earlier records where they were.
    const ScriptConstant* kept = ScriptConstantAt(before + 1);
    for (int i = 0; i < 100; ++i)
        DefineScriptConstant(QStringLiteral("GROW_%1").arg(i), i);
    // Callers may hold on to a record's pointer, so growing the table must not move the records
    // already in it.
    EXPECT_EQ(ScriptConstantAt(before + 1), kept);
    EXPECT_STREQ(kept->name, "MY_LIMIT");
}

TEST(ScriptConstants, EnumerationNames)
{
    EXPECT_STREQ(AccessTypeName(2), "AT_READ_WRITE");
    // Numbers without a name give an empty text, whether past the end, as here, or in a gap, as
    // width 3 below.
    EXPECT_STREQ(AccessTypeName(4), "");
    EXPECT_STREQ(AccessWidthName(4), "AW_WORD");
    EXPECT_STREQ(AccessWidthName(3), "");
    EXPECT_STREQ(BreakpointStateName(2), "BP_STATE_ON_HIDDEN");
    EXPECT_STREQ(BreakpointStateName(3), "");
    EXPECT_STREQ(BreakpointTypeName(5), "BP_TYPE_PENDING");
    EXPECT_STREQ(BreakpointTypeName(7), "");
    EXPECT_STREQ(DisplayFormatName(8), "DISPLAY_FORMAT_CHAR");
    EXPECT_STREQ(DisplayFormatName(1), "");
}

TEST(ScriptConstants, BreakpointUnitErrorText)
{
    // With several bits set the lowest decides: 0x80000003 reads like 0x80000001, and 0x800000A0
    // gives the text for 0x20, not the one for 0x80. Without the top bit there is no error and the
    // text is empty, as it is for the unlisted 0x100.
    const struct {
        U32 code;
        const char* text;
    } cases[] = {
        {0x80000000u, "unknown error"},
        {0x80000001u, "no more events"},
        {0x80000003u, "no more events"},
        {0x80000002u, "no more address comparision units"},
        {0x80000004u, "no more data comparision units"},
        {0x800000A0u, "address mask invalid or not supported by target device"},
        {0x80000080u, "access mask invalid or not supported by target device"},
        {0x80000040u, "value mask invalid or not supported by target device"},
        {0x80000100u, ""},
        {0x00000020u, ""},
        {0u, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(BreakpointUnitErrorText(static_cast<int>(c.code)), c.text) << std::hex << c.code;
}

TEST(ScriptConstants, SystemVariablesReadConstantNames)
{
    // The system variables know no constant names by themselves; this hook is what lets them parse
    // one.
    SetSysVarConstantLookup(&LookupScriptConstantValue);
    InitSysVarStorage();
    SysVarEntry* resetMode = SysVarAt(VAR_RESET_MODE);
    SysVarEntry* vdx = SysVarAt(VAR_VDX_ENABLED);
    EXPECT_EQ(SysVarParseBuffer(resetMode, 0, "rm_reset_and_run"), 0);
    EXPECT_EQ(SysVarValue(resetMode), 2u);
    EXPECT_EQ(SysVarParseBuffer(resetMode, 0, "RM_BREAK_AT_MAIN"), 0);
    EXPECT_EQ(SysVarValue(resetMode), 1u);
    EXPECT_EQ(SysVarParseBuffer(vdx, 0, "ENABLED"), 0);
    EXPECT_EQ(SysVarValue(vdx), 1u);
    // The name, not the display text "Disabled" of BP_STATE_DISABLED (4).
    EXPECT_EQ(SysVarParseBuffer(vdx, 0, "DISABLED"), 0);
    EXPECT_EQ(SysVarValue(vdx), 0u);
    I64 value = 0;
    EXPECT_FALSE(LookupScriptConstantValue("no such constant", &value));
    // The hook is global, so it is taken out and the storage set up anew for the tests that
    // follow.
    SetSysVarConstantLookup(nullptr);
    InitSysVarStorage();
}
