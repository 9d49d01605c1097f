/*
 * Turns data bytes read through the host into two texts, a directive with operands and a plain
 * encoding. Both functions split the same way: sizes 1, 2, 4 and 8 are read as one value in the
 * given byte order, other sizes up to 64 as single bytes in memory order. The output string is
 * assigned only after the read succeeded.
 */
#include "platform/core/common/DataItemText.h"

#include <vector>

#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"

namespace coreplugin {

namespace {
constexpr std::uint32_t kMaxDataItem = 64;

bool IsValueSize(std::uint32_t size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}
} // namespace

bool DataItemText(std::uint64_t address, std::uint32_t size, bool bigEndian, std::string* text)
{
    if (!text || size == 0 || size > kMaxDataItem)
        return false;
    if (IsValueSize(size)) {
        std::uint64_t value = 0;
        if (!HostReadValue(address, size, bigEndian, &value))
            return false;
        const char* directive = size == 1 ? ".byte" : size == 2 ? ".short" : size == 4 ? ".word" : ".quad";
        *text = std::string(directive) + "\t" + HexText(value, static_cast<int>(size) * 2);
        return true;
    }
    // bigEndian plays no part from here on, since single bytes have no order to swap.
    std::vector<std::uint8_t> bytes(size);
    if (!HostReadMem(address, size, bytes.data()))
        return false;
    std::string out = ".byte\t";
    for (std::uint32_t i = 0; i < size; ++i) {
        if (i)
            out += ", ";
        out += HexText(bytes[i], 2);
    }
    *text = out;
    return true;
}

bool DataItemEncoding(std::uint64_t address, std::uint32_t size, bool bigEndian, std::string* text)
{
    if (!text || size == 0 || size > kMaxDataItem)
        return false;
    if (IsValueSize(size)) {
        std::uint64_t value = 0;
        if (!HostReadValue(address, size, bigEndian, &value))
            return false;
        *text = HexDigits(value, static_cast<int>(size) * 2);
        return true;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!HostReadMem(address, size, bytes.data()))
        return false;
    // Bytes 01 02 0A become "01 02 0A"; the separator goes before each byte but the first, so none
    // trails.
    std::string out;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += HexDigits(bytes[i], 2);
    }
    *text = out;
    return true;
}

} // namespace coreplugin
