/*
 * Builds a debug context over an object file reached through a provider's function table, and
 * tears it down again. dwarf_elf_init creates the context, elf_init attaches the provider, and
 * init runs consumer_init, which fills the section table and maps the known names to section
 * indices. If the provider offers canLoadSection, some sections are only checked at this point and
 * keep a per-section state. named_section then loads them on demand through loadDeferredSection,
 * from any thread. dwarf_elf_finish undoes the steps in reverse order.
 */
#include "debuginfo/DwarfInit.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfRead.h"
#include "debuginfo/DwarfReaderCaches.h"
#include "debuginfo/DwarfStrings.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfOpen.h"

#include <cstring>
#include <new>

namespace {
// Indexed by DwarfSectionName, so the order here must match that enumeration; consumer_init uses
// the position of a matching name as the slot in sectionIndex.
const char* const kSectionNames[DW_SECT_NAMED_COUNT] = {
    ".debug_info",    ".debug_types", ".debug_loc",   ".debug_str",
    ".debug_abbrev",  ".debug_frame", ".debug_line",  ".debug_macinfo",
    ".debug_macro",   ".debug_ranges", ".debug_aranges", ".eh_frame",
};

// A state leaves SectionUnloaded once and then stays put until the context is released.
// SectionUnloaded must be 0 because the state array starts out zeroed.
enum : U8 { SectionUnloaded = 0, SectionLoaded = 1, SectionUnloadable = 2 };

// Where a provider lets loads wait: the sections the reader uses in place
// from the start (units, type units and strings), and the debug sections it
// finds by name rather than through dwarf::named_section, are loaded at
// open; the other named sections on their first request; sections that are
// not debug information never.
bool loadedAtOpen(const char* name, int named)
{
    if (named == DW_SECT_INFO || named == DW_SECT_TYPES || named == DW_SECT_STR)
        return true;
    // A name such as .debug_line_str has no slot in kSectionNames, so named is -1 and the prefix
    // decides: it is loaded at open, because sectionByName in the line reader tests the data
    // pointer directly and would never trigger a load. For .text the prefix fails and the section
    // stays unloaded.
    return named < 0 && name && std::strncmp(name, ".debug", 6) == 0;
}

// Loads one waiting section and returns its final state. named_section calls it after seeing
// SectionUnloaded without the lock, so the state has to be read again under the lock.
U8 loadDeferredSection(const DwarfContext* context, U32 index)
{
    // One lock serves all sections and is held during the provider's load, so deferred loads of a
    // context run one at a time.
    std::lock_guard<std::mutex> lock(context->sectionLoadLock);
    std::atomic<U8>& state = context->sectionStates[index];
    U8 now = state.load(std::memory_order_relaxed);
    // Another thread may have finished the load while this one waited for the lock; its result
    // stands, whether loaded or unloadable.
    if (now != SectionUnloaded)
        return now;
    DwarfSection& section = context->sections[index];
    const U8* data = nullptr;
    int error = 0;
    // The provider reports why a section it let wait cannot be loaded now.
    if (context->access->methods->loadSection(context->access->elf, static_cast<U16>(index), &data, &error) == 0) {
        section.data = data;
        // A successful load without bytes counts as loaded but empty, so callers of named_section
        // must still test data, as the line reader does.
        if (!data)
            section.size = 0;
        now = SectionLoaded;
    } else {
        // The failure is remembered, so later requests return null without asking the provider
        // again.
        now = SectionUnloadable;
    }
    // The release store comes after data and size are written and pairs with the acquire load in
    // named_section: a thread that sees SectionLoaded also sees both fields.
    state.store(now, std::memory_order_release);
    return now;
}
} // namespace

// Must run before init, since consumer_init rejects a context without access. The context owns the
// small access object made here, while elf and the provider table are only referenced and must
// stay valid as long as the context uses them.
int dwarf::elf_init(DwarfContext* context, void* elf, const DwarfSectionProvider* provider)
{
    if (!context)
        return DWE_ARGUMENT;
    auto* access = new (std::nothrow) DwarfObjectAccess;
    if (!access) {
        dwarf::report_error(nullptr, nullptr, DWE_MEMORY, "_dwarf_elf_init", 1);
        return DWE_MEMORY;
    }
    access->elf = elf;
    access->methods = provider;
    context->access = access;
    return 0;
}

void dwarf::elf_release(DwarfContext* context)
{
    if (!context)
        return;
    delete context->access;
    context->access = nullptr;
}

