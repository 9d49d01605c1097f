/*
 * Turns the constant command rows into one table on the first call of State() and answers the id
 * and name lookups from it for the rest of the run. The table's vectors run in parallel by
 * position, so RowIndex first turns an id into a position, and -1 makes the lookup give its
 * default answer. A command's name and parameters come from its prototype text: the two parsers
 * near the end derive them once during the build and also read typed lines. After the build only
 * script callbacks and linked actions change.
 */
#include "commands/CommandCatalogue.h"

#include "foundation/TextHelpers.h"

#include <QAction>
#include <QHash>
#include <QPointer>

#include <array>
#include <map>
#include <vector>

namespace {

struct AliasPair {
    const char* left;
    const char* right;
};

// Former and current names; a pair is matched from either side, in order.
constexpr AliasPair kCommandAliasTable[] = {
    {"Trace", "Trace.Add"},
    {"Watch", "Watch.Add"},
    {"Window.SetNumberBase", "Window.SetDisplayFormat"},
    {"Break.Edit", "Edit.Break"},
    {"Project.SetPeripheralFile", "Project.AddSvdFile"},
    {"Project.SetRootPath", "Project.AddRootPath"},
    {"Debug.SetNextStmnt", "Debug.SetNextStatement"},
    {"Debug.ReadIntoTraceCache", "Debug.ReadIntoInstCache"},
    {"Project.SetTIFScanChain", "Project.SetJTAGConfig"},
    {"Edit.TraxoSettings", "Tools.TraxoSettings"},
    {"Edit.Preferences", "Tools.Preferences"},
    {"Edit.TraceSettings", "Tools.TraceSettings"},
    {"Edit.SysVars", "Tools.SysVars"},
    {"Edit.Find", "Find.Text"},
    {"File.Find", "Find.TextInFiles"},
    {"Help.Manual", "Help.UserGuide"},
    {"View.InstrTrace", "Show.InstTrace"},
    {"View.InstTrace", "Show.InstTrace"},
    {"View.Source", "Show.Source"},
    {"View.MemoryMap", "Show.MemoryMap"},
    {"View.Data", "Show.Data"},
    {"View.Disassembly", "Show.Disassembly"},
    {"View.CallGraph", "Show.CallGraph"},
    {"View.Memory", "Show.Memory"},
    {"View.Line", "Show.Line"},
    {"View.PC", "Show.PC"},
    {"View.PCLine", "Show.PCLine"},
    {"View.NextResult", "Show.NextResult"},
    {"View.PrevResult", "Show.PrevResult"},
};

// {catalogue form, form a key press may produce instead}
constexpr AliasPair kHotKeyAlternatives[] = {
    {"Ctrl++", "Ctrl+="},
    {"Alt++", "Alt+="},
    {"+", "="},
    {"Ctrl+F5", "F6"},
};

// All four vectors are indexed alike: rows[i], actions[i], names[i] and parameters[i] belong to
// one command, so they must keep the same length and order.
struct Catalogue {
    std::vector<CommandDefinition> rows;
    // Weak pointers: the catalogue does not own the actions, and an entry reads as null once its
    // action is destroyed.
    std::vector<QPointer<QAction>> actions;
    // Derived from the prototypes once: the script name and parameter texts.
    std::vector<QString> names;
    std::vector<QStringList> parameters;
    // Script name to the lowest id that has it: project files are scanned
    // line by line for command names.
    QHash<QString, int> idsByName;
};

Catalogue& State()
{
    // Created on first use and never deleted, so a lookup made while other statics are being
    // destroyed still finds it.
    static Catalogue* catalogue = [] {
        auto* c = new Catalogue;
        c->rows.reserve(COMMAND_COUNT);
        for (const CommandListRow& r : kCommandListRows) {
            CommandDefinition d;
            d.id = r.id;
            d.echoInConsole = r.echoInConsole;
            d.repeatable = r.repeatable;
            d.rawArguments = r.rawArguments;
            d.resetAfterPerform = r.resetAfterPerform;
            d.showResult = r.showResult;
            d.echoAfterPerform = r.echoAfterPerform;
            d.untypedScriptArguments = r.untypedScriptArguments;
            d.hasScriptFunction = r.hasScriptFunction;
            d.hotKey = QString::fromLatin1(r.hotKey);
            d.signature = QString::fromLatin1(r.signature);
            d.argumentNames = QString::fromLatin1(r.argumentNames);
            d.description = QString::fromLatin1(r.description);
            d.shortText = QString::fromLatin1(r.shortText);
            d.actionName = QString::fromLatin1(r.actionName);
            d.sysVarIndex = r.sysVarIndex;
            c->rows.push_back(d);
            // Both parsers run while the static is still being initialised, so neither may call
            // State(), directly or through a lookup. A row without prototype still pushes an empty
            // entry to keep the positions aligned.
            c->names.push_back(d.signature.isEmpty() ? QString() : ExtractCommandName(d.signature));
            c->parameters.push_back(ParseCommandParameters(d.signature));
        }
        c->actions.resize(COMMAND_COUNT);
        for (size_t i = 0; i < c->rows.size(); ++i) {
            const int id = int(c->rows[i].id);
            const QString& name = c->names[i];
            // Rows without prototype have no name to find, and the sentinel's id lies just past
            // LAST_COMMAND_ID.
            if (name.isEmpty() || id < 0 || id > LAST_COMMAND_ID)
                continue;
            const auto known = c->idsByName.constFind(name);
            // The lowest id wins whatever the row order: if ids 7 and 3 share a name, 7 is entered
            // first and then replaced by 3.
            if (known == c->idsByName.cend() || *known > id)
                c->idsByName.insert(name, id);
        }
        return c;
    }();
    return *catalogue;
}

// The table index of an id, or -1 for the sentinel.
int RowIndex(int id)
{
    if (id < 0 || id > LAST_COMMAND_ID)
        return -1;
    const Catalogue& c = State();
    // The usual case is a row standing at the position of its own id, which needs no search.
    if (c.rows[static_cast<size_t>(id)].id == static_cast<U32>(id))
        return id;
    // A row that stands elsewhere in the table is still found by its id, at the cost of a scan.
    for (size_t i = 0; i < c.rows.size(); ++i) {
        if (c.rows[i].id == static_cast<U32>(id))
            return static_cast<int>(i);
    }
    return -1;
}

QAction* LinkedAction(int index)
{
    return index < 0 ? nullptr : State().actions[static_cast<size_t>(index)].data();
}

} // namespace

