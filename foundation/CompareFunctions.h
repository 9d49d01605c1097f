#pragma once
// Compare functions of the sorted containers. Each is called with a key and
// an element and returns a negative value, 0 or a positive value; when the
// key is greater than the element it first stores the element's address in
// the last-smaller cell (when one is given), so that a failed binary search
// still yields the nearest smaller element.
#include "foundation/Types.h"

using CompareFunction = int (*)(const void* key, const void* element, const void** lastSmaller);

int CompareInt64(const void* key, const void* element, const void** lastSmaller);
int CompareUInt64(const void* key, const void* element, const void** lastSmaller);
// Equal when neither is less or greater; a NaN on either side counts as
// greater and is recorded.
int CompareDouble(const void* key, const void* element, const void** lastSmaller);

// A record ordered by its end address (start + size); the key is a record of
// the same form. A null size counts as 0.
struct EndAddressRecord {
    U64 start;
    const U64* size;
};
int CompareRecordEnd(const void* key, const void* element, const void** lastSmaller);
