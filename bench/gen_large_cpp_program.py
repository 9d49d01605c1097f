#!/usr/bin/env python3
"""Writes a large C++ program (templates, classes with virtual functions,
lambdas, inlining at -O2) and builds it for Cortex-M with arm-none-eabi-g++
-g -gdwarf-4, freestanding (no exceptions, no run-time type information, no
library).

    gen_large_cpp_program.py --out DIR [--files 160] [--classes 6] [--jobs N]
                             [--cpu cortex-m4] [--debug=-g] [--opt=-O2]

Every file includes one header of small container and algorithm templates
(as a program's own library or a standard library would be), so each unit
carries its own copies of their types and of the instances it uses; the
unit's classes derive from an interface with virtual functions, and its
functions walk containers with lambdas that -O2 inlines. With the defaults
the debug information holds about 580,000 entries (arm-none-eabi-g++ 12).
main() calls every file's entry in an endless loop.

Prints the path of the built ELF file.
"""
import argparse
import os

import firmware_build

BASE_FLAGS = ["-mthumb", "-gdwarf-4", "-nostdlib", "-nostartfiles", "-ffreestanding", "-fno-exceptions",
              "-fno-rtti", "-fno-threadsafe-statics", "-fno-use-cxa-atexit", "-std=gnu++17"]

LIBRARY_HEADER = r"""
#pragma once
#include <stdint.h>
#include <stddef.h>
namespace lib {
template <typename T> struct remove_ref { using type = T; };
template <typename T> struct remove_ref<T&> { using type = T; };
template <typename T> constexpr T&& forward(typename remove_ref<T>::type& v) { return static_cast<T&&>(v); }
template <typename T> constexpr const T& min_of(const T& a, const T& b) { return b < a ? b : a; }
template <typename T> constexpr const T& max_of(const T& a, const T& b) { return a < b ? b : a; }

template <typename A, typename B> struct Pair {
    A first;
    B second;
    bool operator<(const Pair& o) const { return first < o.first || (!(o.first < first) && second < o.second); }
};

template <typename T> class Optional {
public:
    Optional() : m_set(false), m_value() {}
    Optional(const T& v) : m_set(true), m_value(v) {}
    bool has_value() const { return m_set; }
    const T& value() const { return m_value; }
    T value_or(const T& other) const { return m_set ? m_value : other; }
private:
    bool m_set;
    T m_value;
};

template <typename T, size_t N> class Array {
public:
    using value_type = T;
    T* begin() { return m_items; }
    T* end() { return m_items + m_size; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_size; }
    size_t size() const { return m_size; }
    bool full() const { return m_size == N; }
    T& operator[](size_t i) { return m_items[i % N]; }
    const T& operator[](size_t i) const { return m_items[i % N]; }
    bool push_back(const T& v) { if (m_size == N) return false; m_items[m_size++] = v; return true; }
    void clear() { m_size = 0; }
    template <typename F> void for_each(F f) { for (T& item : *this) f(item); }
    template <typename F> size_t count_if(F f) const { size_t n = 0; for (const T& item : *this) n += f(item) ? 1 : 0; return n; }
    template <typename F> Optional<T> find_if(F f) const { for (const T& item : *this) if (f(item)) return Optional<T>(item); return Optional<T>(); }
    template <typename Acc, typename F> Acc fold(Acc acc, F f) const { for (const T& item : *this) acc = f(acc, item); return acc; }
private:
    T m_items[N] {};
    size_t m_size = 0;
};

template <typename K, typename V, size_t N> class FlatMap {
public:
    using entry = Pair<K, V>;
    bool insert(const K& key, const V& value)
    {
        for (entry& e : m_entries) if (!(e.first < key) && !(key < e.first)) { e.second = value; return true; }
        return m_entries.push_back(entry{key, value});
    }
    Optional<V> find(const K& key) const
    {
        for (const entry& e : m_entries) if (!(e.first < key) && !(key < e.first)) return Optional<V>(e.second);
        return Optional<V>();
    }
    size_t size() const { return m_entries.size(); }
    template <typename F> void visit(F f) { m_entries.for_each([&](entry& e) { f(e.first, e.second); }); }
private:
    Array<entry, N> m_entries;
};

template <typename T, size_t N> class Ring {
public:
    void put(const T& v) { m_items[m_head] = v; m_head = (m_head + 1) % N; if (m_count < N) ++m_count; }
    T newest() const { return m_items[(m_head + N - 1) % N]; }
    size_t count() const { return m_count; }
    template <typename F> void drain(F f) { while (m_count) { f(m_items[(m_head + N - m_count) % N]); --m_count; } }
private:
    T m_items[N] {};
    size_t m_head = 0;
    size_t m_count = 0;
};

template <typename Sig> class Function;
template <typename R, typename... Args> class Function<R(Args...)> {
public:
    template <typename F> Function(F* f) : m_object(reinterpret_cast<void*>(f)), m_call(&call<F>) {}
    R operator()(Args... args) const { return m_call(m_object, forward<Args>(args)...); }
private:
    template <typename F> static R call(void* object, Args... args) { return (*static_cast<F*>(object))(forward<Args>(args)...); }
    void* m_object;
    R (*m_call)(void*, Args...);
};

template <typename It, typename F> void insertion_sort(It first, It last, F less)
{
    for (It i = first; i != last; ++i)
        for (It j = i; j != first && less(*j, *(j - 1)); --j) {
            auto t = *j;
            *j = *(j - 1);
            *(j - 1) = t;
        }
}

struct Sink {
    virtual ~Sink() {}
    virtual void put(uint32_t value) = 0;
    virtual uint32_t total() const = 0;
};
} // namespace lib
void* operator new(size_t, void* where) noexcept;
"""

