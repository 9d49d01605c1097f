// The source window's commands: which actions are shown, enabled and armed
// with arguments for the cursor, what each action does, and the steps that
// choose between a source line and an instruction.
#include "views/source/CSourceWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/ExpressionScopes.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/CInputDialog.h"
#include "ui/WindowDeviceState.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/CodeProfileAvailability.h"
#include "target/trace/CodeRangeRequests.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>

#include <algorithm>

namespace {

// Keeps the window's actions in step with the caret, the PC and the device, and carries them out.
// UpdateActions and its helpers show, enable and arm the actions with arguments; the handlers read
// those arguments back or look at the caret anew, and pass much of the work on to shared commands
// as text. Where a source line is needed, OwningSourceRow maps an instruction row to the line it
// belongs to. Stepping into or over chooses between source and instruction steps by the row on
// which the PC stands.
void EnableCommand(int id, bool enabled)
{
    if (QAction* action = GetCommandAction(id)) {
        action->setEnabled(enabled);
        SetCommandScriptEnabled(id, enabled);
    }
}

void ShowCommand(int id, bool shown)
{
    if (QAction* action = GetCommandAction(id))
        action->setVisible(shown);
}

QKeySequence CatalogueHotKey(int id)
{
    return QKeySequence(GetCommandDefinition(id).hotKey);
}

bool IsIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The selected text, else the identifier that touches the caret.
QString SelectionOrWordAtCaret(const CSourceEditor* editor)
{
    const QString selected = editor->GetSelectedText();
    if (!selected.isEmpty())
        return selected;
    const QPoint caret = editor->GetCursorTextPos();
    const QString text = editor->GetLineText(caret.y());
    // The caret may stand past the end of the line, so it is clamped before the text is indexed.
    int start = std::clamp(caret.x(), 0, int(text.size()));
    // Grows in both directions from the caret, so a caret just behind a word still finds it. In "x
    // = foo1;" the carets 4 to 8 all give "foo1".
    int end = start;
    while (start > 0 && IsIdentifierChar(text[start - 1]))
        --start;
    while (end < text.size() && IsIdentifierChar(text[end]))
        ++end;
    const QString word = text.mid(start, end - start);
    // A word that starts with a digit is a number, not a symbol, and counts as no word.
    return !word.isEmpty() && !word[0].isDigit() ? word : QString();
}

// The file named by an include line at the caret ("#include <a.h>" or
// "#include \"a.h\""); empty elsewhere.
QString IncludeNameAtCaret(const CSourceEditor* editor)
{
    const QString text = editor->GetLineText(editor->GetCursorTextPos().y()).trimmed();
    if (!text.startsWith(QLatin1Char('#')))
        return {};
    // Trimming again after the hash accepts spaces between it and the word include.
    QString rest = text.mid(1).trimmed();
    if (!rest.startsWith(QStringLiteral("include")))
        return {};
    rest = rest.mid(7).trimmed();
    if (rest.isEmpty())
        return {};
    const QChar open = rest[0];
    const QChar close = open == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char('"');
    if (open != QLatin1Char('<') && open != QLatin1Char('"'))
        return {};
    const qsizetype end = rest.indexOf(close, 1);
    // A missing closing mark gives -1 and an empty name gives 1, so both are refused. For "<a.h>"
    // the end is 4 and three characters are taken.
    return end > 1 ? rest.mid(1, end - 1).trimmed() : QString();
}

// The row the cursor row stands for: an instruction row's source row.
int OwningSourceRow(const CSourceEditor* editor, int row)
{
    const SourceLine& line = editor->GetLine(row);
    // ownerOffset is the distance down from the source row: row 12 with an offset of 3 belongs to
    // row 9.
    return line.textStart >= 0 && !line.isSourceLine ? row - line.ownerOffset : row;
}

// "file: line: column", which the location reader reads back.
QString SrcLocNumberText(const CSrcLoc& loc)
{
    return QStringLiteral("%1: %2: %3").arg(loc.fileId).arg(loc.line).arg(loc.column);
}

QString AddressText(U64 address, int digits)
{
    return FormatHexValue(address, digits, true, false, false);
}

int ProgramAddressDigits()
{
    const CDevice* device = CDevice::Current();
    const U32 size = device ? device->GetTargetAddressSize() : 0;
    // Two hex digits per byte; with no device or an unknown size, 4 bytes are assumed, which gives
    // 8 digits.
    return int(size ? size : 4) * 2;
}

const char* AccessWidthName(AW_WIDTHS width)
{
    switch (width) {
    case AW_ANY:
        return "AW_ANY";
    case AW_BYTE:
        return "AW_BYTE";
    case AW_HALF_WORD:
        return "AW_HALF_WORD";
    case AW_WORD:
        return "AW_WORD";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------- Availability

void CSourceWindow::UpdateActions()
{
    for (int id : {COMMAND_SRC_LOCK_HEADER_BAR, COMMAND_SRC_SHOW_INST_ENCODINGS}) {
        ShowCommand(id, true);
        EnableCommand(id, true);
    }
    ui.actionSrcLockHeaderBar->setChecked(SysVarIsOn(PREF_LOCK_HEADER_BAR));
    ui.actionSrcShowInstEncodings->setChecked(SysVarIsOn(PREF_SHOW_ENCODINGS_SRC));
    UpdateExecutionActions();
    UpdateLineExpansionActions();
    UpdateSymbolActions();
    // False leaves the action for the header or implementation file as it is; only the include
    // file and path commands are brought up to date.
    UpdateIncludeFileActions(false);
    UpdateCodeProfileActions();
    UpdateCopyAction();
    CWindow::UpdateActions();
}

void CSourceWindow::SetCommandShown(int id, bool shown)
{
    ShowCommand(id, shown);
    EnableCommand(id, shown);
}

void CSourceWindow::UpdateExecutionActions()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    // A window without a connection counts as stopped, so a PC it still holds can be shown.
    // Running and moving the PC need a real connection as well, see canRun.
    const bool stoppedForPc = !state.connected || state.halted;
    const bool pcValid = m_pcLocation.line != 0 && m_pcLocation.fileId != 0 && m_pcLocation.fileId != UnknownSourceFileId;
    CSourceEditor* editor = ui.textEditor;
    const int row = editor->GetCursorTextPos().y();
    const SourceLine& cursorLine = editor->GetLine(row);
    // Code is looked up for the owning source line, so the run commands are also offered on its
    // instruction rows.
    const SourceLine& sourceLine = editor->GetLine(OwningSourceRow(editor, row));
    bool hasCode = false;
    if (m_activeDoc != -1 && sourceLine.textStart >= 0)
        hasCode = !GetSourceLineAddrs(CSrcLoc{U32(m_activeDoc), U32(sourceLine.lineNumber), 0, 0}).isEmpty();

    SetCommandShown(COMMAND_SRC_SHOW_PC, stoppedForPc && pcValid);
    const bool canRun = state.connected && state.halted && hasCode;
    for (int id : {COMMAND_SRC_SET_NEXT_STATEMENT, COMMAND_SRC_SET_NEXT_PC, COMMAND_SRC_RUN_TO_CURSOR})
        SetCommandShown(id, canRun);
    const bool instructionRow = cursorLine.textStart >= 0 && !cursorLine.isSourceLine;
    // Only one of the two actions holds its key at a time: the statement on source rows, the PC on
    // instruction rows. Qt treats a key shared by two active actions as ambiguous, so they must
    // not both keep it.
    ui.actionSrcSetNextStmnt->setShortcut(instructionRow ? QKeySequence()
                                                          : CatalogueHotKey(COMMAND_SRC_SET_NEXT_STATEMENT));
    ui.actionSrcSetNextPC->setShortcut(instructionRow ? CatalogueHotKey(COMMAND_SRC_SET_NEXT_PC) : QKeySequence());
}

void CSourceWindow::UpdateLineExpansionActions()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return;
    const int row = OwningSourceRow(editor, editor->GetCursorTextPos().y());
    const SourceLine& line = editor->GetLine(row);
    // A negative hasCode means the line has not been asked about yet; it counts as having code
    // until the answer is known.
    const bool hasCode = line.textStart >= 0 && (line.hasCode < 0 || line.hasCode != 0);
    const bool shown = SysVarIsOn(PREF_SHOW_EXP_INDICATORS);
    EnableCommand(COMMAND_SRC_EXPAND_LINE, hasCode && shown);
    EnableCommand(COMMAND_SRC_COLLAPSE_LINE, hasCode && shown);
    EnableCommand(COMMAND_SRC_EXPAND_ALL_LINES, shown);
    EnableCommand(COMMAND_SRC_COLLAPSE_ALL_LINES, shown);
    for (int id : {COMMAND_SRC_EXPAND_LINE, COMMAND_SRC_COLLAPSE_LINE, COMMAND_SRC_EXPAND_ALL_LINES,
                   COMMAND_SRC_COLLAPSE_ALL_LINES})
        ShowCommand(id, shown);
    // The keys follow the state of the line: a collapsed line can only be expanded by key and an
    // expanded one only collapsed, while a line without code leaves both keys free.
    if (!hasCode) {
        ui.actionSrcExpandLine->setShortcut(QKeySequence());
        ui.actionSrcCollapseLine->setShortcut(QKeySequence());
    } else if (line.isExpanded) {
        ui.actionSrcExpandLine->setShortcut(QKeySequence());
        ui.actionSrcCollapseLine->setShortcut(CatalogueHotKey(COMMAND_SRC_COLLAPSE_LINE));
    } else {
        ui.actionSrcCollapseLine->setShortcut(QKeySequence());
        ui.actionSrcExpandLine->setShortcut(CatalogueHotKey(COMMAND_SRC_EXPAND_LINE));
    }
}

void CSourceWindow::UpdateSymbolActions()
{
    CSourceEditor* editor = ui.textEditor;
    // These commands are shared with the other code views: a caret moved
    // from outside (a location shown for another window) leaves their
    // arguments to the window the user works in.
    if (!editor || (!HasFocus() && !m_menuOpen))
        return;
    const QPoint caret = editor->GetCursorTextPos();
    const int sourceRow = OwningSourceRow(editor, caret.y());
    const SourceLine& line = editor->GetLine(sourceRow);
    QString word = SelectionOrWordAtCaret(editor);
    // Qualifying needs a place in a known document. Text columns start at 0 and location columns
    // at 1, so a caret at 4 is passed as column 5.
    if (!word.isEmpty() && m_activeDoc != -1 && line.textStart >= 0)
        word = QualifySymbolName(word, CSrcLoc{U32(m_activeDoc), U32(line.lineNumber), U32(caret.x() + 1), 0});

    const int symbolCommands[] = {COMMAND_DATA_GRAPH_ADD, COMMAND_WATCH_ADD,       COMMAND_WATCH_QUICK,
                                  COMMAND_SHOW_DEFINITION, COMMAND_SHOW_DECLARATION, COMMAND_SHOW_DATA,
                                  COMMAND_SHOW_MEMORY_MAP, COMMAND_SHOW_CALL_GRAPH,  COMMAND_BREAK_ON_CHANGE};
    // Without a word the commands stay enabled but are hidden, and their old argument is cleared
    // so that it cannot be run by mistake later.
    for (int id : symbolCommands) {
        EnableCommand(id, true);
        ShowCommand(id, !word.isEmpty());
        if (word.isEmpty())
            ResetCommandAction(id);
        else
            FormatCommandEcho(id, word);
    }
    EnableCommand(COMMAND_SHOW_DISASSEMBLY, true);
    // Uses the caret's own row rather than the owning source row, so on an instruction row the
    // command leads to that very instruction.
    const U64 address = editor->GetLineAddress(caret.y());
    ShowCommand(COMMAND_SHOW_DISASSEMBLY, address != ~U64(0));
    if (address == ~U64(0))
        ResetCommandAction(COMMAND_SHOW_DISASSEMBLY);
    else
        FormatCommandEcho(COMMAND_SHOW_DISASSEMBLY, AddressText(address, ProgramAddressDigits()));
}

// Works in both directions: a header leads to its implementation file and any other file to its
// header.
QString CSourceWindow::CounterpartPath() const
{
    return IsHeaderFile(GetActiveFile().path) ? GetImplFilePath() : GetHeaderFilePath();
}

void CSourceWindow::UpdateIncludeFileActions(bool withHeaderPart)
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return;
    // Only files the program knows count.
    QString name = IncludeNameAtCaret(editor);
    if (!name.isEmpty()) {
        // The written name is looked up and replaced by the file name of the entry found, so the
        // command is armed with a name from the program's own file table. A name that is not found
        // is dropped and the action is hidden.
        const U32 index = GetSourceFileIndex(name);
        name = index == UnknownSourceFileId ? QString() : FileNameOfPath(GetSourceFilePath(index));
    }
    SetCommandShown(COMMAND_SRC_OPEN_INCLUDE_FILE, !name.isEmpty());
    if (name.isEmpty()) {
        ResetCommandAction(COMMAND_SRC_OPEN_INCLUDE_FILE);
        ui.actionSrcOpenIncludeFile->setText(QStringLiteral("Open Incl&ude File"));
    } else {
        FormatCommandEcho(COMMAND_SRC_OPEN_INCLUDE_FILE, name);
        ui.actionSrcOpenIncludeFile->setText(QStringLiteral("Open ") + name);
    }

