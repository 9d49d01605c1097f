#pragma once
// The set-up the fuzz targets over a whole program share: Qt's messages and
// the ELF reader's reports dropped, the Arm core support plug-in loaded for a
// Cortex-M3 and a test firmware's symbols opened. The including target
// defines QUELT_BIN_DIR (where the core plug-ins are built).
#include "debuginfo/ElfErrors.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "target/CorePluginHost.h"

#include <QString>
#include <QtGlobal>

namespace fuzz_setup {

constexpr U32 kCortexM3 = 0x0E0300FFu;

inline void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}
inline void DropReport(const ELF_ERROR_REPORT*) {}

// Whether the program's symbols are open.
inline bool OpenCortexM3Program(const QString& elfPath)
{
    qInstallMessageHandler(DropMessage);
    ELF_SetErrorSink(DropReport);
    SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
    SetCorePluginInteractive(false);
    SetupCorePlugin(kCortexM3);
    return OpenProgramSymbols(elfPath) == 0;
}

} // namespace fuzz_setup
