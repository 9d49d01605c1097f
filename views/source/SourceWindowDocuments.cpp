// The documents table of the source window: opening, showing, closing and
// saving documents, their modified states, and the texts the rest of the
// system reads through the window.
#include "views/source/CSourceWindow.h"

#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "commands/CommandDispatch.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SaveFile.h"
#include "foundation/TextHelpers.h"
#include "ui/CInputDialog.h"
#include "ui/CSideBar.h"
#include "views/source/CSourceWindowSideBar.h"
#include "ui/StandardQuestions.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/SourceViewServices.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <functional>

namespace {

// Holds the path given to the last OnProgramFileOpened call. It is empty until the first call, and
// an equal path on the next call is treated as a reload of the same program.
QString g_lastProgramFilePath;

// The names of the line-ending formats, by the kind they write.
const QStringList& LineEndingFormatNames()
{
    // The position of a name is the kind number WithLineEndings takes, so both must keep the same
    // order: index 1, "Unix format (LF)", is case 1, and index 3, "None", falls to the default
    // case.
    static const QStringList names{QStringLiteral("Windows format (CR+LF)"), QStringLiteral("Unix format (LF)"),
                                   QStringLiteral("Mac format (CR)"), QStringLiteral("None")};
    return names;
}

// The text with the chosen line breaks; "None" and unknown kinds leave it.
QString WithLineEndings(const QString& text, int kind)
{
    switch (kind) {
    case 0:
        return ConvertLineEndings(text, 0);
    case 1:
        return ConvertLineEndings(text, 1);
    case 2:
        // Going through line feeds first turns a two-character break into a single one: "a\r\nb"
        // becomes "a\nb" and then "a\rb". Replacing directly in the original text would leave two
        // carriage returns.
        return ConvertLineEndings(text, 1).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    default:
        return text;
    }
}

// Keeps only the first four of the sixteen digest bytes, copied in the machine's own byte order,
// so values are comparable only between machines of the same byte order.
I32 ContentHashOf(const QByteArray& bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    I32 value = 0;
    memcpy(&value, digest.constData(), sizeof value);
    return value;
}

} // namespace

U32 CSourceWindow::GetFileNo(const QString& path)
{
    return SourceDocumentNumber(path);
}

// A path carried by the location itself wins. The lookup by file id is used only when that path is
// empty, and its result can be empty too, which callers check for.
QString CSourceWindow::PathOfSrcLoc(const CSrcLoc& loc)
{
    const QString path = loc.GetFilePath();
    return path.isEmpty() ? GetSourceFilePath(loc.fileId) : path;
}

// Returns a pointer into the table, or null when the document is not held. The pointer dies with
// the entry, so it must not be used after a Close of the same document.
CSrcFile* CSourceWindow::FindDocument(U32 number)
{
    const auto it = m_documents.find(number);
    return it == m_documents.end() ? nullptr : &*it;
}

// The read-only lookups fall back to the shared default record rather than null, so callers can
// read fields without a check. An empty path in the result is how callers such as SaveDocumentTabs
// notice a missing document.
const CSrcFile& CSourceWindow::GetFile(U32 number) const
{
    const auto it = m_documents.constFind(number);
    return it == m_documents.constEnd() ? CSrcFile::Default() : *it;
}

const CSrcFile& CSourceWindow::GetFile(const QString& path) const
{
    return path.isEmpty() ? CSrcFile::Default() : GetFile(GetFileNo(path));
}

// Pages carry the document path as their object name, and the lookup goes through it. It therefore
// stays right while the tabIndex fields are out of step during an insertion or removal.
const CSrcFile& CSourceWindow::GetFile(int tabIndex) const
{
    if (tabIndex < 0 || tabIndex >= ui.tabWidget->count())
        return CSrcFile::Default();
    return GetFile(ui.tabWidget->widget(tabIndex)->objectName());
}

