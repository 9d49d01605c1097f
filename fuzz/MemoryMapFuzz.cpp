// Feeds arbitrary bytes to the memory map file reader: the small XML reader
// and the segment parser, then the layout over whatever was added.
#include "fuzz/FuzzInputFile.h"
#include "target/memmap/LightXmlReader.h"
#include "target/memmap/MemoryMap.h"

#include <cstddef>
#include <cstdint>

namespace {

void IgnoreMemMapMessage(const char*, MSG_FLAGS) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".xml");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    MemMapInit();
    SetMemMapMessageHook(&IgnoreMemMapMessage);
    LoadMemoryMapFile(path.c_str());
    // Lookups over what the file gave.
    for (int kind : {REGION_SEGMENT, REGION_ALL}) {
        for (int key : {MEMMAP_KEY_START, MEMMAP_KEY_END, MEMMAP_KEY_CANVAS}) {
            const int index = FindMemMapRegion(kind, key, size * 0x1000);
            U32 found[8];
            if (index >= 0)
                FindNeighbourMemMapRegions(kind, U32(index), 1, 8, found);
        }
    }
    MEM_REGION* region = nullptr;
    const char* name = nullptr;
    for (U32 i = 0; GetMemMapRegion(REGION_SEGMENT, i, &region) == 0; ++i)
        GetMemMapRegionName(region, &name);
    MemMapFree();
    return 0;
}
