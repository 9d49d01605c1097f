/*
 * Checks how a command line turns into startup options, and how the program derives its folder,
 * name, version and build texts. The option cases pass an argument list through the parser and
 * compare the result with options built from field and value pairs. Some tests change state shared
 * by the whole process, such as the stored options, the XDG_DATA_HOME variable and the command
 * runner; these put the options and the variable back and remove the runner before they end, so
 * that tests running later do not see them.
 */
#include "foundation/AppFolders.h"
#include "foundation/StartupOptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Puts a program path in front, where argv[0] stands, so that the table rows list just the
// arguments a user would type.
StartupOptions Parse(const QStringList& args)
{
    return ParseCommandLine(QStringList{QStringLiteral("/opt/quelt/quelt")} + args);
}

struct CommandLineCase {
    const char* name;
    QStringList args;
    StartupOptions expected;
};

// Starts from default-constructed options and sets the named members through pointers to members.
// A row therefore states the whole expected result: a field it does not name must still have its
// default after parsing.
StartupOptions With(std::initializer_list<std::pair<QString StartupOptions::*, const char*>> fields, bool debug = false)
{
    StartupOptions o;
    for (const auto& [field, value] : fields)
        o.*field = QString::fromUtf8(value);
    o.debug = debug;
    return o;
}

using O = StartupOptions;

} // namespace

TEST(StartupOptions, CommandLineTable)
{
    // Options apply from left to right, so "-speed 1000 -brisko" ends at 2000 while "-brisko
    // -speed 1000" ends at 1000. A following argument that starts with a dash is not taken as a
    // value, which is why "-speed -5" leaves the speed empty. "-select" splits at the equals sign:
    // "usb=123" gives the interface "USB" and the id "123", while "foo=bar" sets the id alone.
    // Path values get forward slashes, and the log file also loses doubled separators and dot
    // segments; the script file keeps its backslash.
    const CommandLineCase cases[] = {
        {"empty", {}, O{}},
        {"device if speed",
         {"-device", "\"X Y\"", "-if", "SWD", "-speed", "4000"},
         With({{&O::device, "X Y"}, {&O::targetInterface, "SWD"}, {&O::speed, "4000"}})},
        {"device quoted with blanks inside quotes", {"-device", "\"  STM32F407VG \""}, With({{&O::device, "STM32F407VG"}})},
        {"two dashes and case", {"--DEVICE", "Dev", "-If", "JTAG"}, With({{&O::device, "Dev"}, {&O::targetInterface, "JTAG"}})},
        {"select usb", {"-select", "usb=123"}, With({{&O::hostInterface, "USB"}, {&O::hostId, "123"}})},
        {"select ip host", {"-select", "IP=host"}, With({{&O::hostInterface, "IP"}, {&O::hostId, "host"}})},
        {"select ip empty id", {"-select", "IP="}, With({{&O::hostInterface, "IP"}, {&O::hostId, ""}})},
        {"select foo", {"-select", "foo=bar"}, With({{&O::hostId, "bar"}})},
        {"select without equals", {"-select", "USB"}, With({{&O::hostInterface, "USB"}})},
        {"select quoted id", {"-select", "IP=\" 10.0.0.1 \""}, With({{&O::hostInterface, "IP"}, {&O::hostId, "10.0.0.1"}})},
        {"usb last", {"-usb"}, With({{&O::hostInterface, "USB"}})},
        {"usb then debug", {"-usb", "-debug"}, With({{&O::hostInterface, "USB"}}, true)},
        {"ip with host", {"-ip", "probe.local"}, With({{&O::hostInterface, "IP"}, {&O::hostId, "probe.local"}})},
        {"speed negative is no value", {"-speed", "-5"}, O{}},
        {"brisko preset", {"-brisko"}, With({{&O::device, "MK66FN2M0XXX18"}, {&O::targetInterface, "SWD"}, {&O::speed, "2000"}})},
        {"brisko then speed",
         {"-brisko", "-speed", "1000"},
         With({{&O::device, "MK66FN2M0XXX18"}, {&O::targetInterface, "SWD"}, {&O::speed, "1000"}})},
        {"speed then brisko", {"-speed", "1000", "-brisko"},
         With({{&O::device, "MK66FN2M0XXX18"}, {&O::targetInterface, "SWD"}, {&O::speed, "2000"}})},
        {"logfile backslashes", {"-logfile", "C:\\\\logs\\\\run\\\\.\\quelt.log"}, With({{&O::logFile, "C:/logs/run/quelt.log"}})},
        {"logfile doubled separators", {"-logfile", "/tmp//a/../b//q.log"}, With({{&O::logFile, "/tmp/b/q.log"}})},
        {"log options",
         {"-loginterval", "4096", "-logtimestamps", "ts\\stamps.bin"},
         With({{&O::logInterval, "4096"}, {&O::timestampLogFile, "ts/stamps.bin"}})},
        {"option without value", {"-device"}, O{}},
        {"option followed by option", {"-project", "-debug"}, With({}, true)},
        {"datafile and programfile share a field",
         {"-datafile", "a.hex", "-programfile", "b.elf"},
         With({{&O::programFile, "b.elf"}})},
        {"last of two wins", {"-device", "A", "-device", "B"}, With({{&O::device, "B"}})},
        {"project path", {"-project", "\"work\\demo.tqproj\""}, With({{&O::projectFile, "work/demo.tqproj"}})},
        {"scripts kept as text",
         {"-traxoscriptfile", "a\\b.traxo", "-jtagconfig", "2,0x10"},
         With({{&O::traxoScriptFile, "a\\b.traxo"}, {&O::jtagConfig, "2,0x10"}})},
        {"unknown options and strays ignored", {"stray", "-foo", "bar", "-", "--", "-debug"}, With({}, true)},
        {"debug takes no value", {"-debug", "X"}, With({}, true)},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, as all rows share the same checks.
        SCOPED_TRACE(c.name);
        const StartupOptions got = Parse(c.args);
        // The fields are compared one by one so that a failure names the field. A member added to
        // StartupOptions is checked here only after it gets its own line.
        EXPECT_EQ(got.device, c.expected.device);
        EXPECT_EQ(got.hostInterface, c.expected.hostInterface);
        EXPECT_EQ(got.hostId, c.expected.hostId);
        EXPECT_EQ(got.targetInterface, c.expected.targetInterface);
        EXPECT_EQ(got.speed, c.expected.speed);
        EXPECT_EQ(got.programFile, c.expected.programFile);
        EXPECT_EQ(got.projectFile, c.expected.projectFile);
        EXPECT_EQ(got.logFile, c.expected.logFile);
        EXPECT_EQ(got.logInterval, c.expected.logInterval);
        EXPECT_EQ(got.traxoScriptFile, c.expected.traxoScriptFile);
        EXPECT_EQ(got.jtagConfig, c.expected.jtagConfig);
        EXPECT_EQ(got.timestampLogFile, c.expected.timestampLogFile);
        EXPECT_EQ(got.debug, c.expected.debug);
    }
}

