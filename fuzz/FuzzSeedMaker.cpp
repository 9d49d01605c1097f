// Writes the seed inputs of the targets that mutate single sections, taken
// from the test firmware with the program's own ELF reader:
//
//   fuzz_seed_maker <firmware folder> <seed folder>
//
// <seed folder>/<kind>/<firmware>.seed for each kind below whose sections
// the firmware has; a missing firmware file is skipped.
#include "FuzzSections.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string section(ElfFile* file, const char* name)
{
    const int index = ELF_FindSection(file, name);
    if (index < 0)
        return {};
    const U8* data = ELF_GetSectionData(file, U32(index));
    const U64 size = ELF_GetSectionSize(file, U32(index));
    return data ? std::string(reinterpret_cast<const char*>(data), size_t(size)) : std::string();
}

std::string parts(const std::vector<std::string>& list)
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        AppendFuzzPart(out, list[i], i + 1 == list.size());
    return out;
}

bool write(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string u32(uint32_t v)
{
    std::string s;
    for (int b = 0; b < 4; ++b)
        s.push_back(char((v >> (8 * b)) & 0xFF));
    return s;
}

// A DWARF 5 line table (the cross assembler writes version 3 and 4 only):
// directory and file entries in the forms the host compilers use (paths in
// .debug_line_str or .debug_str or inline, directory index as udata or
// data1, optionally an MD5), and a short program over the fuzzed function.
std::string version5Table(bool md5, std::string& lineStr, std::string& str)
{
    auto uleb = [](std::string& o, uint32_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            o.push_back(char(v ? b | 0x80 : b));
        } while (v);
    };
    auto addText = [](std::string& section, const char* text) {
        const uint32_t at = uint32_t(section.size());
        section += text;
        section.push_back('\0');
        return at;
    };
    std::string h; // from minimum_instruction_length on
    h += std::string("\x02\x01\x01\xFB\x0E\x0D", 6);
    h += std::string("\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 12);
    h.push_back(1); // directory entry format: path
    uleb(h, 1);
    uleb(h, md5 ? 0x0e : 0x1f); // strp / line_strp
    uleb(h, 2);
    for (const char* dir : {"/fuzz", "include"})
        h += u32(md5 ? addText(str, dir) : addText(lineStr, dir));
    h.push_back(char(md5 ? 3 : 2)); // file entry formats
    uleb(h, 1);
    uleb(h, 0x08); // path inline
    uleb(h, 2);
    uleb(h, md5 ? 0x0b : 0x0f); // directory index: data1 / udata
    if (md5) {
        uleb(h, 5);
        uleb(h, 0x1e); // data16
    }
    uleb(h, 2);
    for (int f = 0; f < 2; ++f) {
        h += f ? "fuzz.h" : "fuzz.c";
        h.push_back('\0');
        h.push_back(char(f));
        if (md5)
            h += std::string(16, char(0x11 * (f + 1)));
    }
    std::string program;
    program += std::string("\x00\x05\x02", 3) + u32(0x100); // set_address
    program += std::string("\x03\x09\x01", 3);             // advance_line 9, copy
    program += std::string("\x21\x4b\x05\x03\x21", 5);    // special opcodes, column
    program += std::string("\x04\x02\x21", 3);             // file 2
    program += std::string("\x02\x40\x00\x01\x01", 5);    // advance_pc, end_sequence
    std::string unit;
    unit += std::string("\x05\x00\x04\x00", 4); // version 5, address size 4, selector 0
    unit += u32(uint32_t(h.size()));
    unit += h + program;
    return u32(uint32_t(unit.size())) + unit;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <firmware folder> <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path firmware(argv[1]);
    const std::filesystem::path seeds(argv[2]);
    // Location expressions the compilers write: an address, a frame-base
    // offset, the CFA, register pieces, a register plus offset read through,
    // a computed value.
    const std::vector<std::string> expressions = {
        "\x03" + u32(0x20000000),
        std::string("\x91\x78", 2),
        std::string("\x9c", 1),
        std::string("\x50\x93\x04\x51\x93\x04", 6),
        std::string("\x7d\x10\x06", 3),
        std::string("\x35\x9f", 2),
    };
    int written = 0;
    for (bool md5 : {false, true}) {
        std::string lineStr;
        std::string str;
        const std::string table = version5Table(md5, lineStr, str);
        written += write(seeds / "line" / (std::string("version5_") + (md5 ? "md5" : "plain") + ".seed"),
                         parts({lineStr, str, table}));
    }
    for (const char* name : {"cm3_O0", "cm3_O2", "cm4_O2", "cm3_g3", "cm3_cpp", "cm3_dwarf5", "cm3_mixed", "rv32_O0",
                             "rv32_O2"}) {
        const std::filesystem::path elf = firmware / (std::string(name) + ".elf");
        if (!std::filesystem::exists(elf))
            continue;
        ElfFile* file = ELF_Open(elf.string().c_str(), false);
        if (!file)
            continue;
        const std::string seed = std::string(name) + ".seed";
        const std::string frame = section(file, ".debug_frame");
        const std::string line = section(file, ".debug_line");
        const std::string lineStr = section(file, ".debug_line_str");
        const std::string str = section(file, ".debug_str");
        const std::string macro = section(file, ".debug_macro");
        const std::string loc = section(file, ".debug_loc");
        const std::string text = section(file, ".text");
        if (!frame.empty())
            written += write(seeds / "frame" / seed, frame);
        // One seed per line table (the unit names offset 0): the firmware's
        // sections start with the start-up code's version 3 table, the C
        // units' version 4 or 5 tables follow.
        for (size_t at = 0, n = 0; at + 6 <= line.size() && n < 8; ++n) {
            uint32_t length = 0;
            std::memcpy(&length, line.data() + at, 4);
            if (length >= line.size() - at - 4)
                break;
            const std::string table = line.substr(at, 4 + size_t(length));
            written += write(seeds / "line" / (std::string(name) + "_" + std::to_string(n) + ".seed"),
                             parts({lineStr, str, table}));
            at += 4 + size_t(length);
        }
        if (!macro.empty())
            written += write(seeds / "macro" / seed, std::string(1, '\0') + parts({str, line, macro}));
        if (!loc.empty() || !frame.empty()) {
            for (size_t i = 0; i < expressions.size(); i += 2) {
                const std::string& a = expressions[i];
                const std::string& b = expressions[i + 1];
                written += write(seeds / "location" / (std::string(name) + "_" + std::to_string(i / 2) + ".seed"),
                                 parts({a, b, expressions[(i + 2) % expressions.size()], loc, frame}));
            }
        }
        if (!text.empty() && name[0] == 'c')
            written += write(seeds / "callgraph" / seed, std::string(1, '\x07') + text.substr(0, 64 * 1024));
        ELF_Close(file);
    }
    std::printf("%d seeds written to %s\n", written, seeds.string().c_str());
    // Without firmware (no cross compiler) the targets run on their built-in inputs.
    return 0;
}
