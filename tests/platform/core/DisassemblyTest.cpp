// Every instruction of the test firmware's .text, decoded by our plug-ins,
// against the GNU objdump listing: the same size and the same mnemonic.
#include <gtest/gtest.h>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/platform/core/ElfImage.h"
#include "tests/platform/core/FakeCoreHost.h"
#include "tests/platform/core/ObjdumpListing.h"
#include "tests/support/TestSupport.h"

namespace {

// One firmware file, the plug-in and core id that decode it, and the objdump program that gives
// the reference listing.
struct DisassemblyCase {
    const char* firmware;
    const char* plugin;
    uint32_t coreId;
    const char* objdump;
};

void PrintTo(const DisassemblyCase& c, std::ostream* os)
{
    *os << c.firmware;
}

// Drops blanks and case, so that "VMOV.F32 " and "vmov.f32" compare equal.
QString Normalised(QString s)
{
    s.remove(' ');
    s.remove('\t');
    return s.toLower();
}

class DisassemblyTest : public ::testing::TestWithParam<DisassemblyCase> {};

TEST_P(DisassemblyTest, SizeAndMnemonicMatchObjdump)
{
    const DisassemblyCase& c = GetParam();
    QUELT_REQUIRE_FIRMWARE(elfPath, c.firmware);
    QUELT_REQUIRE_TOOL(objdump, c.objdump);
    ElfImage elf;
    ASSERT_TRUE(elf.Load(elfPath)) << elf.Error().toStdString();
    // The host is one shared object, so what an earlier case left must go first. The decode calls
    // below pass an address and no bytes, so the firmware has to be in the host beforehand.
    FakeCoreHost::Instance().Clear();
    FakeCoreHost::Instance().LoadElf(elf);
    LoadedCorePlugin p = SetUpCorePlugin(c.plugin, c.coreId);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();

    const QVector<ObjdumpLine> lines = ObjdumpInstructions(objdump, elfPath);
    // With an empty or very short listing the loop would pass after comparing next to nothing.
    ASSERT_GT(lines.size(), 50);
    int mismatches = 0;
    for (const ObjdumpLine& line : lines) {
        INST_INFO info{};
        const int r = p.api.AnalyzeInst(elf.Machine(), line.address, &info);
        char text[512] = {};
        const int t = p.api.GetInstText(elf.Machine(), line.address, uint8_t(info.Size), text, sizeof(text));
        // The mnemonic stands before the first tab and the operands after it, so only the part
        // before the tab is compared.
        const QString ours = QString::fromLatin1(text).section('\t', 0, 0);
        const bool ok = r == 0 && t >= 0 && info.Size == line.size
            && Normalised(ours) == Normalised(line.mnemonic);
        // The count rises with each mismatch, but only the first 20 are printed in detail; the
        // check after the loop reports the total.
        if (!ok && ++mismatches <= 20) {
            ADD_FAILURE() << line.text.toStdString() << "\n  ours: answer " << r << ", size " << info.Size
                          << ", text \"" << text << "\"";
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << lines.size() << " instructions";
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, DisassemblyTest,
    ::testing::Values(
        DisassemblyCase{"cm3_O0.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm3_O2.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm4_O0.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M4, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm4_O2.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M4, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm3_cpp.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm3_softfloat.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M3, "arm-none-eabi-objdump"},
        DisassemblyCase{"cm4_softfloat.elf", "Quelt_Arm", TRAXOARM_CORE_CORTEX_M4, "arm-none-eabi-objdump"},
        DisassemblyCase{"rv32_O0.elf", "Quelt_RISCV", TRAXOARM_CORE_RV32, "riscv64-unknown-elf-objdump"},
        DisassemblyCase{"rv32_O2.elf", "Quelt_RISCV", TRAXOARM_CORE_RV32, "riscv64-unknown-elf-objdump"}),
    [](const ::testing::TestParamInfo<DisassemblyCase>& info) {
        QString name = QString::fromLatin1(info.param.firmware);
        // Test names may hold only letters, digits and underscores, so the four characters of the
        // ending go: cm3_O0.elf becomes cm3_O0.
        name.chop(4);
        return name.toStdString();
    });

} // namespace
