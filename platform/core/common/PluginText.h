#pragma once
// Text helpers of the core support plug-ins: every text goes into a buffer
// the host owns, so each write is cut to the capacity and always terminated.
#include <cstdint>
#include <string>
#include <string_view>

namespace coreplugin {

// Copies text into buffer (capacity bytes including the terminator), cut to
// fit. Returns the number of characters written, -1 for a null buffer or a
// capacity of 0.
int CopyText(char* buffer, std::uint32_t capacity, std::string_view text);

// "0x" and upper-case hexadecimal digits, at least minDigits of them.
std::string HexText(std::uint64_t value, int minDigits);

// Upper-case hexadecimal digits without prefix, exactly digits of them
// (the low digits of the value).
std::string HexDigits(std::uint64_t value, int digits);

// Upper-cases ASCII letters.
std::string UpperAscii(std::string_view text);

// An instruction's text as the host shows it: the upper-cased mnemonic, then
// a tab and the operands when there are operands or a comment, then a tab and
// "; " with the comment when there is one.
std::string InstructionText(std::string_view mnemonic, std::string_view operands, std::string_view comment);

// A number the way the settings texts write them: "0x" hexadecimal, a leading
// 0 octal, else decimal. False when the text is not wholly a number.
bool ParseNumber(std::string_view text, std::uint64_t* value);

} // namespace coreplugin
