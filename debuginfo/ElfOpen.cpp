#include "debuginfo/ElfOpen.h"

#include "debuginfo/DwarfInit.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpenFiles.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/UnitWalk.h"

#include <new>

namespace {
ElfOpenFiles& openFiles()
{
    return ElfOpenFiles::Instance();
}

bool anySlot(bool ElfFile::*flag)
{
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        const ElfFile* file = openFiles().Slot(i);
        if (file && file->*flag)
            return true;
    }
    return false;
}
} // namespace

int ELF_FindSlot(const ElfFile* file)
{
    return openFiles().SlotOf(file);
}

ElfFile* ELF_GetSlotFile(int slot)
{
    return openFiles().Slot(slot);
}

bool ELF_IsOpening()
{
    return anySlot(&ElfFile::opening);
}

bool ELF_IsClosing()
{
    return anySlot(&ElfFile::closing);
}

bool ELF_IsOpenOrCloseInProgress()
{
    return ELF_IsOpening() || ELF_IsClosing();
}

ElfFile* ELF_GetCurrentFile()
{
    return openFiles().Current();
}

void ELF_SetCurrentFile(ElfFile* file)
{
    openFiles().SetCurrent(file);
}

ElfFile* ELF_SetFileInForceOnThisThread(ElfFile* file)
{
    return ElfOpenFiles::SetInForce(file);
}

void ELF_SetDebugProgramFile(ElfFile* file)
{
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        if (ElfFile* other = openFiles().Slot(i))
            other->isProgram = other == file;
    }
}

ElfFile* ELF_GetDebugProgramFile()
{
    for (int i = 0; i < ELF_MaxOpenFiles; ++i) {
        ElfFile* file = openFiles().Slot(i);
        if (file && file->isProgram)
            return file;
    }
    return nullptr;
}

ElfFile* ELF_Open(const char* path, bool withDebugInfo, const ElfReaderSettings& settings)
{
    const int slot = openFiles().FirstFreeSlot();
    if (slot < 0) {
        ELF_ReportError(ELF_ERR_TOO_MANY_FILES);
        return nullptr;
    }
    auto* file = new (std::nothrow) ElfFile;
    if (!file) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // In its slot and marked from the start, so queries keep off every file
    // while this one is read in.
    file->opening = true;
    openFiles().SetSlot(slot, file);
    const auto fail = [file, slot](int error) -> ElfFile* {
        openFiles().SetSlot(slot, nullptr);
        delete file;
        ELF_ReportError(error);
        return nullptr;
    };

    // Nothing is read yet: each reading step and query reads what it needs.
    if (const int error = file->image.Open(path, ELF_MaxFileSize))
        return fail(error);
    file->fileSize = file->image.Size();
    // The records of a large program's debug information fill many arena
    // blocks: the first, too, comes whole from a huge page rather than page
    // by page.
    file->arena.setHugeFirstBlock(withDebugInfo && file->fileSize >= ELF_LargeProgramFileSize);
    // Before the symbols are read: their index rounds function addresses.
    ELF_SetCoreInfo(file, settings.core);
    ELF_SetConfigWord(file, settings.configWord);

    file->ready = 0;
    file->startTimer.start();
    file->openTime = static_cast<U64>(file->startTimer.msecsSinceReference());
    openFiles().SetCurrent(file);

    if (ELF_ReadHeader(file) != 0 || ELF_ReadProgramHeaders(file) != 0
        || ELF_ReadSectionHeaders(file) != 0 || ELF_ReadSymbols(file) != 0) {
        ELF_FreeFile(file);
        return nullptr;
    }

    if (!withDebugInfo) {
        file->ready = 1;
        file->opening = false;
        return file;
    }

    // A file without usable debug information stays open with empty lists.
    ELF_LoadDebugInfo(file);
    file->ready = 1;
    file->opening = false;
    // The finishing steps get the file: section and symbol relocations
    // follow its addresses, and its program tables use the relocated ones.
    ELF_ReapplySymbolRelocations(file);
    ELF_BuildProgramTables(file);
    ELF_SetDebugProgramFile(file);
    return file;
}

void ELF_FreeFile(ElfFile* file)
{
    const int slot = ELF_FindSlot(file);
    if (slot < 0)
        return;
    file->closing = true;
    ELF_FreeEntryTables(file);
    ELF_FreeSourceLists(file);
    ELF_FreeSymbolLists(file);
    if (file->dwarf) {
        dwarf_elf_finish(file->dwarf);
        file->dwarf = nullptr;
    }
    // Only this file's arena goes: another open file keeps all its memory.
    dwarf::release_mem(&file->arena);
    openFiles().Forget(file);
    delete file;
}

void ELF_Close(ElfFile* file)
{
    if (!file || ELF_IsOpenOrCloseInProgress() || ELF_FindSlot(file) < 0 || !file->ready)
        return;
    ELF_FreeFile(file);
}

void ELF_ReadWaitingDebugSections(ElfFile* file)
{
    if (file && file->dwarf)
        dwarf::load_waiting_sections(file->dwarf);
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
    DwarfErrorDetails* details = dwarf::error_details();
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
