#include "debuginfo/SymbolLocation.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ComputedLocation.h"
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfLocList.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/EntryStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {
// Call sites and the values their arguments had, as DWARF 5 and the GNU
// extension before it name them.
enum : U32 {
    TagCallSite = 0x48,
    TagCallSiteParameter = 0x49,
    TagGnuCallSite = 0x4109,
    TagGnuCallSiteParameter = 0x410a,
    AttrCallReturnPc = 0x7d,
    AttrCallValue = 0x7e,
    AttrGnuCallSiteValue = 0x2111,
};

bool noPc(U64 pc)
{
    return pc == 0 || pc == ~U64(0);
}

// Translates one operation into a piece; false when it does not translate.
bool translate(ElfFile* file, DwarfContext* context, const DwarfLocOp& op, U32 attribute, U64 pc,
               ELF_SYM_LOC_PIECE* piece)
{
    *piece = ELF_SYM_LOC_PIECE{};
    const U8 code = op.opcode;
    if (code == DW_OP_addr) {
        piece->kind = ELF_LOC_ADDR;
        piece->address = op.operand1;
        return true;
    }
    if (dwarf::is_const_op(code)) {
        piece->kind = ELF_LOC_CONST;
        ELF_SetPieceValue(*piece, dwarf::const_op_value(code, op.operand1));
        return true;
    }
    if (code == DW_OP_plus_uconst) {
        piece->kind = ELF_LOC_PARENT_OFFSET;
        piece->offset = static_cast<I64>(op.operand1);
        return true;
    }
    if (code >= DW_OP_reg0 && code <= DW_OP_reg31) {
        piece->kind = ELF_LOC_REG;
        piece->reg = code - DW_OP_reg0;
        return true;
    }
    if (code == DW_OP_regx || code == DW_OP_regval_type) {
        piece->kind = ELF_LOC_REG;
        piece->reg = static_cast<U32>(op.operand1);
        return true;
    }
    if ((code >= DW_OP_breg0 && code <= DW_OP_breg31) || code == DW_OP_bregx) {
        const U32 reg = code == DW_OP_bregx ? static_cast<U32>(op.operand1) : code - DW_OP_breg0;
        const I64 offset = static_cast<I64>(code == DW_OP_bregx ? op.operand2 : op.operand1);
        if (attribute == DW_AT_frame_base) {
            piece->kind = ELF_LOC_REG_OFFSET;
            piece->reg = reg;
            piece->offset = offset;
        } else {
            piece->kind = ELF_LOC_REG_DEREF;
            piece->innerKind = ELF_LOC_REG_OFFSET;
            piece->innerReg = reg;
            piece->innerOffset = offset;
        }
        return true;
    }
    if (code == DW_OP_fbreg) {
        piece->kind = ELF_LOC_FB_MEM;
        piece->offset = static_cast<I64>(op.operand1);
        return true;
    }
    if (code == DW_OP_call_frame_cfa) {
        const ELF_SYM_LOC cfa = ELF_GetCfaRule(file, pc);
        *piece = cfa.pieces[0];
        return true;
    }
    if (code == DW_OP_implicit_value || code == DW_OP_const_type || code == DW_OP_GNU_const_type) {
        piece->kind = ELF_LOC_CONST;
        piece->size = op.operand1;
        U64 n = op.operand1;
        if (n > 8) {
            ELF_ReportWarning(ELF_ERR_IMPLICIT_VALUE);
            n = 8;
        }
        const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(op.operand2));
        if (bytes && n)
            std::memcpy(piece->value, bytes, n);
        return true;
    }
    if (code == DW_OP_entry_value || code == DW_OP_GNU_entry_value) {
        piece->kind = ELF_LOC_NONE;
        const auto* bytes = reinterpret_cast<const U8*>(static_cast<uintptr_t>(op.operand2));
        DwarfLocDesc** descs = nullptr;
        I64 count = 0;
        if (dwarf_loclist_from_expr(context, bytes, op.operand1, &descs, &count) != 0)
            return true;
        const dwarf::LocDescPtr expression(descs && count >= 1 ? descs[0] : nullptr);
        delete[] descs;
        if (!expression)
            return true;
        ELF_SYM_LOC inner;
        if (ELF_EvalLocDesc(file, context, expression.get(), attribute, pc, &inner)) {
            piece->kind = ELF_LOC_ENTRY_VALUE;
            piece->innerKind = inner.pieces[0].kind;
            piece->innerAddress = inner.pieces[0].address;
            piece->innerReg = inner.pieces[0].reg;
            piece->innerOffset = inner.pieces[0].offset;
        } else {
            ELF_ReportWarning(ELF_ERR_ENTRY_VALUE);
        }
        return true;
    }
    return false;
}

