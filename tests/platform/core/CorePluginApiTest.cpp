// The plug-in contract as the debugger relies on it: exports, table sizes,
// the static core description and its checks, the plug-ins' answers about
// programs, base types, mapping symbols, registers and vector catches.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstring>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/platform/core/ElfImage.h"
#include "tests/platform/core/FakeCoreHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Loads the Arm and RISC-V plug-ins and calls them through the C function table they hand out,
// with a fake host standing in for the debugger. The contract test takes the exchange apart: load,
// fetch the plug-in's table, hand over the host's table. The other tests start from
// SetUpCorePlugin, which goes on to Init for one core id and reports a failure in its error text,
// so each checks that text before it relies on the table. Parameter rows carry the expected values
// per core. The fake host also collects the log and supplies firmware memory, and is one shared
// instance, hence the Clear calls.
constexpr uint32_t kCoreRv64 = 0x13000002u;
constexpr uint32_t kCoreCortexA = 0x03000000u;

// The parameter is the plug-in's library name; no core is chosen here, as these checks apply
// before Init.
class PluginContractTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PluginContractTest, ExportsAndTables)
{
    // Only loaded, not set up: the table exchange is what is being tested, so the test makes each
    // call itself.
    LoadedCorePlugin p = LoadCorePlugin(GetParam());
    ASSERT_TRUE(p.ok()) << p.error.toStdString();
    EXPECT_GT(p.getVersion(), 0u);
    ASSERT_NE(p.getName(), nullptr);
    EXPECT_GT(std::strlen(p.getName()), 0u);

    // A table one slot short is refused and left alone.
    CORE_PLUGIN_API api;
    // Zeroed first so that the null Init below proves the refused call wrote nothing into the
    // table.
    std::memset(&api, 0, sizeof(api));
    EXPECT_NE(p.getApi(&api, sizeof(api) - 8, TRAXOARM_CORE_CORTEX_M3), 0);
    EXPECT_EQ(api.Init, nullptr);
    EXPECT_NE(p.getApi(nullptr, sizeof(api), TRAXOARM_CORE_CORTEX_M3), 0);
    // The RISC-V plug-in must also hand out its table for a Cortex-M3 id: a foreign core is turned
    // away by Init, not here.
    ASSERT_EQ(p.getApi(&api, sizeof(api), TRAXOARM_CORE_CORTEX_M3), 0);
    // Copying the table into an array of pointers lets the loop check each slot by number, without
    // naming functions. It relies on the table being nothing but CORE_PLUGIN_API_SLOTS pointers; a
    // field of another kind would break the reading.
    void* slotPointers[CORE_PLUGIN_API_SLOTS];
    std::memcpy(slotPointers, &api, sizeof(slotPointers));
    for (int i = 0; i < CORE_PLUGIN_API_SLOTS; ++i)
        EXPECT_NE(slotPointers[i], nullptr) << "slot " << i;

