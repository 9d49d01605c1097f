/*
 * Exports the recorded instruction trace as CSV, from a dialog or straight from a command. The
 * command handler settles path and count, splits the store into blocks of consecutive instructions
 * in one function, hands them to the dialog object and starts the export, even if the dialog was
 * never shown. SetExportAddressRanges must come before ExportInstTraceCsv, because the row limit
 * depends on the total it computes. Addresses come from the blocks but time stamps from the live
 * store, so the export gives up if the store changes on the way.
 */
#include "views/trace/itrace/CInstTraceExportDialog.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AppSettings.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SaveFile.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CTimer.h"
#include "ui/ExportSlices.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "target/trace/CsvExportCells.h"
#include "views/source/DisassemblyExport.h"
#include "target/trace/CodeAnalysis.h"
#include "views/trace/itrace/CInstTraceWindow.h"
#include "target/trace/InstTraceStore.h"
#include "target/trace/InstTraceTimestamps.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QStringList kSettingsGroup = {QStringLiteral("AppData"), QStringLiteral("InstTraceExportDialog")};

QString ExportDiagText(int n)
{
    char text[256];
    return QString::fromLatin1(DiagPlainMessageFormat(n, text, int(sizeof text)));
}

// The row's time stamp as the header names it: plain numbers (nanoseconds
// for time), no grouping or unit text.
QString ExportTimestamp(I64 index)
{
    if (index < 0)
        return QStringLiteral("PC");
    // The marker count is tested first, which saves the time lookup for each row when no markers
    // are set.
    if (TimeMarkerCount() > 0 && IsTimeMarker(GetInstTime(double(index))))
        return QStringLiteral("** REF **");
    if (InstTraceTimestampFormat() == TIMESTAMP_TIME)
        return QString::number(InstTraceTimestampValue(index, true, nullptr));
    return FormatInstTraceTimestamp(index, false, nullptr);
}

// Goes between the brackets of the first column's heading. An unlisted format leaves them empty.
QString TimestampUnit()
{
    switch (InstTraceTimestampFormat()) {
    case TIMESTAMP_INST_COUNT:
        return QStringLiteral("#Insts");
    case TIMESTAMP_CYCLES:
        return QStringLiteral("Cycles");
    case TIMESTAMP_TIME:
        return QStringLiteral("ns");
    default:
        return QString();
    }
}

} // namespace

