#pragma once
// Per-command adapters from the natives' one signature to a typed command
// function, so that no native is ever called through a function-pointer
// type other than its own:
//
//   ScriptRegisterNative(context, "__api__ int File.Open (const char* s);",
//                        &ScriptNativeAdapter<&YAPI::FileOpen>, false);
//
// A text parameter receives the address the interpreter has already checked
// to lie, with its terminator, inside the script arena; an integer parameter
// the low bytes of the value for its declared width. A result narrower than
// 64 bits reaches the script zero-extended, as the language reads values.
#include "commands/ScriptContext.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace script_native_detail {

template <typename P>
P ConvertArgument(I64 value)
{
    if constexpr (std::is_pointer_v<P>)
        return reinterpret_cast<P>(static_cast<std::uintptr_t>(static_cast<U64>(value)));
    else if constexpr (std::is_same_v<P, bool>)
        return value != 0;
    else
        return static_cast<P>(value);
}

template <typename R>
I64 WidenResult(R result)
{
    if constexpr (std::is_same_v<R, bool>)
        return result ? 1 : 0;
    else if constexpr (std::is_integral_v<R> && sizeof(R) < sizeof(I64))
        return static_cast<I64>(static_cast<std::make_unsigned_t<R>>(result));
    else
        return static_cast<I64>(result);
}

template <auto Function, typename R, typename... P, std::size_t... I>
I64 Invoke(const ScriptNativeCall& call, R (*)(P...), std::index_sequence<I...>)
{
    static_assert(sizeof...(P) <= SCRIPT_MAX_NATIVE_ARGS, "natives take at most eight values");
    if (call.count < int(sizeof...(P)) || (sizeof...(P) > 0 && !call.values))
        return -1;
    if constexpr (std::is_void_v<R>) {
        Function(ConvertArgument<P>(call.values[I])...);
        return 0;
    } else {
        return WidenResult<R>(Function(ConvertArgument<P>(call.values[I])...));
    }
}

template <typename F>
struct ParameterCount;
template <typename R, typename... P>
struct ParameterCount<R (*)(P...)> {
    static constexpr std::size_t value = sizeof...(P);
};

} // namespace script_native_detail

template <auto Function>
I64 ScriptNativeAdapter(const ScriptNativeCall& call)
{
    using namespace script_native_detail;
    return Invoke<Function>(call, Function, std::make_index_sequence<ParameterCount<decltype(Function)>::value>{});
}
