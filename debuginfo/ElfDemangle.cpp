#include "debuginfo/ElfDemangle.h"

// The C library already declares basename; keep libiberty from declaring a
// second, conflicting one.
#ifndef HAVE_DECL_BASENAME
#define HAVE_DECL_BASENAME 1
#endif
#include <libiberty/demangle.h>

#include <cstdlib>
#include <cstring>

const char* ELF_DemangleName(const char* name)
{
    if (!name)
        return nullptr;
    // Very long names are left alone: they are rarely read by a person and
    // the demangler's work grows with them.
    if (std::strlen(name) > static_cast<size_t>(ELF_DemangleMaxInput))
        return name;
    // The C++ ABI demangler alone: the general entry point would also try
    // other languages' schemes on names that are not C++.
    char* demangled = cplus_demangle_v3(name, DMGL_ANSI);
    if (!demangled)
        return name;
    thread_local char buffer[ELF_DemangleBufferSize + 1];
    std::strncpy(buffer, demangled, ELF_DemangleBufferSize);
    buffer[ELF_DemangleBufferSize] = '\0';
    std::free(demangled);
    return buffer;
}