const CSrcFile& CSourceWindow::GetActiveFile() const
{
    // The active number is kept signed so that -1 can mean no document. The cast back also picks
    // the overload: an unsigned argument is a document number, whereas a plain int would be taken
    // as a tab position.
    return m_activeDoc == -1 ? CSrcFile::Default() : GetFile(U32(m_activeDoc));
}

// Follows the tab order and leaves out documents that were loaded without a tab. GetFilePaths, in
// contrast, walks the whole table and includes them.
QSrcFiles CSourceWindow::GetOpenDocs() const
{
    QSrcFiles files;
    for (int i = 0; i < ui.tabWidget->count(); ++i)
        files.append(GetFile(i));
    return files;
}

QStringList CSourceWindow::GetFilePaths() const
{
    QStringList paths;
    for (const CSrcFile& file : m_documents)
        paths.append(file.path);
    return paths;
}

// Open means having a tab, not merely being held: a document opened with DOC_OPEN_LOAD_ONLY is in
// the table but has no tab.
bool CSourceWindow::IsDocumentOpen(const QString& path) const
{
    return GetFile(path).tabIndex >= 0;
}

// ---------------------------------------------------------------- Opening

void CSourceWindow::LoadText(CSrcFile& record)
{
    // On a missing or unreadable file the record is left as it was. For a new record the text then
    // stays empty, which makes ShowActiveDocument put up its "File not found" page.
    if (!FileExists(record.path))
        return;
    QFile file(record.path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    record.contentHash = ContentHashOf(bytes);
    const QString text = ByteArrayToText(bytes);
    // The format has to be detected before the conversion on the next line, which removes the
    // evidence. SaveDocument later uses it to write the file back with its own line breaks.
    record.lineEnding = DetectLineEnding(text);
    // Held text has line feeds as its only line breaks, and lineOffsets is computed from that
    // converted text. Whoever replaces the text must recompute the offsets as well, as
    // SaveDocument does.
    record.text = ConvertLineEndings(text, 1);
    record.lineOffsets = GetLineOffsets(record.text);
}

void CSourceWindow::Open(const QString& path, DOC_OPEN_MODES mode, int line, QPoint cursor)
{
    if (path.isEmpty())
        return;
    const U32 number = GetFileNo(path);
    CSrcFile record;
    if (const CSrcFile* existing = FindDocument(number)) {
        // This is a working copy. Changes to it reach the table only through the insert below,
        // which runs only for a document not yet held.
        record = *existing;
    } else {
        const CSourceFilesWindow* files = CSourceFilesWindow::ExistingInstance();
        // A record already listed in the source files window is reused as the starting point.
        // Without that window, or when the path is not listed, a new record is built from the path
        // alone.
        const CSrcFile& listed = files ? files->GetDataModel()->FindItem(GetSourceFileIndexOfPath(path)) : CSrcFile::Default();
        record = listed.path.isEmpty() ? CSrcFile(path) : listed;
        record.fileNo = number;
    }
    if (record.tabIndex < 0) {
        // The file is read only on the first opening. A document held without a tab gets its tab
        // from the text already in memory, and the line and cursor arguments are then ignored. The
        // values -1 and (0, 0) mean that no position was given, so one from the listed record
        // survives.
        if (!m_documents.contains(number)) {
            if (line != -1)
                record.line = line;
            if (cursor != QPoint(0, 0))
                record.cursorPos = cursor;
            LoadText(record);
            m_documents.insert(number, record);
        }
        if (mode == DOC_OPEN_LOAD_ONLY)
            return;
        emit ContentChanged();
        // The page stays empty: one shared editor shows the text of whichever document is active.
        // The page exists to give the document a tab and to carry its path as the object name.
        auto* page = new QWidget(ui.tabWidget);
        page->setObjectName(record.path);
        // OnTabIndexChanged returns at once while updates are off, so a change of current tab
        // caused by the insertion does not show a document before the tab indexes are refreshed.
        ui.tabWidget->setUpdatesEnabled(false);
        if (mode == DOC_OPEN_APPEND)
            ui.tabWidget->addTab(page, QIcon(), record.fileName);
        else
            ui.tabWidget->insertTab(0, page, record.fileName);
        ui.tabWidget->setUpdatesEnabled(true);
        ui.tabWidget->setMaximumHeight(QWIDGETSIZE_MAX);
        // The pages have no content, so the widget is held to the height of its tab row. Measuring
        // tab 0 needs at least one tab, which was just added.
        ui.tabWidget->setFixedHeight(GetTabBar()->tabRect(0).height());
        UpdateTabIndexes();
        UpdateTabToolTips();
        if (mode == DOC_OPEN_SHOW) {
            // The new tab is at position 0. If that is already the current one, setting it again
            // would emit no signal, so the handler is called directly. Otherwise the change of
            // index triggers it.
            if (ui.tabWidget->currentIndex() == 0)
                OnTabIndexChanged(0);
            else
                ui.tabWidget->setCurrentIndex(0);
        } else {
            // The first tab of an empty window becomes current by itself,
            // while its updates were off: the document must be shown then.
            ShowCurrentTabIfNotActive();
        }
        UpdateTabIndexes();
        UpdateTabToolTips();
        return;
    }
    if (mode == DOC_OPEN_SHOW) {
        // A current tab whose document was never shown stays current
        // without a signal: it is shown here.
        if (ui.tabWidget->currentIndex() == record.tabIndex)
            ShowCurrentTabIfNotActive();
        else
            ui.tabWidget->setCurrentIndex(record.tabIndex);
        UpdateSidebarRowAddrs();
        UpdateSidebarIcons();
    }
}

// Compares document numbers rather than tab positions, so it repairs the case where the right tab
// is current but the editor still shows something else. It does nothing when the two agree.
void CSourceWindow::ShowCurrentTabIfNotActive()
{
    const int current = ui.tabWidget->currentIndex();
    if (current < 0)
        return;
    const U32 number = GetFileNo(ui.tabWidget->widget(current)->objectName());
    if (m_activeDoc == -1 || U32(m_activeDoc) != number)
        OnTabIndexChanged(current);
}

U32 CSourceWindow::GetSourceFileIndexOfPath(const QString& path)
{
    return GetSourceFileIndex(path);
}

void CSourceWindow::OnTabIndexChanged(int index)
{
    // Updates being off serves as a lock here: this method switches them off itself while showing
    // a document, so tab changes caused on the way do not enter it again.
    if (!ui.tabWidget->updatesEnabled() || index < 0 || index >= ui.tabWidget->count())
        return;
    const U32 number = GetFileNo(ui.tabWidget->widget(index)->objectName());
    if (m_activeDoc != -1 && U32(m_activeDoc) == number)
        return;
    CSourceEditor* editor = ui.textEditor;
    editor->setUpdatesEnabled(false);
    ui.sideBar->setUpdatesEnabled(false);
    ui.tabWidget->setUpdatesEnabled(false);
    if (CSrcFile* previous = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc))) {
        // The scroll bar and editor still belong to the previous document at this point. Its
        // position must be stored before the new text is loaded, or returning to that tab would
        // restore the wrong place.
        previous->line = ui.verticalScrollBar->value();
        previous->cursorPos = editor->GetCursorTextPos();
    }
    m_activeDoc = I32(number);
    ui.tabWidget->setUpdatesEnabled(true);
    UpdateDocTabBar();
    ui.tabWidget->setUpdatesEnabled(false);
    if (CSrcFile* record = FindDocument(number))
        ShowActiveDocument(*record);
    editor->setUpdatesEnabled(true);
    ui.sideBar->setUpdatesEnabled(true);
    ui.tabWidget->setUpdatesEnabled(true);
}

