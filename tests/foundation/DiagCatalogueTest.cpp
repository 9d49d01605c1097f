/*
 * Checks the message catalogue: its numbered records, the texts composed from them, formatting by
 * number and the mapping of ELF reader errors onto records. A reader error's code picks a record,
 * and DiagMapReaderError fills a caller's copy whose display text carries the report's texts. The
 * records are shared by the whole process and can be written through DiagRecordAt, so a test that
 * changes an id must put it back before it ends.
 */
#include "debuginfo/ElfErrorReport.h"
#include "foundation/DiagCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Builds a reader error with up to four texts; those left out stay null, which the mapping prints
// as "?".
ELF_ERROR_REPORT Report(int code, const char* text1 = nullptr, const char* text2 = nullptr,
                        const char* text3 = nullptr, const char* text4 = nullptr)
{
    ELF_ERROR_REPORT report;
    report.code = code;
    // None of the catalogue's four kinds, so a mapped copy can only get the expected kind from its
    // record.
    report.kind = 0x19;
    report.text1 = text1;
    report.text2 = text2;
    report.text3 = text3;
    report.text4 = text4;
    report.message = "reader's own text";
    return report;
}

// Returns the display text of the mapped copy, or a marker no record uses when the mapping
// refuses, so that both outcomes compare as strings.
std::string Mapped(const ELF_ERROR_REPORT& report)
{
    DiagRecord copy{};
    if (DiagMapReaderError(&report, &copy) != 0)
        return "<unmapped>";
    // The texts are already filled in, so nothing may be left to substitute, even where the report
    // lacked a text.
    EXPECT_EQ(copy.placeholderCount, 0);
    return copy.displayText;
}

} // namespace

TEST(DiagCatalogue, RecordsAreNumberedKindedAndComposed)
{
    DiagPrepareCatalogue();
    std::set<int> withFurtherTexts;
    for (int n = 0; n < DIAG_RECORD_COUNT; ++n) {
        const DiagRecord* record = DiagRecordAt(n);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->id, n);
        // The kind follows from the number's range: 83 is the last 0x44, 141 the last 0x42 and 194
        // the last 0x41.
        const U32 kind = n <= 83 ? 0x44 : n <= 141 ? 0x42 : n <= 194 ? 0x41 : 0x1A;
        EXPECT_EQ(record->kind, kind) << n;
        ASSERT_NE(record->message, nullptr);
        EXPECT_LE(std::strlen(record->displayText), 255u) << n;
        EXPECT_GT(std::strlen(record->displayText), 0u) << n;
        // Null and empty both count as having no text.
        auto has = [](const char* t) { return t && *t; };
        if (has(record->description) || has(record->causes) || has(record->remedy))
            withFurtherTexts.insert(n);
    }
    EXPECT_EQ(DiagRecordAt(DIAG_RECORD_COUNT), nullptr);
    EXPECT_EQ(DiagRecordAt(-1), nullptr);

    std::set<int> expected{69, 75, 77, 81};
    for (int n = 0; n <= 13; ++n)
        expected.insert(n);
    for (int n = 84; n <= 109; ++n)
        expected.insert(n);
    EXPECT_EQ(withFurtherTexts, expected);

    // The number prefix does not follow from the kind: 7 and 20 are both 0x44, but only 7 has
    // further texts and shows "error (7): ".
    EXPECT_STREQ(DiagRecordAt(7)->displayText, "error (7): File could not be opened for reading.");
    EXPECT_STREQ(DiagRecordAt(20)->displayText, "Connection failed.");
    EXPECT_STREQ(DiagRecordAt(86)->displayText, "warning (86): ELF data section %s is empty..");
    EXPECT_STREQ(DiagRecordAt(142)->displayText, "Logging terminal content to %s.");
    EXPECT_STREQ(DiagRecordAt(69)->displayText, "error (69): Failed to activate VDX .");
    EXPECT_STREQ(DiagRecordAt(195)->displayText, "Generic DWARF library error.");
    EXPECT_STREQ(DiagRecordAt(107)->message, "The target has no memory zone named \"%s\"");
    EXPECT_STREQ(DiagRecordAt(0)->description,
                 "The ELF parser attempted to load an ELF file that does not contain the ELF file byte "
                 "identification pattern");

    EXPECT_EQ(DiagRecordAt(89)->placeholderCount, 3);
    EXPECT_EQ(DiagRecordAt(126)->placeholderCount, 2);
    // The "%0" counts as a placeholder here, although formatting prints nothing for it.
    EXPECT_EQ(DiagRecordAt(194)->placeholderCount, 1);
    EXPECT_EQ(DiagRecordAt(20)->placeholderCount, 0);

    // No web address of a site that is not there: the installed user guide
    // and its section that tells of stop mode.
    const std::string link = DiagRecordAt(192)->message;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(link.rfind("Using stop mode for background memory accesses: ", 0), 0u);
    EXPECT_EQ(link.find("://"), std::string::npos) << link;
    EXPECT_NE(link.find("Help > User Guide"), std::string::npos) << link;
}

