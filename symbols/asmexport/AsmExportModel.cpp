// The assembler-source export's program model: program facts, one record per
// ELF symbol with its assembler label, the callers of each function, the
// sorted branch targets, the memory blocks of a section and the labels of
// addresses.
#include "symbols/asmexport/AsmExportState.h"

#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "foundation/AllOnes.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace CDASM {

namespace {

// Values of the ELF format: the flag of sections that occupy memory at run time, the type of
// sections with contents in the file, and the type of loadable segments.
constexpr U64 kSectionAlloc = 0x2;
constexpr U32 kSectionProgbits = 1;
constexpr U32 kSegmentLoad = 1;

// The value is narrowed to 32 bits, so the format must take exactly one int or unsigned argument;
// a 64-bit conversion would read the wrong size.
std::string Format(const char* format, U64 value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    return buffer;
}

// Type 13 lies in ELF's processor-specific range and counts as a function, like type 2. Types that
// become SYM_OTHER stay out of the name groups and the address lists.
I32 KindOfElfType(U32 type)
{
    switch (type) {
    case 0: return SYM_UNTYPED;
    case 1: return SYM_OBJECT;
    case 2:
    case 13: return SYM_FUNCTION;
    default: return SYM_OTHER;
    }
}

// Prefixes the symbol's name with its compile unit: "init" from "src/uart.c" becomes "uart.init".
// Without a unit name the section number is appended instead, as in "init_3". An empty answer
// tells InitSymbolNames to keep the plain name as the label.
std::string MakeUniqueLabel(const Context* c, const Symbol& s)
{
    if (!IsUsableName(s.name))
        return {};
    const ELF_SYM_HANDLE unit = ELF_GetSymCompileUnit(ELF_MakeSymHandle(c->file, static_cast<U32>(s.index)));
    const char* unitName = unit ? ELF_GetSymNameDemangled(unit) : nullptr;
    if (!unitName || !*unitName) {
        if (s.section < 0)
            return {};
        return s.name + "_" + std::to_string(s.section);
    }
    std::string base(unitName, std::min<size_t>(std::strlen(unitName), 2047));
    // The file name part of a path, cut at its first ".".
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.resize(dot);
    // Characters outside the accepted set become "_", so "my-file" gives "my_file". The cast
    // matters because isalnum is undefined for negative char values.
    for (char& ch : base) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (!std::isalnum(u) && ch != '_' && ch != '$' && ch != '.')
            ch = '_';
    }
    return s.name[0] == '.' ? base + s.name : base + "." + s.name;
}

// Works in two passes: all names are read and grouped first, then labels are settled, since a
// clash shows only once the whole table is known. The name stays as the ELF file has it, or its
// demangled form, and only the label is changed.
void InitSymbolNames(Context* c)
{
    const bool demangle = c->options.flags & OPT_DEMANGLE;
    std::map<std::string, std::vector<I32>> byName;
    for (Symbol& s : c->symbols) {
        // Create gives an index of 1 or more to entries that have a symbol handle; the rest carry
        // no symbol.
        if (s.index <= 0)
            continue;
        const ELF_SYM_HANDLE h = ELF_MakeSymHandle(c->file, static_cast<U32>(s.index));
        const char* name = demangle ? ELF_GetSymNameDemangled(h) : ELF_GetSymName(h);
        s.name = name ? std::string(name, std::min<size_t>(std::strlen(name), 1023)) : std::string();
        if (!s.name.empty() && s.kind != SYM_OTHER)
            byName[s.name].push_back(s.index);
    }
    for (Symbol& s : c->symbols)
        s.label = s.name;
    // Equal names at different addresses get labels that name their unit.
    for (const auto& [name, indexes] : byName) {
        // Equal names at one address name the same place and can share a label. One differing
        // address is enough to relabel the whole group.
        bool differ = false;
        for (I32 i : indexes)
            differ = differ || c->symbols[static_cast<size_t>(i)].start != c->symbols[static_cast<size_t>(indexes[0])].start;
        if (!differ)
            continue;
        for (I32 i : indexes) {
            Symbol& s = c->symbols[static_cast<size_t>(i)];
            const std::string unique = MakeUniqueLabel(c, s);
            if (!unique.empty())
                s.label = unique;
        }
    }
}