ELF_SYM_LOC onePiece(U32 kind, I64 offset)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].offset = offset;
    return loc;
}

// Operations that make a piece of their own.
bool piecewiseOp(U8 code)
{
    return code == DW_OP_addr || dwarf::is_const_op(code) || (code >= DW_OP_reg0 && code <= DW_OP_breg31) || code == DW_OP_regx
           || code == DW_OP_bregx || code == DW_OP_fbreg || code == DW_OP_call_frame_cfa
           || code == DW_OP_implicit_value || code == DW_OP_const_type || code == DW_OP_GNU_const_type
           || code == DW_OP_regval_type;
}

// Whether an object's location is more than the pieces say: one operation,
// or one and an offset or "is the value", read as pieces; anything else
// (a dereference, arithmetic, an entry value) is run against the frame.
// Descriptions in parts keep the pieces.
bool needsComputing(const DwarfLocDesc* desc)
{
    for (U16 i = 0; i < desc->opCount; ++i) {
        if (desc->ops[i].opcode == DW_OP_piece || desc->ops[i].opcode == DW_OP_bit_piece)
            return false;
    }
    const U8 first = desc->ops[0].opcode;
    if (desc->opCount == 1)
        return !piecewiseOp(first);
    const U8 second = desc->ops[1].opcode;
    return !(desc->opCount == 2 && piecewiseOp(first) && (second == DW_OP_plus_uconst || second == DW_OP_stack_value));
}

int locationSectionFlagOf(const DebugInfoEntry* entry)
{
    return dwarf::die_in_info(entry) ? 1 : 0;
}
} // namespace

I64 ELF_SelectLocDesc(DwarfLocDesc* const* descs, I64 count, U64 pc, U64 base)
{
    for (I64 i = 0; descs && i < count; ++i) {
        const DwarfLocDesc* d = descs[i];
        if (!d || d->opCount == 0 || !d->ops)
            continue;
        if (noPc(pc))
            return i;
        if (d->lowPc == 0 && d->highPc == ~U64(0))
            return i;
        const U64 low = d->lowPc + base;
        U64 high = d->highPc + base;
        if (high < d->highPc) // overflow
            high = ~U64(0);
        // [low, high) holds no address when low == high: the next entry
        // that covers the PC decides.
        if (low <= pc && pc < high)
            return i;
    }
    return -1;
}

