// The code views and the code profile: the source window hands the active
// document's code ranges to the profile's requests, and "Reset Execution
// Counters" of both code views, like the main window's reset after a core
// reconfiguration, clears the counters.
#include "commands/CProject.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/FileServices.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "views/source/CSourceWindow.h"
#include "target/trace/CodeRangeRequests.h"
#include "target/trace/ExecutionCounters.h"

#include <gtest/gtest.h>

namespace {

class MainWindowCodeProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetActionStateInputsOverride(&inputs);
        CProject::Instance()->Close();
    }
    void TearDown() override
    {
        ResetExecutionCounters();
        CProject::Instance()->Close();
        CMainWindow::DeleteInstance();
        CloseProgramSymbols();
        SetActionStateInputsOverride(nullptr);
        ClearAppSettings();
    }
    ActionStateInputs inputs;
};

TEST_F(MainWindowCodeProfile, SourceWindowRequestsItsDocumentsRangesAndCodeViewsReset)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(elf, ElfReaderSettings{{2, 13, 15}}), 0);
    CMainWindow* main = CMainWindow::Instance();
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);

    // Two source files of the program with code, found on disk.
    QList<SourceFileId> files;
    for (const SourceFileId file : GetSourceFileList()) {
        if (!GetSourceFileRangeList(file).isEmpty() && FileExists(GetSourceFilePath(file)))
            files.append(file);
    }
    ASSERT_GE(files.size(), 2);
    const auto requested = [&] {
        const QList<QAddrRanges> all = CodeRangeRequests::Instance().All();
        return all.size() == 1 ? all.first() : QAddrRanges();
    };
    // The shown document's ranges, replaced when another is shown.
    for (const SourceFileId file : {files[0], files[1]}) {
        source->Open(GetSourceFilePath(file));
        EXPECT_EQ(requested(), GetSourceFileRangeList(file)) << GetSourceFilePath(file).toStdString();
    }

    const U64 main_ = GetAddrOfExpression(QStringLiteral("main"));
    ASSERT_NE(main_, ~U64(0));
    const auto countOnce = [&] {
        AddTraceAddressCounts(1, &main_);
        ASSERT_EQ(GetTotalFetchCount(), 1u);
    };
    // After a core reconfiguration the main window resets the profile.
    countOnce();
    main->OnPluginReconfigured(QString(), 0); // the core plug-in
    EXPECT_EQ(GetTotalFetchCount(), 0u);

    // The code views' reset asks first; No keeps the counts, Yes clears.
    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::No));
    for (CWindow* view : {main->sourceWindow, main->disassemblyWindow}) {
        countOnce();
        answerer.Set(ui_test::Click(QDialogButtonBox::No));
        ASSERT_TRUE(QMetaObject::invokeMethod(view, "ResetExecCounters"));
        EXPECT_EQ(GetTotalFetchCount(), 1u) << view->objectName().toStdString();
        answerer.Set(ui_test::Click(QDialogButtonBox::Yes));
        ASSERT_TRUE(QMetaObject::invokeMethod(view, "ResetExecCounters"));
        EXPECT_EQ(GetTotalFetchCount(), 0u) << view->objectName().toStdString();
    }
    ASSERT_EQ(answerer.asked.size(), 4);
    EXPECT_EQ(answerer.asked[0].text, QStringLiteral("Reset Execution Counters and Profiling Data?"));

    // A closed main window takes the source window's request with it.
    CMainWindow::DeleteInstance();
    EXPECT_TRUE(CodeRangeRequests::Instance().All().isEmpty());
}

} // namespace
