#pragma once
// What QEMU executes, from its own log of each instruction it runs.
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace qtest_support {

// The instructions QEMU executes from reset before it first reaches `stop`,
// oldest first; empty when the emulator is missing or never gets there. An
// Arm image (an ELF file, or a raw image loaded at address 0) runs on the
// Cortex-M3 board (qemu-system-arm, mps2-an385); a RISC-V ELF file on an
// RV32 core with RAM from address 0 (qemu-system-riscv32's empty machine),
// from its entry point. With `encodings`, each executed address's
// instruction as QEMU lists it when it translates it is filled in too (of
// a 32-bit Thumb instruction, its first halfword).
std::vector<std::uint64_t> QemuExecutedBefore(const QString& image, std::uint64_t stop,
                                              std::map<std::uint64_t, std::uint32_t>* encodings = nullptr);

} // namespace qtest_support
