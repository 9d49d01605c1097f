#pragma once
// Text scanning behind syntax colouring and cursor navigation: a C/C++
// tokenizer that carries comments and strings from line to line, a
// tokenizer for disassembly text, and lookups of words, expressions,
// include names and braces around a position. Only ASCII letters and digits
// count as such; positions and lengths are character indexes.
#include "foundation/Types.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

struct TokenRange {
    I32 start = 0;
    I32 length = 0;
    bool operator==(const TokenRange&) const = default;
};

// The colour role of a token.
enum SyntaxTokenKind : int {
    STK_PLAIN = 0,
    STK_COMMENT = 1,
    STK_STRING = 2, // also include file names
    STK_KEYWORD = 3,
    STK_DIRECTIVE = 4,
    STK_IDENTIFIER = 5,
    STK_MNEMONIC = 6,
    STK_LABEL = 7,
    STK_IMMEDIATE = 8,
    STK_REGISTER = 9,
};

enum SourceLanguageKind : int {
    SLK_OTHER = 0,
    SLK_C = 1,
    SLK_CPP = 2,
    SLK_ASSEMBLER = 3,   // ";" starts a comment
    SLK_DISASSEMBLY = 4, // disassembly views and "asm" files
};

// Scanner states carried from one line to the next.
enum SourceScanState : int {
    SSS_IDLE = 0,
    SSS_BLOCK_COMMENT = 1,
    SSS_LINE_COMMENT = 2,
    SSS_SEMICOLON_COMMENT = 3,
    SSS_IDENTIFIER = 4,
    SSS_STRING = 5,
    SSS_CHAR = 6,
    SSS_INCLUDE_NAME = 7,
    SSS_DIRECTIVE = 8,
    SSS_IMMEDIATE = 9,
    SSS_WORD = 10,
    SSS_SYMBOL_REF = 11,
};

bool IsDelimiterChar(QChar c);
const QSet<QString>& CppKeywordList();
const QSet<QString>& PreprocessorDirectiveList();

// Splits one line into token ranges and kinds; state (may be null for 0) is
// the scanner state at the start of the line and receives the state at its
// end. The mnemonic start column is remembered for disassembly text.
void TokenizeSourceLine(int language, int mnemonicColumn, const QString& text, QList<TokenRange>& ranges,
                        QList<SyntaxTokenKind>& kinds, int* state);
void TokenizeDisassemblyLine(const QString& text, QList<TokenRange>& ranges, QList<SyntaxTokenKind>& kinds,
                             int* state);
// Inserts plain ranges for every stretch of the text no range covers.
void FillRangeGaps(QList<TokenRange>& ranges, QList<SyntaxTokenKind>& kinds, int textLength);
// The scanner state at the start of each line of a multi-line text (0 for
// the first); empty for an empty text.
void ScanLineStartStates(const QString& text, QList<int>& states);
void CollectCommentRanges(const QString& text, QList<TokenRange>& ranges);
// Overwrites every character of comments and string literals (quotes
// included) other than CR and LF with fill, so positions and line numbers
// stay.
void MaskCommentRanges(QString& text, QChar fill);

void FindWordBounds(const QString& text, int position, int* start, int* length);
void FindQualifiedWordBounds(const QString& text, int position, int* start, int* length);
// The C expression path (members, "->", "::" and indexes) around the
// position; start 0 and length 0 when there is none.
void FindExpressionAt(const QString& text, int position, int* start, int* length);
bool IsInsideOpenBracket(const QString& text, int position);
// The quoted or angle-bracketed name on the position's line; start -1 and
// length 0 when there is none.
void FindIncludeNameAt(const QString& text, int position, int* start, int* length);
// Index of the "}" closing the block that is open at the start position, or
// -1.
int FindMatchingBrace(const QString& text, int startPosition);
