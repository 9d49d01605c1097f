#pragma once
// Inputs that stand for several sections at once: each part but the last is
// a 32-bit little-endian length and that many bytes (cut at the end of the
// input); the last part is the rest. The seed maker writes the same layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzPart {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline std::vector<FuzzPart> SplitFuzzParts(const uint8_t* data, size_t size, size_t count)
{
    std::vector<FuzzPart> parts(count);
    size_t at = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        uint32_t length = 0;
        for (int b = 0; b < 4 && at < size; ++b, ++at)
            length |= uint32_t(data[at]) << (8 * b);
        const size_t take = length < size - at ? length : size - at;
        parts[i] = {data + at, take};
        at += take;
    }
    if (count)
        parts[count - 1] = {data + at, size - at};
    return parts;
}

inline void AppendFuzzPart(std::string& out, const std::string& part, bool last)
{
    if (!last) {
        const uint32_t n = uint32_t(part.size());
        for (int b = 0; b < 4; ++b)
            out.push_back(char((n >> (8 * b)) & 0xFF));
    }
    out += part;
}
