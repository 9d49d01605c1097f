#include "debuginfo/symbollayer/ProgramDatabase.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "target/CoreModule.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<U64> g_nextGeneration{1};
// The generation of the current program, for readers without the lock.
std::atomic<U64> g_currentGeneration{0};
} // namespace

// Never freed: a program still open at exit goes with the process.
std::shared_ptr<ProgramDatabase>* ProgramDatabase::s_currentHolder =
    new std::shared_ptr<ProgramDatabase>(std::make_shared<ProgramDatabase>());
ProgramDatabase* ProgramDatabase::s_current = s_currentHolder->get();
thread_local ProgramDatabase* ProgramDatabase::t_inForce = nullptr;

namespace {
// The shared owner of the program each thread's innermost scope names, so
// that InForceShared can hand it out.
thread_local std::shared_ptr<ProgramDatabase>* t_inForceHolder = nullptr;
} // namespace

ProgramDatabase::ProgramDatabase()
    : SymbolLayerGeneration(g_nextGeneration.fetch_add(1, std::memory_order_relaxed))
{
}

ProgramDatabase::~ProgramDatabase()
{
    // The last holder may be an evaluation's context on any thread.
    std::lock_guard lock(SymbolLayerMutex);
    CloseFile();
    FreeAddressRangeTree(FunctionRangeTree);
}

void ProgramDatabase::CloseFile()
{
    // The core module's items point into the file: they go before it does.
    if (CoreItems) {
        Core::DetachProgram(CoreItems.get());
        CoreItems.reset();
    }
    if (ProgramFile && !ELF_IsOpenOrCloseInProgress() && ELF_FindSlot(ProgramFile) >= 0
        && ELF_IsFileReady(ProgramFile))
        ELF_Close(ProgramFile);
    ProgramFile = nullptr;
}

std::shared_ptr<ProgramDatabase> ProgramDatabase::MakeCurrent(std::shared_ptr<ProgramDatabase> program)
{
    if (!program)
        program = std::make_shared<ProgramDatabase>();
    std::shared_ptr<ProgramDatabase> previous = std::exchange(*s_currentHolder, std::move(program));
    s_current = s_currentHolder->get();
    g_currentGeneration.store(s_current->SymbolLayerGeneration, std::memory_order_release);
    return previous;
}

std::shared_ptr<ProgramDatabase> ProgramDatabase::InForceShared()
{
    return t_inForceHolder ? *t_inForceHolder : *s_currentHolder;
}

ProgramDatabaseScope::ProgramDatabaseScope(std::shared_ptr<ProgramDatabase> program)
    : m_program(std::move(program))
{
    if (!m_program)
        return;
    m_bound = true;
    m_previous = std::exchange(ProgramDatabase::t_inForce, m_program.get());
    m_previousHolder = std::exchange(t_inForceHolder, &m_program);
    // A program without a file leaves the reader's current file in force.
    m_previousFile = ELF_SetFileInForceOnThisThread(m_program->ProgramFile);
}

ProgramDatabaseScope::~ProgramDatabaseScope()
{
    if (!m_bound)
        return;
    ELF_SetFileInForceOnThisThread(m_previousFile);
    t_inForceHolder = m_previousHolder;
    ProgramDatabase::t_inForce = m_previous;
}

U64 ProgramGenerationInForce()
{
    const ProgramDatabase* inForce = ProgramDatabase::t_inForce;
    return inForce ? inForce->SymbolLayerGeneration : g_currentGeneration.load(std::memory_order_acquire);
}

// Read without the layer's lock: the message log asks while a reader
// reports, which may be in the middle of an open on another thread.
U64 ProgramFileIdentity()
{
    return g_currentGeneration.load(std::memory_order_acquire);
}

ProgramWorkCounts GetProgramWorkCounts()
{
    QMutexLocker lock(&SymbolLayerMutex);
    return Db().Work;
}
