#pragma once
// The execution counters' two records in a debug snapshot: the fetch counts
// and the not-executed counts of the program's sections.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"
#include "target/trace/ExecutionCounters.h"

// Both records' estimated bytes: program image bytes * 8 + 20.
U64 EstimateCounterRecordsSize();
// The fetch record (the sum of both fetch images), then the not-executed
// record: 0 or -1.
int SaveExecutionCounters(CompressedFile file);
int SaveCounterRecord(U32 store, U64 extra, CompressedFile file);
// One record into the image: 0, -2 when no record is next, -1.
int LoadCounterRecord(int image, CompressedFile file);
