#pragma once
// The diagnostic catalogue: 224 numbered messages, composed once into their
// display texts and formatted by number with printf-style arguments (the
// program's own engine, see PrintfEngine.h).
#include "foundation/PrintfEngine.h"
#include "foundation/Types.h"

struct ELF_ERROR_REPORT;

constexpr int DIAG_RECORD_COUNT = 224;
constexpr int DIAG_TEXT_SIZE = 256;

// The records the program formats by name.
enum DIAG_IDS : int {
    DIAG_CORRUPT_RECORD_LINE = 19,
    DIAG_DISCARDED_RECORD = 22,
    DIAG_POWER_FREQUENCY_CHANGED = 108,
    DIAG_POWER_TRACE_NOT_STARTED = 109,
    DIAG_READING_FILE = 151,
    DIAG_WRITING_MEMORY = 155,
    DIAG_READING_MEMORY = 156,
    DIAG_STEPPING_OUT = 161,
    DIAG_CPU_HALTED = 162,
    DIAG_EXECUTING_TRAXO_SCRIPT = 178,
    DIAG_STOP_MODE_MEMORY_ACCESS = 192,
};

struct DiagRecord {
    I32 id;               // equals the record's index
    U32 kind;             // MSG_FLAGS: severity and outputs
    I32 placeholderCount; // '%' characters in the message, counted at start-up
    char displayText[260];
    const char* message;
    const char* description;
    const char* causes;
    const char* remedy;
};

// Record n for tests and the start-up loop; null when n is out of range.
DiagRecord* DiagRecordAt(int n);

// Counts the placeholders and composes the display text of every record, once
// per process; every formatting call below makes sure it has run.
void DiagPrepareCatalogue();

// Composes record n's display text: 0, or -1 for a bad n or an id mismatch.
int DiagComposeText(int n);

// The catalogue's static 256-byte buffer (one per thread).
char* DiagTextBuffer();

// Record n's display text formatted with the arguments into the buffer, cut to
// size-1 characters; a null buffer or size <= 0 selects DiagTextBuffer().
// A bad n returns a static empty text and writes nothing.
const char* DiagMessageFormatArgs(int n, char* buffer, int size, FormatArgCursor& args);
// The bare message (no kind prefix, no full stop); the caller passes a buffer.
const char* DiagPlainMessageFormatArgs(int n, char* buffer, int size, FormatArgCursor& args);

template <typename... Args>
const char* DiagMessageFormat(int n, char* buffer = nullptr, int size = 0, Args... args)
{
    const U64 argSlots[sizeof...(Args) + 1] = {FormatArgSlot(args)..., 0};
    FormatArgCursor cursor(argSlots, sizeof...(Args));
    return DiagMessageFormatArgs(n, buffer, size, cursor);
}

template <typename... Args>
const char* DiagPlainMessageFormat(int n, char* buffer, int size, Args... args)
{
    const U64 argSlots[sizeof...(Args) + 1] = {FormatArgSlot(args)..., 0};
    FormatArgCursor cursor(argSlots, sizeof...(Args));
    return DiagPlainMessageFormatArgs(n, buffer, size, cursor);
}

// Maps a reader error report (ELF codes 35-63, DWARF codes 1-52) onto its
// record: copy gets the record with its display text formatted with the
// report's texts (a null text shows as "?", a path as its file name) and a
// placeholder count of 0. A numeric placeholder (record 202's "0x%X") takes
// the number that its text holds, read as hexadecimal for x/X/p and decimal
// otherwise. 0, or -1 for a null report or copy, or a code without a record.
int DiagMapReaderError(const ELF_ERROR_REPORT* report, DiagRecord* copy);

// The map's static 256-byte buffer (one per thread).
char* ReaderErrorTextBuffer();
