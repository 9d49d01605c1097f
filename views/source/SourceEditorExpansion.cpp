// Expanding source lines of the source editor into one row per machine
// instruction, remembering the expanded lines per document, and the text of
// an instruction row.
#include "views/source/CSourceEditor.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"

#include <QAbstractSlider>
#include <QStringList>

#include <algorithm>

// The answer is cached in hasCode: negative means not looked up yet, 0 no, 1 yes. The const_cast
// lets this const method fill the cache, so the lookup runs once per line, however often it is
// asked.
bool CSourceEditor::IsLineExpandable(int row) const
{
    const SourceLine& line = GetLine(row);
    if (!line.isSourceLine || line.textStart < 0)
        return false;
    if (line.hasCode < 0)
        const_cast<SourceLine&>(line).hasCode =
            IsLineCodeDistinct(CSrcLoc{m_doc.number, U32(line.lineNumber), 0, 0}) ? 1 : 0;
    return line.hasCode != 0;
}

// All ones in blockEnd of a source line means not computed yet. It is then filled with the last
// address of the line, or with the row's own address when the line has none. Instruction rows
// return the stored value as it is.
U64 CSourceEditor::GetLineBlockEnd(int row) const
{
    const SourceLine& line = GetLine(row);
    if (line.textStart < 0 || !line.isSourceLine)
        return line.blockEnd;
    if (line.blockEnd == ~U64(0)) {
        const QList<U64> addresses = GetSourceLineInstAddrs(CSrcLoc{m_doc.number, U32(line.lineNumber), 0, 0});
        const_cast<SourceLine&>(line).blockEnd = addresses.isEmpty() ? GetLineAddress(row) : addresses.last();
    }
    return line.blockEnd;
}

void CSourceEditor::RequestLineExpansion(const CSrcLoc& loc)
{
    RequestLineExpansions({loc});
}

// Only records the request and announces it; ExpandRequestedLines inserts the rows later. A new
// request replaces the previous one, and an empty list just clears it without a signal.
void CSourceEditor::RequestLineExpansions(const QList<CSrcLoc>& locs)
{
    m_expansionRequests = locs;
    m_expansionRequestAddrs.clear();
    for (const CSrcLoc& loc : locs) {
        for (U64 address : GetSourceLineAllInstAddrs(loc))
            m_expansionRequestAddrs.insert(address);
    }
    if (!locs.isEmpty())
        emit LineExpansionRequested();
}

