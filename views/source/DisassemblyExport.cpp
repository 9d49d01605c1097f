// The disassembly export's writers (CSV table, assembler source), its entry
// points and the File.ExportDisassembly command.
#include "views/source/DisassemblyExport.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SaveFile.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"
#include "ui/CStatusBar.h"
#include "ui/WidgetHelpers.h"
#include "symbols/asmexport/AsmExport.h"
#include "views/source/CDisassemblyWindow.h"
#include "target/trace/CsvExportCells.h"
#include "views/source/DisassemblyExportDialog.h"
#include "target/trace/CodeAnalysis.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QRadioButton>
#include <QCheckBox>

#include <algorithm>
#include <cstring>

namespace {

// Exports disassembly either as a CSV table, written row by row here, or as assembler source,
// whose text the CDASM library produces. The command parses its arguments, shows the dialog if no
// file was named, and passes the parameters to RunDisassemblyExport, which loads them into a
// dialog object and lets its format button pick the writer. Both writers report through the status
// bar, which is absent without a widget application, and return whether the file was written. This
// constant caps the rows of a single address range.
constexpr int kCsvRowsPerRange = 30000;

// Version number handed to the assembler-source export and its option words.
constexpr U32 kAsmExportAlignmentOption = 4;
constexpr U32 kAsmExportVersion = 0x7921;

QString DiagPlain(int n)
{
    char text[256];
    return QString::fromLatin1(DiagPlainMessageFormat(n, text, int(sizeof text)));
}

// Lets the status bar repaint during a long export. User input is held back so that a click or key
// cannot start another action in the middle of the writer's loop.
void ProcessPendingNonInputEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

// The wait cursor while a writer runs (only with a widget application).
class DasmExportWaitCursor {
public:
    // The override cursor belongs to QApplication, so the cast tests for a widget application
    // first. The answer is kept so that the destructor undoes exactly what was done here.
    DasmExportWaitCursor()
        : m_on(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~DasmExportWaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack, so a copy would pop it a second time.
    DasmExportWaitCursor(const DasmExportWaitCursor&) = delete;
    DasmExportWaitCursor& operator=(const DasmExportWaitCursor&) = delete;

private:
    bool m_on;
};

// Returns null without a widget application, so callers test the pointer before each use.
CStatusBar* DasmExportStatusBar()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? CStatusBar::Instance() : nullptr;
}

// Starts at -1, which no percentage equals, so the first report always gets through.
int g_lastAsmProgress = -1;

void AsmExportLog(const char* message, int)
{
    WriteLogError(QString::fromLatin1(message));
}

void AsmExportProgress(int percent)
{
    // Repeated percentages are dropped, which spares the event processing below when nothing
    // visible has changed.
    if (percent == g_lastAsmProgress)
        return;
    g_lastAsmProgress = percent;
    if (CStatusBar* bar = DasmExportStatusBar()) {
        bar->SetProgressValue(percent);
        ProcessPendingNonInputEvents();
    }
}

} // namespace

// Everything up to the first whitespace: "MOVS r0,#1" gives "MOVS", and a text without whitespace
// such as "NOP" is returned whole.
QString DasmExportOpcode(const QString& instructionText)
{
    const QString text = instructionText.trimmed();
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    return end < 0 ? text : text.left(end);
}

QString DasmExportOperands(const QString& instructionText)
{
    const QString text = instructionText.trimmed();
    const QString opcode = DasmExportOpcode(text);
    // Only the opcode at the start goes: the same letters may recur inside
    // the operands ("B 0xB00").
    return ExportAscii7(text.mid(opcode.size()).trimmed());
}

