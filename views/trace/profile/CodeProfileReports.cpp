// The code profile's report writers: the fixed-width text report and the
// CSV files of functions, source lines or instructions. Files are written
// whole or not at all.
#include "views/trace/profile/CCodeProfileExportDialog.h"

#include "commands/ScriptHost.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/SaveFile.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"
#include "ui/ExportSlices.h"
#include "target/trace/CodeAnalysis.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <tuple>

namespace {

struct TableLayout {
    const char* heading;
    int widths[3];
    const char* titles[3];
};

const TableLayout kCoverageTable = {"Code Coverage Summary", {45, 45, 45}, {"Module/Function", "Source Lines", "Instructions"}};
const TableLayout kProfileTable = {"Code Profile Summary", {45, 30, 30}, {"Module/Function", "Run Count", "Fetch Count"}};

// A negative count gives an empty text. The callers rely on this when a name or number is wider
// than its column: it is written whole and pushes the rest of the row to the right.
QString Blanks(qsizetype n)
{
    return n > 0 ? QString(n, QLatin1Char(' ')) : QString();
}

QString RightAligned(const QString& text, qsizetype width)
{
    return Blanks(width - text.size()) + text;
}

QString Count(U64 value)
{
    return FormatUInt64Grouped(value, true, u' ');
}

QString Percent(U64 covered, U64 total)
{
    // A function without lines or instructions shows 0.0% instead of dividing by zero. One decimal
    // is kept with rounding, so 1 of 3 gives 33.3%, and 9999 of 10000 already shows as 100.0%.
    const float percent = total == 0 ? 0.0f : float(covered) * 100.0f / float(total);
    return QString::number(double(percent), 'f', 1) + QLatin1Char('%');
}

const QString& Dashes(int width)
{
    static QHash<int, QString> table;
    auto it = table.find(width);
    if (it == table.end())
        it = table.insert(width, QString(width, QLatin1Char('-')));
    return *it;
}

QString TitleLine(const TableLayout& layout, const QString (&titles)[3])
{
    QString line;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            line += QLatin1Char('|');
        const qsizetype pad = layout.widths[i] - titles[i].size();
        // A title too long for its column is written in full and ends the line, without the
        // remaining columns. This happens to long file names, which come in as the first title.
        if (pad < 0) {
            line += titles[i];
            break;
        }
        // The first title is left-aligned and the others are centred, with an odd blank going to
        // the right: "Run Count" has 9 characters, so in 30 it gets 10 blanks before and 11 after.
        if (i == 0)
            line += titles[i] + Blanks(pad);
        else
            line += Blanks(pad / 2) + titles[i] + Blanks(pad - pad / 2);
    }
    return line + QLatin1Char('\n');
}

QString SeparatorLine(const TableLayout& layout)
{
    return Dashes(layout.widths[0]) + QLatin1Char('+') + Dashes(layout.widths[1]) + QLatin1Char('+')
         + Dashes(layout.widths[2]) + QLatin1Char('\n');
}

QString CoverageColumn(U64 covered, U64 total, int width)
{
    // Splits the column into covered, total and percentage. For width 45, g is 13 and the parts
    // take 15 + 13 + 15 = 43 characters. The two left over are the blanks that CoverageRow puts
    // before its separator.
    const int g = (width - 6) / 3;
    return RightAligned(Count(covered) + QStringLiteral(" /"), g + 2) + RightAligned(Count(total), g)
         + RightAligned(Percent(covered, total), width - 2 * g - 4);
}

QString RowName(const TableLayout& layout, const QString& name)
{
    // The indent of two is part of the column width, so names of up to 43 characters keep the
    // separators aligned.
    return QStringLiteral("  ") + name + Blanks(layout.widths[0] - name.size() - 2) + QLatin1Char('|');
}

