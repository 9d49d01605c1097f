/*
 * Splits a comma-separated "key=value" text into a list of pairs and answers lookups from it.
 * Parse replaces whatever an earlier call stored. Lookups scan in text order and compare keys
 * exactly, case included, so the first of several equal keys wins.
 */
#include "platform/core/common/SemihostSettings.h"

#include "platform/core/common/PluginText.h"

namespace coreplugin {

namespace {
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

void SemihostSettings::Parse(std::string_view text)
{
    entries_.clear();
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        // Without a comma the rest is the last part, and the emptied text ends the loop.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = Trim(part.substr(0, eq));
        std::string_view value = part.substr(eq + 1);
        // The value ends at a second '=': "a=1, b = 2=3" gives a with 1 and b with 2.
        value = Trim(value.substr(0, value.find('=')));
        if (!key.empty() && !value.empty())
            entries_.emplace_back(std::string(key), std::string(value));
    }
}

bool SemihostSettings::Has(std::string_view key) const
{
    for (const auto& e : entries_) {
        if (e.first == key)
            return true;
    }
    return false;
}

std::uint64_t SemihostSettings::Number(std::string_view key, std::uint64_t fallback) const
{
    for (const auto& e : entries_) {
        if (e.first == key) {
            std::uint64_t v = 0;
            // The fallback is for absent keys; a key whose value is not a number gives 0.
            return ParseNumber(e.second, &v) ? v : 0;
        }
    }
    return fallback;
}

} // namespace coreplugin
