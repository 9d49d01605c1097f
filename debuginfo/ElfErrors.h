#pragma once
// Error codes 35-63 of the ELF layer, their texts and the one error hook
// through which the ELF reader, the DWARF reader and the database report.
#include "debuginfo/ElfErrorReport.h"
#include "foundation/Types.h"

enum ElfErrorCode : I32 {
    ELF_ERR_INVALID_HANDLE = 35,
    ELF_ERR_RECURSION = 36,
    ELF_ERR_CONST_VALUE_SIZE = 37,
    ELF_ERR_IMPLICIT_VALUE = 38,
    ELF_ERR_ENTRY_VALUE = 39,
    ELF_ERR_LOC_PARTS = 40,
    ELF_ERR_UNALIGNED_PIECE = 41,
    ELF_ERR_LOC_ELEMENT = 42,
    ELF_ERR_TYPE_UNIT = 43,
    ELF_ERR_COMPILE_UNIT = 44,
    ELF_ERR_SOURCE_FILES = 45,
    ELF_ERR_SOURCE_LINES = 46,
    ELF_ERR_MACROS = 47,
    ELF_ERR_CALL_FRAMES = 48,
    ELF_ERR_NAME_INDEX = 49,
    ELF_ERR_EXPR_EXPRESSION = 50,
    ELF_ERR_EXPR_VAL_EXPRESSION = 51,
    ELF_ERR_CFI_VALUE_TYPE = 52,
    ELF_ERR_NO_MAGIC = 53,
    ELF_ERR_NOT_EXECUTABLE = 54,
    ELF_ERR_CLASS_NONE = 55,
    ELF_ERR_DATA_NONE = 56,
    ELF_ERR_HEADER_VERSION = 57,
    ELF_ERR_FILE_VERSION = 58,
    ELF_ERR_TOO_MANY_FILES = 59,
    ELF_ERR_OPEN = 60,
    ELF_ERR_FILE_SIZE = 61,
    ELF_ERR_OUT_OF_MEMORY = 62,
    ELF_ERR_READ = 63,
};

// Kinds of the reports (MSG_FLAGS values).
enum : I32 { ELF_KIND_ERROR = 0x44, ELF_KIND_WARNING = 0x42, ELF_KIND_INFO = 0x19 };

// Where reports go: the message log's HandleDebugInfoMessage until a caller
// puts another sink in place; null drops every report.
extern ELF_ERROR_HOOK ELF_ErrorSink;
void ELF_SetErrorSink(ELF_ERROR_HOOK sink);

// The text of codes 35-63, the empty text otherwise.
const char* ELF_GetErrorText(I32 code);

void ELF_ReportError(I32 code);
void ELF_ReportWarning(I32 code);
// Reports the text in the shared report buffer with code 0 and kind 0x19.
void ELF_ReportInfo();
// The shared report buffer of 2,048 characters.
char* ELF_ReportBuffer();
constexpr int ELF_ReportBufferSize = 2048;
// Formats the size warning for address, reports it and sets size to 0.
void ELF_ReportSizeSanity(U64* size, U64 address);

// Copies at most capacity - 1 characters and a terminator; the count copied.
int ELF_CopyString(char* destination, const char* source, int capacity);
