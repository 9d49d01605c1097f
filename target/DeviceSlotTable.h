#pragma once
// One of the device's tables of code breakpoints, watchpoints or
// tracepoints: BP_LIST_SIZE slots of records, a slot free exactly when all
// its bytes are zero, and the count the device keeps of used slots. The
// device serialises every use under its device thread lock.
#include "target/BreakpointRecords.h"

#include <algorithm>
#include <cstring>

template <typename Record>
class DeviceSlotTable {
public:
    // Every byte zero, padding too: a slot is free by its bytes, and `= {}`
    // leaves the padding as the heap had it (a fresh table then looked
    // full now and then).
    DeviceSlotTable() { std::memset(static_cast<void*>(m_slots), 0, sizeof m_slots); }

    static bool IsFree(const Record& record)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        return std::all_of(bytes, bytes + sizeof(Record), [](unsigned char b) { return b == 0; });
    }

    Record& operator[](int slot) { return m_slots[slot]; }
    const Record& operator[](int slot) const { return m_slots[slot]; }
    Record* begin() { return m_slots; }
    Record* end() { return m_slots + BP_LIST_SIZE; }
    const Record* begin() const { return m_slots; }
    const Record* end() const { return m_slots + BP_LIST_SIZE; }

    // True for a slot inside the table that holds a record.
    bool Occupied(int slot) const { return slot >= 0 && slot < BP_LIST_SIZE && !IsFree(m_slots[slot]); }

    // The first free slot, or -1 when the table is full.
    int FirstFree() const
    {
        for (int slot = 0; slot < BP_LIST_SIZE; ++slot) {
            if (IsFree(m_slots[slot]))
                return slot;
        }
        return -1;
    }

    // The first used slot whose record matches, or -1.
    template <typename Match>
    int Find(Match&& match) const
    {
        for (int slot = 0; slot < BP_LIST_SIZE; ++slot) {
            if (!IsFree(m_slots[slot]) && match(m_slots[slot]))
                return slot;
        }
        return -1;
    }

    // Used slots in slot order into out (room for BP_LIST_SIZE); how many.
    int CopyUsed(Record* out) const
    {
        if (!out)
            return 0;
        int copied = 0;
        for (const Record& record : m_slots) {
            if (!IsFree(record))
                out[copied++] = record;
        }
        return copied;
    }

    // A slot taken into use: counted, and zeroed for its new record.
    void Take(int slot)
    {
        m_count = std::min(m_count + 1, BP_LIST_SIZE);
        std::memset(static_cast<void*>(&m_slots[slot]), 0, sizeof(Record));
    }

    // Frees a used slot; with close, the later slots move down one, so that
    // the used slots stay 0..count-1.
    void Release(int slot, bool close)
    {
        if (close) {
            std::memmove(static_cast<void*>(&m_slots[slot]), &m_slots[slot + 1], sizeof(Record) * size_t(BP_LIST_SIZE - 1 - slot));
            slot = BP_LIST_SIZE - 1;
        }
        std::memset(static_cast<void*>(&m_slots[slot]), 0, sizeof(Record));
        if (m_count > 0)
            --m_count;
    }

    void Clear()
    {
        std::memset(static_cast<void*>(m_slots), 0, sizeof m_slots);
        m_count = 0;
    }

    int Count() const { return m_count; }
    void SetCount(int count) { m_count = count; }

private:
    Record m_slots[BP_LIST_SIZE];
    int m_count = 0;
};
