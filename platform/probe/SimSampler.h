#pragma once
// High-speed sampling (KVB) and power trace of the simulated target, both
// driven by simulated time: the CPU's block hook calls Advance() whenever
// the cycle counter reaches NextDue(). Samples carry the time they were due
// (microseconds of simulated time), so they are evenly spaced; the memory
// they copy is as of the first block boundary at or after that time.
//
// Advance() runs inside a CPU slice, everything else on the probe's side
// while no slice runs.
#include "platform/probe/Traxo.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace traxo {

class SimSampler {
public:
    // Copies target memory, zeros for bytes that cannot be read.
    using ReadMemory = std::function<void(std::uint64_t, std::uint8_t*, std::uint32_t)>;

    explicit SimSampler(std::uint32_t clockHz)
        : m_clockHz(clockHz ? clockHz : 1)
    {
    }

    static std::uint32_t Microseconds(std::uint64_t cycles, std::uint32_t clockHz);

    // KVB: 0 or TRAXO_KVB_ERR_*.
    int KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, std::uint32_t intervalUs, std::uint64_t now);
    bool KvbStarted() const { return m_kvbStarted; }
    void KvbStop();
    std::uint32_t KvbRead(std::uint8_t* data, std::uint32_t count);

    // Power: the frequency chosen.
    std::uint32_t PowerSetup(std::uint32_t frequency, bool microamps);
    bool PowerConfigured() const { return m_powerPeriod != 0; }
    bool PowerStarted() const { return m_powerStarted; }
    void PowerStart(std::uint64_t now, std::uint64_t memoryAccesses);
    void PowerStop();
    void PowerFlush() { m_powerCount = 0; }
    // Stopped, emptied and no longer set up.
    void PowerReset()
    {
        PowerStop();
        PowerFlush();
        m_powerPeriod = 0;
    }
    std::uint32_t PowerRead(std::uint64_t* samples, std::uint32_t count);

    // All ones while nothing samples.
    std::uint64_t NextDue() const { return m_nextDue; }
    void Advance(std::uint64_t cycles, std::uint64_t memoryAccesses, const ReadMemory& read);

private:
    void UpdateNextDue();
    void TakeKvb(std::uint64_t due, const ReadMemory& read);
    void PushPower(std::uint64_t sample);

    std::uint32_t m_clockHz;
    std::uint64_t m_nextDue = ~std::uint64_t(0);

    bool m_kvbStarted = false;
    std::vector<TRAXO_KVB_BLOCK> m_kvbBlocks;
    std::uint32_t m_recordSize = 0;
    std::uint64_t m_kvbPeriod = 0;
    std::uint64_t m_kvbDue = 0;
    // Ring of whole records.
    std::vector<std::uint8_t> m_kvbRing;
    std::uint32_t m_kvbCapacity = 0; // records
    std::uint32_t m_kvbFirst = 0;
    std::uint32_t m_kvbCount = 0;

    std::uint64_t m_powerPeriod = 0;
    bool m_powerMicroamps = true;
    bool m_powerStarted = false;
    std::uint64_t m_powerDue = 0;
    std::uint64_t m_powerLastCycles = 0;
    std::uint64_t m_powerLastMemory = 0;
    std::vector<std::uint64_t> m_powerRing;
    std::uint32_t m_powerFirst = 0;
    std::uint32_t m_powerCount = 0;
};

} // namespace traxo
