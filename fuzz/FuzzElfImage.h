#pragma once
// A small 32-bit little-endian Arm ELF file made around fuzzed section
// contents, so that targets reach the readers through the program's own
// open path (ELF_Open) with only the interesting bytes mutated.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FuzzElfSection {
    std::string name;
    std::string bytes;
    uint32_t type = 1;  // SHT_PROGBITS
    uint32_t flags = 0; // SHF_ALLOC | SHF_EXECINSTR for code
    uint32_t address = 0;
};

struct FuzzElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 2; // STT_FUNC; 1 STT_OBJECT
    uint16_t section = 1;
};

namespace fuzz_elf_detail {
inline void put(std::string& out, uint32_t value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        out.push_back(char((value >> (8 * b)) & 0xFF));
}
inline void align(std::string& out, size_t to)
{
    while (out.size() % to)
        out.push_back('\0');
}
} // namespace fuzz_elf_detail

// Sections in order after the null section (index 1 is the first given;
// sections without bytes are left out),
// then .symtab, .strtab and .shstrtab. The first allocated section gets a
// loadable segment.
inline std::string BuildFuzzElf(const std::vector<FuzzElfSection>& sections, const std::vector<FuzzElfSymbol>& symbols,
                                uint32_t entry = 0)
{
    using fuzz_elf_detail::align;
    using fuzz_elf_detail::put;
    std::string shstrtab(1, '\0');
    auto addName = [&](const std::string& name) {
        const uint32_t at = uint32_t(shstrtab.size());
        shstrtab += name;
        shstrtab.push_back('\0');
        return at;
    };
    std::string strtab(1, '\0');
    std::string symtab(16, '\0');
    for (const FuzzElfSymbol& s : symbols) {
        put(symtab, uint32_t(strtab.size()), 4);
        strtab += s.name;
        strtab.push_back('\0');
        put(symtab, s.value, 4);
        put(symtab, s.size, 4);
        symtab.push_back(char(0x10 | s.type)); // STB_GLOBAL
        symtab.push_back('\0');
        put(symtab, s.section, 2);
    }

    struct Header {
        uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
    };
    std::vector<Header> headers(1, Header{});
    std::string image(52, '\0');
    const int loadIndex = [&] {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].flags & 2)
                return int(i);
        return -1;
    }();
    if (loadIndex >= 0)
        image.append(32, '\0'); // one program header
    int loadHeader = -1;
    for (const FuzzElfSection& s : sections) {
        // The reader refuses a file with an empty debug section; an empty
        // part stands for a missing section.
        if (s.bytes.empty() && s.type != 8)
            continue;
        align(image, 4);
        if ((s.flags & 2) && loadHeader < 0)
            loadHeader = int(headers.size());
        headers.push_back({addName(s.name), s.type, s.flags, s.address, uint32_t(image.size()),
                           uint32_t(s.bytes.size()), 0, 0, 4, 0});
        if (s.type != 8) // SHT_NOBITS
            image += s.bytes;
    }
    const uint32_t symtabIndex = uint32_t(headers.size());
    align(image, 4);
    headers.push_back({addName(".symtab"), 2, 0, 0, uint32_t(image.size()), uint32_t(symtab.size()), symtabIndex + 1,
                       1, 4, 16});
    image += symtab;
    headers.push_back({addName(".strtab"), 3, 0, 0, uint32_t(image.size()), uint32_t(strtab.size()), 0, 0, 1, 0});
    image += strtab;
    const uint32_t shstrIndex = uint32_t(headers.size());
    const uint32_t shstrName = addName(".shstrtab");
    headers.push_back({shstrName, 3, 0, 0, uint32_t(image.size()), 0, 0, 0, 1, 0});
    headers.back().size = uint32_t(shstrtab.size());
    image += shstrtab;
    align(image, 4);
    const uint32_t shoff = uint32_t(image.size());
    for (const Header& h : headers) {
        for (uint32_t v : {h.name, h.type, h.flags, h.addr, h.offset, h.size, h.link, h.info, h.align, h.entsize})
            put(image, v, 4);
    }

    std::string head;
    head += std::string("\x7F" "ELF\x01\x01\x01", 7);
    head.append(9, '\0');
    put(head, 2, 2);  // ET_EXEC
    put(head, 40, 2); // EM_ARM
    put(head, 1, 4);
    put(head, entry, 4);
    put(head, loadIndex >= 0 ? 52 : 0, 4);
    put(head, shoff, 4);
    put(head, 0x05000000, 4); // EABI version 5
    put(head, 52, 2);
    put(head, 32, 2);
    put(head, loadIndex >= 0 ? 1 : 0, 2);
    put(head, 40, 2);
    put(head, uint32_t(headers.size()), 2);
    put(head, shstrIndex, 2);
    image.replace(0, 52, head);
    if (loadHeader >= 0) {
        const Header& h = headers[size_t(loadHeader)];
        std::string ph;
        put(ph, 1, 4); // PT_LOAD
        put(ph, h.offset, 4);
        put(ph, h.addr, 4);
        put(ph, h.addr, 4);
        put(ph, h.type == 8 ? 0 : h.size, 4);
        put(ph, h.size, 4);
        put(ph, 5, 4); // R X
        put(ph, 4, 4);
        image.replace(52, 32, ph);
    }
    return image;
}
