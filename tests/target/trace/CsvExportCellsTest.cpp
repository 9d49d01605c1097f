// The cells the code exports share: RFC 4180 quoting of a cell.
#include "target/trace/CsvExportCells.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvExportCells, QuotingDoublesInnerQuotes)
{
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"r0, #1", "\"r0, #1\""},
        {"\"a\"", "\"\"\"a\"\"\""},
        {"say \"hi\", x", "\"say \"\"hi\"\", x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCsvField(QString::fromLatin1(c.text)), QString::fromLatin1(c.quoted)) << c.text;
}

} // namespace
