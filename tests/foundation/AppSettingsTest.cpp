#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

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

// The store is written into a new file renamed over the old one: a file the
// user restricted keeps its permissions, a settings file that is a link to
// one kept elsewhere stays a link and its target gets the keys, and no
// file of the save is left beside them.
TEST_F(AppSettingsTest, ASaveKeepsTheFilesPermissionsAndFollowsALink)
{
    const QString path = AppSettingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString kept = elsewhere.filePath(QStringLiteral("kept.conf"));
    const QFileDevice::Permissions chosen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "through a link" : "the file itself");
        QFile::remove(path);
        QFile::remove(kept);
        const QString file = link ? kept : path;
        {
            QFile made(file);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::setPermissions(file, chosen));
        if (link)
            ASSERT_TRUE(QFile::link(kept, path));
        ClearAppSettings();
        SetAppSetting({"AppData"}, "Saved", link ? "linked" : "plain");
        SaveAppSettings();
        EXPECT_EQ(QFileInfo(path).isSymLink(), link);
        // The owner's, the group's and the others' bits (not the user's,
        // which repeat the owner's for the file's owner).
        EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::Permissions::fromInt(0x7077), chosen);
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("AppData/Saved").toString(),
                  QLatin1String(link ? "linked" : "plain"));
        const QStringList beside = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(beside, QStringList{QFileInfo(file).fileName()}) << beside.join(' ').toStdString();
    }
    QFile::remove(path);
}

namespace {

QStringList g_appSettingsWarnings;

// Whatever a failed step leaves, the fixture's own QSettings must not meet
// a FIFO in the settings file's place: it would wait for a writer.
struct SpecialSettingsFileRemover {
    QString path;
    ~SpecialSettingsFileRemover()
    {
        if (qtest_support::fileKind(path) != QLatin1String("regular file"))
            QFile::remove(path);
    }
};

} // namespace

// A settings file that is a FIFO (or a link to one, a socket, a device
// node; the test's own) is neither read nor written: the start goes on
// with an empty store, the end leaves the file as it was, each with a
// warning that names it. QSettings would wait in the FIFO's open for a
// writer, before any window shows.
TEST_F(AppSettingsTest, ASpecialSettingsFileIsNeitherReadNorWritten)
{
    // The file this store reads is the one QSettings' native format keeps.
    const QString path = AppSettingsFilePath();
    EXPECT_EQ(path, Persistent()->fileName());
    const SpecialSettingsFileRemover remover{path};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("settings.fifo");
    const QString device = dir.filePath("settings.device");
    const QString socket = dir.filePath("settings.socket");
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    ASSERT_TRUE(qtest_support::makeSocketFile(socket));
    const bool deviceMade = qtest_support::makeDeviceNode(device);
    struct Case {
        QString node; // the special file a link leads to
        bool link;    // else a FIFO is made in the settings file's place
        const char* kind;
    };
    QList<Case> cases = {{QString(), false, "FIFO"}, {fifo, true, "FIFO"}, {socket, true, "socket"}};
    if (deviceMade)
        cases.append({device, true, "character device"});
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_appSettingsWarnings.append(text); });
    for (const Case& c : std::as_const(cases)) {
        SCOPED_TRACE(std::string(c.kind) + (c.link ? " through a link" : ""));
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (c.link)
            ASSERT_TRUE(QFile::link(c.node, path));
        else
            ASSERT_TRUE(qtest_support::makeFifo(path));
        g_appSettingsWarnings.clear();
        SetAppSetting({"AppData"}, "Left", "from before");
        LoadAppSettings();
        EXPECT_EQ(GetAppSetting({"AppData"}, "Left").toString(), QStringLiteral("from before"));
        EXPECT_EQ(GetAppSettingKeys({"AppData"}), QStringList({"/Left"}));
        ASSERT_EQ(g_appSettingsWarnings.size(), 1);
        EXPECT_TRUE(g_appSettingsWarnings[0].endsWith(
            QStringLiteral("The settings file %1 is not read: it is not a regular file; the default settings are used")
                .arg(path)))
            << g_appSettingsWarnings[0].toStdString();
        SaveAppSettings();
        ASSERT_EQ(g_appSettingsWarnings.size(), 2);
        EXPECT_TRUE(g_appSettingsWarnings[1].contains(path + " is not saved: ")) << g_appSettingsWarnings[1].toStdString();
        EXPECT_EQ(qtest_support::fileKind(path), QLatin1String(c.kind));
        if (c.link)
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), c.node);
        QFile::remove(path);
        // With the special file gone, the file is written again.
        ClearAppSettings();
        SetAppSetting({"AppData"}, "Written", 1);
        SaveAppSettings();
        ASSERT_EQ(qtest_support::fileKind(path), "regular file");
        ClearAppSettings();
    }
    SetConsoleLineReceiver(nullptr);
    if (!deviceMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the other cases ran");
}
