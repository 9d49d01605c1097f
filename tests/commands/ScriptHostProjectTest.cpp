// The script host's project side: project files, event functions, the
// constants and natives every load enters, and its error texts.
#include "commands/CommandCatalogue.h"
#include "commands/ScriptHost.h"
#include "commands/ScriptNativeAdapter.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileServices.h"
#include "foundation/TextHelpers.h"

#include "CommandTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

constexpr int kUtilLog = 75;
constexpr int kScriptExec = 77;

QStringList g_logged;
int g_runningId = 0;

int UtilLog(const char* text)
{
    g_logged << QString::fromUtf8(text);
    g_runningId = GetScriptHostState().runningFunctionId;
    if (g_logged.last() == QStringLiteral("throw"))
        throw std::runtime_error("native failed");
    return 0;
}

// Raises OnError again from inside OnError, as the message log does when a
// script function logs an error.
int ScriptExec(const char* name)
{
    qint64 result = 0;
    return RunScriptFunctionWithArgs(QString::fromUtf8(name), {QVariant(QStringLiteral("again"))}, &result);
}

class ScriptHostProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_logged.clear();
        SetCommandScriptCallback(kUtilLog, &ScriptNativeAdapter<&UtilLog>);
        SetCommandScriptCallback(kScriptExec, &ScriptNativeAdapter<&ScriptExec>);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        ReleaseScriptInterpreter();
        SetCurrentProjectFilePath(QString());
        SetCommandScriptCallback(kUtilLog, nullptr);
        SetCommandScriptCallback(kScriptExec, nullptr);
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(ScriptHostProject, ProjectFileLoadAndEventFunctions)
{
    const QString path = write("p.tqproj", "void OnProjectLoad (void) {\r\n  Util.Log(\"loaded\");\r\n}\r\n"
                                           "void TargetConnect (void) { }\r\n"
                                           "void AfterTargetHalt (void) {\r\n  x = 1;\r\n}\r\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0) << GetLastScriptError().toStdString();
    EXPECT_EQ(CurrentProjectFilePath(), path);
    EXPECT_EQ(CurrentProjectDirectory(), DirectoryOfPath(path));
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_ON_PROJECT_LOAD));
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_TARGET_CONNECT));
    EXPECT_FALSE(IsScriptEventHandlerDefined(EVENT_DEBUG_START));
    EXPECT_FALSE(IsScriptEventHandlerDefined(19));

    EXPECT_EQ(RunScriptEventHandler(EVENT_ON_PROJECT_LOAD), 0);
    EXPECT_EQ(g_logged, QStringList{"loaded"});
    EXPECT_EQ(g_runningId, EVENT_ON_PROJECT_LOAD);
    EXPECT_EQ(GetScriptHostState().runningFunctionId, -1);

    // Ids out of the table and an undefined function; neither fails the script.
    EXPECT_EQ(RunScriptEventHandler(19), -2);
    EXPECT_EQ(GetLastScriptError(), "invalid function ID: 19");
    EXPECT_EQ(RunScriptEventHandler(0), -3);
    EXPECT_EQ(GetLastScriptError(), "invalid function prototype:"); // nothing after the colon
    EXPECT_EQ(RunScriptEventHandler(EVENT_DEBUG_START), -2);
    EXPECT_FALSE(GetScriptHostState().failed);

    // A runtime error marks the whole script failed, line and column kept.
    EXPECT_EQ(RunScriptEventHandler(EVENT_AFTER_TARGET_HALT), -1);
    EXPECT_EQ(GetLastScriptError(), "unknown identifier \"x\" at line 6, column 3");
    EXPECT_FALSE(IsScriptEventHandlerDefined(EVENT_TARGET_CONNECT));
    EXPECT_EQ(RunScriptEventHandler(EVENT_TARGET_CONNECT), -4);
    EXPECT_EQ(GetLastScriptError(), "unknown identifier \"x\" at line 6, column 3");
    // Until the project is loaded again.
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_TARGET_CONNECT));
}