// Sorts the symbols into three lists of symbol indexes, ordered by start address. Containing and
// StartingAt search these lists by halving, so they must stay sorted, and starts must not change
// afterwards.
void BuildIndexes(Context* c)
{
    for (const Symbol& s : c->symbols) {
        // An all-ones start stands for an address that is not known.
        if (s.index <= 0 || s.start == U64_ALL_ONES)
            continue;
        if (s.kind == SYM_FUNCTION)
            c->functionsByStart.push_back(s.index);
        else if (s.kind == SYM_OBJECT)
            c->objectsByStart.push_back(s.index);
        else if (s.kind == SYM_UNTYPED && s.section > 0)
            c->untypedByStart.push_back(s.index);
    }
    // The symbol index breaks the last tie, which fixes the order although std::sort is not
    // stable.
    auto byStart = [c](I32 a, I32 b) {
        const Symbol& x = c->symbols[static_cast<size_t>(a)];
        const Symbol& y = c->symbols[static_cast<size_t>(b)];
        // Larger first among equal starts, so a containing lookup finds it.
        return x.start != y.start ? x.start < y.start : (x.size != y.size ? x.size > y.size : a < b);
    };
    std::sort(c->functionsByStart.begin(), c->functionsByStart.end(), byStart);
    // One function per start address; the others (aliases) only add labels.
    std::vector<I32> primary;
    // Compares neighbours only, so it relies on the sort above. As larger symbols come first, the
    // one kept for an address is the largest there.
    for (I32 f : c->functionsByStart) {
        const Symbol& s = c->symbols[static_cast<size_t>(f)];
        if (!primary.empty() && c->symbols[static_cast<size_t>(primary.back())].start == s.start)
            c->aliases.push_back(f);
        else
            primary.push_back(f);
    }
    c->functionsByStart = std::move(primary);
    std::sort(c->objectsByStart.begin(), c->objectsByStart.end(), byStart);
    std::sort(c->untypedByStart.begin(), c->untypedByStart.end(), byStart);
}

I32 Containing(const Context* c, const std::vector<I32>& list, U64 address)
{
    // The last symbol starting at or below the address that holds it.
    auto it = std::upper_bound(list.begin(), list.end(), address,
                               [c](U64 a, I32 i) { return a < c->symbols[static_cast<size_t>(i)].start; });
    // Walks down from the nearest start, so the inner symbol of a nest wins. With A at 0x100 to
    // 0x200 and B at 0x140 to 0x150, address 0x160 fails B and then finds A.
    while (it != list.begin()) {
        --it;
        const Symbol& s = c->symbols[static_cast<size_t>(*it)];
        // The end is exclusive. A symbol of size 0 holds just its own start.
        if (address < s.end || (s.size == 0 && address == s.start))
            return *it;
        // Symbols further down may be larger and still hold it (nested).
        if (address - s.start > 0x100000)
            break;
    }
    return -1;
}

// Several symbols may share the start, so the scan goes on past unusable names such as "$t" until
// one can serve as a label.
I32 StartingAt(const Context* c, const std::vector<I32>& list, U64 address)
{
    auto it = std::lower_bound(list.begin(), list.end(), address,
                               [c](I32 i, U64 a) { return c->symbols[static_cast<size_t>(i)].start < a; });
    for (; it != list.end() && c->symbols[static_cast<size_t>(*it)].start == address; ++it) {
        if (IsUsableName(c->symbols[static_cast<size_t>(*it)].name))
            return *it;
    }
    return -1;
}

// Appends without order and with repeats; CollectTargets sorts and thins the list at its end.
void AddTarget(Context* c, U64 address)
{
    c->targets.push_back(address);
}

// Keeps each caller once, in the order of first sight. The callers table must have its full size
// beforehand, because a symbol outside it is dropped silently.
void AddCaller(Context* c, I32 symbol, I32 caller)
{
    if (symbol <= 0 || static_cast<size_t>(symbol) >= c->callers.size())
        return;
    std::vector<I32>& list = c->callers[static_cast<size_t>(symbol)];
    if (std::find(list.begin(), list.end(), caller) == list.end())
        list.push_back(caller);
}