TEST(StartupOptions, DefaultsStayEmptyAndCurrentIsACopy)
{
    // The stored options belong to the whole process, so they are kept here and put back in the
    // last line.
    const StartupOptions saved = GetStartupOptions();
    StartupOptions o = Parse({"-device", "D"});
    SetStartupOptions(o);
    // The local object changes after it was handed over; the store must still say "D", which shows
    // that it holds its own copy.
    o.device = QStringLiteral("changed");
    EXPECT_EQ(GetStartupOptions().device, QStringLiteral("D"));
    // Checked while other options are stored: the defaults must not follow what was set.
    EXPECT_EQ(DefaultStartupOptions(), StartupOptions{});
    SetStartupOptions(saved);
}

TEST(AppFolders, RevisionLettersAndVersion)
{
    // Numbers 1 to 26 give one letter. Above that the text is "z" and the number less 26 with at
    // least two digits: 27 gives "z01", 36 gives "z10" and 126 gives "z100". Zero and negative
    // numbers give an empty text.
    const std::pair<int, const char*> cases[] = {
        {-3, ""}, {0, ""}, {1, "a"}, {9, "i"}, {26, "z"}, {27, "z01"}, {36, "z10"}, {45, "z19"}, {125, "z99"}, {126, "z100"},
    };
    for (const auto& [n, letters] : cases)
        EXPECT_EQ(RevisionLetters(n), QLatin1String(letters)) << n;
    EXPECT_EQ(GetVersionText(), QStringLiteral("V3.10i"));
    // The first flag appends the version, the second adds the tagline, and the tagline comes
    // before the version when both are set.
    EXPECT_EQ(GetApplicationName(false, false), QStringLiteral("Quelt"));
    EXPECT_EQ(GetApplicationName(false, true), QStringLiteral("Quelt - The Traxo Debugger"));
    EXPECT_EQ(GetApplicationName(true, false), QStringLiteral("Quelt V3.10i"));
    EXPECT_EQ(GetApplicationName(true, true), QStringLiteral("Quelt - The Traxo Debugger V3.10i"));
    EXPECT_EQ(OrganizationName(), QStringLiteral("MORVIK"));
}

