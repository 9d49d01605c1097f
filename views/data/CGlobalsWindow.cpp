/*
 * Collects the program's global variables as symbol rows and finds which of them a function's
 * source text names. Init passes the rows from BuildGlobalSymbols to the model, with the view
 * state saved before and restored after the swap. The text search narrows in stages:
 * FindGlobalsInFunction works out the line span and gets the text, FindGlobalsInText pairs the
 * text with the program's variable names, and FindNamesInText matches plain strings.
 * OnDeviceStepped records a time that IsValueUpdateAllowed compares with the clock, so value reads
 * pause after a step.
 */
#include "views/data/CGlobalsWindow.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "symbols/CSymbol.h"
#include "ui/CTreeView.h"
#include "views/data/CSymbolsDataModel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

namespace {

// Zero until the first step, which makes the elapsed time in IsValueUpdateAllowed so large that
// reads are allowed.
qint64 g_lastStepTime = 0;

// More source text than any function is read no further.
constexpr qint64 kMaxSourceTextBytes = 64 * 1024 * 1024;

// An elapsed time as whole milliseconds, then the microseconds beyond them.
QString GlobalsElapsedText(const QElapsedTimer& clock)
{
    // 12345678 ns become 12345 us, which prints as "12:345 ms"; the zero padding keeps 12 ms and 5
    // us readable as "12:005 ms".
    const qint64 us = clock.nsecsElapsed() / 1000;
    return QString::asprintf("%d:%03d ms", int(us / 1000), int(us % 1000));
}

// The first and last source lines of a function: its declaration line and
// the highest line of the line rows inside its address range in that file.
bool GlobalsFunctionLines(ELF_SYM_HANDLE function, CSrcLoc* first, U32* lastLine)
{
    CSrcLoc declaration = GetSymbolDeclLoc(function);
    const CAddrRange range = GetSymAddrRange(function);
    if (range.start == U64_ALL_ONES || range.size == 0)
        return false;
    // A symbol without a declaration line falls back to the location found for the function
    // itself.
    if (!declaration.IsValid())
        declaration = GetFunctionSourceLoc(function);
    if (!declaration.IsValid())
        return false;
    U32 last = declaration.line;
    const U64 end = range.start + range.size;
    for (U64 address = range.start; address < end && address != U64_ALL_ONES;) {
        const CSrcLoc row = GetLastSourceLocAtAddr(address);
        // Code expanded from another file has line numbers of that file, so its rows must not
        // stretch the span.
        if (row.fileId == declaration.fileId && row.line > last)
            last = row.line;
        // The walk must move forward; an answer at or below the current address would otherwise
        // loop forever.
        const U64 next = FindLineStartAfter(address);
        if (next <= address)
            break;
        address = next;
    }
    *first = declaration;
    *lastLine = last;
    return true;
}

// Lines first to last (from 1) of a text, joined by line feeds.
QString GlobalsTextLines(const QString& text, U32 first, U32 last)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Lines count from 1, so 0 is no line, and a start beyond the text has nothing to return.
    if (first == 0 || first > U32(lines.size()))
        return QString();
    const qsizetype from = qsizetype(first) - 1;
    const qsizetype count = qMin<qsizetype>(qsizetype(last - first) + 1, lines.size() - from);
    return lines.mid(from, count).join(QLatin1Char('\n'));
}

bool GlobalsIsIdentifier(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
    return identifier.match(name).hasMatch();
}

} // namespace

CGlobalsWindow::CGlobalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, flags)
{
    SetName(QStringLiteral("GlobalData"));
    setObjectName(QStringLiteral("GlobalDataWindow"));
    const QString title = QStringLiteral("Global Data");
    setWindowTitle(title);
    SetWindowTitle(title);
    const QList<QPair<WINDOW_FLAGS, bool>> settings{
        {2048, false},
        {WF_CLEAR_WHEN_HIDDEN, false},
        {WF_CLEAR_ON_DISCONNECT, false},
        {WF_DISTINCT_TOP_LEVEL_KEYS, true},
        {WF_ACTIVATE_ON_TARGET_EVENTS, true},
        {WF_FILTER_BAR_SHOWN, true},
    };
    for (const auto& [flag, on] : settings) {
        SetFlag(flag, on);
        emit FlagChanged(flag, on);
    }
    view->setDragDropMode(QAbstractItemView::DragOnly);
}

CGlobalsWindow::~CGlobalsWindow() = default;

QString CGlobalsWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No global data");
}

