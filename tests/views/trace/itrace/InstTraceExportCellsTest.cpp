// The trace export's own rule without a run: the maximum instruction count
// read from its field.
#include "foundation/SysVars.h"
#include "views/trace/itrace/CInstTraceExportDialog.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(InstTraceExportCells, MaximumCountScalesAndFallsBack)
{
    CInstTraceExportDialog dialog;
    InstTraceBlockList blocks(1);
    blocks[0].addresses = QList<U64>(5000000, 0x100);
    dialog.SetExportAddressRanges(blocks);
    const U64 configured = SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT));
    const struct {
        const char* text;
        U64 count;
    } cases[] = {
        {"1.2M", 1200000},
        {"4k", 4000},
        {" 25", 25},
        {"2.2g", 5000000}, // at most what there is
        {"", configured},  // the configured maximum, not limited
        {"0", configured},
        {"abc", configured},
        {"x12", configured},
    };
    for (const auto& c : cases) {
        dialog.editBoxInstCnt->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.GetMaxInstCount(), c.count) << c.text;
    }
}

} // namespace
