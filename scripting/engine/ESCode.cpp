/*
 * Turns byte code back into readable listing lines. One table, indexed by opcode, gives each
 * mnemonic and its number of operand bytes, and the lookups answer unknown opcodes with an empty
 * text or 0. ESListInstruction uses them to decode one instruction and to report where the next
 * one starts, so a caller lists a function by feeding that offset back in until it reaches the
 * code's length. Operands become names through the function's own tables or, for globals, through
 * the global object.
 */
#include "scripting/engine/ESCode.h"

#include <array>

namespace {

struct ESOpcodeInfo {
    const char* mnemonic;
    int operandBytes;
};

// The position is the opcode, so the order has to follow ESOpcode: entry 35 is GETW and OP_GETW is
// 35. The byte counts have to match what the code generator emits: 0 for Emit, 2 for EmitOp16, 4
// for EmitOp16x2. Entry 96, OP_NIDENTITY, has an empty mnemonic and is listed like an unknown
// byte.
constexpr std::array<ESOpcodeInfo, 114> kOpcodeInfo = {{
    {"NUM", 2},       {"NUM_0", 0},    {"NUM_1", 0},     {"NUM_2", 0},    {"NUM_3", 0},       {"NUM_4", 0},
    {"NUM_M1", 0},    {"NULL", 0},     {"TRUE", 0},      {"FALSE", 0},    {"UNDEFINED", 0},   {"THIS", 0},
    {"STR", 2},       {"NEW", 0},      {"NEWA", 2},      {"DROP", 0},     {"DUP", 0},         {"VOID", 0},
    {"TYPEOF", 0},    {"ENUM", 0},     {"NEXT", 2},      {"CLOSURE", 2},  {"MKARRAY", 2},     {"NEWOBJ", 0},
    {"WITH", 0},      {"ENDWITH", 0},  {"INITF", 2},     {"CALLW", 4},    {"CALLF", 4},       {"CALLG", 4},
    {"CALLA", 4},     {"CALLAM", 4},   {"CALLL", 4},     {"CALLLM", 4},   {"CALLX", 2},       {"GETW", 2},
    {"GETF", 2},      {"GETG", 2},     {"GETA", 2},      {"GETL", 2},     {"GETAM", 2},       {"GETLM", 2},
    {"GETX", 0},      {"PUTW", 2},     {"PUTF", 2},      {"PUTG", 2},     {"PUTA", 2},        {"PUTL", 2},
    {"PUTAM", 2},     {"PUTLM", 2},    {"PUTX", 0},      {"ADD", 0},      {"ADDX", 0},        {"SUB", 0},
    {"SUBX", 0},      {"MUL", 0},      {"MULX", 0},      {"DIV", 0},      {"DIVX", 0},        {"MOD", 0},
    {"MODX", 0},      {"BITAND", 0},   {"BITANDX", 0},   {"BITOR", 0},    {"BITORX", 0},      {"BITXOR", 0},
    {"BITXORX", 0},   {"SHL", 0},      {"SHLX", 0},      {"SHR", 0},      {"SHRX", 0},        {"USHR", 0},
    {"USHRX", 0},     {"INC", 0},      {"INCG", 2},      {"INCA", 2},     {"INCL", 2},        {"INCM", 2},
    {"INCLM", 2},     {"DEC", 0},      {"DECG", 2},      {"DECA", 2},     {"DECL", 2},        {"DECAM", 2},
    {"DECLM", 2},     {"PREINCX", 0},  {"POSTINCX", 0},  {"PREDECX", 0},  {"POSTDECX", 0},    {"DELETEW", 2},
    {"DELETEX", 0},   {"LT", 0},       {"LE", 0},        {"EQ", 0},       {"NE", 0},          {"IDENTITY", 0},
    {"", 0},          {"LOGNOT", 0},   {"BITNOT", 0},    {"POS", 0},      {"NEG", 0},         {"LOGAND", 2},
    {"LOGOR", 2},     {"J", 2},        {"JT", 2},        {"JF", 2},       {"JT_DROP", 2},     {"JLT", 2},
    {"RET", 0},       {"RETU", 0},     {"PREINCP", 0},   {"POSTINCP", 0}, {"PREDECP", 0},     {"POSTDECP", 0},
}};

// Parameters come first in names and locals follow, so callers add parameterCount to a local's
// slot: with 2 parameters, local 1 is names[3].
QString SlotNameText(const ESCode& code, int position)
{
    if (position < 0 || size_t(position) >= code.names.size() || !code.names[size_t(position)].name)
        return QStringLiteral("(null)");
    return code.names[size_t(position)].name->text;
}

QString NameText(const ESCode& code, int operand)
{
    return code.NameRef(operand)->text;
}

// Prints the slot even when no name is found for it, so the operand can still be read from the
// listing.
QString GlobalText(const ESObject* global, int slot)
{
    QString name = QStringLiteral("(null)");
    if (global && size_t(slot) < global->properties.size() && global->properties[size_t(slot)].name)
        name = global->properties[size_t(slot)].name->text;
    return QStringLiteral("\t%1 [idx=%2]").arg(name).arg(slot);
}

} // namespace

