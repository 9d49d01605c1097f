// The assembler-source export's writer: the comment header, the exported
// sections in index order with the vector table, functions, literal pools,
// branch and address tables, data objects and plain data.
//
// The text is meant to assemble back into the same bytes: instruction widths
// stay as the disassembly gives them (".w" kept), PC-relative loads keep
// their offsets and literal pools are written as data, so nothing depends on
// how the assembler would lay out a pool of its own.
#include "symbols/asmexport/AsmExportState.h"

#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSourceLines.h"
#include "foundation/AllOnes.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace CDASM {

namespace {

constexpr U64 kSectionWrite = 0x1;
const char* const kOpeningLine = "/*********************************************************************";
const std::string kStarLine(70, '*');

// Formats into a fixed buffer. vsnprintf cuts a longer result at 2047 characters, so a very long
// name passed through here comes back shortened rather than failing.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A zero or negative count gives an empty string, so callers can pass "column minus length"
// without testing whether the text already runs past the column.
std::string Blanks(long n)
{
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

// Builds a 70-column line. The text "Quelt debugger" has 14 characters: 27 blanks go to the left,
// the line is then 42 long with its star, and 68 - 42 + 1 = 27 blanks go to the right. The + 1
// makes up for the leading star already counted in the line. With an odd remainder the extra blank
// lands on the right.
std::string Centered(const std::string& text)
{
    // "*" + 68 columns + "*".
    const long inner = 68;
    const long left = (inner - static_cast<long>(text.size())) / 2;
    std::string line = "*" + Blanks(left) + text;
    line += Blanks(inner - static_cast<long>(line.size()) + 1) + "*";
    return line;
}

// Turns ELF section flag bits into letters. The letter order is fixed by the order of the tests,
// not by the bit values, so 0x6 gives "AX" and 0x3 gives "AW". Both the header table and the
// section directive use the result.
std::string FlagText(U64 flags)
{
    std::string t;
    if (flags & 0x2) t += 'A';
    if (flags & 0x1) t += 'W';
    if (flags & 0x4) t += 'X';
    if (flags & 0x10) t += 'M';
    if (flags & 0x20) t += 'S';
    if (flags & 0x200) t += 'G';
    if (flags & 0x400) t += 'T';
    return t.substr(0, 15);
}

// Maps ELF section type numbers to the names the assembler takes after the percent sign. A null
// result means the type has no name here, and SectionDirective then leaves the type out.
const char* TypeName(U32 type)
{
    switch (type) {
    case 1: return "progbits";
    case 7: return "note";
    case 8: return "nobits";
    case 14: return "init_array";
    case 15: return "fini_array";
    case 16: return "preinit_array";
    default: return nullptr;
    }
}

std::string SectionDirective(const Context* c, U32 index)
{
    const char* name = ELF_GetSectionName(c->file, index);
    std::string line = std::string("    .section \"") + (name ? name : "") + "\"";
    std::string flags = FlagText(ELF_GetSectionFlags(c->file, index));
    for (size_t i = 0; i < flags.size() && i < 3; ++i)
        flags[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(flags[i])));
    if (!flags.empty())
        line += ", \"" + flags + "\"";
    if (const char* type = TypeName(ELF_GetSectionType(c->file, index)))
        line += std::string(", %") + type;
    return line + "\n";
}

// Builds a comment box with the name, start and size lined up. A size of 0 drops both rows and the
// frame, which is how the plain data boxes are made.
std::string BoxComment(const char* kind, const std::string& name, U64 start, U64 size, bool framed)
{
    // "Start:" and "Size: " are six characters wide while the name follows the kind and one blank,
    // so the values need strlen(kind) - 5 blanks. For "Section" that is two, which puts name and
    // numbers in the same column. A kind shorter than five characters gets no padding.
    const std::string p = Blanks(static_cast<long>(std::strlen(kind)) - 5);
    std::string t = std::string(kOpeningLine) + "\n*\n" + Printf("*       %s %s\n", kind, name.c_str());
    if (size != 0) {
        t += Printf("*       Start:%s0x%.08X\n", p.c_str(), static_cast<unsigned>(start));
        t += Printf("*       Size: %s%d\n", p.c_str(), static_cast<int>(static_cast<I32>(size)));
        if (framed)
            t += "*\n" + kStarLine + "\n";
    }
    return t + "*/\n";
}

// Adds the share of the finished bytes to a running percentage and reports when its whole part
// changes. With a total of 2000, two steps of 50 bytes bring it to 2.5 and then 5.0, reported as 2
// and 5. A total of zero is turned away before the division.
void SetProgress(Context* c, double bytes, double total)
{
    if (total <= 0)
        return;
    c->progress += static_cast<float>(bytes / total * 100.0);
    const int now = static_cast<int>(c->progress);
    if (now != c->lastProgress) {
        c->lastProgress = now;
        ReportProgress(c, now);
    }
}

// Mnemonic column: the first tab pads the mnemonic to W - 1 columns, every
// further tab becomes one blank.
void ApplyMnemonicColumn(std::string& text)
{
    const size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return;
    size_t from = tab;
    while (from > 0 && text[from - 1] != ' ')
        --from;
    // k is the mnemonic's length plus one. With a width of 10, "ldr" gives k = 4 and six blanks,
    // so the operands begin at column 9. A mnemonic too long for the column still gets one blank,
    // which keeps it apart from its operands.
    const long k = static_cast<long>(tab - from) + 1;
    text.replace(tab, 1, Blanks(std::max(1L, MnemonicWidth() - k)));
    for (char& ch : text) {
        if (ch == '\t')
            ch = ' ';
    }
}

size_t OperandColumn()
{
    return static_cast<size_t>(std::max(0, MnemonicWidth() - 1));
}

// Replaces what stands from the operand column up to a trailing comment. If "after" is given and
// found, the text up to and including it stays: with ", " the operands "r0, 0x120" keep "r0, " and
// lose the address. Text shorter than the column is left as it is.
void ReplaceOperands(std::string& text, const std::string& by, const char* after)
{
    size_t at = OperandColumn();
    if (at > text.size())
        return;
    if (after) {
        const size_t found = text.find(after, at);
        if (found != std::string::npos)
            at = found + std::strlen(after);
    }
    // Keep a comment that follows the operands.
    const size_t comment = text.find("//", at);
    std::string rest = comment == std::string::npos ? std::string() : " " + text.substr(comment);
    text = text.substr(0, at) + by + rest;
}

// A function whose first instruction cannot be looked up counts as Thumb. Symbols of other kinds
// give false.
bool IsThumbFunction(const Context* c, I32 symbol)
{
    const Symbol& s = c->symbols[static_cast<size_t>(symbol)];
    if (s.kind != SYM_FUNCTION)
        return false;
    INST_INFO info{};
    return Core::GetInstInfo(s.start, &info) < 0 || info.Mode != INST_MODE_ARM;
}

// A label in a section that is not exported would have no definition in the output, so such
// symbols must not be referred to by name. The test above zero also drops symbols without a
// section (-1) and ELF's null section.
bool IsDefinedHere(const Context* c, const Symbol& s)
{
    return s.section > 0 && IsSectionExported(c, static_cast<U32>(s.section));
}

// The symbolic form of a pointer-sized value, or empty for a plain value.
std::string ValueLabel(Context* c, U32 value)
{
    // The lookups below run from the most exact to the least: a function start, another symbol's
    // start, an offset into an object, and last a label relative to the section. Symbol index 0
    // counts as not found, just like -1.
    const U32 align = InstAlignment();
    const U64 v = value;
    if (!InLoadSegment(c, v, true) && !InLoadSegment(c, v, false))
        return {};
    // A function: only the address the assembler would give its label
    // (Thumb functions carry bit 0).
    const I32 f = SymbolStartingAt(c, v - v % align, true, false, false);
    if (f > 0 && IsDefinedHere(c, c->symbols[static_cast<size_t>(f)])) {
        const bool thumb = IsThumbFunction(c, f);
        const std::string& label = c->symbols[static_cast<size_t>(f)].label;
        // For a Thumb function at 0x100, the value 0x101 becomes its label. The value 0x100 does
        // not, since the label would assemble to 0x101 and change the bytes. It falls through to
        // the lookups below.
        if (((thumb && (v & 1)) || (!thumb && v % align == 0)) && IsUsableName(label))
            return label;
    }
    // Functions are left out here on purpose of the test above: a value that failed the Thumb bit
    // check must not get the function's label by another way.
    I32 s = SymbolStartingAt(c, v, false, true, true);
    if (s > 0 && IsDefinedHere(c, c->symbols[static_cast<size_t>(s)])) {
        const std::string& label = c->symbols[static_cast<size_t>(s)].label;
        if (IsUsableName(label))
            return label;
    }
    s = ObjectContaining(c, v);
    if (s > 0 && IsDefinedHere(c, c->symbols[static_cast<size_t>(s)])) {
        const Symbol& sym = c->symbols[static_cast<size_t>(s)];
        if (v < sym.start) {
            Report(c, "cannot print symbol label: label value out of bounds");
        } else if (IsUsableName(sym.label)) {
            // An object at 0x20000010 and a value of 0x20000018 give the object's label followed
            // by "+0x8".
            return sym.label + Printf("+0x%X", static_cast<unsigned>(v - sym.start));
        }
    }
    return SectionRelativeLabel(c, v);
}

// Writes the export into the context's text. Sections picks each exported section and hands it to
// the code or data walker. Code is collected function by function in function_ and written by
// FlushFunction, while data goes to the text piece by piece. The context is borrowed, and its
// section, function, block and inst cursors are shared by the methods, so they must be set for an
// address before the printing methods run on it.
class Writer {
public:
    explicit Writer(Context* c)
        : c_(c)
    {
    }
    void Header(const char* outputPath);
    void Sections();

private:
    void Append(const std::string& text) { c_->text += text; }
    void LabelLine(std::string& out, const std::string& label);
    bool PrintVectorTable(U64* covered);
    bool PrintCodeSection(U64 from);
    bool PrintDataSection(U64 from);
    U64 PrintCodeRun(std::string& out);
    std::string PrintInstruction(U64 address, U64* size);
    U64 PrintDataBlock(std::string& out);
    int PrintDataItem(std::string& out, U64 address, int size);
    bool PrintDataObject(std::string& out, I32 symbol, U64* printed);
    void PrintBlock(std::string& function, const std::string& block);
    void RewriteMovwMovt(std::string& block);
    void FlushFunction();
    void RemoveTrailingNops();
    U32 SectionAlignment() const;

