// The core module's program image: the bytes of the loaded program by run
// address, and the reads of the program file's own bytes.
#include "target/CoreModule.h"
#include "foundation/AllOnes.h"
#include "target/CoreModuleState.h"

#include "debuginfo/ElfFileLookups.h"

#include <algorithm>
#include <cstring>

namespace Core {

using namespace detail;

namespace detail {

ModuleState& State()
{
    static ModuleState state;
    return state;
}

ProgramData& Program()
{
    // Stays empty: nothing writes through it while no program is attached.
    static ProgramData none;
    ProgramData* attached = State().program;
    return attached ? *attached : none;
}

void Log(int severity, const char* text)
{
    if (const CoreHostLogMessageFn hook = State().logHook.load())
        hook(text, severity);
}

} // namespace detail

namespace {

// The first section whose run range holds the address, its end included.
const ImageSection* SectionAt(U64 address)
{
    for (const ImageSection& s : Program().image.sections) {
        if (address >= s.record.runAddress && address - s.record.runAddress <= s.record.size)
            return &s;
    }
    return nullptr;
}

bool RangeInside(const ProgramSection& s, U64 address, U64 length)
{
    return address >= s.runAddress && address - s.runAddress <= s.size
        && length <= s.size - (address - s.runAddress);
}

} // namespace

int SetProgramImage(U32 count, const ProgramSection* sections)
{
    // The image is built aside and put in place whole, under the items'
    // lock that every reader of the image takes: a reader on another
    // thread sees the old image or the new one.
    if (!sections || count == 0) {
        ClearProgramImage();
        return -1;
    }
    ProgramImage image;
    bool first = true;
    for (U32 i = 0; i < count; ++i) {
        const ProgramSection& in = sections[i];
        if (in.size == 0)
            continue;
        ImageSection s;
        s.record = in;
        // A section whose run range would wrap past all ones is cut there.
        if (s.record.size > U64_ALL_ONES - s.record.runAddress)
            s.record.size = U64_ALL_ONES - s.record.runAddress;
        if (in.bytes)
            s.bytes.assign(in.bytes, in.bytes + s.record.size);
        else
            s.bytes.assign(s.record.size, 0);
        s.record.bytes = s.bytes.data();
        const U64 loadEnd = s.record.loadAddress + std::min(s.record.size, U64_ALL_ONES - s.record.loadAddress);
        const U64 runEnd = s.record.runAddress + s.record.size;
        if (first) {
            image.lowestLoad = s.record.loadAddress;
            image.highestLoadEnd = loadEnd;
            image.lowestRun = s.record.runAddress;
            image.highestRunEnd = runEnd;
            first = false;
        } else {
            image.lowestLoad = std::min(image.lowestLoad, s.record.loadAddress);
            image.highestLoadEnd = std::max(image.highestLoadEnd, loadEnd);
            image.lowestRun = std::min(image.lowestRun, s.record.runAddress);
            image.highestRunEnd = std::max(image.highestRunEnd, runEnd);
        }
        image.totalSize += s.record.size;
        image.sections.push_back(std::move(s));
    }
    // The records point into their own vectors, which moving kept in place.
    ItemsWriteLock lock;
    if (!State().program)
        return -1;
    State().program->image = std::move(image);
    return 0;
}

void ClearProgramImage()
{
    ItemsWriteLock lock;
    if (State().program)
        State().program->image = ProgramImage{};
}

U32 GetProgramSectionCount()
{
    ItemsReadLock lock;
    return static_cast<U32>(Program().image.sections.size());
}

U64 GetProgramImageLowestRun()
{
    ItemsReadLock lock;
    return Program().image.lowestRun;
}

bool GetProgramSection(U32 index, ProgramSection* out)
{
    ItemsReadLock lock;
    const std::vector<ImageSection>& sections = Program().image.sections;
    if (!out || index >= sections.size())
        return false;
    *out = sections[index].record;
    return true;
}

const U8* MapProgramAddr(U64 address, U64 length)
{
    if (length == 0)
        return nullptr;
    ItemsReadLock lock;
    // Sections may touch: the range is served by the section that holds all
    // of it, not merely by the first that holds its start.
    for (const ImageSection& s : Program().image.sections) {
        if (RangeInside(s.record, address, length))
            return s.bytes.data() + (address - s.record.runAddress);
    }
    return nullptr;
}

int CopyProgramBytes(U64 address, U32 length, U8* destination)
{
    if (length == 0)
        return 0;
    if (!destination || address > U64_ALL_ONES - length)
        return -1;
    const U8* bytes = ELF_GetProgramBytesIn(Program().file, address, address + length);
    if (!bytes)
        return -1;
    std::memcpy(destination, bytes, length);
    return static_cast<int>(length);
}

int ReadProgramBytes(uint64_t address, uint32_t length, uint8_t* destination)
{
    return CopyProgramBytes(address, length, destination);
}

int ReadProgramValue(U64 address, U32 length, U64* value)
{
    if (!value || (length != 1 && length != 2 && length != 4 && length != 8))
        return -1;
    U8 bytes[8] = {};
    if (CopyProgramBytes(address, length, bytes) != static_cast<int>(length)) {
        const U8* mapped = MapProgramAddr(address, length);
        if (!mapped)
            return -1;
        std::memcpy(bytes, mapped, length);
    }
    const bool big = Program().codeByteOrder == CORE_BIG_ENDIAN;
    U64 v = 0;
    for (U32 i = 0; i < length; ++i) {
        const U32 k = big ? i : length - 1 - i;
        v = (v << 8) | bytes[k];
    }
    *value = v;
    return 0;
}

U32 GetSectionMode(U64 address)
{
    ItemsReadLock lock;
    const ImageSection* s = SectionAt(address);
    return s ? s->record.machine : 0;
}

U32 GetPointerSize(U64 address)
{
    ItemsReadLock lock;
    if (const ImageSection* s = SectionAt(address)) {
        if (s->record.fileClass == 1)
            return 4;
        if (s->record.fileClass == 2)
            return 8;
    }
    return State().info.DefaultPointerSize;
}

void SwapBytes(U32 size, void* out, const void* in)
{
    if (!out || !in || (size != 2 && size != 4 && size != 8))
        return;
    U8 tmp[8];
    std::memcpy(tmp, in, size);
    std::reverse(tmp, tmp + size);
    std::memcpy(out, tmp, size);
}

} // namespace Core
