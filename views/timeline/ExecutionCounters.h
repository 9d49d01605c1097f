#pragma once
// The code profile's execution counter images: one 64-bit counter per
// halfword of the program, in four value stores (fetch counts, not-executed
// counts, and a second image of each that a snapshot load fills, so that
// the live trace adds to the loaded counts), each with an extra value (the
// fetches seen outside the program's instruction ranges). And their two
// records in a debug snapshot.
#include "foundation/CompressedFile.h"
#include "foundation/Types.h"

enum : int {
    EXEC_COUNTER_FETCH = 0,
    EXEC_COUNTER_NOT_EXECUTED = 1,
    EXEC_COUNTER_FETCH_2 = 2,
    EXEC_COUNTER_NOT_EXECUTED_2 = 3,
    EXEC_COUNTER_IMAGES = 4,
};

// The value-store slot of an image (created on first use), or
// kValueStoreNone.
U32 ExecCounterStore(int image);
U64 ExecCounterExtra(int image);
void SetExecCounterExtra(int image, U64 value);
// Every counter and extra value back to 0.
void ResetExecutionCounters();

// Both records' estimated bytes: program image bytes * 8 + 20.
U64 EstimateCounterRecordsSize();
// The fetch record (the sum of both fetch images), then the not-executed
// record: 0 or -1.
int SaveExecutionCounters(CompressedFile file);
int SaveCounterRecord(U32 store, U64 extra, CompressedFile file);
// One record into the image: 0, -2 when no record is next, -1.
int LoadCounterRecord(int image, CompressedFile file);