void CSourceWindow::ShowActiveDocument(CSrcFile& record)
{
    CSourceEditor* editor = ui.textEditor;
    editor->ClearSelection();
    // An empty text with an edit buffer is a document whose content was deleted by editing, so it
    // is shown as a document and not as a missing file.
    if (!record.text.isEmpty() || editor->HasEditBuffer(record.fileNo)) {
        editor->SetHighlightingOn(true);
        editor->LoadDocument(record.text, record.path);
        editor->SetShowsDocument(true);
        editor->SetSavedMark(m_savedDocuments.value(record.fileNo));
    } else {
        editor->SetHighlightingOn(false);
        editor->LoadDocument(QStringLiteral("File not found:\n\n") + record.path
                                 + QStringLiteral("\n\nPlease use the source files window to locate the file manually"),
                             QString());
        editor->SetShowsDocument(false);
        editor->SetSavedMark(false);
        ui.verticalScrollBar->setValue(0);
    }
    record.lineCount = editor->GetLineCount();
    editor->ClearHighlights(QColor());
    if (m_scrollToPcWhenShown) {
        // The request is used up by the next document shown, even if the program counter lies in
        // another one, so it cannot cause a surprising jump later.
        m_scrollToPcWhenShown = false;
        if (m_pcLocation.fileId == record.fileNo) {
            ScrollToPc(true);
            // Stores the position ScrollToPc has just reached. Without this, the setValue call
            // further down would scroll back to the old line.
            record.line = ui.verticalScrollBar->value();
        }
    }
    if (m_pcCursorWhenShown) {
        m_pcCursorWhenShown = false;
        if (m_pcLocation.fileId == record.fileNo)
            record.cursorPos = GetPcTextPos();
    }
    // The range must match the new text before the position is restored, because a scroll bar
    // clamps its value: with a stale maximum of 50, a stored line of 200 would end up at 50.
    editor->UpdateScrollBars();
    editor->SetCursorTextPos(record.cursorPos);
    ui.verticalScrollBar->setValue(record.line);
    if (TargetStopped()) {
        HighlightCallSites();
        HighlightPcLine();
        if (m_autoExpandPcLine && m_pcLocation.fileId == record.fileNo && m_pcLocation.IsValid())
            editor->RequestLineExpansion(m_pcLocation);
    }
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateTabIndexes();
    InitHeaderBar(record.fileNo);
    UpdateIncludeFileActions(true);
    UpdateCodeProfile();
    UpdateActions();
}

