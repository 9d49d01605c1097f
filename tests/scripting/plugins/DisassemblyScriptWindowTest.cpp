// A disassembly support script that overrides one encoding, seen in the
// disassembly window on the task firmware: that instruction's line shows
// the script's text, every other line the core support plug-in's.
#include "tests/scripting/plugins/PluginTestSupport.h"

#include "debuginfo/ElfSymbolQueries.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/Screenshot.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "views/source/CDisassemblyWindow.h"

#include <QtTest/qtestsystem.h>

using namespace plugin_test;

namespace {

// Shows one firmware function in the disassembly window twice, first without a script and then
// with one that overrides a two-byte encoding, and compares the two passes address by address.
// SetUp loads the program and then installs the hooks through which the core asks the script;
// TearDown takes these apart again, window first. ShowFunction builds a new window for each pass,
// so the only intended difference between the passes is the loaded script.
class DisassemblyScriptWindow : public PluginHostFixture {
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_tasks.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_tasks not built";
        program = std::make_unique<dasm_test::DisassemblyProgram>(elf, core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        SetCoreScriptHooks(ScriptPluginCoreHooks());
    }
    void TearDown() override
    {
        // This also runs after SetUp has skipped or failed, when window and program may still be
        // null; delete and reset accept that.
        delete window;
        SetCoreScriptHooks(CoreScriptHooks{});
        host->UnloadAll();
        program.reset();
        PluginHostFixture::TearDown();
    }

    // The window arranged at the function, its instructions' lines by
    // address.
    QMap<U64, QString> ShowFunction(U64 start, U64 end)
    {
        delete window;
        // Decoded instructions left from the earlier pass must go, or the second pass could show
        // them without asking the script.
        ClearInstructionCaches();
        window = new CDisassemblyWindow(nullptr);
        window->resize(760, 420);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->OnProgramFileOpened(elf);
        window->ArrangeAt(start, true);
        window->SelectAddress(start, false, false, true);
        // Lines are read only once the window reports no pending work, for which it gets up to ten
        // seconds.
        EXPECT_TRUE(dasm_test::WaitForDisassembly([&] { return !window->IsWorkPending(); }, 10000));
        QMap<U64, QString> lines;
        for (U64 a = start; a < end;) {
            lines.insert(a, window->InstructionLineText(a));
            const U32 size = Core::GetItemSize(a);
            // A size of 0 would keep the loop at the same address for ever, so it moves on by 2,
            // the shortest Thumb instruction.
            a += size ? size : 2;
        }
        return lines;
    }

    QString elf;
    std::unique_ptr<dasm_test::DisassemblyProgram> program;
    CDisassemblyWindow* window = nullptr;
};

TEST_F(DisassemblyScriptWindow, OverriddenEncodingShowsTheScriptsText)
{
    const I64 index = program->session->SymbolIndex(QStringLiteral("tasks_step"));
    ASSERT_GE(index, 0);
    const ELF_SYM_HANDLE handle = ELF_GetSymHandle(program->session->file, U32(index));
    // Bit 0 of a Thumb function's symbol marks the instruction set and is no part of the address:
    // 0x8001 stands for code at 0x8000.
    const U64 start = ELF_GetSymAddr(handle) & ~U64(1);
    const U64 end = start + ELF_GetSymSize(handle);

    const QMap<U64, QString> plain = ShowFunction(start, end);
    ASSERT_GT(plain.size(), 4);

    // push {r7} is 80 B4; the script answers only for it.
    ASSERT_EQ(Load(CJavaScriptManager::DASM_SCRIPT,
                   QStringLiteral("function init() { Debug.enableOverrideInst([0x80, 0xB4], [0xFF, 0xFF]); }\n"
                                  "function printInstAsm(a, inst, mode) { return \"SCRIPTED push\"; }\n"),
                   QStringLiteral("dasm.js")),
              0);
    // The script registers its override inside init(), so this call has to come before the second
    // pass.
    ASSERT_EQ(host->CallFunction(CJavaScriptManager::DASM_SCRIPT, PSF_DASM_INIT, {}, nullptr), 0);
    const QMap<U64, QString> scripted = ShowFunction(start, end);
    qtest_support::saveScreenshot(window, QStringLiteral("scripting"), QStringLiteral("disassembly_script_override"));

    // The override may change text but not instruction boundaries. Equal keys also make sure that
    // each lookup below finds a line.
    ASSERT_EQ(scripted.keys(), plain.keys());
    int changed = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        U8 bytes[2] = {};
        ASSERT_EQ(Core::CopyProgramBytes(it.key(), 2, bytes), 2);
        // The bytes are compared in memory order, low byte first: 80 B4 is the halfword 0xB480.
        if (bytes[0] == 0x80 && bytes[1] == 0xB4) {
            ++changed;
            EXPECT_TRUE(scripted.value(it.key()).contains(QStringLiteral("SCRIPTED push")))
                << scripted.value(it.key()).toStdString();
            EXPECT_FALSE(it.value().contains(QStringLiteral("SCRIPTED")));
        } else {
            EXPECT_EQ(scripted.value(it.key()), it.value()) << QString::number(it.key(), 16).toStdString();
        }
    }
    // With a count of 0 the loop would have passed without ever checking the script's text.
    EXPECT_EQ(changed, 1);
}

} // namespace
