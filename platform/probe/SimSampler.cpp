/*
 * Records two independent streams from simulated time: copies of chosen memory blocks, and an
 * estimated supply current derived from how often the program accessed memory. SimTarget calls
 * Advance() once its cycle count reaches NextDue(); that fills one ring per stream, which
 * KvbRead() and PowerRead() later empty from the oldest entry on. A full ring gives up its oldest
 * entry, so an unread stream costs history but never stalls the run. Whatever starts or stops a
 * stream or moves its due cycle ends in UpdateNextDue(), since the caller looks at nothing else.
 */
#include "platform/probe/SimSampler.h"
#include "platform/probe/SimCycles.h"

#include <algorithm>
#include <cstring>

namespace traxo {

namespace {

// A block longer than this many sample periods gives the first ones and then
// skips ahead rather than flood the buffer with copies of one moment.
constexpr int kMaxCatchUp = 64;

} // namespace

// Whole seconds and the remainder are scaled apart so that the multiplication does not overflow on
// long runs: 250 cycles at 100 Hz give 2 * 1000000 + 50 * 1000000 / 100 = 2500000. The 32-bit
// result wraps after about 71 minutes of simulated time.
std::uint32_t SimSampler::Microseconds(std::uint64_t cycles, std::uint32_t clockHz)
{
    const std::uint64_t hz = clockHz ? clockHz : 1;
    return static_cast<std::uint32_t>((cycles / hz) * 1000000u + (cycles % hz) * 1000000u / hz);
}

void SimSampler::UpdateNextDue()
{
    m_nextDue = kNeverCycle;
    if (m_kvbStarted)
        m_nextDue = std::min(m_nextDue, m_kvbDue);
    if (m_powerStarted)
        m_nextDue = std::min(m_nextDue, m_powerDue);
}

int SimSampler::KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, std::uint32_t intervalUs, std::uint64_t now)
{
    if (m_kvbStarted || count == 0)
        return TRAXO_KVB_ERR_GENERIC;
    if (count > TRAXO_KVB_MAX_BLOCKS)
        return TRAXO_KVB_ERR_TOO_MANY_BLOCKS;
    // Four bytes for the time stamp come first; the 64-bit sum keeps huge block sizes from
    // wrapping below the limit.
    std::uint64_t record = 4;
    for (std::uint32_t i = 0; i < count; ++i)
        record += blocks[i].NumBytes;
    if (record > TRAXO_KVB_MAX_RECORD_SIZE)
        return TRAXO_KVB_ERR_NO_MEMORY;
    m_kvbBlocks.assign(blocks, blocks + count);
    m_recordSize = static_cast<std::uint32_t>(record);
    m_kvbCapacity = TRAXO_KVB_BUFFER_SIZE / m_recordSize;
    m_kvbRing.assign(std::size_t(m_kvbCapacity) * m_recordSize, 0);
    // Records left unread by an earlier run are discarded here, not in KvbStop(), so they stay
    // readable after a stop.
    m_kvbFirst = 0;
    m_kvbCount = 0;
    // Whole cycles per interval; the fastest rate is one sample a microsecond.
    const std::uint64_t us = intervalUs ? intervalUs : 1;
    // At least one cycle, because Advance() divides by the period. At 16 MHz, 1000 us make 16000
    // cycles.
    m_kvbPeriod = std::max<std::uint64_t>(1, us * m_clockHz / 1000000u);
    m_kvbDue = now;
    m_kvbStarted = true;
    UpdateNextDue();
    return 0;
}

void SimSampler::KvbStop()
{
    m_kvbStarted = false;
    UpdateNextDue();
}

std::uint32_t SimSampler::KvbRead(std::uint8_t* data, std::uint32_t count)
{
    if (m_recordSize == 0)
        return 0;
    // Only whole records are handed out: room for 10 bytes with 8-byte records yields 8.
    const std::uint32_t n = std::min(count / m_recordSize, m_kvbCount);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t slot = (m_kvbFirst + i) % m_kvbCapacity;
        std::memcpy(data + std::size_t(i) * m_recordSize, m_kvbRing.data() + std::size_t(slot) * m_recordSize, m_recordSize);
    }
    m_kvbFirst = (m_kvbFirst + n) % m_kvbCapacity;
    m_kvbCount -= n;
    return n * m_recordSize;
}

void SimSampler::TakeKvb(std::uint64_t due, const ReadMemory& read)
{
    if (m_kvbCount == m_kvbCapacity) {
        // The oldest record goes: a reader wants the present.
        m_kvbFirst = (m_kvbFirst + 1) % m_kvbCapacity;
        --m_kvbCount;
    }
    // The slot behind the newest record. With capacity 4, first 1 and count 4, the drop above
    // leaves first 2 and count 3, so slot (2 + 3) % 4 = 1 is reused.
    std::uint8_t* rec = m_kvbRing.data() + std::size_t((m_kvbFirst + m_kvbCount) % m_kvbCapacity) * m_recordSize;
    const std::uint32_t stamp = Microseconds(due, m_clockHz);
    std::memcpy(rec, &stamp, 4);
    std::uint32_t at = 4;
    for (const TRAXO_KVB_BLOCK& b : m_kvbBlocks) {
        read(b.Addr, rec + at, b.NumBytes);
        at += b.NumBytes;
    }
    ++m_kvbCount;
}

