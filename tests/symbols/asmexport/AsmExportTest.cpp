// The assembler-source export of the Cortex-M4 -O2 export program: the text
// assembles with the GNU assembler and, linked with the program's own link
// script, gives the same bytes in every exported section; labels,
// directives, the banner and the section table.
#include "symbols/asmexport/AsmExport.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "target/CoreModule.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The sink is a plain function without a user pointer, so its messages gather in a global. Open
// clears it, which keeps one test's messages out of the next.
QStringList g_asmExportErrors;

void CollectAsmExportError(const char* message, int)
{
    // The text is copied, so the message need not outlive the call.
    g_asmExportErrors.append(QString::fromLatin1(message));
}

struct ReadelfSection {
    QString name;
    QString type;
    U64 address = 0;
    U64 size = 0;
    QString flags;
};

// Reads the section headers from readelf's wide listing, which keeps each section on one line. A
// row such as "[ 2] .text PROGBITS 00000400 010400 001a2c 00 AX 0 0 4" gives the name .text, type
// PROGBITS, address 0x400, size 0x1a2c and flags AX; the file offset and entry size are matched
// but dropped. The nameless null entry may match with its columns shifted, but its type is then
// not PROGBITS, so IsExportedRow rejects it.
QList<ReadelfSection> ReadelfSections(const QString& readelf, const QString& elf)
{
    QList<ReadelfSection> out;
    const QString text = qtest_support::runTool(readelf, {QStringLiteral("-S"), QStringLiteral("-W"), elf});
    static const QRegularExpression row(
        QStringLiteral(R"(^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Z]*)\s)"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2), m.captured(3).toULongLong(nullptr, 16),
                        m.captured(4).toULongLong(nullptr, 16), m.captured(5)});
    }
    return out;
}

// Makes flag strings comparable whatever their order: "WA" and "AW" both give "AW".
QString SortedLetters(QString s)
{
    std::sort(s.begin(), s.end());
    return s;
}

// Exported: program data, allocated, not empty.
bool IsExportedRow(const ReadelfSection& s)
{
    // PROGBITS leaves out sections such as .bss that hold no bytes in the ELF, and the A flag
    // leaves out debug sections, which are never loaded.
    return s.type == QLatin1String("PROGBITS") && s.flags.contains(QLatin1Char('A')) && s.size > 0;
}

class AsmExportTest : public ::testing::Test {
protected:
    void SetUp() override { Open("cm4_asmx.elf", core_test::kCortexM4); }

    // Opens the session first and the symbols on top of it; TearDown goes the other way. The skip
    // and the assertions return from here only, but gtest does not run the test body after a skip
    // or fatal failure during SetUp.
    void Open(const char* firmware, U32 coreId)
    {
        firmwareName = firmware;
        elf = qtest_support::firmwarePath(QString::fromLatin1(firmware));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware " << firmware << " not built (no cross compiler)";
        session = std::make_unique<core_test::FirmwareSession>(elf, coreId);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        // No address requested by an earlier test cuts decoded items.
        Core::SetDisplayAnchorAddress(~U64(0));
        g_asmExportErrors.clear();
    }
    void TearDown() override
    {
        // Null when Open skipped because the firmware is absent; nothing was opened then.
        if (!session)
            return;
        CloseProgramSymbols();
        session.reset();
    }

    // Each export reports to the sinks its context was made with.
    const CDASM::Sinks collecting{&CollectAsmExportError, nullptr};

    // The export's text with the dialog's options (no NOP removal).
    std::string ExportText(const QString& outputPath, int* result = nullptr)
    {
        CDASM::Options options;
        options.flags = 0;
        options.maxFunctionAlign = 4;
        // 31009 in decimal, which VersionText turns into the "V3.10i" that the banner test looks
        // for.
        options.appVersion = 0x7921;
        CDASM::Context* context = nullptr;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use gtest's
        // fatal assertions; the null check below does the stopping.
        EXPECT_EQ(CDASM::Create(ELF_GetDebugProgramFile(), firmwareName, &options, &context, &collecting), 0);
        if (!context)
            return {};
        const std::string* text = nullptr;
        const int r = CDASM::Export(context, outputPath.toLocal8Bit().constData(), &text);
        if (result)
            *result = r;
        // Copied before Release, so that no caller reads the text after its context is gone.
        std::string copy = text ? *text : std::string();
        CDASM::Release(context);
        return copy;
    }

    // Keeps the caller's pointer without copying, so the name must outlive the test; the callers
    // pass string literals.
    const char* firmwareName = "";
    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
};

