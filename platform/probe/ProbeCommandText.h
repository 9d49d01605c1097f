#pragma once
// Parsing of the probe library's text commands: "name", "name=value" or
// "name value", numbers in decimal or with a 0x prefix (C locale).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace traxo {

struct ProbeCommandText {
    std::string name; // lower case
    std::string args; // trimmed
};

ProbeCommandText ParseProbeCommand(const std::string& text);

// A whole text as a signed number; nothing for anything else.
std::optional<std::int64_t> ParseProbeNumber(const std::string& text);

// Numbers separated by blanks or commas; nothing when one is malformed.
std::optional<std::vector<std::int64_t>> ParseProbeNumbers(const std::string& text);

} // namespace traxo
