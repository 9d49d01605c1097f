/*
 * Turns calls on the Threads script object into changes of the RTOS task view, and remembers how
 * to obtain the registers of the rows it adds. Add files a register list or a handle under the row
 * number, and SetActiveTask later looks that row up, asking the RTOS script for registers when
 * only a handle is known. Both maps are emptied together with the view by clear. Several calls act
 * on whichever table is current, so the order in which tables are selected matters.
 */
#include "scripting/plugins/CJavaScriptThreadsClass.h"

#include "scripting/engine/ESContext.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "scripting/plugins/RtosTaskView.h"
#include "scripting/plugins/ScriptObjectSupport.h"

#include <memory>

namespace {

// Call uses the first and last ids as the bounds of its range check, so an id added outside them
// would be reported as not implemented.
enum : int32_t {
    THREADS_CLEAR = 1000,
    THREADS_NEWQUEUE = 1001,
    THREADS_NEWQUEUE2 = 1002,
    THREADS_ADD = 1003,
    THREADS_ADD2 = 1004,
    THREADS_SETCOLUMNS = 1005,
    THREADS_SETCOLUMNS2 = 1006,
    THREADS_SETSORTBYNUMBER = 1007,
    THREADS_SETCOLOR = 1008,
    THREADS_SHOWN = 1009,
    THREADS_SETACTIVETASK = 1010,
};

// Kinds accepted as cell values; booleans, null, undefined and objects are refused.
bool IsTextOrNumber(const ESValue& v)
{
    return v.IsString() || v.kind == ES_NUMBER;
}

QList<unsigned int> RegisterList(ESContext* cx, const ESValue& value)
{
    uint32_t count = 0;
    // The returned array is owned here, and the unique_ptr releases it with delete[].
    std::unique_ptr<int32_t[]> items(cx->GetIntArray(value, count));
    QList<unsigned int> list;
    list.reserve(qsizetype(count));
    for (uint32_t i = 0; i < count; ++i)
        list.append(unsigned(items[i]));
    return list;
}

// One string argument naming a table; false (reported) otherwise.
bool TableNameArgument(ESContext* cx, int argc, const ESValue* args, bool exactlyOne, QString& name)
{
    // With exactlyOne false, further arguments may follow the name, as the column titles of
    // setColumns2 do.
    if (argc < 1 || (exactlyOne && argc != 1) || !args[0].IsString()) {
        ReportInvalidArgumentCount(cx);
        return false;
    }
    name = args[0].StringText();
    if (name.isEmpty()) {
        ReportScriptArgumentError(cx, QStringLiteral("empty function argument"));
        return false;
    }
    return true;
}

} // namespace

ESObject* CJavaScriptThreadsClass::CreateObject(ESContext* cx)
{
    return InstallScriptObject(cx, this, "Threads",
                               {{"clear", THREADS_CLEAR, 0},
                                {"newqueue", THREADS_NEWQUEUE, 1},
                                {"newqueue2", THREADS_NEWQUEUE2, 1},
                                {"add", THREADS_ADD, 1},
                                {"add2", THREADS_ADD2, 1},
                                {"setColumns", THREADS_SETCOLUMNS, 1},
                                {"setColumns2", THREADS_SETCOLUMNS2, 1},
                                {"setSortByNumber", THREADS_SETSORTBYNUMBER, 1},
                                {"setColor", THREADS_SETCOLOR, 1},
                                {"shown", THREADS_SHOWN, 1},
                                {"setActiveTask", THREADS_SETACTIVETASK, 1}});
}