    // The same size rule in the other direction: the plug-in refuses a host table that is 8 bytes
    // short, or null, before it accepts the full one.
    EXPECT_NE(p.setApi(FakeCoreHost::Instance().Api(), sizeof(CORE_PLUGIN_HOST_API) - 8), 0);
    EXPECT_NE(p.setApi(nullptr, sizeof(CORE_PLUGIN_HOST_API)), 0);
    EXPECT_EQ(p.setApi(FakeCoreHost::Instance().Api(), sizeof(CORE_PLUGIN_HOST_API)), 0);
    EXPECT_NE(api.Init(nullptr), 0);
    CoreStaticInfo info;
    // The structure is left unset because only the return code matters: a size 4 bytes short must
    // be refused.
    EXPECT_NE(api.GetStaticCoreInfo(&info, sizeof(info) - 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginContractTest, ::testing::Values("Quelt_Arm", "Quelt_RISCV"));

// One core and the description expected of it. Register fields are indexes in the plug-in's own
// numbering.
struct CoreCase {
    const char* plugin;
    uint32_t coreId;
    // In bytes; also the size expected of a default pointer and of a register.
    uint32_t addressSize;
    uint32_t sp;
    uint32_t pc;
    uint32_t regCount;
    const char* coreText;
    const char* regFile; // null: none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CoreCase; without it a failing case is shown as raw bytes.
void PrintTo(const CoreCase& c, std::ostream* os)
{
    *os << c.plugin << " core 0x" << std::hex << c.coreId;
}

class StaticInfoTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(StaticInfoTest, DescriptionPassesTheHostChecks)
{
    const CoreCase& c = GetParam();
    LoadedCorePlugin p = SetUpCorePlugin(c.plugin, c.coreId);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    CoreStaticInfo info;
    // Filled with 0xFF so that a field the plug-in forgets to set shows up as a huge value instead
    // of passing as a plausible zero.
    std::memset(&info, 0xFF, sizeof(info));
    ASSERT_EQ(p.api.GetStaticCoreInfo(&info, sizeof(info)), 0);
    // The host's check returns the reason for a refusal; an empty string means the description is
    // accepted.
    EXPECT_EQ(CheckStaticCoreInfo(info), QString());
    EXPECT_EQ(info.AddressSize, c.addressSize);
    EXPECT_EQ(info.DefaultPointerSize, c.addressSize);
    EXPECT_EQ(info.RegSize, c.addressSize);
    EXPECT_EQ(info.SPRegIndex, c.sp);
    EXPECT_EQ(info.PCRegIndex, c.pc);
    EXPECT_EQ(info.RegCount, c.regCount);
    // The same for all rows: both instruction sets mix 2-byte and 4-byte instructions, so code is
    // aligned to 2 even on the 64-bit core.
    EXPECT_EQ(info.InstAlignment, 2u);
    EXPECT_EQ(info.MinInstLength, 2u);
    EXPECT_EQ(info.MaxInstLength, 4u);

    // Every register with a probe index maps back inside the host's tables.
    for (uint32_t r = 0; r < info.RegCount; ++r) {
        // A register the probe cannot reach gives -1, which passes the upper bound. The comparison
        // is made in int because -1 turned unsigned would be larger than any limit.
        const int probe = p.api.GetProbeRegIndex(r);
        EXPECT_LE(probe, int(info.MaxProbeRegIndex)) << "register " << r;
    }
    EXPECT_EQ(p.api.GetProbeRegIndex(c.sp), int(c.sp));
    EXPECT_EQ(p.api.GetProbeRegIndex(c.pc), int(c.pc));

    char text[64] = {};
    ASSERT_EQ(p.api.GetCoreText(c.coreId, text, sizeof(text)), 0);
    EXPECT_STREQ(text, c.coreText);
    char file[2048] = {};
    if (c.regFile) {
        ASSERT_EQ(p.api.GetRegFileName(c.coreId, file, sizeof(file)), 0);
        EXPECT_STREQ(file, c.regFile);
        // Installed where the file finder looks for CPU register set files.
        EXPECT_TRUE(QFileInfo::exists(qtest_support::binDir() + "/Config/CPU/" + file)) << file;
    } else {
        // A core without a register set file must report failure, not success with an empty name.
        EXPECT_NE(p.api.GetRegFileName(c.coreId, file, sizeof(file)), 0);
    }
}

// Register counts are the highest index plus one: CONTROL is 22 on the Cortex-M3, giving 23; FPSCR
// is 96 on the Cortex-M4, giving 97; the RISC-V pc follows x0 to x31 as 32, giving 33.
INSTANTIATE_TEST_SUITE_P(
    Cores, StaticInfoTest,
    ::testing::Values(CoreCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 4, 13, 15, 23, "Cortex-M3", "ARMv7-M.xml"},
                      CoreCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M4, 4, 13, 15, 97, "Cortex-M4", "ARMv7-M-FPU.xml"},
                      CoreCase{"Quelt_Arm", kCoreCortexA, 4, 13, 15, 23, "ARM", nullptr},
                      CoreCase{"Quelt_RISCV", TRAXOARM_CORE_RV32, 4, 2, 32, 33, "RV32IMAC", "RV32.xml"},
                      CoreCase{"Quelt_RISCV", kCoreRv64, 8, 2, 32, 33, "RV64IMAC", "RV64.xml"}));

TEST(PluginSetUp, InitRefusesAForeignCore)
{
    // Emptied so that the last log line read below comes from this set-up. The check for an empty
    // log must come before back(), which is undefined on an empty container.
    FakeCoreHost::Instance().Clear();
    LoadedCorePlugin arm = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_RV32);
    EXPECT_EQ(arm.error, QString("Init failed"));
    ASSERT_FALSE(FakeCoreHost::Instance().Log().empty());
    EXPECT_EQ(FakeCoreHost::Instance().Log().back(), "Arm core support: core id 0x13000001 is not an Arm core");
    LoadedCorePlugin rv = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_CORTEX_M3);
    EXPECT_EQ(rv.error, QString("Init failed"));
}

