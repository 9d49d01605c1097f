#pragma once
// Locations the compiler computes: a DWARF expression kept whole and run on
// a stack when the frame it applies to is known (captures read through a
// closure pointer, values derived from registers at -O2, values a parameter
// had on entry), and objects in pieces that a location of two pieces cannot
// hold (a composite of such expressions, one per piece). The expressions
// are kept once per program run in a pool, so a location piece can name one
// by pointer and still be copied freely.
#include "debuginfo/ElfSymLoc.h"
#include "foundation/Types.h"

#include <vector>

struct ComputedExpression;
struct DwarfContext;
struct DwarfLocDesc;
struct DwarfUnit;
struct ElfFile;

struct ComputedOp {
    U8 code = 0;
    U64 operand1 = 0;
    U64 operand2 = 0;
    U64 offset = 0;                             // of the operation in its expression
    U8 typeSize = 0;                            // typed operations: 0 is the generic type
    bool typeSigned = false;
    bool typeFloat = false;
    const ComputedExpression* nested = nullptr; // DW_OP_entry_value's expression
    U8 bytes[8] = {};                           // DW_OP_implicit_value, DW_OP_const_type
};

// One part of an object described in pieces: its place in the object and
// the expression of its value or place; none when the compiler dropped it
// (optimized out).
struct ComputedPart {
    U64 offset = 0;
    U64 size = 0;
    const ComputedExpression* expression = nullptr;
};

struct ComputedExpression {
    std::vector<ComputedOp> ops;
    U8 addressSize = 4;
    // A composite (an object in pieces) has parts instead of operations.
    std::vector<ComputedPart> parts;
    // The bytes of the result from here on are the value: a part of an
    // object that lies inside a piece.
    U32 partOffset = 0;
};

// What running an expression needs from the frame it applies to; each
// answer false when the frame cannot give it.
class ComputedLocationReads {
public:
    virtual ~ComputedLocationReads() = default;
    virtual bool Register(U32 reg, U64* value) = 0;
    virtual bool Memory(U64 address, U32 size, U64* value) = 0;
    virtual bool FrameBase(U64* value) = 0;
    virtual bool Cfa(U64* value) = 0;
    // The value the nested expression (a register, as a rule) had when the
    // function was entered.
    virtual bool EntryValue(const ComputedExpression& inner, U64* value) = 0;
};

enum class ComputedResult { Address, Value, Register, Unavailable };

// Runs the expression; *out is the object's address, its value, or (for an
// expression of one register) the register's number.
ComputedResult ELF_RunComputed(const ComputedExpression& expression, ComputedLocationReads& reads, U64* out);

// The pooled expression of a description: null when it holds an operation
// the machine does not run. unit resolves the base types of typed
// operations (may be null: they are then the generic type).
const ComputedExpression* ELF_MakeComputed(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                           const DwarfLocDesc* desc);

// The composite of a description in pieces (DW_OP_piece) when one of them
// needs computing or they are more than a location holds; null otherwise
// (or when a part holds an operation the machine does not run).
const ComputedExpression* ELF_MakeComposite(ElfFile* file, DwarfContext* context, const DwarfUnit* unit,
                                            const DwarfLocDesc* desc);

// The location of the part [offset, offset + size) of a composite: the
// piece that holds it (a piece computed with the part's offset in it), or
// no location when that piece was dropped or the part spans pieces.
ELF_SYM_LOC ELF_CompositePart(const ComputedExpression& composite, U64 offset, U64 size);

// A location piece naming the expression, and back.
ELF_SYM_LOC_PIECE ELF_ComputedPiece(const ComputedExpression* expression);
const ComputedExpression* ELF_PieceComputed(const ELF_SYM_LOC_PIECE& piece);

// The number of the register an expression of one register operation
// (a register, or a register's value of a type) names, or -1.
int ELF_ComputedSingleRegister(const ComputedExpression& expression);

// A register's value as a value of size bytes: one wider than a register
// of width bytes continues in the next register. False when a register
// cannot be read or the value needs more than two.
bool ELF_ReadTypedRegister(ComputedLocationReads& reads, U32 reg, U8 size, U8 width, U64* value);