// Fills the target list and the callers in two passes: direct references made by the instructions
// of each function, then the entries of branch and address tables in executable sections. It uses
// the context's cursors as scratch state and resets them at the end.
void CollectTargets(Context* c)
{
    const U32 step = InstAlignment();
    for (I32 f : c->functionsByStart) {
        if (SelectFunction(c, f) == 0)
            continue;
        const Symbol& s = c->symbols[static_cast<size_t>(f)];
        AddTarget(c, s.start);
        // Steps by the instruction alignment and not by instruction size; places where no
        // instruction starts, such as data, are skipped by the test below.
        for (U64 a = s.start; a < s.end; a += step) {
            if (!Core::IsInstructionAt(a) || SetInstInfo(c, a, nullptr) < 0)
                continue;
            if (!c->inst.directTarget || c->inst.referenced == 0)
                continue;
            AddTarget(c, c->inst.referenced);
            // The reference counts as a call when it hits the exact start of a function with a
            // usable name. A function's references to itself do not make it its own caller.
            const I32 callee = SymbolStartingAt(c, c->inst.referenced, true, false, false);
            if (callee > 0 && callee != f)
                AddCaller(c, callee, f);
        }
    }
    // Branch and address tables of the executable sections.
    for (int i = 0; i < c->sectionCount; ++i) {
        if (!(ELF_GetSectionFlags(c->file, static_cast<U32>(i)) & SHF_EXECINSTR)
            || !(ELF_GetSectionFlags(c->file, static_cast<U32>(i)) & kSectionAlloc))
            continue;
        if (SelectSection(c, i) < 0)
            continue;
        // Clears what the function pass or the previous section left behind. UpdateBlock compares
        // against the current block and function, and could otherwise take stale state for this
        // section's.
        c->inst = InstState{};
        c->block = BlockState{};
        c->function = FunctionState{};
        for (U64 a = c->section.start; a < c->section.end;) {
            const int updated = UpdateBlock(c, a);
            // An address without a usable block is stepped over by one alignment unit, so the loop
            // still advances.
            if (updated < 0 || c->block.start == c->block.end) {
                a += step;
                continue;
            }
            const BlockState& b = c->block;
            if (b.kind == BLOCK_TBB_TABLE || b.kind == BLOCK_TBH_TABLE) {
                // A table branch is 4 bytes long, so this is its own address when no NOP separates
                // it from the table.
                AddTarget(c, b.start - 4);
                // The bound leaves out an incomplete item at the end of the block.
                for (U64 o = 0; o + static_cast<U64>(b.itemSize) <= b.size; o += static_cast<U64>(b.itemSize)) {
                    U32 v = 0;
                    // Entries count halfwords from the table's start: 0x10 in a table at 0x8000100
                    // leads to 0x8000120. A zero would point at the table itself and is skipped.
                    if (ReadDataItem(c, b.start + o, static_cast<int>(b.itemSize), &v) == 0 && v != 0)
                        AddTarget(c, b.start + 2ull * v);
                }
            } else if (b.kind == BLOCK_ADDR_TABLE) {
                for (U64 o = 0; o + 4 <= b.size; o += 4) {
                    U32 v = 0;
                    // Rounding down removes the Thumb bit: 0x8000101 with a step of 2 gives
                    // 0x8000100.
                    if (ReadDataItem(c, b.start + o, 4, &v) == 0)
                        AddTarget(c, v - v % step);
                }
            }
            a = b.end > a ? b.end : a + step;
        }
    }
    // IsTarget needs the order, and LabelOfAddr numbers local labels by position, so a repeat
    // would shift the numbers. unique removes just adjacent repeats and must follow the sort.
    std::sort(c->targets.begin(), c->targets.end());
    c->targets.erase(std::unique(c->targets.begin(), c->targets.end()), c->targets.end());
    c->function = FunctionState{};
    // SelectFunction derives alignment from the opposite of this flag, so the next function
    // selected gets none.
    c->previousTail = true;
    c->block = BlockState{};
    c->inst = InstState{};
    c->section = SectionCursor{};
}

