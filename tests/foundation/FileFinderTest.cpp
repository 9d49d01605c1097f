#include "foundation/AppFolders.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QStringList g_lines;

void RecordLine(const QString& text, RgbaColor, int)
{
    g_lines.append(text);
}

// Every test starts from a reset finder, a project file and a program file
// inside its own temporary folder, and captures the console's lines.
class FileFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_base = m_tmp.path();
        m_projectFile = m_base + "/proj/demo.tqproj";
        m_programFile = m_base + "/out/app.elf";
        FileFinderServices services;
        services.projectFilePath = [this] { return m_projectFile; };
        services.programFilePath = [this] { return m_programFile; };
        services.recordedSourcePath = [this](const QString& name) { return m_recorded.value(name); };
        SetFileFinderServices(services);
        Finder()->Reset();
        // Brings the process-wide last reported counts in line with the
        // empty sets, whatever earlier tests left.
        Finder()->OnDelayTimerTimeout();
        SetConsoleWindowExists();
        g_lines.clear();
        SetConsoleLineReceiver(RecordLine);
    }

    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        if (QTimer* timer = Finder()->findChild<QTimer*>())
            timer->stop();
        Finder()->Reset();
        SetFileFinderServices({});
    }

    static CFileFinder* Finder() { return CFileFinder::Instance(); }

    // Creates the file (and its folders) below the temporary folder.
    QString Make(const QString& relative)
    {
        const QString path = m_base + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

    static int LinesWith(const QString& text)
    {
        int n = 0;
        for (const QString& line : g_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QTemporaryDir m_tmp;
    QString m_base;
    QString m_projectFile;
    QString m_programFile;
    QHash<QString, QString> m_recorded;
};

} // namespace

TEST_F(FileFinderTest, ExistingPathsResolveCleanedWithoutMessages)
{
    const QString doc = Make("docs/readme.txt");
    const QString src = Make("a/main.c");
    EXPECT_EQ(Finder()->ResolveFile(doc), doc);
    EXPECT_EQ(Finder()->ResolveFile(m_base + "/a/./sub/../main.c"), src);
    EXPECT_EQ(Finder()->ResolveFile(m_base + "\\a\\main.c"), src);
    EXPECT_TRUE(Finder()->ResolveFile(QString()).isEmpty());
    EXPECT_TRUE(g_lines.isEmpty()) << g_lines.join('|').toStdString();
    EXPECT_EQ(Finder()->GetResolvedSourceCount(), 1);
    EXPECT_EQ(Finder()->GetMissingSourceCount(), 0);
}

TEST_F(FileFinderTest, RelativeNamesTryRootPathsProjectAndProgramFolders)
{
    const QString inRoot = Make("root/src/m.c");
    const QString inProject = Make("proj/src/m.c");
    Make("proj/src/only_project.c");
    const QString byProgram = Make("out/gen/table.c");
    const QString recorded = Make("deep/build/tree/startup.c");
    m_recorded.insert("startup.c", recorded);

    // Without a root path the project folder places the name.
    EXPECT_EQ(Finder()->ResolveFile("src/m.c"), inProject);
    Finder()->AddRootPath(m_base + "/root");
    EXPECT_EQ(Finder()->ResolveFile("src/m.c"), inRoot);
    EXPECT_EQ(Finder()->ResolveFile("src/only_project.c"), m_base + "/proj/src/only_project.c");
    EXPECT_EQ(Finder()->ResolveFile("gen/table.c"), byProgram);
    // Last resort for a source file: the path the debug information records.
    EXPECT_EQ(Finder()->ResolveFile("startup.c"), recorded);
    EXPECT_TRUE(Finder()->ResolveFile("src/none.c").isEmpty());

    // A relative root path is placed against the project folder.
    Finder()->Reset();
    Make("proj/sub/x.h");
    Finder()->AddRootPath("sub");
    EXPECT_EQ(Finder()->ResolveFile("x.h"), m_base + "/proj/sub/x.h");
}

TEST_F(FileFinderTest, ResolvedElsewhereIsReportedOnceButNotBelowTheProject)
{
    const QString atRoot = Make("root/cfg/a.txt");
    Make("proj/cfg/b.txt");
    Finder()->AddRootPath(m_base + "/root");
    EXPECT_EQ(Finder()->ResolveFile("cfg/a.txt"), atRoot);
    EXPECT_EQ(Finder()->ResolveFile("cfg/a.txt"), atRoot);
    EXPECT_EQ(LinesWith(QString("File path resolved: \"cfg/a.txt\" was found at \"%1\"").arg(atRoot)), 1);
    EXPECT_EQ(Finder()->ResolveFile("cfg/b.txt"), m_base + "/proj/cfg/b.txt");
    EXPECT_EQ(LinesWith("cfg/b.txt"), 0);
}

TEST_F(FileFinderTest, PathMacros)
{
    const QString project = m_base + "/proj";
    const QString program = m_base + "/out";
    const std::pair<const char*, QString> dirs[] = {
        {"$(DocDir)", GetDocDir()},
        {"$(ConfigDir)", GetConfigDir()},
        {"$(LibraryDir)", GetLibDir()},
        {"$(PluginDir)", GetPluginDir()},
        {"$(ExecutableDir)", GetInstallDir()},
        {"$(InstallDir)", GetInstallDir()},
        {"$(AppBundleDir)", GetInstallDir()},
        {"$(AppDir)", program},
        {"$(ProjectDir)", project},
        {"$(projectdir)", QString()},
        {"$(Nothing)", QString()},
        {"ProjectDir", QString()},
    };
    for (const auto& [macro, dir] : dirs)
        EXPECT_EQ(CFileFinder::GetPathMacroDir(macro), dir) << macro;

    EXPECT_EQ(CFileFinder::ExpandPathMacros("$(projectdir)/src/a.c"), project + "/src/a.c");
    EXPECT_EQ(CFileFinder::ExpandPathMacros("$(PROJECTDIR)/x;$(ProjectDir)/y"), project + "/x;" + project + "/y");
    EXPECT_EQ(CFileFinder::ExpandPathMacros("$(ConfigDir)/CPU/a.xml"), GetConfigDir() + "/CPU/a.xml");
    EXPECT_EQ(CFileFinder::ExpandPathMacros("$(Other)/a.c"), QString("$(Other)/a.c"));
    EXPECT_EQ(CFileFinder::ExpandPathMacros("plain/a.c"), QString("plain/a.c"));

    const QString src = Make("proj/src/a.c");
    EXPECT_EQ(Finder()->ResolveFile("$(projectdir)/src/a.c"), src);
    EXPECT_EQ(Finder()->ResolveFile("$(ProjectDir)//src/./a.c"), src);

    // Collapsing writes a path below the macro's folder relative to it.
    const QString elf = m_base + "/proj/out/app.elf";
    EXPECT_EQ(CFileFinder::CollapsePathMacro(elf, "$(ProjectDir)"), QString("$(ProjectDir)/out/app.elf"));
    EXPECT_EQ(CleanPath(CFileFinder::ExpandPath("$(ProjectDir)/out/app.elf")), elf);
    EXPECT_EQ(CFileFinder::CollapsePathMacro("/elsewhere/app.elf", "$(ProjectDir)"), QString("/elsewhere/app.elf"));
    m_projectFile.clear();
    EXPECT_EQ(CFileFinder::CollapsePathMacro(elf, "$(ProjectDir)"), elf);
    EXPECT_EQ(CFileFinder::CollapsePathMacro(QDir::currentPath() + "/a.c", "$(ProjectDir)"), QDir::currentPath() + "/a.c");
}

TEST_F(FileFinderTest, EnvironmentVariables)
{
    qputenv("QUELT_FF_ROOT", "/srv/code");
    qputenv("QUELT_FF_SUB", "lib");
    qputenv("QUELT_FF_NESTED", "$(QUELT_FF_SUB)");
    qunsetenv("QUELT_FF_UNSET");
    const std::pair<const char*, const char*> cases[] = {
        {"%QUELT_FF_ROOT%/a.c", "/srv/code/a.c"},
        {"$(QUELT_FF_ROOT)/a.c", "/srv/code/a.c"},
        // A "$(" token is preferred: the "%" one before it stays.
        {"%QUELT_FF_ROOT%/$(QUELT_FF_SUB)/a.c", "%QUELT_FF_ROOT%/lib/a.c"},
        {"$(QUELT_FF_UNSET)/a.c", "$(QUELT_FF_UNSET)/a.c"},
        {"%QUELT_FF_UNSET%/a.c", "%QUELT_FF_UNSET%/a.c"},
        // An unset variable does not hide the one right after it.
        {"$(QUELT_FF_UNSET)$(QUELT_FF_SUB)/a.c", "$(QUELT_FF_UNSET)lib/a.c"},
        {"$(QUELT_FF_SUB)/$(QUELT_FF_SUB)", "lib/lib"},
        // Values are texts: never searched for further tokens.
        {"$(QUELT_FF_NESTED)/a.c", "$(QUELT_FF_SUB)/a.c"},
        {"$(QUELT_FF_SUB", "lib"},
        {"100%", "100%"},
        {"$()/%%/a.c", "$()/%%/a.c"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CFileFinder::ExpandEnvironmentVariables(in), QString(out)) << in;

    // Macros first, then variables.
    qputenv("QUELT_FF_PROJ", m_base.toUtf8());
    const QString src = Make("proj/env/b.c");
    EXPECT_EQ(CFileFinder::ExpandPath("$(ProjectDir)/$(QUELT_FF_SUB)"), m_base + "/proj/lib");
    EXPECT_EQ(Finder()->ResolveFile("%QUELT_FF_PROJ%/proj/env/b.c"), src);

    // Expansion never runs anything: a command-like token stays a text.
    const QString marker = m_base + "/ran";
    const QString hostile = "$(touch " + marker + ")/`touch " + marker + "`/a.c";
    EXPECT_EQ(CFileFinder::ExpandPath(hostile), hostile);
    EXPECT_TRUE(Finder()->ResolveFile(hostile).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));
    qunsetenv("QUELT_FF_ROOT");
    qunsetenv("QUELT_FF_SUB");
    qunsetenv("QUELT_FF_NESTED");
    qunsetenv("QUELT_FF_PROJ");
}

TEST_F(FileFinderTest, SubstitutesAndAliases)
{
    const QString src = Make("work/proj/src/main.c");
    Finder()->AddPathSubstitute("C:\\Build\\Proj", m_base + "/work/proj");
    EXPECT_EQ(Finder()->ResolveFile("c:/build/PROJ/src/main.c"), src);
    EXPECT_EQ(Finder()->ResolveFile("C:\\BUILD\\Proj\\src\\main.c"), src);
    // Substitutes apply to source files only.
    Make("work/proj/notes.txt");
    EXPECT_TRUE(Finder()->ResolveFile("C:/Build/Proj/notes.txt").isEmpty());

    // Later substitutes see the result of earlier ones (key order).
    Finder()->AddPathSubstitute("/a-stage", "/b-stage");
    Finder()->AddPathSubstitute("/b-stage", m_base + "/work");
    EXPECT_EQ(Finder()->ResolveFile("/a-stage/proj/src/main.c"), src);
    // An empty folder substitutes nothing.
    Finder()->AddPathSubstitute("", "/junk");
    EXPECT_EQ(Finder()->ResolveFile(src), src);

    const QString real = Make("real/boot.s");
    Finder()->AddFileAlias("/elsewhere/startup.s", real);
    Finder()->AddFileAlias("/old/x.s", "$(ProjectDir)/../real/boot.s");
    EXPECT_EQ(Finder()->ResolveFile("/ELSEWHERE/startup.s"), real);
    EXPECT_EQ(Finder()->ResolveFile("/elsewhere/./startup.s"), real);
    EXPECT_EQ(Finder()->ResolveFile("/old/x.s"), real);
    // The first alias in key order names the file.
    EXPECT_EQ(Finder()->GetAliasSource(real.toUpper()), QString("/elsewhere/startup.s"));
    EXPECT_EQ(Finder()->GetAliasSource("/other.c"), QString("/other.c"));
}

TEST_F(FileFinderTest, NamesDifferingInCaseFindTheFileOnDisk)
{
    const QString uart = Make("Src/Drivers/Uart.c");
    EXPECT_EQ(Finder()->ResolveFile(m_base + "/src/drivers/UART.c"), uart);
    EXPECT_EQ(Finder()->ResolveFile(m_base + "/SRC/Drivers/uart.C"), uart);

    // An exact spelling wins over one that differs in case.
    const QString lower = Make("mix/a.c");
    Make("mix/A.c");
    EXPECT_EQ(Finder()->ResolveFile(lower), lower);

    // By name in a search path, also when the path came from elsewhere.
    const QString board = Make("inc/Board.h");
    Finder()->AddSearchPath(m_base + "/INC");
    EXPECT_EQ(Finder()->ResolveFile("D:\\build\\machine\\BOARD.h"), board);
    EXPECT_EQ(Finder()->ResolveFile("/build/machine/board.H"), board);

    // Relative names too.
    Make("proj/Lib/Util.h");
    EXPECT_EQ(Finder()->ResolveFile("lib/util.h"), m_base + "/proj/Lib/Util.h");
    EXPECT_TRUE(Finder()->ResolveFile(m_base + "/src/drivers/missing.c").isEmpty());
}

TEST_F(FileFinderTest, PluginLibraryInOsFolderFoundByListing)
{
    // The plug-in folder is fixed by the installation; the test's file in it
    // has a name of its own and is removed again.
    const QString osDir = GetPluginDir() + "OS";
    const bool hadPlugins = QFileInfo::exists(GetPluginDir());
    const bool hadOs = QFileInfo::exists(osDir);
    ASSERT_TRUE(QDir().mkpath(osDir));
    const QString name = QString("QueltFF_Rtos_%1.so").arg(QCoreApplication::applicationPid());
    const QString onDisk = osDir + "/" + name;
    {
        QFile f(onDisk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Cleanup {
        QString file, os, plugins;
        bool hadOs, hadPlugins;
        ~Cleanup()
        {
            QFile::remove(file);
            if (!hadOs)
                QDir().rmdir(os);
            if (!hadPlugins)
                QDir().rmdir(plugins);
        }
    } cleanup{onDisk, osDir, GetPluginDir(), hadOs, hadPlugins};

    EXPECT_EQ(Finder()->ResolveFile(name.toLower()), CleanPath(onDisk));
    EXPECT_EQ(Finder()->ResolveFile("C:/Program Files/Other/" + name.toUpper()), CleanPath(onDisk));
    // The Windows suffix is retried as ours.
    QString dll = name.toLower();
    dll.replace(".so", ".dll");
    EXPECT_EQ(Finder()->ResolveLibraryFile(dll), CleanPath(onDisk));
}

// The RTOS awareness plug-ins and scripts the program ships lie in RTOS/
// beside it; their bare names find them, as the project hints write them.
TEST_F(FileFinderTest, RtosPluginsFoundByBareName)
{
    const QString rtosDir = GetRtosPluginDir();
    const bool hadRtos = QFileInfo::exists(rtosDir);
    ASSERT_TRUE(QDir().mkpath(rtosDir));
    const QString name = QString("QueltFF_Os_%1").arg(QCoreApplication::applicationPid());
    const QString library = rtosDir + name + ".so";
    const QString script = rtosDir + name + "Script.js";
    for (const QString& path : {library, script}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Cleanup {
        QStringList files;
        QString folder;
        bool hadFolder;
        ~Cleanup()
        {
            for (const QString& f : files)
                QFile::remove(f);
            if (!hadFolder)
                QDir().rmdir(folder);
        }
    } cleanup{{library, script}, rtosDir, hadRtos};

    EXPECT_EQ(Finder()->ResolveLibraryFile(name), CleanPath(library));
    EXPECT_EQ(Finder()->ResolveScriptFile(name + "Script"), CleanPath(script));
}

TEST_F(FileFinderTest, ScriptPluginsAndSvdFilesInSearchPaths)
{
    const QString script = Make("plug/Disasm_Helper.js");
    Finder()->AddSearchPath(m_base + "/plug");
    EXPECT_EQ(Finder()->ResolveFile("disasm_helper.js"), script);
    EXPECT_EQ(Finder()->ResolveScriptFile("/x/DISASM_HELPER"), script);

    const QString svd = Make("svd/chip.svd");
    const QString xmlOnly = Make("svd/other.xml");
    Finder()->AddSearchPath(m_base + "/svd");
    EXPECT_EQ(Finder()->ResolveSvdFileName("chip.xml"), svd);
    EXPECT_EQ(Finder()->ResolveFile("/vendor/chip.xml"), svd);
    EXPECT_EQ(Finder()->ResolveFile("/vendor/other.svd"), xmlOnly);
    // With both present the ".svd" spelling wins.
    Make("svd/chip.xml");
    EXPECT_EQ(Finder()->ResolveSvdFileName("chip.xml"), svd);
    EXPECT_TRUE(Finder()->ResolveSvdFileName(QString()).isEmpty());

    // Documents look in the search paths before the document folder.
    const QString manual = Make("svd/manual.pdf");
    EXPECT_EQ(Finder()->ResolveFile("/docs/manual.pdf"), manual);
}

TEST_F(FileFinderTest, NotFoundIsLoggedOncePerProject)
{
    const QString missing = "/nowhere/device.svd";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Finder()->ResolveFile(missing).isEmpty());
    EXPECT_EQ(LinesWith("File not found: /nowhere/device.svd"), 1);

    // Expected failures are not reported, and not remembered as reported.
    Finder()->SetReportResults(false);
    EXPECT_TRUE(Finder()->ResolveFile("/nowhere/quiet.elf").isEmpty());
    EXPECT_EQ(LinesWith("quiet.elf"), 0);
    Finder()->SetReportResults(true);
    EXPECT_TRUE(Finder()->ResolveFile("/nowhere/quiet.elf").isEmpty());
    EXPECT_EQ(LinesWith("File not found: /nowhere/quiet.elf"), 1);

    // Source files are counted, not logged.
    EXPECT_TRUE(Finder()->ResolveFile("/nowhere/gone.c").isEmpty());
    EXPECT_EQ(LinesWith("gone.c"), 0);
    EXPECT_EQ(Finder()->GetMissingSourceCount(), 1);

    // The next project reports again.
    Finder()->Reset();
    EXPECT_EQ(Finder()->GetMissingSourceCount(), 0);
    EXPECT_TRUE(Finder()->ResolveFile(missing).isEmpty());
    EXPECT_EQ(LinesWith("File not found: /nowhere/device.svd"), 2);
}

TEST_F(FileFinderTest, SourceResolutionsAreAnnouncedOnceAfterTheBurst)
{
    QSignalSpy resolved(Finder(), &CFileFinder::SrcFilePathResolved);
    QSignalSpy stats(Finder(), &CFileFinder::SrcFileResStatsChanged);
    const QString a = Make("s/a.c");
    EXPECT_EQ(Finder()->ResolveFile(a), a);
    EXPECT_TRUE(Finder()->ResolveFile("/nowhere/b.c").isEmpty());

    ASSERT_EQ(resolved.count(), 1);
    EXPECT_EQ(resolved.at(0).at(0).toString(), a);
    EXPECT_EQ(resolved.at(0).at(1).toString(), a);
    const QTimer* timer = Finder()->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_EQ(stats.count(), 0);

    // The time-out announces the changed counts once.
    Finder()->OnDelayTimerTimeout();
    EXPECT_EQ(stats.count(), 1);
    Finder()->OnDelayTimerTimeout();
    EXPECT_EQ(stats.count(), 1);
    // Emptying the sets is a change too.
    Finder()->ClearCache();
    Finder()->OnDelayTimerTimeout();
    EXPECT_EQ(stats.count(), 2);
}

// The figures told are those of one project: a project that closes while its
// quiet spell runs has its figures told at the close, and the next project's
// look-ups are counted alone. The same figures are not told twice.
TEST_F(FileFinderTest, EachProjectsFiguresAreToldApart)
{
    QList<QPair<int, int>> told;
    QObject context;
    QObject::connect(Finder(), &CFileFinder::SrcFileResStatsChanged, &context, [&] {
        told.append({Finder()->GetMissingSourceCount(), Finder()->GetResolvedSourceCount()});
    });
    const QString a = Make("s/a.c");
    const auto lookUps = [&] {
        EXPECT_EQ(Finder()->ResolveFile(a), a);
        EXPECT_TRUE(Finder()->ResolveFile("/nowhere/b.c").isEmpty());
        EXPECT_TRUE(Finder()->ResolveFile("/nowhere/c.c").isEmpty());
    };
    const QTimer* timer = Finder()->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);

    lookUps();
    ASSERT_TRUE(timer->isActive());
    Finder()->Reset(); // the project closes before its quiet spell ends
    EXPECT_EQ(told, (QList<QPair<int, int>>{{2, 1}}));
    EXPECT_FALSE(timer->isActive()) << "the emptied sets would be told next";

    // The next project finds the same; nothing new to tell.
    lookUps();
    Finder()->OnDelayTimerTimeout();
    EXPECT_EQ(told.size(), 1);

    // A setting that empties the sets in the middle: its look-ups are told,
    // not the sets emptied between.
    EXPECT_TRUE(Finder()->ResolveFile("/nowhere/d.c").isEmpty());
    Finder()->AddSearchPath(QStringLiteral("/nowhere"));
    EXPECT_FALSE(timer->isActive());
    lookUps();
    Finder()->OnDelayTimerTimeout();
    EXPECT_EQ(told.size(), 1) << "told: " << told.size();
}