int dwarf::init(DwarfContext* context)
{
    if (!context)
        return DWE_ARGUMENT;
    context->errorHandler = ELF_DwarfErrorHandler;
    context->errorArgument = dwarf::error_details();
    context->unitList = context->unitTail = context->unitCursor = nullptr;
    context->typeUnitList = context->typeUnitTail = context->typeUnitCursor = nullptr;
    int code = dwarf::consumer_init(context);
    if (code != 0) {
        dwarf::consumer_release(context);
        return code;
    }
    code = dwarf::strtab_init(context);
    return code;
}

// Fills the section table in one pass over the provider's sections. A failure may leave the
// context partly filled; init then calls consumer_release.
int dwarf::consumer_init(DwarfContext* context)
{
    if (!context || !context->access || !context->access->methods) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_consumer_init", 1);
        return DWE_ARGUMENT;
    }
    const DwarfSectionProvider* m = context->access->methods;
    void* elf = context->access->elf;
    // Only these six functions are required. canLoadSection is optional, and its absence means
    // that every section is loaded in the loop below.
    if (!m->getByteOrder || !m->getLengthSize || !m->getPointerSize || !m->getSectionCount
        || !m->getSectionInfo || !m->loadSection) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_consumer_init", 2);
        return DWE_ARGUMENT;
    }

    context->littleEndian = m->getByteOrder(elf) != 0;
    context->readAt = context->littleEndian ? dwarf::get_le_at : dwarf::get_be_at;
    context->readNext = context->littleEndian ? dwarf::get_le_next : dwarf::get_be_next;
    context->pointerSize = m->getPointerSize(elf);
    context->offsetSize = m->getLengthSize(elf);

    U32 count = m->getSectionCount(elf);
    if (count == 0) {
        dwarf::report_error(context, nullptr, DWE_NO_DEBUG_INFO, "_dwarf_consumer_init", 3);
        return DWE_NO_DEBUG_INFO;
    }
    if (count > 0x10000)
        count = 0x10000; // section indices are 16-bit
    const U64 tableBytes = U64(count) * sizeof(DwarfSection);
    void* table = tableBytes <= 0xFFFFFFFFull
                      ? dwarf::calloc_mem(context->arena, static_cast<U32>(tableBytes))
                      : nullptr;
    if (!table) {
        dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_consumer_init", 4);
        return DWE_MEMORY;
    }
    const bool deferred = m->canLoadSection != nullptr;
    if (deferred) {
        // The trailing parentheses zero the array, which puts each section in SectionUnloaded.
        context->sectionStates.reset(new (std::nothrow) std::atomic<U8>[count]());
        if (!context->sectionStates) {
            dwarf::report_error(context, nullptr, DWE_MEMORY, "_dwarf_consumer_init", 4);
            return DWE_MEMORY;
        }
    }
    context->sections = static_cast<DwarfSection*>(table);
    context->sectionCount = count;
    // Section index 0 is a valid position, so -1 marks a name as absent.
    for (I32& index : context->sectionIndex)
        index = -1;

    for (U32 i = 0; i < count; ++i) {
        const U16 index = static_cast<U16>(i);
        DwarfSectionInfo info;
        int error = 0;
        if (m->getSectionInfo(elf, index, &info, &error) != 0) {
            dwarf::report_error(context, nullptr, error, "_dwarf_consumer_init", 5);
            return error;
        }
        DwarfSection& section = context->sections[i];
        section.address = info.address;
        section.size = info.size;
        section.name = info.name;
        int named = -1;
        for (int n = 0; section.name && n < DW_SECT_NAMED_COUNT; ++n) {
            if (std::strcmp(section.name, kSectionNames[n]) == 0) {
                // The search does not stop at a match and later sections overwrite the slot, so
                // with two sections of the same name the last one is used.
                context->sectionIndex[n] = static_cast<I32>(i);
                named = n;
            }
        }
        error = 0;
        if (deferred && !loadedAtOpen(section.name, named)) {
            // A damaged section fails the open as it would if loaded now.
            if (m->canLoadSection(elf, index, &error) != 0) {
                dwarf::report_error(context, nullptr, error, "_dwarf_consumer_init", 6);
                return error;
            }
            // The section keeps its address, size and name, but data stays unset and the state
            // remains SectionUnloaded until named_section asks for it.
            continue;
        }
        const U8* data = nullptr;
        if (m->loadSection(elf, index, &data, &error) != 0) {
            dwarf::report_error(context, nullptr, error, "_dwarf_consumer_init", 6);
            return error;
        }
        section.data = data;
        if (!data)
            section.size = 0;
        // Relaxed order is enough here because dwarf_elf_init has not handed the context out yet.
        if (deferred)
            context->sectionStates[i].store(SectionLoaded, std::memory_order_relaxed);
    }

    // Only the presence of the two names is checked. A deferred .debug_abbrev has passed
    // canLoadSection but has no data at this point.
    if (context->sectionIndex[DW_SECT_ABBREV] < 0 || context->sectionIndex[DW_SECT_INFO] < 0) {
        dwarf::report_error(context, nullptr, DWE_NO_DEBUG_INFO, "_dwarf_consumer_init", 7);
        return DWE_NO_DEBUG_INFO;
    }
    context->infoSection = &context->sections[context->sectionIndex[DW_SECT_INFO]];
    context->typesSection = dwarf::named_section(context, DW_SECT_TYPES);

    context->frameRuleTableSize = 515;
    context->frameRuleInitialValue = 1035;
    context->frameCfaColumn = 1436;
    context->frameSameValue = 1035;
    context->frameUndefinedValue = 1034;
    return 0;
}

