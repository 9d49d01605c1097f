/*
 * Turns one RISC-V machine word into assembly text, flow flags, a branch target and stack pointer
 * facts. DecodeRv takes the length from the low halfword and calls ExpandCompressed or Decode32;
 * both fill the same Fields, so Printer needs no separate cases for compressed forms. Printer then
 * writes its results straight into the caller's RvInst. Print indexes its name tables without
 * checking, so the two decoders must reject encodings that have no name there. Floating-point and
 * vector opcodes are not decoded and give false.
 */
#include "platform/core/riscv/RiscvDecoder.h"

#include <string>

#include "platform/core/InstInfoFlags.h"
#include "platform/core/common/PluginText.h"

namespace riscvcore {

namespace {

// Selects the case in Printer::Print and decides how the other Fields are read. A new kind needs a
// case there, and an entry in WritesRd if it writes rd.
enum class Kind {
    Lui, Auipc, Jal, Jalr, Branch, Load, Store, OpImm, Op, OpImm32, Op32,
    Fence, FenceI, Ecall, Ebreak, Mret, Sret, Uret, Wfi, SfenceVma, Csr, Amo, Unimp,
};

// One instruction in its base (uncompressed) form.
struct Fields {
    Kind kind = Kind::Op;
    unsigned funct3 = 0;
    // 0x20 selects sub and the arithmetic right shifts, 1 the multiply and divide group. For Amo
    // the upper five bits are the operation and the lower two are the aq and rl bits.
    unsigned funct7 = 0;
    unsigned rd = 0;
    // For the immediate CSR forms this holds the 5-bit constant, not a register.
    unsigned rs1 = 0;
    unsigned rs2 = 0;
    // Sign-extended immediate or byte offset for most kinds. Shifts keep the shift amount here,
    // Csr the 12-bit register number and Fence its mode and ordering bits.
    std::int64_t imm = 0;
    bool compressedMv = false; // c.mv: shown as "mv"
};

constexpr unsigned kZero = 0;
constexpr unsigned kRa = 1;
constexpr unsigned kSp = 2;
constexpr unsigned kT0 = 5; // the alternate link register

// Extracts bits hi down to lo, both included, moved down to bit 0. The field must be narrower than
// 32 bits, because the mask is made by shifting a 32-bit one.
std::uint32_t Bits(std::uint32_t v, unsigned hi, unsigned lo)
{
    return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Reads the low bits of v as a two's complement number; bits must be 1 to 63.
std::int64_t SignExtend(std::uint64_t v, unsigned bits)
{
    const std::uint64_t m = std::uint64_t(1) << (bits - 1);
    v &= (std::uint64_t(1) << bits) - 1;
    // Flipping the sign bit and subtracting it again extends the sign without a branch. With 6
    // bits, 0x3F becomes 0x1F, and 0x1F - 0x20 is -1.
    return static_cast<std::int64_t>((v ^ m) - m);
}

// ---- Compressed instructions, expanded ----

bool ExpandCompressed(std::uint32_t c, unsigned xlen, Fields* f)
{
    // The low two bits select the quadrant and bits 15 to 13 the operation inside it. Success
    // replaces *f as a whole; false means a reserved encoding or one not supported for this xlen.
    const unsigned op = c & 3;
    const unsigned f3 = Bits(c, 15, 13);
    // The three-bit register fields reach only x8 to x15, hence the added 8.
    const unsigned rdp = 8 + Bits(c, 4, 2);  // rd' / rs2'
    const unsigned rs1p = 8 + Bits(c, 9, 7); // rs1' / rd'
    const unsigned rd = Bits(c, 11, 7);
    const unsigned rs2 = Bits(c, 6, 2);
    // The same six bits serve as a signed immediate here and as an unsigned shift amount in shamt.
    const std::int64_t imm6 = SignExtend((Bits(c, 12, 12) << 5) | Bits(c, 6, 2), 6);
    const unsigned shamt = (Bits(c, 12, 12) << 5) | Bits(c, 6, 2);
    // The offset bits are scattered over the halfword and are put back in order here. Bit 0 is
    // implied zero, so the range is -2048 to 2046; bit 12 alone gives 0x800, which extends to
    // -2048.
    auto jumpOffset = [&] {
        const std::uint32_t o = (Bits(c, 12, 12) << 11) | (Bits(c, 11, 11) << 4) | (Bits(c, 10, 9) << 8)
            | (Bits(c, 8, 8) << 10) | (Bits(c, 7, 7) << 6) | (Bits(c, 6, 6) << 7) | (Bits(c, 5, 3) << 1)
            | (Bits(c, 2, 2) << 5);
        return SignExtend(o, 12);
    };
    // Same idea with nine bits, giving -256 to 254.
    auto branchOffset = [&] {
        const std::uint32_t o = (Bits(c, 12, 12) << 8) | (Bits(c, 11, 10) << 3) | (Bits(c, 6, 5) << 6)
            | (Bits(c, 4, 3) << 1) | (Bits(c, 2, 2) << 5);
        return SignExtend(o, 9);
    };

    if (op == 0) {
        switch (f3) {
        case 0: { // c.addi4spn
            const std::uint32_t imm = (Bits(c, 12, 11) << 4) | (Bits(c, 10, 7) << 6) | (Bits(c, 6, 6) << 2)
                | (Bits(c, 5, 5) << 3);
            if (imm == 0) {
                // All zeros is the defined illegal instruction; other zero
                // immediates are reserved.
                if (c != 0)
                    return false;
                f->kind = Kind::Unimp;
                return true;
            }
            *f = {Kind::OpImm, 0, 0, rdp, kSp, 0, imm};
            return true;
        }
        // Load and store offsets in this quadrant are unsigned and scaled by the access size, so
        // they are not sign-extended.
        case 2: // c.lw
            *f = {Kind::Load, 2, 0, rdp, rs1p, 0,
                  static_cast<std::int64_t>((Bits(c, 12, 10) << 3) | (Bits(c, 6, 6) << 2) | (Bits(c, 5, 5) << 6))};
            return true;
        case 3: // c.ld (RV64); c.flw needs F
            if (xlen != 64)
                return false;
            *f = {Kind::Load, 3, 0, rdp, rs1p, 0, static_cast<std::int64_t>((Bits(c, 12, 10) << 3) | (Bits(c, 6, 5) << 6))};
            return true;
        // Stores have no destination; the field that names rd' in a load is the source here and
        // goes into rs2.
        case 6: // c.sw
            *f = {Kind::Store, 2, 0, 0, rs1p, rdp,
                  static_cast<std::int64_t>((Bits(c, 12, 10) << 3) | (Bits(c, 6, 6) << 2) | (Bits(c, 5, 5) << 6))};
            return true;
        case 7: // c.sd (RV64)
            if (xlen != 64)
                return false;
            *f = {Kind::Store, 3, 0, 0, rs1p, rdp, static_cast<std::int64_t>((Bits(c, 12, 10) << 3) | (Bits(c, 6, 5) << 6))};
            return true;
        default:
            return false;
        }
    }
    if (op == 1) {
        switch (f3) {
        case 0: // c.addi, c.nop
            *f = {Kind::OpImm, 0, 0, rd, rd, 0, imm6};
            return true;
        case 1:
            // This encoding depends on the register width: c.jal on RV32, c.addiw on RV64.
            if (xlen == 32) { // c.jal
                *f = {Kind::Jal, 0, 0, kRa, 0, 0, jumpOffset()};
                return true;
            }
            if (rd == 0) // c.addiw
                return false;
            *f = {Kind::OpImm32, 0, 0, rd, rd, 0, imm6};
            return true;
        case 2: // c.li
            *f = {Kind::OpImm, 0, 0, rd, kZero, 0, imm6};
            return true;
        case 3:
            // With sp as destination the encoding means a stack adjustment in steps of 16, with
            // its own bit order, instead of c.lui.
            if (rd == kSp) { // c.addi16sp
                const std::uint32_t o = (Bits(c, 12, 12) << 9) | (Bits(c, 6, 6) << 4) | (Bits(c, 5, 5) << 6)
                    | (Bits(c, 4, 3) << 7) | (Bits(c, 2, 2) << 5);
                const std::int64_t imm = SignExtend(o, 10);
                if (imm == 0)
                    return false;
                *f = {Kind::OpImm, 0, 0, kSp, kSp, 0, imm};
                return true;
            }
            // The value is multiplied by 4096 to match the form Decode32 gives for lui: -1 becomes
            // -4096, which prints as 0xfffff.
            if (imm6 == 0) // c.lui with a zero immediate is reserved
                return false;
            *f = {Kind::Lui, 0, 0, rd, 0, 0, imm6 * 4096};
            return true;
        case 4: {
            const unsigned f2 = Bits(c, 11, 10);
            if (f2 == 0) { // c.srli
                // Bit 5 of the shift amount is valid only for 64-bit registers.
                if (xlen == 32 && (shamt & 0x20))
                    return false;
                *f = {Kind::OpImm, 5, 0, rs1p, rs1p, 0, static_cast<std::int64_t>(shamt)};
                return true;
            }
            if (f2 == 1) { // c.srai
                if (xlen == 32 && (shamt & 0x20))
                    return false;
                *f = {Kind::OpImm, 5, 0x20, rs1p, rs1p, 0, static_cast<std::int64_t>(shamt)};
                return true;
            }
            if (f2 == 2) { // c.andi
                *f = {Kind::OpImm, 7, 0, rs1p, rs1p, 0, imm6};
                return true;
            }
            // With bit 12 clear, sel picks one of four register operations; with it set, only the
            // two 32-bit forms of RV64 remain.
            const unsigned sel = Bits(c, 6, 5);
            if (!Bits(c, 12, 12)) {
                static const unsigned kF3[4] = {0, 4, 6, 7};     // sub, xor, or, and
                *f = {Kind::Op, kF3[sel], sel == 0 ? 0x20u : 0u, rs1p, rs1p, rdp, 0};
                return true;
            }
            if (xlen != 64 || sel > 1) // c.subw, c.addw
                return false;
            *f = {Kind::Op32, 0, sel == 0 ? 0x20u : 0u, rs1p, rs1p, rdp, 0};
            return true;
        }
        case 5: // c.j
            *f = {Kind::Jal, 0, 0, kZero, 0, 0, jumpOffset()};
            return true;
        case 6: // c.beqz
            *f = {Kind::Branch, 0, 0, 0, rs1p, kZero, branchOffset()};
            return true;
        case 7: // c.bnez
            *f = {Kind::Branch, 1, 0, 0, rs1p, kZero, branchOffset()};
            return true;
        }
        return false;
    }
    if (op == 2) {
        switch (f3) {
        case 0: // c.slli
            if (xlen == 32 && (shamt & 0x20))
                return false;
            *f = {Kind::OpImm, 1, 0, rd, rd, 0, static_cast<std::int64_t>(shamt)};
            return true;
        case 2: // c.lwsp
            // Loading into x0 is reserved in the stack-relative forms.
            if (rd == 0)
                return false;
            *f = {Kind::Load, 2, 0, rd, kSp, 0,
                  static_cast<std::int64_t>((Bits(c, 12, 12) << 5) | (Bits(c, 6, 4) << 2) | (Bits(c, 3, 2) << 6))};
            return true;
        case 3: // c.ldsp (RV64)
            if (xlen != 64 || rd == 0)
                return false;
            *f = {Kind::Load, 3, 0, rd, kSp, 0,
                  static_cast<std::int64_t>((Bits(c, 12, 12) << 5) | (Bits(c, 6, 5) << 3) | (Bits(c, 4, 2) << 6))};
            return true;
        case 4:
            // Four instructions share this code, told apart by bit 12 and by which register fields
            // are zero. The zero tests must come first, since the fall-through cases treat rs2 as
            // a real source.
            if (!Bits(c, 12, 12)) {
                if (rs2 == 0) { // c.jr
                    if (rd == 0)
                        return false;
                    *f = {Kind::Jalr, 0, 0, kZero, rd, 0, 0};
                    return true;
                }
                *f = {Kind::OpImm, 0, 0, rd, rs2, 0, 0}; // c.mv
                // Set after the assignment above, which resets the flag to false.
                f->compressedMv = true;
                return true;
            }
            // Must be tested before c.jalr, which also has rs2 equal to zero.
            if (rd == 0 && rs2 == 0) { // c.ebreak
                *f = {Kind::Ebreak, 0, 0, 0, 0, 0, 0};
                return true;
            }
            if (rs2 == 0) { // c.jalr
                *f = {Kind::Jalr, 0, 0, kRa, rd, 0, 0};
                return true;
            }
            *f = {Kind::Op, 0, 0, rd, rd, rs2, 0}; // c.add
            return true;
        case 6: // c.swsp
            *f = {Kind::Store, 2, 0, 0, kSp, rs2,
                  static_cast<std::int64_t>((Bits(c, 12, 9) << 2) | (Bits(c, 8, 7) << 6))};
            return true;
        case 7: // c.sdsp (RV64)
            if (xlen != 64)
                return false;
            *f = {Kind::Store, 3, 0, 0, kSp, rs2,
                  static_cast<std::int64_t>((Bits(c, 12, 10) << 3) | (Bits(c, 9, 7) << 6))};
            return true;
        default:
            return false;
        }
    }
    return false;
}

// ---- 32-bit instructions ----

bool Decode32(std::uint32_t w, unsigned xlen, Fields* f)
{
    // The register and function fields have fixed places, so they are taken before the opcode is
    // known. In 0x00A50513 the opcode is 0x13, rd and rs1 are 10 and the immediate is 10: add a0,
    // a0, 10. For formats that use these bits otherwise, the values in Fields are leftovers, which
    // is why WritesRd exists.
    const unsigned opcode = w & 0x7F;
    f->rd = Bits(w, 11, 7);
    f->funct3 = Bits(w, 14, 12);
    f->rs1 = Bits(w, 19, 15);
    f->rs2 = Bits(w, 24, 20);
    f->funct7 = Bits(w, 31, 25);
    const std::int64_t immI = SignExtend(Bits(w, 31, 20), 12);
    switch (opcode) {
    case 0x37:
        f->kind = Kind::Lui;
        // The immediate is already in its final place, bits 31 to 12; extending from 32 bits gives
        // the value a 64-bit register would receive.
        f->imm = SignExtend(w & 0xFFFFF000u, 32);
        return true;
    case 0x17:
        f->kind = Kind::Auipc;
        f->imm = SignExtend(w & 0xFFFFF000u, 32);
        return true;
    case 0x6F:
        f->kind = Kind::Jal;
        // The offset is stored out of order in units of two bytes; 21 bits including the implied
        // zero reach about 1 MiB either way.
        f->imm = SignExtend((Bits(w, 31, 31) << 20) | (Bits(w, 19, 12) << 12) | (Bits(w, 20, 20) << 11)
                               | (Bits(w, 30, 21) << 1),
                           21);
        return true;
    case 0x67:
        if (f->funct3 != 0)
            return false;
        f->kind = Kind::Jalr;
        f->imm = immI;
        return true;
    case 0x63:
        // These two values have no branch name; Print has empty strings at their positions.
        if (f->funct3 == 2 || f->funct3 == 3)
            return false;
        f->kind = Kind::Branch;
        f->imm = SignExtend((Bits(w, 31, 31) << 12) | (Bits(w, 7, 7) << 11) | (Bits(w, 30, 25) << 5)
                               | (Bits(w, 11, 8) << 1),
                           13);
        return true;
    case 0x03:
        // ld and lwu exist only with 64-bit registers, and 7 is not a load.
        if (f->funct3 == 7 || (xlen == 32 && (f->funct3 == 3 || f->funct3 == 6)))
            return false;
        f->kind = Kind::Load;
        f->imm = immI;
        return true;
    case 0x23:
        if (f->funct3 > 3 || (xlen == 32 && f->funct3 == 3))
            return false;
        f->kind = Kind::Store;
        // A store splits its offset around the register fields, so the low five bits sit where rd
        // would be.
        f->imm = SignExtend((Bits(w, 31, 25) << 5) | Bits(w, 11, 7), 12);
        return true;
    case 0x13:
        f->kind = Kind::OpImm;
        f->imm = immI;
        if (f->funct3 == 1 || f->funct3 == 5) {
            // The shift amount takes six bits on RV64 and five on RV32; the bits above it must
            // match a fixed pattern.
            const unsigned shamtBits = xlen == 64 ? 6 : 5;
            const unsigned hi = Bits(w, 31, 20) >> shamtBits;
            // Bit 30 marks the arithmetic right shift. For a shift by 3 the upper field is 0x403;
            // on RV64 0x403 >> 6 is 0x10, equal to 0x400 >> 6, so it is accepted.
            const unsigned expected = f->funct3 == 5 && Bits(w, 30, 30) ? (0x400u >> shamtBits) : 0u;
            if (hi != expected)
                return false;
            // Normalised because on RV64 the lowest bit of funct7 belongs to the shift amount, and
            // Print takes any nonzero value as arithmetic.
            f->funct7 = Bits(w, 30, 30) ? 0x20 : 0;
            f->imm = Bits(w, 20 + shamtBits - 1, 20);
        }
        return true;
    case 0x1B: // OP-IMM-32 (RV64)
        if (xlen != 64)
            return false;
        f->kind = Kind::OpImm32;
        f->imm = immI;
        if (f->funct3 == 1 || f->funct3 == 5) {
            // The 32-bit shifts have a five-bit amount even on RV64, so all of funct7 must match
            // and the amount is the rs2 field.
            if (f->funct7 != 0 && !(f->funct3 == 5 && f->funct7 == 0x20))
                return false;
            f->imm = f->rs2;
        } else if (f->funct3 != 0) {
            return false;
        }
        return true;
    case 0x33:
        f->kind = Kind::Op;
        // Both groups define all eight funct3 values, so no further check is needed; the 0x20
        // group has only sub and sra.
        if (f->funct7 == 0 || f->funct7 == 1)
            return true;
        return f->funct7 == 0x20 && (f->funct3 == 0 || f->funct3 == 5);
    case 0x3B: // OP-32 (RV64)
        if (xlen != 64)
            return false;
        f->kind = Kind::Op32;
        if (f->funct7 == 0)
            return f->funct3 == 0 || f->funct3 == 1 || f->funct3 == 5;
        if (f->funct7 == 0x20)
            return f->funct3 == 0 || f->funct3 == 5;
        // The 32-bit multiply group has no high-half products, so funct3 1 to 3 are refused.
        return f->funct7 == 1 && (f->funct3 == 0 || f->funct3 >= 4);
    case 0x0F:
        if (f->funct3 == 0) {
            f->kind = Kind::Fence;
            f->imm = Bits(w, 31, 20);
            return true;
        }
        if (f->funct3 == 1) {
            f->kind = Kind::FenceI;
            return true;
        }
        return false;
    case 0x73:
        if (f->funct3 == 0) {
            if (f->rd != 0)
                return false;
            // These have no operands, so the whole word must match.
            switch (w) {
            case 0x00000073u: f->kind = Kind::Ecall; return true;
            case 0x00100073u: f->kind = Kind::Ebreak; return true;
            case 0x30200073u: f->kind = Kind::Mret; return true;
            case 0x10200073u: f->kind = Kind::Sret; return true;
            case 0x00200073u: f->kind = Kind::Uret; return true;
            case 0x10500073u: f->kind = Kind::Wfi; return true;
            default: break;
            }
            // sfence.vma carries two registers and therefore cannot be matched as a whole word.
            if (f->funct7 == 0x09) {
                f->kind = Kind::SfenceVma;
                return true;
            }
            return false;
        }
        // Leaves 1 to 3 for the register forms and 5 to 7 for the immediate forms, which is what
        // Print relies on for its index.
        if (f->funct3 == 4)
            return false;
        f->kind = Kind::Csr;
        f->imm = Bits(w, 31, 20);
        return true;
    case 0x2F: {
        if (f->funct3 != 2 && !(xlen == 64 && f->funct3 == 3))
            return false;
        // Drops the aq and rl bits, leaving the operation. The values accepted below are the ones
        // in the kAmo table of Print, so the name lookup finds an entry.
        const unsigned f5 = f->funct7 >> 2;
        switch (f5) {
        case 0x02: // lr
            // lr has no source value, so its rs2 field must be zero.
            if (f->rs2 != 0)
                return false;
            [[fallthrough]];
        case 0x00: case 0x01: case 0x03: case 0x04: case 0x08: case 0x0C:
        case 0x10: case 0x14: case 0x18: case 0x1C:
            f->kind = Kind::Amo;
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

// ---- Texts and flow information ----

struct Printer {
    const RvDecodeOptions& options;
    std::uint64_t address;
    // Owned by the caller of DecodeRv; the helpers below write into it as they build text.
    RvInst* out;

    const char* R(unsigned r) const { return RvRegName(r, options.numericRegNames); }
    std::string Dec(std::int64_t v) const { return std::to_string(v); }
    std::string Hex(std::uint64_t v) const { return "0x" + ToLowerHex(v); }
    static std::string ToLowerHex(std::uint64_t v)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string s;
        // Runs at least once, so zero gives "0" and not an empty string.
        do {
            s.insert(s.begin(), kDigits[v & 0xF]);
            v >>= 4;
        } while (v);
        return s;
    }
    // Besides returning the text, this stores the target in accessAddr. Call it only for an
    // operand that is a real code target.
    std::string Target(std::int64_t offset) const
    {
        std::uint64_t t = address + static_cast<std::uint64_t>(offset);
        // Addresses wrap at 32 bits on RV32: address 0x10 with offset -0x20 gives 0xfffffff0.
        if (options.xlen == 32)
            t &= 0xFFFFFFFFu;
        out->accessAddr = static_cast<std::int64_t>(t);
        return coreplugin::HexText(t, static_cast<int>(options.xlen / 4));
    }
    std::string Mem(std::int64_t imm, unsigned base) const { return Dec(imm) + "(" + R(base) + ")"; }
    std::string CsrText(unsigned csr) const
    {
        const char* name = RvCsrName(csr);
        // A CSR without a known name is shown by number, so the operand is never blank.
        return *name ? std::string(name) : Hex(csr);
    }
    void Set(const char* mnemonic, std::string operands = {})
    {
        out->mnemonic = mnemonic;
        out->operands = std::move(operands);
    }
    // Puts ", " between the parts and passes the result to Set. The test is on the text so far, so
    // the first part must not be empty.
    void Join(const char* mnemonic, std::initializer_list<std::string> parts)
    {
        std::string s;
        for (const std::string& p : parts) {
            if (!s.empty())
                s += ", ";
            s += p;
        }
        Set(mnemonic, s);
    }

    bool Print(const Fields& f);
};

bool Printer::Print(const Fields& f)
{
    std::uint32_t& flags = out->flags;
    switch (f.kind) {
    case Kind::Lui:
        // Shows the 20-bit field as encoded; the mask removes the sign bits that the extension
        // added above it.
        Join("lui", {R(f.rd), Hex((static_cast<std::uint64_t>(f.imm) >> 12) & 0xFFFFF)});
        return true;
    case Kind::Auipc:
        Join("auipc", {R(f.rd), Hex((static_cast<std::uint64_t>(f.imm) >> 12) & 0xFFFFF)});
        return true;
    case Kind::Jal: {
        const std::string t = Target(f.imm);
        flags |= INST_FLAG_BRANCH | INST_FLAG_TARGET_KNOWN;
        // A jump that discards the return address is a plain jump; with any link register it
        // counts as a call, and execution is expected to come back.
        if (f.rd == kZero) {
            flags |= INST_FLAG_JUMP | INST_FLAG_NO_FALLTHROUGH;
            Set("j", t);
        } else {
            flags |= INST_FLAG_CALL;
            if (f.rd == kRa)
                Set("jal", t);
            else
                Join("jal", {R(f.rd), t});
        }
        return true;
    }
    case Kind::Jalr:
        // The target depends on a register, so neither INST_FLAG_TARGET_KNOWN nor accessAddr is
        // set.
        flags |= INST_FLAG_BRANCH;
        if (f.rd == kZero) {
            flags |= INST_FLAG_NO_FALLTHROUGH;
            // Jumping through ra or t0 with no offset counts as a return, since both serve as link
            // registers. Only ra is written as "ret"; t0 keeps the text "jr t0" so the register
            // stays visible.
            if ((f.rs1 == kRa || f.rs1 == kT0) && f.imm == 0) {
                flags |= INST_FLAG_RETURN;
                if (f.rs1 == kRa) {
                    Set("ret");
                    return true;
                }
            } else {
                flags |= INST_FLAG_JUMP;
            }
            Set("jr", f.imm == 0 ? std::string(R(f.rs1)) : Mem(f.imm, f.rs1));
            return true;
        }
        flags |= INST_FLAG_CALL;
        if (f.rd == kRa)
            Set("jalr", f.imm == 0 ? std::string(R(f.rs1)) : Mem(f.imm, f.rs1));
        else
            Join("jalr", {R(f.rd), Mem(f.imm, f.rs1)});
        return true;
    case Kind::Branch: {
        static const char* const kNames[8] = {"beq", "bne", "", "", "blt", "bge", "bltu", "bgeu"};
        const std::string t = Target(f.imm);
        flags |= INST_FLAG_BRANCH | INST_FLAG_JUMP | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
        // Comparisons with x0 get their short names. When x0 is the first operand the sense turns
        // round: blt zero, a0 means a0 > 0 and prints as bgtz a0. The unsigned branches keep their
        // full form.
        if (f.rs2 == kZero && f.funct3 <= 1)
            Join(f.funct3 == 0 ? "beqz" : "bnez", {R(f.rs1), t});
        else if (f.rs2 == kZero && f.funct3 == 4)
            Join("bltz", {R(f.rs1), t});
        else if (f.rs1 == kZero && f.funct3 == 4)
            Join("bgtz", {R(f.rs2), t});
        else if (f.rs2 == kZero && f.funct3 == 5)
            Join("bgez", {R(f.rs1), t});
        else if (f.rs1 == kZero && f.funct3 == 5)
            Join("blez", {R(f.rs2), t});
        else
            Join(kNames[f.funct3], {R(f.rs1), R(f.rs2), t});
        return true;
    }
    case Kind::Load: {
        static const char* const kNames[8] = {"lb", "lh", "lw", "ld", "lbu", "lhu", "lwu", ""};
        flags |= INST_FLAG_MEMORY;
        Join(kNames[f.funct3], {R(f.rd), Mem(f.imm, f.rs1)});
        return true;
    }
    case Kind::Store: {
        static const char* const kNames[4] = {"sb", "sh", "sw", "sd"};
        flags |= INST_FLAG_MEMORY;
        Join(kNames[f.funct3], {R(f.rs2), Mem(f.imm, f.rs1)});
        return true;
    }
    case Kind::OpImm:
        switch (f.funct3) {
        case 0:
            // Records constant changes of sp, such as -16 for add sp, sp, -16. DecodeRv leaves
            // INST_FLAG_SETS_SP off for this form.
            if (f.rd == kSp && f.rs1 == kSp)
                out->stackAdjust = static_cast<std::int32_t>(f.imm);
            // The order of these tests matters. All-zero operands are a nop, a zero immediate with
            // a real source is a move, and x0 as source loads a constant, so add a0, zero, 0
            // prints as "li a0, 0".
            if (f.rd == kZero && f.rs1 == kZero && f.imm == 0) {
                flags |= INST_FLAG_NOP;
                Set("nop");
            } else if (f.compressedMv || (f.imm == 0 && f.rs1 != kZero)) {
                Join("mv", {R(f.rd), R(f.rs1)});
            } else if (f.rs1 == kZero) {
                Join("li", {R(f.rd), Dec(f.imm)});
            } else {
                Join("add", {R(f.rd), R(f.rs1), Dec(f.imm)});
            }
            return true;
        case 1: Join("sll", {R(f.rd), R(f.rs1), Hex(static_cast<std::uint64_t>(f.imm))}); return true;
        case 2: Join("slti", {R(f.rd), R(f.rs1), Dec(f.imm)}); return true;
        case 3:
            // Only zero is below 1 when compared unsigned, so this tests for zero.
            if (f.imm == 1)
                Join("seqz", {R(f.rd), R(f.rs1)});
            else
                Join("sltiu", {R(f.rd), R(f.rs1), Dec(f.imm)});
            return true;
        case 4:
            // An xor with all ones inverts every bit.
            if (f.imm == -1)
                Join("not", {R(f.rd), R(f.rs1)});
            else
                Join("xor", {R(f.rd), R(f.rs1), Dec(f.imm)});
            return true;
        case 5:
            Join(f.funct7 ? "sra" : "srl", {R(f.rd), R(f.rs1), Hex(static_cast<std::uint64_t>(f.imm))});
            return true;
        case 6: Join("or", {R(f.rd), R(f.rs1), Dec(f.imm)}); return true;
        case 7:
            if (f.imm == 0xFF)
                Join("zext.b", {R(f.rd), R(f.rs1)});
            else
                Join("and", {R(f.rd), R(f.rs1), Dec(f.imm)});
            return true;
        }
        return false;
    case Kind::OpImm32:
        switch (f.funct3) {
        case 0:
            // Adding zero in 32 bits leaves just the sign extension of the low word.
            if (f.imm == 0)
                Join("sext.w", {R(f.rd), R(f.rs1)});
            else
                Join("addw", {R(f.rd), R(f.rs1), Dec(f.imm)});
            return true;
        case 1: Join("sllw", {R(f.rd), R(f.rs1), Hex(static_cast<std::uint64_t>(f.imm))}); return true;
        case 5:
            Join(f.funct7 ? "sraw" : "srlw", {R(f.rd), R(f.rs1), Hex(static_cast<std::uint64_t>(f.imm))});
            return true;
        }
        return false;
    case Kind::Op: {
        if (f.funct7 == 1) {
            static const char* const kNames[8] = {"mul", "mulh", "mulhsu", "mulhu", "div", "divu", "rem", "remu"};
            Join(kNames[f.funct3], {R(f.rd), R(f.rs1), R(f.rs2)});
            return true;
        }
        // Must precede the plain table, where funct3 0 and 5 mean add and srl.
        if (f.funct7 == 0x20) {
            if (f.funct3 == 0 && f.rs1 == kZero)
                Join("neg", {R(f.rd), R(f.rs2)});
            else
                Join(f.funct3 == 0 ? "sub" : "sra", {R(f.rd), R(f.rs1), R(f.rs2)});
            return true;
        }
        static const char* const kNames[8] = {"add", "sll", "slt", "sltu", "xor", "srl", "or", "and"};
        // Comparisons with x0 become sign or zero tests: slt a0, a1, zero prints as "sltz a0, a1",
        // and sltu with x0 first gives snez, since every nonzero value is above 0.
        if (f.funct3 == 2 && f.rs2 == kZero)
            Join("sltz", {R(f.rd), R(f.rs1)});
        else if (f.funct3 == 2 && f.rs1 == kZero)
            Join("sgtz", {R(f.rd), R(f.rs2)});
        else if (f.funct3 == 3 && f.rs1 == kZero)
            Join("snez", {R(f.rd), R(f.rs2)});
        else
            Join(kNames[f.funct3], {R(f.rd), R(f.rs1), R(f.rs2)});
        return true;
    }
    case Kind::Op32: {
        if (f.funct7 == 1) {
            static const char* const kNames[8] = {"mulw", "", "", "", "divw", "divuw", "remw", "remuw"};
            Join(kNames[f.funct3], {R(f.rd), R(f.rs1), R(f.rs2)});
            return true;
        }
        if (f.funct7 == 0x20) {
            if (f.funct3 == 0 && f.rs1 == kZero)
                Join("negw", {R(f.rd), R(f.rs2)});
            else
                Join(f.funct3 == 0 ? "subw" : "sraw", {R(f.rd), R(f.rs1), R(f.rs2)});
            return true;
        }
        // Decode32 lets only funct3 0, 1 and 5 through with funct7 zero, so the last branch stands
        // for 5.
        Join(f.funct3 == 0 ? "addw" : f.funct3 == 1 ? "sllw" : "srlw", {R(f.rd), R(f.rs1), R(f.rs2)});
        return true;
    }
    case Kind::Fence: {
        const unsigned fm = static_cast<unsigned>(f.imm >> 8) & 0xF;
        const unsigned pred = static_cast<unsigned>(f.imm >> 4) & 0xF;
        const unsigned succ = static_cast<unsigned>(f.imm) & 0xF;
        // One letter for each bit set, in the order i, o, r, w; an empty set prints as 0. A value
        // of 3 gives "rw".
        auto set = [](unsigned v) {
            std::string s;
            if (v & 8) s += 'i';
            if (v & 4) s += 'o';
            if (v & 2) s += 'r';
            if (v & 1) s += 'w';
            return s.empty() ? std::string("0") : s;
        };
        // The special mode is tested first, as without it the same sets would print as "fence rw,
        // rw". A fence over everything drops its operands.
        if (fm == 8 && pred == 3 && succ == 3)
            Set("fence.tso");
        else if (pred == 0xF && succ == 0xF)
            Set("fence");
        else
            Join("fence", {set(pred), set(succ)});
        return true;
    }
    case Kind::FenceI: Set("fence.i"); return true;
    case Kind::Ecall: flags |= INST_FLAG_EXCEPTION; Set("ecall"); return true;
    case Kind::Ebreak: flags |= INST_FLAG_EXCEPTION | INST_FLAG_STEP_OVER; Set("ebreak"); return true;
    case Kind::Mret:
    case Kind::Sret:
    case Kind::Uret:
        flags |= INST_FLAG_BRANCH | INST_FLAG_RETURN | INST_FLAG_NO_FALLTHROUGH;
        Set(f.kind == Kind::Mret ? "mret" : f.kind == Kind::Sret ? "sret" : "uret");
        return true;
    case Kind::Wfi: Set("wfi"); return true;
    case Kind::SfenceVma:
        // A zero register field means no restriction by address or address space, so trailing x0
        // operands are dropped. With only rs2 given, rs1 is still printed to keep the positions
        // clear.
        if (f.rs1 == kZero && f.rs2 == kZero)
            Set("sfence.vma");
        else if (f.rs2 == kZero)
            Set("sfence.vma", R(f.rs1));
        else
            Join("sfence.vma", {R(f.rs1), R(f.rs2)});
        return true;
    case Kind::Csr: {
        const unsigned csr = static_cast<unsigned>(f.imm);
        const bool immForm = f.funct3 >= 5;
        // The immediate forms are the register forms plus 4, so the low two bits name the
        // operation for both: 6 & 3 is 2.
        const unsigned op = f.funct3 & 3; // 1 rw, 2 rs, 3 rc
        const std::string src = immForm ? Dec(f.rs1) : std::string(R(f.rs1));
        // Reading cycle into x0 with csrrw is the canonical illegal instruction.
        if (!immForm && op == 1 && f.rd == kZero && f.rs1 == kZero && csr == 0xC00) {
            flags |= INST_FLAG_EXCEPTION;
            Set("unimp");
            return true;
        }
        // Setting no bits only reads the register, so this prints as a read. The counters have
        // names of their own and are looked up before the general csrr.
        if (op == 2 && f.rs1 == kZero && !immForm) {
            static const struct {
                unsigned csr;
                const char* name;
            } kCounters[] = {{0xC00, "rdcycle"}, {0xC01, "rdtime"}, {0xC02, "rdinstret"},
                             {0xC80, "rdcycleh"}, {0xC81, "rdtimeh"}, {0xC82, "rdinstreth"}};
            for (const auto& k : kCounters) {
                if (k.csr == csr) {
                    Set(k.name, R(f.rd));
                    return true;
                }
            }
            Join("csrr", {R(f.rd), CsrText(csr)});
            return true;
        }
        static const char* const kShort[4] = {"", "csrw", "csrs", "csrc"};
        static const char* const kFull[4] = {"", "csrrw", "csrrs", "csrrc"};
        // With x0 as destination the old value is dropped and the short form without rd is used.
        if (f.rd == kZero)
            Join(kShort[op], {CsrText(csr), src});
        else
            Join(kFull[op], {R(f.rd), CsrText(csr), src});
        return true;
    }
    case Kind::Unimp:
        flags |= INST_FLAG_EXCEPTION;
        Set("unimp");
        return true;
    case Kind::Amo: {
        static const struct {
            unsigned f5;
            const char* name;
        } kAmo[] = {{0x02, "lr"},     {0x03, "sc"},     {0x01, "amoswap"}, {0x00, "amoadd"},
                    {0x04, "amoxor"}, {0x0C, "amoand"}, {0x08, "amoor"},   {0x10, "amomin"},
                    {0x14, "amomax"}, {0x18, "amominu"}, {0x1C, "amomaxu"}};
        const unsigned f5 = f.funct7 >> 2;
        std::string name;
        for (const auto& a : kAmo) {
            if (a.f5 == f5)
                name = a.name;
        }
        // Decode32 admits only funct3 2 and 3 here, the word and doubleword sizes.
        name += f.funct3 == 3 ? ".d" : ".w";
        // The ordering bits are the two lowest of funct7 and become suffixes after the size, as in
        // amoadd.w.aqrl.
        const bool aq = f.funct7 & 2;
        const bool rl = f.funct7 & 1;
        if (aq && rl)
            name += ".aqrl";
        else if (aq)
            name += ".aq";
        else if (rl)
            name += ".rl";
        flags |= INST_FLAG_MEMORY;
        const std::string base = std::string("(") + R(f.rs1) + ")";
        out->mnemonic = name;
        // lr only reads memory, so it has no source register to show.
        if (f5 == 0x02)
            out->operands = std::string(R(f.rd)) + ", " + base;
        else
            out->operands = std::string(R(f.rd)) + ", " + R(f.rs2) + ", " + base;
        return true;
    }
    }
    return false;
}

// Whether the instruction's kind writes its rd field.
bool WritesRd(Kind kind)
{
    // Stores and branches keep immediate bits in the rd position. A store with offset 2 has 2 in
    // that field and would look like a write to sp without this check.
    switch (kind) {
    case Kind::Lui:
    case Kind::Auipc:
    case Kind::Jal:
    case Kind::Jalr:
    case Kind::Load:
    case Kind::OpImm:
    case Kind::OpImm32:
    case Kind::Op:
    case Kind::Op32:
    case Kind::Csr:
    case Kind::Amo:
        return true;
    default:
        return false;
    }
}

} // namespace

// Gives the size in bytes from the first halfword alone, so a caller can learn how much to read. 0
// means a longer encoding, which DecodeRv refuses.
unsigned RvInstLength(std::uint16_t firstHalfword)
{
    // Low bits other than 11 mark a compressed instruction.
    if ((firstHalfword & 3) != 3)
        return 2;
    // Bits 4 to 2 all set announce an instruction longer than 32 bits.
    if ((firstHalfword & 0x1C) != 0x1C)
        return 4;
    return 0;
}

// Decodes the instruction at address. The first halfword must be in the low 16 bits of raw; the
// upper half is ignored for compressed instructions. Returns false on a null out, an unsupported
// xlen or an encoding the decoders do not accept.
bool DecodeRv(std::uint64_t address, std::uint32_t raw, const RvDecodeOptions& options, RvInst* out)
{
    if (!out)
        return false;
    *out = RvInst{};
    // Set before decoding, so it stays filled in when the length check or a decoder rejects the
    // word.
    out->address = address;
    const unsigned length = RvInstLength(static_cast<std::uint16_t>(raw & 0xFFFF));
    if (length == 0 || (options.xlen != 32 && options.xlen != 64))
        return false;
    Fields f;
    if (length == 2) {
        // Removes the bits of the following instruction, so out->raw holds only this one, and the
        // all-zero test in ExpandCompressed works.
        raw &= 0xFFFF;
        if (!ExpandCompressed(raw, options.xlen, &f))
            return false;
    } else if (!Decode32(raw, options.xlen, &f)) {
        return false;
    }
    out->raw = raw;
    Printer printer{options, address, out};
    if (!printer.Print(f)) {
        *out = RvInst{};
        // Print may already have set flags or a target, so *out is reset first to leave no
        // half-filled result.
        return false;
    }
    // Marks writes to sp whose effect is not a known constant, such as a move, a load or a
    // register add. Constant adjustments are left out because stackAdjust describes them.
    if (f.rd == kSp && WritesRd(f.kind) && !(f.kind == Kind::OpImm && f.funct3 == 0 && f.rs1 == kSp))
        out->flags |= INST_FLAG_SETS_SP;
    out->size = length;
    return true;
}

} // namespace riscvcore
