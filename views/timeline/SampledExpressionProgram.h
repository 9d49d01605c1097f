#pragma once
// A sampled expression compiled once for the records of a sampling session:
// a flat list of steps (loads from the record's bytes at offsets fixed when
// compiled, constants, and the value operators) that gives the value of the
// expression for one record in time linear in its terms, with no name looked
// up and nothing shared with the user-interface thread, so that records can
// be evaluated on a worker thread while they arrive.
//
// It takes the shapes whose every operand lies at a fixed address: names of
// objects in memory, their members ("." and "::"), array elements at
// constant indexes, and number constants, under the unary, arithmetic,
// bitwise, shift, comparison and logical operators on base types. Another
// shape (pointers followed, casts, registers, bit fields) gives no program:
// such an expression is evaluated in full for every record.
#include "foundation/Types.h"
#include "symbols/ExprMemoryImage.h"

#include <QList>

#include <memory>
#include <vector>

class CExpression;

class SampledExpressionProgram {
public:
    // The program of an expression evaluated once (against the target or an
    // image), for records whose bytes are the blocks laid one after another;
    // null for a shape it does not take, or when it does not give the full
    // evaluation's values on a set of test records.
    static std::shared_ptr<const SampledExpressionProgram> Compile(const CExpression& expression,
                                                                   const QList<ExprMemRange>& blocks);

    // The value on one record's bytes; 0 where the full evaluation fails (a
    // record too short, a shift past the width).
    double Evaluate(const U8* bytes, U64 size) const;
    // The values of count records lying stride bytes apart, each of size
    // bytes, into out.
    void EvaluateRecords(const U8* records, U64 stride, U64 size, U64 count, double* out) const;
    int StepCount() const { return int(m_steps.size()); }

    // Evaluates the expression in full on the image built from the blocks
    // and bytes, as a sampled record is without a program.
    static double EvaluateInFull(CExpression& expression, const QList<ExprMemRange>& blocks, const U8* bytes,
                                 U64 size);

    struct NumberType {
        bool isFloat = false;
        bool isSigned = false;
        bool isBool = false;
        U8 size = 0;
        // C's promoted integer type: byte size and signedness.
        U8 promotedSize = 0;
        bool promotedSigned = false;
    };
    enum class Op : U8 { Load, Constant, Unary, Binary };
    struct Step {
        Op op = Op::Constant;
        U32 kind = 0;
        NumberType type;
        NumberType left;
        NumberType right;
        U64 offset = 0;
        I64 integer = 0;
        double floating = 0;
    };

private:
    struct Value {
        I64 integer = 0;
        double floating = 0;
    };
    bool Run(const U8* bytes, U64 size, Value* stack, double* result) const;

    std::vector<Step> m_steps;
    U64 m_bytesNeeded = 0;
    size_t m_stackDepth = 0;
};
