#pragma once
// Lexical rules of the project-script language over the context's text:
// white space and comments, identifiers (letters, digits, "_" and "."),
// keywords, integer and string literals. Every read is bounded by the
// text's end; nothing assumes a terminating zero.
#include "commands/ScriptContext.h"

#include <cstddef>

inline bool ScriptIsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool ScriptIsDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool ScriptIsIdentifierStart(char c)
{
    return ScriptIsLetter(c) || c == '_';
}
inline bool ScriptIsIdentifierChar(char c)
{
    return ScriptIsLetter(c) || ScriptIsDigit(c) || c == '_' || c == '.';
}

// The character offset places after the position; 0 at or past the end.
char ScriptPeekChar(const ScriptContext* context, std::size_t offset = 0);
bool ScriptAtEnd(const ScriptContext* context);

// Skips white space and comments, counting lines. False (with "C-comment has
// not been closed properly") for a "/*" without "*/".
bool ScriptSkipSpace(ScriptContext* context);

// After white space: the identifier standing at the position (length 0 when
// none); the position does not move.
std::size_t ScriptPeekIdentifier(ScriptContext* context, const char** start);
// Consumes the identifier ScriptPeekIdentifier found.
std::size_t ScriptReadIdentifier(ScriptContext* context, const char** start);

// After white space: consumes the keyword when it stands there and no
// identifier character follows it.
bool ScriptMatchKeyword(ScriptContext* context, const char* keyword);
bool ScriptIsKeywordAt(ScriptContext* context, const char* keyword);

// After white space: consumes c when it stands there.
bool ScriptMatchChar(ScriptContext* context, char c);
// As ScriptMatchChar, else reports "Expected a '%c'".
bool ScriptExpectChar(ScriptContext* context, char c);
// After white space: consumes the token text when it stands there.
bool ScriptMatchToken(ScriptContext* context, const char* token);

// An optional "-" directly in front, then "0x" and hexadecimal digits or
// decimal digits; wraps modulo 2^64. Nothing there: false, and with required
// the error "expected an integer value".
bool ScriptParseInteger(ScriptContext* context, I64* value, bool required);
bool ScriptIntegerStartsHere(ScriptContext* context);

// A string literal at the position (after white space): its characters
// without the quotes. A line feed or the end before the closing quote gives
// "illegal character in string".
bool ScriptParseString(ScriptContext* context, const char** start, std::size_t* length);
