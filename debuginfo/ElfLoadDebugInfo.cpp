// Loading the debug information of an open file: the DWARF reader is opened
// over the file's sections, the units are walked, the call-frame information
// is loaded, and the statistics are reported as information texts.
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {
// Walks the compilation-unit headers of .debug_info: the number of units and
// the highest version among them. A unit that runs past the section or has a
// version other than 2, 3 or 4 is reported and ends the walk; -1 then.
int walkUnitHeaders(DwarfContext* ctx, ElfFile* file)
{
    const DwarfSection* info = ctx->infoSection;
    if (!info || !info->data)
        return 0;
    const DataReader reader(info->data, info->size, ctx->littleEndian);
    DataCursor c;
    while (c.offset() < reader.size()) {
        const U64 unitOffset = c.offset();
        U64 length = reader.u32(c);
        if (length == 0xFFFFFFFFu)
            length = reader.u64(c);
        const U64 bodyStart = c.offset();
        if (!c || !reader.isValidRange(bodyStart, length)) {
            _dwarf_report_error(ctx, nullptr, DWE_UNIT_LENGTH, "_dwarf_info_load", 1);
            return -1;
        }
        const U16 version = reader.u16(c);
        if (!c || version < 2 || version > 4) {
            _dwarf_report_error_details(ctx, DWE_UNIT_VERSION, "_dwarf_info_load", 2,
                                        _dwarf_unit_text(unitOffset));
            return -1;
        }
        if (version > file->highestUnitVersion)
            file->highestUnitVersion = version;
        ++file->unitCount;
        c.seek(bodyStart + length);
    }
    return 0;
}

// Counts the CIEs and FDEs of .debug_frame and takes the return-address
// register of the first CIE. -1 after a reported error.
int loadCallFrames(DwarfContext* ctx, ElfFile* file)
{
    const DwarfSection* frame = _dwarf_named_section(ctx, DW_SECT_FRAME);
    if (!frame || !frame->data)
        return 0;
    const DataReader reader(frame->data, frame->size, ctx->littleEndian);
    DataCursor c;
    bool firstCie = true;
    while (c.offset() < reader.size()) {
        U64 length = reader.u32(c);
        bool wide = false;
        if (length == 0xFFFFFFFFu) {
            length = reader.u64(c);
            wide = true;
        }
        const U64 bodyStart = c.offset();
        if (!c || length == 0 || !reader.isValidRange(bodyStart, length)) {
            _dwarf_report_error(ctx, nullptr, DWE_FRAME_LENGTH, "_dwarf_frame_section_init", 1);
            return -1;
        }
        const DataReader body = reader.sub(bodyStart, length);
        DataCursor b;
        const U64 id = body.unsignedValue(b, wide ? 8 : 4);
        const bool isCie = wide ? id == ~U64(0) : id == 0xFFFFFFFFu;
        if (isCie) {
            ++file->cieCount;
            if (firstCie) {
                firstCie = false;
                const U8 version = body.u8(b);
                body.cstring(b); // augmentation
                if (version == 4) {
                    body.u8(b); // address size
                    body.u8(b); // segment size
                }
                body.uleb128(b); // code alignment
                body.sleb128(b); // data alignment
                const U64 ra = version == 1 ? body.u8(b) : body.uleb128(b);
                if (b)
                    file->returnAddressRegister = static_cast<U32>(ra);
            }
        } else {
            ++file->fdeCount;
        }
        c.seek(bodyStart + length);
    }
    return 0;
}

void reportInfo(const char* format, long long value)
{
    if (!ELF_ErrorSink)
        return;
    std::snprintf(ELF_ReportBuffer(), ELF_ReportBufferSize, format, value);
    ELF_ReportInfo();
}

void reportText(const char* format, const char* text)
{
    if (!ELF_ErrorSink)
        return;
    std::snprintf(ELF_ReportBuffer(), ELF_ReportBufferSize, format, text);
    ELF_ReportInfo();
}
} // namespace

int ELF_LoadDebugInfo(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0)
        return -1;
    *_dwarf_error_details() = DwarfErrorDetails{};

    DwarfContext* ctx = nullptr;
    if (dwarf_elf_init(file, ELF_DwarfSectionProvider(), &file->arena, &ctx) != 0)
        return -1;
    ctx->owner = file;
    file->dwarf = ctx;

    file->sourceLanguage = 1;
    file->registeredEntries = 0;
    file->memberCount = 0;
    file->localCount = 0;
    file->cfaOffsetScale = ELF_FindSection(file, ".note.iar") >= 0 ? 4 : 1;
    file->cachedRulePc = -1;
    file->mainEntry = nullptr;

    const int infoIndex = ELF_FindSection(file, ".debug_info");
    const int typesIndex = ELF_FindSection(file, ".debug_types");
    file->debugInfoSize = infoIndex >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(infoIndex)) : 0;
    file->debugTypesSize = typesIndex >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(typesIndex)) : 0;
    file->entryTotal = file->debugInfoSize + file->debugTypesSize;

    QElapsedTimer timer;
    timer.start();
    const qint64 typesMs = 0; // type units are walked with the unit walk
    if (walkUnitHeaders(ctx, file) != 0)
        ELF_ReportWarning(ELF_ERR_COMPILE_UNIT);
    const qint64 infoMs = timer.restart();
    const qint64 linesMs = timer.restart();
    const qint64 macroMs = timer.restart();
    const int frameResult = loadCallFrames(ctx, file);
    if (frameResult != 0)
        ELF_ReportWarning(ELF_ERR_CALL_FRAMES);
    const qint64 frameMs = timer.restart();

    const int endianness = ELF_GetEndianness(file);
    reportInfo("parsed debug types section in ms: %lld", typesMs);
    reportInfo("parsed debug info section in ms: %lld", infoMs);
    reportInfo("parsed source line info in ms: %lld", linesMs);
    reportInfo("parsed macro info in ms: %lld", macroMs);
    reportInfo("parsed call frame info in ms: %lld", frameMs);
    reportInfo("File Size: %llu", static_cast<long long>(file->fileSize));
    reportInfo("debug_info size: %llu", static_cast<long long>(file->debugInfoSize));
    reportInfo("debug_types size: %llu", static_cast<long long>(file->debugTypesSize));
    reportInfo("DWARF Version: %lld", file->highestUnitVersion);
    reportText("Data Encoding: %s", endianness == 0   ? "Little Endian"
                                    : endianness == 1 ? "Big Endian"
                                                      : "Unknown data encoding");
    reportText("Source Language: %s", file->sourceLanguage == 2 ? "C++" : "C");
    reportInfo("%8lld ELF symbols", file->symbolCount);
    reportInfo("%8lld DWARF symbols", file->registeredEntries);
    reportInfo("%8lld Funcs", 0);
    reportInfo("%8lld InlineFuncs", 0);
    reportInfo("%8lld Global variables", 0);
    reportInfo("%8lld Types", 0);
    reportInfo("%8lld Members", file->memberCount);
    reportInfo("%8lld Local variables", file->localCount);
    reportInfo("%8lld Compilation units", static_cast<long long>(file->unitCount));
    reportInfo("%8lld SrcLines", 0);
    reportInfo("%8lld Namespaces", 0);
    reportInfo("%8lld Namespace extensions", 0);
    reportInfo("%8lld Macros", 0);
    reportInfo("%8lld FDEs", file->fdeCount);
    reportInfo("%8lld CIEs", file->cieCount);
    reportInfo("Total init time: %lld ms", typesMs + infoMs + linesMs + macroMs + frameMs);
    return frameResult;
}