// One program to rebuild. The core id sets up the session that decodes it and cpu goes to the
// assembler's -mcpu, so both must describe the same core.
struct AsmExportRoundTripCase {
    const char* firmware;
    U32 coreId;
    const char* cpu;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const AsmExportRoundTripCase& c, std::ostream* os)
{
    *os << c.firmware;
}

class AsmExportRoundTripTest : public AsmExportTest, public ::testing::WithParamInterface<AsmExportRoundTripCase> {
protected:
    // Replaces the base SetUp, so only the parameter's program is opened.
    void SetUp() override { Open(GetParam().firmware, GetParam().coreId); }
};

// The soft-float programs carry libgcc's IT blocks, whose members the
// assembler takes only with the block's conditions.
TEST_P(AsmExportRoundTripTest, ExportedSourceAssemblesToTheSameSectionBytes)
{
    QUELT_REQUIRE_TOOL(as, "arm-none-eabi-as");
    QUELT_REQUIRE_TOOL(ld, "arm-none-eabi-ld");
    QUELT_REQUIRE_TOOL(objcopy, "arm-none-eabi-objcopy");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("export.s"));
    int result = -1;
    const std::string text = ExportText(source, &result);
    EXPECT_EQ(result, CDASM::EXPORT_COMPLETE) << g_asmExportErrors.join(QLatin1Char('\n')).toStdString();
    {
        // The block closes the file, and so flushes it, before the assembler reads it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    const QString object = dir.filePath(QStringLiteral("export.o"));
    const QString rebuilt = dir.filePath(QStringLiteral("export.elf"));
    const qtest_support::ProgramRun assembled = qtest_support::runProgram(as, {QStringLiteral("-mcpu=") + QLatin1String(GetParam().cpu),
                                                 QStringLiteral("-mthumb"), source, QStringLiteral("-o"), object});
    // Must come before the assertion below: that returns from the test and destroys dir, which
    // would delete the source its message points to.
    if (assembled.exitCode != 0)
        dir.setAutoRemove(false);
    ASSERT_EQ(assembled.exitCode, 0) << "assembler failed; source kept in " << source.toStdString() << "\n"
                                     << assembled.standardError.left(3000).toStdString();
    int code = -1;
    QString out;
    // The program's own link script places the sections, so addresses can be compared as well as
    // bytes.
    const QString script = qtest_support::sourceDir() + QStringLiteral("/firmware/arm/cm.ld");
    out = qtest_support::runTool(ld, {QStringLiteral("-T"), script, object, QStringLiteral("-o"), rebuilt}, &code);
    ASSERT_EQ(code, 0) << "link failed: " << out.toStdString();

    const QList<ReadelfSection> original = ReadelfSections(readelf, elf);
    const QList<ReadelfSection> again = ReadelfSections(readelf, rebuilt);
    int compared = 0;
    // Driven by the original's sections: one missing from the rebuilt ELF fails, while an extra
    // one there goes unnoticed.
    for (const ReadelfSection& s : original) {
        if (!IsExportedRow(s))
            continue;
        SCOPED_TRACE(s.name.toStdString());
        bool found = false;
        for (const ReadelfSection& r : again) {
            if (r.name != s.name)
                continue;
            found = true;
            EXPECT_EQ(r.address, s.address);
            EXPECT_EQ(r.size, s.size);
        }
        EXPECT_TRUE(found);
        // Extracts one section as raw bytes. The tag keeps the two files apart, for example
        // "orig.text.bin" and "new.text.bin". A file that cannot be opened gives an empty array.
        auto bytesOf = [&](const QString& file, const QString& tag) {
            const QString bin = dir.filePath(tag + s.name + QStringLiteral(".bin"));
            qtest_support::runTool(objcopy, {QStringLiteral("-O"), QStringLiteral("binary"), QStringLiteral("--only-section"),
                                             s.name, file, bin});
            QFile f(bin);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytesOf(elf, QStringLiteral("orig"));
        const QByteArray after = bytesOf(rebuilt, QStringLiteral("new"));
        // Stops two failed extractions from passing as equal: exported sections are never empty,
        // so an empty result cannot match the size.
        ASSERT_EQ(before.size(), static_cast<qsizetype>(s.size));
        // Finds the first differing byte, so the failure names an address: a section at 0x8000
        // that differs at index 5 reports 0x8005. If one array is a prefix of the other, the
        // address is where the shorter one ends.
        if (before != after) {
            qsizetype at = 0;
            while (at < before.size() && at < after.size() && before[at] == after[at])
                ++at;
            ADD_FAILURE() << "first difference at 0x" << std::hex << (s.address + static_cast<U64>(at));
        }
        ++compared;
    }
    // Keeps the test from passing when the readelf rows no longer parse and the loop compares
    // nothing.
    EXPECT_GE(compared, 3); // vectors, code, initialised data
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, AsmExportRoundTripTest,
    ::testing::Values(AsmExportRoundTripCase{"cm4_asmx.elf", core_test::kCortexM4, "cortex-m4"},
                      AsmExportRoundTripCase{"cm3_softfloat.elf", core_test::kCortexM3, "cortex-m3"},
                      AsmExportRoundTripCase{"cm4_softfloat.elf", core_test::kCortexM4, "cortex-m4"}),
    [](const ::testing::TestParamInfo<AsmExportRoundTripCase>& info) {
        // gtest allows only letters, digits and underscores in these names, so the four characters
        // of ".elf" go: "cm4_asmx.elf" becomes "cm4_asmx".
        QString name = QString::fromLatin1(info.param.firmware);
        name.chop(4);
        return name.toStdString();
    });

TEST_F(AsmExportTest, LabelsDirectivesAndBanner)
{
    // The path has directories on purpose: the banner check below expects the bare file name.
    const std::string text = ExportText(QStringLiteral("/tmp/out/asmx.asm"));
    const QString t = QString::fromStdString(text);
    // Set the variable to a path to keep the exported text for reading; a path that cannot be
    // opened is ignored.
    if (qEnvironmentVariableIsSet("QUELT_KEEP_ASM_EXPORT")) {
        QFile keep(qEnvironmentVariable("QUELT_KEEP_ASM_EXPORT"));
        if (keep.open(QIODevice::WriteOnly))
            keep.write(text.data(), static_cast<qint64>(text.size()));
    }
    // The two static functions named foo, by unit.
    EXPECT_TRUE(t.contains(QStringLiteral("\na.foo:\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\nb.foo:\n")));
    // The alignment line may be present or not; both forms are accepted.
    EXPECT_TRUE(t.contains(QStringLiteral("    .thumb_func\n    .balign 4\n    .type main, %function\nmain:\n"))
                || t.contains(QStringLiteral("    .thumb_func\n    .type main, %function\nmain:\n")));
    // The address is loaded in two halves that must name the same symbol: for 0x20000104, movw
    // takes 0x0104 and movt takes 0x2000.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(R"(movw\s+R\d+, #:lower16:g_asmx_seed\n)"))));
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(R"(movt\s+R\d+, #:upper16:g_asmx_seed\n)"))));
    // Branch tables as label differences.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(R"(\.byte\s+\(_asmx_dispatch_byte_\d+ - _asmx_dispatch_byte_\d+ - 4\) / 2)"))));
    // A Thumb table branch adds twice the entry to the PC, which reads four bytes past the
    // instruction. A target 0x20 bytes beyond the base label therefore has the entry (0x20 - 4) /
    // 2 = 14.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(R"(\.hword\s+\(_asmx_dispatch_half_\d+ - _asmx_dispatch_half_\d+ - 4\) / 2)"))));
    // The function-pointer table names its Thumb functions.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(R"(g_asmx_ops:\n\s+\.word\s+op_inc\n\s+\.word\s+op_dbl\n)"))));
    EXPECT_TRUE(t.startsWith(QStringLiteral("/*********************************************************************\n"
                                            "*            Disassembly export, generated by Quelt V3.10i           *\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\nFile    : asmx.asm\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\nSource  : cm4_asmx.elf\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\n*/\n    .syntax unified\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("    .section \".text\", \"ax\", %progbits\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("    .section \".data\", \"aw\", %progbits\n")));
}

