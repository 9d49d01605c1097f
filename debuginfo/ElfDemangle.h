#pragma once
// C++ linkage names to readable names, through the C++ ABI demangler of
// libiberty with const/volatile kept and without parameter lists.

constexpr int ELF_DemangleMaxInput = 1024;
constexpr int ELF_DemangleBufferSize = 2048;

// The demangled name in a per-thread buffer that the next call overwrites,
// or the name itself when it is not a C++ linkage name, is longer than
// 1024 characters or does not demangle; null for null.
const char* ELF_DemangleName(const char* name);