CInstTraceExportDialog::CInstTraceExportDialog(QWidget* parent)
    : CDialog(parent)
{
    setObjectName(QStringLiteral("InstTraceExportDialog"));
    setWindowTitle(QStringLiteral("Export Instruction Trace Data"));
    setWindowIcon(GetIcon(QStringLiteral("drive-download.png")));
    resize(328, 198);
    auto* layout = new QVBoxLayout(this);
    groupBoxInstCnt = new QGroupBox(QStringLiteral("Maximum Instruction Count"), this);
    groupBoxInstCnt->setObjectName(QStringLiteral("groupBoxInstCnt"));
    auto* countLayout = new QHBoxLayout(groupBoxInstCnt);
    editBoxInstCnt = new QLineEdit(QStringLiteral("1.2M"), groupBoxInstCnt);
    editBoxInstCnt->setObjectName(QStringLiteral("editBoxInstCnt"));
    labelInstCnt = new QLabel(QStringLiteral("    e.g:   4M,     2.2G,..."), groupBoxInstCnt);
    labelInstCnt->setObjectName(QStringLiteral("labelInstCnt"));
    countLayout->addWidget(editBoxInstCnt);
    countLayout->addWidget(labelInstCnt);
    layout->addWidget(groupBoxInstCnt);
    groupBox = new QGroupBox(QStringLiteral("Output File"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* fileLayout = new QHBoxLayout(groupBox);
    frameFile = new QFrame(groupBox);
    frameFile->setObjectName(QStringLiteral("frameFile"));
    auto* frameLayout = new QHBoxLayout(frameFile);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    editBoxFile = new QLineEdit(frameFile);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    buttonSelectFile = new QToolButton(frameFile);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(GetIcon(QStringLiteral("folder-horizontal-open.png")));
    frameLayout->addWidget(editBoxFile);
    frameLayout->addWidget(buttonSelectFile);
    fileLayout->addWidget(frameFile);
    layout->addWidget(groupBox);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CInstTraceExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    InitDialogStyle(this);
    m_validateTimer = new CTimer(this);
    m_validateTimer->setInterval(100);
    // A single shot that its own handler starts again: the next check begins 100 ms after the last
    // one ended, so slow file checks cannot pile up.
    m_validateTimer->setSingleShot(true);
    connect(m_validateTimer, &QTimer::timeout, this, &CInstTraceExportDialog::OnValidateTimerTimeout);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CInstTraceExportDialog::OnButtonSelectFileClicked);
    m_defaultDirectory = GetAppSetting(kSettingsGroup, QStringLiteral("DefaultDirectory")).toString();
}

// The folder is remembered when the dialog was accepted. A command that brings its own path never
// runs the dialog, so its result stays at rejected and the stored folder is untouched.
CInstTraceExportDialog::~CInstTraceExportDialog()
{
    if (result() == QDialog::Accepted)
        SetAppSetting(kSettingsGroup, QStringLiteral("DefaultDirectory"),
                      QFileInfo(editBoxFile->text()).absolutePath());
}

// Reads the limit from the edit box, also when the dialog was never shown. Fractions are cut off,
// so 2.7 gives 2, while 0.5, a negative number or unreadable text gives 0 and selects the
// configured maximum. That fallback is not capped by m_total; the export loop simply ends when the
// blocks run out.
U64 CInstTraceExportDialog::GetMaxInstCount() const
{
    QString text = editBoxInstCnt->text();
    if (text.startsWith(QLatin1Char(' ')))
        text = text.trimmed();
    bool ok = false;
    double value = 0;
    if (!text.isEmpty() && (text[0].isDigit() || text[0] == QLatin1Char('-')))
        value = ParseDoubleText(text, UNIT_TABLE_SI, &ok);
    // Converting a double beyond the 64-bit range is undefined in C++, so values from 1.8e19, a
    // little below 2^64, become the largest integer instead.
    const U64 n = ok && value >= 1 ? (value >= 1.8e19 ? ~U64(0) : U64(std::trunc(value))) : 0;
    if (n == 0)
        return SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT));
    return std::min(n, m_total);
}

// Keeps the total number of addresses beside the blocks, as GetMaxInstCount and the progress range
// both need it.
void CInstTraceExportDialog::SetExportAddressRanges(const InstTraceBlockList& blocks)
{
    m_blocks = blocks;
    m_total = 0;
    for (const InstTraceBlock& b : m_blocks)
        m_total += U64(b.addresses.size());
}

// Groups the store into runs of the same function, in store order. Functions f, f, g, f give three
// blocks whose first positions are 1, 3 and 4. A function therefore gets a new block each time it
// is entered again, and neighbouring addresses without a function share one.
InstTraceBlockList InstTraceStoreBlocks()
{
    InstTraceBlockList blocks;
    const I64 count = InstTraceCount();
    constexpr I64 kChunk = 65536;
    // Holds one chunk at most, however long the trace is, and at least one element when the store
    // is empty.
    std::vector<U64> buffer(size_t(std::min<I64>(std::max<I64>(count, 1), kChunk)));
    ELF_SYM_HANDLE function = 0;
    U64 start = 0;
    U64 end = 0;
    for (I64 from = 0; from < count; from += kChunk) {
        const I64 copied = ReadInstTraceRange(from, std::min(kChunk, count - from), buffer.data());
        if (copied <= 0)
            break;
        for (I64 i = 0; i < copied; ++i) {
            const U64 a = buffer[size_t(i)];
            ELF_SYM_HANDLE g = function;
            // Remembers the range of the last function found, so a run of instructions inside it
            // costs one symbol lookup. The end is exclusive.
            if (blocks.isEmpty() || a < start || a >= end) {
                g = a >= 0xFFFFFFF0u ? 0 : GetFunctionAtAddr(a, false);
                const CAddrRange range = g ? GetSymAddrRange(g) : CAddrRange();
                start = range.start;
                // If start plus size wraps round, the end would fall below the start and no
                // address would match, so it is set to the highest value.
                end = range.start + range.size < range.start ? ~U64(0) : range.start + range.size;
            }
            if (blocks.isEmpty() || g != function) {
                InstTraceBlock block;
                block.function = g;
                block.first = int(from + i + 1); // store index i is backtrace position i + 1
                blocks.append(block);
            }
            blocks.back().addresses.append(a);
            function = g;
        }
    }
    return blocks;
}