void CJavaScriptThreadsClass::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    RtosTaskView* view = GetRtosTaskView();
    const int32_t id = function->methodId;
    // Handled ahead of the view test, so remembered registers and handles are dropped even when no
    // view exists.
    if (id == THREADS_CLEAR) {
        m_registers.clear();
        m_handles.clear();
        if (view)
            view->Clear();
        return;
    }
    if (id < THREADS_CLEAR || id > THREADS_SETACTIVETASK) {
        ReportMethodNotImplemented(cx, function);
        return;
    }
    // Without a view the remaining calls do nothing. SetColumns, Add, Add2 and SetActiveTask
    // depend on this test, since they use the view pointer unchecked.
    if (!view)
        return;
    QString name;
    switch (id) {
    case THREADS_NEWQUEUE:
    case THREADS_NEWQUEUE2:
        if (!TableNameArgument(cx, argc, args, true, name))
            return;
        view->CreateView(name, true);
        view->ShowView(name);
        return;
    case THREADS_ADD:
        Add(cx, argc, args);
        return;
    case THREADS_ADD2:
        Add2(cx, argc, args);
        return;
    case THREADS_SETCOLUMNS:
        SetColumns(cx, argc, args);
        return;
    case THREADS_SETCOLUMNS2:
        if (!TableNameArgument(cx, argc, args, false, name))
            return;
        view->CreateView(name, false);
        // Skips the table name so that titles start at index 0. When only a name was given, argc
        // becomes 0 and SetColumns reports the count.
        SetColumns(cx, argc - 1, args + 1);
        return;
    case THREADS_SETSORTBYNUMBER:
        if (argc < 1 || !args[0].IsString()) {
            ReportInvalidArgumentCount(cx);
            return;
        }
        view->SetSortByNumber(args[0].StringText(), true);
        return;
    case THREADS_SETCOLOR: {
        if (argc < 2) {
            ReportInvalidArgumentCount(cx);
            return;
        }
        QList<QRegularExpression> patterns;
        // Every argument becomes a regular expression, the first included, and argument order is
        // kept.
        for (int i = 0; i < argc; ++i)
            patterns.append(QRegularExpression(cx->ToString(args[i])));
        view->SetStatePatterns(patterns);
        return;
    }
    case THREADS_SHOWN:
        if (!TableNameArgument(cx, argc, args, true, name))
            return;
        args[0] = ESValue::Boolean(view->IsViewVisible(name));
        return;
    case THREADS_SETACTIVETASK:
        SetActiveTask(cx, argc, args);
        return;
    default:
        return;
    }
}

void CJavaScriptThreadsClass::SetColumns(ESContext* cx, int argc, const ESValue* args)
{
    RtosTaskView* view = GetRtosTaskView();
    if (argc < 1) {
        ReportInvalidArgumentCount(cx);
        return;
    }
    view->RemoveAllColumns();
    // All titles are checked before one is added, so a wrong type leaves the table with no columns
    // rather than with some of them.
    for (int i = 0; i < argc; ++i) {
        if (!args[i].IsString()) {
            ReportInvalidArgumentType(cx, i, args[i]);
            return;
        }
    }
    for (int i = 0; i < argc; ++i)
        view->AddColumn(args[i].StringText());
}

// The last argument describes the task and is not shown as a cell: with three arguments, 0 and 1
// fill columns 0 and 1, and argument 2 is the handle or register list.
void CJavaScriptThreadsClass::Add(ESContext* cx, int argc, ESValue* args)
{
    RtosTaskView* view = GetRtosTaskView();
    if (argc < 1) {
        ReportInvalidArgumentCount(cx);
        return;
    }
    // An earlier newqueue or add2 may have left another table current, so the main one is selected
    // before its rows are counted.
    const QString main = view->MainViewName();
    if (!main.isEmpty())
        view->SetCurrentView(main);
    // Counted before AddRow, this is the index of the row about to be added: with 3 rows present,
    // the new one is row 3.
    const int row = view->GetRowCount();
    const int last = argc - 1;
    const ESValue& task = args[last];
    switch (task.kind) {
    case ES_UNDEFINED:
        // Recording -1 lets SetActiveTask find the row and finish quietly with no registers.
        m_handles.insert(row, -1);
        view->SetTaskHandle(row, -1);
        break;
    // Records nothing for the row, unlike undefined.
    case ES_NULL:
        break;
    case ES_NUMBER: {
        // Handles with the top bit set turn negative here; SetActiveTask converts them back to
        // unsigned. 0xFFFFFFFF becomes -1 and thus counts as no handle.
        const int handle = int(cx->ToUint32(task));
        m_handles.insert(row, handle);
        view->SetTaskHandle(row, handle);
        break;
    }
    case ES_OBJECT:
        // The script supplied the registers itself, so activating this row needs no call back into
        // it.
        m_registers.insert(row, RegisterList(cx, task));
        break;
    default:
        ReportInvalidArgumentType(cx, last, task);
        return;
    }
    // Checking all cells before AddRow prevents a partly filled row.
    for (int i = 0; i < last; ++i) {
        if (!IsTextOrNumber(args[i])) {
            ReportInvalidArgumentType(cx, i, args[i]);
            return;
        }
    }
    view->AddRow();
    for (int i = 0; i < last; ++i)
        view->SetValue(row, i, cx->ToString(args[i], 10));
}

