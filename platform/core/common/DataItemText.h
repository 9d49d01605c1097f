#pragma once
// Texts of data items inside code (literal pools, tables): the assembler
// directive with the value, and the encoding column.
#include <cstdint>
#include <string>

namespace coreplugin {

// ".byte", ".short", ".word" or ".quad" with the value for sizes 1, 2, 4 and
// 8, otherwise ".byte" with every byte; tab-separated like instruction texts.
// False when the bytes cannot be read through the host or size is 0 or above 64.
bool DataItemText(std::uint64_t address, std::uint32_t size, bool bigEndian, std::string* text);

// The value's hexadecimal digits for sizes 1, 2, 4 and 8, otherwise the bytes
// in memory order separated by blanks.
bool DataItemEncoding(std::uint64_t address, std::uint32_t size, bool bigEndian, std::string* text);

} // namespace coreplugin
