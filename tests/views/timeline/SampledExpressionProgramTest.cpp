// A sampled expression compiled once gives, for every record, the value the
// full evaluation gives on the same bytes (the evaluator's own values are
// checked against a host program's elsewhere); shapes whose operands do not
// lie at fixed places are left to the full evaluation; a long sum compiles to
// steps linear in its terms.
#include "symbols/CExpression.h"
#include "tests/support/RepeatedText.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/SampledExpressionProgram.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>

using namespace symbols_test;

namespace {

class SampledExpressionProgramTest : public ProgramFixture {
protected:
    // The expression evaluated once, as when it is added, and its record
    // layout: the ranges it read, sorted and merged.
    static QList<ExprMemRange> AddAsSampled(CExpression& e)
    {
        e.Evaluate(CSrcLoc{});
        return MergeSampleRanges(e.GetRangesRead());
    }

    static U64 RecordBytes(const QList<ExprMemRange>& blocks)
    {
        U64 total = 0;
        for (const ExprMemRange& b : blocks)
            total += b.size;
        return total;
    }
};

bool SameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Every operator the program computes, on every integer width and
// signedness and on float and double, on records of random bytes (which hit
// zero divisors, sign bits and NaNs): the program's value is the full
// evaluation's, record by record.
TEST_F(SampledExpressionProgramTest, ValuesEqualTheFullEvaluationOnRandomRecords)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    const struct {
        const char* text;
        bool compiled;
    } cases[] = {
        {"e_i", true},
        {"e_uc", true},
        {"e_ull", true},
        {"e_d", true},
        {"e_i + e_j * 2 - e_u", true},
        {"e_i / e_j + e_i % e_j", true},
        {"e_u / e_i + e_big % e_c", true},
        {"e_s * e_us + e_c * e_uc", true},
        {"e_ll * 3LL - e_ull", true},
        {"e_f * e_g + e_j", true},
        {"e_d / e_e - e_f", true},
        {"e_f - e_g * e_i", true},
        {"e_i < e_u", true},
        {"e_f > e_g && e_i || e_zero", true},
        {"!e_f + !e_i + -e_i + -e_f + ~e_j + -e_u", true},
        {"(e_j << 4) + (e_i >> 1) + (e_uc << e_j)", true},
        {"e_i & 0xFF | e_j ^ e_u", true},
        {"e_arr[5] + e_arr[0] + e_arr[2 + 1]", true},
        {"e_outer_v.mid.in.c + e_outer_v.first * e_outer_v.last", true},
        {"e_nodes[2].v", true},
        {"e_col + 1", true},
        {"sizeof e_outer_v + e_i", true},
        // Operands reached through values read from the record, casts and
        // bit fields: evaluated in full.
        {"e_head->next->v", false},
        {"*e_ptr", false},
        {"e_arr[e_idx]", false},
        {"(unsigned char)e_s", false},
        {"e_bf.delta", false},
    };
    U64 state = 88172645463325252ull;
    for (const auto& c : cases) {
        CExpression added(QString::fromLatin1(c.text));
        const QList<ExprMemRange> blocks = AddAsSampled(added);
        ASSERT_GE(added.GetErrorCode(), 0) << c.text;
        const auto program = SampledExpressionProgram::Compile(added, blocks);
        EXPECT_EQ(program != nullptr, c.compiled) << c.text;
        if (!program)
            continue;
        CExpression full(QString::fromLatin1(c.text));
        QByteArray record(qsizetype(RecordBytes(blocks)), '\0');
        for (int r = 0; r < 200; ++r) {
            for (char& byte : record) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                // Every fourth record of zeros and ones only: zero divisors
                // and small shifts.
                byte = char(r % 4 == 0 ? (state & 1) : (state >> 32));
            }
            const auto* bytes = reinterpret_cast<const U8*>(record.constData());
            const double expected = SampledExpressionProgram::EvaluateInFull(full, blocks, bytes, U64(record.size()));
            const double got = program->Evaluate(bytes, U64(record.size()));
            ASSERT_TRUE(SameValue(got, expected)) << c.text << " record " << r << ": " << got << " vs " << expected;
        }
        // A record shorter than the places it reads gives 0, as the full
        // evaluation's failed read does.
        if (record.size() > 0)
            EXPECT_EQ(program->Evaluate(reinterpret_cast<const U8*>(record.constData()), 0), 0.0) << c.text;
    }
}

// A sum of 256 terms (the longest chain an expression holds today) compiles
// to one load and one addition a term, and its value on the record is 256
// times the term's.
TEST_F(SampledExpressionProgramTest, LongSumCompilesToStepsLinearInItsTerms)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    for (const int terms : {1, 16, 256}) {
        CExpression added(qtest_support::RepeatedText("e_i", "+e_i", terms - 1));
        const QList<ExprMemRange> blocks = AddAsSampled(added);
        ASSERT_EQ(blocks.size(), 1) << terms;
        const auto program = SampledExpressionProgram::Compile(added, blocks);
        ASSERT_NE(program, nullptr) << terms;
        EXPECT_EQ(program->StepCount(), 2 * terms - 1);
        const I32 value = -7;
        EXPECT_EQ(program->Evaluate(reinterpret_cast<const U8*>(&value), 4), double(-7 * terms));
        // Many records at once, as a block is evaluated.
        std::vector<I32> records(1000);
        for (size_t i = 0; i < records.size(); ++i)
            records[i] = I32(i) - 500;
        std::vector<double> values(records.size());
        program->EvaluateRecords(reinterpret_cast<const U8*>(records.data()), 4, 4, records.size(), values.data());
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(values[i], double(I64(records[i]) * terms)) << terms << " record " << i;
    }
}
