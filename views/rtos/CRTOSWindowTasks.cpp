// Activating a task: its registers come from the script plug-in ("getregs"
// through Threads.setActiveTask) or the plug-in library (GetTaskRegsV2, then
// GetTaskRegs); the call stack then unwinds from them and the device shows
// the task's program counter, until a halt, a step or RestoreCpuContext
// brings back the processor's own context.
#include "views/rtos/CRTOSWindow.h"

#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/RegisterCache.h"
#include "views/rtos/CPluginDataModel.h"
#include "scripting/OsPluginHost.h"
#include "views/rtos/RtosServices.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"
#include "symbols/LocRegisterNames.h"
#include "target/ActiveTask.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/CTreeView.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kTooManyRegisterNames = 125;
// GetTaskRegsFromLibrary: the loaded library delivered no registers.
constexpr int kTaskContextUnreadable = -2;

} // namespace

void CRTOSWindow::OnItemActivated(QObject* source, const QModelIndex& index)
{
    CTreeView* main = GetMainView();
    if (main && source == main)
        OnTaskActivated(index.row());
}

void CRTOSWindow::OnTaskActivated(int row)
{
    m_activeRow = row;
    ActivateTask(row);
    if (CPluginDataModel* model = GetCurrentModel())
        model->Repaint();
}

int CRTOSWindow::ActivateTask(int row)
{
    if (row < 0)
        row = m_runningRow;
    if (row == m_runningRow)
        return RestoreCpuContext();
    if (m_handles.contains(row) && (m_handles.value(row) == 0 || m_handles.value(row) == -1))
        return RestoreCpuContext();
    const U32 id = GetTaskInfo(row).id;
    CoreRegTable* table = GetTaskRegTable();
    int result = GetTaskRegsFromScript(m_activeRow, table);
    if (result < 0)
        result = GetTaskRegsFromLibrary(id, table);
    // The library knows the task but cannot read its saved context: the
    // task is shown with no register known, so the views say that its
    // context cannot be read instead of keeping the previous one.
    const bool unreadable = result == kTaskContextUnreadable;
    if (unreadable)
        Core::ClearRegTable(table);
    else if (result != 0)
        return result;
    CDevice* device = CDevice::Current();
    // A running target keeps its context; the registers were read all the same.
    if (device && device->IsConnected() && !device->IsTargetHaltedCopy())
        return unreadable ? result : 0;
    SetActiveTaskId(id);
    ShowTaskContext(table);
    return unreadable ? result : 0;
}

void CRTOSWindow::ShowTaskContext(const CoreRegTable* registers)
{
    CCallStack* stack = CCallStack::Instance();
    if (!stack)
        return;
    stack->StartContext(registers);
    const QList<CCallFrame>& frames = stack->GetFrames();
    const CCallFrame frame = frames.isEmpty() ? CCallFrame() : frames.first();
    // Without a program counter the device has no state to take over: the
    // call stack is told at once that the task's context cannot be read.
    if (frame.pcState != 0 && GetActiveTaskId() != 0) {
        stack->UnwindAll();
        return;
    }
    if (CDevice* device = CDevice::Current())
        device->SetExecStateAsync(frame.pc, frame.pcState, frame.sp, frame.spState);
}

int CRTOSWindow::GetTaskRegsFromScript(int row, CoreRegTable* out)
{
    CJavaScriptManager* scripts = CJavaScriptManager::Instance();
    if (!scripts->GetContext(CJavaScriptManager::RTOS_SCRIPT))
        return -1;
    m_taskRegisters.clear();
    StoreTaskRegisterSet(nullptr, nullptr, 0);
    const int call = scripts->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_SETACTIVETASK,
                                           {QString::number(row)}, nullptr);
    if (call < 0)
        return call;
    if (!out)
        return -1;
    Core::ClearRegTable(out);
    // Values beyond the table's registers have nowhere to go.
    const int n = std::min<int>(int(m_taskRegisters.size()), int(out->RegCount));
    for (int i = 0; i < n; ++i) {
        out->Values[i] = m_taskRegisters.at(i);
        out->States[i] = 0;
    }
    return 0;
}

