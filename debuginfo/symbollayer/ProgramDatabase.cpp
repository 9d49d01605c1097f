#include "debuginfo/symbollayer/ProgramDatabase.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "target/CoreModule.h"

#include <atomic>

namespace {
std::atomic<U64> g_nextGeneration{1};
// The generation of the current program, for readers without the lock.
std::atomic<U64> g_currentGeneration{0};
} // namespace

// Never freed: a program still open at exit goes with the process.
ProgramDatabase* ProgramDatabase::s_current = new ProgramDatabase;

ProgramDatabase::ProgramDatabase()
    : SymbolLayerGeneration(g_nextGeneration.fetch_add(1, std::memory_order_relaxed))
{
}

ProgramDatabase::~ProgramDatabase()
{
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

std::unique_ptr<ProgramDatabase> ProgramDatabase::MakeCurrent(std::unique_ptr<ProgramDatabase> program)
{
    if (!program)
        program = std::make_unique<ProgramDatabase>();
    std::unique_ptr<ProgramDatabase> previous(s_current);
    s_current = program.release();
    g_currentGeneration.store(s_current->SymbolLayerGeneration, std::memory_order_release);
    return previous;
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