    if (withHeaderPart) {
        const bool header = IsHeaderFile(GetActiveFile().path);
        const QString counterpart = header ? GetImplFilePath() : GetHeaderFilePath();
        ui.actionSrcGotoHeaderFile->setText(header ? QStringLiteral("Go To &Implementation File")
                                                   : QStringLiteral("Go To &Header File"));
        if (counterpart.isEmpty())
            ResetCommandAction(COMMAND_SRC_GOTO_HEADER_FILE);
        else
            FormatCommandEcho(COMMAND_SRC_GOTO_HEADER_FILE, counterpart);
        ui.actionSrcGotoHeaderFile->setVisible(!counterpart.isEmpty());
    }

    const QString path = GetActiveFile().path;
    // These two depend only on the active file, so they are armed even when the header part is
    // skipped.
    for (int id : {COMMAND_FILE_SELECT_IN_EXPLORER, COMMAND_FILE_LOCATE}) {
        if (path.isEmpty())
            ResetCommandAction(id);
        else
            FormatCommandEcho(id, path);
    }
}

void CSourceWindow::UpdateCodeProfileActions()
{
    const bool available = IsCodeProfileTraceAvailable();
    SetCommandShown(COMMAND_SRC_SHOW_CODE_PROFILE, available);
    SetCommandShown(COMMAND_SRC_RESET_CODE_PROFILE, available);
    ui.actionSrcShowCodeProfile->setChecked(SysVarIsOn(PREF_SHOW_EXEC_COUNTERS_SRC));
}

