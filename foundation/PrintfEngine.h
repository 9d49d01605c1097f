#pragma once
// The program's own printf-style engine for zero-terminated texts.
//
// Every argument occupies one 64-bit slot. 32-bit conversions read the low
// 32 bits of their slot, "ll" conversions the whole slot. Floating-point
// conversions take the raw IEEE bit pattern, never a promoted double: without
// "ll" the low 32 bits are a single, with "ll" the slot is a double.
//
// Conversions: flags ' ' '#' '+' '-' '0', width, '.' precision, any number of
// 'l' (two or more: 64-bit), then d i u x X p c s e f g E F G b B and "%%".
// No '*', 'h' or 'o'; an unknown letter prints nothing and takes no argument.
// The integer writer puts the padding before the sign ("%05d" of -42 gives
// "00-42") and ignores '-' and '#'. "%b" prints the bit breakdown of a float
// followed by a zero byte.
#include "foundation/Types.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <type_traits>

// The engine's argument cursor: either a caller's array of slots (missing
// slots read as 0) or a C variable argument list (each slot read as 64 bits).
class FormatArgCursor {
public:
    FormatArgCursor(const U64* argSlots, size_t count) : m_slots(argSlots), m_count(count) {}
    explicit FormatArgCursor(va_list* args) : m_args(args) {}
    U64 Next();

private:
    const U64* m_slots = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    va_list* m_args = nullptr;
};

// Turns one argument into its slot: integers sign- or zero-extended, pointers
// by address, float and double by their bit patterns.
template <typename T>
inline U64 FormatArgSlot(T value)
{
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, float>) {
        U32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (std::is_same_v<V, double>) {
        U64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (std::is_pointer_v<V>) {
        return static_cast<U64>(reinterpret_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_null_pointer_v<V>) {
        return 0;
    } else if constexpr (std::is_enum_v<V>) {
        return static_cast<U64>(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        return static_cast<U64>(static_cast<I64>(value));
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<U64>(value);
    } else {
        static_assert(sizeof(V) == 0, "FormatMessage takes integers, float, double, pointers and C texts only");
        return 0;
    }
}

// The engine. Writes at most size-1 characters and always a terminator (at
// buffer[0] when nothing fitted); returns a pointer to the terminator. A null
// buffer or a size of 0 writes nothing and returns the buffer.
char* FormatMessageArgs(char* buffer, size_t size, const char* format, FormatArgCursor& args);

// The same over a C variable argument list (each argument read as 64 bits;
// pass float bits as integers, not doubles).
char* FormatMessageV(char* buffer, size_t size, const char* format, va_list args);

// FormatMessage's static 2048-byte buffer (one per thread).
char* MessageTextBuffer();
constexpr size_t MESSAGE_TEXT_BUFFER_SIZE = 2048;

// With a buffer: the end pointer of FormatMessageArgs. With a null buffer:
// MessageTextBuffer() itself (its size 2048; the given size is ignored).
template <typename... Args>
char* FormatMessage(char* buffer, size_t size, const char* format, Args... args)
{
    const U64 argSlots[sizeof...(Args) + 1] = {FormatArgSlot(args)..., 0};
    FormatArgCursor cursor(argSlots, sizeof...(Args));
    if (!buffer) {
        FormatMessageArgs(MessageTextBuffer(), MESSAGE_TEXT_BUFFER_SIZE, format, cursor);
        return MessageTextBuffer();
    }
    return FormatMessageArgs(buffer, size, format, cursor);
}