TEST_F(AsmExportTest, SectionTableEqualsReadelf)
{
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QString t = QString::fromStdString(ExportText(QStringLiteral("asmx.asm")));
    const qsizetype from = t.indexOf(QStringLiteral("  Exported Sections:\n"));
    ASSERT_GE(from, 0);
    const QStringList lines = t.mid(from).split(QLatin1Char('\n'));
    QStringList rows;
    // Entry 0 is the title and entry 1 the column heads, so rows start at 2 and run to the end of
    // the banner comment. simplified() reduces the column padding to single blanks.
    for (int i = 2; i < lines.size() && lines[i] != QLatin1String("*/"); ++i)
        rows.append(lines[i].simplified());
    QStringList expected;
    for (const ReadelfSection& s : ReadelfSections(readelf, elf)) {
        if (IsExportedRow(s))
            expected.append(QStringLiteral("%1 0x%2 0x%3 %4")
                                .arg(s.name)
                                .arg(s.address, 8, 16, QLatin1Char('0'))
                                .arg(s.size, 8, 16, QLatin1Char('0'))
                                .arg(s.flags)
                                .replace(QRegularExpression(QStringLiteral("0x([0-9a-f]{8})")), QStringLiteral("0x\\1")));
    }
    for (QString& e : expected) {
        // Upper-case hexadecimal digits, as the table prints them.
        const QStringList parts = e.split(QLatin1Char(' '));
        // Only the digits after the prefix are raised, so the x stays small: 0x0800a1c0 becomes
        // 0x0800A1C0. The section name keeps its case.
        e = parts[0] + QLatin1Char(' ') + QStringLiteral("0x") + parts[1].mid(2).toUpper() + QLatin1Char(' ')
            + QStringLiteral("0x") + parts[2].mid(2).toUpper() + QLatin1Char(' ') + SortedLetters(parts[3]);
    }
    for (QString& r : rows) {
        // The flags in a fixed order of their own: compare them as a set.
        const qsizetype blank = r.lastIndexOf(QLatin1Char(' '));
        r = r.left(blank + 1) + SortedLetters(r.mid(blank + 1));
    }
    // The lists compare in order, so the table must follow the order of the section headers too.
    EXPECT_EQ(rows, expected);
    // The title searched for includes its line break, so the split gives at least two entries and
    // this index exists.
    EXPECT_EQ(lines[1].simplified(), QStringLiteral("Name Start Size Flags"));
}

