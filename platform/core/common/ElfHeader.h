#pragma once
// The few fields of an ELF file header the plug-ins judge a program by
// (class, byte order, machine, flags), read from the first 52 bytes.
#include <cstdint>

namespace coreplugin {

struct ElfHeader {
    std::uint8_t elfClass = 0;   // 1 = 32-bit, 2 = 64-bit
    std::uint8_t data = 0;       // 1 = little endian, 2 = big endian
    std::uint16_t machine = 0;
    std::uint32_t flags = 0;
};

constexpr std::uint16_t kElfMachineArm = 40;
constexpr std::uint16_t kElfMachineRiscv = 243;
// Arm e_flags: code is little endian in a big-endian (BE8) image.
constexpr std::uint32_t kElfFlagArmBe8 = 0x00800000u;

// False when size is below 52, the image is null, the magic is wrong or the
// class or byte order is unknown.
bool ReadElfHeader(std::uint32_t size, const std::uint8_t* image, ElfHeader* out);

} // namespace coreplugin