// Gathers the facts that need no symbols. An unknown load address is reported but does not stop
// the export. The code and data totals cover exported sections, and Create refuses a program where
// they add up to nothing.
int InitProgramInfo(Context* c)
{
    c->bigEndian = ELF_GetEndianness(c->file) == 1;
    c->loadAddress = ELF_GetProgramLoadAddr(c->file);
    if (c->loadAddress == U64_ALL_ONES)
        Report(c, "in CDASM::InitProgramInfo: program load address indeterminable.");
    c->sectionCount = static_cast<int>(ELF_GetNumSections(c->file));
    // The section named ".vectors" is preferred; failing that, the section at the load address is
    // taken.
    c->vectorSection = ELF_FindSection(c->file, ".vectors");
    if (c->vectorSection < 0 && c->loadAddress != U64_ALL_ONES)
        c->vectorSection = ELF_FindSectionByAddrIn(c->file, c->loadAddress, false, -1);
    for (int i = 0; i < c->sectionCount; ++i) {
        if (!IsSectionExported(c, static_cast<U32>(i)))
            continue;
        const I64 size = static_cast<I64>(ELF_GetSectionSize(c->file, static_cast<U32>(i)));
        if (ELF_GetSectionFlags(c->file, static_cast<U32>(i)) & SHF_EXECINSTR)
            c->totalCode += size;
        else
            c->totalData += size;
    }
    return 0;
}

} // namespace

// The sink receives a pointer into the message, so it must copy text it wants to keep after the
// call.
void Report(Context* c, const std::string& message)
{
    if (c && c->sinks.error)
        c->sinks.error(message.c_str(), 1);
}

void ReportProgress(Context* c, int percent)
{
    if (c && c->sinks.progress)
        c->sinks.progress(percent);
}

// Rejects the names of assembler-local labels (".L") and mapping symbols such as "$t" and "$d", as
// well as names that begin with "?". The empty test comes first because the later ones look at the
// first character.
bool IsUsableName(const std::string& name)
{
    return !name.empty() && name.compare(0, 2, ".L") != 0 && name[0] != '$' && name[0] != '?';
}

// Never answers 0: callers use the value as a loop step and as a divisor. The fallback of 2 is the
// Thumb halfword.
U32 InstAlignment()
{
    const U32 a = Core::IsInitialized() ? Core::GetInstAlignment() : 0;
    return a ? a : 2;
}

U32 MinInstLength()
{
    const U32 m = Core::IsInitialized() ? Core::GetMinInstLength() : 0;
    return m ? m : 2;
}

// A width outside 1 to 1023, or a core module that is not initialized, gives 1024.
int MnemonicWidth()
{
    const int w = Core::IsInitialized() ? static_cast<int>(Core::GetStaticInfo().MaxMnemonicLength) : 0;
    return w >= 1 && w <= 1023 ? w : 1024;
}

// Measures by the segment's size in the file, so memory that is merely zero-filled at load does
// not count. The physical test also accepts the end address: for start 0x1000 and size 0x100,
// 0x1100 passes as physical but not as virtual. Comparing with the start first keeps the
// subtraction from wrapping.
bool InLoadSegment(const Context* c, U64 address, bool physical)
{
    const U32 n = ELF_GetNumSegments(c->file);
    for (U32 i = 0; i < n; ++i) {
        if (ELF_GetSegmentType(c->file, i) != kSegmentLoad)
            continue;
        const U64 start = physical ? ELF_GetSegmentPhysAddr(c->file, i) : ELF_GetSegmentVirtAddr(c->file, i);
        const U64 size = ELF_GetSegmentFileSize(c->file, i);
        if (size == 0)
            continue;
        if (address >= start && (physical ? address - start <= size : address - start < size))
            return true;
    }
    return false;
}

// Exported means having contents in the file, occupying memory, not being empty, and starting
// inside a loadable segment. A .bss section already fails the type test.
bool IsSectionExported(const Context* c, U32 index)
{
    if (ELF_GetSectionType(c->file, index) != kSectionProgbits)
        return false;
    if (!(ELF_GetSectionFlags(c->file, index) & kSectionAlloc))
        return false;
    if (ELF_GetSectionSize(c->file, index) == 0)
        return false;
    return InLoadSegment(c, ELF_GetSectionAddr(c->file, index), false);
}