TEST(PluginSetUp, ReconfigureChangesTheDisassemblyState)
{
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    ASSERT_TRUE(p.error.isEmpty());
    int32_t before = -1, same = -1, after = -1;
    ASSERT_EQ(p.api.GetDisasmState(&before), 0);
    CoreConfig config{};
    config.CoreId = TRAXOARM_CORE_CORTEX_M3;
    // ABI names must give the state found after set-up, so a Reconfigure that changes nothing
    // relevant leaves the state equal; only the switch to numeric names has to alter it.
    config.RegNameFormat = CORE_REG_NAMES_ABI;
    ASSERT_EQ(p.api.Reconfigure(&config), 0);
    p.api.GetDisasmState(&same);
    EXPECT_EQ(same, before);
    config.RegNameFormat = CORE_REG_NAMES_NUMERIC;
    ASSERT_EQ(p.api.Reconfigure(&config), 0);
    p.api.GetDisasmState(&after);
    EXPECT_NE(after, before);
}

// One base type under one data model; elfClass is the ELF header's class: 1 for 32-bit, 2 for
// 64-bit, 0 for none given.
struct BaseTypeCase {
    const char* plugin;
    uint32_t coreId;
    uint32_t elfClass;
    uint32_t code;
    uint32_t size;
    bool isSigned;
};

void PrintTo(const BaseTypeCase& c, std::ostream* os)
{
    *os << c.plugin << " class " << c.elfClass << " type " << c.code;
}

class BaseTypeTest : public ::testing::TestWithParam<BaseTypeCase> {};

TEST_P(BaseTypeTest, SizeAndSignedness)
{
    const BaseTypeCase& c = GetParam();
    LoadedCorePlugin p = SetUpCorePlugin(c.plugin, c.coreId);
    ASSERT_TRUE(p.error.isEmpty());
    CORE_BASE_TYPE_INFO info{};
    ASSERT_EQ(p.api.GetBaseTypeInfo(c.elfClass, c.code, &info), 0);
    EXPECT_EQ(info.Size, c.size);
    // Only the low byte of Signed is compared; higher bits are ignored.
    EXPECT_EQ(info.Signed & 0xFF, c.isSigned ? 1u : 0u);
}

// Plain char is unsigned on Arm, and void has no size, reported as 0xFFFFFFFF. long follows the
// data model: 4 bytes on RV32, 8 on RV64, while int stays 4. With class 0 the RV64 plug-in still
// answers 8 for a pointer, the core's own width.
INSTANTIATE_TEST_SUITE_P(
    DataModels, BaseTypeTest,
    ::testing::Values(BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_CHAR, 1, false},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_INT, 4, true},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_LONG, 4, true},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_ULONGLONG, 8, false},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_POINTER, 4, false},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_LONGDOUBLE, 8, true},
                      BaseTypeCase{"Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, 1, CORE_BT_VOID, 0xFFFFFFFFu, false},
                      BaseTypeCase{"Quelt_RISCV", TRAXOARM_CORE_RV32, 1, CORE_BT_LONG, 4, true},
                      BaseTypeCase{"Quelt_RISCV", TRAXOARM_CORE_RV32, 1, CORE_BT_LONGDOUBLE, 16, true},
                      BaseTypeCase{"Quelt_RISCV", kCoreRv64, 2, CORE_BT_LONG, 8, true},
                      BaseTypeCase{"Quelt_RISCV", kCoreRv64, 0, CORE_BT_POINTER, 8, false},
                      BaseTypeCase{"Quelt_RISCV", kCoreRv64, 2, CORE_BT_INT, 4, true}));

