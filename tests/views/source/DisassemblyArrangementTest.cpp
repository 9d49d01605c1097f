// The disassembly window's arrangement over the Cortex-M3 firmware without
// a target: a requested address always begins a line, context and group
// lookups with labels and source lines off, and comment alignment.
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "views/source/CDisassemblyWindow.h"

#include <QtTest/qtestsystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace dasm_test;

namespace {

class DisassemblyArrangementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        program = std::make_unique<DisassemblyProgram>(elf, core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        window = new CDisassemblyWindow(nullptr);
        window->resize(700, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->OnProgramFileOpened(elf);
        EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
    }
    void TearDown() override
    {
        delete window;
        SetLastRequestedAddress(~U64(0));
        for (int p : {PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE})
            SysVarSetValue(SysVarAt(p), 1, false);
        program.reset();
    }
    void Settle() { WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000); }

    QString elf;
    std::unique_ptr<DisassemblyProgram> program;
    CDisassemblyWindow* window = nullptr;
};

// An address inside a four-byte instruction, requested after decoding from
// the function start, begins a line; the two bytes before it are a line of
// their own, and an address between lines has none.
TEST_F(DisassemblyArrangementTest, RequestedAddressInsideAnInstructionBeginsALine)
{
    const U64 main = GetMainFunctionAddr();
    U64 wide = ~U64(0);
    for (U64 a = main; a < main + 0x100; a += 2) {
        INST_INFO info;
        std::memset(&info, 0, sizeof info);
        if (Core::GetInstInfo(a, &info) == 0 && info.Size == 4 && a > main) {
            wide = a;
            break;
        }
    }
    ASSERT_NE(wide, ~U64(0));
    window->SelectAddress(wide + 2, true, true, true);
    Settle();
    const int line = window->FindLineOfAddress(wide + 2);
    ASSERT_GE(line, 0);
    const int before = window->FindLineOfAddress(wide);
    ASSERT_GE(before, 0);
    EXPECT_EQ(window->RowAddress(before + 1), wide + 2);
    EXPECT_EQ(window->FindLineOfAddress(wide + 1), -1);
    EXPECT_EQ(GetLastRequestedAddress(), wide + 2);

    // Back to normal: the instruction is whole again.
    SetLastRequestedAddress(~U64(0));
    window->SelectAddress(wide, true, true, true);
    Settle();
    EXPECT_EQ(window->FindLineOfAddress(wide + 2), -1);
}

// With labels and source lines off every line is an instruction line and a
// row out of view lands at the top.
TEST_F(DisassemblyArrangementTest, WithoutExtrasEveryLineIsAnInstruction)
{
    const U64 main = GetMainFunctionAddr();
    window->SelectAddress(main, true, true, true);
    Settle();
    int line = window->FindLineOfAddress(main);
    ASSERT_GE(line, 1);
    EXPECT_TRUE(window->IsExtraLine(line - 1));
    EXPECT_EQ(window->ContextTop(line), window->GroupFirstLine(line));

    for (int p : {PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE}) {
        SysVarSetValue(SysVarAt(p), 0, false);
        window->SetPreference(p, 0);
    }
    Settle();
    const auto& lines = window->GetLineTable().lines;
    for (int i = 0; i < int(lines.size()); ++i)
        ASSERT_FALSE(window->IsExtraLine(i)) << i;
    line = window->FindLineOfAddress(main);
    ASSERT_GE(line, 0);
    EXPECT_EQ(window->FindContextLine(line), -1);
    EXPECT_EQ(window->ContextTop(line), line);
    const int far = std::min(int(lines.size()) - 1, line + 3 * window->VisibleLineCount());
    window->ShowLine(far);
    if (far > window->VisibleLineCount()) {
        EXPECT_EQ(window->GetTopLine(), far);
    }
}

TEST(DisassemblyText, CommentsAlignAtColumn45)
{
    const QString twenty = QStringLiteral("ldr     r3, [pc, #8]");
    ASSERT_EQ(twenty.size(), 20);
    const QString aligned = CDisassemblyWindow::AlignComment(twenty + QStringLiteral("; 0x20000000"));
    EXPECT_EQ(aligned.indexOf(QLatin1Char(';')), 45);
    const QString longText(50, QLatin1Char('x'));
    EXPECT_EQ(CDisassemblyWindow::AlignComment(longText + QStringLiteral("// c")), longText + QStringLiteral(" // c"));
    EXPECT_EQ(CDisassemblyWindow::AlignComment(QStringLiteral("nop")), QStringLiteral("nop"));
}

} // namespace