void dwarf::consumer_release(DwarfContext* context)
{
    if (!context)
        return;
    // Units, abbreviations, location and range caches, frame tables and macro
    // sets all live in the file's arena; dropping the references here keeps a
    // released context from handing out any of them.
    dwarf::info_cleanup(context);
    dwarf::reader_caches_release(context);
    context->internalRegisterTable = nullptr;
    context->frameTable = nullptr;
    context->macroFormat = 0;
    context->sections = nullptr;
    context->sectionCount = 0;
    // The states are heap memory, unlike the section table from the arena, so they are freed here.
    context->sectionStates.reset();
    context->infoSection = nullptr;
    context->typesSection = nullptr;
    context->strtab = nullptr;
    context->strtabSize = context->strtabCapacity = 0;
}

// Past the argument check, *out is null on every failure, and the context and its access object
// are deleted. Arena memory already taken is left to the arena's owner.
int dwarf_elf_init(void* elf, const DwarfSectionProvider* provider, DwarfArena* arena,
                   DwarfContext** out)
{
    if (!out || !provider || !arena) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "dwarf_elf_init", 1);
        return 1;
    }
    *out = nullptr;
    auto* context = new (std::nothrow) DwarfContext;
    if (!context) {
        dwarf::report_error(nullptr, nullptr, DWE_MEMORY, "dwarf_elf_init", 2);
        return 1;
    }
    context->mode = 1;
    context->arena = arena;
    if (dwarf::elf_init(context, elf, provider) != 0) {
        delete context;
        return 1;
    }
    const int code = dwarf::init(context);
    if (code != 0) {
        dwarf::elf_release(context);
        delete context;
        // A file without sections, or lacking .debug_info or .debug_abbrev, gives -1, so callers
        // can tell missing debug information from a real failure.
        return code == DWE_NO_DEBUG_INFO ? -1 : 1;
    }
    *out = context;
    return 0;
}

void dwarf_elf_finish(DwarfContext* context)
{
    if (!context)
        return;
    dwarf::consumer_release(context);
    dwarf::elf_release(context);
    delete context;
}

const DwarfSection* dwarf::named_section(const DwarfContext* context, DwarfSectionName name)
{
    if (!context || !context->sections || name < 0 || name >= DW_SECT_NAMED_COUNT)
        return nullptr;
    const I32 index = context->sectionIndex[name];
    if (index < 0 || static_cast<U32>(index) >= context->sectionCount)
        return nullptr;
    // Without a state array everything was loaded at open, so the section can be returned
    // directly.
    if (context->sectionStates) {
        // Once a section is loaded, this acquire load is the whole cost of a request; the lock is
        // taken only while the state is still SectionUnloaded.
        U8 state = context->sectionStates[index].load(std::memory_order_acquire);
        if (state == SectionUnloaded)
            state = loadDeferredSection(context, static_cast<U32>(index));
        if (state != SectionLoaded)
            return nullptr;
    }
    return &context->sections[index];
}

void dwarf::load_waiting_sections(const DwarfContext* context)
{
    if (!context || !context->sections || !context->sectionStates)
        return;
    // Results are ignored on purpose: a failed load is recorded in the section's state, and a
    // later named_section returns null for it.
    for (int name = 0; name < DW_SECT_NAMED_COUNT; ++name)
        dwarf::named_section(context, static_cast<DwarfSectionName>(name));
}
