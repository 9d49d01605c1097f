// Where a symbol's value lives in the selected call frame, its target
// address, and its value bytes: constants, bytes read from the target
// through the data manager, or bytes from a memory image.
#include "symbols/CSymbol.h"

#include "debuginfo/ComputedLocation.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {


U64 LittleEndian(const QByteArray& bytes, int size)
{
    U64 value = 0;
    for (int i = 0; i < size; ++i)
        value |= U64(U8(bytes[i])) << (8 * i);
    return value;
}

bool IsTargetConnected()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

} // namespace

int CSymbol::GetFrameIndex() const
{
    if (!IsLocal())
        return -1;
    const CSymbol* root = GetRoot();
    if (!root)
        return -1;
    const ELF_SYM_HANDLE function = GetEnclosingFunction(root->m_handle);
    if (function == 0)
        return -1;
    const auto holds = [function](U64 pc) {
        return pc != U64_ALL_ONES && (GetFunctionAtAddr(pc, true) == function || GetFunctionAtAddr(pc, false) == function);
    };
    // Until a call stack exists the selected frame is frame 0, the one the
    // target halted in; its program counter is known once the registers
    // have been read, the halt state's at once.
    if (holds(GetSelectedCallFrame()))
        return 0;
    const CDevice* device = CDevice::Current();
    if (device && device->IsConnected() && holds(U64(device->GetCurrentPC())))
        return 0;
    return -1;
}

ELF_SYM_LOC CSymbol::GetLocation() const
{
    if (m_handle != 0 && IsFunctionSym(m_handle)) {
        const CAddrRange range = GetSymAddrRange(m_handle);
        ELF_SYM_LOC loc;
        if (range.start == U64_ALL_ONES || (range.start == 0 && range.size == 0))
            return loc;
        loc.count = 1;
        loc.pieces[0].kind = ELF_LOC_ADDR;
        loc.pieces[0].address = range.start;
        loc.pieces[0].size = range.size;
        return loc;
    }
    // Frame index or not, the only frame known here is the selected one.
    return EvaluateLocation();
}

namespace {
// The bytes of a part of a constant that has no address (an array or a
// structure the compiler folded into the debug information): its slice of
// the whole constant's bytes; empty for anything else.
QByteArray FoldedConstantBytes(const CSymbol& symbol, int depth)
{
    const ELF_SYM_LOC& loc = symbol.GetStoredLocation();
    if (loc.count == 0)
        return symbol.GetConstBytes();
    if (depth > 16 || loc.count != 1 || loc.pieces[0].kind != ELF_LOC_PARENT_OFFSET)
        return {};
    const CSymbol* parent = symbol.GetStructuralParent();
    if (!parent)
        return {};
    const QByteArray whole = FoldedConstantBytes(*parent, depth + 1);
    const I64 offset = loc.pieces[0].offset;
    if (offset < 0 || offset + I64(symbol.GetByteSize()) > whole.size())
        return {};
    return whole.mid(qsizetype(offset), qsizetype(symbol.GetByteSize()));
}
} // namespace

namespace {
U32 RegisterBytes()
{
    return Core::IsInitialized() ? std::min<U32>(Core::GetStaticInfo().RegSize, 8) : 0;
}

// The bytes [inside, inside + size) of a register that holds a whole
// object (a union returned in r0, a small structure): the register's value
// read as the frame reads it, those bytes taken from it least significant
// first, as a constant. False when the register cannot be read.
bool RegisterPart(const ELF_SYM_LOC_PIECE& reg, U64 inside, U64 size, ELF_SYM_LOC_PIECE* part)
{
    const U32 width = RegisterBytes();
    if (width == 0 || inside + size > width)
        return false;
    ELF_SYM_LOC whole;
    whole.count = 1;
    whole.pieces[0] = reg;
    whole.pieces[0].size = width;
    U8 bytes[8] = {};
    if (CDeviceDataManager::Instance()->ReadSymData(&whole, width, bytes) != 0)
        return false;
    *part = ELF_SYM_LOC_PIECE{};
    part->kind = ELF_LOC_CONST;
    part->size = size;
    std::memcpy(part->value, bytes + inside, size_t(size));
    return true;
}

// An object of up to two registers' size named by one register: on the
// targets here it continues in the next register (a double or a 64-bit
// number in r4 is r4 and r5), as gdb reads it. Anything else stays.
ELF_SYM_LOC RegisterPairPieces(const ELF_SYM_LOC& loc, U64 byteSize)
{
    const U32 width = RegisterBytes();
    if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_REG || width == 0 || byteSize <= width
        || byteSize > 2 * U64(width) || loc.pieces[0].reg >= ELF_REG_UNDEFINED)
        return loc;
    ELF_SYM_LOC pair = loc;
    pair.count = 2;
    pair.pieces[0].size = width;
    pair.pieces[1] = pair.pieces[0];
    pair.pieces[1].reg = loc.pieces[0].reg + 1;
    pair.pieces[1].size = byteSize - width;
    return pair;
}