bool ELF_EvalLocDesc(ElfFile* file, DwarfContext* context, const DwarfLocDesc* desc, U32 attribute, U64 pc,
                     ELF_SYM_LOC* loc, const DwarfUnit* unit)
{
    *loc = ELF_SYM_LOC{};
    if (!desc || !desc->ops)
        return false;
    // DW_OP_GNU_uninit only marks the value as not yet initialised: the
    // place is the same without it (gdb shows the value).
    const auto isMark = [](const DwarfLocOp& op) { return op.opcode == DW_OP_GNU_uninit; };
    std::vector<DwarfLocOp> marked;
    DwarfLocDesc unmarked;
    if (std::any_of(desc->ops, desc->ops + desc->opCount, isMark)) {
        std::remove_copy_if(desc->ops, desc->ops + desc->opCount, std::back_inserter(marked), isMark);
        unmarked.lowPc = desc->lowPc;
        unmarked.highPc = desc->highPc;
        unmarked.opCount = static_cast<U16>(marked.size());
        unmarked.ops = marked.data();
        desc = &unmarked;
        if (desc->opCount == 0)
            return false;
    }
    // A call site's argument value is a value, never a place: always run.
    const bool argumentValue = attribute == AttrCallValue || attribute == AttrGnuCallSiteValue;
    if ((argumentValue || attribute == DW_AT_location) && desc->opCount > 0 && (argumentValue || needsComputing(desc))) {
        if (const ComputedExpression* computed = ELF_MakeComputed(file, context, unit, desc)) {
            loc->count = 1;
            loc->pieces[0] = ELF_ComputedPiece(computed);
            return true;
        }
    }
    // An object in more pieces than a location holds, or with a piece the
    // compiler computes (a value before DW_OP_piece): each part is its own
    // expression, run when the part is read.
    if (attribute == DW_AT_location && desc->opCount > 0 && !needsComputing(desc)) {
        if (const ComputedExpression* composite = ELF_MakeComposite(file, context, unit, desc)) {
            loc->count = 1;
            loc->pieces[0] = ELF_ComputedPiece(composite);
            return true;
        }
    }
    // Whether a piece was begun since the last DW_OP_piece: a DW_OP_piece
    // with nothing before it is a part the compiler dropped, a piece of its
    // own without a place, so that the parts after it keep their offsets.
    bool pieceOpen = false;
    for (U16 i = 0; i < desc->opCount; ++i) {
        const DwarfLocOp& op = desc->ops[i];
        ELF_SYM_LOC_PIECE piece;
        if (translate(file, context, op, attribute, pc, &piece)) {
            if (loc->count >= 2) {
                ELF_ReportWarning(ELF_ERR_LOC_PARTS);
                break;
            }
            loc->pieces[loc->count++] = piece;
            pieceOpen = true;
        } else if (op.opcode == DW_OP_piece) {
            if (pieceOpen) {
                loc->pieces[loc->count - 1].size = op.operand1;
            } else if (loc->count < 2) {
                ELF_SYM_LOC_PIECE dropped;
                dropped.kind = ELF_LOC_NONE;
                dropped.size = op.operand1;
                loc->pieces[loc->count++] = dropped;
            } else {
                ELF_ReportWarning(ELF_ERR_LOC_PARTS);
                break;
            }
            pieceOpen = false;
        } else if (op.opcode == DW_OP_bit_piece) {
            ELF_ReportWarning(ELF_ERR_UNALIGNED_PIECE);
        } else {
            ELF_ReportWarning(ELF_ERR_LOC_ELEMENT);
        }
    }
    if (loc->count == 0)
        return false;
    // An object's location that is a constant without DW_OP_stack_value is
    // the address of the object, as DW_OP_addr gives it; other attributes
    // (a table slot, an offset) take the number itself.
    const bool isValue = desc->ops[desc->opCount - 1].opcode == DW_OP_stack_value;
    if (attribute == DW_AT_location && !isValue && dwarf::is_const_op(desc->ops[0].opcode)) {
        ELF_SYM_LOC_PIECE& first = loc->pieces[0];
        first.kind = ELF_LOC_ADDR;
        first.address = ELF_PieceValue(first);
        ELF_SetPieceValue(first, 0);
    }
    if (loc->count == 2 && loc->pieces[1].kind == ELF_LOC_PARENT_OFFSET) {
        ELF_SYM_LOC_PIECE& first = loc->pieces[0];
        const I64 offset = loc->pieces[1].offset;
        if (first.kind == ELF_LOC_ADDR) {
            first.address += static_cast<U64>(offset);
        } else if (first.kind == ELF_LOC_REG) {
            first.kind = ELF_LOC_REG_OFFSET;
            first.offset = offset;
        } else if (first.kind == ELF_LOC_REG_DEREF) {
            // DW_OP_bregN k; DW_OP_plus_uconst m: the address register + k
            // + m (a capture in its closure); the piece's own offset is
            // added to the value read there.
            first.innerOffset += offset;
        } else {
            first.offset += offset;
        }
        loc->pieces[1] = ELF_SYM_LOC_PIECE{};
        loc->count = 1;
    }
    // A constant with DW_OP_stack_value is that constant: it keeps its
    // number in the piece's value bytes.
    if (isValue && loc->count == 1 && loc->pieces[0].kind != ELF_LOC_CONST) {
        ELF_SYM_LOC_PIECE& p = loc->pieces[0];
        if (p.kind == ELF_LOC_REG_DEREF && p.innerKind == ELF_LOC_REG_OFFSET) {
            // DW_OP_bregN k; DW_OP_stack_value: the value is register + k,
            // nothing is read from memory.
            p.innerAddress = 0;
        } else {
            p.innerKind = p.kind;
            p.innerAddress = p.address;
            p.innerReg = p.reg;
            p.innerOffset = p.offset;
        }
        p.kind = ELF_LOC_STACK_VALUE;
    }
    return true;
}