TEST(DiagCatalogue, FormatsByNumber)
{
    char buffer[256];
    EXPECT_STREQ(DiagMessageFormat(77, buffer, sizeof buffer, "line 3"),
                 "error (77): Script interpretation failure: line 3.");
    // 1 << 33 does not fit in 32 bits, so the cycle must be taken and printed as a 64-bit value.
    EXPECT_STREQ(DiagMessageFormat(126, buffer, sizeof buffer, 1ull << 33, 7u),
                 "Invalid trace timestamp detected at cycle 8589934592, buffer index 7.");
    EXPECT_STREQ(DiagMessageFormat(109, buffer, sizeof buffer, -5),
                 "warning (109): Power sampling could not be started. Traxo error code: -5.");
    // "%0" is not a conversion of this engine: '%', the flag '0' and the
    // unknown letter '"' print nothing. The find bar substitutes "%0" in the
    // record's display text itself.
    EXPECT_STREQ(DiagMessageFormat(194, buffer, sizeof buffer), "No occurence of \" found.");
    EXPECT_STREQ(DiagRecordAt(194)->displayText, "No occurence of \"%0\" found.");
    EXPECT_STREQ(DiagMessageFormat(120, buffer, sizeof buffer, 256),
                 "Cannot set source breakpoint: too many derived breakpoints.");

    // Without a buffer the text goes to the catalogue's own, which the caller must not free.
    const char* shared = DiagMessageFormat(165);
    EXPECT_EQ(shared, DiagTextBuffer());
    EXPECT_STREQ(shared, "Connected.");

    // Room for 11 characters and the terminator: "error (7): " is exactly 11 long, so the cut
    // falls right before the message.
    char small[12];
    DiagMessageFormat(7, small, sizeof small);
    EXPECT_STREQ(small, "error (7): ");

    // The plain form drops both the number prefix and the closing period.
    EXPECT_STREQ(DiagPlainMessageFormat(142, buffer, sizeof buffer, "/tmp/t.log"),
                 "Logging terminal content to /tmp/t.log");
    EXPECT_STREQ(DiagPlainMessageFormat(7, buffer, sizeof buffer), "File could not be opened for reading");
}

TEST(DiagCatalogue, BadNumbersGiveEmptyTextAndLeaveBufferAlone)
{
    char buffer[32] = "untouched";
    // The empty text is only returned, not written: a caller must use the result, since its buffer
    // keeps the old content.
    EXPECT_STREQ(DiagMessageFormat(224, buffer, sizeof buffer), "");
    EXPECT_STREQ(DiagMessageFormat(-1, buffer, sizeof buffer), "");
    EXPECT_STREQ(buffer, "untouched");

    DiagRecord* record = DiagRecordAt(20);
    // A record whose id disagrees with its position is treated like a bad number, by formatting
    // and composing alike.
    record->id = 21;
    EXPECT_STREQ(DiagMessageFormat(20, buffer, sizeof buffer), "");
    EXPECT_STREQ(DiagPlainMessageFormat(20, buffer, sizeof buffer), "");
    EXPECT_EQ(DiagComposeText(20), -1);
    EXPECT_STREQ(buffer, "untouched");
    // Later tests read the same record, so the id has to be restored.
    record->id = 20;
    EXPECT_EQ(DiagComposeText(20), 0);
    EXPECT_EQ(DiagComposeText(224), -1);
}

