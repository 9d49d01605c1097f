/*
 * Decodes one Arm or Thumb instruction with Capstone into flags, an address, a stack adjustment
 * and text in the GNU tools' spelling. Decode fetches the bytes, looks back for an IT instruction
 * that covers them and, if there is one, disassembles from there so that Capstone knows the
 * condition. Analyse then derives flags and addresses, GnuSpelling and UnifiedMnemonic the text,
 * and Decode adds a comment such as the value a literal load reads. Capstone handles are cached
 * per option set and used under a mutex, which is taken after the look-back.
 */
#include "platform/core/arm/ArmDecoder.h"

#include <capstone/capstone.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/core/InstInfoFlags.h"
#include "platform/core/arm/ArmMnemonic.h"
#include "platform/core/common/PluginText.h"

namespace armcore {

namespace {

// An IT instruction covers at most four instructions of at most 4 bytes, so
// it starts at most 14 bytes before the instruction it makes conditional.
constexpr unsigned kMaxItLookback = 7;
// How far back a run of halfwords that could each begin a 32-bit instruction
// is followed to tell which of them do (32 calls in a row, say).
constexpr unsigned kMaxWideLookingRun = 64;

// Owns what cs_disasm allocated.
struct InsnList {
    cs_insn* insn = nullptr;
    std::size_t count = 0;
    InsnList() = default;
    InsnList(const InsnList&) = delete;
    InsnList& operator=(const InsnList&) = delete;
    ~InsnList() { Reset(); }
    // Leaves the list empty, so it can be filled by a second cs_disasm and the destructor does not
    // free the first result again.
    void Reset()
    {
        if (insn)
            cs_free(insn, count);
        insn = nullptr;
        count = 0;
    }
};

// Bytes C0 46 give 0x46C0 in little endian and 0xC046 in big endian.
std::uint16_t Halfword(const std::uint8_t* p, bool big)
{
    return static_cast<std::uint16_t>(big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
}

// IT shares the 0xBF00 page with NOP and other hints, which have a zero mask in the low four bits.
// Condition 0xF is no valid IT condition and is refused as well.
bool IsItInstruction(std::uint16_t hw)
{
    return (hw & 0xFF00) == 0xBF00 && (hw & 0x000F) != 0 && ((hw >> 4) & 0xF) != 0xF;
}

// The lowest set bit of the mask ends the block: mask 8 covers one instruction, 4 covers two, 1
// covers four. The mask must not be zero, or the loop finds no bit to stop at; IsItInstruction has
// made sure of that.
unsigned ItLength(std::uint16_t hw)
{
    const unsigned mask = hw & 0xF;
    unsigned trailing = 0;
    while (!(mask & (1u << trailing)))
        ++trailing;
    return 4 - trailing;
}

bool BeginsWide(std::uint16_t hw)
{
    return ArmDecoder::ThumbLength(hw) == 4;
}

// Tells, reading back from an instruction, where the Thumb instructions
// before it begin. A halfword follows an instruction's start unless the one
// before it begins a 32-bit instruction, and that one can itself be the
// second half of another: a run of such halfwords is followed back to the
// first that cannot begin one, or to an address known to begin one.
class ThumbStartsBefore {
public:
    // Keeps references to both callbacks, so the object must not outlive them.
    ThumbStartsBefore(std::uint64_t address, bool big, const FetchFn& fetch, const KnownStartFn& knownStart)
        : address_(address), big_(big), fetch_(fetch), knownStart_(knownStart)
    {
        // Value initialisation would leave zeros, and zero is a valid halfword, so the cache needs
        // its own mark for entries not yet read.
        halfwords_.fill(kNotRead);
    }

    // The halfword at p, below the address; read once.
    bool Halfword(std::uint64_t p, std::uint16_t* hw)
    {
        // Distance below the address in halfwords: with the address at 0x108, 0x104 is slot 2. A
        // halfword too far back for the array is still read, but not remembered.
        const std::uint64_t slot = (address_ - p) / 2;
        std::int32_t value = slot < halfwords_.size() ? halfwords_[slot] : kNotRead;
        if (value == kNotRead) {
            std::uint8_t bytes[2];
            // A failed read is remembered too, so the same address is not fetched again.
            value = fetch_(p, 2, bytes) ? static_cast<std::int32_t>(armcore::Halfword(bytes, big_)) : kUnreadable;
            if (slot < halfwords_.size())
                halfwords_[slot] = value;
        }
        if (value < 0)
            return false;
        *hw = static_cast<std::uint16_t>(value);
        return true;
    }

    // 1 when an instruction begins at p (below the address, even), 0 when p
    // is the second half of one, -1 when it cannot be told.
    int Begins(std::uint64_t p)
    {
        const std::uint64_t floor = Floor();
        if (floor != kNoFloor && p < floor)
            return 0; // before the function or code region: not one of its instructions
        // Counts the halfwords right before p that look like the start of a 32-bit instruction.
        // The first one after a halfword that cannot be such a start does begin an instruction,
        // and from there they pair up: one before p makes p a second half, two make p a start
        // again.
        unsigned flips = 0;
        for (std::uint64_t y = p;; y -= 2) {
            std::uint16_t before = 0;
            // The run ends at a known start, at the bottom of memory, at an unreadable halfword or
            // at one that begins no 32-bit instruction. The test of y < 2 must come before the
            // read, as y - 2 would wrap around.
            if (y == floor || y < 2 || !Halfword(y - 2, &before) || !BeginsWide(before))
                return flips % 2 == 0 ? 1 : 0;
            // Giving up here bounds the number of fetches in data or long runs of calls; the
            // caller then treats the instruction as outside an IT block.
            if (++flips > kMaxWideLookingRun)
                return -1;
        }
    }

private:
    // Both marks are negative, so they cannot collide with a halfword of 0 to 0xFFFF.
    static constexpr std::int32_t kNotRead = -2;
    static constexpr std::int32_t kUnreadable = -1;
    // An odd value, so the comparison with the even address y in Begins cannot match it by
    // accident.
    static constexpr std::uint64_t kNoFloor = ~std::uint64_t(0);

    // Asks the callback at most once, also when it has no answer. A start above the address is
    // ignored, and bit 0 is cleared because a Thumb function address may carry it.
    std::uint64_t Floor()
    {
        if (!floorAsked_) {
            floorAsked_ = true;
            std::uint64_t start = 0;
            if (knownStart_ && knownStart_(address_, &start) && start <= address_)
                floor_ = start & ~std::uint64_t(1);
        }
        return floor_;
    }

    std::uint64_t address_;
    bool big_;
    const FetchFn& fetch_;
    const KnownStartFn& knownStart_;
    // Sized for the longest walk: an IT candidate 7 halfwords back, then up to 65 reads below it,
    // reaches slot 72 of 73.
    std::array<std::int32_t, kMaxItLookback + kMaxWideLookingRun + 2> halfwords_{};
    bool floorAsked_ = false;
    std::uint64_t floor_ = kNoFloor;
};

// The IT instruction whose block holds the Thumb instruction at the address:
// its address and the instruction's place in the block (0 for the first).
// False when the instruction is in no IT block.
bool FindEnclosingIt(std::uint64_t address, bool big, const FetchFn& fetch, const KnownStartFn& knownStart,
                     std::uint64_t* itAddress, std::size_t* place)
{
    ThumbStartsBefore starts(address, big, fetch, knownStart);
    // Goes from the nearest halfword outwards. The second condition keeps address - 2k from
    // wrapping near address 0.
    for (unsigned k = 1; k <= kMaxItLookback && 2ull * k <= address; ++k) {
        const std::uint64_t p = address - 2ull * k;
        std::uint16_t hw = 0;
        if (!starts.Halfword(p, &hw))
            return false;
        if (!IsItInstruction(hw))
            continue;
        const int begins = starts.Begins(p);
        if (begins == 0)
            continue; // the second half of a 32-bit instruction
        if (begins < 0)
            return false;
        // The nearest IT before the instruction: an earlier one cannot hold
        // it, as a block holds no IT.
        std::uint64_t q = p + 2;
        // Walks forward over the block by instruction lengths. With a two-instruction IT at 0x100,
        // a 4-byte instruction at 0x102 and the address 0x106, the second round finds it at place
        // 1. Passing the address or using up the block means it is not covered.
        for (std::size_t index = 0, n = ItLength(hw); index < n && q <= address; ++index) {
            if (q == address) {
                *itAddress = p;
                *place = index;
                return true;
            }
            std::uint16_t first = 0;
            if (!starts.Halfword(q, &first))
                return false;
            q += ArmDecoder::ThumbLength(first);
        }
        return false;
    }
    return false;
}

// The sign can come from the value or from the separate subtracted mark. Flipping only positive
// values handles both: 8 with the mark becomes -8, and -8 stays -8.
std::int32_t SignedDisp(const cs_arm_op& op)
{
    std::int32_t disp = op.mem.disp;
    if (op.subtracted && disp > 0)
        disp = -disp;
    return disp;
}

std::int32_t SignedImm(const cs_arm_op& op)
{
    std::int32_t imm = op.imm;
    if (op.subtracted && imm > 0)
        imm = -imm;
    return imm;
}

// Number of bytes the literal load reads, used by Decode to fetch the value. VLDR has one id for
// both widths, so the first letter of the register name tells a d register (8 bytes) from an s
// register (4).
unsigned LiteralSize(unsigned id, const cs_arm& arm, csh handle)
{
    switch (id) {
    case ARM_INS_LDRB:
    case ARM_INS_LDRSB:
        return 1;
    case ARM_INS_LDRH:
    case ARM_INS_LDRSH:
        return 2;
    case ARM_INS_LDRD:
        return 8;
    case ARM_INS_VLDR:
        if (arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG) {
            const char* name = cs_reg_name(handle, static_cast<unsigned>(arm.operands[0].reg));
            return name && name[0] == 'd' ? 8 : 4;
        }
        return 4;
    default:
        return 4;
    }
}

// The search begins at operand first, so that load-multiple can pass 1 and leave out its base
// register.
bool RegListHasPc(const cs_arm& arm, unsigned first)
{
    for (unsigned i = first; i < arm.op_count; ++i) {
        if (arm.operands[i].type == ARM_OP_REG && arm.operands[i].reg == ARM_REG_PC)
            return true;
    }
    return false;
}

unsigned RegCount(const cs_arm& arm, unsigned first)
{
    unsigned n = 0;
    for (unsigned i = first; i < arm.op_count; ++i) {
        if (arm.operands[i].type == ARM_OP_REG)
            ++n;
    }
    return n;
}

// Includes the bounds check, so callers may ask about an operand the instruction does not have.
bool IsReg(const cs_arm& arm, unsigned i, int reg)
{
    return i < arm.op_count && arm.operands[i].type == ARM_OP_REG && arm.operands[i].reg == reg;
}

// Fills flags, branch target, literal address and stack adjustment.
void Analyse(csh handle, const cs_insn& insn, bool thumb, ArmInst* out, unsigned* literalSize)
{
    // The detail record exists because Handle switches CS_OPT_DETAIL on.
    const cs_arm& arm = insn.detail->arm;
    const unsigned id = insn.id;
    // The PC reads as the instruction's address plus 4 in Thumb state and plus 8 in Arm state, and
    // literal addresses count from that value rounded down to 4. A Thumb load at 0x1002 with
    // offset 8 reads 0x1004 + 8 = 0x100C.
    const std::uint64_t pcValue = insn.address + (thumb ? 4 : 8);
    const std::uint64_t pcAligned = pcValue & ~std::uint64_t(3);
    // The condition of an IT instruction belongs to the instructions in its block, not to the IT
    // itself.
    const bool conditional = id != ARM_INS_IT && arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID;
    std::uint32_t flags = conditional ? INST_FLAG_CONDITIONAL : 0;
    // A branch that always leaves the straight line never falls through.
    const std::uint32_t noFall = conditional ? 0 : INST_FLAG_NO_FALLTHROUGH;

    // The PC may be written implicitly or as an operand, so both lists are searched. The result is
    // used after the switch.
    bool writesPc = false;
    for (std::uint8_t i = 0; i < insn.detail->regs_write_count; ++i) {
        if (insn.detail->regs_write[i] == ARM_REG_PC)
            writesPc = true;
    }
    for (unsigned i = 0; i < arm.op_count; ++i) {
        const cs_arm_op& op = arm.operands[i];
        if (op.type == ARM_OP_REG && op.reg == ARM_REG_PC && (op.access & CS_AC_WRITE))
            writesPc = true;
    }

    // Memory operands: literal loads have an address known from the encoding.
    for (unsigned i = 0; i < arm.op_count; ++i) {
        const cs_arm_op& op = arm.operands[i];
        if (op.type != ARM_OP_MEM)
            continue;
        // With an index register the address depends on a run-time value, so such an access counts
        // as ordinary memory even when its base is the PC.
        if (op.mem.base == ARM_REG_PC && op.mem.index == ARM_REG_INVALID) {
            flags |= INST_FLAG_DATA_ACCESS;
            out->accessAddr = static_cast<std::int64_t>(pcAligned + static_cast<std::int64_t>(SignedDisp(op)));
            *literalSize = LiteralSize(id, arm, handle);
        } else {
            flags |= INST_FLAG_MEMORY;
        }
    }

    switch (id) {
    case ARM_INS_B:
        // The target goes through an unsigned 32-bit type so that an address from 0x80000000 up is
        // not sign-extended in the 64-bit field.
        flags |= INST_FLAG_BRANCH | INST_FLAG_JUMP | INST_FLAG_TARGET_KNOWN | noFall;
        if (arm.op_count > 0 && arm.operands[0].type == ARM_OP_IMM)
            out->accessAddr = static_cast<std::uint32_t>(arm.operands[0].imm);
        break;
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
        // Compare-and-branch carries its condition in the opcode, not in the condition field, so
        // the flag is set by hand. The target is the second operand, after the tested register.
        flags |= INST_FLAG_BRANCH | INST_FLAG_JUMP | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
        if (arm.op_count > 1 && arm.operands[1].type == ARM_OP_IMM)
            out->accessAddr = static_cast<std::uint32_t>(arm.operands[1].imm);
        break;
    case ARM_INS_BL:
    case ARM_INS_BLX:
        // A call gets no NO_FALLTHROUGH, as execution is expected to come back to the next
        // instruction. The register form of BLX leaves the target unknown.
        flags |= INST_FLAG_BRANCH | INST_FLAG_CALL;
        if (arm.op_count > 0 && arm.operands[0].type == ARM_OP_IMM) {
            flags |= INST_FLAG_TARGET_KNOWN;
            out->accessAddr = static_cast<std::uint32_t>(arm.operands[0].imm);
        }
        break;
    case ARM_INS_BX:
    case ARM_INS_BXJ:
        flags |= INST_FLAG_BRANCH | noFall;
        // BX through LR is how a function returns; through another register it is a jump.
        flags |= IsReg(arm, 0, ARM_REG_LR) ? INST_FLAG_RETURN : INST_FLAG_JUMP;
        break;
    case ARM_INS_TBB:
    case ARM_INS_TBH:
        flags |= INST_FLAG_BRANCH | INST_FLAG_JUMP | noFall;
        break;
    case ARM_INS_PUSH:
    case ARM_INS_VPUSH:
    case ARM_INS_POP:
    case ARM_INS_VPOP: {
        const bool push = id == ARM_INS_PUSH || id == ARM_INS_VPUSH;
        unsigned regSize = 4;
        if ((id == ARM_INS_VPUSH || id == ARM_INS_VPOP) && arm.op_count > 0) {
            const char* name = cs_reg_name(handle, static_cast<unsigned>(arm.operands[0].reg));
            regSize = name && name[0] == 'd' ? 8 : 4;
        }
        // "push {r4, lr}" gives -8 and "vpop {d8, d9}" gives +16.
        const std::int32_t bytes = static_cast<std::int32_t>(RegCount(arm, 0) * regSize);
        out->stackAdjust = push ? -bytes : bytes;
        flags |= INST_FLAG_MEMORY;
        if (id == ARM_INS_POP && RegListHasPc(arm, 0))
            flags |= INST_FLAG_BRANCH | INST_FLAG_RETURN | noFall;
        break;
    }
    case ARM_INS_LDM:
    case ARM_INS_LDMDA:
    case ARM_INS_LDMDB:
    case ARM_INS_LDMIB:
    case ARM_INS_STM:
    case ARM_INS_STMDA:
    case ARM_INS_STMDB:
    case ARM_INS_STMIB: {
        flags |= INST_FLAG_MEMORY;
        const bool load = id == ARM_INS_LDM || id == ARM_INS_LDMDA || id == ARM_INS_LDMDB || id == ARM_INS_LDMIB;
        const bool onSp = IsReg(arm, 0, ARM_REG_SP);
        if (onSp && arm.writeback) {
            // Operand 0 is the base register, so counting starts at 1: "ldmia sp!, {r4, r5, r6,
            // pc}" gives 16. Without writeback SP stays as it is and the adjustment remains unset.
            const std::int32_t bytes = static_cast<std::int32_t>(RegCount(arm, 1) * 4);
            const bool down = id == ARM_INS_LDMDA || id == ARM_INS_LDMDB || id == ARM_INS_STMDA || id == ARM_INS_STMDB;
            out->stackAdjust = down ? -bytes : bytes;
        }
        // Loading the PC from the stack is taken as a return, from another base as a jump.
        if (load && RegListHasPc(arm, 1))
            flags |= INST_FLAG_BRANCH | noFall | (onSp ? INST_FLAG_RETURN : INST_FLAG_JUMP);
        break;
    }
    case ARM_INS_SVC:
        flags |= INST_FLAG_EXCEPTION;
        break;
    case ARM_INS_BKPT:
        flags |= INST_FLAG_EXCEPTION | INST_FLAG_STEP_OVER;
        break;
    case ARM_INS_UDF:
        flags |= INST_FLAG_EXCEPTION;
        break;
    case ARM_INS_NOP:
        flags |= INST_FLAG_NOP;
        break;
    case ARM_INS_ADD:
    case ARM_INS_SUB:
    case ARM_INS_ADDW:
    case ARM_INS_SUBW: {
        // SP arithmetic: "sub sp, #n", "sub sp, sp, #n" and the wide forms.
        const bool sub = id == ARM_INS_SUB || id == ARM_INS_SUBW;
        // Only an immediate amount is known from the encoding: "sub sp, #16" gives -16. SP changed
        // by a register amount, or computed from another register, sets no adjustment.
        if (IsReg(arm, 0, ARM_REG_SP)) {
            const cs_arm_op* imm = nullptr;
            if (arm.op_count == 2 && arm.operands[1].type == ARM_OP_IMM)
                imm = &arm.operands[1];
            else if (arm.op_count == 3 && IsReg(arm, 1, ARM_REG_SP) && arm.operands[2].type == ARM_OP_IMM)
                imm = &arm.operands[2];
            if (imm)
                out->stackAdjust = sub ? -SignedImm(*imm) : SignedImm(*imm);
        }
        // "add rd, pc, #n" (ADR) gives an address known from the encoding.
        if (arm.op_count == 3 && IsReg(arm, 1, ARM_REG_PC) && arm.operands[2].type == ARM_OP_IMM) {
            // No flag is set for this address, since nothing is read there; Decode shows it as a
            // comment.
            const std::int64_t off = SignedImm(arm.operands[2]);
            out->accessAddr = static_cast<std::int64_t>(pcAligned) + (sub ? -off : off);
        }
        break;
    }
    case ARM_INS_ADR:
        if (arm.op_count == 2 && arm.operands[1].type == ARM_OP_IMM)
            out->accessAddr = static_cast<std::int64_t>(pcAligned) + SignedImm(arm.operands[1]);
        break;
    default:
        break;
    }

    // Single-register stack pushes and pops: "str rX, [sp, #-4]!" and
    // "ldr rX, [sp], #4".
    if ((id == ARM_INS_STR || id == ARM_INS_LDR) && arm.writeback) {
        // An immediate operand behind the memory operand is the post-index amount; otherwise the
        // displacement is what gets written back. "str r3, [sp, #-4]!" gives -4 and "ldr r3, [sp],
        // #4" gives +4.
        for (unsigned i = 0; i < arm.op_count; ++i) {
            const cs_arm_op& op = arm.operands[i];
            if (op.type != ARM_OP_MEM || op.mem.base != ARM_REG_SP)
                continue;
            if (i + 1 < arm.op_count && arm.operands[i + 1].type == ARM_OP_IMM)
                out->stackAdjust = SignedImm(arm.operands[i + 1]);
            else
                out->stackAdjust = SignedDisp(op);
        }
    }

    // Any other write of the PC (ldr pc, mov pc, add pc) leaves the line.
    if (writesPc && !(flags & INST_FLAG_BRANCH)) {
        // This comes after the switch so that branches classified there keep their flags. "mov pc,
        // lr" and a load of the PC from the stack count as returns, the rest as jumps.
        flags |= INST_FLAG_BRANCH | noFall;
        const bool fromLr = (id == ARM_INS_MOV && IsReg(arm, 1, ARM_REG_LR));
        bool fromStack = false;
        if (id == ARM_INS_LDR) {
            for (unsigned i = 0; i < arm.op_count; ++i) {
                if (arm.operands[i].type == ARM_OP_MEM && arm.operands[i].mem.base == ARM_REG_SP)
                    fromStack = true;
            }
        }
        flags |= (fromLr || fromStack) ? INST_FLAG_RETURN : INST_FLAG_JUMP;
    }
    out->flags = flags;
}

// Replaces a whole register name in an operand text ("sb" -> "r9").
std::string RenameRegister(std::string text, const std::string& from, const std::string& to)
{
    // Letters, digits and underscore on either side mean the match is part of a longer word and
    // must stay. "{r4, sb, lr}" becomes "{r4, r9, lr}".
    auto isWordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        const bool startOk = pos == 0 || !isWordChar(text[pos - 1]);
        const bool endOk = pos + from.size() >= text.size() || !isWordChar(text[pos + from.size()]);
        if (startOk && endOk) {
            text.replace(pos, from.size(), to);
            // Continues behind the inserted text, so a replacement that contained the searched
            // name would not be replaced again.
            pos += to.size();
        } else {
            pos += from.size();
        }
    }
    return text;
}

std::string RegList(csh handle, const cs_arm& arm, unsigned first)
{
    std::string list;
    for (unsigned i = first; i < arm.op_count; ++i) {
        if (arm.operands[i].type != ARM_OP_REG)
            continue;
        if (!list.empty())
            list += ", ";
        list += cs_reg_name(handle, static_cast<unsigned>(arm.operands[i].reg));
    }
    return "{" + list + "}";
}

// Where the GNU tools choose another spelling of the same encoding: ADR as
// ADD/SUB from the PC, the 16-bit RSBS #0 as NEGS, 32-bit PUSH/POP as the
// load/store-multiple (or single) they are. Returns the decoder's mnemonic
// to pass on to the suffix rules.
std::string GnuSpelling(csh handle, const cs_insn& insn, bool thumb, std::string* operands)
{
    // Operands are overwritten only in the cases that need another spelling; otherwise the
    // caller's text stays.
    const cs_arm& arm = insn.detail->arm;
    std::string m = insn.mnemonic;
    const std::string reg0 = arm.op_count > 0 && arm.operands[0].type == ARM_OP_REG
        ? cs_reg_name(handle, static_cast<unsigned>(arm.operands[0].reg))
        : "";
    // Exchanges just the beginning of the mnemonic, so that what follows it survives: "adreq"
    // becomes "addeq".
    auto replaceStem = [&](const char* stem, const char* by) {
        const std::size_t n = std::strlen(stem);
        if (m.compare(0, n, stem) == 0)
            m = by + m.substr(n);
    };
    switch (insn.id) {
    case ARM_INS_ADR:
        if (arm.op_count == 2 && arm.operands[1].type == ARM_OP_IMM) {
            // The sign moves into the mnemonic: a 32-bit Thumb ADR with offset -8 becomes "subw"
            // with "pc, #8".
            const std::int32_t imm = SignedImm(arm.operands[1]);
            const bool wide = thumb && insn.size == 4;
            replaceStem("adr", imm < 0 ? (wide ? "subw" : "sub") : (wide ? "addw" : "add"));
            *operands = reg0 + ", pc, #" + std::to_string(imm < 0 ? -imm : imm);
        }
        break;
    case ARM_INS_RSB:
        if (thumb && insn.size == 2 && arm.op_count == 3 && arm.operands[2].type == ARM_OP_IMM
            && arm.operands[2].imm == 0) {
            replaceStem("rsb", "neg");
            *operands = reg0 + ", " + cs_reg_name(handle, static_cast<unsigned>(arm.operands[1].reg));
        }
        break;
    case ARM_INS_PUSH:
        if (thumb && insn.size == 4) {
            // A single register is stored or loaded by a plain STR or LDR with writeback; two or
            // more take the multiple form with "sp!".
            if (RegCount(arm, 0) == 1) {
                replaceStem("push", "str");
                *operands = reg0 + ", [sp, #-4]!";
            } else {
                replaceStem("push", "stmdb");
                *operands = "sp!, " + RegList(handle, arm, 0);
            }
        }
        break;
    case ARM_INS_POP:
        if (thumb && insn.size == 4) {
            if (RegCount(arm, 0) == 1) {
                replaceStem("pop", "ldr");
                *operands = reg0 + ", [sp], #4";
            } else {
                replaceStem("pop", "ldmia");
                *operands = "sp!, " + RegList(handle, arm, 0);
            }
        }
        break;
    case ARM_INS_STR:
    case ARM_INS_LDR:
        // Arm: a single-register push or pop through SP.
        if (!thumb && arm.writeback && arm.op_count >= 2 && arm.operands[1].type == ARM_OP_MEM
            && arm.operands[1].mem.base == ARM_REG_SP && arm.operands[1].mem.index == ARM_REG_INVALID) {
            // A third, immediate operand marks post-indexing. Just the exact push and pop shapes
            // are renamed: pre-indexed by -4 for STR, post-indexed by 4 for LDR. "str r3, [sp,
            // #-4]!" becomes "push {r3}".
            const bool post = arm.op_count == 3 && arm.operands[2].type == ARM_OP_IMM;
            if (insn.id == ARM_INS_STR && !post && SignedDisp(arm.operands[1]) == -4) {
                replaceStem("str", "push");
                *operands = "{" + reg0 + "}";
            } else if (insn.id == ARM_INS_LDR && post && SignedImm(arm.operands[2]) == 4) {
                replaceStem("ldr", "pop");
                *operands = "{" + reg0 + "}";
            }
        }
        break;
    case ARM_INS_LDM:
    case ARM_INS_STM:
        // The increment-after form is named in full.
        if (thumb)
            replaceStem(insn.id == ARM_INS_LDM ? "ldm" : "stm", insn.id == ARM_INS_LDM ? "ldmia" : "stmia");
        break;
    case ARM_INS_LSL:
    case ARM_INS_LSR:
    case ARM_INS_ASR:
    case ARM_INS_ROR:
    case ARM_INS_RRX:
        // A 32-bit shift by an immediate is a MOV with a shifted register.
        if (thumb && insn.size == 4 && (insn.id == ARM_INS_RRX || (arm.op_count == 3 && arm.operands[2].type == ARM_OP_IMM))) {
            // The stem moves from the mnemonic to the operands: "lsl" of r1 by 3 into r0 becomes
            // "mov" with "r0, r1, lsl #3", while a trailing "s" stays on the mnemonic. RRX has no
            // amount to show.
            const std::string stem = m.substr(0, 3);
            const std::string shift = insn.id == ARM_INS_RRX ? stem : stem + " #" + std::to_string(arm.operands[2].imm);
            replaceStem(stem.c_str(), "mov");
            *operands = reg0 + ", " + cs_reg_name(handle, static_cast<unsigned>(arm.operands[1].reg)) + ", " + shift;
        }
        break;
    default:
        break;
    }
    return m;
}

// Writes the target from accessAddr in place of Capstone's immediate and keeps registers, as in
// CBZ. Analyse must have set accessAddr before.
std::string BranchOperands(csh handle, const cs_insn& insn, const ArmInst& inst)
{
    const cs_arm& arm = insn.detail->arm;
    std::string text;
    for (unsigned i = 0; i < arm.op_count; ++i) {
        if (!text.empty())
            text += ", ";
        if (arm.operands[i].type == ARM_OP_IMM)
            text += coreplugin::HexText(static_cast<std::uint64_t>(inst.accessAddr), 8);
        else if (arm.operands[i].type == ARM_OP_REG)
            text += cs_reg_name(handle, static_cast<unsigned>(arm.operands[i].reg));
    }
    return text;
}

} // namespace

// cs_close takes the address of a csh, hence the local copy of each cached handle.
ArmDecoder::~ArmDecoder()
{
    for (auto& h : handles_) {
        csh handle = h.second;
        cs_close(&handle);
    }
}

// The top five bits decide: 0xF000 gives 0x1E and 4 bytes, 0xE000 gives 0x1C and 2 bytes. The
// halfword must be the first of an instruction, as a second half can hold any bits.
unsigned ArmDecoder::ThumbLength(std::uint16_t firstHalfword)
{
    const unsigned top = firstHalfword >> 11;
    return (top == 0x1D || top == 0x1E || top == 0x1F) ? 4 : 2;
}

// Returns the cached Capstone handle for these options, opening it on first use, or 0 if that
// fails; a failure is not cached. It changes handles_, so the caller must hold the mutex.
std::size_t ArmDecoder::Handle(const ArmDecodeOptions& options)
{
    // Each option that changes the handle needs a bit here, or two settings would share one
    // handle. Little-endian M-profile Thumb gives 1 + 2 = 3. The data byte order is absent because
    // Capstone does not need it.
    const unsigned key = (options.thumb ? 1u : 0u) | (options.mclass ? 2u : 0u) | (options.bigEndianCode ? 4u : 0u)
        | (options.numericRegNames ? 8u : 0u);
    auto it = handles_.find(key);
    if (it != handles_.end())
        return it->second;
    int mode = options.thumb ? CS_MODE_THUMB : CS_MODE_ARM;
    if (options.thumb && options.mclass)
        mode |= CS_MODE_MCLASS;
    if (options.bigEndianCode)
        mode |= CS_MODE_BIG_ENDIAN;
    csh handle = 0;
    if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(mode), &handle) != CS_ERR_OK)
        return 0;
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    if (options.numericRegNames)
        cs_option(handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_NOREGNAME);
    handles_[key] = handle;
    return handle;
}

