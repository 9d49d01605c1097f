// Call-frame rules at program counters on arbitrary .debug_frame bytes: the
// input becomes the call-frame section of a small program file (with a
// minimal unit beside it), which the reader opens as the program; then the
// register rules, the CFA rule and the largest CFA offset are asked for at
// the start, middle and last byte of the FDEs and at a few fixed addresses.
// Seeds are the .debug_frame sections of the test firmware.
#include "FuzzDwarfUnit.h"
#include "FuzzElfImage.h"
#include "FuzzInputFile.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"

#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}

void askAt(ElfFile* file, U64 pc)
{
    static ELF_SYM_LOC locs[40];
    ELF_ComputeRegisterRules(file, pc, 40, locs);
    ELF_GetCfaRule(file, pc);
    ELF_GetCfaRule(file, pc); // the cached answer
    ELF_GetMaxCfaOffset(file, pc);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".frame.elf");
    static FuzzInputCleanup cleanup{path};
    static const FuzzUnit unit = BuildFuzzUnit({});
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);

    const std::string image = BuildFuzzElf(
        {
            {".text", std::string(), 8, 6, 0},
            {".debug_info", unit.info},
            {".debug_abbrev", unit.abbrev},
            {".debug_frame", std::string(reinterpret_cast<const char*>(data), size)},
        },
        {{"fuzz_func", kFuzzFuncLow | 1, kFuzzFuncSize, 2, 1}});
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
        return 0;
    ElfFile* file = ELF_Open(path.c_str(), true, ElfReaderSettings{{2, 13, 15}});
    if (!file)
        return 0;
    ELF_GetReturnAddrRegister();
    // Each question runs the FDE's program again: a few dozen FDEs keep an
    // input fast enough to fuzz.
    const U32 fdes = file->fdeCount < 32 ? file->fdeCount : 32;
    for (U32 n = 0; n < fdes; ++n) {
        const I64 start = ELF_GetFdeStartAddr(n);
        const I64 end = ELF_GetFdeEndAddr(n);
        if (start < 0 || end < 0)
            continue;
        const U64 s = U64(start);
        const U64 e = U64(end);
        askAt(file, s);
        if (e > s) {
            askAt(file, s + (e - s) / 2);
            askAt(file, e - 1);
        }
    }
    for (U64 pc : {U64(0), U64(kFuzzFuncLow), U64(0x8000), ~U64(0) - 1})
        askAt(file, pc);
    ELF_Close(file);
    return 0;
}