TEST(DiagCatalogue, ReaderErrorsMapOntoRecords)
{
    EXPECT_EQ(Mapped(Report(59)), "error (6): A maximum number of ELF files are already open.");
    EXPECT_EQ(Mapped(Report(0)), "<unmapped>");
    // Codes 1 and 63 are mapped further down, so 0 and 64 lie just outside on either side.
    EXPECT_EQ(Mapped(Report(64)), "<unmapped>");
    EXPECT_EQ(Mapped(Report(-3)), "<unmapped>");
    // Paths are cut to the file name after the last separator, whether backslash or slash.
    EXPECT_EQ(Mapped(Report(26, "C:\\work\\app.elf")), "The data section app.elf was not found.");
    EXPECT_EQ(Mapped(Report(26)), "The data section ? was not found.");
    EXPECT_EQ(Mapped(Report(26, "/home/u/fw/app.elf")), "The data section app.elf was not found.");
    // Only the second text holds a separator and is shortened; the null third text becomes "?".
    EXPECT_EQ(Mapped(Report(6, "DW_AT_location", "src/main.c", nullptr)),
              "warning (89): Attribute DW_AT_location of symbol main.c has unsupported format ?.");
    EXPECT_EQ(Mapped(Report(3, ".debug_info")), "warning (86): ELF data section .debug_info is empty..");
    // Record 202 takes a number: the reader puts it in text 1 as hexadecimal.
    EXPECT_EQ(Mapped(Report(31, "80001A4")), "No call frame information for PC 0x80001A4.");
    // A "0x" already in the text is not doubled.
    EXPECT_EQ(Mapped(Report(31, "0x10")), "No call frame information for PC 0x10.");

    // The code map, code by code.
    const std::pair<int, int> map[] = {{1, 84},  {6, 89},   {7, 91},   {8, 92},   {9, 93},  {10, 90},
                                       {11, 94}, {12, 95},  {13, 97},  {14, 98},  {15, 96}, {16, 99},
                                       {23, 106}, {24, 195}, {35, 206}, {52, 223}, {53, 0},  {63, 10}};
    for (auto [code, number] : map) {
        DiagRecord copy{};
        // All four texts are given, so no code meets a missing one.
        ELF_ERROR_REPORT report = Report(code, "a", "b", "c", "d");
        ASSERT_EQ(DiagMapReaderError(&report, &copy), 0) << code;
        EXPECT_EQ(copy.id, number) << code;
        EXPECT_EQ(copy.kind, DiagRecordAt(number)->kind) << code;
        // The copy's message stays the record's template; the report's texts go into the display
        // text alone.
        EXPECT_STREQ(copy.message, DiagRecordAt(number)->message) << code;
    }

    DiagRecord copy{};
    EXPECT_EQ(DiagMapReaderError(nullptr, &copy), -1);
    ELF_ERROR_REPORT report = Report(59);
    EXPECT_EQ(DiagMapReaderError(&report, nullptr), -1);

    // An id mismatch refuses the map.
    DiagRecordAt(6)->id = 5;
    // Code 59 leads to record 6, whose id now reads 5.
    EXPECT_EQ(Mapped(Report(59)), "<unmapped>");
    DiagRecordAt(6)->id = 6;
}

TEST(DiagCatalogue, MappedTextIsCutTo255)
{
    // "The data section " takes 17 characters and leaves 238, so a name of 400 must be cut.
    const std::string longName(400, 'n');
    const std::string text = Mapped(Report(26, longName.c_str()));
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.rfind("The data section nnn", 0), 0u);
}

// The RTOS hints quote a whole project line the user can copy.
TEST(DiagCatalogue, RtosHintsQuoteAWholeCommand)
{
    DiagPrepareCatalogue();
    for (const int n : {111, 112}) {
        const std::string text = DiagRecordAt(n)->displayText;
        const size_t open = text.find('\'');
        const size_t close = text.find('\'', open + 1);
        // This covers a missing opening quote too: open + 1 then wraps to 0, and the second search
        // finds nothing either.
        ASSERT_NE(close, std::string::npos) << n << ": " << text;
        // A third quote would make it unclear where the command ends.
        EXPECT_EQ(text.find('\'', close + 1), std::string::npos) << n;
        const std::string command = text.substr(open + 1, close - open - 1);
        EXPECT_EQ(command.rfind("Project.SetOSPlugin(\"", 0), 0u) << command;
        // The closing quote and bracket show that the command was not cut short inside the hint.
        EXPECT_EQ(command.substr(command.size() - 2), "\")") << command;
    }
}
