#pragma once
// printf of a format text that lies in target memory, with an argument list
// that lies in target memory laid out by the sizes of the target's types
// (the semihosting formatted-write request).
#include "foundation/Types.h"

struct TargetPrintfOutput;

// Called whenever the buffered characters reach capacity-1 and once at the
// end while some remain; the buffer is zero-terminated at length when called.
// The engine sets length to 0 afterwards.
using TargetPrintfFlush = void (*)(TargetPrintfOutput* output);

struct TargetPrintfOutput {
    char* buffer = nullptr;
    I32 capacity = 0;  // at least 2
    I32 length = 0;    // characters now in the buffer
    I32 total = 0;     // characters produced by the current call
    TargetPrintfFlush flush = nullptr; // null: the buffer stops accepting characters when full
    void* user = nullptr;              // for the flush callback
};

// Type codes handed to the alignment callback.
enum TargetPrintfType : int {
    TPT_CHAR = 1,
    TPT_SHORT = 2,
    TPT_INT = 3,
    TPT_LONG = 4,
    TPT_LONG_LONG = 5,
    TPT_DOUBLE = 7,
    TPT_POINTER = 9,
};

// Rounds *address (the next argument's address) up for the type code.
using TargetPrintfAlign = int (*)(U64* address, int typeCode);

struct TargetTypeSizes {
    TargetPrintfAlign align = nullptr;
    U32 reserved[2] = {0, 0};
    // Bytes, each at most 8; 0 takes the default (int 4, long 4, long long 8,
    // pointer 4, double 8; a short size is taken as it stands).
    U32 shortSize = 0;
    U32 intSize = 0;
    U32 longSize = 0;
    U32 longLongSize = 0;
    U32 pointerSize = 0;
    U32 doubleSize = 0;
};

// Reads count bytes at a target address: the number read, negative on failure.
using TargetMemoryRead = I32 (*)(U64 address, void* destination, U32 count, void* user);

enum : U8 {
    TARGET_STRING_PRINTABLE_ONLY = 0x01, // a %s text ends at the first control character or 127
};

struct TargetMemoryReader {
    TargetMemoryRead read = nullptr;
    I32 maxStringLength = 0; // characters one %s prints; 0: no limit of its own
    U8 flags = 0;
    void* user = nullptr;    // handed to read
};

struct TargetPrintfContext {
    TargetPrintfOutput output;
    TargetTypeSizes sizes;
    TargetMemoryReader reader;
};

// Widths and precisions taken from target memory are capped at this, so a
// hostile format cannot ask for unbounded padding.
constexpr int TARGET_PRINTF_MAX_FIELD = 4096;
// A format text longer than this ends there.
constexpr int TARGET_PRINTF_MAX_FORMAT = 65536;
// A %s without any length limit ends after this many characters.
constexpr int TARGET_PRINTF_MAX_STRING = 1 << 20;
// One call stops producing characters after this many.
constexpr int TARGET_PRINTF_MAX_OUTPUT = 1 << 24;

// Characters produced (the terminator not counted), or -1 for a null buffer,
// a capacity below 2 or a failed read of the format text; -2 for a null
// alignment callback or a size above 8; -3 for a null read function. Zero
// sizes in context->sizes are replaced by their defaults.
int FormatTargetPrintf(TargetPrintfContext* context, U64 formatAddress, U64 argumentAddress);