// Proposes a dated name in the remembered folder, or in the home folder when none is stored. If
// the file neither exists there nor can be created, the bare name is returned, which is relative
// to the current directory.
QString CInstTraceExportDialog::DefaultOutputPath() const
{
    const QString directory = m_defaultDirectory.isEmpty() ? QDir::homePath() : m_defaultDirectory;
    const QString name = QStringLiteral("Quelt_Instruction_Trace_") + FormatDate(QDate::currentDate())
        + QStringLiteral(".csv");
    const QString path = directory + QLatin1Char('/') + name;
    return QFileInfo::exists(path) || CanCreateFile(path) ? path : name;
}

void CInstTraceExportDialog::Validate()
{
    const QString path = editBoxFile->text();
    const bool usable = !path.isEmpty() && (QFileInfo::exists(path) || CanCreateFile(path));
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(usable);
}

// Typed text is picked up here, as the edit box has no change handler of its own. Repeating the
// check also notices a folder that appears or goes away while the dialog is open.
void CInstTraceExportDialog::OnValidateTimerTimeout()
{
    Validate();
    m_validateTimer->start();
}

// Puts the default path in on each showing, replacing what was typed before, and starts the
// repeated check that hideEvent stops.
void CInstTraceExportDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    editBoxFile->setText(DefaultOutputPath());
    Validate();
    resize(55 * QFontMetrics(GetApplicationFont(0)).horizontalAdvance(QLatin1Char('0')), minimumSizeHint().height());
    m_validateTimer->start();
}

void CInstTraceExportDialog::hideEvent(QHideEvent* event)
{
    m_validateTimer->stop();
    CDialog::hideEvent(event);
}

void CInstTraceExportDialog::OnButtonSelectFileClicked()
{
    const QString filter = QStringLiteral("CSV Files (*.csv);;All Files (*)");
    const QString path = AskSaveFileName(this, parentWidget(), QStringLiteral("Export Instruction Trace Data"),
                                         editBoxFile->text(), filter, true);
    // A null path leaves the text as it was.
    if (!path.isNull())
        editBoxFile->setText(path);
    Validate();
}

// Returning without the base call keeps the dialog open, so the user can choose another name after
// declining to overwrite.
void CInstTraceExportDialog::accept()
{
    const QFileInfo info(editBoxFile->text());
    if (info.exists() && info.isFile() && AskConfirmOverwrite(info.fileName()) != QMessageBox::Yes)
        return;
    CDialog::accept();
}

namespace {

// What a row shows of its address alone, worked out once per address: a
// long trace runs through the same few thousand instructions many times.
struct TraceExportAddressCells {
    QString cells;                   // from the address to the operands, with their commas
    ELF_SYM_HANDLE firstRowLabel = 0; // the label on a block's first row
    ELF_SYM_HANDLE laterRowLabel = 0; // on its later rows
    CSrcLoc source;
};

// Does the slow lookups for one address: decoding, symbols and source line. The result depends on
// the address and the digit count alone, which is what lets the export keep it for later rows.
TraceExportAddressCells MakeTraceExportCells(U64 a, int digits)
{
    TraceExportAddressCells c;
    char encoding[256] = {};
    Core::GetItemEncodingText(a, encoding, sizeof encoding);
    const QString text = GetInstructionText(a);
    // The address is padded with zeros, so 8000 with eight digits becomes 00008000. Operands are
    // quoted because they can contain commas, which would otherwise split the column.
    c.cells = QString::number(a, 16).toUpper().rightJustified(digits, QLatin1Char('0')) + QLatin1Char(',')
        + QString::fromLatin1(encoding).remove(QLatin1Char(' ')) + QLatin1Char(',')
        + QString::number(Core::GetItemSize(a)) + QLatin1Char(',') + ExportItemKindText(a) + QLatin1Char(',')
        + DasmExportOpcode(text) + QLatin1Char(',') + QuoteCsvField(DasmExportOperands(text));
    c.laterRowLabel = ExportSymbolStartingAt(a);
    const ELF_SYM_HANDLE function = GetFunctionAtAddr(a, true);
    // A block that starts at its function's first instruction is labelled with the function. One
    // that starts in the middle, for example after a return from a call, gets just the label
    // placed at that very address, if there is one.
    c.firstRowLabel = function && GetSymAddrRange(function).start != a ? c.laterRowLabel : function;
    c.source = GetSourceLocOfAddr(a);
    return c;
}

} // namespace

