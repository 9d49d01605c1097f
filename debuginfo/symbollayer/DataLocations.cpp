// Symbol locations, addresses and location texts.
#include "debuginfo/symbollayer/DataLocations.h"

#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/SymbolLocation.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "target/CoreModule.h"


namespace {


ELF_SYM_LOC computeLocation(ELF_SYM_HANDLE handle, U64 pc)
{
    if (ELF_HasSymbolRelocations())
        return ELF_GetSymLocsRelocated(handle, pc);
    if ((handle >> 52) == ELF_HandleTag)
        return ELF_GetSymLocs(handle, pc);
    return {};
}

QString registerName(U32 reg)
{
    // The text sits in a buffer shared by every caller.
    return QString::fromLatin1(GetLocRegisterText(reg));
}

// Twice the target address size in digits; as many as needed while no core
// description is in force.
QString hexAddress(U64 address)
{
    const int digits = Core::IsInitialized() ? int(2 * Core::GetStaticInfo().AddressSize) : 0;
    return FormatHexValue(address, digits, false, true, true);
}

} // namespace

ELF_SYM_LOC GetSymbolLocation(ELF_SYM_HANDLE handle, U64 pc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsVariableSym(handle) && !IsFunctionSym(handle))
        return {};
    if (pc == U64_ALL_ONES)
        pc = GetSelectedCallFrame();
    const bool frameDependent = IsFunctionSym(handle) || IsLocalSym(handle);
    if (!frameDependent) {
        const auto it = Db().SymbolLocCache.constFind(handle);
        if (it != Db().SymbolLocCache.constEnd())
            return it.value();
    }
    const ELF_SYM_LOC loc = computeLocation(handle, pc);
    ++Db().Work.symbolLocationReads;
    Db().SymbolLocCache.insert(handle, loc);
    return loc;
}

U64 GetSymbolAddress(ELF_SYM_HANDLE handle, bool noFrame)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return U64_ALL_ONES;
    const CAddrRange range = GetSymAddrRange(handle);
    if (range.start != U64_ALL_ONES && !(range.start == 0 && range.size == 0))
        return range.start;
    if (!IsVariableSym(handle))
        return U64_ALL_ONES;
    ELF_SYM_LOC loc;
    if (noFrame || !IsLocalSym(handle)) {
        loc = GetSymbolLocation(handle, 0);
    } else {
        // A frame-relative piece left unresolved has no address of its own;
        // reading its offset as one would give a wrong answer.
        if (!ResolveLocationInSelectedFrame(GetSymbolLocation(handle, U64_ALL_ONES), &loc))
            return U64_ALL_ONES;
    }
    // Only absolute pieces carry an address: memory relative to SP, the
    // frame base or the CFA that no frame resolved, and computed or on-entry
    // values, are in memory too but their address field is meaningless.
    const U32 kind = loc.pieces[0].kind;
    if (loc.count >= 1 && ELF_IsLocsInMemory(loc) && (kind == ELF_LOC_ADDR || kind == ELF_LOC_ADDR_OFFSET))
        return loc.pieces[0].address;
    return U64_ALL_ONES;
}

QString GetSymbolLocationText(const ELF_SYM_LOC& loc)
{
    const ELF_SYM_LOC_PIECE& piece = loc.pieces[0];
    // The evaluator keeps the register and offset of memory at a register
    // plus an offset in the base location; a piece built elsewhere may carry
    // them itself.
    const bool innerBase = piece.kind == ELF_LOC_REG_DEREF && piece.innerKind == ELF_LOC_REG_OFFSET;
    const U32 r = innerBase ? U32(piece.innerReg) : piece.reg;
    const I64 o = innerBase ? piece.innerOffset : piece.offset;
    const char* s = o > 0 ? "+" : o < 0 ? "-" : "";
    // The magnitude of the most negative offset does not fit a signed number.
    const U64 m = o < 0 ? U64(0) - U64(o) : U64(o);
    const QString mText = QString::number(m);
    auto withOffset = [&](const QString& base) { return base + QLatin1Char(' ') + QLatin1String(s) + QLatin1Char(' ') + mText; };

    switch (piece.kind) {
    case ELF_LOC_CONST:
        return QStringLiteral("const");
    case ELF_LOC_ADDR:
        return QLatin1Char('[') + hexAddress(piece.address) + QLatin1Char(']');
    case ELF_LOC_ADDR_OFFSET: {
        const QString text = QLatin1Char('[') + hexAddress(piece.address) + QLatin1Char(']');
        return o == 0 ? text : text + QLatin1String(s) + mText;
    }
    case ELF_LOC_REG:
        return registerName(piece.reg);
    case ELF_LOC_REG_OFFSET:
        return o == 0 ? registerName(piece.reg) : withOffset(registerName(piece.reg));
    case ELF_LOC_REG_DEREF:
        return o == 0 ? QLatin1Char('[') + registerName(r) + QLatin1Char(']')
                      : withOffset(QStringLiteral("[R%1]").arg(r));
    case ELF_LOC_SP_OFFSET:
        return o == 0 ? QStringLiteral("SP") : withOffset(QStringLiteral("SP"));
    case ELF_LOC_FB_OFFSET:
        return o == 0 ? QStringLiteral("BP") : withOffset(QStringLiteral("BP"));
    case ELF_LOC_CFA_OFFSET:
        return o == 0 ? QStringLiteral("CFA") : withOffset(QStringLiteral("CFA"));
    case ELF_LOC_SP_MEM:
        return o == 0 ? QStringLiteral("[SP]") : QLatin1Char('[') + withOffset(QStringLiteral("SP")) + QLatin1Char(']');
    case ELF_LOC_FB_MEM:
        return o == 0 ? QStringLiteral("[BP]") : QLatin1Char('[') + withOffset(QStringLiteral("BP")) + QLatin1Char(']');
    case ELF_LOC_CFA_MEM:
        return o == 0 ? QStringLiteral("[CFA]") : QLatin1Char('[') + withOffset(QStringLiteral("CFA")) + QLatin1Char(']');
    case ELF_LOC_PARENT_VALUE:
        return o == 0 ? QStringLiteral("Parent value") : withOffset(QStringLiteral("Parent value"));
    case ELF_LOC_PARENT_OFFSET:
        return o == 0 ? QStringLiteral("Parent loc") : withOffset(QStringLiteral("Parent loc"));
    case ELF_LOC_ENTRY_VALUE:
        return QStringLiteral("? (on entry)");
    default:
        return QStringLiteral("N/A");
    }
}

void ClearSymbolLocCache()
{
    QMutexLocker lock(&SymbolLayerMutex);
    Db().SymbolLocCache.clear();
}
