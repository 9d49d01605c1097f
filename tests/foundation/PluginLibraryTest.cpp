/*
 * Checks loading of shared libraries and lookup of their exports, above all what gets reported
 * when either fails. The fixture installs a callback before each test and removes it afterwards;
 * the callback appends each message and its flags to one global list. Tests read return values and
 * that list side by side. The list grows within a test, so an expected size counts every message
 * so far.
 */
#include "foundation/PluginLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Logged {
    std::string text;
    MSG_FLAGS flags;
};
std::vector<Logged> g_logged;

// Stores the text as a std::string copy, so the entry stays readable whatever later happens to the
// caller's buffer.
int Capture(const char* text, MSG_FLAGS flags)
{
    g_logged.push_back({text, flags});
    return 0;
}

class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_logged.clear();
        SetLibraryLogCallback(&Capture);
    }
    void TearDown() override { SetLibraryLogCallback(nullptr); }
};

TEST_F(PluginLibraryTest, MissingLibraryIsLoggedOnce)
{
    EXPECT_EQ(LoadLibraryAt("/nonexistent/x/y.so"), nullptr);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].text, "Failed to load library at /nonexistent/x/y.so");
    EXPECT_EQ(g_logged[0].flags, 0x1Au);
    EXPECT_EQ(LoadLibraryAt(nullptr), nullptr);
    EXPECT_EQ(g_logged.size(), 1u) << "a null path is no failure to report";
}

TEST_F(PluginLibraryTest, PresentAndMissingExports)
{
    void* library = LoadLibraryAt(QUELT_TEST_STUB_LIBRARY);
    ASSERT_NE(library, nullptr);
    using Version = int (*)();
    auto version = reinterpret_cast<Version>(GetDllFunction(library, "CORE_PLUGIN_GetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 1);
    EXPECT_TRUE(g_logged.empty());

    EXPECT_EQ(GetDllFunction(library, "CORE_PLUGIN_GetAPI"), nullptr);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].text, "DLL function CORE_PLUGIN_GetAPI(...) not found !");
    EXPECT_EQ(g_logged[0].flags, 0x1Au);

    // A name too long for the message is cut so the text still fits.
    const std::string longName(600, 'F');
    EXPECT_EQ(GetDllFunction(library, longName.c_str()), nullptr);
    ASSERT_EQ(g_logged.size(), 2u);
    // The fixed parts take 13 characters before the name and 17 after it, so 481 of the 600
    // letters remain.
    EXPECT_EQ(g_logged[1].text.size(), 511u);
    EXPECT_EQ(g_logged[1].text.rfind("DLL function FFF", 0), 0u);
    EXPECT_EQ(g_logged[1].text.substr(511 - 17), "(...) not found !");

    EXPECT_EQ(GetDllFunction(nullptr, "CORE_PLUGIN_GetAPI"), nullptr);
    EXPECT_EQ(g_logged.size(), 2u) << "a null library is no failure to report";
    FreeLibraryAt(library);
}

TEST_F(PluginLibraryTest, SilentWithoutCallback)
{
    // Undoes what SetUp installed, so the list must stay empty although both calls below fail.
    SetLibraryLogCallback(nullptr);
    EXPECT_EQ(LoadLibraryAt("/nonexistent/x/y.so"), nullptr);
    void* library = LoadLibraryAt(QUELT_TEST_STUB_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetDllFunction(library, "CORE_PLUGIN_GetAPI"), nullptr);
    EXPECT_TRUE(g_logged.empty());
    FreeLibraryAt(library);
}

} // namespace
