/*
 * Turns the texts of script constants into values, and some values back into names. Lookups walk
 * one registry that starts with the built-in table and grows at its end through
 * DefineScriptConstant, so a built-in hides a later definition of the same name. When a text
 * matches nothing, Lookup swaps a former name for its current one and scans again. The functions
 * from AccessTypeName on use fixed cases and do not consult the registry, so a renamed constant
 * has to be changed there as well.
 */
#include "commands/ScriptConstants.h"

#include "commands/ScriptConstantsData.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"

#include <QByteArray>

#include <deque>
#include <new>
#include <string>
#include <vector>

namespace {

struct AliasPair {
    const char* former;
    const char* current;
};

constexpr AliasPair kConstantAliasTable[] = {
    {"RM_BREAK_AT_MAIN", "RM_BREAK_AT_SYMBOL"},
    {"AW_AUTO", "AW_ANY"},
    {"DISPLAY_FORMAT_AUTO", "DISPLAY_FORMAT_DEFAULT"},
    {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
    {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
    {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
    {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
    {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
    {"PREF_TIMELINE_TOOLTIPS", "PREF_TIMELINE_CURSOR_LABELS"},
};

// A constant defined at run time owns its texts for the rest of the process.
struct DefinedConstant {
    // The record points into this string, and a short string may keep its characters inside the
    // object itself, so once the record is filled the string must not change and the struct must
    // not move.
    std::string name;
    ScriptConstant record;
};

struct Registry {
    std::vector<const ScriptConstant*> entries;
    std::deque<DefinedConstant> defined; // stable addresses
};

// Made on first use and not freed, so entries stay valid even for code that runs while the process
// shuts down.
Registry& R()
{
    static Registry* registry = [] {
        auto* r = new Registry;
        r->entries.reserve(BUILTIN_SCRIPT_CONSTANT_COUNT * 2);
        for (const ScriptConstant& c : kScriptConstantTable)
            r->entries.push_back(&c);
        return r;
    }();
    return *registry;
}

// PerEntry takes the first entry that matches by either text; NamesFirst lets a name anywhere beat
// a display text. If entry 3 is displayed as X and entry 7 is named X, PerEntry finds 3 and
// NamesFirst finds 7.
enum class Order { PerEntry, NamesFirst };

const ScriptConstant* Scan(const QByteArray& text, Order order)
{
    const char* t = text.constData();
    const std::vector<const ScriptConstant*>& entries = R().entries;
    if (order == Order::PerEntry) {
        for (const ScriptConstant* c : entries) {
            if (qstricmp(c->displayText, t) == 0 || qstricmp(c->name, t) == 0)
                return c;
        }
        return nullptr;
    }
    for (const ScriptConstant* c : entries) {
        if (qstricmp(c->name, t) == 0)
            return c;
    }
    for (const ScriptConstant* c : entries) {
        if (qstricmp(c->displayText, t) == 0)
            return c;
    }
    return nullptr;
}

const ScriptConstant* Lookup(const QString& text, Order order)
{
    QString wanted = text;
    // Former names lead to current ones; the table has no cycle, the bound
    // only keeps a future edit from hanging a lookup.
    for (int hop = 0; hop <= static_cast<int>(std::size(kConstantAliasTable)); ++hop) {
        // The scan comes before the alias step, so a real entry with a former name keeps its own
        // value. With no entry for AW_AUTO, the first pass fails, the pair table gives AW_ANY and
        // the second pass looks for that. Ten pairs allow at most eleven scans.
        if (const ScriptConstant* c = Scan(UnquoteString(wanted).toLatin1(), order))
            return c;
        const AliasPair* next = nullptr;
        for (const AliasPair& pair : kConstantAliasTable) {
            if (wanted.compare(QLatin1String(pair.former), Qt::CaseInsensitive) == 0) {
                next = &pair;
                break;
            }
        }
        if (!next)
            return nullptr;
        wanted = QString::fromLatin1(next->current);
    }
    return nullptr;
}

} // namespace

int ScriptConstantCount()
{
    return static_cast<int>(R().entries.size());
}

const ScriptConstant* ScriptConstantAt(int index)
{
    if (index < 0 || index >= ScriptConstantCount())
        return nullptr;
    return R().entries[static_cast<size_t>(index)];
}

const ScriptConstant* FindConstant(const QString& text)
{
    return Lookup(text, Order::PerEntry);
}

const ScriptConstant* FindConstant(const char* text)
{
    return text ? FindConstant(QString::fromLatin1(text)) : nullptr;
}

const ScriptConstant* FindConstantNameFirst(const QString& text)
{
    return Lookup(text, Order::NamesFirst);
}

// A constant wins over a number. The result -1 also stands for unreadable text, so a caller that
// must tell the two apart cannot rely on it.
I64 ParseValueText(const QString& text)
{
    const QString unquoted = UnquoteString(text);
    if (const ScriptConstant* c = FindConstantNameFirst(unquoted))
        return c->value;
    bool ok = false;
    const qlonglong value = ToInt64CRules(unquoted, &ok);
    return ok ? static_cast<I64>(value) : -1;
}

// Leaves the target of value untouched when nothing matches; with a null value it only tells
// whether the constant exists.
bool LookupScriptConstantValue(const QString& text, I64* value)
{
    const ScriptConstant* c = FindConstantNameFirst(text);
    if (c && value)
        *value = c->value;
    return c != nullptr;
}

const char* GetConstantDisplayText(const char* name)
{
    const ScriptConstant* c = FindConstant(name);
    return c ? c->displayText : "";
}

// Works in both directions and, unlike Lookup, respects case: RM_BREAK_AT_MAIN gives
// RM_BREAK_AT_SYMBOL and the reverse.
const char* GetConstantAliasPartner(const char* name)
{
    if (!name)
        return nullptr;
    for (const AliasPair& pair : kConstantAliasTable) {
        if (qstrcmp(pair.former, name) == 0)
            return pair.current;
        if (qstrcmp(pair.current, name) == 0)
            return pair.former;
    }
    return nullptr;
}

bool DefineScriptConstant(const QString& name, I64 value)
{
    Registry& r = R();
    try {
        // The element takes its final place in the deque first, because the record below stores
        // pointers into its name. The shortened name serves as display text too.
        DefinedConstant& d = r.defined.emplace_back();
        d.name = name.left(SCRIPT_CONSTANT_NAME_LIMIT).toLatin1().toStdString();
        d.record = ScriptConstant{value, d.name.c_str(), d.name.c_str()};
        try {
            r.entries.push_back(&d.record);
        } catch (const std::bad_alloc&) {
            // Takes the new element back, so that no definition remains that the lookups cannot
            // reach.
            r.defined.pop_back();
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const char* AccessTypeName(int value)
{
    switch (value) {
    case 0: return "AT_READ_ONLY";
    case 1: return "AT_WRITE_ONLY";
    case 2: return "AT_READ_WRITE";
    case 3: return "AT_NO_ACCESS";
    default: return "";
    }
}

const char* AccessWidthName(int value)
{
    switch (value) {
    case 0: return "AW_ANY";
    case 1: return "AW_BYTE";
    case 2: return "AW_HALF_WORD";
    case 4: return "AW_WORD";
    default: return "";
    }
}

const char* BreakpointStateName(unsigned value)
{
    switch (value) {
    case 0: return "BP_STATE_OFF";
    case 1: return "BP_STATE_ON";
    case 2: return "BP_STATE_ON_HIDDEN";
    case 4: return "BP_STATE_DISABLED";
    case 5: return "BP_STATE_MIXED";
    case 6: return "BP_STATE_UNKNOWN";
    default: return "";
    }
}

const char* BreakpointTypeName(unsigned value)
{
    switch (value) {
    case 0: return "BP_TYPE_ANY";
    case 1: return "BP_TYPE_HARD";
    case 2: return "BP_TYPE_SOFT";
    case 3: return "BP_TYPE_FLASH";
    case 4: return "BP_TYPE_RAM";
    case 5: return "BP_TYPE_PENDING";
    case 6: return "BP_TYPE_MIXED";
    default: return "";
    }
}

// The values 2, 10 and 16 equal the number base, but 8 means characters, not octal.
const char* DisplayFormatName(int value)
{
    switch (value) {
    case 0: return "DISPLAY_FORMAT_DEFAULT";
    case 2: return "DISPLAY_FORMAT_BINARY";
    case 8: return "DISPLAY_FORMAT_CHAR";
    case 10: return "DISPLAY_FORMAT_DEC";
    case 16: return "DISPLAY_FORMAT_HEX";
    default: return "";
    }
}

// Apart from the bare 0x80000000, which is compared whole, a code matches when bit 31 and the
// test's own bit are both set, whatever else is set, so the order decides: 0x80000006 reports
// address units, not data units, and -1, with all bits set, reports no more events. Codes without
// bit 31, such as 0, give the empty text.
const char* BreakpointUnitErrorText(int code)
{
    const U32 c = static_cast<U32>(code);
    auto all = [c](U32 bits) { return (c & bits) == bits; };
    if (c == 0x80000000u)
        return "unknown error";
    if (all(0x80000001u))
        return "no more events";
    if (all(0x80000002u))
        return "no more address comparision units";
    if (all(0x80000004u))
        return "no more data comparision units";
    if (all(0x80000020u))
        return "address mask invalid or not supported by target device";
    if (all(0x80000080u))
        return "access mask invalid or not supported by target device";
    if (all(0x80000040u))
        return "value mask invalid or not supported by target device";
    return "";
}