// ---------------------------------------------------------------- Closing

void CSourceWindow::Close(const QString& path)
{
    // The number is taken first, and the path is not read again. CloseAllButThis passes a path
    // that lives inside the entry removed below.
    const U32 number = GetFileNo(path);
    CSrcFile* record = FindDocument(number);
    if (!record)
        return;
    CSourceEditor* editor = ui.textEditor;
    if (m_activeDoc != -1 && U32(m_activeDoc) == number) {
        editor->ForgetExpandedLines(number);
        editor->CloseDocument(number);
        editor->LoadDocument(QString(), QString());
        // Cleared before the tab goes. Removing the current tab makes a neighbour current, and
        // OnTabIndexChanged would otherwise try to store a view position for the document being
        // closed.
        m_activeDoc = -1;
    }
    // Read before the entry is removed, since the record pointer is invalid afterwards.
    const int tab = record->tabIndex;
    m_documents.remove(number);
    if (tab >= 0 && tab < ui.tabWidget->count()) {
        QWidget* page = ui.tabWidget->widget(tab);
        ui.tabWidget->removeTab(tab);
        UpdateTabIndexes();
        UpdateTabToolTips();
        // QTabWidget::removeTab does not delete the page, so that is done here.
        delete page;
    }
    // With the last tab gone, CloseAll also drops documents held without a tab and empties the
    // side bar and the two combo boxes.
    if (ui.tabWidget->count() == 0)
        CloseAll();
    emit ContentChanged();
}

void CSourceWindow::CloseAll()
{
    ui.textEditor->Reset();
    // With signals on, each removal would make the next tab current and load its document, only
    // for it to be removed in turn.
    ui.tabWidget->blockSignals(true);
    while (ui.tabWidget->count() > 0) {
        QWidget* page = ui.tabWidget->widget(0);
        ui.tabWidget->removeTab(0);
        delete page;
    }
    ui.tabWidget->blockSignals(false);
    ui.sideBar->Clear();
    ui.comboBoxScope->clear();
    ui.comboBoxSymbols->clear();
    m_activeDoc = -1;
    m_documents.clear();
    emit ContentChanged();
}