TEST_F(ScriptHostProject, LoadFailures)
{
    // Parses, but OnProjectLoad is missing: loaded, failed, nothing defined.
    const QString noLoad = write("n.tqproj", "void TargetConnect (void) { }\n");
    EXPECT_EQ(LoadProjectScriptFile(noLoad), -1);
    EXPECT_EQ(GetLastScriptError(), "Required user function missing: void OnProjectLoad (void);");
    EXPECT_NE(CurrentScriptContext(), nullptr);
    EXPECT_FALSE(IsScriptEventHandlerDefined(EVENT_TARGET_CONNECT));

    // A parse error carries its line and column; nothing stays loaded.
    const QString broken = write("b.tqproj", "void OnProjectLoad (void) { }\n\nint 5;\n");
    EXPECT_EQ(LoadProjectScriptFile(broken), -1);
    EXPECT_TRUE(GetLastScriptError().contains(QStringLiteral(" at line 3, column ")))
        << GetLastScriptError().toStdString();
    EXPECT_EQ(CurrentScriptContext(), nullptr);

    EXPECT_EQ(LoadProjectScriptFile(write("e.tqproj", "")), -1);
    EXPECT_EQ(GetLastScriptError(), "empty file");
    EXPECT_EQ(CurrentScriptContext(), nullptr);

    // A missing file leaves the loaded script in place, marked failed.
    ASSERT_EQ(LoadProjectScriptFile(write("g.tqproj", "void OnProjectLoad (void) { }\n")), 0);
    EXPECT_EQ(LoadScriptFile(m_dir.filePath("missing.tqproj")), -1);
    EXPECT_EQ(GetLastScriptError(), "File not found");
    EXPECT_NE(CurrentScriptContext(), nullptr);
    EXPECT_TRUE(GetScriptHostState().failed);
}

// An expression left open by a brace ends the function body early: the
// error is shown at that line, not at the end of the file; a body that is
// merely unclosed is still reported where the file ends.
TEST_F(ScriptHostProject, AnUnclosedExpressionIsReportedAtItsLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"void OnProjectLoad (void) {\n  int x;\n  if (x == {\n  }\n", "expected ')' at line 3, column "},
        {"int x;\nvoid OnProjectLoad (void) {\n  Util.Sleep (x + {\n}\n\nvoid F (void) {\n}\n\n",
         "expected ')' at line 3, column "},
        {"void OnProjectLoad (void) {\n  if ((x == 1) {\n  }\n", "expected ')' at line 2, column "},
        {"void OnProjectLoad (void) {\n  int x;\n  if (x == 1) {\n  }\n\n",
         "unexpected end of file looking for '}' at line 6, column "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LoadProjectScriptFile(write("u.tqproj", c.text)), -1);
        EXPECT_TRUE(GetLastScriptError().startsWith(QLatin1String(c.error))) << GetLastScriptError().toStdString();
    }
}

