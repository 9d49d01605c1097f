// The symbol layer's macro table on arbitrary macro records: the input holds
// .debug_str, .debug_line and the macro section (see FuzzSections.h); the
// first byte chooses whether a minimal unit names it as .debug_macro (GNU
// and DWARF 5 records) or .debug_macinfo. The file is opened as the program
// through the symbol layer, which collects the records and builds the table;
// then every macro is looked up by name and its definition split. Seeds are
// the macro records of the test firmware built with -g3.
#include "FuzzDwarfUnit.h"
#include "FuzzElfImage.h"
#include "FuzzInputFile.h"
#include "FuzzSections.h"

#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/symbollayer/Macros.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <QMutexLocker>
#include <QtGlobal>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void dropReport(const ELF_ERROR_REPORT*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".macro.elf");
    static FuzzInputCleanup cleanup{path};
    static const FuzzUnit gnuUnit = [] {
        FuzzUnitSpec spec;
        spec.lineProgram = true;
        spec.gnuMacros = true;
        return BuildFuzzUnit(spec);
    }();
    static const FuzzUnit infoUnit = [] {
        FuzzUnitSpec spec;
        spec.lineProgram = true;
        spec.macroInfo = true;
        return BuildFuzzUnit(spec);
    }();
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    ELF_SetErrorSink(dropReport);
    if (size == 0)
        return 0;
    const bool macinfo = data[0] & 1;
    const std::vector<FuzzPart> parts = SplitFuzzParts(data + 1, size - 1, 3);
    auto text = [](const FuzzPart& p) { return std::string(reinterpret_cast<const char*>(p.data), p.size); };
    const FuzzUnit& unit = macinfo ? infoUnit : gnuUnit;
    const std::string image = BuildFuzzElf(
        {
            {".text", std::string(), 8, 6, 0},
            {".debug_info", unit.info},
            {".debug_abbrev", unit.abbrev},
            {".debug_str", text(parts[0])},
            {".debug_line", text(parts[1])},
            {macinfo ? ".debug_macinfo" : ".debug_macro", text(parts[2])},
        },
        {{"fuzz_func", kFuzzFuncLow | 1, kFuzzFuncSize, 2, 1}});
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
        return 0;
    if (OpenProgramSymbols(QString::fromStdString(path), ElfReaderSettings{{2, 13, 15}}) != 0)
        return 0;
    BuildMacroTable();
    QHash<QString, QString> definitions;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        definitions = Db().MacroDefinitions;
    }
    int n = 0;
    for (auto it = definitions.cbegin(); it != definitions.cend() && n < 512; ++it, ++n) {
        (void)GetMacroDefinition(it.key());
        QString name;
        QString replacement;
        SplitMacroDefinition(it.value(), name, replacement);
    }
    (void)GetMacroDefinition(QStringLiteral("QUELT_TEST_MACRO"));
    CloseProgramSymbols();
    return 0;
}