int CRTOSWindow::GetTaskRegsFromLibrary(U32 id, CoreRegTable* out)
{
    if (!Core::IsInitialized() || !out)
        return -1;
    const U32 registers = Core::GetStaticInfo().RegCount;
    QStringList names;
    for (U32 i = 0; i < registers; ++i) {
        const int index = Core::GetProbeRegIndex(i);
        QStringList known = index >= 0 ? RtosLayer().RegisterNames(index) : QStringList();
        // Without a register description the probe's own names serve.
        if (known.value(0).isEmpty() && index >= 0)
            known = ProbeRegisterNames(index);
        names << known.value(0);
    }
    int n = int(names.size());
    if (n > int(registers)) {
        char text[256];
        DiagPlainMessageFormat(kTooManyRegisterNames, text, int(sizeof text));
        WriteLogVerbose(QString::fromLatin1(text));
        n = int(registers);
    }
    Core::ClearRegTable(out);
    if (const CDevice* device = CDevice::Current())
        SetOsPluginCoreName(device->GetCoreName());
    const QByteArray joined = names.mid(0, n).join(QLatin1Char(',')).toLatin1();
    // The plug-in writes one value and one state per name; the table may
    // hold fewer registers than the core has.
    std::vector<uint64_t> values(size_t(std::max(n, 1)), 0);
    std::vector<unsigned char> states(size_t(std::max(n, 1)), 3);
    int result = OsPluginGetTaskRegsV2(id, values.data(), states.data(), joined.constData(), n);
    if (result != 0) {
        std::fill(values.begin(), values.end(), 0);
        std::fill(states.begin(), states.end(), 3);
        result = OsPluginGetTaskRegs(id, values.data(), states.data(), joined.constData(), n);
    }
    if (result != 0) {
        StoreTaskRegisterSet(nullptr, nullptr, 0);
        return IsOsPluginLoaded() ? kTaskContextUnreadable : -1;
    }
    // The unwinder's table holds the first registers only; the register
    // window shows the rest of the set (the FPU's) from the whole.
    StoreTaskRegisterSet(values.data(), states.data(), U32(n));
    const U32 copied = std::min<U32>(U32(n), out->RegCount);
    for (U32 i = 0; i < copied; ++i) {
        out->Values[i] = values[i];
        out->States[i] = states[i] == 0 ? 0 : 3;
    }
    return 0;
}

int CRTOSWindow::RestoreCpuContext()
{
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        SetActiveTaskId(0);
        return device->SetExecStateAsync(0, 1, 0, 1);
    }
    if (FillTaskRegsFromCache() != 0)
        return -1;
    SetActiveTaskId(0);
    ShowTaskContext(GetTaskRegTable());
    return 0;
}

int CRTOSWindow::FillTaskRegsFromCache()
{
    CoreRegTable* table = GetTaskRegTable();
    if (!table)
        return -1;
    Core::ClearRegTable(table);
    const U32 last = Core::GetStaticInfo().MaxUnwindRegIndex;
    for (U32 i = 0; i <= last && i < table->RegCount; ++i) {
        const int position = Core::GetProbeRegIndex(i);
        U8 state = 3;
        U64 value = 0;
        if (position >= 0 && RegCacheIsInitialized() && U32(position) < RegCacheCount()) {
            const U32 index = U32(position);
            const U64* values = nullptr;
            const U8* states = nullptr;
            RegCacheRead(1, &index, &values, &states);
            if (values && states) {
                state = *states;
                value = *values;
            }
        }
        table->Values[i] = 0;
        if (state == 0) {
            table->Values[i] = value;
            table->States[i] = 0;
        } else {
            table->States[i] = 1;
        }
    }
    return 0;
}

void CRTOSWindow::LeaveTaskContextIfShown()
{
    if (CCallStack::Instance() == nullptr)
        return;
    if (GetActiveTaskId() != 0 || TakeTaskContextLeft())
        ActivateTask(-1);
}

void CRTOSWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    LeaveTaskContextIfShown();
    CPluginWindow::OnDeviceHaltDone(pc, reason);
}

void CRTOSWindow::OnDeviceStepped(U64 pc)
{
    LeaveTaskContextIfShown();
    CPluginWindow::OnDeviceStepped(pc);
}