QString CoverageRow(const QString& name, const CP_COUNTERS& c)
{
    const TableLayout& t = kCoverageTable;
    return RowName(t, name) + CoverageColumn(c.LinesCovered, c.LineCount, t.widths[1]) + QStringLiteral("  |")
         + CoverageColumn(c.InstsCovered, c.InstCount, t.widths[2]) + QLatin1Char('\n');
}

QString ProfileRow(const QString& name, const CP_COUNTERS& c)
{
    const TableLayout& t = kProfileTable;
    // Each number gives up two characters of its column to the blanks that follow it: 28 + 2 = 30.
    return RowName(t, name) + RightAligned(Count(c.RunCount), t.widths[1] - 2) + QStringLiteral("  |")
         + RightAligned(Count(c.FetchCount), t.widths[2] - 2) + QStringLiteral("  \n");
}

bool WriteText(const QString& text, QIODevice& device)
{
    // Nothing to write counts as success, so a caller can chain results without testing for an
    // empty text.
    if (text.isEmpty())
        return true;
    // Latin-1 uses one byte for a character, which keeps the columns of the text report aligned in
    // bytes too. Characters outside Latin-1 are not preserved.
    const QByteArray bytes = text.toLatin1();
    return device.write(bytes) == bytes.size();
}

// RFC 4180: a field with a comma, a quote or a line end goes in quotes, and
// inner quotes are doubled.
QString CsvQuoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Quotes a field only when its content would otherwise break the row. "add" stays as it is, while
// a text with a comma goes through CsvQuoted.
QString CsvPlain(const QString& text)
{
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r')))
        return CsvQuoted(text);
    return text;
}

// Indexed by the CSV variant. The number of titles also sets how many fields a row gets, so a new
// column needs a title here and a matching case in CsvField, in the same position.
const char* const kCsvHeaders[] = {
    "Function,Executable Source Lines,Executable Source Lines Covered,Instructions,Instructions Covered,Run Count,"
    "Instructions Executed",
    "File,Line,Content,Instructions,Instructions Covered,Instructions Fetched,Instructions Executed,Instructions Not "
    "Executed",
    "Address,Opcode,Times Fetched,Times Executed,Times Not Executed,Is Conditional",
};

int CsvColumnCount(int variant)
{
    // The count comes from splitting the header at its commas, so a title cannot contain one. An
    // unknown variant has 0 columns, which keeps the helper from indexing the table with it.
    return variant >= CSV_FUNCS && variant <= CSV_INSTS
             ? int(QString::fromLatin1(kCsvHeaders[variant]).split(QLatin1Char(',')).size())
             : 0;
}

QString FilePathOf(const CSrcLoc& loc)
{
    return GetSourceFilePath(loc.fileId);
}

} // namespace

// Writes the rows of one table depth first and adds up what it prints. The same walk serves both
// tables; coverage selects the layout and the counters that go into totals.
void CCodeProfileExportDialog::WriteReportRows(const CCodeProfileNode& node, CP_COUNTERS& totals, int depth,
                                               QIODevice& out, bool coverage)
{
    // A node that is not exported takes its whole subtree with it, out of the rows and out of the
    // totals.
    if (!IsNodeExported(node))
        return;
    const TableLayout& layout = coverage ? kCoverageTable : kProfileTable;
    if (node.Kind == CP_NODE_FILE || node.Kind == CP_NODE_UNACCOUNTED || node.Kind == CP_NODE_NO_SOURCE) {
        const QString titles[3] = {node.GetName(), QString(), QString()};
        WriteText(TitleLine(layout, titles), out);
    }
    // Only the rows printed with numbers are added to the totals; a file contributes through its
    // functions and would otherwise count twice. An unaccounted node passes both tests and gets a
    // title line as well as a row of numbers.
    if (node.Kind == CP_NODE_FUNCTION || node.Kind == CP_NODE_INLINED_FUNCTION || node.Kind == CP_NODE_UNACCOUNTED
        || node.Kind == CP_NODE_NO_FUNCTION) {
        // These counters have the coverage filters applied, so the report follows what is excluded
        // in the window.
        const CP_COUNTERS& c = node.Counters[CP_FILTERED];
        if (coverage) {
            totals.InstCount += c.InstCount;
            totals.LineCount += c.LineCount;
            totals.InstsCovered += c.InstsCovered;
            totals.LinesCovered += c.LinesCovered;
            WriteText(CoverageRow(node.GetName(), c), out);
        } else {
            totals.RunCount += c.RunCount;
            totals.FetchCount += c.FetchCount;
            totals.ExecCount += c.ExecCount;
            WriteText(ProfileRow(node.GetName(), c), out);
        }
    }
    // Each exported node counts as a step, including those that print nothing. A false answer ends
    // the walk here.
    if (m_Slices && !m_Slices->Step(++m_RowsWritten))
        return;
    for (const CCodeProfileNode& child : node.Children) {
        // After a cancel deeper down, this check keeps the callers from going on to the next
        // sibling while the recursion unwinds.
        if (m_Slices && m_Slices->Cancelled())
            return;
        WriteReportRows(child, totals, depth + 1, out, coverage);
    }
}

