// The program as a person starts it: the built executable comes up with its
// main window, runs the project named on the command line (whose
// OnProjectLoad closes it again), ends with exit code 0, and has written its
// settings store; a second start finds the saved window state.
#include "foundation/AppFolders.h"
#include "foundation/SysVars.h"
#include "mainwindow/SavedLayoutCheck.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSpecialFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exitCode = -1;
    int signal = 0; // the signal that ended it, if one did
    bool finished = false;
    QByteArray output;
};

ProgramRun StartProgram(const QString& home, const QStringList& arguments)
{
    qtest_support::ProgramInput input;
    input.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home + "/config",
                         "XDG_DATA_HOME=" + home + "/data"};
    input.mergeErrors = true;
    input.timeoutMs = qtest_support::WaitLimitMs(60000);
    const qtest_support::ProgramRun program = qtest_support::runProgram(qtest_support::binDir() + "/quelt", arguments, input);
    ProgramRun run;
    run.finished = program.started && !program.timedOut;
    run.output = program.standardOutput;
    run.exitCode = program.exitCode;
    run.signal = program.signal;
    return run;
}

QString FindSettingsFile(const QString& folder)
{
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (info.suffix() == "conf")
            return info.filePath();
    }
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString found = FindSettingsFile(info.filePath());
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// The program's settings and data folders in home, and a project there
// whose OnProjectLoad runs the lines given and then ends the program; its
// path, empty when not written.
QString WriteExitProject(const QTemporaryDir& home, const QByteArray& lines = {})
{
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/data");
    const QString project = home.filePath("exit.tqproj");
    QFile file(project);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("void OnProjectLoad (void) {\r\n" + lines + "  File.Exit ();\r\n}\r\n") < 0)
        return QString();
    return project;
}

// A start with the project and a log file that ends normally; the log's
// text.
QByteArray StartProgramWithLog(const QString& home, const QString& project, const QString& log)
{
    QFile::remove(log);
    const ProgramRun run = StartProgram(home, {"-project", project, "-logfile", log});
    EXPECT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.output.toStdString();
    QFile written(log);
    EXPECT_TRUE(written.open(QIODevice::ReadOnly)) << log.toStdString();
    return written.readAll();
}

} // namespace

TEST(ProgramStart, StartsShowsTheMainWindowAndExitsWithItsSettingsSaved)
{
    if (!QFile::exists(qtest_support::binDir() + "/quelt"))
        GTEST_SKIP() << "the program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString project = WriteExitProject(home);
    ASSERT_FALSE(project.isEmpty());
    // The project's user file: its OnProjectLoad ends the program before
    // the file is read, so the file stays as it was.
    const QByteArray userLines = "OpenWindow=\"Watched Data\", DockArea=RIGHT\r\nWatchedExpression=\"g_counter\"";
    {
        QFile user(project + ".user");
        ASSERT_TRUE(user.open(QIODevice::WriteOnly) && user.write(userLines) == userLines.size());
    }

    const ProgramRun first = StartProgram(home.path(), {"-project", project});
    ASSERT_TRUE(first.finished) << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    {
        QFile user(project + ".user");
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), userLines);
    }
    const QString settings = FindSettingsFile(home.path() + "/config");
    ASSERT_FALSE(settings.isEmpty()) << "no settings file written";
    QSettings store(settings, QSettings::IniFormat);
    const QStringList keys = store.allKeys();
    EXPECT_TRUE(keys.filter("Geometry").size() >= 1) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.filter("WindowState").size() >= 1) << keys.join(' ').toStdString();

    // The second start reads the store and leaves it in place.
    const ProgramRun second = StartProgram(home.path(), {"-project", project});
    ASSERT_TRUE(second.finished) << second.output.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(FindSettingsFile(home.path() + "/config"), settings);
}

