#pragma once
// The fuzz targets feed the readers through the same entry points the
// program uses, which take paths: each input is written to one scratch file
// per process first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

inline const std::string& FuzzInputPath(const char* suffix)
{
    static const std::string path = [suffix] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/quelt_fuzz_" + std::to_string(getpid()) + suffix;
    }();
    return path;
}

inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// Removes the scratch file when the process ends.
struct FuzzInputCleanup {
    std::string path;
    ~FuzzInputCleanup() { std::remove(path.c_str()); }
};