void CSourceWindow::Clear()
{
    CloseAll();
}

void CSourceWindow::CloseAllButThis()
{
    const QString activeName = GetActiveFile().fileName;
    while (ui.tabWidget->count() > 1) {
        // Takes the first tab, or the second when the first is the one to keep. With tabs A, B, C
        // and B active, A goes first, then B is at 0 and C at 1 is closed.
        const int victim = GetFile(0).fileName == activeName ? 1 : 0;
        const int before = ui.tabWidget->count();
        Close(GetFile(victim).path);
        // If a Close removed no tab, for example because its document is not in the table, another
        // round would do the same, so the loop ends instead of running forever.
        if (ui.tabWidget->count() == before)
            break;
    }
}

void CSourceWindow::CloseAllUneditedDocuments()
{
    // Paths are collected before closing starts, because each Close shifts the positions of the
    // tabs behind it.
    QStringList paths;
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        const CSrcFile& file = GetFile(i);
        if (!file.unsavedChanges)
            paths.append(file.path);
    }
    for (const QString& path : std::as_const(paths))
        Close(path);
}

void CSourceWindow::OnTabCloseRequested(int index)
{
    if (index < 0 || index >= ui.tabWidget->count())
        return;
    ExecuteCommand(COMMAND_FILE_CLOSE, ui.tabWidget->widget(index)->objectName());
}

QStringList CSourceWindow::GetDocsWithUnsavedChangesFileNames(bool withActive) const
{
    QStringList names;
    for (const CSrcFile& file : m_documents) {
        if (!file.unsavedChanges)
            continue;
        if (!withActive && m_activeDoc != -1 && file.fileNo == U32(m_activeDoc))
            continue;
        names.append(file.fileName);
    }
    return names;
}

int CSourceWindow::NotifyUserCloseAll()
{
    return AskSaveThenClose(true, [this] { CloseAll(); });
}

int CSourceWindow::NotifyUserCloseAllButThis()
{
    return AskSaveThenClose(false, [this] { CloseAllButThis(); });
}

// Returns 2 when nothing was closed, either because the user cancelled or because a save failed.
// With 1 the documents are saved first, and with 0 they are closed without saving or there was
// nothing to ask about.
int CSourceWindow::AskSaveThenClose(bool withActive, const std::function<void()>& close)
{
    int answer = 0;
    const QStringList names = GetDocsWithUnsavedChangesFileNames(withActive);
    if (!names.isEmpty()) {
        answer = AskSaveModifiedDocuments(names);
        if (answer == 2)
            return 2;
        // A document that could not be written stays open.
        if (answer == 1 && !SaveAll())
            return 2;
    }
    close();
    return answer;
}

int CSourceWindow::NotifyUserClose(const QString& path)
{
    const CSrcFile* record = FindDocument(GetFileNo(path));
    if (!record)
        return 1;
    int answer = 0;
    if (record->unsavedChanges) {
        answer = AskSaveDocument(record->fileName);
        if (answer == 2)
            return 2;
        if (answer == 1 && !SaveDocument(record->fileNo))
            return 2;
    }
    Close(path);
    return answer;
}

// ---------------------------------------------------------------- Saving

QString CSourceWindow::DocumentCurrentText(U32 number) const
{
    const QString buffer = ui.textEditor->GetDocText(number);
    // The existence of the buffer decides, not whether its text is empty. A document emptied by
    // editing is therefore saved as empty rather than with its old text.
    if (ui.textEditor->HasEditBuffer(number))
        return buffer;
    return GetFile(number).text;
}

void CSourceWindow::Save(const QString& path)
{
    const U32 number = GetFileNo(path);
    if (m_documents.contains(number))
        SaveDocument(number);
}