// Makes a section the one that ReadDataItem and UpdateBlock work on. It answers 1 for a new
// selection, 0 when the index is already selected, and -1 for a negative index or a section
// without data or name.
int SelectSection(Context* c, I32 index)
{
    if (index < 0)
        return -1;
    if (index == c->section.index)
        return 0;
    c->section = SectionCursor{};
    const U32 i = static_cast<U32>(index);
    c->section.index = index;
    c->section.start = ELF_GetSectionAddr(c->file, i);
    c->section.size = ELF_GetSectionSize(c->file, i);
    c->section.end = c->section.start + c->section.size;
    c->section.flags = ELF_GetSectionFlags(c->file, i);
    c->section.data = ELF_GetSectionData(c->file, i);
    const char* name = ELF_GetSectionName(c->file, i);
    c->section.name = name ? name : "";
    if (!c->section.data) {
        Report(c, Format("the data pointer of ELF data section %d is invalid", i));
        return -1;
    }
    if (c->section.name.empty()) {
        Report(c, Format("failed to obtain the name of ELF data section %d", i));
        return -1;
    }
    return 1;
}

I32 FunctionContaining(const Context* c, U64 address)
{
    return Containing(c, c->functionsByStart, address);
}

I32 ObjectContaining(const Context* c, U64 address)
{
    return Containing(c, c->objectsByStart, address);
}

// The lists are tried in a fixed order, so a function's name wins over an object's, and an
// object's over an untyped symbol's at the same address.
I32 SymbolStartingAt(const Context* c, U64 address, bool functions, bool objects, bool untyped)
{
    I32 found = -1;
    if (functions && (found = StartingAt(c, c->functionsByStart, address)) > 0)
        return found;
    if (objects && (found = StartingAt(c, c->objectsByStart, address)) > 0)
        return found;
    if (untyped && (found = StartingAt(c, c->untypedByStart, address)) > 0)
        return found;
    return -1;
}

// Meaningful once CollectTargets has sorted the list.
bool IsTarget(const Context* c, U64 address)
{
    return std::binary_search(c->targets.begin(), c->targets.end(), address);
}

// Gives one of three forms: the symbol's label at its start, a numbered local label at a branch
// target inside it, or the label with an offset such as "main+0x1C". It is empty when no symbol
// holds the address or the label is unusable.
std::string LabelOfAddr(const Context* c, U64 address)
{
    I32 s = FunctionContaining(c, address);
    if (s <= 0)
        s = ObjectContaining(c, address);
    if (s <= 0)
        s = Containing(c, c->untypedByStart, address);
    if (s <= 0)
        return {};
    const Symbol& sym = c->symbols[static_cast<size_t>(s)];
    if (sym.label.empty() || !IsUsableName(sym.label))
        return {};
    if (address == sym.start)
        return sym.label;
    // Local label number: the targets before the address inside the symbol.
    auto it = std::lower_bound(c->targets.begin(), c->targets.end(), address);
    // The number is the distance in the target list from the symbol's start. With "main" at 0x100
    // and targets 0x100, 0x110 and 0x120, address 0x120 becomes "_main_2". The start of a function
    // is itself a target, so inner labels there begin at 1. A distance of 0 falls through to the
    // offset form.
    if (it != c->targets.end() && *it == address) {
        const auto first = std::lower_bound(c->targets.begin(), c->targets.end(), sym.start);
        const U64 number = static_cast<U64>(it - first);
        if (number > 0)
            return "_" + sym.label + "_" + std::to_string(number);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "+0x%llX", static_cast<unsigned long long>(address - sym.start));
    return sym.label + buffer;
}

// Names an address by its section: 0x20000010 in a ".data" that starts at 0x20000000 gives
// ".data+0x10".
std::string SectionRelativeLabel(const Context* c, U64 address)
{
    const int index = ELF_FindSectionByAddrIn(c->file, address, false, -1);
    if (index < 0 || !IsSectionExported(c, static_cast<U32>(index)))
        return {};
    const char* name = ELF_GetSectionName(c->file, static_cast<U32>(index));
    if (!name || !*name)
        return {};
    const U64 start = ELF_GetSectionAddr(c->file, static_cast<U32>(index));
    if (address == start)
        return name;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "+0x%llX", static_cast<unsigned long long>(address - start));
    return std::string(name) + buffer;
}

