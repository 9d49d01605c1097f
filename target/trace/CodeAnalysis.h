#pragma once
// Code analysis: turns target addresses into decoded instructions through
// the core module, keeps the formatted text of every decoded instruction by
// address, counts the instructions of address ranges, and finds an address
// from which a disassembly view can start decoding in step with the code.
// Free functions over module-wide state; user-interface thread only.
#include "foundation/Types.h"

#include <QList>
#include <QString>

// Ranges of this many bytes or more are neither decoded nor counted.
constexpr U64 CODE_ANALYSIS_RANGE_LIMIT = 100000000;
// How far back the decode-start search looks.
constexpr U64 CODE_ANALYSIS_DECODE_LOOKBACK = 10000;

struct CodeRange {
    U64 start = 0;
    U64 end = 0; // exclusive
};

struct CodeRangeItem {
    U64 start = 0;
    U64 size = 0;
};

// Drops the text cache and the count cache.
void ClearInstructionCaches();
bool IsInstructionTextCached(U64 address);
// The cached text; empty for all ones or an address never decoded.
QString GetInstructionText(U64 address);
QString LookupInstructionText(U64 address, const QString& defaultText);
// Decodes one item and caches its text; the length in bytes, never less
// than the minimum instruction length.
U32 AnalyzeInstruction(U64 address);
// Decodes every item of [start, end); the first maxCount item addresses go
// to addresses (may be null). 0, or -1 for a reversed or empty range or one
// over the limit (with a warning).
int AnalyzeRange(U64 start, U64 end, U32 maxCount, U64* addresses);
// The number of ranges decoded; -1 for a null array.
int AnalyzeRanges(U32 count, const CodeRange* ranges);
// 0 after decoding the function at the address, -1 when there is none.
int AnalyzeFunctionAt(U64 address);
// Instruction starts in [start, end), cached.
U64 CountInstructions(U64 start, U64 end);
U64 CountRangeListInstructions(const QList<CodeRangeItem>& ranges);
// An address at or below the given one from which decoding stays on
// instruction boundaries; found (may be null) tells whether a code start was
// found.
U64 FindDecodeStartAddress(U64 address, bool* found = nullptr);

// Tabs of a plug-in text: the first becomes padding up to the mnemonic
// field width, the second one blank.
QString FormatInstructionText(const QString& text, int maxMnemonicLength);