// The part [offset, offset + size) of an object whose location is in
// pieces: the one piece that holds it, moved to the part; no place when
// that piece is one the compiler dropped (optimized out). A part over
// several pieces keeps the whole location.
ELF_SYM_LOC PartOfPieces(const ELF_SYM_LOC& whole, U64 offset, U64 size)
{
    U64 start = 0;
    for (U32 i = 0; i < whole.count && i < 2; ++i) {
        const ELF_SYM_LOC_PIECE& piece = whole.pieces[i];
        if (piece.size == 0)
            break;
        if (offset >= start && offset + size <= start + piece.size) {
            const U64 inside = offset - start;
            ELF_SYM_LOC part;
            part.count = 1;
            part.pieces[0] = piece;
            ELF_SYM_LOC_PIECE& p = part.pieces[0];
            switch (p.kind) {
            case ELF_LOC_NONE:
                return {};
            case ELF_LOC_ADDR:
            case ELF_LOC_ADDR_OFFSET:
                p.address += inside;
                break;
            case ELF_LOC_CONST:
                if (inside + size > 8)
                    return whole;
                std::memmove(p.value, p.value + inside, size_t(size));
                std::memset(p.value + size, 0, size_t(8 - size));
                break;
            case ELF_LOC_REG:
                // On a big-endian target the object's bytes lie the other
                // way round in its register: its parts read the whole one.
                if (inside != 0 && DataManagerDetail::IsProgramBigEndian())
                    return whole;
                if (inside != 0 && !RegisterPart(piece, inside, size, &p))
                    return {};
                break;
            default:
                if (inside != 0)
                    return whole;
                break;
            }
            p.size = size;
            return part;
        }
        start += piece.size;
    }
    return whole;
}
} // namespace

namespace {
// A symbol's location before it is resolved in the frame: a local's at
// the frame's program counter (in a caller, the last byte of its call:
// CCallFrame::RunningPc).
ELF_SYM_LOC UnresolvedLocation(const CSymbol& symbol)
{
    ELF_SYM_LOC loc = symbol.GetStoredLocation();
    const ELF_SYM_HANDLE handle = symbol.GetHandle();
    if (handle != 0 && IsLocalSym(handle)) {
        const ELF_SYM_LOC atPc = GetSymbolLocation(handle, U64_ALL_ONES);
        if (atPc.count > 0)
            loc = atPc;
    }
    return loc;
}

// The place of a part of an object whose location is a composite of
// pieces (some computed, some dropped): the piece's own expression with
// the part's offset in it, or no place; false when no enclosing object is
// such a composite.
bool PartOfComposite(const CSymbol& symbol, ELF_SYM_LOC* part)
{
    U64 offset = 0;
    const CSymbol* s = &symbol;
    for (int depth = 0; depth < 32; ++depth) {
        const ELF_SYM_LOC& stored = s->GetStoredLocation();
        if (stored.count != 1 || stored.pieces[0].kind != ELF_LOC_PARENT_OFFSET || stored.pieces[0].offset < 0)
            break;
        offset += U64(stored.pieces[0].offset);
        s = s->GetStructuralParent();
        if (!s)
            return false;
        const ELF_SYM_LOC outer = UnresolvedLocation(*s);
        const ComputedExpression* composite = outer.count == 1 ? ELF_PieceComputed(outer.pieces[0]) : nullptr;
        if (composite && !composite->parts.empty()) {
            *part = ELF_CompositePart(*composite, offset, symbol.GetByteSize());
            return true;
        }
    }
    return false;
}
} // namespace