// On false, out->readable tells the cases apart once the arguments are accepted: it stays false
// when the bytes could not be fetched and is true when they do not decode. The literal fetch near
// the end runs with the mutex held, so fetch must not call Decode on the same object.
bool ArmDecoder::Decode(std::uint64_t address, const ArmDecodeOptions& options, const FetchFn& fetch, ArmInst* out,
                        const KnownStartFn& knownStart)
{
    if (!out)
        return false;
    *out = ArmInst{};
    out->address = address;
    out->thumb = options.thumb;
    if (!fetch)
        return false;
    const bool big = options.bigEndianCode;

    // The bytes of the instruction itself.
    unsigned length = 4;
    if (options.thumb) {
        if (address & 1) {
            out->readable = true; // no instruction starts here, whatever the bytes
            return false;
        }
        // The halves are fetched separately, so a 16-bit instruction at the very end of readable
        // memory does not need the two bytes behind it.
        if (!fetch(address, 2, out->bytes))
            return false;
        length = ThumbLength(Halfword(out->bytes, big));
        if (length == 4 && !fetch(address + 2, 2, out->bytes + 2))
            return false;
    } else {
        if (address & 3) {
            out->readable = true;
            return false;
        }
        if (!fetch(address, 4, out->bytes))
            return false;
    }

    out->readable = true;

    // Inside an IT block the instruction's condition comes from the IT
    // instruction before it: decode from there in one run so that the
    // decoder keeps the IT state.
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = address;
    std::size_t wanted = 1;
    std::uint64_t itAddress = 0;
    std::size_t place = 0;
    if (options.thumb && FindEnclosingIt(address, big, fetch, knownStart, &itAddress, &place)) {
        // The window runs from the IT instruction to the end of this one. The bytes before it are
        // fetched, its own are copied from what was already read.
        window.resize(static_cast<std::size_t>(address - itAddress) + length);
        if (fetch(itAddress, static_cast<std::uint32_t>(address - itAddress), window.data())) {
            std::memcpy(window.data() + (address - itAddress), out->bytes, length);
            windowStart = itAddress;
            // Counts the IT itself, the instructions before this one in the block and this one:
            // the third in a block has place 2 and needs 4.
            wanted = place + 2;
        } else {
            window.clear();
        }
    }
    if (window.empty())
        window.assign(out->bytes, out->bytes + length);

    std::lock_guard<std::mutex> lock(mutex_);
    const csh handle = Handle(options);
    if (!handle)
        return false;

    InsnList list;
    list.count = cs_disasm(handle, window.data(), window.size(), windowStart, wanted, &list.insn);
    // Capstone stops at the first bytes it cannot decode, so a short list or another address at
    // its end means the run did not arrive here.
    if (list.count < wanted || list.insn[list.count - 1].address != address) {
        // The IT guess did not hold: decode the instruction alone.
        if (windowStart == address)
            return false;
        // The failed run must be freed before its pointer is overwritten.
        list.Reset();
        list.count = cs_disasm(handle, out->bytes, length, address, 1, &list.insn);
        if (list.count != 1)
            return false;
    }
    const cs_insn& insn = list.insn[list.count - 1];
    // Capstone must agree with the length taken from the first halfword, or size and bytes would
    // not match.
    if (insn.size != length)
        return false;

    out->size = insn.size;
    out->instId = insn.id;
    unsigned literalSize = 0;
    // Has to run before the text is built: BranchOperands and the comments below read the flags
    // and accessAddr it sets.
    Analyse(handle, insn, options.thumb, out, &literalSize);

    const cs_arm& arm = insn.detail->arm;
    // Subtracting 1 skips Capstone's invalid entry, so that EQ becomes 0; -1 stands for no
    // condition.
    const int condition =
        (insn.id != ARM_INS_IT && arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID) ? static_cast<int>(arm.cc) - 1 : -1;
    out->operands = insn.op_str;
    const std::string spelled = GnuSpelling(handle, insn, options.thumb, &out->operands);
    out->mnemonic = UnifiedMnemonic(spelled, condition, options.thumb, insn.size);
    if (!options.numericRegNames)
        out->operands = RenameRegister(out->operands, "sb", "r9");

    // The classic no-operation moves are written as what they are used for.
    const std::uint32_t word = big ? (static_cast<std::uint32_t>(out->bytes[0]) << 24 | out->bytes[1] << 16
                                      | out->bytes[2] << 8 | out->bytes[3])
                                   : (out->bytes[0] | out->bytes[1] << 8 | out->bytes[2] << 16
                                      | static_cast<std::uint32_t>(out->bytes[3]) << 24);
    // The size test keeps the first half of a 32-bit Thumb instruction from matching. The Arm form
    // is compared as a whole word, condition included.
    if ((options.thumb && insn.size == 2 && Halfword(out->bytes, big) == 0x46C0)
        || (!options.thumb && word == 0xE1A00000u)) {
        // The decoder's own text is kept in the comment, so the real encoding remains visible
        // beside "nop". Analyse saw a move, hence the flag added below.
        out->comment = "(" + std::string(insn.mnemonic) + " " + insn.op_str + ")";
        out->mnemonic = "nop";
        out->operands.clear();
        out->flags |= INST_FLAG_NOP;
    }

    if (out->flags & INST_FLAG_TARGET_KNOWN) {
        out->operands = BranchOperands(handle, insn, *out);
    } else if (out->flags & INST_FLAG_DATA_ACCESS) {
        // A literal load shows where it reads and what it finds there.
        const std::uint64_t addr = static_cast<std::uint64_t>(out->accessAddr);
        out->comment = "[" + coreplugin::HexText(addr, 8) + "]";
        std::uint8_t value[8] = {};
        // If the literal cannot be read, the comment shows the address alone and decoding still
        // succeeds.
        if (literalSize && fetch(addr, literalSize, value)) {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < literalSize; ++i) {
                // Takes the most significant byte first, by the data byte order, which may differ
                // from that of the code. Little-endian bytes 78 56 34 12 give 0x12345678.
                const unsigned k = options.bigEndianData ? i : literalSize - 1 - i;
                v = (v << 8) | value[k];
            }
            out->comment += " = " + coreplugin::HexText(v, static_cast<int>(literalSize) * 2);
        }
    } else if (out->accessAddr != 0 && (insn.id == ARM_INS_ADR || insn.id == ARM_INS_ADD || insn.id == ARM_INS_SUB
                                       || insn.id == ARM_INS_ADDW || insn.id == ARM_INS_SUBW)) {
        // These instructions compute an address without reading it, so there is no value to add.
        out->comment = coreplugin::HexText(static_cast<std::uint64_t>(out->accessAddr), 8);
    }
    return true;
}

} // namespace armcore
