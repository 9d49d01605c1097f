#pragma once
// Helpers of the plug-in host tests: script files written for a test, the
// console lines the host logs, and a task view that records what the
// Threads object asks of the RTOS window.
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "scripting/plugins/RtosTaskView.h"
#include "tests/support/FoundationOverrides.h"

#include <QColor>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace plugin_test {

constexpr int kRtos = CJavaScriptManager::RTOS_SCRIPT;
constexpr int kDasm = CJavaScriptManager::DASM_SCRIPT;

inline QStringList& ConsoleLines()
{
    static QStringList lines;
    return lines;
}

inline void RecordPluginConsoleLine(const QString& text, RgbaColor, int)
{
    ConsoleLines().append(text);
}

// The lines that contain the text, compared without case (the console
// capitalises a line's first letter).
inline QStringList LinesWith(const QString& text)
{
    QStringList found;
    for (const QString& line : ConsoleLines()) {
        if (line.contains(text, Qt::CaseInsensitive))
            found.append(line);
    }
    return found;
}

struct TaskTable {
    QStringList columns;
    QList<QStringList> rows;
    bool defaultColumns = false;
    bool shown = false;
    QString sortHeader;
    QList<QRegularExpression> patterns;
};

// The RTOS window as the script objects see it, with what they did.
class RecordingTaskView : public RtosTaskView {
public:
    void Clear() override
    {
        for (TaskTable& t : tables)
            t.rows.clear();
        handles.clear();
    }
    bool HasView(const QString& name) override { return tables.contains(name); }
    QString MainViewName() override { return tables.contains(kMain) ? kMain : QString(); }
    void CreateView(const QString& name, bool defaultColumns) override
    {
        if (!tables.contains(name)) {
            tables[name].defaultColumns = defaultColumns;
            if (defaultColumns)
                tables[name].columns = QStringList{QStringLiteral("Name")};
        }
        current = name;
    }
    void ShowView(const QString& name) override { tables[name].shown = true; }
    void SetCurrentView(const QString& name) override { current = name; }
    int GetRowCount() override { return int(tables[current].rows.size()); }
    void AddRow() override { tables[current].rows.append(QStringList()); }
    void RemoveAllColumns() override { tables[current].columns.clear(); }
    void AddColumn(const QString& header) override { tables[current].columns.append(header); }
    void SetValue(int row, int column, const QString& text) override
    {
        QStringList& cells = tables[current].rows[row];
        while (cells.size() <= column)
            cells.append(QString());
        cells[column] = text;
    }
    void SetSortByNumber(const QString& header, bool) override { tables[current].sortHeader = header; }
    void SetStatePatterns(const QList<QRegularExpression>& p) override { tables[current].patterns = p; }
    bool IsViewVisible(const QString& name) override { return tables.value(name).shown; }
    void SetTaskHandle(int row, int handle) override { handles[row] = handle; }
    void SetTaskRegisters(const QList<unsigned int>& values) override { registerCalls.append(values); }

    const QString kMain = QStringLiteral("Task List");
    QMap<QString, TaskTable> tables;
    QString current;
    QMap<int, int> handles;
    QList<QList<unsigned int>> registerCalls;
};

// Each test starts with no plug-in loaded, a fresh log and no time limit;
// scripts are files in a folder of the test.
class PluginHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConsoleWindowExists();
        ConsoleLines().clear();
        SetConsoleLineReceiver(&RecordPluginConsoleLine);
        SetTimeLimit(0);
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        host->UnloadAll();
        RegisterRtosTaskView(nullptr);
        SetTimeLimit(0);
        SetConsoleLineReceiver(nullptr);
    }

    static void SetTimeLimit(U64 ms) { SysVarSetValue(SysVarAt(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT), ms, false); }

    QString WriteScript(const QString& name, const QString& text)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
        return path;
    }

    // Loads the text as the plug-in of the kind; the load's result.
    int Load(int kind, const QString& text, const QString& name = QStringLiteral("plugin.js"))
    {
        host->UnloadScript(kind);
        return host->LoadScript(kind, WriteScript(name, text));
    }

    // The value of a script expression in the kind's context, as text.
    QString Value(int kind, const QString& expression)
    {
        ESContext* cx = host->GetContext(kind);
        if (!cx)
            return QStringLiteral("(not loaded)");
        ESEvalResult r;
        cx->Evaluate(r, QStringLiteral("probe"), expression);
        return r.status == ES_NORMAL ? cx->ToString(r.value) : QStringLiteral("(threw) ") + cx->ErrorText(r.value);
    }

    // The primitive value (an aggregate's address) of the object the
    // expression gives; -1 when it gives no object.
    double PrimitiveOf(int kind, const QString& expression)
    {
        ESContext* cx = host->GetContext(kind);
        ESEvalResult r;
        if (cx)
            cx->Evaluate(r, QStringLiteral("probe"), expression);
        ESObject* object = cx && r.status == ES_NORMAL ? r.value.ObjectOf() : nullptr;
        return object && object->primitive.kind == ES_NUMBER ? object->primitive.NumberValue() : -1;
    }

    QTemporaryDir folder;
    CJavaScriptManager* host = CJavaScriptManager::Instance();
};

} // namespace plugin_test
