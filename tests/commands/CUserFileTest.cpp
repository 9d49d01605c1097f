// The per-user project file: splitting, lookups, sorting and the whole-file
// write of the save.
#include "commands/CUserFile.h"

#include "commands/ScriptHost.h"
#include "foundation/ConsoleHooks.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/TestSpecialFiles.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath("p.tqproj.user");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList g_console;

const char* const kWindowLine = "OpenWindow=Watched Data, DockArea=RIGHT, x=0";

} // namespace

TEST(CUserFile, MissingAndEmptyFilesHaveNoLines)
{
    QTemporaryDir dir;
    for (const QString& path : {dir.filePath("missing.tqproj.user"), WriteFile(dir, ""), QString()}) {
        const CUserFile file(path);
        EXPECT_EQ(file.GetPath(), path);
        EXPECT_EQ(file.GetLineCount(), 0);
        EXPECT_TRUE(file.GetUserFileLinesWithPrefix("").isEmpty());
        EXPECT_TRUE(file.UserFileLineAt(0).isEmpty());
        EXPECT_TRUE(file.GetUserConfigValue(0, "OpenWindow").isEmpty());
    }
}

TEST(CUserFile, LineBreaksOfEveryKindEndLinesAndEmptyLinesStay)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"A=1\r\nB=2\r\n", {"A=1", "B=2", ""}},
        {"A=1\nB=2", {"A=1", "B=2"}},
        {"A=1\rB=2\r\rC", {"A=1", "B=2", "", "C"}},
        {"\r\n", {"", ""}},
        {"A=1\r\n\r\nB=2", {"A=1", "", "B=2"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const CUserFile file(WriteFile(dir, c.bytes));
        EXPECT_EQ(file.GetUserFileLinesWithPrefix(QString()), c.lines) << c.bytes.toStdString();
    }
}

TEST(CUserFile, LookupsByPrefixIndexAndKey)
{
    QTemporaryDir dir;
    const CUserFile file(WriteFile(dir, QByteArray(kWindowLine) + "\r\nBreakpoint=main\r\n"
                                            "OpenWindow=Console\r\nTableHeader=a=b=c, y\r\n"));
    // Prefixes are case-sensitive and keep file order.
    EXPECT_EQ(file.GetUserFileLinesWithPrefix("OpenWindow"), QStringList({kWindowLine, "OpenWindow=Console"}));
    EXPECT_TRUE(file.GetUserFileLinesWithPrefix("openwindow").isEmpty());
    EXPECT_EQ(file.GetUserFileLinesWithPrefix("").size(), 5);

    EXPECT_EQ(file.UserFileLineAt(1), "Breakpoint=main");
    EXPECT_TRUE(file.UserFileLineAt(-1).isEmpty());
    EXPECT_TRUE(file.UserFileLineAt(file.GetLineCount()).isEmpty());

    struct Case {
        int line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {0, "DockArea", "RIGHT"},
        {0, "OpenWindow", "Watched Data"},
        {0, "w", "Watched Data"}, // containment: "OpenWindow" holds a "w"
        {0, "x", "0"},
        {0, "Nowhere", ""},
        {3, "TableHeader", "a"}, // between the first and second "="
        {3, "y", ""},            // a part without "="
        {4, "", ""},             // the last, empty line
        {9, "OpenWindow", ""},
        {-1, "OpenWindow", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file.GetUserConfigValue(c.line, c.key), c.value) << c.line << " " << c.key;

    // Values are not trimmed: blanks before the next "," stay.
    const CUserFile padded(WriteFile(dir, "OpenWindow=Memory , x=1"));
    EXPECT_EQ(padded.GetUserConfigValue(0, "OpenWindow"), "Memory ");
}

TEST(CUserFile, CopiesShareTheLines)
{
    QTemporaryDir dir;
    const CUserFile file(WriteFile(dir, "A=1\nB=2"));
    CUserFile copy;
    copy = file;
    EXPECT_EQ(copy.GetPath(), file.GetPath());
    EXPECT_EQ(copy.GetUserFileLinesWithPrefix(""), file.GetUserFileLinesWithPrefix(""));
    EXPECT_EQ(copy.GetUserFileLinesWithPrefix("").constData(), file.GetUserFileLinesWithPrefix("").constData());
}

TEST(CUserFile, SortIsStableByKeyAndDropsNothing)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    const Case cases[] = {
        {{"OpenWindow=Source", "Breakpoint=1", "OpenWindow=Console", "TableHeader=x"},
         {"Breakpoint=1", "OpenWindow=Source", "OpenWindow=Console", "TableHeader=x"}},
        {{"B=1", "B=1", "A=2"}, {"A=2", "B=1", "B=1"}},
        // Without "=" the whole line is the key; empty lines come first; a
        // key that is a prefix of another sorts before it.
        {{"Zeta", "", "Alpha", "Open=1", "OpenWindow=2"}, {"", "Alpha", "Open=1", "OpenWindow=2", "Zeta"}},
        // Character codes, not locale: every upper-case letter before lower case.
        {{"apple=1", "Zebra=2", "Apple=3"}, {"Apple=3", "Zebra=2", "apple=1"}},
        // The key ends at the first "=": "A=b" and "A=a" have equal keys.
        {{"A=b", "A=a", "A"}, {"A=b", "A=a", "A"}},
    };
    for (const Case& c : cases) {
        QStringList lines = c.in;
        SortUserFileLines(lines);
        EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
    }
    EXPECT_EQ(UserFileLineKey("OpenWindow=Memory, x=1"), "OpenWindow");
    EXPECT_EQ(UserFileLineKey("NoValue"), "NoValue");
}

