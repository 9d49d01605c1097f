#include "debuginfo/ElfOpen.h"

#include "debuginfo/DwarfInit.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"

#include <QFile>

#include <new>

namespace {
ElfFile* g_slots[ELF_MaxOpenFiles] = {};
bool g_opening = false;
bool g_closing = false;
ElfFile* g_currentFile = nullptr;

// Clears the opening flag on every way out of ELF_Open.
struct OpeningScope {
    OpeningScope() { g_opening = true; }
    ~OpeningScope() { g_opening = false; }
};

int firstFreeSlot()
{
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        if (!g_slots[i])
            return i;
    }
    return -1;
}
} // namespace

int ELF_FindSlot(const ElfFile* file)
{
    if (!file)
        return -1;
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        if (g_slots[i] == file)
            return i;
    }
    return -1;
}

ElfFile* ELF_GetSlotFile(int slot)
{
    return slot >= 0 && slot < ELF_MaxOpenFiles ? g_slots[slot] : nullptr;
}

bool ELF_IsOpening()
{
    return g_opening;
}

bool ELF_IsClosing()
{
    return g_closing;
}

bool ELF_IsOpenOrCloseInProgress()
{
    return g_opening || g_closing;
}

ElfFile* ELF_GetCurrentFile()
{
    return g_currentFile;
}

void ELF_SetCurrentFile(ElfFile* file)
{
    g_currentFile = file;
}

ElfFile* ELF_Open(const char* path, bool withDebugInfo)
{
    OpeningScope opening;

    const int slot = firstFreeSlot();
    if (slot < 0) {
        ELF_ReportError(ELF_ERR_TOO_MANY_FILES);
        return nullptr;
    }

    QFile in(QString::fromUtf8(path ? path : ""));
    if (!path || !*path || !in.open(QIODevice::ReadOnly)) {
        ELF_ReportError(ELF_ERR_OPEN);
        return nullptr;
    }
    const qint64 size = in.size();
    // The image is one arena allocation with a 32-bit size; a larger file is
    // refused rather than read short.
    if (size <= 0 || static_cast<U64>(size) > ELF_MaxFileSize) {
        ELF_ReportError(ELF_ERR_FILE_SIZE);
        return nullptr;
    }

    auto* file = new (std::nothrow) ElfFile;
    U8* image = file ? static_cast<U8*>(file->arena.allocate(static_cast<U32>(size))) : nullptr;
    if (!image) {
        delete file;
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    qint64 done = 0;
    while (done < size) {
        const qint64 n = in.read(reinterpret_cast<char*>(image) + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    in.close();
    if (done != size) {
        delete file;
        ELF_ReportError(ELF_ERR_READ);
        return nullptr;
    }
    file->image = image;
    file->fileSize = static_cast<U64>(size);

    g_slots[slot] = file;
    file->ready = 0;
    file->startTimer.start();
    file->openTime = static_cast<U64>(file->startTimer.msecsSinceReference());
    g_currentFile = file;

    if (ELF_ReadHeader(file) != 0 || ELF_ReadProgramHeaders(file) != 0
        || ELF_ReadSectionHeaders(file) != 0 || ELF_ReadSymbols(file) != 0) {
        ELF_FreeFile(file);
        return nullptr;
    }

    if (!withDebugInfo) {
        file->ready = 1;
        return file;
    }

    // A file without usable debug information stays open with empty lists.
    ELF_LoadDebugInfo(file);
    file->ready = 1;
    g_opening = false;
    // Section and symbol relocations follow the new file's addresses; the
    // span then uses the relocated addresses.
    ELF_ReapplySymbolRelocations();
    ELF_FinishProgramLoad(file);
    return file;
}

void ELF_FreeFile(ElfFile* file)
{
    const int slot = ELF_FindSlot(file);
    if (slot < 0)
        return;
    g_closing = true;
    ELF_ReleaseProgramTables(file);
    ELF_FreeEntryTables(file);
    ELF_FreeSourceLists(file);
    ELF_FreeSymbolLists(file);
    if (file->dwarf) {
        dwarf_elf_finish(file->dwarf);
        file->dwarf = nullptr;
    }
    // Only this file's arena goes: another open file keeps all its memory.
    _dwarf_release_mem(&file->arena);
    g_slots[slot] = nullptr;
    if (g_currentFile == file)
        g_currentFile = nullptr;
    delete file;
    g_closing = false;
}

void ELF_Close(ElfFile* file)
{
    if (!file || ELF_IsOpenOrCloseInProgress() || ELF_FindSlot(file) < 0 || !file->ready)
        return;
    ELF_FreeFile(file);
}

void ELF_DwarfErrorHandler(DwarfErrorRecord record, void* argument)
{
    if (!ELF_ErrorSink)
        return;
    ELF_ERROR_REPORT report;
    report.code = record.code != 0 ? record.code : record.elfCode;
    report.kind = 0;
    report.site = record.site;
    report.functionName = record.functionName;
    DwarfErrorDetails* details = _dwarf_error_details();
    if (argument == details) {
        const char* const* texts = details->texts;
        report.text1 = texts[0];
        report.text2 = texts[1];
        report.text3 = texts[2];
        report.text4 = texts[3];
        int count = 0;
        while (count < 4 && texts[count])
            ++count;
        report.detailCount = count;
    }
    ELF_ErrorSink(&report);
    *details = DwarfErrorDetails{};
}