// A section that cannot be printed (no program areas to cut its code into
// blocks) ends the output: the text so far is handed out as partial, never
// as a complete export. Its message goes to the sinks of that export's
// context alone: an export made without sinks, alive at the same time,
// reports nothing.
TEST_F(AsmExportTest, FailedSectionGivesAPartialResult)
{
    CDASM::Options options;
    options.maxFunctionAlign = 4;
    CDASM::Context* reported = nullptr;
    CDASM::Context* quiet = nullptr;
    // Both contexts are made while the program is still attached; only the exports run without it.
    ASSERT_EQ(CDASM::Create(ELF_GetDebugProgramFile(), "cm4_asmx.elf", &options, &reported, &collecting), 0);
    ASSERT_EQ(CDASM::Create(ELF_GetDebugProgramFile(), "cm4_asmx.elf", &options, &quiet), 0);
    Core::AttachProgram(nullptr);
    const std::string* quietText = nullptr;
    // The quiet export runs first, while the list is still empty, so any message found after it
    // would be its own.
    EXPECT_EQ(CDASM::Export(quiet, "quiet.asm", &quietText), CDASM::EXPORT_PARTIAL);
    EXPECT_TRUE(g_asmExportErrors.isEmpty()) << g_asmExportErrors.join(QLatin1Char('\n')).toStdString();
    const std::string* text = nullptr;
    const int result = CDASM::Export(reported, "partial.asm", &text);
    // Attached again before the checks, because a failing ASSERT returns at once and would leave
    // TearDown without the program.
    Core::AttachProgram(session->items.get());
    EXPECT_EQ(result, CDASM::EXPORT_PARTIAL);
    ASSERT_NE(text, nullptr);
    // The vector section comes before the failed .text, and its output must survive in the partial
    // text.
    EXPECT_NE(text->find(".isr_vector"), std::string::npos);
    EXPECT_TRUE(g_asmExportErrors.contains(QStringLiteral("failed to print section .text")))
        << g_asmExportErrors.join(QLatin1Char('\n')).toStdString();
    // Released last, since the text read above was handed out by the context.
    CDASM::Release(quiet);
    CDASM::Release(reported);
}

TEST(AsmExportVersionTest, VersionText)
{
    // The number is major * 10000 + minor * 100 + revision, with the revision shown as a letter:
    // 20315 is 2, 3 and 15, and the fifteenth letter is o. Revision 0 gives a blank, so the text
    // keeps a character in that place.
    EXPECT_EQ(CDASM::VersionText(20315), "V2.3o");
    EXPECT_EQ(CDASM::VersionText(20300), "V2.3 ");
    EXPECT_EQ(CDASM::VersionText(31009), "V3.10i");
}

TEST(AsmExportCreateTest, RefusesMissingArguments)
{
    // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
    // refused Create clears the output.
    CDASM::Context* context = reinterpret_cast<CDASM::Context*>(1);
    EXPECT_EQ(CDASM::Create(nullptr, "x", nullptr, &context), -1);
    EXPECT_EQ(context, nullptr);
    // With no place for the context either, the call must still return -1 rather than write
    // through the null pointer.
    EXPECT_EQ(CDASM::Create(nullptr, "x", nullptr, nullptr), -1);
    const std::string* text = nullptr;
    EXPECT_EQ(CDASM::Export(nullptr, "x", &text), -1);
}

} // namespace