// Returns the number of rows written, or -1 when the export was refused, failed or was cancelled.
// ExportCancelled then lets the caller tell a cancel from a failure.
I64 CInstTraceExportDialog::ExportInstTraceCsv(const QString& path)
{
    if (path.isEmpty() || (!QFileInfo::exists(path) && !CanCreateFile(path))) {
        WriteLogError(ExportDiagText(18));
        return -1;
    }
    // Every program section is decoded first, so rows read cached texts.
    QList<CodeRange> sections;
    for (U32 i = 0; i < Core::GetProgramSectionCount(); ++i) {
        ProgramSection section;
        if (Core::GetProgramSection(i, &section) && section.size > 0)
            sections.append({section.runAddress, section.runAddress + section.size});
    }
    AnalyzeRanges(U32(sections.size()), sections.constData());

    CSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return -1;
    const U64 max = GetMaxInstCount();
    ExportSlices slices;
    m_cancelled = false;
    // The progress range is the smaller of limit and total, since the limit can exceed the rows
    // available.
    if (!slices.Begin(ExportDiagText(150), std::min(max, m_total)))
        return -1;
    // The rows' times are read from the store as they are written; the
    // window works on meanwhile, and new trace data would shift them.
    const U64 generation = InstTraceGeneration();
    QByteArray chunk;
    // A short write counts as failure. The chunk is emptied either way, so the result must be
    // checked before more rows are added.
    const auto flush = [&file, &chunk] {
        const bool ok = file.write(chunk) == chunk.size();
        chunk.clear();
        return ok;
    };
    chunk += (QStringLiteral("Timestamp[") + TimestampUnit()
              + QStringLiteral("],Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n"))
                 .toLatin1();
    const int digits = ExportAddressDigits();
    // Keyed by address. The iterator taken from it is used within one row and no insertion comes
    // in between, so growth of the table cannot invalidate it.
    QHash<U64, TraceExportAddressCells> known;
    ELF_SYM_HANDLE previousLabel = 0;
    CSrcLoc previousSource;
    ExportSourceLines sources;
    U64 k = 0;
    bool ok = true;
    bool changed = false;
    for (const InstTraceBlock& block : m_blocks) {
        if (k >= max || !ok)
            break;
        bool firstRow = true;
        for (qsizetype i = 0; i < block.addresses.size() && k < max && ok; ++i) {
            // Backtrace position p is store index p - 1 (position 0, a
            // window's PC row, is "PC").
            const I64 position = I64(block.first) + i;
            const U64 a = block.addresses[i];
            auto it = known.constFind(a);
            if (it == known.constEnd())
                it = known.insert(a, MakeTraceExportCells(a, digits));
            const ELF_SYM_HANDLE label = firstRow ? it->firstRowLabel : it->laterRowLabel;
            QString labelCell;
            // A label is written when it differs from the row before. A row without one resets the
            // memory, so a loop that jumps back to its label shows it on each round: the labels L,
            // none, L give L, an empty cell and L.
            if (label != previousLabel) {
                labelCell = label ? GetSymbolDisplayName(label, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS) : QString();
                previousLabel = label;
            }
            QString sourceCell;
            const CSrcLoc& loc = it->source;
            // File and line are compared, so several instructions of one source line show its text
            // once. An invalid location leaves the cell empty but is still remembered, and the
            // text returns when the code comes back to the line.
            if (loc.fileId != previousSource.fileId || loc.line != previousSource.line) {
                if (loc.IsValid())
                    sourceCell = QuoteCsvField(ExportAscii7(sources.Line(loc).trimmed()));
                previousSource = loc;
            }
            chunk += (ExportTimestamp(position - 1) + QLatin1Char(',') + it->cells + QLatin1Char(',') + labelCell
                      + QLatin1Char(',') + sourceCell + QLatin1Char('\n'))
                         .toLatin1();
            firstRow = false;
            ++k;
            // Rows are collected to about 1 MiB before writing, which keeps the number of file
            // writes low and the memory bounded.
            if (chunk.size() >= (1 << 20))
                ok = flush();
            if (ok && !slices.Step(k))
                ok = false;
            // Comes after Step, during which the store can change. The next row would then take
            // its time from a shifted index, so the whole export is dropped rather than finished
            // with mixed data.
            if (ok && InstTraceGeneration() != generation) {
                changed = true;
                ok = false;
            }
        }
    }
    // Writes the rows left below the flush limit. For a short trace this is the sole write and
    // includes the heading.
    if (ok)
        ok = flush();
    m_cancelled = slices.Cancelled();
    // The commit is tried only if everything before it succeeded. A changed trace is logged with
    // its own message, other failures with a general one, and a cancel by the user with none.
    if (!ok || !file.commit()) {
        file.cancelWriting();
        if (changed)
            WriteLogError(QStringLiteral("Cannot export instruction trace data: the trace changed while it was "
                                         "written; nothing was written to ")
                          + path);
        else if (!slices.Cancelled())
            WriteLogError(QStringLiteral("Cannot export instruction trace data: writing ") + path
                          + QStringLiteral(" failed"));
        return -1;
    }
    return I64(k);
}

