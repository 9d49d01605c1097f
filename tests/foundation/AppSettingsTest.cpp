#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <memory>

namespace {

// The persistent copy the program uses, opened the way a second instance
// of the program would see it.
std::unique_ptr<QSettings> Persistent()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, OrganizationName(),
                                       QStringLiteral("Quelt"));
}

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        auto s = Persistent();
        s->clear();
        s->sync();
    }
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(AppSettingsTest, MakeKey)
{
    const struct {
        QStringList groups;
        const char* name;
        const char* key;
    } cases[] = {
        {{"AppData", "FindReplaceDialog"}, "SearchHistory", "AppData/FindReplaceDialog/SearchHistory"},
        {{"AppData"}, "/Timeout", "AppData/Timeout"},
        {{"AppData"}, "//x", "AppData//x"}, // one pass: "///" becomes "//"
        {{}, "Name", "Name"},
        {{"Perspectives", "Debug"}, "", "Perspectives/Debug/"},
        {{}, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeAppSettingKey(c.groups, QString::fromUtf8(c.name)), QString::fromUtf8(c.key)) << c.name;
}

TEST_F(AppSettingsTest, SetHasGetRemoveAndKeys)
{
    const QStringList timeouts{"AppData", "MessageTimeouts"};
    EXPECT_FALSE(HasAppSetting(timeouts, "a"));
    EXPECT_EQ(GetAppSetting(timeouts, "a", 17).toInt(), 17);
    EXPECT_FALSE(GetAppSetting(timeouts, "a").isValid());

    SetAppSetting(timeouts, "b", 2);
    SetAppSetting(timeouts, "a", 1);
    SetAppSetting(timeouts, "a", 3);
    SetAppSetting({"AppData", "MessageTimeouts", "Deeper"}, "c", 4);
    SetAppSetting({"AppData"}, "A", 5);
    SetAppSetting({"AppData"}, "a", 6);
    EXPECT_TRUE(HasAppSetting(timeouts, "a"));
    EXPECT_EQ(GetAppSetting(timeouts, "a").toInt(), 3);
    // Case matters: two entries.
    EXPECT_EQ(GetAppSetting({"AppData"}, "A").toInt(), 5);
    EXPECT_EQ(GetAppSetting({"AppData"}, "a").toInt(), 6);

    const QStringList names = GetAppSettingKeys(timeouts);
    EXPECT_EQ(names, (QStringList{"/c", "/a", "/b"})) << names.join(',').toStdString();
    // A returned name leads back to its key.
    EXPECT_TRUE(HasAppSetting(timeouts, names.at(1)));
    EXPECT_TRUE(HasAppSetting(timeouts, names.at(2)));

    EXPECT_EQ(RemoveAppSetting("AppData/MessageTimeouts/a"), 1);
    EXPECT_EQ(RemoveAppSetting("AppData/MessageTimeouts/a"), 0);
    EXPECT_FALSE(HasAppSetting(timeouts, "a"));
}

TEST_F(AppSettingsTest, RoundTripThroughThePersistentCopy)
{
    {
        auto s = Persistent();
        s->setValue("AppData/Stale", "from an earlier run");
        s->setValue("AppData/Kept", "kept");
        s->sync();
    }
    LoadAppSettings();
    EXPECT_EQ(GetAppSetting({"AppData"}, "Kept").toString(), QStringLiteral("kept"));
    EXPECT_EQ(RemoveAppSetting("AppData/Stale"), 1);

    const QByteArray geometry("\x01\x00\xff\x7f=;[]\n", 9);
    const QStringList history{"first", "second, with comma", "\"quoted\"", "Grüße"};
    SetAppSetting({"Perspectives", "Debug"}, "Geometry", geometry);
    SetAppSetting({"AppData", "FindReplaceDialog"}, "SearchHistory", history);
    SetAppSetting({"AppData", "Dialog With Blanks"}, "Width", 640);
    SetAppSetting({"AppData"}, "Flag", true);
    SetAppSetting({"AppData"}, "Case", "lower");
    SetAppSetting({"AppData"}, "CASE", "upper");
    SetAppSetting({"AppData", "Preferences"}, "Ümlaut=Key;%", "odd");
    SaveAppSettings();

    ClearAppSettings();
    LoadAppSettings();
    EXPECT_FALSE(HasAppSetting({"AppData"}, "Stale"));
    EXPECT_EQ(GetAppSetting({"AppData"}, "Kept").toString(), QStringLiteral("kept"));
    EXPECT_EQ(GetAppSetting({"Perspectives", "Debug"}, "Geometry").toByteArray(), geometry);
    EXPECT_EQ(GetAppSetting({"AppData", "FindReplaceDialog"}, "SearchHistory").toStringList(), history);
    EXPECT_EQ(GetAppSetting({"AppData", "Dialog With Blanks"}, "Width").toInt(), 640);
    EXPECT_TRUE(GetAppSetting({"AppData"}, "Flag").toBool());
    EXPECT_EQ(GetAppSetting({"AppData"}, "Case").toString(), QStringLiteral("lower"));
    EXPECT_EQ(GetAppSetting({"AppData"}, "CASE").toString(), QStringLiteral("upper"));
    EXPECT_EQ(GetAppSetting({"AppData", "Preferences"}, "Ümlaut=Key;%").toString(), QStringLiteral("odd"));

    // The file sits where the platform keeps per-user settings.
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/MORVIK/Quelt.conf"));
}

TEST_F(AppSettingsTest, SecondInstanceKeysAreWholeAndTheLastToEndDecides)
{
    SetAppSetting({"AppData"}, "Mine", "first instance");
    SaveAppSettings();

    // A second instance starts, loads, changes and ends while the first one
    // still runs.
    {
        auto second = Persistent();
        EXPECT_EQ(second->value("AppData/Mine").toString(), QStringLiteral("first instance"));
        second->setValue("AppData/Theirs", QStringList{"x", "y"});
        second->setValue("AppData/Mine", "overwritten by the second");
        second->sync();
        EXPECT_EQ(second->status(), QSettings::NoError);
    }
    ClearAppSettings();
    LoadAppSettings();
    EXPECT_EQ(GetAppSetting({"AppData"}, "Theirs").toStringList(), (QStringList{"x", "y"}));
    EXPECT_EQ(GetAppSetting({"AppData"}, "Mine").toString(), QStringLiteral("overwritten by the second"));

    // The first instance ends last: its store replaces the persistent copy
    // as a whole, and what it wrote reads back intact.
    SetAppSetting({"AppData"}, "Mine", "first again");
    RemoveAppSetting("AppData/Theirs");
    SaveAppSettings();
    auto check = Persistent();
    EXPECT_EQ(check->status(), QSettings::NoError);
    EXPECT_EQ(check->allKeys(), (QStringList{"AppData/Mine"}));
    EXPECT_EQ(check->value("AppData/Mine").toString(), QStringLiteral("first again"));
}