bool CSymbol::MergeIntoRegister(QByteArray* bytes, ELF_SYM_LOC* location) const
{
    const U32 width = RegisterBytes();
    // On a big-endian target an item's bytes lie the other way round in
    // its register: its parts are not written apart.
    if (width == 0 || m_byteSize == 0 || m_byteSize > width || DataManagerDetail::IsProgramBigEndian())
        return true;
    // Up through the enclosing objects at their offsets to the one held
    // whole in a register, if any.
    U64 inside = 0;
    const CSymbol* s = this;
    for (int depth = 0; s && depth < 32; ++depth) {
        ELF_SYM_LOC reg = s->EvaluateLocation();
        if (reg.count == 1 && reg.pieces[0].kind == ELF_LOC_REG && reg.pieces[0].reg < ELF_REG_UNDEFINED) {
            if (inside + m_byteSize > width || (inside == 0 && m_byteSize == width))
                return true;
            reg.pieces[0].size = width;
            U8 whole[8] = {};
            if (CDeviceDataManager::Instance()->ReadSymData(&reg, width, whole) != 0)
                return false;
            std::memcpy(whole + inside, bytes->constData(), size_t(std::min<qsizetype>(bytes->size(), m_byteSize)));
            *bytes = QByteArray(reinterpret_cast<const char*>(whole), qsizetype(width));
            *location = reg;
            return true;
        }
        const ELF_SYM_LOC& stored = s->GetStoredLocation();
        if (ELF_IsLocsInMemory(reg) || stored.count != 1 || stored.pieces[0].kind != ELF_LOC_PARENT_OFFSET
            || stored.pieces[0].offset < 0)
            return true;
        inside += U64(stored.pieces[0].offset);
        s = s->GetStructuralParent();
    }
    return true;
}

QList<ELF_SYM_LOC> CSymbol::GetPieceLocations() const
{
    QList<ELF_SYM_LOC> pieces;
    const ELF_SYM_LOC loc = UnresolvedLocation(*this);
    const ComputedExpression* composite = loc.count == 1 ? ELF_PieceComputed(loc.pieces[0]) : nullptr;
    if (!composite)
        return pieces;
    for (const ComputedPart& part : composite->parts) {
        ELF_SYM_LOC resolved;
        if (part.expression)
            ResolveLocationInSelectedFrame(ELF_CompositePart(*composite, part.offset, part.size), &resolved);
        pieces.append(resolved);
    }
    return pieces;
}

