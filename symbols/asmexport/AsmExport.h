#pragma once
// Assembler-source export: turns the loaded ELF program into one GNU
// assembler source text (unified Arm/Thumb syntax) with functions, local
// labels, literal pools, branch and address tables, data objects, the vector
// table and the data sections. A context is created for one program, used
// for one export and released by the caller. Every failure is one message
// to the context's error sink (when it has one) and a -1 answer.
#include "foundation/Types.h"

#include <string>

struct ElfFile;

namespace CDASM {

// The three option words.
struct Options {
    U32 flags = 0;            // bit 0: drop trailing NOPs; bit 1: demangle names
    I32 maxFunctionAlign = 0; // caps a function's .balign (0: no cap)
    U32 appVersion = 0;       // major * 10000 + minor * 100 + revision
};
constexpr U32 OPT_REMOVE_TRAILING_NOPS = 1u;
constexpr U32 OPT_DEMANGLE = 2u;

struct Context;

// Where one export's messages and progress go, handed to Create with the
// context; a null sink: nothing is reported there.
using ErrorSink = void (*)(const char* message, int severity);
using ProgressSink = void (*)(int percent);
struct Sinks {
    ErrorSink error = nullptr;
    ProgressSink progress = nullptr;
};

// Export results: the whole text, or a text that misses parts (a section or
// an item could not be printed; the messages say which).
constexpr int EXPORT_COMPLETE = 0;
constexpr int EXPORT_PARTIAL = 1;

// 0 with a new context in *out, or -1 with *out cleared. Sinks may be null.
int Create(const ElfFile* file, const char* sourceName, const Options* options, Context** out,
           const Sinks* sinks = nullptr);
// EXPORT_COMPLETE or EXPORT_PARTIAL with the text in *text (owned by the
// context), or -1 when an argument is missing.
int Export(Context* context, const char* outputPath, const std::string** text);
void Release(Context* context);

// "V%u.%u%c" of a version number (revision 1 = a, 2 = b, ..., 0 a blank).
std::string VersionText(U32 version);

} // namespace CDASM