// Adds a row to a named table that must already exist. No handle or registers are recorded,
// because the row numbers in both maps belong to rows made by Add.
void CJavaScriptThreadsClass::Add2(ESContext* cx, int argc, ESValue* args)
{
    RtosTaskView* view = GetRtosTaskView();
    if (argc < 1 || !args[0].IsString()) {
        ReportInvalidArgumentCount(cx);
        return;
    }
    const QString name = args[0].StringText();
    if (!view->HasView(name)) {
        ReportScriptArgumentError(cx, QStringLiteral("invalid function argument ") + name);
        return;
    }
    view->SetCurrentView(name);
    const int row = view->GetRowCount();
    for (int i = 1; i < argc; ++i) {
        if (!IsTextOrNumber(args[i])) {
            ReportInvalidArgumentType(cx, i, args[i]);
            return;
        }
    }
    view->AddRow();
    // Argument 0 is the table name, so argument 1 lands in column 0.
    for (int i = 1; i < argc; ++i)
        view->SetValue(row, i - 1, cx->ToString(args[i], 10));
}

void CJavaScriptThreadsClass::SetActiveTask(ESContext* cx, int argc, ESValue* args)
{
    RtosTaskView* view = GetRtosTaskView();
    if (argc != 1 || args[0].kind != ES_NUMBER) {
        ReportInvalidArgumentCount(cx);
        return;
    }
    const int row = cx->ToInt32(args[0]);
    // Cleared first, so that each early return below leaves no registers of the previously active
    // task on show.
    view->SetTaskRegisters({});
    // A stored register list takes precedence over a handle for the same row.
    if (m_registers.contains(row)) {
        view->SetTaskRegisters(m_registers.value(row));
        return;
    }
    if (!m_handles.contains(row)) {
        ReportScriptArgumentError(cx, QStringLiteral("cannot activate task with undefined handle"));
        return;
    }
    const int handle = m_handles.value(row);
    if (handle == 0 || handle == -1)
        return;
    ESEvalResult r;
    // The argument is passed as text and must be the unsigned form: handle 0x80000010, stored as a
    // negative int, goes out as 2147483664.
    const int call = CJavaScriptManager::Instance()->EvaluateCall(
        CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_GETREGS, {QString::number(unsigned(handle))}, &r);
    // An exception or a time-out ends the activation with the registers still cleared.
    if (r.status == ES_THROW || call == CJavaScriptManager::CALL_TIMED_OUT)
        return;
    if (r.value.kind == ES_OBJECT) {
        // The list belongs to the RTOS script's context; the view may be
        // gone while getregs ran.
        ESContext* rtos = CJavaScriptManager::Instance()->GetContext(CJavaScriptManager::RTOS_SCRIPT);
        const QList<unsigned int> registers = RegisterList(rtos ? rtos : cx, r.value);
        if (RtosTaskView* still = GetRtosTaskView())
            still->SetTaskRegisters(registers);
        return;
    }
    // Reached when the result is not an object, such as a number or undefined.
    ReportScriptArgumentError(cx, QStringLiteral("function return value must be a register list"));
}