void CSourceWindow::UpdateCodeProfile()
{
    const CSrcFile& file = GetActiveFile();
    const bool known = m_activeDoc != -1 && file.fileNo != UnknownSourceFileId;
    // The request is filed under this window; with no known file an empty range list is handed
    // over instead of the ranges of a file shown earlier.
    CodeRangeRequests::Instance().Set(this, known ? GetSourceFileRangeList(file.fileNo) : QAddrRanges());
}

void CSourceWindow::UpdateCopyAction()
{
    const QString selected = ui.textEditor ? ui.textEditor->GetSelectedText() : QString();
    // Copy takes only a real selection; unlike the symbol commands it does not fall back to the
    // word at the caret.
    if (selected.isEmpty())
        ResetCommandAction(COMMAND_EDIT_COPY);
    else
        FormatCommandEcho(COMMAND_EDIT_COPY, selected);
}

// ---------------------------------------------------------------- Handlers

void CSourceWindow::OnActionShowPCTriggered()
{
    TriggerCommandAction(COMMAND_SHOW_PC_LINE);
}

void CSourceWindow::OnActionSetNextStmntTriggered()
{
    CSourceEditor* editor = ui.textEditor;
    const QPoint caret = editor->GetCursorTextPos();
    const SourceLine& line = editor->GetLine(OwningSourceRow(editor, caret.y()));
    const CSrcLoc loc{U32(m_activeDoc), line.textStart >= 0 ? U32(line.lineNumber) : 0U, U32(caret.x() + 1), 0};
    if (loc.line == 0 || loc.fileId == 0 || loc.fileId == UnknownSourceFileId)
        return;
    ExecuteCommand(COMMAND_DEBUG_SET_NEXT_STATEMENT, SrcLocNumberText(loc));
}