ELF_SYM_LOC CSymbol::EvaluateLocation() const
{
    ELF_SYM_LOC loc = RegisterPairPieces(UnresolvedLocation(*this), m_byteSize);
    ELF_SYM_LOC resolved;
    ResolveLocationInSelectedFrame(loc, &resolved);
    loc = resolved;
    if (loc.count == 0)
        return loc;

    const ELF_SYM_LOC_PIECE& first = loc.pieces[0];
    if (first.kind == ELF_LOC_PARENT_OFFSET) {
        const CSymbol* parent = GetStructuralParent();
        if (!parent)
            return loc;
        ELF_SYM_LOC outer = parent->EvaluateLocation();
        // An enclosing object in pieces has no place of its own (or only
        // its part's): the part is looked up in its pieces. An object in
        // memory needs no look.
        const bool placed = outer.count == 1
            && (outer.pieces[0].kind == ELF_LOC_ADDR || outer.pieces[0].kind == ELF_LOC_ADDR_OFFSET);
        if (ELF_SYM_LOC part; outer.count <= 1 && !placed && PartOfComposite(*this, &part)) {
            ELF_SYM_LOC partResolved;
            if (part.count > 0)
                ResolveLocationInSelectedFrame(part, &partResolved);
            return partResolved;
        }
        if (outer.count == 0) {
            // A part of a constant the compiler folded away holds its bytes.
            const QByteArray folded = FoldedConstantBytes(*this, 0);
            if (folded.isEmpty() || folded.size() > 8)
                return outer;
            ELF_SYM_LOC constant;
            constant.count = 1;
            constant.pieces[0].kind = ELF_LOC_CONST;
            constant.pieces[0].size = U64(folded.size());
            std::memcpy(constant.pieces[0].value, folded.constData(), size_t(folded.size()));
            return constant;
        }
        if (outer.count > 1)
            return PartOfPieces(outer, U64(first.offset), m_byteSize);
        if (outer.pieces[0].kind == ELF_LOC_REG && first.offset > 0) {
            // A part of an object held whole in one register.
            outer.pieces[0].size = parent->GetByteSize();
            return PartOfPieces(outer, U64(first.offset), m_byteSize);
        }
        if (outer.count == 1) {
            ELF_SYM_LOC_PIECE& piece = outer.pieces[0];
            switch (piece.kind) {
            case ELF_LOC_ADDR:
            case ELF_LOC_ADDR_OFFSET:
                piece.address += U64(first.offset);
                break;
            case ELF_LOC_REG_OFFSET:
            case ELF_LOC_REG_DEREF:
            case ELF_LOC_SP_MEM:
            case ELF_LOC_FB_MEM:
                piece.offset += first.offset;
                break;
            default:
                break;
            }
        }
        return outer;
    }
    if (first.kind == ELF_LOC_PARENT_VALUE) {
        const CSymbol* parent = GetStructuralParent();
        bool ok = false;
        const U64 value = parent ? parent->GetUnsignedValue(&ok, false) : 0;
        if (!ok || value == 0)
            return {};
        ELF_SYM_LOC result;
        result.count = 1;
        result.pieces[0].kind = ELF_LOC_ADDR;
        result.pieces[0].address = value + U64(first.offset);
        result.pieces[0].size = first.size;
        return result;
    }
    return loc;
}

U64 CSymbol::GetAddress() const
{
    if (m_handle != 0 && IsFunctionSym(m_handle))
        return GetSymbolAddress(m_handle, false);
    const ELF_SYM_LOC loc = GetLocation();
    if (loc.count > 0 && ELF_IsLocsInMemory(loc))
        return loc.pieces[0].address;
    return U64_ALL_ONES;
}

U64 CSymbol::GetReferencedAddress() const
{
    if (m_typeTag == DW_TAG_pointer_type) {
        bool ok = false;
        const U64 value = GetUnsignedValue(&ok, true);
        return ok ? value : U64_ALL_ONES;
    }
    if (m_typeTag == DW_TAG_array_type || m_byteSize == 1)
        return GetAddress();
    return U64_ALL_ONES;
}

U32 CSymbol::GetLocationOffset() const
{
    if (m_location.count != 1)
        return 0;
    const U32 kind = m_location.pieces[0].kind;
    if (kind == ELF_LOC_ADDR_OFFSET || kind == ELF_LOC_REG_OFFSET || kind == ELF_LOC_REG_DEREF)
        return U32(U64(m_location.pieces[0].offset) & 0xFFFFFFFFu);
    return 0;
}

bool CSymbol::HasValueBytes() const
{
    return (m_location.count > 0 && m_location.pieces[0].kind == ELF_LOC_CONST) || !m_constBytes.isEmpty();
}

const QByteArray& CSymbol::ValueBuffer() const
{
    return m_valueBytes.isEmpty() ? m_constBytes : m_valueBytes;
}

U64 CSymbol::GetUnsignedValue(bool* ok, bool bitField) const
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    if (m_typeTag == DW_TAG_array_type) {
        good = true;
        return GetAddress();
    }
    const QByteArray& buffer = ValueBuffer();
    good = false;
    if (U64(buffer.size()) < m_byteSize)
        return 0;
    U64 value = 0;
    switch (m_byteSize) {
    case 1:
        value = U8(buffer[0]);
        if (m_type.GetBaseTypeCode() == BT_BOOL && !(bitField && m_bitSize != 0))
            value = value != 0 ? 1 : 0;
        break;
    case 2:
    case 4:
    case 8:
        value = LittleEndian(buffer, int(m_byteSize));
        break;
    default:
        return 0;
    }
    good = true;
    if (bitField && m_bitSize != 0 && value != 0) {
        value >>= (m_bitOffset % 64);
        const U64 bits = m_bitSize % 64;
        if (bits != 0)
            value &= (U64(1) << bits) - 1;
    }
    return value;
}

