#pragma once
// What QEMU executes, from its own log of each instruction it runs.
#include <QString>

#include <cstdint>
#include <vector>

namespace qtest_support {

// The instructions QEMU's Cortex-M3 board (qemu-system-arm, mps2-an385)
// executes from reset before it first reaches `stop`, oldest first; empty
// when the emulator is missing or never gets there. The image is an ELF
// file or a raw image loaded at address 0.
std::vector<std::uint64_t> QemuExecutedBefore(const QString& image, std::uint64_t stop);

} // namespace qtest_support
