// Names of the RISC-V registers: integer registers and the control and
// status registers of the unprivileged and privileged architecture.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/riscv/RiscvDecoder.h"

namespace riscvcore {

namespace {

// The position is the register number, so entry 8 is s0 and entry 28 is t3; the order must stay as
// it is.
const char* const kAbiNames[32] = {
    "zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",  "a1",  "a2", "a3", "a4", "a5",
    "a6",   "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6",
};
// Same indexing as kAbiNames; RvRegName picks between the two tables.
const char* const kNumericNames[32] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
    "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
    "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30", "x31",
};

struct Csr {
    unsigned number;
    const char* name;
};

// Both lookups scan this table from the start and before the families, so the order of entries
// carries no meaning, but a repeated number or name would hide the later entry.
constexpr Csr kCsrs[] = {
    {0x001, "fflags"},     {0x002, "frm"},         {0x003, "fcsr"},
    {0x100, "sstatus"},    {0x104, "sie"},         {0x105, "stvec"},      {0x106, "scounteren"},
    {0x10A, "senvcfg"},    {0x140, "sscratch"},    {0x141, "sepc"},       {0x142, "scause"},
    {0x143, "stval"},      {0x144, "sip"},         {0x180, "satp"},
    {0x300, "mstatus"},    {0x301, "misa"},        {0x302, "medeleg"},    {0x303, "mideleg"},
    {0x304, "mie"},        {0x305, "mtvec"},       {0x306, "mcounteren"}, {0x30A, "menvcfg"},
    {0x310, "mstatush"},   {0x31A, "menvcfgh"},    {0x320, "mcountinhibit"},
    {0x340, "mscratch"},   {0x341, "mepc"},        {0x342, "mcause"},     {0x343, "mtval"},
    {0x344, "mip"},        {0x34A, "mtinst"},      {0x34B, "mtval2"},
    {0x7A0, "tselect"},    {0x7A1, "tdata1"},      {0x7A2, "tdata2"},     {0x7A3, "tdata3"},
    {0x7A8, "mcontext"},   {0x7B0, "dcsr"},        {0x7B1, "dpc"},        {0x7B2, "dscratch0"},
    {0x7B3, "dscratch1"},
    {0xB00, "mcycle"},     {0xB02, "minstret"},    {0xB80, "mcycleh"},    {0xB82, "minstreth"},
    {0xC00, "cycle"},      {0xC01, "time"},        {0xC02, "instret"},
    {0xC80, "cycleh"},     {0xC81, "timeh"},       {0xC82, "instreth"},
    {0xF11, "mvendorid"},  {0xF12, "marchid"},     {0xF13, "mimpid"},     {0xF14, "mhartid"},
    {0xF15, "mconfigptr"},
};

// Numbered families: pmpcfg0-15, pmpaddr0-63, mhpmcounter3-31 (and h),
// mhpmevent3-31, hpmcounter3-31 (and h).
struct CsrFamily {
    const char* prefix;
    // Text after the index, "h" for the upper-half counters and empty otherwise.
    const char* suffix;
    // Number that index 0 would have, even where the family starts later: mhpmcounter3 is 0xB00 +
    // 3 = 0xB03, while 0xB00 itself is mcycle.
    unsigned base;
    unsigned first;
    unsigned last;
};
constexpr CsrFamily kFamilies[] = {
    {"pmpcfg", "", 0x3A0, 0, 15},       {"pmpaddr", "", 0x3B0, 0, 63},
    {"mhpmevent", "", 0x320, 3, 31},    {"mhpmcounter", "", 0xB00, 3, 31},
    {"mhpmcounter", "h", 0xB80, 3, 31}, {"hpmcounter", "", 0xC00, 3, 31},
    {"hpmcounter", "h", 0xC80, 3, 31},
};

} // namespace

const char* RvRegName(unsigned reg, bool numeric)
{
    // Keeps a bad number from reading past the 32 entries and still gives printable text.
    if (reg >= 32)
        return "?";
    return numeric ? kNumericNames[reg] : kAbiNames[reg];
}

const char* RvCsrName(unsigned csr)
{
    for (const Csr& c : kCsrs) {
        if (c.number == csr)
            return c.name;
    }
    // Family names are built on demand in a buffer for each thread. A later family lookup on the
    // same thread overwrites it, so a caller that keeps the name must copy it.
    thread_local char buffer[24];
    for (const CsrFamily& f : kFamilies) {
        if (csr >= f.base + f.first && csr <= f.base + f.last) {
            // For example 0x3B5 lies in the pmpaddr range and gives 0x3B5 - 0x3B0 = 5, "pmpaddr5".
            std::snprintf(buffer, sizeof(buffer), "%s%u%s", f.prefix, csr - f.base, f.suffix);
            return buffer;
        }
    }
    // An unknown number gives an empty string, not null, so callers test the first character.
    return "";
}

// Reverse of RvCsrName, ignoring case; -1 means no such name.
int RvCsrNumber(const char* name)
{
    if (!name || !*name)
        return -1;
    for (const Csr& c : kCsrs) {
        if (strcasecmp(c.name, name) == 0)
            return static_cast<int>(c.number);
    }
    for (const CsrFamily& f : kFamilies) {
        const std::size_t pl = std::strlen(f.prefix);
        const std::size_t sl = std::strlen(f.suffix);
        const std::size_t nl = std::strlen(name);
        // At least one character must remain between prefix and suffix, which also keeps name + nl
        // - sl inside the string.
        if (nl <= pl + sl || strncasecmp(name, f.prefix, pl) != 0)
            continue;
        if (sl && strcasecmp(name + nl - sl, f.suffix) != 0)
            continue;
        unsigned n = 0;
        std::size_t i = pl;
        for (; i < nl - sl; ++i) {
            // The limit on n stops long digit runs before the multiplication can overflow.
            if (name[i] < '0' || name[i] > '9' || n > 1000)
                break;
            n = n * 10 + static_cast<unsigned>(name[i] - '0');
        }
        // The digits must reach exactly to the suffix. "mhpmcounter3h" stops at the h in the
        // family without suffix and then matches the next one, giving 0xB83.
        if (i == nl - sl && n >= f.first && n <= f.last)
            return static_cast<int>(f.base + n);
    }
    return -1;
}

} // namespace riscvcore
