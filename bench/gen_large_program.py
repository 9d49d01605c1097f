#!/usr/bin/env python3
"""Writes a large C program (a few thousand functions across a few hundred
files, with structures, globals and locals so the debug information has some
depth) and builds it for Cortex-M with arm-none-eabi-gcc -g -gdwarf-4.

    gen_large_program.py --out DIR [--files 300] [--functions 12] [--jobs N]
                         [--cpu cortex-m3] [--debug=-g]

The program the open is measured on: --functions 40 --cpu cortex-m4 --debug=-g3
(macro information included). Its main() calls into the generated code in
an endless loop, so the stepping benchmark (bench_step_stall) can step over
its lines for as long as it likes: each pass calls the first file's entry and
then every file's in turn, so a step over that line runs code in hundreds of
functions, a different set each pass, and the code profile's counts change in
thousands of rows (as when stepping a real program's main loop).

Prints the path of the built ELF file.
"""
import argparse
import os

import firmware_build

BASE_CFLAGS = ["-mthumb", "-O1", "-gdwarf-4", "-nostdlib", "-nostartfiles", "-ffreestanding", "-fno-common"]

def source_for(index, functions):
    lines = [
        "#include <stdint.h>",
        "struct rec_%d { uint32_t id; int16_t values[%d]; struct rec_%d *next; };" % (index, 4 + index % 5, index),
        "typedef struct rec_%d rec_%d_t;" % (index, index),
        "enum mode_%d { MODE_%d_A, MODE_%d_B, MODE_%d_C };" % (index, index, index, index),
        "rec_%d_t g_rec_%d[4];" % (index, index),
        "static volatile uint32_t s_count_%d;" % index,
        "extern uint32_t unit_%d_entry(uint32_t x);" % ((index + 1) % 100000),
    ]
    for f in range(functions):
        name = "unit_%d_fn_%d" % (index, f)
        lines.append("uint32_t %s(uint32_t x, rec_%d_t *r)" % (name, index))
        lines.append("{")
        lines.append("    uint32_t acc = x ^ 0x%x;" % (index * 131 + f))
        lines.append("    enum mode_%d m = (enum mode_%d)(x %% 3);" % (index, index))
        lines.append("    for (int i = 0; i < %d; ++i) {" % (2 + f % 4))
        lines.append("        int16_t v = r ? r->values[i %% %d] : (int16_t)i;" % (4 + index % 5))
        lines.append("        acc = acc * 33u + (uint32_t)v + (uint32_t)m;")
        lines.append("    }")
        lines.append("    s_count_%d++;" % index)
        if f > 0:
            lines.append("    if (acc & 1u) acc += unit_%d_fn_%d(acc >> 1, r);" % (index, f - 1))
        lines.append("    return acc;")
        lines.append("}")
    lines.append("uint32_t unit_%d_entry(uint32_t x) { return unit_%d_fn_%d(x, &g_rec_%d[x & 3]); }"
                 % (index, index, functions - 1, index))
    return "\n".join(lines) + "\n"


def main_source(files):
    lines = ["#include <stdint.h>"]
    lines += ["extern uint32_t unit_%d_entry(uint32_t x);" % i for i in range(files)]
    lines.append("static uint32_t (*const s_entries[%d])(uint32_t) = {" % files)
    lines += ["    unit_%d_entry," % i for i in range(files)]
    lines.append("};")
    lines.append("""void Reset_Handler(void);
__attribute__((section(".vectors"), used)) const uint32_t vectors[2] = {0x20001000u, (uint32_t)&Reset_Handler};
volatile uint32_t g_sink;
volatile uint32_t g_passes;
__attribute__((noinline)) static uint32_t run_every_unit(uint32_t x)
{
    for (uint32_t k = 0; k < %du; ++k)
        x = s_entries[k](x + k);
    return x;
}
int main(void)
{
    for (uint32_t i = 0;; ++i) {
        g_sink = unit_0_entry(g_sink + i);
        g_sink = run_every_unit(g_sink);
        g_passes = i;
    }
}
void Reset_Handler(void) { main(); for (;;) {} }
""" % files)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--functions", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--cc", default="arm-none-eabi-gcc")
    parser.add_argument("--cpu", default="cortex-m3")
    parser.add_argument("--debug", default="-g", help="debug level option (-g, -g3)")
    args = parser.parse_args()
    cflags = ["-mcpu=" + args.cpu, args.debug] + BASE_CFLAGS

    cc = firmware_build.find_compiler(args.cc)
    src_dir = os.path.join(args.out, "src")
    os.makedirs(src_dir, exist_ok=True)
    sources = []
    for i in range(args.files):
        path = os.path.join(src_dir, "unit_%d.c" % i)
        text = source_for(i, args.functions).replace(
            "unit_%d_entry" % ((i + 1) % 100000), "unit_%d_entry" % ((i + 1) % args.files))
        if i + 1 < args.files:
            text += "uint32_t unit_%d_chain(uint32_t x) { return unit_%d_entry(x); }\n" % (i, i + 1)
        with open(path, "w") as f:
            f.write(text)
        sources.append(path)
    main_c = os.path.join(src_dir, "main.c")
    with open(main_c, "w") as f:
        f.write(main_source(args.files))
    sources.append(main_c)
    print(firmware_build.build(cc, cflags, sources, args.out, "large_program.elf", args.jobs))


if __name__ == "__main__":
    main()