void CSourceWindow::OnActionSetNextPCTriggered()
{
    CSourceEditor* editor = ui.textEditor;
    const SourceLine& line = editor->GetLine(editor->GetCursorTextPos().y());
    // Only an instruction row names one exact address; a source row may stand for several, so it
    // is refused here.
    if (line.textStart < 0 || line.isSourceLine || line.address == ~U64(0))
        return;
    ExecuteCommand(COMMAND_DEBUG_SET_NEXT_PC, AddressText(line.address, 0));
}

void CSourceWindow::OnActionRunToCursorTriggered()
{
    CSourceEditor* editor = ui.textEditor;
    const int row = editor->GetCursorTextPos().y();
    const SourceLine& line = editor->GetLine(row);
    if (line.textStart < 0)
        return;
    if (line.isSourceLine) {
        const CSrcLoc loc{U32(m_activeDoc), U32(line.lineNumber), 0, 0};
        // The location goes through the location reader and is written out again, so the command
        // receives the place as the reader understood it.
        const CSrcLoc parsed = ParseSourceLocation(SrcLocNumberText(loc));
        ExecuteCommand(COMMAND_DEBUG_RUN_TO, SrcLocNumberText(parsed));
    } else if (line.address != ~U64(0)) {
        ExecuteCommand(COMMAND_DEBUG_RUN_TO, AddressText(line.address, 0));
    }
}