TEST(AppFolders, FoldersFollowTheProgramAndTheDataHome)
{
    const QString install = GetInstallDir();
    EXPECT_EQ(install, QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath());
    // The install folder has no slash at its end, whereas the folders below it do, so callers can
    // append a file name to those directly.
    EXPECT_FALSE(install.endsWith(QLatin1Char('/')));
    EXPECT_EQ(GetConfigDir(), install + "/Config/");
    EXPECT_EQ(GetLibDir(), install + "/Lib/");
    EXPECT_EQ(GetDocDir(), install + "/Doc/");
    EXPECT_EQ(GetPluginDir(), install + "/Plugins/");
    EXPECT_EQ(GetPeripheralsDir(), install + "/Config/Peripherals/");
    EXPECT_EQ(GetCpuDir(), install + "/Config/CPU/");

    // The test main points XDG_DATA_HOME at a folder that does not exist
    // yet: the data folder must still lie below it, never at the root.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(dataHome.isEmpty());
    // The folder has to exist first, because canonicalFilePath() returns an empty string for a
    // path that does not exist.
    QDir().mkpath(dataHome);
    const QString canonical = QFileInfo(dataHome).canonicalFilePath();
    EXPECT_EQ(GetAppDataDir(), canonical + "/MORVIK/Quelt");

    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Three levels are missing now. The result must keep them all below the canonical path of the
    // part that exists.
    qputenv("XDG_DATA_HOME", dataHome.toUtf8() + "/not/yet/there");
    EXPECT_EQ(GetAppDataDir(), canonical + "/not/yet/there/MORVIK/Quelt");
    qputenv("XDG_DATA_HOME", saved);
}

TEST(AppFolders, BuildDateAndTimeAreIsoTexts)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(GetBuildDate()).hasMatch()) << GetBuildDate().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}$")).match(GetBuildTime()).hasMatch()) << GetBuildTime().toStdString();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // Some file systems record no birth time; the time of the last change then stands in for it.
    const QDateTime expected = program.birthTime().isValid() ? program.birthTime() : program.lastModified();
    EXPECT_EQ(GetBuildDate(), expected.toString(QStringLiteral("yyyy-MM-dd")));
}

TEST(AppFolders, StartupArgumentsLeaveOutTheProgram)
{
    // Element 0 of arguments() is the program itself, and mid(1) drops it.
    const QStringList all = QCoreApplication::arguments();
    EXPECT_EQ(GetStartupArguments(), all.mid(1));
}

#include "foundation/CommandHooks.h"
#include "foundation/SysVarCommands.h"
#include "tests/support/FoundationOverrides.h"

TEST(SysVarCommands, IndexOutsideTheRegistryRunsNothing)
{
    // Index 91 is one past the last registry entry and -1 lies before the first; both must be
    // turned down, while index 0 is accepted.
    EXPECT_FALSE(SetPreferenceAndRun(91, 1, false, false));
    EXPECT_FALSE(SetSysVarAndRun(91, 1, false));
    EXPECT_FALSE(SetSysVarAndRun(-1, 1, false));
    EXPECT_TRUE(SetSysVarAndRun(0, 1, false));
    // A preference counts as set only when its command ran and took it.
    EXPECT_FALSE(SetPreferenceAndRun(40, 2, true, false)); // no catalogue to run it
    // Static storage lets the lambda read the result without a capture, and lets the test change
    // it between calls. A result of 0 counts as taken, -1 as refused.
    static I64 result = 0;
    SetCommandRunner([](int, const QVariantList&) { return result; });
    EXPECT_TRUE(SetPreferenceAndRun(40, 2, true, false));
    result = -1;
    EXPECT_FALSE(SetPreferenceAndRun(40, 2, true, false));
    SetCommandRunner(nullptr);
}