// Each file is shown to both plug-ins, and exactly one may claim it; that one is then asked for
// the byte orders, 0 for little and 1 for big endian.
TEST(PluginPrograms, ByteOrderAndCompatibility)
{
    LoadedCorePlugin arm = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    LoadedCorePlugin rv = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    ASSERT_TRUE(arm.error.isEmpty() && rv.error.isEmpty());
    struct {
        const char* file;
        bool armOk;
        bool rvOk;
        uint32_t data;
        uint32_t code;
    } cases[] = {
        {"cm3_O0.elf", true, false, 0, 0},
        {"cm3_be.elf", true, false, 1, 0}, // BE8: data big endian, code little endian
        {"rv32_O0.elf", false, true, 0, 0},
    };
    for (const auto& c : cases) {
        const QString path = qtest_support::firmwarePath(c.file);
        // GTEST_SKIP returns from the whole test, so one missing file also leaves out the
        // remaining files and the header checks after the loop.
        if (path.isEmpty())
            GTEST_SKIP() << "test firmware " << c.file << " not built";
        ElfImage elf;
        ASSERT_TRUE(elf.Load(path));
        // Keeps the header bytes alive: the pointer taken from it is used until the end of the
        // loop body. 52 is the size of a 32-bit ELF header.
        const QByteArray h = elf.Header();
        const auto* bytes = reinterpret_cast<const uint8_t*>(h.constData());
        EXPECT_EQ(arm.api.IsElfCompatible(52, bytes) != 0, c.armOk) << c.file;
        EXPECT_EQ(rv.api.IsElfCompatible(52, bytes) != 0, c.rvOk) << c.file;
        // 9 is no byte order, so an output left unwritten cannot match.
        uint32_t data = 9, code = 9;
        LoadedCorePlugin& own = c.armOk ? arm : rv;
        ASSERT_EQ(own.api.GetElfByteOrder(52, bytes, &data, &code), 0) << c.file;
        EXPECT_EQ(data, c.data) << c.file;
        EXPECT_EQ(code, c.code) << c.file;
    }
    // Short or foreign headers are answered, never read beyond.
    const uint8_t junk[52] = {'M', 'Z'};
    uint32_t data = 0, code = 0;
    // 51 is one byte short of a 32-bit header; the next call has the full length but no ELF magic.
    EXPECT_NE(arm.api.GetElfByteOrder(51, junk, &data, &code), 0);
    EXPECT_NE(arm.api.GetElfByteOrder(52, junk, &data, &code), 0);
    EXPECT_EQ(arm.api.IsElfCompatible(52, junk), 0);
    EXPECT_EQ(rv.api.IsElfCompatible(4, junk), 0);
    EXPECT_NE(rv.api.GetElfByteOrder(52, nullptr, &data, &code), 0);
}

TEST(PluginPrograms, MappingSymbols)
{
    LoadedCorePlugin arm = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    LoadedCorePlugin rv = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    char prefix[8] = {};
    // Here non-zero means the core uses mapping symbols and 0 that it has none, unlike the table's
    // calls where 0 is success.
    EXPECT_NE(arm.api.GetMappingSymbolPrefix(prefix, sizeof(prefix)), 0);
    EXPECT_STREQ(prefix, "$");
    EXPECT_EQ(rv.api.GetMappingSymbolPrefix(prefix, sizeof(prefix)), 0);

    struct {
        const char* name;
        int result;
        uint8_t kind;
        const char* text;
    } cases[] = {
        {"$t", 0, 2, "Thumb Code"}, {"$a", 0, 3, "ARM Code"},  {"$d", 0, 1, "Data"},
        {"$d.realdata", 0, 1, "Data"}, {"$x", -1, 0, ""},      {"$", -1, 0, ""},
        {"$tx", -1, 0, ""},          {"main", -1, 0, ""},
    };
    // A name matches when it is the symbol alone or is followed by a dot: "$d.realdata" is data,
    // "$tx" is nothing. On refusal the kind must stay 0 and the text empty, as they were set
    // before the call.
    for (const auto& c : cases) {
        uint8_t kind = 0;
        char text[64] = {};
        // Any non-zero return is folded to -1, so the cases don't depend on a particular error
        // code.
        EXPECT_EQ(arm.api.ClassifyMappingSymbol(c.name, &kind, text, sizeof(text)) == 0 ? 0 : -1, c.result) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
    EXPECT_NE(arm.api.ClassifyMappingSymbol(nullptr, nullptr, nullptr, 0), 0);
}

TEST(PluginPrograms, VectorHandlersOfTheFirmware)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ElfImage elf;
    ASSERT_TRUE(elf.Load(path));
    FakeCoreHost::Instance().Clear();
    // The firmware goes into the fake host's memory, since the plug-in has to read the vector
    // table from there to tell handlers from other functions.
    FakeCoreHost::Instance().LoadElf(elf);
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    uint64_t reset = 0, mainAddr = 0;
    // Bit 0 of a Thumb function's symbol marks the instruction set and is not part of the address:
    // 0x101 stands for code at 0x100. It is cleared to get the address of the code.
    for (const ElfImage::Symbol& s : elf.Symbols()) {
        if (s.name == "Reset_Handler")
            reset = s.value & ~uint64_t(1);
        if (s.name == "main")
            mainAddr = s.value & ~uint64_t(1);
    }
    ASSERT_NE(reset, 0u);
    ASSERT_NE(mainAddr, 0u);
    uint8_t isHandler = 9;
    ASSERT_EQ(p.api.IsVectorHandler(reset, 0, &isHandler), 0);
    EXPECT_EQ(isHandler, 1);
    // main is ordinary code that no vector points to, so the call must succeed and answer 0.
    ASSERT_EQ(p.api.IsVectorHandler(mainAddr, 0, &isHandler), 0);
    EXPECT_EQ(isHandler, 0);
    // No table where the base points: failure, not a guess.
    EXPECT_NE(p.api.IsVectorHandler(reset, 0x7FFF0000u, &isHandler), 0);
}

