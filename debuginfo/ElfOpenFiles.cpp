/*
 * Finds, fills and clears the slots that hold the open files; it neither creates nor deletes a
 * file. Slots are stored with release and searched with acquire, so a thread that finds a pointer
 * sees what was written before it was stored. ELF_FreeFile calls Forget before deleting the file,
 * while the pointer can still be matched.
 */
#include "debuginfo/ElfOpenFiles.h"

constinit ElfOpenFiles ElfOpenFiles::s_instance;
thread_local ElfFile* ElfOpenFiles::t_inForce = nullptr;

int ElfOpenFiles::SlotOf(const ElfFile* file) const
{
    if (!file)
        return -1;
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        if (m_slots[i].load(std::memory_order_acquire) == file)
            return i;
    }
    return -1;
}

int ElfOpenFiles::FirstFreeSlot() const
{
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        if (!m_slots[i].load(std::memory_order_acquire))
            return i;
    }
    return -1;
}

void ElfOpenFiles::SetSlot(int slot, ElfFile* file)
{
    if (slot >= 0 && slot < ELF_MaxOpenFiles)
        m_slots[slot].store(file, std::memory_order_release);
}

void ElfOpenFiles::Forget(const ElfFile* file)
{
    if (!file)
        return;
    for (std::atomic<ElfFile*>& s : m_slots) {
        // A failed exchange overwrites expected with the value found, so each attempt starts from
        // a fresh copy; a slot holding another file stays as it is.
        ElfFile* expected = const_cast<ElfFile*>(file);
        s.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    ElfFile* expected = const_cast<ElfFile*>(file);
    m_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    if (m_callGraphFile == file)
        m_callGraphFile = nullptr;
    // Only the freeing thread's own can be forgotten here; another thread's
    // goes with the scope that put it in force.
    if (t_inForce == file)
        t_inForce = nullptr;
}
