/*
 * Compares a key with an element through untyped pointers: each wrapper picks the type, loads both
 * values and returns -1, 0, or 1 through Greater, which also records the element's address.
 */
#include "foundation/CompareFunctions.h"

#include <cstring>

namespace {

template<typename T>
T Load(const void* p)
{
    // Copying the bytes lets the pointer be unaligned for T.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

int Greater(const void* element, const void** lastSmaller)
{
    // Written for the greater case alone, so a smaller or equal element leaves an earlier record
    // standing.
    if (lastSmaller)
        *lastSmaller = element;
    return 1;
}

template<typename T>
int CompareOrdered(const void* key, const void* element, const void** lastSmaller)
{
    const T k = Load<T>(key);
    const T e = Load<T>(element);
    if (k < e)
        return -1;
    if (k > e)
        return Greater(element, lastSmaller);
    return 0;
}

U64 RecordEnd(const void* p)
{
    const EndAddressRecord r = Load<EndAddressRecord>(p);
    // Start 100 with size 20 ends at 120; the sum wraps beyond the U64 range.
    return r.start + (r.size ? *r.size : 0);
}

} // namespace

int CompareInt64(const void* key, const void* element, const void** lastSmaller)
{
    return CompareOrdered<I64>(key, element, lastSmaller);
}

int CompareUInt64(const void* key, const void* element, const void** lastSmaller)
{
    return CompareOrdered<U64>(key, element, lastSmaller);
}

int CompareDouble(const void* key, const void* element, const void** lastSmaller)
{
    const double k = Load<double>(key);
    const double e = Load<double>(element);
    if (k < e)
        return -1;
    // NaN fails both tests and reaches Greater; CompareOrdered would return 0 for it.
    if (k == e)
        return 0;
    return Greater(element, lastSmaller);
}

int CompareRecordEnd(const void* key, const void* element, const void** lastSmaller)
{
    const U64 k = RecordEnd(key);
    const U64 e = RecordEnd(element);
    if (k < e)
        return -1;
    if (k > e)
        return Greater(element, lastSmaller);
    return 0;
}
