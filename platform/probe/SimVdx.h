#pragma once
// The probe's side of the real-time transfer (VDX): finding the control
// block of platform/probe/VdxLayout.h in target memory and moving bytes
// through its rings. Every call re-checks what it reads from the target, so
// a program that resets, moves or corrupts its block gives "not found" or an
// error, never an access outside the rings the block describes.
#include "platform/probe/Traxo.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace traxo {

class SimVdx {
public:
    // Target memory as the probe reaches it while the CPU is paused; false
    // when any byte of the range cannot be reached.
    struct Memory {
        std::function<bool(std::uint64_t, void*, std::uint32_t)> read;
        std::function<bool(std::uint64_t, const void*, std::uint32_t)> write;
    };
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>; // start, size

    // Where to look: a fixed address (all ones: none) or the ranges.
    void Start(std::uint64_t fixedAddr, Ranges ranges);
    void Stop() { m_started = false; }
    bool Started() const { return m_started; }

    // Bytes moved (0 while no block is found), negative on error.
    int Read(const Memory& mem, std::uint32_t upIndex, std::uint8_t* data, std::uint32_t count);
    int Write(const Memory& mem, std::uint32_t downIndex, const std::uint8_t* data, std::uint32_t count);
    void Status(const Memory& mem, TRAXO_VDX_STATUS& status);

private:
    struct Header {
        std::uint32_t upCount = 0;
        std::uint32_t downCount = 0;
    };
    struct Ring {
        std::uint64_t descriptor = 0; // address of the ring's descriptor
        std::uint32_t buffer = 0;
        std::uint32_t size = 0;
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
    };

    bool ReadHeader(const Memory& mem, std::uint64_t addr, Header& header) const;
    // Finds (or re-checks) the block; false when there is none.
    bool Locate(const Memory& mem, Header& header);
    // Reads and checks ring `index`; 0, or negative for a corrupt ring.
    int LoadRing(const Memory& mem, std::uint32_t index, Ring& ring) const;

    bool m_started = false;
    std::uint64_t m_fixedAddr = ~std::uint64_t(0);
    Ranges m_ranges;
    bool m_found = false;
    std::uint64_t m_addr = 0;
};

} // namespace traxo
