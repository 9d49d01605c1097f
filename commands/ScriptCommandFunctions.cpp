/*
 * Makes the debugger's commands callable from project scripts and from C++ code. A command's
 * signature is parsed once into a FunctionSpec. Script calls arrive through a per-id entry and
 * RunEntry, C++ calls through RunScriptCommandFunction; both narrow the values to their declared
 * types and go on to CommandFunction. That handles a few commands itself and sends the rest
 * through CommonCommandFunction, which turns the values into console-style texts, executes the
 * command and then performs the waits listed in its table row.
 */
#include "commands/ScriptCommandFunctions.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptCommandRows.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptCommandWaits.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptHost.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/JobTypes.h"

#include <QCoreApplication>
#include <QVariant>
#include <QtGlobal>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kLastSysVarId = 90;
// Compared with the VAR_TRACE_SOURCE variable to decide whether a SWO trace has to be started.
constexpr I64 kTraceSourceSwo = 3;
constexpr int kEventPassMs = 10;

// The defaults describe a plain int: a signed 32-bit number.
struct Parameter {
    bool text = false;
    int width = 32;
    bool isSigned = true;
};

// What is known of one command's script function. A spec that is not valid may still hold a name;
// row stays null for a command without a table row.
struct FunctionSpec {
    bool valid = false;
    QString name;
    QByteArray entryName;
    std::vector<Parameter> params;
    const ScriptCommandRow* row = nullptr;
};

// The order of the tests matters. A "*" wins over any base type, and "unsigned char" must come
// before the bare "unsigned", which would make it 32 bits wide.
Parameter ParseParameter(const QString& declaration)
{
    Parameter p;
    if (declaration.contains(u'*')) {
        p.text = true;
        return p;
    }
    if (declaration.contains(QLatin1String("unsigned char"))) {
        p.width = 8;
        p.isSigned = false;
    } else if (declaration.contains(QLatin1String("__int8"))) {
        p.width = 8;
    } else if (declaration.contains(QLatin1String("__int16"))) {
        p.width = 16;
    } else if (declaration.contains(QLatin1String("__int64"))) {
        p.width = 64;
    } else if (declaration.contains(QLatin1String("unsigned"))) {
        p.isSigned = false;
    }
    return p;
}

// Every early return leaves valid false, and the command then gets no script entry.
FunctionSpec BuildSpec(int id)
{
    FunctionSpec spec;
    const CommandDefinition row = GetCommandDefinition(id);
    if (!row.hasScriptFunction)
        return spec;
    spec.name = GetCommandName(id);
    if (spec.name.isEmpty())
        return spec;
    const QString& signature = row.signature;
    // The parameter list runs from the first "(" to the last ")". For "int F (const char* s,
    // unsigned int n)" it yields a text and an unsigned 32-bit number; "void" or nothing yields no
    // parameters.
    const qsizetype open = signature.indexOf(u'(');
    const qsizetype close = signature.lastIndexOf(u')');
    if (open < 0 || close < open)
        return spec;
    const QString list = signature.mid(open + 1, close - open - 1).trimmed();
    if (!list.isEmpty() && list != QLatin1String("void")) {
        for (const QString& part : list.split(u','))
            spec.params.push_back(ParseParameter(part.simplified()));
    }
    // The value arrays of the callers have SCRIPT_MAX_NATIVE_ARGS slots, so a longer list must not
    // become valid.
    if (spec.params.size() > std::size_t(SCRIPT_MAX_NATIVE_ARGS))
        return spec;
    // Names outside the pattern come from the exception table. The others are derived:
    // "Target.ReadU32" becomes "YAPI::TargetReadU32Gen".
    if (const char* exception = ScriptEntryNameException(spec.name))
        spec.entryName = exception;
    else
        spec.entryName = "YAPI::" + spec.name.toLatin1().replace(".", "") + "Gen";
    spec.row = FindScriptCommandRow(spec.name);
    spec.valid = true;
    return spec;
}

