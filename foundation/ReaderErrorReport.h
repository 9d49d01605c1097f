#pragma once
// The record the ELF and DWARF readers report an error with. The message
// log's reader-error handler maps it onto the diagnostic catalogue; when no
// catalogue record matches it logs the report's own kind and message.
#include "foundation/Types.h"

#include <cstddef>

struct ELF_ERROR_REPORT {
    I32 code = 0;                  // 1-52 debug-information errors, 35-63 ELF reader errors, 0 information
    I32 kind = 0;                  // MSG_FLAGS: severity and outputs
    const void* context = nullptr; // reserved for the reader (left null by the ELF reader)
    // Texts for the placeholders of the matching catalogue record, in order;
    // any of them may be null.
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    const char* text3 = nullptr;
    const char* text4 = nullptr;
    const char* message = nullptr; // the reader's own NUL-terminated text
    // Filled for DWARF reader errors only: the raising site inside the reader
    // function, how many of the texts are set, and the function's name.
    I32 site = 0;
    I32 detailCount = 0;
    const char* functionName = nullptr;
};

// The catalogue mapping reads the texts by these positions.
static_assert(offsetof(ELF_ERROR_REPORT, kind) == 4);
static_assert(offsetof(ELF_ERROR_REPORT, text1) == 16);
static_assert(offsetof(ELF_ERROR_REPORT, text4) == 40);
