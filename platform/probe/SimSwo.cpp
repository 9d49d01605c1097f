#include "platform/probe/SimSwo.h"

#include "platform/probe/Traxo.h"

#include <algorithm>

namespace traxo {

namespace {

// The SWO prescaler of a Cortex-M divides the core clock by 1 to 8192.
constexpr std::uint32_t kMaxPrescaler = 8192;

} // namespace

void SimSwo::Stimulus(unsigned port, std::uint32_t value, unsigned size)
{
    if (port >= kPorts || !(m_enabled & (1u << port)))
        return;
    std::deque<std::uint8_t>& q = m_ports[port];
    for (unsigned i = 0; i < size && i < 4; ++i) {
        // A real probe's buffer overflows the same way: new bytes are lost.
        if (m_held >= TRAXOARM_SWO_BUFFER_SIZE) {
            ++m_lost;
            continue;
        }
        q.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        ++m_held;
    }
}

std::uint32_t SimSwo::Read(unsigned port, std::uint8_t* data, std::uint32_t count)
{
    if (port >= kPorts)
        return 0;
    m_lastRead = port;
    const std::deque<std::uint8_t>& q = m_ports[port];
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, q.size()));
    std::copy_n(q.begin(), n, data);
    return n;
}

void SimSwo::Drop(std::uint32_t count)
{
    std::deque<std::uint8_t>& q = m_ports[m_lastRead];
    const std::size_t n = std::min<std::size_t>(count, q.size());
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    m_held -= n;
}

void SimSwo::Clear()
{
    for (std::deque<std::uint8_t>& q : m_ports)
        q.clear();
    m_held = 0;
    m_lost = 0;
}

std::uint32_t SimSwo::CompatibleSpeeds(std::uint32_t cpuHz, std::uint32_t maxHz, std::uint32_t* speeds, std::uint32_t count)
{
    const std::uint32_t limit = (maxHz == 0 || maxHz > TRAXOARM_SWO_MAX_SPEED) ? TRAXOARM_SWO_MAX_SPEED : maxHz;
    std::uint32_t n = 0;
    for (std::uint32_t k = 1; k <= kMaxPrescaler && n < count && cpuHz != 0; ++k) {
        // Only exact divisions: a UART receiver needs the rate the core
        // really sends at.
        if (cpuHz % k != 0 || cpuHz / k > limit)
            continue;
        speeds[n++] = cpuHz / k;
    }
    return n;
}

} // namespace traxo