bool CSourceWindow::SaveDocument(U32 number)
{
    const CSrcFile* record = FindDocument(number);
    if (!ui.textEditor || !record)
        return false;
    const QString path = record->path;
    QString text = DocumentCurrentText(number);
    int kind = record->lineEnding;
    // Only mixed line breaks need a question, since there is no single format to go back to. An
    // undetermined format is written with line feeds.
    if (kind == LINE_ENDING_MIXED) {
        CInputDialog dialog(this);
        dialog.setWindowTitle(ApplicationTitle());
        dialog.ui.comboBox->addItems(LineEndingFormatNames());
        dialog.ui.comboBox->setCurrentIndex(0);
        dialog.ui.label->setText(QStringLiteral("The document to be saved contains inconsistent line endings.\n"
                                                "Please specify which format is to be used before saving."));
        dialog.ui.buttonBox->setCenterButtons(true);
        const QString chosen = dialog.GetComboText();
        // Cancelled: nothing is written and the document keeps its edits.
        if (chosen.isNull())
            return false;
        kind = int(LineEndingFormatNames().indexOf(chosen));
        // A name not in the list becomes kind 3, for which WithLineEndings returns the text
        // unchanged.
        if (kind < 0)
            kind = 3;
    } else if (kind == LINE_ENDING_UNDETERMINED) {
        kind = LINE_ENDING_LF;
    }
    text = WithLineEndings(text, kind);

    CSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        const QByteArray bytes = text.toUtf8();
        // The byte count is compared with the UTF-8 size, not with the number of characters, and
        // the commit is tried only after a complete write.
        written = file.write(bytes) == bytes.size();
        written = written && file.commit();
    }
    if (!written) {
        const QString reason = file.errorString();
        WriteLogError(QStringLiteral("Could not save ") + path + QStringLiteral(": ") + reason);
        ShowStandardMessageBox(QStringLiteral("Save Document"),
                               QStringLiteral("The document could not be saved:\n") + path + QStringLiteral("\n\n")
                                   + reason,
                               0, QStringLiteral("warning-48.png"), QDialogButtonBox::Ok, nullptr, Qt::PlainText);
        return false;
    }
    m_savedDocuments.insert(number, true);
    if (m_activeDoc != -1 && U32(m_activeDoc) == number)
        ui.textEditor->SetSavedMark(true);
    ui.textEditor->MarkDocumentSaved(number);
    // Looked up again instead of using the earlier pointer, so an entry that has gone in the
    // meantime is simply skipped.
    if (CSrcFile* saved = FindDocument(number)) {
        // The record holds what is on disk now.
        saved->text = ConvertLineEndings(text, 1);
        saved->lineOffsets = GetLineOffsets(saved->text);
        saved->unsavedChanges = ui.textEditor->IsDocumentModified(number);
    }
    UpdateDocTabBarTexts();
    return true;
}

bool CSourceWindow::SaveAll()
{
    bool all = true;
    // Works on a copy of the keys, because saving can open dialogs and the table may not be the
    // same afterwards. Each number is looked up again for that reason.
    const QList<U32> numbers = m_documents.keys();
    for (U32 number : numbers) {
        const CSrcFile* record = FindDocument(number);
        // The call stands on the left of the && so that one failure does not stop the remaining
        // documents from being saved. A cancelled line-ending question also counts as a failure.
        if (record && record->unsavedChanges)
            all = SaveDocument(number) && all;
    }
    return all;
}

// ---------------------------------------------------------------- Modified states

void CSourceWindow::OnDocumentStateChanged(U32 number, bool unsavedChanges)
{
    if (CSrcFile* record = FindDocument(number))
        record->unsavedChanges = unsavedChanges;
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
    UpdateDocTabBar();
}

bool CSourceWindow::IsDocumentModified(U32 number) const
{
    // A document saved since the last ResetFileSaveStates still counts as modified, even without
    // unsaved edits. CloseAll does not clear these marks.
    if (m_savedDocuments.value(number))
        return true;
    return GetFile(number).unsavedChanges;
}

