/*
 * Answers two questions about a program file from its decoded header: which byte orders it uses,
 * and whether it fits a given machine and class.
 */
#include "platform/core/common/PluginSetup.h"

#include "platform/core/common/ElfHeader.h"

namespace coreplugin {

int ElfByteOrders(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                  std::uint32_t* codeOrder, std::uint32_t (*codeOrderOf)(const ElfHeader&))
{
    ElfHeader h;
    if (!ReadElfHeader(headerSize, image, &h))
        return -1;
    if (dataOrder)
        *dataOrder = h.data == 2 ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN;
    // codeOrderOf runs only when the code order is asked for; both outputs may be null.
    if (codeOrder)
        *codeOrder = codeOrderOf(h);
    return 0;
}

int IsElfFor(std::uint32_t headerSize, const std::uint8_t* image, std::uint16_t machine, std::uint8_t elfClass)
{
    ElfHeader h;
    if (!ReadElfHeader(headerSize, image, &h))
        return 0;
    return h.machine == machine && h.elfClass == elfClass ? 1 : 0;
}

} // namespace coreplugin