ELF_SYM_LOC ELF_EvalLocAttr(DebugInfoEntry* entry, U64 pc, U32 attribute)
{
    ELF_SYM_LOC result;
    ElfFile* file = ELF_EntryFile(entry);
    if (!file)
        return result;
    const int flag = locationSectionFlagOf(entry);
    DebugInfoEntry* fresh = ELF_ReadEntryAt(file, entry->offset, flag, true, nullptr);
    if (!fresh)
        return result;
    DwarfContext* context = fresh->context;
    bool found = false;
    const dwarf::AttrValuePtr value(ELF_GetAttr(fresh, attribute, &found));
    bool evaluated = false;
    if (value) {
        found = true;
        DwarfLocDesc* single = nullptr;
        DwarfLocDesc** descs = nullptr;
        I64 count = 0;
        bool ok = false;
        dwarf::LocDescPtr ownedSingle;
        if (value->form == DW_FORM_exprloc) {
            const auto* bytes = static_cast<const U8*>(value->value2);
            if (!bytes || value->value == 0) {
                dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_loclist_from_expr", 223);
            } else {
                const U8 addressSize = fresh->unit ? fresh->unit->addressSize : context->pointerSize;
                ok = dwarf::loc_fill_locexpr(context, &single, bytes, value->value, addressSize) == 0;
                ownedSingle.reset(single);
                descs = &single;
                count = 1;
            }
        } else if (attribute == DW_AT_data_member_location && fresh->unit && fresh->unit->version >= 4
                   && (value->form == DW_FORM_data4 || value->form == DW_FORM_data8)) {
            // From version 4 on these forms are constants (a member's
            // offset); only versions 2 and 3 use them for list offsets.
            ok = false;
        } else {
            ok = dwarf_loclist_n(value.get(), &descs, &count) == 0;
        }
        if (ok) {
            const I64 base = ELF_GetUnitBaseAddr(fresh);
            const I64 index = ELF_SelectLocDesc(descs, count, pc, base == -1 ? 0 : static_cast<U64>(base));
            if (index >= 0)
                evaluated = ELF_EvalLocDesc(file, context, descs[index], attribute, pc, &result, fresh->unit);
        }
    }
    if (!evaluated) {
        result = ELF_SYM_LOC{};
        if (attribute == DW_AT_data_member_location) {
            if (found) {
                bool has = false;
                const U64 offset = ELF_GetAttrUnsigned(fresh, DW_AT_data_member_location, &has);
                if (has) {
                    result = onePiece(ELF_LOC_PARENT_OFFSET, static_cast<I64>(offset));
                } else {
                    ELF_GetAttrUnsigned(fresh, DW_AT_data_bit_offset, &has);
                    if (has)
                        result = onePiece(ELF_LOC_PARENT_OFFSET, 0);
                }
            } else {
                static const U16 unionTag[] = {DW_TAG_union_type};
                const U64 parent = ELF_GetParentOffset(file, fresh->offset, flag);
                if (parent && ELF_IsTagInSet(file, parent, flag, 1, unionTag))
                    result = onePiece(ELF_LOC_PARENT_OFFSET, 0);
            }
        }
    }
    ELF_ReleaseEntryCopy(fresh);
    return result;
}

