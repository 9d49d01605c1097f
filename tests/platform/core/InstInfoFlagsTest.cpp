// Flow information of single instructions: calls, returns, branches with
// their targets, conditional execution, stack adjustment, literal loads.
#include <gtest/gtest.h>

#include <QByteArray>

#include <initializer_list>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/platform/core/FakeCoreHost.h"

namespace {

// Short names keep a table row on one line. CheckCases compares the combined flags for equality,
// so an extra flag fails a row just as a missing one does.
constexpr uint32_t B = INST_FLAG_BRANCH;
constexpr uint32_t J = INST_FLAG_JUMP;
constexpr uint32_t CALL = INST_FLAG_CALL;
constexpr uint32_t RET = INST_FLAG_RETURN;
constexpr uint32_t TK = INST_FLAG_TARGET_KNOWN;
constexpr uint32_t NF = INST_FLAG_NO_FALLTHROUGH;
constexpr uint32_t COND = INST_FLAG_CONDITIONAL;
constexpr uint32_t MEM = INST_FLAG_MEMORY;
constexpr uint32_t EXC = INST_FLAG_EXCEPTION;

struct FlagCase {
    uint64_t address;
    uint32_t size;
    uint32_t flags;
    int64_t target;      // AccessAddr when the flags say it is set, else ignored
    int32_t stackAdjust;
    const char* text;    // expected instruction text, or null
};

// Little-endian halfwords / words laid out from 0x1000.
QByteArray Halfwords(std::initializer_list<uint16_t> hws)
{
    QByteArray b;
    for (uint16_t h : hws) {
        // The low byte goes first, so 0xf811 is stored as 11 f8. A 32-bit Thumb instruction is
        // listed with its leading halfword first, a 32-bit RISC-V instruction with its low
        // halfword first.
        b.append(char(h & 0xFF));
        b.append(char(h >> 8));
    }
    return b;
}

// Runs every row through AnalyzeInst and, where a text is given, through GetInstText with the size
// just reported. The ASSERT leaves only this helper: the first row that does not decode ends the
// table, while the calling test goes on.
void CheckCases(LoadedCorePlugin& p, uint32_t mode, std::initializer_list<FlagCase> cases)
{
    for (const FlagCase& c : cases) {
        // The checks share the same source lines for all rows, so the trace tells which address
        // failed.
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.address);
        INST_INFO info{};
        ASSERT_EQ(p.api.AnalyzeInst(mode, c.address, &info), CORE_INST_DECODED);
        EXPECT_EQ(info.Size, c.size);
        EXPECT_EQ(info.Flags, c.flags);
        // AccessAddr is compared only when a flag declares it valid. Rows such as PUSH or BLX r3
        // therefore carry a 0 that is not checked.
        if (c.flags & (INST_FLAG_TARGET_KNOWN | INST_FLAG_DATA_ACCESS)) {
            EXPECT_EQ(info.AccessAddr, c.target);
        }
        EXPECT_EQ(info.StackAdjust, c.stackAdjust);
        if (c.text) {
            char text[512] = {};
            // The return value is the number of instruction bytes, not the length of the text.
            EXPECT_EQ(p.api.GetInstText(mode, c.address, uint8_t(info.Size), text, sizeof(text)), int(c.size));
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(InstInfoFlags, ThumbFlowAndStack)
{
    FakeCoreHost& host = FakeCoreHost::Instance();
    host.Clear();
    // The halfwords are laid out so that targets can be worked out by hand. BL at 0x1000 holds
    // offset 0x22 and Thumb counts from the instruction plus 4, giving 0x1026. BNE at 0x100c holds
    // -16, giving 0x1000. Inserting a halfword shifts every later address and the branch targets
    // with it.
    host.AddBytes(0x1000, Halfwords({0xf000, 0xf811, 0x4798, 0x4770, 0xbd10, 0xb5f0, 0xd1f8, 0xbf0c, 0x2001, 0x2002,
                                     0x4b02, 0xb084, 0xb004, 0xe7fe, 0xbeab, 0xbf00, 0xb108, 0xf85d, 0xfb04, 0xe8d0,
                                     0xf001, 0xf00d, 0xcafe}));
    // The symbol spans 0x1000 to 0x102f, which is why targets in the texts appear as start or
    // start+0x26.
    host.AddSymbol(0x1000, 0x30, "start");
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    // MOVEQ and MOVNE get their conditions from the ITE at 0x100e, as their own encodings hold
    // none. The LDR at 0x1014 reads from 0x1018 + 8 = 0x1020, so the halfwords b108 and f85d serve
    // once as the literal 0xF85DB108 and again as code in their own rows. Stack adjustments are in
    // bytes: PUSH of five registers gives -20. The table branch at 0x1026 is a jump without a
    // known target, since its offset lies in memory.
    CheckCases(p, 40,
               {
                   {0x1000, 4, B | CALL | TK, 0x1026, 0, "BL\t0x00001026\t; start+0x26"},
                   {0x1004, 2, B | CALL, 0, 0, "BLX\tr3"},
                   {0x1006, 2, B | RET | NF, 0, 0, "BX\tlr"},
                   {0x1008, 2, B | RET | NF | MEM, 0, 8, "POP\t{r4, pc}"},
                   {0x100a, 2, MEM, 0, -20, "PUSH\t{r4, r5, r6, r7, lr}"},
                   {0x100c, 2, B | J | TK | COND, 0x1000, 0, "BNE.N\t0x00001000\t; start"},
                   {0x100e, 2, 0, 0, 0, "ITE\teq"},
                   {0x1010, 2, COND, 0, 0, "MOVEQ\tr0, #1"},
                   {0x1012, 2, COND, 0, 0, "MOVNE\tr0, #2"},
                   {0x1014, 2, INST_FLAG_DATA_ACCESS, 0x1020, 0, "LDR\tr3, [pc, #8]\t; [0x00001020] = 0xF85DB108"},
                   {0x1016, 2, 0, 0, -16, nullptr},
                   {0x1018, 2, 0, 0, 16, nullptr},
                   {0x101a, 2, B | J | TK | NF, 0x101a, 0, nullptr},
                   {0x101c, 2, EXC | INST_FLAG_STEP_OVER, 0, 0, nullptr},
                   {0x101e, 2, INST_FLAG_NOP, 0, 0, "NOP"},
                   {0x1020, 2, B | J | TK | COND, 0x1026, 0, nullptr},
                   {0x1022, 4, B | RET | NF | MEM, 0, 4, nullptr},
                   {0x1026, 4, B | J | NF | MEM, 0, 0, nullptr},
               });
    // Instruction encoding is written in halfwords as it is fetched.
    char enc[512] = {};
    EXPECT_GT(p.api.GetInstEncoding(40, 0x1000, 4, enc, sizeof(enc)), 0);
    EXPECT_STREQ(enc, "F000 F811");
    // Data inside code.
    char data[512] = {};
    // 0x102c holds the last halfword, just behind the four bytes of the table branch at 0x1026.
    EXPECT_EQ(p.api.GetDataText(0x102c, 2, data, sizeof(data)), 2);
    EXPECT_STREQ(data, ".short\t0xCAFE");
    // Unreadable memory is an error, not "no instruction".
    INST_INFO info{};
    // No block reaches 0x8000, so the host's read fails. The decoder must pass that on as a
    // negative result and leave Size at 0.
    EXPECT_LT(p.api.AnalyzeInst(40, 0x8000, &info), 0);
    EXPECT_EQ(info.Size, 0u);
}

TEST(InstInfoFlags, RiscvFlowAndStack)
{
    FakeCoreHost& host = FakeCoreHost::Instance();
    host.Clear();
    // RISC-V offsets count from the instruction itself: JAL at 0x1000 with offset 0x1c reaches
    // 0x101c, and BEQ at 0x1006 with offset -6 reaches 0x1000. The BEQ also covers a four-byte
    // instruction that starts off a word boundary.
    host.AddBytes(0x1000, Halfwords({0x00ef, 0x01c0, 0x8082, 0x0de3, 0xfeb5, 0xf97d, 0x1101, 0x0113, 0xff01, 0x9002,
                                     0xb7f5, 0x9782, 0x0001, 0x4522, 0x0073, 0x3020, 0x0000}));
    host.AddSymbol(0x1000, 0x20, "start");
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    // Compressed and full-size forms are mixed, so the sizes of 2 and 4 matter as much as the
    // flags. The two stack rows adjust sp by -32 in a two-byte and by -16 in a four-byte encoding.
    CheckCases(p, 243,
               {
                   {0x1000, 4, B | CALL | TK, 0x101c, 0, "JAL\t0x0000101C\t; start+0x1C"},
                   {0x1004, 2, B | RET | NF, 0, 0, "RET"},
                   {0x1006, 4, B | J | TK | COND, 0x1000, 0, "BEQ\ta0, a1, 0x00001000\t; start"},
                   {0x100a, 2, B | J | TK | COND, 0x1000, 0, "BNEZ\ta0, 0x00001000\t; start"},
                   {0x100c, 2, 0, 0, -32, "ADD\tsp, sp, -32"},
                   {0x100e, 4, 0, 0, -16, nullptr},
                   {0x1012, 2, EXC | INST_FLAG_STEP_OVER, 0, 0, "EBREAK"},
                   {0x1014, 2, B | J | TK | NF, 0x1000, 0, nullptr},
                   {0x1016, 2, B | CALL, 0, 0, "JALR\ta5"},
                   {0x1018, 2, INST_FLAG_NOP, 0, 0, "NOP"},
                   {0x101a, 2, MEM, 0, 0, "LW\ta0, 8(sp)"},
                   {0x101c, 4, B | RET | NF, 0, 0, "MRET"},
               });
    char enc[512] = {};
    EXPECT_GT(p.api.GetInstEncoding(243, 0x1000, 4, enc, sizeof(enc)), 0);
    // A full-size RISC-V instruction is printed as one word with the high half first, unlike the
    // separate halfwords of Thumb.
    EXPECT_STREQ(enc, "01C000EF");
    // Numeric register names on request.
    LoadedCorePlugin numeric = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32, CORE_REG_NAMES_NUMERIC);
    char text[512] = {};
    numeric.api.GetInstText(243, 0x101a, 2, text, sizeof(text));
    EXPECT_STREQ(text, "LW\tx10, 8(x2)");
    // The all-zero halfword is the defined illegal instruction.
    INST_INFO info{};
    // The halfword decodes, yet its flags hold the exception bit alone.
    EXPECT_EQ(p.api.AnalyzeInst(243, 0x1020, &info), CORE_INST_DECODED);
    EXPECT_EQ(info.Flags, EXC);
}

TEST(InstInfoFlags, TextIsCutToTheBuffer)
{
    FakeCoreHost& host = FakeCoreHost::Instance();
    host.Clear();
    host.AddBytes(0x1000, Halfwords({0xb5f0}));
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    char text[8];
    std::memset(text, 'x', sizeof(text));
    // Five bytes hold the four letters of PUSH and the terminator. The result is still the
    // instruction size 2, and the 'x' behind the limit shows that nothing was written past it.
    EXPECT_EQ(p.api.GetInstText(40, 0x1000, 2, text, 5), 2);
    EXPECT_STREQ(text, "PUSH");
    EXPECT_EQ(text[5], 'x');
    EXPECT_LT(p.api.GetInstText(40, 0x1000, 2, nullptr, 5), 0);
    EXPECT_LT(p.api.GetInstText(40, 0x1000, 2, text, 0), 0);
}

} // namespace

namespace {

// Arbitrary bytes, as target memory may hold them: every answer stays in
// range and every text inside its buffer.
TEST(InstInfoFlags, ArbitraryBytesNeverBreakTheDecoders)
{
    QByteArray bytes(0x8000, '\0');
    // A fixed seed gives the same bytes on every run, so a failing address can be reproduced. The
    // unsigned arithmetic wraps by definition, and the top byte of each state is used.
    uint32_t seed = 0x2468ACE1u;
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = char(seed >> 24);
    }
    FakeCoreHost& host = FakeCoreHost::Instance();
    host.Clear();
    host.AddBytes(0x10000, bytes);
    const struct {
        const char* plugin;
        uint32_t coreId;
        uint32_t mode;
    } configs[] = {{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 40},
                   {"Quelt_Arm", 0x03000000u, INST_MODE_ARM},
                   {"Quelt_RISCV", TRAXOARM_CORE_RV32, 243},
                   {"Quelt_RISCV", 0x13000002u, 243}};
    for (const auto& c : configs) {
        SCOPED_TRACE(c.plugin);
        LoadedCorePlugin p = SetUpCorePlugin(c.plugin, c.coreId);
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        int decoded = 0;
        // Steps of two bytes try every halfword position, 16384 in all, including places in the
        // middle of a longer instruction.
        for (uint64_t a = 0x10000; a < 0x10000 + uint64_t(bytes.size()); a += 2) {
            INST_INFO info{};
            const int r = p.api.AnalyzeInst(c.mode, a, &info);
            // The last condition excuses just the final position, 0x17FFE, where only two bytes
            // remain and a four-byte instruction cannot be read in full.
            ASSERT_TRUE(r == CORE_INST_DECODED || r == CORE_INST_NOT_DECODABLE || a + 4 > 0x10000u + uint64_t(bytes.size()))
                << std::hex << a << " answered " << r;
            if (r != CORE_INST_DECODED)
                continue;
            ++decoded;
            ASSERT_TRUE(info.Size == 2 || info.Size == 4) << std::hex << a;
            char text[48];
            std::memset(text, 0x55, sizeof(text));
            // The decoder is told 40 of the 48 bytes. The terminator must lie within those 40, and
            // the byte right after them must keep its fill value.
            ASSERT_GE(p.api.GetInstText(c.mode, a, uint8_t(info.Size), text, 40), 0) << std::hex << a;
            ASSERT_NE(std::memchr(text, '\0', 40), nullptr);
            ASSERT_EQ(text[40], 0x55);
            char enc[16];
            ASSERT_GT(p.api.GetInstEncoding(c.mode, a, uint8_t(info.Size), enc, sizeof(enc)), 0);
        }
        // Guards against a decoder that rejects nearly everything and so would pass the checks
        // above without being tested.
        EXPECT_GT(decoded, 1000);
    }
}

} // namespace