namespace {

// Tells whether control can run off the function's end into what follows. It searches backwards
// from the end, passing NOPs and places where no instruction starts, and judges the last real
// instruction by its no-fall-through flag. A function with nothing but NOPs answers false.
bool IsTailOptimized(const Symbol& s)
{
    // An end below the minimum length would make the first subtraction wrap.
    const U32 minLength = MinInstLength();
    if (s.start >= s.end || s.end < minLength)
        return false;
    for (U64 a = s.end - minLength;; a -= minLength) {
        if (Core::IsInstructionAt(a)) {
            INST_INFO info{};
            if (Core::GetInstInfo(a, &info) < 0 || !(info.Flags & INST_FLAG_NOP))
                return !(info.Flags & INST_FLAG_NO_FALLTHROUGH);
        }
        // Tested before the next step down, so the unsigned address can neither leave the function
        // nor wrap below zero.
        if (a < s.start + minLength)
            break;
    }
    return false;
}

} // namespace

// Selection depends on order: a function's alignment follows from the tail of the one selected
// before it, so functions should be selected in address order. Selecting the current one again
// answers 0 and changes nothing.
int SelectFunction(Context* c, I32 index)
{
    if (index == c->function.index)
        return 0;
    c->function = FunctionState{};
    c->function.index = index;
    // An index outside the table still becomes the current selection, but with blank facts.
    if (index > 0 && static_cast<size_t>(index) < c->symbols.size()) {
        const Symbol& s = c->symbols[static_cast<size_t>(index)];
        c->function.start = s.start;
        c->function.end = s.end;
        c->function.size = s.size;
        c->function.kind = s.kind;
        c->function.label = s.label;
        c->function.tail = s.kind == SYM_FUNCTION && IsTailOptimized(s);
    }
    // When the previous function runs on into this one, alignment padding between them would
    // change the code, so it is turned off.
    c->function.alignment = !c->previousTail;
    c->previousTail = c->function.tail;
    return 1;
}

// Reads from the section chosen by SelectSection, so that must have succeeded first. On failure
// the value is left untouched and a message is reported.
int ReadDataItem(Context* c, U64 address, int size, U32* value)
{
    if (size != 1 && size != 2 && size != 4) {
        Report(c, "invalid data item size");
        return -1;
    }
    if (!c->section.data || address < c->section.start || address + static_cast<U64>(size) > c->section.end) {
        Report(c, "data item address range out of bounds");
        return -1;
    }
    const U8* p = c->section.data + (address - c->section.start);
    U32 v = 0;
    // Starts with the most significant byte, which is the last one in little-endian data: bytes 78
    // 56 34 12 are taken from index 3 down and give 0x12345678.
    for (int i = 0; i < size; ++i) {
        const int k = c->bigEndian ? i : size - 1 - i;
        v = (v << 8) | p[k];
    }
    *value = v;
    return 0;
}

// Returns the instruction as its encoding is written in the Arm manuals. For Thumb the first
// halfword goes on top: little-endian bytes DF E8 00 F0 give 0xE8DFF000. For Arm the second does:
// 00 00 A0 E1 gives 0xE1A00000. An address without instruction facts is treated as Thumb.
int ReadInstWord(Context*, U64 address, U32* word)
{
    U8 bytes[4];
    // Falls back to the second reader when the first cannot supply all four bytes.
    if (Core::CopyProgramBytes(address, 4, bytes) != 4 && Core::ReadProgramBytes(address, 4, bytes) != 4)
        return -1;
    const bool big = Core::GetCodeByteOrder() == 1;
    auto half = [&](int o) { return static_cast<U32>(big ? (bytes[o] << 8) | bytes[o + 1] : bytes[o] | (bytes[o + 1] << 8)); };
    INST_INFO info{};
    const bool thumb = Core::GetInstInfo(address, &info) < 0 || info.Mode != INST_MODE_ARM;
    if (thumb)
        *word = (half(0) << 16) | half(2);
    else
        *word = (half(2) << 16) | half(0);
    return 0;
}