ELF_SYM_LOC ELF_GetEntryLocs(DebugInfoEntry* entry, U64 pc)
{
    if (!entry)
        return {};
    switch (dwarf::die_tag(entry)) {
    case DW_TAG_member: {
        const ELF_SYM_LOC loc = ELF_EvalLocAttr(entry, pc, DW_AT_data_member_location);
        return loc.count ? loc : ELF_EvalLocAttr(entry, pc, DW_AT_location);
    }
    case DW_TAG_inheritance:
        return ELF_EvalLocAttr(entry, pc, DW_AT_data_member_location);
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
        return ELF_EvalLocAttr(entry, pc, DW_AT_frame_base);
    default:
        return ELF_EvalLocAttr(entry, pc, DW_AT_location);
    }
}

ELF_SYM_LOC ELF_GetSymLocs(ELF_SYM_HANDLE handle, U64 pc)
{
    ElfFile* file = ELF_HandleFile(handle);
    if (!file)
        return {};
    if (ELF_IsElfSymHandle(handle)) {
        const ElfSymbol* symbol = ELF_GetSymRecord(file, static_cast<U32>(handle & 0xFFFFFFFFu));
        if (!symbol)
            return {};
        ELF_SYM_LOC loc;
        switch (symbol->info & 0x0F) {
        case STT_OBJECT:
            loc.count = 1;
            loc.pieces[0].kind = ELF_LOC_ADDR;
            loc.pieces[0].address = symbol->value;
            break;
        case STT_NOTYPE:
            loc.count = 1;
            loc.pieces[0].kind = ELF_LOC_CONST;
            ELF_SetPieceValue(loc.pieces[0], symbol->value);
            break;
        default:
            break;
        }
        return loc;
    }
    return ELF_GetEntryLocs(ELF_GetDie(handle), pc);
}

namespace {
// True when the expression bytes may hold an operation that evaluates to an
// address piece (DW_OP_addr, or DW_OP_call_frame_cfa whose rule is looked
// up). Operand bytes may match too: that only sends the entry to the full
// evaluation.
bool mayHoldAddressOp(const U8* bytes, U64 length)
{
    for (U64 i = 0; i < length; ++i) {
        if (bytes[i] == DW_OP_addr || bytes[i] == DW_OP_call_frame_cfa)
            return true;
    }
    return false;
}

// The location list at offset read as the location reader reads it (see
// loclist_add_locdesc): true when any of its expressions may hold an
// address operation, or when the list is not plainly readable (the full
// evaluation then reports what it finds).
bool locListMayHoldAddress(const DwarfContext* context, U8 addressSize, U64 offset)
{
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_LOC);
    if (!section || !section->data || offset >= section->size || addressSize == 0 || addressSize > 8)
        return true;
    const DataReader r(section->data, section->size, context->littleEndian);
    const U64 baseSelection = addressSize >= 8 ? ~U64(0) : (U64(1) << (addressSize * 8)) - 1;
    DataCursor c(offset);
    while (c.offset() < r.size()) {
        const U64 low = r.unsignedValue(c, addressSize);
        const U64 high = r.unsignedValue(c, addressSize);
        if (!c || (low == 0 && high == 0))
            return false;
        if (low == baseSelection)
            continue;
        const U16 length = r.u16(c);
        const U8* bytes = r.bytes(c, length);
        if (!c)
            return true;
        if (mayHoldAddressOp(bytes, length))
            return true;
    }
    return false;
}
} // namespace

