/*
 * Take fills a batch on the calling thread with times, record bytes and the rows that have no
 * program. Start then has Compute run the programs over the copied bytes, inline or on the global
 * thread pool, so Compute reads the batch's own copies and not the store. Start belongs after
 * Take, and the values of program rows are valid only once Done returns true.
 */
#include "views/timeline/SampledRecordBatch.h"

#include "target/samples/SamplingStores.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"

#include <QThreadPool>

#include <cstring>

std::shared_ptr<SampledRecordBatch> SampledRecordBatch::Take(CDataSamplingSetupModel* setup, int rows, U64 first,
                                                             U64 count)
{
    auto batch = std::make_shared<SampledRecordBatch>();
    batch->m_first = first;
    batch->m_count = count;
    batch->m_rows = setup ? std::max(rows, 0) : 0;
    const U32 recordSize = kvb_samples::RecordSize();
    // The stride is the store's record size less 8 bytes: 24 gives 16. A size of 8 or less gives
    // 0, and then no bytes are copied.
    batch->m_recordSize = recordSize > 8 ? U64(recordSize - 8) : 0;
    batch->m_times.resize(size_t(count));
    batch->m_values.assign(size_t(count) * size_t(batch->m_rows), 0.0);
    batch->m_records = QByteArray(qsizetype(count * batch->m_recordSize), '\0');
    auto* records = reinterpret_cast<U8*>(batch->m_records.data());
    if (setup && first >= 1)
        batch->m_previousTime = GetDataSampleTime(setup, I64(first - 1));
    for (U64 i = 0; i < count && setup; ++i) {
        batch->m_times[size_t(i)] = GetDataSampleTime(setup, I64(first + i));
        if (const U8* bytes = kvb_samples::RecordData(first + i); bytes && batch->m_recordSize)
            std::memcpy(records + i * batch->m_recordSize, bytes, size_t(batch->m_recordSize));
    }
    batch->m_programs.resize(size_t(batch->m_rows));
    for (int row = 0; row < batch->m_rows; ++row) {
        batch->m_programs[size_t(row)] = setup->GetSampledProgram(row);
        if (const auto& program = batch->m_programs[size_t(row)]) {
            // Work is program steps times records: 50 steps over 4,000 records make 200,000, which
            // Start still computes inline.
            batch->m_steps += U64(program->StepCount()) * count;
            continue;
        }
        // No program: the full evaluation, which only this thread may run.
        double* out = batch->m_values.data() + size_t(row) * size_t(count);
        for (U64 i = 0; i < count; ++i)
            out[i] = GetSampledExpressionValue(setup->GetExpression(row), first + i);
    }
    return batch;
}

void SampledRecordBatch::Start()
{
    if (m_steps <= kInlineSteps) {
        Compute();
        return;
    }
    // The captured shared pointer keeps the batch alive until the worker has finished, even if its
    // owner drops it.
    QThreadPool::globalInstance()->start([self = shared_from_this()] { self->Compute(); });
}

void SampledRecordBatch::Compute()
{
    const auto* records = reinterpret_cast<const U8*>(m_records.constData());
    for (int row = 0; row < m_rows; ++row) {
        if (const auto& program = m_programs[size_t(row)])
            program->EvaluateRecords(records, m_recordSize, m_recordSize, m_count,
                                     m_values.data() + size_t(row) * size_t(m_count));
    }
    // The release store pairs with the acquire load in Done: a reader that sees true also sees the
    // values.
    m_done.store(true, std::memory_order_release);
}