void CSourceWindow::OnDocumentEdited(const EDIT_EVENT& edit)
{
    // The breakpoints behind the edit move with their lines.
    if (edit.delta != 0 && m_activeDoc != -1) {
        const SourceLine& line = ui.textEditor->GetLine(edit.row);
        const int number = line.isSourceLine ? line.lineNumber : edit.row + 1;
        SourceViews().LinesEdited(CSrcLoc{U32(m_activeDoc), U32(std::max(number, 1)), 0, 0}, edit.delta);
    }
    Repaint();
}

void CSourceWindow::SetShowSrcDocModifiedNotifications(bool on)
{
    m_showModifiedNotifications = on;
}

void CSourceWindow::SetAutoExpandPcLine(bool on)
{
    m_autoExpandPcLine = on;
}

void CSourceWindow::ResetFileSaveStates()
{
    m_savedDocuments.clear();
    ui.textEditor->SetSavedMark(false);
    ui.textEditor->update();
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
}

// ---------------------------------------------------------------- Program reload and state

void CSourceWindow::OnProgramFileOpened(QString path)
{
    // The saved marks are relative to the program that was loaded before, so they are dropped for
    // a different program and for a reload alike.
    ResetFileSaveStates();
    if (path != g_lastProgramFilePath) {
        Clear();
    } else {
        // For a reload, the tabs are closed and opened again, which rereads the files from disk
        // while keeping tab order, positions and the current tab.
        SaveDocumentTabs();
        RestoreDocumentTabs();
    }
    g_lastProgramFilePath = path;
}

void CSourceWindow::SaveDocumentTabs()
{
    if (!ui.tabWidget)
        return;
    if (CSrcFile* active = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc))) {
        // Only the active document has its position in the widgets. The others had theirs stored
        // by OnTabIndexChanged when they were left.
        active->cursorPos = ui.textEditor->GetCursorTextPos();
        active->line = ui.verticalScrollBar->value();
    }
    m_savedCurrentTab = ui.tabWidget->currentIndex();
    m_savedState.clear();
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        const CSrcFile& file = GetFile(i);
        if (file.path.isEmpty())
            continue;
        // Only the path, name and position are copied, not the text, so restoring has to load the
        // content again.
        CSrcFile saved;
        saved.path = file.path;
        saved.fileName = file.fileName;
        saved.line = file.line;
        saved.cursorPos = file.cursorPos;
        m_savedState.append(saved);
    }
}

void CSourceWindow::RestoreDocumentTabs()
{
    Clear();
    // Runs backwards because DOC_OPEN_SHOW inserts at the front: opening C, B, A yields the tab
    // order A, B, C.
    for (qsizetype i = m_savedState.size() - 1; i >= 0; --i) {
        const CSrcFile& saved = m_savedState.at(i);
        Open(saved.path, DOC_OPEN_SHOW, saved.line, saved.cursorPos);
    }
    if (m_savedCurrentTab >= 0 && m_savedCurrentTab < ui.tabWidget->count())
        ui.tabWidget->setCurrentIndex(m_savedCurrentTab);
}

void CSourceWindow::ReopenResolvedDocuments()
{
    // Collected first, since Close and Open below change the table that is being walked here.
    QStringList missing;
    for (const CSrcFile& file : std::as_const(m_documents)) {
        if (!FileExists(file.path))
            missing.append(file.path);
    }
    for (const QString& path : std::as_const(missing)) {
        const QString resolved = CFileFinder::Instance()->ResolveFile(path);
        if (resolved.isEmpty())
            continue;
        Close(path);
        Open(resolved, DOC_OPEN_SHOW);
    }
}

// ---------------------------------------------------------------- Text access

QString CSourceWindow::GetDocText(const QString& path, bool noDiskRead) const
{
    // Sources are tried from the newest to the oldest: the editor's text, the text held in the
    // table, then the file. Text read from disk is converted to line feeds like held text, but is
    // not added to the table.
    if (!ui.textEditor)
        return {};
    QString text = ui.textEditor->GetDocText(path);
    if (text.isEmpty())
        text = GetFile(path).text;
    if (text.isEmpty() && !noDiskRead)
        text = ConvertLineEndings(ReadTextFile(path), 1);
    return text;
}