    Context* c_;
    // Body of the function being walked. It is held back because the box above it shows byte
    // counts that are complete only once the walk has left the function.
    std::string function_;
};

// Adds a label line unless the label is empty or was written before. An assembler rejects a second
// definition, so the first place to ask for a label gets it. The label counts as defined as soon
// as it is put into out, so out has to reach the final text.
void Writer::LabelLine(std::string& out, const std::string& label)
{
    if (label.empty() || !c_->definedLabels.insert(label).second)
        return;
    out += label + ":\n";
}

// Everything written here sits inside one block comment, opened by the first line and closed by
// the last Append. Text added in between must not contain the closing sign.
void Writer::Header(const char* outputPath)
{
    const Options& o = c_->options;
    Append(std::string(kOpeningLine) + "\n");
    Append(Printf("*            Disassembly export, generated by Quelt %s           *\n",
                  VersionText(o.appVersion).c_str()));
    Append(Centered("Quelt debugger") + "\n");
    Append(Centered("Source and disassembly, one listing") + "\n");
    Append(Centered("https://quelt.invalid") + "\n");
    Append(std::string(70, '*') + "\n\n");
    Append("-------------------------- END-OF-HEADER -----------------------------\n\n");

    std::string name = outputPath ? outputPath : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    c_->outputName = name.substr(0, 255);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Append("File    : " + c_->outputName + "\n");
    Append(Printf("Date    : %d. %s %d %.02d:%.02d\n", local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min));
    Append("Source  : " + c_->sourceName + "\n\n");
    Append("Additional Information:\n\n");

    // The longest name over all sections, exported or not, sets the columns. The option values
    // begin 27 columns behind it, which is also where the table's flags begin as long as no name
    // exceeds 256 characters.
    size_t longest = 0;
    for (int i = 0; i < c_->sectionCount; ++i) {
        const char* n = ELF_GetSectionName(c_->file, static_cast<U32>(i));
        longest = std::max(longest, n ? std::strlen(n) : 0);
    }
    const long v = static_cast<long>(longest) + 27;
    auto row = [&](const char* label, const std::string& value) {
        Append(std::string(label) + Blanks(v - static_cast<long>(std::strlen(label))) + value + "\n");
    };
    const char* align = "None";
    switch (o.maxFunctionAlign) {
    case 1: align = "1"; break;
    case 2: align = "2"; break;
    case 4: align = "4"; break;
    case 8: align = "8"; break;
    case 16: align = "16"; break;
    case 0x7FFFFFFF: align = "Default"; break;
    default: break;
    }
    Append("  Export Options:\n");
    row("    Export whole file:", "Yes");
    row("    Remove NOPs at end of function:", (o.flags & OPT_REMOVE_TRAILING_NOPS) ? "Yes" : "No");
    row("    Demangle symbol names:", (o.flags & OPT_DEMANGLE) ? "Yes" : "No");
    row("    Maximum Function Alignment:", align);
    Append("\n");

    std::string producer;
    if (const char* p = ELF_GetProducer(const_cast<ElfFile*>(c_->file))) {
        producer.assign(p, std::min<size_t>(std::strlen(p), 2047));
        // Keeps the leading run of letters, digits and a few signs and cuts at the first other
        // character, so "GNU C (x)" becomes "GNU C ". As neither a star nor a slash can pass, the
        // producer text cannot close the comment around it.
        size_t k = 0;
        while (k < producer.size()) {
            const unsigned char ch = static_cast<unsigned char>(producer[k]);
            if (!(std::isalnum(ch) || std::strchr(" +,-._", ch)))
                break;
            ++k;
        }
        producer.resize(k);
    }
    U64 relocations = 0;
    for (int i = 0; i < c_->sectionCount; ++i) {
        const U64 entry = ELF_GetSectionEntSize(c_->file, static_cast<U32>(i));
        if (entry)
            relocations += ELF_GetSectionSizeChecked(c_->file, static_cast<U32>(i)) / entry;
    }
    Append("  Application Information:\n");
    row("    Producer:", producer);
    row("    Relocation symbols available:", relocations > 0 ? "Yes" : "No");
    Append("\n");

    // The columns follow from the widths: four blanks, the name and a gap put the start at m + 5.
    // Ten characters of address and a gap give m + 16 for the size, and the same again gives m +
    // 27 for the flags. With m = 12 these are columns 17, 28 and 39.
    const size_t m = std::min<size_t>(longest, 256);
    auto column = [](std::string& line, size_t at) {
        if (line.size() < at)
            line += std::string(at - line.size(), ' ');
    };
    Append("  Exported Sections:\n");
    {
        std::string line = "    Name";
        column(line, m + 5);
        line += "Start";
        column(line, m + 16);
        line += "Size";
        column(line, m + 27);
        line += "Flags";
        Append(line + "\n");
    }
    for (int i = 1; i < c_->sectionCount; ++i) {
        if (!IsSectionExported(c_, static_cast<U32>(i)))
            continue;
        const char* n = ELF_GetSectionName(c_->file, static_cast<U32>(i));
        std::string line = "    " + std::string(n ? n : "").substr(0, m);
        column(line, m + 5);
        line += Printf("0x%.08X", static_cast<unsigned>(ELF_GetSectionAddr(c_->file, static_cast<U32>(i))));
        column(line, m + 16);
        line += Printf("0x%.08X", static_cast<unsigned>(ELF_GetSectionSize(c_->file, static_cast<U32>(i))));
        column(line, m + 27);
        line += FlagText(ELF_GetSectionFlags(c_->file, static_cast<U32>(i)));
        Append(line.substr(0, 511) + "\n");
    }
    // Ends the comment opened at the top. What follows from here on is read by the assembler.
    Append("*/\n    .syntax unified\n    .thumb\n\n");
}

U32 Writer::SectionAlignment() const
{
    // The assembler's section alignment must not move the section where
    // the link script places it: at most what its start already has.
    const U64 start = c_->section.start;
    // A start of 0x102 gives 2, while 0x104 gives 4, and so does 0, which every power of two
    // divides. FlushFunction uses the same limit for the functions in the section.
    U32 a = 1;
    while (a < 4 && start % (a * 2) == 0)
        a *= 2;
    return a;
}

// Writes the table at the start of the current section and sets *covered to the bytes it took up.
// It returns false if the section has no data or is shorter than one word.
bool Writer::PrintVectorTable(U64* covered)
{
    *covered = 0;
    const U64 count = c_->section.size / 4;
    if (count == 0 || !c_->section.data) {
        Report(c_, "invalid vector table size");
        return false;
    }
    // The label: "_vectors", "__Vectors", else a symbol at the start.
    std::string label;
    // The two names are tried in this order over all symbols, so a "_vectors" anywhere in the list
    // wins over an earlier "__Vectors".
    for (const char* wanted : {"_vectors", "__Vectors"}) {
        for (const Symbol& s : c_->symbols) {
            if (s.index > 0 && s.name == wanted) {
                label = s.label;
                break;
            }
        }
        if (!label.empty())
            break;
    }
    if (label.empty()) {
        const I32 s = SymbolStartingAt(c_, c_->section.start, true, true, true);
        if (s > 0 && IsUsableName(c_->symbols[static_cast<size_t>(s)].label))
            label = c_->symbols[static_cast<size_t>(s)].label;
    }
    if (!label.empty()) {
        Append("    .global " + label + "\n");
        std::string line;
        LabelLine(line, label);
        Append(line);
    }
    // The first word is written as a plain number, without the handler test and without a label
    // lookup. This is why the loop below starts at entry 1.
    U32 value = 0;
    ReadDataItem(c_, c_->section.start, 4, &value);
    Append(Printf("    .word 0x%X\n", value));
    U64 printed = 1;
    const auto& api = Core::GetPluginApi();
    for (; printed < count; ++printed) {
        const U64 at = c_->section.start + 4 * printed;
        if (ReadDataItem(c_, at, 4, &value) < 0)
            break;
        // Without a handler test from the core plugin every readable word is accepted and the
        // table runs to the end of the section. With one, zero words pass and the first other word
        // that is no handler ends the table. If word 16 is refused, words 0 to 15 are printed,
        // *covered is 64 and the rest is left to the section walkers.
        bool accepted = true;
        if (api.IsVectorHandler) {
            U8 handler = 0;
            accepted = value == 0
                || (api.IsVectorHandler(value, c_->section.start, &handler) == 0 && handler);
        }
        if (!accepted)
            break;
        // A zero entry skips the lookup, as a symbol located at address 0 would otherwise turn an
        // empty entry into a reference.
        const std::string symbolic = value ? ValueLabel(c_, value) : std::string();
        Append(symbolic.empty() ? Printf("    .word 0x%X\n", value) : "    .word " + symbolic + "\n");
    }
    Append("\n");
    *covered = 4 * printed;
    return true;
}

// Writes the exported sections in index order. The first one that fails ends the export: the text
// so far stays, and partial tells Export to return EXPORT_PARTIAL.
void Writer::Sections()
{
    for (int i = 0; i < c_->sectionCount; ++i) {
        if (!IsSectionExported(c_, static_cast<U32>(i)))
            continue;
        const bool vectors = i == c_->vectorSection;
        // Must come before any printing for this section, since the boxes, the alignment and the
        // data reads go by c_->section.
        if (SelectSection(c_, i) < 0) {
            Report(c_, Printf("failed to print section %s", ELF_GetSectionName(c_->file, static_cast<U32>(i))));
            c_->partial = true;
            return;
        }
        Append(BoxComment("Section", c_->section.name, c_->section.start, c_->section.size, true));
        Append(SectionDirective(c_, static_cast<U32>(i)));
        Append(Printf("    .balign %u\n", SectionAlignment()));
        Append("\n");
        U64 from = c_->section.start;
        if (vectors) {
            Append(BoxComment("Object", "Vectors", c_->section.start, c_->section.size, false));
            U64 covered = 0;
            // If the table cannot be printed, from stays at the section start and the whole
            // section goes to the normal walker. If the table fills the section, nothing is left
            // to walk.
            if (PrintVectorTable(&covered)) {
                if (covered >= c_->section.size) {
                    Append("\n");
                    continue;
                }
                from += covered;
            }
        }
        const bool ok = (c_->section.flags & SHF_EXECINSTR) ? PrintCodeSection(from) : PrintDataSection(from);
        if (!ok) {
            Report(c_, "failed to print section " + c_->section.name);
            c_->partial = true;
            return;
        }
        Append("\n");
    }
}

// Works on the finished text, not on the instructions. The last five characters of a line such as
// "    nop" with its line feed contain "nop". Those of "nop.w" are "op.w" and the line feed, so a
// wide one ends the loop and taking two bytes off per line holds. The byte count has to follow,
// because FlushFunction prints it as the function's size.
void Writer::RemoveTrailingNops()
{
    for (;;) {
        std::string& t = function_;
        if (t.size() <= 4 || t.substr(t.size() - 5).find("nop") == std::string::npos)
            return;
        const size_t end = t.back() == '\n' ? t.size() - 1 : t.size();
        // Finds the line feed before the last line so that the cut keeps it. If there is none,
        // only one line is left and it stays.
        const size_t previous = t.rfind('\n', end - 1);
        if (previous == std::string::npos)
            return;
        t.resize(previous + 1);
        c_->function.codeBytes = c_->function.codeBytes >= 2 ? c_->function.codeBytes - 2 : 0;
    }
}

// Writes the box, the directives, the labels and then the collected body. It does nothing for an
// empty body, which is the case on the first change of symbol in a section. It reads c_->function,
// so PrintCodeSection must call it before SelectFunction moves on.
void Writer::FlushFunction()
{
    if (function_.empty())
        return;
    FunctionState& f = c_->function;
    const std::string p = "   ";
    std::string t = std::string(kOpeningLine) + "\n*\n";
    t += Printf("*       Function %s\n*\n", f.label.empty() ? "?" : f.label.c_str());
    t += Printf("*       Start:%s0x%.08X\n", p.c_str(), static_cast<unsigned>(f.start));
    t += Printf("*       Size: %s%d", p.c_str(), static_cast<int>(f.codeBytes));
    if (f.poolBytes)
        t += Printf(" + %d Pool", static_cast<int>(f.poolBytes));
    t += "\n";
    if (f.tail)
        t += "*       Note: " + p + "Tail optimized - Keep with code following\n";
    // The callers are looked up by symbol index, hence the range check. Sorting the names makes
    // the listing independent of the order in which the calls were found.
    if (f.index > 0 && static_cast<size_t>(f.index) < c_->callers.size()) {
        std::vector<std::string> names;
        for (I32 caller : c_->callers[static_cast<size_t>(f.index)])
            names.push_back(c_->symbols[static_cast<size_t>(caller)].label.substr(0, 1023));
        std::sort(names.begin(), names.end());
        for (size_t i = 0; i < names.size(); ++i)
            t += (i == 0 ? "*       Callers: " : "*                ") + names[i] + "\n";
    }
    t += "*/\n";
    Append(t);

    // A symbol of another kind in a code section gets a label and the body, but none of the
    // function directives.
    const bool isFunction = f.kind == SYM_FUNCTION;
    if (f.label.empty()) {
        Report(c_, "function with empty name encountered");
    } else {
        std::string d;
        if (isFunction && f.start == ELF_GetEntryPoint(c_->file))
            d += "    .global " + f.label + "\n";
        // The mode comes from c_->inst, which PrintInstruction refreshes through SetInstInfo, so
        // it reflects this function's code only until the next function is decoded. The directive
        // is written just when it differs from emittedMode.
        if (isFunction && c_->inst.mode != 0 && c_->inst.mode != f.emittedMode) {
            d += c_->inst.mode == INST_MODE_THUMB ? "    .thumb\n" : "    .arm\n";
            f.emittedMode = c_->inst.mode;
        }
        // Applies to the next label defined, so it has to stand before the label line. It makes
        // references to the label carry bit 0, which ValueLabel counts on.
        if (isFunction && f.emittedMode == INST_MODE_THUMB)
            d += "    .thumb_func\n";
        // Starts from the alignment the address already has, up to 16, then applies the option and
        // the section's limit. At 0x110 the loop gives 16, an option of 8 lowers it to 8, and a
        // section that starts at 0x100 lowers it to 4. Going by the address keeps the directive
        // from adding padding that was not there.
        if (f.alignment && isFunction) {
            U64 a = 1;
            while (a < 16 && f.start % (a * 2) == 0)
                a *= 2;
            // An option of 0 sets no limit, and neither does 0x7FFFFFFF, as it exceeds the largest
            // possible value of 16.
            const U32 cap = static_cast<U32>(c_->options.maxFunctionAlign);
            if (cap != 0 && cap <= a)
                a = cap;
            a = std::min<U64>(a, SectionAlignment());
            d += Printf("    .balign %d\n", static_cast<int>(a));
        }
        if (isFunction)
            d += "    .type " + f.label + ", %function\n";
        Append(d);
        std::string line;
        LabelLine(line, f.label);
        // Other function names at the same address.
        for (I32 alias : c_->aliases) {
            const Symbol& s = c_->symbols[static_cast<size_t>(alias)];
            // Aliases already defined must be skipped before .thumb_func is added. Otherwise
            // LabelLine would write no label and the directive would attach to whichever label
            // comes next.
            if (s.start == f.start && IsUsableName(s.label) && !c_->definedLabels.count(s.label)) {
                if (f.emittedMode == INST_MODE_THUMB)
                    line += "    .thumb_func\n";
                LabelLine(line, s.label);
            }
        }
        Append(line);
    }
    Append(function_ + "\n");
    function_.clear();
}

// Returns one instruction without indent or line feed. On failure *size is 0 and the text empty,
// and PrintCodeRun then writes the raw halfword instead.
std::string Writer::PrintInstruction(U64 address, U64* size)
{
    char buffer[1024] = {};
    const int got = Core::GetItemAsmText(address, buffer, sizeof buffer);
    *size = got > 0 ? static_cast<U64>(got) : 0;
    if (got <= 0) {
        Report(c_, Printf("disassembly of memory location %.08X failed.", static_cast<unsigned>(address)));
        return {};
    }
    std::string t = buffer;
    // Comments.
    for (size_t p = 0; (p = t.find(';', p)) != std::string::npos;) {
        // The GNU assembler for ARM takes a semicolon as a statement separator, so the comment
        // would be read as code. Stepping on by two resumes the search behind the inserted signs.
        t.replace(p, 1, "//");
        p += 2;
    }
    ApplyMnemonicColumn(t);
    // Only the mnemonic column is put in lower case. Operands and comments keep their case, and
    // the smaller bound covers instructions without operands.
    const size_t w = std::min(t.size(), OperandColumn());
    for (size_t i = 0; i < w; ++i)
        t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
    // Bracketed addresses in the comment ("[0x00000164] = ").
    const size_t comment = t.find("//");
    if (comment != std::string::npos) {
        // "[0x00000164]" is 12 characters long, so its closing bracket stands 11 behind the
        // opening one. If " = " follows, those three go as well: "[0x00000164] = 5" leaves "5".
        const size_t open = t.find('[', comment);
        if (open != std::string::npos && open + 11 < t.size() && t[open + 11] == ']') {
            size_t n = 12;
            if (open + 13 < t.size() && t[open + 13] == '=')
                n = 15;
            t.erase(open, std::min(n, t.size() - open));
        }
    }
    // Passes the disassembler's own text, not the rewritten one. It must run before the target
    // test below, which reads the fields it fills.
    SetInstInfo(c_, address, buffer);
    // Both 0 and all ones stand for no known target here, and the operand then stays as
    // disassembled.
    if (c_->inst.directTarget && c_->inst.referenced != 0 && c_->inst.referenced != U64_ALL_ONES) {
        const std::string label = LabelOfAddr(c_, c_->inst.referenced);
        if (!label.empty()) {
            const size_t at = OperandColumn();
            // Tells operands with a register in front from a lone target. "cbz r0, 0x120" has a ",
            // " before any comment and keeps the register, while for "bl 0x120" the whole operand
            // is replaced. A ", " inside the comment does not count.
            const size_t commaBlank = t.find(", ", at);
            const size_t cut = t.find("//", at);
            ReplaceOperands(t, label, commaBlank != std::string::npos && (cut == std::string::npos || commaBlank < cut) ? ", " : nullptr);
        }
    }
    // PC-relative loads keep their offsets: the pool is written as data.
    if (const size_t c = t.find("//"); c != std::string::npos) {
        size_t end = c;
        while (end > 0 && t[end - 1] == ' ')
            --end;
        // Moves the comment to column 35, or one blank behind operands that reach further.
        t = t.substr(0, end) + Blanks(std::max<long>(1, 35 - static_cast<long>(end))) + t.substr(c);
        // A comment with fewer than two characters behind its slashes is dropped, for example when
        // removing the bracketed address left just a blank.
        const size_t c2 = t.find("//");
        if (t.size() - (c2 + 2) < 2)
            t.resize(c2);
    }
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Prints instructions from the start of the current block and returns the bytes covered. It may
// stop before the block's end, or go past it when the last instruction reaches over, so the caller
// must advance by the result and not by the block's size.
U64 Writer::PrintCodeRun(std::string& out)
{
    const BlockState b = c_->block;
    if (b.start >= b.end)
        return 0;
    const U32 align = InstAlignment();
    U64 a = b.start - b.start % align;
    while (a < b.end) {
        // The label at the function's start is left out here because FlushFunction writes it,
        // together with .type and .thumb_func.
        if (a != c_->function.start) {
            std::string label;
            if (IsTarget(c_, a))
                label = LabelOfAddr(c_, a);
            // A label with a plus sign is an offset from another one. It can be used as an operand
            // but cannot be defined, so a symbol starting at this address is taken instead.
            if (label.empty() || label.find('+') != std::string::npos) {
                const I32 s = SymbolStartingAt(c_, a, true, true, true);
                label = s > 0 ? c_->symbols[static_cast<size_t>(s)].label : std::string();
            }
            if (IsUsableName(label) && label.find('+') == std::string::npos)
                LabelLine(out, label);
        }
        U64 size = 0;
        std::string text = PrintInstruction(a, &size);
        if (size == 0) {
            // Not decodable: the halfword as it is.
            U8 bytes[2] = {};
            Core::CopyProgramBytes(a, 2, bytes);
            // The two bytes are joined in the code's byte order: 12 34 gives 0x1234 for big and
            // 0x3412 for little endian. That way the assembler writes the same two bytes again.
            const bool big = Core::GetCodeByteOrder() == 1;
            const unsigned hw = big ? (bytes[0] << 8) | bytes[1] : bytes[0] | (bytes[1] << 8);
            text = Printf(".inst.n 0x%04X", hw);
            size = 2;
        }
        out += "    " + text + "\n";
        a += size;
        // Looks for a data item behind each instruction. If one of kind 1 begins there, the run
        // ends early and PrintCodeSection calls UpdateBlock at that address.
        const I64 item = Core::FindDataItem(a);
        U8 kind = 0;
        if (a < b.end && item >= 0 && Core::GetDataItem(static_cast<U32>(item), nullptr, &kind, nullptr) && kind == 1)
            break;
    }
    // Done once the run is complete, as the two instructions of a pair need not be neighbours.
    RewriteMovwMovt(out);
    const U64 bytes = a > b.start ? a - b.start : 0;
    // A count of 2 GB or more becomes 0, which PrintCodeSection takes as a failure.
    return bytes < (1ull << 31) ? bytes : 0;
}

// Turns a movw and movt pair that loads a known address into the :lower16: and :upper16: forms of
// its label. For 0x0100 and 0x2000 the value is 0x20000100, which is looked up with ValueLabel.
// Pairs without a hexadecimal number or a usable label stay as they are.
void Writer::RewriteMovwMovt(std::string& block)
{
    struct Line {
        size_t begin = 0;
        size_t end = 0; // behind the line feed
        std::string mnemonic;
        std::string second;
        int reg = -1;
    };
    // Splits the block into lines with their offsets, mnemonic, register and the operands behind
    // the first comma. The offsets hold only until the block is changed.
    auto cut = [&]() {
        std::vector<Line> lines;
        size_t p = 0;
        while (p < block.size()) {
            const size_t nl = block.find('\n', p);
            if (nl == std::string::npos)
                break;
            Line l;
            l.begin = p;
            l.end = nl + 1;
            std::string text = block.substr(p, nl - p);
            const size_t m = text.find_first_not_of(' ');
            if (m != std::string::npos) {
                const size_t blank = text.find(' ', m);
                l.mnemonic = text.substr(m, blank == std::string::npos ? std::string::npos : blank - m);
                if (blank != std::string::npos) {
                    const std::string first = text.substr(text.find_first_not_of(' ', blank) == std::string::npos
                                                              ? text.size()
                                                              : text.find_first_not_of(' ', blank));
                    const size_t comma = first.find(',');
                    if (comma != std::string::npos) {
                        const size_t s = first.find_first_not_of(' ', comma + 1);
                        l.second = s == std::string::npos ? std::string() : first.substr(s);
                    }
                    l.reg = RegisterOfText(text.c_str() + m);
                }
            }
            lines.push_back(l);
            p = nl + 1;
        }
        return lines;
    };
    // Ignores case in m alone, so the prefix has to be given in lower case. Suffixes are accepted:
    // "MOVT.W" matches "movt".
    auto startsWith = [](const std::string& m, const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (m.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(m[i])) != prefix[i])
                return false;
        }
        return true;
    };
    auto firstHex = [](const std::string& s, U32* v) {
        const size_t x = s.find("0x");
        if (x == std::string::npos)
            return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(s.c_str() + x, &end, 16);
        *v = static_cast<U32>(value);
        return end != s.c_str() + x + 2;
    };
    static const char* const kRegNames[] = {"R0", "R1", "R2", "R3", "R4",  "R5", "R6", "R7",
                                            "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};
    bool changed = true;
    // Each replacement changes line lengths and makes the offsets stale, so both loops end and the
    // block is split again. This comes to an end because a rewritten movt holds :upper16: and is
    // passed over from then on.
    while (changed) {
        changed = false;
        std::vector<Line> lines = cut();
        for (int reg = 0; reg < 16 && !changed; ++reg) {
            for (size_t i = 0; i < lines.size() && !changed; ++i) {
                if (lines[i].reg != reg || !startsWith(lines[i].mnemonic, "movt"))
                    continue;
                if (lines[i].second.find(":upper16:") != std::string::npos)
                    continue;
                // Walks back from the movt to the nearest earlier movw or mov.w on the same
                // register.
                size_t j = i;
                bool found = false;
                while (j > 0) {
                    --j;
                    if (lines[j].reg == reg && (startsWith(lines[j].mnemonic, "movw") || startsWith(lines[j].mnemonic, "mov.w"))) {
                        found = true;
                        break;
                    }
                }
                U32 hi = 0;
                U32 lo = 0;
                if (!found || !firstHex(lines[i].second, &hi) || !firstHex(lines[j].second, &lo))
                    continue;
                // The nearest movw may already have been rewritten for another movt. A "0x" in its
                // operand is then part of the label and not the lower half.
                if (lines[j].second.find(":lower16:") != std::string::npos)
                    continue;
                const U32 value = (hi << 16) | (lo & 0xFFFF);
                const std::string label = ValueLabel(c_, value);
                if (label.empty() || !IsUsableName(label))
                    continue;
                std::string movt = Printf("movt\t%s, #:upper16:%s", kRegNames[reg], label.c_str());
                std::string movw = Printf("movw\t%s, #:lower16:%s", kRegNames[reg], label.c_str());
                ApplyMnemonicColumn(movt);
                ApplyMnemonicColumn(movw);
                // Later line first, so the earlier offsets stay valid.
                block.replace(lines[i].begin, lines[i].end - lines[i].begin, "    " + movt + "\n");
                block.replace(lines[j].begin, lines[j].end - lines[j].begin, "    " + movw + "\n");
                changed = true;
            }
        }
    }
}

// Adds one directive line to out and returns its size, or 0 if the bytes cannot be read. The
// number is replaced by an expression or label where one of the cases below finds one, so
// c_->block must describe the address before the call.
int Writer::PrintDataItem(std::string& out, U64 address, int size)
{
    U32 value = 0;
    if (ReadDataItem(c_, address, size, &value) < 0)
        return 0;
    std::string text = size == 2 ? Printf(".hword\t0x%.04X", value)
                       : size == 4 ? Printf(".word\t0x%.08X", value)
                                   : Printf(".byte\t0x%.02X", value);
    ApplyMnemonicColumn(text);
    const BlockState& b = c_->block;
    if (b.kind == BLOCK_TBB_TABLE || b.kind == BLOCK_TBH_TABLE) {
        // A table entry counts halfwords from the table's start, and the branch instruction takes
        // up the four bytes before it. With the table at 0x104 an entry of 6 leads to 0x110, and
        // (0x110 - 0x100 - 4) / 2 gives 6 again. An entry of 0 points at the table itself and
        // stays a number.
        const U64 target = b.start + 2ull * value;
        const std::string to = LabelOfAddr(c_, target);
        const std::string from = LabelOfAddr(c_, b.start - 4);
        if (target != b.start && !to.empty() && !from.empty())
            ReplaceOperands(text, Printf("(%s - %s - 4) / 2", to.c_str(), from.c_str()), nullptr);
    } else if (b.kind == BLOCK_ADDR_TABLE) {
        const U32 align = InstAlignment();
        // Bit 0 is taken off to find the label and put back as " + 1": 0x121 becomes the label of
        // 0x120 plus 1. An even value that does not lead to ARM code stays a number.
        const U64 target = value - value % align;
        const std::string label = LabelOfAddr(c_, target);
        INST_INFO info{};
        const bool arm = Core::GetInstInfo(target, &info) >= 0 && info.Mode == INST_MODE_ARM;
        // A plain local label carries no Thumb bit of its own.
        if (!label.empty() && (arm || (value & 1)))
            ReplaceOperands(text, arm ? label : label + " + 1", nullptr);
    } else if (static_cast<U32>(size) == Core::GetPointerSize(address) || (size == 4 && Core::GetPointerSize(address) == 0)) {
        // Labels are tried just for items of pointer size, or for words where the pointer size is
        // given as 0. A smaller item could not hold the address.
        const std::string label = ValueLabel(c_, value);
        if (!label.empty())
            ReplaceOperands(text, label, nullptr);
    }
    out += "    " + text + "\n";
    return size;
}

// Prints the block in items of itemSize and halves the size for what is left: 7 bytes with an item
// size of 4 become a word, a halfword and a byte. An unreadable item is stepped over and marks the
// export partial, but does not count in the result, so callers can see the shortfall.
U64 Writer::PrintDataBlock(std::string& out)
{
    const BlockState b = c_->block;
    U64 printed = 0;
    U64 o = 0;
    for (I64 s = b.itemSize; s > 0; s /= 2) {
        // The first test keeps the unsigned subtraction from wrapping when the block is smaller
        // than the item.
        while (b.size >= static_cast<U64>(s) && o <= b.size - static_cast<U64>(s)) {
            const int n = PrintDataItem(out, b.start + o, static_cast<int>(s));
            if (n == 0)
                c_->partial = true;
            printed += static_cast<U64>(n);
            o += static_cast<U64>(s);
        }
    }
    return printed;
}

// Adds a printed block to the function's body with the alignment or label it needs in front. Pool
// labels are numbered per function from 1, and PrintCodeSection resets the counter when the
// function changes.
void Writer::PrintBlock(std::string& function, const std::string& block)
{
    const BlockState& b = c_->block;
    if (b.kind == BLOCK_TBH_TABLE || b.kind == BLOCK_ADDR_TABLE)
        function += Printf("    .balign %d\n", static_cast<int>(b.itemSize));
    if (b.kind == BLOCK_DATA && c_->function.kind == SYM_FUNCTION) {
        // A literal pool, written as the words the loads read.
        LabelLine(function, Printf("_%s_pool_%d", c_->function.label.c_str(), c_->poolNumber + 1));
        ++c_->poolNumber;
    }
    function += block;
}

// Walks the section from r. Each round finds the symbol for r, writes out the previous function if
// the symbol changed, selects the block and prints it. The order matters: trailing nops go first,
// then the flush, and then SelectFunction replaces the state both of them use.
bool Writer::PrintCodeSection(U64 r)
{
    c_->function = FunctionState{};
    c_->previousTail = true;
    c_->currentSymbol = -1;
    c_->block = BlockState{};
    c_->inst = InstState{};
    SetInstInfo(c_, r, nullptr);
    function_.clear();
    for (;;) {
        I32 symbol = FunctionContaining(c_, r);
        if (symbol <= 0)
            symbol = SymbolStartingAt(c_, r, true, true, true);
        if (symbol != c_->function.index || r >= c_->section.end) {
            if (symbol <= 0 && r < c_->section.end && c_->function.index > 0 && r >= c_->function.end) {
                // Bytes between functions stay with the function before them.
            } else {
                if (c_->block.kind == BLOCK_CODE && (c_->options.flags & OPT_REMOVE_TRAILING_NOPS))
                    RemoveTrailingNops();
                FlushFunction();
                SelectFunction(c_, symbol);
                c_->poolNumber = 0;
                function_.clear();
            }
            // The end is tested after the flush above, so the last function is written before the
            // loop ends.
            if (r >= c_->section.end)
                break;
        }
        if (UpdateBlock(c_, r) < 0)
            return false;
        std::string blockText;
        const bool data = c_->block.kind != BLOCK_CODE;
        const U64 bytes = data ? PrintDataBlock(blockText) : PrintCodeRun(blockText);
        // Without any bytes r would not move and the loop would not end, so this counts as a
        // failure of the section.
        if (bytes == 0)
            return false;
        PrintBlock(function_, blockText);
        // Everything that is not code, branch and address tables included, is counted in the box
        // as pool.
        if (data)
            c_->function.poolBytes += bytes;
        else
            c_->function.codeBytes += bytes;
        SetProgress(c_, static_cast<double>(bytes), static_cast<double>(c_->totalCode));
        r += bytes;
    }
    return true;
}

// Adds an object's box, directives, label and data to out. The caller goes by *printed, not by the
// result: with 0 it falls back to plain data items at the same address, otherwise it continues
// behind the printed bytes.
bool Writer::PrintDataObject(std::string& out, I32 symbol, U64* printed)
{
    *printed = 0;
    const Symbol& s = c_->symbols[static_cast<size_t>(symbol)];
    if (s.label.empty()) {
        Report(c_, "function with empty name encountered");
        return false;
    }
    out += BoxComment("Object", s.label, s.start, s.size, false);
    out += "    .type " + s.label + ", %object\n";
    out += Printf("    .size %s, %d\n", s.label.c_str(), static_cast<int>(s.size));
    LabelLine(out, s.label);
    c_->block = BlockState{};
    c_->block.kind = BLOCK_OBJECT;
    c_->block.start = s.start;
    // An object that reaches past the section is printed up to the section's end. The comparison
    // with the full size below then reports it as incomplete.
    c_->block.size = std::min<U64>(s.size, c_->section.end - s.start);
    c_->block.end = s.start + c_->block.size;
    const U32 pointer = Core::GetPointerSize(s.start);
    c_->block.itemSize = pointer == 1 || pointer == 2 || pointer == 4 ? pointer : 4;
    *printed = PrintDataBlock(out);
    if (*printed < s.size) {
        Report(c_, "failed to print the assembly code of data symbol " + s.label);
        c_->partial = true;
        return false;
    }
    return true;
}

// Alternates between objects and the plain data around them. Each step moves d forward by the
// bytes it printed.
bool Writer::PrintDataSection(U64 p)
{
    if (!c_->section.data) {
        Report(c_, "data section pointer invalid");
        return false;
    }
    bool afterObject = false;
    bool first = true;
    for (U64 d = p; d < c_->section.end;) {
        // The next object at or after d.
        I32 next = -1;
        U64 nextStart = U64_ALL_ONES;
        // The list is ordered by start, so the first match is the nearest one. Objects without a
        // size or a usable label are passed over, and their bytes come out as plain data.
        for (I32 o : c_->objectsByStart) {
            const Symbol& s = c_->symbols[static_cast<size_t>(o)];
            if (s.start >= d && s.start < c_->section.end && s.size > 0 && IsUsableName(s.label)) {
                next = o;
                nextStart = s.start;
                break;
            }
        }
        if (next > 0 && nextStart == d) {
            if (!first)
                Append("\n");
            std::string out;
            U64 printed = 0;
            PrintDataObject(out, next, &printed);
            Append(out);
            if (printed > 0) {
                d += printed;
                afterObject = true;
                first = false;
                SetProgress(c_, static_cast<double>(printed), static_cast<double>(c_->totalData));
                continue;
            }
        }
        // Plain items stop at the next object, so that its label falls on the beginning of a line.
        // If an object starts at d but printed nothing, the limit equals d. The room then runs to
        // the section's end, which lets the walk get past it.
        const U64 limit = std::min(nextStart, c_->section.end);
        const U64 room = limit > d ? limit - d : c_->section.end - d;
        // Takes the largest item that is aligned and fits. From 0x101 with enough room the sizes
        // are 1, 2 and then 4 at 0x104.
        int size = (d % 4 == 0 && room >= 4) ? 4 : ((d & 1) || room < 2) ? 1 : 2;
        // One box heads each run of plain data, so it is written at the section's start and after
        // an object but not for every item.
        if (afterObject || first) {
            if (!first)
                Append("\n");
            Append(BoxComment((c_->section.flags & kSectionWrite) ? "RW Data" : "RO Data", "", 0, 0, false));
            afterObject = false;
        }
        first = false;
        std::string out;
        const I32 s = SymbolStartingAt(c_, d, true, true, true);
        if (s > 0)
            LabelLine(out, c_->symbols[static_cast<size_t>(s)].label);
        // A fresh block state keeps a table kind from an earlier block from making PrintDataItem
        // read this value as a branch entry.
        c_->block = BlockState{};
        c_->block.kind = BLOCK_DATA;
        c_->block.start = d;
        if (PrintDataItem(out, d, size) == 0) {
            Report(c_, Printf("failed to print the data item @ %X", static_cast<unsigned>(d)));
            return false;
        }
        Append(out);
        d += static_cast<U64>(size);
        SetProgress(c_, size, static_cast<double>(c_->totalData));
    }
    return true;
}

} // namespace

// Runs the writer on a prepared context and returns -1 for a null argument. *text points to the
// string inside the context and is not a copy, so it goes with the context and is overwritten by
// the next export. A partial result still hands out the text written so far.
int Export(Context* context, const char* outputPath, const std::string** text)
{
    if (!context || !outputPath || !text)
        return -1;
    *text = nullptr;
    Context* c = context;
    // Clears the cursors, the text and the defined labels so that a context can be exported again.
    // Labels left from an earlier run would make LabelLine drop their definitions. The symbols and
    // targets stay, as they are the input.
    c->section = SectionCursor{};
    c->function = FunctionState{};
    c->block = BlockState{};
    c->inst = InstState{};
    c->progress = 0;
    c->partial = false;
    c->text.clear();
    c->definedLabels.clear();
    Writer writer(c);
    writer.Header(outputPath);
    writer.Sections();
    *text = &c->text;
    return c->partial ? EXPORT_PARTIAL : EXPORT_COMPLETE;
}

} // namespace CDASM