// Arguments are an optional path and an optional count. Without a path the dialog asks for both.
// The outcome is reported through the command's error or result, except when the dialog is
// dismissed, which ends the command with neither.
void RunTraceExportCsvCommand(int id)
{
    const QStringList arguments = GetCommandArguments(id);
    QString path = arguments.isEmpty() ? QString() : arguments.at(0).trimmed();
    if (!path.isEmpty())
        path = QDir::cleanPath(CFileFinder::ExpandPathMacros(UnquoteString(path)));
    // The store holds the trace whether or not the window shows it.
    const U64 recorded = U64(std::max<I64>(InstTraceCount(), 0));
    U64 count = 0;
    if (arguments.size() > 1) {
        bool ok = false;
        const I64 value = ParseIntegerText(arguments.at(1).trimmed(), 0, &ok);
        // Zero, negative and unreadable counts all mean the whole recorded trace.
        count = ok && value > 0 ? U64(value) : 0;
    }
    if (count == 0)
        count = recorded;
    CInstTraceExportDialog dialog(QApplication::activeWindow());
    // The count travels through the edit box, because GetMaxInstCount reads its limit there
    // whether or not the dialog is shown.
    dialog.editBoxInstCnt->setText(FormatValueWithUnit(count, -1, false, false, UNIT_TABLE_SI));
    const auto fail = [id] { SetCommandError(id, ExportDiagText(35), QString()); };
    if (path.isEmpty()) {
        if (dialog.RunModal() != QDialog::Accepted)
            return;
        path = dialog.editBoxFile->text();
        count = dialog.GetMaxInstCount();
        if (path.isEmpty()) {
            fail();
            return;
        }
    }
    // Covers paths from the command line, which never pass the dialog's own check, and a folder
    // that has gone since that check.
    if (!QFileInfo::exists(path) && !CanCreateFile(path)) {
        fail();
        return;
    }
    if (recorded == 0) {
        SetCommandError(id, QStringLiteral("No instruction trace data recorded"), QString());
        return;
    }
    // The blocks are made after the dialog has closed, so they reflect the store as it is when the
    // export starts and not as it was when the dialog opened.
    dialog.SetExportAddressRanges(InstTraceStoreBlocks());
    if (dialog.ExportInstTraceCsv(path) < 0) {
        SetCommandError(id,
                        dialog.ExportCancelled() ? QStringLiteral("Export cancelled") : QStringLiteral("Cannot write file"),
                        path);
        return;
    }
    FormatCommandEcho(id, path, QString::number(count));
    SetCommandResult(id, 0);
}

// Goes through the command's handler, so the window action and the typed command share the same
// checks and error reports.
void CInstTraceWindow::OnActionExportCSVTriggered()
{
    RunTraceExportCsvCommand(CommandId::TraceExportCSV);
}