// Builds a spec on first use and keeps it for the life of the program, so the reference stays
// good. Changes to the catalogue after that first look are not picked up.
const FunctionSpec& SpecOf(int id)
{
    static std::array<FunctionSpec, COMMAND_COUNT> specs;
    static std::array<bool, COMMAND_COUNT> built{};
    static const FunctionSpec none;
    if (id < 0 || id > LAST_COMMAND_ID)
        return none;
    // The flag is set for invalid specs too, so a command without a script function is not parsed
    // again.
    if (!built[std::size_t(id)]) {
        specs[std::size_t(id)] = BuildSpec(id);
        built[std::size_t(id)] = true;
    }
    return specs[std::size_t(id)];
}

// A shift by 64 would be undefined, so the full width is returned as it is.
U64 Mask(U64 value, int width)
{
    return width >= 64 ? value : value & ((U64(1) << width) - 1);
}

// The value as the declared parameter type holds it: the low bits, sign
// extended for the signed types.
I64 Narrow(I64 value, const Parameter& p)
{
    if (p.text || p.width >= 64)
        return value;
    const U64 low = Mask(U64(value), p.width);
    // Fills the upper bits when the sign bit is set: 0xFF as a signed 8-bit value becomes -1, 0x7F
    // stays 127, and as an unsigned one 0xFF stays 255.
    if (p.isSigned && (low >> (p.width - 1)) & 1)
        return I64(low | ~((U64(1) << p.width) - 1));
    return I64(low);
}

// The value is the index into the list. Values outside it and null places in it give an empty
// text.
QString NameOf(I64 value, std::initializer_list<const char*> names)
{
    if (value < 0 || value >= I64(names.size()))
        return QString();
    const char* name = names.begin()[value];
    return name ? QString::fromLatin1(name) : QString();
}

// Compares the index field of each row, so the order of the table does not matter.
QString ColorPreferenceName(I64 id)
{
    for (const ColorPreference& c : ColorPreferenceDefaults) {
        if (c.index == id)
            return QString::fromLatin1(c.key);
    }
    return QString();
}

QString FontPreferenceName(I64 id)
{
    for (const FontPreference& f : FontPreferenceTable) {
        if (f.index == id)
            return QString::fromLatin1(f.key);
    }
    return QString();
}

// Reads zero-terminated UTF-8 at the address; address 0 gives an empty text.
QString TextAt(I64 address)
{
    const auto* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(U64(address)));
    return text ? QString::fromUtf8(text) : QString();
}

