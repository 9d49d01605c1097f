/*
 * Reads tokens straight from the context's text by moving pos; no token list is built, so a caller
 * can save a position and scan the same text again. The matching functions skip white space first
 * and leave an unsuitable token unread. False can mean either that the token is absent or that
 * skipping met an unclosed comment, and context->error tells the two apart. Line feeds are passed
 * in ScriptSkipSpace, which keeps line and lineStart in step with pos.
 */
#include "commands/ScriptLexer.h"

#include "foundation/CStringHelpers.h"

#include <cstring>

char ScriptPeekChar(const ScriptContext* context, std::size_t offset)
{
    // The first test keeps the difference from going negative before its cast to unsigned;
    // comparing lengths avoids forming a pointer past the end.
    if (context->pos >= context->textEnd || std::size_t(context->textEnd - context->pos) <= offset)
        return 0;
    return context->pos[offset];
}

bool ScriptAtEnd(const ScriptContext* context)
{
    return context->pos >= context->textEnd;
}

namespace {

void PassLineFeed(ScriptContext* context)
{
    // Called while pos is still on the line feed, so the first character of the new line lies at
    // distance 1 from lineStart.
    context->lineStart = context->pos;
    ++context->line;
}

} // namespace

bool ScriptSkipSpace(ScriptContext* context)
{
    while (context->pos < context->textEnd) {
        const char c = *context->pos;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++context->pos;
        } else if (c == '\n') {
            PassLineFeed(context);
            ++context->pos;
        } else if (c == '/' && ScriptPeekChar(context, 1) == '/') {
            context->pos += 2;
            // Stops in front of the line feed, so that the outer loop counts it.
            while (context->pos < context->textEnd && *context->pos != '\r' && *context->pos != '\n')
                ++context->pos;
        } else if (c == '/' && ScriptPeekChar(context, 1) == '*') {
            context->pos += 2;
            for (;;) {
                if (context->pos >= context->textEnd) {
                    ScriptReportError(context, "C-comment has not been closed properly");
                    return false;
                }
                if (*context->pos == '*' && ScriptPeekChar(context, 1) == '/') {
                    context->pos += 2;
                    break;
                }
                if (*context->pos == '\n')
                    PassLineFeed(context);
                ++context->pos;
            }
        } else {
            break;
        }
    }
    return true;
}

// White space in front is consumed although the identifier is not, so pos stands on the identifier
// and a caller passes it by adding the length.
std::size_t ScriptPeekIdentifier(ScriptContext* context, const char** start)
{
    *start = context->pos;
    if (!ScriptSkipSpace(context))
        return 0;
    *start = context->pos;
    if (!ScriptIsIdentifierStart(ScriptPeekChar(context)))
        return 0;
    const char* p = context->pos;
    // The dot belongs to the name: "File.Open" is one identifier of 9 characters.
    while (p < context->textEnd && ScriptIsIdentifierChar(*p))
        ++p;
    return std::size_t(p - context->pos);
}

std::size_t ScriptReadIdentifier(ScriptContext* context, const char** start)
{
    const std::size_t length = ScriptPeekIdentifier(context, start);
    context->pos += length;
    return length;
}

// Looking for "do" at "done" gives length 4 against 2 and fails; the length test also keeps memcmp
// inside the text.
bool ScriptIsKeywordAt(ScriptContext* context, const char* keyword)
{
    const char* start;
    const std::size_t length = ScriptPeekIdentifier(context, &start);
    // Identifiers run over every character that may follow a keyword, so an
    // exact length match is the keyword rule.
    return length == std::strlen(keyword) && std::memcmp(start, keyword, length) == 0;
}

bool ScriptMatchKeyword(ScriptContext* context, const char* keyword)
{
    if (!ScriptIsKeywordAt(context, keyword))
        return false;
    context->pos += std::strlen(keyword);
    return true;
}

bool ScriptMatchChar(ScriptContext* context, char c)
{
    if (!ScriptSkipSpace(context))
        return false;
    if (ScriptPeekChar(context) != c)
        return false;
    ++context->pos;
    return true;
}

bool ScriptExpectChar(ScriptContext* context, char c)
{
    if (ScriptMatchChar(context, c))
        return true;
    // An unclosed comment has already been reported by then; its message must not be replaced.
    if (!context->error)
        ScriptReportError(context, "Expected a '%c'", c);
    return false;
}

bool ScriptMatchToken(ScriptContext* context, const char* token)
{
    if (!ScriptSkipSpace(context))
        return false;
    const std::size_t n = std::strlen(token);
    // There is no boundary rule as for keywords: a token also matches as the beginning of a longer
    // one, so in a list tried in order the longer must come first.
    if (std::size_t(context->textEnd - context->pos) < n || std::memcmp(context->pos, token, n) != 0)
        return false;
    context->pos += n;
    return true;
}

bool ScriptIntegerStartsHere(ScriptContext* context)
{
    const char c = ScriptPeekChar(context);
    // The minus must touch the digit: "- 5" is no integer here.
    return ScriptIsDigit(c) || (c == '-' && ScriptIsDigit(ScriptPeekChar(context, 1)));
}

bool ScriptParseInteger(ScriptContext* context, I64* value, bool required)
{
    *value = 0;
    if (!ScriptSkipSpace(context))
        return false;
    if (!ScriptIntegerStartsHere(context)) {
        if (required)
            ScriptReportError(context, "expected an integer value");
        return false;
    }
    bool negative = false;
    if (ScriptPeekChar(context) == '-') {
        negative = true;
        ++context->pos;
    }
    // Unsigned, so that overflow wraps with defined behaviour: 18446744073709551615 comes out as
    // -1.
    U64 v = 0;
    // Without a hexadecimal digit after "0x" the decimal branch reads the 0 and leaves pos on the
    // "x". "0x1F" gives 1 * 16 + 15 = 31.
    if (ScriptPeekChar(context) == '0' && ScriptPeekChar(context, 1) == 'x' && HexValue(ScriptPeekChar(context, 2)) >= 0) {
        context->pos += 2;
        for (int d; (d = HexValue(ScriptPeekChar(context))) >= 0; ++context->pos)
            v = v * 16 + U64(d);
    } else {
        for (char c; ScriptIsDigit(c = ScriptPeekChar(context)); ++context->pos)
            v = v * 10 + U64(c - '0');
    }
    *value = I64(negative ? U64(0) - v : v);
    return true;
}

// The result points into the script text and has no terminator; the length bounds it. When no
// quote stands there, it returns false without reporting an error.
bool ScriptParseString(ScriptContext* context, const char** start, std::size_t* length)
{
    *start = nullptr;
    *length = 0;
    if (!ScriptSkipSpace(context) || ScriptPeekChar(context) != '"')
        return false;
    const char* p = context->pos + 1;
    // A backslash has no special meaning, so a quote after one ends the literal too.
    while (p < context->textEnd && *p != '"' && *p != '\n')
        ++p;
    if (p >= context->textEnd || *p != '"') {
        // Moved before the report, so that pos stands where the literal broke off instead of at
        // its opening quote.
        context->pos = p;
        ScriptReportError(context, "illegal character in string");
        return false;
    }
    *start = context->pos + 1;
    *length = std::size_t(p - *start);
    context->pos = p + 1;
    return true;
}