const char* ESOpcodeMnemonic(int op)
{
    if (op < 0 || op >= int(kOpcodeInfo.size()))
        return "";
    return kOpcodeInfo[size_t(op)].mnemonic;
}

int ESOperandBytes(int op)
{
    if (op < 0 || op >= int(kOpcodeInfo.size()))
        return 0;
    return kOpcodeInfo[size_t(op)].operandBytes;
}

// The offset must lie inside the code, as the opcode byte is read without a check. For example the
// bytes 1D 00 05 00 02 at offset 0 are CALLG with slot 5 and 2 arguments: the line ends in
// [idx=5], #2 and next becomes 5.
QString ESListInstruction(const ESObject* global, const ESCode& code, int offset, int* next)
{
    // Four hex digits, so offset 26 starts the line with 001a.
    QString line = QStringLiteral("%1:  ").arg(offset, 4, 16, QLatin1Char('0'));
    const int op = code.bytes[size_t(offset)];
    const char* mnemonic = ESOpcodeMnemonic(op);
    const int size = ESOperandBytes(op);
    // An unknown opcode, a plain INC or DEC and an instruction cut off by the end of the code
    // print the offset alone. Moving on by one byte keeps the caller's loop going and keeps next
    // within the code's length.
    if (!*mnemonic || op == OP_INC || op == OP_DEC || offset + 1 + size > code.Length()) {
        *next = offset + 1;
        return line;
    }
    *next = offset + 1 + size;
    // Operands are big-endian 16-bit values; the second one is the argument count of a call.
    const int a = size >= 2 ? code.Operand(offset + 1) : 0;
    const int b = size >= 4 ? code.Operand(offset + 3) : 0;
    line += QLatin1String(mnemonic);
    switch (op) {
    case OP_NUM:
        line += QStringLiteral("\t%1").arg(size_t(a) < code.constants.size() ? code.constants[size_t(a)] : 0.0, 0, 'g');
        break;
    case OP_STR: case OP_GETW: case OP_GETF: case OP_PUTW: case OP_PUTF: case OP_INITF: case OP_DELETEW:
        line += QLatin1Char('\t') + NameText(code, a);
        break;
    case OP_GETG: case OP_PUTG: case OP_INCG: case OP_DECG:
        line += GlobalText(global, a);
        break;
    case OP_GETA: case OP_GETAM: case OP_PUTA: case OP_PUTAM: case OP_INCA: case OP_INCM: case OP_DECA:
    case OP_DECAM:
        line += QLatin1Char('\t') + SlotNameText(code, a);
        break;
    case OP_GETL: case OP_GETLM: case OP_PUTL: case OP_PUTLM: case OP_INCL: case OP_INCLM: case OP_DECL:
    case OP_DECLM:
        line += QLatin1Char('\t') + SlotNameText(code, code.parameterCount + a);
        break;
    case OP_CALLW: case OP_CALLF:
        line += QStringLiteral("\t%1, #%2").arg(NameText(code, a)).arg(b);
        break;
    case OP_CALLG:
        line += GlobalText(global, a) + QStringLiteral(", #%1").arg(b);
        break;
    case OP_CALLA: case OP_CALLAM:
        line += QStringLiteral("\t%1, #%2").arg(SlotNameText(code, a)).arg(b);
        break;
    case OP_CALLL: case OP_CALLLM:
        line += QStringLiteral("\t%1, #%2").arg(SlotNameText(code, code.parameterCount + a)).arg(b);
        break;
    case OP_NEWA: case OP_CLOSURE: case OP_MKARRAY: case OP_CALLX:
        line += QStringLiteral("\t#%1").arg(a);
        break;
    case OP_LOGAND: case OP_LOGOR: case OP_J: case OP_JT: case OP_JF: case OP_JT_DROP: case OP_JLT: case OP_NEXT:
        // Jump operands are absolute code offsets, printed in the same hex form as the start of
        // each line so that a target can be looked up.
        line += QStringLiteral("\t%1").arg(a, 4, 16, QLatin1Char('0'));
        break;
    default:
        break;
    }
    return line;
}
