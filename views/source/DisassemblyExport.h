#pragma once
// The disassembly export: the parameter record of one export, the entry
// points the disassembly window and the File.ExportDisassembly command use,
// and the cell rules of the CSV table.
#include "foundation/Types.h"

#include <QString>

struct DasmExportParams {
    I32 entity = 0;  // 0 whole program, 1 one function, 2 address range
    QString entityText;
    QString filePath;
    QString functionText;
    U64 startAddr = 0;
    U64 endAddr = 0; // exclusive; all ones when start + size overflows
    U64 options = 0; // DASM_EXPORT_REMOVE_NOPS | DASM_EXPORT_CSV
};

constexpr U64 DASM_EXPORT_REMOVE_NOPS = 1;
constexpr U64 DASM_EXPORT_CSV = 4;

// How an export ended.
enum class DasmExportResult {
    NotWritten, // nothing to write, or it failed (a message says why)
    Partial,    // written, but parts could not be exported (messages say which)
    Written,
};

// The Opcode cell: the first blank-separated word of an instruction text.
QString DasmExportOpcode(const QString& instructionText);
// The Operands cell before quoting: the text behind the opcode at its start
// (removed once, not wherever it recurs), trimmed, characters below 128.
QString DasmExportOperands(const QString& instructionText);

// Shows the export dialog prefilled from params and copies the chosen
// parameters back; the dialog's result (1 accepted).
int ShowDisassemblyExportDialog(DasmExportParams& params);
// Runs the export of params without showing anything.
DasmExportResult RunDisassemblyExport(const DasmExportParams& params);

// The handler body of File.ExportDisassembly (17): arguments file, entity
// and options, the dialog when no file is given, the echo, the export.
void RunFileExportDisassemblyCommand();
