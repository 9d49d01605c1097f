#pragma once
// The reader's only state that is not part of one file: which files are open
// (a symbol handle names its file by slot, so a handle needs the slots to
// find its file), which one the queries without a file argument use, the
// relocation records declared while no program file is open, and which
// file's call graph the graph queries read. Everything else about a file,
// its call graph and relocation records included, lives in the file and goes
// with it. The functions of ElfOpen.h, ElfRelocation.h and ElfCallGraph.h
// are the public face; only they reach this object.
#include "debuginfo/ElfCallGraph.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"

#include <atomic>
#include <vector>

class ElfOpenFiles {
public:
    // Constant-initialised, so the many queries that look up their file
    // reach it without a guard or a call.
    static ElfOpenFiles& Instance() { return s_instance; }

    // Slots and the current file are read by queries on any thread while the
    // user-interface thread opens and frees files; each read sees a whole
    // pointer.
    ElfFile* Slot(int slot) const
    {
        return slot >= 0 && slot < ELF_MaxOpenFiles ? m_slots[slot].load(std::memory_order_acquire) : nullptr;
    }
    int SlotOf(const ElfFile* file) const;
    int FirstFreeSlot() const;
    void SetSlot(int slot, ElfFile* file);
    // The file this thread has put in force, else the current one.
    ElfFile* Current() const
    {
        ElfFile* inForce = t_inForce;
        return inForce ? inForce : m_current.load(std::memory_order_acquire);
    }
    void SetCurrent(ElfFile* file) { m_current.store(file, std::memory_order_release); }
    // Puts a file in force for this thread's queries without a file argument
    // (null: the current one again); hands back the one it replaces.
    static ElfFile* SetInForce(ElfFile* file)
    {
        ElfFile* previous = t_inForce;
        t_inForce = file;
        return previous;
    }

    // Forgets every reference to a file that is being freed.
    void Forget(const ElfFile* file);

    // Relocation records declared while no program file is open; the next
    // program file takes them.
    std::vector<ELF_RELOC_RECORD>& WaitingRelocations() { return m_waitingRelocations; }

    // The file whose call graph the graph queries read (its graph lives in
    // it); null: an empty graph.
    ElfFile* CallGraphFile() const { return m_callGraphFile; }
    void SetCallGraphFile(ElfFile* file) { m_callGraphFile = file; }

private:
    constexpr ElfOpenFiles() = default;
    static ElfOpenFiles s_instance;

    std::atomic<ElfFile*> m_slots[ELF_MaxOpenFiles] = {};
    std::atomic<ElfFile*> m_current{nullptr};
    // An evaluation or a build against another open file reads that file
    // on its own thread while every other thread reads the current one.
    static thread_local ElfFile* t_inForce;
    std::vector<ELF_RELOC_RECORD> m_waitingRelocations;
    ElfFile* m_callGraphFile = nullptr;
};
