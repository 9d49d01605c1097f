// DataGraph.SetOffset and PowerGraph.SetOffset move the sampling windows'
// time axis by a time text, as a script or the console calls them; a text
// that is no time fails with its own error. The windows keep no
// synchronisation switch: the two SetSynchronization commands say they are
// not supported instead of failing silently.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingModel.h"
#include "views/timeline/CPowerSamplingWindow.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

class SamplingOffsetCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDataSamplingWindow::Instance(nullptr);
        CPowerSamplingWindow::Instance(nullptr);
    }
    void TearDown() override
    {
        delete CDataSamplingWindow::Existing();
        delete CPowerSamplingWindow::Existing();
        SetDataTimeOffset(0);
        SetPowerTimeOffset(0);
    }
};

TEST_F(SamplingOffsetCommands, OffsetsAreSetFromTimeTextsAndSynchronizationIsRefused)
{
    const struct {
        int id;
        I64 (*offset)();
    } graphs[] = {{CommandId::DataGraphSetOffset, &GetDataTimeOffset},
                  {CommandId::PowerGraphSetOffset, &GetPowerTimeOffset}};
    const struct {
        const char* text;
        I64 picoseconds; // -1: refused
    } texts[] = {{"10 us", 10'000'000}, {"2.5ms", 2'500'000'000}, {"-3 ns", -3'000}, {"250", 250'000},
                 {"abc", -1}, {"5 parsecs", -1}};
    for (const auto& graph : graphs) {
        SCOPED_TRACE(GetCommandName(graph.id).toStdString());
        ASSERT_NE(GetCommandAction(graph.id), nullptr) << "no window serves the command";
        for (const auto& t : texts) {
            SCOPED_TRACE(t.text);
            const I64 before = graph.offset();
            const I64 result = ExecuteCommand(graph.id, QString::fromLatin1(t.text));
            if (t.picoseconds == -1) {
                EXPECT_EQ(result, -1);
                EXPECT_FALSE(GetCommandErrorText(graph.id).isEmpty());
                EXPECT_EQ(graph.offset(), before);
            } else {
                EXPECT_EQ(result, 0) << GetCommandErrorText(graph.id).toStdString();
                EXPECT_EQ(graph.offset(), t.picoseconds);
            }
        }
    }
    for (const int id : {CommandId::DataGraphSetSync, CommandId::PowerGraphSetSync}) {
        SCOPED_TRACE(GetCommandName(id).toStdString());
        EXPECT_EQ(ExecuteCommand(id, QStringLiteral("1")), -1);
        EXPECT_EQ(GetCommandErrorText(id), QStringLiteral("Command not supported: ") + GetCommandName(id));
    }
}

} // namespace
