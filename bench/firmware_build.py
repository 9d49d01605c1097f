"""What the large-program generators share: the memory layout they link to,
finding the cross compiler, and compiling the sources side by side before
one link with --gc-sections, as users build their firmware."""

import concurrent.futures
import os
import shutil
import subprocess
import sys

# 16 MiB of flash and of RAM: room for any generated size. extra_sections
# goes inside SECTIONS (a C++ program discards its unwind tables there).
def linker_script(extra_sections=""):
    return """
MEMORY { FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 16M
         RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16M }
ENTRY(Reset_Handler)
SECTIONS {
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
  .data : { *(.data*) } > RAM AT > FLASH
  .bss : { *(.bss*) *(COMMON) } > RAM
%s}
""" % extra_sections


def find_compiler(name):
    path = shutil.which(name)
    if not path:
        sys.exit("%s not found" % name)
    return path


def build(compiler, flags, sources, out_dir, elf_name, jobs, extra_sections="", libraries=()):
    """Compiles every source (name.c or name.cpp, to name.o beside it), jobs
    at a time, links them with the layout above and returns the ELF's path."""
    ld = os.path.join(out_dir, "large.ld")
    with open(ld, "w") as f:
        f.write(linker_script(extra_sections))
    objects = [os.path.splitext(s)[0] + ".o" for s in sources]

    def compile_one(pair):
        subprocess.run([compiler] + flags + ["-c", pair[0], "-o", pair[1]], check=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        list(pool.map(compile_one, zip(sources, objects)))
    elf = os.path.join(out_dir, elf_name)
    subprocess.run([compiler] + flags + ["-T", ld, "-Wl,--gc-sections", "-o", elf] + objects + list(libraries),
                   check=True)
    return elf
