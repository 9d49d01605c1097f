#pragma once
// Thumb mnemonics in the unified-syntax spelling the GNU tools print: a
// 16-bit branch carries ".n", a 32-bit encoding of an instruction that also
// has a 16-bit encoding carries ".w", the condition stands before the suffix.
#include <string>

namespace armcore {

// csMnemonic: the decoder's mnemonic (lower case, any .w/.n suffix);
// condition: the condition code it carries (0 eq .. 13 le), -1 for none.
std::string UnifiedMnemonic(const std::string& csMnemonic, int condition, bool thumb, unsigned size);

// The two-letter condition name of a condition code (0 eq .. 13 le) as the
// GNU tools write it ("cs", "cc"), or empty.
const char* ConditionName(int code);

// The same as the decoder spells it ("hs", "lo").
const char* DecoderConditionName(int code);

} // namespace armcore
