#include "scripting/engine/ESNativeStack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// What is kept free below the deepest script call: room for a native
// function's own work (Qt's text and regular-expression code among it).
constexpr std::size_t kLeastReserve = 64 * 1024;

struct ThreadStack {
    std::uintptr_t low = 0; // a frame below it is too deep; 0: not known

    ThreadStack()
    {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return;
        void* base = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0 && base && size > 0) {
            const std::size_t reserve = std::max(kLeastReserve, size / 8);
            if (size > reserve)
                low = reinterpret_cast<std::uintptr_t>(base) + reserve;
        }
        pthread_attr_destroy(&attr);
    }
};

} // namespace

bool ESNativeStackLow()
{
    thread_local const ThreadStack stack;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here < stack.low;
}
