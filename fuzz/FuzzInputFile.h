#pragma once
// The fuzz targets feed the readers through the same entry points the
// program uses, which take paths: each input is written to a scratch file of
// this process first, one file per suffix.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// The scratch path for a suffix; every call computes its own, so two
// suffixes never share a file.
inline std::string FuzzInputPath(const char* suffix)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quelt_fuzz_" + std::to_string(getpid()) + suffix;
}

inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Writes prefix then data.
inline bool WriteFuzzInput(const std::string& path, const std::string& prefix, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = prefix.empty() || std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size();
    ok = ok && (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

// Removes the scratch file when the process ends.
struct FuzzInputCleanup {
    std::string path;
    ~FuzzInputCleanup() { std::remove(path.c_str()); }
};