bool CCodeProfileExportDialog::ExportText(const QString& path, U32 options, const QStringList& items)
{
    CSaveFile file(path);
    if (!m_DataModel || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    ExportSlices slices;
    if (!slices.Begin(QString::fromLatin1(DiagMessageFormat(146)), 0))
        return false;
    // The member points at a local object so that the recursive walk can reach it. It has to be
    // reset before this function returns, and there is no return between here and the reset.
    m_Slices = &slices;
    m_RowsWritten = 0;
    ApplyExportOptions(options, items);
    // The C locale gives English month names whatever the user's language is.
    const QString date = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy"));
    QString header = QStringLiteral("Quelt Code Profile Report\n\n");
    header += QStringLiteral("Project:").leftJustified(15) + CurrentProjectFilePath() + QLatin1Char('\n');
    header += QStringLiteral("Application:").leftJustified(15) + GetProgramFilePath() + QLatin1Char('\n');
    header += QStringLiteral("Date:").leftJustified(15) + date + QStringLiteral("\n\n\n");
    WriteText(header, file);
    // The walk uses a copy, because the window may change the model's tree while the export lets
    // events through.
    const CCodeProfileNode root = m_DataModel->Root();
    // One walk of the tree per table, each with fresh totals. A cancel does not leave this loop:
    // the remaining headings and total rows still go into the file, which is then dropped as a
    // whole.
    for (const TableLayout* layout : {&kCoverageTable, &kProfileTable}) {
        const bool coverage = layout == &kCoverageTable;
        const QString titles[3] = {QLatin1String(layout->titles[0]), QLatin1String(layout->titles[1]),
                                   QLatin1String(layout->titles[2])};
        WriteText(QLatin1String(layout->heading) + QStringLiteral("\n\n") + TitleLine(*layout, titles)
                      + SeparatorLine(*layout),
                  file);
        CP_COUNTERS totals;
        WriteReportRows(root, totals, 0, file, coverage);
        WriteText(SeparatorLine(*layout), file);
        WriteText(coverage ? CoverageRow(QStringLiteral("Total"), totals) + QStringLiteral("\n\n")
                           : ProfileRow(QStringLiteral("Total"), totals),
                  file);
    }
    m_Slices = nullptr;
    // Cancelling counts as a failed export, and nothing of the partly written report is kept.
    if (slices.Cancelled()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void CCodeProfileExportDialog::CollectCsvRows(const CCodeProfileNode& node, int variant)
{
    if (!IsNodeExported(node))
        return;
    const bool take = (variant == CSV_FUNCS
                       && (node.Kind == CP_NODE_FUNCTION || node.Kind == CP_NODE_INLINED_FUNCTION
                           || node.Kind == CP_NODE_NO_FUNCTION))
                   || (variant == CSV_LINES && node.Kind == CP_NODE_LINE)
                   || (variant == CSV_INSTS && node.Kind == CP_NODE_INSTRUCTION);
    // The row is a copy without its subtree, since the CSV needs the node's own values only. The
    // walk still goes on below a node that was taken, so a function inlined into another gets a
    // row of its own.
    if (take) {
        CCodeProfileNode row = node;
        row.Children.clear();
        m_CsvRows.push_back(std::move(row));
    }
    for (const CCodeProfileNode& child : node.Children)
        CollectCsvRows(child, variant);
}

void CCodeProfileExportDialog::SortCsvRows(int variant)
{
    auto& rows = m_CsvRows;
    // Reversing before a stable sort puts the row collected later first among equal keys. The two
    // other variants use the same step to choose which duplicate survives.
    if (variant == CSV_FUNCS) {
        // Equal lower-case names: the row collected later first.
        std::reverse(rows.begin(), rows.end());
        std::stable_sort(rows.begin(), rows.end(), [](const CCodeProfileNode& a, const CCodeProfileNode& b) {
            return a.GetName().toLower() < b.GetName().toLower();
        });
    } else if (variant == CSV_LINES) {
        const bool paths = LastExportOptions() & EXPORT_FILE_PATHS;
        // Files of one name in different folders stay apart: the full path
        // breaks the tie of equal names.
        const auto key = [paths](const CCodeProfileNode& n) {
            const QString path = FilePathOf(n.SrcLoc).toLower();
            // Without the path option, a/main.c and b/main.c tie on "main.c" and the full path
            // separates them. File id and line come last so that rows of one file and line end up
            // next to each other, as std::unique compares neighbours only.
            return std::make_tuple(paths ? path : FileNameOfPath(path), path, n.SrcLoc.fileId, n.SrcLoc.line);
        };
        std::reverse(rows.begin(), rows.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [&key](const CCodeProfileNode& a, const CCodeProfileNode& b) { return key(a) < key(b); });
        // Of rows of one file and line the one collected last remains: it
        // comes first after the reversal.
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const CCodeProfileNode& a, const CCodeProfileNode& b) {
                                   return a.SrcLoc.fileId == b.SrcLoc.fileId && a.SrcLoc.line == b.SrcLoc.line;
                               }),
                   rows.end());
    } else if (variant == CSV_INSTS) {
        // An address can be collected more than once in the tree. The same reversal, sort and
        // unique leave one row for each address, the one collected last.
        std::reverse(rows.begin(), rows.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [](const CCodeProfileNode& a, const CCodeProfileNode& b) { return a.Address < b.Address; });
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const CCodeProfileNode& a, const CCodeProfileNode& b) {
                                   return a.Address == b.Address;
                               }),
                   rows.end());
    }
}

