#pragma once
// Opening and closing the DWARF reader's debug context over a section
// provider. Opening only indexes sections; everything else is read on demand.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

// 0 with the new context; -1 when the file has no DWARF debug information
// (code 7); 1 on any other failure (null argument: 25, no memory: 1, or the
// provider's code). The context's records come from arena, which must outlive
// it.
int dwarf_elf_init(void* elf, const DwarfSectionProvider* provider, DwarfArena* arena,
                   DwarfContext** context);

namespace dwarf {
int elf_init(DwarfContext* context, void* elf, const DwarfSectionProvider* provider);
int init(DwarfContext* context);
int consumer_init(DwarfContext* context);
void consumer_release(DwarfContext* context);
void elf_release(DwarfContext* context);
} // namespace dwarf

// The closing sequence: consumer release, object access, the context itself.
// The owner releases the arena afterwards.
void dwarf_elf_finish(DwarfContext* context);

namespace dwarf {
// The section of a named index, loaded first where it waits for its first
// request (any thread: it is whole before it is handed out); null while
// absent or when it cannot be loaded.
const DwarfSection* named_section(const DwarfContext* context, DwarfSectionName name);
// Loads every named section still waiting for its first request (location
// and range lists, call-frame rules, macros), as named_section would; any
// thread. A section that cannot be loaded is reported as on its request.
void load_waiting_sections(const DwarfContext* context);
} // namespace dwarf
