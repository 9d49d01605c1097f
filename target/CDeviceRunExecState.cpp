// The execution-state record of the device: PC and stack pointer of a halted
// target as the core support plug-in reads them, and what is known of the
// code at the PC.
#include "target/CDevice.h"

#include "target/CoreModule.h"

#include <atomic>
#include <mutex>

namespace {

// Keeps the device's information and error messages quiet while the state
// is refreshed, and gives back whatever setting was there before.
class QuietMessages {
public:
    explicit QuietMessages(I32& flag)
        : m_flag(flag)
        , m_previous(m_flag.exchange(1, std::memory_order_acq_rel))
    {
    }
    ~QuietMessages() { m_flag.store(m_previous, std::memory_order_release); }

private:
    std::atomic_ref<I32> m_flag;
    I32 m_previous;
};

// The probe index of a core register number through the plug-in; all ones
// when the plug-in cannot map it.
U32 ProbeIndexOf(U32 coreReg)
{
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    const int index = api.GetProbeRegIndex ? api.GetProbeRegIndex(coreReg) : -1;
    return U32(index);
}

// Source file and function of the PC. The symbol layer answers these once
// a program is open; until then the PC is no source line address and lies
// in no known function.
void FillCodeLocation(EXEC_STATE& state)
{
    state.SourceFileIndex = 0;
    state.SourceLine = 0;
    state.FunctionStart = ~U64(0);
    state.FunctionEnd = ~U64(0);
    state.FunctionHandle = 0;
}

} // namespace

void CDevice::OnStepped()
{
    QuietMessages quiet(m_settings.SuppressMessages);
    U64 pc = 0;
    U64 sp = 0;
    U8 pcState = 1;
    U8 spState = 1;
    if (m_halted.load(std::memory_order_acquire)) {
        const CoreStaticInfo& info = Core::GetStaticInfo();
        pcState = ReadRegSimple(ProbeIndexOf(info.PCRegIndex), &pc) == 0 ? 0 : 1;
        spState = ReadRegSimple(ProbeIndexOf(info.SPRegIndex), &sp) == 0 ? 0 : 1;
    }
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    m_execState.PC = pc;
    m_execState.PCState = pcState;
    m_execState.SP = sp;
    m_execState.SPState = spState;
    FillCodeLocation(m_execState);
}

int CDevice::SetExecState(U64* pc, U8* pcState, U64* sp, U8* spState)
{
    if (!pc || !pcState || !sp || !spState)
        return -1;
    QuietMessages quiet(m_settings.SuppressMessages);
    const bool halted = m_halted.load(std::memory_order_acquire);
    const CoreStaticInfo& info = Core::GetStaticInfo();
    if (*pcState == 1 && halted)
        *pcState = ReadRegSimple(ProbeIndexOf(info.PCRegIndex), pc) == 0 ? 0 : 1;
    if (*spState == 1 && halted)
        *spState = ReadRegSimple(ProbeIndexOf(info.SPRegIndex), sp) == 0 ? 0 : 1;
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    m_execState.PC = *pc;
    m_execState.PCState = *pcState;
    m_execState.SP = *sp;
    m_execState.SPState = *spState;
    FillCodeLocation(m_execState);
    return 0;
}