TEST_F(ScriptHostProject, ModifiedOnDiskAndStore)
{
    const QString path = write("m.tqproj", "void OnProjectLoad (void) { }\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    EXPECT_FALSE(IsProjectFileModified());
    // The same text with other line ends is not a change.
    write("m.tqproj", "void OnProjectLoad (void) { }\r\n");
    EXPECT_FALSE(IsProjectFileModified());
    EXPECT_EQ(ReloadProjectIfModified(), 0);
    write("m.tqproj", "void OnProjectLoad (void) { }\r\nvoid DebugStart (void) { }\r\n");
    EXPECT_TRUE(IsProjectFileModified());
    EXPECT_EQ(ReloadProjectIfModified(), 1);
    EXPECT_TRUE(IsScriptEventHandlerDefined(EVENT_DEBUG_START));
    EXPECT_FALSE(IsProjectFileModified());

    // Stored whole with CR LF; the stored text counts as the file's text.
    const QString saved = m_dir.filePath("s.tqproj");
    EXPECT_EQ(StoreProjectScript(saved, QString()), 0);
    EXPECT_EQ(ReadFileBytes(saved), QByteArray("void OnProjectLoad (void) { }\r\nvoid DebugStart (void) { }\r\n"));
    EXPECT_EQ(CurrentProjectFilePath(), saved);
    EXPECT_FALSE(IsProjectFileModified());

    // A write that cannot happen is reported; path, hash and file stay.
    command_test::ConsoleCapture capture;
    SetConsoleWindowExists();
    const QString nowhere = m_dir.filePath("no/such/folder/x.tqproj");
    EXPECT_EQ(StoreProjectScript(nowhere, QStringLiteral("int a;\n")), -1);
    EXPECT_EQ(CurrentProjectFilePath(), saved);
    EXPECT_FALSE(IsProjectFileModified());
    ASSERT_FALSE(capture.lines().isEmpty());
    EXPECT_TRUE(capture.lines().last().contains(nowhere)) << capture.lines().last().toStdString();
}

TEST_F(ScriptHostProject, ConstantsAndNativesOfEveryLoad)
{
    ASSERT_EQ(LoadScriptText("I64 c(int unused) { return VAR_ACCESS_WIDTH + PREF_DASM_REG_NAME_FORMAT * 1000 + "
                             "COLOR_TABLE_FILTER_MATCH * 100000 + FONT_TABLE_HEADER * 10000000 + USB; }\n"
                             "int log(int unused) { return Util.Log(\"hi\"); }\n"),
              0)
        << GetLastScriptError().toStdString();
    qint64 value = 0;
    ASSERT_EQ(RunScriptFunction("c", 0, {QVariant(0)}, &value), 0);
    EXPECT_EQ(value, 0 + 90 * 1000 + 40 * 100000 + 10 * 10000000LL + 1);
    EXPECT_EQ(RunScriptFunction("log", 0, {QVariant(0)}, &value), 0);
    EXPECT_EQ(g_logged, QStringList{"hi"});

    // A command without a registered entry is no native of the script.
    SetCommandScriptCallback(kUtilLog, nullptr);
    ASSERT_EQ(LoadScriptText("int log(int unused) { return Util.Log(\"hi\"); }\n"), 0);
    EXPECT_EQ(RunScriptFunction("log", 0, {QVariant(0)}, &value), -1);
}

TEST_F(ScriptHostProject, NestedCallsAndCaughtFailures)
{
    // OnError raises itself again through a native: the twelfth call is
    // refused, and the refusals unwind without failing the script.
    ASSERT_EQ(LoadScriptText("int depth;\n"
                             "int OnError (const char* s) { depth = depth + 1; Script.Exec(\"OnError\"); "
                             "return depth; }\n"
                             "void AfterTargetHalt (void) { Util.Log(\"throw\"); }\n"),
              0)
        << GetLastScriptError().toStdString();
    qint64 result = 0;
    EXPECT_EQ(RunScriptFunctionWithArgs("OnError", {QVariant(QStringLiteral("first"))}, &result), 0);
    EXPECT_EQ(result, 11);
    EXPECT_EQ(GetScriptHostState().callDepth, 0);
    EXPECT_FALSE(GetScriptHostState().failed);

    // A native that throws: caught, reported against the event function.
    EXPECT_EQ(RunScriptEventHandler(EVENT_AFTER_TARGET_HALT), -1);
    EXPECT_EQ(GetLastScriptError(), "Error in script function void AfterTargetHalt (void);");
    EXPECT_TRUE(GetScriptHostState().failed);
    EXPECT_EQ(GetScriptHostState().callDepth, 0);
    EXPECT_EQ(GetScriptHostState().runningFunctionId, -1);
}

} // namespace