QString CSourceWindow::GetFileTextLine(const CSrcLoc& loc) const
{
    const auto it = m_documents.constFind(loc.fileId);
    if (it == m_documents.constEnd() || loc.line == 0)
        return {};
    const QString& text = it->text;
    const QList<int>& offsets = it->lineOffsets;
    const qsizetype n = qsizetype(loc.line);
    if (n - 1 >= offsets.size())
        return {};
    const int start = offsets.at(n - 1);
    // The last line of a text without a final line feed ends with the text.
    const int end = n < offsets.size() ? offsets.at(n) : int(text.size());
    if (start + 1 >= end)
        return {};
    return text.mid(start + 1, end - start - 1);
}

QString CSourceWindow::GetActiveDocTextLine(const CSrcLoc& loc) const
{
    if (m_activeDoc == -1 || loc.fileId != U32(m_activeDoc))
        return {};
    // Asks the editor, so unsaved edits are included, while GetFileTextLine reads the text held
    // since loading or saving. The row is looked up because rows and source line numbers can
    // differ.
    const int row = ui.textEditor->GetRowOfSourceLine(int(loc.line));
    return row < 0 ? QString() : ui.textEditor->GetLineText(row);
}

bool CSourceWindow::ResolveSrcLineColumn(CSrcLoc& loc, const QString& text)
{
    // Loads the document first, because GetFileTextLine reads only from the table.
    OpenSrcLocDocument(loc, true);
    const qsizetype index = GetFileTextLine(loc).indexOf(text);
    if (index >= 0) {
        loc.column = U32(index);
        return true;
    }
    if (loc.column > 0) {
        // When the text is not found on the line, a given one-based column is turned into the
        // zero-based form that a match would have produced: 5 becomes 4.
        --loc.column;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Services for source locations

QString CSourceWindow::OpenSrcLocDocument(const CSrcLoc& loc, bool load)
{
    CSourceWindow* window = Instance();
    const QString path = PathOfSrcLoc(loc);
    // A document held without a tab passes this test every time, but Open then finds it in the
    // table and returns without reading the file again.
    if (load && !path.isEmpty() && FileExists(path) && !window->IsDocumentOpen(path))
        window->Open(path, DOC_OPEN_LOAD_ONLY, -1, QPoint());
    const U32 number = path.isEmpty() ? loc.fileId : GetFileNo(path);
    return window->GetFile(number).text;
}

QString CSourceWindow::SrcLocTextLine(const CSrcLoc& loc)
{
    return Instance()->GetFileTextLine(loc);
}

// Unlike OpenSrcLocDocument, this tells a document that is not held (null) from one with empty
// text. The pointer leads into the table and is valid only while the document stays there.
const QString* CSourceWindow::HeldDocumentText(const CSrcLoc& loc, bool openFile)
{
    CSourceWindow* window = Instance();
    OpenSrcLocDocument(loc, openFile);
    const QString path = PathOfSrcLoc(loc);
    const auto it = window->m_documents.constFind(path.isEmpty() ? loc.fileId : GetFileNo(path));
    return it == window->m_documents.constEnd() ? nullptr : &it->text;
}

int CSourceWindow::DocumentTextOffset(const CSrcLoc& loc)
{
    const QString text = OpenSrcLocDocument(loc, false);
    if (loc.line == 0)
        return -1;
    int lineStart = 0;
    int from = 0;
    for (U32 i = 1; i < loc.line; ++i) {
        const qsizetype hit = text.indexOf(QLatin1Char('\n'), from);
        if (hit < 0)
            return -1;
        lineStart = int(hit) + 1;
        from = int(hit) + 1;
    }
    int offset = lineStart + int(loc.column) - 1;
    if (offset < 0)
        offset = 0;
    if (offset > text.size() - 1)
        offset = int(text.size()) - 1;
    return offset;
}
