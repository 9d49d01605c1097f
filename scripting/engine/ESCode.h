// Compiled functions: the stack-machine byte code, its line table, number
// constants and the function's parameter and local names.
#pragma once

#include "scripting/engine/ESValue.h"

#include <QString>

#include <cstdint>
#include <vector>

enum ESOpcode : uint8_t {
    OP_NUM = 0,
    OP_NUM_0, OP_NUM_1, OP_NUM_2, OP_NUM_3, OP_NUM_4, OP_NUM_M1,
    OP_NULL = 7, OP_TRUE, OP_FALSE, OP_UNDEFINED,
    OP_THIS = 11,
    OP_STR = 12,
    OP_NEW = 13,
    OP_NEWA = 14,
    OP_DROP = 15,
    OP_DUP = 16,
    OP_VOID = 17,
    OP_TYPEOF = 18,
    OP_ENUM = 19,
    OP_NEXT = 20,
    OP_CLOSURE = 21,
    OP_MKARRAY = 22,
    OP_NEWOBJ = 23,
    OP_WITH = 24,
    OP_ENDWITH = 25,
    OP_INITF = 26,
    OP_CALLW = 27, OP_CALLF, OP_CALLG, OP_CALLA, OP_CALLAM, OP_CALLL, OP_CALLLM, OP_CALLX,
    OP_GETW = 35, OP_GETF, OP_GETG, OP_GETA, OP_GETL, OP_GETAM, OP_GETLM, OP_GETX,
    OP_PUTW = 43, OP_PUTF, OP_PUTG, OP_PUTA, OP_PUTL, OP_PUTAM, OP_PUTLM, OP_PUTX,
    OP_ADD = 51, OP_ADDX, OP_SUB, OP_SUBX, OP_MUL, OP_MULX, OP_DIV, OP_DIVX, OP_MOD, OP_MODX,
    OP_BITAND = 61, OP_BITANDX, OP_BITOR, OP_BITORX, OP_BITXOR, OP_BITXORX,
    OP_SHL = 67, OP_SHLX, OP_SHR, OP_SHRX, OP_USHR, OP_USHRX,
    OP_INC = 73, OP_INCG, OP_INCA, OP_INCL, OP_INCM, OP_INCLM,
    OP_DEC = 79, OP_DECG, OP_DECA, OP_DECL, OP_DECAM, OP_DECLM,
    OP_PREINCX = 85, OP_POSTINCX, OP_PREDECX, OP_POSTDECX,
    OP_DELETEW = 89, OP_DELETEX,
    OP_LT = 91, OP_LE, OP_EQ, OP_NE, OP_IDENTITY, OP_NIDENTITY,
    OP_LOGNOT = 97, OP_BITNOT, OP_POS, OP_NEG,
    OP_LOGAND = 101, OP_LOGOR,
    OP_J = 103, OP_JT, OP_JF, OP_JT_DROP, OP_JLT,
    OP_RET = 108, OP_RETU = 109,
    // Increment and decrement of a property: o x -> the new (PRE) or old
    // (POST) number; the by-name forms above touch a scope-chain variable.
    OP_PREINCP = 110, OP_POSTINCP, OP_PREDECP, OP_POSTDECP,
};

struct ESCode {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> lines;
    std::vector<double> constants;
    int32_t parameterCount = 0;
    int32_t localCount = 0;
    bool argumentsPrologue = false;
    bool needsActivation = false;
    std::vector<ESProperty> names;
    // The names that name operands stand for, by operand value.
    std::vector<const ESName*> nameRefs;

    const ESName* NameRef(int operand) const
    {
        return size_t(operand) < nameRefs.size() ? nameRefs[size_t(operand)] : ESNames().empty;
    }

    int32_t Length() const { return int32_t(bytes.size()); }
    void Emit(uint8_t byte, int32_t line)
    {
        bytes.push_back(byte);
        lines.push_back(line);
    }
    ESCode* Copy() const { return new ESCode(*this); }
    // Bytes the code and its tables take.
    size_t Footprint() const
    {
        return sizeof(ESCode) + bytes.capacity() + lines.capacity() * sizeof(int32_t) +
               constants.capacity() * sizeof(double) + names.capacity() * sizeof(ESProperty) +
               nameRefs.capacity() * sizeof(const ESName*);
    }
    int Operand(int offset) const { return (bytes[offset] << 8) | bytes[offset + 1]; }
};

// Mnemonic of an opcode, empty for an unknown byte and NIDENTITY.
const char* ESOpcodeMnemonic(int op);
// Number of operand bytes that follow the opcode.
int ESOperandBytes(int op);
// One listing line (without line end) of the instruction at offset;
// the offset of the next instruction through next.
QString ESListInstruction(const ESObject* global, const ESCode& code, int offset, int* next);