I64 CSymbol::GetSignedValue(bool* ok) const
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    if (m_typeTag == DW_TAG_array_type) {
        good = true;
        return I64(GetAddress());
    }
    const QByteArray& buffer = ValueBuffer();
    good = false;
    if (U64(buffer.size()) < m_byteSize)
        return 0;
    const bool isSigned = m_type.IsSigned();
    I64 value = 0;
    switch (m_byteSize) {
    case 1:
        if (m_type.GetBaseTypeCode() == BT_BOOL)
            value = buffer[0] != 0 ? 1 : 0;
        else
            value = isSigned ? I64(I8(buffer[0])) : I64(U8(buffer[0]));
        break;
    case 2: {
        const U16 raw = U16(LittleEndian(buffer, 2));
        value = isSigned ? I64(I16(raw)) : I64(raw);
        break;
    }
    case 4: {
        const U32 raw = U32(LittleEndian(buffer, 4));
        value = isSigned ? I64(I32(raw)) : I64(raw);
        break;
    }
    case 8:
        value = I64(LittleEndian(buffer, 8));
        break;
    default:
        return 0;
    }
    good = true;
    return value;
}

double CSymbol::GetFloatValue(bool* ok) const
{
    bool dummy = false;
    bool& good = ok ? *ok : dummy;
    if (m_typeTag == DW_TAG_array_type) {
        good = true;
        return double(GetAddress());
    }
    const QByteArray& buffer = ValueBuffer();
    good = false;
    if (U64(buffer.size()) < m_byteSize || m_byteSize < 4)
        return 0;
    good = true;
    if (m_byteSize >= 8) {
        const U64 raw = LittleEndian(buffer, 8);
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    const U32 raw = U32(LittleEndian(buffer, 4));
    float f;
    std::memcpy(&f, &raw, sizeof f);
    return double(f);
}

QByteArray CSymbol::ReadConstValue(ELF_SYM_HANDLE handle) const
{
    if (m_location.count > 0 && m_location.pieces[0].kind == ELF_LOC_CONST)
        return QByteArray(reinterpret_cast<const char*>(m_location.pieces[0].value), 8);
    if (handle == 0)
        return {};
    QMutexLocker lock(&SymbolLayerMutex);
    DebugInfoEntry* entry = ELF_GetDie(handle);
    if (!entry)
        return {};
    bool found = false;
    const U64 value = ELF_GetAttrUnsigned(entry, DW_AT_const_value, &found);
    if (found)
        return ValueBytes8(value);
    const U8* bytes = nullptr;
    const U64 length = ELF_GetConstValueData(entry, &bytes);
    if (length == 0 || !bytes)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(std::min<U64>(length, 1u << 20)));
}

namespace {

// The zone of the evaluation running on this thread; empty for the default.
thread_local QByteArray t_symbolReadZone;

const char* SymbolReadZone()
{
    return t_symbolReadZone.isEmpty() ? nullptr : t_symbolReadZone.constData();
}

} // namespace

CSymbol::ReadZoneScope::ReadZoneScope(const QString& zone)
    : m_previous(t_symbolReadZone)
{
    t_symbolReadZone = zone.toUtf8();
}

CSymbol::ReadZoneScope::~ReadZoneScope()
{
    t_symbolReadZone = m_previous;
}


// Cases that need no target: constants, arrays, and what is never read.
QByteArray CSymbol::ReadValueCommon(U64 size, bool* done) const
{
    *done = true;
    if (m_location.count == 1 && m_location.pieces[0].kind == ELF_LOC_PARENT_OFFSET && size <= 8) {
        if (QByteArray folded = FoldedConstantBytes(*this, 0); !folded.isEmpty())
            return folded;
    }
    if (m_entryTag == DW_TAG_constant || HasValueBytes())
        return m_constBytes;
    if (m_typeTag == DW_TAG_array_type)
        return m_valueBytes.isEmpty() ? ValueBytes8(GetAddress()) : QByteArray();
    if (size > 8 || m_typeTag == DW_TAG_class_type || m_typeTag == DW_TAG_structure_type)
        return {};
    *done = false;
    return {};
}