DasmExportResult CDisassemblyExportDialog::WriteCsvFile()
{
    const DasmExportParams params = GetExportParams();
    const QList<CAddrRange> ranges = GetExportRanges();
    if (ranges.isEmpty())
        return DasmExportResult::NotWritten;
    const QString path = params.filePath;
    // The check for being able to create the file is made only for a new path; an existing file
    // goes straight to open.
    if (!QFileInfo::exists(path) && !CanCreateFile(path)) {
        WriteLogError(DiagPlain(16));
        return DasmExportResult::NotWritten;
    }
    CSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return DasmExportResult::NotWritten;
    DasmExportWaitCursor cursor;

    U64 total = 0;
    for (const CAddrRange& r : ranges)
        total += r.size;
    CStatusBar* bar = DasmExportStatusBar();
    if (bar) {
        bar->SetProgressMessage(DiagPlain(147));
        // The progress bar counts bytes in an int, so the 64-bit total is capped at 0x7FFFFFFF
        // here, and the running count below likewise.
        bar->StartProgress(0, static_cast<int>(std::min<U64>(total, 0x7FFFFFFF)), true);
        bar->SetProgressValue(1);
    }
    QList<CodeRange> analysis;
    for (const CAddrRange& r : ranges)
        analysis.append({r.start, r.End()});
    AnalyzeRanges(static_cast<U32>(analysis.size()), analysis.constData());

    auto write = [&file](const QString& text) { file.write(text.toLatin1()); };
    write(QStringLiteral("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n"));
    const int digits = ExportAddressDigits();
    // Label and source line are remembered from row to row and across ranges, so a cell is filled
    // only where its value changes.
    ELF_SYM_HANDLE previousLabel = 0;
    CSrcLoc previousSource;
    ExportSourceLines sources;
    U64 done = 0;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const CAddrRange& r = ranges[k];
        // Skips entries that hold no range: a start of all ones, or zero for both start and size.
        if (r.start == U64_ALL_ONES || (r.start == 0 && r.size == 0))
            continue;
        if (k > 0)
            write(QStringLiteral("\n"));
        const U64 end = r.End();
        U64 a = r.start;
        // Row numbers restart at 1 for each range, and the loop ends at the cap even if the range
        // goes on.
        for (int n = 1; n <= kCsvRowsPerRange; ++n) {
            const U32 size = Core::GetItemSize(a);
            char encoding[256] = {};
            Core::GetItemEncodingText(a, encoding, sizeof encoding);
            const QString text = GetInstructionText(a);
            const QString opcode = DasmExportOpcode(text);
            // The first row names the function that contains the address, so a range starting in
            // the middle of a function is still labelled. Later rows get a label only where a
            // symbol starts.
            ELF_SYM_HANDLE label = n == 1 ? GetFunctionAtAddr(a, true) : 0;
            if (!label)
                label = ExportSymbolStartingAt(a);
            QString labelCell;
            if (label != previousLabel) {
                labelCell = label ? GetSymbolDisplayName(label, 2) : QString();
                previousLabel = label;
            }
            QString sourceCell;
            const CSrcLoc loc = GetSourceLocOfAddr(a);
            if (loc.fileId != previousSource.fileId || loc.line != previousSource.line) {
                if (loc.IsValid())
                    sourceCell = QuoteString(sources.Line(loc).trimmed());
                previousSource = loc;
            }
            // The row number is padded to five places and the address to the given digits: with 8
            // digits, 0x1A4 becomes 000001A4.
            QString row = QStringLiteral("%1").arg(n, 5) + QLatin1Char(',')
                + QString::number(a, 16).toUpper().rightJustified(digits, QLatin1Char('0')) + QLatin1Char(',');
            file.write(row.toLatin1());
            file.write(encoding, static_cast<qint64>(std::strlen(encoding)));
            // Operands commonly contain commas, as in "r0,[r1]", so they go through QuoteString to
            // stay in one column.
            row = QLatin1Char(',') + QString::number(size) + QLatin1Char(',') + ExportItemKindText(a) + QLatin1Char(',')
                + opcode + QLatin1Char(',') + QuoteString(DasmExportOperands(text)) + QLatin1Char(',') + labelCell
                + QLatin1Char(',') + sourceCell + QLatin1Char('\n');
            write(row);
            // An item of size 0 is stepped over as 2 bytes; without this the address would stand
            // still and the same row would repeat up to the cap.
            const U64 step = size ? size : 2;
            done += step;
            if (bar) {
                bar->SetProgressValue(static_cast<int>(std::min<U64>(done, 0x7FFFFFFF)));
                ProcessPendingNonInputEvents();
            }
            // The first test stops before a + step could wrap past the top of the address space.
            // The end is exclusive: with 2-byte items, 0x100 to 0x104 gives rows 0x100 and 0x102.
            // Since the test follows the write, a range that is not skipped yields at least one
            // row.
            if (a > U64_ALL_ONES - step || a + step >= end)
                break;
            a += step;
        }
    }
    // Success is decided here, not by the single writes, whose results are not looked at. Progress
    // is ended before the result is tested so that both outcomes close the bar.
    const bool committed = file.commit();
    if (bar)
        bar->EndProgress();
    if (!committed) {
        WriteLogError(QStringLiteral("Cannot export disassembly data: writing ") + path + QStringLiteral(" failed"));
        return DasmExportResult::NotWritten;
    }
    return DasmExportResult::Written;
}

