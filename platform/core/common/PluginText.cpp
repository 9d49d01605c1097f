/*
 * Formats numbers and instruction lines, copies texts into fixed buffers and parses setting
 * numbers. HexText works out a digit count and leaves the digits to HexDigits, and InstructionText
 * builds on UpperAscii. CopyText and ParseNumber stand on their own.
 */
#include "platform/core/common/PluginText.h"

#include "platform/HexDigit.h"

#include <cstring>

namespace coreplugin {

int CopyText(char* buffer, std::uint32_t capacity, std::string_view text)
{
    if (!buffer || capacity == 0)
        return -1;
    // One byte is kept for the terminator: "hello" with capacity 4 is stored as "hel" and returns
    // 3.
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // An empty view may carry a null data pointer, which memcpy must not get even for zero bytes.
    if (n)
        std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::string HexDigits(std::uint64_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (digits <= 0)
        return {};
    if (digits > 16)
        digits = 16;
    std::string out(static_cast<std::size_t>(digits), '0');
    // Filled from the right, so higher digits that do not fit are dropped: 0x1234 with 2 digits
    // gives "34".
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::string HexText(std::uint64_t value, int minDigits)
{
    int digits = 1;
    // Counts the digits the value needs, at least one for 0. minDigits can only widen this: 0x1F
    // with 4 gives "0x001F", 0x12345 with 4 keeps all five.
    for (std::uint64_t v = value >> 4; v; v >>= 4)
        ++digits;
    if (digits < minDigits)
        digits = minDigits;
    return "0x" + HexDigits(value, digits);
}

std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string InstructionText(std::string_view mnemonic, std::string_view operands, std::string_view comment)
{
    std::string text = UpperAscii(mnemonic);
    // A comment without operands still gets this tab, so it stays in the third column.
    if (!operands.empty() || !comment.empty()) {
        text += '\t';
        text += operands;
    }
    if (!comment.empty()) {
        text += "\t; ";
        text += comment;
    }
    return text;
}

bool ParseNumber(std::string_view text, std::uint64_t* value)
{
    if (text.empty() || !value)
        return false;
    unsigned base = 10;
    std::size_t i = 0;
    // More than two characters are required, so a bare "0x" does not pass as a number without
    // digits. A lone "0" stays decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        i = 1;
    }
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        // The base limits the digits too: "08" is octal and fails at the 8.
        if (digit < 0 || unsigned(digit) >= base)
            return false;
        const unsigned d = unsigned(digit);
        // Tests before multiplying whether v * base + d still fits in 64 bits. The largest value,
        // 18446744073709551615, passes; the same number ending in 6 is refused.
        if (v > (~std::uint64_t(0) - d) / base)
            return false;
        v = v * base + d;
    }
    *value = v;
    return true;
}

} // namespace coreplugin