// One pass in list order in which the first entry for an address or a name wins. The index given
// to each symbol is its position in the whole list, so skipped duplicates leave gaps in the
// numbering.
QList<CSymbol> CGlobalsWindow::BuildGlobalSymbols()
{
    QList<CSymbol> roots;
    // Variables keyed by address, and those keyed by name (named constants
    // and values without memory). Names are kept whole: two names with
    // the same string hash are still two variables.
    QSet<U64> addresses;
    QSet<QString> names;
    const SymbolHandleList handles = GetGlobalVariableList();
    for (qsizetype i = 0; i < handles.size(); ++i) {
        const ELF_SYM_HANDLE handle = handles[i];
        const U64 address = GetSymbolAddress(handle, true);
        // Repeated addresses are dropped before the costlier symbol is built.
        if (address != U64_ALL_ONES && addresses.contains(address))
            continue;
        CSymbol symbol = CSymbol::CSymbolFromEntry(handle, U64_ALL_ONES, I32(i), nullptr);
        const ELF_SYM_LOC location = symbol.GetLocation();
        // An entry goes by name when it is a constant by its tag, when its unmixed location starts
        // with a constant piece, or when it already carries value bytes.
        const bool byName = GetSymbolTag(handle) == DW_TAG_constant
            || (location.count > 0 && location.pieces[0].kind == ELF_LOC_CONST && !ELF_IsLocsMixed(location))
            || !symbol.GetValueBytes().isEmpty();
        if (byName) {
            const QString name = symbol.GetName();
            if (names.contains(name))
                continue;
            names.insert(name);
        } else {
            // Without a name key the entry needs a real address; 0 and all ones count as none.
            if (address == U64_ALL_ONES || address == 0)
                continue;
            addresses.insert(address);
        }
        symbol.MarkAsRoot();
        roots.append(symbol);
    }
    return roots;
}

void CGlobalsWindow::Init()
{
    // A closed window keeps what it has; the list is not built for it.
    if (!IsOpen())
        return;
    QElapsedTimer clock;
    clock.start();
    Clear();
    const QList<CSymbol> roots = BuildGlobalSymbols();
    BackupState(0);
    m_symbols->SetRoots(roots);
    RestoreState(0);
    emit ContentChanged();
    qDebug("%s", qPrintable(QStringLiteral("Globals window initialized in ") + GlobalsElapsedText(clock)));
}

qint64 CGlobalsWindow::LastStepTime()
{
    return g_lastStepTime;
}

void CGlobalsWindow::OnDeviceStepped(U64 pc)
{
    // The time is stored before the base class handles the step, so value requests made from there
    // already meet the hold-off.
    g_lastStepTime = QDateTime::currentMSecsSinceEpoch();
    CSymbolsWindow::OnDeviceStepped(pc);
}

bool CGlobalsWindow::IsValueUpdateAllowed()
{
    if (!CSymbolsWindow::IsValueUpdateAllowed())
        return false;
    // After a step at 1000 ms, a request at 1049 is refused and one at 1050 passes.
    return QDateTime::currentMSecsSinceEpoch() - g_lastStepTime >= kStepHoldOffMs;
}

void CGlobalsWindow::OnContextMenuRequested(QPoint pos)
{
    ExecSymbolItemMenu(pos, true, nullptr);
}

// The words of the text are gathered once into a set, so a plain identifier costs one lookup
// however long the text is. Other names each need their own search through the text.
QList<int> CGlobalsWindow::FindNamesInText(const QString& text, const QStringList& names)
{
    QList<int> found;
    if (text.isEmpty())
        return found;
    // Names are matched as they are written, never read as patterns, so
    // that "operator[]" or "(anonymous namespace)::x" find themselves.
    static const QRegularExpression word(QStringLiteral(R"([A-Za-z_]\w*)"));
    QSet<QString> words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.insert(it.next().captured(0));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty())
            continue;
        bool named = false;
        if (GlobalsIsIdentifier(name)) {
            named = words.contains(name);
        } else {
            // Lookarounds take the place of \b, which would demand a word character right after
            // the closing bracket of "operator[]".
            const QRegularExpression pattern(QStringLiteral(R"((?<![A-Za-z0-9_]))") + QRegularExpression::escape(name)
                                             + QStringLiteral(R"((?![A-Za-z0-9_]))"));
            named = pattern.match(text).hasMatch();
        }
        if (named)
            found.append(int(i));
    }
    return found;
}

SymbolHandleList CGlobalsWindow::FindGlobalsInText(const QString& text)
{
    const SymbolHandleList handles = GetGlobalVariableList();
    // One name per handle, in the same order, because the positions returned by FindNamesInText
    // index the handles directly.
    QStringList names;
    names.reserve(handles.size());
    for (const ELF_SYM_HANDLE handle : handles)
        names.append(GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN));
    SymbolHandleList found;
    for (const int i : FindNamesInText(text, names))
        found.append(handles[i]);
    return found;
}

SymbolHandleList CGlobalsWindow::FindGlobalsInFunction(ELF_SYM_HANDLE function)
{
    QElapsedTimer clock;
    clock.start();
    CSrcLoc first;
    U32 last = 0;
    if (!function || !GlobalsFunctionLines(function, &first, &last))
        return {};
    QString text = first.GetFileText(true);
    if (text.isEmpty()) {
        // No source document holds the file: read it as it is on disk.
        QFile file(GetSourceFilePath(first.fileId));
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.read(kMaxSourceTextBytes));
    }
    const SymbolHandleList found = FindGlobalsInText(GlobalsTextLines(text, first.line, last));
    qDebug("%s", qPrintable(QStringLiteral("Searched globals in function with %1 Lines: %2")
                                .arg(last - first.line)
                                .arg(clock.elapsed())));
    return found;
}