TEST(CUserFile, WriteIsSortedWholeWithCrLfAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.tqproj.user");
    const QStringList lines = {"OpenWindow=Source, x=1", "Breakpoint=main", "OpenWindow=Console"};
    ASSERT_TRUE(WriteUserFileLines(path, lines));
    EXPECT_EQ(ReadBytes(path), "Breakpoint=main\r\nOpenWindow=Source, x=1\r\nOpenWindow=Console");
    EXPECT_EQ(CUserFile(path).GetUserFileLinesWithPrefix(""),
              QStringList({"Breakpoint=main", "OpenWindow=Source, x=1", "OpenWindow=Console"}));
}

TEST(CUserFile, FailedWriteIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "OpenWindow=Old\r\n");
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QStringList failing = {dir.filePath("plain/p.tqproj.user"), dir.path()};
    // A read-only folder keeps the old file; root writes there anyway, so
    // that case only counts where the permissions hold.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QFile probe(dir.filePath("probe"));
    const bool enforced = !probe.open(QIODevice::WriteOnly);
    probe.remove();
    if (enforced)
        failing.append(path);

    g_console.clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_console.append(text); });
    for (const QString& target : failing)
        EXPECT_FALSE(WriteUserFileLines(target, {"OpenWindow=New"})) << target.toStdString();
    EXPECT_FALSE(WriteUserFileLines(QString(), {"OpenWindow=New"})); // no project: silent
    ReportUserFileLineFormat(7);
    SetConsoleLineReceiver(nullptr);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(ReadBytes(path), "OpenWindow=Old\r\n");
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    ASSERT_EQ(g_console.size(), failing.size() + 1) << g_console.join('|').toStdString();
    for (int i = 0; i < failing.size(); ++i)
        EXPECT_TRUE(g_console[i].contains("Could not write user file " + failing[i])) << g_console[i].toStdString();
    EXPECT_TRUE(g_console.last().endsWith("Invalid format at user file line 7")) << g_console.last().toStdString();
}

// A special file in the user file's place (a FIFO no one writes, a link to
// it, a device node; the test's own) or one larger than a project file may
// be: refused at once with one warning that says why, and no lines; the
// FIFO would otherwise wait for a writer for ever. A save to a special one
// leaves it as it was and says so.
TEST(CUserFile, SpecialAndOversizedFilesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.tqproj.user");
    const QString link = dir.filePath("link.tqproj.user");
    const QString device = dir.filePath("device.tqproj.user");
    const QString large = dir.filePath("large.tqproj.user");
    ASSERT_TRUE(qtest_support::makeFifo(fifo));
    ASSERT_TRUE(QFile::link(fifo, link));
    const bool deviceMade = qtest_support::makeDeviceNode(device);
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxProjectFileBytes + 1));
    }
    struct Case {
        QString path;
        const char* why;
        const char* kind;
    };
    QList<Case> cases = {{fifo, "it is not a regular file", "FIFO"},
                         {link, "it is not a regular file", "FIFO"},
                         {large, "it is too large", "regular file"}};
    if (deviceMade)
        cases.append({device, "it is not a regular file", "character device"});
    for (const Case& c : std::as_const(cases)) {
        SCOPED_TRACE(c.path.toStdString());
        g_console.clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_console.append(text); });
        const CUserFile file(c.path);
        const CUserFile again(c.path); // told once
        SetConsoleLineReceiver(nullptr);
        EXPECT_EQ(file.GetLineCount(), 0);
        EXPECT_TRUE(file.IsRefused());
        ASSERT_EQ(g_console.size(), 1) << g_console.join('|').toStdString();
        EXPECT_TRUE(g_console[0].contains("The project's user file " + c.path + " is not read: "))
            << g_console[0].toStdString();
        EXPECT_TRUE(g_console[0].contains(QLatin1String(c.why))) << g_console[0].toStdString();
        if (QLatin1String(c.kind) == QLatin1String("regular file"))
            continue;
        g_console.clear();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_console.append(text); });
        EXPECT_FALSE(WriteUserFileLines(c.path, {"OpenWindow=New"}));
        SetConsoleLineReceiver(nullptr);
        EXPECT_EQ(qtest_support::fileKind(c.path), QLatin1String(c.kind));
        EXPECT_TRUE(g_console.join('|').contains(c.path + " is not saved: ")) << g_console.join('|').toStdString();
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), fifo);
    EXPECT_FALSE(CUserFile(dir.filePath("missing.tqproj.user")).IsRefused());
    // A file just below the cap is read.
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(kMaxProjectFileBytes - 1, 'a') + "\n");
    }
    EXPECT_EQ(CUserFile(large).GetLineCount(), 2);
    if (!deviceMade)
        QUELT_SKIP_NOT_APPLICABLE("this process may not make a device node; the other cases ran");
}