QByteArray CSymbol::ReadValue() const
{
    bool done = false;
    QByteArray common = ReadValueCommon(m_byteSize, &done);
    if (done)
        return common;
    const ELF_SYM_LOC loc = GetLocation();
    if (loc.count == 0 || !ELF_IsLocsResolved(loc))
        return {};
    U8 buffer[8] = {};
    const int result = CDeviceDataManager::Instance()->ReadSymData(&loc, U32(m_byteSize), buffer, SymbolReadZone());
    if ((m_byteSize != 0 && result == 0) || !IsTargetConnected())
        return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(m_byteSize));
    return {};
}

QByteArray CSymbol::ReadTargetValue(U64 address, U64 size, const ExprMemoryImage& image) const
{
    bool done = false;
    QByteArray common = ReadValueCommon(size, &done);
    if (done)
        return common;
    if (address == U64_ALL_ONES || image.blocks.isEmpty())
        return ReadValue();
    if (image.buffer.isEmpty())
        return {};
    const U64 n = std::min(size, image.readLimit);
    U64 sum = 0;
    for (const ExprMemRange& block : image.blocks) {
        const U64 end = block.address + block.size < block.address ? U64_ALL_ONES : block.address + block.size;
        const U64 wanted = address + n;
        if (block.address <= address && wanted >= address && end >= wanted) {
            const U64 at = sum + (address - block.address);
            // The image's own sizes are not trusted past its buffer.
            if (at > U64(image.buffer.size()) || n > U64(image.buffer.size()) - at)
                return {};
            return image.buffer.mid(qsizetype(at), qsizetype(n));
        }
        sum += block.size;
    }
    return {};
}

QByteArray CSymbol::ReadPointedBytes() const
{
    U64 address = U64_ALL_ONES;
    if (m_typeTag == DW_TAG_pointer_type) {
        bool ok = false;
        const U64 value = GetUnsignedValue(&ok, true);
        if (ok)
            address = value;
    } else if (m_typeTag == DW_TAG_array_type || m_byteSize == 1) {
        address = GetAddress();
    }
    if (address == U64_ALL_ONES)
        return {};
    U8 data[32] = {};
    U8 status[32] = {};
    const CDevice* device = CDevice::Current();
    const U32 flags = device ? device->GetMemAccessFlags(false) : 0;
    CDeviceDataManager::Instance()->ReadMem(address, SymbolReadZone(), 32, 0, 0, flags, data, status);
    return QByteArray(reinterpret_cast<const char*>(data), 32);
}

bool CSymbol::SetValueBytes(const QByteArray& bytes)
{
    if (m_typeTag == DW_TAG_array_type || m_typeTag == DW_TAG_structure_type || m_typeTag == DW_TAG_union_type) {
        const bool changed = bytes != m_valueBytes;
        m_valueBytes = bytes;
        return changed;
    }
    if (bytes.size() > 8)
        return false;
    QByteArray value = bytes;
    if (!value.isEmpty() && U64(value.size()) != m_byteSize && m_byteSize <= 8) {
        value.truncate(qsizetype(m_byteSize));
        if (U64(value.size()) < m_byteSize)
            value.append(QByteArray(qsizetype(m_byteSize) - value.size(), '\0'));
    }
    const bool changed = value != m_valueBytes;
    m_valueBytes = value;
    if (changed)
        m_textBytes.clear();
    return changed;
}

void CSymbol::SetTextValue(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        m_textBytes.clear();
        return;
    }
    QString text;
    if (m_type.GetBaseTypeSizeCallback() == 2) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    } else {
        const qsizetype zero = bytes.indexOf('\0');
        text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    }
    if (text.isEmpty()) {
        m_textBytes = QByteArray(1, '\0');
        return;
    }
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    // Without a terminator the text goes on past what was read.
    if (!bytes.contains('\0'))
        text += QStringLiteral("...");
    m_textBytes = text.toUtf8();
}

void CSymbol::ClearValues()
{
    SetValueBytes({});
    SetTextValue({});
    for (auto& [index, child] : m_children)
        child->ClearValues();
}

QByteArray ValueBytes8(U64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}
