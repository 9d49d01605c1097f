#pragma once
// Small fixed-buffer helpers for zero-terminated 8-bit texts: hexadecimal
// digit texts, time stamps, blanks, bounded copies and small number readers.
//
// Texts handed out in the module's static buffers (ScratchTextBuffer and a
// ring of five 1024-byte buffers) belong to the calling thread and stay valid
// until that thread reuses the buffer: copy them at once.
#include "foundation/Types.h"

#include <cstddef>

// The second 2048-byte static buffer: time stamps, FormatHexCString without a
// buffer and the float display share it.
char* ScratchTextBuffer();
constexpr size_t SCRATCH_TEXT_BUFFER_SIZE = 2048;

// The value of one hexadecimal digit character, or -1 for any other.
int HexValue(char c);

// Hexadecimal digits a value needs: 1 up to 15, 2 up to 255, ... 16.
int HexDigitCount(U64 value);

// "0x" (with the prefix flag) and digitCount upper-case digits, most
// significant first; a count of 0 means HexDigitCount(value); digits beyond
// the sixteenth are '0'; counts are capped at 1000. A caller buffer must
// hold prefix + digits + 1 bytes; a null buffer uses the next ring buffer.
const char* FormatHexDigits(char* buffer, U64 value, bool prefix, int digitCount);

// "0x" and HexDigitCount(value) upper-case digits (buffer of at least 19
// bytes, or null for ScratchTextBuffer).
const char* FormatHexCString(char* buffer, U64 value);

// Time stamp text in ScratchTextBuffer: the value in nanoseconds (nanosecond
// flag) or microseconds, as [[H:]MM:]S.mmm[ ]uuu[[ ]nnn] with " s" appended
// under the unit flag and blanks between the digit groups under the blank flag.
const char* FormatTimeStampCString(U64 value, bool unit, bool nanoseconds, bool blanks);

// Width in characters of the time-stamp text of a time in nanoseconds.
int TimeTextWidth(double nanoseconds);

// n blanks: "" for n <= 0, at most 1023.
const char* BlankString(int n);

// The part after the last '/' or '\'; "" when there is none or for null.
const char* FileNameOfCPath(const char* path);

// Copies at most capacity-1 characters and terminates; nothing for a null
// argument or a capacity of 0.
void CopyCString(char* destination, const char* source, size_t capacity);

// Appends at most n characters of source, keeping the text below capacity
// characters, terminated.
void AppendCString(char* buffer, const char* source, size_t n, size_t capacity);

// Replace in place within a buffer of capacity bytes: 0, or -1 for a null or
// empty argument or when the next replacement would make the text reach
// capacity characters (the replacements made so far are kept).
int ReplaceAllCString(size_t capacity, char* text, const char* pattern, const char* replacement);
int ReplaceFirstCString(size_t capacity, char* text, const char* pattern, const char* replacement);

// Puts '"' before and after the text in place (the buffer must hold 256
// bytes); -1 for null or a text of 254 characters or more.
int QuoteCString(char* text);

// Takes the first run of hexadecimal digits and 'x'/'X' (at most 16) and
// reads its first 15 characters as base 16 ("0x" allowed), the full 32 bits;
// larger values give 0xFFFFFFFF. out may be null (check only). 0 or -1.
int ParseHexCString(const char* text, U32* out);

// "0x"/"0X" and at least one hexadecimal digit, or decimal digits; reading
// stops at the first other character; the value wraps at 32 bits. Any other
// beginning (a sign or a blank too) gives -1 and leaves out unchanged.
int ParseIntCString(const char* text, I32* out);

// Skips blanks, tab, CR, LF, an optional '-', an optional "0x"; needs one or
// more hexadecimal digits; moves the cursor past them. 0, or -1 with neither
// the value nor the cursor touched.
int ParseHexInt64(const char** cursor, U64* out);

// Byte-order readers; the caller guarantees 4 or 8 readable bytes.
U32 ReadUInt32Endian(const U8* bytes, bool bigEndian);
U64 ReadUInt64Endian(const U8* bytes, bool bigEndian);