bool ELF_MayHaveFixedAddress(DebugInfoEntry* entry)
{
    // Without an own location the evaluation looks through declarations
    // and origins: only it can tell.
    if (!entry || !entry->context || !ELF_EntryFile(entry) || !dwarf::attr_find(entry, DW_AT_location))
        return true;
    const dwarf::AttrValuePtr value(dwarf::attr_fetch(entry, DW_AT_location));
    if (!value)
        return true;
    switch (value->form) {
    case DW_FORM_exprloc:
        return !value->value2 || value->value == 0
               || mayHoldAddressOp(static_cast<const U8*>(value->value2), value->value);
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
        return !value->blockData || mayHoldAddressOp(value->blockData, value->blockLength);
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sec_offset: {
        const U8 addressSize = entry->unit ? entry->unit->addressSize : entry->context->pointerSize;
        return locListMayHoldAddress(entry->context, addressSize, value->value);
    }
    default:
        return true;
    }
}

bool ELF_HasLocationList(DebugInfoEntry* entry)
{
    const DwarfAttrSlot* slot = entry ? dwarf::attr_find(entry, DW_AT_location) : nullptr;
    if (!slot)
        return false;
    const U32 form = slot->form;
    return form == DW_FORM_sec_offset || form == DW_FORM_data4 || form == DW_FORM_data8;
}

bool ELF_HasFixedAddress(DebugInfoEntry* entry)
{
    const ELF_SYM_LOC loc = ELF_EvalLocAttr(entry, 0, DW_AT_location);
    if (loc.count == 0)
        return false;
    for (U32 i = 0; i < loc.count; ++i) {
        const U32 kind = loc.pieces[i].kind;
        if (kind != ELF_LOC_ADDR && kind != ELF_LOC_ADDR_OFFSET)
            return false;
    }
    return true;
}

namespace {
// The call site among the entry's children (through blocks and inline
// expansions) whose return address is the one given; a copy the caller
// releases, or null.
DebugInfoEntry* findCallSite(DebugInfoEntry* parent, U64 returnAddress, int flag, int depth, int& budget)
{
    if (depth > 16)
        return nullptr;
    DebugInfoEntry* child = ELF_FirstChild(parent);
    while (child && --budget > 0) {
        const U16 tag = dwarf::die_tag(child);
        if (tag == TagCallSite || tag == TagGnuCallSite) {
            bool has = false;
            U64 at = ELF_GetAttrUnsigned(child, AttrCallReturnPc, &has);
            if (!has)
                at = ELF_GetAttrUnsigned(child, DW_AT_low_pc, &has);
            if (has && (at & ~U64(1)) == (returnAddress & ~U64(1)))
                return child;
        } else if (tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine) {
            if (DebugInfoEntry* found = findCallSite(child, returnAddress, flag, depth + 1, budget)) {
                ELF_ReleaseEntryCopy(child);
                return found;
            }
        }
        child = ELF_NextSibling(child, flag);
    }
    if (child)
        ELF_ReleaseEntryCopy(child);
    return nullptr;
}
} // namespace

ELF_SYM_LOC ELF_CallSiteValue(DebugInfoEntry* function, U64 returnAddress, U32 reg)
{
    ELF_SYM_LOC result;
    if (!function || !ELF_EntryFile(function))
        return result;
    const int flag = locationSectionFlagOf(function);
    int budget = 100000;
    DebugInfoEntry* site = findCallSite(function, returnAddress, flag, 0, budget);
    if (!site)
        return result;
    DebugInfoEntry* parameter = ELF_FirstChild(site);
    while (parameter) {
        const U16 tag = dwarf::die_tag(parameter);
        if (tag == TagCallSiteParameter || tag == TagGnuCallSiteParameter) {
            const ELF_SYM_LOC where = ELF_EvalLocAttr(parameter, 0, DW_AT_location);
            if (where.count == 1 && where.pieces[0].kind == ELF_LOC_REG && where.pieces[0].reg == reg) {
                result = ELF_EvalLocAttr(parameter, returnAddress, AttrCallValue);
                if (result.count == 0)
                    result = ELF_EvalLocAttr(parameter, returnAddress, AttrGnuCallSiteValue);
                ELF_ReleaseEntryCopy(parameter);
                break;
            }
        }
        parameter = ELF_NextSibling(parameter, flag);
    }
    ELF_ReleaseEntryCopy(site);
    return result;
}
