#pragma once
// The semihosting settings text the debugger hands to InitSemihosting:
// "Key=Value" entries joined by ",". The first entry of a key counts.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace coreplugin {

class SemihostSettings {
public:
    void Parse(std::string_view text);
    void Clear() { entries_.clear(); }

    bool Has(std::string_view key) const;
    // The value as a number (0x hexadecimal, leading 0 octal, else decimal);
    // absent gives fallback, a value that is not a number gives 0.
    std::uint64_t Number(std::string_view key, std::uint64_t fallback) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

} // namespace coreplugin