void CSourceWindow::OnActionBreakOnChangeTriggered()
{
    // The symbol is the argument that UpdateSymbolActions put on this command, not the word now at
    // the caret.
    const QStringList arguments = GetCommandArguments(COMMAND_BREAK_ON_CHANGE);
    const QString symbol = arguments.isEmpty() ? QString() : arguments.first();
    // The record is built to find out whether the symbol has a memory location and which access
    // width fits it. The breakpoint itself is set by the command triggered below.
    const WP record = MakeWatchpointOnSymbol(symbol, BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~U64(0));
    if (record.State == BP_STATE_UNKNOWN || record.Addr == ~U64(0)) {
        SetCommandError(COMMAND_BREAK_ON_CHANGE, QStringLiteral("Could not resolve the memory location of this symbol"),
                        symbol);
        return;
    }
    // The arguments have to be in place before the command is triggered.
    FormatCommandEcho(COMMAND_BREAK_SET_ON_SYMBOL, symbol, QStringLiteral("AT_WRITE_ONLY"),
                      QString::fromLatin1(AccessWidthName(record.AccessWidth)), AddressText(0, 0),
                      AddressText(0xFFFFFFFFu, 0));
    TriggerCommandAction(COMMAND_BREAK_SET_ON_SYMBOL);
}

void CSourceWindow::OnActionOpenIncludeFileTriggered()
{
    const QString name = GetSingleCommandArgument(COMMAND_SRC_OPEN_INCLUDE_FILE);
    const U32 index = name.isEmpty() ? UnknownSourceFileId : GetSourceFileIndex(name);
    QString path;
    if (index != UnknownSourceFileId) {
        // The path held by the source files window comes first; the path from the debug
        // information is used only when that one is empty.
        path = CSourceFilesWindow::Instance()->GetDataModel()->FindItem(index).path;
        if (path.isEmpty())
            path = GetSourceFilePath(index);
    }
    const QFileInfo info(path);
    // Debug information can name files that are not on this machine, so the path must be an
    // existing regular file before it is opened.
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        SetCommandError(COMMAND_SRC_OPEN_INCLUDE_FILE, QStringLiteral("Invalid parameter"), name);
        return;
    }
    Open(path, DOC_OPEN_SHOW);
}

void CSourceWindow::OnActionGotoHeaderFileTriggered()
{
    const QString counterpart = CounterpartPath();
    if (!counterpart.isEmpty())
        Open(counterpart, DOC_OPEN_SHOW);
}

void CSourceWindow::OnActionGotoLineTriggered()
{
    CInputDialog dialog(this);
    dialog.SetTitle(ui.actionSrcShowLine->text());
    dialog.ui.groupBox->setTitle(QStringLiteral("Line"));
    dialog.ui.lineEdit->setText(QStringLiteral("1"));
    if (!ui.actionSrcShowLine->icon().isNull())
        dialog.setWindowIcon(ui.actionSrcShowLine->icon());
    const QString text = dialog.GetText();
    // Only a null string counts as no answer; an empty one is still passed to the command.
    if (!text.isNull())
        ExecuteCommand(COMMAND_SHOW_LINE, text);
}

// The find dialog and the quick find popup are not built yet: the find
// actions do nothing until they are.
void CSourceWindow::OnActionFindNextTriggered()
{
    // The number tells the receiver which search is meant: 0 for the next match, 1 for the
    // previous one, 2 for the next match of the text under the caret.
    emit FindStepRequested(0);
}

void CSourceWindow::OnActionFindNextUnderCursorTriggered()
{
    emit FindStepRequested(2);
}

void CSourceWindow::OnActionFindPrevTriggered()
{
    emit FindStepRequested(1);
}

void CSourceWindow::OnActionShowNextObsvPointTriggered()
{
    SelectNextObsvPoint();
}

void CSourceWindow::OnActionShowPrevObsvPointTriggered()
{
    SelectPrevObsvPoint();
}

