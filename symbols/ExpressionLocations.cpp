// Texts that name a place (the Show commands, the memory window's address
// input): an address range, a symbol or expression, a register, a bare
// hexadecimal number or a source line, read in that order.
#include "symbols/CExpression.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/NumberParse.h"
#include "symbols/LocRegisterNames.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/TraxoApi.h"

#include <QMutexLocker>

namespace {

// The piece's size stays unset here; callers report a size through their own output, or leave it
// 0.
ELF_SYM_LOC MemoryAt(U64 address)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_ADDR;
    loc.pieces[0].address = address;
    return loc;
}

// The register catalogue's location of a register or group; without one, a
// register the probe names, as a register location of its probe register
// index.
ELF_SYM_LOC RegisterLocation(const QString& name)
{
    // An empty optional moves on to the probe's names, but a returned location is final, even one
    // with count 0.
    if (SymbolLayerServices* services = InstalledSymbolLayerServices()) {
        if (const std::optional<ELF_SYM_LOC> location = services->RegisterLocation(name))
            return *location;
    }
    if (!IsTraxoApiLoaded() || !Traxo().TRAXOARM_GetRegisterName)
        return {};
    // Only the first name of each index is compared, ignoring case: R0 and r0 match alike, while a
    // further name in the list does not.
    for (int index = 0; index < 256; ++index) {
        const QStringList names = ProbeRegisterNames(index);
        if (names.isEmpty() || names.first().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Register numbers here are probe register indexes, as the readings
        // of a symbol's location give them.
        ELF_SYM_LOC loc;
        loc.count = 1;
        loc.pieces[0].kind = ELF_LOC_REG;
        loc.pieces[0].reg = U32(index);
        loc.pieces[0].size = 4;
        return loc;
    }
    return {};
}

} // namespace

// Either output may be null. Both are cleared first, so a failure leaves count 0 and size 0, and a
// reading that knows no size leaves 0.
bool CExpression::EvaluateToLocation(const QString& text, ELF_SYM_LOC* location, U32* size,
                                     const ExpressionContext& context)
{
    ELF_SYM_LOC dummyLocation;
    U32 dummySize = 0;
    ELF_SYM_LOC& loc = location ? *location : dummyLocation;
    U32& bytes = size ? *size : dummySize;
    loc = {};
    bytes = 0;
    if (text.isEmpty())
        return false;

    U64 start = 0;
    U64 end = 0;
    // A range from 0x100 to 0x180 gives address 0x100 and 0x80 bytes.
    if (ParseAddressRange(text, &start, &end)) {
        loc = MemoryAt(start);
        bytes = U32(end - start);
        return true;
    }

    // Tried before registers and bare numbers, so a variable named like a register or like hex
    // digits wins. A result without a handle or location falls through to the later readings.
    const CSymbol result = EvaluateText(text, context);
    if (result.GetHandle() != 0) {
        ELF_SYM_LOC found = result.GetLocation();
        if (found.count > 0) {
            ELF_SYM_LOC_PIECE& first = found.pieces[0];
            // A constant's value becomes the address: a constant 0x2000 names the memory at
            // 0x2000. The value is taken out while the piece is still marked constant.
            if (first.kind == ELF_LOC_CONST && ELF_IsLocsConstant(found)) {
                const U64 value = ELF_PieceValue(first);
                first.kind = ELF_LOC_ADDR;
                first.address = value;
            }
            // From here the number is a probe register index, the numbering EvaluateToAddress
            // passes to ReadRegs.
            first.reg = U32(Core::GetProbeRegIndex(first.reg));
            loc = found;
            bytes = U32(result.GetByteSize());
            return true;
        }
    }

    const ELF_SYM_LOC reg = RegisterLocation(text);
    if (reg.count > 0) {
        loc = reg;
        bytes = U32(reg.pieces[0].size);
        return true;
    }

    bool ok = false;
    // Digits without a prefix are read in base 16, so 20 that gets this far means address 32.
    const I64 number = ParseIntegerText(text, 16, &ok);
    if (ok) {
        loc = MemoryAt(U64(number));
        return true;
    }

    const CSrcLoc line = ParseSourceLocation(text);
    if (!line.IsValid())
        return false;
    // All ones stands for no address, so a valid source line without one fails below. The lock
    // covers just the lookup.
    U64 address = ~U64(0);
    {
        QMutexLocker lock(&SymbolLayerMutex);
        address = GetSourceLineAddr(line);
    }
    if (address == ~U64(0))
        return false;
    loc = MemoryAt(address);
    return true;
}

// A place in memory gives its address; a register gives its content as the address. On failure the
// address output is untouched, though size may already be set.
bool CExpression::EvaluateToAddress(const QString& text, U64* address, U32* size, const ExpressionContext& context)
{
    ELF_SYM_LOC loc;
    if (!EvaluateToLocation(text, &loc, size, context) || loc.count == 0)
        return false;
    if (ELF_IsLocsInMemory(loc)) {
        if (address)
            *address = loc.pieces[0].address;
        return true;
    }
    const ELF_SYM_LOC_PIECE& first = loc.pieces[0];
    if (first.kind != ELF_LOC_REG && first.kind != ELF_LOC_REG_OFFSET)
        return false;
    // Several pieces pass only when they are not mixed, and then the first register alone supplies
    // the address.
    if (loc.count > 1 && ELF_IsLocsMixed(loc))
        return false;
    // An index of 0xFFFFFFFF reads as -1, no register, and must not reach ReadRegs.
    if (I32(first.reg) == -1)
        return false;
    U64 value = 0;
    U8 state = 0;
    // The register is read even when address is null, so the return value still tells whether it
    // could be read.
    if (CDeviceDataManager::Instance()->ReadRegs(first.reg, &value, &state) != 0)
        return false;
    if (address)
        *address = value;
    return true;
}
