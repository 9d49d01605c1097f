/*
 * Turns an error code into its fixed text and hands code, kind and text to the installed sink as
 * one record. The error and warning calls take their text from the table, while the info call
 * sends what the calling thread last wrote into its report buffer, so that text must be formatted
 * first. When a report capture is active, the report goes to it and not to the sink.
 */
#include "debuginfo/ElfErrors.h"

#include "debuginfo/DwarfError.h"
#include "foundation/MessageLog.h"

#include <cstdio>

ELF_ERROR_HOOK ELF_ErrorSink = &HandleDebugInfoMessage;

namespace {
// One buffer per thread, so threads that format reports at the same time do not overwrite each
// other's text.
thread_local char g_reportBuffer[ELF_ReportBufferSize];

// Indexed by code - 35, so the order must follow ElfErrorCode: code 53 picks entry 18, the missing
// magic number.
const char* const kErrorTexts[] = {
    "Invalid ELF file handle",
    "Recursion limit exceeded in ELF parser",
    "Symbol constant value data exceeds allocation size limit",
    "DW_OP_implicit_value with data size greater than 8 bytes is not supported",
    "DW_OP_entry_value opcode encountered that does not specify an entry location",
    "symbol location description contains more parts than can be stored",
    "byte-unaligned symbol data pieces not yet supported",
    "failed to parse location description element",
    "could not parse debug info for type unit",
    "could not parse debug info for compilation unit",
    "could not parse source file info for compilation unit",
    "could not parse source line info for compilation unit",
    "could not parse macro information",
    "could not parse call frame info for compilation unit",
    "could not initialize symbol name index",
    "evaluation of opcode 'DW_EXPR_EXPRESSION' not yet implemented",
    "evaluation of opcode 'DW_EXPR_VAL_EXPRESSION' not yet implemented",
    "unknown cfi register table value type",
    "file not tagged with ELF magic number",
    "not an executable ELF file",
    "file class is ELF_CLASS_NONE",
    "data encoding is ELF_DATA_NONE",
    "header version number is not EV_CURRENT",
    "unsupported file version number",
    "a maximum number of ELF files are already open",
    "file could not be opened for reading",
    "unexpected file size",
    "parser is out of memory",
    "error reading file data",
};
// Catches a text added or dropped without its code (29 are needed), but not two texts that swapped
// places.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 63 - 35 + 1);

void report(I32 code, I32 kind, const char* text)
{
    // Tested before the capture, so with a null sink nothing is captured either.
    if (!ELF_ErrorSink)
        return;
    if (dwarf::report_capture()) {
        dwarf::capture_elf_report(&report, code, kind, text);
        return;
    }
    // The record lives on the stack, and an info text lies in the thread's buffer, so a sink that
    // keeps either past its return has to copy it.
    ELF_ERROR_REPORT r;
    r.code = code;
    r.kind = kind;
    r.message = text;
    ELF_ErrorSink(&r);
}
} // namespace

void ELF_SetErrorSink(ELF_ERROR_HOOK sink)
{
    ELF_ErrorSink = sink;
}

const char* ELF_GetErrorText(I32 code)
{
    if (code < 35 || code > 63)
        return "";
    return kErrorTexts[code - 35];
}

void ELF_ReportError(I32 code)
{
    report(code, ELF_KIND_ERROR, ELF_GetErrorText(code));
}

void ELF_ReportWarning(I32 code)
{
    report(code, ELF_KIND_WARNING, ELF_GetErrorText(code));
}

void ELF_ReportInfo()
{
    report(0, ELF_KIND_INFO, g_reportBuffer);
}

char* ELF_ReportBuffer()
{
    return g_reportBuffer;
}

void ELF_ReportSizeSanity(U64* size, U64 address)
{
    std::snprintf(g_reportBuffer, sizeof g_reportBuffer,
                  "Symbol at address %llX: did not pass allocation size sanity check",
                  static_cast<unsigned long long>(address));
    ELF_ReportInfo();
    if (size)
        *size = 0;
}

int ELF_CopyString(char* destination, const char* source, int capacity)
{
    if (!destination || !source || capacity <= 0)
        return 0;
    int n = 0;
    // One place is held back for the terminator: capacity 4 and "abcdef" give "abc" and the count
    // 3.
    while (n < capacity - 1 && source[n]) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return n;
}