QList<U64> CSourceEditor::GetRequestedExpansionAddrs() const
{
    QList<U64> addresses(m_expansionRequestAddrs.cbegin(), m_expansionRequestAddrs.cend());
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

void CSourceEditor::ClearExpansionRequests()
{
    m_expansionRequests.clear();
    m_expansionRequestAddrs.clear();
}

// Expands the recorded lines and leaves the record in place; ClearExpansionRequests empties it.
// The loop runs over a copy, so it does not depend on the member staying unchanged meanwhile.
void CSourceEditor::ExpandRequestedLines()
{
    const QList<CSrcLoc> requests = m_expansionRequests;
    for (const CSrcLoc& loc : requests)
        ExpandLine(loc);
    // Instruction rows can be wider than any row so far, so the cached width is dropped and
    // measured again.
    m_doc.maxLineWidth = -1;
    GetMaxLineWidth();
    if (m_savedScroll.y() >= 0 && m_vScrollBar)
        m_vScrollBar->setValue(m_savedScroll.y());
    RepaintCanvas();
    UpdateScrollBars();
    // One expanded line is reported by its number, several by -1, as CollapseAllLines does.
    if (!requests.isEmpty())
        emit LineExpansionStateToggled(requests.size() == 1 ? int(requests.first().line) : -1);
    // Set a second time because a scroll bar clamps the value to its range, which may have been
    // too small before UpdateScrollBars. A negative y then marks the saved position as used.
    if (m_savedScroll.y() >= 0 && m_vScrollBar)
        m_vScrollBar->setValue(m_savedScroll.y());
    m_savedScroll = QPoint(-1, -1);
}

// Inserts one row per instruction below the source line. The row found must carry exactly the
// requested number, since the lookup's result alone is not taken as proof of a match; a line
// already expanded is left alone, so repeated requests add no second set of rows.
void CSourceEditor::ExpandLine(const CSrcLoc& loc)
{
    const int row = GetRowOfSourceLine(int(loc.line));
    if (row < 0 || !GetLine(row).isSourceLine || GetLine(row).lineNumber != int(loc.line) || !IsLineExpandable(row))
        return;
    SourceLine& source = *m_doc.lines[size_t(row)];
    if (source.isExpanded)
        return;
    const CSrcLoc line{m_doc.number, loc.line, 0, 0};
    source.instructionAddresses = GetSourceLineAllInstAddrs(line);
    // Remembered per document number, apart from the rows themselves; IsLineExpandedIn answers
    // from this set.
    m_expandedLines[m_doc.number].insert(int(loc.line));
    if (!source.instructionAddresses.isEmpty())
        source.blockEnd = source.instructionAddresses.last();
    const U64 maxLength = Core::GetMaxInstLengthOrDefault();
    int block = 0;
    const QList<U64> addresses = source.instructionAddresses;
    std::vector<std::unique_ptr<SourceLine>> rows;
    rows.reserve(size_t(addresses.size()));
    for (int i = 0; i < addresses.size(); ++i) {
        const U64 address = addresses.at(i);
        // A gap longer than the longest instruction starts a new block. With a maximum of 15
        // bytes, 1000h, 1004h and 1040h get blocks 0, 0 and 1. The order test keeps the unsigned
        // subtraction from wrapping when an address is lower than its predecessor; such a step
        // stays in the same block.
        if (i > 0 && address >= addresses.at(i - 1) && address - addresses.at(i - 1) > maxLength)
            ++block;
        const QString text = MakeInstructionText(address);
        m_doc.instructionTexts.insert(address, text);
        auto instruction = std::make_unique<SourceLine>();
        instruction->isSourceLine = false;
        instruction->isAscii = true;
        instruction->lineNumber = source.lineNumber;
        // The distance in rows up to the source line: 1 for the first instruction.
        instruction->ownerOffset = i + 1;
        instruction->textStart = 0;
        instruction->textLength = int(text.size());
        instruction->block = block;
        instruction->blockEnd = ~U64(0);
        instruction->hasCode = 0;
        instruction->indent = -1;
        instruction->address = address;
        rows.push_back(std::move(instruction));
        m_shownInstructionAddresses.insert(address, true);
    }
    // Inserted in one go, so the rows below shift once and not once per instruction.
    m_doc.lines.insert(m_doc.lines.begin() + row + 1, std::make_move_iterator(rows.begin()),
                       std::make_move_iterator(rows.end()));
    const int inserted = int(addresses.size());
    m_doc.lines[size_t(row)]->subLineCount += inserted;
    // Rows below moved: the address rows are rebuilt from the list.
    m_doc.addressRows.clear();
    for (int r = 0; r < int(m_doc.lines.size()); ++r) {
        if (!m_doc.lines[size_t(r)]->isSourceLine)
            m_doc.addressRows.insert(m_doc.lines[size_t(r)]->address, r);
    }
    // Keeps a caret below on the same line of text: with 4 rows inserted under row 10, a caret on
    // row 20 goes to 24.
    if (m_cursor.y() > row && inserted > 0)
        MoveCaretClamped(m_cursor.x(), m_cursor.y() + inserted);
    m_doc.lines[size_t(row)]->isExpanded = true;
}

// Undoes ExpandLine for one row. Without forget the line stays in m_expandedLines, so
// IsLineExpandedIn still reports it.
void CSourceEditor::CollapseLine(int row, bool forget)
{
    if (!IsLineExpandable(row) || !GetLine(row).isExpanded)
        return;
    SourceLine& source = *m_doc.lines[size_t(row)];
    if (forget) {
        auto it = m_expandedLines.find(m_doc.number);
        if (it != m_expandedLines.end())
            it->remove(source.lineNumber);
    }
    int removed = 0;
    // The next row is erased each time, so the index stays at row + 1. The count, the end of the
    // list and the next source line each end the loop.
    while (source.subLineCount > 0 && row + 1 < int(m_doc.lines.size()) && !m_doc.lines[size_t(row + 1)]->isSourceLine) {
        const U64 address = m_doc.lines[size_t(row + 1)]->address;
        m_shownInstructionAddresses.remove(address);
        m_doc.addressRows.remove(address);
        m_doc.lines.erase(m_doc.lines.begin() + row + 1);
        --source.subLineCount;
        ++removed;
    }
    source.subLineCount = 0;
    if (removed > 0) {
        // The removed rows have left the map already, so an entry beyond row belongs to a row
        // further down and moves up.
        for (auto it = m_doc.addressRows.begin(); it != m_doc.addressRows.end(); ++it) {
            if (it.value() > row)
                it.value() -= removed;
        }
    }
    // With 4 rows removed under row 10, a caret on row 20 goes to 16; one on row 12 was on a
    // removed row and stops at 10.
    if (m_cursor.y() > row)
        MoveCaretClamped(m_cursor.x(), std::max(row, m_cursor.y() - removed));
    source.isExpanded = false;
    m_doc.maxLineWidth = -1;
}

void CSourceEditor::CollapseLineAt(int row)
{
    const int line = GetLine(row).lineNumber;
    CollapseLine(row, true);
    RepaintCanvas();
    emit LineExpansionStateToggled(line);
}

// Collapsing removes rows only after the current one, so the index stays valid while the row count
// shrinks.
void CSourceEditor::CollapseAllLines(bool forget)
{
    for (int row = 0; row < int(m_doc.lines.size()); ++row) {
        if (m_doc.lines[size_t(row)]->isSourceLine && m_doc.lines[size_t(row)]->isExpanded)
            CollapseLine(row, forget);
    }
    RepaintCanvas();
    UpdateScrollBars();
    emit LineExpansionStateToggled(-1);
}

void CSourceEditor::ExpandAllLines()
{
    QList<CSrcLoc> locs;
    for (int row = 0; row < int(m_doc.lines.size()); ++row) {
        const SourceLine& line = *m_doc.lines[size_t(row)];
        if (line.isSourceLine && !line.isExpanded && IsLineExpandable(row))
            locs.append(CSrcLoc{m_doc.number, U32(line.lineNumber), 0, 0});
    }
    RequestLineExpansions(locs);
}

// Collapsing happens at once, while expanding goes through a request and its signal.
void CSourceEditor::ToggleLineExpansion(int row)
{
    if (!IsLineExpandable(row))
        return;
    if (GetLine(row).isExpanded)
        CollapseLineAt(row);
    else
        RequestLineExpansion(CSrcLoc{m_doc.number, U32(GetLine(row).lineNumber), 0, 0});
}

// Reads the cached hasCode without a lookup, so a line not asked about yet (negative) counts as
// one with code.
bool CSourceEditor::AreAllLinesExpanded() const
{
    for (const auto& line : m_doc.lines) {
        if (line->isSourceLine && line->hasCode != 0 && !line->isExpanded)
            return false;
    }
    return true;
}

bool CSourceEditor::AreAllLinesCollapsed() const
{
    for (const auto& line : m_doc.lines) {
        if (line->isSourceLine && line->hasCode != 0 && line->isExpanded)
            return false;
    }
    return true;
}

// Answers from the remembered lines, not from the rows, so the file need not be the current
// document.
bool CSourceEditor::IsLineExpandedIn(const CSrcLoc& loc) const
{
    return m_expandedLines.value(loc.fileId).contains(int(loc.line));
}

QStringList CSourceEditor::GetSrcLocInstructionLines(const CSrcLoc& loc)
{
    QStringList lines;
    for (U64 address : GetSourceLineAllInstAddrs(CSrcLoc{loc.fileId, loc.line, 0, 0}))
        lines.append(MakeInstructionText(address));
    return lines;
}

// Builds address, optional encoding and assembly text, in that order. A failed query leaves its
// part empty, and an address of all ones gives an empty text.
QString CSourceEditor::MakeInstructionText(U64 address) const
{
    if (address == ~U64(0))
        return {};
    QString text = FormatHexValue(address, Core::GetAddressHexDigits(), false, true, false);
    if (SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_SRC)) != 0) {
        char encoding[64] = {};
        if (Core::GetInstEncodingText(address, encoding, sizeof encoding) < 0)
            encoding[0] = 0;
        // Padded to two hex digits per byte of the longest instruction plus one, so the assembly
        // column lines up: 31 characters for 15 bytes.
        text += QStringLiteral("   ")
            + QString::fromLatin1(encoding).leftJustified(int(2 * Core::GetMaxInstLengthOrDefault() + 1), QLatin1Char(' '));
    }
    // Done before the assembly text is added, which therefore keeps its case.
    text = text.toUpper();
    char assembly[256] = {};
    if (Core::GetInstAsmText(address, assembly, sizeof assembly) < 0)
        assembly[0] = 0;
    QString instruction = QString::fromLatin1(assembly);
    const qsizetype k = instruction.indexOf(QLatin1Char(';'));
    // Moves a trailing comment to column 40 of the instruction: a semicolon at 25 gets 15 spaces
    // before it. One at 45 is past the column and gets a single space.
    if (k >= 0)
        instruction.insert(k, QString(std::max<qsizetype>(40 - k, 1), QLatin1Char(' ')));
    return text + QStringLiteral("   ") + instruction;
}