// The form letter chooses how a value is written for the command. Letters without a case here,
// such as the 'd' from ArgumentTexts, end in the decimal default, which follows the signedness of
// the parameter.
QString ArgumentText(char form, const Parameter& p, I64 v)
{
    switch (form) {
    case 't': return TextAt(v);
    case 'u': return QString::number(U64(v));
    case 'b': return QString::number(U64(v) & 0xFF);
    case 'f': return v != 0 ? QStringLiteral("1") : QStringLiteral("0");
    // An address may also be a text the command resolves (a symbol, an
    // expression or a source location), as in the console.
    case 'a': return IsScriptTextArgument(v) ? TextAt(v) : ScriptAddressText(U64(v));
    // Narrow has sign extended the value, so it is cut back to its declared width: -1 in 32 bits
    // shows eight F digits, not sixteen.
    case 'h': return ScriptHexText(Mask(U64(v), p.width));
    case '8': return ScriptHex8Text(Mask(U64(v), p.width));
    case 'R': return NameOf(v, {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"});
    case 'C': return NameOf(v, {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"});
    case 'O': return NameOf(v, {"TP_OP_START_TRACE", "TP_OP_STOP_TRACE"});
    case 'T': return NameOf(v, {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE", "AT_NO_ACCESS"});
    // The index is the access width in bytes, 1, 2 or 4, with 0 for any width; 3 has no name.
    case 'S': return NameOf(v, {"AW_ANY", "AW_BYTE", "AW_HALF_WORD", nullptr, "AW_WORD"});
    case 'B': return QString::fromLatin1(BreakpointTypeName(unsigned(v)));
    case 'K': return ColorPreferenceName(v);
    case 'F': return FontPreferenceName(v);
    default: return p.isSigned ? QString::number(v) : QString::number(U64(v));
    }
}

QVariantList ArgumentTexts(const FunctionSpec& spec, const I64* values)
{
    const char* forms = spec.row ? spec.row->forms : nullptr;
    const std::size_t formCount = forms ? std::strlen(forms) : 0;
    QVariantList texts;
    for (std::size_t i = 0; i < spec.params.size(); ++i) {
        const Parameter& p = spec.params[i];
        // A missing row or a form string shorter than the parameter list falls back to text for
        // pointers and decimal for numbers.
        const char form = i < formCount ? forms[i] : (p.text ? 't' : 'd');
        texts.append(ArgumentText(form, p, values[i]));
    }
    return texts;
}

U32 TargetAddressSize()
{
    const CDevice* device = CDevice::Current();
    return device ? device->GetTargetAddressSize() : 0;
}

int IdOf(const char* name)
{
    return FindCommandIdByName(QString::fromLatin1(name));
}

// Edit.SysVar: the value goes into the variable at once, then the command
// runs with the variable's name and the value's display text.
I64 EditSysVar(int id, I64 varId, I64 value)
{
    if (varId < 0 || varId > kLastSysVarId)
        return -1;
    SysVarEntry* entry = SysVarAt(int(varId));
    if (!entry)
        return -1;
    if (SysVarIsString(entry)) {
        if (CheckScriptArgument(value, "YAPI::EditSysVar"))
            SysVarParseBuffer(entry, 0, reinterpret_cast<const char*>(static_cast<std::uintptr_t>(U64(value))));
    } else {
        SysVarSetValue(entry, U64(value), false);
    }
    // Runs after the variable was changed, so the command already meets the new value.
    const I64 result = ExecuteCommand(id, SysVarName(int(varId)), SysVarValueText(entry, value));
    if (result >= 0)
        PostCommandAndWait(JT_SET_CONFIG_PARAM, true);
    return result;
}

// The waits whose job depends on an argument or a system variable.
void ConditionalWaits(const QString& name, const I64* values)
{
    // The values array has all its slots filled with zeros first, so values[0] may be read
    // whatever the command declares.
    if (name == QLatin1String("Project.ConfigSWO")) {
        if (I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE))) == kTraceSourceSwo)
            PostCommandAndWait(JT_START_SWO_TRACE, false);
    } else if (name == QLatin1String("Project.SetSWO")) {
        if (values[0] != 0)
            PostCommandAndWait(JT_START_SWO_TRACE, false);
    } else if (name == QLatin1String("Project.SetVDX")) {
        PostCommandAndWait(values[0] != 0 ? JT_START_VDX : JT_STOP_VDX, false);
    }
}

I64 CommonCommandFunction(int id, const FunctionSpec& spec, const I64* values)
{
    const ScriptCommandRow* row = spec.row;
    const U8 flags = row ? row->flags : 0;
    const QVariantList texts = ArgumentTexts(spec, values);
    // Tested after the texts are made but before the command runs, so a refused access leaves the
    // command unexecuted.
    if ((flags & SR_MEMORY_CHECK) && !CheckTargetMemoryAccess())
        return -1;
    I64 result = -1;
    // Such a command is executed without arguments; its texts go into the echo alone. Places
    // beyond the given arguments are filled with invalid variants.
    if (flags & SR_ECHO_STORED) {
        const QVariant v[8] = {texts.value(0), texts.value(1), texts.value(2), texts.value(3),
                               texts.value(4), texts.value(5), texts.value(6), texts.value(7)};
        FormatCommandEcho(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        result = ExecuteCommand(id);
    } else {
        result = ExecuteCommandWithValues(id, texts);
    }
    // After a failed command there is normally nothing to wait for; SR_WAIT_ALWAYS marks the
    // commands whose waits run even then.
    if (result < 0 && !(flags & SR_WAIT_ALWAYS))
        return result;
    ConditionalWaits(spec.name, values);
    if (!row)
        return result;
    // The steps run in table order up to SW_END. SW_QUEUE_EMPTY replaces the command's result with
    // its own, and a failed reset sets -1 but lets the later steps run.
    for (const int step : row->waits) {
        switch (step) {
        case SW_END: return result;
        case SW_DEVICE_IDLE: WaitForDeviceIdle(); break;
        case SW_BREAKPOINT_WINDOW: WaitForBreakpointWindowIdle(); break;
        case SW_QUEUE_EMPTY: result = WaitForDeviceQueueEmpty(); break;
        case SW_RESET:
            if (WaitForResetComplete() < 0)
                result = -1;
            break;
        case SW_EVENT_PASS:
            // User input is held back, so that a click or key is not handled in the middle of a
            // script call.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kEventPassMs);
            break;
        // Any other step packs two things: the bits below SW_PUMP are the job type, and the
        // SW_PUMP bit is the second argument of PostCommandAndWait.
        default: PostCommandAndWait(step & (SW_PUMP - 1), (step & SW_PUMP) != 0); break;
        }
    }
    return result;
}

// Sizes of the read and write commands by id.
unsigned AccessSizeOf(const QString& name, const char* prefix)
{
    if (!name.startsWith(QLatin1String(prefix)))
        return 0;
    // "Target.ReadU16" leaves "U16" and gives 2. "Target.ReadMemory" leaves "Memory" and gives 0,
    // which CommandFunction takes as no match.
    const QString rest = name.mid(qsizetype(std::strlen(prefix)));
    if (rest == QLatin1String("U8"))
        return 1;
    if (rest == QLatin1String("U16"))
        return 2;
    if (rest == QLatin1String("U32"))
        return 4;
    if (rest == QLatin1String("U64"))
        return 8;
    return 0;
}

// Commands with their own handling come first; whatever matches none of them takes the common
// path.
I64 CommandFunction(int id, const FunctionSpec& spec, const I64* values)
{
    const QString& name = spec.name;
    if (name == QLatin1String("Edit.Preference"))
        return SetPreferenceAndRun(int(values[0]), U64(values[1]), false, true) ? 0 : -1;
    if (name == QLatin1String("Edit.SysVar"))
        return EditSysVar(id, values[0], values[1]);
    // No buffer is passed: the script gets the size, or -1, as its result.
    if (name == QLatin1String("Target.ReadMemory"))
        return TargetReadMemory(U64(values[0]), unsigned(values[1]), nullptr, false);
    if (const unsigned size = AccessSizeOf(name, "Target.Read")) {
        const I64 value = TargetReadValue(U64(values[0]), size, false);
        return size < 4 ? I64(Mask(U64(value), int(size) * 8)) : value;
    }
    if (const unsigned size = AccessSizeOf(name, "Target.Write"))
        return TargetWriteValue(U64(values[0]), size, U64(values[1]));
    return CommonCommandFunction(id, spec, values);
}

I64 RunEntry(int id, const ScriptNativeCall& call)
{
    const FunctionSpec& spec = SpecOf(id);
    if (!spec.valid)
        return -1;
    const int count = int(spec.params.size());
    // Too few values are refused, while surplus ones are ignored.
    if (call.count < count || (count > 0 && !call.values))
        return -1;
    const bool untyped = GetCommandDefinition(id).untypedScriptArguments != 0;
    for (int i = 0; i < count; ++i) {
        // Text addresses are checked before any of them is read. Commands with untyped arguments
        // are exempt from this check.
        if (spec.params[std::size_t(i)].text && !untyped && !CheckScriptArgument(call.values[i], spec.entryName))
            return -1;
    }
    // Filled with zeros, so that code reading a fixed slot finds 0 where the command has no such
    // parameter.
    I64 values[SCRIPT_MAX_NATIVE_ARGS] = {};
    for (int i = 0; i < count; ++i)
        values[i] = Narrow(call.values[i], spec.params[std::size_t(i)]);
    return CommandFunction(id, spec, values);
}

// A native entry is a plain function pointer and receives no id, so each id gets its own instance
// that supplies it.
template <int Id>
I64 EntryOf(const ScriptNativeCall& call)
{
    return RunEntry(Id, call);
}

// Expands to one entry per id in ascending order, so the array index is the command id.
template <std::size_t... I>
constexpr std::array<ScriptNativeEntry, sizeof...(I)> MakeEntries(std::index_sequence<I...>)
{
    return {&EntryOf<int(I)>...};
}

constexpr auto kEntries = MakeEntries(std::make_index_sequence<COMMAND_COUNT>{});

} // namespace

// Relies on the catalogue being filled, since SpecOf reads the signatures here and keeps what it
// finds.
void InstallScriptCommandFunctions()
{
    for (int id = 0; id <= LAST_COMMAND_ID; ++id) {
        if (SpecOf(id).valid)
            SetCommandScriptCallback(id, kEntries[std::size_t(id)]);
    }
}

QByteArray ScriptEntryFunctionName(int id)
{
    return SpecOf(id).entryName;
}

// Entry for C++ callers. Unlike RunEntry it does not check text arguments, so each must be 0 or
// the address of a zero-terminated text that lives through the call. Null values are accepted with
// a count of 0.
I64 RunScriptCommandFunction(int id, const I64* values, int count)
{
    const FunctionSpec& spec = SpecOf(id);
    if (!spec.valid || count < int(spec.params.size()) || (count > 0 && !values))
        return -1;
    I64 narrowed[SCRIPT_MAX_NATIVE_ARGS] = {};
    for (std::size_t i = 0; i < spec.params.size(); ++i)
        narrowed[i] = Narrow(values[i], spec.params[i]);
    return CommandFunction(id, spec, narrowed);
}

QString ScriptAddressText(U64 address)
{
    // Two hex digits per address byte, so a 4-byte address is asked for with 8 digits. Without a
    // device the width is 0, as in ScriptHexText.
    return QString::fromLatin1(FormatHexText(address, int(2 * TargetAddressSize()), true));
}

QString ScriptHexText(U64 value)
{
    return QString::fromLatin1(FormatHexText(value, 0, true));
}

QString ScriptHex8Text(U64 value)
{
    return QString::fromLatin1(FormatHexText(value, 8, true));
}

qint64 TargetReadValue(quint64 address, unsigned size, bool flag)
{
    if (!CheckTargetMemoryAccess())
        return -1;
    // Each supported size has a command of its own; any other size, such as 3, logs a warning and
    // returns -1.
    const char* name = size == 1 ? "Target.ReadU8"
                       : size == 2 ? "Target.ReadU16"
                       : size == 4 ? "Target.ReadU32"
                       : size == 8 ? "Target.ReadU64"
                                   : nullptr;
    if (!name) {
        qWarning("Unsupported read size");
        return -1;
    }
    return ExecuteCommand(IdOf(name), ScriptAddressText(address),
                          flag ? QStringLiteral("true") : QStringLiteral("false"));
}

int TargetReadMemory(quint64 address, unsigned size, unsigned char* buffer, bool flag)
{
    const I64 result = ExecuteCommand(COMMAND_ID_TARGET_READ_MEMORY, ScriptHexText(address), ScriptHexText(size),
                                      flag ? QStringLiteral("true") : QStringLiteral("false"));
    // The low 32 bits of the result must equal the requested size; a partial read therefore counts
    // as a failure.
    const I32 low = I32(U32(U64(result)));
    if (low != I32(size))
        return -1;
    if (low >= 0)
        PostCommandAndWait(JT_READ_MEM, false);
    // Fetched after the wait for the read job, and checked for length before the copy so that
    // memcpy stays within the data.
    const QByteArray data = GetReadMemoryResult();
    if (data.size() < qsizetype(size))
        return -1;
    // The buffer may be null when just the read itself is wanted.
    if (buffer && size)
        std::memcpy(buffer, data.constData(), size);
    return int(size);
}

qint64 TargetWriteValue(quint64 address, unsigned size, quint64 value)
{
    if (!CheckTargetMemoryAccess())
        return -1;
    const char* name = size == 1 ? "Target.WriteU8"
                       : size == 2 ? "Target.WriteU16"
                       : size == 4 ? "Target.WriteU32"
                       : size == 8 ? "Target.WriteU64"
                                   : nullptr;
    if (!name) {
        qWarning("Unsupported write size");
        return -1;
    }
    // Bits beyond the access size are dropped: 0x1FF written with size 1 is passed as 0xFF.
    const I64 result = ExecuteCommand(IdOf(name), ScriptAddressText(address), ScriptHexText(Mask(value, int(size) * 8)));
    if (result < 0)
        return result;
    // The write job is posted before the job that ends the download. A command that failed has
    // returned above without posting either.
    PostCommandAndWait(JT_WRITE_MEM, false);
    PostCommandAndWait(JT_END_DOWNLOAD, false);
    return result;
}

// Goes through the script path, so the waits of the command's table row apply here as well.
qint64 ShowNextResult()
{
    return RunScriptCommandFunction(IdOf("Show.NextResult"), nullptr, 0);
}

qint64 ShowPrevResult()
{
    return RunScriptCommandFunction(IdOf("Show.PrevResult"), nullptr, 0);
}
