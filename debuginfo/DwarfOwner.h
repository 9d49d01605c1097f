#pragma once
// Owners of the DWARF reader's heap records: a unique_ptr that hands the
// record to the reader's matching release function.
#include <memory>

namespace dwarf {
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* record) const
    {
        Release(record);
    }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;
} // namespace dwarf
