/*
 * Checks an ELF identification and then decodes machine and flags in the byte order the header
 * itself declares. The output is written after the checks, so a refused header leaves it as it
 * was.
 */
#include "platform/core/common/ElfHeader.h"

namespace coreplugin {

bool ReadElfHeader(std::uint32_t size, const std::uint8_t* image, ElfHeader* out)
{
    if (!image || !out || size < 52)
        return false;
    if (image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' || image[3] != 'F')
        return false;
    const std::uint8_t cls = image[4];
    const std::uint8_t data = image[5];
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return false;
    const bool big = data == 2;
    auto u16 = [&](unsigned off) {
        return static_cast<std::uint16_t>(big ? (image[off] << 8) | image[off + 1]
                                              : image[off] | (image[off + 1] << 8));
    };
    // Each byte is widened to 32 bits before its shift, since a shift by 24 could reach the sign
    // bit of an int. Bytes 00 80 00 00 give 0x00800000 in big endian and 0x00008000 in little
    // endian.
    auto u32 = [&](unsigned off) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(image[off + i]) << (big ? 8 * (3 - i) : 8 * i);
        return v;
    };
    out->elfClass = cls;
    out->data = data;
    out->machine = u16(18);
    // e_flags: offset 36 in a 32-bit header, 48 in a 64-bit one; both lie
    // inside the 52 bytes.
    out->flags = u32(cls == 1 ? 36 : 48);
    return true;
}

} // namespace coreplugin