CommandDefinition GetCommandDefinition(int id)
{
    const int index = RowIndex(id);
    if (index < 0)
        return CommandDefinition{};
    CommandDefinition d = State().rows[static_cast<size_t>(index)];
    // The stored row's own action stays null; the pointer is filled in for each copy. The copy
    // holds a plain pointer, so it does not notice when the action is destroyed later.
    d.action = LinkedAction(index);
    return d;
}

QAction* GetCommandAction(int id)
{
    return LinkedAction(RowIndex(id));
}

QString GetCommandName(int id)
{
    const int index = RowIndex(id);
    return index < 0 ? QString() : State().names[static_cast<size_t>(index)];
}

QString GetCommandSignature(int id)
{
    const int index = RowIndex(id);
    return index < 0 ? QString() : State().rows[static_cast<size_t>(index)].signature;
}

QString GetCommandHotKey(int id)
{
    const int index = RowIndex(id);
    if (index < 0 || !LinkedAction(index))
        return {};
    return State().rows[static_cast<size_t>(index)].hotKey;
}

// The match is case-sensitive, unlike the one in the alias table.
int FindCommandIdByName(const QString& name)
{
    if (name.isEmpty())
        return -1;
    return State().idsByName.value(name, -1);
}

QString GetCommandAlias(int id)
{
    const QString name = GetCommandName(id);
    if (name.isEmpty())
        return {};
    // The first pair that matches decides, so the order of the table matters: Show.InstTrace
    // stands on the right of two pairs and gives View.InstrTrace, while both View names give
    // Show.InstTrace.
    for (const AliasPair& pair : kCommandAliasTable) {
        if (name.compare(QLatin1String(pair.left), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(pair.right);
        if (name.compare(QLatin1String(pair.right), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(pair.left);
    }
    return {};
}

QString GetCommandAliasSignature(int id)
{
    const QString alias = GetCommandAlias(id);
    if (alias.isEmpty())
        return {};
    QString signature = GetCommandSignature(id);
    // The name was cut out of this same signature, so the exact-case replacement finds it; the
    // rest of the prototype stays as it is.
    return signature.replace(GetCommandName(id), alias, Qt::CaseSensitive);
}

QStringList FilterCommandLines(const QStringList& lines)
{
    QStringList names;
    for (const QString& line : lines) {
        const QString name = ExtractCommandName(line);
        // A line without a usable name yields an empty text, which the lookup answers with -1.
        // Repeated commands stay in the list as often as they occur.
        if (FindCommandIdByName(name) >= 0)
            names.append(name);
    }
    return names;
}

// Works in one direction only: "Ctrl+F5" gives "F6", but "F6" gives the empty text.
QString NormalizeHotKeyText(const QString& keyText)
{
    for (const AliasPair& pair : kHotKeyAlternatives) {
        if (keyText == QLatin1String(pair.left))
            return QString::fromLatin1(pair.right);
    }
    return {};
}

// Compares against the alternative form, not the stored key: "Ctrl+=" finds the rows whose hot key
// is "Ctrl++", while "Ctrl++" itself finds none.
QList<CommandDefinition> FindCommandsByHotKey(const QString& keyText)
{
    QList<CommandDefinition> found;
    // Every key without an alternative normalises to the empty text; an
    // empty key text would otherwise pick them all.
    if (keyText.isEmpty())
        return found;
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        if (NormalizeHotKeyText(State().rows[static_cast<size_t>(id)].hotKey) == keyText)
            found.append(GetCommandDefinition(id));
    }
    return found;
}

int GetCommandParameterCount(int id)
{
    const int index = RowIndex(id);
    return index < 0 ? 0 : static_cast<int>(State().parameters[static_cast<size_t>(index)].size());
}

bool IsCommandParameterString(int id, int index)
{
    const int row = RowIndex(id);
    // With no linked action the answer is "text" for any index, before the range is looked at.
    if (row < 0 || !LinkedAction(row))
        return true;
    const QStringList& parameters = State().parameters[static_cast<size_t>(row)];
    if (index < 0 || index >= parameters.size())
        return false;
    const QString& parameter = parameters[index];
    // "const char* s" passes; "char c" and "int* p" each lack one of the two marks.
    return parameter.contains(QLatin1String("char")) && parameter.contains(QLatin1Char('*'));
}

QString ExtractCommandName(const QString& text, bool* ok)
{
    // Sets ok, when the caller passed one, and hands the name back, so that each exit reports both
    // together.
    auto result = [ok](bool success, const QString& name) {
        if (ok)
            *ok = success;
        return name;
    };
    if (text.isEmpty())
        return result(false, {});
    const qsizetype open = text.indexOf(QLatin1Char('('));
    // A line without parentheses is a typed one such as "Edit.Find abc", where the name comes
    // first and no return type precedes it.
    if (open < 0)
        return result(true, FirstWord(text));
    // At least two characters must precede the parenthesis, as a name of one character is refused
    // further down too.
    if (open < 2)
        return result(false, {});
    // Walks back over the space between name and parenthesis. For "int Edit.Find (char* s)" the
    // parenthesis is at 14 and end moves from 13 to 12; the last blank before that is at 3, so
    // start is 4 and the nine characters "Edit.Find" remain.
    qsizetype end = open - 1;
    while (end > 0 && text[end].isSpace())
        --end;
    if (end == 0)
        return result(false, {});
    // Only a blank starts the name; a tab stays part of it.
    const qsizetype start = text.lastIndexOf(QLatin1Char(' '), end) + 1;
    // Without a blank the search gives -1 and start is 0, so a bare name is taken from the
    // beginning of the text.
    if (start >= end)
        return result(false, {});
    return result(true, text.mid(start, end - start + 1));
}

QStringList ParseCommandParameters(const QString& text, QList<bool>* quoted, bool* ok)
{
    if (ok)
        *ok = true;
    if (quoted)
        quoted->clear();
    QString inner;
    QChar separator;
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0) {
        // Taking the last closing parenthesis lets an argument contain one itself. A missing one
        // gives -1 and ends in the same empty list as "()".
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        if (close <= open + 1)
            return {};
        inner = text.mid(open + 1, close - open - 1);
        separator = QLatin1Char(',');
    } else {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return {};
        inner = text.mid(blank).trimmed();
        separator = QLatin1Char(' ');
    }

    QStringList parts;
    QString part;
    bool insideQuotes = false;
    for (const QChar ch : inner) {
        // The quote toggles the state but is also kept in the part, because the loop below needs
        // it to tell quoted arguments from plain ones. Inner text "x, y", 3 with the first two in
        // quotes therefore gives two parts, not three.
        if (ch == QLatin1Char('"'))
            insideQuotes = !insideQuotes;
        if (ch == separator && !insideQuotes) {
            parts.append(part);
            part.clear();
        } else {
            part.append(ch);
        }
    }
    parts.append(part);

    QStringList result;
    for (const QString& p : parts) {
        const QString trimmed = p.trimmed();
        if (quoted)
            quoted->append(trimmed.startsWith(QLatin1Char('"')));
        result.append(UnquoteString(trimmed));
    }
    // A prototype written "(void)" takes no parameters, so its count has to be 0 rather than 1.
    if (result.size() == 1 && result.first().compare(QLatin1String("void"), Qt::CaseInsensitive) == 0)
        result.clear();
    return result;
}

bool SetCommandScriptCallback(int id, CommandScriptCallback callback)
{
    const int index = RowIndex(id);
    if (index < 0 || !State().rows[static_cast<size_t>(index)].hasScriptFunction)
        return false;
    // Changes the shared row, so definitions fetched from now on carry the callback and copies
    // taken earlier do not.
    State().rows[static_cast<size_t>(index)].scriptCallback = callback;
    return true;
}

void SetCommandActionOfRow(int id, QAction* action)
{
    const int index = RowIndex(id);
    // An id without a row is ignored. Ownership of the action stays with the caller's side.
    if (index >= 0)
        State().actions[static_cast<size_t>(index)] = action;
}