namespace {

// Decides what a block is from the instruction in front of it, since the data itself does not tell
// a jump table from constants. A start without a data item, or with an item of a kind other than
// 1, is code.
I32 ClassifyBlock(Context* c, U64 start)
{
    const I64 item = Core::FindDataItem(start);
    U8 kind = 0;
    if (item < 0 || !Core::GetDataItem(static_cast<U32>(item), nullptr, &kind, nullptr) || kind != 1)
        return BLOCK_CODE;
    U64 p = start;
    // Passes the 2-byte NOPs that may pad the gap between a branch and its table. The limit of 4
    // leaves room for the 4-byte read below.
    while (p >= 4) {
        INST_INFO info{};
        if (Core::GetInstInfo(p - 2, &info) < 0 || !(info.Flags & INST_FLAG_NOP) || info.Size != 2)
            break;
        p -= 2;
    }
    U32 w = 0;
    if (p < 4 || ReadInstWord(c, p - 4, &w) < 0)
        return BLOCK_DATA;
    // The mask drops the two register fields, so TBB [PC, R0], 0xE8DFF000, matches as 0xE8D0F000.
    // The TBH test differs by bit 4.
    if ((w & 0xFFF0FFF0u) == 0xE8D0F000u)
        return BLOCK_TBB_TABLE;
    if ((w & 0xFFF0FFF0u) == 0xE8D0F010u)
        return BLOCK_TBH_TABLE;
    // Matches a word load with a register offset whose destination field is 15, the PC, in Thumb
    // or Arm encoding. LDR.W PC, [R1, R0, LSL #2] is 0xF851F020: its destination bits are 0xF000,
    // and the Thumb mask leaves 0xF8500000.
    if ((w & 0xF000u) == 0xF000u && ((w & 0xFFF00FC0u) == 0xF8500000u || (w & 0x0E500010u) == 0x06100000u))
        return BLOCK_ADDR_TABLE;
    return BLOCK_DATA;
}

} // namespace

// Makes the block that starts at the address current. It ends at the section end, the next data
// item or the next function start, whichever comes first. The answer is 1 for a new block, 0 when
// it was current already, and -1 when the address has no data item.
int UpdateBlock(Context* c, U64 address)
{
    if (address == c->block.start && c->block.end > c->block.start)
        return 0;
    const I64 item = Core::FindDataItem(address);
    if (item < 0) {
        Report(c, Format("failed to update information for the memory block starting at %0.8X", address));
        c->block = BlockState{};
        return -1;
    }
    U64 limit = c->section.end;
    U64 next = 0;
    if (static_cast<U64>(item) + 1 < Core::GetDataItemCount()
        && Core::GetDataItem(static_cast<U32>(item + 1), &next, nullptr, nullptr) && next > address)
        limit = std::min(limit, next);
    U64 end = limit;
    const U32 minLength = MinInstLength();
    // Begins one alignment unit on, so a function that starts at the address itself does not cut
    // its own block to nothing. The selected function is exempt too.
    for (U64 a = address + InstAlignment(); a < limit; a += minLength) {
        const I32 f = StartingAt(c, c->functionsByStart, a);
        if (f > 0 && f != c->function.index) {
            end = a;
            break;
        }
    }
    c->block.start = address;
    c->block.end = end;
    c->block.size = end - address;
    c->block.kind = ClassifyBlock(c, address);
    // Relies on the size and kind set just above. Blocks that are not branch tables use items of
    // up to 4 bytes, so a 2-byte block has an item size of 2.
    c->block.itemSize = c->block.kind == BLOCK_TBB_TABLE   ? 1
                        : c->block.kind == BLOCK_TBH_TABLE ? 2
                                                           : std::min<I64>(static_cast<I64>(c->block.size), 4);
    return 1;
}

// Finds the register number of an instruction's first operand: "LDR R1, [PC]" gives 1 and "MOV SP,
// R7" gives 13. The answer is -1 when there is no operand or it does not begin with a register
// name.
int RegisterOfText(const char* text)
{
    if (!text)
        return -1;
    const char* p = std::strchr(text, ' ');
    // The mnemonic ends at a blank or a tab, whichever comes first.
    const char* tab = std::strchr(text, '\t');
    if (!p || (tab && tab < p))
        p = tab;
    if (!p)
        return -1;
    while (*p == ' ' || *p == '\t')
        ++p;
    static const char* const kNames[] = {"PC", "LR", "SP", "R12", "R11", "R10", "R9", "R8", "R7",
                                         "R6", "R5", "R4", "R3",  "R2",  "R1",  "R0"};
    // Compares prefixes without regard to case, so the table order matters: R12, R11 and R10 must
    // be tried before R1. The position also gives the number, 15 for PC at index 0 down to 0 for
    // R0. The inner loop stops at the first mismatch and so does not pass the text's end.
    for (int i = 0; i < 16; ++i) {
        const size_t n = std::strlen(kNames[i]);
        bool match = true;
        for (size_t k = 0; k < n && match; ++k)
            match = std::toupper(static_cast<unsigned char>(p[k])) == kNames[i][k];
        if (match)
            return 15 - i;
    }
    return -1;
}

