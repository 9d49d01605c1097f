/*
 * Splits a command line into a lower-case name and its argument text, and turns argument text into
 * signed 64-bit numbers. ParseProbeNumbers cuts a list into tokens and hands them to
 * ParseProbeNumber, which accepts a token as a whole or not at all. Malformed numbers come back as
 * an empty optional, and no state is kept between calls.
 */
#include "platform/probe/ProbeCommandText.h"

#include <cctype>
#include <charconv>

namespace traxo {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

} // namespace

// The name ends at the first blank or '=', and one '=' after it is skipped: "Speed = 4" gives
// "speed" and "4", while "a==b" keeps "=b" as its argument.
ProbeCommandText ParseProbeCommand(const std::string& text)
{
    const std::string t = Trim(text);
    std::size_t end = 0;
    while (end < t.size() && t[end] != '=' && !IsBlank(t[end]))
        ++end;
    ProbeCommandText cmd;
    cmd.name.reserve(end);
    for (std::size_t i = 0; i < end; ++i)
        cmd.name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(t[i]))));
    std::size_t rest = end;
    while (rest < t.size() && IsBlank(t[rest]))
        ++rest;
    if (rest < t.size() && t[rest] == '=')
        ++rest;
    cmd.args = Trim(t.substr(rest));
    return cmd;
}

std::optional<std::int64_t> ParseProbeNumber(const std::string& text)
{
    const std::string t = Trim(text);
    if (t.empty())
        return std::nullopt;
    std::size_t pos = 0;
    bool negative = false;
    if (t[pos] == '-' || t[pos] == '+') {
        negative = t[pos] == '-';
        ++pos;
    }
    int base = 10;
    // More than two characters must remain, so a bare "0x" is read as decimal and fails at the x.
    if (t.size() - pos > 2 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    std::uint64_t value = 0;
    const char* first = t.data() + pos;
    const char* last = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    // Hexadecimal text without a minus may fill 64 bits, so 0xFFFFFFFFFFFFFFFF becomes -1; a
    // decimal beyond INT64_MAX is refused.
    if (!negative && value > static_cast<std::uint64_t>(INT64_MAX) && base == 10)
        return std::nullopt;
    if (negative && value > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    const std::int64_t v = static_cast<std::int64_t>(value);
    return negative ? -v : v;
}

// Empty text gives an empty list, not a failure, and "1,,2" gives 1 and 2, so callers check the
// count.
std::optional<std::vector<std::int64_t>> ParseProbeNumbers(const std::string& text)
{
    std::vector<std::int64_t> values;
    std::string token;
    auto flush = [&]() -> bool {
        if (token.empty())
            return true;
        const auto v = ParseProbeNumber(token);
        token.clear();
        if (!v)
            return false;
        values.push_back(*v);
        return true;
    };
    for (char c : text) {
        if (IsBlank(c) || c == ',') {
            if (!flush())
                return std::nullopt;
        } else {
            token.push_back(c);
        }
    }
    if (!flush())
        return std::nullopt;
    return values;
}

} // namespace traxo
