#pragma once
// The task tables an RTOS awareness script fills, as the script objects
// reach them, and the task list an RTOS plug-in library fills. The RTOS
// window implements this and registers itself while it exists; without one
// the Threads methods and the library's list-view calls do nothing.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

class RtosTaskView {
public:
    virtual ~RtosTaskView() = default;

    // All rows of every table.
    virtual void Clear() = 0;
    virtual bool HasView(const QString& name) = 0;
    // The object name of the "Task List" table; empty when it is missing.
    virtual QString MainViewName() = 0;
    // Makes an existing table of that name current, else creates it (with
    // the default columns when asked) and makes it current.
    virtual void CreateView(const QString& name, bool defaultColumns) = 0;
    virtual void ShowView(const QString& name) = 0;
    virtual void SetCurrentView(const QString& name) = 0;
    // Of the current table.
    virtual int GetRowCount() = 0;
    virtual void AddRow() = 0;
    virtual void RemoveAllColumns() = 0;
    virtual void AddColumn(const QString& header) = 0;
    virtual void SetValue(int row, int column, const QString& text) = 0;
    virtual void SetSortByNumber(const QString& header, bool on) = 0;
    virtual void SetStatePatterns(const QList<QRegularExpression>& patterns) = 0;
    virtual bool IsViewVisible(const QString& name) = 0;
    virtual void SetTaskHandle(int row, int handle) = 0;
    // The registers of the task being activated (empty: none known).
    virtual void SetTaskRegisters(const QList<unsigned int>& registers) = 0;

    // The task list as an RTOS plug-in library reaches it through its
    // list-view calls: the handle it knows the list by (0: none), the
    // current table's cells and columns, and the window's methods by name.
    virtual unsigned int ListViewHandle() { return 0; }
    virtual QString CellText(int, int) { return {}; }
    virtual int ColumnCount() { return -1; }
    virtual int FindColumn(const QString&) { return -1; }
    virtual void InvokeMethod(const QString&, const QVariant&, const QVariant&, const QVariant&) {}
};

// The RTOS window registers itself when it is built and passes null when it
// goes. User-interface thread only.
void RegisterRtosTaskView(RtosTaskView* view);
RtosTaskView* GetRtosTaskView();