// Rounds to the nearest whole period and returns the rate that period really gives: at a 100 Hz
// clock, a permitted request for 30 Hz becomes 3 cycles and returns 33.
std::uint32_t SimSampler::PowerSetup(std::uint32_t frequency, bool microamps)
{
    const std::uint32_t top = std::min(TRAXO_POWERTRACE_MAX_FREQ, m_clockHz);
    const std::uint32_t f = std::clamp<std::uint32_t>(frequency, 1, top);
    m_powerPeriod = std::max<std::uint64_t>(1, (std::uint64_t(m_clockHz) + f / 2) / f);
    m_powerMicroamps = microamps;
    return static_cast<std::uint32_t>((std::uint64_t(m_clockHz) + m_powerPeriod / 2) / m_powerPeriod);
}

// Needs PowerSetup() first, as the period is a divisor in Advance(). Unread samples from an
// earlier run are kept.
void SimSampler::PowerStart(std::uint64_t now, std::uint64_t memoryAccesses)
{
    if (m_powerRing.empty())
        m_powerRing.resize(TRAXO_POWERTRACE_BUFFER_SAMPLES);
    m_powerStarted = true;
    // The first sample comes a full period later because its figure describes the time since the
    // start.
    m_powerDue = now + m_powerPeriod;
    m_powerLastCycles = now;
    m_powerLastMemory = memoryAccesses;
    UpdateNextDue();
}

void SimSampler::PowerStop()
{
    m_powerStarted = false;
    UpdateNextDue();
}

void SimSampler::PushPower(std::uint64_t sample)
{
    const std::uint32_t capacity = static_cast<std::uint32_t>(m_powerRing.size());
    if (m_powerCount == capacity) {
        m_powerFirst = (m_powerFirst + 1) % capacity;
        --m_powerCount;
    }
    m_powerRing[(m_powerFirst + m_powerCount) % capacity] = sample;
    ++m_powerCount;
}

std::uint32_t SimSampler::PowerRead(std::uint64_t* samples, std::uint32_t count)
{
    const std::uint32_t n = std::min(count, m_powerCount);
    const std::uint32_t capacity = static_cast<std::uint32_t>(m_powerRing.size());
    for (std::uint32_t i = 0; i < n; ++i)
        samples[i] = m_powerRing[(m_powerFirst + i) % capacity];
    // Before the first start the capacity is zero, and so is n, which keeps the modulo from
    // dividing by zero.
    if (n) {
        m_powerFirst = (m_powerFirst + n) % capacity;
        m_powerCount -= n;
    }
    return n;
}

void SimSampler::Advance(std::uint64_t cycles, std::uint64_t memoryAccesses, const ReadMemory& read)
{
    if (m_kvbStarted) {
        for (int i = 0; i < kMaxCatchUp && cycles >= m_kvbDue; ++i) {
            TakeKvb(m_kvbDue, read);
            m_kvbDue += m_kvbPeriod;
        }
        // Moves to the first due cycle after now without leaving the original grid: with period
        // 10, due 740 and cycles 1000, it adds 27 periods and lands on 1010.
        if (cycles >= m_kvbDue)
            m_kvbDue += ((cycles - m_kvbDue) / m_kvbPeriod + 1) * m_kvbPeriod;
    }
    if (m_powerStarted && cycles >= m_powerDue) {
        // One figure for everything since the last sample.
        const std::uint64_t spent = cycles - m_powerLastCycles;
        const std::uint64_t memory = memoryAccesses - m_powerLastMemory;
        std::uint64_t ua = TRAXO_POWERTRACE_BASE_UA;
        // Accesses are capped at one per cycle, so the memory share never exceeds its full figure;
        // 25 accesses in 100 cycles add a quarter of it.
        if (spent)
            ua += std::uint64_t(TRAXO_POWERTRACE_MEMORY_UA) * std::min(memory, spent) / spent;
        const std::uint64_t value = m_powerMicroamps ? ua : ua / 1000u;
        for (int i = 0; i < kMaxCatchUp && cycles >= m_powerDue; ++i) {
            // Time stamp in the low 32 bits, current in the high 32.
            PushPower(std::uint64_t(Microseconds(m_powerDue, m_clockHz)) | (value << 32));
            m_powerDue += m_powerPeriod;
        }
        if (cycles >= m_powerDue)
            m_powerDue += ((cycles - m_powerDue) / m_powerPeriod + 1) * m_powerPeriod;
        // The next figure starts from this block boundary, not from the last due cycle, so no
        // cycles are counted twice.
        m_powerLastCycles = cycles;
        m_powerLastMemory = memoryAccesses;
    }
    UpdateNextDue();
}

} // namespace traxo