RUNTIME_SOURCE = r"""
#include "lib.h"
extern "C" void __cxa_pure_virtual() { for (;;) {} }
void operator delete(void*) noexcept {}
void operator delete(void*, unsigned int) noexcept {}
void* operator new(size_t, void* where) noexcept { return where; }
extern "C" void* memset(void* to, int value, size_t size)
{
    for (size_t i = 0; i < size; ++i) static_cast<volatile uint8_t*>(to)[i] = uint8_t(value);
    return to;
}
extern "C" void* memcpy(void* to, const void* from, size_t size)
{
    for (size_t i = 0; i < size; ++i) static_cast<volatile uint8_t*>(to)[i] = static_cast<const uint8_t*>(from)[i];
    return to;
}
"""


def unit_source(index, classes):
    n = index
    out = ['#include "lib.h"', "namespace unit_%d {" % n]
    out.append("enum class Mode%d : uint8_t { Idle, Run, Hold, Done };" % n)
    out.append("struct Sample%d { uint32_t id; int16_t values[%d]; Mode%d mode; float scale; };" % (n, 3 + n % 4, n))
    out.append("""struct Shape {
    virtual ~Shape() {}
    virtual uint32_t area() const = 0;
    virtual uint32_t scale(uint32_t by) = 0;
    virtual const char* name() const { return "shape"; }
    uint32_t id = 0;
};""")
    for c in range(classes):
        base = "Shape" if c % 3 == 0 else "Shape%d_%d" % (n, c - 1)
        out.append("""class Shape%(n)d_%(c)d : public %(base)s {
public:
    explicit Shape%(n)d_%(c)d(uint32_t w = %(w)d) : m_w(w), m_h(w + %(c)d) {}
    uint32_t area() const override { return m_w * m_h + %(c)du; }
    uint32_t scale(uint32_t by) override
    {
        m_samples.push_back(lib::Pair<uint32_t, int32_t>{by, int32_t(m_w)});
        m_w = (m_w * by) %% 1000u + 1u;
        return m_samples.fold(0u, [this](uint32_t acc, const lib::Pair<uint32_t, int32_t>& p) { return acc + p.first * m_h + uint32_t(p.second); });
    }
    const char* name() const override { return "shape_%(n)d_%(c)d"; }
    template <typename F> uint32_t visit_samples(F f) { uint32_t k = 0; m_samples.for_each([&](lib::Pair<uint32_t, int32_t>& p) { k += f(p); }); return k; }
protected:
    uint32_t m_w;
    uint32_t m_h;
    lib::Array<lib::Pair<uint32_t, int32_t>, %(cap)d> m_samples;
};""" % {"n": n, "c": c, "base": base, "w": 3 + c, "cap": 4 + c % 5})
    out.append("""class Collector%(n)d final : public lib::Sink {
public:
    void put(uint32_t value) override { m_ring.put(value); m_sum += value; }
    uint32_t total() const override { return m_sum; }
    template <typename F> void flush(F f) { m_ring.drain([&](uint32_t v) { f(v); }); }
private:
    lib::Ring<uint32_t, %(ring)d> m_ring;
    uint32_t m_sum = 0;
};""" % {"n": n, "ring": 8 + n % 8})
    out.append("static Collector%d s_collector;" % n)
    out.append("static lib::FlatMap<uint32_t, Sample%d, 8> s_samples;" % n)
    out.append("static lib::Array<Sample%d, 16> s_history;" % n)
    for c in range(classes):
        out.append("static Shape%d_%d s_shape_%d(%du);" % (n, c, c, 2 + c))
    out.append("static Shape* const s_shapes[%d] = { %s };" % (classes, ", ".join("&s_shape_%d" % c for c in range(classes))))
    # Free function templates instantiated with several types.
    out.append("""template <typename T> T mix(T a, T b, int rounds)
{
    lib::Array<T, 8> values;
    for (int i = 0; i < rounds; ++i) values.push_back(T(a + b * T(i)));
    lib::insertion_sort(values.begin(), values.end(), [](const T& x, const T& y) { return y < x; });
    return values.fold(T(0), [&](T acc, const T& v) { return T(acc * 3 + v); });
}""")
    out.append("""__attribute__((noinline)) uint32_t record(uint32_t x)
{
    Sample%(n)d s {};
    s.id = x;
    s.mode = Mode%(n)d(x & 3u);
    s.scale = float(x %% 17u) * 0.5f;
    for (auto& v : s.values) v = int16_t(x += 7u);
    s_samples.insert(x & 7u, s);
    if (s_history.full()) s_history.clear();
    s_history.push_back(s);
    return uint32_t(s_history.count_if([&](const Sample%(n)d& o) { return o.mode == s.mode; }));
}""" % {"n": n})
    out.append("""__attribute__((noinline)) uint32_t shapes(uint32_t x)
{
    uint32_t acc = 0;
    for (Shape* shape : s_shapes) {
        acc += shape->area();
        acc ^= shape->scale(x & 15u);
        s_collector.put(acc);
    }
    return acc;
}""")
    out.append("""__attribute__((noinline)) uint32_t flush(uint32_t x)
{
    uint32_t acc = x;
    s_collector.flush([&](uint32_t v) { acc = acc * 31u + v; });
    s_samples.visit([&](uint32_t key, Sample%(n)d& s) { acc += key * uint32_t(s.values[0]); s.id = acc; });
    auto found = s_history.find_if([x](const Sample%(n)d& s) { return s.id == x; });
    acc += found.has_value() ? found.value().id : 0u;
    auto add = [&acc](uint32_t v) { acc += v; return acc; };
    lib::Function<uint32_t(uint32_t)> call(&add);
    for (int i = 0; i < 4; ++i) call(uint32_t(i));
    return acc;
}""" % {"n": n})
    out.append("""__attribute__((noinline)) uint32_t templates(uint32_t x)
{
    uint32_t acc = mix<uint32_t>(x, %(a)du, 5);
    acc += uint32_t(mix<int16_t>(int16_t(x), int16_t(%(b)d), 4));
    acc += uint32_t(mix<uint8_t>(uint8_t(x), uint8_t(%(c)d), 3));
    acc += uint32_t(mix<int64_t>(int64_t(x), %(a)dll, 6));
    acc += uint32_t(mix<float>(float(x & 255u), 1.5f, 4));
    for (int c = 0; c < %(classes)d; ++c)
        acc += static_cast<Shape%(n)d_0*>(s_shapes[0])->visit_samples([&](lib::Pair<uint32_t, int32_t>& p) { return p.first + uint32_t(c); });
    return acc;
}""" % {"n": n, "a": n * 13 + 1, "b": n % 100, "c": n % 200, "classes": classes})
    out.append("} // namespace unit_%d" % n)
    out.append("""uint32_t unit_%(n)d_entry(uint32_t x)
{
    using namespace unit_%(n)d;
    uint32_t acc = record(x);
    acc += shapes(acc);
    acc += flush(acc);
    acc += templates(acc);
    return acc;
}""" % {"n": n})
    return "\n".join(out) + "\n"


