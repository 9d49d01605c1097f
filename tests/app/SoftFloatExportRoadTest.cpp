// A soft-float program (libgcc's helpers, full of IT blocks) opened on the
// program's own installation, its disassembly exported with console lines
// as a user types them: the assembler source assembles with the cross
// assembler and, linked with the program's link script, gives the program's
// own code bytes; the CSV names every instruction as objdump does, the
// conditions an IT block gives its members included.
#include "tests/app/AppRoadFixture.h"
#include "tests/support/DasmCsv.h"
#include "tests/support/ProgramRun.h"

#include <QTemporaryDir>

namespace {

using namespace app_road;

class SoftFloatExportRoad : public AppRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_softfloat.elf"); }
    QString ShotSuite() const override { return QStringLiteral("SoftFloatExportRoad"); }
    QString MissingPrerequisite() override
    {
        for (const char* tool : {"arm-none-eabi-as", "arm-none-eabi-ld", "arm-none-eabi-objcopy"}) {
            const QString path = qtest_support::toolPath(QString::fromLatin1(tool));
            if (path.isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            tools.append(path);
        }
        return {};
    }

    // Exports through the console and waits for the whole file.
    bool ExportFromTheConsole(const QString& path, const QString& entity, int options)
    {
        const QString line = QStringLiteral("File.ExportDisassembly (\"%1\", \"%2\", %3)").arg(path, entity).arg(options);
        return TypeInConsoleAndWaitForEcho(line, QStringLiteral("File.ExportDisassembly"))
            && QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, kRoadLimitMs);
    }

    // The program's .text as objcopy gives it.
    QByteArray TextBytes(const QString& elf, const QString& bin) const
    {
        qtest_support::runTool(tools[2], {QStringLiteral("-O"), QStringLiteral("binary"), QStringLiteral("--only-section"),
                                          QStringLiteral(".text"), elf, bin});
        QFile file(bin);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList tools; // as, ld, objcopy
};

TEST_F(SoftFloatExportRoad, AssemblerSourceRebuildsTheCodeAndCsvNamesObjdumpsConditions)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString source = dir.filePath(QStringLiteral("softfloat.asm"));
    ASSERT_TRUE(ExportFromTheConsole(source, QString(), 0)) << Console()->GetText().right(1500).toStdString();
    const QString object = dir.filePath(QStringLiteral("softfloat.o"));
    const qtest_support::ProgramRun assembled = qtest_support::runProgram(
        tools[0], {QStringLiteral("-mcpu=cortex-m3"), QStringLiteral("-mthumb"), source, QStringLiteral("-o"), object});
    ASSERT_EQ(assembled.exitCode, 0) << "the assembler refused the export:\n"
                                     << assembled.standardError.left(3000).toStdString();
    int code = -1;
    const QString rebuilt = dir.filePath(QStringLiteral("softfloat.elf"));
    const QString script = qtest_support::sourceDir() + QStringLiteral("/firmware/arm/cm.ld");
    qtest_support::runTool(tools[1], {QStringLiteral("-T"), script, object, QStringLiteral("-o"), rebuilt}, &code);
    ASSERT_EQ(code, 0);
    const QByteArray before = TextBytes(facts.elf, dir.filePath(QStringLiteral("before.bin")));
    ASSERT_GT(before.size(), 1000);
    EXPECT_TRUE(TextBytes(rebuilt, dir.filePath(QStringLiteral("after.bin"))) == before);

    const QString csv = dir.filePath(QStringLiteral("softfloat.csv"));
    ASSERT_TRUE(ExportFromTheConsole(csv, QStringLiteral("whole program"), 4)) << Console()->GetText().right(1500).toStdString();
    QHash<U64, QString> opcodes;
    for (const QList<DasmCsvRow>& range : ReadDasmCsv(csv)) {
        for (const DasmCsvRow& row : range)
            opcodes.insert(row.address, row.opcode.toLower());
    }
    static const QRegularExpression listed(QStringLiteral(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t([a-z][\w.]*))"),
                                           QRegularExpression::MultilineOption);
    int compared = 0;
    int mismatches = 0;
    const QString listing = qtest_support::runTool(facts.objdump, {QStringLiteral("-d"), facts.elf});
    for (auto it = listed.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const U64 address = m.captured(1).toULongLong(nullptr, 16);
        // The CSV lists the functions; objdump also the code between them.
        if (!opcodes.contains(address))
            continue;
        ++compared;
        if (opcodes.value(address) != m.captured(2) && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << address << ": objdump " << m.captured(2).toStdString() << ", the CSV "
                          << opcodes.value(address).toStdString();
    }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(mismatches, 0);
    ExitWithTheMenu();
}

} // namespace
