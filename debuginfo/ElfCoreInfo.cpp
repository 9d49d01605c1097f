/*
 * Copies the core description and the configuration word into and out of an open file's settings,
 * one atomic at a time, so a reader running beside a writer can see a mix of old and new numbers.
 */
#include "debuginfo/ElfCoreInfo.h"

#include "debuginfo/ElfFile.h"

void ELF_SetCoreInfo(const ElfFile* file, const ElfCoreInfo& info)
{
    if (!file)
        return;
    // An alignment of 0 is stored as 1, so rounding by it never works with zero.
    file->settings.instructionAlignment = info.instructionAlignment ? info.instructionAlignment : 1;
    file->settings.spRegisterIndex = info.spRegisterIndex;
    file->settings.pcRegisterIndex = info.pcRegisterIndex;
}

ElfCoreInfo ELF_GetCoreInfo(const ElfFile* file)
{
    ElfCoreInfo info;
    if (!file)
        return info;
    info.instructionAlignment = file->settings.instructionAlignment;
    info.spRegisterIndex = file->settings.spRegisterIndex;
    info.pcRegisterIndex = file->settings.pcRegisterIndex;
    return info;
}

void ELF_SetConfigWord(const ElfFile* file, U32 word)
{
    if (file)
        file->settings.configWord = word;
}

U32 ELF_GetConfigWord(const ElfFile* file)
{
    return file ? file->settings.configWord.load() : 0;
}
