// Runs a fuzz target without libFuzzer: every seed file as it is, then a
// fixed number of deterministic mutations of the seeds (truncations, byte
// flips and overwrites with boundary values, biased towards the start and end
// of a file where headers and tables live). The same arguments always run
// the same inputs, so a failure replays exactly.
//
//   <target> [--mutations N] [--suffix .ext] <seed file or folder>...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
using Bytes = std::vector<uint8_t>;

struct SplitMix {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

bool readFile(const std::filesystem::path& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void collect(const std::string& arg, const std::string& suffix, std::vector<std::filesystem::path>& out)
{
    std::error_code ec;
    const std::filesystem::path p(arg);
    if (std::filesystem::is_directory(p, ec)) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(p, ec)) {
            if (entry.is_regular_file(ec)
                && (suffix.empty() || entry.path().extension() == suffix))
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(p, ec)) {
        out.push_back(p);
    }
}

size_t biasedPosition(SplitMix& rng, size_t size)
{
    switch (rng.below(4)) {
    case 0: return rng.below(size < 128 ? size : 128);
    case 1: return size > 2048 ? size - 1 - rng.below(2048) : rng.below(size);
    default: return rng.below(size);
    }
}

Bytes mutate(const Bytes& seed, uint64_t n)
{
    SplitMix rng{n * 0x2545F4914F6CDD1Dull + 1};
    Bytes out = seed;
    if (out.empty())
        return out;
    const uint64_t kind = n % 3;
    if (kind == 0 || kind == 2)
        out.resize(rng.below(out.size()));
    if (kind == 1 || kind == 2) {
        static const uint8_t boundary[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
        const size_t edits = 1 + rng.below(8);
        for (size_t e = 0; e < edits && !out.empty(); ++e) {
            const size_t at = biasedPosition(rng, out.size());
            if (rng.below(2))
                out[at] ^= static_cast<uint8_t>(1u << rng.below(8));
            else
                out[at] = boundary[rng.below(sizeof boundary)];
        }
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    uint64_t mutations = 1000;
    std::string suffix;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mutations" && i + 1 < argc)
            mutations = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--suffix" && i + 1 < argc)
            suffix = argv[++i];
        else
            collect(arg, suffix, paths);
    }

    std::vector<Bytes> seeds;
    for (const auto& p : paths) {
        Bytes b;
        if (readFile(p, b)) {
            std::printf("seed %s (%zu bytes)\n", p.string().c_str(), b.size());
            seeds.push_back(std::move(b));
        }
    }
    // Without seeds (no cross compiler) the mutations still run on a small
    // built-in input, so the target is exercised everywhere.
    if (seeds.empty())
        seeds.push_back(Bytes{0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 40, 0});

    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    for (uint64_t n = 0; n < mutations; ++n) {
        const Bytes input = mutate(seeds[n % seeds.size()], n);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("ran %zu seeds and %llu mutations\n", seeds.size(), static_cast<unsigned long long>(mutations));
    return 0;
}