void CSourceWindow::OnActionShowCodeProfileTriggered()
{
    // Qt switches a checkable action before it reports the trigger, so isChecked already gives the
    // new setting.
    SetPreferenceAndRun(PREF_SHOW_EXEC_COUNTERS_SRC, ui.actionSrcShowCodeProfile->isChecked() ? 1 : 0, false, true);
}

void CSourceWindow::OnActionShowInstEncodingsTriggered()
{
    SetPreferenceAndRun(PREF_SHOW_ENCODINGS_SRC, ui.actionSrcShowInstEncodings->isChecked() ? 1 : 0, false, true);
}

void CSourceWindow::OnActionLockHeaderBarTriggered()
{
    SetPreferenceAndRun(PREF_LOCK_HEADER_BAR, ui.actionSrcLockHeaderBar->isChecked() ? 1 : 0, false, false);
}

void CSourceWindow::OnActionLineNumberFreqTriggered(QAction* action)
{
    if (!action)
        return;
    const U32 value = action->data().toUInt();
    // A value with the top bit set is negative as a signed number and is ignored; a stored -1,
    // read as 0xFFFFFFFF, changes nothing.
    if (I32(value) >= 0)
        SetPreferenceAndRun(PREF_LINE_NUMBER_FREQ, value, false, true);
}

// ---------------------------------------------------------------- Steps

namespace {

// Whether the PC stands on an instruction row of an expanded line.
bool PcOnInstructionRow(const CSourceEditor* editor, U64 pc, const CSrcLoc& pcLocation)
{
    // Position (0, 0) is taken as address not found, and the row is then looked up by source
    // location.
    QPoint pos = editor->GetTextPosOfAddress(pc);
    if (pos == QPoint(0, 0))
        pos = editor->GetTextPosOfSrcLoc(pcLocation);
    const SourceLine& line = editor->GetLine(pos.y());
    return line.textStart >= 0 && !line.isSourceLine;
}

// Whether a step taken now starts on an instruction row. The processor's PC
// decides, not the one the window shows: a step the window has not yet
// heard of has moved it already, and the next one starts from there.
bool StepStartsOnInstructionRow(const CSourceEditor* editor, U64 windowPc, const CSrcLoc& windowLocation)
{
    CDevice* device = CDevice::Current();
    // A negative PC, which also stands for no device, or one equal to the window's leaves the
    // decision to what the window shows.
    const I64 processorPc = device ? device->GetProcessorPC() : -1;
    if (processorPc < 0 || U64(processorPc) == windowPc)
        return PcOnInstructionRow(editor, windowPc, windowLocation);
    CSrcLoc location = GetSourceLocAtAddr(U64(processorPc));
    // A PC in another file than the shown one is on no row of this editor.
    if (location.fileId != editor->GetDocumentNumber())
        return false;
    location.column = 0;
    return PcOnInstructionRow(editor, U64(processorPc), location);
}

// Returns the result of scheduling the job, or -1 without a device, in which case no event is
// posted either.
int QueueSourceStep(int jobType)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return -1;
    // The notice is posted before the job is queued, so it cannot come after the step it
    // announces.
    PostAboutToStepEvent();
    // The braces zero all other fields, so the job carries nothing but its type.
    DEVICE_JOB job{};
    job.Type = jobType;
    return ScheduleJob(device, &job);
}

} // namespace

// On a source row a step job for the whole statement is queued; on an instruction row the device
// steps a single instruction.
int CSourceWindow::StepIntoAsync()
{
    if (!StepStartsOnInstructionRow(ui.textEditor, m_pcAddress, m_pcLocation))
        return QueueSourceStep(JT_STEP_INTO);
    CDisassemblyWindow::Instance();
    CDevice* device = CDevice::Current();
    return device ? device->StepInstAsync() : -1;
}

// The instruction case is left to the disassembly window and always returns 0, so only the source
// case can report a failure here.
int CSourceWindow::StepOverAsync()
{
    if (!StepStartsOnInstructionRow(ui.textEditor, m_pcAddress, m_pcLocation))
        return QueueSourceStep(JT_STEP_OVER);
    CDisassemblyWindow::Instance()->StepOverInstructionAsync();
    return 0;
}

// Leaving a function does not depend on the kind of row, so the PC's row is not looked at.
int CSourceWindow::StepOutAsync()
{
    CDevice* device = CDevice::Current();
    return device ? device->StepOutAsync() : -1;
}