bool CCodeProfileExportDialog::ExportCSV(const QString& path, int variant, U32 options, const QStringList& items)
{
    ApplyExportOptions(options, items);
    // -1 asks for the variant chosen in the dialog. It has to be replaced before the rows are
    // collected, as no node kind matches it.
    if (variant == -1)
        variant = GetCsvVariant();
    const CCodeProfileNode root = m_DataModel->Root();
    // The list is a member and may still hold the rows of an earlier export.
    m_CsvRows.clear();
    CollectCsvRows(root, variant);
    SortCsvRows(variant);
    if (variant == CSV_INSTS) {
        // Every row's text before the first is written: the function's
        // decode covers most, a row no function symbol holds (code a label
        // heads) is decoded by itself.
        for (const CCodeProfileNode& row : m_CsvRows) {
            // Decoding a function at its first row usually fills the cache for its other rows,
            // which then pass here without further work.
            if (IsInstructionTextCached(row.Address))
                continue;
            AnalyzeFunctionAt(row.Address);
            if (!IsInstructionTextCached(row.Address))
                AnalyzeInstruction(row.Address);
        }
    }
    return ExportCSVHelper(path, variant);
}

// Gives the text of one cell. The cases follow the order of the titles in kCsvHeaders, and the
// default of each switch is the last column of its variant.
QString CCodeProfileExportDialog::CsvField(const CCodeProfileNode& node, int variant, int column) const
{
    const CP_COUNTERS& c = node.Counters[CP_FILTERED];
    const auto number = [](U64 value) { return QString::number(value); };
    if (variant == CSV_FUNCS) {
        switch (column) {
        case 0: return CsvQuoted(node.GetName());
        case 1: return number(c.LineCount);
        case 2: return number(c.LinesCovered);
        case 3: return number(c.InstCount);
        case 4: return number(c.InstsCovered);
        case 5: return number(c.RunCount);
        default: return number(c.ExecCount);
        }
    }
    if (variant == CSV_LINES) {
        switch (column) {
        case 0: {
            const QString path = FilePathOf(node.SrcLoc);
            // Follows the same option as the sort, so the order of the rows fits the names
            // written.
            return CsvQuoted((LastExportOptions() & EXPORT_FILE_PATHS) ? path : FileNameOfPath(path));
        }
        case 1: return number(node.SrcLoc.line);
        case 2: return CsvQuoted(CodeProfileSourceLineText(node.SrcLoc));
        case 3: return number(c.InstCount);
        case 4: return number(c.InstsCovered);
        case 5: return number(c.FetchCount);
        case 6: return number(c.ExecCount);
        // Instructions that were fetched but not executed: 10 fetched and 7 executed give 3. The
        // values are unsigned, so this relies on the executed count not exceeding the fetched one.
        default: return number(c.FetchCount - c.ExecCount);
        }
    }
    switch (column) {
    case 0: return node.GetName();
    // The opcode is the first word of the instruction text; leading blanks are skipped, so "  add
    // r0, r1" gives "add".
    case 1: return CsvPlain(GetInstructionText(node.Address).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty));
    case 2: return number(c.FetchCount);
    case 3: return number(c.ExecCount);
    case 4: return number(c.FetchCount - c.ExecCount);
    default: {
        INST_INFO info{};
        // The order of the tests matters: the core is asked only once it is initialized, and the
        // flags are read only after it has answered. If either fails, the field says 0.
        const bool conditional = Core::IsInitialized() && Core::GetInstInfo(node.Address, &info) >= 0
                              && (info.Flags & INST_FLAG_CONDITIONAL);
        return conditional ? QStringLiteral("1") : QStringLiteral("0");
    }
    }
}

