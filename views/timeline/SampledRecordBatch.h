#pragma once
// A block of KVB sample records with the value of every sampled expression
// in each: the records' times and bytes are taken on the user-interface
// thread, the values computed by the expressions' compiled programs on a
// worker thread when the work is large (at once when it is small), so that
// records arriving fast never hold the window. An expression without a
// program is evaluated in full when the block is taken.
#include "foundation/Types.h"
#include "views/timeline/SampledExpressionProgram.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <vector>

class CDataSamplingSetupModel;

class SampledRecordBatch : public std::enable_shared_from_this<SampledRecordBatch> {
public:
    // The records first to first + count - 1 of the store, for the model's
    // first rows expressions; user-interface thread.
    static std::shared_ptr<SampledRecordBatch> Take(CDataSamplingSetupModel* setup, int rows, U64 first, U64 count);
    // Computes the values; Done() tells when they are there.
    void Start();
    bool Done() const { return m_done.load(std::memory_order_acquire); }

    U64 Count() const { return m_count; }
    int Rows() const { return m_rows; }
    U64 First() const { return m_first; }
    // The record's time (picoseconds, as the data pane draws it).
    U64 Time(U64 i) const { return m_times[size_t(i)]; }
    // The time of the record before the first (0 before record 0).
    U64 PreviousTime() const { return m_previousTime; }
    double Value(U64 i, int row) const { return m_values[size_t(row) * size_t(m_count) + size_t(i)]; }

    // Work below this many program steps is done at once.
    static constexpr U64 kInlineSteps = 200000;

private:
    void Compute();

    U64 m_first = 0;
    U64 m_count = 0;
    int m_rows = 0;
    U64 m_recordSize = 0;
    U64 m_steps = 0;
    U64 m_previousTime = 0;
    QByteArray m_records;
    std::vector<U64> m_times;
    std::vector<std::shared_ptr<const SampledExpressionProgram>> m_programs;
    // Row by row: the values of every record.
    std::vector<double> m_values;
    std::atomic<bool> m_done{false};
};