TEST(PluginTarget, VectorCatchList)
{
    LoadedCorePlugin arm = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    // With a null structure the call returns the number of entries; with one it fills in the entry
    // and returns 0.
    const int count = arm.api.GetVectorCatchInfo(0, nullptr);
    ASSERT_EQ(count, 8);
    ASSERT_EQ(arm.api.SetVectorCatch(0x81), 0); // no target connected: kept for the next connect
    CORE_VECTOR_CATCH_INFO info{};
    ASSERT_EQ(arm.api.GetVectorCatchInfo(7, &info), 0);
    // Mask is the whole set of active catches, not the entry's own bit: 0x81 is entries 0 and 7.
    // Mask bits count list entries, while Bit is the position in the hardware register, so entry 7
    // has Bit 10.
    EXPECT_EQ(info.Mask, 0x81u);
    EXPECT_STREQ(info.Name, "HardFault");
    EXPECT_EQ(info.Bit, 10u); // DEMCR.VC_HARDERR
    ASSERT_NE(info.Description, nullptr);
    EXPECT_NE(arm.api.GetVectorCatchInfo(count, &info), 0);
    EXPECT_NE(arm.api.GetVectorCatchInfo(-1, &info), 0);
    // With 8 entries the valid bits are 0 to 7; 1 << 8 is the first outside the list and is
    // refused.
    EXPECT_NE(arm.api.SetVectorCatch(1u << count), 0);
    arm.api.SetVectorCatch(0);

    LoadedCorePlugin rv = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    EXPECT_EQ(rv.api.GetVectorCatchInfo(0, nullptr), 0);
    // A core without vector catches still accepts an empty mask, so clearing them needs no special
    // case.
    EXPECT_EQ(rv.api.SetVectorCatch(0), 0);
}

TEST(PluginTarget, RegisterMapsAndBreakpointFlags)
{
    LoadedCorePlugin m3 = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    EXPECT_EQ(m3.api.GetProbeRegIndex(16), TRAXOARM_CM_REG_XPSR);
    EXPECT_EQ(m3.api.GetProbeRegIndex(22), TRAXOARM_CM_REG_CONTROL);
    EXPECT_EQ(m3.api.GetProbeRegIndex(64), -1); // no FPU
    EXPECT_EQ(m3.api.GetBPTypeFlags(40, 0x100, 0, 0), INST_MODE_THUMB);
    LoadedCorePlugin m4 = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M4);
    EXPECT_EQ(m4.api.GetProbeRegIndex(64), TRAXOARM_CM_REG_S0);
    EXPECT_EQ(m4.api.GetProbeRegIndex(96), TRAXOARM_CM_REG_FPSCR);
    EXPECT_EQ(m4.api.GetProbeRegIndex(97), -1);
    LoadedCorePlugin rv = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    EXPECT_EQ(rv.api.GetProbeRegIndex(10), 10);
    EXPECT_EQ(rv.api.GetProbeRegIndex(32), TRAXOARM_RV_REG_PC);
    // Indexes from 0x1000 on are CSR numbers plus 0x1000, moved to the probe's CSR base: 0x1300 is
    // CSR 0x300. Index 40 below lies between the pc at 32 and that range and maps to nothing.
    EXPECT_EQ(rv.api.GetProbeRegIndex(0x1000 + 0x300), TRAXOARM_RV_REG_CSR_BASE + 0x300);
    EXPECT_EQ(rv.api.GetProbeRegIndex(40), -1);
    // Without a probe connection register access fails cleanly.
    uint32_t index = 13;
    uint64_t value = 1;
    uint8_t state = 0;
    EXPECT_NE(m3.api.ReadRegs(1, &index, 4, &value, &state), 0); // byte size below count x 8
    EXPECT_NE(m3.api.ReadRegs(0, &index, 8, &value, &state), 0);
    EXPECT_NE(m3.api.ReadRegs(1, nullptr, 8, &value, &state), 0);
    EXPECT_NE(m3.api.ReadSysReg("NOSUCHREG", 8, &value), 0);
}

} // namespace