bool CCodeProfileExportDialog::ExportCSVHelper(const QString& path, int variant)
{
    CSaveFile file(path);
    if (!m_DataModel || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QElapsedTimer clock;
    clock.start();
    const int columns = CsvColumnCount(variant);
    bool ok = true;
    {
        // The inner scope ends the progress display before the file is committed or dropped.
        ExportSlices slices;
        ok = slices.Begin(QString::fromLatin1(DiagMessageFormat(146)), U64(m_CsvRows.size()));
        // With no columns neither a header nor any row text is written, because an empty line
        // counts as a successful write.
        if (ok && columns > 0)
            ok = WriteText(QString::fromLatin1(kCsvHeaders[variant]) + QLatin1Char('\n'), file);
        // The rows are copies: the window may change the tree meanwhile.
        for (size_t i = 0; ok && i < m_CsvRows.size(); ++i) {
            QString line;
            for (int column = 0; column < columns; ++column) {
                line += CsvField(m_CsvRows[i], variant, column);
                line += column + 1 < columns ? QLatin1Char(',') : QLatin1Char('\n');
            }
            // A failed write and a cancel both end the loop through the same flag. No step is
            // reported for a row that could not be written.
            ok = WriteText(line, file) && slices.Step(U64(i) + 1);
        }
    }
    // A refused start, a write error and a cancel all arrive here, and the partial file is
    // discarded.
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    const qint64 ns = clock.nsecsElapsed();
    qDebug("Exported code profile data to CSV: %d:%03d ms", int(ns / 1000000), int(ns % 1000));
    // The export succeeds only if the commit does, since the rows written so far do not stand
    // under the target name before it.
    return file.commit();
}
