// The execution-state record of the device: PC and stack pointer of a halted
// target as the core support plug-in reads them, and what is known of the
// code at the PC.
#include "target/CDevice.h"

#include "target/CoreModule.h"
#include "target/DeviceStepping.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <atomic>
#include <mutex>

namespace {

// Keeps the device's information and error messages quiet while the state
// is refreshed, and gives back whatever setting was there before. The flag
// lies in the settings record, which other threads copy whole under the
// configuration lock: it is changed under that lock too, and atomically for
// the threads that read it alone without the lock.
class QuietMessages {
public:
    explicit QuietMessages(DeviceConfigState& config)
        : m_config(config)
    {
        std::lock_guard<std::mutex> guard(m_config.lock);
        m_previous = std::atomic_ref<I32>(m_config.settings.SuppressMessages).exchange(1, std::memory_order_acq_rel);
    }
    ~QuietMessages()
    {
        std::lock_guard<std::mutex> guard(m_config.lock);
        std::atomic_ref<I32>(m_config.settings.SuppressMessages).store(m_previous, std::memory_order_release);
    }

private:
    DeviceConfigState& m_config;
    I32 m_previous = 0;
};

// Source file, line and function of the PC from the symbol layer's answers.
// Asked before the execution-state lock is taken: the answers take the
// symbol layer's own lock.
struct CodeLocation {
    I32 sourceFileIndex = 0;
    I32 sourceLine = 0;
    U64 functionStart = ~U64(0);
    U64 functionEnd = ~U64(0);
    U64 functionHandle = 0;
};

CodeLocation LocateCode(U64 pc, U8 pcState)
{
    CodeLocation where;
    if (pcState != 0)
        return where;
    if (::IsSourceLineAddr(pc)) {
        const CSrcLoc loc = ::GetSourceLocAtAddr(pc);
        where.sourceFileIndex = I32(loc.fileId);
        where.sourceLine = I32(loc.line);
    }
    where.functionHandle = ::GetFunctionAtAddr(pc, false);
    if (where.functionHandle != 0) {
        const CAddrRange range = ::GetSymAddrRange(where.functionHandle);
        where.functionStart = range.start;
        where.functionEnd = range.End();
    }
    return where;
}

void StoreCodeLocation(EXEC_STATE& state, const CodeLocation& where)
{
    state.SourceFileIndex = where.sourceFileIndex;
    state.SourceLine = where.sourceLine;
    state.FunctionStart = where.functionStart;
    state.FunctionEnd = where.functionEnd;
    state.FunctionHandle = where.functionHandle;
}

} // namespace

void CDevice::OnStepped()
{
    QuietMessages quiet(m_config);
    U64 pc = 0;
    U64 sp = 0;
    U8 pcState = 1;
    U8 spState = 1;
    if (m_halted.load(std::memory_order_acquire)) {
        const CoreStaticInfo& info = Core::GetStaticInfo();
        pcState = ReadRegSimple(ProbeIndexOf(info.PCRegIndex), &pc) == 0 ? 0 : 1;
        spState = ReadRegSimple(ProbeIndexOf(info.SPRegIndex), &sp) == 0 ? 0 : 1;
    }
    const CodeLocation where = LocateCode(pc, pcState);
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    m_showsOtherContext = false;
    m_execState.PC = pc;
    m_execState.PCState = pcState;
    m_execState.SP = sp;
    m_execState.SPState = spState;
    StoreCodeLocation(m_execState, where);
}

int CDevice::SetExecState(U64* pc, U8* pcState, U64* sp, U8* spState)
{
    if (!pc || !pcState || !sp || !spState)
        return -1;
    QuietMessages quiet(m_config);
    const bool halted = m_halted.load(std::memory_order_acquire);
    const CoreStaticInfo& info = Core::GetStaticInfo();
    // Given values are a context shown in the processor's place; none
    // brings the processor's own back.
    const bool shown = *pcState != 1 || *spState != 1;
    if (*pcState == 1 && halted)
        *pcState = ReadRegSimple(ProbeIndexOf(info.PCRegIndex), pc) == 0 ? 0 : 1;
    if (*spState == 1 && halted)
        *spState = ReadRegSimple(ProbeIndexOf(info.SPRegIndex), sp) == 0 ? 0 : 1;
    const CodeLocation where = LocateCode(*pc, *pcState);
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    EXEC_STATE& state = shown ? m_shownExecState : m_execState;
    m_showsOtherContext = shown;
    state.PC = *pc;
    state.PCState = *pcState;
    state.SP = *sp;
    state.SPState = *spState;
    StoreCodeLocation(state, where);
    return 0;
}
