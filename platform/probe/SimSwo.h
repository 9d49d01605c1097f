#pragma once
// The SWO output of the simulated Cortex-M: what the program writes to the
// ITM stimulus ports, held per port until the probe's reader removes it.
// Stimulus() is called from the CPU (inside a slice), everything else from
// the probe's side while no slice runs.
#include <array>
#include <cstdint>
#include <deque>

namespace traxo {

class SimSwo {
public:
    static constexpr unsigned kPorts = 32;

    void Enable(std::uint32_t portMask) { m_enabled |= portMask; }
    void Disable(std::uint32_t portMask) { m_enabled &= ~portMask; }
    std::uint32_t EnabledPorts() const { return m_enabled; }

    // A write of `size` bytes (little-endian value) to a stimulus port.
    void Stimulus(unsigned port, std::uint32_t value, unsigned size);
    // Copies up to count held bytes of a port without removing them.
    std::uint32_t Read(unsigned port, std::uint8_t* data, std::uint32_t count);
    // Removes the first count bytes of the port read last.
    void Drop(std::uint32_t count);
    void Clear();
    std::uint64_t Held() const { return m_held; }
    std::uint64_t Lost() const { return m_lost; }

    // SWO speeds a core clock can produce and the probe can sample, fastest
    // first; returns how many were written.
    static std::uint32_t CompatibleSpeeds(std::uint32_t cpuHz, std::uint32_t maxHz, std::uint32_t* speeds, std::uint32_t count);

private:
    std::uint32_t m_enabled = 0;
    std::array<std::deque<std::uint8_t>, kPorts> m_ports;
    unsigned m_lastRead = 0;
    std::uint64_t m_held = 0;
    std::uint64_t m_lost = 0;
};

} // namespace traxo