def main_source(files):
    lines = ['#include "lib.h"']
    lines += ["uint32_t unit_%d_entry(uint32_t x);" % i for i in range(files)]
    lines.append("static uint32_t (*const s_entries[%d])(uint32_t) = {" % files)
    lines += ["    unit_%d_entry," % i for i in range(files)]
    lines.append("};")
    lines.append("""extern "C" void Reset_Handler();
__attribute__((section(".vectors"), used)) extern const uint32_t vectors[2] = {0x20001000u, uint32_t(&Reset_Handler)};
volatile uint32_t g_sink;
volatile uint32_t g_passes;
__attribute__((noinline)) static uint32_t run_every_unit(uint32_t x)
{
    for (uint32_t k = 0; k < %du; ++k)
        x = s_entries[k](x + k);
    return x;
}
int main()
{
    for (uint32_t i = 0;; ++i) {
        g_sink = run_every_unit(g_sink + i);
        g_passes = i;
    }
}
extern "C" void Reset_Handler() { main(); for (;;) {} }
""" % files)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, default=160)
    parser.add_argument("--classes", type=int, default=6)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--cxx", default="arm-none-eabi-g++")
    parser.add_argument("--cpu", default="cortex-m4")
    parser.add_argument("--debug", default="-g", help="debug level option (-g, -g3)")
    parser.add_argument("--opt", default="-O2")
    args = parser.parse_args()
    cxx = firmware_build.find_compiler(args.cxx)
    src_dir = os.path.join(args.out, "src")
    os.makedirs(src_dir, exist_ok=True)
    flags = ["-mcpu=" + args.cpu, args.debug, args.opt, "-I", src_dir] + BASE_FLAGS

    def write(name, text):
        path = os.path.join(src_dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    write("lib.h", LIBRARY_HEADER)
    sources = [write("unit_%d.cpp" % i, unit_source(i, args.classes)) for i in range(args.files)]
    sources.append(write("runtime.cpp", RUNTIME_SOURCE))
    sources.append(write("main.cpp", main_source(args.files)))
    print(firmware_build.build(cxx, flags, sources, args.out, "large_cpp_program.elf", args.jobs,
                               extra_sections="  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }\n",
                               libraries=["-lgcc"]))


if __name__ == "__main__":
    main()