// The start-up options work together: the project named with -project opens
// (and runs its OnProjectLoad, which ends the program) whatever log-file and
// debug options come with it and in whatever order; the log files named are
// written. No start warns about an empty file name. A log file that cannot
// be made is named with its option and the system's reason, once: on the
// terminal, and with -debug through the message log's standard output.
TEST(ProgramStart, TheProjectOpensWithEveryCombinationOfOptions)
{
    if (!QFile::exists(qtest_support::binDir() + "/quelt"))
        GTEST_SKIP() << "the program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString project = WriteExitProject(home);
    ASSERT_FALSE(project.isEmpty());
    const QString log = home.filePath("quelt.log");
    const QString stamps = home.filePath("stamps.log");
    const QString missingFolder = home.filePath("no/such/folder/run.log");
    const QString tooLong = home.filePath(QString(300, QLatin1Char('n')) + ".log");
    const auto told = [](const QString& path, const char* option, const char* reason) {
        return QStringLiteral("The log file %1 given with %2 cannot be opened: %3")
            .arg(path, QLatin1String(option), QLatin1String(reason))
            .toUtf8();
    };
    const struct {
        QStringList arguments;
        QStringList written;
        QByteArray told;
    } cases[] = {
        {{"-project", project}, {}, {}},
        {{"-project", project, "-logfile", log}, {log}, {}},
        {{"-logfile", log, "-project", project}, {log}, {}},
        {{"-project", project, "-logtimestamps", stamps, "-debug"}, {stamps}, {}},
        {{project, "-logfile", log}, {log}, {}},
        {{"-project", project, "-logfile", missingFolder}, {}, told(missingFolder, "-logfile", "No such file or directory")},
        {{"-project", project, "-debug", "-logfile", tooLong}, {}, told(tooLong, "-logfile", "File name too long")},
        {{"-project", project, "-logtimestamps", missingFolder},
         {},
         told(missingFolder, "-logtimestamps", "No such file or directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QFile::remove(log);
        QFile::remove(stamps);
        const ProgramRun run = StartProgram(home.path(), c.arguments);
        ASSERT_TRUE(run.finished) << "the project did not open and end the program\n" << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        for (const QString& path : c.written)
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        if (c.told.isEmpty())
            EXPECT_FALSE(run.output.contains("cannot be opened")) << run.output.toStdString();
        else
            EXPECT_EQ(run.output.count(c.told), 1) << run.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(missingFolder));
        EXPECT_FALSE(run.output.contains("QFSFileEngine")) << run.output.toStdString();
        QFile written(log);
        if (written.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(written.readAll().contains("QFSFileEngine"));
        }
    }
}

namespace {

// The docks a settings file's stored layout shows, sorted.
QStringList ShownDocks(const QString& settings)
{
    QSettings store(settings, QSettings::IniFormat);
    const QByteArray state = store.value("AppData/Perspectives/Debug/WindowState").toByteArray();
    QStringList shown;
    for (const SavedLayoutDock& dock : SavedLayoutDocks(state, 0)) {
        if (dock.visible)
            shown << dock.name;
    }
    shown.sort();
    return shown;
}

} // namespace

// A settings file whose stored layout names a dock area far out of range
// (found by fuzzing the settings file; Qt wrote out of bounds and the
// program crashed at every start): the program starts with the default
// layout, which a first start shows too, says why in its log and ends
// normally, and the next start finds a sound layout.
TEST(ProgramStart, ADamagedStoredLayoutGivesTheDefaultLayout)
{
    if (!QFile::exists(qtest_support::binDir() + "/quelt"))
        GTEST_SKIP() << "the program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString project = WriteExitProject(home);
    ASSERT_FALSE(project.isEmpty());
    const ProgramRun first = StartProgram(home.path(), {"-project", project});
    ASSERT_TRUE(first.finished) << first.output.toStdString();
    const QString settings = FindSettingsFile(home.path() + "/config");
    ASSERT_FALSE(settings.isEmpty());
    const QStringList defaults = ShownDocks(settings);
    ASSERT_FALSE(defaults.isEmpty());

    const QString seed = qtest_support::sourceDir() + "/fuzz/corpus/settings/damaged-dock-area.conf";
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QFile::copy(seed, settings));
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray logText = StartProgramWithLog(home.path(), project, home.filePath("damaged.log"));
    EXPECT_TRUE(logText.contains("The saved window layout is damaged (it names a dock area out of range); the "
                                 "default layout is used"))
        << logText.toStdString();
    EXPECT_EQ(ShownDocks(settings), defaults);
}

// Settings files a person or a fault may leave: every stored preference out
// of its declared range (one past the maximum, negative, text, a list; the
// call-stack depth limit at 4294967295, which made every start fail to load
// the core support plug-in and disable debugging), and a FIFO in the
// file's place (the start waited in its open, with no window and no log
// line). The program starts, loads the core support plug-in for its
// project's device, says what it did not take and ends with exit code 0;
// the preferences are written back as their defaults, the FIFO stays one.
TEST(ProgramStart, SettingsFilesItCannotTakeStartWithTheDefaultsAndAWarning)
{
    if (!QFile::exists(qtest_support::binDir() + "/quelt"))
        GTEST_SKIP() << "the program is not built";
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString project = WriteExitProject(home, "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                                                   "  Project.SetHostIF (\"USB\", \"\");\r\n"
                                                   "  Project.SetTargetIF (\"SWD\");\r\n"
                                                   "  File.Open (\"" + elf.toUtf8() + "\");\r\n");
    ASSERT_FALSE(project.isEmpty());
    const QString settings = home.path() + "/config/" + OrganizationName() + "/Quelt.conf";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    const auto run = [&] {
        const QByteArray text = StartProgramWithLog(home.path(), project, home.filePath("settings.log"));
        EXPECT_TRUE(text.contains("Target core support plugin loaded")) << text.toStdString();
        EXPECT_FALSE(text.contains("could not be loaded")) << text.toStdString();
        return text;
    };

    const QString seed = qtest_support::sourceDir() + "/fuzz/corpus/settings/preferences-out-of-range.conf";
    ASSERT_TRUE(QFile::copy(seed, settings));
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QStringList keys;
    {
        QSettings stored(settings, QSettings::IniFormat);
        stored.beginGroup("AppData/Preferences/Preferences");
        keys = stored.childKeys();
    }
    ASSERT_EQ(keys.size(), 58);
    const QByteArray told = run();
    EXPECT_TRUE(told.contains("The setting PREF_CALLSTACK_DEPTH_LIMIT (4294967295) is out of its range (0 - 100000); "
                              "the default 50 is used"))
        << told.toStdString();
    QSettings stored(settings, QSettings::IniFormat);
    for (const QString& key : std::as_const(keys)) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(told.count(QStringLiteral("The setting %1 (").arg(key).toUtf8()), 1);
        const QVariant value = stored.value("AppData/Preferences/Preferences/" + key);
        EXPECT_EQ(value.toULongLong(), SysVarDefaultValue(FindSysVar(key))) << value.toString().toStdString();
    }

    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(qtest_support::makeFifo(settings));
    const QByteArray fifoTold = run();
    EXPECT_TRUE(fifoTold.contains(
        QStringLiteral("The settings file %1 is not read: it is not a regular file; the default settings are used")
            .arg(settings)
            .toUtf8()))
        << fifoTold.toStdString();
    EXPECT_TRUE(fifoTold.contains(QStringLiteral("%1 is not saved: it is a FIFO").arg(settings).toUtf8()))
        << fifoTold.toStdString();
    EXPECT_EQ(qtest_support::fileKind(settings), "FIFO");
}
