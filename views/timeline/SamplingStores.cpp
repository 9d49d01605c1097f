/*
 * Fixed answers for the power and the KVB sample store: counts are 0, record data is null, power
 * times are all ones or -1, and the setters of both stores keep nothing. The one value held is the
 * power average length, which its setter writes and its getter returns.
 */
#include "views/timeline/SamplingStores.h"

// Until the stores are connected every answer is that of an empty store.
namespace power_samples {
U64 Count() { return 0; }
U64 TimeUs(U64) { return ~U64(0); }
I64 FirstTimeUs() { return -1; }
U32 Value(U64) { return 0; }
double MovingAverage(U64, int) { return 0; }
U64 RowAtUs(U64) { return ~U64(0); }
void Clear() {}
// Reports the whole block as taken, while Count stays at 0.
U32 Add(U32 count, const U64*, bool) { return count; }
void SetFrequency(U32) {}
void SetValueScale(U32) {}
U32 ValueScale() { return 1000; }
void SetMaximum(U64) {}
U64 Maximum() { return 10000000; }
void SetUniformSpacing(bool) {}
bool UniformSpacing() { return false; }
} // namespace power_samples

namespace kvb_samples {
QList<Entry> Entries() { return {}; }
void Configure(const QList<Entry>&, U64) {}
void Clear() {}
U64 Add(const U8*, U64) { return 0; }
U64 Held() { return 0; }
U64 Written() { return 0; }
U32 RecordSize() { return 0; }
bool Wrapped() { return false; }
U64 RecordTime(U64) { return 0; }
const U8* RecordData(U64) { return nullptr; }
// The caller's time is overwritten with 0 as well, so the requested time does not survive the
// call.
U64 FindAtTime(U64& timeUs) { timeUs = 0; return 0; }
void MarkAllUnread() {}
} // namespace kvb_samples

namespace sample_time {
namespace {
int g_powerAverageLength = 0;
}
I64 SinceTimeMarker(I64 picoseconds) { return picoseconds; }
int PowerAverageFilterLength() { return g_powerAverageLength; }
void SetPowerAverageFilterLength(int samples) { g_powerAverageLength = samples; }
} // namespace sample_time