DasmExportResult CDisassemblyExportDialog::WriteAssemblyFile()
{
    const QString path = GetExportParams().filePath;
    DasmExportWaitCursor cursor;
    CStatusBar* bar = DasmExportStatusBar();
    if (bar) {
        bar->SetProgressMessage(DiagPlain(147));
        bar->StartProgress(0, 100, true);
    }
    // The NOP filter is read directly from the dialog's check box, so the dialog must have
    // received its parameters before this runs.
    CDASM::Options options;
    options.flags = checkBoxFilterNOPs->isChecked() ? CDASM::OPT_REMOVE_TRAILING_NOPS : 0;
    options.maxFunctionAlign = static_cast<I32>(kAsmExportAlignmentOption);
    options.appVersion = kAsmExportVersion;
    const QByteArray source = FileNameOfPath(GetProgramFilePath()).toLocal8Bit();
    CDASM::Context* context = nullptr;
    const CDASM::Sinks sinks{&AsmExportLog, &AsmExportProgress};
    // On failure there is no context to release, but the progress started above still has to be
    // ended.
    if (CDASM::Create(ELF_GetDebugProgramFile(), source.constData(), &options, &context, &sinks) < 0) {
        if (bar)
            bar->EndProgress();
        return DasmExportResult::NotWritten;
    }
    const std::string* text = nullptr;
    const int result = CDASM::Export(context, path.toLocal8Bit().constData(), &text);
    DasmExportResult outcome = DasmExportResult::NotWritten;
    // A negative result or a missing text leaves the outcome at NotWritten, and no file is
    // written.
    if (result >= 0 && text) {
        if (!WriteTextFile(path, QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())), true)) {
            WriteLogError(QStringLiteral("Cannot export disassembly data: writing ") + path + QStringLiteral(" failed"));
        } else if (result == CDASM::EXPORT_PARTIAL) {
            // A partial export is still written to the path; the log entry and the separate result
            // tell the caller that the file is incomplete.
            WriteLogError(QStringLiteral("Assembler source export of ") + path
                          + QStringLiteral(" is incomplete: parts of the program could not be exported"));
            outcome = DasmExportResult::Partial;
        } else {
            outcome = DasmExportResult::Written;
        }
    }
    // Comes after the last use of the text pointer, which was handed out by the export on this
    // context.
    CDASM::Release(context);
    if (bar)
        bar->EndProgress();
    return outcome;
}

// Fills in a starting range and function from an open disassembly window, then runs the dialog.
// Without a window, the caller's range and function stay as they were; the file path is emptied in
// either case.
int ShowDisassemblyExportDialog(DasmExportParams& params)
{
    CDisassemblyWindow* window = CDisassemblyWindow::Existing();
    params.filePath.clear();
    if (window) {
        const int top = window->GetTopLine();
        const int below = top + window->VisibleLineCount();
        params.startAddr = window->RowAddress(top);
        // The row just below the view supplies the end address: with top row 40 and 25 visible
        // lines, that is row 65.
        params.endAddr = window->RowAddress(below);
        const ELF_SYM_HANDLE f = GetFunctionAtAddr(window->RowAddress(window->GetCursorLine()), false);
        if (f)
            params.functionText = GetSymbolDisplayName(f, 2);
    }
    auto* dialog = new CDisassemblyExportDialog(GetMainWindowWidget());
    dialog->SetExportParams(params);
    const int result = dialog->RunModal();
    // The parameters are read back before the dialog is deleted, and also when it was cancelled,
    // so the caller must check the result before using them.
    params = dialog->GetExportParams();
    delete dialog;
    return result;
}

// The dialog is never shown here. It serves as the holder of the parameters, and its CSV button,
// as set by SetExportParams, selects the writer.
DasmExportResult RunDisassemblyExport(const DasmExportParams& params)
{
    CDisassemblyExportDialog dialog(GetMainWindowWidget());
    dialog.SetExportParams(params);
    return dialog.radioButtonCSV->isChecked() ? dialog.WriteCsvFile() : dialog.WriteAssemblyFile();
}

void RunFileExportDisassemblyCommand()
{
    const int id = CommandId::FileExportDasm;
    const QStringList args = GetCommandArguments(id);
    // QStringList::value returns an empty string for an index past the end, so missing arguments
    // need no separate count check.
    const QString file = args.value(0).isEmpty() ? QString() : CleanPath(CFileFinder::ExpandPath(args.value(0)));
    QString entity = args.value(1);
    U64 options = 0;
    if (!args.value(2).isEmpty()) {
        const QString t = args.value(2).trimmed();
        bool ok = false;
        // The prefix selects the base: "0x20" is 32, "020" is 16 and "20" is 20. The length test
        // keeps a lone "0" decimal, as stripping its zero would leave nothing to parse. "08" is
        // rejected because 8 is not an octal digit.
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            options = t.mid(2).toULongLong(&ok, 16);
        else if (t.size() > 1 && t.startsWith(QLatin1Char('0')))
            options = t.mid(1).toULongLong(&ok, 8);
        else
            options = t.toULongLong(&ok, 10);
        if (!ok) {
            SetCommandError(id, QStringLiteral("Invalid parameter"), args.value(2));
            return;
        }
    }
    DasmExportParams params;
    params.filePath = file;
    params.entityText = entity;
    params.options = options;
    if (file.isEmpty()) {
        // Any result but 1 ends the command without an echo or an export.
        if (ShowDisassemblyExportDialog(params) != 1) {
            ClearCommandArguments(id);
            return;
        }
    }
    // The echo is made after the dialog so that it records the values chosen there, not the empty
    // arguments the command came with.
    FormatCommandEcho(id, params.filePath, params.entityText, QString::number(params.options));
    RunDisassemblyExport(params);
}