// Caches the facts of one instruction by address. A second call for the same address, now with its
// text, fills in the register without asking the core module again.
int SetInstInfo(Context* c, U64 address, const char* text)
{
    if (address == c->inst.address) {
        if (text)
            c->inst.reg = RegisterOfText(text);
        return 0;
    }
    // Cleared before the query, so a failure leaves no facts of the previous instruction behind.
    c->inst = InstState{};
    INST_INFO info{};
    if (Core::GetInstInfo(address, &info) < 0)
        return -1;
    c->inst.address = address;
    c->inst.size = info.Size;
    c->inst.mode = info.Mode;
    c->inst.referenced = static_cast<U64>(info.AccessAddr);
    c->inst.dataAccess = info.Flags & INST_FLAG_DATA_ACCESS;
    c->inst.directTarget = info.Flags & INST_FLAG_TARGET_KNOWN;
    c->inst.reg = text ? RegisterOfText(text) : -1;
    return 0;
}

// Builds the whole model in a fixed order: symbols, then names, then the sorted lists, then the
// targets, each step reading what the one before it made. The context reaches the caller only on
// success and is then freed through Release.
int Create(const ElfFile* file, const char* sourceName, const Options* options, Context** out, const Sinks* sinks)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!file)
        return -1;
    auto* c = new (std::nothrow) Context;
    if (!c)
        return -1;
    if (options)
        c->options = *options;
    if (sinks)
        c->sinks = *sinks;
    c->file = file;
    if (sourceName)
        c->sourceName = std::string(sourceName, std::min<size_t>(std::strlen(sourceName), 255));
    InitProgramInfo(c);
    const U32 count = ELF_GetNumSymbols(file);
    // One slot per ELF symbol, so a symbol's index is also its place in this table and in the
    // callers table. Slot 0 is ELF's reserved null symbol and is not filled.
    c->symbols.resize(count);
    for (U32 i = 1; i < count; ++i) {
        const ELF_SYM_HANDLE h = ELF_MakeSymHandle(file, i);
        if (!h)
            continue;
        Symbol& s = c->symbols[i];
        s.index = static_cast<I32>(i);
        s.kind = KindOfElfType(ELF_GetSymTag(h));
        s.size = ELF_GetSymSize(h);
        s.start = ELF_GetSymAddr(h);
        s.end = s.start + s.size;
        s.section = ELF_GetSymSectionIndex(h);
        // Section 0 means undefined in ELF, and numbers from 0xFF00 up are reserved for special
        // meanings such as absolute symbols. Neither names a real section, so both become -1.
        if (s.section >= 0xFF00 || s.section == 0)
            s.section = -1;
    }
    InitSymbolNames(c);
    BuildIndexes(c);
    // Must precede CollectTargets, because AddCaller drops symbols beyond the table's size.
    c->callers.resize(count);
    CollectTargets(c);
    // The caller never sees this context, so it has to be freed here.
    if (c->totalCode + c->totalData <= 0) {
        Report(c, "invalid program size info");
        delete c;
        return -1;
    }
    *out = c;
    return 0;
}

void Release(Context* context)
{
    delete context;
}

// Version 61203 gives "V6.12c": 6 from the ten-thousands, 12 from the hundreds, and 3 + 96 is the
// character code of "c". The text is cut to 7 characters.
std::string VersionText(U32 version)
{
    const U32 letter = version % 100;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "V%u.%u%c", version / 10000, version % 10000 / 100,
                  letter > 0 ? static_cast<char>(letter + 96) : ' ');
    return std::string(buffer).substr(0, 7);
}

} // namespace CDASM
