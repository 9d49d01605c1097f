/*
 * Turns the decoder's mnemonics into the unified spelling by taking them apart and putting them
 * together again. UnifiedMnemonic strips the width suffix, then the condition in the decoder's
 * spelling, and is left with a bare base. It appends the condition in the other spelling and picks
 * a suffix from the base, the encoding size and a table of instructions that exist in both widths.
 */
#include "platform/core/arm/ArmMnemonic.h"

#include <array>
#include <string_view>

namespace armcore {

namespace {

// Instructions with both a 16-bit and a 32-bit Thumb encoding (ARMv7-M).
// Their 32-bit forms are written with ".w" so that the width is visible.
// (The 16-bit RSBS #0 is written NEGS, so RSB never takes the suffix.)
constexpr std::array<std::string_view, 45> kNarrowCapable = {
    "adc", "add", "and", "asr", "b", "bic", "cmn", "cmp", "eor", "ldm", "ldmia", "ldr", "ldrb",
    "ldrh", "ldrsb", "ldrsh", "lsl", "lsr", "mov", "mul", "mvn", "nop", "orr", "pop", "push", "rev",
    "rev16", "revsh", "ror", "udf", "sbc", "sev", "stm", "stmia", "str", "strb", "strh", "sub",
    "sxtb", "sxth", "tst", "uxtb", "uxth", "wfe", "wfi",
};

bool IsNarrowCapable(std::string_view base)
{
    for (std::string_view n : kNarrowCapable) {
        if (n == base)
            return true;
    }
    return base == "yield";
}

bool EndsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

const char* ConditionName(int code)
{
    static const char* const kNames[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                         "hi", "ls", "ge", "lt", "gt", "le"};
    return code >= 0 && code < 14 ? kNames[code] : "";
}

const char* DecoderConditionName(int code)
{
    static const char* const kNames[] = {"eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc",
                                         "hi", "ls", "ge", "lt", "gt", "le"};
    return code >= 0 && code < 14 ? kNames[code] : "";
}

// Example: "bhs.w" with condition 2 and size 4 becomes "bhs", then base "b", then "bcs", and ends
// as "bcs.w".
std::string UnifiedMnemonic(const std::string& csMnemonic, int condition, bool thumb, unsigned size)
{
    std::string m = csMnemonic;
    if (EndsWith(m, ".w") || EndsWith(m, ".n"))
        m.resize(m.size() - 2);
    std::string baseText = m;
    const std::string decoderCond = DecoderConditionName(condition);
    // The size test keeps at least one character of base, so a mnemonic equal to the condition
    // name is not emptied.
    if (!decoderCond.empty() && EndsWith(baseText, decoderCond) && baseText.size() > decoderCond.size())
        baseText.resize(baseText.size() - decoderCond.size());
    m = baseText + ConditionName(condition);
    if (!thumb)
        return m;
    const std::string_view base = baseText;
    if (size == 2)
        return base == "b" ? m + ".n" : m;
    if (IsNarrowCapable(base))
        return m + ".w";
    // Flag-setting forms are not in the table, so the final s is dropped for a second lookup:
    // "adds" is found as "add" and becomes "adds.w".
    if (base.size() > 1 && base.back() == 's' && IsNarrowCapable(base.substr(0, base.size() - 1)))
        return m + ".w";
    return m;
}

} // namespace armcore
